#include "ProcessorTestSupport.h"
#include "dsp/filters/FilterModelFactory.h"
#include "dsp/filters/processors/OvlinEQAP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Every model as an equaliser band has it once chosen: its parameters relabelled from the model's
// descriptions and moved to their defaults, then the boost of a shelf type set to +6 dB. A sine at
// 0.001, 0.01 and 0.1 must play within a few dB of the band's curve, so no model mutes or hides
// its level behind its curve at the settings a user meets first.
namespace
{
using namespace ovlin::test::processors;

constexpr float boostDb = 6.0f;
// Above this the output limiter (threshold -6 dBFS) acts, which is not the band's doing.
constexpr double limiterFreeLevel = 0.4;

// RMS gain of channel 0 for a sine through the equaliser, over the last 0.2 s of 0.5 s.
double playedGain(OvlinEQAP& eq, double hz, float amplitude) { return playedRmsGain(eq, hz, amplitude, 0.5, 0.3); }

// Band 0 alone, type `type`, then model `model` chosen with its defaults.
void setUpBand(OvlinEQAP& eq, int model, FilterType type)
{
    eq.prepareToPlay(rate, blockSize);
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        eq.getBand(b)->bandSet = b == 0;
        eq.getBand(b)->bandEnabled = b == 0;
    }
    eq.setBandType(0, type);
    eq.setBandTopology(0, (FilterTopologyType) model, true);
    if (usesShelfControls(type))
        eq.getBandParam(0, 1)->setParamValue(boostDb);

    // The model swap happens at the next block; the controls glide to their values after it.
    settleOnSilence(eq, 40);
}

struct Probe
{
    FilterType type;
    double frequencyOverCutoff;
    const char* label;
};
} // namespace

TEST(OvlinEQAPModelDefaults, EveryModelAtItsDefaultsPlaysItsCurveAtLowAndNormalLevels)
{
    const Probe normalProbes[] = {
        {peak, 1.0, "peak +6 dB, centre"},
        {highPass, 4.0, "high-pass, pass band"},
        {lowPass, 0.25, "low-pass, pass band"},
        {lowShelf, 0.1, "low shelf +6 dB, plateau"},
    };
    const Probe morphProbes[] = {
        {morphLsPeakHs, 1.0, "shelf-peak-shelf +6 dB, centre"},
        {morphLpBpHp, 1.0, "LP-BP-HP, cutoff"},
        {morphLpNotchHp, 0.25, "LP-notch-HP, below"},
    };

    for (int model = 0; model < numFilterTopologies; ++model)
    {
        const bool morph = getFilterModelTable()[(size_t) model].offersMorphTypes;
        const Probe* probes = morph ? morphProbes : normalProbes;
        const int numProbes = morph ? 3 : 4;
        for (int p = 0; p < numProbes; ++p)
        {
            const auto& probe = probes[p];
            OvlinEQAP eq;
            setUpBand(eq, model, probe.type);
            auto* band = eq.getBand(0);
            ASSERT_EQ(band->currentModelNumber.load(), model);

            // The drive (third slot) is the model's default for the type, as the relabel left it.
            const auto driveMeta = band->getParamMeta(2);
            EXPECT_NEAR(eq.getBandParam(0, 2)->getParamValue(), driveMeta.defaultValue, 1.0e-3f * std::max(1.0f, std::abs(driveMeta.defaultValue)));

            const double cutoff = eq.getBandParam(0, 0)->getParamValue();
            const double hz = juce::jlimit(30.0, 18000.0, cutoff * probe.frequencyOverCutoff);
            const double curve = band->getMagnitudeForFrequency((float) hz, (float) rate);
            for (const float amplitude : {0.001f, 0.01f, 0.1f})
            {
                if (amplitude * curve > limiterFreeLevel)
                    continue;
                SCOPED_TRACE(testing::Message() << "model " << model << " (" << getFilterModelTable()[(size_t) model].className << "), " << probe.label << " at " << hz
                                                << " Hz, amplitude " << amplitude);
                const double played = playedGain(eq, hz, amplitude);
                EXPECT_NEAR(gainToDb(played), gainToDb(curve), amplitude < 0.05f ? 1.0 : 3.0);
            }
        }
    }
}

// The case the fault was found in: the stage-saturated model's +6 dB peak at its default drive
// of 20 % played -41.5, -35 and -15 dB at 0.001, 0.01 and 0.1, and its high-pass at 25 % -17 dB
// in the pass band.
TEST(OvlinEQAPModelDefaults, StageSaturatedBandPlaysItsBoostAndPassBand)
{
    {
        OvlinEQAP eq;
        setUpBand(eq, saturatedStageSVF, peak);
        EXPECT_NEAR(eq.getBandParam(0, 2)->getParamValue(), 20.0f, 1.0e-3f);
        for (const float amplitude : {0.001f, 0.01f, 0.1f})
            EXPECT_NEAR(gainToDb(playedGain(eq, 1000.0, amplitude)), 6.0, 0.5) << amplitude;
    }
    {
        OvlinEQAP eq;
        setUpBand(eq, saturatedStageSVF, highPass);
        EXPECT_NEAR(eq.getBandParam(0, 2)->getParamValue(), 25.0f, 1.0e-3f);
        for (const float amplitude : {0.001f, 0.01f, 0.1f})
            EXPECT_NEAR(gainToDb(playedGain(eq, 8000.0, amplitude)), 0.0, 1.0) << amplitude;
    }
}
