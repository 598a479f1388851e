/*
 * Checks the editor of the wave generator modulator: where its knobs and graph sit, which
 * parameters they are bound to, and how a drag on the graph writes two parameters at once. The
 * layout test builds the editor directly on its own modulator; the drag test opens it in the strip
 * and reads the parameters of the modulator that openKind returned.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/WaveGenModUI.h"

using namespace ovlin::test;

namespace
{
class WaveGenModUITest : public ModEditorTest
{
};
} // namespace

TEST_F(WaveGenModUITest, KnobsSitInFifthsUnderTheGraphWithSyncAndRangeStacked)
{
    AutoMod::Ptr mod = new WaveGenMod();
    auto* lfo = dynamic_cast<WaveGenMod*>(mod.get());
    WaveGenModUI editor(lfo);
    editor.setSize(242, 126);
    // b = 48.4: knobs 48 wide at 0, 48, 96.8, 145.2; "Sync" and "Range" at 195, 46 wide.
    const juce::Rectangle<int> expected[] = {{0, 79, 48, 47}, {48, 79, 48, 47}, {96, 79, 48, 47}, {145, 79, 48, 47}, {195, 79, 46, 23}, {195, 102, 46, 23}};
    const char* names[] = {"Freq", "Amp", "Skew", "Phase", "Sync", "Range"};
    for (int i = 0; i < WaveGenModUI::numKnobs; ++i)
    {
        EXPECT_EQ(editor.getKnob(i).getBounds(), expected[i]) << names[i];
        EXPECT_EQ(editor.getKnob(i).getMidiParam()->getDisplayName(), names[i]);
        EXPECT_EQ(editor.getKnob(i).getLabel().getNameText(), names[i]);
        // Only the first two knobs have a tooltip that opens with a longer word than their label,
        // such as "Frequency" for "Freq"; the others open with the label text.
        EXPECT_TRUE(editor.getKnob(i).getTooltip().startsWith(i == 0 ? "Frequency\n" : (i == 1 ? "Amplitude\n" : names[i])));
    }
    EXPECT_EQ(editor.getGraph().getBounds(), juce::Rectangle<int>(4, 0, 234, 75));
    EXPECT_EQ(editor.getGraph().getXParam(), lfo->freqParam);
    EXPECT_EQ(editor.getGraph().getYParam(), lfo->ampParam);
    EXPECT_EQ(editor.getGraph().getWaveGenerator(), lfo->getWaveGenerator());

    // Under 50 px (W / 5 < 10) only the graph moves.
    editor.setSize(49, 126);
    // 49 / 5 = 9.8 is under the limit. The graph takes 49 - 8 = 41 px, and the knobs must still
    // have the bounds of the wider layout.
    EXPECT_EQ(editor.getGraph().getBounds(), juce::Rectangle<int>(4, 0, 41, 75));
    for (int i = 0; i < WaveGenModUI::numKnobs; ++i)
        EXPECT_EQ(editor.getKnob(i).getBounds(), expected[i]) << names[i];
}

TEST_F(WaveGenModUITest, DraggingTheWaveSetsRateAcrossAndDepthUpInsideGestures)
{
    auto mod = openKind(AutoMod::LFO);
    auto* lfo = dynamic_cast<WaveGenMod*>(mod.get());
    auto* editor = editorInSlot<WaveGenModUI>();
    ASSERT_NE(editor, nullptr);
    auto& graph = editor->getGraph();
    const float w = (float) graph.getWidth(), h = (float) graph.getHeight();
    // Rate grows to the right and depth upwards, while y counts down, so the end point at 0.7 w
    // and 0.3 h stands for 0.7 in both parameters.
    const juce::Point<float> from(w * 0.25f, h * 0.75f), to(w * 0.7f, h * 0.3f);
    Mouse::down(graph, from);
    // Both gestures must already be open at the press, because the press itself sets the values,
    // before any movement.
    EXPECT_TRUE(lfo->freqParam->isGestureOpen());
    EXPECT_TRUE(lfo->ampParam->isGestureOpen());
    EXPECT_NEAR(lfo->freqParam->getValue(), 0.25f, 0.01f);
    // Four even steps, the last of which lands exactly on the end point, so the release brings no
    // further change.
    for (int i = 1; i <= 4; ++i)
        Mouse::send(graph, from + (to - from) * ((float) i / 4.0f), leftButton());
    Mouse::up(graph, to);
    EXPECT_NEAR(lfo->freqParam->getValue(), 0.7f, 0.01f);
    EXPECT_NEAR(lfo->ampParam->getValue(), 0.7f, 0.01f);
    EXPECT_FALSE(lfo->freqParam->isGestureOpen());
    EXPECT_FALSE(lfo->ampParam->isGestureOpen());
}
