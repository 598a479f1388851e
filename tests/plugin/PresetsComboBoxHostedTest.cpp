// The preset chooser on a plug-in hosted through JUCE's VST3 hosting: not one of our own
// processors from the chooser's point of view, so it lists the instance's programs.

#include "PluginHostSupport.h"
#include "ui/look/kit/KitTestSupport.h"
#include "ui/look/kit/PresetsComboBox.h"

namespace
{
using namespace ovlin::test;

class PresetsComboBoxHosted : public KitTest
{
};

TEST_F(PresetsComboBoxHosted, ListsTheProgramsOfTheBuiltVst3)
{
    auto plugin = loadOvlinEq(Format::vst3, 48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(dynamic_cast<InternalPlugin*>(plugin.get()), nullptr);
    sharedData().uiAlive = true;

    {
        HostWindow host(300, 120);
        PresetsComboBox chooser(plugin.get());
        host.addAndMakeVisible(chooser);
        chooser.setBounds(20, 20, 100, 21);
        chooser.refreshUI();

        // JUCE's VST3 wrapper publishes no program list for a plug-in with a single program, so
        // the host sees none: the chooser shows the current program's name (empty, the
        // placeholder when drawn) over an empty menu.
        const int programs = plugin->getNumPrograms();
        const auto name = plugin->getProgramName(plugin->getCurrentProgram());
        EXPECT_EQ(chooser.getDisplayedName(), name);

        int items = 0;
        for (juce::PopupMenu::MenuItemIterator it(chooser.getPresetMenu()); it.next(); ++items)
        {
            const auto& item = it.getItem();
            EXPECT_EQ(item.itemID, items + 1);
            const auto expected = plugin->getProgramName(items);
            EXPECT_EQ(item.text, expected.isEmpty() ? juce::String("program") : expected);
        }
        if (name.isNotEmpty())
            EXPECT_EQ(items, programs);
        else
            EXPECT_EQ(items, 0);
        EXPECT_LE(programs, 1);
        EXPECT_TRUE(chooser.isEnabled());

        PresetsComboBox::myPopupCallback(1, &chooser);
        EXPECT_EQ(plugin->getCurrentProgram(), 0);
        chooser.createComponentSnapshot(chooser.getLocalBounds());
    }
    plugin.reset();
}
} // namespace
