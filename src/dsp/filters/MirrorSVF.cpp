/*
 * Turns the controls into two banks of per-stage section weights, one for the cutoff and one for
 * its mirror, and runs blocks through them. Both control setters store their values and end in
 * computeCoefficients, which derives everything the sample loop and the response curve read, so
 * the two follow the same weights. That derivation reads the Butterworth table, so the table has
 * to be filled first. Only the integrator states change while samples run, and a block takes its
 * stage count from them once at its start.
 */
#include "dsp/filters/MirrorSVF.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/MetamorphFilter.h"

#include <complex>

namespace
{
constexpr double topFraction = 0.49; // highest section frequency, as a fraction of the rate
// Response queries may reach slightly above the highest section frequency but stay below half the
// rate.
constexpr double queryTopFraction = 0.499;
constexpr float minDamping = 0.05f; // Q 10 at most
constexpr float maxResonance = 10.0f;
constexpr float maxBoostDb = 24.0f;
constexpr float minSlope = 12.0f;
constexpr float maxSlope = 96.0f;

// Position of a frequency on the mel axis, 0..1.
double melPosition(double hz)
{
    // Clamping pins frequencies outside 20 Hz to 20 kHz to the ends of the axis, so at high sample
    // rates the top section frequency still reads as 1.
    return juce::jlimit(0.0, 1.0, (double) convertSpectrumNormalized_Mel(20.0f, 20000.0f, (float) hz));
}

double melFrequency(double position)
{
    return convertSpectrumFullRange_Mel(20.0f, 20000.0f, (float) juce::jlimit(0.0, 1.0, position));
}

double clampToSections(double hz, double sampleRate) { return FilterControls::clampCutoff(hz, sampleRate, topFraction); }
} // namespace

MirrorCascade::MirrorCascade(Blend b)
    : blend(b)
{
    using Meta = ParamMeta;
    normalParams = FilterControls::normalSet(Meta::fromRow("Center", "%", 25.0f, 75.0f, 50.0f, -1.0f,
                                                           "Mirror Center\nShifts the spectral mirror point. Lower values move it toward the bass, higher values toward the treble."));
    shelfParams = FilterControls::shelfSet(Meta::fromRow("Center", "%", 25.0f, 75.0f, 50.0f, -1.0f,
                                                         "Mirror Center\nShifts the spectral mirror point for the shelving filter."));

    // Filled here as well as in prepare so that an unprepared instance still has a table.
    butterworth.fill();
    // Has to follow the fill above: setting the type also computes the coefficients, which lay the
    // stages out from the table.
    setFilterType(filterType);
}

void MirrorCascade::prepare(const juce::dsp::ProcessSpec& spec)
{
    // An unusable rate leaves the previous one in force, so the coefficients below always have a
    // rate to work with.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;
    setFilterType(filterType);
    butterworth.fill();
    reset();
}

void MirrorCascade::reset()
{
    // Clears the states of both sections in all stages, idle ones included; the coefficients stay.
    // filterSample also comes here when its output is no longer finite.
    for (auto* states : {cutS1, cutS2, mirS1, mirS2})
        std::fill(states, states + maxStages, 0.0);
}

bool MirrorCascade::stagesAgree(int j, int k) const
{
    // Zero weight is required because such a stage passes its input on unchanged, so leaving it
    // out cannot alter the output, only its own states. Coefficients are compared exactly, since
    // the smallest difference would let the states drift apart.
    return stageWeight[j] == 0.0f && stageWeight[k] == 0.0f && twoR[j] == twoR[k] && cutNorm[j] == cutNorm[k] && mirNorm[j] == mirNorm[k] && cutLp[j] == cutLp[k] && cutBp[j] == cutBp[k] && cutHp[j] == cutHp[k] && mirLp[j] == mirLp[k] && mirBp[j] == mirBp[k] && mirHp[j] == mirHp[k] && notchCorrection[j] == notchCorrection[k] && FilterControls::statesAgree(cutS1[j], cutS1[k]) && FilterControls::statesAgree(cutS2[j], cutS2[k]) && FilterControls::statesAgree(mirS1[j], mirS1[k]) && FilterControls::statesAgree(mirS2[j], mirS2[k]);
}

int MirrorCascade::countStagesToRun() const
{
    // Walks down from the last stage while neighbours agree. If stages 5, 6 and 7 agree but 4
    // differs from 5, first stops at 5 and six stages run, with stage 5 standing in for 6 and 7.
    // If 6 and 7 already differ, all eight run.
    int first = maxStages - 1;
    while (first > 0 && stagesAgree(first - 1, first))
        --first;
    return first + 1;
}

void MirrorCascade::processBlock(float* samples, int numSamples)
{
    // Counted once per block, which holds because neither weights nor coefficients change inside
    // the loops below.
    const int numRun = countStagesToRun();
    // With every stage distinct the count is a constant the stage loop can be unrolled for.
    if (numRun == maxStages)
        for (int i = 0; i < numSamples; ++i)
            samples[i] = filterSample(samples[i], maxStages);
    else
        for (int i = 0; i < numSamples; ++i)
            samples[i] = filterSample(samples[i], numRun);

    const int last = numRun - 1;
    // The skipped stages take over the states of the last stage run, so they continue without a
    // jump if a later slope change gives them weight. When all eight ran, this loop does nothing.
    for (int k = numRun; k < maxStages; ++k)
    {
        cutS1[k] = cutS1[last];
        cutS2[k] = cutS2[last];
        mirS1[k] = mirS1[last];
        mirS2[k] = mirS2[last];
    }
}

void MirrorCascade::setFilterType(FilterType type)
{
    // Both mix sets are cleared first, because each case below writes only the slots its type
    // uses. The controls are not mapped again here: stage order, boost and peak Q remain as
    // setFilterParams last left them.
    filterType = type;
    std::fill(std::begin(cutMix), std::end(cutMix), 0.0);
    std::fill(std::begin(mirrorMix), std::end(mirrorMix), 0.0);
    auto both = [this](MixSlot slot, double w)
    { cutMix[slot] = mirrorMix[slot] = w; };

    switch ((int) type)
    {
        // One-sided types give the mirror section the opposite output, here a low-pass against the
        // high-pass at the cutoff. Symmetric types load the same weights into both sets.
        case highPass:
            cutMix[highPassOut] = 1.0;
            mirrorMix[lowPassOut] = 1.0;
            break;
        case bandPass:
            both(bandPassOut, 1.0);
            break;
        case notch:
        case morphLpNotchHp:
            both(lowPassOut, 1.0);
            both(highPassOut, 1.0);
            break;
        case lowShelf:
            both(dry, 1.0);
            cutMix[lowPassBoost] = 1.0;
            mirrorMix[highPassBoost] = 1.0;
            break;
        case highShelf:
            both(dry, 1.0);
            cutMix[highPassBoost] = 1.0;
            mirrorMix[lowPassBoost] = 1.0;
            break;
        case peak:
            both(dry, 1.0);
            both(bandPassBoost, 1.0);
            break;
        case morphLpBpHp:
            both(lowPassOut, 0.5);
            both(bandPassOut, 1.0);
            both(highPassOut, 0.5);
            break;
        case morphLsPeakHs:
            both(dry, 1.0);
            both(lowPassBoost, 1.0);
            both(bandPassBoost, 1.0);
            both(highPassBoost, 1.0);
            break;
        default: // low-pass, 8 and any other value
            cutMix[lowPassOut] = 1.0;
            mirrorMix[highPassOut] = 1.0;
            break;
    }

    // The output gain, dry weight and notch correction belong to the type as much as the mix
    // sets do; leaving them for the next control change would mix the new sets with the old
    // type's gains (low-pass to notch would fall silent until then).
    computeCoefficients();
}

void MirrorCascade::setFilterParams(float cutoff, float res, float center, float slope)
{
    // A non-finite control falls back to a fixed default here (centre 50 %, cutoff 1000 Hz, slope
    // 12 dB) instead of keeping its previous value.
    centreFraction = juce::jlimit(0.0f, 1.0f, (std::isfinite(center) ? center : 50.0f) / 100.0f);
    cutoffHz = std::isfinite(cutoff) ? cutoff : 1000.0f;
    const float s = juce::jlimit(minSlope, maxSlope, std::isfinite(slope) ? slope : minSlope);

    if (usesShelfControls(filterType))
    {
        // The boost arrives in dB for both models.
        gainDb = juce::jlimit(-maxBoostDb, maxBoostDb, std::isfinite(res) ? res : 0.0f);
        resonance = 0.707f;
        if (filterType == peak)
        {
            // Slope 12..96 dB sets the peak's Q 0.707..10 over a single stage.
            stageOrder = 1.0f;
            peakQ = FilterControls::peakQForSlope(s / 12.0f);
        }
        else
        {
            stageOrder = s / 12.0f;
        }
    }
    else
    {
        // The boost keeps its last value.
        resonance = juce::jlimit(0.0f, maxResonance, std::isfinite(res) ? res : 0.707f);
        // 12 dB of slope make one stage, so 30 dB gives an order of 2.5: two full stages and one
        // at half order.
        stageOrder = s / 12.0f;
    }

    computeCoefficients();
}

void MirrorCascade::computeCoefficients()
{
    // Written as a negated comparison so that a NaN rate returns too; the earlier coefficients
    // then stay in place.
    if (!(sampleRate > 0.0))
        return;

    const auto layout = FilterControls::layoutStages(stageOrder, butterworth);
    const double a = layout.order;
    const int b = (int) a;
    const double f = a - (double) b;

    const double fc = clampToSections(cutoffHz, sampleRate);
    const double p20 = melPosition(20.0);
    const double pTop = melPosition(topFraction * sampleRate);
    const double pc = melPosition(fc);
    const double centre = p20 + (pTop - p20) * centreFraction;
    // Reflects the cutoff about the centre in axis positions, not in Hz. With the centre at 0.5, a
    // cutoff at 0.3 puts the mirror at 0.7; with the centre at 0.25, a cutoff at 0.8 would give
    // -0.3 and is held at the bottom of the axis.
    const double fm = clampToSections(melFrequency(juce::jlimit(0.0, 1.0, 2.0 * centre - pc)), sampleRate);
    cutoffPosition = (float) pc;
    centrePosition = (float) centre;
    mirrorHz = (float) fm;

    gCut = (float) FilterMath::rationalTan(fc / sampleRate);
    gMirror = (float) FilterMath::rationalTan(fm / sampleRate);
    // Shares the boost out over the order, in dB: 12 dB over two stages is 6 dB each, a factor of
    // about 2.
    const float stageGain = (float) std::pow(10.0, gainDb / (20.0 * a));
    std::fill(std::begin(A), std::end(A), stageGain);

    const int type = (int) filterType;
    const bool shelf = usesShelfControls(type);
    const double r = resonance / 10.0;

    if (blend == Blend::added)
    {
        // Notch types carry no dry weight in their mix sets but need the full input here, because
        // the correction further down subtracts from it.
        dryWeight = isNotchType() ? 1.0 : largerDryWeight();
        // Cutoff and centre are axis positions (0..1): a distance over 400 barely moves d from 1.
        const double d = std::max(0.0, 1.0 - std::abs(pc - centre) / 400.0);
        // Scales only what the sections add, not the dry signal. A stage gain of 2 gives 2 /
        // 2.414, about 0.83; cuts and 0 dB keep 1.
        if (type == lowShelf || type == highShelf || type == morphLsPeakHs)
            outputGain = stageGain > 1.0f ? (float) (1.0 + (stageGain / (std::sqrt(2.0) * (stageGain - 1.0) + 1.0) - 1.0) * d) : 1.0f;
        else if (isNotchType())
            outputGain = (float) (1.0 - std::pow(10.0, -1.2 * r)); // notch depth
        else if (type == peak)
            outputGain = (float) (1.0 / (1.0 + d));
        else
            outputGain = 1.0f;
        cutoffBalance = mirrorBalance = 1.0f;
    }
    else
    {
        outputGain = 1.0f;
        // Falls linearly along the axis from 1 with the cutoff at 20 Hz to 0 at the top section
        // frequency; the mirror section gets the remainder, so the two sum to 1.
        cutoffBalance = (float) ((pTop - pc) / (pTop - p20));
        mirrorBalance = 1.0f - cutoffBalance;
    }

    const bool unscaledShelf = blend == Blend::crossfaded && (type == lowShelf || type == highShelf || type == morphLsPeakHs);
    // Each stage's share of the resonance peak. At resonance 10 and order 2 the factor is
    // 10^0.675, about 4.7 or 13.5 dB per stage, 27 dB in all. Crossfaded shelves keep the Q of the
    // layout.
    const double q = unscaledShelf ? 1.0 : std::pow(10.0, (1.2 * r + 0.150515) / a);

    const double a1 = (double) stageGain - 1.0;
    const double cutScale = blend == Blend::added ? outputGain : cutoffBalance;
    const double mirScale = blend == Blend::added ? outputGain : mirrorBalance;
    for (int k = 0; k < maxStages; ++k)
    {
        double stageQ;
        if (type == peak)
        {
            // The square root of the boost as a factor: 12 dB gives about 2. Raising Q for a boost
            // and lowering it for a cut makes equal boosts and cuts of a single section at full
            // weight mirror images of each other.
            const double spread = std::pow(10.0, std::abs(gainDb) / 40.0);
            stageQ = gainDb > 0.0f ? peakQ * spread : gainDb < 0.0f ? peakQ / spread
                                                                    : peakQ;
        }
        else
        {
            stageQ = layout.q[k] * q;
        }
        // The floor also limits the peak type: a peak Q of 10 at 24 dB would rise to about 40 and
        // is held at 10.
        R[k] = std::max((float) (1.0 / (2.0 * stageQ)), minDamping);

        if (k < b)
            stageWeight[k] = 1.0f;
        else if (k > b)
            stageWeight[k] = 0.0f;
        else
        {
            // The fractional last stage contributes base^f of its gain.
            const double base = shelf ? (double) stageGain : stageQ;
            // Solves (1 - w) + w x base = base^f for w. With base 2 and f 0.5, w is 0.414 and the
            // blend gives 1.414. Near base 1 the quotient becomes 0 / 0, and its limit f is used
            // instead.
            stageWeight[k] = (float) (std::abs(base - 1.0) > 0.001 ? (std::pow(base, f) - 1.0) / (base - 1.0) : f);
        }

        twoR[k] = 2.0 * R[k];
        cutNorm[k] = 1.0 / (gCut * (twoR[k] + gCut) + 1.0);
        mirNorm[k] = 1.0 / (gMirror * (twoR[k] + gMirror) + 1.0);
        const double cLp = cutMix[lowPassOut] + a1 * cutMix[lowPassBoost];
        const double mLp = mirrorMix[lowPassOut] + a1 * mirrorMix[lowPassBoost];
        cutLp[k] = cutScale * cLp;
        cutBp[k] = cutScale * (cutMix[bandPassOut] + a1 * cutMix[bandPassBoost]) * twoR[k];
        cutHp[k] = cutScale * (cutMix[highPassOut] + a1 * cutMix[highPassBoost]);
        mirLp[k] = mirScale * mLp;
        mirBp[k] = mirScale * (mirrorMix[bandPassOut] + a1 * mirrorMix[bandPassBoost]) * twoR[k];
        mirHp[k] = mirScale * (mirrorMix[highPassOut] + a1 * mirrorMix[highPassBoost]);
        // For a notch both low-pass weights are 1, so this is twice the output gain. Away from
        // both notches each section returns its input times that gain, and subtracting the same
        // amount leaves just the dry signal at unity.
        notchCorrection[k] = blend == Blend::added && isNotchType() ? outputGain * (cLp + mLp) : 0.0;
    }
}

float MirrorCascade::getMagnitudeForFrequency(float frequency, float sampleRateHz) const
{
    if (!(sampleRateHz > 0.0f))
        return 1.0f;

    using C = std::complex<double>;
    const double fq = FilterControls::clampCutoff(frequency, sampleRateHz, queryTopFraction);
    // Warped like the section coefficients, so that the ratio to g is 1 at a section's own
    // frequency. Those coefficients come from the prepared rate, so the curve lines up only if the
    // caller passes the same one.
    const double a = FilterMath::rationalTan(fq / sampleRateHz);
    const double baseDry = blend == Blend::added ? dryWeight : largerDryWeight();

    // Low-pass, band-pass and high-pass weighted as processed; a section whose denominator
    // vanishes contributes nothing.
    const auto section = [a](double g, double twoRk, double lpW, double bpW, double hpW) -> C
    {
        const double omega = a / g;
        const C den(1.0 - omega * omega, twoRk * omega);
        if (std::norm(den) <= 1.0e-10)
            return 0.0;
        return (lpW + bpW * C(0.0, omega) - hpW * omega * omega) / den;
    };

    double magnitude = 1.0;
    for (int k = 0; k < maxStages; ++k)
    {
        const double w = stageWeight[k];
        // A stage with practically no weight passes its input on, so it leaves the product as it
        // is.
        if (w < 0.001)
            continue;
        // The same sum filterSample forms, without its tiny state leak. The sections are added as
        // complex values before the magnitude is taken, because their phases decide whether they
        // reinforce or cancel; the stages run in series, so their magnitudes multiply.
        const C y = baseDry - notchCorrection[k] + section(gCut, twoR[k], cutLp[k], cutBp[k], cutHp[k]) + section(gMirror, twoR[k], mirLp[k], mirBp[k], mirHp[k]);
        magnitude *= std::abs((1.0 - w) + w * y);
    }
    return std::isfinite(magnitude) ? (float) magnitude : 1.0f;
}
