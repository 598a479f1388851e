// The equaliser's response curves tell what the bands do: after a band is switched off and on
// while the curves change their point count, and before any preparation.

#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
using namespace ovlin::test::processors;

float dbOf(double magnitude)
{
    return magnitude > 0.0 ? juce::jmax(-100.0f, (float) (20.0 * std::log10(magnitude))) : -100.0f;
}

// The highest point of a band's magnitudes (or the combined ones for -1): its dB and frequency.
struct Peak
{
    float db = -1000.0f, hz = 0.0f;
};

Peak peakOf(const OvlinEQAP& eq, int band)
{
    const auto& m = band < 0 ? eq.combinedMagnitudes : eq.getBand(band)->magnitudes;
    Peak p;
    for (int i = 0; i < m.size(); ++i)
        if (dbOf(m[i]) > p.db)
            p = {dbOf(m[i]), (float) eq.curveFrequencies[i]};
    return p;
}

void playBlock(OvlinEQAP& eq)
{
    juce::AudioBuffer<float> block(2, blockSize);
    juce::Random random(3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            block.setSample(ch, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));
    processInternal(eq, block);
}

// One band in use: a peak at `hz` raised to gain position `gain` (0..1), the rest unused.
void onePeak(OvlinEQAP& eq, int band, float hz, float gain)
{
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        eq.getBand(b)->bandSet = b == band;
        eq.getBand(b)->bandEnabled = b == band;
    }
    eq.setBandType(band, peak);
    eq.getBandParam(band, 0)->updateValue(AudioSpectrumMel.convertTo0to1(hz), true, 0.0);
    eq.getBandParam(band, 1)->updateValue(gain, true, 0.0);
}
} // namespace

TEST(OvlinCurveTruth, BandSwitchedOffAndOnAcrossPointCountsIsInTheCombinedCurveAgain)
{
    // The graph computes at its width, the band panel's switch at another point count; the band
    // is switched off and on between them, audio running throughout, with or without a picture of
    // the graph while it is off (a quick second click comes before the next picture).
    struct Case
    {
        const char* what;
        int graphPoints, switchPoints;
        bool pictureWhileOff;
    };
    const Case cases[] = {{"graph 772, switch 250, quick", 772, 250, false},
                          {"graph 772, switch 250, slow", 772, 250, true},
                          {"graph 300, switch 772, quick", 300, 772, false},
                          {"both 500, quick", 500, 500, false}};
    for (const auto& c : cases)
    {
        OvlinEQAP eq;
        eq.prepareToPlay(rate, blockSize);
        onePeak(eq, 2, 1000.0f, 0.75f);
        playBlock(eq);
        eq.refreshResponseCurves(c.graphPoints);
        const auto before = peakOf(eq, -1);
        ASSERT_GT(before.db, 6.0f) << c.what << ": the raised peak shows at first";

        eq.getBand(2)->bandEnabled = false;
        eq.refreshResponseCurves(c.switchPoints);
        playBlock(eq);
        if (c.pictureWhileOff)
            eq.refreshResponseCurves(c.graphPoints);
        EXPECT_LT(peakOf(eq, -1).db, 0.5f) << c.what << ": off, the combined curve is flat";

        eq.getBand(2)->bandEnabled = true;
        eq.refreshResponseCurves(c.switchPoints);
        EXPECT_NEAR(peakOf(eq, -1).db, before.db, 0.5f) << c.what << ": on again at the switch's count";
        playBlock(eq);
        eq.refreshResponseCurves(c.graphPoints);
        const auto after = peakOf(eq, -1);
        EXPECT_NEAR(after.db, before.db, 0.5f) << c.what << ": on again at the graph's count";
        EXPECT_NEAR(after.hz, before.hz, 0.05f * before.hz) << c.what;
        EXPECT_NEAR(peakOf(eq, 2).db, before.db, 0.5f) << c.what << ": the band's own curve too";
        EXPECT_FALSE(eq.getFreqResponse(2).isEmpty()) << c.what;
    }
}

TEST(OvlinCurveTruth, CurvesBeforeAnyPreparationMatchThePreparedOnes)
{
    // Neither preparation nor a block: the curve must still show the band's type and controls,
    // as the same settings show once a device has prepared the processor at its rate.
    struct Case
    {
        const char* what;
        float hz, gain;
    };
    const Case cases[] = {{"1 kHz raised", 1000.0f, 0.75f}, {"2.7 kHz +12", 2700.0f, 0.75f}, {"200 Hz cut", 200.0f, 0.3f}};
    for (const auto& c : cases)
    {
        OvlinEQAP unprepared;
        onePeak(unprepared, 0, c.hz, c.gain);
        unprepared.refreshResponseCurves(400);

        OvlinEQAP prepared;
        prepared.prepareToPlay(44100.0, blockSize);
        onePeak(prepared, 0, c.hz, c.gain);
        playBlock(prepared);
        prepared.refreshResponseCurves(400);

        ASSERT_EQ(unprepared.combinedMagnitudes.size(), prepared.combinedMagnitudes.size());
        float worst = 0.0f, deepest = 0.0f;
        for (int i = 0; i < prepared.combinedMagnitudes.size(); ++i)
        {
            worst = juce::jmax(worst, std::abs(dbOf(unprepared.combinedMagnitudes[i]) - dbOf(prepared.combinedMagnitudes[i])));
            deepest = juce::jmax(deepest, std::abs(dbOf(prepared.combinedMagnitudes[i])));
        }
        ASSERT_GT(deepest, 3.0f) << c.what << ": the reference is no flat line";
        EXPECT_LT(worst, 0.25f) << c.what << ": largest difference in dB";
    }

    // A band moved after the first curve (its handle dragged or double-clicked into place) is
    // drawn where it now is.
    OvlinEQAP eq;
    onePeak(eq, 1, 800.0f, 0.55f);
    eq.refreshResponseCurves(400);
    eq.getBandParam(1, 0)->updateValue(AudioSpectrumMel.convertTo0to1(2700.0f), true, 0.0);
    eq.getBandParam(1, 1)->updateValue(0.75f, true, 0.0);
    eq.refreshResponseCurves(400);
    const auto moved = peakOf(eq, 1);
    EXPECT_NEAR(moved.hz, 2700.0f, 0.08f * 2700.0f);
    EXPECT_GT(moved.db, 6.0f);
}
