// The algorithmic reverb's editor: its layout at 400 x 200 and when resized, the sliders (none for
// the last parameter, host names on the labels), the LFO graph on the filter's LFO, and the filter
// switch enabling and disabling both graphs.

#include "EditorsTestSupport.h"

#include "effects/time/ReverbProcessor.h"
#include "framework/InternalPluginInstance.h"
#include "effects/time/Reverb_Editor.h"

#include <gtest/gtest.h>

using namespace fxui_test;
using R = ReverbProcessor;

namespace
{
class ReverbEditor : public EditorTest
{
};

constexpr int proxy(int filterIndex)
{
    return R::firstFilterIndex + filterIndex;
}
} // namespace

TEST_F(ReverbEditor, LayoutAtItsSizeAndWhenResized)
{
    auto r = makeInternalPlugin<R>();
    std::unique_ptr<juce::Component> native(r->createNativeUI());
    auto* ui = dynamic_cast<Reverb_Editor*>(native.get());
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->getWidth(), 400);
    ASSERT_EQ(ui->getHeight(), 200);
    // Every parameter but the last (the LFO's phase) has a slider.
    ASSERT_EQ(ui->getNumSliders(), R::numParams - 1);

    struct Row
    {
        int index;
        juce::Rectangle<int> at400x200, at800x400;
    } rows[] = {{R::mixIndex, {33, 0, 66, 66}, {66, 0, 133, 133}},
                {R::sizeIndex, {99, 0, 66, 66}, {199, 0, 133, 133}},
                {R::widthIndex, {0, 59, 66, 66}, {0, 119, 133, 133}},
                {R::dampingIndex, {66, 59, 66, 66}, {133, 119, 133, 133}},
                {R::preDelayIndex, {132, 59, 66, 66}, {266, 119, 133, 133}},
                {proxy(SarnwickProcessor::firstFilterParam), {0, 150, 50, 50}, {0, 300, 100, 100}},
                {proxy(SarnwickProcessor::firstFilterParam + 1), {50, 150, 50, 50}, {100, 300, 100, 100}},
                {proxy(SarnwickProcessor::firstLfoParam), {100, 150, 50, 50}, {200, 300, 100, 100}},
                {proxy(SarnwickProcessor::firstLfoParam + 1), {150, 150, 50, 50}, {300, 300, 100, 100}},
                {R::freezeIndex, {}, {}},
                {proxy(0), {}, {}},
                {proxy(SarnwickProcessor::modeParamIndex), {}, {}}};
    for (const auto& row : rows)
        EXPECT_EQ(ui->getSlider(row.index)->getBounds(), row.at400x200) << row.index;
    EXPECT_EQ(ui->getFilterGraph().getBounds(), juce::Rectangle<int>(202, 0, 198, 150));
    ASSERT_NE(ui->getLfoGraph(), nullptr);
    EXPECT_EQ(ui->getLfoGraph()->getBounds(), juce::Rectangle<int>(202, 150, 198, 50));
    EXPECT_EQ(ui->getFilterButton().getBounds(), juce::Rectangle<int>(0, 135, 15, 15));
    EXPECT_EQ(ui->getHeaderArea(), juce::Rectangle<int>(0, 135, 200, 15));

    ui->setSize(800, 400);
    for (const auto& row : rows)
        EXPECT_EQ(ui->getSlider(row.index)->getBounds(), row.at800x400) << row.index;
    EXPECT_EQ(ui->getFilterGraph().getBounds(), juce::Rectangle<int>(403, 0, 397, 300));
    EXPECT_EQ(ui->getFilterButton().getBounds(), juce::Rectangle<int>(0, 285, 15, 15));

    // The reverb's own knobs are labelled with their host names; the filter's copies with their
    // short display names (the "Filter" strip above their row names them), not "Filter ...".
    EXPECT_EQ(ui->getSlider(R::preDelayIndex)->getName(), r->getMidiParam(R::preDelayIndex)->getName(100));
    for (int index : {SarnwickProcessor::firstFilterParam, SarnwickProcessor::firstFilterParam + 1, SarnwickProcessor::firstLfoParam, SarnwickProcessor::firstLfoParam + 1})
    {
        auto* slider = ui->getSlider(proxy(index));
        EXPECT_EQ(slider->getName(), r->getMidiParam(proxy(index))->getDisplayName()) << index;
        EXPECT_FALSE(slider->getName().startsWith("Filter ")) << index;
    }
}

TEST_F(ReverbEditor, FilterSwitchEnablesAndDisablesBothGraphs)
{
    auto r = makeInternalPlugin<R>();
    Reverb_Editor ui(r.get());
    ui.setSize(400, 200);
    EditorWindow window(ui);
    auto* on = ui.getFilterButton().getMidiParam();
    ASSERT_EQ(on, r->filter.getMidiParam(0));

    for (float value : {0.0f, 1.0f, 0.0f})
    {
        on->setValue(value);
        ui.refreshUI();
        EXPECT_EQ(ui.getFilterGraph().isEnabled(), value != 0.0f) << value;
        EXPECT_EQ(ui.getLfoGraph()->isEnabled(), value != 0.0f) << value;
    }

    // A click on the switch turns the filter on and the graphs follow at once.
    auto& button = ui.getFilterButton();
    Mouse::click(button, button.getLocalBounds().getCentre().toFloat());
    pump(20);
    EXPECT_EQ(on->getValue(), 1.0f);
    EXPECT_TRUE(ui.getFilterGraph().isEnabled());
    EXPECT_TRUE(ui.getLfoGraph()->isEnabled());
}
