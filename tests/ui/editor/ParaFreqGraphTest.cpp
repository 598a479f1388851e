// The frequency graph on a real equaliser in a window on the test display: hit tests, presses,
// drags and double-clicks through the window's peer, what the host sees, the stored spectrum
// options, and the picture's dB axis, handles, curves and grid.

#include "EqEditorTestSupport.h"
#include "framework/ThreadStop.h"
#include "ui/editor/ParaFreqGraph.h"
#include "ui/SanitizedTiming.h"

using namespace ovlin::test;

namespace
{
class ParaFreqGraphTest : public EqEditorTest
{
protected:
    void SetUp() override
    {
        EqEditorTest::SetUp();
        window = std::make_unique<HostWindow>(800, 420);
    }
    void TearDown() override
    {
        graph.reset();
        window.reset();
        EqEditorTest::TearDown();
    }

    ParaFreqGraph& makeGraph(int w = 772, int h = 400)
    {
        graph = std::make_unique<ParaFreqGraph>(eq.get());
        graph->setBounds(0, 0, w, h);
        window->addAndMakeVisible(*graph);
        pump(20);
        return *graph;
    }

    // Pictures drawn back to back, without letting the canvas draw in between.
    void pictures(int n)
    {
        for (int i = 0; i < n; ++i)
            graph->refreshGraph();
    }

    std::unique_ptr<HostWindow> window;
    std::unique_ptr<ParaFreqGraph> graph;
};

} // namespace

TEST_F(ParaFreqGraphTest, PressHitsTheNearestSetBandWithinSixteenPixels)
{
    // Band index 1 sits at the middle of the mel axis at 0 dB: (386, 200) of a 772 x 400 graph
    // whose axis is still -24 .. 24 (no picture is drawn while "Enabled" is off).
    struct Case
    {
        const char* what;
        float pressX;
        float liveShift;  // modulation offset of band 1's frequency (0..1 units)
        float band2Pixel; // where band index 2 sits on the row
        int expected;     // focused band after the press, -1 for none
    };
    const Case cases[] = {
        {"16 px from the set point", 402.0f, 0.0f, 700.0f, 1},
        {"17 px away", 403.0f, 0.0f, 700.0f, -1},
        {"17 px from the set point, the live point within 16", 403.0f, 0.012f, 700.0f, 1},
        {"two handles within 16: the lower index", 390.0f, 0.0f, 394.0f, 1},
    };
    eq->enabledParam.setParamValue(0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        useBands(4);
        placeBand(0, 40.0f, 0.5f);
        placeBand(3, 15000.0f, 0.5f);
        eq->getBandParam(1, 0)->updateValue(0.5f, true, 0.0);
        eq->getBandParam(1, 1)->updateValue(0.5f, true, 0.0);
        eq->getBandParam(2, 0)->updateValue(c.band2Pixel / 772.0f, true, 0.0);
        eq->getBandParam(2, 1)->updateValue(0.5f, true, 0.0);
        auto* f = eq->getBandParam(1, 0);
        f->getParam()->setModulationTotal(c.liveShift);
        f->updateValue(0.5f, true, 0.0); // folds the offset into the plain value
        eq->setFocusedBand(0);
        auto& g = makeGraph();
        ASSERT_EQ(g.getAxisTop(), 24.0f);
        const auto set = g.getFilterXY(1, true);
        ASSERT_NEAR(set.x, 386.0f, 1e-3);
        ASSERT_NEAR(set.y, 200.0f, 1e-3);
        const juce::Point<float> press(c.pressX, 200.0f);
        if (c.liveShift != 0.0f)
            ASSERT_LE(press.getDistanceFrom(g.getFilterXY(1, false)), 16.0f);

        // A click elsewhere first, so that the press does not count as the second of a double-click.
        Mouse::click(window->focusTarget, {0.0f, 0.0f});
        Mouse::down(g, press);
        Mouse::up(g, press);
        EXPECT_EQ(g.getFocusedFilter(), c.expected);
        EXPECT_EQ(eq->getFocusedBand(), c.expected >= 0 ? c.expected : 0);
        f->getParam()->setModulationTotal(0.0f);
        graph.reset();
    }
    eq->enabledParam.setParamValue(1.0f);
}

TEST_F(ParaFreqGraphTest, PressAndDragMoveTheBandWithOneGesturePerParameter)
{
    MidiParam::setAsynchronousHostGestures(false);
    useBands(4);
    placeBand(2, 2000.0f, 0.5f);
    auto& g = makeGraph();
    HostView freq(*eq->getBandParam(2, 0)), gain(*eq->getBandParam(2, 1));
    const auto start = g.getFilterXY(2, true);
    const juce::Point<float> targets[] = {start + juce::Point<float>(30.0f, -20.0f), {500.0f, 120.0f}, {420.0f, 260.0f}};

    Mouse::down(g, start);
    EXPECT_EQ(g.getFocusedFilter(), 2);
    for (const auto& t : targets)
        Mouse::send(g, t, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
    const auto end = targets[2];
    Mouse::up(g, end);

    EXPECT_NEAR(freq.lastValue, g.pixelXToParam(end.x), 1e-4);
    EXPECT_NEAR(gain.lastValue, g.pixelYToParam(end.y), 1e-4);
    EXPECT_EQ(freq.gestureBegins, 1);
    EXPECT_EQ(freq.gestureEnds, 1);
    EXPECT_EQ(gain.gestureBegins, 1);
    EXPECT_EQ(gain.gestureEnds, 1);
    EXPECT_EQ(g.getXParam(), eq->getBandParam(2, 0));
    EXPECT_EQ(g.getYParam(), eq->getBandParam(2, 1));

    // A press away from every handle clears the graph's focus; the drag after it changes nothing.
    const float before = eq->getBandParam(2, 0)->getValue();
    Mouse::down(g, {5.0f, 395.0f});
    Mouse::send(g, {300.0f, 300.0f}, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
    Mouse::up(g, {300.0f, 300.0f});
    EXPECT_EQ(g.getFocusedFilter(), -1);
    EXPECT_EQ(eq->getBandParam(2, 0)->getValue(), before);
}

TEST_F(ParaFreqGraphTest, DoubleClickFocusesANearbyBandOrPlacesTheNextFreeOne)
{
    struct Case
    {
        const char* what;
        int bandsInUse;
        bool besideBand0; // 0.04 of the width to the right of band 0's handle and 9 px above
        int expectedGraphFocus;
        int expectedProcessorFocus;
        int expectedSetBands;
    };
    const Case cases[] = {
        {"empty space, bands 1-4 in use: band 5 is placed", 4, false, 4, 4, 5},
        {"beside a handle: it is focused, not moved", 4, true, 0, -1, 4},
        {"all ten in use, nothing near: only the graph's focus", 10, false, -1, -1, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        useBands(c.bandsInUse);
        for (int b = 0; b < c.bandsInUse; ++b)
            placeBand(b, 30.0f + 2000.0f * (float) b, 0.5f);
        placeBand(0, 60.0f, 0.5f);
        eq->setFocusedBand(-1);
        auto& g = makeGraph();
        // The first picture fits the dB axis to the bands: the click goes to the graph as drawn.
        ASSERT_TRUE(pumpUntil([&]
                              { return g.hasPicture(); }));
        const auto handle = g.getFilterXY(0, true);
        const float before = eq->getBandParam(0, 0)->getValue();
        const juce::Point<float> at = c.besideBand0 ? handle + juce::Point<float>(0.04f * (float) g.getWidth(), -9.0f) : juce::Point<float>(700.0f, 80.0f);
        // Where the click lands on the axes as they are at the click: a picture drawn after it
        // may fit the dB axis to the bands again.
        const float clickedX = g.pixelXToParam(at.x), clickedY = g.pixelYToParam(at.y);
        Mouse::doubleClick(g, at);
        pump(10);

        EXPECT_EQ(g.getFocusedFilter(), c.expectedGraphFocus);
        EXPECT_EQ(eq->getFocusedBand(), c.expectedProcessorFocus);
        int set = 0;
        for (int b = 0; b < OvlinEQAP::numBands; ++b)
            set += eq->getBand(b)->bandSet.load() ? 1 : 0;
        EXPECT_EQ(set, c.expectedSetBands);
        EXPECT_EQ(eq->getBandParam(0, 0)->getValue(), before);
        if (c.expectedSetBands == 5)
        {
            EXPECT_TRUE(eq->getBand(4)->bandEnabled.load());
            EXPECT_NEAR(eq->getBandParam(4, 0)->getValue(), clickedX, 1e-4);
            EXPECT_NEAR(eq->getBandParam(4, 1)->getValue(), clickedY, 1e-4);
        }
        graph.reset();
    }
}

TEST_F(ParaFreqGraphTest, StoredSpectrumChoicesSetAnalysisLengthsAndAreWrittenBack)
{
    struct Case
    {
        juce::var display, colour, length;
        int expectedDisplay, expectedColour, expectedLengthMs;
    };
    const Case cases[] = {{0, 1, 2, 0, 1, 250}, {7, -1, 1.5, 1, 2, 100}, {"x", 2.0, 0, 1, 2, 50}};
    for (const auto& c : cases)
    {
        eq->setSetting("fft_display", c.display);
        eq->setSetting("fft_color", c.colour);
        eq->setSetting("fft_length", c.length);
        auto& g = makeGraph();
        EXPECT_EQ(g.getOptions().displayChoice, c.expectedDisplay);
        EXPECT_EQ(g.getOptions().colourChoice, c.expectedColour);
        const int expectedSize = juce::nextPowerOfTwo((int) std::ceil(c.expectedLengthMs / 1000.0 * AudioFeeder::sampleRate));
        for (auto* analyser : {&eq->inputAnalyser, &eq->outputAnalyser, &eq->differenceAnalyser})
            EXPECT_EQ(analyser->getSize(), expectedSize) << c.expectedLengthMs;
        g.getOptions().displayChoice = 2;
        graph.reset();
        EXPECT_EQ((int) eq->getSettings().getProperty("fft_display"), 2);
        EXPECT_EQ((int) eq->getSettings().getProperty("fft_color"), c.expectedColour);
    }
}

TEST_F(ParaFreqGraphTest, OnlyTheSpectrumViewsOfTheDisplayChoiceRender)
{
    struct Case
    {
        int display;
        bool input, output, difference;
    };
    const Case cases[] = {{0, false, true, false}, {1, true, true, false}, {2, false, false, true}};
    auto& g = makeGraph();
    for (const auto& c : cases)
    {
        // Through the options panel's own button, as a user chooses.
        g.getOptions().getDisplayButton(c.display)->triggerClick();
        pump(10);
        EXPECT_EQ(g.getOptions().displayChoice, c.display);
        EXPECT_EQ(g.getInputView().isShown(), c.input) << c.display;
        EXPECT_EQ(g.getOutputView().isShown(), c.output) << c.display;
        EXPECT_EQ(g.getDifferenceView().isShown(), c.difference) << c.display;
    }
    // A graph made with a stored choice starts with its views set.
    graph.reset();
    eq->setSetting("fft_display", 2);
    auto& stored = makeGraph();
    EXPECT_FALSE(stored.getInputView().isShown());
    EXPECT_FALSE(stored.getOutputView().isShown());
    EXPECT_TRUE(stored.getDifferenceView().isShown());
}

TEST_F(ParaFreqGraphTest, GlowStretchedWhileResizingIsDrawnAfreshOnceTheSizeStays)
{
    useBands(3);
    placeBand(0, 100.0f, 0.7f);
    placeBand(1, 1000.0f, 0.3f);
    placeBand(2, 8000.0f, 0.6f);
    // A graph resized between pictures (as the column's animation does), then left at its size.
    auto& g = makeGraph(772, 400);
    pictures(3);
    for (int w : {760, 748, 740})
    {
        g.setSize(w, 400);
        pictures(1);
    }
    pictures(1);
    const auto settled = g.getImage(0).createCopy();
    graph.reset();

    // The same picture from a graph made at that size.
    auto& fresh = makeGraph(740, 400);
    pictures(4);
    const auto& expected = fresh.getImage(0);
    ASSERT_EQ(settled.getBounds(), expected.getBounds());
    int differing = 0;
    for (int y = 0; y < settled.getHeight(); ++y)
        for (int x = 0; x < settled.getWidth(); ++x)
            differing += settled.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

TEST_F(ParaFreqGraphTest, FftButtonShowsFromOneHundredAndOnePixelsHigh)
{
    for (int h : {100, 101})
    {
        auto& g = makeGraph(400, h);
        EXPECT_EQ(g.getFftButton().isVisible(), h >= 101) << h;
        EXPECT_EQ(g.getFftButton().getBounds(), juce::Rectangle<int>(20, 0, 20, 20));
        EXPECT_TRUE(g.getInfoButton().isVisible());
        graph.reset();
    }
    auto& g = makeGraph();
    g.getFftButton().triggerClick();
    pump(10);
    EXPECT_TRUE(g.getOptions().isVisible());
    EXPECT_EQ(g.getOptions().getBounds(), juce::Rectangle<int>(44, 0, 166, 200));
}

TEST_F(ParaFreqGraphTest, AxisWidensAtOnceHoldsThirtyPicturesThenEasesInByATenth)
{
    useBands(4);
    for (int b = 0; b < 4; ++b)
    {
        eq->setBandType(b, FilterType::peak);
        placeBand(b, 100.0f * (float) (b + 1), 0.5f);
    }
    auto& g = makeGraph();
    pictures(1);
    EXPECT_NEAR(g.getAxisTop(), 28.8f, 1e-4);
    EXPECT_NEAR(g.getAxisBottom(), -24.0f, 1e-4);
    std::vector<juce::String> labels;
    for (const auto& l : g.getGainLines())
        labels.push_back(l.label);
    EXPECT_EQ(labels, (std::vector<juce::String>{"-18", "-12", "-6", "0", "6", "12", "18", "24"}));

    // Band at the top of its gain range: the axis grows at once.
    eq->getBandParam(1, 1)->updateValue(1.0f, true, 0.0);
    pictures(1);
    EXPECT_NEAR(g.getAxisTop(), 31.44f, 1e-3);

    // Back to 0 dB: 30 pictures of hold, then a tenth of the gap per picture.
    eq->getBandParam(1, 1)->updateValue(0.5f, true, 0.0);
    pictures(30);
    EXPECT_NEAR(g.getAxisTop(), 31.44f, 1e-3);
    float expected = 31.44f;
    for (int i = 0; i < 5; ++i)
    {
        pictures(1);
        expected = 0.9f * expected + 0.1f * 28.8f;
        EXPECT_NEAR(g.getAxisTop(), expected, 1e-3) << i;
    }
    int steps = 0;
    while (g.getAxisTop() != 28.8f && steps < 200)
    {
        const float before = g.getAxisTop();
        pictures(1);
        ++steps;
        if (g.getAxisTop() != 28.8f)
            EXPECT_GE(std::abs(g.getAxisTop() - 28.8f), 0.01f * 0.9f) << before;
    }
    EXPECT_FLOAT_EQ(g.getAxisTop(), 28.8f);
    EXPECT_LT(steps, 200);

    // Band at the bottom: the bottom drops at once, the grid still starts at -24.
    eq->getBandParam(1, 1)->updateValue(0.0f, true, 0.0);
    pictures(1);
    EXPECT_NEAR(g.getAxisBottom(), -26.4f, 1e-3);
    EXPECT_EQ(g.getGainLines().front().label, "-24");
}

TEST_F(ParaFreqGraphTest, PictureDrawsEnabledCurvesAndTheCombinedResponseWhereTheAxisSays)
{
    useBands(4);
    eq->getBand(3)->bandEnabled = false;
    for (int b = 0; b < 4; ++b)
    {
        eq->setBandType(b, FilterType::peak);
        placeBand(b, 100.0f * std::pow(4.0f, (float) b), b == 1 ? 0.8f : 0.4f);
    }
    auto& g = makeGraph();
    pictures(2);
    EXPECT_EQ(g.getDrawnCurves(), (std::vector<int>{0, 1, 2}));

    // The stroked path's vertices against the processor's combined response.
    const auto source = eq->getFreqResponse(-1);
    std::vector<juce::Point<float>> from, drawn;
    for (juce::Path::Iterator it(source); it.next();)
        if (it.elementType != juce::Path::Iterator::closePath)
            from.push_back({it.x1, it.y1});
    for (juce::Path::Iterator it(g.getDrawnCombinedCurve()); it.next();)
        if (it.elementType != juce::Path::Iterator::closePath)
            drawn.push_back({it.x1, it.y1});
    ASSERT_EQ(from.size(), drawn.size());
    ASSERT_GT(from.size(), 250u);
    const float top = g.getAxisTop(), bottom = g.getAxisBottom();
    const float last = from.back().x;
    for (float hz : {60.0f, 400.0f, 1600.0f, 6400.0f, 16000.0f})
    {
        // The curve's point index of that frequency, on the mel axis across the width.
        const float index = AudioSpectrumMel.convertTo0to1(hz) * last;
        size_t k = 0;
        while (k + 1 < from.size() && from[k].x < index)
            ++k;
        const float expectedY = (top - from[k].y) / (top - bottom) * (float) g.getHeight();
        EXPECT_NEAR(drawn[k].y, expectedY, 0.01f) << hz;
        EXPECT_NEAR(drawn[k].x, from[k].x / last * (float) g.getWidth(), 0.01f) << hz;
        EXPECT_NEAR(drawn[k].x, AudioSpectrumMel.convertTo0to1(hz) * (float) g.getWidth(), 2.0f) << hz;
        EXPECT_NEAR(from[k].y, juce::Decibels::gainToDecibels((float) std::abs(eq->combinedMagnitudes[(int) std::round(from[k].x)]), -100.0f), 0.5f)
            << hz;
    }

    // The disabled band's handle is grey: its set point's pixel has no colour of its own.
    const auto image = g.getImage(g.getCurrentImageIndex() == 0 ? 0 : 0);
    const auto at = g.getFilterXY(3, true).roundToInt();
    const auto pixel = image.getPixelAt(at.x, at.y);
    EXPECT_LT(std::abs(pixel.getRed() - pixel.getGreen()) + std::abs(pixel.getGreen() - pixel.getBlue()), 40) << pixel.toString();
}

TEST_F(ParaFreqGraphTest, FrequencyLabelsOnOrBeyondAnEdgeAreLeftOut)
{
    // 50 Hz lies at about 5.5 % of the width; 15 kHz at about 96 %.
    struct Case
    {
        int width;
        std::vector<juce::String> expected;
    };
    auto& g = makeGraph();
    std::vector<juce::String> all;
    for (const auto& l : g.getFrequencyLines())
        all.push_back(l.label);
    EXPECT_EQ(all, (std::vector<juce::String>{"50", "200", "500", "1k", "2k", "5k", "10k", "15k"}));
    for (const auto& l : g.getFrequencyLines())
        EXPECT_NEAR(l.position, AudioSpectrumMel.convertTo0to1(l.label.endsWith("k") ? l.label.getFloatValue() * 1000.0f : l.label.getFloatValue()) * 772.0f, 1e-3);
    graph.reset();
    auto& empty = makeGraph(0, 400);
    EXPECT_TRUE(empty.getFrequencyLines().empty());
}

TEST_F(ParaFreqGraphTest, OnePicturePerCanvasRepaintAtMostFortyASecondAndOnlyWhileEnabled)
{
    auto& g = makeGraph();
    pump(300);
    int before = g.getRefreshCount();
    pump(1000);
    const int perSecond = g.getRefreshCount() - before;
    std::printf("frequency graph pictures in 1 s: %d\n", perSecond);
    EXPECT_GT(perSecond, 5);
    EXPECT_LE(perSecond, 41);

    eq->enabledParam.setParamValue(0.0f);
    pump(100);
    before = g.getRefreshCount();
    pump(500);
    EXPECT_EQ(g.getRefreshCount(), before);
    eq->enabledParam.setParamValue(1.0f);
}

TEST_F(ParaFreqGraphTest, FocusedBandOutsideTheRangeIsIgnoredAndUnusedBandsComeIntoUseAt1kHz)
{
    useBands(4);
    const float kept = eq->getBandParam(6, 0)->getValue();
    struct Case
    {
        int band;
        int expectedFocus;
        bool expectSet;
    };
    const Case cases[] = {{42, 0, false}, {-2, 0, false}, {6, 6, true}, {-1, -1, true}};
    int messages = 0;
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter(int& c) : n(c) {}
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++n; }
    } counter(messages);
    eq->addChangeListener(&counter);
    for (const auto& c : cases)
    {
        messages = 0;
        const int before = eq->getFocusedBand();
        eq->setFocusedBand(c.band);
        pump(20);
        EXPECT_EQ(eq->getFocusedBand(), c.expectedFocus) << c.band;
        EXPECT_EQ(eq->getBand(6)->bandSet.load(), c.expectSet) << c.band;
        EXPECT_EQ(messages > 0, before != c.expectedFocus) << c.band;
    }
    eq->removeChangeListener(&counter);
    EXPECT_TRUE(eq->getBand(6)->bandEnabled.load());
    EXPECT_EQ(eq->getBandParam(6, 0)->getValue(), kept);
}

TEST_F(ParaFreqGraphTest, KeptPictureBelowTheSpectraIsReusedUntilSomethingItShowsChanges)
{
    useBands(3);
    placeBand(0, 100.0f, 0.7f);
    placeBand(1, 1000.0f, 0.3f);
    placeBand(2, 8000.0f, 0.6f);
    auto& g = makeGraph(772, 400);
    auto sameAsFresh = [&](const char* what)
    {
        SCOPED_TRACE(what);
        const auto picture = g.getImage(0).createCopy();
        ParaFreqGraph fresh(eq.get());
        fresh.setBounds(0, 0, 772, 400);
        window->addAndMakeVisible(fresh);
        pump(20);
        fresh.setFocusedFilter(g.getFocusedFilter());
        for (int i = 0; i < 4; ++i)
            fresh.refreshGraph();
        EXPECT_GE(fresh.getKeptLayerReuses(), 1);
        const auto& expected = fresh.getImage(0);
        ASSERT_EQ(picture.getBounds(), expected.getBounds());
        int differing = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                differing += picture.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
    };

    // The axis settles over the first pictures; after that nothing changes and each picture is a copy.
    pictures(40);
    const int settled = g.getKeptLayerReuses();
    pictures(3);
    EXPECT_EQ(g.getKeptLayerReuses(), settled + 3);
    sameAsFresh("kept");

    // A moved handle, a new focus, a disabled band and a new size each draw afresh once.
    struct Change
    {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"moved handle", [&]
         { placeBand(1, 2000.0f, 0.4f); }},
        {"focus", [&]
         { g.setFocusedFilter(2); }},
        {"disabled band", [&]
         { eq->getBand(0)->bandEnabled = false; }},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.name);
        const int before = g.getKeptLayerReuses();
        c.make();
        pictures(1);
        EXPECT_EQ(g.getKeptLayerReuses(), before);
        pictures(1);
        EXPECT_EQ(g.getKeptLayerReuses(), before + 1);
        sameAsFresh(c.name);
    }
}

TEST_F(ParaFreqGraphTest, PicturesOverLiveSpectraEqualOnesThatCopyTheWholeKeptPicture)
{
    useBands(3);
    placeBand(0, 100.0f, 0.7f);
    placeBand(1, 1000.0f, 0.3f);
    placeBand(2, 8000.0f, 0.6f);
    auto& g = makeGraph(772, 400);
    pictures(40);
    startAudio(AudioFeeder::Signal::noise);
    pump(600);

    // A picture over the kept layer copies back only the rows the spectra of the picture before
    // it reached: it must equal the same picture made from a whole copy of the layer, however the
    // spectra's top moved from picture to picture.
    auto passes = [&]
    { return g.getInputView().getPassCount() + g.getOutputView().getPassCount() + g.getDifferenceView().getPassCount(); };
    // Instrumented, the two pictures take longer than a render pass: the views rest while the
    // pair is made and render again before the next one.
    FFTGraphView* const views[] = {&g.getInputView(), &g.getOutputView(), &g.getDifferenceView()};
    bool shownViews[3] = {};
    for (int v = 0; v < 3; ++v)
        shownViews[v] = views[v]->isShown();
    const int wanted = sanitized ? 10 : 25;
    // A loaded machine may feed the analysers late, so that some pictures have no spectra in
    // them: the comparisons go on until enough had some.
    constexpr int wantedWithSpectra = 5;
    int checked = 0, withSpectra = 0;
    for (int i = 0; i < 240 && (checked < wanted || withSpectra < wantedWithSpectra); ++i)
    {
        pump(15);
        if constexpr (sanitized)
        {
            const int rendered = passes();
            pumpUntil([&]
                      { return passes() > rendered; },
                      scaledMs(200));
            for (auto* view : views)
                view->setShown(false);
        }
        const int passesBefore = passes(), reusesBefore = g.getKeptLayerReuses();
        g.refreshGraph();
        const auto partly = g.getImage(0).createCopy();
        int top = 0;
        const bool overKept = g.getChangedRowsFrom(top);
        g.setPartialKeptCopyAllowed(false);
        g.refreshGraph();
        g.setPartialKeptCopyAllowed(true);
        if constexpr (sanitized)
            for (int v = 0; v < 3; ++v)
                views[v]->setShown(shownViews[v]);
        // A view that rendered meanwhile blended another spectrum: not a comparison.
        if (passes() != passesBefore || g.getKeptLayerReuses() != reusesBefore + 2 || !overKept)
            continue;
        const auto& whole = g.getImage(0);
        ASSERT_EQ(partly.getBounds(), whole.getBounds());
        int differing = 0, firstDiffering = -1;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                if (partly.getPixelAt(x, y) != whole.getPixelAt(x, y) && differing++ == 0)
                    firstDiffering = y;
        EXPECT_EQ(differing, 0) << "first differing row " << firstDiffering;
        ++checked;
        withSpectra += top < whole.getHeight() ? 1 : 0;
    }
    EXPECT_GE(checked, 10);
    EXPECT_GE(withSpectra, wantedWithSpectra);
}

namespace
{
int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return n;
}
} // namespace

// The spectrum views pass about 23 times a second at the default analysis length while the graph
// makes up to 40 pictures: a picture over the same kept layer and the same passes is the picture
// there already and is left as it is (no rows changed), and the first picture after a pass of
// either view draws that pass.
TEST_F(ParaFreqGraphTest, PictureUnderTheSameSpectraIsTheOneShownAndANewPassIsDrawnAtOnce)
{
    useBands(3);
    placeBand(0, 100.0f, 0.7f);
    placeBand(1, 1000.0f, 0.3f);
    placeBand(2, 8000.0f, 0.6f);
    auto& g = makeGraph(772, 400);
    ASSERT_EQ(g.getOptions().displayChoice, 1); // input and output spectra
    // The test renders the views' passes itself.
    for (auto* view : {&g.getInputView(), &g.getOutputView(), &g.getDifferenceView()})
        ovlin::threads::stopAndWait(*view);
    // A second of audio for the bands' smoothing to reach the handles' places, and pictures for
    // the axis to settle.
    playNoise(100, 0);
    pictures(40);

    struct Pass
    {
        const char* name;
        FFTGraphView* view;
        FFTProcessor* analyser;
    };
    const Pass passes[] = {{"both", nullptr, nullptr}, {"output only", &g.getOutputView(), &eq->outputAnalyser}, {"input only", &g.getInputView(), &eq->inputAnalyser}};
    int seed = 1;
    for (const auto& pass : passes)
    {
        SCOPED_TRACE(pass.name);
        // Twice, so that the spectra grow from one pass to the next.
        for (int i = 0; i < 2; ++i)
        {
            if (pass.view == nullptr)
            {
                feedUntilPassesAreDue({&eq->inputAnalyser, &eq->outputAnalyser}, seed++);
                ASSERT_TRUE(g.getInputView().renderPass());
                ASSERT_TRUE(g.getOutputView().renderPass());
            }
            else
            {
                feedUntilPassesAreDue({pass.analyser}, seed++);
                ASSERT_TRUE(pass.view->renderPass());
            }
        }
        const auto before = g.getImage(0).createCopy();
        const int unchanged = g.getUnchangedPictures(), reuses = g.getKeptLayerReuses();
        pictures(1);
        int top = 0;
        ASSERT_TRUE(g.getChangedRowsFrom(top));
        EXPECT_EQ(g.getUnchangedPictures(), unchanged) << "a picture after a pass left the old spectra";
        EXPECT_LT(top, 400);
        EXPECT_GT(differingPixels(before, g.getImage(0)), 0);
        const auto drawn = g.getImage(0).createCopy();

        // No pass since: the next pictures change nothing and tell the canvas so.
        pictures(3);
        EXPECT_EQ(g.getUnchangedPictures(), unchanged + 3);
        EXPECT_EQ(g.getKeptLayerReuses(), reuses + 4);
        ASSERT_TRUE(g.getChangedRowsFrom(top));
        EXPECT_EQ(top, 400);
        EXPECT_EQ(differingPixels(drawn, g.getImage(0)), 0);

        // What they leave is what a picture that copies the whole kept layer and draws the same
        // passes again makes.
        g.setPartialKeptCopyAllowed(false);
        pictures(1);
        g.setPartialKeptCopyAllowed(true);
        EXPECT_EQ(g.getUnchangedPictures(), unchanged + 3);
        EXPECT_EQ(differingPixels(drawn, g.getImage(0)), 0);
    }

    // A change above the spectra (another band focused) is drawn, whatever the views did.
    const auto focusedBefore = g.getImage(0).createCopy();
    const int unchanged = g.getUnchangedPictures();
    g.setFocusedFilter(2);
    pictures(1);
    EXPECT_EQ(g.getUnchangedPictures(), unchanged);
    EXPECT_GT(differingPixels(focusedBefore, g.getImage(0)), 0);
}
