#include "dsp/filters/CascadeLanes.h"
#include "dsp/filters/LinearSVF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The resting stereo cascade runs its four-frame steps through SSE2 or, where the processor has
// it, AVX2. The two ways are written with the same operations in the same order, so they must
// play the same: every sample equal, and in any case within -120 dB of the programme's level.
namespace
{
struct Case
{
    FilterType type;
    float cutoff;
    float amount; // resonance (normal types) or boost in dB (shelves and the peak)
    float spread; // per cent
    float slope;
};

std::string caseName(const Case& c)
{
    return "type " + std::to_string((int) c.type) + ", " + std::to_string((int) c.cutoff) + " Hz, amount " + std::to_string(c.amount) + ", spread " + std::to_string((int) c.spread) + ", slope " + std::to_string((int) c.slope);
}

// Restores the way the cascades run when a test ends, however it ends.
struct AllowAvx2Again
{
    ~AllowAvx2Again() { CascadeLanes::allowAvx2(true); }
};

// One stereo pair through a programme of blocks of awkward lengths, with the lanes forced to one
// way; both channels one after the other.
std::vector<float> play(const Case& c, CascadeLanes::Width width)
{
    CascadeLanes::allowAvx2(width == CascadeLanes::Width::avx2);
    EXPECT_EQ(CascadeLanes::activeWidth(), width);

    LinearSVF left, right;
    right.channelPosition = 1.0f;
    for (auto* model : {&left, &right})
    {
        model->prepare({96000.0, 1024, 2});
        model->setFilterType(c.type);
        model->forceFullUpdate();
        model->setFilterParams(c.cutoff, c.amount, c.spread, c.slope);
    }

    juce::ScopedNoDenormals noDenormals;
    juce::Random random(23);
    std::vector<float> out;
    std::vector<float> l(1024), r(1024);
    const int lengths[] = {512, 3, 64, 1001, 6, 257, 1024};
    for (const int n : lengths)
    {
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = 0.3f * (random.nextFloat() - 0.5f);
            r[(size_t) i] = 0.3f * (random.nextFloat() - 0.5f);
        }
        left.processStereoBlock(right, l.data(), r.data(), n);
        out.insert(out.end(), l.begin(), l.begin() + n);
        out.insert(out.end(), r.begin(), r.begin() + n);
    }
    return out;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const auto type : {lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak, morphLpBpHp})
        for (const float cutoff : {31.5f, 1000.0f, 16000.0f})
            for (const float spread : {0.0f, 70.0f})
            {
                const bool shelfSet = usesShelfControls((int) type);
                cases.push_back({type, cutoff, shelfSet ? 6.0f : 2.0f, spread, 12.0f});
                cases.push_back({type, cutoff, shelfSet ? -9.0f : 0.7f, spread, 54.0f});
            }
    return cases;
}
} // namespace

TEST(CascadeLanes, TheAvx2WayPlaysAsTheSse2Way)
{
    if (!CascadeLanes::hasAvx2())
        GTEST_SKIP() << "this processor has no AVX2";
    AllowAvx2Again restore;

    double worstDb = -300.0;
    for (const auto& c : allCases())
    {
        SCOPED_TRACE(caseName(c));
        const auto narrow = play(c, CascadeLanes::Width::sse2);
        const auto wide = play(c, CascadeLanes::Width::avx2);
        ASSERT_EQ(narrow.size(), wide.size());

        double sumSquares = 0.0, largest = 0.0;
        int differing = 0;
        size_t firstDifference = 0;
        for (size_t i = 0; i < narrow.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(narrow[i]) && std::isfinite(wide[i])) << "sample " << i;
            sumSquares += (double) narrow[i] * narrow[i];
            const double d = std::abs((double) wide[i] - (double) narrow[i]);
            if (wide[i] != narrow[i] && differing++ == 0)
                firstDifference = i;
            largest = std::max(largest, d);
        }
        const double level = std::sqrt(sumSquares / (double) narrow.size());
        ASSERT_GT(level, 1.0e-4) << "the programme came out silent";
        const double db = 20.0 * std::log10(std::max(largest / level, 1.0e-15));
        EXPECT_LE(db, -120.0);
        EXPECT_EQ(differing, 0) << "first at sample " << firstDifference << ": " << wide[firstDifference] << " for " << narrow[firstDifference];
        worstDb = std::max(worstDb, db);
    }
    std::printf("largest difference between the two ways: %.1f dB\n", worstDb);
}

// The four-frame steps (either way) against the same pair run sample by sample through the
// stage equations: they may differ by rounding only.
TEST(CascadeLanes, FourFrameStepsMatchTheSampleBySampleCascade)
{
    AllowAvx2Again restore;
    for (const auto width : {CascadeLanes::Width::sse2, CascadeLanes::Width::avx2})
    {
        if (width == CascadeLanes::Width::avx2 && !CascadeLanes::hasAvx2())
            continue;
        SCOPED_TRACE(width == CascadeLanes::Width::avx2 ? "AVX2" : "SSE2");
        for (const auto& c : allCases())
        {
            SCOPED_TRACE(caseName(c));
            const auto lanes = play(c, width);

            // The reference: the same programme through processBlock, channel by channel.
            LinearSVF left, right;
            right.channelPosition = 1.0f;
            for (auto* model : {&left, &right})
            {
                model->prepare({96000.0, 1024, 2});
                model->setFilterType(c.type);
                model->forceFullUpdate();
                model->setFilterParams(c.cutoff, c.amount, c.spread, c.slope);
            }
            juce::ScopedNoDenormals noDenormals;
            juce::Random random(23);
            std::vector<float> reference, l(1024), r(1024);
            for (const int n : {512, 3, 64, 1001, 6, 257, 1024})
            {
                for (int i = 0; i < n; ++i)
                {
                    l[(size_t) i] = 0.3f * (random.nextFloat() - 0.5f);
                    r[(size_t) i] = 0.3f * (random.nextFloat() - 0.5f);
                }
                left.processBlock(l.data(), n);
                right.processBlock(r.data(), n);
                reference.insert(reference.end(), l.begin(), l.begin() + n);
                reference.insert(reference.end(), r.begin(), r.begin() + n);
            }

            ASSERT_EQ(lanes.size(), reference.size());
            float largest = 0.0f;
            for (size_t i = 0; i < lanes.size(); ++i)
                largest = std::max(largest, std::abs(lanes[i] - reference[i]));
            EXPECT_LE(largest, 2.0e-6f);
        }
    }
}
