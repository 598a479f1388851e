/*
 * Each test builds its own CreativeFilter, prepares it for a sample rate, sets controls, usually
 * resets it, and then pushes blocks through it in place. The results are read from three sides:
 * the samples left in the buffer, the smoothers and model numbers the filter exposes, and its
 * magnitude query. The helpers below fix the order that the cases depend on: controls before
 * reset, a prepared model before the swap flag, and a refilled buffer before each block of a
 * running signal. Noise comes from fixed seeds, so a failing case repeats exactly.
 */
#include "dsp/filters/CreativeFilter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// The replacing context makes input and output the same memory, so after this call the buffer
// holds the filtered signal. A test that wants fresh input has to fill the buffer again before the
// next run.
void run(CreativeFilter& filter, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block(buffer);
    filter.process(juce::dsp::ProcessContextReplacing<float>(block));
}

// Lets a control request reach the smoother's target without moving time on: with no samples in
// the block no ramp can advance, so the tests can read the target on its own.
void runEmptyBlock(CreativeFilter& filter)
{
    juce::AudioBuffer<float> empty(2, 0);
    run(filter, empty);
}

void prepare(CreativeFilter& filter, double rate, int blockSize, int channels = 2)
{
    filter.prepare({rate, (juce::uint32) blockSize, (juce::uint32) channels});
}

// A stereo sine whose phase runs on from block to block.
struct SineSource
{
    double frequency, rate;
    float amplitude;
    long position = 0;

    // The phase is computed from the absolute sample position in double precision rather than
    // accumulated, so there is no jump at a block border and no drift. The position moves on once
    // per call, after all channels have been given the same samples.
    void fill(juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = amplitude * (float) std::sin(juce::MathConstants<double>::twoPi * frequency * (double) (position + i) / rate);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample(ch, i, x);
        }
        position += buffer.getNumSamples();
    }
};

float largestStep(const std::vector<float>& signal)
{
    float step = 0.0f;
    for (size_t i = 1; i < signal.size(); ++i)
        step = std::max(step, std::abs(signal[i] - signal[i - 1]));
    return step;
}

// Reset comes last on purpose, so that a test starts with these values in force instead of ramping
// towards them during its first blocks.
void setUpLowPass(CreativeFilter& filter, float cutoffHz, float slope)
{
    filter.setFilterType(lowPass);
    filter.setCutoff(cutoffHz);
    filter.setResonance(0.707f);
    filter.setDrive(0.0f);
    filter.setOrder(slope);
    filter.reset();
}

// A swap needs all of these steps. setTopology only records the wanted number and prepareSwap
// provides the models for it, so the flag is raised after both: a block that finds the flag
// without prepared models ignores it.
void requestSwap(CreativeFilter& filter, FilterTopologyType type)
{
    filter.setTopology(type);
    filter.prepareSwap(type);
    filter.swapPending = true;
    filter.curveDirty = true;
}
} // namespace

// A position of 1 means that no fade is running. The fade lasts 0.01 s, which is 441 samples at
// 44.1 kHz, hence an increment of 1 / 441 per sample.
TEST(CreativeFilter, StartsIdleOnTheLinearModel)
{
    CreativeFilter filter;
    EXPECT_EQ(filter.getCrossfadePosition(), 1.0f);
    EXPECT_EQ(filter.currentModelNumber.load(), (int) linearSVF);
    EXPECT_EQ((int) filter.getFilterType(), (int) peak);
    EXPECT_TRUE(filter.curveDirty.load());

    prepare(filter, 44100.0, 512);
    filter.reset();
    EXPECT_EQ(filter.getCrossfadePosition(), 1.0f);
    EXPECT_NEAR(filter.getCrossfadeIncrement(), 1.0f / 441.0f, 1.0e-7f);
}

// At 48 kHz, 5 ms are 240 samples and 50 ms are 2400. Pointers to members let one loop take each
// setter together with the smoother it drives.
TEST(CreativeFilter, CutoffRampsFiveMillisecondsDriveAndOrderFifty)
{
    struct Ramp
    {
        void (CreativeFilter::*set)(float);
        juce::SmoothedValue<float> CreativeFilter::*smoother;
        float target;
        int samples;
        const char* name;
    };
    const Ramp ramps[]{{&CreativeFilter::setCutoff, &CreativeFilter::cutoff, 5000.0f, 240, "cutoff"},
                       {&CreativeFilter::setResonance, &CreativeFilter::resonance, 3.0f, 240, "resonance"},
                       {&CreativeFilter::setDrive, &CreativeFilter::drive, 50.0f, 2400, "drive"},
                       {&CreativeFilter::setOrder, &CreativeFilter::order, 48.0f, 2400, "order"}};

    for (const auto& ramp : ramps)
    {
        SCOPED_TRACE(ramp.name);
        CreativeFilter filter;
        // The block size must hold the longest single run below, 2399 samples.
        prepare(filter, 48000.0, 4096);
        (filter.*ramp.set)(ramp.target);

        // Stopping one sample short and then adding a single sample pins the ramp length from both
        // sides: with 239 samples a cutoff ramp must still be moving, with 240 it must have
        // arrived.
        juce::AudioBuffer<float> buffer(2, ramp.samples - 1);
        buffer.clear();
        run(filter, buffer);
        EXPECT_TRUE((filter.*ramp.smoother).isSmoothing());

        juce::AudioBuffer<float> last(2, 1);
        last.clear();
        run(filter, last);
        EXPECT_FALSE((filter.*ramp.smoother).isSmoothing());
        EXPECT_FLOAT_EQ((filter.*ramp.smoother).getCurrentValue(), ramp.target);
    }
}

TEST(CreativeFilter, CutoffIsClampedAndNonFiniteControlsAreIgnored)
{
    struct Case
    {
        float requested, expectedTarget;
    };
    // The order matters because one filter takes all the requests in turn. The last two rows
    // expect 440 only since the row before them set it and a non-finite request leaves the target
    // alone.
    const Case cases[]{{5.0f, 20.0f}, {30000.0f, 20000.0f}, {440.0f, 440.0f}, {std::numeric_limits<float>::quiet_NaN(), 440.0f}, {-std::numeric_limits<float>::infinity(), 440.0f}};

    CreativeFilter filter;
    prepare(filter, 48000.0, 512);
    for (const auto& c : cases)
    {
        filter.setCutoff(c.requested);
        runEmptyBlock(filter);
        EXPECT_FLOAT_EQ(filter.cutoff.getTargetValue(), c.expectedTarget) << c.requested;
    }

    filter.setResonance(std::numeric_limits<float>::quiet_NaN());
    filter.setOrder(std::numeric_limits<float>::infinity());
    runEmptyBlock(filter);
    // Neither control has had a valid request in this test, so these are the values the filter
    // starts with.
    EXPECT_FLOAT_EQ(filter.resonance.getTargetValue(), 0.707f);
    EXPECT_FLOAT_EQ(filter.order.getTargetValue(), 1.0f);
}

// Renders the same sine twice, once with a swap before block 10 and once without, and compares the
// largest sample steps. The fade takes 480 samples, so it ends within the second block after the
// request and the remaining blocks run on the new model alone.
TEST(CreativeFilter, ModelSwapCrossfadesWithoutAStep)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int numBlocks = 24;
    constexpr int swapBlock = 10;

    auto render = [&](bool swap, CreativeFilter& filter)
    {
        prepare(filter, rate, blockSize);
        setUpLowPass(filter, 5000.0f, 24.0f);
        SineSource source{1000.0, rate, 0.5f};
        juce::AudioBuffer<float> buffer(2, blockSize);
        std::vector<float> left, right;
        for (int b = 0; b < numBlocks; ++b)
        {
            // The request is made between blocks, before the buffer is filled, so the fade starts
            // at the first sample of this block.
            if (swap && b == swapBlock)
                requestSwap(filter, cleanSVF);
            source.fill(buffer);
            run(filter, buffer);
            // After 256 of 480 samples the position is about 0.533. Advancing it once per channel
            // instead of once per sample would give twice the progress.
            if (swap && b == swapBlock)
            {
                // One block into the fade, at the same weight on both channels.
                EXPECT_NEAR(filter.getCrossfadePosition(), blockSize / 480.0f, 1.0e-4f);
            }
            for (int i = 0; i < blockSize; ++i)
            {
                left.push_back(buffer.getSample(0, i));
                right.push_back(buffer.getSample(1, i));
            }
        }
        // Exact equality is intended: both channels get identical input, so a difference could
        // only come from unequal state or unequal fade weights.
        EXPECT_EQ(left, right);
        return left;
    };

    CreativeFilter steady, swapped;
    const auto reference = render(false, steady);
    const auto faded = render(true, swapped);

    EXPECT_EQ(swapped.currentModelNumber.load(), (int) cleanSVF);
    // Once the fade is over the previous number has caught up with the current one, so nothing
    // refers to the old model any longer.
    EXPECT_EQ(swapped.previousModelNumber.load(), (int) cleanSVF);
    EXPECT_FALSE(swapped.isCrossfading());
    EXPECT_LE(largestStep(faded), largestStep(reference) * 1.02f);

    // The fade time is 0.01 s: a shorter fade of the same swap steps harder.
    CreativeFilter abrupt;
    prepare(abrupt, rate, blockSize);
    abrupt.setFadeTime(0.0f); // clamped to 1 ms
    setUpLowPass(abrupt, 5000.0f, 24.0f);
    // This filter renders nothing; the increment alone shows the clamp, as 1 ms at 48 kHz is 48
    // samples.
    EXPECT_NEAR(abrupt.getCrossfadeIncrement(), 1.0f / 48.0f, 1.0e-6f);
}

// The second request arrives 128 samples into a fade of 480. A restarted fade stands at 128 / 480
// = 0.267 after the next block, while one that simply ran on would stand at 256 / 480 = 0.533.
TEST(CreativeFilter, ASwapDuringAFadeRestartsItAndAFlagWithoutModelsIsIgnored)
{
    CreativeFilter filter;
    prepare(filter, 48000.0, 128);
    setUpLowPass(filter, 2000.0f, 12.0f);
    juce::AudioBuffer<float> buffer(2, 128);
    buffer.clear();

    filter.swapPending = true; // nothing prepared
    run(filter, buffer);
    EXPECT_EQ(filter.currentModelNumber.load(), (int) linearSVF);
    EXPECT_FALSE(filter.isCrossfading());

    requestSwap(filter, cleanSVF);
    run(filter, buffer);
    EXPECT_TRUE(filter.isCrossfading());

    requestSwap(filter, linearSVF);
    run(filter, buffer);
    EXPECT_EQ(filter.currentModelNumber.load(), (int) linearSVF);
    EXPECT_NEAR(filter.getCrossfadePosition(), 128.0f / 480.0f, 1.0e-4f);
}

TEST(CreativeFilter, SetTopologyAloneStartsNoSwapAndIgnoresUnknownNumbers)
{
    CreativeFilter filter;
    prepare(filter, 48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();

    // A number that matches no topology must leave the pending model as it was, so the value is
    // cast here without being one of the enumerators.
    filter.setTopology((FilterTopologyType) 19);
    EXPECT_EQ(filter.pendingModelNumber.load(), (int) linearSVF);

    filter.setTopology(ladderFilter);
    EXPECT_EQ(filter.pendingModelNumber.load(), (int) ladderFilter);
    // The block gives the filter a chance to act on the pending number. Without a prepared model
    // and a raised flag it has to stay on the current model with no fade.
    run(filter, buffer);
    EXPECT_EQ(filter.getCrossfadePosition(), 1.0f);
    EXPECT_EQ(filter.currentModelNumber.load(), (int) linearSVF);
}

// The name of parameter 1 changes with the filter type although the model stays the same, so
// callers must ask again after changing either.
TEST(CreativeFilter, DescriptionsFollowThePendingModelAndTheTypeSet)
{
    CreativeFilter filter;
    prepare(filter, 48000.0, 512);
    filter.setFilterType(lowPass);
    EXPECT_EQ(filter.getParamName(1), "Res");
    filter.setFilterType(peak);
    EXPECT_EQ(filter.getParamName(1), "Boost");

    // No block runs after this request, so the current model is still the old one. The
    // descriptions can match a freshly created unifiedSVF only if they are taken from the pending
    // model.
    requestSwap(filter, unifiedSVF);
    const auto expected = createFilterTopology(unifiedSVF)->getParamMetaForType(2, peak);
    EXPECT_EQ(filter.getParamMeta(2).name, expected.name);
    EXPECT_EQ(filter.getParamMeta(2).tooltip, expected.tooltip);

    EXPECT_TRUE(filter.getParamMeta(4).isEmpty());
    // An unknown topology number must still yield a usable description rather than an empty one.
    EXPECT_EQ(filter.getParamMetaForType(1, (FilterTopologyType) 42, morphLpBpHp).name, "Res");
}

// Setter calls alone must not move the displayed curve, not even two in a row; it changes when a
// block is processed. The 512 samples of that block outlast the 240-sample cutoff ramp, so by its
// end 1 kHz lies well inside the 5 kHz pass band.
TEST(CreativeFilter, DisplayFollowsControlsAtTheEndOfEachBlock)
{
    CreativeFilter filter;
    prepare(filter, 48000.0, 512);
    setUpLowPass(filter, 1000.0f, 12.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    run(filter, buffer);
    const float before = filter.getMagnitudeForFrequency(1000.0f, 48000.0f);

    filter.setCutoff(100.0f);
    filter.setCutoff(5000.0f);
    EXPECT_EQ(filter.getMagnitudeForFrequency(1000.0f, 48000.0f), before);

    run(filter, buffer);
    EXPECT_NEAR(filter.getMagnitudeForFrequency(1000.0f, 48000.0f), 1.0f, 0.05f);
    EXPECT_LT(filter.getMagnitudeForFrequency(20000.0f, 48000.0f), 0.1f);
}

TEST(CreativeFilter, DisplayTakesASlopeChangeAtTheNextBlock)
{
    CreativeFilter filter;
    prepare(filter, 44100.0, 512);
    setUpLowPass(filter, 1000.0f, 12.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    run(filter, buffer);
    // A bilinear second-order low-pass gives this value: tan(pi * 10000 / 44100) / tan(pi * 1000 /
    // 44100) is about 12.1, and 1 / 12.1 squared is about 0.0068. The warping near the top of the
    // band is why it is below the analogue 0.01.
    EXPECT_NEAR(filter.getMagnitudeForFrequency(10000.0f, 44100.0f), 0.0068f, 0.0003f);

    // The slope ramp takes 50 ms, or 2205 samples, so it is still running after all three of the
    // following 512-sample blocks. The curve must nevertheless show the final slope after the
    // first one and stay identical after the others.
    filter.setOrder(96.0f);
    run(filter, buffer);
    const float steep = filter.getMagnitudeForFrequency(10000.0f, 44100.0f);
    EXPECT_LT(steep, 1.0e-15f);
    run(filter, buffer);
    run(filter, buffer);
    EXPECT_EQ(filter.getMagnitudeForFrequency(10000.0f, 44100.0f), steep);
}

TEST(CreativeFilter, DefaultHostTurnsAnImpulseIntoABoundedResponse)
{
    CreativeFilter filter;
    prepare(filter, 44100.0, 512);
    filter.reset();
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    buffer.setSample(1, 0, 1.0f);
    run(filter, buffer);

    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
            largest = std::max(largest, std::abs(buffer.getSample(ch, i)));
        }
    EXPECT_GT(largest, 0.0f);
    EXPECT_LE(largest, 2.0f);

    // Doubling is exact in float, so the loop visits ten frequencies from 20 Hz and does include
    // 10240 Hz.
    for (float f = 20.0f; f <= 10240.0f; f *= 2.0f)
    {
        const float m = filter.getMagnitudeForFrequency(f, 44100.0f);
        EXPECT_TRUE(std::isfinite(m)) << f;
        EXPECT_GE(m, 0.0f) << f;
        EXPECT_LE(m, 100.0f) << f;
    }
}

// Ties what is displayed to what is heard: a unit sine has an RMS of 0.7071, so its filtered RMS
// should be 0.7071 times the magnitude reported for that frequency. The last case prepares for
// 2048 samples but still gets 8192 at once, so it also covers a buffer larger than the prepared
// block.
TEST(CreativeFilter, SineGainMatchesTheMagnitudeQuery)
{
    struct Case
    {
        float drive, order, frequency, tolerance;
        int blockSize;
    };
    const Case cases[]{{1, 1, 50, 0.15f, 8192}, {1, 1, 100, 0.2f, 8192}, {1, 1, 250, 0.15f, 8192}, {1, 1, 1000, 0.15f, 8192}, {1, 1, 4000, 0.2f, 8192}, {1, 1, 5000, 0.15f, 8192}, {1, 1, 8000, 0.2f, 8192}, {3, 1, 100, 0.2f, 8192}, {3, 1, 8000, 0.2f, 8192}, {1, 2, 250, 0.15f, 8192}, {1, 2, 4000, 0.2f, 8192}, {1, 1, 440, 0.2f, 2048}};

    for (const auto& c : cases)
    {
        CreativeFilter filter;
        prepare(filter, 44100.0, c.blockSize);
        filter.setCutoff(1000.0f);
        filter.setResonance(0.707f);
        filter.setDrive(c.drive);
        filter.setFilterType(lowPass);
        filter.setOrder(c.order);
        filter.reset();
        const double m = filter.getMagnitudeForFrequency(c.frequency, 44100.0f);

        juce::AudioBuffer<float> buffer(1, 8192);
        SineSource{c.frequency, 44100.0, 1.0f}.fill(buffer);
        run(filter, buffer);
        double sum = 0.0;
        // The first half is left out so that the onset of the sine does not count. At 50 Hz the
        // second half holds about 4.6 periods, not a whole number, which is one reason for a
        // relative tolerance instead of a tight match.
        for (int k = 4096; k < 8192; ++k)
            sum += (double) buffer.getSample(0, k) * buffer.getSample(0, k);
        const double rms = std::sqrt(sum / 4096.0);
        const double expected = 0.70710677 * m;
        EXPECT_LT(std::abs(rms - expected), c.tolerance * expected) << c.frequency << " Hz, drive " << c.drive << ", order " << c.order;
    }
}

// With noise on the left and digital silence on the right, the slightest leak of state between
// channels gives a non-zero sample, so the comparison is exact.
TEST(CreativeFilter, ChannelsStaySeparate)
{
    CreativeFilter filter;
    prepare(filter, 48000.0, 512);
    setUpLowPass(filter, 3000.0f, 48.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(5);
    for (int b = 0; b < 10; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample(0, i, random.nextFloat() - 0.5f);
            buffer.setSample(1, i, 0.0f);
        }
        run(filter, buffer);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer.getSample(1, i), 0.0f);
    }
}

TEST(CreativeFilter, NonFiniteInputNeverComesOutAndTheFilterRecovers)
{
    CreativeFilter filter;
    prepare(filter, 48000.0, 512);
    setUpLowPass(filter, 3000.0f, 24.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    SineSource source{200.0, 48000.0, 0.5f};

    // Sample 100 leaves most of the block to follow the bad value, whereas 511 is the last sample,
    // so any damage would first show in the next block. The second round reuses the filter and so
    // also needs the first recovery to have worked.
    for (const int poisonAt : {100, 511})
    {
        source.fill(buffer);
        buffer.setSample(0, poisonAt, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample(1, poisonAt, std::numeric_limits<float>::infinity());
        run(filter, buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));

        for (int b = 0; b < 4; ++b)
        {
            source.fill(buffer);
            run(filter, buffer);
        }
        // Filtering again: the 200 Hz sine passes the 3 kHz low-pass.
        EXPECT_GT(buffer.getMagnitude(0, 0, 512), 0.45f);
        EXPECT_GT(buffer.getMagnitude(1, 0, 512), 0.45f);
    }
}

// Each row changes one control halfway through 80 blocks of a steady sine. The largest step after
// the change is held against the steps of the steady signal before it and long after it.
TEST(CreativeFilter, ControlJumpsAreSmoothedWithoutSteps)
{
    struct Jump
    {
        FilterType type;
        float fromCutoff, toCutoff, fromRes, toRes;
        const char* name;
    };
    const Jump jumps[]{{lowPass, 200.0f, 10000.0f, 0.707f, 0.707f, "cutoff up"},
                       {lowPass, 10000.0f, 200.0f, 0.707f, 0.707f, "cutoff down"},
                       {peak, 500.0f, 500.0f, 0.0f, 24.0f, "boost"},
                       {lowPass, 500.0f, 500.0f, 0.01f, 10.0f, "resonance"}};

    for (const auto& jump : jumps)
    {
        SCOPED_TRACE(jump.name);
        CreativeFilter filter;
        prepare(filter, 48000.0, 256);
        filter.setFilterType(jump.type);
        filter.setCutoff(jump.fromCutoff);
        filter.setResonance(jump.fromRes);
        filter.setDrive(0.0f);
        filter.setOrder(12.0f);
        filter.reset();

        SineSource source{500.0, 48000.0, 0.25f};
        juce::AudioBuffer<float> buffer(2, 256);
        std::vector<float> before, after;
        for (int b = 0; b < 80; ++b)
        {
            if (b == 40)
            {
                filter.setCutoff(jump.toCutoff);
                filter.setResonance(jump.toRes);
            }
            source.fill(buffer);
            run(filter, buffer);
            auto& out = b < 40 ? before : after;
            for (int i = 0; i < 256; ++i)
                out.push_back(buffer.getSample(0, i));
        }
        // While the control moves, the largest step stays near the steady steps on either side
        // (the response itself changes within 5 ms, which a sine shows as a short swell).
        const std::vector<float> settled(after.end() - 2560, after.end());
        // The small constant keeps the bound usable when both steady signals are so quiet that a
        // purely relative margin would be almost nothing.
        const float bound = std::max(largestStep(before), largestStep(settled)) * 1.6f + 1.0e-4f;
        EXPECT_LE(largestStep(after), bound);
    }
}

// A 4 kHz sine serves as the probe: a 1 kHz low-pass nearly silences it, while a per-sample cutoff
// of 15 kHz lets it through. Only the second half of a block is measured, which leaves 256 samples
// for the change to settle.
TEST(CreativeFilter, PerSampleControlsApplyForOneBlockAndTheSmootherRunsOn)
{
    CreativeFilter filter;
    prepare(filter, 48000.0, 512);
    setUpLowPass(filter, 1000.0f, 48.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    SineSource source{4000.0, 48000.0, 1.0f};
    for (int b = 0; b < 4; ++b)
    {
        source.fill(buffer);
        run(filter, buffer);
    }
    EXPECT_LT(buffer.getMagnitude(0, 256, 256), 0.01f);

    std::vector<float> modulatedCutoff(512, 15000.0f);
    filter.setCutoff(3000.0f);
    // The filter is handed a raw pointer, so the vector has to stay alive and unchanged until the
    // block has run. The three controls given as null have no per-sample values.
    filter.setAudioModBuffers(modulatedCutoff.data(), nullptr, nullptr, nullptr, 512);
    source.fill(buffer);
    run(filter, buffer);
    EXPECT_GT(buffer.getMagnitude(0, 256, 256), 0.9f);
    // The setter's own ramp from 1 kHz to 3 kHz needs 240 samples and must have finished behind
    // the modulation; otherwise the cutoff would resume from an old value in the next block.
    EXPECT_FALSE(filter.cutoff.isSmoothing());
    EXPECT_FLOAT_EQ(filter.cutoff.getCurrentValue(), 3000.0f);

    // The buffers were for that block only: 4 kHz is well above the 3 kHz low-pass again.
    for (int b = 0; b < 2; ++b)
    {
        source.fill(buffer);
        run(filter, buffer);
    }
    // An eighth-order slope leaves roughly (3 / 4)^8 = 0.1 of the sine, well apart from the 0.9
    // seen under modulation. The first of the two blocks absorbs the change back.
    EXPECT_LT(buffer.getMagnitude(0, 256, 256), 0.3f);
}

// Runs 11 types with two cutoffs and two slopes, 44 combinations in all, at full drive. The noise
// stays within 0.5 of zero, so the final limit of 100 catches runaway feedback rather than
// checking an exact gain.
TEST(CreativeFilter, ExtremeSettingsAndWildModulationStayBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int type = 1; type <= 11; ++type)
        for (const float cutoff : {20.0f, 20000.0f})
            for (const float slope : {12.0f, 96.0f})
            {
                SCOPED_TRACE(juce::String(type) + " " + juce::String(cutoff) + " " + juce::String(slope));
                CreativeFilter filter;
                prepare(filter, 48000.0, 512);
                filter.setFilterType((FilterType) type);
                filter.setCutoff(cutoff);
                // The same control has a different useful range for the shelf-style types, so each
                // group gets its own high value.
                filter.setResonance(usesShelfControls(type) ? 24.0f : 10.0f);
                filter.setDrive(100.0f);
                filter.setOrder(slope);
                filter.reset();

                juce::Random random(9);
                juce::AudioBuffer<float> buffer(2, 512);
                std::vector<float> wildCutoff(512), wildRes(512);
                float largest = 0.0f;
                for (int b = 0; b < 40; ++b)
                {
                    for (int i = 0; i < 512; ++i)
                    {
                        buffer.setSample(0, i, random.nextFloat() - 0.5f);
                        buffer.setSample(1, i, random.nextFloat() - 0.5f);
                        // The values reach about 30 kHz, beyond the 20 kHz cutoff limit, and
                        // sample 7 is NaN in each block. Range and finiteness therefore have to be
                        // handled per sample, not just in the setters.
                        wildCutoff[(size_t) i] = i == 7 ? nan : 20.0f + 30000.0f * random.nextFloat();
                        wildRes[(size_t) i] = -30.0f + 60.0f * random.nextFloat();
                    }
                    // Modulating only the odd blocks makes the filter switch between smoothed and
                    // per-sample controls again and again, which exercises the hand-over as well
                    // as both paths.
                    if (b % 2 == 1)
                        filter.setAudioModBuffers(wildCutoff.data(), wildRes.data(), nullptr, nullptr, 512);
                    run(filter, buffer);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 512; ++i)
                        {
                            ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
                            largest = std::max(largest, std::abs(buffer.getSample(ch, i)));
                        }
                }
                EXPECT_LT(largest, 100.0f);
            }
}

// Loud noise fills the filter's state, then ten seconds of silence let it decay. A decaying
// recursion passes through the subnormal range unless it is flushed, and such numbers can be very
// slow to compute.
TEST(CreativeFilter, SilenceAfterNoiseSettlesWithoutDenormals)
{
    CreativeFilter filter;
    prepare(filter, 48000.0, 512);
    filter.setFilterType(peak);
    filter.setCutoff(18000.0f);
    filter.setResonance(12.0f);
    filter.setOrder(96.0f);
    filter.reset();

    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(2);
    for (int b = 0; b < 100; ++b)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, 2.0f * random.nextFloat() - 1.0f);
        run(filter, buffer);
    }

    int subnormals = 0;
    // The cast applies before the division, so this is integer arithmetic: 480000 / 512 gives 937
    // blocks.
    for (int b = 0; b < (int) (10.0 * 48000.0) / 512; ++b)
    {
        buffer.clear();
        run(filter, buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                subnormals += std::fpclassify(buffer.getSample(ch, i)) == FP_SUBNORMAL ? 1 : 0;
    }
    EXPECT_EQ(subnormals, 0);
    EXPECT_LT(buffer.getMagnitude(0, 512), 1.0e-20f);
}

TEST(CreativeFilter, OneChannelPathFiltersAndCrossfades)
{
    CreativeFilter filter;
    prepare(filter, 48000.0, 512, 1);
    setUpLowPass(filter, 1000.0f, 48.0f);
    juce::AudioBuffer<float> mono(1, 512);
    SineSource source{4000.0, 48000.0, 1.0f};
    for (int b = 0; b < 4; ++b)
    {
        source.fill(mono);
        run(filter, mono);
    }
    EXPECT_LT(mono.getMagnitude(0, 256, 256), 0.01f);

    requestSwap(filter, cleanSVF);
    std::vector<float> samples(6000);
    // Continues the sine from where the four blocks left off, so the only disturbance in this run
    // is the swap.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) std::sin(juce::MathConstants<double>::twoPi * 4000.0 * (double) (source.position + (long) i) / 48000.0);
    // The 6000 samples exceed both the prepared block size of 512 and the 480-sample fade, so the
    // whole crossfade has to complete within this one call.
    filter.processMono(samples.data(), (int) samples.size());
    EXPECT_EQ(filter.getCrossfadePosition(), 1.0f);
    for (const float y : samples)
        ASSERT_TRUE(std::isfinite(y));
}
