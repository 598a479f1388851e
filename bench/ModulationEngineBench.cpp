/*
 * Times an effect's processBlock while 8 modulators move its 16 parameters, once with block-rate
 * and once with audio-rate parameters. Each run builds a new effect, fills its modulator list,
 * clears the old states, prepares it and then processes blocks. That setup is therefore part of
 * the figure, spread over 262144 frames.
 */
#include "Bench.h"

#include "framework/InternalPlugin.h"
#include "modulation/AutoMod.h"

#include <cmath>

namespace
{
constexpr int blockSize = 512;
constexpr int numMods = 8;
constexpr int numParams = 16;

// A modulator with a cheap per-sample output (a triangle from a running phase), so the row
// measures the engine around the modulators more than the modulators themselves.
class TriangleMod final : public AutoMod
{
public:
    explicit TriangleMod(double hz) : AutoMod(LFO), frequency(hz) {}

    void computeBlock(ModState& state, const BlockContext& context) override
    {
        const float step = (float) (frequency / context.sampleRate);
        auto phase = (float) state.position;
        auto* values = state.getValues();
        for (int i = 0; i < context.numSamples; ++i)
        {
            // Phase 0 gives 1, 0.25 gives 0 and 0.5 gives -1, so the output stays within -1 to 1.
            values[i] = 4.0f * std::abs(phase - 0.5f) - 1.0f;
            phase += step;
            // One subtraction is enough because the step is far below 1: at most 7.5 / 48000 here.
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        // Kept in the state so that the next block continues the triangle without a jump.
        state.position = phase;
    }

    double frequency;
};

class ParamEffect final : public InternalPlugin
{
public:
    explicit ParamEffect(bool audioRate)
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < numParams; ++i)
        {
            auto* p = addMidiParam(std::make_unique<MidiParam>("P" + juce::String(i), juce::NormalisableRange<float>(20.0f, 20000.0f)));
            p->setSkewFactorFromMidPoint(1000.0f);
            p->setParamValue(1000.0f);
            // The only setting that differs between the two rows.
            p->getParam()->acceptsAudioMod.store(audioRate);
        }
        ownModulation.store(true);
        initParams();
    }
};

// Units are stereo sample frames: the road with 8 modulators, each linked to two of 16 parameters.
void runModulatedRoad(long numUnits, bool audioRate)
{
    ParamEffect effect(audioRate);
    for (int m = 0; m < numMods; ++m)
    {
        AutoMod::Ptr mod = new TriangleMod(0.5 + m);
        // Modulator m drives parameters 2m and 2m + 1, so the last one (m = 7) reaches 14 and 15
        // and each parameter has exactly one link. More modulators would need more parameters.
        mod->addLink(effect.getMidiParam(2 * m), 0.3f);
        mod->addLink(effect.getMidiParam(2 * m + 1), -0.2f);
        {
            const ModListLock::ScopedLockType sl(effect.modList.lock);
            // The first modulator takes the place of entry 0 and the others are appended after it.
            if (m == 0)
                effect.modList.mods.set(0, mod);
            else
                effect.modList.mods.add(mod);
        }
    }
    {
        // Code that holds both locks must take them in the same order, or two threads could
        // deadlock.
        const ModListLock::ScopedLockType sl1(effect.modList.lock);
        const ModListLock::ScopedLockType sl2(effect.modList.stateLock);
        effect.modList.states.clear();
    }
    effect.prepareToPlay(48000.0, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    // A new AudioBuffer's samples are uninitialised, so the first block would otherwise read
    // garbage.
    buffer.clear();
    juce::MidiBuffer midi;
    // Blocks are always full, so a count that is no multiple of 512 is rounded up: 1000 units run
    // 1024 frames.
    for (long done = 0; done < numUnits; done += blockSize)
        effect.processBlock(buffer, midi);
}

constexpr long unitsPerRun = 1L << 18;

ovlin::bench::Register blockRateRow{{"Modulation road, 8 modulators linked to 16 parameters, 48 kHz", [](long n)
                                     { runModulatedRoad(n, false); },
                                     48000.0, unitsPerRun}};
ovlin::bench::Register audioRateRow{{"Modulation road, 8 modulators linked to 16 audio-rate parameters, 48 kHz", [](long n)
                                     { runModulatedRoad(n, true); },
                                     48000.0, unitsPerRun}};
} // namespace
