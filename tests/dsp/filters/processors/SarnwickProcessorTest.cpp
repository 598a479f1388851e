/*
 * Exercises a filter effect through its public calls: parameter table, built-in LFO, filter type
 * changes, scene load and save, response curve, limiter, bus layouts and the audio itself. Effects
 * are built inside the tests, so no state passes from one test to another. Controls are reached by
 * table index with getMidiParam or by slot with getFilterParam, where slots 0 to 3 match indices 2
 * to 5. Tests that run audio call prepareToPlay first, then feed blocks and measure the later part
 * of the output.
 */
#include "dsp/filters/processors/SarnwickProcessor.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "ProcessorTestSupport.h"
#include "common/TestHelpers.h"
#include "modulation/WaveGenMod.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
using namespace ovlin::test::processors;

// Gives tests the load/save thread's loading flag.
struct LoadingSarnwick : SarnwickProcessor
{
    void setLoading(bool isLoading) { loading = isLoading; }
};

} // namespace

TEST(SarnwickProcessor, ParametersInTableOrder)
{
    SarnwickProcessor fx;
    EXPECT_EQ(fx.getName(), "Sarnwick");
    EXPECT_EQ(fx.INTERNAL_PLUGIN_TYPE, 2);
    struct Row
    {
        int index;
        const char* hostName;
        const char* displayName;
        float value; // NaN: not compared
    };
    // NaN never equals anything, itself included, so the loop must detect it with std::isnan
    // rather than a comparison.
    const float any = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {0, "intPlugEnabled", nullptr, 1.0f},
        {1, "Mix", nullptr, any},
        {2, "Freq", "Freq", 8000.1f},
        {3, "Res", "Res", 1.0f},
        {4, "Drive", "Drive", 1.0f},
        {5, "Slope", "Slope", 24.0f},
        {6, "Mode", "Mode", 0.0f},
        {7, "LFO Freq", "LFO Freq", any},
        {8, "LFO Amp", "LFO %", any},
        {9, "LFO Warp", "LFO Skew", any},
        {10, "LFO Phase", "LFO Phase", any},
    };
    // Fatal on purpose: the loop looks up indices 0 to 10 and dereferences each result.
    ASSERT_EQ(fx.getNumParams(), 11);
    for (const auto& r : rows)
    {
        auto* p = fx.getMidiParam(r.index);
        EXPECT_EQ(p->getHostName(), r.hostName) << r.index;
        if (r.displayName != nullptr)
            EXPECT_EQ(p->getDisplayName(), r.displayName) << r.index;
        if (!std::isnan(r.value))
            EXPECT_NEAR(p->getParamValue(), r.value, 1e-3f) << r.index;
    }
    // The LFO rows above leave the current values open; for these two only the defaults are
    // pinned, at 0.5.
    EXPECT_FLOAT_EQ(fx.getMidiParam(9)->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ(fx.getMidiParam(10)->getDefaultValue(), 0.5f);
    for (int i = 2; i <= 5; ++i)
        EXPECT_TRUE(fx.getMidiParam(i)->getParam()->acceptsAudioMod.load()) << i;
    EXPECT_EQ(fx.getFilter().getFilterType(), lowPass);
    EXPECT_EQ(fx.getFilter().currentModelNumber.load(), (int) linearSVF);
}

TEST(SarnwickProcessor, SlotZeroIsABuiltInLfoLinkedToFreq)
{
    SarnwickProcessor fx;
    ASSERT_EQ(fx.modList.size(), 2);
    // The cast yields null if the automator is another modulator type, so the fatal check below
    // has to come before any use of lfo.
    auto* lfo = dynamic_cast<WaveGenMod*>(fx.getLFOAutomator());
    ASSERT_NE(lfo, nullptr);
    EXPECT_TRUE(lfo->builtIn);
    EXPECT_TRUE(lfo->enabled.load());
    const auto links = lfo->getLinks();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].param.get(), fx.getMidiParam(2));
    EXPECT_FLOAT_EQ(links[0].depth, 1.0f);
    EXPECT_EQ(fx.modList.getMod(1)->getType(), AutoMod::EMPTY);
    // The LFO mirrors share the modulator's own values.
    EXPECT_EQ(fx.getMidiParam(7)->getParam(), lfo->freqParam->getParam());

    // Switching off through the effect must reach the same modulator object that lfo already
    // points to.
    fx.setLFOEnabled(false);
    EXPECT_FALSE(lfo->enabled.load());
}

TEST(SarnwickProcessor, TypeChangeRelabelsAndMovesOnlyRenamedControls)
{
    for (bool loading : {false, true})
    {
        LoadingSarnwick fx;
        // Moves Res off its default of 1, so an unwanted reset during the type change would show
        // up as a value other than 3.
        fx.getFilterParam(1)->setParamValue(3.0f);
        float before[4];
        for (int slot = 0; slot < 4; ++slot)
            before[slot] = fx.getFilterParam(slot)->getValue();

        fx.setLoading(loading);
        // Only this call runs under the flag. In both passes the display names change while the
        // host name stays "Freq", and Res and Slope keep their values.
        fx.setFilterType(highPass);
        fx.setLoading(false);
        EXPECT_EQ(fx.getFilter().getFilterType(), highPass);
        EXPECT_EQ(fx.getFilterParam(0)->getDisplayName(), "Cutoff");
        EXPECT_EQ(fx.getFilterParam(2)->getDisplayName(), "Spread");
        EXPECT_EQ(fx.getFilterParam(0)->getHostName(), "Freq");
        EXPECT_NEAR(fx.getFilterParam(1)->getParamValue(), 3.0f, 1e-3f) << loading;
        EXPECT_NEAR(fx.getFilterParam(3)->getParamValue(), 24.0f, 1e-3f) << loading;
        if (loading)
        {
            // Nothing jumps to a default while a state is applied (the state's own values are
            // applied again after the effect's scene). Drive becomes Spread on another range.
            for (int slot : {0, 1, 3})
                EXPECT_NEAR(fx.getFilterParam(slot)->getValue(), before[slot], 1e-4f) << slot;
            EXPECT_NEAR(fx.getFilterParam(0)->getParamValue(), 8000.1f, 0.5f);
            // The raw position of Drive is not compared with before[2], because its meaning
            // changes with the range. The value only has to stay clear of 0, which is where the
            // other branch expects Spread to land.
            EXPECT_GT(fx.getFilterParam(2)->getParamValue(), 0.5f);
        }
        else
        {
            // Outside loading, the renamed controls do jump: the cutoff goes from 8000.1 to 1000
            // and Spread starts at 0.
            EXPECT_NEAR(fx.getFilterParam(0)->getParamValue(), 1000.0f, 0.5f);
            EXPECT_NEAR(fx.getFilterParam(2)->getParamValue(), 0.0f, 1e-3f);
        }
    }
}

TEST(SarnwickProcessor, SceneKeysAndBadValues)
{
    struct Case
    {
        juce::var topology, filterType, order;
        int model, type;
        float slope;
        const char* label;
    };
    // A default-constructed var is void, and the loop leaves void entries out of the tree. The
    // first row uses this to check that a missing order keeps the slope at 24.
    const juce::var none;
    const Case cases[] = {
        {0, 1, none, linearSVF, lowPass, 24.0f, "topology 0 means the default model"},
        {5, 2, 48.0f, korg35Filter, highPass, 48.0f, "a model, a type and an order"},
        {-7, 99, 1000.0f, cleanSVF, peak, 96.0f, "unknown model, type and order clamped"},
        {12345, -3, -5.0f, cleanSVF, lowPass, 12.0f, "huge model, negative type and order"},
        {"text", "x", "nan", linearSVF, lowPass, 24.0f, "values of the wrong kind"},
    };
    for (const auto& c : cases)
    {
        SarnwickProcessor fx;
        juce::ValueTree tree("scene");
        if (!c.topology.isVoid())
            tree.setProperty("topology", c.topology, nullptr);
        if (!c.filterType.isVoid())
            tree.setProperty("filterType", c.filterType, nullptr);
        if (!c.order.isVoid())
            tree.setProperty("order", c.order, nullptr);
        fx.loadScene(tree);
        const auto& f = fx.getFilter();
        // No audio runs in this test, so a requested model may still be waiting to be swapped in.
        // While swapPending is set the target is in pendingModelNumber; otherwise
        // currentModelNumber already holds it.
        EXPECT_EQ(f.swapPending.load() ? f.pendingModelNumber.load() : f.currentModelNumber.load(), c.model) << c.label;
        EXPECT_EQ(f.getFilterType(), c.type) << c.label;
        EXPECT_NEAR(fx.getFilterParam(3)->getParamValue(), c.slope, 1e-3f) << c.label;

        // What it saves loads into another instance as the same model and type.
        juce::ValueTree saved("scene");
        fx.saveScene(saved);
        // The slope is not stored under "order", so the second instance is compared by model and
        // type alone.
        EXPECT_FALSE(saved.hasProperty("order"));
        SarnwickProcessor other;
        other.loadScene(saved);
        const auto& g = other.getFilter();
        const int expectedModel = c.model == cleanSVF ? (int) linearSVF : c.model; // a stored 0 reads as the default
        EXPECT_EQ(g.swapPending.load() ? g.pendingModelNumber.load() : g.currentModelNumber.load(), expectedModel) << c.label;
        EXPECT_EQ(g.getFilterType(), c.type) << c.label;
    }
}

TEST(SarnwickProcessor, ResponseCurve)
{
    SarnwickProcessor fx;
    fx.prepareToPlay(rate, blockSize);
    fx.getFilterParam(0)->setParamValue(1000.0f);
    // Runs the async callback by hand, so the test does not depend on a message loop delivering
    // it.
    fx.handleAsyncUpdate();

    // A request this small must leave the magnitudes empty, whereas 800 below must yield 500
    // points.
    fx.refreshResponseCurve(3);
    EXPECT_TRUE(fx.getFilter().magnitudes.isEmpty());

    fx.refreshResponseCurve(800);
    const auto& m = fx.getFilter().magnitudes;
    ASSERT_EQ(m.size(), 500);
    // A 24 dB/octave low-pass at 1 kHz: no attenuation far below, the floor far above.
    for (int i = 0; i < m.size(); ++i)
    {
        // Maps point i to a frequency: i = 0 gives position 0.002 and i = 499 gives 1.0.
        // Magnitudes count attenuation as positive. At 8 kHz, three octaves above the cutoff, the
        // slope gives about 72 dB, well beyond the 24 where the curve stops. Points from 200 Hz to
        // 8 kHz are not checked.
        const float f = AudioSpectrumMel.convertFrom0to1((float) (i + 1) / 500.0f);
        if (f < 200.0f)
            EXPECT_NEAR(m[i], 0.0, 0.5) << f;
        if (f > 8000.0f)
            EXPECT_NEAR(m[i], 24.0, 1e-3) << f;
    }
    const auto& path = fx.getFreqResponse();
    EXPECT_FALSE(path.isEmpty());
    EXPECT_NEAR(path.getBounds().getRight(), 499.0f, 1e-3f);
}

TEST(SarnwickProcessor, LimiterRunsOnlyOnTheMaster)
{
    for (bool master : {false, true})
    {
        SarnwickProcessor fx;
        if (master)
            fx.setAsMasterProcessor();
        fx.prepareToPlay(rate, blockSize);
        // Opens the filter far above the 200 Hz tone, so any drop from the amplitude of 4 comes
        // from limiting and not from filtering.
        fx.getFilterParam(0)->setParamValue(20000.0f);
        auto signal = sine(2, 8 * blockSize, 200.0, 4.0f);
        processInternal(fx, signal);
        // Measures the last four of eight blocks, leaving the start-up transient out.
        const float peak = signal.getMagnitude(4 * blockSize, 4 * blockSize);
        if (master)
            EXPECT_LT(peak, 1.0f);
        else
            EXPECT_GT(peak, 3.0f);
    }
}

TEST(SarnwickProcessor, BusLayouts)
{
    SarnwickProcessor fx;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out, sidechain;
        bool accepted;
        const char* label;
    };
    // Accepted rows have a mono or stereo main bus with input equal to output, and a sidechain
    // that is off or matches it.
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), Set::disabled(), true, "stereo, sidechain off"},
        {Set::stereo(), Set::stereo(), Set::stereo(), true, "stereo with a stereo sidechain"},
        {Set::mono(), Set::mono(), Set::mono(), true, "mono"},
        {Set::mono(), Set::stereo(), Set::disabled(), false, "mono in, stereo out"},
        {Set::stereo(), Set::stereo(), Set::quadraphonic(), false, "quadraphonic sidechain"},
        {Set::quadraphonic(), Set::quadraphonic(), Set::disabled(), false, "quadraphonic main"},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        // Order matters: the main input is bus 0 and the sidechain bus 1. A disabled sidechain is
        // still added, as an empty set.
        layout.inputBuses.add(c.sidechain);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(fx.isBusesLayoutSupported(layout), c.accepted) << c.label;
    }
}

TEST(SarnwickProcessor, PerSampleValuesReachTheFilter)
{
    SarnwickProcessor fx;
    fx.prepareToPlay(rate, blockSize);
    auto* cutoff = fx.getFilterParam(0);
    cutoff->setParamValue(20000.0f);
    auto* value = cutoff->getParam();
    // Sizes the per-sample storage for a full block before the lambda asks for its write buffer.
    value->preparePerSampleValues(blockSize);

    auto run = [&](bool perSample)
    {
        auto signal = sine(2, 16 * blockSize, 5000.0, 0.5f);
        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            if (perSample)
            {
                float* values = value->getPerSampleWriteBuffer(blockSize);
                std::fill(values, values + blockSize, 200.0f);
                value->setPerSampleValuesReady(blockSize);
            }
            // Refers to the samples of signal at this offset without copying, so the processed
            // output lands back in signal for the level measurement.
            juce::AudioBuffer<float> part(signal.getArrayOfWritePointers(), 2, start, blockSize);
            fx.processBlock_internal(part, midi);
            // Values are supplied afresh for each block: fill, mark ready, process, then clear.
            value->clearPerSampleValues();
        }
        return signal.getRMSLevel(0, 8 * blockSize, 8 * blockSize);
    };
    const float open = run(false);
    // The parameter itself stays at 20000, so only the per-sample 200 Hz can close the filter. A 5
    // kHz tone lies over four octaves above that, far beyond the 40 dB that the 0.01 factor
    // demands. The open run should give about 0.5 / sqrt(2) = 0.354.
    const float closed = run(true);
    EXPECT_GT(open, 0.3f);
    EXPECT_LT(closed, 0.01f * open);
}

// The effect's own LFO, run by the master's modulation road, sweeps the cutoff at its rate: the
// level of filtered noise rises and falls that many times per second.
TEST(SarnwickProcessor, LfoSweepsTheCutoffAtItsRate)
{
    constexpr float lfoHz = 4.0f;
    auto envelopeCycles = [&](bool lfoOn, float& ratio)
    {
        SarnwickProcessor fx;
        fx.setAsMasterProcessor();
        // Cleared before prepareToPlay, so that a default preset does not replace the LFO and
        // cutoff settings made here.
        fx.loadDefaultPresetOnPrepare = false;
        auto* lfo = dynamic_cast<WaveGenMod*>(fx.getLFOAutomator());
        lfo->freqParam->setParamValue(lfoHz);
        fx.setLFOEnabled(lfoOn);
        fx.getFilterParam(0)->setParamValue(800.0f);
        fx.prepareToPlay(rate, blockSize);

        // The fixed seed gives both runs identical noise, so the two ratios differ only through
        // the LFO.
        juce::Random random(3);
        juce::MidiBuffer midi;
        juce::Array<float> envelope;
        float window = 0.0f;
        int inWindow = 0;
        const int blocks = (int) (2.0 * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> block(2, blockSize);
            for (int i = 0; i < blockSize; ++i)
                block.setSample(0, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
            block.copyFrom(1, 0, block, 0, 0, blockSize);
            fx.processBlock(block, midi);
            // Drops the first quarter, about half a second, as settling time; some 1.5 seconds
            // remain, or six cycles at 4 Hz.
            if (b >= blocks / 4)
            {
                window += block.getRMSLevel(0, 0, blockSize);
                // Each envelope entry sums two block levels to calm the noise. The sum needs no
                // averaging, since later steps only compare entries with one another.
                if (++inWindow == 2)
                {
                    envelope.add(window);
                    window = 0.0f;
                    inWindow = 0;
                }
            }
        }
        float lo = 1e9f, hi = 0.0f, mean = 0.0f;
        for (float e : envelope)
        {
            lo = juce::jmin(lo, e);
            hi = juce::jmax(hi, e);
            mean += e / (float) envelope.size();
        }
        ratio = hi / juce::jmax(1e-9f, lo);
        // Smoothed crossings of the mean, counted with a little hysteresis.
        int crossings = 0;
        // With a mean of 1, the state flips down below 0.8 and up again above 1.2, so jitter
        // around the mean is not counted.
        bool above = envelope[0] > mean;
        for (float e : envelope)
            if ((above && e < 0.8f * mean) || (!above && e > 1.2f * mean))
            {
                above = !above;
                ++crossings;
            }
        // Each entry spans two blocks. A cycle crosses the mean twice, so 12 crossings in 1.5
        // seconds give 12 / 2 / 1.5 = 4 Hz.
        const double seconds = envelope.size() * 2.0 * blockSize / rate;
        return crossings / 2.0 / seconds;
    };

    float ratioOn = 0.0f, ratioOff = 0.0f;
    const double cyclesPerSecond = envelopeCycles(true, ratioOn);
    // Only the ratio matters here: it shows how much the level of the noise varies by itself, as a
    // baseline for the last check.
    envelopeCycles(false, ratioOff);
    EXPECT_GT(ratioOn, 3.0f);
    EXPECT_NEAR(cyclesPerSecond, lfoHz, 1.0);
    EXPECT_GT(ratioOn, 2.0f * ratioOff);
}

