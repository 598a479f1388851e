// The parameter editor panel and the level meter's gain slider.

#include "SliderTestSupport.h"
#include "framework/AudioNode.h"
#include "parameters/RecentMidiMessages.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/ParameterEditor.h"

namespace
{
using namespace ovlin::test;

class ParameterEditorPanel : public SliderTest
{
};

TEST_F(ParameterEditorPanel, ThumbsNarrowTheRangeOnlyUnderTheMouse)
{
    struct Case
    {
        // Thumb positions and expected ends are fractions of the full range; the checks multiply
        // them by 10 for the 0 to 10 parameter.
        double minThumb, maxThumb;
        float expectedStart, expectedEnd;
    };
    // Two thumbs on the same spot must still leave a range with some width. At 0.5 the end moves
    // up to 0.51, at the very top the start moves down to 0.99 instead, and at 0.05 the end goes
    // to 0.1. Thumbs that are apart are taken as they are.
    const Case cases[] = {
        {1.0, 1.0, 0.99f, 1.0f},
        {0.5, 0.5, 0.5f, 0.51f},
        {0.05, 0.05, 0.05f, 0.1f},
        {0.25, 0.75, 0.25f, 0.75f},
    };
    HostWindow host(500, 450);
    for (const auto& c : cases)
    {
        MidiParam p("Amount", {0.0f, 10.0f});
        ParameterEditor editor(&p);
        host.addAndMakeVisible(editor);
        editor.setTopLeftPosition(0, 0);
        auto& thumbs = editor.getRangeSlider();

        // Without a button down on the panel nothing changes.
        thumbs.setMinAndMaxValues(c.minThumb, c.maxThumb, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(p.getCurrentRange().start, 0.0f);
        EXPECT_FLOAT_EQ(p.getCurrentRange().end, 10.0f);

        // Held down on the slider, the thumbs move the range.
        thumbs.setMinAndMaxValues(0.0, 1.0, juce::dontSendNotification);
        Mouse::down(thumbs, {50.0f, 2.0f});
        // The thumbs already stood at these values from the first attempt, and a JUCE slider
        // notifies only when a value changes. That is why they were put back to 0 and 1 silently
        // before the press.
        thumbs.setMinAndMaxValues(c.minThumb, c.maxThumb, juce::sendNotificationSync);
        Mouse::up(thumbs, {50.0f, 2.0f});
        host.removeChildComponent(&editor);
        EXPECT_NEAR(p.getCurrentRange().start, c.expectedStart * 10.0f, 0.001f) << c.minThumb << " " << c.maxThumb;
        EXPECT_NEAR(p.getCurrentRange().end, c.expectedEnd * 10.0f, 0.001f) << c.minThumb << " " << c.maxThumb;
    }

    // Skewed: the thumbs sit where the parameter's own positions are.
    MidiParam skewed("Cutoff", {20.0f, 20000.0f, 0.0f, 0.3f});
    ASSERT_TRUE(skewed.setRange(100.0f, 5000.0f));
    ParameterEditor editor(&skewed);
    // With a skew of 0.3 a value's position is not its plain share of the range, so the expected
    // thumbs come from the parameter's own mapping.
    const auto& mapping = skewed.getNormalisableRange();
    EXPECT_NEAR(editor.getRangeSlider().getMinValue(), mapping.convertTo0to1(100.0f), 1e-6);
    EXPECT_NEAR(editor.getRangeSlider().getMaxValue(), mapping.convertTo0to1(5000.0f), 1e-6);
}

TEST_F(ParameterEditorPanel, LearnsControllersFromTheMonitorAndTogglesFineRows)
{
    HostWindow host(500, 450);
    MidiParam p("Amount", {0.0f, 1.0f});
    ParameterEditor editor(&p);
    host.addAndMakeVisible(editor);
    editor.setTopLeftPosition(0, 0);

    // The shared store that the monitor lists, so a message pushed here appears as if it had come
    // in.
    juce::SharedResourcePointer<RecentMidiMessages> recent;
    auto& monitor = editor.getMonitor();
    // Pushes the raw bytes, has the monitor reread the store, then clicks its top row, where the
    // newest message stands. Without the refresh the click could select an older message.
    const auto selectNewest = [&](const juce::MidiMessage& m)
    {
        recent->push(m.getRawData(), m.getRawDataSize());
        monitor.refresh();
        Mouse::click(monitor, {20.0f, 5.0f});
    };

    // A pitch wheel message can be selected, but learning it must add no mapping.
    selectNewest(juce::MidiMessage::pitchWheel(1, 9000));
    ASSERT_TRUE(monitor.getSelectedMessage().isPitchWheel());
    editor.getLearnButton().triggerClick();
    // triggerClick() only posts the click, so the loop has to run before the check; otherwise the
    // count would be 0 simply because nothing had happened yet.
    pump(20);
    EXPECT_EQ(p.getMappedMessages().size(), 0);

    selectNewest(juce::MidiMessage::controllerEvent(1, 20, 5));
    editor.getLearnButton().triggerClick();
    // The first mapping has to be there before the next message is selected, so that controller 20
    // gets index 0 and controller 21 index 1.
    ASSERT_TRUE(pumpUntil([&]
                          { return p.getMappedMessages().size() == 1; }));
    selectNewest(juce::MidiMessage::controllerEvent(1, 21, 5));
    editor.getLearnButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&]
                          { return p.getMappedMessages().size() == 2; }));

    // y = 30 is the second row; below the last row nothing happens.
    auto& list = editor.getMapList();
    Mouse::click(list, {20.0f, 30.0f});
    EXPECT_FALSE(p.getMappedMessages()[0]->isFine());
    EXPECT_TRUE(p.getMappedMessages()[1]->isFine());
    // With two mappings, y = 100 is below the last row, so both flags must keep the values from
    // the click before.
    Mouse::click(list, {20.0f, 100.0f});
    EXPECT_FALSE(p.getMappedMessages()[0]->isFine());
    EXPECT_TRUE(p.getMappedMessages()[1]->isFine());
    host.removeChildComponent(&editor);
}

TEST_F(ParameterEditorPanel, HidesItselfWhenTheParameterGoes)
{
    auto p = std::make_unique<MidiParam>("Gone", juce::NormalisableRange<float>(0.0f, 1.0f));
    ParameterEditor editor(p.get());
    // Made visible explicitly, because a JUCE component starts out invisible and the wait below
    // would then succeed at once.
    editor.setVisible(true);
    p.reset();
    EXPECT_TRUE(pumpUntil([&]
                          { return !editor.isVisible(); }));
    // With the parameter gone, both calls must simply return; the test passes if they do.
    editor.rangeChanged();
    editor.learnSelected();
}

TEST_F(ParameterEditorPanel, LevelMeterCarriesAGainSliderOnTheVolume)
{
    AudioNode node("Out");
    AudioLevelIndicator meter(&node, "Output");
    auto* slider = meter.getSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->getMidiParam(), &node.volumeParam);
    EXPECT_EQ(slider->style, 1);
    EXPECT_EQ(slider->getName(), "Output");
    EXPECT_FLOAT_EQ(meter.getRangeMinimum(), -80.0f);
    EXPECT_FLOAT_EQ(meter.getRangeMaximum(), 6.0f);
    // The default is 0 dB, which lies (0 + 80) / (6 + 80), about 0.93, along the range.
    EXPECT_NEAR(node.volumeParam.getDefaultValue(), 80.0f / 86.0f, 1e-6f);

    struct Case
    {
        int w, h;
        bool shown;
        bool visible;
    };
    // The slider shows only when it is asked for and the meter is more than 10 wide and more than
    // 30 high: 11 x 31 is enough, 10 x 100 and 40 x 30 are not.
    const Case cases[] = {{40, 100, true, true}, {10, 100, true, false}, {40, 30, true, false}, {11, 31, true, true}, {40, 100, false, false}};
    for (const auto& c : cases)
    {
        meter.setSize(c.w, c.h);
        meter.setSliderVisible(c.shown);
        EXPECT_EQ(meter.getSlider()->isVisible(), c.visible) << c.w << "x" << c.h << " " << c.shown;
        // The slider covers the whole meter even while it is hidden.
        EXPECT_EQ(meter.getSlider()->getBounds(), meter.getLocalBounds());
    }

    // A new node gives a new slider; an unnamed meter takes the parameter's name.
    AudioNode other("In");
    // A meter without a node has no slider to control a volume with; it gets one, and its name,
    // once a node is set.
    AudioLevelIndicator unnamed(nullptr, "");
    EXPECT_EQ(unnamed.getSlider(), nullptr);
    unnamed.setAudioNode(&other);
    ASSERT_NE(unnamed.getSlider(), nullptr);
    EXPECT_EQ(unnamed.getName(), other.volumeParam.getName(10));

    // Dragging the meter's slider sets the gain absolutely along its height.
    meter.setSliderVisible(true);
    meter.setSize(40, 100);
    HostWindow host;
    host.addAndMakeVisible(meter);
    // The top of the slider is 1 and the bottom 0, so a click at y = 25 of 100 gives 1 - 0.25 =
    // 0.75, whatever the value was before.
    Mouse::click(*meter.getSlider(), {20.0f, 25.0f});
    EXPECT_NEAR(node.volumeParam.getValue(), 0.75f, 0.01f);
    host.removeChildComponent(&meter);
}
} // namespace
