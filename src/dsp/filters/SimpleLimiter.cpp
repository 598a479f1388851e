#include "dsp/filters/SimpleLimiter.h"

#include "dsp/CpuFeatures.h"
#include "parameters/TreeNumbers.h"

#include <cmath>
#include <limits>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
    process(buffer, nullptr);
}

void SimpleLimiter::process(juce::AudioBuffer<float>& buffer, const SimpleLimiter* before)
{
    lastQuiet = {};
    ++processCount;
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

    if (!processResting(channels, numChannels, numSamples, thresholdDb, hold, before))
        processMoving(channels, numChannels, numSamples, thresholdDb, attackLength, releaseLength, hold);
}

namespace
{
// One channel of a resting block's measure: false when a sample is not at or below quietLevel (a
// non-finite one included). Over the tail the channel's absolute values go into the frame peaks
// (the first channel writes them, the others take the larger), and the last channel leaves
// levelOf the frame peak instead.
template <bool firstChannel, bool lastChannel>
bool measureChannel(const float* x, int numSamples, int tailStart, float quietLevel, float* levels) noexcept
{
    auto finish = [](float previous, float a) noexcept
    {
        const float peak = firstChannel ? a : louder(previous, a);
        return lastChannel ? levelOf(peak) : peak;
    };
    int s = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 quiet = _mm_set1_ps(quietLevel);
    const __m128 floor = _mm_set1_ps(silenceThresholdLinear), silence = _mm_set1_ps(silenceLevel);
    __m128 loud = _mm_setzero_ps();
    for (; s + 4 <= tailStart; s += 4)
        loud = _mm_or_ps(loud, _mm_cmpnle_ps(_mm_and_ps(_mm_loadu_ps(x + s), magnitude), quiet));
    for (; s < tailStart; ++s)
        if (!(std::abs(x[s]) <= quietLevel))
            return false;
    for (; s + 4 <= numSamples; s += 4)
    {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(x + s), magnitude);
        loud = _mm_or_ps(loud, _mm_cmpnle_ps(a, quiet));
        float* level = levels + (s - tailStart);
        // Only a quiet block's peaks are used, and those are finite: max is louder.
        __m128 peak = firstChannel ? a : _mm_max_ps(_mm_loadu_ps(level), a);
        if (lastChannel)
        {
            const __m128 heard = _mm_cmpgt_ps(peak, floor);
            peak = _mm_or_ps(_mm_and_ps(heard, peak), _mm_andnot_ps(heard, silence));
        }
        _mm_storeu_ps(level, peak);
    }
    if (_mm_movemask_ps(loud) != 0)
        return false;
#endif
    for (; s < numSamples; ++s)
    {
        const float a = std::abs(x[s]);
        if (!(a <= quietLevel))
            return false;
        if (s >= tailStart)
            levels[s - tailStart] = finish(levels[s - tailStart], a);
    }
    return true;
}

// The largest of n > 0 levels (all finite and positive).
float largestLevel(const float* levels, int n) noexcept
{
    int i = 0;
    float largest = 0.0f;
#if defined(__SSE2__) || defined(_M_X64)
    if (n >= 4)
    {
        __m128 m = _mm_loadu_ps(levels);
        for (i = 4; i + 4 <= n; i += 4)
            m = _mm_max_ps(m, _mm_loadu_ps(levels + i));
        m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
        largest = _mm_cvtss_f32(m);
    }
#endif
    for (; i < n; ++i)
        largest = std::max(largest, levels[i]);
    return largest;
}

// The index of the first of n levels that equals level (one does).
int firstAtLevel(const float* levels, int n, float level) noexcept
{
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 wanted = _mm_set1_ps(level);
    for (; i + 4 <= n; i += 4)
        if (const int mask = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(levels + i), wanted)); mask != 0)
            return i + (mask & 1 ? 0 : (mask & 2 ? 1 : (mask & 4 ? 2 : 3)));
#endif
    for (; i < n; ++i)
        if (levels[i] == level)
            return i;
    return n - 1;
}

// Whether none of four levels is above held.
bool noneAbove(const float* levels, float held) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    return _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(levels), _mm_set1_ps(held))) == 0;
#else
    return !(levels[0] > held || levels[1] > held || levels[2] > held || levels[3] > held);
#endif
}

// A stereo block's measure in one pass over both channels: false when a sample is not at or below
// quietLevel (a non-finite one included), else levelOf each tail frame's peak is in levels.
bool measureStereo(const float* left, const float* right, int numSamples, int tailStart, float quietLevel, float* levels) noexcept
{
    int s = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 quiet = _mm_set1_ps(quietLevel);
    const __m128 floor = _mm_set1_ps(silenceThresholdLinear), silence = _mm_set1_ps(silenceLevel);
    __m128 loud = _mm_setzero_ps();
    for (; s + 4 <= tailStart; s += 4)
    {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(left + s), magnitude);
        const __m128 b = _mm_and_ps(_mm_loadu_ps(right + s), magnitude);
        loud = _mm_or_ps(loud, _mm_or_ps(_mm_cmpnle_ps(a, quiet), _mm_cmpnle_ps(b, quiet)));
    }
    for (; s < tailStart; ++s)
        if (!(std::abs(left[s]) <= quietLevel && std::abs(right[s]) <= quietLevel))
            return false;
    float* level = levels;
    for (; s + 4 <= numSamples; s += 4, level += 4)
    {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(left + s), magnitude);
        const __m128 b = _mm_and_ps(_mm_loadu_ps(right + s), magnitude);
        loud = _mm_or_ps(loud, _mm_or_ps(_mm_cmpnle_ps(a, quiet), _mm_cmpnle_ps(b, quiet)));
        // Only a quiet block's levels are used, and its samples are finite: max is louder.
        const __m128 peak = _mm_max_ps(a, b);
        const __m128 heard = _mm_cmpgt_ps(peak, floor);
        _mm_storeu_ps(level, _mm_or_ps(_mm_and_ps(heard, peak), _mm_andnot_ps(heard, silence)));
    }
    if (_mm_movemask_ps(loud) != 0)
        return false;
#endif
    for (; s < numSamples; ++s)
    {
        const float a = std::abs(left[s]), b = std::abs(right[s]);
        if (!(a <= quietLevel && b <= quietLevel))
            return false;
        if (s >= tailStart)
            levels[s - tailStart] = levelOf(louder(louder(0.0f, a), b));
    }
    return true;
}

#if defined(__x86_64__)
// measureStereo eight frames a step, with the same operations per sample (so the same levels);
// for processors with AVX2.
__attribute__((target("avx2"))) bool measureStereoAvx2(const float* left, const float* right, int numSamples, int tailStart, float quietLevel, float* levels) noexcept
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 quiet = _mm256_set1_ps(quietLevel);
    const __m256 floor = _mm256_set1_ps(silenceThresholdLinear), silence = _mm256_set1_ps(silenceLevel);
    __m256 loud = _mm256_setzero_ps();
    int s = 0;
    for (; s + 8 <= tailStart; s += 8)
    {
        const __m256 a = _mm256_and_ps(_mm256_loadu_ps(left + s), magnitude);
        const __m256 b = _mm256_and_ps(_mm256_loadu_ps(right + s), magnitude);
        loud = _mm256_or_ps(loud, _mm256_or_ps(_mm256_cmp_ps(a, quiet, _CMP_NLE_UQ), _mm256_cmp_ps(b, quiet, _CMP_NLE_UQ)));
    }
    for (; s < tailStart; ++s)
        if (!(std::abs(left[s]) <= quietLevel && std::abs(right[s]) <= quietLevel))
            return false;
    float* level = levels + (s - tailStart);
    for (; s + 8 <= numSamples; s += 8, level += 8)
    {
        const __m256 a = _mm256_and_ps(_mm256_loadu_ps(left + s), magnitude);
        const __m256 b = _mm256_and_ps(_mm256_loadu_ps(right + s), magnitude);
        loud = _mm256_or_ps(loud, _mm256_or_ps(_mm256_cmp_ps(a, quiet, _CMP_NLE_UQ), _mm256_cmp_ps(b, quiet, _CMP_NLE_UQ)));
        const __m256 peak = _mm256_max_ps(a, b);
        const __m256 heard = _mm256_cmp_ps(peak, floor, _CMP_GT_OQ);
        _mm256_storeu_ps(level, _mm256_blendv_ps(silence, peak, heard));
    }
    if (_mm256_movemask_ps(loud) != 0)
        return false;
    for (; s < numSamples; ++s)
    {
        const float a = std::abs(left[s]), b = std::abs(right[s]);
        if (!(a <= quietLevel && b <= quietLevel))
            return false;
        levels[s - tailStart] = levelOf(louder(louder(0.0f, a), b));
    }
    return true;
}
#endif
} // namespace

bool SimpleLimiter::measureQuietBlock(const float* const* channels, int numChannels, int numSamples, int tailStart, float quietLevel) noexcept
{
    float* levels = tailLevels.data();
    if (numChannels <= 0)
    {
        // No channel: every frame's peak is 0.
        juce::FloatVectorOperations::fill(levels, levelOf(0.0f), numSamples - tailStart);
        return true;
    }
#if defined(__x86_64__)
    if (numChannels == 2 && ovlin::cpu::hasAvx2())
        return measureStereoAvx2(channels[0], channels[1], numSamples, tailStart, quietLevel, levels);
#endif
    if (numChannels == 2)
        return measureStereo(channels[0], channels[1], numSamples, tailStart, quietLevel, levels);
    if (numChannels == 1)
        return measureChannel<true, true>(channels[0], numSamples, tailStart, quietLevel, levels);
    if (!measureChannel<true, false>(channels[0], numSamples, tailStart, quietLevel, levels))
        return false;
    for (int ch = 1; ch < numChannels - 1; ++ch)
        if (!measureChannel<false, false>(channels[ch], numSamples, tailStart, quietLevel, levels))
            return false;
    return measureChannel<false, true>(channels[numChannels - 1], numSamples, tailStart, quietLevel, levels);
}

bool SimpleLimiter::processResting(const float* const* channels, int numChannels, int numSamples, float thresholdDb, int hold, const SimpleLimiter* before)
{
    // At unity in the release phase, with nothing above the threshold held or arriving, every
    // sample's target is unity: the gain stays where it is and the samples as they are. The
    // threshold as a linear level, once per block and a little low, so that no peak below it can
    // round to above the threshold in dB.
    if (attacking || !ramp.isResting() || ramp.target != 1.0f || gain.load(std::memory_order_relaxed) != 1.0f || heldPeak > thresholdDb)
        return false;

    const float quietLevel = std::pow(10.0f, thresholdDb / 20.0f) * 0.9999f;
    if (numSamples <= 0)
        return true;
    const int tailStart = numSamples - juce::jmin(numSamples, tailCapacity);
    const float* levels = tailLevels.data();
    if (const auto& measured = before != nullptr ? before->lastQuiet : QuietBlock{};
        measured.numSamples == numSamples && measured.numChannels == numChannels && measured.firstChannel == (numChannels > 0 ? channels[0] : nullptr) && measured.below <= quietLevel)
    {
        // The block is quiet at the earlier limiter's lower level; its levels are this block's.
        levels = measured.levels;
    }
    else if (!measureQuietBlock(channels, numChannels, numSamples, tailStart, quietLevel))
    {
        return false;
    }
    lastQuiet = {numChannels > 0 ? channels[0] : nullptr, numChannels, numSamples, before != nullptr && levels != tailLevels.data() ? before->lastQuiet.below : quietLevel, levels};

    auto peakAt = [channels, numChannels](int s)
    { return numChannels == 2 ? louder(louder(0.0f, std::abs(channels[0][s])), std::abs(channels[1][s])) : framePeak(channels, numChannels, s); };
    auto levelAt = [&](int s)
    { return s >= tailStart ? levels[s - tailStart] : levelOf(peakAt(s)); };
    // The largest level of frames lo ... hi - 1 (at least 0), and the first of the loudest
    // frames of lo ... hi - 1 with its level (hi > lo); the kept levels four at a time.
    auto largestIn = [&](int lo, int hi)
    {
        float largest = 0.0f;
        int s = lo;
        for (; s < hi && s < tailStart; ++s)
            largest = std::max(largest, levelAt(s));
        if (s < hi)
            largest = std::max(largest, largestLevel(levels + (s - tailStart), hi - s));
        return largest;
    };
    auto loudestIn = [&](int lo, int hi)
    {
        int loudestFrame = lo;
        float loudest = levelAt(lo);
        int s = lo + 1;
        for (; s < hi && s < tailStart; ++s)
            if (const float l = levelAt(s); l > loudest)
            {
                loudest = l;
                loudestFrame = s;
            }
        if (s < hi)
            if (const float l = largestLevel(levels + (s - tailStart), hi - s); l > loudest)
            {
                loudest = l;
                loudestFrame = s + firstAtLevel(levels + (s - tailStart), hi - s, l);
            }
        return std::pair<int, float>(loudestFrame, loudest);
    };

    // The hold stage alone, with the held peak as a linear level: a peak clearly above it is a new
    // held peak without a logarithm, one within rounding of it is settled in dB as in holdStep, and
    // the held peak's dB value is taken once at the end.
    float held = heldLevel;
    float heldClear = heldLevel * clearlyAbove; // kept beside held, off the loop's chain
    float heldSource = heldPeakSource;
    int counter = holdCounter;
    auto step = [&](int s)
    {
        ++counter;
        const float level = levelAt(s);
        bool take = level > heldClear || counter >= hold;
        if (!take && level > held) [[unlikely]]
            take = decibelsOf(peakAt(s)) > decibelsOf(heldSource);
        if (take)
        {
            held = level;
            heldClear = level * clearlyAbove;
            heldSource = peakAt(s);
            counter = 0;
        }
    };

    // Where the hold stage has to be played from. A frame clearly louder than every frame of the
    // hold length before it, and than what is held from before the block when that hold can
    // still run into it, is taken whatever came earlier (the hold goes back at most its length
    // to its last take, and a take is never quieter than the frames it was the loudest of).
    // From the last such frame that is easy to find the stage is played out; the frames before
    // it cannot change what the block leaves held.
    int from = 0;
    if (hold <= 1)
    {
        // Every frame is taken.
        from = numSamples - 1;
        counter = hold;
    }
    else
    {
        // The loudest frame (its first one) of the last span frames, the span doubling until
        // such a frame is found: each doubling scans only the frames it adds.
        int scanned = numSamples;
        int loudest = numSamples - 1;
        float loudestLevel = -1.0f;
        for (long span = hold;; span *= 2)
        {
            const int first = span >= numSamples ? 0 : numSamples - (int) span;
            const auto [newLoudest, newLevel] = loudestIn(first, scanned);
            if (newLevel >= loudestLevel)
            {
                loudestLevel = newLevel;
                loudest = newLoudest;
            }
            scanned = first;

            const float before = largestIn(juce::jmax(0, loudest - hold), loudest);
            if (loudestLevel > before * clearlyAbove && (loudest >= hold || loudestLevel > heldClear))
            {
                held = loudestLevel;
                heldClear = loudestLevel * clearlyAbove;
                heldSource = peakAt(loudest);
                counter = 0;
                from = loudest + 1;
                break;
            }
            if (first == 0)
                break;
        }
    }

    for (int s = from; s < numSamples;)
    {
        // Four kept frames none of which is above the held level, while the hold cannot run out
        // in them, leave it as it is (no frame of them is taken).
        if (s >= tailStart && s + 4 <= numSamples && counter + 4 < hold && noneAbove(levels + (s - tailStart), held))
        {
            counter += 4;
            s += 4;
            continue;
        }
        step(s);
        ++s;
    }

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
