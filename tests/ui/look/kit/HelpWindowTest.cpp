/*
 * Exercises the two help displays of the kit in a real host window: the panel that shows the
 * tooltip of the focused component, and the popup that follows a slider's value. Both depend on
 * the message loop, so the tests trigger a change, pump events until it shows, and then check
 * text, position and pixels.
 */
#include "KitTestSupport.h"
#include "ui/look/kit/HelpWindow.h"

namespace
{
using namespace ovlin::test;

struct Focusable : juce::Component, juce::SettableTooltipClient
{
    explicit Focusable(const juce::String& tip)
    {
        setTooltip(tip);
        setWantsKeyboardFocus(true);
    }
};

// Counts paints so that a test can wait for the panel to react even when its text is meant to stay
// the same.
struct CountingHelp : HelpWindow
{
    void paint(juce::Graphics& g) override
    {
        ++paints;
        HelpWindow::paint(g);
    }
    int paints = 0;
};

class Help : public KitTest
{
};

TEST_F(Help, ShowsTheTooltipOfTheFocusedComponentAndKeepsItForOnesWithout)
{
    HostWindow host(400, 300);
    // Without focus on the window no child can take the keyboard focus, so the rest of the test
    // would be meaningless.
    ASSERT_TRUE(host.focus());
    CountingHelp help;
    help.setBounds(0, 100, 300, 100);
    Focusable cutoff("Cutoff frequency of the band"), silent("");
    cutoff.setBounds(10, 10, 50, 20);
    silent.setBounds(70, 10, 50, 20);
    for (juce::Component* c : {(juce::Component*) &help, (juce::Component*) &cutoff, (juce::Component*) &silent})
        host.addAndMakeVisible(c);

    cutoff.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&help]
                          { return help.getText().isNotEmpty(); }));
    EXPECT_EQ(help.getText(), "Cutoff frequency of the band");

    // Lets repaints caused by the first focus change run out, so that a rise above paintsBefore
    // comes after the second one.
    pump(100);
    const int paintsBefore = help.paints;
    silent.grabKeyboardFocus();
    EXPECT_TRUE(pumpUntil([&]
                          { return help.paints > paintsBefore; }));
    EXPECT_EQ(help.getText(), "Cutoff frequency of the band");

    // The text in the panel's text colour on its background, from x = 10.
    const auto image = help.createComponentSnapshot(help.getLocalBounds());
    // The point (5, 50) lies left of the text's start and below its line, so it is plain
    // background and can serve as the reference for counting text pixels.
    EXPECT_TRUE(coloursNear(image.getPixelAt(5, 50), look->findColour(StyleSheet::backgroundColourId), 2));
    int textPixels = 0;
    for (int y = 5; y < 25; ++y)
        for (int x = 10; x < 200; ++x)
            textPixels += image.getPixelAt(x, y) != image.getPixelAt(5, 50) ? 1 : 0;
    EXPECT_GT(textPixels, 50);
}

TEST_F(Help, TooltipShowsNameAndValueFourPixelsBelowTheSliderAndFades)
{
    HostWindow host(400, 300);
    juce::Slider slider;
    slider.setName("Cutoff");
    slider.setRange(0.0, 1.0);
    slider.setBounds(20, 30, 150, 40);
    host.addAndMakeVisible(slider);
    Tooltip tip;
    // The popup is driven purely as a slider listener; synchronous notification below means it has
    // reacted by the time setValue returns.
    slider.addListener(&tip);

    tip.enabled = false;
    slider.setValue(0.25, juce::sendNotificationSync);
    EXPECT_TRUE(tip.getText().isEmpty());
    EXPECT_FALSE(tip.isOnDesktop());

    tip.enabled = true;
    slider.setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(tip.getText(), "Cutoff: 0.50");
    EXPECT_EQ(tip.getWidth(), 200);
    EXPECT_EQ(tip.getHeight(), 50);
    // The popup is compared in screen coordinates, because it is a desktop window and not a child
    // of the host.
    const auto sliderOnScreen = slider.getScreenBounds();
    EXPECT_EQ(tip.getScreenPosition(), juce::Point<int>(sliderOnScreen.getX(), sliderOnScreen.getBottom() + 4));
    EXPECT_TRUE(juce::Desktop::getInstance().getAnimator().isAnimating(&tip));

    // A frame of gold on dark blue.
    const auto image = tip.createComponentSnapshot(tip.getLocalBounds());
    EXPECT_EQ(image.getPixelAt(0, 0), juce::Colours::darkblue);
    EXPECT_EQ(image.getPixelAt(2, 25), juce::Colours::gold);

    EXPECT_TRUE(pumpUntil([&tip]
                          { return !juce::Desktop::getInstance().getAnimator().isAnimating(&tip); },
                          4000));
    // The popup is declared after the slider and is destroyed first, so it must unregister or the
    // slider would keep a pointer to a dead listener.
    slider.removeListener(&tip);
}
} // namespace
