// The ring modulator's window tells a load of any of its embedded stages: the frame's banner asks
// the processor whether it is loading, and the ring modulator counts its stages in.

#include "effects/editors/EffectEditorTestSupport.h"

#include "effects/time/RingModProcessor.h"
#include "framework/InternalPluginInstance.h"
#include "ui/editor/AP_Editor.h"

using namespace ovlin::test;

namespace
{
using RingModLoading = EffectEditorTest;

constexpr double rate = 48000.0;
// Long blocks (a third of a second; the widener takes at most 16384 samples at once): a stage that
// has played and then runs no audio waits twice its block for its fade, at most half a second,
// before it applies a state, so its load lasts long enough for the banner to see it.
constexpr int block = 16384;

void playOneBlock(RingModProcessor& ring)
{
    juce::AudioBuffer<float> buffer(2, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            buffer.setSample(ch, i, 0.25f * std::sin(0.05f * (float) i));
    juce::MidiBuffer midi;
    ring.processBlock(buffer, midi);
}
} // namespace

TEST_F(RingModLoading, TheFramesBannerShowsWhileAnyStageLoads)
{
    auto ring = makeInternalPlugin<RingModProcessor>();
    ring->loadDefaultPresetOnPrepare = false;
    ring->prepareToPlay(rate, block);
    // Every stage runs, so each has played before its state comes.
    for (int index : {(int) RingModProcessor::flangerEnableIndex, (int) RingModProcessor::chorusEnableIndex, (int) RingModProcessor::stereoEnableIndex})
        ring->getMidiParam(index)->setValueNotifyingHost(1.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor(ring->createEditor());
    auto* window = dynamic_cast<AP_Editor*>(editor.get());
    ASSERT_NE(window, nullptr);
    auto& banner = window->getFrame().getNotification();

    const struct
    {
        InternalPlugin* stage;
        const char* label;
    } rows[] = {{&ring->flanger, "flanger"}, {&ring->chorus, "chorus"}, {&ring->stereoWidener, "widener"}, {&ring->carrier, "carrier"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        playOneBlock(*ring);
        banner.timerCallback();
        EXPECT_FALSE(banner.isVisible());

        juce::ValueTree holder("Holder");
        row.stage->saveToTree(holder);
        ASSERT_TRUE(row.stage->loadFromTree(holder));
        ASSERT_TRUE(row.stage->isLoading());
        // Only the stage loads; the ring modulator's own state is untouched.
        EXPECT_FALSE(ring->InternalPlugin::isLoading());
        EXPECT_TRUE(ring->isLoading());

        banner.timerCallback();
        ASSERT_TRUE(row.stage->isLoading()) << "the stage's load ended before the banner looked";
        EXPECT_TRUE(banner.isVisible());
        // While a load runs the banner covers the frame but writes nothing.
        EXPECT_TRUE(banner.getMessageText().isEmpty());

        ASSERT_TRUE(pumpUntil([&]
                              { return !row.stage->isLoading(); }));
        EXPECT_FALSE(ring->isLoading());
        banner.timerCallback();
        EXPECT_FALSE(banner.isVisible());
    }
}
