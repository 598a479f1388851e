#include "dsp/filters/BiquadFilter.h"

#include "dsp/filters/FilterControls.h"

#include <complex>

namespace
{
using Design = juce::dsp::IIR::ArrayCoefficients<double>;

constexpr float minQ = 0.01f;
constexpr float maxQ = 100.0f;
constexpr float maxGainDb = 24.0f; // the make-up and the shelf and peak boosts span +-24 dB
constexpr float maxSlopeDb = 96.0f;
constexpr float makeUpLimitDb = 24.0f;
constexpr float butterworthQ = 0.707f;
} // namespace

BiquadFilter::BiquadFilter()
    : coefficients(new juce::dsp::IIR::Coefficients<double>(1.0, 0.0, 0.0, 1.0, 0.0, 0.0))
{
    using Meta = ParamMeta;

    normalParams = {Meta::fromRow("Freq", "Hz", 20.0f, 20000.0f, 1000.0f, 2000.0f,
                                  "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter."),
                    Meta::fromRow("Q", "", 0.01f, 10.0f, 0.707f, 2.0f,
                                  "Q Factor\nControls the sharpness of the filter resonance. Higher Q creates a more pronounced peak at the cutoff."),
                    Meta::fromRow("Gain", "dB", -24.0f, 24.0f, 0.0f, 0.0f,
                                  "Gain\nAdjusts the output level of the filter. Positive values boost, negative values cut."),
                    FilterControls::slopeRow()};

    shelfParams = {Meta::fromRow("Freq", "Hz", 20.0f, 20000.0f, 1000.0f, 2000.0f,
                                 "Cutoff Frequency\nDetermines the center frequency of the shelving filter."),
                   FilterControls::boostRow(),
                   Meta::fromRow("Q", "", 0.01f, 10.0f, 0.707f, 2.0f,
                                 "Q Factor\nControls the sharpness of the shelving resonance."),
                   FilterControls::shelfSlopeRow()};

    // The sections start as identity sections of order 2, so their state is sized here and a
    // redesign never resizes it on the audio thread.
    for (auto& section : sections)
    {
        section.coefficients = coefficients;
        section.reset();
    }
}

BiquadFilter::~BiquadFilter() = default;

void BiquadFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;

    coefficientsDirty = true;
    reset();
}

void BiquadFilter::reset()
{
    for (auto& section : sections)
        section.reset();
}

int BiquadFilter::getNumRunningSections() const
{
    return juce::jlimit(1, maxSections, (int) std::ceil(stageOrder));
}

void BiquadFilter::mapControls()
{
    // The slope runs whole sections (12 dB each), so the response curve, which interpolates between
    // section counts, and the processed sound, which runs the next whole count, always agree and
    // the boost is never spread over more sections than the design assumed.
    const float sections12 = std::round(lastOrder / 12.0f);

    if (usesShelfControls((int) filterType))
    {
        // "Boost" -24..24 dB spans the whole shelf and peak design range.
        gainAmount = juce::jlimit(0.0f, 1.0f, (lastRes + maxGainDb) / (2.0f * maxGainDb));
        q = juce::jlimit(minQ, maxQ, lastDrive);
        // Identical resonant shelves stack their overshoot: eight sections at Q 10 would swing a
        // +24 dB shelf past +100 dB. The shelf Q is shared out over the sections instead, so the
        // cascade keeps about the contour one section at that Q would have.
        if ((int) filterType == lowShelf || (int) filterType == highShelf)
            q = butterworthQ * std::pow(q / butterworthQ, 1.0f / juce::jlimit(1.0f, (float) maxSections, sections12));
    }
    else
    {
        // "Gain" lifts the make-up of the resonant and band types by up to 24 dB; the make-up has
        // no cut, so gains at or below 0 dB leave the level as it is.
        q = juce::jlimit(minQ, maxQ, lastRes);
        gainAmount = juce::jlimit(0.0f, 1.0f, lastDrive / maxGainDb);
    }
    stageOrder = juce::jlimit(1.0f, (float) maxSections, sections12);
}

void BiquadFilter::setFilterParams(float cutoff, float res, float drive, float order)
{
    // A non-finite control keeps the value before it.
    FilterControls::keepIfFinite(cutoffHz, cutoff);
    FilterControls::keepIfFinite(lastRes, res);
    FilterControls::keepIfFinite(lastDrive, drive);
    FilterControls::keepIfFinite(lastOrder, order, 0.0f, maxSlopeDb);

    mapControls();
    coefficientsDirty = true;
}

void BiquadFilter::setFilterType(FilterType type)
{
    filterType = type;
    mapControls();
    computeCoefficients();
}

std::array<double, 6> BiquadFilter::designSection(double rate) const
{
    const double top = 0.48 * rate;
    const double fc = std::min(FilterControls::clampCutoff(cutoffHz, rate), top);
    const double sectionQ = q;
    const double n = std::max(stageOrder, 1.0f);
    // The amount spans -24..+24 dB over the whole cascade.
    const double gainFactor = std::pow(10.0, (48.0 * gainAmount - 24.0) / n / 20.0);

    switch ((int) filterType)
    {
        case highPass:
            return Design::makeHighPass(rate, fc, sectionQ);
        case bandPass:
            return Design::makeBandPass(rate, fc, sectionQ);
        case notch:
            return Design::makeNotch(rate, fc, sectionQ);
        case lowShelf:
            return Design::makeLowShelf(rate, fc, sectionQ, gainFactor);
        case highShelf:
            return Design::makeHighShelf(rate, fc, sectionQ, gainFactor);
        case peak:
            return Design::makePeakFilter(rate, fc, sectionQ, gainFactor);
        default: // low-pass, 8 and every other value
            return Design::makeLowPass(rate, fc, sectionQ);
    }
}

double BiquadFilter::makeUpFactor(float sectionQ, float amount, float order) const
{
    const double n = std::max(order, 1.0f);
    const double d = makeUpLimitDb * amount;
    const int type = (int) filterType;

    if (type == lowPass || type == highPass)
    {
        // Resonance peak plus make-up stays within 24 dB; a resonance alone above that turns the
        // make-up into a cut.
        const double u = sectionQ > butterworthQ ? 20.0 * std::log10((double) sectionQ) * order : 0.0;
        const double total = d + (u + d > makeUpLimitDb ? makeUpLimitDb - (u + d) : 0.0);
        return std::pow(10.0, total / n / 20.0);
    }
    if (type == bandPass || type == notch)
        return std::pow(10.0, d / n / 20.0);
    return 1.0;
}

void BiquadFilter::computeCoefficients()
{
    coefficientsDirty = false;
    if (!(sampleRate > 0.0))
        return;

    auto section = designSection(sampleRate);
    const double r = makeUpFactor(q, gainAmount, stageOrder);
    for (int i = 0; i < 3; ++i)
        section[(size_t) i] *= r;

    // Written into the shared set in place: its storage is already allocated, and every section
    // reads the new values from the next sample on.
    *coefficients = section;
}

float BiquadFilter::processSample(float input)
{
    if (coefficientsDirty)
        computeCoefficients();

    double x = input;
    const int k = getNumRunningSections();
    for (int i = 0; i < k; ++i)
        x = sections[i].processSample(x);

    if (!std::isfinite(x))
    {
        reset();
        return 0.0f;
    }
    return (float) x;
}

float BiquadFilter::getMagnitudeForFrequency(float frequency, float rate) const
{
    if (!(rate > 0.0f) || !std::isfinite(rate) || std::isnan(frequency))
        return 1.0f;

    if (!(frequency > 0.0f))
    {
        const int type = (int) filterType;
        return type == lowPass || type == lowShelf ? 1.0f : 0.0f;
    }

    const auto c = designSection(rate);
    const double w = juce::MathConstants<double>::twoPi * std::min((double) frequency, 0.5 * rate) / rate;
    const std::complex<double> z1 = std::polar(1.0, -w); // z^-1
    const std::complex<double> z2 = z1 * z1;
    const auto numerator = c[0] + c[1] * z1 + c[2] * z2;
    const auto denominator = c[3] + c[4] * z1 + c[5] * z2;
    const double m = std::abs(denominator) > 0.0 ? std::abs(numerator / denominator) : 0.0;

    const double s = makeUpFactor(q, gainAmount, stageOrder) * m;

    const int i = (int) stageOrder;
    const double t = stageOrder - (float) i;
    return (float) ((1.0 - t) * std::pow(s, i) + t * std::pow(s, std::min(i, maxSections) + 1));
}
