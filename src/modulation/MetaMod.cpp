#include "modulation/MetaMod.h"

#include "modulation/ModKindSupport.h"

#include <cmath>

MetaMod::MetaMod() : AutoMod(META)
{
    metaParam = addMidiParam(ModKindSupport::makeParam("Meta", -100.0f, 100.0f, 0.0f, "%"));
}

MetaMod::~MetaMod() = default;

void MetaMod::computeBlock(ModState& state, const BlockContext& context)
{
    const float raw = metaParam->getParamValue() / 100.0f;
    const float target = std::isfinite(raw) ? juce::jlimit(-1.0f, 1.0f, raw) : 0.0f;
    // The state's position keeps the value the last block ended on; a fresh state starts there.
    const float from = state.gate ? (float) state.position : target;
    float* out = state.getValues();
    const int n = context.numSamples;
    for (int i = 0; i < n; ++i)
        out[i] = from + (target - from) * (float) (i + 1) / (float) n;
    state.position = target;
    state.gate = true;
}
