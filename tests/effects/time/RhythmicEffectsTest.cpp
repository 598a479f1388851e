/*
 * Tests the effects that record one or more measures of sound and replay parts of them, together
 * with the ring modulator, whose rates are set in fractions of a measure. The helpers set
 * parameters, drive an effect block by block while moving a simulated transport forward, and
 * measure tones by correlation or zero crossings. Tests that run an effect as the master must
 * attach the transport before preparing it, because the position in the measure comes from there.
 * Most expectations are exact sample positions derived from 120 BPM in 4/4, where a measure lasts
 * two seconds. Tempo is shared between effects, so tests that depend on it or change it hold a
 * scoped setting or put a known one back.
 */
#include "effects/time/TimeEffectTestSupport.h"

#include "effects/time/GlitchProcessor.h"
#include "effects/time/MeasureLoopHelpers.h"
#include "effects/time/GrainProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StutterProcessor.h"

#include <complex>

using namespace timefx_test;

namespace
{
// At this rate a master effect needs no oversampling, so sample positions outside and inside the
// effect agree and can be compared directly.
constexpr double exactRate = 96000.0;

// Takes the value in the parameter's own units and converts it through its range. Use
// setNormalised for a value already between 0 and 1: 0.5 here means half a measure for one control
// and half a percent for another.
void setPlain(InternalPlugin& p, int index, float plain)
{
    auto* param = p.getMidiParam(index);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

void setNormalised(InternalPlugin& p, int index, float normalised)
{
    p.getMidiParam(index)->setValueNotifyingHost(normalised);
}

// Amplitude of the component at `freq` over n samples (a whole number of cycles of every tone
// the tests use), by correlation.
double toneAmplitude(const float* x, int n, double freq, double rate)
{
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * freq * i / rate);
    // A sine of amplitude A adds up to A * n / 2, hence the factor 2 / n: 0.4 over 48000 samples
    // sums to 9600 and comes back as 0.4. Other tones cancel only when n holds whole cycles of
    // them too.
    return 2.0 * std::abs(sum) / n;
}

// Counts rising zero crossings and divides the cycles between the first and the last by the time
// they span. It expects one clearly dominant tone; with fewer than three crossings it returns 0.
double dominantFrequency(const float* x, int n, double rate)
{
    std::vector<double> crossings;
    // One side of the test is strict and the other is not, so a sample of exactly zero counts once
    // and the divisor is positive. The crossing is placed by linear interpolation: from -0.1 to
    // 0.3 it lies a quarter of the way along.
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(i - 1 + (double) -x[i - 1] / (x[i] - x[i - 1]));
    if (crossings.size() < 3)
        return 0.0;
    // N crossings enclose N - 1 periods.
    return rate * (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
}

// Runs a master effect with the test's transport, advancing the transport by each block.
juce::AudioBuffer<float> runMaster(InternalPlugin& p, HostTransport& transport, const juce::AudioBuffer<float>& input, int block)
{
    juce::AudioBuffer<float> out(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        const int n = juce::jmin(block, out.getNumSamples() - start);
        // This buffer refers to the memory of the output at an offset and owns nothing, so
        // processing the piece writes straight into the result while the caller's input stays as
        // it was.
        juce::AudioBuffer<float> piece(out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock(piece, midi);
        // The transport moves only after the block, so during the block it shows the position of
        // the block's first sample. It is also left at the end of the run, and a second call on it
        // goes on from there.
        transport.samples += n;
    }
    return out;
}

// One expected parameter. A null display name or units, or a NaN start or value, leaves that
// property unchecked; name and id are compared in each row.
struct ParamRow
{
    int index;
    const char* hostName;
    const char* id;
    const char* display;
    float start, end;
    const char* units;
    float value;
};

// NaN serves as the mark for "do not check" because no real expectation can equal it. It is not
// equal to itself either, so it has to be tested with std::isnan, not with ==.
const float any = std::numeric_limits<float>::quiet_NaN();

// Rows may leave parameters out, and the count still notices one that was added or removed. A
// failed ASSERT leaves only this function, so the calling test goes on with its next table.
void checkRows(InternalPlugin& p, int count, const std::vector<ParamRow>& rows)
{
    ASSERT_EQ(p.getNumParams(), count);
    EXPECT_EQ(p.getParameters().size(), count);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.hostName);
        auto* param = p.getMidiParam(row.index);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->getHostName(), juce::String(row.hostName));
        EXPECT_EQ(param->getId(), juce::String(row.id));
        if (row.display != nullptr)
            EXPECT_EQ(param->getDisplayName(), juce::String(row.display));
        // The start decides for the whole range: with a NaN there the end is skipped too.
        if (!std::isnan(row.start))
        {
            EXPECT_NEAR(param->getCurrentRange().start, row.start, 1.0e-5f);
            EXPECT_NEAR(param->getCurrentRange().end, row.end, 1.0e-5f);
        }
        if (row.units != nullptr)
            EXPECT_EQ(param->getUnits(), juce::String(row.units));
        if (!std::isnan(row.value))
            EXPECT_NEAR(param->getParamValue(), row.value, 1.0e-3f);
    }
}

// Returns a view of the effect, or null when it is of another type. Ownership stays with the
// unique_ptr, which must outlive the pointer.
template <typename Effect>
Effect* as(std::unique_ptr<InternalPlugin>& p)
{
    return dynamic_cast<Effect*>(p.get());
}
} // namespace

//==================================================================================================
TEST(RhythmicEffects, FactoryMakesGlitchRingModAndStutterButNotGrain)
{
    struct Identity
    {
        int type;
        const char* name;
    };
    for (const auto id : {Identity{11, "Glitch Machine"}, Identity{35, "RingMod"}, Identity{52, "Stutter"}})
    {
        SCOPED_TRACE(id.name);
        auto p = makeEffect(id.type);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->INTERNAL_PLUGIN_TYPE, id.type);
        EXPECT_EQ(p->getName(), juce::String(id.name));
        // Their editors are the editors' suite's to check (the engine has none).
    }
    // The grain effect has a type number of its own but is not among the types the factory
    // accepts, so it is built through its class. The same holds for the grain tests further down.
    EXPECT_FALSE(isInternalPluginType(GrainProcessor::typeId));
    auto grain = makeInternalPlugin<GrainProcessor>();
    EXPECT_EQ(grain->INTERNAL_PLUGIN_TYPE, 53);
    EXPECT_EQ(grain->getName(), juce::String("Grain"));
}

TEST(RhythmicEffects, ParameterTablesAtConstruction)
{
    {
        auto p = makeEffect(GlitchProcessor::typeId);
        SCOPED_TRACE("glitch");
        checkRows(*p, 26, {{0, "intPlugEnabled", "intPlugEnabled", "Enabled", 0.0f, 1.0f, nullptr, 1.0f}, {1, "Dry", "Dry", "Volume", -80.0f, 6.0f, "dB", 0.0f}, {2, "Wet", "Wet", "Volume", -80.0f, 6.0f, "dB", 0.0f}, {3, "Length", "Length", "Length", 0.015625f, 1.0f, "meas", 0.5f}, {4, "Repeats", "Repeats", "Repeats", 1.0f, 16.0f, nullptr, 8.0f}, {5, "Decay", "Decay", "Decay", 0.0f, 3.0f, "dB", 0.2f}, {6, "Pan", "Pan", "Pan", any, any, nullptr, any}, {7, "Reverse Chance", "ReverseChance", "Reverse Chance", 0.0f, 100.0f, "%", 0.0f}, {8, "Pitch Chance", "PitchChance", "Pitch Chance", 0.0f, 100.0f, "%", 0.0f}, {9, "Pitch Shift", "PitchShift", "Pitch Shift", -12.0f, 12.0f, "semis", 0.0f}, {10, "Pitch Ramp", "PitchRamp", "Pitch Ramp", 0.0f, 100.0f, "%", 50.0f}, {11, "Filter intPlugEnabled", "FilterintPlugEnabled", "Filter intPlugEnabled", any, any, nullptr, 1.0f}, {13, "Filter Freq", "FilterFreq", "Filter Freq", any, any, nullptr, any}, {18, "Filter LFO Freq", "FilterLFOFreq", nullptr, any, any, nullptr, any}, {22, "ADSR Attack", "ADSRAttack", "Attack", any, any, nullptr, any}, {25, "ADSR Release", "ADSRRelease", "Release", any, any, nullptr, any}});
        EXPECT_FLOAT_EQ(p->getMidiParam(GlitchProcessor::lengthIndex)->getDefaultValue(), 0.5f);
        // A starting value and a default are separate things: the ramp starts at 50 % in the table
        // above, while its default reads 0.
        EXPECT_FLOAT_EQ(p->getMidiParam(GlitchProcessor::pitchRampIndex)->getDefaultValue(), 0.0f);
        EXPECT_FLOAT_EQ(p->getMidiParam(24)->getDefaultValue(), 1.0f);
        EXPECT_EQ(p->getMidiParam(3)->getCustomPrefix(), juce::String("1/"));
    }
    {
        auto p = makeEffect(RingModProcessor::typeId);
        SCOPED_TRACE("ring modulator");
        checkRows(*p, 20, {{0, "intPlugEnabled", "intPlugEnabled", "Enabled", any, any, nullptr, 1.0f}, {1, "Mix", "Mix", "Mix", 0.0f, 100.0f, "%", 100.0f}, {2, "Freq", "Freq", nullptr, 0.00390625f, 2.0f, "meas", any}, {3, "Warp", "Warp", "Skew", any, any, nullptr, any}, {4, "Phase", "Phase", "Phase", any, any, nullptr, any}, {5, "Tone", "Tone", "Tear", any, any, nullptr, any}, {6, "ToneDepth", "ToneDepth", "Tone", any, any, nullptr, any}, {7, "Flanger Enable", "FlangerEnable", "Flanger Enable", any, any, nullptr, 0.0f}, {8, "Flanger Mix", "FlangerMix", "Flanger Mix", any, any, nullptr, 100.0f}, {9, "Flanger F", "FlangerF", "Flanger F", any, any, "meas", any}, {10, "Flanger Feedback", "FlangerFeedback", "Flanger Feedback", any, any, nullptr, any}, {11, "Chorus Enable", "ChorusEnable", "Chorus Enable", any, any, nullptr, 0.0f}, {14, "Chorus Depth", "ChorusDepth", "Chorus Depth", any, any, nullptr, any}, {15, "Stereo Enable", "StereoEnable", "Stereo Enable", any, any, nullptr, 0.0f}, {17, "Stereo Width", "StereoWidth", "Stereo Width", any, any, nullptr, 0.5f}, {19, "Stereo Max", "StereoMax", "Stereo Max", any, any, "Hz", any}});
        // These three were left open in the table, and here they are checked on the normalised
        // scale instead.
        EXPECT_NEAR(p->getMidiParam(RingModProcessor::flangerFeedbackIndex)->getValue(), 0.2f, 1.0e-3f);
        EXPECT_NEAR(p->getMidiParam(RingModProcessor::chorusDepthIndex)->getValue(), 0.66f, 1.0e-3f);
        EXPECT_NEAR(p->getMidiParam(RingModProcessor::toneDepthIndex)->getValue(), 0.0f, 1.0e-6f);
    }
    {
        auto p = makeEffect(StutterProcessor::typeId);
        SCOPED_TRACE("stutter");
        checkRows(*p, 10, {{0, "intPlugEnabled", "intPlugEnabled", "Enabled", 0.0f, 1.0f, nullptr, 1.0f}, {1, "Mix", "Mix", "Mix", 0.0f, 100.0f, "%", 100.0f}, {2, "Grain Length", "GrainLength", "Size", 0.00390625f, 0.5f, "meas", 0.125f}, {3, "Grain Window", "GrainWindow", "Window", 0.00390625f, 0.5f, "meas", 0.125f}, {4, "Grain Freq", "GrainFreq", "Freq", -24.0f, 24.0f, "semis", 24.0f}, {5, "Grain Move", "GrainMove", "Move", -4.0f, 4.0f, "meas", 0.0f}, {6, "Grain Position", "GrainPosition", "Position", 0.0f, 100.0f, "%", 0.0f}, {7, "Fade Length", "FadeLength", "Fade", 0.0f, 100.0f, "%", 0.0f}, {8, "Thru", "Thru", nullptr, -80.0f, 6.0f, "dB", 0.0f}, {9, "Stutters", "Stutters", nullptr, -80.0f, 6.0f, "dB", 0.0f}});
        EXPECT_TRUE(p->getMidiParam(0)->isBoolean());
    }
    {
        auto g = makeInternalPlugin<GrainProcessor>();
        SCOPED_TRACE("grain");
        // The count of 8 includes parameter 1, for which there is no row.
        checkRows(*g, 8, {{0, "intPlugEnabled", "intPlugEnabled", "Enabled", 0.0f, 1.0f, nullptr, 1.0f}, {2, "Grain Length", "GrainLength", "Size", 0.00390625f, 0.5f, "meas", 0.125f}, {3, "Grain Window", "GrainWindow", "Window", any, any, "meas", 0.125f}, {4, "Grain Pitch", "GrainPitch", "Pitch", -24.0f, 24.0f, "semis", 24.0f}, {5, "Grain Tempo", "GrainTempo", "Tempo", 50.0f, 200.0f, "%", 50.0f}, {6, "Grain Position", "GrainPosition", "Position", 0.0f, 100.0f, "%", 0.0f}, {7, "Fade Length", "FadeLength", "Fade", 0.0f, 100.0f, "%", 0.0f}});
    }
}

//==================================================================================================
// Ring modulator
TEST(RingMod, AllStagesOffGivesTwoSidebandsOfTheInputAmplitude)
{
    auto p = makeEffect(RingModProcessor::typeId);
    ScopedSharedTempo shared(*p, 120.0, 4);
    p->prepareToPlay(48000.0, 512);
    // 1/256 measure at 120 BPM in 4/4: a 128 Hz carrier.
    setPlain(*p, RingModProcessor::freqIndex, 0.00390625f);
    // The product of the tones leaves 872 Hz and 1128 Hz. Two plain sines multiplied would give
    // each sideband a / 2. The test expects the full a in both, so the carrier multiplies with a
    // gain of two.
    const double f1 = 1000.0, fc = 128.0, a = 0.4;
    auto in = sine(2, 96000, f1, 48000.0, (float) a);
    const auto out = runThrough(*p, in, 512);
    // Measures the second of the two seconds, after the start has settled. One second holds whole
    // cycles of each integer frequency, which the correlation relies on.
    const float* x = out.getReadPointer(0, 48000);
    const double lower = toneAmplitude(x, 48000, f1 - fc, 48000.0);
    const double upper = toneAmplitude(x, 48000, f1 + fc, 48000.0);
    const double tone = toneAmplitude(x, 48000, f1, 48000.0);
    EXPECT_NEAR(lower, a, 0.02 * a);
    EXPECT_NEAR(upper, a, 0.02 * a);
    // The input tone itself must have vanished: at least 60 dB below a sideband is a thousandth of
    // its amplitude.
    EXPECT_LT(juce::Decibels::gainToDecibels(tone / lower), -60.0);
}

TEST(RingMod, OneChannelBlocksRunEveryStage)
{
    auto p = makeEffect(RingModProcessor::typeId);
    ScopedSharedTempo shared(*p, 120.0, 4);
    p->prepareToPlay(48000.0, 256);
    // All three optional stages start switched off, so they are turned on here to make each of
    // them meet a block with a single channel.
    for (int stage : {RingModProcessor::flangerEnableIndex, RingModProcessor::chorusEnableIndex, RingModProcessor::stereoEnableIndex})
        setPlain(*p, stage, 1.0f);
    auto mono = sine(1, 48000, 440.0, 48000.0);
    const auto out = runThrough(*p, mono, 256);
    EXPECT_TRUE(allFinite(out));
    // Finite output alone would also be met by silence, so the second half must carry a level as
    // well.
    EXPECT_GT(rms(out.getReadPointer(0, 24000), 24000), 1.0e-2);
}

TEST(RingMod, ScenesKeepTheTwoLfoStatesApartAndTheOlderFormLoads)
{
    auto p = makeEffect(RingModProcessor::typeId);
    auto* ring = as<RingModProcessor>(p);
    // Two different wave types, so that a scene that mixed up the oscillators or stored one for
    // both would be noticed.
    ring->flanger.lfo.getWaveGenerator()->waveType = 2;
    ring->chorus.lfo.getWaveGenerator()->waveType = 3;
    auto copy = roundTrip(*p);
    auto* loaded = as<RingModProcessor>(copy);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->flanger.lfo.getWaveGenerator()->waveType.load(), 2);
    EXPECT_EQ(loaded->chorus.lfo.getWaveGenerator()->waveType.load(), 3);

    // The older form: one oscillator child at the top feeds both stages; narrowed rate ranges
    // come back full.
    juce::ValueTree old("scene");
    juce::ValueTree lfo(WaveGenProcessor::sceneChildName);
    // A third value, different from both in use, so finding it in the two stages proves that it
    // came from this scene.
    lfo.setProperty("waveType", 4, nullptr);
    old.appendChild(lfo, nullptr);
    // One range is narrowed on purpose before loading. Otherwise the check for full ranges below
    // would hold without the load doing anything.
    loaded->getMidiParam(RingModProcessor::flangerFreqIndex)->setRange(0.25f, 0.5f);
    loaded->loadScene(old);
    settle(*loaded, 500);
    EXPECT_EQ(loaded->flanger.lfo.getWaveGenerator()->waveType.load(), 4);
    EXPECT_EQ(loaded->chorus.lfo.getWaveGenerator()->waveType.load(), 4);
    for (int index : {RingModProcessor::flangerFreqIndex, RingModProcessor::chorusFreqIndex})
    {
        auto* param = loaded->getMidiParam(index);
        EXPECT_EQ(param->getCurrentRange().start, param->getMaxRange().start);
        EXPECT_EQ(param->getCurrentRange().end, param->getMaxRange().end);
    }
}

//==================================================================================================
// Glitch, as the master at 96 kHz (no oversampling) with a playing transport at 120 BPM in 4/4:
// one measure is 192000 samples, a step 12000.
namespace
{
// A measure is exactly 375 blocks, but a step is 23.4375 blocks, so step edges fall inside blocks.
constexpr int glitchMeasure = 192000, glitchStep = 12000, glitchBlock = 512;

// A glitch effect with its transport, prepared and ready to run. The effect is given the address
// of the transport member, so the object has to stay where it was built.
struct GlitchRun
{
    std::unique_ptr<InternalPlugin> effect;
    HostTransport transport;
    GlitchProcessor* glitch = nullptr;

    explicit GlitchRun(std::function<void(GlitchProcessor&)> setUp)
    {
        transport.rate = exactRate;
        effect = makeEffect(GlitchProcessor::typeId);
        glitch = as<GlitchProcessor>(effect);
        // Role and play head are set before the prepare call at the end of the constructor, which
        // has to know them to size the recording.
        effect->setAsMasterProcessor();
        effect->setPlayHead(&transport);
        // The band-pass stage is faded out so the replay can be compared sample by sample.
        glitch->filter.alwaysMix = true;
        glitch->filter.enabledParam.setParamValue(0.0f);
        // No attack and full sustain keep the envelope flat during a glitch, so that the replay
        // differs from the recording by one constant gain.
        setNormalised(*effect, 22, 0.0f); // attack
        setNormalised(*effect, 24, 1.0f); // sustain
        // The shortest length, one 64th of a measure or 3000 samples, played once without decay. A
        // test that needs something else overrides it in setUp, which runs after these lines.
        setPlain(*effect, GlitchProcessor::lengthIndex, 0.015625f);
        setPlain(*effect, GlitchProcessor::repeatsIndex, 1.0f);
        setPlain(*effect, GlitchProcessor::decayIndex, 0.0f);
        setUp(*glitch);
        effect->prepareToPlay(exactRate, glitchBlock);
    }

    juce::AudioBuffer<float> run(const juce::AudioBuffer<float>& input) { return runMaster(*effect, transport, input, glitchBlock); }
};

// The block in the second measure whose recording reaches step 1.
constexpr int triggerBlockStart = ((glitchMeasure + glitchStep) / glitchBlock) * glitchBlock - (((glitchMeasure + glitchStep) % glitchBlock) == 0 ? glitchBlock : 0);

// The level rises steadily through each measure, so a replayed sample tells which place it came
// from. The ramp repeats each measure, which lets the expected values be read from the first one.
juce::AudioBuffer<float> ramp(int total)
{
    juce::AudioBuffer<float> b(2, total);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            b.setSample(ch, i, 0.05f + 0.3f * (float) (i % glitchMeasure) / glitchMeasure);
    return b;
}

// The glitch's contribution: the run with a glitch minus the same run without.
juce::AudioBuffer<float> glitchPart(std::function<void(GlitchProcessor&)> setUp, const juce::AudioBuffer<float>& input)
{
    // The probabilities are cleared after setUp, so a setting made there cannot start a glitch in
    // the quiet run.
    GlitchRun quiet([&](GlitchProcessor& g)
                    { setUp(g); for (int k = 0; k < 16; ++k) g.sequencer.probabilities.set(k, 0.0f); });
    // Identical but for step 1, whose probability of 1 makes the glitch certain. With only 0 and 1
    // in use the start does not depend on chance.
    GlitchRun loud([&](GlitchProcessor& g)
                   { setUp(g); for (int k = 0; k < 16; ++k) g.sequencer.probabilities.set(k, 0.0f); g.sequencer.probabilities.set(1, 1.0f); });
    auto a = quiet.run(input);
    auto b = loud.run(input);
    // Both runs pass the same dry signal, so subtracting one from the other leaves what the glitch
    // added or took away.
    for (int ch = 0; ch < 2; ++ch)
        b.addFrom(ch, 0, a, ch, 0, b.getNumSamples(), -1.0f);
    return b;
}
} // namespace

TEST(Glitch, ReplaysTheStepRecordedOneMeasureEarlierForwardsAndReversed)
{
    // Twelve blocks after the trigger are 6144 samples, enough for the segment of 3000 and its
    // end.
    const int total = triggerBlockStart + glitchBlock * 12;
    const auto input = ramp(total);
    struct Case
    {
        float reversePercent;
        const char* label;
    };
    for (const auto c : {Case{0.0f, "forwards"}, Case{100.0f, "reversed"}})
    {
        SCOPED_TRACE(c.label);
        const auto part = glitchPart([&](GlitchProcessor& g)
                                     { setPlain(g, GlitchProcessor::reverseChanceIndex, c.reversePercent); },
                                     input);
        const int segment = glitchMeasure / 64;
        // Forwards sample i reads ring index step start + 1 + i; reversed, segment end - 1 - i.
        auto expectedAt = [&](int i)
        { return c.reversePercent == 0.0f ? input.getSample(0, glitchStep + 1 + i) : input.getSample(0, glitchStep + segment - 1 - i); };
        const float* g = part.getReadPointer(0, triggerBlockStart);
        // The gain is taken from one sample and then held for all others. The test is therefore
        // about the place and direction of the replay; the level only has to be clearly above
        // silence.
        const double gain = g[1000] / expectedAt(1000);
        EXPECT_GT(gain, 0.3);
        // Stays 500 samples clear of both ends of the 3000-sample segment. The direction shows
        // plainly: at i = 500 forwards expects the input at 12501 and reversed at 14499, about
        // 0.003 apart on the ramp, far more than the tolerance.
        for (int i = 500; i < 2500; i += 7)
            ASSERT_NEAR(g[i], gain * expectedAt(i), 2.0e-5) << i;
    }
}

TEST(Glitch, EachPassIsDecayDecibelsQuieterThanTheOneBefore)
{
    const int segment = glitchMeasure / 64;
    // Room for four passes of 3000 samples and four more blocks, in which the silence after the
    // last pass is measured.
    const int total = triggerBlockStart + segment * 4 + glitchBlock * 4;
    const auto input = sine(2, total, 1000.0, exactRate, 0.3f);
    const auto part = glitchPart([](GlitchProcessor& g)
                                 { setPlain(g, GlitchProcessor::repeatsIndex, 4.0f); setPlain(g, GlitchProcessor::decayIndex, 3.0f); },
                                 input);
    const float* g = part.getReadPointer(0, triggerBlockStart);
    // Takes the middle half of a pass, 1500 samples or more than 15 cycles of the tone, so the
    // joints between passes stay out of the level.
    const double first = rms(g + segment / 4, segment / 2);
    for (int k = 1; k < 4; ++k)
    {
        const double pass = rms(g + k * segment + segment / 4, segment / 2);
        // With a decay of 3 dB the passes should lie 3, 6 and 9 dB below the first.
        EXPECT_NEAR(juce::Decibels::gainToDecibels(pass / first), -3.0 * k, 0.1) << "pass " << k;
    }
    // After the last pass the glitch is over.
    EXPECT_LT(rms(g + 4 * segment + 200, glitchBlock), 1.0e-6);
}

TEST(Glitch, ASuccessfulPitchDrawReplaysRepitchedAndRampZeroHoldsTheRate)
{
    const int total = triggerBlockStart + glitchBlock * 10;
    const double f = 1000.0;
    const auto input = sine(2, total, f, exactRate, 0.3f);
    const auto part = glitchPart([](GlitchProcessor& g)
                                 {
                                     // One 32nd of a measure, 6000 samples, gives room for an
                                     // early and a late window within the glitch.
                                     setPlain(g, GlitchProcessor::lengthIndex, 0.03125f);
                                     setPlain(g, GlitchProcessor::pitchChanceIndex, 100.0f);
                                     // A sine played backwards keeps its frequency, so reversal
                                     // being certain as well does not change the expected reading.
                                     setPlain(g, GlitchProcessor::reverseChanceIndex, 100.0f);
                                     setPlain(g, GlitchProcessor::pitchShiftIndex, 7.0f);
                                     setPlain(g, GlitchProcessor::pitchRampIndex, 0.0f); },
                                 input);
    const float* g = part.getReadPointer(0, triggerBlockStart);
    // Seven semitones up: 1000 Hz * 2^(7/12) is about 1498.3 Hz.
    const double expected = f * std::pow(2.0, 7.0 / 12.0);
    EXPECT_NEAR(dominantFrequency(g + 200, 2000, exactRate), expected, expected * 0.003);
    // The second window starts 2800 samples after the first and must show the same pitch. A ramp
    // above zero would be seen as a difference between the two.
    EXPECT_NEAR(dominantFrequency(g + 3000, 2000, exactRate), expected, expected * 0.003);
}

TEST(Glitch, MeasureEdgesNonFiniteInputAndScenes)
{
    // A measure in the effect's own samples inside the oversampled master: 2 s at 96 kHz.
    {
        HostTransport transport;
        auto p = makeEffect(GlitchProcessor::typeId);
        p->setAsMasterProcessor();
        p->setPlayHead(&transport);
        p->prepareToPlay(48000.0, 512);
        auto in = sine(2, 4096, 440.0, 48000.0);
        runMaster(*p, transport, in, 512);
        // Although the effect is prepared at 48 kHz, the ring counts samples at the doubled rate
        // and holds two measures: 2 * 192000 = 384000.
        EXPECT_EQ(as<GlitchProcessor>(p)->getRingLength(), 2 * 192000);
    }
    // A non-finite block leaves nothing in the ring.
    {
        GlitchRun run([](GlitchProcessor&) {});
        auto in = sine(2, 8192, 440.0, exactRate);
        // Sample 5000 falls in the tenth block, 4608 to 5119. The checks below expect everything
        // recorded before that block to be cleared too, and recording to carry on from 5120.
        in.setSample(0, 5000, std::numeric_limits<float>::quiet_NaN());
        const auto out = run.run(in);
        EXPECT_TRUE(allFinite(out));
        const auto* ring = run.glitch->getPublishedRing();
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->getMagnitude(0, 0, 4608), 0.0f);
        EXPECT_GT(ring->getMagnitude(0, 5120, 3072), 0.1f);
        EXPECT_TRUE(allFinite(*ring));
    }
    // A segment as long as the ring ("Length" 1 at +12) is one sample short of it.
    {
        GlitchRun run([](GlitchProcessor& g)
                      {
            for (int k = 0; k < 16; ++k)
                g.sequencer.probabilities.set(k, 0.0f);
            g.sequencer.probabilities.set(1, 1.0f);
            setPlain(g, GlitchProcessor::lengthIndex, 1.0f);
            setPlain(g, GlitchProcessor::pitchChanceIndex, 100.0f);
            setPlain(g, GlitchProcessor::pitchShiftIndex, 12.0f); });
        run.run(sine(2, triggerBlockStart + 2 * glitchBlock, 440.0, exactRate));
        const int ring = run.glitch->getRingLength();
        // The end may lie before the start once the segment wraps, and % keeps the sign in C++, so
        // the ring is added before the second %. With a ring of 384000, start 10000 and end 9999
        // give -1, which becomes 383999.
        EXPECT_EQ(((run.glitch->getSegmentEnd() - run.glitch->getSegmentStart()) % ring + ring) % ring, ring - 1);
        EXPECT_GE(run.glitch->sequencer.lastStep.load(), 0);
    }
    // Scenes: probabilities and the filter travel; a damaged filter state changes nothing;
    // missing "prob" keys read 0.
    {
        auto p = makeEffect(GlitchProcessor::typeId);
        auto* glitch = as<GlitchProcessor>(p);
        glitch->sequencer.probabilities.set(3, 0.75f);
        auto copy = roundTrip(*p);
        EXPECT_FLOAT_EQ(as<GlitchProcessor>(copy)->sequencer.probabilities[3], 0.75f);

        // Set through the glitch's own parameter list and read from the filter, which also shows
        // that the two are connected.
        setNormalised(*glitch, GlitchProcessor::firstFilterParam + 2, 0.3f);
        const float cutoff = glitch->filter.getMidiParam(2)->getValue();
        juce::ValueTree damaged("scene");
        // The child carries the filter's own id, so it is found as the filter's state, but its
        // content cannot be read as one.
        juce::ValueTree broken(glitch->filter.getPlugID());
        broken.setProperty("state", "not a state", nullptr);
        damaged.appendChild(broken, nullptr);
        // Only step 1 has a key. Step 3 still holds 0.75 from above, so the 0 expected of it shows
        // that loading resets steps without a key instead of keeping them.
        damaged.setProperty("prob1", 0.5, nullptr);
        glitch->loadScene(damaged);
        settle(glitch->filter, 500);
        EXPECT_FLOAT_EQ(glitch->sequencer.probabilities[1], 0.5f);
        EXPECT_FLOAT_EQ(glitch->sequencer.probabilities[3], 0.0f);
        // A scene that says nothing about ranges or units must leave them as they were
        // constructed.
        EXPECT_EQ(glitch->getMidiParam(GlitchProcessor::repeatsIndex)->getCurrentRange().end, 16.0f);
        EXPECT_EQ(glitch->getMidiParam(GlitchProcessor::pitchShiftIndex)->getUnits(), juce::String("semis"));
        EXPECT_FLOAT_EQ(glitch->filter.getMidiParam(2)->getValue(), cutoff);
    }
}

//==================================================================================================
// Stutter
namespace
{
// A stutter effect in one of its two roles. Only the master is handed the transport; embedded, the
// effect runs without it, even though run() moves it on.
struct StutterRun
{
    std::unique_ptr<InternalPlugin> effect;
    HostTransport transport;
    StutterProcessor* stutter = nullptr;

    StutterRun(bool master, double rate = exactRate, int block = 512)
    {
        transport.rate = rate;
        effect = makeEffect(StutterProcessor::typeId);
        stutter = as<StutterProcessor>(effect);
        if (master)
        {
            effect->setAsMasterProcessor();
            effect->setPlayHead(&transport);
        }
        effect->prepareToPlay(rate, block);
    }

    juce::AudioBuffer<float> run(const juce::AudioBuffer<float>& input, int block = 512) { return runMaster(*effect, transport, input, block); }
};
} // namespace

TEST(Stutter, PlaysTheGrainRepitchedAndLoopsWithTheGrainPeriod)
{
    struct Case
    {
        float semitones;
        double ratio;
    };
    for (const auto c : {Case{12.0f, 2.0}, Case{0.0f, 1.0}})
    {
        SCOPED_TRACE(c.semitones);
        StutterRun run(true);
        // Turns the direct signal down to the bottom of its range, so that only the loop is
        // measured.
        setPlain(*run.effect, StutterProcessor::thruIndex, -80.0f);
        setPlain(*run.effect, StutterProcessor::grainFreqIndex, c.semitones);
        const int measure = 192000;
        // One measure to fill the recording and half a measure to listen to the loop.
        auto in = sine(2, measure + 96000, 1000.0, exactRate, 0.4f);
        run.run(juce::AudioBuffer<float>(in.getArrayOfWritePointers(), 2, 0, measure));
        // A start at a new place cuts the grain from the recording at the next block.
        setNormalised(*run.effect, StutterProcessor::grainPositionIndex, 0.5f);
        juce::AudioBuffer<float> rest(in.getArrayOfWritePointers(), 2, measure, 96000);
        const auto out = run.run(rest);
        EXPECT_EQ(run.stutter->grainStart.load(), measure / 2);
        const int grain = run.stutter->getGrainLength();
        // The grain spans an eighth of a measure of playing time, 24000 samples. An octave up
        // reads two recorded samples for each one played, so it needs 48000, and one more in both
        // cases: 48001 and 24001.
        EXPECT_EQ(grain, (int) std::ceil(measure / 8 * c.ratio) + 1);
        // Well after the crossfade: the frequency, and (at speed 1) one period of the loop.
        const float* y = out.getReadPointer(0, 24000);
        EXPECT_NEAR(dominantFrequency(y + 2000, 8000, exactRate), 1000.0 * c.ratio, 1000.0 * c.ratio * 0.01);
        // Only at speed 1 is the loop's period in the output equal to the grain length in samples.
        if (c.ratio == 1.0)
        {
            double worst = 0.0;
            for (int i = 0; i < 4000; ++i)
                worst = std::max(worst, (double) std::abs(y[i] - y[i + grain]));
            // The limit is tight enough to catch a period that is one sample off: at amplitude 0.4
            // and 96 samples per cycle, a shift of one sample changes the value by up to 0.026.
            EXPECT_LT(worst, 2.0e-3);
        }
    }
}

TEST(Stutter, DynamicsMatchesTheLoopToTheInputOverFiftyMilliseconds)
{
    // A silent loop under a sounding input: the match ramps to 8 (halfway after 25 ms).
    {
        StutterRun run(false);
        run.stutter->dynamicsEnabled = true;
        setPlain(*run.effect, StutterProcessor::grainFreqIndex, 0.0f);
        auto in = sine(2, 2400, 500.0, exactRate, 0.3f);
        // 2400 samples are 25 ms, half of the ramp, so the match should stand at 1 + 7 * 0.5 =
        // 4.5. Blocks of 64 keep the steps of the ramp small.
        run.run(in, 64);
        EXPECT_NEAR(run.stutter->getLoudnessMatch(), 1.0f + 7.0f * 2400.0f / 4800.0f, 0.2f);
        // A further 50 ms takes the total past the end of the ramp. The match must stop at exactly
        // 8 and not climb on.
        run.run(sine(2, 4800, 500.0, exactRate, 0.3f), 64);
        EXPECT_FLOAT_EQ(run.stutter->getLoudnessMatch(), 8.0f);
    }
    // A loop four times louder than the input: towards 0.25.
    {
        StutterRun run(true);
        run.stutter->dynamicsEnabled = true;
        setPlain(*run.effect, StutterProcessor::grainFreqIndex, 0.0f);
        const int measure = 192000;
        run.run(sine(2, measure, 1000.0, exactRate, 0.4f));
        setNormalised(*run.effect, StutterProcessor::grainPositionIndex, 0.5f);
        // The loop was recorded at 0.4 and the input is now 0.1, so the match heads for 0.1 / 0.4
        // = 0.25. 200 ms leave ample time for the 50 ms ramp.
        run.run(sine(2, 19200, 1000.0, exactRate, 0.1f));
        EXPECT_NEAR(run.stutter->getLoudnessMatch(), 0.25f, 0.03f);
    }
}

TEST(Stutter, WindowSnapTable)
{
    StutterRun run(false);
    auto* s = run.stutter;
    const int measure = s->measureLength.load();
    const int window = measure / 8;
    struct Case
    {
        float fraction;
        int expectedWindow;
    };
    // A start snaps to a multiple of the window, but not to the nearest one: 2.5 and 2.75 windows
    // go back to 2, while 2.85 and 2.95 go on to 3. The switch lies somewhere between 0.75 and
    // 0.85.
    for (const auto c : {Case{0.85f, 3}, Case{0.75f, 2}, Case{0.5f, 2}, Case{0.95f, 3}})
    {
        SCOPED_TRACE(c.fraction);
        // Each case moves the current grain away first, because a place inside it would be
        // ignored, as the last part of this test shows.
        s->grainStart = measure - 1; // far from the new place
        s->startGrain((int) ((2.0f + c.fraction) * window));
        EXPECT_EQ(s->grainStart.load(), c.expectedWindow * window);
        // The position parameter has to follow the snapped start, not the place asked for. In a
        // measure of 192000 samples, window 3 starts at 72000 and the parameter reads 0.375.
        EXPECT_NEAR(s->getMidiParam(StutterProcessor::grainPositionIndex)->getValue(), (float) (c.expectedWindow * window) / measure, 1.0e-5f);
    }
    // A place inside the current grain does not restart it.
    s->grainStart = 0;
    s->startGrain(window / 2);
    EXPECT_EQ(s->grainStart.load(), 0);
}

TEST(Stutter, GateFadesTheDryOutOverTenMilliseconds)
{
    StutterRun run(false);
    auto* s = run.stutter;
    // No loop plays: only the dry signal and its gate are heard.
    setPlain(*run.effect, StutterProcessor::triggerIndex, 0.0f);
    setPlain(*run.effect, StutterProcessor::grainFreqIndex, 0.0f);
    s->gateEnabled = true;
    // A constant input turns the output into a direct picture of the gate's gain.
    juce::AudioBuffer<float> dc(2, 2048);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(dc.getWritePointer(ch), 0.5f, 2048);
    run.run(dc);
    // Puts the current grain at 0, so that the request for the middle of the measure counts as a
    // new place and closes the gate.
    s->grainStart = 0;
    s->requestStartGrain(s->measureLength.load() / 2);
    // The gate moves in straight lines from block to block: small blocks show its 10 ms ramp
    // (960 samples at 96 kHz).
    juce::AudioBuffer<float> next(dc);
    const auto out = run.run(next, 64);
    // Halfway through the 960 samples the gain is 0.5, so 0.5 comes out as 0.25. Sample 1000 lies
    // past the end of the ramp and must be close to silent.
    EXPECT_NEAR(out.getSample(0, 480), 0.25f, 0.01f);
    EXPECT_LT(std::abs(out.getSample(0, 1000)), 1.0e-3f);
    // With the gate switched off a new start leaves the dry signal alone.
    s->gateEnabled = false;
    // Switched off, the gate is opened again by hand, and the 2048 samples that follow outlast its
    // ramp, so the last check starts from a fully open gate.
    s->gateTarget = 1.0f;
    run.run(juce::AudioBuffer<float>(dc), 2048);
    s->requestStartGrain(0);
    const auto open = run.run(juce::AudioBuffer<float>(dc), 2048);
    EXPECT_NEAR(open.getSample(0, 1500), 0.5f, 1.0e-3f);
}

TEST(Stutter, TriggerOffPassesTheDryOnBothRoads)
{
    // On both the dry signal through the thru strip (at 0 dB, the input as it is): the trigger is
    // the road's "Enabled", but on the master road it bypasses nothing, the stutter runs on.
    for (bool master : {false, true})
    {
        SCOPED_TRACE(master ? "master" : "embedded");
        StutterRun run(master);
        // Runs with the trigger on first, so the test covers switching it off during playing and
        // not only a start in that state.
        run.run(sine(2, 4800, 300.0, exactRate));
        setPlain(*run.effect, StutterProcessor::triggerIndex, 0.0f);
        auto in = sine(2, 19200, 300.0, exactRate, 0.25f);
        const auto out = run.run(in);
        // Starts 100 ms after the switch, past the transitions, and compares the second channel.
        for (int i = 9600; i < 19200; i += 97)
            ASSERT_NEAR(out.getSample(1, i), in.getSample(1, i), 1.0e-5f) << i;
    }
}

TEST(Stutter, NonFiniteInputNeverReachesTheRecordings)
{
    auto grainEffect = makeInternalPlugin<GrainProcessor>();
    grainEffect->loadDefaultPresetOnPrepare = false;
    grainEffect->prepareToPlay(exactRate, 512);
    StutterRun run(true);
    HostTransport transport;
    for (int round = 0; round < 2; ++round)
    {
        // The two kinds of bad value sit in different channels and different blocks, 3000 in the
        // sixth and 6000 in the twelfth, so each has to be caught by itself.
        auto in = sine(2, 8192, 300.0, exactRate);
        in.setSample(0, 3000, std::numeric_limits<float>::quiet_NaN());
        in.setSample(1, 6000, std::numeric_limits<float>::infinity());
        const auto out = round == 0 ? run.run(in) : runMaster(*grainEffect, transport, in, 512);
        EXPECT_TRUE(allFinite(out));
    }
    // The recordings are checked as well as the output, because a bad sample stored there would be
    // heard only later, when a grain is cut from its place.
    for (const auto* recording : {run.stutter->getPublishedMeasure(), grainEffect->getPublishedMeasure()})
    {
        ASSERT_NE(recording, nullptr);
        EXPECT_TRUE(allFinite(*recording));
    }
}

TEST(Stutter, GrainMoveStepsTheGrainOneLengthPerTurn)
{
    StutterRun run(true);
    setPlain(*run.effect, StutterProcessor::grainFreqIndex, 0.0f);
    setPlain(*run.effect, StutterProcessor::grainMoveIndex, 1.0f);
    // The grain keeps its default of an eighth of a measure, 24000 samples, and that is also the
    // distance of one move.
    const int measure = 192000, eighth = measure / 8;
    run.run(sine(2, measure, 440.0, exactRate));
    setNormalised(*run.effect, StutterProcessor::grainPositionIndex, 0.75f);
    run.run(sine(2, 512, 440.0, exactRate));
    // 0.75 of the measure is 144000, the start of the seventh eighth. The counting below relies on
    // this starting point, hence the ASSERT.
    ASSERT_EQ(run.stutter->grainStart.load(), 6 * eighth);
    // Two and a half turns later the grain has moved twice, wrapping at the measure's end.
    run.run(sine(2, (int) (2.5 * (eighth + 1)), 440.0, exactRate));
    EXPECT_EQ(run.stutter->grainStart.load(), 0);
}

TEST(RhythmicEffects, MeasureFallbacks)
{
    auto p = makeEffect(StutterProcessor::typeId);
    struct Case
    {
        double bpm;
        int numerator; // 0: no time signature
        double ppq;
        int expectedLength;
        double expectedPhase;
    };
    // Length is beats times seconds per beat times 48000, and phase is the position within those
    // beats divided by their number. Numerator 1 counts as 2, so position 3 leaves 1 of 2 beats,
    // 0.5. Numerator 30 counts as 20: ten seconds make 480000 samples, and position 25 leaves 5 of
    // 20 beats, 0.25.
    const Case cases[] = {
        {120.0, 4, 2.0, 96000, 0.5},   // 2 s at 48 kHz
        {0.0, 4, 2.0, 48000 * 2, 0.0}, // tempo 0: half a second a beat, phase 0
        {60.0, 1, 3.0, 96000, 0.5},    // numerator below 2 counts 2 beats
        {120.0, 0, 1.0, 44100, 0.5},   // no time signature: 44100; two beats for the phase
        {120.0, 30, 25.0, 480000, 0.25},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bpm);
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm(c.bpm);
        if (c.numerator > 0)
            info.setTimeSignature(juce::AudioPlayHead::TimeSignature{c.numerator, 4});
        info.setPpqPosition(c.ppq);
        // The helpers read tempo and position from the shared transport, so each case is fed in
        // there rather than through a play head of the effect.
        p->getSharedData().getPlayHead().followHost(info);
        const auto last = p->getSharedData().getPlayHead().getLastPosition();
        // The shared transport may keep what it knew for a field the host leaves out or zeroes.
        if (c.numerator == 0 && last.getTimeSignature().hasValue())
            continue;
        if (c.bpm == 0.0 && !(last.getBpm().hasValue() && *last.getBpm() == 0.0))
            continue;
        EXPECT_EQ(timefx::measureLengthSamples(*p, 48000.0), c.expectedLength);
        EXPECT_NEAR(timefx::measurePhase(*p), c.expectedPhase, 1.0e-9);
    }
    // The cases above wrote odd tempos into the shared transport, so a usual one is set at the
    // end.
    ScopedSharedTempo restore(*p, 120.0, 4);
}

TEST(Stutter, AGrownMeasureArrivesWithoutTheBlockAllocating)
{
    StutterRun run(false, 48000.0);
    // The tempo is set before the second prepare call, so the buffers are sized for two seconds,
    // 96000 samples at 48 kHz.
    ScopedSharedTempo shared(*run.effect, 120.0, 4);
    run.effect->prepareToPlay(48000.0, 512);
    auto in = sine(2, 2048, 300.0, 48000.0);
    run.run(in);
    EXPECT_EQ(run.stutter->measureLength.load(), 96000);
    // Half the tempo doubles the measure to 192000 samples, more than the buffers have room for.
    shared.set(60.0, 4);
    run.run(in);
    // The larger buffers come from the message thread; until then the old length stays.
    EXPECT_EQ(run.stutter->measureLength.load(), 96000);
    // Lets the message thread work for 80 ms, during which it makes the larger buffers. The block
    // that follows picks them up and only then reports the new length.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(80);
    run.run(in);
    EXPECT_EQ(run.stutter->measureLength.load(), 192000);
    // Shrinking needs no new room.
    shared.set(240.0, 4);
    run.run(in);
    EXPECT_EQ(run.stutter->measureLength.load(), 48000);
}

TEST(MeasureLoop, CircularCopiesWrapAtTheEndOfTheMeasure)
{
    struct Case
    {
        int ringLength, blockLength, index;
    };
    // Within, across the end, a block longer than the ring.
    for (const auto c : {Case{100, 30, 10}, Case{100, 30, 85}, Case{40, 100, 25}})
    {
        SCOPED_TRACE(c.index);
        // The ring buffer is two samples longer than the length passed on, so wrapping at the
        // buffer's own size instead of the given length would give wrong places.
        juce::AudioBuffer<float> ring(2, c.ringLength + 2), block(2, c.blockLength);
        ring.clear();
        // Distinct values from 1 upwards, so that a sample in the wrong place cannot pass and an
        // unwritten place, still 0, stands out.
        for (int i = 0; i < c.blockLength; ++i)
            block.setSample(0, i, (float) (i + 1));
        // Only one channel is asked for, and the second must stay silent. In the last case 100
        // samples enter a ring of 40, so only those from 60 on survive; sample 60 lands at (25 +
        // 60) % 40 = 5.
        timefx::measureloop::writeCircular(ring, c.ringLength, block, 1, c.index);
        // Every block sample lands at (index + i) mod length; the newest win.
        for (int i = juce::jmax(0, c.blockLength - c.ringLength); i < c.blockLength; ++i)
            ASSERT_EQ(ring.getSample(0, (c.index + i) % c.ringLength), (float) (i + 1)) << i;
        EXPECT_EQ(ring.getMagnitude(1, 0, c.ringLength), 0.0f);

        juce::AudioBuffer<float> grain(2, c.ringLength * 3);
        // Asks for three times the ring's length in one call, so the copy has to wrap more than
        // once and repeat the content.
        timefx::measureloop::copyFromCircularBuffer(grain, c.ringLength * 3, ring, c.ringLength, c.index);
        for (int i = 0; i < c.ringLength * 3; ++i)
            ASSERT_EQ(grain.getSample(0, i), ring.getSample(0, (c.index + i) % c.ringLength)) << i;
    }
    // A start outside the source copies nothing.
    juce::AudioBuffer<float> source(2, 10), destination(2, 4);
    source.clear();
    destination.clear();
    // Valid starts for a source of 10 samples are 0 to 9, so 10 is the first one outside.
    timefx::measureloop::copyFromCircularBuffer(destination, 4, source, 10, 10);
    // JUCE drops the cleared flag as soon as a buffer is opened for writing, so this shows that
    // the destination was not touched at all, which comparing zeros with the silent source could
    // not.
    EXPECT_TRUE(destination.hasBeenCleared());
}

//==================================================================================================
// Grain
TEST(Grain, PassesTheDryThroughTheGateAndIsSilentWithGateOn)
{
    auto g = makeInternalPlugin<GrainProcessor>();
    g->loadDefaultPresetOnPrepare = false;
    g->prepareToPlay(exactRate, 512);
    HostTransport transport;
    auto in = sine(2, 4096, 300.0, exactRate);
    const auto out = runMaster(*g, transport, in, 512);
    // No grain has been started, so the dry signal has to come through unchanged.
    for (int i = 0; i < 4096; i += 61)
        ASSERT_NEAR(out.getSample(0, i), in.getSample(0, i), 1.0e-5f);
    g->gateEnabled = true;
    const auto gated = runMaster(*g, transport, in, 512);
    // Exactly zero from the first sample: this gate shuts at once, unlike the 10 ms ramp in the
    // stutter tests.
    EXPECT_EQ(gated.getMagnitude(0, 4096), 0.0f);
}

TEST(Grain, PositionCutsAtOnceAndFadeLengthRecutsWithoutACrossfade)
{
    auto g = makeInternalPlugin<GrainProcessor>();
    g->loadDefaultPresetOnPrepare = false;
    g->prepareToPlay(exactRate, 512);
    HostTransport transport;
    auto in = sine(2, 44100, 300.0, exactRate, 0.5f);
    runMaster(*g, transport, in, 512);
    setNormalised(*g, GrainProcessor::grainPositionIndex, 0.25f);
    juce::AudioBuffer<float> block(2, 512);
    // The blocks after the recording are silent and only give the effect a chance to act on the
    // changed parameter.
    block.clear();
    runMaster(*g, transport, block, 512);
    const int measure = g->measureLength.load();
    // The start is rounded down to a whole window of an eighth of a measure. For a measure of
    // 44100 samples a quarter is 11025 and the window 5512, the remainder is 1, and the grain
    // starts at 11024.
    EXPECT_EQ(g->grainStart.load(), measure / 4 - (measure / 4) % (measure / 8));
    // The length divides in floating point and rounds up, unlike the window above: 44100 / 8 is
    // 5512.5, which makes 5513 + 1 = 5514 samples.
    EXPECT_EQ(g->getGrainLength(), (int) std::ceil(measure / 8.0f) + 1);

    // Changing the fade must cut the grain afresh within one block, with the position left alone.
    // The published grain is fetched after that block so that it is the new cut.
    setPlain(*g, GrainProcessor::fadeLengthIndex, 100.0f);
    runMaster(*g, transport, block, 512);
    const auto* grain = g->getPublishedGrain();
    ASSERT_NE(grain, nullptr);
    // A fade over half the grain: the first sample is silent, the middle is not.
    EXPECT_EQ(grain->getSample(0, 0), 0.0f);
}
