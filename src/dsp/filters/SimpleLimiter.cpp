#include "dsp/filters/SimpleLimiter.h"

#include "parameters/TreeNumbers.h"

#include <cmath>
#include <limits>

namespace
{
// Peaks at or below this count as silence.
constexpr float silenceThresholdLinear = 1.0e-7f;
constexpr float silenceLevelDb = -100.0f;

const juce::Identifier useLimiterKey{"useLimiter"};
const juce::Identifier thresholdKey{"limThreshold"};
const juce::Identifier attackKey{"limAtt"};
const juce::Identifier releaseKey{"limRel"};
// Saved since the hold length stopped following the attack on load; older scenes lack it.
const juce::Identifier holdKey{"limHold"};

constexpr bool defaultEnabled = true;
constexpr double defaultThresholdDb = -6.0;
constexpr double defaultAttackSamples = 250.0;
constexpr double defaultReleaseSamples = 10000.0;

// Equal within the smallest normal float, or within one float epsilon relative to the larger.
bool nearlyEqual(float a, float b) noexcept
{
    const float diff = std::abs(a - b);
    if (diff < std::numeric_limits<float>::min())
        return true;
    return diff <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

// Longest attack, release and hold the limiter takes, in samples: 2^24, the largest whole number
// a float holds exactly (over six minutes at 44.1 kHz). Process casts the lengths to int, so no
// setting may reach beyond what an int holds.
constexpr float maxLengthSamples = 16777216.0f;

float limitLength(float samples) noexcept
{
    return juce::jlimit(0.0f, maxLengthSamples, samples);
}

// A scene value that is missing, not a number or not finite falls back to the default.
double readNumber(const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    const auto number = TreeNumbers::readNumber(tree, key);
    // Stored as float: a number beyond the float range would become infinite.
    return number && std::abs(*number) <= (double) std::numeric_limits<float>::max() ? *number : fallback;
}

// Attack and release from a scene: unreadable ones fall back to the default, hostile lengths are
// clamped to the sane range.
float readLength(const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    return limitLength((float) readNumber(tree, key, fallback));
}
} // namespace

void SimpleLimiter::Ramp::restartFrom(float value, int newLength) noexcept
{
    length = newLength;
    current = value;
    target = value;
    countdown = 0;
}

void SimpleLimiter::Ramp::setTarget(float newTarget) noexcept
{
    if (nearlyEqual(newTarget, target))
        return;

    if (length <= 0)
    {
        current = target = newTarget;
        countdown = 0;
        return;
    }

    target = newTarget;
    countdown = length;
    step = (target - current) / (float) length;
}

float SimpleLimiter::Ramp::next() noexcept
{
    if (countdown <= 0)
        return target;

    --countdown;
    current += step;

    // Rounding in the running sum must not carry the gain past its target: a release that ended
    // above unity would boost, and would flip the limiter back into its attack phase.
    if (countdown <= 0 || (step > 0.0f ? current > target : current < target))
    {
        current = target;
        countdown = 0;
    }

    return current;
}

SimpleLimiter::SimpleLimiter() = default;

SimpleLimiter::~SimpleLimiter() = default;

void SimpleLimiter::setAttack(float samples)
{
    if (!std::isfinite(samples))
        return;
    samples = limitLength(samples);
    attack.store(samples, std::memory_order_relaxed);
    holdLength.store((int) (samples * 0.5f), std::memory_order_relaxed);
}

void SimpleLimiter::setRelease(float samples)
{
    if (std::isfinite(samples))
        release.store(limitLength(samples), std::memory_order_relaxed);
}

void SimpleLimiter::setThreshold(float dB)
{
    if (std::isfinite(dB))
        threshold.store(dB, std::memory_order_relaxed);
}

void SimpleLimiter::setHold(float samples)
{
    if (std::isfinite(samples))
        holdLength.store((int) limitLength(samples), std::memory_order_relaxed);
}

void SimpleLimiter::process(juce::AudioBuffer<float>& buffer)
{
    if (!enabled.load(std::memory_order_relaxed))
        return;

    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    float* const* channels = buffer.getArrayOfWritePointers();

    // Settings may change from other threads; one consistent set per block.
    const float thresholdDb = threshold.load(std::memory_order_relaxed);
    const int attackLength = (int) attack.load(std::memory_order_relaxed);
    const int releaseLength = (int) release.load(std::memory_order_relaxed);
    const int hold = holdLength.load(std::memory_order_relaxed);

    float currentGain = gain.load(std::memory_order_relaxed);

    for (int s = 0; s < numSamples; ++s)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = juce::jmax(peak, std::abs(channels[ch][s])); // NaN samples never win

        const float peakDb = peak > silenceThresholdLinear ? 20.0f * std::log10(peak) : silenceLevelDb;

        ++holdCounter;
        if (peakDb > heldPeak || holdCounter >= hold)
        {
            heldPeak = peakDb;
            holdCounter = 0;
        }

        const float targetGain = heldPeak > thresholdDb ? std::pow(10.0f, (thresholdDb - heldPeak) / 20.0f) : 1.0f;

        if (currentGain > targetGain && !attacking)
        {
            attacking = true;
            ramp.restartFrom(currentGain, attackLength);
        }
        else if (currentGain <= targetGain && attacking)
        {
            attacking = false;
            ramp.restartFrom(currentGain, releaseLength);
        }

        ramp.setTarget(targetGain);
        currentGain = ramp.next();

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][s] *= currentGain;
    }

    gain.store(currentGain, std::memory_order_relaxed);
}

void SimpleLimiter::loadScene(juce::ValueTree tree)
{
    const juce::var useLimiter = tree.getProperty(useLimiterKey);
    enabled.store(useLimiter.isVoid() ? defaultEnabled : (bool) useLimiter, std::memory_order_relaxed);
    threshold.store((float) readNumber(tree, thresholdKey, defaultThresholdDb), std::memory_order_relaxed);
    attack.store(readLength(tree, attackKey, defaultAttackSamples), std::memory_order_relaxed);
    release.store(readLength(tree, releaseKey, defaultReleaseSamples), std::memory_order_relaxed);
    // Not recomputed from the attack: a scene without the key keeps the hold the limiter has.
    if (const auto hold = readNumber(tree, holdKey, std::numeric_limits<double>::quiet_NaN()); !std::isnan(hold))
        holdLength.store((int) limitLength((float) hold), std::memory_order_relaxed);
    sendChangeMessage();
}

void SimpleLimiter::saveScene(juce::ValueTree tree)
{
    tree.setProperty(useLimiterKey, enabled.load(std::memory_order_relaxed), nullptr);
    tree.setProperty(thresholdKey, (double) threshold.load(std::memory_order_relaxed), nullptr);
    tree.setProperty(attackKey, (double) attack.load(std::memory_order_relaxed), nullptr);
    tree.setProperty(releaseKey, (double) release.load(std::memory_order_relaxed), nullptr);
    tree.setProperty(holdKey, holdLength.load(std::memory_order_relaxed), nullptr);
}
