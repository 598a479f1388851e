/*
 * Generates the oscillator's samples block by block and serves the settings, phase and plain curve
 * that displays draw. process() turns the atomic settings into one BlockSettings snapshot, works
 * out which corrections and ramps carry over from the previous block, and has renderVoice()
 * produce each channel before volume and pan are applied. Per sample, renderVoice() advances the
 * main and tone phases, evaluates the warped wave and, in band-limited mode, passes it through a
 * ring that also collects the corrections for jumps and kinks. The phases, rings and last-block
 * values are plain members owned by the rendering thread, while getValueAt() works from atomics
 * alone. setCurrentFreq() only stores a target increment, so it has to come before the process()
 * call that should move to it.
 */
#include "modulation/WaveGenerator.h"

#include "parameters/TreeNumbers.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925;
// Rates are kept below half the sample rate.
constexpr double maxIncrement = 0.49;
// Jumps and kinks smaller than this are not worth a correction.
constexpr float negligible = 1.0e-7f;

// Keeps a phase in 0 up to but not including 1, for negative input too: -0.25 becomes 0.75. A tiny
// negative value can round to exactly 1.0 after the subtraction, so that result is turned into 0.
double wrap01(double x) noexcept
{
    x -= std::floor(x);
    return x >= 1.0 ? 0.0 : x;
}

bool finite(float v) noexcept
{
    return std::isfinite(v);
}
} // namespace

juce::String WaveGenerator::getWaveTypeName(int type)
{
    switch (type)
    {
        case sine:
            return "Sine";
        case triangle:
            return "Triangle";
        case sawUp:
            return "Saw Up";
        case sawDown:
            return "Saw Down";
        case square:
            return "Square";
        case randomSteps:
            return "Random";
        default:
            return {};
    }
}

float WaveGenerator::Track::nextRandom() noexcept
{
    // xorshift32: cheap, allocation-free and the same sequence on every platform.
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    // The division is done in double because a float cannot hold all 32 bits of the state. Zero is
    // a fixed point of the shifts above, so a track's seed must not be zero.
    return (float) ((double) rng / 4294967295.0 * 2.0 - 1.0);
}

WaveGenerator::WaveGenerator()
{
    juce::Random random;
    for (auto& level : randomDisplay)
        level.store(random.nextFloat() * 2.0f - 1.0f);
    // Three tracks get their own seeds and the first voice's main track keeps the default from its
    // declaration, so the four random sequences differ.
    voices[0].tone.rng = 0x6C8E9CF5u;
    voices[1].main.rng = 0x2545F491u;
    voices[1].tone.rng = 0x1B873593u;
}

WaveGenerator::~WaveGenerator() = default;

float WaveGenerator::getToneMultiplier() const noexcept
{
    // The clamp to 96 semitones either way bounds the factor between 1/256 and 256; 12 semitones
    // give 2. A value that is not finite leaves the rate unchanged.
    const float semis = toneOffset.load(std::memory_order_relaxed);
    return finite(semis) ? std::exp2(juce::jlimit(-96.0f, 96.0f, semis) / 12.0f) : 1.0f;
}

//==================================================================================================
WaveGenerator::Shape WaveGenerator::makeShape(int type, float skewValue) noexcept
{
    // An unknown type falls back to the sine. Keeping the skew between minSkew and maxSkew matters
    // beyond the look of the wave: evaluate() divides by both s and 1 - s.
    Shape shape;
    shape.type = juce::isPositiveAndBelow(type, numWaveTypes) ? type : sine;
    const double s = finite(skewValue) ? juce::jlimit((double) minSkew, (double) maxSkew, (double) skewValue) : 0.5;
    shape.skew = s;

    // Where the warped phase u has a kink or the wave a jump or kink, in the unwarped phase.
    auto phaseOf = [s](double u)
    { return u < 0.5 ? 2.0 * s * u : s + (u - 0.5) * 2.0 * (1.0 - s); };
    auto add = [&shape](double phase)
    { shape.breakpoints[(size_t) shape.numBreakpoints++] = phase; };

    // The cycle start and the skew point count for every type, since the warp changes speed at
    // both. The triangle adds its two peaks: with a skew of 0.25 they fall at 0.125 and 0.625,
    // giving 0, 0.125, 0.25, 0.625 once sorted.
    add(0.0);
    add(s);
    if (shape.type == triangle)
    {
        add(phaseOf(0.25));
        add(phaseOf(0.75));
    }
    std::sort(shape.breakpoints.begin(), shape.breakpoints.begin() + shape.numBreakpoints);
    return shape;
}

// Gives the value and slope at an unwarped phase, as the limit from the left or from the right, so
// that the difference of the two calls is the jump or kink at a breakpoint. For a square with skew
// 0.25, phase 0.25 yields 1 from the left and -1 from the right. The slope is per cycle of the
// unwarped phase; callers scale it to samples.
void WaveGenerator::evaluate(const Shape& shape, double phase, bool leftSide, float held, float& value, float& slope) noexcept
{
    // The left side of the cycle start is the end of the previous cycle.
    if (leftSide && phase <= 0.0)
        phase = 1.0;

    const double s = shape.skew;
    // A phase exactly on the boundary belongs to the first half when seen from the left and to the
    // second half when seen from the right. The comparisons for the triangle and square below
    // follow the same rule.
    const bool firstHalf = leftSide ? phase <= s : phase < s;
    const double u = firstHalf ? 0.5 * phase / s : 0.5 + 0.5 * (phase - s) / (1.0 - s);
    const double du = firstHalf ? 0.5 / s : 0.5 / (1.0 - s);

    double v = 0.0, dv = 0.0;
    switch (shape.type)
    {
        case sine:
            v = std::sin(twoPi * u);
            dv = twoPi * std::cos(twoPi * u);
            break;
        case triangle:
            if (leftSide ? u <= 0.25 : u < 0.25)
                v = 4.0 * u, dv = 4.0;
            else if (leftSide ? u <= 0.75 : u < 0.75)
                v = 2.0 - 4.0 * u, dv = -4.0;
            else
                v = 4.0 * u - 4.0, dv = 4.0;
            break;
        case sawUp:
            v = 2.0 * u - 1.0, dv = 2.0;
            break;
        case sawDown:
            v = 1.0 - 2.0 * u, dv = -2.0;
            break;
        case square:
            v = (leftSide ? u <= 0.5 : u < 0.5) ? 1.0 : -1.0;
            break;
        case randomSteps:
        default:
            v = held;
            break;
    }
    value = (float) v;
    // Chain rule: slope over the warped phase times the speed of the warp.
    slope = (float) (dv * du);
}

float WaveGenerator::getValueAt(float phase, float amplitude) const
{
    if (!finite(phase) || !finite(amplitude))
        return 0.0f;

    const auto shape = makeShape(waveType.load(std::memory_order_relaxed), skew.load(std::memory_order_relaxed));
    const double u = wrap01((double) phase / twoPi);
    if (shape.type == randomSteps)
    {
        // The staircase has equal steps and ignores the skew: at half a cycle, u = 0.5 picks step
        // 4 of 8.
        const int step = juce::jlimit(0, randomDisplaySteps - 1, (int) (u * randomDisplaySteps));
        return amplitude * randomDisplay[(size_t) step].load(std::memory_order_relaxed);
    }

    float value = 0.0f, slope = 0.0f;
    evaluate(shape, u, false, 0.0f, value, slope);
    return amplitude * value;
}

void WaveGenerator::triggerRefresh()
{
    juce::Random random;
    for (auto& level : randomDisplay)
        level.store(random.nextFloat() * 2.0f - 1.0f);
    // The flag is set after the display levels are stored. The rings and last-block values are
    // left alone here because they belong to the rendering thread, which takes the flag in
    // process().
    refreshPending.store(true);
    sendChangeMessage();
}

//==================================================================================================
void WaveGenerator::setCurrentFreq(double frequencyHz, double newSampleRate)
{
    // An unusable rate keeps the previous one, so the division below never sees zero.
    if (newSampleRate > 0.0 && std::isfinite(newSampleRate))
        sampleRate = newSampleRate;
    if (!std::isfinite(frequencyHz) || frequencyHz < 0.0)
        frequencyHz = 0.0;

    // Cycles per sample, still without the tone multiplier or the upper limit; process() applies
    // both, since the multiplier can change between calls.
    targetIncrement = frequencyHz / sampleRate;
    currentAngleStep.store((float) (twoPi * targetIncrement), std::memory_order_relaxed);
}

void WaveGenerator::restart(float phase)
{
    const double start = finite(phase) ? (double) phase / twoPi : 0.0;
    for (auto& voice : voices)
    {
        // The slid offset is part of the running phase, so it is added again here; otherwise the
        // restart would drop it while voice.offset still counted it as applied.
        voice.main.phase = wrap01(start + voice.offset);
        voice.tone.phase = hasLastSettings && lastSettings.sync ? wrap01(lastSettings.ratio * voice.main.phase) : voice.main.phase;
        voice.clearRing();
    }
    if (stereo.load())
        voices[1].main.phase = wrap01(voices[0].main.phase + 0.25);
    currentPhase.store((float) (voices[0].main.phase * twoPi), std::memory_order_relaxed);
}

//==================================================================================================
void WaveGenerator::addEvent(Voice& voice, double pastEvent, float h, float k) const noexcept
{
    // The slot at ringStart belongs to the sample halfLength before the current one, so its
    // distance from the event is pastEvent minus halfLength. h is the jump in value, k the change
    // of slope per sample.
    BlepTables::get().addResiduals(voice.ring.data(), ringMask, voice.ringStart, (float) pastEvent - (float) BlepTables::halfLength, h, k);
}

// Finds each breakpoint passed between two positions of a track, adds its correction to the
// voice's ring and draws new random levels at cycle starts. It updates track.held but not
// track.phase, which the caller sets afterwards.
void WaveGenerator::trackCrossings(Voice& voice, const Shape& shape, Track& track, double from, double to, bool includeEnd, double timeFrom, double timeTo,
                                   double perSample, float weight, float correction) const noexcept
{
    // Positions from..to (from < to, in cycles, not wrapped) are passed between the times
    // timeFrom..timeTo (fractions of the current sample interval).
    const double span = to - from;
    // No forward movement passes nothing, and the interpolation below divides by the span. The
    // negated test also catches NaN.
    if (!(span > 0.0))
        return;

    const int firstCycle = (int) std::floor(from);
    const int lastCycle = (int) std::floor(to);
    for (int c = firstCycle; c <= lastCycle; ++c)
    {
        for (int b = 0; b < shape.numBreakpoints; ++b)
        {
            const double bp = shape.breakpoints[(size_t) b];
            const double q = c + bp;
            // The start is excluded and the end normally included, so a breakpoint landing exactly
            // on a sample is counted once across two successive steps. A caller that handles the
            // end itself passes includeEnd as false.
            if (!(q > from) || (includeEnd ? q > to : q >= to))
                continue;

            // The level before the draw is still needed for the left side of the jump.
            const float oldHeld = track.held;
            if (bp == 0.0 && shape.type == randomSteps)
                track.held = track.nextRandom();

            float vL, kL, vR, kR;
            evaluate(shape, bp, true, oldHeld, vL, kL);
            evaluate(shape, bp, false, track.held, vR, kR);
            const float h = weight * correction * (vR - vL);
            const float k = weight * correction * (float) ((double) (kR - kL) * perSample);
            // This comes after the draw, so a random track gets its new level even when the
            // correction is skipped, for instance with a weight of 0.
            if (std::abs(h) < negligible && std::abs(k) < negligible)
                continue;

            // Linear interpolation of the moment of crossing. Going from 0.95 to 1.03 over a whole
            // sample passes 1.0 at 0.05 / 0.08 = 0.625, so the event lies 0.375 samples in the
            // past.
            const double time = timeFrom + (q - from) / span * (timeTo - timeFrom);
            addEvent(voice, 1.0 - time, h, k);
        }
    }
}

void WaveGenerator::stepMain(Voice& voice, const BlockSettings& s, double delta) noexcept
{
    auto& track = voice.main;
    const double from = track.phase;
    const double to = from + delta;

    // Corrections are made for forward movement only; a sliding phase offset can make delta zero
    // or negative. On this path trackCrossings() draws the random levels, so the other branch must
    // not draw again.
    if (s.limited && delta > 0.0)
    {
        trackCrossings(voice, s.shape, track, from, to, true, 0.0, 1.0, delta, 1.0f - s.toneMix, s.correction);
    }
    else if (s.shape.type == randomSteps && (to >= 1.0 || to < 0.0))
    {
        track.held = track.nextRandom();
    }
    track.phase = wrap01(to);
}

// The synced tone phase is a function of the main phase, ratio times its position in the cycle, so
// it is computed from mainFrom and not accumulated.
void WaveGenerator::stepToneSynced(Voice& voice, const BlockSettings& s, double mainFrom, double delta) noexcept
{
    auto& tone = voice.tone;
    const double r = s.ratio;
    const double mainTo = mainFrom + delta;

    if (!s.limited || !(delta > 0.0))
    {
        const double before = r * mainFrom;
        const double after = r * wrap01(mainTo);
        // A new level is due when the tone oscillator enters another of its own cycles or when the
        // main one wraps in either direction.
        if (s.shape.type == randomSteps && (std::floor(after) != std::floor(before) || mainTo >= 1.0 || mainTo < 0.0))
            tone.held = tone.nextRandom();
        tone.phase = wrap01(after);
        return;
    }

    auto timeAt = [mainFrom, delta](double position)
    { return (position - mainFrom) / delta; };

    // The step is split at each main cycle end. With ratio 2.5, mainFrom 0.95 and delta 0.08, the
    // tone runs from 2.375 to 2.5 in the first 0.625 of the sample, jumps back to 0, then runs on
    // to 0.075.
    double pos = mainFrom;
    for (;;)
    {
        const double cycle = std::floor(pos);
        const double cycleEnd = cycle + 1.0;
        if (mainTo >= cycleEnd)
        {
            // The end is excluded because the restart below adds its own event there. With a
            // whole-number ratio the tone's cycle end falls on the same spot and would be
            // corrected twice.
            trackCrossings(voice, s.shape, tone, r * (pos - cycle), r, false, timeAt(pos), timeAt(cycleEnd), r * delta, s.toneMix, s.correction);

            // The main oscillator starts a cycle: the tone oscillator restarts with it.
            const float oldHeld = tone.held;
            if (s.shape.type == randomSteps)
                tone.held = tone.nextRandom();
            float vL, kL, vR, kR;
            // A whole-number ratio wraps to 0 here, which evaluate() reads from the left as the
            // end of a cycle, so the jump starts from the correct value.
            evaluate(s.shape, wrap01(r), true, oldHeld, vL, kL);
            evaluate(s.shape, 0.0, false, tone.held, vR, kR);
            const float h = s.toneMix * s.correction * (vR - vL);
            const float k = s.toneMix * s.correction * (float) ((double) (kR - kL) * r * delta);
            if (std::abs(h) >= negligible || std::abs(k) >= negligible)
                addEvent(voice, 1.0 - timeAt(cycleEnd), h, k);

            pos = cycleEnd;
            // When the sample lands exactly on the cycle end, nothing is left to pass.
            if (pos >= mainTo)
                break;
        }
        else
        {
            trackCrossings(voice, s.shape, tone, r * (pos - cycle), r * (mainTo - cycle), true, timeAt(pos), 1.0, r * delta, s.toneMix, s.correction);
            break;
        }
    }
    tone.phase = wrap01(r * wrap01(mainTo));
}

float WaveGenerator::naiveValue(const BlockSettings& s, const Voice& v) const noexcept
{
    float value = 0.0f, slope = 0.0f;
    evaluate(s.shape, v.main.phase, false, v.main.held, value, slope);
    // With no share in the output the tone track is not advanced either, so its phase is left out.
    if (s.toneMix <= 0.0f)
        return value;

    float toneValue = 0.0f;
    evaluate(s.shape, v.tone.phase, false, v.tone.held, toneValue, slope);
    return (1.0f - s.toneMix) * value + s.toneMix * toneValue;
}

void WaveGenerator::renderVoice(Voice& voice, const BlockSettings& s, float* out, int numSamples, double incStart, double incEnd) noexcept
{
    // One-pole coefficient: the offset covers about 63 % of the remaining distance in each time
    // constant. At 48000 Hz that is 960 samples and a coefficient near 0.00104.
    const double smoothing = 1.0 - std::exp(-1.0 / (phaseSmoothingSeconds * sampleRate));
    const double incStep = (incEnd - incStart) / numSamples;
    constexpr int K = BlepTables::halfLength;

    for (int i = 0; i < numSamples; ++i)
    {
        // Counting from i + 1 makes the last sample reach incEnd, where the next block's ramp
        // begins.
        const double inc = incStart + incStep * (i + 1);
        const double offsetStep = (s.offsetTarget - voice.offset) * smoothing;
        voice.offset += offsetStep;
        // The offset change goes into the phase step, so band limiting treats a slide like any
        // other movement of the phase.
        const double delta = inc + offsetStep;

        // Kept before stepMain() moves the phase, because the synced tone step starts from the
        // same position.
        const double mainFrom = voice.main.phase;
        stepMain(voice, s, delta);
        if (s.toneMix > 0.0f)
        {
            if (s.sync)
            {
                stepToneSynced(voice, s, mainFrom, delta);
            }
            else
            {
                auto& tone = voice.tone;
                const double from = tone.phase;
                const double to = from + s.ratio * delta;
                if (s.limited && delta > 0.0)
                    trackCrossings(voice, s.shape, tone, from, to, true, 0.0, 1.0, s.ratio * delta, s.toneMix, s.correction);
                else if (s.shape.type == randomSteps && std::floor(to) != std::floor(from))
                    tone.held = tone.nextRandom();
                tone.phase = wrap01(to);
            }
        }

        const float naive = naiveValue(s, voice);
        voice.lastNaive = naive;
        if (s.limited)
        {
            // Added, not assigned, since corrections from earlier events may already wait in this
            // slot. The oldest slot is then output and zeroed before the ring reuses it at its far
            // end.
            voice.ring[(size_t) ((voice.ringStart + K) & ringMask)] += naive;
            out[i] = voice.ring[(size_t) voice.ringStart];
            voice.ring[(size_t) voice.ringStart] = 0.0f;
            voice.ringStart = (voice.ringStart + 1) & ringMask;
        }
        else
        {
            out[i] = naive;
        }
    }
}

void WaveGenerator::process(float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    BlockSettings s;
    s.shape = makeShape(waveType.load(std::memory_order_relaxed), skew.load(std::memory_order_relaxed));
    const float tearAmount = tear.load(std::memory_order_relaxed);
    // A tear of 0.5 gives a ratio of 1 + 7 x 0.5 = 4.5.
    s.ratio = 1.0 + (maxToneRatio - 1) * (finite(tearAmount) ? juce::jlimit(0.0, 1.0, (double) tearAmount) : 0.0);
    const float mix = toneDepth.load(std::memory_order_relaxed);
    s.toneMix = finite(mix) ? juce::jlimit(0.0f, 1.0f, mix) : 0.0f;
    s.sync = hardSync.load(std::memory_order_relaxed);
    // A synced tone oscillator at ratio 1 is the main oscillator itself.
    if (s.sync && s.ratio == 1.0)
        s.toneMix = 0.0f;
    s.limited = bwLimited.load(std::memory_order_relaxed);
    const float depth = blepOvertoneDepth.load(std::memory_order_relaxed);
    s.correction = finite(depth) ? juce::jlimit(0.0f, 1.0f, depth) : 1.0f;
    const float target = phaseAngleTarget.load(std::memory_order_relaxed);
    s.offsetTarget = finite(target) ? (double) target / twoPi : 0.0;

    const bool isStereo = stereo.load(std::memory_order_relaxed) && right != nullptr;

    // The exchange reads and clears the request in one step, so a request arriving meanwhile is
    // kept for the next block. The flag starts out true, so the first block takes this path as
    // well.
    if (refreshPending.exchange(false))
    {
        for (auto& voice : voices)
            voice.clearRing();
        // Without last settings, this block makes no jump correction and starts at its target rate
        // and gains instead of ramping to them.
        hasLastSettings = false;
    }
    if (s.limited != lastLimited)
    {
        // The ring is idle in plain mode, so samples left from an earlier band-limited stretch
        // would otherwise come out on switching back.
        for (auto& voice : voices)
            voice.clearRing();
        lastLimited = s.limited;
    }
    if (isStereo && !lastStereo)
    {
        // The second voice is not rendered in mono, so its state is stale. It takes over the first
        // voice's state a quarter cycle ahead, and its random states are altered so that the
        // channels draw different levels.
        voices[1] = voices[0];
        voices[1].main.phase = wrap01(voices[0].main.phase + 0.25);
        voices[1].tone.phase = s.sync ? wrap01(s.ratio * voices[1].main.phase) : wrap01(voices[0].tone.phase + 0.25);
        voices[1].main.rng ^= 0x5bd1e995u;
        voices[1].tone.rng ^= 0x5bd1e995u;
    }
    lastStereo = isStereo;

    // A change of shape between blocks is a jump of the wave: band-limit it like any other.
    if (s.limited && hasLastSettings)
    {
        for (int v = 0; v < (isStereo ? 2 : 1); ++v)
        {
            auto& voice = voices[(size_t) v];
            // Both values are taken at the same, not yet advanced phase, so the difference comes
            // from the settings alone. The event is placed half a sample before the first new
            // sample, between the two blocks.
            const float jump = naiveValue(s, voice) - naiveValue(lastSettings, voice);
            if (std::abs(jump) >= negligible)
                addEvent(voice, 0.5, s.correction * jump, 0.0f);
        }
    }

    // The limit follows the multiplier, which could otherwise lift an allowed rate past it.
    const double increment = juce::jlimit(0.0, maxIncrement, targetIncrement * getToneMultiplier());
    if (!hasLastSettings)
        lastIncrement = increment;

    renderVoice(voices[0], s, left, numSamples, lastIncrement, increment);
    if (right != nullptr)
    {
        // In mono the copy is made before the gains, so that pan can still treat the two channels
        // differently.
        if (isStereo)
            renderVoice(voices[1], s, right, numSamples, lastIncrement, increment);
        else
            std::copy(left, left + numSamples, right);
    }
    lastIncrement = increment;

    // Volume and pan, moved across the block.
    const float vol = volume.load(std::memory_order_relaxed);
    const float level = finite(vol) ? juce::jmax(0.0f, vol) : 1.0f;
    const float p = pan.load(std::memory_order_relaxed);
    const float balance = finite(p) ? juce::jlimit(-1.0f, 1.0f, p) : 0.0f;
    // Pan only lowers the side it moves away from: at 0.25 the left gain is 0.75 times the level
    // and the right keeps the full level.
    const float gainLeft = level * (balance > 0.0f ? 1.0f - balance : 1.0f);
    const float gainRight = level * (balance < 0.0f ? 1.0f + balance : 1.0f);
    if (!hasLastSettings)
        lastGainLeft = gainLeft, lastGainRight = gainRight;

    auto applyGain = [numSamples](float* data, float from, float to)
    {
        // Unity gain throughout leaves the samples untouched, so the loop can be skipped.
        if (from == 1.0f && to == 1.0f)
            return;
        const float step = (to - from) / (float) numSamples;
        for (int i = 0; i < numSamples; ++i)
            data[i] *= from + step * (float) (i + 1);
    };
    applyGain(left, lastGainLeft, gainLeft);
    if (right != nullptr)
        applyGain(right, lastGainRight, gainRight);
    lastGainLeft = gainLeft;
    lastGainRight = gainRight;

    lastSettings = s;
    // Set only at the end, because the rate and gain checks above use it to recognise a first
    // block.
    hasLastSettings = true;
    currentPhase.store((float) (voices[0].main.phase * twoPi), std::memory_order_relaxed);
}

//==================================================================================================
void WaveGenerator::saveState(juce::ValueTree& tree) const
{
    // The tear, tone depth, display range and band-limiting switch are not part of this state;
    // whoever owns the generator has to set them.
    tree.setProperty("waveType", waveType.load(), nullptr);
    tree.setProperty("volume", volume.load(), nullptr);
    tree.setProperty("pan", pan.load(), nullptr);
    tree.setProperty("skew", skew.load(), nullptr);
    tree.setProperty("blepOvertoneDepth", blepOvertoneDepth.load(), nullptr);
    tree.setProperty("phaseAngleTarget", phaseAngleTarget.load(), nullptr);
    tree.setProperty("stereo", stereo.load(), nullptr);
    tree.setProperty("hardSync", hardSync.load(), nullptr);
    tree.setProperty("toneOffset", toneOffset.load(), nullptr);
}

void WaveGenerator::loadState(const juce::ValueTree& tree)
{
    // A missing or non-finite property leaves the field at its present value, so loading a partial
    // tree changes only what it contains.
    auto readFloat = [&tree](const char* key, std::atomic<float>& field, float low, float high)
    {
        if (!tree.hasProperty(key))
            return;
        const float v = (float) tree.getProperty(key);
        if (finite(v))
            field.store(juce::jlimit(low, high, v));
    };

    if (const auto type = TreeNumbers::readInt(tree, "waveType", 0, numWaveTypes - 1))
        waveType.store(*type);
    readFloat("volume", volume, 0.0f, 4.0f);
    readFloat("pan", pan, -1.0f, 1.0f);
    // The full 0..1 is accepted here; makeShape() narrows it to 0.01..0.99 when the wave is
    // evaluated.
    readFloat("skew", skew, 0.0f, 1.0f);
    readFloat("blepOvertoneDepth", blepOvertoneDepth, 0.0f, 1.0f);
    // One full cycle either way, in radians.
    readFloat("phaseAngleTarget", phaseAngleTarget, (float) -twoPi, (float) twoPi);
    readFloat("toneOffset", toneOffset, -96.0f, 96.0f);
    if (tree.hasProperty("stereo"))
        stereo.store((bool) tree.getProperty("stereo"));
    if (tree.hasProperty("hardSync"))
        hardSync.store((bool) tree.getProperty("hardSync"));
}
