#include "dsp/filters/processors/OvlinEQAP.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// While no band processes a block, its output is its input and the analysers take the input's
// mono mix for both; the moment a band processes one, the output's own mix again. Each block's
// three analysers must be fed exactly what the block was before and after the bands.
namespace
{
using namespace ovlin::test::processors;

enum class Bands
{
    allOff,
    oneOnBoth,   // a band on both channels
    oneOnLeft,   // a band on the left channel only
    oneOnRight,  // a band on the right channel only (a mono block has none)
    oneOnNeither // a band in use on no channel
};

void setBands(OvlinEQAP& eq, Bands bands)
{
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        eq.getBand(b)->bandSet = false;
        eq.getBand(b)->bandEnabled = false;
    }
    if (bands == Bands::allOff)
        return;
    auto* band = eq.getBand(3);
    band->bandSet = true;
    band->bandEnabled = true;
    band->leftChannel = bands == Bands::oneOnBoth || bands == Bands::oneOnLeft;
    band->rightChannel = bands == Bands::oneOnBoth || bands == Bands::oneOnRight;
    eq.setBandType(3, peak);
    eq.getBandParam(3, 0)->setParamValue(2000.0f);
    eq.getBandParam(3, 1)->setParamValue(9.0f);
    eq.getBandParam(3, 2)->setParamValue(0.0f);
    eq.getBandParam(3, 3)->setParamValue(12.0f);
}

std::vector<float> readPipe(FFTProcessor& analyser, int pipe)
{
    auto& queue = *analyser.getAnalyser().getPipe(pipe).queue;
    std::vector<float> values((size_t) queue.getNumReady());
    queue.readFrom(values.data(), (int) values.size());
    return values;
}

float monoAt(const juce::AudioBuffer<float>& b, int i)
{
    return b.getNumChannels() == 1 ? b.getSample(0, i) : (b.getSample(0, i) + b.getSample(1, i)) * 0.5f;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}
} // namespace

// Blocks alternate between band settings (so a block with no band follows one with a band, and
// the other way round) for mono and stereo blocks of several lengths.
TEST(OvlinEQAPAnalyserFeed, EachAnalyserGetsTheBlockBeforeAndAfterTheBands)
{
    const Bands programme[] = {Bands::oneOnBoth, Bands::allOff, Bands::oneOnLeft, Bands::allOff, Bands::oneOnRight, Bands::oneOnNeither, Bands::oneOnBoth, Bands::allOff};
    const int lengths[] = {512, 300, 17, 512, 64, 512, 1, 200};

    for (const int channels : {1, 2})
    {
        OvlinEQAP eq;
        eq.prepareToPlay(rate, blockSize);
        // The block leaves the bands as the analysers saw it: nothing after them changes it.
        eq.outputLimiter.enabled = false;
        eq.lastPostGain = 1.0f;
        juce::Random random(21);
        int outputChangedBlocks = 0, outputUnchangedBlocks = 0;
        for (size_t k = 0; k < std::size(programme); ++k)
        {
            setBands(eq, programme[k]);
            const int n = lengths[k];
            juce::AudioBuffer<float> block(channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample(ch, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));
            const juce::AudioBuffer<float> input(block);
            juce::MidiBuffer midi;
            eq.processBlock_internal(block, midi);

            bool changed = false;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    changed = changed || !sameBits(block.getSample(ch, i), input.getSample(ch, i));
            ++(changed ? outputChangedBlocks : outputUnchangedBlocks);

            const auto in = readPipe(eq.inputAnalyser, 0);
            const auto out = readPipe(eq.outputAnalyser, 0);
            const auto diffProcessed = readPipe(eq.differenceAnalyser, 0);
            const auto diffDry = readPipe(eq.differenceAnalyser, 1);
            ASSERT_EQ((int) in.size(), n);
            ASSERT_EQ((int) out.size(), n);
            ASSERT_EQ((int) diffProcessed.size(), n);
            ASSERT_EQ((int) diffDry.size(), n);
            for (int i = 0; i < n; ++i)
            {
                const auto where = [&]
                { return "block " + std::to_string(k) + ", " + std::to_string(channels) + " channels, sample " + std::to_string(i); };
                ASSERT_TRUE(sameBits(in[(size_t) i], monoAt(input, i))) << where();
                ASSERT_TRUE(sameBits(diffDry[(size_t) i], monoAt(input, i))) << where();
                ASSERT_TRUE(sameBits(out[(size_t) i], monoAt(block, i))) << where();
                ASSERT_TRUE(sameBits(diffProcessed[(size_t) i], monoAt(block, i))) << where();
            }
        }
        // Both kinds of block were met.
        EXPECT_GE(outputChangedBlocks, 2) << channels << " channels";
        EXPECT_GE(outputUnchangedBlocks, 3) << channels << " channels";
    }
}
