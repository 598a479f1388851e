/*
 * Pushes the modulator editors to extreme values and asserts on what they paint or change. For
 * each listed kind, slot 0 is opened and three blocks are run, then parameters go to 0 and to 1
 * while the state fields take NaN and then infinity, with snapshots taken after each change. Two
 * shorter tests cover the size limit of the shape control and adding a node by double-click.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/AudioModUI.h"
#include "modulation/ui/CurveModUI.h"

using namespace ovlin::test;

namespace
{
class ModEditorsBadInputTest : public ModEditorTest
{
};

// Whether every pixel of the picture is a number the display can show: none left fully clear
// where the editor's own background is, a sign that painting went through.
bool paintedSomething(const juce::Image& image)
{
    // One pixel with a non-zero alpha is enough for true; colours are not compared.
    return !isBlank(image);
}
} // namespace

TEST_F(ModEditorsBadInputTest, EveryEditorPaintsWithParametersAtBothEndsAndBadStateNumbers)
{
    const AutoMod::MOD_TYPE kinds[] = {AutoMod::EMPTY, AutoMod::LFO, AutoMod::ADSR, AutoMod::ENV_FOLLOW, AutoMod::SEQ, AutoMod::CURVE, AutoMod::AUDIO};
    for (auto kind : kinds)
    {
        auto mod = openKind(kind);
        // Blocks run before the bad numbers are stored and not again for this kind, so processing
        // does not replace them ahead of the snapshots.
        runBlocks(processor, 3, 64);
        auto* slot = strip().getSlot(0);
        ASSERT_NE(slot->getEditor(), nullptr) << AutoMod::getTypeLabel(kind);
        auto& editor = *slot->getEditor();
        for (float end : {0.0f, 1.0f})
        {
            for (int i = 0; i < mod->getNumParams(); ++i)
                mod->getMidiParam(i)->updateValue(end, true, 0.0);
            // A kind without a state is still painted, with its parameters alone at the ends.
            if (auto state = mod->getLatestState())
            {
                for (auto* field : {&state->inputLevel, &state->timeInPhaseMs, &state->envelopeLevel, &state->followerOutput, &state->followerInput, &state->progress})
                    field->store(end > 0.5f ? badInf : badNaN);
                state->envelopePhase = end > 0.5f ? 4 : 1;
            }
            pump(60);
            for (int r = 0; r < 3; ++r)
                EXPECT_TRUE(paintedSomething(editor.createComponentSnapshot(editor.getLocalBounds(), false))) << AutoMod::getTypeLabel(kind) << " at " << end;
        }
    }
}

TEST_F(ModEditorsBadInputTest, AShapeControlUnderTenPixelsPaintsNothing)
{
    AutoMod::Ptr mod = new AudioMod();
    AudioModUI::ShapeControl shape(dynamic_cast<AudioMod*>(mod.get()));
    // Each size has one side of 9 and one of 40, so either side alone must be enough to stop
    // painting.
    for (auto size : {juce::Point<int>(9, 40), juce::Point<int>(40, 9)})
    {
        shape.setSize(size.x, size.y);
        EXPECT_TRUE(isBlank(paintInto(shape))) << size.toString();
    }
    shape.setSize(40, 40);
    EXPECT_FALSE(isBlank(paintInto(shape)));
}

TEST_F(ModEditorsBadInputTest, ADoubleClickInTheCurveEditorOfASlotAddsANode)
{
    auto mod = openKind(AutoMod::CURVE);
    auto& curve = dynamic_cast<CurveMod&>(*mod).getCurve();
    auto* editor = editorInSlot<CurveModUI>();
    ASSERT_NE(editor, nullptr);
    auto& view = editor->getCurveEditor();
    const int before = curve.getNumNodes();
    const juce::Point<float> spot((float) view.getWidth() * 0.37f, (float) view.getHeight() * 0.2f);
    Mouse::doubleClick(view, spot);
    pump(20);
    EXPECT_EQ(curve.getNumNodes(), before + 1);
}
