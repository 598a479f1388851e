/*
 * Stress-tests five filter models at the edges of their control ranges. The models and settings
 * tables are crossed with full-scale noise and a square wave; run() resolves the settings, drives
 * the model for about ten seconds and reports finiteness and peak. A second test feeds non-finite
 * and huge samples into a running model and requires an audible, finite signal afterwards. These
 * tests construct the models directly, and the last one checks that the factory maps their numbers
 * to the same classes.
 */
#include "dsp/filters/FilterModelFactory.h"
#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/SaturatedSVF.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/UnifiedSVF.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// 20 kHz, the top of every model's cutoff range, is 0.45 of this rate: the nearest to Nyquist a
// host can set.
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr double runSeconds = 10.0;
// A full-scale input may leave these models 24 dB of boost plus a resonance peak above it, and
// the saturating ones far less; anything past 60 dB over full scale is a runaway.
constexpr float outputBound = 1000.0f;

// Holds a maker rather than an instance, so every test case starts from a newly built model.
struct Model
{
    const char* name;
    std::function<std::unique_ptr<FilterTopology>()> make;
};

const Model models[] = {
    {"SaturatedSVF", []
     { return std::make_unique<SaturatedSVF>(); }},
    {"SaturatedStageSVF", []
     { return std::make_unique<SaturatedStageSVF>(); }},
    {"UnifiedSVF", []
     { return std::make_unique<UnifiedSVF>(); }},
    {"OberheimFilter", []
     { return std::make_unique<OberheimFilter>(); }},
    {"Korg35Filter", []
     { return std::make_unique<Korg35Filter>(); }},
};

// A marker, not a control value: valueOrMaximum replaces it for resonance, drive and slope, so
// none of those can be set to a literal -1 in the table. Cutoff is passed on as written.
constexpr float atMaximum = -1.0f; // take the top of the control's described range
constexpr float nearNyquist = 20000.0f;

struct Setting
{
    const char* label;
    FilterType type;
    float cutoff;
    float res;
    float drive;
    float slope;
};

const Setting settings[] = {
    {"low-pass at 20 Hz, everything at maximum", lowPass, 20.0f, atMaximum, atMaximum, atMaximum},
    {"low-pass near Nyquist, everything at maximum", lowPass, nearNyquist, atMaximum, atMaximum, atMaximum},
    {"high-pass at 20 Hz, everything at maximum", highPass, 20.0f, atMaximum, atMaximum, atMaximum},
    {"band-pass near Nyquist, everything at maximum", bandPass, nearNyquist, atMaximum, atMaximum, atMaximum},
    {"notch at 1 kHz, everything at maximum", notch, 1000.0f, atMaximum, atMaximum, atMaximum},
    {"low shelf at 20 Hz, everything at maximum", lowShelf, 20.0f, atMaximum, atMaximum, atMaximum},
    {"high shelf near Nyquist, everything at maximum", highShelf, nearNyquist, atMaximum, atMaximum, atMaximum},
    {"peak at 1 kHz, everything at maximum", peak, 1000.0f, atMaximum, atMaximum, atMaximum},
    {"low-pass at 1 kHz, maximum resonance alone", lowPass, 1000.0f, atMaximum, 0.0f, 12.0f},
};

enum class Signal
{
    noise,
    square
};

// The exact float comparison works because table entries copy the constant itself. The type
// matters since one slot can have different ranges: in the default rows slot 1 ends at 24 for peak
// but at 10 for morphLpBpHp.
float valueOrMaximum(const FilterTopology& model, FilterType type, int slot, float value)
{
    return value == atMaximum ? model.getParamMetaForType(slot, type).maximum : value;
}

struct RunResult
{
    bool finite = true;
    float peak = 0.0f;
};

RunResult run(FilterTopology& model, const Setting& s, Signal signal)
{
    const float res = valueOrMaximum(model, s.type, 1, s.res);
    const float drive = valueOrMaximum(model, s.type, 2, s.drive);
    const float slope = valueOrMaximum(model, s.type, 3, s.slope);

    // The fixed seed gives every model and every run the same noise, so a failure can be
    // reproduced.
    juce::Random random(99);
    std::vector<float> block(blockSize);
    RunResult result;
    // 44100 / 110 / 2 truncates to 200 samples, which makes the square 110.25 Hz.
    const int squareHalfPeriod = (int) (rate / 110.0 / 2.0);
    // 441000 / 512 truncates to 861 whole blocks, or 440832 samples.
    const int numBlocks = (int) (runSeconds * rate) / blockSize;
    for (int b = 0; b < numBlocks; ++b)
    {
        // Sent again before each block although the values do not change, so the parameter path is
        // exercised along with the audio path.
        model.setFilterParams(s.cutoff, res, drive, slope);
        for (int i = 0; i < blockSize; ++i)
        {
            // The index runs on across blocks, so the square keeps its phase at block edges
            // instead of restarting.
            const int n = b * blockSize + i;
            block[(size_t) i] = signal == Signal::noise ? random.nextFloat() * 2.0f - 1.0f : ((n / squareHalfPeriod) % 2 == 0 ? 1.0f : -1.0f);
        }
        model.processBlock(block.data(), blockSize);
        for (const float y : block)
        {
            result.finite = result.finite && std::isfinite(y);
            result.peak = std::max(result.peak, std::abs(y));
        }
    }
    return result;
}
} // namespace

TEST(FilterModelsIStability, EveryModelStaysBoundedUnderExtremeSettingsForTenSeconds)
{
    // Five models, nine settings and two signals make 90 runs. Each uses a new model, so a runaway
    // in one case cannot spoil the next.
    for (const auto& m : models)
        for (const auto& s : settings)
            for (const auto signal : {Signal::noise, Signal::square})
            {
                SCOPED_TRACE(juce::String(m.name) + ", " + s.label + (signal == Signal::noise ? ", full-scale noise" : ", full-scale square"));
                auto model = m.make();
                model->prepare({rate, (juce::uint32) blockSize, 1});
                model->reset();
                model->setFilterType(s.type);
                model->forceFullUpdate();
                const auto result = run(*model, s, signal);
                EXPECT_TRUE(result.finite);
                EXPECT_LE(result.peak, outputBound);
            }
}

// A non-finite sample never comes out; the model clears (or bounds) its state and the next
// samples of an ordinary signal come out finite and audible again.
TEST(FilterModelsIStability, EveryModelRecoversFromNonFiniteInput)
{
    // The largest float is itself finite, so an input check for NaN and infinity lets it pass, but
    // squaring it overflows to infinity. It tests the handling of the model's state rather than of
    // its input.
    const float poisons[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max()};
    for (const auto& m : models)
        for (const auto type : {lowPass, bandPass, peak})
            for (const float poison : poisons)
            {
                SCOPED_TRACE(juce::String(m.name) + " type " + juce::String((int) type) + " poison " + juce::String(poison));
                auto model = m.make();
                model->prepare({rate, (juce::uint32) blockSize, 1});
                model->reset();
                model->setFilterType(type);
                model->forceFullUpdate();
                // Slot 1 is a boost in dB for shelf-controlled types such as peak, and a resonance
                // for the others, hence 12 in one case and 2 in the other.
                model->setFilterParams(1000.0f, usesShelfControls(type) ? 12.0f : 2.0f, 10.0f, 24.0f);

                std::vector<float> block(blockSize);
                // Each call restarts the 300 Hz sine at phase zero and overwrites the whole block,
                // which holds the previous output after processBlock.
                auto fillTone = [&block](float level)
                {
                    for (size_t i = 0; i < block.size(); ++i)
                        block[i] = level * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 300.0 * (double) i / rate);
                };

                // A clean block first, so the model already carries signal in its state when the
                // poison arrives.
                fillTone(0.5f);
                model->processBlock(block.data(), blockSize);
                fillTone(0.5f);
                block[100] = poison;
                model->processBlock(block.data(), blockSize);
                // ASSERT leaves the whole test at the first bad sample, so the remaining models
                // and poisons are not run after a failure. This avoids hundreds of reports for one
                // broken block.
                for (const float y : block)
                    ASSERT_TRUE(std::isfinite(y));

                float peakOut = 0.0f;
                for (int b = 0; b < 8; ++b)
                {
                    fillTone(0.1f);
                    model->processBlock(block.data(), blockSize);
                    for (const float y : block)
                    {
                        ASSERT_TRUE(std::isfinite(y));
                        peakOut = std::max(peakOut, std::abs(y));
                    }
                }
                // The threshold is 60 dB below the 0.1 tone. It catches a model that stays finite
                // only because it has fallen silent, while the upper limit catches one still
                // running away.
                EXPECT_GT(peakOut, 1.0e-4f);
                EXPECT_LT(peakOut, outputBound);
            }
}

TEST(FilterModelsIStability, TheFactoryMakesEachModelFromItsNumber)
{
    // The cast gives null if the factory built another kind of model. The temporary owner lives
    // until the comparison is done, so the raw pointer is never used after its release.
    EXPECT_NE(dynamic_cast<SaturatedSVF*>(createFilterTopology(saturatedSVF).get()), nullptr);
    EXPECT_NE(dynamic_cast<SaturatedStageSVF*>(createFilterTopology(saturatedStageSVF).get()), nullptr);
    EXPECT_NE(dynamic_cast<UnifiedSVF*>(createFilterTopology(unifiedSVF).get()), nullptr);
    EXPECT_NE(dynamic_cast<OberheimFilter*>(createFilterTopology(oberheimFilter).get()), nullptr);
    EXPECT_NE(dynamic_cast<Korg35Filter*>(createFilterTopology(korg35Filter).get()), nullptr);
}
