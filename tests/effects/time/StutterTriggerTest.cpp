// The stutter as the master processor, its trigger written as a host writes parameter 0: with the
// trigger off the recording, the half-measure snapshot and the queue go on and the output is the
// dry signal through the "thru" strip plus the loop's fading tail; a trigger turned on loops a
// grain freshly cut from the recording.

#include "effects/time/TimeEffectTestSupport.h"

#include "effects/time/StutterProcessor.h"

#include <complex>

using namespace timefx_test;

namespace
{
constexpr double rate = 96000.0;
constexpr int block = 512;
// 120 BPM in 4/4 at 96 kHz.
constexpr int measure = 192000;

// Amplitude of the component at `freq` over n samples (whole cycles), by correlation.
double toneAmplitude(const float* x, int n, double freq)
{
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * freq * i / rate);
    return 2.0 * std::abs(sum) / n;
}

double rmsOf(const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? std::sqrt(sum / n) : 0.0;
}

// A stutter made by the factory, master of its road, on a playing 120 BPM 4/4 transport.
struct MasterStutter
{
    MasterStutter()
    {
        transport.rate = rate;
        effect = makeEffect(StutterProcessor::typeId);
        stutter = dynamic_cast<StutterProcessor*>(effect.get());
        effect->loadDefaultPresetOnPrepare = false;
        effect->setAsMasterProcessor();
        effect->setPlayHead(&transport);
        effect->prepareToPlay(rate, block);
        // Speed 1: a grain is a plain copy of the recording.
        setPlain(StutterProcessor::grainFreqIndex, 0.0f);
    }
    ~MasterStutter() { effect->setPlayHead(nullptr); }

    // As a host writes it: the normalised value through the host's side of the parameter.
    void setPlain(int index, float plain)
    {
        auto* param = effect->getMidiParam(index);
        param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
    }
    void setTrigger(bool on) { effect->getMidiParam(StutterProcessor::triggerIndex)->setValueNotifyingHost(on ? 1.0f : 0.0f); }

    juce::AudioBuffer<float> run(const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> out(input);
        juce::MidiBuffer midi;
        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            const int n = juce::jmin(block, out.getNumSamples() - start);
            juce::AudioBuffer<float> piece(out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
            effect->processBlock(piece, midi);
            transport.samples += n;
        }
        return out;
    }

    HostTransport transport;
    std::unique_ptr<InternalPlugin> effect;
    StutterProcessor* stutter = nullptr;
};
} // namespace

TEST(StutterTrigger, OffItStillRecordsAndPassesTheDryThroughTheThruStrip)
{
    struct Row
    {
        float thruDb;
        const char* label;
    };
    for (const auto row : {Row{0.0f, "thru at 0 dB"}, Row{-6.0f, "thru at -6 dB"}, Row{-20.0f, "thru at -20 dB"}})
    {
        SCOPED_TRACE(row.label);
        MasterStutter s;
        s.setPlain(StutterProcessor::thruIndex, row.thruDb);
        s.setTrigger(false);
        EXPECT_FALSE(s.stutter->isTriggered());
        ASSERT_EQ(s.stutter->measureLength.load(), measure);

        // Three quarters of a measure of a tone whose every sample differs, block by block.
        const int total = 3 * measure / 4;
        const auto in = sine(2, total, 437.0, rate, 0.5f);
        juce::AudioBuffer<float> out(2, total);
        for (int start = 0; start < total; start += block)
        {
            const int n = juce::jmin(block, total - start);
            juce::AudioBuffer<float> piece(2, n);
            for (int ch = 0; ch < 2; ++ch)
                piece.copyFrom(ch, 0, in, ch, start, n);
            const auto result = s.run(piece);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom(ch, start, result, ch, 0, n);
            // The measure's phase comes from the transport's quarter notes: a sample either way.
            ASSERT_NEAR(s.stutter->recordPosition.load(), (start + n) % measure, 1) << "after the block at " << start;
        }

        // The recording holds the input where the measure's phase put it.
        const auto* recording = s.stutter->getPublishedMeasure();
        ASSERT_NE(recording, nullptr);
        for (int i : {0, 1000, measure / 2 - 1000, measure / 2 + 1007, total - 1000})
            for (int ch = 0; ch < 2; ++ch)
            {
                const float recorded = recording->getSample(ch, i);
                ASSERT_TRUE(recorded == in.getSample(ch, i) || recorded == in.getSample(ch, i + 1)) << "sample " << i;
            }

        // The queue got values of channel 0 all along, about one every thousandth of the measure
        // (a block that ends between two steps leaves one out).
        const int step = measure / 1000;
        const int ready = s.stutter->measureQueue->getNumReady();
        EXPECT_GT(ready, total / step / 2);
        EXPECT_LE(ready, total / step + 1);
        std::vector<float> values((size_t) juce::jmax(1, ready));
        s.stutter->measureQueue->readFrom(values.data(), ready);
        EXPECT_NEAR(rmsOf(values.data(), ready), 0.5 / std::sqrt(2.0), 0.05);

        // Once the strip's gain has settled: the dry signal at the strip's level.
        const float gain = juce::Decibels::decibelsToGain(row.thruDb);
        for (int i = 9600; i < total; i += 101)
            ASSERT_NEAR(out.getSample(1, i), gain * in.getSample(1, i), 2.0e-4f) << "sample " << i;
    }
}

TEST(StutterTrigger, OffTheSnapshotGoesOnSoATriggerLoopsWhatWasJustRecorded)
{
    // The grain at the start of the measure while the recording is just past it comes from the
    // half-measure snapshot, which is complete only if it kept being taken with the trigger off.
    MasterStutter s;
    s.setPlain(StutterProcessor::thruIndex, -80.0f);
    s.setTrigger(false);
    s.run(sine(2, measure, 300.0, rate, 0.5f));
    ASSERT_EQ(s.stutter->recordPosition.load(), 0);
    ASSERT_EQ(s.stutter->grainStart.load(), 0);

    s.setTrigger(true);
    const auto out = s.run(sine(2, 24000, 1000.0, rate, 0.5f));
    // 30 whole cycles of 300 Hz well inside the grain.
    EXPECT_NEAR(toneAmplitude(out.getReadPointer(0, 3200), 9600, 300.0), 0.5, 0.02);
    EXPECT_LT(toneAmplitude(out.getReadPointer(0, 3200), 9600, 1000.0), 0.01);
}

TEST(StutterTrigger, ATriggerTurnedOnLoopsAGrainCutFromTheLatestRecording)
{
    // On since construction, so the first grain was cut from an empty recording; two seconds of
    // a tone, one block off, then on again under another tone: the loop is the recorded tone.
    struct Row
    {
        bool live;
        const char* label;
    };
    for (const auto row : {Row{false, "Live off"}, Row{true, "Live on"}})
    {
        SCOPED_TRACE(row.label);
        MasterStutter s;
        s.effect->liveParam.setParamValue(row.live ? 1.0f : 0.0f);
        s.setPlain(StutterProcessor::thruIndex, -80.0f);
        ASSERT_TRUE(s.stutter->isTriggered());
        s.run(sine(2, measure, 300.0, rate, 0.5f));

        s.setTrigger(false);
        s.run(sine(2, block, 1000.0, rate, 0.5f));
        s.setTrigger(true);
        const auto out = s.run(sine(2, 24000, 1000.0, rate, 0.5f));

        const float* loop = out.getReadPointer(0, 3200);
        EXPECT_GT(rmsOf(loop, 9600), 0.3);
        EXPECT_NEAR(toneAmplitude(loop, 9600, 300.0), 0.5, 0.02);
        EXPECT_LT(toneAmplitude(loop, 9600, 1000.0), 0.01);
    }
}

TEST(StutterTrigger, ReleasedTheLoopLeavesOnlyItsCrossfadeTailOverTheThruSignal)
{
    MasterStutter s;
    s.setPlain(StutterProcessor::thruIndex, -6.0f);
    s.run(sine(2, measure, 300.0, rate, 0.5f));
    // A grain cut at half the measure plays for a tenth of a second.
    auto* position = s.effect->getMidiParam(StutterProcessor::grainPositionIndex);
    position->setValueNotifyingHost(0.5f);
    s.run(sine(2, 9600, 300.0, rate, 0.5f));
    ASSERT_EQ(s.stutter->grainStart.load(), measure / 2);

    s.setTrigger(false);
    const auto in = sine(2, 19200, 1000.0, rate, 0.5f);
    const auto out = s.run(in);
    const float gain = juce::Decibels::decibelsToGain(-6.0f);
    std::vector<float> rest((size_t) in.getNumSamples());
    for (int i = 0; i < in.getNumSamples(); ++i)
        rest[(size_t) i] = out.getSample(0, i) - gain * in.getSample(0, i);

    // What is left over the thru signal is the loop fading out over 50 ms (4800 samples).
    const double head = rmsOf(rest.data(), 960);
    const double middle = rmsOf(rest.data() + 2400, 960);
    EXPECT_GT(head, 0.1);
    EXPECT_LT(middle, head);
    EXPECT_GT(middle, 0.02);
    EXPECT_NEAR(toneAmplitude(rest.data(), 3200, 300.0), 0.5 * 3200.0 / 4800.0, 0.1);
    for (int i = 4800 + block; i < in.getNumSamples(); i += 53)
        ASSERT_NEAR(rest[(size_t) i], 0.0f, 2.0e-4f) << "sample " << i;
}
