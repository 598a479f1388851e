#include "dsp/filters/FilterModelFactory.h"
#include "FilterModelsITestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Every type of every model against what its name promises, at the model's defaults (a shelf
// type's boost set to +6 dB), measured with a quiet sine: a pass band within a few dB of unity
// where the type passes, strong attenuation where it stops, the boost where a shelf or a peak
// lifts, unity away from it. Models whose types mean something else by design are listed below
// with the reason, and are held to their own tests.
namespace
{
constexpr double rate = 48000.0;
constexpr float amplitude = 0.01f;
constexpr float boostDb = 6.0f;

// One expectation: the played gain at cutoff * ratio lies within lowestDb..highestDb.
struct Expectation
{
    double ratio;
    double lowestDb, highestDb;
    const char* what;
};

struct TypeRow
{
    FilterType type;
    std::vector<Expectation> expectations;
};

// Three octaves either side of the cutoff for the pass and stop bands, so that a 6 dB per octave
// slope (the ladders' one-pole default) is judged fairly; a bit more than a decade for the shelf
// plateaus, which reach their boost slowly at the gentlest slope.
const TypeRow typeRows[] = {
    {lowPass, {{0.125, -3.0, 3.0, "pass band"}, {8.0, -400.0, -15.0, "stop band"}}},
    {highPass, {{8.0, -3.0, 3.0, "pass band"}, {0.125, -400.0, -15.0, "stop band"}}},
    {bandPass, {{1.0, -3.0, 3.0, "centre"}, {0.125, -400.0, -10.0, "below"}, {8.0, -400.0, -10.0, "above"}}},
    // A notch of four real poles (the ladders at 48 dB) is still 0.3 dB down three octaves out,
    // on top of the ladder's own pass-band loss of 2.8 dB.
    {notch, {{1.0, -400.0, -20.0, "null"}, {0.125, -3.5, 3.0, "below"}, {8.0, -3.5, 3.0, "above"}}},
    {lowShelf, {{0.05, boostDb - 3.0, boostDb + 3.0, "plateau"}, {16.0, -2.0, 2.0, "above"}}},
    {highShelf, {{16.0, boostDb - 3.0, boostDb + 3.0, "plateau"}, {0.05, -2.0, 2.0, "below"}}},
    {peak, {{1.0, boostDb - 3.0, boostDb + 3.0, "centre"}, {0.05, -2.0, 2.0, "below"}, {16.0, -2.0, 2.0, "above"}}},
};

// Models whose filter types do not name these responses.
const char* exemptionFor(int model)
{
    switch (model)
    {
        case korg35Filter:
            return "a resonant low-pass that ignores the filter type";
        case multiPeakFilter:
            return "four sections tuned to a chord over the cutoff, summed";
        case combResonator:
            return "a comb that ignores the filter type";
        case advancedComb:
            return "a comb whose type only mixes its loop filter";
        case metamorphFilter:
        case morphFilter:
            return "offers only the morphing types 9 to 11";
        case formantFilter:
            return "vowel formants; the type does not change the output";
        case mirrorSVF:
        case skewedMirror:
            return "two mirrored sections mixed as a spectral window";
        default:
            return nullptr;
    }
}
} // namespace

TEST(FilterTypeNames, EveryTypeOfEveryModelPlaysWhatItsNamePromises)
{
    for (int model = 0; model < numFilterTopologies; ++model)
    {
        if (exemptionFor(model) != nullptr)
            continue;

        for (const auto& row : typeRows)
            for (const bool steepest : {false, true})
            {
                const auto probe = createFilterTopology(model);
                float controls[4];
                for (int slot = 0; slot < 4; ++slot)
                    controls[slot] = probe->getParamMetaForType(slot, row.type).defaultValue;
                // Also at the steepest slope, where the fourth control is one.
                const auto fourth = probe->getParamMetaForType(3, row.type);
                if (steepest && fourth.name != "Slope")
                    continue;
                if (steepest)
                    controls[3] = fourth.maximum;
                if (usesShelfControls(row.type))
                    controls[1] = boostDb;
                // The Sallen-Key input waveshaper raises everything by its input gain (5.5 at its
                // default saturation of 50 %); at 0 % the section plays at unity.
                if (model == sallenKeyFilter)
                    controls[3] = 0.0f;

                for (const auto& e : row.expectations)
                {
                    const double hz = controls[0] * e.ratio;
                    SCOPED_TRACE(testing::Message() << "model " << model << " (" << getFilterModelTable()[(size_t) model].className << ") type " << (int) row.type << ", slope " << controls[3] << ", " << e.what << " at " << hz << " Hz");
                    auto m = createFilterTopology(model);
                    filtermodels_test::setUp(*m, rate, row.type, controls[0], controls[1], controls[2], controls[3]);
                    const double gain = filtermodels_test::sineGain(*m, hz, rate, amplitude, 0.5, 0.2);
                    const double db = 20.0 * std::log10(std::max(gain, 1.0e-12));
                    EXPECT_GE(db, e.lowestDb);
                    EXPECT_LE(db, e.highestDb);
                }
            }
    }
}
