/*
 * Drives the dynamics effect's native editor with mouse input and checks the places of its views,
 * the state held by the processor and the parameter values against each other. Views that take
 * mouse input are put on the desktop first, and results that come by change message are awaited by
 * running the message loop. The band view is also tested alone, mostly at 640 px width, where
 * proportions convert directly to pixels. The last test edits through the window while a second
 * thread keeps calling processBlock. Views are destroyed before the effect they were made from.
 */
#include "effects/editors/TovalithEditorTestSupport.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "ui/editor/AP_Editor.h"

#include <atomic>
#include <thread>

using namespace ovlin::test;

namespace
{
class TovalithUITest : public TovalithEditorTest
{
protected:
    // Gives the caller ownership of a new native editor. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value; after a failed cast the caller gets null.
    std::unique_ptr<TovalithUI> openUI()
    {
        std::unique_ptr<TovalithUI> ui(dynamic_cast<TovalithUI*>(effect->createNativeUI()));
        EXPECT_NE(ui, nullptr);
        return ui;
    }
};

TEST_F(TovalithUITest, FullLayoutAt700By450AndMiniLayoutBelow)
{
    // The framed editor is checked for its type only and is gone before the bare one opens, so the
    // two do not exist together.
    std::unique_ptr<juce::AudioProcessorEditor> framed(effect->createEditor());
    ASSERT_NE(dynamic_cast<AP_Editor*>(framed.get()), nullptr);
    framed.reset();

    auto ui = openUI();
    EXPECT_TRUE((bool) ui->getProperties()["miniview"]);
    EXPECT_EQ(ui->getBounds(), juce::Rectangle<int>(0, 0, 700, 450));
    ASSERT_EQ(ui->sliders.size(), TovalithAP::numParams);
    struct Row
    {
        juce::Component* c;
        juce::Rectangle<int> expected;
        const char* label;
    };
    // The history runs from y 38 to 454, four pixels past the bottom edge, and the curve editor
    // and the morph and controls panels share its area.
    const Row rows[] = {{&ui->bandView, {0, 0, 636, 30}, "band view"},
                        {&ui->bandOnlyButton, {660, 5, 20, 20}, "band-only switch"},
                        {&ui->historyGraph, {0, 38, 636, 416}, "history"},
                        {&ui->inMeter, {640, 42, 30, 205}, "input meter"},
                        {&ui->outMeter, {670, 42, 30, 205}, "output meter"},
                        {&ui->autoMakeupButton, {670, 251, 30, 15}, "makeup toggle"},
                        {ui->sliders[TovalithAP::mixIndex], {640, 270, 60, 50}, "mix knob"},
                        {&ui->limiterControl, {640, 324, 60, 126}, "limiter panel"},
                        {&ui->curveGraph, {20, 110, 424, 333}, "curve editor"},
                        {&ui->morphContainer, {226, 371, 120, 75}, "morph panel"},
                        {&ui->controlContainer, {354, 371, 200, 75}, "controls panel"}};
    for (const auto& r : rows)
        EXPECT_EQ(r.c->getBounds(), r.expected) << r.label;
    // The curve editor's 0 dB and -60 dB lines lie on the history's.
    EXPECT_NEAR((float) ui->curveGraph.getY(), 38.0f + ui->historyGraph.levelToY(0.0f), 1.0f);
    // With the places above the curve editor ends at 110 + 333 = 443, so -60 dB must lie near 405
    // inside the history; its top at 110 puts 0 dB near 72.
    EXPECT_NEAR((float) ui->curveGraph.getBottom(), 38.0f + ui->historyGraph.levelToY(-60.0f), 1.0f);
    // Only "Mix" of the parameter list gets a place.
    for (int i = 0; i < ui->sliders.size(); ++i)
        if (i != TovalithAP::mixIndex)
            EXPECT_TRUE(ui->sliders[i]->getBounds().isEmpty()) << i;
    EXPECT_TRUE(ui->sliders[TovalithAP::mixIndex]->forceKnob);
    EXPECT_EQ(ui->limiterControl.getLimiter(), &effect->getTransferLimiter());

    ui->setSize(600, 450);
    // The history's right edge meets the window's: -17 + 617 = 600.
    EXPECT_EQ(ui->historyGraph.getBounds(), juce::Rectangle<int>(-17, 0, 617, 450));
    // 0.15 * 450 + 10 = 77.5, cut to 77; the curve editor is then 373 high and reaches the bottom
    // edge.
    const int top = (int) (0.15f * 450.0f + 10.0f);
    EXPECT_EQ(ui->curveGraph.getBounds(), juce::Rectangle<int>(0, top, 600, 450 - top));
    EXPECT_TRUE(ui->curveGraph.isVisible());
    // The rest keeps its place under the history.
    EXPECT_EQ(ui->bandView.getBounds(), juce::Rectangle<int>(0, 0, 636, 30));
    // JUCE paints children in index order, so a higher index lies in front: the curve editor over
    // the history, the history over the band view.
    const int order[] = {ui->getIndexOfChildComponent(&ui->historyGraph), ui->getIndexOfChildComponent(&ui->curveGraph),
                         ui->getIndexOfChildComponent(&ui->bandView)};
    EXPECT_GT(order[1], order[0]);
    EXPECT_GT(order[0], order[2]);

    // Too small to lay out: nothing moves.
    ui->setSize(120, 90);
    EXPECT_EQ(ui->historyGraph.getBounds(), juce::Rectangle<int>(-17, 0, 617, 450));
}

TEST_F(TovalithUITest, MorphSwitchBanksAndGhost)
{
    // A preset that chose bank B without morphing is brought back to bank A.
    effect->setPresetProperty("bankB", true);
    effect->setPresetProperty("morphEnabled", false);
    // The editor opens after the properties are set and so starts on bank B; the return to bank A
    // is only awaited after the change message below.
    auto ui = openUI();
    auto& morph = ui->morphContainer;
    EXPECT_TRUE(morph.bankBButton.getToggleState());
    showOnDesktop(*ui);
    effect->sendChangeMessage();
    ASSERT_TRUE(pumpUntil([&]
                          { return morph.bankAButton.getToggleState(); }));
    // The fallback is the opposite of the expected value, so a property that is merely missing
    // does not pass.
    EXPECT_FALSE((bool) effect->getPresetProperty("bankB", true));
    EXPECT_FALSE(morph.bankAButton.isEnabled());
    EXPECT_FALSE(morph.bankBButton.isEnabled());
    EXPECT_EQ(ui->curveGraph.getSelectedBank(), 0);

    // Kept as text, because the same curve must turn up again as the other bank's path once bank B
    // is chosen.
    const auto bankAPath = ui->curveGraph.getCurvePath().toString();
    Mouse::click(morph.morphSwitch, {9.0f, 9.0f});
    EXPECT_TRUE(morph.morphSwitch.getToggleState());
    EXPECT_TRUE((bool) effect->getPresetProperty("morphEnabled", false));
    EXPECT_TRUE(effect->getMidiParam(TovalithAP::morphIndex)->isEnabled());
    EXPECT_TRUE(morph.bankAButton.isEnabled());
    EXPECT_TRUE(morph.bankBButton.isEnabled());
    EXPECT_TRUE(morph.morphSlider.isEnabled());

    // Bank B is told apart by a node of its own.
    {
        // The edit is made under the curve's own lock, which the inner scope releases before the
        // click below.
        auto& b = effect->getCurve(1);
        const juce::ScopedLock sl(b.getLock());
        b.getNode(1)->y = 0.2f;
    }
    Mouse::click(morph.bankBButton, {10.0f, 10.0f});
    EXPECT_TRUE((bool) effect->getPresetProperty("bankB", false));
    EXPECT_TRUE(effect->isBankBSelected());
    ASSERT_TRUE(pumpUntil([&]
                          { return ui->curveGraph.getSelectedBank() == 1; }));
    EXPECT_EQ(ui->curveGraph.getOtherCurvePath().toString(), bankAPath);
    EXPECT_NE(ui->curveGraph.getCurvePath().toString(), bankAPath);

    // Switching morphing off disables the choice again and returns to bank A.
    pump(450);
    Mouse::click(morph.morphSwitch, {9.0f, 9.0f});
    EXPECT_FALSE(effect->getMidiParam(TovalithAP::morphIndex)->isEnabled());
    effect->sendChangeMessage();
    EXPECT_TRUE(pumpUntil([&]
                          { return ui->curveGraph.getSelectedBank() == 0; }));
    EXPECT_FALSE(morph.bankBButton.isEnabled());
    ui->removeFromDesktop();
}

TEST_F(TovalithUITest, BandOnlySwitchFollowsTheProcessorAcrossReopening)
{
    {
        // The scope destroys the first editor, so the second has to take its switch from state
        // that outlives the window.
        auto ui = openUI();
        showOnDesktop(*ui);
        EXPECT_FALSE(ui->bandOnlyButton.getToggleState());
        Mouse::click(ui->bandOnlyButton, {10.0f, 10.0f});
        EXPECT_TRUE(effect->bandOnly.load());
        ui->removeFromDesktop();
    }
    auto reopened = openUI();
    EXPECT_TRUE(reopened->bandOnlyButton.getToggleState());
}

TEST_F(TovalithUITest, DraggingTheHistorySeparatorMovesTheCurveEditor)
{
    auto ui = openUI();
    showOnDesktop(*ui);
    auto& history = ui->historyGraph;
    const float s = history.getSeparatorY();
    // The target is 0.3 * 416 = 124.8, between two pixels; landing on 125 gives 125 / 416 =
    // 0.3005, within the one-pixel tolerance below.
    Mouse::down(history, {5.0f, s});
    dragTo(history, {5.0f, 0.3f * (float) history.getHeight()});
    Mouse::up(history, {5.0f, 0.3f * (float) history.getHeight()});
    // The pointer lands on a whole pixel.
    EXPECT_NEAR(history.getSeparatorProp(), 0.3f, 1.0f / 416.0f);
    // The curve editor starts 10 px below the separator and ends 10 px above the history's bottom
    // at 454: with the separator at 125 it covers 173 to 444.
    EXPECT_EQ(ui->curveGraph.getY(), (int) (38.0f + history.getSeparatorY() + 10.0f));
    EXPECT_EQ(ui->curveGraph.getBottom(), 38 + 416 - 10);
    ui->removeFromDesktop();
}

//==================================================================================================
class FFTBandTest : public TovalithEditorTest
{
protected:
    void SetUp() override
    {
        // The base creates the effect, which the band view and both parameter pointers need.
        TovalithEditorTest::SetUp();
        band = std::make_unique<TovalithUI::FFTBand>(effect.get());
        band->setSize(640, 30);
        lo = effect->getMidiParam(TovalithAP::loCrossoverIndex);
        hi = effect->getMidiParam(TovalithAP::hiCrossoverIndex);
    }
    void TearDown() override
    {
        // The view goes first, because the base's TearDown destroys the effect it was built on.
        band.reset();
        TovalithEditorTest::TearDown();
    }
    std::unique_ptr<TovalithUI::FFTBand> band;
    MidiParam *lo = nullptr, *hi = nullptr;
};

TEST_F(FFTBandTest, DragsMoveTheEdgesKeepingTheGap)
{
    showOnDesktop(*band);
    struct Case
    {
        // Start values are proportions from 0 to 1, not hertz.
        float lo, hi;
        float pressAt; // proportion of the width
        float dx, dy;
        int steps;
        float expectedLo, expectedHi;
        const char* label;
    };
    // Horizontal moves count as dx / 640: 160 px adds 0.25 to both edges, and -64 px takes 0.1 off
    // the upper one. An edge that is pushed too far stops 0.01 short of the other: 0.2 + 400 / 640
    // = 0.825 would pass 0.6, so the lower edge ends at 0.59. A vertical drag inside the band
    // widens it downwards and narrows it upwards, in the last case against the upper edge.
    const Case cases[] = {{0.2f, 0.6f, 0.4f, 160.0f, 0.0f, 1, 0.45f, 0.85f, "band a quarter width right"},
                          {0.5f, 0.9f, 0.7f, 640.0f, 0.0f, 4, 0.99f, 1.0f, "band far right: the upper edge stops at 1"},
                          {0.2f, 0.6f, 0.2f, 400.0f, 0.0f, 2, 0.59f, 0.6f, "lower edge past the upper"},
                          {0.3f, 0.6f, 0.45f, 0.0f, 200.0f, 1, 0.0f, 1.0f, "band dragged down 200 px"},
                          {0.3f, 0.6f, 0.45f, 0.0f, -200.0f, 1, 0.59f, 0.6f, "band dragged up 200 px"},
                          {0.3f, 0.6f, 0.6f, -64.0f, 0.0f, 1, 0.3f, 0.5f, "upper edge a tenth left"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        lo->updateValue(c.lo, false);
        hi->updateValue(c.hi, false);
        HostView loHost(*lo), hiHost(*hi);
        const juce::Point<float> press(c.pressAt * 640.0f, 15.0f);
        Mouse::down(*band, press);
        for (int k = 1; k <= c.steps; ++k)
            dragTo(*band, press + juce::Point<float>(c.dx, c.dy) * ((float) k / (float) c.steps));
        // The loop has already reached this point, since k == steps gives the factor 1; sending it
        // again must not move the edges further.
        dragTo(*band, press + juce::Point<float>(c.dx, c.dy));
        Mouse::up(*band, press + juce::Point<float>(c.dx, c.dy));
        EXPECT_NEAR(lo->getValue(), c.expectedLo, 1.0e-3f);
        EXPECT_NEAR(hi->getValue(), c.expectedHi, 1.0e-3f);
        // Neither parameter may be left with an open gesture after the release, even when the drag
        // moved just one edge.
        EXPECT_FALSE(loHost.gestureOpen);
        EXPECT_FALSE(hiHost.gestureOpen);
        // JUCE counts quick presses on one spot as a multiple click, and two neighbouring cases
        // both press at 0.45 * 640 = 288, so time has to pass between them.
        pump(450);
    }
}

TEST_F(FFTBandTest, ColumnsFollowTheWidthAndNarrowViewsAreHarmless)
{
    EXPECT_EQ(band->getBandPeaks().size(), 106);
    EXPECT_EQ(band->getBandLevels().size(), 106);
    const auto image = paintAlone(*band);
    // Defaults (20 Hz, 20 kHz): no dark area left or right, only the outline of the full width.
    // (Between the 20 and 40 Hz lines, and between the 15 and 20 kHz lines.)
    EXPECT_TRUE(coloursNearRgb(image.getPixelAt(8, 5), image.getPixelAt(40, 5), 12));
    EXPECT_TRUE(coloursNearRgb(image.getPixelAt(632, 5), image.getPixelAt(600, 5), 12));

    // A band from 100 Hz to 2 kHz darkens what lies outside.
    lo->setParamValue(100.0f);
    // Set in hertz here, while getParamValueProp below gives the place as a proportion of the
    // width.
    hi->setParamValue(2000.0f);
    const auto banded = paintAlone(*band);
    const int loX = (int) (640.0f * lo->getParamValueProp()), hiX = (int) (640.0f * hi->getParamValueProp());
    // Compares the middle of the area left of the band with the middle of the band; the 0.02
    // margin keeps a rounding difference from passing as darkening.
    EXPECT_LT(banded.getPixelAt(loX / 2, 5).getPerceivedBrightness() + 0.02f, banded.getPixelAt((loX + hiX) / 2, 5).getPerceivedBrightness());
    EXPECT_EQ(TovalithUI::FFTBand::labelFor(100.0f), "100");
    EXPECT_EQ(TovalithUI::FFTBand::labelFor(10000.0f), "10k");

    // Too narrow for a single column: painting and a drag far outside the view must still work
    // with empty band lists.
    band->setSize(5, 30);
    EXPECT_EQ(band->getBandPeaks().size(), 0);
    paintAlone(*band);
    showOnDesktop(*band);
    Mouse::down(*band, {2.0f, 10.0f});
    dragTo(*band, {300.0f, 400.0f});
    Mouse::up(*band, {300.0f, 400.0f});
    // Slightly under the smallest gap of 0.01, to leave room for float rounding.
    EXPECT_GE(hi->getValue() - lo->getValue(), 0.0099f);
}
} // namespace

namespace
{
TEST_F(TovalithUITest, EditorsOpenEditAndCloseWhileAudioRuns)
{
    // Prepared before the audio thread starts, so processBlock is not called on an unprepared
    // effect.
    effect->prepareToPlay(48000.0, 256);
    setTransportPlaying(true);
    // The audio thread only ever sets finite to false, so one bad sample in any block is still
    // seen after the join.
    std::atomic<bool> stop{false}, finite{true};
    std::atomic<int> blocks{0};
    // The lambda captures locals by reference and uses the effect, so the thread must be joined
    // before the test body ends.
    std::thread audio([&]
                      {
                          juce::AudioBuffer<float> buffer(2, 256);
                          juce::MidiBuffer midi;
                          double phase = 0.0;
                          while (!stop.load())
                          {
                              for (int i = 0; i < 256; ++i)
                              {
                                  // The phase carries on from block to block, so the sine has no
                                  // jumps at block borders.
                                  phase += 0.05;
                                  buffer.setSample(0, i, 0.5f * (float) std::sin(phase));
                                  buffer.setSample(1, i, 0.5f * (float) std::sin(phase));
                              }
                              effect->processBlock(buffer, midi);
                              for (int ch = 0; ch < 2; ++ch)
                                  for (int i = 0; i < 256; ++i)
                                      if (!std::isfinite(buffer.getSample(ch, i)))
                                          finite = false;
                              ++blocks;
                          } });

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<TovalithUI> ui(dynamic_cast<TovalithUI*>(effect->createNativeUI()));
        showOnDesktop(*ui, {700 + 10 * round, 560});
        auto& curve = ui->curveGraph;
        // Read anew in each round, because the round before has dragged this node and the window
        // is 10 px wider.
        const juce::Point<float> middle(curve.get_control_x(1), curve.get_control_y(1));
        Mouse::down(curve, middle);
        for (int k = 1; k <= 10; ++k)
            dragTo(curve, middle + juce::Point<float>(4.0f * (float) k, -3.0f * (float) k));
        Mouse::up(curve, middle + juce::Point<float>(40.0f, -30.0f));
        Mouse::click(ui->morphContainer.morphSwitch, {9.0f, 9.0f});
        // The editor stays open until at least 21 more blocks have run, so audio overlaps with the
        // edited state before the window closes.
        const int seen = blocks.load();
        EXPECT_TRUE(pumpUntil([&]
                              { return blocks.load() > seen + 20; }));
        ui->removeFromDesktop();
        pump(450);
    }
    stop = true;
    audio.join();
    setTransportPlaying(false);
    EXPECT_TRUE(finite.load());
    // Each drag began on an existing node, so it must move that node and neither add nor remove
    // one.
    EXPECT_EQ(effect->getCurve(0).getNumNodes(), 3);
}
} // namespace
