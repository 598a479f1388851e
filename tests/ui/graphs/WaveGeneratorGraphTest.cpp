#include "GraphTestSupport.h"
#include "modulation/WaveGenProcessor.h"
#include "ui/graphs/WaveGeneratorGraph.h"

#include <typeinfo>

using namespace ovlin::test;

using WaveGeneratorGraphTest = GraphTest;

TEST_F(WaveGeneratorGraphTest, NoTraceBeforeTheFirstResize)
{
    WaveGeneratorGraph graph(std::make_shared<WaveGenerator>());
    EXPECT_EQ(graph.getRing().size(), 0);
    EXPECT_FALSE(graph.getPicker().isVisible());
    HostWindow window(300, 200);
    window.addAndMakeVisible(graph);
    graph.refreshGraph();
    EXPECT_TRUE(graph.getLastTrace().isEmpty());
}

TEST_F(WaveGeneratorGraphTest, TraceFollowsTheWaveUpwardAndYAtZeroFlattensIt)
{
    GraphTestProcessor p;
    auto gen = std::make_shared<WaveGenerator>();
    gen->setDisplayState(0.0f, 0.0005f);
    WaveGeneratorGraph graph(gen);
    HostWindow window(300, 200);
    graph.setBounds(0, 0, 300, 200);
    window.addAndMakeVisible(graph);
    graph.linkXY(p.xParam, p.yParam);
    pump(30);
    EXPECT_EQ(graph.getRing().size(), 300);
    EXPECT_EQ(graph.getPicker().getBounds(), juce::Rectangle<int>(268, 2, 30, 17));

    struct Case
    {
        float y;
        float top, bottom;
    };
    // Usable height 184 from y 8; d = 2.4: value v sits at (v + 1.2) / 2.4 x 184 + 8, and the
    // trace shows -wave, so the wave's +1 is at the top.
    const Case cases[] = {{1.0f, 0.2f / 2.4f * 184.0f + 8.0f, 2.2f / 2.4f * 184.0f + 8.0f}, {0.0f, 1.2f / 2.4f * 184.0f + 8.0f, 1.2f / 2.4f * 184.0f + 8.0f}};
    for (const auto& c : cases)
    {
        p.yParam->updateValue(c.y, true, 0.0);
        graph.refreshGraph();
        const auto b = graph.getLastTrace().getBounds();
        EXPECT_NEAR(b.getY(), c.top, 1.0f);
        EXPECT_NEAR(b.getBottom(), c.bottom, 1.0f);
    }
}

TEST_F(WaveGeneratorGraphTest, PickerAndGeneratorFollowEachOtherWithoutEcho)
{
    auto gen = std::make_shared<WaveGenerator>();
    WaveGeneratorGraph graph(gen);
    HostWindow window(300, 200);
    graph.setBounds(0, 0, 300, 200);
    window.addAndMakeVisible(graph);
    pump(30);

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } generatorChanges;
    gen->addChangeListener(&generatorChanges);

    // Picking a wave sets the generator.
    for (int type : {WaveGenerator::square, WaveGenerator::sawDown})
    {
        graph.getPicker().handleMenuResult(type + 1);
        pump(30);
        EXPECT_EQ(graph.getPicker().getWaveType(), type);
        EXPECT_EQ(gen->waveType.load(), type);
    }

    // A change made elsewhere reaches the picker and is not sent back.
    gen->waveType.store(WaveGenerator::triangle);
    gen->sendChangeMessage();
    pump(50);
    EXPECT_EQ(graph.getPicker().getWaveType(), WaveGenerator::triangle);
    EXPECT_EQ(gen->waveType.load(), WaveGenerator::triangle);
    EXPECT_EQ(generatorChanges.count, 1);
    gen->removeChangeListener(&generatorChanges);
}

TEST_F(WaveGeneratorGraphTest, PickerFadesInOnEnterAndStaysWhenTheMouseMovesOntoIt)
{
    WaveGeneratorGraph graph(std::make_shared<WaveGenerator>());
    HostWindow window(300, 200);
    // The suites running in parallel share the display and move its real pointer, and JUCE now
    // and then moves its own mouse to where that pointer is: a window under it gets crossings, and
    // one anywhere gets a leave when the pointer is elsewhere (the picker then fades out). So the
    // window sits off the screen, where the pointer never is, and each check is made right after
    // the events it is about (the fades start, and a fade-out hides the picker, at once).
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(false);
    window.setTopLeftPosition(screen.getRight() + 100, screen.getBottom() + 100);
    graph.setBounds(0, 0, 300, 200);
    window.addAndMakeVisible(graph);

    // What the window's components were told, for the failure's message.
    struct Crossings : juce::MouseListener
    {
        void mouseEnter(const juce::MouseEvent& e) override { note("enter", e); }
        void mouseExit(const juce::MouseEvent& e) override { note("exit", e); }
        void note(const char* what, const juce::MouseEvent& e)
        {
            log << what << ' ' << e.eventComponent->getName() << '/' << typeid(*e.eventComponent).name() << " at " << e.getScreenPosition().toString() << "; ";
        }
        juce::String log;
    } crossings;
    window.addMouseListener(&crossings, true);

    pump(30);
    Mouse::move(graph, {100.0f, 100.0f});
    EXPECT_TRUE(graph.getPicker().isVisible()) << crossings.log;
    Mouse::move(graph, {280.0f, 10.0f});
    EXPECT_TRUE(graph.getPicker().isVisible()) << "window at " << window.getScreenPosition().toString() << "; " << crossings.log;
    window.removeMouseListener(&crossings);
    Mouse::leave(graph);
    EXPECT_TRUE(pumpUntil([&]
                          { return !graph.getPicker().isVisible(); }));
}

TEST_F(WaveGeneratorGraphTest, ProcessorGraphIsBoundToRateAndAmpAndShowsTheLevelQueue)
{
    WaveGenProcessor lfo;
    std::unique_ptr<WaveGeneratorGraph> graph(lfo.getGraph());
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->getXParam(), lfo.getMidiParam(0));
    EXPECT_EQ(graph->getYParam(), lfo.getMidiParam(1));
    EXPECT_EQ(graph->getWaveGenerator(), lfo.getWaveGenerator());
    EXPECT_EQ(graph->getLevelQueue(), lfo.getLevelQueue());

    HostWindow window(300, 200);
    graph->setBounds(0, 0, 300, 200);
    window.addAndMakeVisible(*graph);
    pump(30);
    graph->setEnabled(false);
    std::vector<float> level(100, 0.5f);
    lfo.getLevelQueue()->writeTo(level.data(), 100);
    graph->refreshGraph();
    EXPECT_EQ(lfo.getLevelQueue()->getNumReady(), 0);
    // The newest values sit at the right end of the ring: value 0.5 at full amplitude.
    const auto b = graph->getLastTrace().getBounds();
    EXPECT_NEAR(b.getBottom(), 1.7f / 2.4f * 184.0f + 8.0f, 1.0f);
}

TEST_F(WaveGeneratorGraphTest, BadLevelsLeaveGapsAndCleanLevelsDrawAgain)
{
    WaveGenProcessor lfo;
    std::unique_ptr<WaveGeneratorGraph> graph(lfo.getGraph());
    HostWindow window(300, 200);
    graph->setBounds(0, 0, 300, 200);
    window.addAndMakeVisible(*graph);
    graph->setEnabled(false);
    pump(30);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float v : bad)
    {
        std::vector<float> values(50, v);
        lfo.getLevelQueue()->writeTo(values.data(), 50);
        graph->refreshGraph();
        const auto b = graph->getLastTrace().getBounds();
        EXPECT_TRUE(std::isfinite(b.getY()) && std::isfinite(b.getHeight()));
    }
    std::vector<float> clean(300, 0.0f);
    lfo.getLevelQueue()->writeTo(clean.data(), 300);
    graph->refreshGraph();
    EXPECT_NEAR(graph->getLastTrace().getBounds().getHeight(), 0.0f, 0.01f);
}

TEST_F(WaveGeneratorGraphTest, SizesTable)
{
    struct Case
    {
        int w, h, ring, iw, ih;
    };
    const Case cases[] = {{0, 0, 0, 500, 500}, {1, 1, 0, 500, 500}, {30, 30, 30, 500, 500}, {5000, 5000, 5000, 1280, 720}, {300, 11, 300, 300, 11}};
    for (const auto& c : cases)
    {
        WaveGeneratorGraph graph(std::make_shared<WaveGenerator>());
        graph.setSize(c.w, c.h);
        EXPECT_EQ(graph.getRing().size(), c.ring);
        EXPECT_EQ(graph.getImage(0).getWidth(), c.iw);
        EXPECT_EQ(graph.getImage(1).getHeight(), c.ih);
    }
}
