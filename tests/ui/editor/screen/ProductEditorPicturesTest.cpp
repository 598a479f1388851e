// The product editor's picture sheet, for a person to look at: the editor with a narrow and a wide
// column, the mini view, a focused peak, a disabled band, the band panel for a standard and a morph
// model, the limiter panel at 0, 6 and 24 dB of reduction and the band chooser. The editor takes
// the display's focus, so the sheet is made in the on-screen suite.

#include "common/LabelsAtRest.h"
#include "common/PictureChecks.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/EqEditorTestSupport.h"
#include "ui/editor/OvlinEditor.h"

using namespace ovlin::test;
using namespace ovlin::test::pictures;

namespace
{
class ProductEditorPictures : public EqEditorTest
{
};

juce::File uiPicturesFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile("ui-pictures");
}

void limitBy(SimpleLimiter& limiter, float reductionDb)
{
    const float level = juce::Decibels::decibelsToGain(limiter.getThreshold() + reductionDb);
    juce::AudioBuffer<float> block(2, 512);
    for (int i = 0; i < 100; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(block.getWritePointer(ch), reductionDb > 0.0f ? level : 0.0f, 512);
        limiter.process(block);
    }
}

// Pixels of two same-sized pictures that differ by more than `tolerance` within `area`.
int differingIn(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 24)
{
    if (a.getBounds() != b.getBounds())
        return area.getWidth() * area.getHeight();
    area = area.getIntersection(a.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += channelDistance(a.getPixelAt(x, y), b.getPixelAt(x, y)) > tolerance ? 1 : 0;
    return n;
}

// How long a picture of the sheet may take to reach the state it shows. The waits end as soon as
// it is reached; an instrumented build on a busy machine needs many times what an ordinary one does.
constexpr int settleLimitMs = 60000;

// Runs the message loop until the editor shows what a picture of it is taken for: the column's
// animation over, the graph `pictures` pictures further (with, while audio plays, the spectra its
// views render behind the curves), every label back at its name, and `ready` holding.
::testing::AssertionResult settle(OvlinEditor& e, bool withSpectra, int pictures = 3, const std::function<bool()>& ready = {})
{
    auto& graph = e.getGraph();
    const int target = graph.getRefreshCount() + pictures;
    const int inputPasses = graph.getInputView().getPassCount() + pictures;
    const int outputPasses = graph.getOutputView().getPassCount() + pictures;
    const auto done = [&]
    {
        return !e.isTimerRunning() && graph.getRefreshCount() >= target && (!withSpectra || (graph.getInputView().getPassCount() >= inputPasses && graph.getOutputView().getPassCount() >= outputPasses)) && labelsAtRest(e) && (!ready || ready());
    };
    if (pumpUntil(done, settleLimitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not settled after " << settleLimitMs << " ms: column animating " << e.isTimerRunning() << ", "
                                         << graph.getRefreshCount() - target + pictures << " of " << pictures << " pictures, spectra passes "
                                         << graph.getInputView().getPassCount() - inputPasses + pictures << " and "
                                         << graph.getOutputView().getPassCount() - outputPasses + pictures << ", labels at rest " << labelsAtRest(e)
                                         << ", ready " << (!ready || ready());
}

// Every label the picture shows is drawn, shows its whole text and lies inside the view.
void expectLabels(const juce::Component& root, const juce::Image& picture)
{
    expectLabelsFit(root, picture);
}

// Each band in use shows its colour at its handle on the graph; a disabled band shows none.
void expectHandlesInBandColours(OvlinEditor& e, OvlinEQAP& eq, const juce::Image& picture, int count)
{
    auto& graph = e.getGraph();
    for (int b = 0; b < count; ++b)
    {
        const auto at = boundsIn(e, graph).getTopLeft() + graph.getFilterXY(b, false).roundToInt();
        const auto box = juce::Rectangle<int>(12, 12).withCentre(at);
        const auto colour = eq.getBand(b)->colour;
        if (eq.getBand(b)->bandEnabled.load())
            EXPECT_TRUE(showsColour(picture, box, colour, 40, 3)) << "band " << b + 1 << " at " << at.toString();
        else
            EXPECT_FALSE(showsColour(picture, box, colour, 40, 1)) << "disabled band " << b + 1 << " at " << at.toString();
    }
}
} // namespace

TEST_F(ProductEditorPictures, SheetOfTheProductEditor)
{
    juce::Array<std::pair<juce::String, juce::Image>> cells;
    auto add = [&cells](const juce::String& label, juce::Component& c, float scale = 1.0f)
    { cells.add({label, c.createComponentSnapshot(c.getLocalBounds(), true, scale)}); };

    useBands(5);
    placeBand(0, 70.0f, 0.6f);
    placeBand(1, 300.0f, 0.35f);
    placeBand(2, 1200.0f, 0.7f);
    placeBand(3, 4000.0f, 0.45f);
    placeBand(4, 11000.0f, 0.62f);
    eq->setFocusedBand(-1);
    std::unique_ptr<AP_Editor> frame(dynamic_cast<AP_Editor*>(eq->createEditor()));
    ASSERT_NE(frame, nullptr);
    frame->setTopLeftPosition(20, 20);
    frame->setVisible(true);
    frame->addToDesktop(0);
    auto& e = *dynamic_cast<OvlinEditor*>(frame->getFrame().getEffectComponent());
    startAudio(AudioFeeder::Signal::noise);
    ASSERT_TRUE(settle(e, true, 10));
    add("800 x 400, narrow column", e);
    {
        SCOPED_TRACE("narrow column");
        const auto& picture = cells.getReference(cells.size() - 1).second;
        EXPECT_TRUE(isDrawn(picture, picture.getBounds(), 2000));
        EXPECT_TRUE(isDrawn(picture, boundsIn(e, e.getGraph()), 1000));
        expectLabels(e, picture);
        expectHandlesInBandColours(e, *eq, picture, 5);
    }

    e.getColumnButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&]
                          { return e.getColumnWidth() == 70.0f; },
                          settleLimitMs));
    ASSERT_TRUE(settle(e, true));
    add("wide column", e);
    {
        SCOPED_TRACE("wide column");
        const auto& picture = cells.getReference(cells.size() - 1).second;
        EXPECT_TRUE(isDrawn(picture, picture.getBounds(), 2000));
        EXPECT_TRUE(isDrawn(picture, boundsIn(e, e.getBandPanel()), 200));
        expectLabels(e, picture);
        expectHandlesInBandColours(e, *eq, picture, 5);
        // The column widened: the mix knob shows where the narrow column had its slim strip.
        EXPECT_TRUE(isDrawn(picture, boundsIn(e, e.getMixKnob()), 100));
        EXPECT_GT(differingIn(cells.getReference(0).second, picture, boundsIn(e, e.getMixKnob())), 200);
    }
    auto& limiter = eq->outputLimiter;
    feeder->signal = AudioFeeder::Signal::silence;
    pump(100);
    feeder.reset();
    juce::Image lessReduction;
    for (float db : {0.0f, 6.0f, 24.0f})
    {
        limitBy(limiter, db);
        e.getLimiterPanel().repaint();
        pump(60);
        add("limiter, " + juce::String((int) db) + " dB reduction", e.getLimiterPanel(), 2.0f);
        SCOPED_TRACE("limiter, " + juce::String((int) db) + " dB");
        const auto& picture = cells.getReference(cells.size() - 1).second;
        EXPECT_TRUE(isDrawn(picture, picture.getBounds(), 200));
        // More reduction, a longer bar in the level slider (the picture is at twice the size).
        if (lessReduction.isValid())
            EXPECT_GT(differingIn(lessReduction, picture, boundsIn(e.getLimiterPanel(), e.getLimiterPanel().getLevelSlider()) * 2), 50) << "the bar did not grow";
        lessReduction = picture;
    }

    startAudio(AudioFeeder::Signal::noise);
    e.getColumnButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&]
                          { return e.getColumnWidth() == 24.0f; },
                          settleLimitMs));

    eq->setBandType(2, FilterType::peak);
    eq->setFocusedBand(2);
    eq->getBand(3)->bandEnabled = false;
    // The editor hears of the focus from the processor's change message.
    ASSERT_TRUE(settle(e, true, 3, [&]
                       { return e.getGraph().getFocusedFilter() == 2 && e.getBandPanel().isVisible(); }));
    add("peak (band 3) focused, band 4 disabled", e);
    {
        SCOPED_TRACE("band 3 focused");
        const auto& picture = cells.getReference(cells.size() - 1).second;
        EXPECT_TRUE(isDrawn(picture, boundsIn(e, e.getGraph()), 1000));
        expectLabels(e, picture);
        expectHandlesInBandColours(e, *eq, picture, 5);
    }

    add("band panel, standard model", e.getBandPanel(), 1.0f);
    const auto standardPanel = cells.getReference(cells.size() - 1).second;
    {
        SCOPED_TRACE("band panel, standard");
        EXPECT_TRUE(isDrawn(standardPanel, standardPanel.getBounds(), 300));
        expectLabels(e.getBandPanel(), standardPanel);
    }
    cells.getReference(cells.size() - 1).second = e.getBandPanel().createComponentSnapshot(e.getBandPanel().getLocalBounds(), true, 2.0f);
    e.getBandPanel().getModelChooser().setSelectedId(metamorphFilter + 1, juce::sendNotificationSync);
    ASSERT_TRUE(settle(e, true));
    add("band panel, morph model", e.getBandPanel(), 1.0f);
    {
        SCOPED_TRACE("band panel, morph");
        const auto& picture = cells.getReference(cells.size() - 1).second;
        EXPECT_TRUE(isDrawn(picture, picture.getBounds(), 300));
        expectLabels(e.getBandPanel(), picture);
        EXPECT_GT(differingIn(standardPanel, picture, picture.getBounds()), 100) << "the morph model's panel looks like the standard one";
    }
    cells.getReference(cells.size() - 1).second = e.getBandPanel().createComponentSnapshot(e.getBandPanel().getLocalBounds(), true, 2.0f);

    OvlinEditor::FilterSelectorCombo chooser("Filter Select", eq.get());
    chooser.setSize(40, 40);
    e.addAndMakeVisible(chooser);
    add("band chooser (band 3)", chooser, 2.0f);
    eq->setFocusedBand(-1);
    pump(30);
    add("band chooser (none)", chooser, 2.0f);
    {
        SCOPED_TRACE("band chooser");
        const auto& focused = cells.getReference(cells.size() - 2).second;
        const auto& none = cells.getReference(cells.size() - 1).second;
        EXPECT_TRUE(isDrawn(focused, focused.getBounds(), 30));
        EXPECT_TRUE(isDrawn(none, none.getBounds(), 10));
        // The chooser shows the focused band in its colour, and nothing of it without one.
        EXPECT_TRUE(showsColour(focused, focused.getBounds(), eq->getBand(2)->colour, 40, 4));
        EXPECT_GT(differingIn(focused, none, focused.getBounds()), 30);
    }
    e.removeChildComponent(&chooser);

    // The frame keeps its effect at its own size and scales it; a window of its own shows the
    // mini view.
    frame.reset();
    OvlinEditor mini(eq.get());
    mini.setSize(600, 300);
    mini.setTopLeftPosition(40, 40);
    mini.setVisible(true);
    mini.addToDesktop(0);
    ASSERT_TRUE(settle(mini, true, 10));
    add("mini view 600 x 300", mini);
    {
        SCOPED_TRACE("mini view");
        const auto& picture = cells.getReference(cells.size() - 1).second;
        EXPECT_TRUE(isDrawn(picture, picture.getBounds(), 2000));
        EXPECT_TRUE(isDrawn(picture, boundsIn(mini, mini.getGraph()), 1000));
        expectLabels(mini, picture);
        expectHandlesInBandColours(mini, *eq, picture, 5);
    }
    mini.removeFromDesktop();

    constexpr int cellW = 820, cellH = 450, columns = 3;
    const int rows = (cells.size() + columns - 1) / columns;
    juce::Image sheet(juce::Image::ARGB, cellW * columns, cellH * rows, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::black);
        for (int i = 0; i < cells.size(); ++i)
        {
            const juce::Rectangle<int> cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
            g.setColour(juce::Colours::white);
            g.setFont(16.0f);
            g.drawText(cells[i].first, cell.withHeight(24).reduced(8, 0), juce::Justification::centredLeft);
            const auto& img = cells[i].second;
            g.drawImageAt(img, cell.getX() + 10, cell.getY() + 26);
        }
    }
    const auto file = uiPicturesFolder().getChildFile("product-editor.png");
    ASSERT_TRUE(writePng(sheet, file));
    std::printf("wrote %s\n", file.getFullPathName().toRawUTF8());
    frame.reset();
}
