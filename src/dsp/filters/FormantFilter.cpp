#include "dsp/filters/FormantFilter.h"

namespace
{
constexpr double secondStateLeak = 0.999999;
constexpr float maxCoefficient = 0.97f; // about 0.24 x sample rate: keeps the top formants stable
constexpr float minShift = 0.1f;
constexpr float maxShift = 4.0f;
constexpr float maxOutputGain = 10.0f;
constexpr float maxBoostDb = 24.0f;
constexpr float shelfMinQ = 0.707f;
constexpr float shelfMaxQ = 10.0f;
constexpr float minSlope = 12.0f;
constexpr float maxSlope = 96.0f;
// Alternating polarity of the four formants.
constexpr double formantSign[SectionBank::numSections]{1.0, -1.0, 1.0, -1.0};
} // namespace

FormantFilter::FormantFilter() = default;

void FormantFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;
    reset();
}

void FormantFilter::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0);
    std::fill(std::begin(s2), std::end(s2), 0.0);
}

void FormantFilter::setFilterParams(float cutoff, float res, float driveControl, float fourth)
{
    cutoffHz = std::isfinite(cutoff) ? cutoff : 1000.0f;

    // The slope's travel 12..96 dB walks through the five vowels.
    const float slope = juce::jlimit(minSlope, maxSlope, std::isfinite(fourth) ? fourth : minSlope);
    vowelPosition = (slope - minSlope) / (maxSlope - minSlope) * (float) (numVowels - 1);

    if (usesShelfControls(filterType))
    {
        // Boost sets the output level in dB (at most the +20 dB the gain allows), shape the Q.
        const float boost = juce::jlimit(-maxBoostDb, maxBoostDb, std::isfinite(res) ? res : 0.0f);
        drive = std::pow(10.0f, boost / 20.0f) / 10.0f;
        const float shape = juce::jlimit(0.0f, 100.0f, std::isfinite(driveControl) ? driveControl : 0.0f);
        resonance = shelfMinQ + shape / 100.0f * (shelfMaxQ - shelfMinQ);
    }
    else
    {
        // Drive 0..100 % is an output gain of 1..10, so no drive leaves the level as it is.
        const float d = juce::jlimit(0.0f, 100.0f, std::isfinite(driveControl) ? driveControl : 0.0f);
        drive = (1.0f + 9.0f * d / 100.0f) / 10.0f;
        resonance = std::isfinite(res) ? res : 0.707f;
    }

    computeCoefficients();
}

void FormantFilter::computeCoefficients()
{
    const float v = juce::jlimit(0.0f, (float) (numVowels - 1), vowelPosition);
    const int row = (int) v;
    const int next = std::min(row, numVowels - 2) + 1;
    const float t = v - (float) row;
    const float shift = juce::jlimit(minShift, maxShift, cutoffHz / 1000.0f);

    for (int n = 0; n < SectionBank::numSections; ++n)
    {
        formantFrequency[n] = ((1.0f - t) * vowelTables[row][n] + t * vowelTables[next][n]) * shift;
        formantAmplitude[n] = (1.0f - t) * vowelAmp[row][n] + t * vowelAmp[next][n];
    }

    if (sampleRate > 0.0)
    {
        const float k = resonance <= 0.01f ? 100.0f : std::max(1.0f / resonance, 0.01f);
        for (int n = 0; n < SectionBank::numSections; ++n)
        {
            const double f = FilterControls::clampCutoff(formantFrequency[n], sampleRate);
            sectionG[n] = std::min((float) FilterMath::rationalTan(f / sampleRate), maxCoefficient);
            sectionK[n] = k;
        }
    }

    outputGain = juce::jlimit(0.0f, maxOutputGain, 10.0f * drive);
}

float FormantFilter::processSample(float input)
{
    double sum = 0.0;
    for (int n = 0; n < SectionBank::numSections; ++n)
    {
        const auto y = SectionBank::step(input, sectionG[n], sectionK[n], s1[n], s2[n]);
        s1[n] = 2.0 * y.bp - s1[n];
        s2[n] = (2.0 * y.lp - s2[n]) * secondStateLeak;
        if (!std::isfinite(s1[n]))
            s1[n] = 0.0;
        if (!std::isfinite(s2[n]))
            s2[n] = 0.0;
        // Each band-pass is normalised by its damping to unit gain at its formant.
        sum += formantSign[n] * sectionK[n] * y.bp * formantAmplitude[n];
    }

    const auto out = (float) (0.25 * outputGain * sum);
    return std::isfinite(out) ? out : 0.0f;
}

float FormantFilter::getMagnitudeForFrequency(float frequency, float sampleRateHz) const
{
    if (!(sampleRateHz > 0.0f))
        return 1.0f;

    // The sections' exact responses, summed as processed (with their phases, so the response
    // between two formants of opposite polarity shows the same dips as the sound).
    std::complex<double> sum;
    for (int n = 0; n < SectionBank::numSections; ++n)
    {
        const double f = FilterControls::clampCutoff(formantFrequency[n], sampleRateHz);
        const double wc = std::min(FilterMath::rationalTan(f / sampleRateHz), (double) maxCoefficient);
        if (wc < 0.001)
            continue;
        const auto h = FilterControls::stageResponse(wc, sectionK[n], frequency, sampleRateHz);
        sum += formantSign[n] * (double) formantAmplitude[n] * (double) sectionK[n] * h.bp;
    }
    const double magnitude = std::abs(sum) * outputGain * 0.25;
    return std::isfinite(magnitude) ? (float) magnitude : 1.0f;
}
