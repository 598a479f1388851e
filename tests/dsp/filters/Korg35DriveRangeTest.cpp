#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/FilterModelsITestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace filtermodels_test;

namespace
{
constexpr double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
constexpr float minusTwelveDbfs = 0.25118864f;
constexpr double levelWindowDb = 12.0;

double toDb(double gain) { return 20.0 * std::log10(std::max(gain, 1.0e-12)); }

// The stage as it played before its saturator gain was bounded: drive gain k = 0.5 + 3.5 drive,
// saturator input scaled by 1 / S(k) and its output by S(k). Kept here so the low drives, where
// that stage still played, can be held to it sample by sample.
class EarlierStage
{
public:
    EarlierStage(double rate, float cutoff, float res, float drive)
    {
        const double fc = std::min((double) cutoff, 0.48 * rate);
        g = (double) (float) FilterMath::rationalTan(fc / rate);
        feedback = juce::jlimit(0.0, 1.98, 2.0 * (double) res);
        k = juce::jlimit(0.1f, 20.0f, 0.5f + 3.5f * drive);
        normaliser = 1.0 / (double) FilterMath::softSaturate(k);
    }

    float process(float input)
    {
        const double den = 1.0 + g + g * g;
        const double u = (double) k * input;
        const double fed = (u - (1.0 + g) * s1 - s2) / (den + feedback);
        const double v = (u - feedback * fed) * normaliser;
        const double w = (double) FilterMath::softSaturate((float) v) / normaliser;
        const double hp = (w - (1.0 + g) * s1 - s2) / den;
        const double bp = g * hp + s1;
        const double lp = g * bp + s2;
        s1 = 2.0 * bp - s1;
        s2 = 2.0 * lp - s2;
        return (float) (lp / (double) k);
    }

private:
    double g = 0.0, feedback = 0.0, normaliser = 1.0, s1 = 0.0, s2 = 0.0;
    float k = 1.0f;
};

std::vector<float> testSignal(double rate, double frequency)
{
    // A -12 dBFS tone, then a full-scale one, then full-scale noise: the quiet, the bent and the
    // folded parts of the saturator all get exercised.
    const int part = (int) (0.05 * rate);
    std::vector<float> signal((size_t) (3 * part));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double step = 2.0 * FilterMath::pi * frequency / rate;
    for (int i = 0; i < part; ++i)
    {
        signal[(size_t) i] = minusTwelveDbfs * (float) std::sin(step * i);
        signal[(size_t) (part + i)] = (float) std::sin(step * i);
        signal[(size_t) (2 * part + i)] = noise(random);
    }
    return signal;
}
} // namespace

// Up to a drive of 1 % the saturator gain k / S(k) stays below 10 and the stage plays; there it
// must sound exactly as it always did.
TEST(Korg35DriveRange, LowDrivesSoundAsBefore)
{
    for (const double rate : {44100.0, 96000.0, 192000.0})
        for (const float drive : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f})
            for (const float res : {0.01f, 0.707f, 10.0f})
            {
                SCOPED_TRACE(juce::String("rate ") + juce::String(rate) + " drive " + juce::String(drive) + " res " + juce::String(res));
                Korg35Filter model;
                setUp(model, rate, lowPass, 1000.0f, res, drive, 12.0f);
                EarlierStage earlier(rate, 1000.0f, res, drive);

                const auto signal = testSignal(rate, 1000.0);
                float worst = 0.0f;
                for (const float x : signal)
                    worst = std::max(worst, std::abs(model.processSample(x) - earlier.process(x)));
                EXPECT_LT(worst, 1.0e-6f);
            }
}

// A -12 dBFS sine at the cutoff comes out within 12 dB of its input level at every drive, rate,
// resonance and cutoff. The fold-back of the saturator must never swallow the tone.
TEST(Korg35DriveRange, EveryDrivePlaysASineAtTheCutoff)
{
    const float drives[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 4.99f, 5.0f, 5.57f, 6.0f, 10.0f, 25.0f, 50.0f, 75.0f, 100.0f};
    for (const double rate : rates)
        for (const float cutoff : {100.0f, 1000.0f, 5000.0f})
            for (const float res : {0.01f, 0.707f, 10.0f})
                for (const float drive : drives)
                {
                    Korg35Filter model;
                    setUp(model, rate, lowPass, cutoff, res, drive, 12.0f);
                    const double levelDb = toDb(sineGain(model, cutoff, rate, minusTwelveDbfs, 0.1, 0.05));
                    EXPECT_NEAR(levelDb, 0.0, levelWindowDb) << "rate " << rate << " cutoff " << cutoff << " res " << res << " drive " << drive;
                }
}

// Loud input at any drive: finite output that stays in a sane range, and the stage still plays a
// quiet tone right after.
TEST(Korg35DriveRange, LoudInputStaysBoundedAtEveryDrive)
{
    for (const double rate : {44100.0, 192000.0})
        for (const float drive : {0.0f, 1.0f, 3.0f, 6.0f, 50.0f, 100.0f})
            for (const float res : {0.01f, 10.0f})
            {
                SCOPED_TRACE(juce::String("rate ") + juce::String(rate) + " drive " + juce::String(drive) + " res " + juce::String(res));
                Korg35Filter model;
                setUp(model, rate, lowPass, 1000.0f, res, drive, 12.0f);
                std::mt19937 random(11);
                std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
                float peak = 0.0f;
                bool finite = true;
                for (int i = 0; i < (int) (0.2 * rate); ++i)
                {
                    const float y = model.processSample(noise(random));
                    finite = finite && std::isfinite(y);
                    peak = std::max(peak, std::abs(y));
                }
                EXPECT_TRUE(finite);
                EXPECT_LT(peak, 4.0f);
                EXPECT_GT(toDb(sineGain(model, 1000.0, rate, minusTwelveDbfs, 0.1, 0.05)), -levelWindowDb);
            }
}

namespace
{
// Drive at `t` (0..1) of a sweep that spends 40 % of its time on 0..1.5 %, where the level
// moves fastest, 20 % on 1.5..5 % and the rest on 5..100 %.
double sweptDrive(double t)
{
    if (t < 0.4)
        return 1.5 * t / 0.4;
    if (t < 0.6)
        return 1.5 + 3.5 * (t - 0.4) / 0.2;
    return 5.0 + 95.0 * (t - 0.6) / 0.4;
}
} // namespace

// The drive moved from 0 to 100 % while a -12 dBFS tone plays at the cutoff: every stretch of ten
// periods stays within 12 dB of the input, and no stretch differs from the one before by more
// than a small step.
TEST(Korg35DriveRange, SweptDriveChangesTheLevelSmoothly)
{
    constexpr double sweepSeconds = 2.0;
    constexpr double maxStepDb = 1.0;
    constexpr int controlInterval = 16;
    for (const double rate : {48000.0, 192000.0})
        for (const float res : {0.01f, 0.707f, 10.0f})
        {
            SCOPED_TRACE(juce::String("rate ") + juce::String(rate) + " res " + juce::String(res));
            Korg35Filter model;
            setUp(model, rate, lowPass, 1000.0f, res, 0.0f, 12.0f);
            const double step = 2.0 * FilterMath::pi * 1000.0 / rate;
            for (int i = 0; i < (int) (0.1 * rate); ++i)
                model.processSample(minusTwelveDbfs * (float) std::sin(step * i));

            const int total = (int) (sweepSeconds * rate);
            const int window = (int) std::lround(10.0 * rate / 1000.0);
            const double inputRms = minusTwelveDbfs / std::sqrt(2.0);
            double sum = 0.0;
            double previousDb = 0.0;
            double lowestDb = 0.0, highestDb = -1000.0, largestStepDb = 0.0;
            double lowestAt = 0.0, stepAt = 0.0;
            int windows = 0;
            for (int i = 0; i < total; ++i)
            {
                if (i % controlInterval == 0)
                {
                    const double drive = sweptDrive((double) i / total);
                    model.setFilterParams(1000.0f, res, (float) drive, 12.0f);
                }
                const float y = model.processSample(minusTwelveDbfs * (float) std::sin(step * i));
                ASSERT_TRUE(std::isfinite(y)) << "sample " << i;
                sum += (double) y * y;
                if ((i + 1) % window == 0)
                {
                    const double levelDb = toDb(std::sqrt(sum / window) / inputRms);
                    const double at = (double) i / rate;
                    sum = 0.0;
                    if (levelDb < lowestDb)
                    {
                        lowestDb = levelDb;
                        lowestAt = at;
                    }
                    highestDb = std::max(highestDb, levelDb);
                    if (windows > 0 && std::abs(levelDb - previousDb) > largestStepDb)
                    {
                        largestStepDb = std::abs(levelDb - previousDb);
                        stepAt = at;
                    }
                    previousDb = levelDb;
                    ++windows;
                }
            }
            EXPECT_GT(lowestDb, -levelWindowDb) << "at " << lowestAt << " s";
            EXPECT_LT(highestDb, levelWindowDb);
            EXPECT_LT(largestStepDb, maxStepDb) << "at " << stepAt << " s";
            EXPECT_GT(windows, 150);
        }
}
