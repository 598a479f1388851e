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
    // b = 53.8: knobs 53 wide at 0, 53, 107.6, 161.3; "Sync" and "Range" at 217, 24 wide.
    const juce::Rectangle<int> expected[] = {{0, 79, 53, 47}, {53, 79, 53, 47}, {107, 79, 53, 47}, {161, 79, 53, 47}, {217, 79, 24, 23}, {217, 102, 24, 23}};
    const char* names[] = {"Freq", "Amp", "Skew", "Phase", "Sync", "Range"};
    for (int i = 0; i < WaveGenModUI::numKnobs; ++i)
    {
        EXPECT_EQ(editor.getKnob(i).getBounds(), expected[i]) << names[i];
        EXPECT_EQ(editor.getKnob(i).getMidiParam()->getDisplayName(), names[i]);
        EXPECT_EQ(editor.getKnob(i).getLabel().getNameText(), names[i]);
        EXPECT_TRUE(editor.getKnob(i).getTooltip().startsWith(i == 0 ? "Frequency\n" : (i == 1 ? "Amplitude\n" : names[i])));
    }
    EXPECT_EQ(editor.getGraph().getBounds(), juce::Rectangle<int>(4, 0, 234, 75));
    EXPECT_EQ(editor.getGraph().getXParam(), lfo->freqParam);
    EXPECT_EQ(editor.getGraph().getYParam(), lfo->ampParam);
    EXPECT_EQ(editor.getGraph().getWaveGenerator(), lfo->getWaveGenerator());

    // Under 45 px (W / 4.5 < 10) only the graph moves.
    editor.setSize(44, 126);
    EXPECT_EQ(editor.getGraph().getBounds(), juce::Rectangle<int>(4, 0, 36, 75));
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
    const juce::Point<float> from(w * 0.25f, h * 0.75f), to(w * 0.7f, h * 0.3f);
    Mouse::down(graph, from);
    EXPECT_TRUE(lfo->freqParam->isGestureOpen());
    EXPECT_TRUE(lfo->ampParam->isGestureOpen());
    EXPECT_NEAR(lfo->freqParam->getValue(), 0.25f, 0.01f);
    for (int i = 1; i <= 4; ++i)
        Mouse::send(graph, from + (to - from) * ((float) i / 4.0f), leftButton());
    Mouse::up(graph, to);
    EXPECT_NEAR(lfo->freqParam->getValue(), 0.7f, 0.01f);
    EXPECT_NEAR(lfo->ampParam->getValue(), 0.7f, 0.01f);
    EXPECT_FALSE(lfo->freqParam->isGestureOpen());
    EXPECT_FALSE(lfo->ampParam->isGestureOpen());
}
