#include "Bench.h"

#include "dsp/filters/FilterModelFactory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Every filter model at the two ends of the slope range, as one band of a stereo host runs it:
// one instance per channel, low-pass, host-sized blocks at 48 kHz with the controls at rest. The
// first three controls are the model's own defaults; the fourth is 12 or 96 whatever the model
// calls it (the row says), so the figures are comparable with the per-band budget.
namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr long unitsPerRun = 1 << 16;

const std::vector<float>& noiseSource()
{
    static const std::vector<float> noise = []
    {
        std::vector<float> v((size_t) benchBlock);
        juce::Random random(1234);
        for (auto& x : v)
            x = random.nextFloat() - 0.5f;
        return v;
    }();
    return noise;
}

std::function<void(long)> bandRun(int modelNumber, float fourth)
{
    struct State
    {
        std::unique_ptr<FilterTopology> left, right;
        std::vector<float> l, r;
    };
    auto state = std::make_shared<State>();
    state->left = createFilterTopology(modelNumber);
    state->right = createFilterTopology(modelNumber);
    state->right->channelPosition = 1.0f;
    state->l.resize((size_t) benchBlock);
    state->r.resize((size_t) benchBlock);

    for (auto* model : {state->left.get(), state->right.get()})
    {
        model->prepare({benchRate, (juce::uint32) benchBlock, 1});
        model->reset();
        const auto type = model->isMorphFilter() ? morphLpBpHp : lowPass;
        model->setFilterType(type);
        model->forceFullUpdate();
        const auto& meta = model->normalParams;
        model->setFilterParams(meta[0].defaultValue, meta[1].defaultValue, meta[2].defaultValue, fourth);
    }

    return [state](long n)
    {
        juce::ScopedNoDenormals noDenormals;
        const auto& source = noiseSource();
        for (long done = 0; done < n; done += benchBlock)
        {
            const int len = (int) std::min<long>(benchBlock, n - done);
            std::copy(source.begin(), source.begin() + len, state->l.begin());
            std::copy(source.begin(), source.begin() + len, state->r.begin());
            state->left->processBlock(state->l.data(), len);
            state->right->processBlock(state->r.data(), len);
        }
    };
}

const bool registered = []
{
    const auto& table = getFilterModelTable();
    for (int m = 0; m < numFilterTopologies; ++m)
    {
        const auto probe = createFilterTopology(m);
        const auto fourthName = probe->normalParams[3].name.toStdString();
        for (const float fourth : {12.0f, 96.0f})
        {
            auto name = "model " + std::to_string(m) + " " + table[(size_t) m].className + ", " + fourthName + " " + std::to_string((int) fourth) + " (per band, stereo sample)";
            ovlin::bench::rows().push_back({name, bandRun(m, fourth), benchRate, unitsPerRun});
        }
    }
    return true;
}();
} // namespace
