/*
 * Checks the gater's step display and the envelope follower's graph by driving them as a user and
 * a host would, then reading back the state they share with the effect or the pixels they draw.
 * Mouse gestures write to the sequencer or to the threshold parameter, while audio fed to the
 * follower reaches its graph through two queues that are emptied when the graph is pictured.
 * Layout and playhead arithmetic are compared with fixed numbers. Components are shown in the
 * fixture's window before they are clicked or pictured.
 */
#include "EditorScreenSupport.h"

#include "effects/dynamics/ChanceSequenceUI.h"
#include "effects/dynamics/EnvFollowerUI.h"
#include "effects/dynamics/GaterMachineUI.h"
#include "ui/editor/AP_Editor.h"

#include <optional>

using namespace ovlin::test;
using namespace ovlin::test::editors;

namespace
{
using DynamicsEditors = EditorScreenTest;

void setAll(ProbabilitySequencer& s, float q)
{
    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        s.probabilities.set(i, q);
}

// An empty ppq leaves the position unset while playing state, tempo and time signature are still
// given, which is how a host without a song position looks to the display.
void setTransport(MySharedData& shared, juce::Optional<double> ppq, int numerator)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying(true);
    info.setBpm(120.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{numerator, 4});
    if (ppq.hasValue())
        info.setPpqPosition(*ppq);
    shared.getPlayHead().followHost(info);
}

// Compares one pixel column exactly over the rows from y0 up to but not including y1. An empty
// range counts as equal.
bool sameColumn(const juce::Image& a, const juce::Image& b, int x, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
            return false;
    return true;
}
} // namespace

TEST_F(DynamicsEditors, GaterEditorLayoutTooltipAndFrame)
{
    auto gate = makePrepared<GaterProcessor>(GaterProcessor::typeId);
    ASSERT_NE(gate, nullptr);
    std::unique_ptr<juce::Component> native(gate->createNativeUI());
    auto* ui = dynamic_cast<GaterMachineUI*>(native.get());
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getWidth(), 450);
    EXPECT_EQ(ui->getHeight(), 200);
    EXPECT_EQ(ui->chanceDisplay.getBounds(), juce::Rectangle<int>(0, 0, 450, 100));
    // Asserted, not expected, because the lines below index both sliders.
    ASSERT_EQ(ui->sliders.size(), 2);
    EXPECT_EQ(ui->sliders[0]->getBounds(), juce::Rectangle<int>(0, 105, 100, 100));
    EXPECT_EQ(ui->sliders[1]->getBounds(), juce::Rectangle<int>(100, 105, 100, 100));
    // The pointers are compared, so a slider bound to another parameter with an equal value would
    // fail.
    EXPECT_EQ(ui->sliders[0]->getMidiParam(), gate->getMidiParam(0));
    EXPECT_EQ(ui->sliders[1]->getMidiParam(), gate->getMidiParam(1));
    EXPECT_EQ(ui->getTooltip(), "Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    EXPECT_TRUE(ui->getWantsKeyboardFocus());
    // The display has to work on the gate's own sequencer. With a copy, clicks would never reach
    // the audio side.
    EXPECT_EQ(ui->chanceDisplay.getSequencer(), &gate->sequencer);

    // The host's editor is the frame around it.
    std::unique_ptr<juce::AudioProcessorEditor> editor(gate->createEditor());
    EXPECT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);
}

TEST_F(DynamicsEditors, StepDisplayClickTable)
{
    auto gate = makePrepared<GaterProcessor>(GaterProcessor::typeId);
    GaterMachineUI ui(gate.get());
    show(ui);
    auto& display = ui.chanceDisplay;
    const float w = (float) display.getWidth(), h = (float) display.getHeight();

    struct Row
    {
        juce::Point<float> press;
        // Empty for a plain click. Otherwise the button goes down at press and is dragged to this
        // point.
        std::optional<juce::Point<float>> dragTo;
        int step;
        float value;
        const char* label;
    };
    // The step is x * 16 / w and the value 1 - y / h. On the 450 by 100 display, x = 225 gives
    // step 8 and y = 25 gives 0.75, while x = 446 gives 15.86, so step 15. A drag past the bottom
    // is clamped to 0, but one past either side is ignored, and the 0.5 from the press stays.
    const Row rows[] = {
        {{0.0f, h / 2}, {}, 0, 0.5f, "left edge"},
        {{0.0f, 0.0f}, {}, 0, 1.0f, "top edge sets 1"},
        {{w / 2, h / 4}, {}, 8, 0.75f, "middle"},
        {{w - 4, h / 2}, juce::Point<float>{w, h}, 15, 0.0f, "right edge is the last step, bottom edge 0"},
        {{10.0f, h / 2}, juce::Point<float>{10.0f, h + 60}, 0, 0.0f, "drag below keeps writing 0"},
        {{w - 4, h / 2}, juce::Point<float>{w + 12, 0.0f}, 15, 0.5f, "drag right of the display changes nothing"},
        {{4.0f, h / 2}, juce::Point<float>{-6.0f, 0.0f}, 0, 0.5f, "drag left of the display changes nothing"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        // Every row starts from 0.3, a value no row expects, so a write to a wrong step shows up.
        setAll(gate->sequencer, 0.3f);
        if (row.dragTo.has_value())
            drag(display, row.press, *row.dragTo);
        else
            Mouse::click(display, row.press);
        // The other fifteen steps are checked too. The tolerance is just over one pixel of the 100
        // px height, which is worth 0.01.
        for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
            EXPECT_NEAR(gate->sequencer.probabilities[i], i == row.step ? row.value : 0.3f, 0.011f) << "step " << i;
    }
}

TEST_F(DynamicsEditors, StepDisplayHighlightsTheLastStepOnly)
{
    ProbabilitySequencer sequencer;
    setAll(sequencer, 1.0f);
    ChanceSequenceUI display(&sequencer);
    display.setSize(450, 100);
    show(display);

    // No step has index -1, so this picture has no highlight and serves as the reference.
    sequencer.lastStep = -1;
    const auto plain = snapshotOf(display);
    sequencer.lastStep = 5;
    const auto lit = snapshotOf(display);

    // With probability 1 the bar has its full height, so its centre is certain to lie on the bar.
    // For step 0 that is 17.8, 50, cut to pixel 17, 50.
    auto centre = [](int step)
    { return ChanceSequenceUI::barBounds(step, 1.0f, 450, 100).getCentre().toInt(); };
    EXPECT_NE(plain.getPixelAt(centre(5).x, centre(5).y), lit.getPixelAt(centre(5).x, centre(5).y));
    for (int step : {0, 4, 6, 15})
        EXPECT_EQ(plain.getPixelAt(centre(step).x, centre(step).y), lit.getPixelAt(centre(step).x, centre(step).y)) << step;

    // A step's bar is as high as its probability; an empty step keeps a 1 px bar at the bottom.
    EXPECT_EQ(ChanceSequenceUI::barBounds(0, 1.0f, 450, 100), juce::Rectangle<float>(5.0f, 1.0f, 25.625f, 98.0f));
    EXPECT_EQ(ChanceSequenceUI::barBounds(15, 0.0f, 450, 100).getHeight(), 1.0f);
    // Below 80 px nothing is drawn.
    display.setSize(79, 100);
    const auto narrow = snapshotOf(display);
    display.setSize(450, 100);
    // These points would fall among the bars on a wide display. Matching the corner pixel shows
    // that only background is there.
    for (auto at : {juce::Point<int>(40, 50), juce::Point<int>(10, 95), juce::Point<int>(70, 3)})
        EXPECT_EQ(narrow.getPixelAt(at.x, at.y), narrow.getPixelAt(0, 0));
}

TEST_F(DynamicsEditors, StepDisplayPlayheadFollowsTheBar)
{
    struct Row
    {
        double ppq;
        int beats, x;
    };
    // The expected x is the remainder of ppq by beats, as a share of 450 and cut towards zero.
    // Position 5 in 4/4 is one beat into the bar: 450 / 4 = 112.5, so 112. A position before the
    // start keeps its sign and lands left of the display at -112 instead of wrapping.
    const Row rows[] = {{0.0, 4, 0}, {2.0, 4, 225}, {5.0, 4, 112}, {1.5, 3, 225}, {3.0, 3, 0}, {-1.0, 4, -112}};
    for (const auto& row : rows)
        EXPECT_EQ(ChanceSequenceUI::playheadX(450, row.ppq, row.beats), row.x) << row.ppq << " in " << row.beats;
    // In 3/4 the line starts over after three beats while the gate's sixteen steps take four.
    EXPECT_EQ(GaterProcessor::stepForPosition(3.0), 12);

    ProbabilitySequencer sequencer;
    ChanceSequenceUI display(&sequencer);
    display.setSize(450, 100);
    show(display);
    setTransport(sharedData(), 2.0, 4);
    const auto half = snapshotOf(display);
    setTransport(sharedData(), {}, 4);
    const auto none = snapshotOf(display);
    setTransport(sharedData(), 0.0, 4);
    // Without a position the line stays at the left edge.
    EXPECT_TRUE(sameColumn(none, snapshotOf(display), 225, 10, 60));
    // Beat 2 of 4 puts the line at column 225. This difference proves that the column does show
    // the line, without which the equality above would mean little.
    EXPECT_FALSE(sameColumn(half, none, 225, 10, 60));
}

TEST_F(DynamicsEditors, FollowerEditorLayoutAndGraphDrainsTheQueues)
{
    auto follower = makePrepared<EnvFollowerProcessor>(EnvFollowerProcessor::typeId);
    ASSERT_NE(follower, nullptr);
    follower->enabledParam.setParamValue(1.0f);
    struct Playing : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying(true);
            info.setBpm(120.0);
            info.setPpqPosition(0.0);
            return info;
        }
    } host;
    follower->setPlayHead(&host);

    std::unique_ptr<juce::Component> native(follower->createNativeUI());
    auto* ui = dynamic_cast<EnvFollowerUI*>(native.get());
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getBounds().getWidth(), EnvFollowerUI::defaultWidth);
    EXPECT_EQ(ui->getBounds().getHeight(), EnvFollowerUI::defaultHeight);
    EXPECT_EQ(ui->graph.getBounds(), juce::Rectangle<int>(0, 0, 480, 120));
    ASSERT_EQ(ui->sliders.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        // Eight sliders of 60 px fill the 480 px width of the graph above them.
        EXPECT_EQ(ui->sliders[i]->getBounds(), juce::Rectangle<int>(i * 60, 120, 60, 120)) << i;
        EXPECT_EQ(ui->sliders[i]->getMidiParam(), follower->getMidiParam(i));
    }
    EXPECT_TRUE(ui->sliders[0]->isButtonMode());
    // The editor gives its graph no threshold, so the mouse cannot change one there.
    EXPECT_EQ(ui->graph.getThresholdParam(), nullptr);

    show(*ui);
    // One value in every `decimation` samples in each queue ("A" at 10 ms: one in 1000).
    const int decimation = follower->getQueueDecimation();
    EXPECT_EQ(decimation, 1000);
    feedSine(*follower, 100);
    // Read before the picture is taken, since taking it empties the queues.
    const int ready = follower->levelQueue->getNumReady();
    EXPECT_NEAR(ready, 100 * blockSize / decimation, 1);
    // The image is dropped on purpose. The call is made so that the graph moves the queued values
    // into its histories, one write position step for each value.
    snapshotOf(ui->graph);
    EXPECT_EQ(ui->graph.getLevelWritePos(), ready);
    EXPECT_EQ(ui->graph.getEnvelopeWritePos(), ready);
    float peakLevel = 0.0f, peakEnvelope = 0.0f;
    for (int i = 0; i < EnvGraph::historyLength; ++i)
    {
        peakLevel = juce::jmax(peakLevel, ui->graph.getLevelHistory()[i]);
        peakEnvelope = juce::jmax(peakEnvelope, ui->graph.getEnvelopeHistory()[i]);
    }
    // A sample peak of 0.5 is queued as about 0.707.
    EXPECT_NEAR(peakLevel, std::sqrt(0.5f), 0.05f); // the follower queues sqrt|x|
    EXPECT_GT(peakEnvelope, 0.3f);
    EXPECT_EQ(follower->levelQueue->getNumReady(), 0);
    // The follower holds a pointer to host, which is declared later and so destroyed first.
    // Clearing it keeps the pointer from dangling.
    follower->setPlayHead(nullptr);
}

TEST_F(DynamicsEditors, FollowerGraphMouseSetsOnlyAGivenThreshold)
{
    auto follower = makePrepared<EnvFollowerProcessor>(EnvFollowerProcessor::typeId);
    auto* threshold = follower->getMidiParam(EnvFollowerProcessor::thresholdIndex);
    EnvGraph withThreshold(follower.get(), threshold);
    withThreshold.setSize(300, 100);
    show(withThreshold);
    EXPECT_FLOAT_EQ(withThreshold.getFloorDb(), -55.0f); // -40 dB less 15

    Mouse::click(withThreshold, {20.0f, 0.0f});
    EXPECT_NEAR(threshold->getValue(), 1.0f, 1e-4f);
    // The end of the drag decides: y = 50 of 100 gives 0.5, whereas the press at y = 10 alone
    // would have given 0.9. The sideways movement plays no part.
    drag(withThreshold, {20.0f, 10.0f}, {40.0f, 50.0f});
    EXPECT_NEAR(threshold->getValue(), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(withThreshold.getFloorDb(), juce::jlimit(-100.0f, 0.0f, threshold->getParamValue() - 15.0f));
    // The graph is a local object, so it leaves the fixture's window before the second graph is
    // shown there.
    window->removeChildComponent(&withThreshold);

    std::unique_ptr<EnvGraph> plain(follower->getGraph());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getThresholdParam(), nullptr);
    plain->setSize(300, 100);
    show(*plain);
    // The threshold still stands at about 0.5 from the first graph. A drag to the top would make
    // it 1 if this graph wrote to it, so the values are compared exactly.
    const float before = threshold->getValue();
    drag(*plain, {20.0f, 90.0f}, {20.0f, 0.0f});
    EXPECT_EQ(threshold->getValue(), before);
    // With no threshold to follow, the floor is the lowest value of the range.
    EXPECT_FLOAT_EQ(plain->getFloorDb(), -100.0f);
}
