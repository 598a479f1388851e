// The frame's widgets look at the processor and the transport from the window's vertical blank
// at their own intervals, from a shared timer without a window, and the beat display repaints
// only when the cells it shows change.

#include "EditorTestSupport.h"
#include "ui/look/SharedTicks.h"

using namespace ovlin::test;
using ovlin::look::Ticks;

namespace
{
class FrameTicksTest : public EditorTest
{
protected:
    CustomPlayHead& transport() { return sharedData().getPlayHead(); }
};

// Counts its own paints; the beat display inside it is transparent, so each repaint of the
// display paints the holder there too.
struct PaintCounter : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::black);
    }
    int paints = 0;
};
} // namespace

TEST_F(FrameTicksTest, BannerStepsTenTimesASecondWithAndWithoutAWindow)
{
    FrameEffect effect;
    effect.setStatusMessage("Busy");
    struct Case
    {
        bool inWindow;
    };
    for (const Case c : {Case{false}, Case{true}})
    {
        SCOPED_TRACE(c.inWindow);
        juce::Component holder;
        holder.setSize(300, 150);
        NotificationScreen banner(&effect);
        holder.addChildComponent(banner);
        banner.setBounds(holder.getLocalBounds());
        std::unique_ptr<HostWindow> window;
        if (c.inWindow)
        {
            window = std::make_unique<HostWindow>(300, 150);
            window->addAndMakeVisible(holder);
        }
        EXPECT_EQ(banner.getTicks().isFollowingBlanks(), c.inWindow);
        EXPECT_EQ(banner.getTicks().getIntervalMs(), NotificationScreen::timerIntervalMs);
        const int before = banner.getStepCount();
        pump(1000);
        EXPECT_NEAR(banner.getStepCount() - before, 10, 2);
        if (window != nullptr)
            window->removeAllChildren();
    }
}

TEST_F(FrameTicksTest, AFrameInAWindowTicksOnlyFromItsBlanks)
{
    // Every periodic look of the frame and its widgets (the sliders' ticks among them) rides on
    // the window's blank: no shared timer runs while the frame is on the screen.
    FrameEffect effect;
    auto editor = openEditor(effect);
    ASSERT_NE(editor, nullptr);
    show(*editor);
    auto& frame = editor->getFrame();
    EXPECT_TRUE(frame.getTicks().isFollowingBlanks());
    EXPECT_TRUE(frame.getNotification().getTicks().isFollowingBlanks());
    EXPECT_TRUE(frame.getMetronome().getTicks().isFollowingBlanks());
    EXPECT_TRUE(frame.getMetronome().getDisplay().getTicks().isFollowingBlanks());
    EXPECT_EQ(Ticks::countRunningTimers(), 0);
    EXPECT_GE(Ticks::countAt(AP_Layout::timerIntervalMs), 2);

    // The frame still follows the processor at its interval: a bypass shows within two ticks.
    const int paints = frame.getPaintCount();
    effect.enabledParam.setParamValue(0.0f);
    EXPECT_TRUE(pumpUntil([&]
                          { return frame.getPaintCount() > paints; },
                          2 * AP_Layout::timerIntervalMs + 50));
    effect.enabledParam.setParamValue(1.0f);
    pump(2 * AP_Layout::timerIntervalMs);
    editor->removeFromDesktop();
}

TEST_F(FrameTicksTest, BeatDisplayRepaintsOnlyWhenItsCellsChange)
{
    HostWindow window(200, 40);
    PaintCounter holder;
    holder.setBounds(0, 0, 200, 40);
    window.addAndMakeVisible(holder);
    MetronomeDisplay display;
    display.setBounds(10, 10, 100, 15);
    holder.addAndMakeVisible(display);
    transport().setTimeSignature(4, 4);
    pump(200);

    struct Step
    {
        const char* label;
        int numerator; // 0: the transport stays as it is
        bool expectRepaint;
    };
    const Step steps[] = {
        {"still", 0, false},
        {"three beats a bar", 3, true},
        {"still again", 0, false},
        {"four beats a bar", 4, true},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.label);
        if (step.numerator > 0)
            transport().setTimeSignature(step.numerator, 4);
        const int asked = display.getTickRepaints(), painted = holder.paints;
        // Six ticks.
        pump(6 * MetronomeDisplay::repaintIntervalMs);
        EXPECT_EQ(display.getTickRepaints() - asked, step.expectRepaint ? 1 : 0);
        if (step.expectRepaint)
            EXPECT_GT(holder.paints, painted);
        else
            EXPECT_EQ(holder.paints, painted);
    }
    transport().setTimeSignature(CustomPlayHead::defaultBeatsPerMeasure, 4);
}
