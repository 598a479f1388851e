// The compressor's editor, its transfer curve and history graph, and the multiband compressor's
// editor: on the display, driven through real mouse events and painted into images.

#include "effects/editors/CompressorEditorTestSupport.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using namespace ovlin::test;
using CP = CompressorProcessor;

namespace
{
// Adds nothing to the base fixture; it exists so these tests share one suite name. Tests either
// click or drag a component on the desktop, or set parameters directly and call the refresh
// themselves. They then compare the compressor's atomics, parameters and settings with what the
// editor shows.
class CompressorUITest : public CompressorEditorTest
{
};

// Works in the component's own coordinates, because the result is passed to the mouse helpers
// together with that same component.
juce::Point<float> centreOf(const juce::Component& c)
{
    return c.getLocalBounds().getCentre().toFloat();
}

// Each click must change one half of the mode, up/down or compress/expand, and keep the other
// half. The response view is switched on without a notification, so refreshUI has to run before
// the mode buttons show.
TEST_F(CompressorUITest, ModeButtonsKeepTheOtherPairsChoice)
{
    auto ui = openEditor();
    ui->responseButton.setToggleState(true, juce::dontSendNotification);
    ui->refreshUI();
    struct Case
    {
        CP::CompressorMode start;
        // A pointer to member lets the table name a button without an editor instance; it is bound
        // to the open editor inside the loop.
        juce::TextButton CompressorUI::*button;
        int expected;
    };
    const Case cases[] = {
        {CP::compressDown, &CompressorUI::compressButton, CP::compressDown},
        {CP::compressDown, &CompressorUI::expandButton, CP::expandDown},
        {CP::compressUp, &CompressorUI::compressButton, CP::compressUp},
        {CP::compressUp, &CompressorUI::expandButton, CP::expandUp},
        {CP::compressDown, &CompressorUI::upButton, CP::compressUp},
        {CP::compressUp, &CompressorUI::downButton, CP::compressDown},
        {CP::expandDown, &CompressorUI::upButton, CP::expandUp},
        {CP::expandUp, &CompressorUI::downButton, CP::expandDown},
    };
    for (const auto& c : cases)
    {
        // Every case sets its own start mode and refreshes, so no case depends on where the
        // previous click left the compressor.
        comp->setMode(c.start);
        ui->refreshUI();
        auto& button = (*ui).*(c.button);
        ASSERT_TRUE(button.isShowing());
        Mouse::click(button, centreOf(button));
        EXPECT_EQ(comp->compressorMode.load(), c.expected) << button.getButtonText().toStdString() << " from " << (int) c.start;
        const bool up = c.expected == CP::compressUp || c.expected == CP::expandUp;
        EXPECT_EQ(ui->upButton.getToggleState(), up);
        // Relies on the enum order: both compress modes lie below 2 and both expand modes at 2 or
        // above. Reordering the enum would break this check.
        EXPECT_EQ(ui->compressButton.getToggleState(), c.expected < 2);
    }
}

// Opens three editors one after another on the same compressor. The scopes destroy one editor
// before the next opens, so a view can only carry over through the compressor's settings.
TEST_F(CompressorUITest, ViewsSwitchEachOtherOffAndAreStored)
{
    {
        auto ui = openEditor();
        EXPECT_FALSE(ui->transferCurve->isVisible());
        EXPECT_FALSE(ui->eqGraph.isVisible());
        Mouse::click(ui->inputButton, centreOf(ui->inputButton));
        EXPECT_TRUE(ui->eqGraph.isVisible());
        EXPECT_TRUE(ui->bandControls.isShowing());
        EXPECT_EQ(ui->bandControls.getY(), CompressorUI::fullHeight - 19);
        EXPECT_TRUE(ui->sidechainCombo.isVisible());
        Mouse::click(ui->responseButton, centreOf(ui->responseButton));
        EXPECT_TRUE(ui->responseButton.getToggleState());
        EXPECT_FALSE(ui->inputButton.getToggleState());
        EXPECT_TRUE(ui->transferCurve->isVisible());
        EXPECT_FALSE(ui->eqGraph.isVisible());
        EXPECT_FALSE(ui->bandControls.isVisible());
        // The curve covers the level area of the shorter graph.
        EXPECT_EQ(ui->historyGraph.getHeight(), CompressorUI::fullHeight - 84);
        // The curve's top is the graph's 0 dB row cut to a whole pixel, so it has to be compared
        // after the same cast.
        EXPECT_EQ(ui->transferCurve->getY(), (int) ui->historyGraph.get_Y_for_dB(0.0f));
        ui->removeFromDesktop();
    }
    // Read after the first editor is gone. The last click there chose the response view, so that
    // flag is stored as true and the input flag as false.
    EXPECT_TRUE((bool) comp->getSettings().getProperty("viewRespOpts"));
    EXPECT_FALSE((bool) comp->getSettings().getProperty("viewInOpts"));
    {
        auto ui = openEditor();
        EXPECT_TRUE(ui->responseButton.getToggleState());
        EXPECT_TRUE(ui->transferCurve->isVisible());
        Mouse::click(ui->responseButton, centreOf(ui->responseButton));
        EXPECT_FALSE(ui->transferCurve->isVisible());
        // With both views off the graph takes the full height and starts a twelfth of the way in:
        // 715 / 12 = 59.58, cut to 59.
        EXPECT_EQ(ui->historyGraph.getX(), (int) (715.0f / 12));
        EXPECT_EQ(ui->historyGraph.getHeight(), CompressorUI::fullHeight);
        ui->removeFromDesktop();
    }
    // Both stored: the controls of both views, the graph in the response view's bounds.
    comp->setSetting("viewRespOpts", true);
    // Clicks switch one view off when the other comes on, so this combination is written straight
    // into the settings before the editor opens.
    comp->setSetting("viewInOpts", true);
    auto ui = openEditor();
    EXPECT_TRUE(ui->eqGraph.isVisible());
    EXPECT_TRUE(ui->compressButton.isVisible());
    EXPECT_EQ(ui->historyGraph.getHeight(), CompressorUI::fullHeight - 84);
}

TEST_F(CompressorUITest, RoutingButtonsSetOneMemberEach)
{
    // Set before the editor opens, so the first layout must already show the routing buttons in
    // place of the stereo link knob.
    comp->useMidSideMode.store(true);
    comp->setSetting("viewInOpts", true);
    auto ui = openEditor();
    ASSERT_TRUE(ui->midByMidButton.isShowing());
    EXPECT_TRUE(ui->midSideButton.getButtonText().startsWith("Mid "));
    EXPECT_FALSE(ui->slider(CP::stereoLinkIndex)->isVisible());
    ASSERT_TRUE(ui->midByMidButton.getToggleState());
    // This button is already lit, and clicking it is expected to store 2. The next click, on its
    // unlit neighbour, stores 1 and moves the light there.
    Mouse::click(ui->midByMidButton, centreOf(ui->midByMidButton));
    EXPECT_EQ(comp->midCompBy.load(), 2);
    Mouse::click(ui->midBySideButton, centreOf(ui->midBySideButton));
    EXPECT_EQ(comp->midCompBy.load(), 1);
    EXPECT_TRUE(ui->midBySideButton.getToggleState());
    EXPECT_FALSE(ui->midByMidButton.getToggleState());
    Mouse::click(ui->sideBySideButton, centreOf(ui->sideBySideButton));
    EXPECT_EQ(comp->sideCompBy.load(), 1);

    // Leaving mid/side swaps the controls back: the routing buttons hide, the stereo link knob
    // returns and the button's text begins with "Left" instead of "Mid".
    Mouse::click(ui->midSideButton, centreOf(ui->midSideButton));
    EXPECT_FALSE(comp->useMidSideMode.load());
    EXPECT_FALSE(ui->midByMidButton.isVisible());
    EXPECT_TRUE(ui->slider(CP::stereoLinkIndex)->isVisible());
    EXPECT_TRUE(ui->midSideButton.getButtonText().startsWith("Left "));
}

TEST_F(CompressorUITest, SidechainComboAuditionAndDisabledKnobs)
{
    comp->setSetting("viewInOpts", true);
    auto ui = openEditor();
    // The synchronous notification runs the combo's callback before the call returns, so the
    // parameter can be checked on the next line without running the message loop.
    ui->sidechainCombo.setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(param(CP::sidechainIndex)->getValue(), 1.0f);
    ui->sidechainCombo.setSelectedItemIndex(0, juce::sendNotificationSync);
    EXPECT_EQ(param(CP::sidechainIndex)->getValue(), 0.0f);
    Mouse::click(ui->auditionButton, centreOf(ui->auditionButton));
    EXPECT_TRUE(comp->audition.load());

    param(CP::autoReleaseIndex)->setValue(1.0f);
    param(CP::autoMakeupIndex)->setValue(1.0f);
    // The parameters were set directly, so the refresh is what carries them to the knobs. Auto
    // release disables the release knob and auto makeup the slider in the output meter.
    ui->refreshUI();
    EXPECT_FALSE(ui->slider(CP::releaseIndex)->isEnabled());
    ASSERT_NE(ui->outMeter.getSlider(), nullptr);
    EXPECT_FALSE(ui->outMeter.getSlider()->isEnabled());
    param(CP::autoReleaseIndex)->setValue(0.0f);
    ui->refreshUI();
    EXPECT_TRUE(ui->slider(CP::releaseIndex)->isEnabled());
    // The ratio knob reads the slope as a ratio.
    EXPECT_EQ(param(CP::ratioIndex)->getCustomPrefix(), ":1");

    // A threshold change from anywhere redraws the whole history picture.
    ui->historyGraph.needsRedraw = false;
    // A change reported by the compressor itself must leave the flag alone; only the second call,
    // with the threshold parameter as its source, may raise it.
    ui->changeListenerCallback(comp.get());
    EXPECT_FALSE(ui->historyGraph.needsRedraw);
    ui->changeListenerCallback(param(CP::thresholdIndex));
    EXPECT_TRUE(ui->historyGraph.needsRedraw);
}

// The full layout needs at least 715 by 520. One pixel less in either direction gives the compact
// one, so the table tests each limit alone and then both met exactly.
TEST_F(CompressorUITest, CompactLayoutLimits)
{
    auto ui = openEditor();
    const auto fullGraph = ui->historyGraph.getBounds();
    struct Case
    {
        int w, h;
        bool compact;
    };
    for (const auto& c : {Case{714, 520, true}, Case{715, 519, true}, Case{715, 520, false}})
    {
        ui->setSize(c.w, c.h);
        if (c.compact)
        {
            // The graph starts 17 pixels left of the editor and is 17 wider, so its right edge
            // still meets the editor's: at width 714 it spans -17 to 714.
            EXPECT_EQ(ui->historyGraph.getBounds(), juce::Rectangle<int>(-17, 0, c.w + 17, c.h)) << c.w << " x " << c.h;
            EXPECT_TRUE(ui->transferCurve->isVisible());
            // The curve starts 10 pixels below the graph's separator. With the separator at 0.33
            // and a height of 520 that is 171.6 + 10, cut to 181.
            EXPECT_EQ(ui->transferCurve->getY(), (int) (ui->historyGraph.separator * (float) c.h + 10.0f));
        }
        else
            EXPECT_EQ(ui->historyGraph.getBounds(), fullGraph);
    }
    ui->setSize(600, 400);
    const auto compact = ui->historyGraph.getBounds();
    // At a width of 149 the graph is not laid out again, so it must keep the bounds it got at 600
    // by 400.
    ui->setSize(149, 400);
    EXPECT_EQ(ui->historyGraph.getBounds(), compact);
    // Below 300 the editor paints nothing of its own.
    ui->setSize(299, 400);
    const auto image = paintAlone(*ui);
    EXPECT_EQ(image.getPixelAt(100, 100).getAlpha(), 0);
}

//==================================================================================================
TEST_F(CompressorUITest, TransferCurveAxesCurveAndMouse)
{
    // A new curve has no bar stops, and a size of 20 by 20 is too small to replace its 400 pixel
    // wide image. Only the 300 by 300 layout resizes the image and builds the stops.
    std::unique_ptr<TransferCurve> curve(comp->createGraph());
    EXPECT_EQ(curve->getNumBarStops(), 0);
    curve->setSize(20, 20);
    EXPECT_EQ(curve->getImageA().getWidth(), 400);
    curve->setSize(300, 300);
    EXPECT_EQ(curve->getImageA().getWidth(), 300);
    EXPECT_EQ(curve->getNumBarStops(), 61);

    // The figures fit height * (-dB / 60)^(2/3). For -15 dB that is 0.25^(2/3) = 0.397 of 300, and
    // for -7.5 dB 0.125^(2/3) = 0.25, so row 75. Backwards, row 150 gives 60 * 0.5^1.5 = 21.2 dB
    // below zero.
    EXPECT_NEAR(curve->get_Y_for_db(-15.0f), 0.397f * 300, 0.2f);
    EXPECT_NEAR(curve->get_Y_for_db(-7.5f), 75.0f, 0.1f);
    EXPECT_FLOAT_EQ(curve->get_X_for_db(-60.0f), 0.0f);
    EXPECT_FLOAT_EQ(curve->get_X_for_db(0.0f), 300.0f);
    EXPECT_NEAR(curve->get_dB_for_Y(150.0f), -21.2f, 0.05f);

    // Ratio 1 (slope 1) without a knee: unity up to the threshold, flat above it.
    param(CP::thresholdIndex)->setParamValue(-20.0f);
    param(CP::ratioIndex)->setParamValue(1.0f);
    param(CP::kneeIndex)->setParamValue(0.0f);
    comp->setMode(CP::compressDown);
    // Has to follow the parameter and mode changes, since the path read below is the one this call
    // builds.
    curve->refreshCurve();
    const auto& path = curve->getCurvePath();
    juce::Path::Iterator it(path);
    int checked = 0;
    while (it.next())
    {
        // Skips the path's opening move, so only the drawn columns are compared.
        if (it.elementType != juce::Path::Iterator::lineTo)
            continue;
        const float d = curve->get_dB_for_X(it.x1);
        const float expected = curve->get_Y_for_db(juce::jmin(d, -20.0f));
        EXPECT_NEAR(it.y1, expected, 0.6f) << "column " << it.x1;
        ++checked;
    }
    // Guards the loop above: an empty or shortened path would otherwise pass with few or no
    // comparisons. One line per pixel of width makes 300.
    EXPECT_EQ(checked, 300);

    // A detector level of 0 lands in the bottom cell of both strips.
    feed(*comp->detectorLevelQueue, 0.0f, 3);
    feed(*comp->outputLevelQueue, 0.0f, 3);
    paintAlone(*curve);
    EXPECT_FLOAT_EQ(curve->getInputBar()[0], 1.0f);
    EXPECT_FLOAT_EQ(curve->getOutputBar()[0], 1.0f);
    EXPECT_EQ(curve->getReadPosition(), 3);
    // No new pairs: nothing read, the bars stay as they were.
    paintAlone(*curve);
    EXPECT_EQ(curve->getReadPosition(), 3);
    EXPECT_FLOAT_EQ(curve->getInputBar()[0], 1.0f);

    showOnDesktop(*curve);
    // The press reads the row through the dB scale, so row 150 gives -21.2 dB, and the column as a
    // plain share of the width: 75 / 300 = 0.25 for the ratio.
    Mouse::down(*curve, {75.0f, 150.0f});
    EXPECT_NEAR(param(CP::thresholdIndex)->getParamValue(), -21.2f, 0.05f);
    EXPECT_NEAR(param(CP::ratioIndex)->getValue(), 0.25f, 0.01f);
    // The detour over row 151 gives the drag some movement yet ends on the pressed point. A drag
    // takes the height linearly, so half of 300 is half of the 60 dB range, -30, and not the -21.2
    // of the press.
    dragTo(*curve, {75.0f, 151.0f});
    dragTo(*curve, {75.0f, 150.0f});
    EXPECT_NEAR(param(CP::thresholdIndex)->getParamValue(), -30.0f, 0.05f);
    Mouse::up(*curve, {75.0f, 150.0f});
    EXPECT_FALSE(param(CP::thresholdIndex)->isGestureOpen());
}

//==================================================================================================
TEST_F(CompressorUITest, HistoryGraphGeometryAndThresholdDrag)
{
    param(CP::thresholdIndex)->setParamValue(-15.0f);
    CompHistGraph graph(comp.get());
    graph.setSize(400, 300);
    // The level area starts 10 pixels below the separator, 0.33 * 300 + 10 = 109, and ends 4 above
    // the bottom, at 296. The -15 dB threshold lies 0.397 of those 187 rows down, at 183.2.
    EXPECT_FLOAT_EQ(graph.get_Y_for_dB(0.0f), 109.0f);
    EXPECT_FLOAT_EQ(graph.get_Y_for_dB(-60.0f), 296.0f);
    EXPECT_NEAR(graph.getThresholdY(), 183.2f, 0.1f);
    EXPECT_FLOAT_EQ(graph.get_Y_for_GR(0.0f), 4.0f);
    EXPECT_NEAR(graph.get_Y_for_GR(-22.5f), 83.0f, 0.01f);
    // Positive gain is held at the row of 0 dB instead of rising above the graph's top margin.
    EXPECT_FLOAT_EQ(graph.get_Y_for_GR(3.0f), 4.0f);
    EXPECT_EQ(graph.getHistorySize(), 400);

    showOnDesktop(graph);
    struct Case
    {
        float row, expectedDb;
    };
    // Row 200 is (200 - 109) / 187 = 0.487 down the level area, and 60 * 0.487^1.5 = 20.37 dB. Row
    // 100 lies above the area and is held at 0 dB; row 299 lies below it and is held at -60.
    for (const auto& c : {Case{200.0f, -20.37f}, Case{100.0f, 0.0f}, Case{299.0f, -60.0f}})
    {
        param(CP::thresholdIndex)->setParamValue(-15.0f);
        // The threshold is put back to -15 first, so its line lies at row 183 and a press at 185
        // is close enough to grab it.
        Mouse::down(graph, {200.0f, 185.0f});
        dragTo(graph, {200.0f, 190.0f});
        dragTo(graph, {200.0f, c.row});
        EXPECT_NEAR(param(CP::thresholdIndex)->getParamValue(), c.expectedDb, 0.02f) << "row " << c.row;
        // Checked before the button is released: the drag must not leave a parameter gesture open
        // between its moves.
        EXPECT_FALSE(param(CP::thresholdIndex)->isGestureOpen());
        Mouse::up(graph, {200.0f, c.row});
    }

    // The separator moves only with "i" on, within 0.1 .. 0.7.
    param(CP::thresholdIndex)->setParamValue(-15.0f);
    graph.getInfoButton().setToggleState(false, juce::dontSendNotification);
    // Row 99 is the separator itself, 0.33 * 300.
    Mouse::down(graph, {10.0f, 99.0f});
    dragTo(graph, {10.0f, 140.0f});
    Mouse::up(graph, {10.0f, 140.0f});
    EXPECT_FLOAT_EQ(graph.separator, 0.33f);
    graph.getInfoButton().setToggleState(true, juce::dontSendNotification);
    Mouse::down(graph, {10.0f, 99.0f});
    dragTo(graph, {10.0f, 140.0f});
    // Row 290 would put the separator at 0.97 of the height, so this move tests the upper limit.
    dragTo(graph, {10.0f, 290.0f});
    Mouse::up(graph, {10.0f, 290.0f});
    EXPECT_FLOAT_EQ(graph.separator, 0.7f);

    // The toggle and the separator outlive the graph in the compressor's settings.
    graph.getInfoButton().setToggleState(false, juce::dontSendNotification);
    graph.removeFromDesktop();
    {
        // The block must end before the next graph is made, because the separator is a plain field
        // here and is stored when its graph is destroyed. The older graph is still alive with its
        // toggle off, and that must not show in the new one.
        CompHistGraph first(comp.get());
        first.separator = 0.5f;
    }
    CompHistGraph next(comp.get());
    EXPECT_FLOAT_EQ(next.separator, 0.5f);
    EXPECT_TRUE(next.getInfoButton().getToggleState());
}

TEST_F(CompressorUITest, HistoryGraphOverlaysLabelsAndZoom)
{
    CompHistGraph graph(comp.get());
    graph.setSize(400, 300);
    param(CP::thresholdIndex)->setParamValue(-15.0f);
    graph.getInfoButton().setToggleState(false, juce::dontSendNotification);
    paintAlone(graph);
    // The getters report what the last paint drew, so every change of toggle or threshold below
    // needs a new paint before they are read.
    EXPECT_TRUE(graph.getDrawnLevelLabels().isEmpty());
    EXPECT_TRUE(graph.getDrawnGainGrid().isEmpty());

    graph.getInfoButton().setToggleState(true, juce::dontSendNotification);
    paintAlone(graph);
    EXPECT_EQ(graph.getDrawnLevelLabels(), juce::Array<int>({0, 1, 3, 6, 12, 24, 48, 60}));
    // The gain grid's reach depends on the threshold: it goes to 18 dB with the threshold at -15,
    // but only to 6 dB with it at 0. The labels cover just part of the lines and leave out 0.
    EXPECT_EQ(graph.getDrawnGainGrid(), juce::Array<int>({0, 1, 3, 6, 9, 12, 18}));
    EXPECT_EQ(graph.getDrawnGainLabels(), juce::Array<int>({1, 3, 6, 12}));

    param(CP::thresholdIndex)->setParamValue(0.0f);
    paintAlone(graph);
    EXPECT_EQ(graph.getDrawnGainGrid(), juce::Array<int>({0, 1, 3, 6}));
    EXPECT_EQ(graph.getDrawnGainLabels(), juce::Array<int>({1, 3}));

    // Background factors of the gain law's shading.
    param(CP::thresholdIndex)->setParamValue(-15.0f);
    param(CP::ratioIndex)->setParamValue(0.5f);
    param(CP::kneeIndex)->setParamValue(0.5f);
    comp->setMode(CP::compressDown);
    struct Shade
    {
        float dB, factor;
    };
    // The shading is strongest at the threshold of -15 dB and fades on both sides, reaching
    // nothing at -27 dB and at 0 dB.
    for (const auto& s : {Shade{-27.0f, 0.0f}, Shade{-20.0f, 0.34f}, Shade{-15.0f, 0.64f}, Shade{-10.0f, 0.36f}, Shade{-3.0f, 0.04f}, Shade{0.0f, 0.0f}})
        EXPECT_NEAR(graph.getShadeFactor(s.dB), s.factor, 0.01f) << s.dB << " dB";

    // Zoom handle: 200 per pixel, right and up raise the rate, held within 20..2000.
    showOnDesktop(graph);
    auto& zoom = graph.getZoomButton();
    // The handle keeps 3 pixels from the top and from the right edge: 375 + 22 = 397 of 400.
    EXPECT_EQ(zoom.getBounds(), juce::Rectangle<int>(375, 3, 22, 22));
    comp->meterRate.store(100.0f);
    EXPECT_NEAR(zoom.getIconHalfSize(), 5.5f, 0.01f);
    Mouse::down(zoom, {5.0f, 10.0f});
    dragTo(zoom, {10.0f, 10.0f});
    Mouse::up(zoom, {10.0f, 10.0f});
    // Five pixels to the right add 5 * 200 to the starting rate of 100.
    EXPECT_FLOAT_EQ(comp->meterRate.load(), 1100.0f);
    comp->meterRate.store(20.0f);
    Mouse::down(zoom, {5.0f, 10.0f});
    // One pixel down would take the rate from 20 to -180, so it has to stay at the lower limit.
    dragTo(zoom, {5.0f, 11.0f});
    Mouse::up(zoom, {5.0f, 11.0f});
    EXPECT_FLOAT_EQ(comp->meterRate.load(), 20.0f);
}

TEST_F(CompressorUITest, HistoryGraphScrollsOnlyWhilePlaying)
{
    CompHistGraph graph(comp.get());
    graph.setSize(200, 200);
    showOnDesktop(graph);
    setTransportPlaying(true);
    // The three queues get equal counts, since one history column combines an input, an output and
    // a gain reading.
    feed(*comp->historyInQueue, -12.0f, 10);
    feed(*comp->historyOutQueue, -14.0f, 10);
    feed(*comp->gainDbQueue, -2.0f, 10);
    graph.refreshGraph();
    EXPECT_EQ(graph.getWritePosition(), 10);
    // The write position is the next free column, so after ten readings the newest is at index 9.
    EXPECT_FLOAT_EQ(graph.getInputHistory()[9], -12.0f);
    EXPECT_FALSE(graph.needsRedraw);

    setTransportPlaying(false);
    feed(*comp->historyInQueue, -6.0f, 10);
    feed(*comp->historyOutQueue, -6.0f, 10);
    feed(*comp->gainDbQueue, -1.0f, 10);
    // The second batch is waiting in the queues, but with the transport stopped the refresh must
    // not add it to the history.
    graph.refreshGraph();
    EXPECT_EQ(graph.getWritePosition(), 10);
    // Stopped: hovering the newest column reads its values back.
    Mouse::move(graph, {199.0f, 50.0f});
    graph.getInfoButton().setToggleState(true, juce::dontSendNotification);
    paintAlone(graph);
    ASSERT_EQ(graph.getDrawnReadouts().size(), 3);
    // Column 199 is the last of 200 and so the newest. It reads -12 and not -6, which also shows
    // that the batch fed while stopped never reached the history.
    EXPECT_EQ(graph.getDrawnReadouts()[0], "IN -12.0 dB");
    EXPECT_EQ(graph.getDrawnReadouts()[2], "GR -2.0 dB");
    // A shrink starts the rings over.
    graph.setSize(100, 200);
    EXPECT_EQ(graph.getWritePosition(), 0);
    EXPECT_EQ(graph.getHistorySize(), 100);
}

//==================================================================================================
TEST_F(CompressorUITest, MultibandPanelRowsAndDrag)
{
    auto mb = makeInternalPlugin<MBandCompressorProcessor>();
    std::unique_ptr<MBandCompressorUI> ui(dynamic_cast<MBandCompressorUI*>(mb->createNativeUI()));
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getWidth(), 400);
    auto& panel = *ui->indicators;
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(58, 20, 252, 120));
    // Rows count from the top, high band first, while parameters count from the low band in steps
    // of 7: 3, 10, 17. Each pair is threshold then ratio, which is why the low ratio knob holds
    // parameter 4.
    EXPECT_EQ(panel.getRowParams(2), std::make_pair(3, 4));
    EXPECT_EQ(panel.getRowParams(1), std::make_pair(10, 11));
    EXPECT_EQ(panel.getRowParams(0), std::make_pair(17, 18));
    EXPECT_EQ(ui->loRatioKnob->getMidiParam(), mb->getMidiParam(4));

    showOnDesktop(*ui);
    auto* hiThreshold = mb->hiComp.getMidiParam(CP::thresholdIndex);
    const float lowBefore = mb->loComp.getMidiParam(CP::thresholdIndex)->getValue();
    // Three rows share 120 pixels, so a press at height 10 falls in the top row, the high band.
    Mouse::down(panel, {100.0f, 10.0f});
    dragTo(panel, {63.0f, 12.0f});
    Mouse::up(panel, {63.0f, 12.0f});
    // Column 63 of 252 is 0.25, and a quarter of the way from -60 to 0 dB is -45.
    EXPECT_NEAR(hiThreshold->getValue(), 0.25f, 0.001f);
    EXPECT_NEAR(hiThreshold->getParamValue(), -45.0f, 0.1f);
    EXPECT_FLOAT_EQ(mb->loComp.getMidiParam(CP::thresholdIndex)->getValue(), lowBefore);
    // The high row's bar now starts a quarter of the way across.
    const auto image = paintAlone(panel);
    // Compares the pixels on both sides of column 63, halfway down the 40 pixel top row.
    EXPECT_NE(image.getPixelAt(62, 20), image.getPixelAt(64, 20));
}
} // namespace

namespace
{
// Paints and refreshes the editor on this thread while another thread processes audio and
// re-prepares the compressor. It checks few values; its main purpose is to run both sides at once
// through all three view states.
TEST_F(CompressorUITest, EditorFrameHoldsTheEditorWhileAudioRunsElsewhere)
{
    comp->prepareToPlay(48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> frame(comp->createEditor());
    ASSERT_NE(frame, nullptr);
    // A std::function held by name, because the lambda has to call itself. It searches depth first
    // and returns null if no editor is found within the frame.
    std::function<CompressorUI*(juce::Component&)> find = [&find](juce::Component& c) -> CompressorUI*
    {
        if (auto* found = dynamic_cast<CompressorUI*>(&c))
            return found;
        for (auto* child : c.getChildren())
            if (auto* found = find(*child))
                return found;
        return nullptr;
    };
    auto* ui = find(*frame);
    ASSERT_NE(ui, nullptr);
    showOnDesktop(*frame);
    setTransportPlaying(true);

    // The audio side runs and is re-prepared on its own thread while the graphs drain its queues.
    std::atomic<bool> stop{false};
    // The thread uses the fixture and the local stop flag by reference, so it must be joined
    // before this function returns. Put no ASSERT between here and the join: its early return
    // would destroy a joinable thread, which terminates the process.
    std::thread audio([this, &stop]
                      {
        juce::AudioBuffer<float> block(2, 512);
        juce::MidiBuffer midi;
        // The fixed seed gives the same noise on every run.
        juce::Random random(3);
        for (int round = 0; !stop.load(); ++round)
        {
            // Every 50th block prepares again with the rates alternating: round 49 switches to
            // 44100, round 99 back to 48000. The block size stays at 512.
            if (round % 50 == 49)
                comp->prepareToPlay(round % 100 == 49 ? 44100.0 : 48000.0, 512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample(ch, i, 0.5f * (random.nextFloat() - 0.5f));
            comp->processBlock(block, midi);
        } });
    // View 0 has both buttons off, 1 shows the response and 2 the input. Toggling without a
    // notification leaves the switch to refreshUI.
    for (int view = 0; view < 3; ++view)
    {
        ui->responseButton.setToggleState(view == 1, juce::dontSendNotification);
        ui->inputButton.setToggleState(view == 2, juce::dontSendNotification);
        ui->refreshUI();
        for (int i = 0; i < 30; ++i)
        {
            paintToImage(*frame);
            // Runs the message loop between paints, so pending interface work can interleave with
            // the audio thread.
            pump(1);
        }
    }
    stop.store(true);
    audio.join();
    setTransportPlaying(false);
    // Asks only that at least one of the two graphs has taken in readings, as how many arrive
    // depends on thread timing.
    EXPECT_GT(ui->historyGraph.getWritePosition() + ui->transferCurve->getReadPosition(), 0);
    frame->removeFromDesktop();
}
} // namespace
