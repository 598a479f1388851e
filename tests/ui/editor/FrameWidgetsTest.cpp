/*
 * Exercises the small widgets of the editor frame one at a time: the metronome with its tempo
 * field and beat cells, the busy banner, the row of favourite presets and the about box. Widgets
 * that depend on time either have their clock replaced or their timerCallback called directly, and
 * the message loop is pumped only where real ticks or posted messages matter. The transport is
 * shared program state, so tests that change its tempo put 120 back. The preset tests work on real
 * files in the effect's user preset folder, wait for the effect to be idle after each save or
 * load, and empty the folder before and after.
 */
#include "EditorTestSupport.h"
#include "common/PictureChecks.h"
#include "ui/editor/AboutBox.h"

using namespace ovlin::test;

namespace
{
class FrameWidgetsTest : public EditorTest
{
protected:
    // Belongs to the shared data and not to the fixture, so a tempo left here would reach later
    // tests.
    CustomPlayHead& transport() { return sharedData().getPlayHead(); }
};

//==================================================================================================
TEST_F(FrameWidgetsTest, TapTempoTakesTheGapBetweenTwoTapsAndATapExpires)
{
    HostWindow window(200, 40);
    MetronomeWidget metronome;
    window.addAndMakeVisible(metronome);
    metronome.setBounds(10, 10, 130, 21);
    double now = 10000.0;
    // The widget reads this variable as its time, so the gap between two taps is exact and does
    // not depend on how fast the test runs.
    metronome.clock = [&now]
    { return now; };
    // Clicks go through the window, so the button's position is shifted by the metronome's own
    // offset of (10, 10).
    auto tap = [&]
    { Mouse::click(window, metronome.getTapButton().getBounds().getCentre().toFloat() + juce::Point<float>(10.0f, 10.0f)); };

    struct Case
    {
        double gapMs;
        double expectBpm;
    };
    // The tempo is 60000 divided by the gap: 500 ms give 120 and 1500 ms give 40. A gap of 100 ms
    // would give 600 and is limited to 300.
    for (const Case c : {Case{500.0, 120.0}, Case{100.0, 300.0}, Case{1500.0, 40.0}})
    {
        // A tempo none of the cases expects, so that a tap without effect cannot pass.
        transport().setBpm(77.0);
        tap();
        ASSERT_TRUE(metronome.isTapPending());
        now += c.gapMs;
        tap();
        // The second tap closes the pair, which is why the next case can begin with a fresh first
        // tap.
        EXPECT_FALSE(metronome.isTapPending());
        EXPECT_DOUBLE_EQ(transport().getBpm(), c.expectBpm) << c.gapMs;
    }

    // 4 s apart: the first tap lapses after 2 s, so the second starts a new pair.
    transport().setBpm(77.0);
    tap();
    now += 2001.0;
    // The fake clock has passed the limit, but the widget notices only on a tick of its own, which
    // needs the real message loop.
    ASSERT_TRUE(pumpUntil([&]
                          { return !metronome.isTapPending(); },
                          500));
    // Together with the 2001 ms before, the taps are 4000 ms apart. Had the first not lapsed, this
    // pair would set a tempo; instead the tap only opens a new pair and 77 stays.
    now += 1999.0;
    tap();
    EXPECT_TRUE(metronome.isTapPending());
    EXPECT_DOUBLE_EQ(transport().getBpm(), 77.0);
    transport().setBpm(120.0);
}

TEST_F(FrameWidgetsTest, TypedTempoIsLimitedAndTheFieldFollowsTheTransport)
{
    MetronomeWidget metronome;
    EXPECT_EQ(metronome.getTempoField().getText(), "120");
    struct Case
    {
        const char* text;
        double bpm;
    };
    // Typed values are kept within 20 to 300. Text without a number and NaN end at the lower
    // limit, and numbers too large for a double end at the limit on their side.
    for (const Case c : {Case{"150", 150.0}, Case{"10", 20.0}, Case{"abc", 20.0}, Case{"-5", 20.0}, Case{"1e400", 300.0}, Case{"-1e400", 20.0}, Case{"nan", 20.0}, Case{"999", 300.0}})
    {
        // The synchronous notification runs the field's handler inside this call, so the transport
        // can be read on the next line.
        metronome.getTempoField().setText(c.text, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ(transport().getBpm(), c.bpm) << c.text;
    }
    transport().setBpm(133.7);
    metronome.timerCallback();
    // The field drops the fraction and does not round: 133.7 shows as 133.
    EXPECT_EQ(metronome.getTempoField().getText(), "133");
    transport().setBpm(120.0);
}

// For a valid position the count is the whole beat modulo the numerator, plus one, so the current
// beat is lit as well: 3.99 is beat 3, and 3 mod 4 + 1 = 4. The positions are built by hand and
// passed to the static function, without a transport or a component.
TEST_F(FrameWidgetsTest, BeatCellsLightUpToTheBeatWithinTheBar)
{
    struct Case
    {
        int numerator;
        juce::Optional<double> ppq;
        double bpm;
        int cells;
    };
    const Case cases[] = {
        {3, 7.5, 120.0, 2},  // 7 mod 3 = 1: cells 0 and 1
        {4, 1.0, 120.0, 2},  // beat 2 of 4
        {4, 3.99, 120.0, 4}, // the last beat
        {4, {}, 120.0, 1},   // no position: the first beat
        {4, -1.5, 120.0, 0}, // negative beat: nothing
        {4, 2.0, 0.0, 0},    // a tempo of 0: nothing
        {0, 2.0, 120.0, 0},  // no numerator: nothing
    };
    for (const auto& c : cases)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setTimeSignature(juce::AudioPlayHead::TimeSignature{c.numerator, 4});
        p.setPpqPosition(c.ppq);
        p.setBpm(c.bpm);
        // The fallback of -99 serves only the failure message, for the row without a position.
        EXPECT_EQ(MetronomeDisplay::litCells(p), c.cells) << c.numerator << " " << c.ppq.orFallback(-99.0);
    }
}

//==================================================================================================
TEST_F(FrameWidgetsTest, BannerShowsWhatTheProcessorIsBusyWith)
{
    FrameEffect effect;
    juce::Component parent;
    parent.setSize(300, 150);
    NotificationScreen banner(&effect);
    parent.addChildComponent(banner);
    banner.setBounds(parent.getLocalBounds());
    // Both start as true so that a false can only come from the banner. It lies over the whole
    // frame, and clicks must reach the widgets beneath it.
    bool self = true, children = true;
    banner.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);

    struct Case
    {
        bool loading, saving, uploading, downloading;
        const char* status;
        bool visible;
        const char* text; // after the dots
    };
    // A status message or loading makes the banner visible; the flags then decide its text. With
    // "Busy" set, an upload or a save replaces the message by its own word, and only without such
    // a flag is the message itself shown.
    const Case cases[] = {
        {false, false, false, false, "", false, ""},
        {true, false, false, false, "", true, ""},             // visible but empty while loading
        {false, false, true, false, "", false, " Uploading "}, // an upload alone stays hidden
        {false, false, true, false, "Busy", true, " Uploading "},
        {false, true, false, false, "Busy", true, " Saving "},
        {false, false, false, false, "Busy", true, " Busy "},
        {false, false, false, true, "Busy", true, ""}, // a download draws nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String((int) c.loading) + juce::String((int) c.saving) + juce::String((int) c.uploading) + juce::String((int) c.downloading) + c.status);
        effect.setLoadingForTest(c.loading);
        effect.setSavingForTest(c.saving);
        effect.uploading = c.uploading;
        effect.downloading = c.downloading;
        effect.setStatusMessage(c.status);
        // The banner looks at the processor only on its tick, so the flags set above take effect
        // here.
        banner.timerCallback();
        EXPECT_EQ(banner.isVisible(), c.visible);
        const auto text = banner.getMessageText();
        if (juce::String(c.text).isEmpty())
            EXPECT_TRUE(text.isEmpty()) << text;
        else
            EXPECT_TRUE(text.contains(c.text) && text.startsWith(".") && text.endsWith(".")) << text;
    }
    // The flags are cleared so that the dots below are counted in front of the plain message.
    effect.setLoadingForTest(false);
    effect.setSavingForTest(false);
    effect.uploading = effect.downloading = false;

    // The dots run through 1, 2, 3 and 4, one step per timer tick.
    effect.setStatusMessage("Busy");
    juce::Array<int> dots;
    for (int i = 0; i < 5; ++i)
    {
        // The dots stand before the first space, so the length up to it is their number.
        dots.add(banner.getMessageText().upToFirstOccurrenceOf(" ", false, false).length());
        banner.timerCallback();
    }
    // The rows above leave the count at an arbitrary step, so the sequence is worked out from the
    // first reading. Starting at 3 it is 3, 4, 1, 2 and 3 again.
    const juce::Array<int> expectedDots{dots[0], dots[0] % 4 + 1, (dots[0] + 1) % 4 + 1, (dots[0] + 2) % 4 + 1, dots[0]};
    EXPECT_EQ(dots, expectedDots);

    // The box is half the parent's size and centred, with halves cut off: 150 x 75 at (75, 37). In
    // a large parent it stops growing at 210 x 90.
    EXPECT_EQ(NotificationScreen::getBoxBounds(300, 150), juce::Rectangle<int>(75, 37, 150, 75));
    EXPECT_EQ(NotificationScreen::getBoxBounds(1000, 800).getWidth(), 210);
    EXPECT_EQ(NotificationScreen::getBoxBounds(1000, 800).getHeight(), 90);
}

// Here the steps come from real ticks in a window, unlike the test above that calls the callback
// itself. The message is 10,200 characters long, far more than the box can hold.
TEST_F(FrameWidgetsTest, BannerAnimatesTenStepsASecondAndDrawsAnyMessage)
{
    FrameEffect effect;
    HostWindow window(300, 150);
    NotificationScreen banner(&effect);
    // Added without being made visible, because the banner decides that itself from the
    // processor's state.
    window.addChildComponent(banner);
    banner.setBounds(window.getLocalBounds());
    effect.setStatusMessage(juce::String::repeatedString("very long status ", 600));
    effect.setProgress(40.0f);
    const int before = banner.getStepCount();
    pump(1000);
    EXPECT_NEAR(banner.getStepCount() - before, 10, 3);
    // Painted shortened, with the progress bar, without trouble.
    const auto image = banner.createComponentSnapshot(banner.getLocalBounds());
    EXPECT_TRUE(image.isValid());

    // Progress is kept within 0 to 100 and NaN becomes 0, so the bar's width is computed from a
    // finite number. A value in range comes back unchanged.
    for (const auto& [in, out] : {std::pair<float, float>{150.0f, 100.0f}, {-3.0f, 0.0f}, {std::nanf(""), 0.0f}, {55.5f, 55.5f}})
    {
        effect.setProgress(in);
        EXPECT_EQ(effect.getProgress(), out);
    }
}

TEST_F(FrameWidgetsTest, BannerOfAGoneProcessorDoesNothing)
{
    auto effect = std::make_unique<FrameEffect>();
    effect->setStatusMessage("Busy");
    juce::Component parent;
    parent.setSize(300, 150);
    NotificationScreen banner(effect.get());
    parent.addChildComponent(banner);
    banner.timerCallback();
    // Shows that the banner was active while the processor lived, so the silence checked below is
    // due to its going.
    EXPECT_TRUE(banner.isVisible());
    effect.reset();
    const int steps = banner.getStepCount();
    banner.timerCallback();
    // The callback has to return before it counts a step. Text and painting below are called
    // directly as well, since each of them would otherwise reach into the deleted processor.
    EXPECT_EQ(banner.getStepCount(), steps);
    EXPECT_TRUE(banner.getMessageText().isEmpty());
    juce::Image image(juce::Image::ARGB, 300, 150, true);
    juce::Graphics g(image);
    banner.paint(g);
}

//==================================================================================================
TEST_F(FrameWidgetsTest, FavouriteSlotsCountFollowsTheWidth)
{
    struct Case
    {
        int width, slots;
    };
    for (const Case c : {Case{350, 4}, Case{399, 4}, Case{400, 4}, Case{650, 6}, Case{999, 9}, Case{1000, 10}, Case{2400, 10}})
    {
        EXPECT_EQ(PresetQuickLaunch::shownSlots(c.width), c.slots) << c.width;
        FrameEffect effect;
        PresetQuickLaunch strip(&effect);
        strip.setSize(c.width, 35);
        // The strip keeps a button for every slot and hides those that do not fit, so the visible
        // ones are counted.
        int visible = 0;
        for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
            visible += strip.getButton(i).isVisible() ? 1 : 0;
        EXPECT_EQ(visible, c.slots);
        // The shown slots share the width inside the margins in whole pixels: at 650 it is 642 / 6
        // = 107.
        EXPECT_EQ(strip.getButton(0).getBounds(), juce::Rectangle<int>(4, 4, (c.width - 8) / c.slots, 27));
    }
}

// A click on an empty slot stores the current preset, a click on a filled one loads it, and a
// click near its right end empties it. The strip keeps these changes in its buttons and writes
// them to the effect's settings when it is destroyed, so the inner block ends before the settings
// are compared.
TEST_F(FrameWidgetsTest, FavouriteSlotsStoreLoadEmptyAndAreWrittenOnClose)
{
    FrameEffect effect;
    effect.getUserPresetFolder().deleteRecursively();
    for (const char* name : {"Alpha", "Beta"})
    {
        ASSERT_TRUE(effect.savePresetNamed(name));
        // Saving goes on after the call returns; the next save or load must not start before it is
        // done.
        ASSERT_TRUE(effect.waitIdle());
    }
    // Damaged favourites: refused names stay listed and load nothing.
    effect.setFavorite(2, "../x");
    effect.setFavorite(3, juce::String::repeatedString("n", 10000));
    ASSERT_TRUE(effect.loadPreset("Alpha", true));
    ASSERT_TRUE(effect.waitIdle());
    {
        HostWindow window(420, 60);
        PresetQuickLaunch strip(&effect);
        window.addAndMakeVisible(strip);
        strip.setBounds(10, 10, 400, 35);
        // A click 5 pixels from the right edge falls within the part that empties a slot, and the
        // centre lies outside it since the slots are 98 pixels wide here. The strip's position is
        // added because the click is sent to the window.
        auto clickSlot = [&](int slot, bool atRightEnd)
        {
            auto& b = strip.getButton(slot);
            const auto at = atRightEnd ? juce::Point<float>((float) b.getRight() - 5.0f, (float) b.getBounds().getCentreY())
                                       : b.getBounds().getCentre().toFloat();
            Mouse::click(window, at + strip.getPosition().toFloat());
            EXPECT_TRUE(effect.waitIdle());
        };
        clickSlot(0, false);
        EXPECT_EQ(strip.getButton(0).presetName, "Alpha") << "an empty slot stores the loaded preset";
        // Loaded past the strip, so that slot 1 stores a different preset from slot 0 and a later
        // load of Alpha can be seen.
        ASSERT_TRUE(effect.loadPreset("Beta", true));
        ASSERT_TRUE(effect.waitIdle());
        clickSlot(1, false);
        EXPECT_EQ(strip.getButton(1).presetName, "Beta");
        clickSlot(0, false);
        EXPECT_EQ(effect.getCurrentPresetName(), "Alpha") << "a filled slot loads its preset";
        clickSlot(1, true);
        EXPECT_TRUE(strip.getButton(1).presetName.isEmpty()) << "the right 25 pixels empty a slot";
        EXPECT_EQ(effect.getCurrentPresetName(), "Alpha") << "without loading";
        for (int slot : {2, 3})
        {
            // These hold the damaged names from above. A refused load must leave both the current
            // preset and the slot's name as they were.
            clickSlot(slot, false);
            EXPECT_EQ(effect.getCurrentPresetName(), "Alpha");
            EXPECT_FALSE(strip.getButton(slot).presetName.isEmpty());
        }
        // Nothing reaches the settings before the strip goes.
        EXPECT_EQ(effect.getFavorite(1), "");
        strip.getButton(1).presetName = "Beta";
        // At 400 pixels only four slots are shown, so this one is hidden. It must be written like
        // the others, or a narrow window would lose favourites.
        strip.getButton(9).presetName = "Beta";
    }
    EXPECT_EQ(effect.getFavorite(0), "Alpha");
    EXPECT_EQ(effect.getFavorite(1), "Beta");
    EXPECT_EQ(effect.getFavorite(9), "Beta");
    auto s = settings();
    // Empty slots are written too, so that an emptied slot replaces whatever name was stored
    // before.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(s.hasProperty("favorite" + juce::String(i))) << i;
    EXPECT_EQ(s["favorite4"].toString(), "");
    // An index outside the ten slots reads as an empty name.
    EXPECT_EQ(effect.getFavorite(-1), "");
    EXPECT_EQ(effect.getFavorite(42), "");
    effect.getUserPresetFolder().deleteRecursively();
}

// Counts the repaints a component asks for: JUCE hands every repaint of a component with a
// cached image to that image.
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter(juce::Component& c) : owner(c) {}
    // With a cached image set, JUCE leaves the painting to it, so the component has to be drawn
    // from here to stay visible.
    void paint(juce::Graphics& g) override { owner.paintEntireComponent(g, true); }
    bool invalidateAll() override
    {
        ++repaints;
        // Returning true lets the repaint go on to the parent and the window; false would end it
        // here.
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++repaints;
        return true;
    }
    void releaseResources() override {}
    // The component owns this object, so the reference cannot outlive it.
    juce::Component& owner;
    int repaints = 0;
};

// A preset loaded from anywhere (here as the preset chooser loads it) moves the accent from the
// slot of the old preset to the slot of the new one: both are drawn again.
TEST_F(FrameWidgetsTest, FavouriteSlotsRedrawTheirAccentWhenTheCurrentPresetChanges)
{
    FrameEffect effect;
    effect.getUserPresetFolder().deleteRecursively();
    for (const char* name : {"Alpha", "Beta"})
    {
        ASSERT_TRUE(effect.savePresetNamed(name));
        ASSERT_TRUE(effect.waitIdle());
    }
    ASSERT_TRUE(effect.loadPreset("Alpha", true));
    ASSERT_TRUE(effect.waitIdle());

    HostWindow window(420, 60);
    PresetQuickLaunch strip(&effect);
    window.addAndMakeVisible(strip);
    strip.setBounds(10, 10, 400, 35);
    // The names are set directly, which avoids loading presets through clicks and leaves Alpha as
    // the current one.
    strip.getButton(0).presetName = "Alpha";
    strip.getButton(1).presetName = "Beta";
    const auto accent = strip.findColour(StyleSheet::accentColourId);
    // Looks for the accent only inside the button's edges. The searched area ends 29 pixels before
    // the right edge and so leaves out the part that empties the slot.
    auto accentShown = [&](int slot)
    {
        auto& b = strip.getButton(slot);
        const auto picture = b.createComponentSnapshot(b.getLocalBounds());
        return (bool) pictures::showsColour(picture, {10, 4, b.getWidth() - 39, b.getHeight() - 8}, accent, 30);
    };
    ASSERT_TRUE(accentShown(0));
    ASSERT_FALSE(accentShown(1));
    // Lets repaints still pending from the setup pass before any are counted.
    pump(50);

    // Goes to Beta and back, so that each slot is seen both gaining and losing the accent.
    const struct
    {
        const char* preset;
        int accentSlot;
    } steps[] = {{"Beta", 1}, {"Alpha", 0}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.preset);
        // The buttons own their counters.
        auto* first = new RepaintCounter(strip.getButton(0));
        auto* second = new RepaintCounter(strip.getButton(1));
        strip.getButton(0).setCachedComponentImage(first);
        strip.getButton(1).setCachedComponentImage(second);
        // Setting a cached image itself causes a repaint, so the counts start from zero only after
        // both are installed.
        first->repaints = second->repaints = 0;
        ASSERT_TRUE(effect.loadPreset(step.preset, true));
        ASSERT_TRUE(effect.waitIdle());
        pump(50);
        EXPECT_GT(first->repaints, 0) << "the first slot kept its old accent";
        EXPECT_GT(second->repaints, 0) << "the second slot kept its old accent";
        // Replacing the counters deletes them, so first and second must not be read after this.
        // The pictures below are then drawn in the ordinary way.
        strip.getButton(0).setCachedComponentImage(nullptr);
        strip.getButton(1).setCachedComponentImage(nullptr);
        EXPECT_EQ(accentShown(0), step.accentSlot == 0);
        EXPECT_EQ(accentShown(1), step.accentSlot == 1);
    }
    effect.getUserPresetFolder().deleteRecursively();
}

//==================================================================================================
TEST_F(FrameWidgetsTest, AboutBoxShowsVersionYearAndClosesItself)
{
    // The box deletes itself when closed. The safe pointer turns null at that moment, which is how
    // the test sees the closing without touching freed memory.
    juce::Component::SafePointer<AboutBox> box(new AboutBox());
    ASSERT_NE(box.getComponent(), nullptr);
    // The constructor alone puts the box on the screen; nothing here adds it to the desktop.
    EXPECT_TRUE(box->isOnDesktop());
    EXPECT_EQ(box->getWidth(), 400);
    EXPECT_EQ(box->getHeight(), 250);
    EXPECT_TRUE(box->hasLogo());
    EXPECT_EQ(AboutBox::versionText(), "1.0.0");
    EXPECT_EQ(box->getLink().getURL().toString(false), "https://quenmoor.example");
    EXPECT_EQ(box->getCloseButton().getBounds(), juce::Rectangle<int>(330, 220, 60, 25));

    int year = 2030;
    // Months count from 0, so this is the last minute of December. The year is captured by
    // reference, and changing it below shows that the notice is worked out anew at each call.
    box->clock = [&year]
    { return juce::Time(year, 11, 31, 23, 59); };
    EXPECT_TRUE(box->currentRightsNotice().endsWith("2024-2030 Quenmoor Software"));
    year = 2031;
    EXPECT_TRUE(box->currentRightsNotice().endsWith("2024-2031 Quenmoor Software"));
    EXPECT_TRUE(box->createComponentSnapshot(box->getLocalBounds()).isValid());

    Mouse::click(*box, box->getCloseButton().getBounds().getCentre().toFloat());
    // The click may only post the closing, so the loop runs until the box is gone, for at most a
    // second.
    ASSERT_TRUE(pumpUntil([&]
                          { return box == nullptr; },
                          1000));
    // A new box can be made after the first has closed. It is not closed by a click, so the test
    // has to delete it.
    juce::Component::SafePointer<AboutBox> second(new AboutBox());
    EXPECT_NE(second.getComponent(), nullptr);
    delete second.getComponent();
}
} // namespace
