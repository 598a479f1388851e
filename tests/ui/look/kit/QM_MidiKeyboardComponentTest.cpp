// The keyboard played through its real handlers: mouse through the window's peer, wheel moves,
// computer keys as real X key events (JUCE reads which keys are down from the X events its window
// received), and notes from another thread shown through the 50 ms poll.

#include "KitTestSupport.h"
#include "common/XTestKeys.h"
#include "ui/look/kit/QM_MidiKeyboardComponent.h"

#include <thread>
#include <vector>

namespace
{
using namespace ovlin::test;
using Keyboard = QM_MidiKeyboardComponent;

struct NoteEvent
{
    bool on;
    int channel, note;
    float velocity;
};

// Everything the state sends, in order.
struct StateRecorder : juce::MidiKeyboardState::Listener
{
    // Registers for as long as it lives, so it must be destroyed before the state it refers to.
    explicit StateRecorder(juce::MidiKeyboardState& s) : state(s) { state.addListener(this); }
    ~StateRecorder() override { state.removeListener(this); }
    void handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        // Runs on whichever thread plays the note, which in the burst test is not the test's own,
        // so the list is locked here, in handleNoteOff and in take.
        const juce::ScopedLock sl(lock);
        events.push_back({true, channel, note, velocity});
    }
    void handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        const juce::ScopedLock sl(lock);
        events.push_back({false, channel, note, velocity});
    }
    // Hands over the events since the last call and empties the list, so each check starts from
    // nothing.
    std::vector<NoteEvent> take()
    {
        const juce::ScopedLock sl(lock);
        auto out = events;
        events.clear();
        return out;
    }

    juce::MidiKeyboardState& state;
    juce::CriticalSection lock;
    std::vector<NoteEvent> events;
};

struct BroadcastCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class KeyboardTest : public KitTest
{
protected:
    // Declared before the recorder, which registers with it on construction and leaves it on
    // destruction.
    juce::MidiKeyboardState state;
    StateRecorder recorder{state};
};

// The centre of a white key, at a depth from the back edge, in the keyboard's coordinates.
juce::Point<float> whiteKeyPoint(Keyboard& k, int note, float depth)
{
    const auto r = k.getWhiteNotePos(note);
    return {(float) r.getCentreX(), depth};
}

TEST_F(KeyboardTest, KeyGeometryFollowsTheKeyWidth)
{
    Keyboard k(state, Keyboard::horizontalKeyboard);
    struct Case
    {
        int note;
        float keyWidth;
        int x, w;
    };
    // An octave is 7 white keys wide, so at width 16 note 12 starts at 7 x 16 = 112, and note 127,
    // ten octaves and four white keys up, at 74 x 16 = 1184. Black keys are 0.7 of the width in
    // whole pixels: 11 of 16 and 7 of 10.
    const Case cases[] = {
        {0, 16.0f, 0, 16},
        {1, 16.0f, 9, 11},
        {12, 16.0f, 112, 16},
        {13, 16.0f, 121, 11},
        {11, 16.0f, 96, 16},
        {6, 10.0f, 35, 7},
        {127, 16.0f, 1184, 16},
    };
    for (const auto& c : cases)
    {
        int x = 0, w = 0;
        k.getKeyPosition(c.note, c.keyWidth, x, w);
        EXPECT_EQ(x, c.x) << c.note;
        EXPECT_EQ(w, c.w) << c.note;
    }

    // On a 100-pixel-high keyboard the black keys reach 70 pixels down; vertical keyboards put
    // them on their back edge.
    k.setScrollButtonsVisible(false);
    k.setBounds(0, 0, 400, 100);
    EXPECT_EQ(k.getBlackNoteLength(), 70);
    EXPECT_EQ(k.getBlackNotePos(1), juce::Rectangle<int>(9, 0, 11, 70));

    Keyboard left(state, Keyboard::verticalKeyboardFacingLeft), right(state, Keyboard::verticalKeyboardFacingRight);
    for (auto* v : {&left, &right})
    {
        v->setScrollButtonsVisible(false);
        v->setBounds(0, 0, 50, 600);
        EXPECT_EQ(v->getBlackNoteLength(), 35);
    }
    // Facing left, the notes rise down the screen and the back edge is on the right, so black keys
    // span x 15 to 50.
    EXPECT_EQ(left.getWhiteNotePos(2), juce::Rectangle<int>(0, 16, 50, 16));
    EXPECT_EQ(left.getBlackNotePos(1), juce::Rectangle<int>(15, 9, 35, 11));
    // Facing right mirrors both: notes rise from the bottom, which puts D, the second white key,
    // at 600 - 16 - 16 = 568, and black keys start at x 0.
    EXPECT_EQ(right.getWhiteNotePos(2), juce::Rectangle<int>(0, 600 - 16 - 16, 50, 16));
    EXPECT_EQ(right.getBlackNotePos(1), juce::Rectangle<int>(0, 600 - 9 - 11, 35, 11));
}

TEST_F(KeyboardTest, ClickDepthSetsTheVelocityAndDraggingMovesTheNote)
{
    HostWindow host(500, 200);
    Keyboard k(state, Keyboard::horizontalKeyboard);
    host.addAndMakeVisible(k);
    // Notes 48 to 72 hold 15 white keys, which take 15 x 16 = 240 of the 400 pixels, so there is
    // nothing to scroll.
    k.setAvailableRange(48, 72);
    k.setBounds(0, 0, 400, 100);
    ASSERT_FALSE(k.getScrollButton(1).isVisible());
    k.setVelocity(0.5f, true);

    // Depth 80 on a white key: 0.8 x the velocity.
    Mouse::down(k, whiteKeyPoint(k, 50, 80.0f));
    Mouse::up(k, whiteKeyPoint(k, 50, 80.0f));
    auto events = recorder.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[0].note, 50);
    EXPECT_EQ(events[0].channel, 1);
    EXPECT_NEAR(events[0].velocity, 0.4f, 0.01f);
    EXPECT_FALSE(events[1].on);

    // Without position scaling the depth no longer matters: 90 of 100 still plays at 0.5. Channel
    // 17 is limited to 16.
    k.setVelocity(0.5f, false);
    k.setMidiChannel(17);
    // This lands 6 pixels left of C's centre and 90 deep, past the 70 of the black keys, so it is
    // C that sounds and not a neighbour.
    Mouse::down(k, whiteKeyPoint(k, 48, 30.0f) + juce::Point<float>(-6.0f, 60.0f));
    // Dragged from C to D: C's note-off (velocity 0) comes before D's note-on.
    Mouse::send(k, whiteKeyPoint(k, 50, 90.0f), juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    Mouse::up(k, whiteKeyPoint(k, 50, 90.0f));
    events = recorder.take();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[0].note, 48);
    EXPECT_EQ(events[0].channel, 16);
    EXPECT_NEAR(events[0].velocity, 0.5f, 0.01f);
    EXPECT_FALSE(events[1].on);
    EXPECT_EQ(events[1].note, 48);
    EXPECT_EQ(events[1].velocity, 0.0f);
    EXPECT_TRUE(events[2].on);
    EXPECT_EQ(events[2].note, 50);
    EXPECT_FALSE(events[3].on);

    // A black key: depth / its length.
    k.setVelocity(1.0f, true);
    const auto black = k.getBlackNotePos(49);
    Mouse::click(k, {(float) black.getCentreX(), 35.0f});
    events = recorder.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].note, 49);
    EXPECT_NEAR(events[0].velocity, 0.5f, 0.02f);

    // Outside every key, and sources past the tenth: nothing.
    k.updateNoteUnderMouse({-5, 10}, true, 0);
    // Source indices run from 0 to maxMouseSources - 1, so this is the first one outside.
    k.updateNoteUnderMouse(whiteKeyPoint(k, 52, 50.0f).toInt(), true, Keyboard::maxMouseSources);
    k.updateNoteUnderMouse(whiteKeyPoint(k, 52, 50.0f).toInt(), false, Keyboard::maxMouseSources + 3);
    EXPECT_TRUE(recorder.take().empty());
    Mouse::leave(k);
}

// Values out of range are brought to the nearest limit: channels to 1 to 16, velocity to 0 to 1,
// notes to 0 to 127. NaN leaves the velocity at the 1.0 set before it, and a range given backwards
// comes out the right way round.
TEST_F(KeyboardTest, LimitsChannelVelocityAndRange)
{
    Keyboard k(state, Keyboard::horizontalKeyboard);
    k.setMidiChannel(0);
    EXPECT_EQ(k.getMidiChannel(), 1);
    k.setMidiChannel(17);
    EXPECT_EQ(k.getMidiChannel(), 16);
    k.setVelocity(-1.0f, true);
    EXPECT_EQ(k.getVelocity(), 0.0f);
    k.setVelocity(2.0f, true);
    EXPECT_EQ(k.getVelocity(), 1.0f);
    k.setVelocity(std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_EQ(k.getVelocity(), 1.0f);
    k.setAvailableRange(127, 0);
    EXPECT_EQ(k.getRangeStart(), 0);
    EXPECT_EQ(k.getRangeEnd(), 127);
    k.setAvailableRange(-20, 300);
    EXPECT_EQ(k.getRangeStart(), 0);
    EXPECT_EQ(k.getRangeEnd(), 127);
}

// The scroll position keeps fractions of a key, but layout and broadcast follow whole keys. Small
// wheel steps therefore add up silently until the next key is reached.
TEST_F(KeyboardTest, WheelScrollsAndBroadcastsOnlyOnAWholeKey)
{
    HostWindow host(500, 200);
    Keyboard k(state, Keyboard::horizontalKeyboard);
    host.addAndMakeVisible(k);
    k.setBounds(0, 0, 400, 80);
    ASSERT_TRUE(k.getScrollButton(1).isVisible());
    k.setLowestVisibleKey(48);
    BroadcastCounter counter;
    k.addChangeListener(&counter);
    pump(20);
    // Setting the first key may itself broadcast; pumping and resetting here leaves that out of
    // the count.
    counter.count = 0;

    const auto wheel = [&](float dx, float dy)
    {
        juce::MouseWheelDetails d{dx, dy, false, false, false};
        // Goes in through the window's peer like a real wheel event, so the point has to be turned
        // from the keyboard's coordinates into those of the peer's component.
        k.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, k.getPeer()->getComponent().getLocalPoint(&k, juce::Point<float>(200.0f, 40.0f)),
                                      juce::Time::currentTimeMillis(), d);
    };

    // keyWidth 16: a step of 0.025 moves 0.4 of a key.
    const int layouts = k.getLayoutCount();
    const int offset = k.getXOffset();
    wheel(0.0f, 0.025f);
    EXPECT_NEAR(k.getLowestVisibleKey(), 48.4f, 1.0e-4f);
    pump(20);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(k.getLayoutCount(), layouts);
    EXPECT_EQ(k.getXOffset(), offset);

    // 0.0375 x 16 = 0.6 completes the 0.4 from before, which makes one whole key.
    wheel(0.0f, 0.0375f);
    EXPECT_NEAR(k.getLowestVisibleKey(), 49.0f, 1.0e-4f);
    pump(20);
    EXPECT_EQ(counter.count, 1);
    EXPECT_GT(k.getLayoutCount(), layouts);
    EXPECT_EQ(k.getXOffset(), offset + 9); // C# starts 9 pixels after C

    // A horizontal step counts on a horizontal keyboard; huge and NaN steps are limited or ignored.
    wheel(-0.0625f, 0.5f);
    // The horizontal -0.0625 x 16 is one key with its sign reversed, from 49 to 50. The vertical
    // 0.5, worth 8 keys, is passed over when both are given.
    EXPECT_NEAR(k.getLowestVisibleKey(), 50.0f, 1.0e-4f);
    wheel(0.0f, 1.0e9f);
    EXPECT_LE(k.getLowestVisibleKey(), 127.0f);
    wheel(0.0f, -1.0e9f);
    EXPECT_EQ(k.getLowestVisibleKey(), 0.0f);
    wheel(0.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(k.getLowestVisibleKey(), 0.0f);
    // The counter is destroyed before the keyboard, so it has to unregister first.
    k.removeChangeListener(&counter);
}

TEST_F(KeyboardTest, ScrollButtonsHideAndTheFirstKeyReturnsWhenTheRangeFits)
{
    HostWindow host(500, 200);
    Keyboard k(state, Keyboard::horizontalKeyboard);
    host.addAndMakeVisible(k);
    k.setBounds(0, 0, 400, 80);
    k.setLowestVisibleKey(60);
    ASSERT_TRUE(k.getScrollButton(-1).isVisible());
    EXPECT_EQ(k.getScrollButton(-1).getBounds(), juce::Rectangle<int>(0, 0, 12, 80));
    EXPECT_EQ(k.getScrollButton(1).getBounds(), juce::Rectangle<int>(388, 0, 12, 80));

    // The up button moves to the next C, the down button to the C below.
    k.getScrollButton(1).triggerClick();
    // triggerClick is asynchronous; the move happens while pumping.
    pump(20);
    EXPECT_EQ(k.getLowestVisibleKey(), 72.0f);
    k.getScrollButton(-1).triggerClick();
    pump(20);
    EXPECT_EQ(k.getLowestVisibleKey(), 60.0f);

    // Notes 36 to 60 hold 15 white keys, 240 pixels, which fit into 400. With nothing to scroll
    // both buttons go, and the first key falls back from 60 to the start of the range.
    k.setAvailableRange(36, 60);
    EXPECT_FALSE(k.getScrollButton(-1).isVisible());
    EXPECT_FALSE(k.getScrollButton(1).isVisible());
    EXPECT_EQ(k.getLowestVisibleKey(), 36.0f);
}

TEST_F(KeyboardTest, NoteNamesOnlyOnCsOfWideEnoughKeys)
{
    Keyboard k(state, Keyboard::horizontalKeyboard);
    // A key is named when it is a C and wider than 14 pixels: 14.0 is still too narrow, 14.5 is
    // enough, and at 16 the D (62) remains unnamed.
    const struct
    {
        float width;
        int note;
        bool named;
    } cases[] = {{16.0f, 60, true}, {16.0f, 62, false}, {14.0f, 60, false}, {14.5f, 48, true}, {10.0f, 0, false}};
    for (const auto& c : cases)
    {
        k.setKeyWidth(c.width);
        EXPECT_EQ(k.getWhiteNoteText(c.note).isNotEmpty(), c.named) << c.width << " " << c.note;
    }
    k.setKeyWidth(16.0f);
    EXPECT_EQ(k.getWhiteNoteText(60), "C3");
    k.setOctaveForMiddleC(4);
    EXPECT_EQ(k.getWhiteNoteText(60), "C4");
}

TEST_F(KeyboardTest, WhiteKeysDriftInHueOnlyAlongAHorizontalKeyboard)
{
    const auto keyColourAt = [this](Keyboard::Orientation o, int note)
    {
        Keyboard k(state, o);
        k.setScrollButtonsVisible(false);
        // Full saturation makes the hue readable, and starting at 0 lets the drift be measured as
        // a plain difference.
        k.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour::fromHSV(0.0f, 1.0f, 1.0f, 1.0f));
        // All 75 white keys at 16 pixels fill 1200, so notes 2 and 122 are both in view without
        // scrolling. Both are D, with the same black keys beside them.
        k.setBounds(0, 0, o == Keyboard::horizontalKeyboard ? 1200 : 60, o == Keyboard::horizontalKeyboard ? 60 : 1200);
        const auto image = k.createComponentSnapshot(k.getLocalBounds());
        const auto r = k.getWhiteNotePos(note);
        // Near the front edge, clear of the shadow and the black keys.
        const auto p = o == Keyboard::horizontalKeyboard ? juce::Point<int>(r.getCentreX(), 55) : juce::Point<int>(o == Keyboard::verticalKeyboardFacingLeft ? 5 : 55, r.getCentreY());
        return image.getPixelAt(p.x, p.y);
    };
    const auto low = keyColourAt(Keyboard::horizontalKeyboard, 2), high = keyColourAt(Keyboard::horizontalKeyboard, 122);
    EXPECT_GT(high.getHue() - low.getHue(), 0.04f);
    EXPECT_EQ(keyColourAt(Keyboard::verticalKeyboardFacingLeft, 2), keyColourAt(Keyboard::verticalKeyboardFacingLeft, 122));
    EXPECT_EQ(keyColourAt(Keyboard::verticalKeyboardFacingRight, 2), keyColourAt(Keyboard::verticalKeyboardFacingRight, 122));
}

TEST_F(KeyboardTest, ABurstFromAnotherThreadIsComparedOnceAndRepaintsEachChangedKeyOnce)
{
    HostWindow host(500, 200);
    Keyboard k(state, Keyboard::horizontalKeyboard);
    host.addAndMakeVisible(k);
    k.setBounds(0, 0, 400, 80);
    pump(120);
    const int comparisons = k.getStateComparisonCount(), repaints = k.getStateRepaintCount();

    // Comparisons run on the timer only: the burst is over before the next tick looks.
    k.stopTimer();
    std::thread audio([this]
                      {
                          // The 100 note-ons fall on the 20 notes 40 to 59, five times each, so 20
                          // keys change.
                          for (int i = 0; i < 100; ++i)
                              state.noteOn(1, 40 + i % 20, 0.7f); });
    audio.join();
    k.startTimer(Keyboard::statePollIntervalMs);
    ASSERT_TRUE(pumpUntil([&]
                          { return k.getStateComparisonCount() > comparisons; }));
    // Further ticks of 50 ms pass in this time. The comparison count still rises by just one,
    // because a tick with no new change compares nothing, and the repaint count rises by 20 rather
    // than 100.
    pump(150);
    EXPECT_EQ(k.getStateComparisonCount(), comparisons + 1);
    EXPECT_EQ(k.getStateRepaintCount(), repaints + 20);
    recorder.take();
    state.allNotesOff(1);
}

TEST_F(KeyboardTest, ComputerKeysPlayTheirNotesAndFocusLossReleasesThem)
{
    XTestKeys keys;
    if (!keys.available())
        GTEST_SKIP() << "no X test extension";

    HostWindow host(500, 200);
    Keyboard k(state, Keyboard::horizontalKeyboard);
    host.addAndMakeVisible(k);
    k.setBounds(0, 0, 400, 80);
    // The test keys go through the X server, so the window needs the real keyboard focus and the
    // keyboard component needs the focus within it.
    ASSERT_TRUE(host.focus());
    k.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&]
                          { return k.hasKeyboardFocus(false); }));
    recorder.take();

    keys.send("w", true);
    // The letters go up in semitones from 72: "a" is 72 and "w" the black key after it, 73.
    ASSERT_TRUE(pumpUntil([&]
                          { return state.isNoteOn(1, 73); }));
    keys.send("w", false);
    ASSERT_TRUE(pumpUntil([&]
                          { return !state.isNoteOn(1, 73); }));
    const auto events = recorder.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[0].note, 73);
    EXPECT_FALSE(events[1].on);
    EXPECT_EQ(events[1].note, 73);
    EXPECT_EQ(events[1].velocity, 0.0f);

    // A held computer key and a held mouse key both end when the focus goes elsewhere.
    keys.send("a", true);
    ASSERT_TRUE(pumpUntil([&]
                          { return state.isNoteOn(1, 72); }));
    Mouse::down(k, whiteKeyPoint(k, 50, 60.0f));
    ASSERT_TRUE(state.isNoteOn(1, 50));
    // Focus moves to another component of the same window while key and mouse button are still
    // down. The keyboard has to end both notes itself, or they would sound on.
    host.focusTarget.grabKeyboardFocus();
    EXPECT_TRUE(pumpUntil([&]
                          { return !state.isNoteOn(1, 72) && !state.isNoteOn(1, 50); }));
    // The key is still held down at the X server, so it is released here and does not carry over
    // into the next test.
    keys.send("a", false);
    Mouse::up(k, whiteKeyPoint(k, 50, 60.0f));
    pump(50);
    Mouse::leave(k);
}
} // namespace
