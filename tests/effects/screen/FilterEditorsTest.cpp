/*
 * Checks the native editors of the bit crusher and the delay against fixed numbers: where the
 * parts lie, which parameters the graphs set and what labels the sliders bear. A test prepares an
 * effect, has it make its editor and can read the bounds straight away, since the layout needs no
 * window. Tests of clicks and changing labels first call show and then deliver, because the
 * editors take values and names from the effect in an asynchronous update. The effect is declared
 * before its editor, so the editor is destroyed first.
 */
#include "EditorScreenSupport.h"

#include "effects/dynamics/BitCrusherUI.h"
#include "effects/time/DelayUI.h"
#include "ui/editor/AP_Editor.h"

using namespace ovlin::test;
using namespace ovlin::test::editors;

namespace
{
using FilterEditors = EditorScreenTest;
using R = juce::Rectangle<int>;

// createNativeUI hands over a new component, which made owns until the cast has succeeded. A
// component of another type is deleted here and an empty pointer returned, so callers assert the
// result before use.
template <typename UI, typename Effect>
std::unique_ptr<UI> nativeEditorOf(Effect& effect)
{
    std::unique_ptr<juce::Component> made(effect.createNativeUI());
    auto* typed = dynamic_cast<UI*>(made.get());
    if (typed != nullptr)
        made.release();
    return std::unique_ptr<UI>(typed);
}

// The outline of the image the button shows now.
juce::String shownShape(juce::DrawableButton& button)
{
    // A button with no image, or with one that is not a path, gives an empty string, so a
    // comparison fails instead of reading through null.
    auto* path = dynamic_cast<juce::DrawablePath*>(button.getCurrentImage());
    return path != nullptr ? path->getPath().toString() : juce::String();
}

// Lets the change messages arrive and the pending async update run.
void deliver(juce::AsyncUpdater& updater)
{
    // A change message is itself asynchronous and triggers the update, so the message loop runs
    // first. The call after it does nothing if the update has already run.
    pump(30);
    updater.handleUpdateNowIfNeeded();
}
} // namespace

TEST_F(FilterEditors, CrusherLayoutAtItsSize)
{
    auto crusher = makePrepared<BitCrusherProcessor>(BitCrusherProcessor::typeId);
    ASSERT_NE(crusher, nullptr);
    auto ui = nativeEditorOf<BitCrusherUI>(*crusher);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getBounds(), R(0, 0, 620, 300));
    EXPECT_TRUE((bool) ui->getProperties()["miniview"]);
    ASSERT_EQ(ui->sliders.size(), 18);
    auto at = [&](int i)
    { return ui->sliders[i]->getBounds(); };
    // The left block fills the whole height: the 285 pixel goniometer beside a 15 pixel bar, and
    // another bar under it, 285 + 15 = 300.
    EXPECT_EQ(ui->goniometer.getBounds(), R(15, 0, 285, 285));
    EXPECT_EQ(at(4), R(0, 0, 15, 285));
    EXPECT_EQ(at(3), R(15, 285, 285, 15));
    EXPECT_EQ(at(2), R(310, 50, 100, 100));
    EXPECT_EQ(at(6), R(310, 200, 100, 100));
    EXPECT_EQ(ui->noiseButton.getBounds(), R(556, 0, 40, 25));
    EXPECT_EQ(ui->filterGraph->getBounds(), R(435, 27, 161, 160));
    EXPECT_EQ(at(1), R(600, 0, 20, 285));
    for (int hidden : {0, 5, 7, 8, 12, 17})
        EXPECT_TRUE(at(hidden).isEmpty()) << hidden;
    // The goniometer sets the bit depth across and the rate up; the filter graph the mirrored
    // cutoff and resonance; the wave the LFO's rate and depth.
    EXPECT_EQ(ui->goniometer.getXParam(), crusher->getMidiParam(BitCrusherProcessor::bitsIndex));
    EXPECT_EQ(ui->goniometer.getYParam(), crusher->getMidiParam(BitCrusherProcessor::rateIndex));
    EXPECT_EQ(ui->filterGraph->getXParam(), crusher->getMidiParam(9));
    EXPECT_EQ(ui->filterGraph->getYParam(), crusher->getMidiParam(10));
    EXPECT_EQ(ui->waveGraph->getXParam(), crusher->getMidiParam(13));
    EXPECT_EQ(ui->waveGraph->getYParam(), crusher->getMidiParam(14));

    // The filter's gain control enabled: its bar left of the graph, cutoff and resonance halves.
    const auto f = ui->filterGraph->getBounds();
    ASSERT_TRUE(crusher->getMidiParam(11)->isEnabled());
    EXPECT_TRUE(ui->sliders[11]->isVisible());
    EXPECT_EQ(at(11), R(f.getX() - 15, f.getY(), 15, f.getHeight()));
    EXPECT_EQ(at(9), R(f.getX(), f.getBottom(), 80, 15));
    EXPECT_EQ(at(10), R(f.getX() + 80, f.getBottom(), 80, 15));
    const auto v = ui->waveGraph->getBounds();
    // The filter bars end at 27 + 160 + 15 = 202, so the wave starts at 206 and is 300 - 202 - 19
    // = 79 high. It ends at 285, with 15 pixels left for its own bars.
    EXPECT_EQ(v, R(435, at(9).getBottom() + 4, 161, 300 - at(9).getBottom() - 19));
    EXPECT_EQ(at(14), R(v.getX() - 15, v.getY(), 15, v.getHeight()));
    EXPECT_EQ(at(13), R(v.getX(), v.getBottom(), 53, 15));
    EXPECT_EQ(at(15), R(v.getX() + 53, v.getBottom(), 53, 15));
    // Thirds of 161 are rounded down separately: each bar is 53 wide, but the last one starts at
    // 107, two thirds, and not at 106.
    EXPECT_EQ(at(16), R(v.getX() + 107, v.getBottom(), 53, 15));

    // Without that control the resonance takes the bar and the cutoff the whole width.
    crusher->getMidiParam(11)->setEnabled(false);
    ui->resized();
    EXPECT_FALSE(ui->sliders[11]->isVisible());
    EXPECT_EQ(at(10), R(f.getX() - 15, f.getY(), 15, f.getHeight()));
    EXPECT_EQ(at(9), R(f.getX(), f.getBottom(), f.getWidth(), 15));
    crusher->getMidiParam(11)->setEnabled(true);
}

TEST_F(FilterEditors, CrusherBelowItsSizeShowsOnlyTheGoniometer)
{
    auto crusher = makePrepared<BitCrusherProcessor>(BitCrusherProcessor::typeId);
    auto ui = nativeEditorOf<BitCrusherUI>(*crusher);
    ASSERT_NE(ui, nullptr);
    // One pixel short in a single dimension is enough to switch the layout, so each is tried with
    // the other kept full.
    for (auto size : {juce::Point<int>(619, 300), juce::Point<int>(620, 299)})
    {
        SCOPED_TRACE(size.toString());
        // Each pass returns to the full layout, so the knob bounds recorded next are the ones a
        // smaller size must leave alone.
        ui->setSize(620, 300);
        const auto noiseKnob = ui->sliders[2]->getBounds();
        ui->setSize(size.x, size.y);
        EXPECT_EQ(ui->goniometer.getBounds(), R(0, 0, size.x, size.y));
        // The last child is drawn in front, so the goniometer covers the parts that keep their old
        // places.
        EXPECT_EQ(ui->getIndexOfChildComponent(&ui->goniometer), ui->getNumChildComponents() - 1);
        EXPECT_EQ(ui->sliders[2]->getBounds(), noiseKnob); // nothing else is placed
    }
}

TEST_F(FilterEditors, CrusherNoiseButtonKeptInStepBothWays)
{
    auto crusher = makePrepared<BitCrusherProcessor>(BitCrusherProcessor::typeId);
    auto ui = nativeEditorOf<BitCrusherUI>(*crusher);
    ASSERT_NE(ui, nullptr);
    show(*ui);
    deliver(*ui);
    auto* mode = crusher->getMidiParam(BitCrusherProcessor::noiseModeIndex);
    ASSERT_EQ(mode->getParamValue(), 1.0f);
    EXPECT_TRUE(ui->noiseButton.getToggleState());
    EXPECT_FALSE(ui->noiseButton.getWantsKeyboardFocus());

    const auto centre = ui->noiseButton.getBounds().getCentre().toFloat();
    Mouse::click(*ui, centre);
    EXPECT_FALSE(ui->noiseButton.getToggleState());
    EXPECT_EQ(mode->getParamValue(), 0.0f);
    EXPECT_EQ(shownShape(ui->noiseButton), BitCrusherUI::plusShape().toString());
    Mouse::click(*ui, centre);
    EXPECT_EQ(mode->getParamValue(), 1.0f);
    EXPECT_EQ(shownShape(ui->noiseButton), BitCrusherUI::crossShape().toString());

    // Changed elsewhere: the button follows at the next update.
    mode->setParamValue(0.0f);
    crusher->sendChangeMessage();
    deliver(*ui);
    EXPECT_FALSE(ui->noiseButton.getToggleState());
    mode->setParamValue(1.0f);
    crusher->sendChangeMessage();
    deliver(*ui);
    EXPECT_TRUE(ui->noiseButton.getToggleState());
}

TEST_F(FilterEditors, CrusherKnobLabelsFollowTheFilter)
{
    auto crusher = makePrepared<BitCrusherProcessor>(BitCrusherProcessor::typeId);
    auto ui = nativeEditorOf<BitCrusherUI>(*crusher);
    ASSERT_NE(ui, nullptr);
    // Before the first update: the editor's own short labels.
    const std::pair<int, const char*> own[] = {{4, "Rate Redux"}, {10, "Res"}, {9, "Freq"}, {11, "Gain"}, {14, "%"}, {13, "Freq"}, {15, "Skew"}, {16, "Phase"}};
    for (const auto& [index, text] : own)
        EXPECT_EQ(ui->sliders[index]->getName(), text) << index;
    show(*ui);
    deliver(*ui);
    auto& section = crusher->filter;
    // Parameters 2 to 5 of the filter section sit 7 places higher in the crusher and its sliders,
    // while the filter's own descriptions count from 0: k = 3 means slider 10 and description 1.
    for (int k = 2; k <= 5; ++k)
    {
        const auto name = section.getMidiParam(k)->getHostName();
        EXPECT_EQ(ui->sliders[k + 7]->getName(), name) << k;
        EXPECT_EQ(crusher->getMidiParam(k + 7)->getDisplayName(), name) << k;
        const auto tip = section.getFilter().getParamMeta(k - 2).tooltip;
        if (tip.isNotEmpty())
            EXPECT_EQ(ui->sliders[k + 7]->getTooltip(), tip) << k;
    }
}

TEST_F(FilterEditors, DelayLayoutAt880By400)
{
    auto delay = makePrepared<DelayProcessor>(DelayProcessor::typeId);
    ASSERT_NE(delay, nullptr);
    auto ui = nativeEditorOf<DelayUI>(*delay);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getBounds(), R(0, 0, 880, 400));
    ASSERT_EQ(ui->graphs.size(), 2);
    // Each tap is two columns of 207 wide, 414 in all. The second starts 5 pixels further on, at
    // 419, and ends at 833; 5 more give the first upright bar at 838.
    const int c = 207, r = 20;
    for (int t = 0; t < 2; ++t)
    {
        SCOPED_TRACE(t);
        const int x0 = t == 0 ? 0 : 419;
        // Nine sliders for each tap follow the first three: k = 4 on the second tap is slider 3 +
        // 9 + 4 = 16.
        auto at = [&](int k)
        { return ui->sliders[3 + 9 * t + k]->getBounds(); };
        EXPECT_EQ(at(0), R(x0, 0, c, r));
        EXPECT_EQ(at(1), R(x0 + c, 0, c, r));
        EXPECT_EQ(at(4), R(x0, r, c, r));
        EXPECT_EQ(at(2), R(x0 + c, r, c, r));
        EXPECT_EQ(ui->graphs[t]->getBounds(), R(x0, 40, 2 * c, 320)); // y 40 .. 360
        EXPECT_EQ(at(5), R(x0, 360, c, r));
        EXPECT_EQ(at(6), R(x0 + c, 360, c, r));
        EXPECT_EQ(at(7), R(x0, 380, c, r));
        EXPECT_EQ(at(8), R(x0 + c, 380, c, r));
        EXPECT_TRUE(at(3).isEmpty()); // the offset knob takes no space
        EXPECT_EQ(ui->graphs[t]->getXParam(), delay->getMidiParam(8 + 9 * t));
        EXPECT_EQ(ui->graphs[t]->getYParam(), delay->getMidiParam(9 + 9 * t));
    }
    EXPECT_EQ(ui->sliders[2]->getBounds(), R(838, 40, 20, 320));
    EXPECT_EQ(ui->sliders[1]->getBounds(), R(858, 40, 20, 320));
    EXPECT_TRUE(ui->sliders[0]->getBounds().isEmpty());

    // Too narrow or too low: the previous layout stays.
    for (auto size : {juce::Point<int>(99, 400), juce::Point<int>(880, 199)})
    {
        ui->setSize(size.x, size.y);
        EXPECT_EQ(ui->graphs[1]->getBounds(), R(419, 40, 414, 320));
    }
}

TEST_F(FilterEditors, DelayLabelsAndOneTapsRelabelling)
{
    struct Row
    {
        const char* host;
        const char* label;
    };
    // A lone tap number 1 or 2 at the end is dropped, and so is the LFO prefix. Time 12 keeps its
    // number though it ends in 2, and so does Sweep 3.
    const Row rows[] = {{"Gain 1", "Gain"}, {"Filter Shape 2", "Filter Shape"}, {"LFO Rate 1", "Rate"}, {"Wet", "Wet"}, {"Time 12", "Time 12"}, {"Sweep 3", "Sweep 3"}};
    for (const auto& row : rows)
        EXPECT_EQ(DelayUI::labelFor(row.host), row.label) << row.host;

    auto delay = makePrepared<DelayProcessor>(DelayProcessor::typeId);
    auto ui = nativeEditorOf<DelayUI>(*delay);
    ASSERT_NE(ui, nullptr);
    const char* expected[] = {"Wet", "Dry", "Gain", "Feedback", "Time", "Offset", "Pan", "Sweep", "Res", "Filter Gain", "Filter Shape"};
    for (int i = 1; i <= 11; ++i)
    {
        EXPECT_EQ(ui->sliders[i]->getName(), expected[i - 1]) << i;
        // From slider 3 on, the second tap repeats the names 9 places later, so slider 3 is
        // matched by 12. Sliders 1 and 2 belong to both taps and are simply compared again.
        EXPECT_EQ(ui->sliders[i + (i >= 3 ? 9 : 0)]->getName(), expected[i - 1]) << i;
    }

    show(*ui);
    deliver(*ui);
    // The four filter sliders of a tap, 8 to 11 or 17 to 20, with name and tooltip in one string,
    // so that a change of either counts.
    auto labels = [&](int tap)
    {
        juce::StringArray names;
        for (int k = 0; k < 4; ++k)
            names.add(ui->sliders[8 + 9 * tap + k]->getName() + "|" + ui->sliders[8 + 9 * tap + k]->getTooltip());
        return names;
    };
    // Taken after the first update, when the filters' names have replaced the editor's own;
    // otherwise that replacement would look like the relabelling tested below.
    const auto tap1Before = labels(0), tap2Before = labels(1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ui->sliders[8 + k]->getName(), delay->getTap(0)->getFilter().getParamMeta(k).name);

    // Another model on tap 1 only.
    auto* tap = delay->getTap(0);
    tap->setTopology(formantFilter);
    feedSine(*delay, 2);
    deliver(*ui);
    EXPECT_NE(labels(0), tap1Before);
    EXPECT_EQ(labels(1), tap2Before);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ui->sliders[8 + k]->getName(), tap->getFilter().getParamMeta(k).name) << k;
}
