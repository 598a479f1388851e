/*
 * Measures the cost of running stereo noise through four filter models, with one mono model
 * instance for the left channel and one for the right. Rows are registered during static
 * initialisation, and pairRun() builds and configures a row's filters at that point, so the timed
 * function contains only processing. Filter memory and sweep phase live in a shared state that
 * carries on from one run of a row to the next. Steady rows process whole blocks, while ramping
 * rows set the parameters again before each single sample.
 */
#include "Bench.h"

#include "dsp/filters/BiquadFilter.h"
#include "dsp/filters/MetamorphFilter.h"
#include "dsp/filters/MorphFilter.h"
#include "dsp/filters/SallenKeyFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace
{
constexpr int blockSize = 512;
constexpr double benchRate = 48000.0;
// 131072 frames, which is exactly 256 blocks of 512, so a full run has no short last block.
constexpr long unitsPerRun = 1 << 17;

// Built on the first call and then shared by the rows. The fixed seed gives the same samples in
// each program run, and channel 1 continues the random sequence after channel 0, so the two
// channels differ. Values lie in [-0.5, 0.5).
const juce::AudioBuffer<float>& noiseBlock()
{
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

struct Setup
{
    // Kept as a plain int and cast to FilterType when the model is configured.
    int type;
    // What these mean depends on model and type: the rows pass 0.707 as res for a low-pass but 6
    // for a +6 dB shelf, and fourth carries the slope except for SallenKeyFilter, where it carries
    // the saturation.
    float cutoff, res, third, fourth;
    // The cutoff moves on every sample, as it does while the host ramps a control: every sample
    // then pays for a coefficient update.
    bool ramping = false;
};

// One model per channel, as the host runs them; units are stereo sample frames of noise.
template <typename Model>
std::function<void(long)> pairRun(Setup setup)
{
    struct State
    {
        Model left, right;
        juce::AudioBuffer<float> work{2, blockSize};
        float phase = 0.0f;
    };
    // std::function needs a copyable target, so the state sits behind a shared_ptr: copies of the
    // row drive the same filters, and the const call operator can still change them.
    auto state = std::make_shared<State>();
    state->right.channelPosition = 1.0f;
    for (auto* model : {&state->left, &state->right})
    {
        // The spec says one channel because each instance sees just its own side of the stereo
        // pair.
        model->prepare({benchRate, (juce::uint32) blockSize, 1});
        model->reset();
        model->setFilterType((FilterType) setup.type);
        model->forceFullUpdate();
        model->setFilterParams(setup.cutoff, setup.res, setup.third, setup.fourth);
    }

    return [state, setup](long n)
    {
        // Decaying filter feedback can reach denormal numbers, which are slow on many CPUs and
        // would distort the timing.
        juce::ScopedNoDenormals noDenormals;
        for (long done = 0; done < n; done += blockSize)
        {
            // A count that is no multiple of 512 ends in a short block: n = 1000 gives 512, then
            // 488.
            const int len = (int) std::min<long>(blockSize, n - done);
            // The filters work in place, so the noise is copied afresh for each block; otherwise
            // the next block would filter its own output. This small copy is part of the measured
            // time.
            state->work.makeCopyOf(noiseBlock(), true);
            if (!setup.ramping)
            {
                state->left.processBlock(state->work.getWritePointer(0), len);
                state->right.processBlock(state->work.getWritePointer(1), len);
                continue;
            }

            auto* l = state->work.getWritePointer(0);
            auto* r = state->work.getWritePointer(1);
            for (int i = 0; i < len; ++i)
            {
                // A slow sweep between about 250 Hz and 4 kHz.
                state->phase += 1.0e-4f;
                // The phase is kept in the state, so the sweep runs on across blocks and runs. At
                // 1e-4 per sample a cycle takes about 10000 samples, or 0.21 s at 48 kHz.
                if (state->phase > 1.0f)
                    state->phase -= 1.0f;
                // A triangle in octaves: phase 0 gives 250 * 2^4 = 4000 Hz, 0.25 gives 250 * 2^2 =
                // 1000 Hz, and 0.5 gives 250 Hz, before it climbs back.
                const float cutoff = 250.0f * std::exp2(4.0f * std::abs(2.0f * state->phase - 1.0f));
                state->left.setFilterParams(cutoff, setup.res, setup.third, setup.fourth);
                state->right.setFilterParams(cutoff, setup.res, setup.third, setup.fourth);
                // One-sample calls let the new cutoff apply to exactly this sample, so ramping
                // rows also include the call overhead per sample.
                state->left.processBlock(l + i, 1);
                state->right.processBlock(r + i, 1);
            }
        }
    };
}

void add(const std::string& name, std::function<void(long)> run)
{
    ovlin::bench::rows().push_back({name + " (per stereo sample)", std::move(run), benchRate, unitsPerRun});
}

// Initialising this constant runs the lambda, which adds seven rows for each of the two slopes and
// six more after the loop, 20 in all.
const bool registered = []
{
    for (const float slope : {12.0f, 96.0f})
    {
        // The cast keeps the label short: "12" instead of "12.000000".
        const auto s = ", slope " + std::to_string((int) slope);
        add("MetamorphFilter pair, LP-BP-HP" + s, pairRun<MetamorphFilter>({morphLpBpHp, 1000, 0.707f, 0, slope}));
        add("MetamorphFilter pair, LP-BP-HP, drive 50 %" + s, pairRun<MetamorphFilter>({morphLpBpHp, 1000, 0.707f, 50, slope}));
        add("MetamorphFilter pair, LS-Peak-HS +6 dB" + s, pairRun<MetamorphFilter>({morphLsPeakHs, 1000, 6, 0, slope}));
        add("MorphFilter pair, LP-BP-HP, morph 50 %" + s, pairRun<MorphFilter>({morphLpBpHp, 1000, 0.707f, 50, slope}));
        add("MorphFilter pair, LS-Peak-HS +6 dB, morph 50 %" + s, pairRun<MorphFilter>({morphLsPeakHs, 1000, 6, 50, slope}));
        add("BiquadFilter pair, low-pass" + s, pairRun<BiquadFilter>({lowPass, 1000, 0.707f, 0, slope}));
        add("BiquadFilter pair, peak +6 dB" + s, pairRun<BiquadFilter>({peak, 1000, 6, 0.707f, slope}));
    }
    // Outside the slope loop because the last value is the saturation for this model.
    add("SallenKeyFilter pair, low-pass, saturation 50 %", pairRun<SallenKeyFilter>({lowPass, 1000, 0.707f, 0, 50}));
    add("SallenKeyFilter pair, low shelf +6 dB, saturation 50 %", pairRun<SallenKeyFilter>({lowShelf, 1000, 6, 0, 50}));

    add("MetamorphFilter pair, LP-BP-HP, cutoff ramping, slope 48", pairRun<MetamorphFilter>({morphLpBpHp, 1000, 0.707f, 0, 48, true}));
    add("MorphFilter pair, LP-BP-HP, cutoff ramping, slope 48", pairRun<MorphFilter>({morphLpBpHp, 1000, 0.707f, 50, 48, true}));
    add("BiquadFilter pair, low-pass, cutoff ramping, slope 48", pairRun<BiquadFilter>({lowPass, 1000, 0.707f, 0, 48, true}));
    add("SallenKeyFilter pair, low-pass, cutoff ramping", pairRun<SallenKeyFilter>({lowPass, 1000, 0.707f, 0, 50, true}));
    return true;
}();
} // namespace
