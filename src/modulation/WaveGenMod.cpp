/*
 * Computes an LFO's output sample by sample. computeBlock reads the parameters once, then moves
 * the state's phase either from the transport position or by a fixed increment that note-ons
 * restart, and looks up the shared generator's wave at the shifted phase. Amplitude and offset are
 * applied last, and the result is clamped to -1..1. What must last between blocks sits in
 * LfoState, while the generator also receives the skew and the display position.
 */
#include "modulation/WaveGenMod.h"

#include "modulation/ModKindSupport.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr int maxRetriggers = 64;
} // namespace

// The LFO's own part of a state: the held level of the random wave and the one-shot bookkeeping.
struct WaveGenMod::LfoState : public AutoMod::ModState
{
    float held = 0.0f;
    // Must not start at zero: the shifts and XORs in nextRandom map zero to zero, and the level
    // would stay at -1.
    uint32_t rng = 0x2F6B6D1Du;
    // Counts free-running travel since the last restart; with looping off, computeBlock stops the
    // phase once this reaches 1.
    double cyclesSinceStart = 0.0;

    float nextRandom() noexcept
    {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return (float) ((double) rng / 4294967295.0 * 2.0 - 1.0);
    }
};

WaveGenMod::WaveGenMod() : AutoMod(LFO), waveGen(std::make_shared<WaveGenerator>())
{
    using namespace ModKindSupport;

    // 1 Hz at mid-travel: ln 0.5 / ln((1 - 0.1) / (10 - 0.1)).
    const float freqSkew = (float) (std::log(0.5) / std::log(0.9 / 9.9));
    auto freq = makeParam("Freq", 0.1f, 10.0f, 1.0f, "Hz", freqSkew);
    // Solved as for freqSkew: (0.25 - 1/64) / (4 - 1/64) is about 0.0588, and 0.0588 to the power
    // 0.245 is 0.5.
    const float beatSkew = (float) (std::log(0.5) / std::log((0.25 - 0.015625) / (4.0 - 0.015625)));
    freq->setQProps(beatQuantized, juce::NormalisableRange<float>(0.015625f, 4.0f, 0.0f, beatSkew), 0, false);
    freqParam = addMidiParam(std::move(freq));
    ampParam = addMidiParam(makeParam("Amp", 0.0f, 100.0f, 100.0f, "%"));
    offsetParam = addMidiParam(makeParam("Offset", -100.0f, 100.0f, 0.0f, "%"));
    phaseParam = addMidiParam(makeParam("Phase", -180.0f, 180.0f, 0.0f, "deg"));
    skewParam = addMidiParam(makeParam("Skew", -100.0f, 100.0f, 0.0f, "%"));
}

WaveGenMod::~WaveGenMod() = default;

AutoMod::ModState::Ptr WaveGenMod::createState()
{
    return new LfoState();
}

double WaveGenMod::getRateHz(const BlockContext& context) const
{
    const double value = freqParam->getParamValue();
    // A rate of 0 makes both increment and cycleQuarters 0 in computeBlock, so a free-running
    // phase stands still.
    if (!std::isfinite(value) || value <= 0.0)
        return 0.0;

    const double measure = ModKindSupport::secondsPerMeasure(context);
    if (freqParam->getUnits() == "meas")
        return 1.0 / (value * measure);

    if (isSynced())
    {
        // The nearest power-of-two number of cycles per measure.
        const double cyclesPerMeasure = std::exp2(std::round(std::log2(value * measure)));
        // With a measure of 2 s, 1.3 Hz is 2.6 cycles per measure; its log2 of about 1.38 rounds
        // to 1, giving 2 cycles and a rate of 1 Hz.
        return cyclesPerMeasure / measure;
    }
    return value;
}

void WaveGenMod::computeBlock(ModState& baseState, const BlockContext& context)
{
    auto* state = dynamic_cast<LfoState*>(&baseState);
    float* out = baseState.getValues();
    const int n = context.numSamples;
    if (state == nullptr || context.sampleRate <= 0.0)
    {
        AutoMod::computeBlock(baseState, context);
        return;
    }

    auto& gen = *waveGen;
    const float skewPercent = skewParam->getParamValue();
    gen.skew.store(juce::jlimit(0.0f, 1.0f, 0.5f + (std::isfinite(skewPercent) ? skewPercent : 0.0f) / 200.0f), std::memory_order_relaxed);
    const bool random = gen.waveType.load(std::memory_order_relaxed) == WaveGenerator::randomSteps;

    const double rate = getRateHz(context);
    const double increment = juce::jlimit(0.0, 0.49, rate / context.sampleRate);
    const double phaseOffset = phaseParam->getParamValue() / 360.0;
    const float amp = juce::jlimit(0.0f, 1.0f, ampParam->getParamValue() / 100.0f);
    const float offset = juce::jlimit(-1.0f, 1.0f, offsetParam->getParamValue() / 100.0f);
    const bool looping = isLooping();
    const bool transport = ModKindSupport::followsTransport(*this, context);
    // Length of one cycle in quarter notes: at 120 bpm and 1 Hz it is 2, so position 5 gives 2.5
    // cycles and phase 0.5.
    const double cycleQuarters = rate > 0.0 ? ModKindSupport::bpmOf(context) / (60.0 * rate) : 0.0;

    std::array<int, maxRetriggers> retriggers{};
    // Note-ons do not restart an LFO that follows the transport.
    const int numRetriggers = transport ? 0 : ModKindSupport::noteOnPositions(context, retriggers);
    int nextRetrigger = 0;

    for (int i = 0; i < n; ++i)
    {
        if (nextRetrigger < numRetriggers && retriggers[(size_t) nextRetrigger] == i)
        {
            // Several notes on one sample make a single restart. The list is walked once, which
            // relies on ascending positions.
            while (nextRetrigger < numRetriggers && retriggers[(size_t) nextRetrigger] == i)
                ++nextRetrigger;
            state->phase = 0.0;
            state->cyclesSinceStart = 0.0;
        }

        double previous = state->phase;
        if (transport)
        {
            state->phase = cycleQuarters > 0.0 ? ModKindSupport::ppqAt(context, i) / cycleQuarters : 0.0;
            state->phase -= std::floor(state->phase);
        }
        else if (looping || state->cyclesSinceStart < 1.0)
        {
            // Without looping the last step is cut to what is left of the cycle: at 0.95 with an
            // increment of 0.1, only 0.05 is added.
            const double step = juce::jmin(increment, looping ? increment : 1.0 - state->cyclesSinceStart);
            state->cyclesSinceStart += step;
            state->phase += step;
            state->phase -= std::floor(state->phase);
            if (!looping && state->cyclesSinceStart >= 1.0)
                state->phase = 1.0; // the end of the one cycle, held
        }

        double at = state->phase + phaseOffset;
        at -= std::floor(at);
        double before = previous + phaseOffset;
        before -= std::floor(before);
        // A falling phase marks a new cycle. With an offset of 0.25, moving from 0.74 to 0.76
        // takes the shifted phase from 0.99 to 0.01, so a new level is drawn there.
        if (random && (at < before || state->phase < previous))
            state->held = state->nextRandom();

        const float wave = random ? state->held : gen.getValueAt((float) (twoPi * at), 1.0f);
        out[i] = juce::jlimit(-1.0f, 1.0f, amp * wave + offset);
    }

    state->progress.store((float) state->phase, std::memory_order_relaxed);
    gen.setDisplayState((float) (twoPi * state->phase), (float) (twoPi * increment));
}

void WaveGenMod::saveExtraState(juce::ValueTree& tree) const
{
    waveGen->saveState(tree);
}

void WaveGenMod::loadExtraState(const juce::ValueTree& tree)
{
    waveGen->loadState(tree);
    waveGen->sendChangeMessage();
}
