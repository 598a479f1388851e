/*
 * Runs every model number the factory knows through the same checks, using only the FilterTopology
 * interface and each model's own control descriptions. For each offered type a new model is
 * prepared, reset, given its type and fed noise, with controls taken from its described defaults,
 * minima or maxima. The output must stay finite and bounded, and the magnitude query must answer
 * with finite, non-negative values. Other tests check the table's indexing, the CleanSVF fallback
 * for unknown numbers and recovery from NaN or infinity.
 */
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/FilterModelFactory.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;
constexpr int blockSize = 512;
constexpr float noiseAmplitude = 0.25f;
// Far above any boost a model offers (+24 dB on a 0.25 input is 4) but low enough to catch a
// runaway state.
constexpr float outputBound = 1000.0f;

// Recognises the fallback by runtime type: a CleanSVF returned for any number other than cleanSVF
// itself.
bool isFallback(int number, const FilterTopology& model)
{
    return number != cleanSVF && dynamic_cast<const CleanSVF*>(&model) != nullptr;
}

// Control values of one of the model's description sets: its defaults, or every control at one
// end of its range.
enum class Setting
{
    defaults,
    minima,
    maxima
};

// Ranges depend on the type as well as the slot, so the caller passes the type it has set. A slot
// whose description is empty keeps the stock value it starts with here.
std::array<float, 4> controlsFor(const FilterTopology& model, int type, Setting setting)
{
    std::array<float, 4> values{1000.0f, 0.707f, 0.0f, 12.0f};
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto meta = model.getParamMetaForType(slot, type);
        if (meta.isEmpty())
            continue;
        values[(size_t) slot] = setting == Setting::defaults ? meta.defaultValue
                                : setting == Setting::minima ? meta.minimum
                                                             : meta.maximum;
    }
    return values;
}

struct RunResult
{
    bool allFinite = true;
    float peak = 0.0f;
};

// One second of noise, half through the block entry point and half sample by sample, with the
// controls re-sent before every block.
RunResult runNoise(FilterTopology& model, const std::array<float, 4>& controls)
{
    juce::Random random(1234);
    std::vector<float> block(blockSize);
    RunResult result;
    // 48000 / 512 truncates to 93 whole blocks, or 47616 samples. Even-numbered blocks use
    // processBlock and odd ones processSample, on the same model, so its state has to carry over
    // between the two entry points.
    const int numBlocks = (int) testRate / blockSize;
    for (int b = 0; b < numBlocks; ++b)
    {
        model.setFilterParams(controls[0], controls[1], controls[2], controls[3]);
        for (auto& x : block)
            x = noiseAmplitude * (2.0f * random.nextFloat() - 1.0f);

        if (b % 2 == 0)
            model.processBlock(block.data(), blockSize);
        else
            for (auto& x : block)
                x = model.processSample(x);

        for (const float y : block)
        {
            result.allFinite = result.allFinite && std::isfinite(y);
            // std::max keeps the old peak when y is NaN, because the comparison is false. A NaN
            // therefore shows up only in allFinite, and both fields have to be checked.
            result.peak = std::max(result.peak, std::abs(y));
        }
    }
    return result;
}
} // namespace

TEST(FilterModelTable, RowsAreIndexedByTheirModelNumber)
{
    const auto& table = getFilterModelTable();
    for (int i = 0; i < numFilterTopologies; ++i)
    {
        // Other code indexes the table directly with a model number, so a row out of place would
        // describe the wrong model.
        EXPECT_EQ((int) table[(size_t) i].number, i);
        EXPECT_NE(table[(size_t) i].className, nullptr);
    }
    EXPECT_STREQ(table[linearSVF].className, "LinearSVF");
    EXPECT_TRUE(table[metamorphFilter].offersMorphTypes);
    EXPECT_TRUE(table[morphFilter].offersMorphTypes);
}

TEST(FilterModelTable, UnknownNumbersMakeACleanSvf)
{
    // Numbers without a model, negative ones included, must still yield a usable object, never
    // null.
    for (const int number : {19, 20, 1000, -1, std::numeric_limits<int>::max()})
    {
        const auto model = createFilterTopology(number);
        ASSERT_NE(model, nullptr);
        EXPECT_NE(dynamic_cast<CleanSVF*>(model.get()), nullptr) << number;
    }
    EXPECT_NE(dynamic_cast<CleanSVF*>(createFilterTopology(cleanSVF).get()), nullptr);
    // Rules out a factory that passes the checks above by returning a CleanSVF for everything.
    EXPECT_EQ(dynamic_cast<CleanSVF*>(createFilterTopology(linearSVF).get()), nullptr);
}

TEST(FilterModelTable, EveryModelFiltersNoiseInEveryOfferedTypeWithinBounds)
{
    for (int number = 0; number < numFilterTopologies; ++number)
    {
        // The probe only answers questions about types and morphing. Each combination below gets
        // its own model, so no state leaks from one run into the next.
        const auto probe = createFilterTopology(number);
        ASSERT_NE(probe, nullptr);
        const bool fallback = isFallback(number, *probe);
        // A fallback is skipped because its morph answer comes from CleanSVF, while the table row
        // describes the requested number.
        if (!fallback)
            EXPECT_EQ(probe->isMorphFilter(), getFilterModelTable()[(size_t) number].offersMorphTypes) << number;

        for (const FilterType type : getOfferedFilterTypes(*probe))
        {
            for (const auto setting : {Setting::defaults, Setting::minima, Setting::maxima})
            {
                SCOPED_TRACE(juce::String("model ") + juce::String(number) + " (" + getFilterModelTable()[(size_t) number].className + (fallback ? ", fallback" : "") + ") type " + juce::String((int) type) + " setting " + juce::String((int) setting));

                auto model = createFilterTopology(number);
                model->prepare({testRate, (juce::uint32) blockSize, 1});
                model->reset();
                model->channelPosition = 0.0f;
                model->setFilterType(type);
                const auto controls = controlsFor(*model, type, setting);
                // The full update is requested before the first setFilterParams, which runNoise
                // makes, so the new controls take effect in one complete update.
                model->forceFullUpdate();
                const auto result = runNoise(*model, controls);
                EXPECT_TRUE(result.allFinite);
                EXPECT_LE(result.peak, outputBound);

                // Asked after the run, with the controls still set. All five frequencies lie below
                // the 24 kHz Nyquist limit. Only finiteness and sign are checked here, not
                // accuracy.
                for (const float f : {20.0f, 200.0f, 1000.0f, 5000.0f, 20000.0f})
                {
                    const float m = model->getMagnitudeForFrequency(f, (float) testRate);
                    EXPECT_TRUE(std::isfinite(m)) << f;
                    EXPECT_GE(m, 0.0f) << f;
                }
            }
        }
    }
}

TEST(FilterModelTable, EveryModelRecoversFromANonFiniteInput)
{
    for (int number = 0; number < numFilterTopologies; ++number)
    {
        SCOPED_TRACE(juce::String("model ") + juce::String(number));
        auto model = createFilterTopology(number);
        model->prepare({testRate, (juce::uint32) blockSize, 1});
        model->reset();
        // Morph models are given a morph type and the others a plain low-pass, and the defaults
        // are then read for whichever type was stored.
        model->setFilterType(model->isMorphFilter() ? morphLpBpHp : lowPass);
        const auto controls = controlsFor(*model, model->filterType, Setting::defaults);
        model->setFilterParams(controls[0], controls[1], controls[2], controls[3]);

        // Both poisons go through the same model with no reset() from the test in between, so the
        // model has to recover by itself before the second one arrives.
        for (const float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        {
            std::vector<float> block(blockSize, 0.1f);
            block[10] = poison;
            model->processBlock(block.data(), blockSize);
            for (const float y : block)
                EXPECT_TRUE(std::isfinite(y));

            // processBlock works in place, so the block now holds output and must be refilled with
            // clean input.
            std::fill(block.begin(), block.end(), 0.1f);
            model->processBlock(block.data(), blockSize);
            for (const float y : block)
                EXPECT_TRUE(std::isfinite(y));
        }
    }
}
