/*
 * Plays a drawn curve as a modulation signal: runSweep supplies a position for each sample, and
 * the curve's height there, stretched to -1..1, is the output. Progress lives in the per-state
 * SweepState, while the curve is shared by all states and is saved with the modulator.
 */
#include "modulation/CurveMod.h"

#include "modulation/ModKindSupport.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

using ModKindSupport::SweepState;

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
    // Without any state yet there is no sweep to report, so the result is 0.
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
        // A state of another type or an unusable sample rate is left to the base class.
        AutoMod::computeBlock(baseState, context);
        return;
    }

    const double lengthMeasures = juce::jmax(0.0625, (double) lengthParam->getParamValue());
    // Recording once per block is enough for a display. The mapping 2y - 1 turns heights 0, 0.5
    // and 1 into -1, 0 and 1.
    const int last = context.numSamples - 1;
    // The last sample of the block records its position for the curve's display.
    ModKindSupport::runSweep(*this, context, lengthMeasures, isLooping(), *state, baseState.getValues(),
                             [&](int i, double position, bool)
                             { return 2.0f * curve.getValueAt((float) position, i == last) - 1.0f; });
}

void CurveMod::saveExtraState(juce::ValueTree& tree) const
{
    // An earlier curve child is removed first, so saving twice into the same tree doesn't leave
    // two of them.
    tree.removeChild(tree.getChildWithName(Curve::stateType), nullptr);
    tree.appendChild(curve.createState(), nullptr);
}

void CurveMod::loadExtraState(const juce::ValueTree& tree)
{
    // loadState replaces the nodes but not the drawn path, hence the refresh. A tree without a
    // usable curve child keeps the present curve.
    if (curve.loadState(tree.getChildWithName(Curve::stateType)))
        curve.refreshCurve(0.0f, 1.0f);
}
