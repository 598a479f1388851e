// The two-tap delay's window: the look it seeds before the frame is built, and the modulation strip
// that opens with it so both taps' LFOs are in view at once.

#include "effects/editors/EffectEditorTestSupport.h"

#include "effects/time/DelayProcessor.h"
#include "effects/time/DelayUI.h"
#include "framework/InternalPluginInstance.h"
#include "modulation/AutoMod.h"
#include "modulation/ui/ModRow.h"
#include "ui/editor/AP_Editor.h"
#include "ui/look/StyleSheet.h"

using namespace ovlin::test;

namespace
{
using DelayFrame = EffectEditorTest;

// The delay's own modulator of a tap: the LFO whose links all go to that tap's frequency copy.
AutoMod* tapLfo(DelayProcessor& delay, int tap)
{
    auto* freq = delay.getTapParam(tap, DelayProcessor::tapFreq);
    for (int m = 0; m < delay.modList.size(); ++m)
    {
        auto mod = delay.modList.getMod(m);
        if (mod == nullptr || mod->getType() != AutoMod::LFO)
            continue;
        const auto links = mod->getLinks();
        if (!links.isEmpty() && links[0].param.get() == freq)
            return mod.get();
    }
    return nullptr;
}
} // namespace

TEST_F(DelayFrame, OpensSeededGreenTowardBrown)
{
    auto delay = makeInternalPlugin<DelayProcessor>();
    delay->loadDefaultPresetOnPrepare = false;
    // Any other look first, so only the delay's seeding can give the colours below.
    look->buildColors(juce::Colours::grey);

    std::unique_ptr<juce::AudioProcessorEditor> editor(delay->createEditor());
    ASSERT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);

    StyleSheet expected;
    expected.buildColors(juce::Colours::green.interpolatedWith(juce::Colours::brown, 0.33f).withBrightness(0.05f));
    for (const int id : {(int) StyleSheet::mainColourId, (int) StyleSheet::backgroundColourId, (int) StyleSheet::panelColourId,
                         (int) StyleSheet::outlineColourId, (int) StyleSheet::accentColourId, (int) StyleSheet::textColourId})
        EXPECT_EQ(look->findColour(id), expected.findColour(id)) << "colour id " << id;
}

TEST_F(DelayFrame, OpensWithTheModulationStripShowingBothTapLfosAtOnce)
{
    auto delay = makeInternalPlugin<DelayProcessor>();
    delay->loadDefaultPresetOnPrepare = false;
    AutoMod* lfos[] = {tapLfo(*delay, 0), tapLfo(*delay, 1)};
    ASSERT_NE(lfos[0], nullptr);
    ASSERT_NE(lfos[1], nullptr);
    ASSERT_NE(lfos[0], lfos[1]);

    // Opening twice: a reopened window shows the strip again.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        std::unique_ptr<juce::AudioProcessorEditor> editor(delay->createEditor());
        auto* window = dynamic_cast<AP_Editor*>(editor.get());
        ASSERT_NE(window, nullptr);
        auto& frame = window->getFrame();
        EXPECT_TRUE(frame.getAutomationToggle().getToggleState());

        auto* row = dynamic_cast<ModRow*>(frame.getModStrip());
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isVisible());
        EXPECT_EQ(row->getHeight(), AP_Layout::modStripHeight);
        EXPECT_TRUE(frame.getLocalBounds().contains(row->getBounds()));
        auto* native = frame.getEffectComponent();
        ASSERT_NE(native, nullptr);
        EXPECT_GE(row->getY(), native->getBottom());

        // The strip builds its slots on the message loop.
        pump(50);
        const auto viewArea = row->getViewport().getViewArea();
        for (int t = 0; t < 2; ++t)
        {
            SCOPED_TRACE("tap " + juce::String(t + 1));
            ModRow::ModContainer* shown = nullptr;
            for (int s = 0; s < row->getNumSlots(); ++s)
                if (auto* slot = row->getSlot(s); slot != nullptr && slot->getMod() == lfos[t])
                    shown = slot;
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->isVisible());
            EXPECT_FALSE(shown->getBounds().isEmpty());
            // In view without scrolling, beside the other tap's.
            EXPECT_TRUE(viewArea.contains(shown->getBounds())) << shown->getBounds().toString() << " in " << viewArea.toString();
        }
    }
}
