// The stutter's measure view keeps drawing what the stutter records while its trigger is off (the
// master road runs the stutter whatever its trigger).

#include "effects/editors/EffectEditorTestSupport.h"
#include "effects/time/TimeEffectTestSupport.h"

#include "effects/time/StutterProcessor.h"
#include "effects/time/StutterUI.h"

using namespace ovlin::test;
using namespace timefx_test;

namespace
{
using StutterViewerTrigger = EffectEditorTest;

constexpr double rate = 96000.0;
constexpr int block = 512;
constexpr int measure = 192000;

// Whether column x of the image differs from the same column before.
bool columnChanged(const juce::Image& now, const juce::Image& before, int x)
{
    for (int y = 0; y < now.getHeight(); ++y)
        if (now.getPixelAt(x, y) != before.getPixelAt(x, y))
            return true;
    return false;
}
} // namespace

TEST_F(StutterViewerTrigger, TheEnvelopeFollowsTheRecordingWithTheTriggerOff)
{
    HostTransport transport;
    transport.rate = rate;
    auto effect = makeEffect(StutterProcessor::typeId);
    auto* stutter = dynamic_cast<StutterProcessor*>(effect.get());
    ASSERT_NE(stutter, nullptr);
    effect->loadDefaultPresetOnPrepare = false;
    effect->setAsMasterProcessor();
    effect->setPlayHead(&transport);
    effect->prepareToPlay(rate, block);
    effect->getMidiParam(StutterProcessor::triggerIndex)->setValueNotifyingHost(0.0f);

    StutterUI::MeasureViewer viewer(stutter);
    viewer.setSize(300, 60);
    const int width = viewer.getEnvelopeImage().getWidth();
    ASSERT_GT(width, 0);
    const auto blank = viewer.getEnvelopeImage().createCopy();

    // Half a measure of a tone, the view ticking every 50 ms of it.
    auto in = sine(2, measure / 2, 300.0, rate, 0.5f);
    juce::MidiBuffer midi;
    for (int start = 0; start < in.getNumSamples(); start += block)
    {
        const int n = juce::jmin(block, in.getNumSamples() - start);
        juce::AudioBuffer<float> piece(in.getArrayOfWritePointers(), 2, start, n);
        effect->processBlock(piece, midi);
        transport.samples += n;
        if ((start / block) % 10 == 9)
            viewer.updateEnvelope();
    }
    viewer.updateEnvelope();

    EXPECT_NEAR(viewer.getLastDrawn(), measure / 2, 1);
    const auto& image = viewer.getEnvelopeImage();
    // Drawn up to the record head (the middle of the measure), nothing beyond it yet.
    for (const int x : {width / 20, width / 4, width / 2 - 4})
        EXPECT_TRUE(columnChanged(image, blank, x)) << "column " << x;
    for (const int x : {width / 2 + 4, 3 * width / 4, width - 2})
        EXPECT_FALSE(columnChanged(image, blank, x)) << "column " << x;
    effect->setPlayHead(nullptr);
}
