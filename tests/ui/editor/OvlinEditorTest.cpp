// The product's editor as a host gets it from createEditor(), on screen, with audio running from a
// second thread: layout and column animation, focus and the band panel, the band chooser, the
// limiter panel on opening, the live spectrum, and bad input.

#include "EqEditorTestSupport.h"
#include "framework/ThreadStop.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/OvlinEditor.h"
#include "ui/SanitizedTiming.h"
#include "modulation/ui/ModRow.h"

#include <ctime>

using namespace ovlin::test;

namespace
{
class OvlinEditorTest : public EqEditorTest
{
protected:
    void TearDown() override
    {
        closeEditor();
        EqEditorTest::TearDown();
    }

    OvlinEditor& openEditor()
    {
        frame.reset(dynamic_cast<AP_Editor*>(eq->createEditor()));
        EXPECT_NE(frame, nullptr);
        frame->setTopLeftPosition(30, 30);
        frame->setVisible(true);
        frame->addToDesktop(0);
        pump(50);
        auto* e = dynamic_cast<OvlinEditor*>(frame->getFrame().getEffectComponent());
        EXPECT_NE(e, nullptr);
        return *e;
    }

    void closeEditor()
    {
        frame.reset();
        pump(20);
    }

    // Clicks a component through the window's peer.
    static void click(juce::Component& c) { Mouse::click(c, c.getLocalBounds().getCentre().toFloat()); }

    std::unique_ptr<AP_Editor> frame;
};
} // namespace

namespace
{
// Pictures of the frame made one way (true), the other (false) and the first way again: the
// first two settle (the third equals the first) and are the same pixel for pixel.
void expectSamePictureEitherWay(const std::function<juce::Image(bool)>& snapshot)
{
    const auto one = snapshot(true);
    const auto other = snapshot(false);
    const auto again = snapshot(true);
    ASSERT_EQ(one.getBounds(), other.getBounds());
    int unsettled = 0, differing = 0;
    for (int y = 0; y < one.getHeight(); ++y)
        for (int x = 0; x < one.getWidth(); ++x)
        {
            unsettled += one.getPixelAt(x, y) != again.getPixelAt(x, y) ? 1 : 0;
            differing += one.getPixelAt(x, y) != other.getPixelAt(x, y) ? 1 : 0;
        }
    ASSERT_EQ(unsettled, 0);
    EXPECT_EQ(differing, 0);
}
} // namespace

TEST_F(OvlinEditorTest, HostGetsTheProductEditorInTheFrameWithItsLayout)
{
    auto& e = openEditor();
    EXPECT_EQ(e.getName(), "Para EQ UI");
    EXPECT_TRUE((bool) e.getProperties()["miniview"]);
    EXPECT_EQ(e.getWidth(), 800);
    EXPECT_EQ(e.getHeight(), 400);
    EXPECT_EQ(e.getGraph().getBounds(), juce::Rectangle<int>(0, 0, 772, 400));
    EXPECT_EQ(e.getMixKnob().getBounds(), juce::Rectangle<int>(776, 0, 20, 80));
    EXPECT_EQ(e.getMeter().getBounds(), juce::Rectangle<int>(776, 84, 20, 160));
    EXPECT_EQ(e.getLimiterPanel().getBounds(), juce::Rectangle<int>(776, 248, 20, 132));
    EXPECT_EQ(e.getColumnButton().getBounds(), juce::Rectangle<int>(776, 380, 20, 20));
    EXPECT_FALSE(e.getBandChooser().isVisible());
    EXPECT_FALSE(e.getBandPanel().isVisible());
    EXPECT_EQ(e.getMixKnob().getMidiParam(), eq->getMidiParam(0));
    EXPECT_NE(e.getMeter().getSlider(), nullptr);
    EXPECT_EQ(e.getMeter().getSlider()->getMidiParam(), eq->getPostGainParam());

    // Below 790 x 390 only the graph; back up, the column returns.
    struct Case
    {
        int w, h;
        juce::Rectangle<int> graph;
    };
    const Case cases[] = {{789, 400, {0, 0, 789, 400}}, {800, 389, {0, 0, 800, 389}}, {800, 400, {0, 0, 772, 400}}};
    // The frame keeps its effect at its natural size (it scales it instead), so the sizes go to
    // an editor of its own.
    closeEditor();
    OvlinEditor own(eq.get());
    for (const auto& c : cases)
    {
        own.setSize(c.w, c.h);
        EXPECT_EQ(own.getGraph().getBounds(), c.graph) << c.w << " x " << c.h;
        // In the mini view the graph covers the column (brought to the front; nothing else moves).
        if (c.w < 790 || c.h < 390)
            EXPECT_GT(own.getIndexOfChildComponent(&own.getGraph()), own.getIndexOfChildComponent(&own.getLimiterPanel()));
    }
}

TEST_F(OvlinEditorTest, ColumnAnimatesAtSixtyHertzToItsTargetAndReverses)
{
    auto& e = openEditor();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    click(e.getColumnButton());
    EXPECT_EQ(e.getColumnTarget(), 70.0f);
    ASSERT_TRUE(pumpUntil([&]
                          { return !e.isTimerRunning(); },
                          scaledMs(3000)));
    const double ms = juce::Time::getMillisecondCounterHiRes() - start;
    const int steps = e.getAnimationSteps();
    std::printf("column animation: %d steps, %.0f ms\n", steps, ms);
    RecordProperty("columnSteps", steps);
    RecordProperty("columnMs", (int) ms);
    EXPECT_GE(steps, 18);
    EXPECT_LE(steps, 24);
    EXPECT_EQ(e.getColumnWidth(), 70.0f);
    EXPECT_EQ(e.getGraph().getWidth(), 726);
    EXPECT_EQ(e.getMixKnob().getBounds(), juce::Rectangle<int>(730, 0, 66, 80));

    // Back toward 24 from the middle of the way.
    click(e.getColumnButton());
    ASSERT_TRUE(pumpUntil([&]
                          { return e.getColumnWidth() < 50.0f; },
                          scaledMs(3000)));
    click(e.getColumnButton());
    EXPECT_EQ(e.getColumnTarget(), 70.0f);
    const float turnedAt = e.getColumnWidth();
    ASSERT_TRUE(pumpUntil([&]
                          { return !e.isTimerRunning(); },
                          scaledMs(3000)));
    EXPECT_GT(turnedAt, 24.0f);
    EXPECT_EQ(e.getColumnWidth(), 70.0f);
    EXPECT_EQ(e.getGraph().getWidth(), 726);
}

TEST_F(OvlinEditorTest, FirstFocusPlacesTheBandPanelAndDragsOfTheFocusedBandRefreshNoPanel)
{
    eq->setFocusedBand(-1);
    auto& e = openEditor();
    eq->setFocusedBand(3);
    ASSERT_TRUE(pumpUntil([&]
                          { return e.getBandPanel().isVisible(); }));
    EXPECT_EQ(e.getBandPanel().getBounds(), juce::Rectangle<int>(4, 316, 220, 80));
    EXPECT_EQ(e.getGraph().getFocusedFilter(), 3);
    EXPECT_EQ(e.getBandPanel().getKnob(0).getMidiParam(), eq->getBandParam(3, 0));

    // Drag band 3's handle: the graph broadcasts, the focus stays, no panel refreshes.
    auto& g = e.getGraph();
    const auto handle = g.getFilterXY(3, true);
    Mouse::down(g, handle);
    pump(30);
    const int before = e.getPanelRefreshCount();
    for (int i = 1; i <= 5; ++i)
        Mouse::send(g, handle + juce::Point<float>(6.0f * (float) i, 0.0f), juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
    Mouse::up(g, handle + juce::Point<float>(30.0f, 0.0f));
    pump(50);
    EXPECT_EQ(e.getPanelRefreshCount(), before);
    EXPECT_EQ(eq->getFocusedBand(), 3);
}

TEST_F(OvlinEditorTest, BandPanelFollowsModelTypeChannelsAndRemove)
{
    useBands(4);
    eq->setBandTopology(1, linearSVF, false);
    eq->setBandType(1, FilterType::peak);
    eq->setFocusedBand(-1);
    auto& e = openEditor();
    eq->setFocusedBand(1);
    auto& panel = e.getBandPanel();
    ASSERT_TRUE(pumpUntil([&]
                          { return panel.isVisible(); }));
    pump(50);
    EXPECT_EQ(panel.getModelChooser().getSelectedId(), linearSVF + 1);
    EXPECT_EQ(panel.getSelectedType(), (int) FilterType::peak);

    auto types = [&]
    {
        std::vector<int> ids;
        for (int i = 0; i < panel.getTypeChooser().getNumItems(); ++i)
            ids.push_back(panel.getTypeChooser().getItemId(i));
        return ids;
    };
    auto names = [&]
    {
        std::vector<juce::String> n;
        for (int i = 0; i < 4; ++i)
            n.push_back(panel.getKnob(i).getName());
        return n;
    };
    auto expectedNames = [&]
    {
        std::vector<juce::String> n;
        for (int i = 0; i < 4; ++i)
            n.push_back(eq->getBand(1)->getParamName(i));
        return n;
    };
    EXPECT_EQ(types(), (std::vector<int>{1, 2, 3, 4, 7, 5, 6}));
    EXPECT_EQ(names(), expectedNames());
    const auto peakNames = names();

    struct Step
    {
        int modelId;
        std::vector<int> types;
        int selected;
    };
    const Step steps[] = {{metamorphFilter + 1, {9, 10, 11}, 9}, {linearSVF + 1, {1, 2, 3, 4, 7, 5, 6}, 1}};
    for (const auto& s : steps)
    {
        panel.getModelChooser().setSelectedId(s.modelId, juce::sendNotificationSync);
        ASSERT_TRUE(pumpUntil([&]
                              { return panel.getSelectedType() == s.selected && types() == s.types; }))
            << s.modelId << " selected " << panel.getSelectedType() << " items " << types().size() << " shown " << panel.getShownModel()
            << " band " << (int) eq->getBand(1)->getFilterType() << " pending " << eq->getBand(1)->pendingModelNumber.load();
        EXPECT_EQ((int) eq->getBand(1)->getFilterType(), s.selected);
        pump(30);
        EXPECT_EQ(names(), expectedNames());
    }
    EXPECT_NE(names(), peakNames); // low-pass controls are named otherwise than the peak's
    EXPECT_EQ(eq->getBandParam(1, 1)->getName(100), "Res 2");

    // Channel mode: both -> left -> right -> both.
    const bool expected[][2] = {{true, false}, {false, true}, {true, true}};
    for (const auto& x : expected)
    {
        click(panel.getChannelButton());
        EXPECT_EQ(eq->getBand(1)->leftChannel.load(), x[0]);
        EXPECT_EQ(eq->getBand(1)->rightChannel.load(), x[1]);
    }

    // "X": the band leaves the graph, keeps its values and stays focused.
    const float freq = eq->getBandParam(1, 0)->getValue();
    click(panel.getRemoveButton());
    EXPECT_FALSE(eq->getBand(1)->bandSet.load());
    EXPECT_EQ(eq->getBandParam(1, 0)->getValue(), freq);
    EXPECT_EQ(eq->getFocusedBand(), 1);
    // Edited after removal: nothing breaks, the band stays out of the graph.
    click(panel.getChannelButton());
    e.getGraph().refreshGraph();
    const auto drawn = e.getGraph().getDrawnCurves();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 1), 0);

    // Enable switch.
    eq->getBand(1)->bandSet = true;
    click(panel.getEnableButton());
    EXPECT_FALSE(eq->getBand(1)->bandEnabled.load());
}

TEST_F(OvlinEditorTest, BandPanelDragStopsWithFiftyPixelsVisibleAtTheRight)
{
    auto& e = openEditor();
    eq->setFocusedBand(2);
    auto& panel = e.getBandPanel();
    ASSERT_TRUE(pumpUntil([&]
                          { return panel.isVisible(); }));
    const juce::Point<float> grip(210.0f, 60.0f);
    Mouse::down(panel, grip);
    Mouse::send(panel, grip + juce::Point<float>(2000.0f, 0.0f), juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
    Mouse::up(panel, grip);
    EXPECT_EQ(panel.getX(), e.getWidth() - 50);
}

TEST_F(OvlinEditorTest, BandChooserListsTheBandsInTheirColoursAndFocuses)
{
    useBands(4);
    eq->getBand(2)->bandEnabled = false;
    eq->setFocusedBand(1);
    auto& e = openEditor();
    const auto menu = e.getBandChooser().getBandMenu();
    int i = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++i)
    {
        const auto& item = it.getItem();
        EXPECT_EQ(item.itemID, i + 1);
        EXPECT_EQ(item.text, juce::String(i + 1));
        EXPECT_EQ(item.isTicked, i == 1);
        const auto colour = eq->getBand(i)->colour;
        if (!eq->getBand(i)->bandEnabled.load())
            EXPECT_NEAR(item.colour.getSaturation(), colour.getSaturation() * 0.05f, 0.01f);
        else
            EXPECT_EQ(item.colour, colour);
    }
    EXPECT_EQ(i, 10);
}

TEST_F(OvlinEditorTest, OpeningTheEditorLeavesTheLimiterAsItWas)
{
    auto& l = eq->outputLimiter;
    l.setThreshold(-40.0f);
    l.setAttack(3.0f);
    l.setRelease(500000.0f);
    l.enabled = false;
    juce::ValueTree before("L"), after("L");
    l.saveScene(before);
    // Nor any parameter (the focused band's included).
    eq->getBandParam(0, 1)->updateValue(0.8f, true, 0.0);
    std::vector<float> values;
    for (int i = 0; i < eq->getNumParams(); ++i)
        values.push_back(eq->getMidiParam(i)->getValue());
    auto& e = openEditor();
    eq->setFocusedBand(5);
    pump(300);
    l.saveScene(after);
    EXPECT_TRUE(before.isEquivalentTo(after)) << before.toXmlString() << after.toXmlString();
    for (int i = 0; i < eq->getNumParams(); ++i)
        EXPECT_EQ(eq->getMidiParam(i)->getValue(), values[(size_t) i]) << eq->getMidiParam(i)->getName(100);
    EXPECT_EQ(e.getLimiterPanel().getLevelSlider().getValue(), -12.0);
    EXPECT_FALSE(e.getLimiterPanel().getEnableButton().getToggleState());
}

TEST_F(OvlinEditorTest, OutputSpectrumPeaksAtTheBandOfTheSine)
{
    auto& e = openEditor();
    startAudio(AudioFeeder::Signal::sine);
    auto& view = e.getGraph().getOutputView();
    const float expected = AudioSpectrumMel.convertTo0to1(1000.0f);
    float at = -1.0f;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            const auto held = view.getHeldBands();
            if (held.size() < 16)
                return false;
            const auto top = std::max_element(held.begin(), held.end());
            if (*top <= 0.0f)
                return false;
            at = (float) std::distance(held.begin(), top) / (float) (held.size() - 1);
            return std::abs(at - expected) < 0.01f;
        },
        6000))
        << "peak at " << at << ", expected " << expected;
}

TEST_F(OvlinEditorTest, BadInputLeavesEveryCurveAndTheAxisFinite)
{
    useBands(4);
    auto& e = openEditor();
    eq->setFocusedBand(0);
    startAudio(AudioFeeder::Signal::nonFinite);
    auto& g = e.getGraph();

    // Host automation of every band parameter while the user drags band 1.
    std::atomic<bool> stop{false};
    std::thread host(
        [&]
        {
            juce::Random r(3);
            // One sweep per audio block, as host automation arrives. Under the thread sanitizer a
            // repaint of the window takes longer than many blocks: sweeps that always came
            // within one would leave the window something to paint at every blank, and JUCE's
            // message loop would never get back to the mouse: there they come farther apart.
            const int sweepsApart = threadSanitized ? 50 : 1;
            for (int block = 0; !stop.load(); ++block)
            {
                if (block % sweepsApart == 0)
                    for (int i = OvlinEQAP::firstBandParam; i < eq->getNumParams(); ++i)
                        eq->getMidiParam(i)->setValueNotifyingHost(r.nextFloat());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    const auto handle = g.getFilterXY(0, true);
    Mouse::down(g, handle);
    for (int i = 0; i < 40; ++i)
    {
        Mouse::send(g, {20.0f + 17.0f * (float) i, 40.0f + 8.0f * (float) i}, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
        pump(10);
    }
    Mouse::up(g, {300.0f, 300.0f});

    // A state loaded while the editor is open (the load thread broadcasts).
    juce::MemoryBlock state;
    eq->getStateInformation(state);
    eq->setStateInformation(state.getData(), (int) state.getSize());
    eq->setFocusedBand(42);
    pump(300);
    stop = true;
    host.join();

    for (int i = 0; i < 5; ++i)
        g.refreshGraph();
    EXPECT_TRUE(std::isfinite(g.getAxisTop()));
    EXPECT_TRUE(std::isfinite(g.getAxisBottom()));
    for (juce::Path::Iterator it(g.getDrawnCombinedCurve()); it.next();)
        ASSERT_TRUE(std::isfinite(it.x1) && std::isfinite(it.y1));

    // Clean audio again: the spectrum recovers.
    feeder->signal = AudioFeeder::Signal::sine;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            const auto held = g.getOutputView().getHeldBands();
            return !held.empty() && std::all_of(held.begin(), held.end(), [](float v)
                                                { return std::isfinite(v); }) &&
                   *std::max_element(held.begin(), held.end()) > 0.0f;
        },
        6000));
}

TEST_F(OvlinEditorTest, GraphsOpaqueMiddleLeavesTheWindowPixelsAsTheCanvasAndFrameDrawThem)
{
    auto& e = openEditor();
    auto& layout = frame->getFrame();
    auto& canvas = e.getGraph().getCanvas();
    pump(1500);
    // On screen one to one, the faded picture's opaque middle is painted by its own child, inset
    // from the canvas by the fade and taking no mouse.
    ASSERT_TRUE(canvas.isMiddleShown());
    const auto middle = canvas.getMiddleBounds();
    EXPECT_TRUE(canvas.getLocalBounds().reduced(1).contains(middle));
    EXPECT_GE(middle.getX(), 1);
    EXPECT_LE(middle.getX(), EdgeFadeFilter::maxFadeWidth);
    EXPECT_EQ(middle.getWidth(), canvas.getWidth() - 2 * middle.getX());
    EXPECT_EQ(canvas.getComponentAt(middle.getCentre()), nullptr);

    auto snapshot = [&](bool allowed)
    {
        canvas.setMiddleAllowed(allowed);
        return layout.createComponentSnapshot(layout.getLocalBounds(), true, 1.0f);
    };
    expectSamePictureEitherWay([&](bool allowed)
                               {
                                   auto picture = snapshot(allowed);
                                   EXPECT_EQ(canvas.isMiddleShown(), allowed);
                                   return picture; });
}

TEST_F(OvlinEditorTest, GraphBlendingTheFrameGlowItselfLeavesTheWindowPixelsAsTheFrameDrawsThem)
{
    openEditor();
    auto& layout = frame->getFrame();
    // No audio: the spectra and the axis settle, so two pictures of the frame can be compared.
    pump(1500);
    auto snapshot = [&](bool handOver)
    {
        layout.setLightHandOverEnabled(handOver);
        return layout.createComponentSnapshot(layout.getLocalBounds(), true, 1.0f);
    };
    const int before = layout.getLightHandOverCount();
    expectSamePictureEitherWay(snapshot);
    EXPECT_GT(layout.getLightHandOverCount(), before);
}

TEST_F(OvlinEditorTest, BlanksRepaintOnlyTheRowsTheSpectraChangeAndTheKeptPictureStaysWhole)
{
    auto& e = openEditor();
    auto& canvas = e.getGraph().getCanvas();
    startAudio(AudioFeeder::Signal::noise);
    pump(600);
    // The composite the canvas paints from must at every moment equal one composed afresh from the
    // picture of the last paint, whichever rows that paint composed.
    int checked = 0, partly = 0, whole = 0;
    auto check = [&](const char* when)
    {
        const int wholeBefore = canvas.getWholeComposes();
        for (int i = 0; i < 12; ++i)
        {
            pump(35);
            if (canvas.hasPictureAhead())
                continue;
            const auto fresh = canvas.composeAfresh();
            const auto& kept = canvas.getComposite();
            ASSERT_EQ(kept.getBounds(), fresh.getBounds()) << when;
            int differing = 0;
            for (int y = 0; y < kept.getHeight(); ++y)
                for (int x = 0; x < kept.getWidth(); ++x)
                    differing += kept.getPixelAt(x, y) != fresh.getPixelAt(x, y) ? 1 : 0;
            EXPECT_EQ(differing, 0) << when << ", composed from row " << canvas.getLastComposedRow();
            ++checked;
            partly += canvas.getLastComposedRow() > 0 ? 1 : 0;
        }
        whole = canvas.getWholeComposes() - wholeBefore;
    };
    const int before = canvas.getPartialRepaints();
    check("spectra moving");
    // Over the spectra only the rows below their top repaint (the curves and grid above stay).
    EXPECT_GT(canvas.getPartialRepaints(), before);
    EXPECT_GT(partly, 0);

    // A band moved above the spectra, the axis refitting, another band focused: what changes above
    // the spectra is composed and repainted whole.
    ASSERT_TRUE(eq->getBand(0)->bandSet.load());
    eq->getBandParam(0, 1)->updateValue(0.95f, true, 0.0);
    check("a band raised");
    EXPECT_GT(whole, 0);
    eq->getBandParam(0, 1)->updateValue(0.5f, true, 0.0);
    eq->setFocusedBand(1);
    check("band lowered, focus moved");
    EXPECT_GT(whole, 0);
    EXPECT_GT(checked, 12);
}

// The spectrum views pass less often than the display's blanks ask for pictures: a blank whose
// picture is the one on the screen repaints nothing, and the first blank after a pass repaints the
// rows below the spectra's top, as it did before.
TEST_F(OvlinEditorTest, BlanksUnderSpectraWithoutANewPassRepaintNothing)
{
    auto& e = openEditor();
    auto& graph = e.getGraph();
    auto& canvas = graph.getCanvas();
    // The test renders the views' passes itself.
    for (auto* view : {&graph.getInputView(), &graph.getOutputView(), &graph.getDifferenceView()})
        ovlin::threads::stopAndWait(*view);
    auto passBoth = [&](int seed)
    {
        feedUntilPassesAreDue({&eq->inputAnalyser, &eq->outputAnalyser}, seed);
        EXPECT_TRUE(graph.getInputView().renderPass());
        EXPECT_TRUE(graph.getOutputView().renderPass());
    };
    passBoth(1);
    passBoth(2);
    // The axis and the first pictures of the spectra settle.
    pump(1500);
    ASSERT_TRUE(canvas.isMiddleShown());

    const int partial = canvas.getPartialRepaints(), whole = canvas.getWholeComposes(), pictures = graph.getRefreshCount();
    pump(600);
    // Pictures are still made at the blanks (a handle or the axis could have moved)...
    EXPECT_GT(graph.getRefreshCount(), pictures + 5);
    // ...but none asked for a repaint.
    EXPECT_EQ(canvas.getPartialRepaints(), partial);
    EXPECT_EQ(canvas.getWholeComposes(), whole);
    EXPECT_FALSE(canvas.hasPictureAhead());

    passBoth(3);
    ASSERT_TRUE(pumpUntil([&]
                          { return canvas.getPartialRepaints() > partial && !canvas.hasPictureAhead(); },
                          2000));
    EXPECT_EQ(canvas.getWholeComposes(), whole);
    EXPECT_GT(canvas.getLastComposedRow(), 0);
    const auto fresh = canvas.composeAfresh();
    const auto& kept = canvas.getComposite();
    ASSERT_EQ(kept.getBounds(), fresh.getBounds());
    int differing = 0;
    for (int y = 0; y < kept.getHeight(); ++y)
        for (int x = 0; x < kept.getWidth(); ++x)
            differing += kept.getPixelAt(x, y) != fresh.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

// Records how long the editor takes to open and what it costs while audio runs.
TEST_F(OvlinEditorTest, OpeningTimeAndProcessorCostWithAudioRunning)
{
    startAudio(AudioFeeder::Signal::noise);
    pump(300);
    auto cpuSeconds = []
    { return (double) std::clock() / CLOCKS_PER_SEC; };

    double c0 = cpuSeconds(), t0 = juce::Time::getMillisecondCounterHiRes();
    pump(3000);
    const double without = (cpuSeconds() - c0) / ((juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0);

    const double openStart = juce::Time::getMillisecondCounterHiRes();
    auto& e = openEditor();
    ASSERT_TRUE(pumpUntil([&]
                          { return e.getGraph().hasPicture(); }));
    const double openMs = juce::Time::getMillisecondCounterHiRes() - openStart - 50.0; // less openEditor's own pump
    c0 = cpuSeconds();
    t0 = juce::Time::getMillisecondCounterHiRes();
    const int refreshesBefore = e.getGraph().getRefreshCount();
    pump(3000);
    const int refreshes = e.getGraph().getRefreshCount() - refreshesBefore;
    const double measuredSeconds = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    const double with = (cpuSeconds() - c0) / measuredSeconds;
    std::printf("editor open: %.0f ms; process CPU without editor %.1f %%, with %.1f %%, editor %.1f %% of one core\n", openMs,
                100.0 * without, 100.0 * with, 100.0 * (with - without));
    std::printf("graph pictures: %d in 3 s, partial repaints %d, last composed row %d\n", refreshes, e.getGraph().getCanvas().getPartialRepaints(), e.getGraph().getCanvas().getLastComposedRow());
    RecordProperty("graphPictures", refreshes);
    RecordProperty("editorOpenMs", (int) openMs);
    RecordProperty("editorCpuPercent", (int) std::round(100.0 * (with - without)));
    // The timings are recorded, not judged. What is judged: the editor drew meanwhile, and its
    // graph kept to its cap of forty pictures a second however fast the display asks for them.
    EXPECT_GT(e.getGraph().getRefreshCount(), 10);
    EXPECT_LE(refreshes, (int) std::floor(40.0 * measuredSeconds) + 1) << refreshes << " pictures in " << measuredSeconds << " s";
}

// The frame's "Automation & Mods" toggle shows the modulation strip under the product's editor
// and hides it again, and the host's window follows the frame's height both ways.
TEST_F(OvlinEditorTest, AutomationToggleShowsAndHidesTheStripAndTheWindowFollows)
{
    // The program's strip (another suite's test may have taken the registered maker away).
    AP_Layout::setModStripMaker([](InternalPlugin* p) -> std::unique_ptr<juce::Component>
                                { return std::make_unique<ModRow>(p); });
    openEditor();
    frame->setSize(1212, 650);
    pump(50);
    auto& layout = frame->getFrame();
    auto& toggle = layout.getAutomationToggle();
    ASSERT_TRUE(toggle.isVisible());
    ASSERT_NE(layout.getModStrip(), nullptr);
    const int closedHeight = frame->getHeight();
    const int closedFrameHeight = layout.getHeight();

    for (const bool on : {true, false, true, false})
    {
        SCOPED_TRACE(on ? "on" : "off");
        click(toggle);
        pump(50);
        // As a host does with the size the editor asks for: it checks it with the editor's
        // constrainer and gives it back.
        frame->setBoundsConstrained(frame->getBounds());
        pump(50);
        ASSERT_EQ(toggle.getToggleState(), on);
        EXPECT_EQ(layout.getModStrip()->isVisible(), on);
        EXPECT_EQ(layout.getModStrip()->isShowing(), on);
        if (on)
        {
            EXPECT_GT(layout.getHeight(), closedFrameHeight);
            EXPECT_GT(frame->getHeight(), closedHeight);
        }
        else
        {
            EXPECT_EQ(layout.getHeight(), closedFrameHeight);
            // The window the host chose at first may stand a few pixels of margin taller than
            // the one the editor asks for when the strip closes; both show the whole frame.
            EXPECT_NEAR(frame->getHeight(), closedHeight, 4);
        }
        // The window holds the whole frame, no more and no less.
        EXPECT_NEAR(layout.getBoundsInParent().getBottom(), frame->getHeight(), 5);
    }
}
