#pragma once

#include "common/TestHelpers.h"
#include "framework/InternalPlugin.h"
#include "modulation/AutoMod.h"

#include <atomic>

namespace ovlin::test
{
// A modulator with a known output: every sample is `level`, or, with `ramp` set, i / (n - 1) over
// the block. Counts the blocks it computed.
class KnownMod : public AutoMod
{
public:
    explicit KnownMod(float outputLevel = 0.0f, MOD_TYPE type = LFO) : AutoMod(type) { level.store(outputLevel); }

    void computeBlock(ModState& state, const BlockContext& context) override
    {
        blocks.fetch_add(1);
        auto* values = state.getValues();
        const int n = context.numSamples;
        for (int i = 0; i < n; ++i)
            values[i] = ramp ? (n > 1 ? (float) i / (float) (n - 1) : 1.0f) : level.load();
    }

    std::atomic<float> level{0.0f};
    bool ramp = false;
    std::atomic<int> blocks{0};
};

// A processor with parameters of known ranges that runs its own modulation (not master, so no
// oversampling): 0 "A" 0..100, 1 "B" 0..10 whole numbers, 2 "C" 0..1, 3 "D" -50..50, 4 "E" 0..100
// taking audio-rate modulation, 5 "F" 0..100.
class ModTestProcessor : public InternalPlugin
{
public:
    static constexpr int numTestParams = 6;

    ModTestProcessor()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        INTERNAL_PLUGIN_TYPE = 98;
        addMidiParam(std::make_unique<MidiParam>("A", juce::NormalisableRange<float>(0.0f, 100.0f)));
        auto* b = addMidiParam(std::make_unique<MidiParam>("B", juce::NormalisableRange<float>(0.0f, 10.0f, 1.0f)));
        b->getParam()->setWholeNumbersFlag(true);
        addMidiParam(std::make_unique<MidiParam>("C", juce::NormalisableRange<float>(0.0f, 1.0f)));
        addMidiParam(std::make_unique<MidiParam>("D", juce::NormalisableRange<float>(-50.0f, 50.0f)));
        auto* e = addMidiParam(std::make_unique<MidiParam>("E", juce::NormalisableRange<float>(0.0f, 100.0f)));
        e->getParam()->acceptsAudioMod.store(true);
        addMidiParam(std::make_unique<MidiParam>("F", juce::NormalisableRange<float>(0.0f, 100.0f)));
        ownModulation.store(true);
        initParams();
    }
    // The load/save thread may call into this class: it stops before this part goes.
    ~ModTestProcessor() override { stopStateThreads(); }

    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        blocksProcessed.fetch_add(1);
        // What the effect sees of "E" during the block (per-sample values come before it runs).
        if (auto* values = getMidiParam(4)->getParam()->getPerSampleValues(buffer.getNumSamples()))
            lastPerSampleFirst = values[0];
    }

    std::atomic<int> blocksProcessed{0};
    float lastPerSampleFirst = -1.0f;
};

// Puts `mod` into the ordinary list at `index` (appending when index is the list's size), the way
// effects place their own modulators, and brings the states in step.
inline void placeMod(InternalPlugin& processor, int index, AutoMod::Ptr mod)
{
    {
        const ModListLock::ScopedLockType sl(processor.modList.lock);
        if (index < processor.modList.mods.size())
            processor.modList.mods.set(index, mod);
        else
            processor.modList.mods.add(mod);
    }
    {
        // The slot's old state may belong to another kind: give the new one a fresh state.
        const ModListLock::ScopedLockType sl1(processor.modList.lock);
        const ModListLock::ScopedLockType sl2(processor.modList.stateLock);
        while (processor.modList.states.size() > index)
            processor.modList.states.removeLast();
    }
    AutoMod::syncStatesArray(processor.modList.states, processor.modList.mods, processor.modList.lock, processor.modList.stateLock,
                             juce::jmax(1, processor.getInternalBlockSize()));
}

inline void runBlocks(InternalPlugin& processor, int numBlocks, int blockSize)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        buffer.clear();
        processor.processBlock(buffer, midi);
    }
}

inline int countLinksTo(InternalPlugin& processor, const MidiParam* param)
{
    int count = 0;
    for (auto* list : {&processor.modList, &processor.metaModList, &processor.midiModList})
    {
        const ModListLock::ScopedLockType sl(list->lock);
        for (auto* mod : list->mods)
            for (auto& link : mod->getLinks())
                if (link.param.get() == param)
                    ++count;
    }
    return count;
}
} // namespace ovlin::test
