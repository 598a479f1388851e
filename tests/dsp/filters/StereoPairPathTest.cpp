#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/LinearSVF.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The stereo pass of the linear cascades (both channels in the lanes of one register, through the
// resting recurrence) against the reference: the same band with every block run channel by channel
// through filterSample, as while controls ramp. Both get the same calls: rests, control sweeps,
// spread, type changes and a model crossfade.
namespace
{
constexpr double rate = 96000.0;
constexpr int maxBlock = 1024;
constexpr float tolerance = 1.0e-6f; // of full scale

struct Case
{
    FilterTopologyType model;
    FilterType type;
    float slope;
};

std::string caseName(const Case& c)
{
    return "model " + std::to_string((int) c.model) + ", type " + std::to_string((int) c.type) + ", slope " + juce::String(c.slope, 1).toStdString();
}

// The other linear cascade, for the crossfade.
FilterTopologyType otherModel(FilterTopologyType model)
{
    return model == linearSVF ? cleanSVF : linearSVF;
}

// A type change to one with the other control set, so the change also re-maps the controls.
FilterType otherType(FilterType type)
{
    return usesShelfControls((int) type) ? bandPass : peak;
}

void setControls(CreativeFilter& band, float cutoff, float amount, float spread, float slope)
{
    const bool shelfSet = usesShelfControls((int) band.getFilterType());
    band.setCutoff(cutoff);
    // The shelf set's second control is a boost in dB, the normal set's a resonance of 0..10.
    band.setResonance(shelfSet ? amount * 4.0f : amount);
    band.setDrive(spread);
    band.setOrder(slope);
}

// Runs the whole script through one band and returns both channels, one after the other.
std::vector<float> runScript(const Case& c, bool pairing)
{
    CreativeFilter band;
    band.setStereoPairing(pairing);
    band.setTopology(c.model);
    band.prepareSwap(c.model);
    band.swapPending = true;
    band.setFilterType(c.type);
    setControls(band, 800.0f, 2.0f, 0.0f, c.slope);
    band.prepare({rate, (juce::uint32) maxBlock, 2});

    juce::Random random(3);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, maxBlock);
    const int lengths[] = {512, 64, 1000, 7, 256};
    long position = 0;

    for (int block = 0; block < 64; ++block)
    {
        if (block == 10)
            setControls(band, 3000.0f, 2.0f, 0.0f, c.slope); // a cutoff ramp
        if (block == 16)
            setControls(band, 3000.0f, 0.5f, 60.0f, c.slope); // resonance and spread ramp
        if (block == 26)
            band.setFilterType(otherType(c.type));
        if (block == 30)
            band.setFilterType(c.type);
        if (block == 34)
        {
            const auto next = otherModel(c.model);
            band.setTopology(next);
            band.prepareSwap(next);
            band.swapPending = true;
        }
        if (block >= 42 && block < 50) // a sweep, one new target per block
            setControls(band, 500.0f * std::pow(1.3f, (float) (block - 42)), 1.0f + 0.5f * (float) (block - 42), 30.0f, c.slope);

        const int n = lengths[block % 5];
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
        for (int i = 0; i < n; ++i)
        {
            // Quiet enough that the loudest boost of the script (18 dB) stays within full scale.
            const float tone = 0.08f * std::sin(0.031f * (float) (position + i));
            view.setSample(0, i, tone + 0.04f * (random.nextFloat() - 0.5f));
            view.setSample(1, i, 0.7f * tone + 0.04f * (random.nextFloat() - 0.5f));
        }
        position += n;

        juce::dsp::AudioBlock<float> audio(view);
        band.process(juce::dsp::ProcessContextReplacing<float>(audio));
        for (int ch = 0; ch < 2; ++ch)
            out.insert(out.end(), view.getReadPointer(ch), view.getReadPointer(ch) + n);
    }
    return out;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const auto model : {linearSVF, cleanSVF})
        for (int type = lowPass; type <= morphLsPeakHs; ++type)
            for (const float slope : {6.0f, 12.0f, 30.0f, 48.0f, 96.0f})
                cases.push_back({model, (FilterType) type, slope});
    return cases;
}
} // namespace

TEST(StereoPairPath, MatchesTheChannelByChannelReferenceSampleBySample)
{
    float worst = 0.0f;
    for (const auto& c : allCases())
    {
        SCOPED_TRACE(caseName(c));
        const auto paired = runScript(c, true);
        const auto reference = runScript(c, false);
        ASSERT_EQ(paired.size(), reference.size());

        float largest = 0.0f, loudest = 0.0f;
        size_t where = 0;
        for (size_t i = 0; i < paired.size(); ++i)
        {
            loudest = std::max(loudest, std::abs(reference[i]));
            ASSERT_TRUE(std::isfinite(paired[i])) << "sample " << i;
            const float diff = std::abs(paired[i] - reference[i]);
            if (diff > largest)
            {
                largest = diff;
                where = i;
            }
        }
        EXPECT_LE(largest, tolerance) << "at sample " << where;
        worst = std::max(worst, largest);
    }
    RecordProperty("worstDifference", juce::String(worst, 10).toStdString());
    std::printf("worst difference of the paired pass: %.3g of full scale\n", (double) worst);
}

// The pair pass of two cascade instances, straight: with flush-to-zero it runs the lanes (and
// differs from the mono blocks only by rounding); without it, it is the mono blocks exactly.
TEST(StereoPairPath, CascadePairRunsTheLanesOnlyWithDenormalsFlushed)
{
    auto makePair = [](StateVariableCascade& l, StateVariableCascade& r)
    {
        r.channelPosition = 1.0f;
        for (auto* m : {&l, &r})
        {
            m->prepare({48000.0, 512, 1});
            m->setFilterType(lowPass);
            m->forceFullUpdate();
            m->setFilterParams(700.0f, 3.0f, 40.0f, 36.0f);
        }
    };

    for (const bool flushed : {true, false})
    {
        SCOPED_TRACE(flushed ? "flushed" : "not flushed");
        LinearSVF l1, r1, l2, r2;
        makePair(l1, r1);
        makePair(l2, r2);

        std::vector<float> a(512), b(512);
        juce::Random random(5);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = b[i] = random.nextFloat() - 0.5f;
        auto pairedLeft = a, pairedRight = b, monoLeft = a, monoRight = b;

        const bool wasFlushing = juce::FloatVectorOperations::areDenormalsDisabled();
        juce::FloatVectorOperations::disableDenormalisedNumberSupport(flushed);
        l1.processStereoBlock(r1, pairedLeft.data(), pairedRight.data(), 512);
        l2.processBlock(monoLeft.data(), 512);
        r2.processBlock(monoRight.data(), 512);
        juce::FloatVectorOperations::disableDenormalisedNumberSupport(wasFlushing);

        float largest = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max({largest, std::abs(pairedLeft[i] - monoLeft[i]), std::abs(pairedRight[i] - monoRight[i])});

        EXPECT_LE(largest, tolerance);
        if (flushed)
            EXPECT_GT(largest, 0.0f) << "the lanes did not run";
        else
            EXPECT_EQ(largest, 0.0f);
    }
}

// A non-finite input in the pair pass resets both channels' models within the block, and the
// next block plays finite, filtered audio again.
TEST(StereoPairPath, NonFiniteInputResetsThePairAndRecovers)
{
    CreativeFilter band;
    band.setFilterType(peak);
    band.setCutoff(1000.0f);
    band.setResonance(6.0f);
    band.setOrder(12.0f);
    band.prepare({48000.0, 256, 2});

    juce::AudioBuffer<float> buffer(2, 256);
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(ch, i, 0.3f * std::sin(0.05f * (float) (i + 256 * block)));
        if (block == 1)
            buffer.setSample(0, 100, std::numeric_limits<float>::quiet_NaN());

        juce::dsp::AudioBlock<float> audio(buffer);
        band.process(juce::dsp::ProcessContextReplacing<float>(audio));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i))) << "block " << block << " channel " << ch << " sample " << i;
        if (block == 3)
            EXPECT_GT(buffer.getMagnitude(0, 0, 256), 0.1f);
    }
}
