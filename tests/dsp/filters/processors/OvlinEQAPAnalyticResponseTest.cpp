#include "ProcessorTestSupport.h"
#include "dsp/filters/processors/OvlinEQAP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The equaliser's default band (the linear state-variable model) against responses computed here
// from the textbook formulas, not from the processor's own curve, so a wrong Q, slope or shelf
// mapping shared by the sound and the curve is caught. Every value is a sine measured through the
// equaliser's processing.
//
// Bell: the analog peaking section (s^2 + s sqrt(A) / Q + 1) / (s^2 + s / (sqrt(A) Q) + 1), with A
// the boost as a gain: gain A at the centre, and half the boost in dB at the two frequencies with
// |1 - W^2| = W / Q (their difference is 1 / Q, their product 1). The band's Q is 0.707 at a
// slope of 12 dB and 10 at 96 dB. Butterworth of order 2n (slope 12 n dB): |H|^2 = 1 / (1 + W^4n)
// for the low-pass and 1 / (1 + W^-4n) for the high-pass. Shelves: the boost on the plateau,
// unity on the other side. W is the frequency over the cutoff after the bilinear transform,
// tan(pi f / fs) / tan(pi fc / fs).
namespace
{
using namespace ovlin::test::processors;

constexpr double pi = 3.14159265358979323846;

// The digital frequency whose warped ratio to the cutoff is `omega`.
double frequencyForRatio(double omega, double cutoff) { return rate / pi * std::atan(omega * std::tan(pi * cutoff / rate)); }

double warpedRatio(double hz, double cutoff) { return std::tan(pi * hz / rate) / std::tan(pi * cutoff / rate); }

struct Row
{
    FilterType type;
    float slope;
    float second; // resonance, or the boost in dB
    double hz;
    double expectedDb;
    double toleranceDb;
    std::string label;
};

// Band 0 alone with the given type and controls, settled.
void setUpBand(OvlinEQAP& eq, const Row& row, float cutoff)
{
    eq.prepareToPlay(rate, blockSize);
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        eq.getBand(b)->bandSet = b == 0;
        eq.getBand(b)->bandEnabled = b == 0;
    }
    eq.setBandType(0, row.type);
    eq.getBandParam(0, 0)->setParamValue(cutoff);
    eq.getBandParam(0, 1)->setParamValue(row.second);
    eq.getBandParam(0, 2)->setParamValue(0.0f);
    eq.getBandParam(0, 3)->setParamValue(row.slope);
    settleOnSilence(eq, 40);
}

// RMS gain in dB of channel 0 over the last 0.3 s of 0.8 s of a 0.05 sine.
double playedDb(OvlinEQAP& eq, double hz) { return gainToDb(playedRmsGain(eq, hz, 0.05f, 0.8, 0.5)); }
} // namespace

TEST(OvlinEQAPAnalyticResponse, DefaultBandMatchesTextbookResponses)
{
    constexpr double cutoff = 1000.0;
    std::vector<Row> rows;

    // Bells at the Q each end of the slope range gives, boosted and cut.
    struct Bell
    {
        float slope;
        double q;
    };
    for (const auto bell : {Bell{12.0f, 0.707}, Bell{96.0f, 10.0}})
        for (const float boost : {12.0f, -9.0f})
        {
            const std::string name = "bell " + std::to_string((int) boost) + " dB, slope " + std::to_string((int) bell.slope);
            rows.push_back({peak, bell.slope, boost, cutoff, boost, 0.05, name + ", centre"});
            // |1 - W^2| = W / Q: W = (sqrt(1 / Q^2 + 4) -+ 1 / Q) / 2.
            const double root = std::sqrt(1.0 / (bell.q * bell.q) + 4.0);
            const double lower = frequencyForRatio(0.5 * (root - 1.0 / bell.q), cutoff);
            const double upper = frequencyForRatio(0.5 * (root + 1.0 / bell.q), cutoff);
            rows.push_back({peak, bell.slope, boost, lower, 0.5 * boost, 0.1, name + ", lower band edge"});
            rows.push_back({peak, bell.slope, boost, upper, 0.5 * boost, 0.1, name + ", upper band edge"});
            // Two octaves above a narrow bell, from the section itself: nearly flat.
            if (bell.q > 5.0)
            {
                const double w = warpedRatio(4.0 * cutoff, cutoff);
                const double a = std::pow(10.0, boost / 40.0);
                const double re = 1.0 - w * w;
                const double num = re * re + std::pow(w * a / bell.q, 2.0);
                const double den = re * re + std::pow(w / (a * bell.q), 2.0);
                rows.push_back({peak, bell.slope, boost, 4.0 * cutoff, 10.0 * std::log10(num / den), 0.05, name + ", two octaves above"});
            }
        }

    // Butterworth one octave out, at the cutoff and an octave inside, at the lowest resonance
    // (0.01 lifts the stage Q by 0.4 %, under 0.03 dB here).
    for (const float slope : {12.0f, 24.0f, 36.0f, 48.0f})
    {
        const int n = (int) slope / 12;
        auto butterworthDb = [n](double w)
        { return -10.0 * std::log10(1.0 + std::pow(w, 4.0 * n)); };
        const std::string s = " slope " + std::to_string((int) slope);
        for (const double hz : {500.0, 1000.0, 2000.0})
        {
            rows.push_back({lowPass, slope, 0.01f, hz, butterworthDb(warpedRatio(hz, cutoff)), 0.1, "low-pass" + s + " at " + std::to_string((int) hz)});
            rows.push_back({highPass, slope, 0.01f, hz, butterworthDb(1.0 / warpedRatio(hz, cutoff)), 0.1, "high-pass" + s + " at " + std::to_string((int) hz)});
        }
    }

    // Shelf plateaus and their flat side at the ends of the slope range.
    for (const float slope : {12.0f, 96.0f})
        for (const float boost : {12.0f, -12.0f})
        {
            const std::string s = " " + std::to_string((int) boost) + " dB, slope " + std::to_string((int) slope);
            rows.push_back({lowShelf, slope, boost, 20.0, boost, 0.15, "low shelf" + s + ", plateau"});
            rows.push_back({lowShelf, slope, boost, 18000.0, 0.0, 0.15, "low shelf" + s + ", flat side"});
            rows.push_back({highShelf, slope, boost, 18000.0, boost, 0.15, "high shelf" + s + ", plateau"});
            rows.push_back({highShelf, slope, boost, 30.0, 0.0, 0.15, "high shelf" + s + ", flat side"});
        }

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label + " (" + std::to_string(row.hz) + " Hz)");
        OvlinEQAP eq;
        setUpBand(eq, row, (float) cutoff);
        ASSERT_NEAR(eq.getBandParam(0, 0)->getParamValue(), cutoff, 0.01);
        ASSERT_FLOAT_EQ(eq.getBandParam(0, 3)->getParamValue(), row.slope);
        EXPECT_NEAR(playedDb(eq, row.hz), row.expectedDb, row.toleranceDb);
    }
}
