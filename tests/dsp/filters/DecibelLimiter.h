/*
 * Computes one gain for all channels, sample by sample: the loudest channel sets a held peak in
 * dB, the peak sets a target gain, and a linear ramp moves the applied gain towards it. The ramp
 * functions and process share the gain state, which carries over from one buffer to the next.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovlin::test
{
// The limiter as it first ran, with the held peak in dB and a logarithm and a power per sample:
// the reference the linear-level processing is compared with.
struct DecibelLimiter
{
    float thresholdDb = -6.0f;
    int attackLength = 100, releaseLength = 10000, hold = 50;
    float gain = 1.0f, current = 0.0f, target = 0.0f, step = 0.0f, heldPeak = 0.0f;
    int countdown = 0, length = 0, holdCounter = 0;
    bool attacking = true;

    // Drops any ramp in progress and makes the given value the new start, so a change of length
    // causes no jump in gain.
    void restartFrom(float value, int newLength)
    {
        length = newLength;
        current = target = value;
        countdown = 0;
    }

    void setTarget(float t)
    {
        // A target that is practically unchanged must not restart the countdown: process calls
        // this for each sample, and a ramp restarted every time would never arrive. From 1.0 to
        // 0.5 over 100 samples the step is -0.005.
        const float diff = std::abs(t - target);
        if (diff < std::numeric_limits<float>::min() || diff <= std::numeric_limits<float>::epsilon() * std::max(std::abs(t), std::abs(target)))
            return;
        if (length <= 0)
        {
            current = target = t;
            countdown = 0;
            return;
        }
        target = t;
        countdown = length;
        step = (target - current) / (float) length;
    }

    float next()
    {
        if (countdown <= 0)
            return target;
        --countdown;
        current += step;
        if (countdown <= 0 || (step > 0.0f ? current > target : current < target))
        {
            current = target;
            countdown = 0;
        }
        return current;
    }

    void process(juce::AudioBuffer<float>& buffer)
    {
        for (int s = 0; s < buffer.getNumSamples(); ++s)
        {
            float peak = 0.0f;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                peak = juce::jmax(peak, std::abs(buffer.getSample(ch, s)));
            const float peakDb = peak > 1.0e-7f ? 20.0f * std::log10(peak) : -100.0f;
            ++holdCounter;
            // A louder peak is taken at once; otherwise the held one is replaced by the present
            // sample's level after 50 samples, even if that is lower.
            if (peakDb > heldPeak || holdCounter >= hold)
            {
                heldPeak = peakDb;
                holdCounter = 0;
            }
            // A held peak of 0 dB with a threshold of -6 dB gives 10^(-0.3), about 0.501.
            const float targetGain = heldPeak > thresholdDb ? std::pow(10.0f, (thresholdDb - heldPeak) / 20.0f) : 1.0f;
            if (gain > targetGain && !attacking)
            {
                attacking = true;
                restartFrom(gain, attackLength);
            }
            else if (gain <= targetGain && attacking)
            {
                attacking = false;
                restartFrom(gain, releaseLength);
            }
            setTarget(targetGain);
            gain = next();
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample(ch, s, buffer.getSample(ch, s) * gain);
        }
    }
};
} // namespace ovlin::test
