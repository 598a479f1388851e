/*
 * Runs LinearSVF and CleanSVF through the same typed tests, then adds tests for LinearSVF alone.
 * The central check takes each filter setting, asks the model for its magnitude, filters a real
 * sine through it and compares the two, with a textbook value as a third opinion where one exists.
 * Other tests cover the stage layout behind each slope, the timing of control changes, and
 * behaviour with non-finite values and long silence. Most go through configure, which puts the
 * setup calls in the order that makes new controls act at once.
 */
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/LinearSVF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr float cutoffHz = 1000.0f;
// Resonance 0.01 lifts the stage Qs by under 0.04 dB: the cascade is Butterworth for the
// textbook expectations below.
constexpr float butterworthRes = 0.01f;
// NaN serves as the marker because no real level can equal it. It has to be tested with
// std::isnan, since NaN compares unequal even to itself.
constexpr double noExpectation = std::numeric_limits<double>::quiet_NaN();

// The floor keeps a zero gain from becoming minus infinity: it reads as -600 dB instead.
double toDb(double gain) { return 20.0 * std::log10(std::max(gain, 1.0e-30)); }

// Gain of the settled response to a unit sine, by a least-squares fit of a sine and a cosine at
// the test frequency (exact for any window length, unlike an RMS over a fractional period).
double measuredGain(FilterTopology& model, double frequency)
{
    // The first 24000 samples, half a second at 48 kHz, let the start-up transient die away and
    // are left out of the fit.
    const int settle = 24000, measure = 8192;
    std::vector<float> buffer((size_t) (settle + measure));
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = (float) std::sin(w * (double) i);

    // The blocks stay within the 512 samples announced in prepare. The 32192 samples make 62 full
    // blocks and a last one of 448, which the min takes care of.
    for (size_t start = 0; start < buffer.size(); start += 512)
        model.processBlock(buffer.data() + start, (int) std::min<size_t>(512, buffer.size() - start));

    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int i = settle; i < settle + measure; ++i)
    {
        const double s = std::sin(w * i), c = std::cos(w * i), y = buffer[(size_t) i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    // Solves the two normal equations of the fit by Cramer's rule. The determinant would vanish at
    // 0 Hz or half the sample rate, where the sine column is all zeros, so test frequencies must
    // stay between them. The filter's phase shift only moves energy between a and b, and the root
    // of their squares removes it.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::sqrt(a * a + b * b);
}

// |H| of a 2N-pole Butterworth low-pass (or high-pass) on the bilinear frequency axis.
double butterworthDb(double frequency, int sections, bool highPass)
{
    // The bilinear transform bends the frequency axis, so the ratio is taken between tangents and
    // not between plain frequencies. At 4000 Hz it is 4.088 instead of 4, and one section then
    // gives -10 log10(1 + 4.088^4) = -24.5 dB. At the cutoff omega is 1, which gives -3.01 dB for
    // any number of sections.
    double omega = std::tan(juce::MathConstants<double>::pi * frequency / rate) / std::tan(juce::MathConstants<double>::pi * cutoffHz / rate);
    if (highPass)
        omega = 1.0 / omega;
    return -10.0 * std::log10(1.0 + std::pow(omega, 4.0 * sections));
}

// The slope acts differently by type. For a low-pass 12 dB means one stage and 96 dB eight; for a
// shelf it is the reverse, 96 dB giving one stage and 12 dB eight. A peak at 96 dB still has one
// stage, and there the slope sets the Q.
struct Setting
{
    FilterType type;
    float res;   // the boost in dB for shelf and peak types
    float slope; // dB
    const char* name;
};

// The tolerance applies to expectedDb alone. The model's answer and the measurement are held to a
// fixed 0.1 dB, so rows without an expectation can leave the tolerance at 0.
struct Row
{
    double frequency;
    double expectedDb; // noExpectation: only the model's answer against the measurement
    double toleranceDb;
    const char* label;
};

struct Case
{
    Setting setting;
    std::vector<Row> rows;
};

// Rows at 1000 Hz are left out for the notch and for type 10, because both cancel there and a
// level in dB near a null means little. In type 9 the low-pass and high-pass halves have opposite
// phase at the cutoff and cancel, leaving the band-pass at 0 dB; far from the cutoff one half
// remains, 0.5 or -6.02 dB.
std::vector<Case> magnitudeCases()
{
    // The second argument is the number of two-pole sections, which is the slope divided by 12.
    // The formula holds for whole sections, so the 18 dB setting cannot use it.
    const auto lp = [](double f, int n)
    { return butterworthDb(f, n, false); };
    const auto hp = [](double f, int n)
    { return butterworthDb(f, n, true); };
    return {
        {{lowPass, butterworthRes, 12, "low-pass 12 dB"},
         {{100, lp(100, 1), 0.05, "passband"}, {1000, -3.01, 0.05, "cutoff"}, {4000, lp(4000, 1), 0.1, "two octaves up"}, {10000, lp(10000, 1), 0.1, "a decade up"}}},
        {{lowPass, butterworthRes, 48, "low-pass 48 dB"},
         {{300, lp(300, 4), 0.05, "passband"}, {1000, -3.01, 0.05, "cutoff"}, {1500, lp(1500, 4), 0.1, "half an octave up"}, {2500, lp(2500, 4), 0.2, "stopband"}}},
        {{lowPass, butterworthRes, 96, "low-pass 96 dB"},
         {{500, lp(500, 8), 0.05, "passband"}, {1000, -3.01, 0.05, "cutoff"}, {1300, lp(1300, 8), 0.2, "stopband"}}},
        {{lowPass, butterworthRes, 18, "low-pass 18 dB (one and a half stages)"},
         {{100, 0.0, 0.05, "passband"}, {1000, noExpectation, 0, "cutoff"}, {5000, noExpectation, 0, "stopband"}}},
        {{highPass, butterworthRes, 24, "high-pass 24 dB"},
         {{250, hp(250, 2), 0.1, "two octaves down"}, {1000, -3.01, 0.05, "cutoff"}, {8000, hp(8000, 2), 0.05, "passband"}}},
        {{highPass, butterworthRes, 96, "high-pass 96 dB"},
         {{800, hp(800, 8), 0.2, "stopband"}, {1000, -3.01, 0.05, "cutoff"}, {3000, hp(3000, 8), 0.05, "passband"}}},
        {{bandPass, butterworthRes, 12, "band-pass 12 dB"},
         {{1000, 0.0, 0.05, "unity at the cutoff"}, {250, noExpectation, 0, "below"}, {4000, noExpectation, 0, "above"}}},
        {{bandPass, 5.0f, 36, "band-pass 36 dB, resonant"},
         {{1000, noExpectation, 0, "cutoff"}, {700, noExpectation, 0, "below"}, {1400, noExpectation, 0, "above"}}},
        {{notch, butterworthRes, 12, "notch 12 dB"},
         {{50, 0.0, 0.05, "far below"}, {500, noExpectation, 0, "an octave down"}, {2000, noExpectation, 0, "an octave up"}, {15000, 0.0, 0.1, "far above"}}},
        {{lowShelf, 12.0f, 96, "low shelf +12 dB, one stage"},
         {{20, 12.0, 0.05, "shelf"}, {1000, noExpectation, 0, "cutoff"}, {18000, 0.0, 0.05, "above"}}},
        {{lowShelf, 12.0f, 12, "low shelf +12 dB, eight stages"},
         {{20, 12.0, 0.1, "shelf"}, {1000, noExpectation, 0, "cutoff"}, {18000, 0.0, 0.05, "above"}}},
        {{highShelf, -12.0f, 96, "high shelf -12 dB, one stage"},
         {{20, 0.0, 0.05, "below"}, {1000, noExpectation, 0, "cutoff"}, {18000, -12.0, 0.1, "shelf"}}},
        {{highShelf, 9.0f, 48, "high shelf +9 dB, four stages"},
         {{20, 0.0, 0.05, "below"}, {1500, noExpectation, 0, "transition"}, {18000, 9.0, 0.1, "shelf"}}},
        {{peak, 12.0f, 12, "peak +12 dB, Q 0.707"},
         {{1000, 12.0, 0.02, "top of the bell"}, {20, 0.0, 0.05, "far below"}, {3000, noExpectation, 0, "flank"}}},
        {{peak, -12.0f, 96, "peak -12 dB, Q 10"},
         {{1000, -12.0, 0.02, "bottom of the dip"}, {950, noExpectation, 0, "flank"}, {500, noExpectation, 0, "outside"}}},
        {{unlistedLowPass, butterworthRes, 24, "type 8 acts as low-pass"},
         {{100, 0.0, 0.05, "passband"}, {1000, -3.01, 0.05, "cutoff"}, {4000, lp(4000, 2), 0.1, "stopband"}}},
        {{morphLpBpHp, butterworthRes, 12, "type 9: half low-pass, band-pass, half high-pass"},
         {{20, -6.02, 0.05, "far below"}, {1000, 0.0, 0.05, "cutoff"}, {18000, -6.02, 0.1, "far above"}}},
        {{morphLpNotchHp, butterworthRes, 12, "type 10: low-pass plus high-pass"},
         {{50, 0.0, 0.05, "far below"}, {2000, noExpectation, 0, "an octave up"}}},
        {{morphLsPeakHs, 6.0f, 48, "type 11: all three shelves, a flat gain"},
         {{20, 6.0, 0.05, "low"}, {1000, 6.0, 0.05, "cutoff"}, {18000, 6.0, 0.05, "high"}}},
    };
}

// The order matters. forceFullUpdate comes before setFilterParams so that the slow controls act in
// that single call instead of up to 64 calls later, and the type comes first because it decides
// how the controls are read. The closing reset lets a test configure the same model again for
// another setting.
template <typename Model>
void configure(Model& model, const Setting& setting, float spreadPercent = 0.0f)
{
    model.prepare({rate, 512, 1});
    model.setFilterType(setting.type);
    model.forceFullUpdate();
    model.setFilterParams(cutoffHz, setting.res, spreadPercent, setting.slope);
    model.reset();
}

// The fixture is empty because each test builds its own models. A type added to the list below
// needs the same interface as the other two, including the stage getters.
template <typename Model>
class StateVariableCascadeTest : public ::testing::Test
{
};

using CascadeModels = ::testing::Types<LinearSVF, CleanSVF>;
TYPED_TEST_SUITE(StateVariableCascadeTest, CascadeModels);
} // namespace

TYPED_TEST(StateVariableCascadeTest, MagnitudeAnswerAgreesWithTheFilteredSineForEveryType)
{
    for (const auto& c : magnitudeCases())
    {
        for (const auto& row : c.rows)
        {
            SCOPED_TRACE(std::string(c.setting.name) + ", " + row.label + " (" + std::to_string((int) row.frequency) + " Hz)");
            // A new model for each row keeps the ringing of one test sine out of the next
            // measurement.
            TypeParam model;
            configure(model, c.setting);
            const double answeredDb = toDb(model.getMagnitudeForFrequency((float) row.frequency, (float) rate));
            const double measuredDb = toDb(measuredGain(model, row.frequency));

            EXPECT_NEAR(answeredDb, measuredDb, 0.1);
            if (!std::isnan(row.expectedDb))
                EXPECT_NEAR(answeredDb, row.expectedDb, row.toleranceDb);
        }
    }
}

// A null is judged by gain and not in dB: an exact zero would read -600 dB beside a measured
// residue of perhaps -150 dB, though both are good nulls. The limits are -80 dB for the answer and
// -60 dB for the filtered sine. The band-pass part shows that resonance leaves the gain at the
// cutoff at one.
TYPED_TEST(StateVariableCascadeTest, NotchAndBandPassAtTheCutoff)
{
    TypeParam model;
    configure(model, {notch, butterworthRes, 12, "notch"});
    EXPECT_LT(model.getMagnitudeForFrequency(cutoffHz, (float) rate), 1.0e-4f);
    EXPECT_LT(measuredGain(model, cutoffHz), 1.0e-3);

    configure(model, {bandPass, 3.0f, 12, "band-pass"});
    EXPECT_NEAR(model.getMagnitudeForFrequency(cutoffHz, (float) rate), 1.0f, 1.0e-4f);
}

TYPED_TEST(StateVariableCascadeTest, SlopeSetsStageCountWeightsAndButterworthQs)
{
    FilterMath::ButterworthQTable table;
    table.fill();
    TypeParam model;

    configure(model, {lowPass, butterworthRes, 12, ""});
    EXPECT_EQ(model.getActiveStageCount(), 1);
    EXPECT_NEAR(model.getStageQ(0), 0.7071068f, 1.0e-6f);
    EXPECT_NEAR(model.getStageWeight(0), 1.0f, 1.0e-5f);

    configure(model, {lowPass, butterworthRes, 96, ""});
    EXPECT_EQ(model.getActiveStageCount(), 8);
    for (int i = 0; i < 8; ++i)
    {
        // The row of the table is the number of sections and the column the stage, so this fixes
        // the order of the Qs along the cascade as well as their values.
        EXPECT_NEAR(model.getStageQ(i), table.q[8][i], 1.0e-5f) << i;
        EXPECT_NEAR(model.getStageWeight(i), 1.0f, 1.0e-5f) << i;
    }

    // 18 / 12 = 1.5 stages: the first runs in full and the second at weight 0.5. The first stage's
    // Q lies halfway between its values for one and two sections, (0.7071 + 0.5412) / 2 = 0.6242.
    configure(model, {lowPass, butterworthRes, 18, ""});
    EXPECT_EQ(model.getActiveStageCount(), 2);
    EXPECT_NEAR(model.getStageWeight(1), 0.5f, 1.0e-5f);
    EXPECT_NEAR(model.getStageQ(0), 0.5f * (0.7071068f + 0.5411961f), 1.0e-5f);
    // The added partial stage takes its Q from the two-section row.
    EXPECT_NEAR(model.getStageQ(1), 1.3065630f, 1.0e-5f);

    configure(model, {lowShelf, 6.0f, 96, ""});
    EXPECT_EQ(model.getActiveStageCount(), 1);
    // The last of the eight stages has a weight of 1/8. The magnitude table reaches +12 dB with
    // this same slope, so the stages share the boost and do not each add all of it.
    configure(model, {lowShelf, 6.0f, 12, ""});
    EXPECT_EQ(model.getActiveStageCount(), 8);
    EXPECT_NEAR(model.getStageWeight(7), 0.125f, 1.0e-5f);

    configure(model, {peak, 6.0f, 96, ""});
    EXPECT_EQ(model.getActiveStageCount(), 1);
}

TYPED_TEST(StateVariableCascadeTest, CutoffIsClampedToTheUsableRange)
{
    TypeParam model;
    model.prepare({44100.0, 512, 1});
    model.setFilterType(lowPass);
    model.setFilterParams(5.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_FLOAT_EQ(model.getEffectiveCutoff(), 20.0f);
    model.setFilterParams(30000.0f, 0.707f, 0.0f, 12.0f);
    // The upper limit follows the sample rate: 0.49 * 44100 = 21609 Hz, just under half the rate.
    EXPECT_FLOAT_EQ(model.getEffectiveCutoff(), 21609.0f);
}

TYPED_TEST(StateVariableCascadeTest, SlowControlsActWithinSixtyFourCallsCutoffAtOnce)
{
    TypeParam model;
    configure(model, {lowPass, butterworthRes, 12, ""});
    const float before = model.getMagnitudeForFrequency(4000.0f, (float) rate);

    model.setFilterParams(cutoffHz, butterworthRes, 0.0f, 96.0f);
    // The call above already counts as the first. The same values are passed each time, so it is
    // the number of calls and not a change that brings the slope in. The cap of 100 ends the loop
    // if the update never comes.
    int calls = 1;
    while (model.getActiveStageCount() != 8 && calls < 100)
    {
        model.setFilterParams(cutoffHz, butterworthRes, 0.0f, 96.0f);
        ++calls;
    }
    EXPECT_LE(calls, 64);
    // Going from one stage to eight takes the level at 4000 Hz from about -24 dB to about -196 dB.
    EXPECT_LT(model.getMagnitudeForFrequency(4000.0f, (float) rate), before);

    model.setFilterParams(2000.0f, butterworthRes, 0.0f, 96.0f);
    EXPECT_FLOAT_EQ(model.getEffectiveCutoff(), 2000.0f);
}

TYPED_TEST(StateVariableCascadeTest, TypeChangeActsFromTheNextSampleWithoutNewControls)
{
    for (const FilterType to : {highPass, bandPass, peak, lowShelf})
    {
        TypeParam model;
        // The stored 6.0 is a resonance for the low-pass but a boost in dB for the peak and shelf
        // types. The type change therefore has to read the old controls anew, without another
        // setFilterParams call.
        configure(model, {lowPass, 6.0f, 12, ""});
        std::vector<float> block(4800, 0.0f);
        // A fixed seed gives the same noise on each run, so a failure can be repeated.
        juce::Random random(7);
        for (auto& x : block)
            x = random.nextFloat() - 0.5f;
        auto reference = block;

        model.processBlock(block.data(), 2400);
        model.setFilterType(to);
        model.processBlock(block.data() + 2400, 2400);

        // A fresh model of the new type, given the same controls, runs the same coefficients.
        TypeParam fresh;
        configure(fresh, {to, 6.0f, 12, ""});
        EXPECT_NEAR(model.getMagnitudeForFrequency(300.0f, (float) rate), fresh.getMagnitudeForFrequency(300.0f, (float) rate), 1.0e-5f) << (int) to;
        EXPECT_NE(block[2400], reference[2400]);
    }
}

TYPED_TEST(StateVariableCascadeTest, NonFiniteAndOutOfRangeControlsStayBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::array<float, 4>> controls{
        {nan, nan, nan, nan}, {inf, inf, inf, inf}, {-inf, -inf, -inf, -inf}, {1.0e9f, 1.0e9f, 1.0e9f, 1.0e9f}, {-5.0f, -100.0f, -50.0f, -12.0f}, {20.0f, 10.0f, 100.0f, 96.0f}, {20000.0f, 10.0f, 100.0f, 1.0f}};
    // The types are cast from plain numbers, so the sweep also takes in 12, one above the highest
    // number in the magnitude table's labels.
    for (int type = 0; type <= 12; ++type)
        for (const auto& c : controls)
        {
            TypeParam model;
            model.prepare({rate, 512, 1});
            model.setFilterType((FilterType) type);
            // Each model gets a single setFilterParams call, so the full update is requested
            // first; otherwise the slow controls might not have taken in the bad values yet.
            model.forceFullUpdate();
            model.setFilterParams(c[0], c[1], c[2], c[3]);
            juce::Random random(3);
            std::vector<float> block(512);
            float peakOut = 0.0f;
            for (int b = 0; b < 40; ++b)
            {
                for (auto& x : block)
                    x = random.nextFloat() - 0.5f;
                model.processBlock(block.data(), 512);
                for (const float y : block)
                {
                    // This check has to come before the peak: std::max keeps its first argument
                    // when the second is NaN, so peakOut alone would hide a NaN.
                    ASSERT_TRUE(std::isfinite(y)) << type;
                    peakOut = std::max(peakOut, std::abs(y));
                }
            }
            EXPECT_LT(peakOut, 1000.0f) << type;
            EXPECT_TRUE(std::isfinite(model.getMagnitudeForFrequency(1000.0f, (float) rate))) << type;
        }
}

TYPED_TEST(StateVariableCascadeTest, NonFiniteInputResetsTheStateAndNeverComesOut)
{
    TypeParam model;
    configure(model, {lowPass, butterworthRes, 48, ""});
    std::vector<float> block(512, 0.5f);
    block[100] = std::numeric_limits<float>::quiet_NaN();
    block[300] = std::numeric_limits<float>::infinity();
    model.processBlock(block.data(), 512);
    for (const float y : block)
        EXPECT_TRUE(std::isfinite(y));
    // The output for the NaN sample itself must be exactly zero, not merely finite.
    EXPECT_EQ(block[100], 0.0f);

    EXPECT_TRUE(std::isfinite(model.processSample(std::numeric_limits<float>::quiet_NaN())));
    // Back to filtering: DC settles at unity through the low-pass.
    float y = 0.0f;
    // 4800 samples are 100 ms, or a hundred periods of the 1000 Hz cutoff, enough for the constant
    // input to settle after the restart.
    for (int i = 0; i < 4800; ++i)
        y = model.processSample(0.5f);
    EXPECT_NEAR(y, 0.5f, 1.0e-3f);
}

TYPED_TEST(StateVariableCascadeTest, LongSilenceAfterNoiseNeverGoesDenormal)
{
    const Setting settings[]{{lowPass, butterworthRes, 96, ""}, {peak, 12.0f, 12, ""}, {highShelf, -12.0f, 48, ""}};
    for (const auto& setting : settings)
        for (const float cutoff : {20.0f, 1000.0f, 18000.0f})
        {
            SCOPED_TRACE(juce::String((int) setting.type) + " at " + juce::String(cutoff) + " Hz");
            TypeParam model;
            model.prepare({rate, 512, 1});
            model.setFilterType(setting.type);
            model.setFilterParams(cutoff, setting.res, 0.0f, setting.slope);
            std::vector<float> block(512);
            juce::Random random(11);
            for (int b = 0; b < 100; ++b)
            {
                for (auto& x : block)
                    x = 2.0f * random.nextFloat() - 1.0f;
                model.processBlock(block.data(), 512);
            }

            // Run without the audio thread's flush-to-zero mode: the model alone keeps out of the
            // denormal range.
            int subnormals = 0;
            // Ten seconds of silence, 480000 / 512 rounded down to 937 blocks. The 20 Hz cutoff
            // needs the most time, since its tail decays slowest.
            const int silentBlocks = (int) (10.0 * rate) / 512;
            for (int b = 0; b < silentBlocks; ++b)
            {
                // The buffer holds the previous output after each call, so it must be cleared
                // again or the filter would be fed its own tail.
                std::fill(block.begin(), block.end(), 0.0f);
                model.processBlock(block.data(), 512);
                for (const float y : block)
                    subnormals += std::fpclassify(y) == FP_SUBNORMAL ? 1 : 0;
            }
            EXPECT_EQ(subnormals, 0);
            // Shows that the tail has died away, to below -200 dB, so a count of zero does not
            // come from a filter still ringing at normal levels.
            EXPECT_LT(std::abs(block.back()), 1.0e-10f);
        }
}

TEST(LinearSVF, MagnitudeShowsTheCentreResponseAndChannelsSpreadHalfAnOctave)
{
    // At 100 % spread the two channels move half an octave each way, so 1000 Hz becomes 707.1 Hz
    // and 1414.2 Hz. channelPosition is set before configure so that the setFilterParams call in
    // there already sees it.
    LinearSVF display, firstChannel, secondChannel;
    secondChannel.channelPosition = 1.0f;
    for (auto* model : {&display, &firstChannel, &secondChannel})
        configure(*model, {bandPass, butterworthRes, 12, ""}, 100.0f);

    // The query leaves the spread out: unity at the cutoff itself.
    EXPECT_NEAR(display.getMagnitudeForFrequency(cutoffHz, (float) rate), 1.0f, 1.0e-4f);
    EXPECT_NEAR(firstChannel.getEffectiveCutoff(), cutoffHz / std::sqrt(2.0f), 0.01f);
    EXPECT_NEAR(secondChannel.getEffectiveCutoff(), cutoffHz * std::sqrt(2.0f), 0.01f);
    EXPECT_NEAR(measuredGain(firstChannel, cutoffHz / std::sqrt(2.0)), 1.0, 1.0e-3);
    EXPECT_NEAR(measuredGain(secondChannel, cutoffHz * std::sqrt(2.0)), 1.0, 1.0e-3);
}

// The tooltips are compared as whole strings, so any change of wording in the model has to be
// repeated here. Index 1 changes its name with the type, while index 2 is Spread for the low-pass.
TEST(LinearSVF, DescribesSpreadInBothSets)
{
    LinearSVF model;
    EXPECT_EQ(model.getParamMetaForType(1, peak).name, "Boost");
    EXPECT_EQ(model.getParamMetaForType(1, peak).units, "dB");
    EXPECT_EQ(model.getParamMetaForType(1, lowPass).name, "Res");
    EXPECT_EQ(model.getParamMetaForType(2, lowPass).name, "Spread");
    EXPECT_EQ(model.getParamMetaForType(2, highShelf).tooltip, "Spread\nStereo filter spread for the shelving filter.");
    EXPECT_EQ(model.getParamMetaForType(3, morphLpBpHp).tooltip,
              "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.");
}

TEST(LinearSVF, SlopeSetsTheStopbandAtTenKilohertz)
{
    LinearSVF model;
    model.prepare({44100.0, 512, 1});
    model.setFilterType(lowPass);
    model.forceFullUpdate();
    model.setFilterParams(1000.0f, 0.707f, 0.0f, 12.0f);
    // On the bilinear axis 10 kHz lies at about 12.1 times the cutoff, so one section gives about
    // 1 / 12.1^2 = 0.0068. Eight sections raise that to the eighth power, around 5e-18, far below
    // the limit used further down.
    EXPECT_NEAR(model.getMagnitudeForFrequency(10000.0f, 44100.0f), 0.0068f, 0.0003f);
    model.forceFullUpdate();
    model.setFilterParams(1000.0f, 0.707f, 0.0f, 96.0f);
    EXPECT_LT(model.getMagnitudeForFrequency(10000.0f, 44100.0f), 1.0e-15f);
    // A sample rate of zero has no frequency axis; the query then answers with unity gain.
    EXPECT_EQ(model.getMagnitudeForFrequency(1000.0f, 0.0f), 1.0f);
}

TEST(LinearSVF, SineGainAtTheHostSettingsMatchesTheMagnitudeAnswer)
{
    struct SineCase
    {
        float drive, order, frequency, tolerance;
    };
    const SineCase cases[]{{1, 1, 50, 0.15f}, {1, 1, 100, 0.2f}, {1, 1, 250, 0.15f}, {1, 1, 1000, 0.15f}, {1, 1, 4000, 0.2f}, {1, 1, 5000, 0.15f}, {1, 1, 8000, 0.2f}, {3, 1, 100, 0.2f}, {3, 1, 8000, 0.2f}, {1, 2, 250, 0.15f}, {1, 2, 4000, 0.2f}};

    for (const auto& c : cases)
    {
        LinearSVF model;
        model.prepare({44100.0, 8192, 1});
        model.setFilterType(lowPass);
        model.forceFullUpdate();
        // The third and fourth controls receive drive and order here; in this model those slots
        // are the spread and the slope.
        model.setFilterParams(1000.0f, 0.707f, c.drive, c.order);
        std::vector<float> buffer(8192);
        for (int k = 0; k < 8192; ++k)
            buffer[(size_t) k] = (float) std::sin(juce::MathConstants<double>::twoPi * c.frequency * k / 44100.0);
        model.processBlock(buffer.data(), 8192);

        double sum = 0;
        // The first half of the buffer is left to the transient. At 50 Hz the second half holds
        // about 4.6 periods, and an RMS over a broken period is slightly off, which is one reason
        // for relative tolerances of 15 to 20 %.
        for (int k = 4096; k < 8192; ++k)
            sum += (double) buffer[(size_t) k] * buffer[(size_t) k];
        const double rms = std::sqrt(sum / 4096.0);
        // The input sine has amplitude 1, so its RMS is 0.7071 and the gain scales that. The error
        // is relative, except when the expected level is almost zero and the division would blow
        // it up.
        const double expected = 0.7071 * model.getMagnitudeForFrequency(c.frequency, 44100.0f);
        const double error = expected < 1.0e-10 ? std::abs(rms - expected) : std::abs(rms - expected) / expected;
        EXPECT_LT(error, c.tolerance) << c.frequency << " Hz, drive " << c.drive << ", order " << c.order;
    }
}
