#include "modulation/CurveMod.h"

#include "modulation/ModKindSupport.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr int maxRetriggers = 64;

struct SweepState : public AutoMod::ModState
{
    bool finished = false;
};
} // namespace

CurveMod::CurveMod() : AutoMod(CURVE)
{
    lengthParam = addMidiParam(ModKindSupport::makeMeasureLength("Length", 0.25f, 16.0f, 1.0f));

    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        setOwnIcon(look->cycleLimeIcon.getPath());

    curve.addNode(0.0f, 0.0f);
    curve.addNode(0.5f, 1.0f);
    curve.addNode(1.0f, 0.0f);
    curve.refreshCurve(0.0f, 1.0f);
}

CurveMod::~CurveMod() = default;

float CurveMod::getCurrentPercentage() const noexcept
{
    const auto latest = getLatestState();
    return latest != nullptr ? latest->progress.load(std::memory_order_relaxed) : 0.0f;
}

AutoMod::ModState::Ptr CurveMod::createState()
{
    return new SweepState();
}

void CurveMod::computeBlock(ModState& baseState, const BlockContext& context)
{
    auto* state = dynamic_cast<SweepState*>(&baseState);
    if (state == nullptr || context.sampleRate <= 0.0)
    {
        AutoMod::computeBlock(baseState, context);
        return;
    }

    const double lengthMeasures = juce::jmax(0.0625, (double) lengthParam->getParamValue());
    const double lengthQuarters = lengthMeasures * ModKindSupport::quartersPerMeasure(context);
    const double increment = 1.0 / (lengthMeasures * ModKindSupport::secondsPerMeasure(context) * context.sampleRate);
    const bool transport = ModKindSupport::followsTransport(*this, context);
    const bool looping = isLooping();

    std::array<int, maxRetriggers> retriggers{};
    const int numRetriggers = transport ? 0 : ModKindSupport::noteOnPositions(context, retriggers);
    int nextRetrigger = 0;

    float* out = baseState.getValues();
    for (int i = 0; i < context.numSamples; ++i)
    {
        if (nextRetrigger < numRetriggers && retriggers[(size_t) nextRetrigger] == i)
        {
            while (nextRetrigger < numRetriggers && retriggers[(size_t) nextRetrigger] == i)
                ++nextRetrigger;
            state->position = 0.0;
            state->finished = false;
        }
        if (transport)
        {
            state->position = ModKindSupport::ppqAt(context, i) / lengthQuarters;
            state->position -= std::floor(state->position);
        }

        // The last sample of the block records its position for the curve's display.
        out[i] = 2.0f * curve.getValueAt((float) state->position, i == context.numSamples - 1) - 1.0f;

        if (!transport && !state->finished)
        {
            state->position += increment;
            if (state->position >= 1.0)
            {
                if (looping)
                    state->position -= std::floor(state->position);
                else
                    state->finished = true, state->position = 1.0;
            }
        }
    }
    state->progress.store((float) juce::jlimit(0.0, 1.0, state->position), std::memory_order_relaxed);
}

void CurveMod::saveExtraState(juce::ValueTree& tree) const
{
    tree.removeChild(tree.getChildWithName(Curve::stateType), nullptr);
    tree.appendChild(curve.createState(), nullptr);
}

void CurveMod::loadExtraState(const juce::ValueTree& tree)
{
    if (curve.loadState(tree.getChildWithName(Curve::stateType)))
        curve.refreshCurve(0.0f, 1.0f);
}
