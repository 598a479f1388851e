// The overdrive's editor: its layout at 700 x 220 and when resized, the knobs kept as knobs, the
// section headers cut off inside their strips, the scope on the output, the transfer curve of the
// embedded compressor and the olive look.

#include "EditorsTestSupport.h"

#include "../distortion/DistortionTestSupport.h"

#include "effects/distortion/OverdriveProcessor.h"
#include "effects/distortion/OverdriveUI.h"

#include <gtest/gtest.h>

using namespace fxui_test;
using O = OverdriveProcessor;

namespace
{
class OverdriveEditor : public EditorTest
{
};
} // namespace

TEST_F(OverdriveEditor, LayoutAtItsSize)
{
    auto o = makeInternalPlugin<O>();
    std::unique_ptr<juce::Component> native(o->createNativeUI());
    auto* ui = dynamic_cast<OverdriveUI*>(native.get());
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getWidth(), 700);
    EXPECT_EQ(ui->getHeight(), 220);
    ASSERT_EQ(ui->getNumSliders(), (int) O::numParams);

    struct Row
    {
        int index;
        juce::Rectangle<int> bounds;
        bool keepKnob;
    } rows[] = {{O::preGainIndex, {0, 0, 20, 220}},
                {O::fattenIndex, {24, 158, 53, 62}, true},
                {O::firstDistIndex, {88, 158, 53, 62}, true},
                {O::firstDistIndex + 1, {142, 158, 53, 62}, true},
                {O::firstDistIndex + 2, {196, 158, 53, 62}, true},
                {O::firstDistIndex + 3, {250, 158, 53, 62}, true},
                {O::thresholdIndex, {455, 12, 15, 188}},
                {O::ratioIndex, {472, 200, 188, 15}},
                {O::postGainIndex, {665, 12, 15, 188}},
                {O::mixIndex, {682, 12, 15, 188}},
                {O::enabledIndex, {}},
                {O::lowIndex, {}},
                {O::midIndex, {}},
                {O::midHiIndex, {}},
                {O::hiIndex, {}}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(ui->getSlider(row.index)->getBounds(), row.bounds) << row.index;
        EXPECT_EQ(ui->getSlider(row.index)->forceKnob, row.keepKnob) << row.index;
        EXPECT_EQ(ui->getSlider(row.index)->getMidiParam(), o->getMidiParam(row.index)) << row.index;
    }
    EXPECT_EQ(ui->getScope().getBounds(), juce::Rectangle<int>(24, 12, 280, 142));
    EXPECT_EQ(ui->getEqualiserArea(), juce::Rectangle<int>(308, 12, 140, 203));
    EXPECT_EQ(ui->getCompressorArea(), juce::Rectangle<int>(472, 12, 188, 188));
    EXPECT_EQ(ui->getCompressorGraph().getBounds(), ui->getCompressorArea());
    if (auto* eq = ui->getEqualiserEditor())
        EXPECT_EQ(eq->getBounds(), ui->getEqualiserArea());

    // Twice the size: the proportions hold.
    ui->setSize(1400, 440);
    EXPECT_EQ(ui->getScope().getBounds(), juce::Rectangle<int>(24, 12, 560, 296));
    EXPECT_EQ(ui->getSlider(O::fattenIndex)->getBounds(), juce::Rectangle<int>(24, 312, 107, 128));
    EXPECT_EQ(ui->getCompressorArea(), juce::Rectangle<int>(892, 12, 468, 408));
    EXPECT_EQ(ui->getCompressorGraph().getBounds(), ui->getCompressorArea());

    // The harmonic knobs draw as knobs although they are taller than wide.
    ui->setSize(700, 220);
    for (int i = O::fattenIndex; i < O::lowIndex; ++i)
    {
        snapshot(*ui->getSlider(i));
        EXPECT_EQ(ui->getSlider(i)->getLastFace(), 5) << i;
    }
}

TEST_F(OverdriveEditor, CompressorGraphIsTheEmbeddedCompressorsCurve)
{
    auto o = fxtest::makePrepared<O>();
    o->enabledParam.setParamValue(1.0f);
    OverdriveUI ui(o.get());
    EditorWindow window(ui);
    auto& graph = ui.getCompressorGraph();
    ASSERT_EQ(graph.getParentComponent(), &ui);
    EXPECT_TRUE(graph.isVisible());
    // Added after the scope and before the equaliser's editor.
    EXPECT_GT(ui.getIndexOfChildComponent(&graph), ui.getIndexOfChildComponent(&ui.getScope()));
    if (auto* eq = ui.getEqualiserEditor())
        EXPECT_LT(ui.getIndexOfChildComponent(&graph), ui.getIndexOfChildComponent(eq));

    // The overdrive's own audio reaches the curve: its compressor's level pairs are read and
    // light a cell of the input strip.
    snapshot(graph);
    const int before = graph.getReadPosition();
    fxtest::runThrough(*o, fxtest::sine(2, 4800, 1000.0, 48000.0, 0.5f), 512);
    snapshot(graph);
    EXPECT_GT(graph.getReadPosition(), before);
    float lit = 0.0f;
    for (float cell : graph.getInputBar())
        lit = juce::jmax(lit, cell);
    EXPECT_GT(lit, 0.5f);

    // A press on the curve sets the overdrive's "Threshold" copy from the row.
    Mouse::down(graph, {94.0f, 60.0f});
    EXPECT_NEAR(o->getMidiParam(O::thresholdIndex)->getParamValue(), graph.get_dB_for_Y(60.0f), 0.05f);
    EXPECT_NEAR(o->compressor.getMidiParam(CompressorProcessor::thresholdIndex)->getParamValue(), graph.get_dB_for_Y(60.0f), 0.05f);
    Mouse::up(graph, {94.0f, 60.0f});

    // The curve bends at the threshold the overdrive's copy sets.
    o->getMidiParam(O::ratioIndex)->setValue(1.0f);
    for (float threshold : {-30.0f, -12.0f})
    {
        o->getMidiParam(O::thresholdIndex)->setParamValue(threshold);
        graph.refreshCurve();
        float lowest = (float) graph.getHeight();
        juce::Path::Iterator it(graph.getCurvePath());
        while (it.next())
            if (it.elementType == juce::Path::Iterator::lineTo)
                lowest = juce::jmin(lowest, it.y1);
        // The highest output the curve reaches lies near the threshold (the knee rounds it).
        EXPECT_NEAR(graph.get_dB_for_Y(lowest), threshold, 6.0f) << threshold;
    }
}

TEST_F(OverdriveEditor, HeaderTitleIsCutInsideItsStrip)
{
    auto o = makeInternalPlugin<O>();
    OverdriveUI ui(o.get());
    auto header = [&ui](int width, const juce::String& title)
    {
        juce::Image image(juce::Image::ARGB, 300, 30, true);
        juce::Graphics g(image);
        ui.paintHeader(g, {50, 15, width, 10}, title);
        return image;
    };
    // The title's ink: where the header differs from the same header without a title.
    for (int width : {200, 45, 20})
    {
        const auto plain = header(width, {});
        const auto titled = header(width, "Compressor");
        int inside = 0, outside = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 300; ++x)
                if (plain.getPixelAt(x, y) != titled.getPixelAt(x, y))
                {
                    const bool inText = x >= 60 && x < 50 + width - 10 && y >= 5 && y < 15;
                    (inText ? inside : outside)++;
                }
        EXPECT_EQ(outside, 0) << width;
        EXPECT_EQ(inside > 0, width > 20) << width;
    }
    // Cut, not shortened with an ellipsis: the same strip with an ellipsis drawn differs.
    const auto narrow = header(45, "Compressor");
    auto withEllipsis = header(45, {});
    {
        juce::Graphics g(withEllipsis);
        g.setColour(look->findColour(StyleSheet::accentLightColourId));
        g.setFont(juce::Font(10.0f, juce::Font::italic));
        g.drawText("COMPRESSOR", juce::Rectangle<int>(60, 5, 25, 10), juce::Justification::centred, true);
    }
    bool differs = false;
    for (int y = 0; y < 30 && !differs; ++y)
        for (int x = 0; x < 300 && !differs; ++x)
            differs = narrow.getPixelAt(x, y) != withEllipsis.getPixelAt(x, y);
    EXPECT_TRUE(differs);
}

TEST_F(OverdriveEditor, FrameAroundTheEditorAndTheOliveScheme)
{
    auto o = makeInternalPlugin<O>();
    std::unique_ptr<juce::AudioProcessorEditor> editor(o->createEditor());
    ASSERT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);
    editor.reset();

    OverdriveUI::applyLook();
    EXPECT_EQ(look->findColour(StyleSheet::mainColourId), juce::Colours::olivedrab.withBrightness(0.1f));
}
