/*
 * Times eight filter models, numbered in their row names, on blocks of stereo noise with fixed
 * settings. Each Register object adds a row built by row(), whose function calls runStereo() for
 * one model type. The two channel instances and their buffers are function statics, created and
 * configured on the first call for that type and reused afterwards, so filter memory carries over
 * between runs.
 */
#include "Bench.h"

#include "dsp/filters/AdvancedComb.h"
#include "dsp/filters/CombResonator.h"
#include "dsp/filters/FormantFilter.h"
#include "dsp/filters/LadderFilter.h"
#include "dsp/filters/MirrorSVF.h"
#include "dsp/filters/ModernLadderFilter.h"
#include "dsp/filters/MultiPeakFilter.h"
#include "dsp/filters/SkewedMirror.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

// The type is cast to FilterType when the model is configured; the meaning of third and fourth
// differs from model to model.
struct Settings
{
    int type;
    float cutoff, res, third, fourth;
};

// One unit is one stereo sample: n stereo samples of noise through two channel instances, in host-sized blocks through the block
// entry point, as the stereo host runs them between control changes.
template <typename Model>
void runStereo(long numSamples, const Settings& s)
{
    // There is one set of these statics per Model type, not per row. Settings are read only while
    // the set is being created, so a second row with the same Model would run with the settings of
    // whichever row ran first.
    static std::unique_ptr<Model> left, right;
    static std::vector<float> l, r, source;
    // The first run of a model also pays for this setup; later runs skip it.
    if (left == nullptr)
    {
        left = std::make_unique<Model>();
        right = std::make_unique<Model>();
        const juce::dsp::ProcessSpec spec{benchRate, (juce::uint32) benchBlock, 1};
        int channel = 0;
        for (auto* model : {left.get(), right.get()})
        {
            model->prepare(spec);
            model->reset();
            // Left gets position 0 and right gets 1, following the order of the list.
            model->channelPosition = (float) channel++;
            model->setFilterType((FilterType) s.type);
            model->forceFullUpdate();
            model->setFilterParams(s.cutoff, s.res, s.third, s.fourth);
        }
        // A fixed seed makes the noise repeatable, with values from -0.5 up to just below 0.5.
        juce::Random random(99);
        source.resize(benchBlock);
        for (auto& x : source)
            x = 0.5f * (2.0f * random.nextFloat() - 1.0f);
        // Sized for a full block, which is the largest n the loop below copies.
        l.resize(benchBlock);
        r.resize(benchBlock);
    }

    juce::ScopedNoDenormals noDenormals;
    for (long done = 0; done < numSamples; done += benchBlock)
    {
        const int n = (int) std::min<long>(benchBlock, numSamples - done);
        // Both channels start from the same mono noise. It is copied again for each block because
        // processBlock() overwrites its buffer.
        std::copy(source.begin(), source.begin() + n, l.begin());
        std::copy(source.begin(), source.begin() + n, r.begin());
        left->processBlock(l.data(), n);
        right->processBlock(r.data(), n);
    }
}

// The settings are captured by value, so the row does not depend on the caller's temporary. A run
// of 1 << 16 samples is 128 full blocks.
template <typename Model>
ovlin::bench::Row row(const char* name, Settings s)
{
    return {std::string("stereo model ") + name, [s](long n)
            { runStereo<Model>(n, s); },
            benchRate, 1 << 16};
}

using ovlin::bench::Register;
// Normal-set controls: cutoff Hz, resonance (or the model's second control), third, fourth.
static Register multiPeak{row<MultiPeakFilter>("8 MultiPeakFilter LP", {lowPass, 1000.0f, 2.0f, 20.0f, 12.0f})};
// The filter type is passed here too, although the label names no mode for this model.
static Register comb{row<CombResonator>("9 CombResonator", {lowPass, 440.0f, 15.0f, 50.0f, 80.0f})};
static Register advancedComb{row<AdvancedComb>("10 AdvancedComb LP", {lowPass, 2000.0f, 66.0f, 1.0f, 5.0f})};
static Register ladder{row<LadderFilter>("11 LadderFilter LP 4 poles", {lowPass, 1000.0f, 7.0f, 30.0f, 48.0f})};
static Register modernLadder{row<ModernLadderFilter>("12 ModernLadderFilter LP 4 poles", {lowPass, 1000.0f, 7.0f, 30.0f, 48.0f})};
static Register formant{row<FormantFilter>("15 FormantFilter", {lowPass, 1000.0f, 5.0f, 0.0f, 50.0f})};
static Register mirror{row<MirrorSVF>("16 MirrorSVF LP", {lowPass, 300.0f, 0.707f, 50.0f, 48.0f})};
static Register skewedMirror{row<SkewedMirror>("17 SkewedMirror LP", {lowPass, 300.0f, 0.707f, 50.0f, 48.0f})};
} // namespace
