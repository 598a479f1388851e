/*
 * Checks a ladder filter whose feedback is offset by a make-up gain, through its magnitude query,
 * measured sines and the values its controls map to. Slope or shape sets a pole count that may be
 * fractional, and resonance sets the feedback amount. The remaining tests cover a type that
 * bypasses the ladder, a zero sample rate and extreme settings.
 */
#include "FilterModelChecks.h"

#include "dsp/filters/ModernLadderFilter.h"

using namespace filtercheck;

namespace
{
// Normal set: cutoff Hz, res 0..10, drive %, slope 12..48 dB. Shelf set: cutoff, boost dB,
// drive %, shape %.
const ResponseRow responseRows[] = {
    {lowPass, {1000, 0.707f, 0, 12}, 100, 0.2, "LP 1 pole, pass band"},
    {lowPass, {1000, 0.707f, 0, 12}, 1000, 0.2, "LP 1 pole, cutoff"},
    {lowPass, {1000, 10.0f, 0, 48}, 100, 0.3, "LP 4 poles, full resonance, pass band"},
    {lowPass, {1000, 10.0f, 0, 48}, 1000, 0.5, "LP 4 poles, full resonance, cutoff"},
    {lowPass, {2000, 2.0f, 0, 18}, 6000, 0.3, "LP 1.5 poles"},
    {lowPass, {500, 0.707f, 25, 24}, 200, 0.3, "LP 2 poles with drive"},
    {highPass, {1000, 0.707f, 0, 48}, 300, 0.5, "HP 4 poles, stop band"},
    {highPass, {1000, 6.0f, 0, 24}, 1000, 0.3, "HP 2 poles, resonant cutoff"},
    {highPass, {1000, 0.707f, 0, 12}, 10000, 0.2, "HP 1 pole, pass band"},
    {bandPass, {1000, 0.707f, 0, 24}, 1000, 0.2, "BP 2 poles, centre"},
    {bandPass, {1000, 5.0f, 0, 48}, 2000, 0.4, "BP 4 poles, above"},
    {notch, {1000, 0.707f, 0, 48}, 1500, 0.3, "Notch 4 poles, flank (the centre is a true null now, judged by the type table)"},
    {lowShelf, {1000, 12.0f, 0, 0}, 50, 0.3, "LS +12 dB, below"},
    {lowShelf, {1000, 12.0f, 50, 50}, 1000, 0.3, "LS +12 dB with drive, cutoff"},
    {highShelf, {1000, -12.0f, 50, 50}, 12000, 0.3, "HS -12 dB, above"},
    {highShelf, {1000, 12.0f, 50, 100}, 100, 0.3, "HS +12 dB, below"},
    {peak, {1000, 9.0f, 50, 50}, 1000, 0.3, "Peak +9 dB, centre"},
    {peak, {1000, 9.0f, 50, 50}, 5000, 0.3, "Peak +9 dB, above"},
};
} // namespace

TEST(ModernLadderFilter, MagnitudeQueryAgreesWithAMeasuredSine)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<ModernLadderFilter>(row);
}

// Feedback of 3 divides the pass band by 1 + 3, from 0.75 to 0.1875, and the make-up factor of 4
// brings it back to 0.75. The sine at 50 Hz is far enough below the 1000 Hz cutoff to read the
// pass band.
TEST(ModernLadderFilter, MakeUpGainRestoresThePassBandAtFullResonance)
{
    // k = 3 at resonance 10; the (1 + k) make-up gain puts the low-pass pass band back at the
    // input stage's small-signal gain of 0.75.
    auto model = makeModel<ModernLadderFilter>(lowPass, {1000, 10.0f, 0, 48});
    EXPECT_NEAR(model->getFeedbackAmount(), 3.0, 1e-6);
    EXPECT_NEAR(measureGain(*model, 50.0), 0.75, 0.01);

    model->setFilterParams(1000, 0.707f, 0, 48);
    // Both feedback values fit 3 * (res / 10)^2: 0.0707 squared is about 0.0050, times 3 is
    // 0.0150. A linear map would give 0.21.
    EXPECT_NEAR(model->getFeedbackAmount(), 0.0150, 1e-4);
}

TEST(ModernLadderFilter, ControlsMapOntoPolesAndDrive)
{
    auto model = makeModel<ModernLadderFilter>(lowPass, {1000, 0.707f, 100, 30});
    EXPECT_FLOAT_EQ(model->getDriveGain(), 20.0f);
    // The slope divided by 12 is the pole count, so 30 gives 2.5.
    EXPECT_FLOAT_EQ(model->getPoleCount(), 2.5f);
    model->setFilterType(peak);
    model->setFilterParams(1000, -6.0f, 0, 50);
    // For shelf types the fourth control is the shape in percent: 50 lies halfway between 1 and 4
    // poles, which is 2.5 again.
    EXPECT_FLOAT_EQ(model->getPoleCount(), 2.5f);
    // -6 dB as a linear gain is 10^(-6/20), about 0.5012.
    EXPECT_NEAR(model->getShelfGain(), 0.5012f, 1e-3);
    EXPECT_EQ(model->getParamMetaForType(3, lowPass).maximum, 48.0f);
    EXPECT_EQ(model->getParamMetaForType(2, lowShelf).name, "Drive");
}

// The make-up gain still applies although no ladder output is mixed in. Drive is at 50 %, so the
// tight sample-by-sample match also shows that this path is not saturated.
TEST(ModernLadderFilter, MorphShelfTypeWithoutWeightsPassesTheInputWithMakeUpGain)
{
    auto model = makeModel<ModernLadderFilter>(morphLsPeakHs, {1000, 12.0f, 50, 50});
    const float makeUp = (float) (1.0 + model->getFeedbackAmount());
    std::vector<float> block(blockSize);
    for (int i = 0; i < blockSize; ++i)
        block[(size_t) i] = 0.3f * std::sin(0.05f * (float) i);
    // processBlock overwrites its buffer, so the input is copied first.
    auto input = block;
    model->processBlock(block.data(), blockSize);
    for (int i = 0; i < blockSize; ++i)
        EXPECT_NEAR(block[(size_t) i], input[(size_t) i] * makeUp, 1e-6f);
}

TEST(ModernLadderFilter, IgnoresANonPositiveSampleRate)
{
    auto model = makeModel<ModernLadderFilter>(lowPass, {1000, 0.707f, 0, 12});
    const float before = model->getMagnitudeForFrequency(1000.0f, (float) sampleRate);
    model->prepare({0.0, (juce::uint32) blockSize, 1});
    // Setting the controls again gives the model a chance to recompute with the rate of 0; an
    // unchanged response shows that the earlier rate stayed in force.
    model->setFilterParams(1000, 0.707f, 0, 12);
    EXPECT_FLOAT_EQ(model->getMagnitudeForFrequency(1000.0f, (float) sampleRate), before);
    // A query at rate 0 has no meaningful frequency axis and must answer with unity gain.
    EXPECT_FLOAT_EQ(model->getMagnitudeForFrequency(1000.0f, 0.0f), 1.0f);
}

TEST(ModernLadderFilter, StaysBoundedAtTheExtremes)
{
    // The bound has to leave room for the make-up gain, which reaches 4 at resonance 10.
    expectStableAtExtremes<ModernLadderFilter>(50.0f);
}
