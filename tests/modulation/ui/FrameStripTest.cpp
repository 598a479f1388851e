#include "ModUITestSupport.h"

#include "modulation/ui/ModulationUI.h"
#include "ui/editor/AP_Layout.h"

using namespace ovlin::test;

namespace
{
// The frame asks the registered maker for its strip: with the program's registration that is the
// real ModRow, laid out under the effect while "Automation & Mods" is on.
TEST_F(StripTest, FrameShowsAndHidesTheRealStripUnderTheEffect)
{
    registerModulationUI();
    auto* effectPanel = new juce::Component();
    effectPanel->setSize(500, 300);
    AP_Layout frame(effectPanel, &processor);
    frame.resized();
    frame.setTopLeftPosition(60, 60);
    frame.setVisible(true);
    frame.addToDesktop(0);
    pump(30);

    const struct
    {
        bool on;
        int frameH;
    } steps[] = {{true, 329 + 154}, {false, 329}, {true, 329 + 154}};
    for (const auto& step : steps)
    {
        Mouse::click(frame.getAutomationToggle(), StripWindow::centreOf(frame.getAutomationToggle()));
        pump(20);
        ASSERT_EQ(frame.getAutomationToggle().getToggleState(), step.on);
        auto* strip = dynamic_cast<ModRow*>(frame.getModStrip());
        ASSERT_NE(strip, nullptr) << "the frame's strip is the modulation strip";
        EXPECT_EQ(strip->isVisible(), step.on);
        EXPECT_EQ(frame.getHeight(), step.frameH);
        if (step.on)
            EXPECT_EQ(strip->getBounds(), juce::Rectangle<int>(4, frame.getEffectComponent()->getBottom() + 6, frame.getWidth() - 8, 150));
    }
}
} // namespace
