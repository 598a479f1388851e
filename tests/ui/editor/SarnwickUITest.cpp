// The swept filter's editor on a real, running effect, made the way a host makes it.
#include "ui/editor/AP_Editor.h"
#include "ui/editor/SarnwickUI.h"
#include "ui/graphs/RunningEffect.h"

using namespace ovlin::test;

namespace
{
using Sweep = RunningEffect<SarnwickProcessor>;
} // namespace

using SarnwickUITest = GraphTest;

// Goes through createEditor, so the frame, its toolbar and the effect's component are tested
// together. The button is reached through the effect's component, yet its parent must be the
// frame.
TEST_F(SarnwickUITest, HostEditorCarriesTheSyncButtonInTheToolbarAndOpensTheModulationStrip)
{
    Sweep e(SarnwickProcessor::typeId);
    ASSERT_NE(e.fx, nullptr);
    std::unique_ptr<AP_Editor> window(dynamic_cast<AP_Editor*>(e.fx->createEditor()));
    ASSERT_NE(window, nullptr);
    auto& frame = window->getFrame();
    auto* ui = dynamic_cast<SarnwickUI*>(frame.getEffectComponent());
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getName(), "filter control");
    EXPECT_TRUE((bool) ui->getProperties()["miniview"]);
    auto& sync = ui->getSyncButton();
    EXPECT_TRUE(frame.toolbarItems.contains(&sync));
    EXPECT_EQ(sync.getParentComponent(), &frame);
    EXPECT_EQ(sync.getWidth(), 40);
    EXPECT_EQ(sync.getHeight(), 17);
    EXPECT_TRUE(frame.getAutomationToggle().getToggleState());
    EXPECT_EQ(ui->getNumSliders(), e.fx->getNumParams());

    window->setTopLeftPosition(40, 40);
    window->setVisible(true);
    // A component counts as showing only when its top-level parent is on the desktop, which the
    // check before the clicks relies on.
    window->addToDesktop(0);
    pump(50);
    ASSERT_TRUE(sync.isShowing());
    // The starting state is read, not assumed. From false, the three clicks must give true, false,
    // true, on both the processor's flag and the button.
    const bool start = e.fx->followHostTransport.load();
    const auto centre = sync.getLocalBounds().getCentre().toFloat();
    for (bool expected : {!start, start, !start})
    {
        Mouse::click(sync, centre);
        EXPECT_EQ(e.fx->followHostTransport.load(), expected);
        EXPECT_EQ(sync.getToggleState(), expected);
    }

    // Closing the window takes the button out of the toolbar with the editor.
    window.reset();
    // Runs messages still queued after the editor's deletion while the effect is alive.
    pump(30);
}

TEST_F(SarnwickUITest, FullLayoutPlacesKnobsGraphAndBarAndCompactShowsTheGraphAlone)
{
    Sweep e(SarnwickProcessor::typeId);
    SarnwickUI ui(e.fx);
    // Shown from the start; later it fades with the pointer's comings and goings.
    EXPECT_TRUE(ui.getGraph().getTypePicker().isVisible());
    ShownAt shown(ui, 720, 400);
    struct Case
    {
        int w, h;
        bool compact;
    };
    // 699 wide or 399 high is enough for the compact layout, while 720 x 400 is still full. Full
    // and compact sizes are mixed, so the return from compact is tested too, and 0 x 0 must be
    // survived.
    const Case cases[] = {{720, 400, false}, {699, 400, true}, {720, 399, true}, {900, 500, false}, {0, 0, true}, {1600, 900, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.w) + "x" + juce::String(c.h));
        ui.setSize(c.w, c.h);
        pump(30);
        EXPECT_EQ(ui.isCompact(), c.compact);
        auto& graph = ui.getGraph();
        EXPECT_TRUE(graph.isVisible());
        for (int i = 0; i < ui.getNumSliders(); ++i)
            EXPECT_EQ(ui.getSlider(i)->isVisible(), !c.compact) << i;
        if (c.compact)
        {
            EXPECT_EQ(graph.getBounds(), ui.getLocalBounds());
            continue;
        }
        // The 40 px are 4 above, three gaps of 8 and 12 below the four knobs. A height of 400
        // gives knobs of 90 px, and 500 gives 115.
        const int b = (c.h - 40) / 4;
        // The knobs in this column are sliders 2 to 5; slider 1 is the bar at the right edge.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(ui.getSlider(k + 2)->getBounds(), juce::Rectangle<int>(4, 4 + k * (8 + b), b, b)) << k;
        EXPECT_EQ(graph.getX(), ui.getSlider(2)->getRight() + 2);
        // The graph ends 4 px before the bar, which starts at w - 24, is 20 px wide and leaves 4
        // px at the edge.
        EXPECT_EQ(graph.getRight(), c.w - 28);
        EXPECT_EQ(graph.getHeight(), c.h);
        EXPECT_EQ(ui.getSlider(1)->getBounds(), juce::Rectangle<int>(c.w - 24, 0, 20, c.h));
        for (int i = 0; i < 2; ++i)
        {
            // The graph's images have a size limit that must hold however large the editor
            // becomes.
            EXPECT_LE(graph.getImage(i).getWidth(), XY_Graph::maxImageWidth);
            EXPECT_LE(graph.getImage(i).getHeight(), XY_Graph::maxImageHeight);
        }
    }

    // The numbers the layout is known by at its natural size.
    ui.setSize(720, 400);
    // Fixed numbers, so an error shared by the layout and the formula above would still show. The
    // step of 98 is a 90 px knob and its gap of 8.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ui.getSlider(k + 2)->getBounds(), juce::Rectangle<int>(4, (int[]){4, 102, 200, 298}[k], 90, 90));
    EXPECT_EQ(ui.getSlider(1)->getX(), 696);
    EXPECT_EQ(ui.getGraph().getX(), 96);
    // The graph takes its axes and the editor's own order of models.
    EXPECT_EQ(ui.getGraph().getXParam(), e.fx->getMidiParam(2));
    EXPECT_EQ(ui.getGraph().getYParam(), e.fx->getMidiParam(3));
    // Item texts are looked up by zero-based position, so 2 is the third entry.
    EXPECT_EQ(ui.getGraph().getModelPicker().getItemText(2), "Warm");
    EXPECT_EQ(ui.getGraph().getModelPicker().getItemText(4), "Morph");
}

// The model is changed on the processor and not through the editor's picker, so the editor has to
// notice the change by itself while messages are pumped.
TEST_F(SarnwickUITest, ModelChangeOnTheProcessorRenamesAndRetooltipsTheKnobs)
{
    Sweep e(SarnwickProcessor::typeId);
    SarnwickUI ui(e.fx);
    ShownAt shown(ui, 720, 400);
    pump(100);

    struct Case
    {
        FilterTopologyType model;
        const char* label;
    };
    const Case cases[] = {{formantFilter, "formant"}, {metamorphFilter, "metamorph"}, {ladderFilter, "ladder"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        e.fx->setTopology(c.model);
        // Reads the names afresh on each poll. A knob must agree with both the parameter's display
        // name and the filter's own description; an empty tooltip in that description is not
        // compared.
        auto matches = [&]
        {
            for (int k = 0; k < 4; ++k)
            {
                const auto meta = e.fx->getFilter().getParamMeta(k);
                auto* slider = ui.getSlider(k + 2);
                if (slider->getName() != e.fx->getMidiParam(k + 2)->getDisplayName() || slider->getName() != meta.name)
                    return false;
                if (meta.tooltip.isNotEmpty() && slider->getTooltip() != meta.tooltip)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(pumpUntil(matches, 3000));
        EXPECT_TRUE(pumpUntil([&]
                              { return ui.getGraph().getRememberedTopology() == (int) c.model; }));
        // Combo box ids start at 1, because 0 means nothing is selected; hence the model's value
        // plus one.
        EXPECT_EQ(ui.getGraph().getModelPicker().getSelectedId(), (int) c.model + 1);
    }
}
