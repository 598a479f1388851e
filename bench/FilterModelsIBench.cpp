/*
 * Measures the low-pass cost of five filter models at 48 kHz, each run as a left and right pair on
 * the same noise. The template builds and configures a pair when its Register object is
 * initialised, then returns a closure that processes blocks in place. Slopes at both ends of the
 * range show how far a model's cost depends on them. The pair lives as long as the closure, so a
 * later run continues from the filter state the previous one left.
 */
#include "Bench.h"

#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/SaturatedSVF.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/UnifiedSVF.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace
{
constexpr int blockSize = 512;
constexpr double benchRate = 48000.0;
// Exactly 128 blocks of 512 frames.
constexpr long unitsPerRun = 1 << 16;

const juce::AudioBuffer<float>& noiseBlock()
{
    static const juce::AudioBuffer<float> noise = []
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        // A fixed seed makes the noise identical for each model and each launch, so differences
        // between rows do not come from the input.
        juce::Random random(7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(ch, i, random.nextFloat() - 0.5f);
        return buffer;
    }();
    return noise;
}

// One model per channel, as the host runs them, at the model's default drive; units are stereo
// sample frames of noise at half scale.
template <typename Model>
std::function<void(long)> pairRun(float drive, float slope)
{
    struct State
    {
        Model left, right;
        juce::AudioBuffer<float> work{2, blockSize};
    };
    auto state = std::make_shared<State>();
    // Set before prepare, and on the right model alone; the left keeps its own default.
    state->right.channelPosition = 1.0f;
    // Iterating over pointers configures the two models themselves rather than copies.
    for (auto* model : {&state->left, &state->right})
    {
        model->prepare({benchRate, (juce::uint32) blockSize, 1});
        model->reset();
        model->setFilterType(lowPass);
        model->forceFullUpdate();
        // The parameters follow prepare, reset and the type choice, so they land on a model
        // already set up for 48 kHz. They stay fixed from here on: the measured loop changes no
        // control.
        model->setFilterParams(1000.0f, 0.707f, drive, slope);
    }

    return [state](long n)
    {
        juce::ScopedNoDenormals noDenormals;
        for (long done = 0; done < n; done += blockSize)
        {
            // Shortens the final block when n is no multiple of 512: 700 frames run as 512 and
            // then 188.
            const int len = (int) std::min<long>(blockSize, n - done);
            // Restores the noise that the previous pass overwrote, so the input level stays the
            // same however long the run is.
            state->work.makeCopyOf(noiseBlock(), true);
            state->left.processBlock(state->work.getWritePointer(0), len);
            state->right.processBlock(state->work.getWritePointer(1), len);
        }
    };
}

using ovlin::bench::Register;

Register saturated12{{"SaturatedSVF low-pass, slope 12, drive 25 % (per stereo sample)", pairRun<SaturatedSVF>(25.0f, 12.0f), benchRate, unitsPerRun}};
Register saturated96{{"SaturatedSVF low-pass, slope 96, drive 25 % (per stereo sample)", pairRun<SaturatedSVF>(25.0f, 96.0f), benchRate, unitsPerRun}};
Register stage12{{"SaturatedStageSVF low-pass, slope 12, drive 25 % (per stereo sample)", pairRun<SaturatedStageSVF>(25.0f, 12.0f), benchRate, unitsPerRun}};
Register stage96{{"SaturatedStageSVF low-pass, slope 96, drive 25 % (per stereo sample)", pairRun<SaturatedStageSVF>(25.0f, 96.0f), benchRate, unitsPerRun}};
// Every slope the host sends runs eight stages; a stage count of 1 shows the single-stage path.
Register unified1{{"UnifiedSVF low-pass, one stage (per stereo sample)", pairRun<UnifiedSVF>(0.0f, 1.0f), benchRate, unitsPerRun}};
Register unified12{{"UnifiedSVF low-pass, slope 12 = eight stages (per stereo sample)", pairRun<UnifiedSVF>(0.0f, 12.0f), benchRate, unitsPerRun}};
// Same stage count as the slope 12 row, so a gap between the two would not come from the number of
// stages.
Register unified96{{"UnifiedSVF low-pass, slope 96 = eight stages (per stereo sample)", pairRun<UnifiedSVF>(0.0f, 96.0f), benchRate, unitsPerRun}};
// All eight stages run whatever the slope; the slope only sets how many are heard.
Register oberheim12{{"OberheimFilter low-pass, slope 12 (per stereo sample)", pairRun<OberheimFilter>(0.0f, 12.0f), benchRate, unitsPerRun}};
Register oberheim96{{"OberheimFilter low-pass, slope 96 (per stereo sample)", pairRun<OberheimFilter>(0.0f, 96.0f), benchRate, unitsPerRun}};
// pairRun requires a slope, so 12 is passed here merely to fill the argument.
Register korg35{{"Korg35Filter, no slope (per stereo sample)", pairRun<Korg35Filter>(0.0f, 12.0f), benchRate, unitsPerRun}};
} // namespace
