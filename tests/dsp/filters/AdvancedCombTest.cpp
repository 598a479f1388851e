#include "FilterModelChecks.h"

#include "dsp/filters/AdvancedComb.h"

using namespace filtercheck;

namespace
{
// Normal set: cutoff Hz, tone % (feedback (tone / 100)^3 x 0.99), shape (a Q), tuning 0..10
// (notes 24..108; 5 is 369.99 Hz). Shelf set: the third control is the boost in dB.
constexpr Controls bright{8000.0f, 80.0f, 0.7071f, 5.0f};
constexpr Controls resonantLoop{2000.0f, 70.0f, 3.0f, 5.0f};

const ResponseRow responseRows[] = {
    {lowPass, bright, 370, 0.3, "LP, near the pitch"},
    {lowPass, bright, 740, 0.3, "LP, near the second harmonic"},
    {lowPass, bright, 555, 0.3, "LP, between"},
    {lowPass, bright, 12000, 0.5, "LP, above the loop cutoff"},
    {lowPass, resonantLoop, 2000, 0.5, "LP with a resonant loop filter"},
    {highPass, {300.0f, 80.0f, 0.7071f, 5.0f}, 1110, 0.3, "HP"},
    {highPass, {300.0f, 80.0f, 0.7071f, 5.0f}, 100, 0.5, "HP, stop band"},
    {bandPass, {1500.0f, 90.0f, 2.0f, 5.0f}, 1480, 0.5, "BP"},
    {notch, bright, 1110, 0.3, "Notch"},
    {lowShelf, {1000.0f, 80.0f, 6.0f, 5.0f}, 370, 0.3, "LS +6 dB"},
    {highShelf, {1000.0f, 80.0f, -6.0f, 5.0f}, 5000, 0.3, "HS -6 dB"},
    {peak, {1000.0f, 60.0f, 12.0f, 5.0f}, 1000, 0.5, "Peak +12 dB"},
};
} // namespace

TEST(AdvancedComb, MagnitudeQueryAgreesWithAMeasuredSine)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<AdvancedComb>(row);
}

TEST(AdvancedComb, PeaksAtTheTunedPitchAndItsHarmonics)
{
    for (const float tuning : {4.0f, 5.0f})
    {
        auto model = makeModel<AdvancedComb>(lowPass, {12000.0f, 90.0f, 0.7071f, tuning});
        const double pitch = model->getPitch();
        for (int n = 1; n <= 3; ++n)
        {
            const double atHarmonic = toDb(measureGain(*model, n * pitch));
            const double between = toDb(measureGain(*model, (n + 0.5) * pitch));
            EXPECT_GT(atHarmonic, between + 12.0) << pitch << " Hz, harmonic " << n;
        }
    }
}

TEST(AdvancedComb, TuningMapsOntoNotes24To108)
{
    auto model = makeModel<AdvancedComb>(lowPass, {1000.0f, 66.0f, 1.0f, 0.0f});
    EXPECT_NEAR(model->getPitch(), 32.70f, 0.01f);
    model->setFilterParams(1000.0f, 66.0f, 1.0f, 5.0f);
    EXPECT_NEAR(model->getPitch(), 369.99f, 0.01f);
    model->setFilterParams(1000.0f, 66.0f, 1.0f, 10.0f);
    EXPECT_NEAR(model->getPitch(), 4186.0f, 0.1f);
    model->setFilterParams(1000.0f, 66.0f, 1.0f, -1.0f);
    EXPECT_NEAR(model->getPitch(), 32.70f, 0.01f);
}

TEST(AdvancedComb, FeedbackIsLimitedByTheLoopFiltersPeakGain)
{
    auto model = makeModel<AdvancedComb>(lowPass, {1000.0f, 100.0f, 0.7071f, 5.0f});
    EXPECT_FLOAT_EQ(model->getRequestedFeedback(), 0.99f);
    EXPECT_NEAR(model->getLimitedFeedback(), 0.99f, 1e-4f);

    // Shape 10 is Q 10: the low-pass peaks at about 10, so the feedback is held near 0.099.
    model->setFilterParams(1000.0f, 100.0f, 10.0f, 5.0f);
    EXPECT_NEAR(model->getLimitedFeedback(), 0.099f, 1e-3f);
    model->setFilterType(bandPass);
    model->setFilterParams(1000.0f, 100.0f, 10.0f, 5.0f);
    EXPECT_NEAR(model->getLimitedFeedback(), 0.099f, 1e-6f);

    // A peak boost of +12 dB at the Butterworth damping peaks at 1 + (A - 1) / k.
    model->setFilterType(peak);
    model->setFilterParams(1000.0f, 100.0f, 12.0f, 5.0f);
    EXPECT_NEAR(model->getLoopPeakGain(), 1.0 + (std::pow(10.0, 0.6) - 1.0) / std::sqrt(2.0), 1e-3);
}

TEST(AdvancedComb, RingingDiesAwayAtFullToneForEveryShape)
{
    // With Q between 1/√2 and a few the low-pass peaks above 1/k; the limit must still keep the
    // loop gain below 1, so after the input stops the comb falls silent.
    for (const float q : {0.7071f, 1.0f, 1.5f, 3.0f, 10.0f})
        for (const int type : {lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak})
        {
            SCOPED_TRACE(testing::Message() << "Q " << q << ", type " << type);
            const float third = usesShelfControls(type) ? 24.0f : q;
            auto model = makeModel<AdvancedComb>(type, {1000.0f, 100.0f, third, 5.0f});
            juce::Random random(7);
            std::vector<float> block(blockSize);
            float lastPeak = 0.0f;
            for (int b = 0; b < 400; ++b)
            {
                for (auto& x : block)
                    x = b < 20 ? 0.5f * (2.0f * random.nextFloat() - 1.0f) : 0.0f;
                model->processBlock(block.data(), blockSize);
                if (b >= 390)
                    for (const float y : block)
                        lastPeak = std::max(lastPeak, std::abs(y));
            }
            EXPECT_LT(lastPeak, 1.0e-3f);
        }
}

TEST(AdvancedComb, ControlDescriptions)
{
    AdvancedComb model;
    EXPECT_EQ(model.getParamMetaForType(1, lowPass).name, "Tone");
    EXPECT_FLOAT_EQ(model.getParamMetaForType(1, lowPass).defaultValue, 66.0f);
    EXPECT_EQ(model.getParamMetaForType(2, lowPass).name, "Shape");
    EXPECT_FLOAT_EQ(model.getParamMetaForType(2, lowPass).minimum, 0.01f);
    EXPECT_EQ(model.getParamMetaForType(2, highShelf).name, "Boost");
    EXPECT_EQ(model.getParamMetaForType(3, peak).name, "Tuning");
    EXPECT_EQ(model.getParamMetaForType(3, peak).tooltip, "Tuning\nFine-tunes the pitch of the comb resonators.");
}

TEST(AdvancedComb, StaysBoundedAtTheExtremes)
{
    // The loop signal is held within ±2 before the DC blocker, which may overshoot on a square.
    expectStableAtExtremes<AdvancedComb>(8.0f);
}
