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

namespace
{
// Levels at or below silenceThresholdLinear stand for silence; as a linear level silence sits
// where its dB value does, so linear and dB comparisons agree.
const float silenceLevel = std::pow(10.0f, silenceLevelDb / 20.0f);

// A level this much above another is above it in dB too, whatever the rounding of the logarithm
// (1e-5 relative is 8.7e-5 dB, many steps of a float of up to 128 dB).
constexpr float clearlyAbove = 1.00001f;

inline float levelOf(float peak) noexcept
{
    return peak > silenceThresholdLinear ? peak : silenceLevel;
}

inline float decibelsOf(float peak) noexcept
{
    return peak > silenceThresholdLinear ? 20.0f * std::log10(peak) : silenceLevelDb;
}

// A NaN sample never wins, as in juce::jmax.
inline float louder(float a, float b) noexcept
{
    return a < b ? b : a;
}

inline float framePeak(const float* const* channels, int numChannels, int s) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        peak = louder(peak, std::abs(channels[ch][s]));
    return peak;
}
} // namespace

bool SimpleLimiter::holdStep(float peak, int hold) noexcept
{
    // The held peak is kept in dB (what the gain is computed from) and as the linear level it came
    // from. The logarithm is monotonic, so a peak at or below the held level cannot beat it in dB:
    // the logarithm runs only for a peak above the held level and when the hold runs out.
    ++holdCounter;
    const float level = levelOf(peak);
    if (level > heldLevel)
    {
        const float peakDb = decibelsOf(peak);
        if (peakDb > heldPeak)
        {
            heldPeak = peakDb;
            heldLevel = level;
            heldPeakSource = peak;
            holdCounter = 0;
            return true;
        }
    }
    if (holdCounter >= hold)
    {
        heldPeak = decibelsOf(peak);
        heldLevel = level;
        heldPeakSource = peak;
        holdCounter = 0;
        return true;
    }
    return false;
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

    if (!processResting(channels, numChannels, numSamples, thresholdDb, hold))
        processMoving(channels, numChannels, numSamples, thresholdDb, attackLength, releaseLength, hold);
}

bool SimpleLimiter::processResting(const float* const* channels, int numChannels, int numSamples, float thresholdDb, int hold)
{
    // At unity in the release phase, with nothing above the threshold held or arriving, every
    // sample's target is unity: the gain stays where it is and the samples as they are. The
    // threshold as a linear level, once per block and a little low, so that no peak below it can
    // round to above the threshold in dB.
    if (attacking || !ramp.isResting() || ramp.target != 1.0f || gain.load(std::memory_order_relaxed) != 1.0f || heldPeak > thresholdDb)
        return false;

    const float quietLevel = std::pow(10.0f, thresholdDb / 20.0f) * 0.9999f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(channels[ch], numSamples);
        // A non-finite sample or a loud one: the general path.
        if (!(std::max(-range.getStart(), range.getEnd()) <= quietLevel))
            return false;
    }

    // The hold stage alone, with the held peak as a linear level: a peak clearly above it is a new
    // held peak without a logarithm, one within rounding of it is settled in dB as in holdStep, and
    // the held peak's dB value is taken once at the end.
    float held = heldLevel;
    float heldClear = heldLevel * clearlyAbove; // kept beside held, off the loop's chain
    float heldSource = heldPeakSource;
    int counter = holdCounter;
    auto step = [&](float peak)
    {
        ++counter;
        const float level = levelOf(peak);
        bool take = level > heldClear || counter >= hold;
        if (!take && level > held) [[unlikely]]
            take = decibelsOf(peak) > decibelsOf(heldSource);
        held = take ? level : held;
        heldClear = take ? level * clearlyAbove : heldClear;
        heldSource = take ? peak : heldSource;
        counter = take ? 0 : counter;
    };

    auto peakAt = [channels, numChannels](int s)
    { return numChannels == 2 ? louder(louder(0.0f, std::abs(channels[0][s])), std::abs(channels[1][s])) : framePeak(channels, numChannels, s); };

    // Where the hold stage has to be played from. A frame clearly louder than every frame of the
    // hold length before it, and than what is held from before the block when that hold can
    // still run into it, is taken whatever came earlier (the hold goes back at most its length
    // to its last take, and a take is never quieter than the frames it was the loudest of).
    // From the last such frame that is easy to find the stage is played out; the frames before
    // it cannot change what the block leaves held.
    if (numSamples <= 0)
        return true;
    int from = 0;
    if (hold <= 1)
    {
        // Every frame is taken.
        from = numSamples - 1;
        counter = hold;
    }
    else
    {
        for (long span = hold;; span *= 2)
        {
            const int first = span >= numSamples ? 0 : numSamples - (int) span;
            int loudest = first;
            float loudestLevel = levelOf(peakAt(first));
            for (int s = first + 1; s < numSamples; ++s)
            {
                const float l = levelOf(peakAt(s));
                if (l > loudestLevel)
                {
                    loudestLevel = l;
                    loudest = s;
                }
            }
            float before = 0.0f;
            for (int s = juce::jmax(0, loudest - hold); s < loudest; ++s)
                before = std::max(before, levelOf(peakAt(s)));
            if (loudestLevel > before * clearlyAbove && (loudest >= hold || loudestLevel > heldClear))
            {
                const float peak = peakAt(loudest);
                held = loudestLevel;
                heldClear = loudestLevel * clearlyAbove;
                heldSource = peak;
                counter = 0;
                from = loudest + 1;
                break;
            }
            if (first == 0)
                break;
        }
    }

    for (int s = from; s < numSamples; ++s)
        step(peakAt(s));

    if (heldSource != heldPeakSource)
        heldPeak = decibelsOf(heldSource);
    heldLevel = held;
    heldPeakSource = heldSource;
    holdCounter = counter;
    return true;
}

void SimpleLimiter::processMoving(float* const* channels, int numChannels, int numSamples, float thresholdDb, int attackLength, int releaseLength, int hold)
{
    float currentGain = gain.load(std::memory_order_relaxed);
    // The gain the held peak asks for changes only with the held peak.
    auto targetFor = [thresholdDb](float held)
    { return held > thresholdDb ? std::pow(10.0f, (thresholdDb - held) / 20.0f) : 1.0f; };
    float targetGain = targetFor(heldPeak);

    for (int s = 0; s < numSamples; ++s)
    {
        if (holdStep(framePeak(channels, numChannels, s), hold))
            targetGain = targetFor(heldPeak);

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
