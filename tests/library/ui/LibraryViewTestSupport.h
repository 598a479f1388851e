/*
 * Tests put items straight into the shared library's trees, an effect's preset tree or the known
 * plugin list, then find what a view shows by its row text instead of by node. The fixture waits
 * for the library to load before a test adds anything, and clears the trees, the plugin list and
 * the admin ids afterwards so that entries do not carry over. The samples and tracks trees are
 * changed under the library's lock.
 */
#pragma once

// What the library view's, rows' and info card's tests share: the account tests' fixture (the
// loopback service as the web service, messages read instead of shown, a private application
// folder), a small effect whose presets the view lists, and helpers that fill the library.

#include "../../online/ui/AccountTestSupport.h"
#include "common/PeerEvents.h"
#include "framework/InternalPlugin.h"
#include "library/LibraryManager.h"
#include "library/ui/CustomTreeComponent.h"
#include "library/ui/LibraryView.h"

namespace ovlin::test
{
class LibraryViewEffect : public InternalPlugin
{
public:
    static constexpr const char* productName = "Library View FX";

    LibraryViewEffect()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        // Both members are set before initParams(), so it runs with these values in place.
        INTERNAL_PLUGIN_TYPE = 96;
        loadDefaultPresetOnPrepare = false;
        initParams();
    }
    // shutdown() runs while the object is still a LibraryViewEffect, so virtual calls made from it
    // still reach these overrides.
    ~LibraryViewEffect() override { shutdown(); }
    const juce::String getName() const override { return productName; }
    void prepareToPlay_internal(double, int) override {}
    void processBlock_internal(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

class LibraryViewTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        library = shared->getLibrary();
        // Loading must be over before a test fills the trees. A timeout ends SetUp and skips the
        // test body, but TearDown still runs.
        ASSERT_TRUE(pumpUntil([this]
                              { return library->isLibraryLoaded(); }));
        shared->getKnownPluginList().clear();
        shared->setAdminUserIds({});
    }
    void TearDown() override
    {
        {
            // The inner braces release the lock before the rest of the teardown.
            const juce::ScopedLock sl(library->libraryLock);
            library->samplesTree.removeAllChildren(nullptr);
            library->tracksTree.removeAllChildren(nullptr);
        }
        shared->getKnownPluginList().clear();
        shared->setAdminUserIds({});
        // The default must stop pointing at look before the fixture, which owns it, is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        AccountTest::TearDown();
    }

    static juce::ValueTree audioItem(const char* type, const juce::String& title, const juce::String& artist)
    {
        juce::ValueTree item(type);
        item.setProperty("title", title, nullptr);
        item.setProperty("artist", artist, nullptr);
        item.setProperty("path", "/nowhere/" + title + ".wav", nullptr);
        return item;
    }
    void addSample(const juce::String& title, const juce::String& artist)
    {
        const juce::ScopedLock sl(library->libraryLock);
        library->samplesTree.appendChild(audioItem("Sample", title, artist), nullptr);
    }
    void addTrack(const juce::String& title, const juce::String& artist)
    {
        const juce::ScopedLock sl(library->libraryLock);
        library->tracksTree.appendChild(audioItem("Track", title, artist), nullptr);
    }
    // A void `pack` leaves the property out altogether, while an empty string still sets it, so a
    // test can tell a preset without a pack from one whose pack is blank.
    static void addPreset(InternalPlugin& fx, const juce::String& name, const juce::var& pack)
    {
        juce::ValueTree preset("Preset");
        preset.setProperty("name", name, nullptr);
        preset.setProperty("preset_name", name, nullptr);
        if (!pack.isVoid())
            preset.setProperty("pack", pack, nullptr);
        preset.setProperty("owned", false, nullptr);
        fx.presetsTree.appendChild(preset, nullptr);
    }
    void addPlugin(const juce::String& name, bool instrument)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/plugins/" + name + ".vst3";
        // The id comes from the name, as the path does, so adding the same name twice replaces the
        // entry instead of making a second one.
        d.uniqueId = name.hashCode();
        d.deprecatedUid = d.uniqueId;
        d.isInstrument = instrument;
        shared->getKnownPluginList().addType(d);
    }

    StyleSheet look;
    LibraryManager* library = nullptr;
};

// The labels of an item's sub-items (opening it first), as the rows would read them.
inline juce::StringArray childLabels(juce::TreeViewItem* item)
{
    juce::StringArray labels;
    if (item == nullptr)
        return labels;
    // Opened before counting, because a tree item may create its sub-items only when it opens.
    item->setOpen(true);
    for (int i = 0; i < item->getNumSubItems(); ++i)
    {
        auto* sub = dynamic_cast<LibraryTreeItem*>(item->getSubItem(i));
        CustomTreeComponent row(sub->getNode());
        labels.add(row.getLabel());
    }
    return labels;
}

// The sub-item of `item` whose row reads `label`.
inline LibraryTreeItem* childWithLabel(juce::TreeViewItem* item, const juce::String& label)
{
    if (item == nullptr)
        return nullptr;
    item->setOpen(true);
    for (int i = 0; i < item->getNumSubItems(); ++i)
    {
        auto* sub = dynamic_cast<LibraryTreeItem*>(item->getSubItem(i));
        // The row is a temporary made just to read its label. With duplicate labels the first
        // sub-item wins.
        if (CustomTreeComponent(sub->getNode()).getLabel() == label)
            return sub;
    }
    return nullptr;
}

// Every row component below `c`.
inline juce::Array<CustomTreeComponent*> rowsBelow(juce::Component& c)
{
    return descendantsOfType<CustomTreeComponent>(c);
}
} // namespace ovlin::test
