/*
 * Registers benchmark rows for low-pass and morph filtering at 48 kHz, fed from one fixed block of
 * noise. One family calls two models directly, one per channel; the other sends stereo blocks
 * through CreativeFilter with a chosen model, so a model present in both shows what the host adds.
 * Filters are built and configured while the rows are registered, outside the measured closures.
 * Each closure shares ownership of its filters, so their memory carries over from one run to the
 * next.
 */
#include "Bench.h"

#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/LinearSVF.h"

#include <memory>

namespace
{
constexpr int blockSize = 512;
constexpr double benchRate = 48000.0;
// 131072 frames make exactly 256 blocks of 512, so a run of this length has no short last block.
constexpr long unitsPerRun = 1 << 17;

// Units are stereo sample frames; each row runs whole blocks of noise.
template <typename Fn>
void forEachBlock(long numUnits, Fn&& fn)
{
    // The last block takes what is left: 1000 units give calls of 512 and 488. Zero units give no
    // call.
    for (long done = 0; done < numUnits; done += blockSize)
        fn((int) std::min<long>(blockSize, numUnits - done));
}

const juce::AudioBuffer<float>& noiseBlock()
{
    // Built on the first call and then shared. The fixed seed gives every row the same samples,
    // between -0.5 and 0.5.
    static const juce::AudioBuffer<float> noise = []
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::Random random(42);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(ch, i, random.nextFloat() - 0.5f);
        return buffer;
    }();
    return noise;
}

// A bare pair of models, one per channel, driven through their block entry point.
template <typename Model>
std::function<void(long)> modelPairRun(float slope)
{
    struct State
    {
        Model left, right;
        juce::AudioBuffer<float> work{2, blockSize};
    };
    // Shared ownership keeps the models alive after this function returns, and std::function needs
    // a copyable closure, which a unique_ptr capture would prevent.
    auto state = std::make_shared<State>();
    state->right.channelPosition = 1.0f;
    for (auto* model : {&state->left, &state->right})
    {
        model->prepare({benchRate, (juce::uint32) blockSize, 1});
        model->setFilterType(lowPass);
        model->forceFullUpdate();
        model->setFilterParams(1000.0f, 0.707f, 0.0f, slope);
    }
    return [state](long n)
    {
        juce::ScopedNoDenormals noDenormals;
        forEachBlock(n, [&](int len)
                     {
                         // The models write into the work buffer, so it is refilled each time;
                         // otherwise a block would filter the previous block's output. Passing
                         // true keeps the existing allocation out of the measured cost.
                         state->work.makeCopyOf(noiseBlock(), true);
                         state->left.processBlock(state->work.getWritePointer(0), len);
                         state->right.processBlock(state->work.getWritePointer(1), len); });
    };
}

struct HostSetup
{
    int model;
    float slope;
    bool sweep = false;   // cutoff moves every block, so the controls ramp all the time
    bool silence = false; // silence after a second of noise
};

std::function<void(long)> hostRun(HostSetup setup)
{
    struct State
    {
        CreativeFilter filter;
        juce::AudioBuffer<float> work{2, blockSize};
        bool up = false;
    };
    auto state = std::make_shared<State>();
    auto& filter = state->filter;
    filter.prepare({benchRate, (juce::uint32) blockSize, 2});
    filter.setCutoff(1000.0f);
    filter.setResonance(0.707f);
    filter.setDrive(0.0f);
    filter.setOrder(setup.slope);
    filter.setTopology((FilterTopologyType) setup.model);
    filter.prepareSwap((FilterTopologyType) setup.model);
    // Raised only after prepareSwap has been given the model, so the pending swap has its target
    // ready.
    filter.swapPending = true;
    // A temporary instance is asked whether the model morphs, because the filter type has to suit
    // the model.
    const bool morph = createFilterTopology(setup.model)->isMorphFilter();
    filter.setFilterType(morph ? morphLpBpHp : lowPass);
    filter.reset();

    auto runBlock = [state](int len, bool silent)
    {
        if (silent)
            state->work.clear();
        else
            state->work.makeCopyOf(noiseBlock(), true);
        // The view covers just len frames, although the buffer is always refilled to its full 512.
        juce::dsp::AudioBlock<float> block(state->work.getArrayOfWritePointers(), 2, (size_t) len);
        state->filter.process(juce::dsp::ProcessContextReplacing<float>(block));
    };

    // Past the swap's crossfade, and for the silence row into the decay.
    const int warmBlocks = setup.silence ? (int) benchRate / blockSize : 4;
    // Noise rows warm up for 4 blocks, 2048 frames. The silence row takes 48000 / 512 = 93 whole
    // blocks, about 0.99 s, so the filter is ringing when the zeros begin.
    for (int b = 0; b < warmBlocks; ++b)
        runBlock(blockSize, false);

    return [state, setup, runBlock](long n)
    {
        forEachBlock(n, [&](int len)
                     {
                         if (setup.sweep)
                         {
                             // The flag starts false and flips first, so the cutoff goes 4000,
                             // 500, 4000 Hz and so on, continuing across runs.
                             state->up = ! state->up;
                             state->filter.setCutoff(state->up ? 4000.0f : 500.0f);
                         }
                         runBlock(len, setup.silence); });
    };
}

void add(const std::string& name, std::function<void(long)> run)
{
    ovlin::bench::rows().push_back({name + " (per stereo sample)", std::move(run), benchRate, unitsPerRun});
}

const bool registered = []
{
    for (const float slope : {12.0f, 96.0f})
    {
        const auto s = std::to_string((int) slope);
        add("LinearSVF pair, low-pass, slope " + s, modelPairRun<LinearSVF>(slope));
        add("CleanSVF pair, low-pass, slope " + s, modelPairRun<CleanSVF>(slope));
    }

    // One host per model built into the program; numbers that still fall back are left out.
    for (const auto& info : getFilterModelTable())
    {
        const auto probe = createFilterTopology(info.number);
        // A number whose factory hands back a CleanSVF is a fallback, unless it is CleanSVF's own
        // number. Without this test the same model would be measured again under another name.
        if (info.number != cleanSVF && dynamic_cast<CleanSVF*>(probe.get()) != nullptr)
            continue;
        for (const float slope : {12.0f, 96.0f})
            add("CreativeFilter " + std::to_string((int) info.number) + " " + info.className + ", slope " + std::to_string((int) slope),
                hostRun({(int) info.number, slope}));
    }

    // The third value turns on the sweep; in the next row the fourth turns on silence, with the
    // sweep explicitly off.
    add("CreativeFilter 13 LinearSVF, cutoff ramping, slope 48", hostRun({linearSVF, 48.0f, true}));
    add("CreativeFilter 13 LinearSVF, silence after noise, slope 96", hostRun({linearSVF, 96.0f, false, true}));
    return true;
}();
} // namespace
