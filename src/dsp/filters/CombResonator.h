#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

#include <complex>

// What the two comb resonators share: the one-second fractional delay line, the 20 Hz DC blocker
// in the loop and the pitch-to-period rule.
namespace CombMath
{
using DelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

// Highest pitch as a fraction of the sample rate, and the lowest pitch.
constexpr float maxPitchFraction = 0.45f;
constexpr float minPitchHz = 20.0f;
// A period change beyond this ratio restarts the resonator instead of gliding.
constexpr float glideRatio = 1.06f;
constexpr float dcBlockerHz = 20.0f;

inline float clampPitch(float pitch, double sampleRate)
{
    if (!(pitch >= minPitchHz)) // below 20 Hz, or not a number
        return minPitchHz;
    return std::min(pitch, maxPitchFraction * (float) sampleRate);
}

// True when a period change from `previous` to `next` is too large to glide.
inline bool isJump(float previous, float next)
{
    if (!(previous > 0.0f))
        return false;
    const float ratio = next / previous;
    return ratio > glideRatio || ratio < 2.0f - glideRatio;
}

// Complex response of a normalised second-order IIR section at e^{-j omega} = z1.
inline std::complex<double> biquadResponse(const float* c, std::complex<double> z1)
{
    const auto z2 = z1 * z1;
    return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2) / (1.0 + (double) c[3] * z1 + (double) c[4] * z2);
}
} // namespace CombMath

// The loop the two comb resonators are built around: the delay line and DC blocker (allocated in
// prepare), the pitch and period they are tuned to, and the rule that a jump in the period
// restarts the loop while small changes glide. The model clears its own loop state (clearLoop)
// and does the rest. `Model` is the concrete model, whose block loop FilterModel runs.
template <typename Model>
class CombLoopModel : public FilterModel<Model>
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec) override
    {
        if (FilterControls::isUsableSampleRate(spec.sampleRate))
            sampleRate = spec.sampleRate;

        // One second of delay, allocated here only.
        maxDelaySamples = (int) std::ceil(sampleRate);
        delayLine.setMaximumDelayInSamples(maxDelaySamples);
        delayLine.prepare({sampleRate, spec.maximumBlockSize, 1});

        dcBlocker.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass(sampleRate, CombMath::dcBlockerHz);
        dcBlocker.prepare({sampleRate, spec.maximumBlockSize, 1});
        dcBlocker.reset();
        clearLoop();
        prepared = true;
    }

    void reset() override
    {
        if (!prepared)
            return;
        clearLoop();
        dcBlocker.reset();
    }

    void setTargetPitch(float pitch) override
    {
        const float f = CombMath::clampPitch(pitch, sampleRate);
        const float period = (float) sampleRate / f;
        if (prepared && CombMath::isJump(periodSamples, period))
            clearLoop();
        pitchHz = f;
        periodSamples = period;
    }

    // Read-outs for tests and displays.
    float getPitch() const { return pitchHz; }
    float getPeriod() const { return periodSamples; }

protected:
    // Empties the delay line and the model's own loop state.
    virtual void clearLoop() = 0;

    double sampleRate = 44100.0;
    int maxDelaySamples = 44100;
    CombMath::DelayLine delayLine;
    juce::dsp::IIR::Filter<float> dcBlocker;
    bool prepared = false;

    float inputGain = 1.0f;
    float pitchHz = 440.0f;
    float periodSamples = 100.0f;
};

// Model 9: a feedback comb tuned to the cutoff frequency, with a one-pole damping low-pass
// ("Brightness") and a 20 Hz DC blocker in the loop, and a waveshaped output.
class CombResonator final : public CombLoopModel<CombResonator>
{
public:
    CombResonator();

    float processSample(float input) override;
    // Normal set (cutoff Hz, res 0.1..20, drive %, brightness %); shelf set (cutoff Hz, boost dB
    // onto the resonance, shape % as the drive, brightness %).
    void setFilterParams(float cutoff, float res, float drive, float brightness) override;
    void computeCoefficients() override {}
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;

    // Read-outs for tests and displays.
    float getFeedback() const { return feedback; }
    float getInputGain() const { return inputGain; }
    float getDampingFrequency() const { return dampingFrequency; }
    float getDampingDelay() const { return dampingDelay; }
    // The delay the loop reads back, in samples.
    float getReadDelay() const { return std::max(periodSamples - dampingDelay, 1.0f); }

private:
    void clearLoop() override;

    float feedback = 0.5f;
    float dampingFrequency = 20000.0f;
    float dampingCoefficient = 1.0f; // a
    float dampingDelay = 0.0f;
    float dampingState = 0.0f;
};
