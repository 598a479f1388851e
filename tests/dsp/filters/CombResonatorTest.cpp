/*
 * Tests a comb resonator in two ways: by its sound, measured with sines and with an impulse left
 * to ring, and by the loop values it derives from its controls. The measured gain is also set
 * against the model's own magnitude query, so the drawn curve and the audio cannot drift apart
 * unnoticed. Models for the audio and loop tests come from a shared helper that takes the type,
 * the four controls and optionally a rate.
 */
#include "FilterModelChecks.h"

#include "dsp/filters/CombResonator.h"

using namespace filtercheck;

namespace
{
// Normal set: pitch Hz, res 0.1..20 (feedback 0..0.999), drive % (input gain drive / 10),
// brightness %.
constexpr Controls ringing{440.0f, 14.0f, 10.0f, 100.0f}; // feedback about 0.7, input gain 1
constexpr Controls dark{440.0f, 14.0f, 30.0f, 50.0f};     // damping at about 632 Hz, input gain 3

// The frequencies are chosen against the 440 Hz pitch: 660 is 1.5 times it and 1540 is 3.5 times
// it, both midway between harmonics, while 2640 is the sixth harmonic, well above the dark
// setting's damping.
const ResponseRow responseRows[] = {
    {lowPass, ringing, 440, 0.3, "pitch"},
    {lowPass, ringing, 880, 0.3, "second harmonic"},
    {lowPass, ringing, 1320, 0.3, "third harmonic"},
    {lowPass, ringing, 660, 0.3, "between the first two harmonics"},
    {lowPass, ringing, 3000, 0.3, "high up"},
    {lowPass, dark, 440, 0.3, "dark, pitch"},
    {lowPass, dark, 1540, 0.3, "dark, between harmonics"},
    {lowPass, dark, 2640, 0.3, "dark, sixth harmonic"},
    {lowPass, {100.0f, 18.0f, 10.0f, 100.0f}, 100, 0.5, "low pitch, strong feedback"},
    {highPass, ringing, 880, 0.3, "the type does not change the comb"},
    {lowShelf, {440.0f, 0.0f, 10.0f, 100.0f}, 440, 0.3, "shelf set: boost 0 dB is feedback 0.5"},
    {peak, {440.0f, -24.0f, 10.0f, 100.0f}, 660, 0.2, "shelf set: boost -24 dB is no feedback"},
};
} // namespace

TEST(CombResonator, MagnitudeQueryAgreesWithAMeasuredSine)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<CombResonator>(row);
}

TEST(CombResonator, PeaksAtThePitchAndItsHarmonics)
{
    for (const float pitch : {220.0f, 440.0f, 1000.0f})
    {
        auto model = makeModel<CombResonator>(lowPass, {pitch, 14.0f, 10.0f, 100.0f});
        for (int n = 1; n <= 3; ++n)
        {
            const double atHarmonic = toDb(measureGain(*model, n * pitch));
            const double between = toDb(measureGain(*model, (n + 0.5) * pitch));
            // With feedback g near 0.7 an undamped comb has (1 + g) / (1 - g), about 5.7 or 15 dB,
            // between peak and trough. The 12 dB limit leaves some 3 dB for the damping in the
            // loop.
            EXPECT_GT(atHarmonic, between + 12.0) << pitch << " Hz, harmonic " << n;
            const float query = model->getMagnitudeForFrequency(n * pitch, (float) sampleRate);
            EXPECT_GT(toDb(query), toDb(model->getMagnitudeForFrequency((n + 0.5f) * pitch, (float) sampleRate)) + 12.0);
        }
    }
}

TEST(CombResonator, PeriodFeedbackAndDampingFollowTheControls)
{
    auto model = makeModel<CombResonator>(lowPass, {440.0f, 1.0f, 50.0f, 100.0f}, 44100.0);
    // The period is in samples: 44100 / 440 = 100.227.
    EXPECT_NEAR(model->getPeriod(), 100.227f, 1e-3f);
    // Full brightness is held to 0.45 of the rate, here 19845 Hz.
    EXPECT_NEAR(model->getDampingFrequency(), 0.45f * 44100.0f, 0.5f);
    // The damping filter delays the loop too, so the read delay is shortened by that amount;
    // otherwise a round trip would exceed the period and the pitch would come out flat.
    EXPECT_NEAR(model->getReadDelay(), model->getPeriod() - model->getDampingDelay(), 1e-4f);
    EXPECT_GT(model->getDampingDelay(), 0.3f);
    EXPECT_FLOAT_EQ(model->getInputGain(), 5.0f);

    model->setFilterParams(440.0f, 0.1f, 50.0f, 100.0f);
    EXPECT_FLOAT_EQ(model->getFeedback(), 0.0f);
    model->setFilterParams(440.0f, 20.0f, 50.0f, 100.0f);
    EXPECT_FLOAT_EQ(model->getFeedback(), 0.999f);
    model->setFilterParams(440.0f, 20.0f, 0.0f, 0.0f);
    // Zero drive leaves an input gain of 0.1, not silence.
    EXPECT_FLOAT_EQ(model->getInputGain(), 0.1f);
    EXPECT_FLOAT_EQ(model->getDampingFrequency(), 20.0f);

    model->setFilterParams(5.0f, 1.0f, 50.0f, 100.0f);
    EXPECT_FLOAT_EQ(model->getPitch(), 20.0f);
    model->setFilterParams(30000.0f, 1.0f, 50.0f, 100.0f);
    // Pitch is clamped at both ends: 5 Hz becomes 20 Hz and 30000 Hz becomes 19845 Hz.
    EXPECT_FLOAT_EQ(model->getPitch(), 0.45f * 44100.0f);
}

TEST(CombResonator, LargePitchJumpsRestartSilentWhileSmallOnesGlide)
{
    // Excite the comb, then change the pitch with no input: a 6 % step or less keeps it ringing,
    // a larger one clears the loop.
    const auto ringOut = [](float to)
    {
        // Resonance 19 puts the feedback near 0.95, so the impulse is still ringing when the
        // second, silent block starts.
        auto model = makeModel<CombResonator>(lowPass, {440.0f, 19.0f, 10.0f, 100.0f}, 44100.0);
        std::vector<float> block(blockSize, 0.0f);
        block[0] = 1.0f;
        model->processBlock(block.data(), blockSize);
        model->setFilterParams(to, 19.0f, 10.0f, 100.0f);
        std::fill(block.begin(), block.end(), 0.0f);
        model->processBlock(block.data(), blockSize);
        float peak = 0.0f;
        for (const float y : block)
            peak = std::max(peak, std::abs(y));
        return peak;
    };
    // 440 to 450 Hz is a step of about 2.3 %, 440 to 500 Hz one of about 13.6 %, so they fall on
    // either side of the limit.
    EXPECT_GT(ringOut(450.0f), 0.1f);
    // Only the DC blocker's last breath is left.
    EXPECT_LT(ringOut(500.0f), 0.01f);
}

TEST(CombResonator, ControlDescriptions)
{
    CombResonator model;
    EXPECT_FLOAT_EQ(model.getParamMetaForType(0, lowPass).defaultValue, 440.0f);
    EXPECT_EQ(model.getParamMetaForType(0, lowPass).tooltip, "Cutoff Frequency\nDetermines the fundamental pitch of the comb resonator.");
    EXPECT_FLOAT_EQ(model.getParamMetaForType(1, lowPass).maximum, 20.0f);
    EXPECT_EQ(model.getParamMetaForType(1, peak).name, "Boost");
    EXPECT_EQ(model.getParamMetaForType(2, lowShelf).name, "Shape");
    EXPECT_EQ(model.getParamMetaForType(3, highPass).name, "Brightness");
    EXPECT_FLOAT_EQ(model.getParamMetaForType(3, highPass).defaultValue, 100.0f);
}

// At the top feedback of 0.999 an undamped loop can build up by 1 / (1 - 0.999), about 1000 times,
// so the bound rests on the saturator and not on the loop.
TEST(CombResonator, StaysBoundedAtTheExtremes)
{
    // The output runs through the soft saturator, which never exceeds about 0.84.
    expectStableAtExtremes<CombResonator>(0.85f);
}
