#include "dsp/filters/MultiPeakFilter.h"

namespace
{
constexpr double stateLeak = 0.9999989867; // 0.999999 in single precision
constexpr float minResonance = 0.1f;
constexpr float maxResonance = 20.0f;
constexpr float minDriveGain = 0.1f;
constexpr float maxDriveGain = 10.0f;
constexpr float maxBoostDb = 24.0f;
constexpr float peakSettingForUnity = 5.0f;
// Shape 0..100 % sweeps the sections' Q over the resonance control's range.
constexpr float shelfMinQ = 0.707f;
constexpr float shelfMaxQ = 10.0f;
} // namespace

MultiPeakFilter::MultiPeakFilter() = default;

void MultiPeakFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;
    reset();
    // The sections are only redesigned when cutoff or resonance change, so a new rate has to
    // redesign them here or they would stay tuned for the old one.
    computeCoefficients();
}

void MultiPeakFilter::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0);
    std::fill(std::begin(s2), std::end(s2), 0.0);
}

void MultiPeakFilter::setFilterParams(float cutoff, float res, float drive, float fourth)
{
    juce::ignoreUnused(fourth);
    const float c = std::isfinite(cutoff) ? cutoff : 1000.0f;
    if (usesShelfControls(filterType))
    {
        // res is the boost in dB, which sets the peak gain directly; the shape sets the Q and
        // there is no drive.
        const float boost = juce::jlimit(-maxBoostDb, maxBoostDb, std::isfinite(res) ? res : 0.0f);
        const float shape = juce::jlimit(0.0f, 100.0f, std::isfinite(drive) ? drive : 0.0f);
        applyControls(c, shelfMinQ + shape / 100.0f * (shelfMaxQ - shelfMinQ), 1.0f, (boost + maxBoostDb) / (2.0f * maxBoostDb) * 10.0f);
    }
    else
    {
        // Drive 0..100 % is a gain of 1..10 at the shaper's input and at the output.
        const float d = juce::jlimit(0.0f, 100.0f, std::isfinite(drive) ? drive : 0.0f);
        applyControls(c, std::isfinite(res) ? res : 0.707f, 1.0f + 9.0f * d / 100.0f, peakSettingForUnity);
    }
}

void MultiPeakFilter::applyControls(float cutoff, float res, float driveValue, float peakSetting)
{
    if (cutoff != cutoffHz)
    {
        cutoffHz = cutoff;
        computeCoefficients();
    }

    const float r = juce::jlimit(minResonance, maxResonance, res);
    if (r != resonance)
    {
        resonance = r;
        computeCoefficients();
    }

    driveGain = juce::jlimit(minDriveGain, maxDriveGain, driveValue);
    const float t = peakSetting < 0.0f ? 0.0f : std::min(peakSetting, 10.0f);
    peakGain = std::pow(10.0f, (t / 10.0f * 48.0f - 24.0f) / 20.0f);
}

float MultiPeakFilter::getSectionFrequency(int section) const
{
    const double fc = FilterControls::clampCutoff(cutoffHz, sampleRate);
    return (float) FilterControls::clampCutoff(fc * sectionRatios[juce::jlimit(0, 3, section)], sampleRate);
}

void MultiPeakFilter::computeCoefficients()
{
    if (!(sampleRate > 0.0))
        return;

    const float k = resonance < minResonance ? 10.0f : 1.0f / std::min(resonance, maxResonance);
    for (int i = 0; i < SectionBank::numSections; ++i)
    {
        sectionG[i] = (float) FilterMath::rationalTan((double) getSectionFrequency(i) / sampleRate);
        sectionK[i] = k;
    }
}

float MultiPeakFilter::processSample(float input)
{
    const double u = FilterMath::softSaturate(driveGain * input);
    const int type = (int) filterType;
    double sum = 0.0;
    for (int i = 0; i < SectionBank::numSections; ++i)
    {
        const auto y = SectionBank::step(u, sectionG[i], sectionK[i], s1[i], s2[i]);
        s1[i] = (2.0 * y.bp - s1[i]) * stateLeak;
        s2[i] = (2.0 * y.lp - s2[i]) * stateLeak;
        sum += type == highPass ? y.hp : (type == bandPass || type == peak) ? sectionK[i] * y.bp
                                                                            : y.lp;
    }

    const double y = type == peak ? ((double) peakGain - 1.0) * sum + input : 0.25 * sum;
    const auto out = (float) (driveGain * y);
    if (!std::isfinite(out))
    {
        reset();
        return 0.0f;
    }
    return out;
}

float MultiPeakFilter::getMagnitudeForFrequency(float frequency, float sampleRateHz) const
{
    if (!(sampleRateHz > 0.0f))
        return 1.0f;

    // The small-signal response as processed (shaper slope 1 at 0): the drive gain acts at the
    // shaper's input and again at the output, the dry path of the peak sees it once. Every type
    // other than HP, BP and Peak takes the low-pass outputs, notch included.
    const int type = (int) filterType;
    std::complex<double> sum;
    for (int i = 0; i < SectionBank::numSections; ++i)
    {
        const double wc = FilterMath::rationalTan((double) getSectionFrequency(i) / sampleRateHz);
        if (wc < 0.001)
            continue;
        const auto h = FilterControls::stageResponse(wc, sectionK[i], frequency, sampleRateHz);
        sum += type == highPass ? h.hp : (type == bandPass || type == peak) ? (double) sectionK[i] * h.bp
                                                                            : h.lp;
    }

    const double d = driveGain;
    const double magnitude = type == peak ? d * std::abs(((double) peakGain - 1.0) * d * sum + 1.0) : 0.25 * d * d * std::abs(sum);
    return std::isfinite(magnitude) ? (float) magnitude : 1.0f;
}
