/*
 * Runs an envelope as a phase, a clock and a level kept in an EnvelopeState, so the same start,
 * stop and advance steps serve both the member calls and computeBlock. The parameters are read
 * into Settings first, then advance moves the state on by milliseconds and returns the new level.
 * publish copies the working fields to the state's atomics afterwards, so editors see one reading
 * per call or block rather than per sample. The member calls work on memberState, which the
 * constructor fills and startPlaying may replace; computeBlock works on the state it is given.
 */
#include "modulation/ADSRMod.h"

#include "modulation/ModKindSupport.h"

#include <cmath>

namespace
{
// Size of the event array computeBlock keeps on the stack; further note events in the same block
// are ignored.
constexpr int maxNoteEvents = 64;

// Turns a slope percentage into the exponent used by shape: 0 gives 1, 50 gives 2^-1 = 0.5 and
// -100 gives 2^2 = 4. A non-finite parameter counts as 0.
float curveFor(const MidiParam* slope) noexcept
{
    const float s = slope->getParamValue() / 100.0f;
    return std::exp2(-2.0f * juce::jlimit(-1.0f, 1.0f, std::isfinite(s) ? s : 0.0f));
}

// Clamping keeps a negative base out of pow, and the straight line skips pow because this runs per
// sample. With curve 0.5, progress 0.25 returns 0.5.
float shape(double progress, float curve) noexcept
{
    const double p = juce::jlimit(0.0, 1.0, progress);
    return curve == 1.0f ? (float) p : (float) std::pow(p, (double) curve);
}
} // namespace

// The envelope's working state next to the ModState fields that editors read.
struct ADSRMod::EnvelopeState : public AutoMod::ModState
{
    int phase = idle;
    // Time spent in the current phase, set back to 0 at each phase change.
    double timeMs = 0.0;
    float level = 0.0f;
    // Level at which the current attack or release began. It stays fixed while `level` moves, so
    // each step interpolates from the same end point.
    float startLevel = 0.0f;
    // Remembers that the input opened the gate, so a level that stays above the trigger starts one
    // attack and not one per block.
    bool audioGate = false;
};

ADSRMod::ADSRMod() : AutoMod(ADSR)
{
    using namespace ModKindSupport;
    // The order of these calls has to match attackIndex to releaseSlopeIndex, which count on from
    // the base parameters.
    attackParam = addMidiParam(makeParam("Attack", 0.1f, 6000.0f, 10.0f, "ms", 0.3f));
    decayParam = addMidiParam(makeParam("Decay", 0.1f, 5000.0f, 300.0f, "ms", 0.3f));
    sustainParam = addMidiParam(makeParam("Sustain", 0.0f, 100.0f, 50.0f, "%"));
    releaseParam = addMidiParam(makeParam("Release", 1.0f, 5000.0f, 500.0f, "ms", 0.3f));
    attackSlopeParam = addMidiParam(makeParam("Attack Slope", -100.0f, 100.0f, 0.0f, "%"));
    decaySlopeParam = addMidiParam(makeParam("Decay Slope", -100.0f, 100.0f, 0.0f, "%"));
    releaseSlopeParam = addMidiParam(makeParam("Release Slope", -100.0f, 100.0f, 0.0f, "%"));

    // Made here so that the member calls have a state to work on before the first startPlaying.
    ownState = new EnvelopeState();
    memberState = ownState;
}

ADSRMod::~ADSRMod() = default;

// A plain ModState would fail envelopeOf's cast and send computeBlock to the base's block of
// zeros.
AutoMod::ModState::Ptr ADSRMod::createState()
{
    return new EnvelopeState();
}

ADSRMod::EnvelopeState* ADSRMod::envelopeOf(ModState* state) const noexcept
{
    return dynamic_cast<EnvelopeState*>(state);
}

ADSRMod::Settings ADSRMod::readSettings() const noexcept
{
    // A NaN or infinite time becomes the low bound, here 0, and advance then passes through that
    // segment at once.
    auto ms = [](const MidiParam* p, double low)
    {
        const double v = p->getParamValue();
        return std::isfinite(v) ? juce::jmax(low, v) : low;
    };
    Settings s;
    s.attackMs = ms(attackParam, 0.0);
    s.decayMs = ms(decayParam, 0.0);
    s.releaseMs = ms(releaseParam, 0.0);
    const float sustainPercent = sustainParam->getParamValue();
    s.sustain = juce::jlimit(0.0f, 1.0f, std::isfinite(sustainPercent) ? sustainPercent / 100.0f : 0.5f);
    s.attackCurve = curveFor(attackSlopeParam);
    s.decayCurve = curveFor(decaySlopeParam);
    s.releaseCurve = curveFor(releaseSlopeParam);
    s.decayOn = decayStageOn.load(std::memory_order_relaxed);
    return s;
}

//==================================================================================================
void ADSRMod::start(EnvelopeState& env, bool restart) noexcept
{
    // Without a restart the attack climbs from the current level, which avoids a jump: starting at
    // 0.4 towards a peak of 1, half of a straight attack gives 0.4 + 0.6 x 0.5 = 0.7.
    if (restart)
        env.level = 0.0f;
    env.phase = attack;
    env.timeMs = 0.0;
    env.startLevel = env.level;
}

void ADSRMod::stop(EnvelopeState& env, bool releaseIt) noexcept
{
    if (!releaseIt)
    {
        env.phase = idle;
        env.level = 0.0f;
        env.timeMs = 0.0;
        return;
    }
    // A repeated release must not reset the clock, or the fade would begin again from the lowered
    // level and last longer.
    if (env.phase == release || env.phase == idle)
        return;
    env.phase = release;
    env.timeMs = 0.0;
    env.startLevel = env.level;
}

// Example with attack 10 ms, decay 300 ms, sustain 0.5 and straight slopes: 25 ms from the start
// finish the attack with 15 ms left, and the decay then stands at 1 - 0.5 x 15 / 300 = 0.975.
float ADSRMod::advance(EnvelopeState& env, const Settings& s, double ms) noexcept
{
    // Moves through as many phases as the time covers; each phase hands its leftover time on.
    double left = juce::jmax(0.0, ms);
    // The longest path in one call is attack, decay, sustain, and sustain returns, so the bound is
    // not reached.
    for (int guard = 0; guard < 8; ++guard)
    {
        switch (env.phase)
        {
            case attack:
            {
                // Without a decay stage nothing would bring the level down from 1, so the attack
                // aims at the sustain level directly.
                const float peak = s.decayOn ? 1.0f : s.sustain;
                env.timeMs += left;
                // Strictly less, so a 0 ms attack skips this branch and its division by zero; the
                // decay and release tests work the same way.
                if (env.timeMs < s.attackMs)
                {
                    env.level = env.startLevel + (peak - env.startLevel) * shape(env.timeMs / s.attackMs, s.attackCurve);
                    return env.level;
                }
                left = env.timeMs - s.attackMs;
                env.level = peak;
                env.startLevel = peak;
                env.timeMs = 0.0;
                env.phase = s.decayOn ? decay : sustain;
                break;
            }
            case decay:
                env.timeMs += left;
                if (env.timeMs < s.decayMs)
                {
                    // Can start from a fixed 1 because the decay is entered only from an attack
                    // whose peak was 1.
                    env.level = 1.0f + (s.sustain - 1.0f) * shape(env.timeMs / s.decayMs, s.decayCurve);
                    return env.level;
                }
                left = env.timeMs - s.decayMs;
                env.level = s.sustain;
                env.timeMs = 0.0;
                env.phase = sustain;
                break;
            case sustain:
                env.timeMs += left;
                // Taken from the settings passed in, so a changed Sustain moves a held level
                // without a ramp.
                env.level = s.sustain;
                return env.level;
            case release:
                env.timeMs += left;
                if (env.timeMs < s.releaseMs)
                {
                    // Scales the level the release began at: from 0.6, half of a straight release
                    // gives 0.3.
                    env.level = env.startLevel * (1.0f - shape(env.timeMs / s.releaseMs, s.releaseCurve));
                    return env.level;
                }
                env.level = 0.0f;
                env.timeMs = 0.0;
                env.phase = idle;
                return env.level;
            case idle:
            default:
                env.level = 0.0f;
                return env.level;
        }
    }
    return env.level;
}

void ADSRMod::publish(EnvelopeState& env) noexcept
{
    // Relaxed order is enough for separate display readings; a reader may see fields from two
    // neighbouring calls together.
    env.envelopePhase.store(env.phase, std::memory_order_relaxed);
    env.timeInPhaseMs.store((float) env.timeMs, std::memory_order_relaxed);
    env.envelopeLevel.store(env.level, std::memory_order_relaxed);
}

//==================================================================================================
void ADSRMod::setSampleRate(int sampleRate)
{
    // A rate of 0 or below keeps the previous step, which starts out at the 44.1 kHz value.
    if (sampleRate > 0)
        msPerSample = 1000.0 / sampleRate;
}

void ADSRMod::startPlaying(bool restart, ModState::Ptr state)
{
    // A state of another type also falls back to ownState, so memberState still points to an
    // EnvelopeState for the calls that dereference it unchecked.
    memberState = envelopeOf(state.get()) != nullptr ? state : ownState;
    auto& env = *envelopeOf(memberState.get());
    start(env, restart);
    publish(env);
    currentValue.store(env.level, std::memory_order_relaxed);
}

void ADSRMod::stopPlaying(bool releaseIt)
{
    auto& env = *envelopeOf(memberState.get());
    stop(env, releaseIt);
    publish(env);
    currentValue.store(env.level, std::memory_order_relaxed);
}

float ADSRMod::getValueAfter(int n)
{
    auto& env = *envelopeOf(memberState.get());
    const float level = advance(env, readSettings(), juce::jmax(0, n) * msPerSample);
    publish(env);
    currentValue.store(level, std::memory_order_relaxed);
    return level;
}

ADSRMod::EnvPhase ADSRMod::getPhase() const noexcept
{
    return (EnvPhase) envelopeOf(memberState.get())->phase;
}

bool ADSRMod::isInRelease() const noexcept
{
    return getPhase() == release;
}

bool ADSRMod::isPlaying() const noexcept
{
    return getPhase() != idle;
}

void ADSRMod::applyToBlock(juce::AudioBuffer<float>& block)
{
    auto& env = *envelopeOf(memberState.get());
    const int n = block.getNumSamples();
    // The level alone does not decide: an attack that starts from 0 has to run, so the phase must
    // be idle as well.
    if (env.phase == idle && env.level == 0.0f)
    {
        block.clear();
        return;
    }

    const auto settings = readSettings();
    for (int i = 0; i < n; ++i)
    {
        // Advanced once per sample, outside the channel loop, so that the channels share one gain
        // and time does not run faster with more channels.
        const float gain = advance(env, settings, msPerSample);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.getWritePointer(ch)[i] *= gain;
    }
    publish(env);
    currentValue.store(env.level, std::memory_order_relaxed);
}

//==================================================================================================
void ADSRMod::computeBlock(ModState& baseState, const BlockContext& context)
{
    auto* env = envelopeOf(&baseState);
    if (env == nullptr || context.sampleRate <= 0.0)
    {
        AutoMod::computeBlock(baseState, context);
        return;
    }

    const auto settings = readSettings();
    // Comes from the block's context and not from msPerSample, so modulator use does not depend on
    // setSampleRate.
    const double ms = 1000.0 / context.sampleRate;
    float* out = baseState.getValues();
    const int n = context.numSamples;

    // The audio gate, decided on the block's level.
    const float level = ModKindSupport::inputPeak(context);
    lastInputLevel.store(level, std::memory_order_relaxed);
    baseState.inputLevel.store(level, std::memory_order_relaxed);
    const float trigger = triggerLevel.load(std::memory_order_relaxed);
    // Both branches act only when the gate changes. The attack or release takes effect from the
    // block's first sample.
    if (level > trigger && !env->audioGate)
    {
        env->audioGate = true;
        start(*env, true);
    }
    else if (level <= trigger && env->audioGate)
    {
        env->audioGate = false;
        // Held notes keep the envelope up when the input falls.
        if (context.heldNoteCount == 0)
            stop(*env, true);
    }

    // Note events in order: a note-on (re)starts the attack; the release begins where the last
    // held note ends.
    struct NoteEvent
    {
        int sample;
        bool on;
    };
    std::array<NoteEvent, maxNoteEvents> events{};
    int numEvents = 0;
    bool anyNoteOff = false;
    if (context.midi != nullptr)
    {
        for (const auto metadata : *context.midi)
        {
            // Only channel messages matter; skipping the rest keeps a long system exclusive from
            // being copied (and allocated) into a juce::MidiMessage here.
            if (metadata.numBytes < 1 || metadata.numBytes > 3 || (metadata.data[0] & 0xf0) == 0xf0)
                continue;
            const auto message = metadata.getMessage();
            if (numEvents < maxNoteEvents && (message.isNoteOn() || message.isNoteOff() || message.isAllNotesOff()))
            {
                // Positions outside the block are moved to its first or last sample, so the loop
                // below does not miss them. All-notes-off is stored as a note-off.
                events[(size_t) numEvents++] = {juce::jlimit(0, juce::jmax(0, n - 1), metadata.samplePosition), message.isNoteOn()};
                anyNoteOff = anyNoteOff || !message.isNoteOn();
            }
        }
    }
    // The last note-off of the block releases once no note is held any more.
    int releaseAt = -1;
    // An open audio gate holds the release back until the input falls.
    if (anyNoteOff && context.heldNoteCount == 0 && !env->audioGate)
        for (int e = numEvents; --e >= 0;)
            if (!events[(size_t) e].on)
            {
                releaseAt = events[(size_t) e].sample;
                break;
            }

    int nextEvent = 0;
    for (int i = 0; i < n; ++i)
    {
        // Relies on ascending positions, the order a MidiBuffer iterates in. Events that share a
        // sample are handled before its level is computed.
        for (; nextEvent < numEvents && events[(size_t) nextEvent].sample == i; ++nextEvent)
            if (events[(size_t) nextEvent].on)
                start(*env, true);
        // Checked after the note-ons, so the release wins when both fall on one sample.
        if (i == releaseAt)
            stop(*env, true);
        out[i] = advance(*env, settings, ms);
    }

    publish(*env);
    currentValue.store(env->level, std::memory_order_relaxed);
}

void ADSRMod::saveExtraState(juce::ValueTree& tree) const
{
    tree.setProperty("decayStageOn", decayStageOn.load(), nullptr);
    tree.setProperty("triggerLevel", triggerLevel.load(), nullptr);
}

void ADSRMod::loadExtraState(const juce::ValueTree& tree)
{
    if (tree.hasProperty("decayStageOn"))
        decayStageOn.store((bool) tree.getProperty("decayStageOn"));
    if (tree.hasProperty("triggerLevel"))
    {
        const float level = (float) tree.getProperty("triggerLevel");
        // A NaN, infinite or negative level in the tree leaves the current trigger in place.
        if (std::isfinite(level) && level >= 0.0f)
            triggerLevel.store(level);
    }
}
