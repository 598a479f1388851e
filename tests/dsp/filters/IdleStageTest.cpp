#include "dsp/filters/ModelReferenceScenario.h"

#include <gtest/gtest.h>

#include <memory>

// Cascades whose idle stages share their coefficients run one of them for all in a block. Their
// per-sample entry point still runs every stage, so the two must play the same through slope
// changes in both directions: stages falling idle with their own histories, catching up, and
// fading in again from live states.
namespace
{
struct IdleCase
{
    int model;
    int type;
    float res, third;
};

constexpr float slopeProgramme[] = {96.0f, 30.0f, 12.0f, 60.0f, 12.0f, 18.0f, 96.0f, 12.0f};
constexpr int samplesPerSlope = 6000;
constexpr int block = 64;
} // namespace

TEST(IdleStages, BlocksPlayWhatRunningEveryStageGivesThroughSlopeChanges)
{
    const IdleCase cases[] = {
        {oberheimFilter, lowPass, 0.707f, 0.0f},
        {oberheimFilter, bandPass, 4.0f, 60.0f},
        {oberheimFilter, peak, 6.0f, 30.0f},
        {mirrorSVF, lowPass, 0.707f, 50.0f},
        {mirrorSVF, notch, 3.0f, 30.0f},
        {skewedMirror, highPass, 2.0f, 70.0f},
        {skewedMirror, lowShelf, 6.0f, 40.0f},
    };
    for (const auto& c : cases)
    {
        auto blocks = createFilterTopology(c.model);
        auto samples = createFilterTopology(c.model);
        for (auto* m : {blocks.get(), samples.get()})
        {
            m->prepare({modelreference::sampleRate, (juce::uint32) block, 1});
            m->reset();
            m->setFilterType((FilterType) c.type);
            m->forceFullUpdate();
        }

        std::vector<float> viaBlocks, viaSamples;
        int pos = 0;
        for (const float slope : slopeProgramme)
        {
            for (auto* m : {blocks.get(), samples.get()})
                m->setFilterParams(800.0f, c.res, c.third, slope);
            for (int start = 0; start < samplesPerSlope; start += block, pos += block)
            {
                float buffer[block];
                for (int j = 0; j < block; ++j)
                {
                    buffer[j] = modelreference::inputSample(pos + j);
                    viaSamples.push_back(samples->processSample(buffer[j]));
                }
                blocks->processBlock(buffer, block);
                viaBlocks.insert(viaBlocks.end(), buffer, buffer + block);
            }
        }

        double sumSquares = 0.0, maxDiff = 0.0;
        for (size_t i = 0; i < viaSamples.size(); ++i)
        {
            sumSquares += (double) viaSamples[i] * viaSamples[i];
            maxDiff = std::max(maxDiff, (double) std::abs(viaBlocks[i] - viaSamples[i]));
        }
        const double level = std::sqrt(sumSquares / (double) viaSamples.size());
        ASSERT_GT(level, 1.0e-3) << "model " << c.model << " type " << c.type;
        EXPECT_LE(20.0 * std::log10(std::max(maxDiff / level, 1.0e-12)), -100.0) << "model " << c.model << " type " << c.type;
    }
}
