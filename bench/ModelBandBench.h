#pragma once

#include "Bench.h"

#include "dsp/filters/FilterModelFactory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

// What the model rows share: one band of a stereo host, one model instance per channel,
// low-pass (LP-BP-HP for the morphing models), host-sized blocks at 48 kHz with the controls at
// rest. The first three controls are the model's own defaults; the fourth is 12 or 96 whatever
// the model calls it (the row says), so the figures are comparable with the per-band budget.
namespace ovlin::bench::models
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr long unitsPerRun = 1 << 16;

struct Band
{
    std::unique_ptr<FilterTopology> left, right;
    std::vector<float> source, l, r;

    // Copies `len` samples of the block of noise into both channels.
    void loadNoise(int len)
    {
        std::copy(source.begin(), source.begin() + len, l.begin());
        std::copy(source.begin(), source.begin() + len, r.begin());
    }
};

inline std::shared_ptr<Band> makeBand(int modelNumber, float fourth)
{
    auto band = std::make_shared<Band>();
    band->left = createFilterTopology(modelNumber);
    band->right = createFilterTopology(modelNumber);
    band->right->channelPosition = 1.0f;
    band->source.resize((size_t) benchBlock);
    juce::Random random(1234);
    for (auto& x : band->source)
        x = random.nextFloat() - 0.5f;
    band->l.resize((size_t) benchBlock);
    band->r.resize((size_t) benchBlock);

    for (auto* model : {band->left.get(), band->right.get()})
    {
        model->prepare({benchRate, (juce::uint32) benchBlock, 1});
        model->reset();
        model->setFilterType(model->isMorphFilter() ? morphLpBpHp : lowPass);
        model->forceFullUpdate();
        const auto& meta = model->normalParams;
        model->setFilterParams(meta[0].defaultValue, meta[1].defaultValue, meta[2].defaultValue, fourth);
    }
    return band;
}

// One row per model and end of the slope range, named "<prefix>model <n> <class>, <fourth> <value>
// (per band, stereo sample)"; `process(band, len)` runs one block of `len` samples.
template <typename Process>
bool registerModelRows(const std::string& prefix, Process process)
{
    const auto& table = getFilterModelTable();
    for (int m = 0; m < numFilterTopologies; ++m)
    {
        const auto probe = createFilterTopology(m);
        const auto fourthName = probe->normalParams[3].name.toStdString();
        for (const float fourth : {12.0f, 96.0f})
        {
            auto band = makeBand(m, fourth);
            auto run = [band, process](long n)
            {
                juce::ScopedNoDenormals noDenormals;
                for (long done = 0; done < n; done += benchBlock)
                {
                    const int len = (int) std::min<long>(benchBlock, n - done);
                    band->loadNoise(len);
                    process(*band, len);
                }
            };
            auto name = prefix + "model " + std::to_string(m) + " " + table[(size_t) m].className + ", " + fourthName + " " + std::to_string((int) fourth) + " (per band, stereo sample)";
            rows().push_back({name, run, benchRate, unitsPerRun});
        }
    }
    return true;
}
} // namespace ovlin::bench::models
