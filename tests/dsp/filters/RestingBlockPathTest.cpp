/*
 * Compares two ways of playing the same filter models: one sample at a time, and in whole blocks
 * or stereo pairs. Each test builds twin models with equal controls, feeds them equal input, and
 * holds the largest difference against the level of the reference. The controls are set once
 * before the first sample, so the blocks run at rest. The last test goes through CreativeFilter
 * instead, where controls and type change between blocks, and compares a run with pairing to one
 * without.
 */
#include "dsp/filters/ModelReferenceScenario.h"

#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/SallenKeyFilter.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/UnifiedSVF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// The stage-saturated, unified and Sallen-Key models play a block at rest through their own
// loops (and a stereo pair in the lanes of one register). Each must play what its per-sample
// processSample plays, in every type, at slopes and stage counts the recording does not reach,
// across a sample that is not a number, and for a pair whose two channels differ.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr int numBlocks = 40;
constexpr int numSamples = blockSize * numBlocks;
// Falls in the middle of a block: 1000 = 15 * 64 + 40. The block loop therefore has good samples
// both before and after the bad one in the same call.
constexpr int nanAt = 1000;
// Largest difference allowed, relative to the RMS of the per-sample output: far below any level
// a listener (or the recorded reference's -80 dB) notices, well above rounding.
constexpr double maxDeviationDb = -100.0;

struct Case
{
    int model;
    FilterType type;
    // The last two controls mean different things per model, so values can't be moved between rows
    // of different models. For the stage-saturated rows the fourth is a slope at 12 dB per stage:
    // 30 gives two and a half stages. For the unified rows it is the stage count itself, as in 3.6
    // or 6.5.
    float cutoff, res, third, fourth;
    const char* label;
};

const Case cases[] = {
    {saturatedStageSVF, lowPass, 900.0f, 0.707f, 25.0f, 12.0f, "stage-saturated LP, one stage"},
    {saturatedStageSVF, lowPass, 900.0f, 4.0f, 80.0f, 96.0f, "stage-saturated LP, eight stages, hot"},
    {saturatedStageSVF, highPass, 300.0f, 2.0f, 50.0f, 30.0f, "stage-saturated HP, two and a half stages"},
    {saturatedStageSVF, bandPass, 2000.0f, 6.0f, 100.0f, 54.0f, "stage-saturated BP, fractional stages"},
    {saturatedStageSVF, notch, 1500.0f, 1.0f, 10.0f, 48.0f, "stage-saturated notch"},
    {saturatedStageSVF, lowShelf, 400.0f, 9.0f, 40.0f, 36.0f, "stage-saturated low shelf"},
    {saturatedStageSVF, highShelf, 5000.0f, -9.0f, 40.0f, 60.0f, "stage-saturated high shelf, cut"},
    {saturatedStageSVF, peak, 1200.0f, 12.0f, 60.0f, 96.0f, "stage-saturated peak"},
    {saturatedStageSVF, morphLsPeakHs, 1200.0f, 6.0f, 30.0f, 24.0f, "stage-saturated type 11"},
    {unifiedSVF, lowPass, 900.0f, 0.707f, 0.2f, 96.0f, "unified LP, host slope"},
    {unifiedSVF, lowPass, 900.0f, 8.0f, 1.0f, 96.0f, "unified LP, held by its guards"},
    {unifiedSVF, lowPass, 700.0f, 2.0f, 0.5f, 2.0f, "unified LP, two stages"},
    {unifiedSVF, highPass, 700.0f, 1.5f, 0.3f, 3.6f, "unified HP, fractional count"},
    {unifiedSVF, bandPass, 1800.0f, 3.0f, 0.8f, 5.0f, "unified BP, five stages"},
    {unifiedSVF, notch, 1800.0f, 0.9f, 0.4f, 6.5f, "unified notch, six and a half stages"},
    {unifiedSVF, lowShelf, 300.0f, 6.0f, 0.707f, 7.0f, "unified low shelf"},
    {unifiedSVF, highShelf, 6000.0f, -6.0f, 2.0f, 4.25f, "unified high shelf, cut"},
    {unifiedSVF, peak, 2500.0f, 9.0f, 3.0f, 8.0f, "unified peak"},
    {unifiedSVF, morphLpBpHp, 2500.0f, 1.0f, 0.5f, 1.0f, "unified type 9, one stage"},
    {sallenKeyFilter, lowPass, 1000.0f, 0.707f, 0.0f, 50.0f, "Sallen-Key LP"},
    {sallenKeyFilter, lowPass, 1000.0f, 8.0f, 60.0f, 96.0f, "Sallen-Key LP, self-oscillating"},
    {sallenKeyFilter, highPass, 3000.0f, 2.5f, 20.0f, 12.0f, "Sallen-Key HP, leaking"},
    {sallenKeyFilter, bandPass, 600.0f, 4.0f, 100.0f, 30.0f, "Sallen-Key BP"},
    {sallenKeyFilter, notch, 600.0f, 1.0f, 0.0f, 0.0f, "Sallen-Key notch"},
    {sallenKeyFilter, lowShelf, 300.0f, 12.0f, 50.0f, 50.0f, "Sallen-Key low shelf"},
    {sallenKeyFilter, peak, 2000.0f, -12.0f, 100.0f, 70.0f, "Sallen-Key peak, cut"},
    {sallenKeyFilter, morphLsPeakHs, 2000.0f, 1.0f, 10.0f, 40.0f, "Sallen-Key type 11"},
};

// Reference and candidate both come from here, so they start from the same state and differ only
// in how they are played. cutoffScale detunes one channel of a pair: 1.5 turns a cutoff of 900 Hz
// into 1350 Hz.
std::unique_ptr<FilterTopology> makeModel(const Case& c, float cutoffScale = 1.0f)
{
    auto model = createFilterTopology(c.model);
    model->prepare({rate, (juce::uint32) blockSize, 1});
    model->reset();
    model->setFilterType(c.type);
    model->forceFullUpdate();
    model->setFilterParams(c.cutoff * cutoffScale, c.res, c.third, c.fourth);
    return model;
}

// The offset picks another stretch of the shared input, which gives a second channel its own
// material. The NaN is written after the loop and replaces the scaled sample.
std::vector<float> signal(int offset, float gain, bool withNaN)
{
    std::vector<float> x((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = gain * modelreference::inputSample(i + offset);
    if (withNaN)
        x[(size_t) nanAt] = std::numeric_limits<float>::quiet_NaN();
    return x;
}

// What the model plays sample by sample: processSample, with the host loop's reset when a sample
// comes out non-finite.
std::vector<float> perSample(FilterTopology& model, std::vector<float> x)
{
    for (auto& sample : x)
    {
        const float y = model.processSample(sample);
        if (std::isfinite(y))
        {
            sample = y;
        }
        else
        {
            // Without the reset the NaN would stay in the filter's feedback and spoil the rest of
            // the reference. The block paths are called with no such help from the tests, so they
            // must do the equivalent themselves at the same sample.
            model.reset();
            sample = 0.0f;
        }
    }
    return x;
}

// Largest single difference relative to the RMS of the expected signal, in dB. The limit of -100
// dB is a factor of 1e-5: with an RMS of 0.3, no sample may be off by more than 3e-6. The loop
// runs over expected, so actual must be at least as long.
double deviationDb(const std::vector<float>& expected, const std::vector<float>& actual)
{
    double sumSquares = 0.0;
    double worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        sumSquares += (double) expected[i] * expected[i];
        const double d = std::abs((double) actual[i] - (double) expected[i]);
        if (!(d <= worst))
            worst = d;
    }
    // The floor of 0.001 avoids a division by zero for a silent reference and stops a very quiet
    // one from magnifying rounding.
    const double level = std::max(std::sqrt(sumSquares / (double) expected.size()), 1.0e-3);
    // Equal signals would give the logarithm of zero; the 1e-12 turns that into -240 dB.
    return 20.0 * std::log10(std::max(worst / level, 1.0e-12));
}
} // namespace

TEST(RestingBlockPath, MonoBlocksPlayWhatProcessSamplePlays)
{
    for (const auto& c : cases)
        for (const bool withNaN : {false, true})
        {
            SCOPED_TRACE(juce::String(c.label) + (withNaN ? ", a NaN in the input" : ""));
            auto reference = makeModel(c);
            auto candidate = makeModel(c);
            const auto input = signal(0, 1.0f, withNaN);
            const auto expected = perSample(*reference, input);

            auto actual = input;
            for (int b = 0; b < numBlocks; ++b)
                candidate->processBlock(actual.data() + b * blockSize, blockSize);

            // Checked before the deviation, so a non-finite sample fails the case by itself.
            for (const float y : actual)
                ASSERT_TRUE(std::isfinite(y));
            EXPECT_LE(deviationDb(expected, actual), maxDeviationDb);
        }
}

TEST(RestingBlockPath, AStereoPairPlaysWhatItsTwoChannelsPlayAlone)
{
    for (const auto& c : cases)
        for (const bool sameControls : {true, false})
        {
            SCOPED_TRACE(juce::String(c.label) + (sameControls ? "" : ", channels with different cutoffs"));
            auto leftReference = makeModel(c);
            // With different cutoffs each lane needs its own coefficients. A paired loop that
            // applied the left channel's to both would pass with equal controls and fail here.
            auto rightReference = makeModel(c, sameControls ? 1.0f : 1.5f);
            auto left = makeModel(c);
            auto right = makeModel(c, sameControls ? 1.0f : 1.5f);
            // Only the paired model is told that it is the right channel. Its reference keeps the
            // initial position, so the match also requires that the position doesn't alter the
            // sound of these models.
            right->channelPosition = 1.0f;

            // The right channel is its own signal, a NaN in its middle.
            const auto leftInput = signal(0, 1.0f, false);
            // Only the right channel gets the NaN. The left reference is never reset, so a paired
            // loop that clears both lanes when one goes bad would show up as a deviation on the
            // left.
            const auto rightInput = signal(777, 0.8f, true);
            const auto leftExpected = perSample(*leftReference, leftInput);
            const auto rightExpected = perSample(*rightReference, rightInput);

            auto leftActual = leftInput;
            auto rightActual = rightInput;
            for (int b = 0; b < numBlocks; ++b)
                left->processStereoBlock(*right, leftActual.data() + b * blockSize, rightActual.data() + b * blockSize, blockSize);

            EXPECT_LE(deviationDb(leftExpected, leftActual), maxDeviationDb) << "left";
            EXPECT_LE(deviationDb(rightExpected, rightActual), maxDeviationDb) << "right";
        }
}

// Through the band that hosts them: with the pairing on, the resting blocks of a stereo band run
// both channels in one pass; with it off, channel by channel. Rests, ramps, a type change and
// host-sized blocks of several lengths must give the same samples.
TEST(RestingBlockPath, ABandPlaysTheSameWithAndWithoutThePairedPass)
{
    // Plays one fixed script through a new band and returns everything it put out. Pairing is the
    // only setting that differs between the two runs being compared.
    auto run = [](FilterTopologyType model, FilterType type, bool pairing)
    {
        CreativeFilter band;
        band.setStereoPairing(pairing);
        band.setTopology(model);
        band.prepareSwap(model);
        band.swapPending = true;
        band.setFilterType(type);
        band.setCutoff(900.0f);
        band.setResonance(usesShelfControls((int) type) ? 9.0f : 3.0f);
        band.setDrive(40.0f);
        band.setOrder(48.0f);
        band.prepare({rate, 1024, 2});

        std::vector<float> out;
        juce::AudioBuffer<float> buffer(2, 1024);
        // None is longer than the 1024 samples announced to prepare, and the 7 makes a block too
        // short for much more than a loop's remainder. The five lengths repeat six times over the
        // 30 blocks.
        const int lengths[] = {512, 64, 1000, 7, 256};
        int position = 0;
        for (int block = 0; block < 30; ++block)
        {
            // Block 8 is one of the 7-sample blocks (8 % 5 = 3), so the move to 2500 Hz arrives
            // with the shortest block in the list.
            if (block == 8)
                band.setCutoff(2500.0f);
            if (block == 14)
                band.setResonance(usesShelfControls((int) type) ? -6.0f : 6.0f);
            // The new type always differs from the one playing: a band-pass becomes a notch, the
            // others become a band-pass.
            if (block == 20)
                band.setFilterType(type == bandPass ? notch : bandPass);
            const int n = lengths[block % 5];
            for (int i = 0; i < n; ++i)
            {
                // The input follows position, not the block index, so it runs on without a jump
                // whatever the block lengths. The right channel reads 333 samples ahead at a lower
                // gain, which would expose swapped or shared lanes.
                buffer.setSample(0, i, 0.7f * modelreference::inputSample(position + i));
                buffer.setSample(1, i, 0.5f * modelreference::inputSample(position + i + 333));
            }
            position += n;
            // Refers to the first n samples of buffer without copying them. The band works in
            // place, so the output is read back through the same view.
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
            juce::dsp::AudioBlock<float> audio(view);
            band.process(juce::dsp::ProcessContextReplacing<float>(audio));
            // Stored block by block, the left samples and then the right. Both runs use the same
            // lengths, so equal indices still mean the same channel and time.
            for (int ch = 0; ch < 2; ++ch)
                out.insert(out.end(), view.getReadPointer(ch), view.getReadPointer(ch) + n);
        }
        return out;
    };

    for (const auto model : {saturatedStageSVF, unifiedSVF, sallenKeyFilter})
        for (const auto type : {lowPass, bandPass, peak})
        {
            SCOPED_TRACE("model " + juce::String((int) model) + " type " + juce::String((int) type));
            const auto reference = run(model, type, false);
            const auto paired = run(model, type, true);
            // deviationDb indexes both vectors by the length of the first, so the sizes have to
            // agree before it is called.
            ASSERT_EQ(reference.size(), paired.size());
            EXPECT_LE(deviationDb(reference, paired), maxDeviationDb);
        }
}
