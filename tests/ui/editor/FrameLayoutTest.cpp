/*
 * Checks how AP_Layout arranges a frame round an effect's component: its size, the places of its
 * toolbar items, which of them are shown or enabled, and its highlight. Each test builds a
 * FrameEffect, hands its native component to an AP_Layout, changes a toggle, a parameter or a
 * panel maker, and reads the result back. The makers for the strip and the panels are set on the
 * class, not on a frame, so they outlast a test case and are set or cleared explicitly where the
 * result depends on them. Periodic updates are run by calling timerCallback directly, which needs
 * no waiting.
 */
#include "EditorTestSupport.h"

using namespace ovlin::test;

namespace
{
class FrameLayoutTest : public EditorTest
{
};

// One row of inputs and expected geometry. The effect size is what the effect asks for, before the
// minimum of 300 x 200 is applied; effectY is the effect's top edge inside the frame.
struct GeometryCase
{
    int effectW, effectH;
    bool stripMaker, automationOn, favouritesOn;
    int frameW, frameH, effectY;
    const char* label;
};

// The frame is the raised effect size plus 8 in width and 29 in height, 25 of it above the effect:
// 200 x 100 becomes 300 x 200 and then 308 x 229. Favourites add 37 above the effect and the strip
// 154 below, so both together give 229 + 37 + 154 = 420.
TEST_F(FrameLayoutTest, FrameGeometryFollowsTheEffectTheSlotsAndTheStrip)
{
    const GeometryCase cases[] = {
        {200, 100, false, false, false, 308, 229, 25, "small effect raised to 300 x 200"},
        {200, 100, false, false, true, 308, 266, 62, "favourites push the effect down by 37"},
        {200, 100, true, true, false, 308, 383, 25, "a registered strip adds 154"},
        {200, 100, false, true, false, 308, 229, 25, "no strip maker: the toggle lays nothing out"},
        {200, 100, true, true, true, 308, 420, 62, "favourites and strip together"},
        {500, 300, false, false, false, 508, 329, 25, "a larger effect keeps its size"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The maker has to be in place before the frame is built. The other branch clears it, or
        // the maker of an earlier row would still apply.
        if (c.stripMaker)
            AP_Layout::setModStripMaker([](InternalPlugin*)
                                        { return std::make_unique<PlainStrip>(); });
        else
            AP_Layout::setModStripMaker({});
        FrameEffect effect(c.effectW, c.effectH);
        AP_Layout frame(effect.createNativeUI(), &effect);
        // The natural size is the effect's area alone, without toolbar, margins, favourites or
        // strip.
        EXPECT_EQ(frame.getNaturalSize(), juce::Point<int>(juce::jmax(300, c.effectW), juce::jmax(200, c.effectH)));
        if (c.automationOn)
            frame.getAutomationToggle().setToggleState(true, juce::sendNotificationSync);
        if (c.favouritesOn)
            frame.getFavouritesStar().setToggleState(true, juce::sendNotificationSync);
        // The toggles lay the frame out from their click callbacks; a state set by code does not.
        frame.resized();
        EXPECT_EQ(frame.getWidth(), c.frameW);
        EXPECT_EQ(frame.getHeight(), c.frameH);
        EXPECT_EQ(frame.getEffectComponent()->getY(), c.effectY);
        EXPECT_EQ(frame.getEffectComponent()->getX(), 4);
        EXPECT_EQ(frame.getFavourites().isVisible(), c.favouritesOn);
        // There is no strip to look at in the rows without a maker. Where it is shown, it starts 6
        // pixels below the effect: with the effect ending at 225 it covers 231 to 381 of a frame
        // 383 high.
        if (auto* strip = frame.getModStrip())
        {
            EXPECT_EQ(strip->isVisible(), c.automationOn);
            if (c.automationOn)
                EXPECT_EQ(strip->getBounds(), juce::Rectangle<int>(4, frame.getEffectComponent()->getBottom() + 6, c.frameW - 8, 150));
        }
        // The banner always covers the whole frame.
        EXPECT_EQ(frame.getNotification().getBounds(), frame.getLocalBounds());
    }
}

// The chooser is centred, (308 - 100) / 2 = 104, and the buttons round it keep fixed distances
// from it: previous 21 to its left, next at its right edge, then browse, save, refresh and star.
// The menu instead keeps to the right edge, at the width less 25: 283 and 775.
TEST_F(FrameLayoutTest, ToolbarChildrenSitWhereTheTableSaysAtBothWidths)
{
    // The narrowest frame is 308 wide (a 300-pixel effect and its margins).
    struct Case
    {
        int frameWidth;
        int chooser, prev, next, browse, save, refresh, star, menu;
    };
    for (const Case c : {Case{308, 104, 83, 204, 229, 250, 271, 300, 283}, Case{800, 350, 329, 450, 475, 496, 517, 546, 775}})
    {
        SCOPED_TRACE(c.frameWidth);
        // The frame adds 4 pixels on each side, so the effect is made 8 narrower than the frame
        // wanted.
        FrameEffect effect(c.frameWidth - 8, 200);
        AP_Layout frame(effect.createNativeUI(), &effect);
        ASSERT_EQ(frame.getWidth(), c.frameWidth);
        EXPECT_EQ(frame.getEnabledButton().getBounds(), juce::Rectangle<int>(4, 2, 21, 21));
        EXPECT_EQ(frame.getLiveButton().getBounds(), juce::Rectangle<int>(25, 2, 21, 21));
        EXPECT_EQ(frame.getAutomationToggle().getX(), 62);
        EXPECT_EQ(frame.getPresetChooser().getBounds(), juce::Rectangle<int>(c.chooser, 2, 100, 21));
        EXPECT_EQ(frame.getPrevButton().getX(), c.prev);
        EXPECT_EQ(frame.getNextButton().getX(), c.next);
        EXPECT_EQ(frame.getBrowseButton().getX(), c.browse);
        EXPECT_EQ(frame.getSaveButton().getX(), c.save);
        EXPECT_EQ(frame.getRefreshButton().getX(), c.refresh);
        EXPECT_EQ(frame.getFavouritesStar().getX(), c.star);
        EXPECT_EQ(frame.getMenuButton().getBounds(), juce::Rectangle<int>(c.menu, 2, 21, 21));

        // The meters join the toolbar items right of the automation toggle.
        frame.showAudioLevels(true, true);
        // Asking for the levels a second time must not add a second pair, hence the repeated call
        // and count below. The meters stand side by side: 91 + 7 = 98.
        ASSERT_EQ(frame.toolbarItems.size(), 2);
        EXPECT_EQ(frame.toolbarItems[0]->getBounds(), juce::Rectangle<int>(91, 2, 7, 20));
        EXPECT_EQ(frame.toolbarItems[1]->getX(), 98);
        frame.showAudioLevels(true, true);
        EXPECT_EQ(frame.toolbarItems.size(), 2);

        // The metronome takes 130 pixels left of the menu only while it is shown.
        frame.getMetronome().setVisible(true);
        frame.resized();
        // The metronome's right edge touches the menu, so it moves with the frame's width: x is
        // 153 at 308 and 645 at 800.
        EXPECT_EQ(frame.getMetronome().getBounds(), juce::Rectangle<int>(c.menu - 130, 2, 130, 21));
    }
}

TEST_F(FrameLayoutTest, HiddenToolbarKeepsEnabledLiveAutomationAndMenu)
{
    FrameEffect effect;
    AP_Layout frame(effect.createNativeUI(), &effect);
    frame.setToolbarVisible(false);
    // The element type is spelled out because pointers to different button classes would not
    // deduce to one list type.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&frame.getEnabledButton(), &frame.getLiveButton(), &frame.getAutomationToggle(), &frame.getMenuButton()})
        EXPECT_TRUE(c->isVisible()) << c->getName();
    for (juce::Component* c : std::initializer_list<juce::Component*>{&frame.getPresetChooser(), &frame.getNextButton(), &frame.getPrevButton(), &frame.getRefreshButton(),
                                                                      &frame.getBrowseButton(), &frame.getSaveButton(), &frame.getFavouritesStar()})
        EXPECT_FALSE(c->isVisible()) << c->getName();
    frame.setToolbarVisible(true);
    EXPECT_TRUE(frame.getPresetChooser().isVisible());

    frame.showRecMods(false);
    EXPECT_FALSE(frame.getAutomationToggle().isVisible());
    // Opening the strip by code works through the toggle's state even after showRecMods has hidden
    // the toggle.
    frame.setModBarVisible(true);
    EXPECT_TRUE(frame.getAutomationToggle().getToggleState());
}

TEST_F(FrameLayoutTest, BrowseAndSaveWaitForTheirPanelMakers)
{
    // The program's registration installs the library's makers; this test starts without them.
    AP_Layout::setPanelMaker(AP_Layout::Panel::presetSave, {});
    AP_Layout::setPanelMaker(AP_Layout::Panel::presetBrowser, {});
    FrameEffect effect;
    AP_Layout frame(effect.createNativeUI(), &effect);
    EXPECT_FALSE(frame.getBrowseButton().isEnabled());
    EXPECT_FALSE(frame.getSaveButton().isEnabled());
    // Refresh stays enabled and reaches the processor's hook.
    EXPECT_TRUE(frame.getRefreshButton().isEnabled());
    // triggerClick only posts the click, so the message loop has to run before the processor's
    // count is read.
    frame.getRefreshButton().triggerClick();
    pump(20);
    EXPECT_EQ(effect.refreshes, 1);

    // The maker arrives after the frame was built. The frame looks again on its timer, and each
    // button follows its own maker, so browse stays disabled.
    AP_Layout::setPanelMaker(AP_Layout::Panel::presetSave, [](InternalPlugin*)
                             { return std::make_unique<juce::Component>(); });
    frame.timerCallback();
    EXPECT_TRUE(frame.getSaveButton().isEnabled());
    EXPECT_FALSE(frame.getBrowseButton().isEnabled());
}

// Live wins over both a disabled effect and recording (state 2). Without live, a disabled effect
// gives 1 and recording on an enabled one gives 3; 0 is the plain state.
TEST_F(FrameLayoutTest, HighlightFollowsLiveEnabledAndRecording)
{
    FrameEffect effect;
    AP_Layout frame(effect.createNativeUI(), &effect);
    struct Case
    {
        float enabled, live;
        bool recording;
        int state;
    };
    for (const Case c : {Case{1, 0, false, 0}, Case{0, 0, false, 1}, Case{0, 1, false, 2}, Case{1, 1, true, 2}, Case{1, 0, true, 3}})
    {
        effect.enabledParam.setParamValue(c.enabled);
        effect.liveParam.setParamValue(c.live);
        effect.setRecordMods(c.recording);
        frame.timerCallback();
        EXPECT_EQ(frame.getHighlightState(), c.state) << c.enabled << " " << c.live << " " << c.recording;
    }
    effect.setRecordMods(false);
}
} // namespace
