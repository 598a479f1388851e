/*
 * Compares freshly made time effects with fixed tables of names, tails and parameters, then puts a
 * longer list of types through common checks: silence, non-finite samples, odd block lengths, a
 * host transport and a saved state. The tables drive plain loops in the first two tests, while the
 * common checks are a parameterised suite that receives only a type number, so types 11, 35 and 52
 * run there without a table row. Tests make their own processors, so no signal left in one reaches
 * the next.
 */
#include "effects/time/TimeEffectTestSupport.h"

#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"

using namespace timefx_test;

namespace
{
struct Identity
{
    int type;
    const char* name;
    // In seconds, as getTailLengthSeconds() returns it.
    double tail;
};

const Identity identities[] = {
    {4, "Delay", 10.0},
    {8, "Flanger", 1.0},
    {15, "Chorus", 1.0},
    {21, "AudioVisual", 1.0},
    {37, "Tremolo", 1.0},
    {38, "Vibrato", 1.0},
    {54, "Stereoizer", 1.0},
};

// The parameter arrays: host name (and scene identifier), display name, range, units, value.
struct ParamRow
{
    // The index handed to getMidiParam, so rows may leave gaps: the Delay's go from 12 to 14 and
    // then to 17.
    int index;
    const char* hostName;
    const char* id;
    // nullptr here or in units leaves that text unchecked.
    const char* display;
    // In plain units. A NaN start skips both ends, so a row gives the two together or neither.
    float start, end;
    const char* units;
    float value;
};

struct ParamTable
{
    int type;
    // The full number of parameters, which may exceed the rows: the Delay has 21 and 15 of them
    // are described.
    int count;
    std::vector<ParamRow> rows;
};

// Marks a number the test leaves alone. NaN is unequal even to itself, so the checks look for it
// with std::isnan and not with ==.
const float any = std::numeric_limits<float>::quiet_NaN();

std::vector<ParamTable> paramTables()
{
    return {
        {15, 5, {{0, "Mix", "Mix", "Mix", 0.0f, 100.0f, "%", 100.0f}, {1, "Freq", "Freq", "Freq", 0.125f, 2.0f, "meas", 0.25f}, {2, "Delay", "Delay", "Delay", 10.0f, 40.0f, "ms", 25.0f}, {3, "Amp", "Amp", "Depth", 0.0f, 100.0f, "%", 50.0f}, {4, "Stereo", "Stereo", "Stereo", 0.0f, 1.0f, "", 0.0f}}},
        {8, 8, {{0, "Mix", "Mix", "Mix", 0.0f, 100.0f, "%", 100.0f}, {1, "Amp", "Amp", "Depth", 0.1f, 20.0f, "ms", 5.0f}, {2, "Feedback", "Feedback", "Feedback", 0.0f, 50.0f, "%", 5.0f}, {3, "Freq", "Freq", "Freq", 0.1f, 10.0f, "Hz", any}, {4, "Warp", "Warp", "Warp", any, any, nullptr, any}, {5, "Tone", "Tone", "Tone", any, any, nullptr, any}, {6, "ToneDepth", "ToneDepth", "ToneDepth", any, any, nullptr, any}, {7, "Spread", "Spread", "Spread", 0.0f, 200.0f, "%", 150.0f}}},
        {38, 5, {{0, "Mix", "Mix", "Mix", 0.0f, 100.0f, "%", 100.0f}, {1, "Delay", "Delay", "Delay", 10.0f, 40.0f, "ms", 25.0f}, {2, "Depth", "Depth", "Depth", 0.0f, 100.0f, "%", 50.0f}, {3, "Freq", "Freq", "Freq", 0.015625f, 2.0f, "meas", 0.25f}, {4, "Warp", "Warp", "Skew", any, any, nullptr, any}}},
        {37, 4, {{0, "Mix", "Mix", "Mix", 0.0f, 100.0f, "%", 100.0f}, {1, "Amp", "Amp", "Depth", 0.0f, 100.0f, "%", 8.0f}, {2, "Freq", "Freq", "Freq", 0.00390625f, 0.5f, "meas", any}, {3, "Warp", "Warp", "Skew", any, any, nullptr, any}}},
        {54, 4, {{0, "Mix", "Mix", "Mix", 0.0f, 100.0f, "%", 100.0f}, {1, "Width", "Width", "Width", 0.0f, 1.0f, "", 0.5f}, {2, "Min Freq", "MinFreq", "Min Freq", 20.0f, 20000.0f, "Hz", 20.0f}, {3, "Max Freq", "MaxFreq", "Max Freq", 20.0f, 20000.0f, "Hz", 20000.0f}}},
        {4, 21, {{0, "intPlugEnabled", "intPlugEnabled", "Enabled", 0.0f, 1.0f, nullptr, 1.0f}, {1, "Wet", "Wet", "Wet", -80.0f, 0.0f, "dB", any}, {2, "Dry", "Dry", "Dry", -80.0f, 0.0f, "dB", any}, {3, "Gain 1", "Gain1", "Mix 1", -80.0f, 0.0f, "dB", -10.0f}, {4, "Feedback 1", "Feedback1", "Feedback 1", 0.0f, 97.0f, "%", 0.5f}, {5, "Time 1", "Time1", "Time 1", 0.015625f, 1.0f, "meas", 0.5f}, {6, "Offset 1", "Offset1", "Offset 1", 0.0f, 1.0f, "meas", 0.0f}, {7, "Pan 1", "Pan1", "Pan 1", -100.0f, 100.0f, "%", 0.0f}, {8, "Sweep 1", "Sweep1", nullptr, any, any, "Hz", 3000.0f}, {9, "Res 1", "Res1", nullptr, any, any, nullptr, any}, {10, "Filter Gain 1", "FilterGain1", nullptr, any, any, nullptr, any}, {11, "Filter Shape 1", "FilterShape1", nullptr, any, any, nullptr, any}, {12, "Gain 2", "Gain2", "Mix 2", -80.0f, 0.0f, "dB", -10.0f}, {14, "Time 2", "Time2", "Time 2", 0.015625f, 1.0f, "meas", 0.25f}, {17, "Sweep 2", "Sweep2", nullptr, any, any, "Hz", 18000.0f}}},
    };
}
} // namespace

TEST(TimeEffects, FactoryMakesEachTypeWithItsNameAndTail)
{
    for (const auto& id : identities)
    {
        SCOPED_TRACE(id.name);
        ASSERT_TRUE(isInternalPluginType(id.type));
        auto p = makeEffect(id.type);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->INTERNAL_PLUGIN_TYPE, id.type);
        EXPECT_EQ(p->getName(), juce::String(id.name));
        EXPECT_DOUBLE_EQ(p->getTailLengthSeconds(), id.tail);
        // Which of them has its own editor is the editors' suite's to check (the engine has none).
    }
}

// Neither prepareToPlay nor a preset load comes before the reads, so the values compared are those
// the constructor left. A new parameter needs its table's count raised even if it gets no row.
TEST(TimeEffects, ParameterTablesAtConstruction)
{
    for (const auto& table : paramTables())
    {
        auto p = makeEffect(table.type);
        SCOPED_TRACE(p->getName());
        ASSERT_EQ(p->getNumParams(), table.count);
        EXPECT_EQ(p->getParameters().size(), table.count);
        for (const auto& row : table.rows)
        {
            SCOPED_TRACE(row.hostName);
            auto* param = p->getMidiParam(row.index);
            ASSERT_NE(param, nullptr);
            EXPECT_EQ(param->getHostName(), juce::String(row.hostName));
            EXPECT_EQ(param->getId(), juce::String(row.id));
            if (row.display != nullptr)
                EXPECT_EQ(param->getDisplayName(), juce::String(row.display));
            if (!std::isnan(row.start))
            {
                EXPECT_NEAR(param->getCurrentRange().start, row.start, 1.0e-6f);
                EXPECT_NEAR(param->getCurrentRange().end, row.end, 1.0e-6f);
            }
            if (row.units != nullptr)
                EXPECT_EQ(param->getUnits(), juce::String(row.units));
            // A plain value, not the host's 0 to 1: Mix is expected at 100, not at 1.
            if (!std::isnan(row.value))
                EXPECT_NEAR(param->getParamValue(), row.value, 1.0e-3f);
        }
    }
}

// The flag is read straight after the write, with no block processed and no message loop run, so
// the parameter must reach the wave generator within the call itself.
TEST(TimeEffects, ChorusStereoIsAToggleAndSetsTheGeneratorFlagOnly)
{
    auto p = makeEffect(ChorusProcessor::typeId);
    auto* chorus = dynamic_cast<ChorusProcessor*>(p.get());
    ASSERT_NE(chorus, nullptr);
    auto* stereo = chorus->getMidiParam(ChorusProcessor::stereoIndex);
    EXPECT_TRUE(stereo->isBoolean());
    stereo->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(chorus->lfo.getWaveGenerator()->stereo.load());
    stereo->setValueNotifyingHost(0.0f);
    EXPECT_FALSE(chorus->lfo.getWaveGenerator()->stereo.load());
}

// The checks every processor passes, through the real road as an embedded (non-master) processor.
class HouseChecks : public ::testing::TestWithParam<int>
{
};

// The comparison with zero is exact, so even a tiny residue from a filter or an offset fails. One
// second makes 93 full blocks and a last one of 384 samples, and a new instance per channel count
// keeps the mono run out of the stereo one.
TEST_P(HouseChecks, SilenceInSilenceOutInMonoAndStereo)
{
    for (int channels : {1, 2})
    {
        auto p = makeEffect(GetParam());
        p->prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> silence(channels, 48000);
        silence.clear();
        const auto out = runThrough(*p, silence, 512);
        EXPECT_EQ(out.getMagnitude(0, out.getNumSamples()), 0.0f) << channels << " channel(s)";
    }
}

TEST_P(HouseChecks, NonFiniteInputRecoversFromTheNextBlock)
{
    auto p = makeEffect(GetParam());
    p->prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    // Twenty blocks of tone fill the delay lines and filters first, so the bad samples meet a
    // processor with live state.
    auto warm = sine(2, 256 * 20, 440.0, 48000.0);
    runThrough(*p, warm, 256);

    juce::AudioBuffer<float> bad(2, 256);
    bad.clear();
    bad.setSample(0, 10, std::numeric_limits<float>::quiet_NaN());
    bad.setSample(1, 20, std::numeric_limits<float>::infinity());
    p->processBlock(bad, midi);
    // The block that carries the NaN and the infinity must already come out finite, not just the
    // ones after it.
    EXPECT_TRUE(allFinite(bad));

    // A NaN caught in a feedback path would keep circulating, so a whole second is checked.
    auto after = sine(2, 48000, 440.0, 48000.0);
    const auto out = runThrough(*p, after, 256);
    EXPECT_TRUE(allFinite(out));
}

// One instance takes all the lengths in turn, switching between mono and stereo, so state kept for
// the second channel has to survive blocks that lack it. With 300 samples prepared, 301 and 1000
// go past the promised maximum and 0 is an empty block.
TEST_P(HouseChecks, OddEmptyAndUnpreparedBlocksStayInsideTheBuffers)
{
    auto p = makeEffect(GetParam());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> before(2, 64);
    before.clear();
    p->processBlock(before, midi); // not prepared yet: nothing happens
    EXPECT_EQ(before.getMagnitude(0, 64), 0.0f);

    p->prepareToPlay(44100.0, 300);
    for (int n : {0, 1, 7, 299, 300, 301, 1000})
        for (int channels : {1, 2})
        {
            auto b = sine(channels, n, 300.0, 44100.0);
            p->processBlock(b, midi);
            EXPECT_TRUE(allFinite(b)) << n << " samples, " << channels << " channel(s)";
        }
}

// runThrough doesn't advance the transport, so the host reports playing at 120 BPM but stays at
// sample 0 for the whole run.
TEST_P(HouseChecks, RunsAsMasterWithOversamplingAndTheHostTransport)
{
    auto p = makeEffect(GetParam());
    HostTransport transport;
    p->setAsMasterProcessor();
    p->setPlayHead(&transport);
    p->prepareToPlay(48000.0, 512);
    auto in = sine(2, 48000, 220.0, 48000.0);
    const auto out = runThrough(*p, in, 512);
    EXPECT_TRUE(allFinite(out));
    // The tone goes in at an RMS of about 0.35, and 0.001 is 60 dB below full scale: this catches
    // a muted output, not a wrong level.
    EXPECT_GT(rms(out.getReadPointer(0, 24000), 24000), 1.0e-3);
}

TEST_P(HouseChecks, SceneRoundTripThroughAFreshInstance)
{
    auto p = makeEffect(GetParam());
    // Move every published parameter, then compare what a fresh instance loads.
    juce::Random random(11);
    for (auto* param : p->getParameters())
        param->setValueNotifyingHost(random.nextFloat());
    settle(*p, 200);
    auto copy = roundTrip(*p);
    ASSERT_EQ(copy->getParameters().size(), p->getParameters().size());
    // Compares normalised values, so one tolerance serves parameters of very different ranges.
    for (int i = 0; i < p->getParameters().size(); ++i)
        EXPECT_NEAR(copy->getParameters()[i]->getValue(), p->getParameters()[i]->getValue(), 1.0e-4f) << p->getParameters()[i]->getName(64);
}

// The lambda names the cases, as in "Delay" for 4 and "Type8" for 8. GoogleTest needs these names
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(TimeEffects, HouseChecks, ::testing::Values(4, 8, 11, 15, 21, 35, 37, 38, 52, 54), [](const auto& info)
                         { return juce::String(info.param).toStdString() == "4" ? std::string("Delay") : ("Type" + std::to_string(info.param)); });
