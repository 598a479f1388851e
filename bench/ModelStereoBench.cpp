/*
 * Registers two benchmark rows per filter model, with the fourth control at 12 and at 96, while
 * static objects are initialised. Each row's closure shares ownership of a prepared left and right
 * model and their buffers, so setup is done once at registration and stays out of the timed runs.
 * The same two models serve every run of a row, so their filter state carries over.
 */
#include "Bench.h"

#include "dsp/filters/FilterModelFactory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// The same band as the model rows, run the way CreativeFilter runs a stereo band whose controls
// rest: one processStereoBlock call for both channels (models without a paired path run their two
// mono blocks inside it), so the rows show what the paired path saves.
namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr long unitsPerRun = 1 << 16;

std::function<void(long)> pairedBandRun(int modelNumber, float fourth)
{
    struct State
    {
        std::unique_ptr<FilterTopology> left, right;
        std::vector<float> source, l, r;
    };
    auto state = std::make_shared<State>();
    state->left = createFilterTopology(modelNumber);
    state->right = createFilterTopology(modelNumber);
    // Apart from this position the two channels are set up identically.
    state->right->channelPosition = 1.0f;
    state->source.resize((size_t) benchBlock);
    // The fixed seed gives every row the same noise, from -0.5 up to just below 0.5.
    juce::Random random(1234);
    for (auto& x : state->source)
        x = random.nextFloat() - 0.5f;
    state->l.resize((size_t) benchBlock);
    state->r.resize((size_t) benchBlock);

    for (auto* model : {state->left.get(), state->right.get()})
    {
        model->prepare({benchRate, (juce::uint32) benchBlock, 1});
        model->reset();
        model->setFilterType(model->isMorphFilter() ? morphLpBpHp : lowPass);
        model->forceFullUpdate();
        const auto& meta = model->normalParams;
        model->setFilterParams(meta[0].defaultValue, meta[1].defaultValue, meta[2].defaultValue, fourth);
    }

    return [state](long n)
    {
        juce::ScopedNoDenormals noDenormals;
        for (long done = 0; done < n; done += benchBlock)
        {
            const int len = (int) std::min<long>(benchBlock, n - done);
            // Filtering happens in place, so without fresh noise each block would filter the
            // previous block's output.
            std::copy(state->source.begin(), state->source.begin() + len, state->l.begin());
            std::copy(state->source.begin(), state->source.begin() + len, state->r.begin());
            state->left->processStereoBlock(*state->right, state->l.data(), state->r.data(), len);
        }
    };
}

const bool registered = []
{
    const auto& table = getFilterModelTable();
    for (int m = 0; m < numFilterTopologies; ++m)
    {
        // The probe exists only to read what this model calls its fourth control.
        const auto probe = createFilterTopology(m);
        const auto fourthName = probe->normalParams[3].name.toStdString();
        for (const float fourth : {12.0f, 96.0f})
        {
            auto name = "paired model " + std::to_string(m) + " " + table[(size_t) m].className + ", " + fourthName + " " + std::to_string((int) fourth) + " (per band, stereo sample)";
            ovlin::bench::rows().push_back({name, pairedBandRun(m, fourth), benchRate, unitsPerRun});
        }
    }
    return true;
}();
} // namespace
