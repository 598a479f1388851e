/*
 * Drives two kinds of window on a real message loop: a settings panel that can sit inside a host
 * or float on the desktop, and a toast that shows a short text, fades and deletes itself. Both can
 * disappear while messages are pumped, so the tests hold them through SafePointer or WeakReference
 * and check for null after pumping. Floating panels have no parent to delete them, which is why
 * the panel fixture closes them all after each test. The toast tests count what is on the desktop,
 * so they wait for it to be free of toasts before and after each test.
 */
#include "KitTestSupport.h"
#include "ui/look/kit/SettingsWindow.h"

#include <thread>
#include <vector>

namespace
{
using namespace ovlin::test;

// Minimal content of a known size. The size is set in the constructor because the window computes
// its own from it.
struct Content : juce::Component
{
    Content(int w, int h) { setSize(w, h); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkslategrey); }
};

// Finds only toasts that have already been added to the desktop. The pointers are good until
// messages are next pumped, since a toast may delete itself then.
juce::Array<DisplayWindow*> toastsOnDesktop()
{
    juce::Array<DisplayWindow*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* t = dynamic_cast<DisplayWindow*>(desktop.getComponent(i)))
            found.add(t);
    return found;
}

// Waits until every toast has gone (they delete themselves after their fade).
void waitForToastsToGo()
{
    pump(120); // a toast made but not yet shown reaches the desktop at its first tick
    pumpUntil([]
              { return toastsOnDesktop().isEmpty(); },
              5000);
}

class SettingsPanel : public KitTest
{
protected:
    void TearDown() override
    {
        // Runs even when an assertion ended the test early, so no floating window reaches the next
        // test.
        SettingsWindow::closeAllSettingsWindows();
        KitTest::TearDown();
    }
};

TEST_F(SettingsPanel, ScaledContentSetsTheWindowSizeAndContentPosition)
{
    // With a global scale of 1 the pixel sizes below do not depend on the display settings of the
    // machine.
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
    SettingsWindow window("Parameters", new Content(400, 300), 1.25f);
    // The scaled content is 400 * 1.25 = 500 by 300 * 1.25 = 375; the frame adds 8 to the width
    // and 32 to the height, giving 508 x 407.
    EXPECT_EQ(window.getWidth(), 508);
    EXPECT_EQ(window.getHeight(), 407);
    EXPECT_EQ(window.getContent()->getPosition(), juce::Point<int>(3, 22));
    // The close button ends 2 px from the right edge (486 + 20 = 506 of 508), and the desktop
    // button ends 2 px before it (464 + 20 = 484).
    EXPECT_EQ(window.getCloseButton().getBounds(), juce::Rectangle<int>(486, 2, 20, 20));
    EXPECT_EQ(window.getDesktopButton().getBounds(), juce::Rectangle<int>(464, 2, 20, 20));
    EXPECT_TRUE(window.getDesktopButton().isVisible());
    EXPECT_EQ(window.getCloseButton().getButtonText(), "X");
    EXPECT_EQ(window.getName(), "Settings Window");

    // A content that changes size re-centres and re-sizes the window.
    window.getContent()->setSize(200, 100);
    // The scale still applies to the new size: 200 * 1.25 + 8 = 258 and 100 * 1.25 + 32 = 157.
    EXPECT_EQ(window.getWidth(), 258);
    EXPECT_EQ(window.getHeight(), 157);
}

TEST_F(SettingsPanel, TitleBarClickFloatsAndDragsButAContentClickDoesNot)
{
    HostWindow host(600, 500);
    // A panel floats out by itself when the focus is lost, so without the focus the checks below
    // could not tell that from a float caused by the mouse.
    ASSERT_TRUE(host.focus());
    auto* window = new SettingsWindow("Panel", new Content(300, 200), 1.0f);
    juce::Component::SafePointer<SettingsWindow> safe(window);
    host.addAndMakeVisible(window);
    window->setTopLeftPosition(20, 20);

    Mouse::click(*window->getContent(), {50.0f, 50.0f});
    EXPECT_FALSE(window->isOnDesktop());
    EXPECT_EQ(window->getParentComponent(), &host);

    // Going to the desktop changes the parent and so the coordinate system; the window must not
    // jump on the screen when that happens.
    const auto before = window->getScreenPosition();
    Mouse::down(*window, {100.0f, 10.0f});
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_EQ(window->getParentComponent(), nullptr);
    EXPECT_EQ(window->getScreenPosition(), before);
    EXPECT_FALSE(window->getDesktopButton().isVisible());

    // A floating window is dragged by the system pointer's position, so move that pointer too.
    const auto to = before + juce::Point<int>(130, 40);
    juce::Desktop::setMousePosition(to);
    // The pointer's new position may arrive only after some messages have run, and the drag reads
    // it, so wait until it is reported.
    pumpUntil([&]
              { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == to; },
              1000);
    // The target is a screen position and has to be converted to the window's own coordinates. It
    // is converted again for the button release, because the drag has moved the window in between.
    Mouse::send(*window, window->getLocalPoint(nullptr, to.toFloat()), juce::ModifierKeys::leftButtonModifier);
    Mouse::up(*window, window->getLocalPoint(nullptr, to.toFloat()));
    // The title bar was held at (100, 10) and the pointer went to (130, 40) from the old corner,
    // so the window moves by the difference, (30, 30).
    EXPECT_EQ(window->getScreenPosition(), before + juce::Point<int>(30, 30));

    // Closing a floating window deletes it.
    SettingsWindow::closeAllSettingsWindows();
    EXPECT_EQ(safe.getComponent(), nullptr);
    // Does nothing when the window is already gone; otherwise it keeps a failed test from leaving
    // the window behind.
    delete safe.getComponent();
}

TEST_F(SettingsPanel, LosingTheFocusFloatsThePanelOut)
{
    HostWindow host(600, 500);
    ASSERT_TRUE(host.focus());
    // Declared after the host, so it is destroyed before the host and also before TearDown closes
    // the floating windows. A destroyed window must therefore no longer be among those to close.
    auto window = std::make_unique<SettingsWindow>("Panel", new Content(300, 200), 1.0f);
    host.addAndMakeVisible(*window);

    pump(250); // two checks with the focus held
    EXPECT_FALSE(window->isOnDesktop());

    juce::Component::unfocusAllComponents();
    EXPECT_TRUE(pumpUntil([&]
                          { return window->isOnDesktop(); },
                          1000));
    // Once the panel has floated out through the lost focus there is nothing more to watch for, so
    // its periodic check has to stop.
    EXPECT_FALSE(window->isTimerRunning());
}

// Three ways to end a window: hiding its content, deleting its content and pressing the close
// button. In each case the deletion is checked after a short pump, so the window may leave the
// call that caused it before it is destroyed.
TEST_F(SettingsPanel, HiddenOrDeletedContentDeletesTheWindow)
{
    juce::Component::SafePointer<SettingsWindow> hidden(new SettingsWindow("A", new Content(100, 100), 1.0f));
    hidden->getContent()->setVisible(false);
    pump(30);
    EXPECT_EQ(hidden.getComponent(), nullptr);

    juce::Component::SafePointer<SettingsWindow> orphan(new SettingsWindow("B", new Content(100, 100), 1.0f));
    delete orphan->getContent();
    // The window forgets its content at once, before any message runs; a later access would
    // otherwise reach a deleted component.
    EXPECT_EQ(orphan->getContent(), nullptr);
    pump(30);
    EXPECT_EQ(orphan.getComponent(), nullptr);

    juce::Component::SafePointer<SettingsWindow> closed(new SettingsWindow("C", new Content(100, 100), 1.0f));
    closed->getCloseButton().triggerClick();
    pump(30);
    EXPECT_EQ(closed.getComponent(), nullptr);

    // Without content the window is only its title bar.
    SettingsWindow empty("D", nullptr, 1.0f);
    empty.setSize(100, 40);
    // Taking a snapshot runs the paint code, which has to cope with a null content.
    EXPECT_NO_THROW(empty.createComponentSnapshot(empty.getLocalBounds()));
}

TEST_F(SettingsPanel, CloseAllDeletesFloatingWindowsAndTheMasterProcessorDoesItWhenItGoes)
{
    SettingsWindow::closeAllSettingsWindows(); // none floating: nothing happens

    using Safe = juce::Component::SafePointer<SettingsWindow>;
    Safe a(new SettingsWindow("A", new Content(100, 100), 1.0f)), b(new SettingsWindow("B", new Content(100, 100), 1.0f));
    a->placeOnDesktop();
    b->placeOnDesktop();
    // Closing deletes each listed window, so a second entry for the same one would delete it
    // twice.
    a->placeOnDesktop(); // listed once
    EXPECT_TRUE(a->isOnDesktop() && b->isOnDesktop());
    SettingsWindow::closeAllSettingsWindows();
    EXPECT_EQ(a.getComponent(), nullptr);
    EXPECT_EQ(b.getComponent(), nullptr);

    // A window inside its owner is the owner's to delete.
    SettingsWindow held("Held", new Content(100, 100), 1.0f);
    Safe c(new SettingsWindow("C", new Content(100, 100), 1.0f));
    c->placeOnDesktop();
    {
        KitProcessor plain;
    }
    ASSERT_NE(c.getComponent(), nullptr); // only the master closes them
    EXPECT_TRUE(c->isOnDesktop());
    {
        KitProcessor master;
        master.setAsMasterProcessor();
    }
    EXPECT_EQ(c.getComponent(), nullptr);
    EXPECT_FALSE(held.isOnDesktop());
}

// Through the message loop: a window the user floated out keeps its 100 ms check running, and a
// window only taken off the desktop was floated out again by it. The closed window must also let
// go of the shared data, whose last owner saves the settings.
TEST_F(SettingsPanel, AClosedFloatingWindowNeverFloatsBackAndLetsTheSharedDataGo)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // The baseline includes the pointer held by this test. Each case has to return to this number
    // once its window is gone.
    const int owners = shared.getReferenceCount();

    // One way for the user to float the panel out, with a name for the failure trace.
    struct Case
    {
        const char* how;
        std::function<void(SettingsWindow&)> floatOut;
    };
    const Case cases[] = {
        {"desktop button", [](SettingsWindow& w)
         { w.getDesktopButton().triggerClick(); }},
        {"title bar", [](SettingsWindow& w)
         { Mouse::down(w, {60.0f, 10.0f}); Mouse::up(w, {60.0f, 10.0f}); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        HostWindow host(600, 500);
        ASSERT_TRUE(host.focus());
        juce::Component::SafePointer<SettingsWindow> window(new SettingsWindow("Panel", new Content(300, 200), 1.0f));
        host.addAndMakeVisible(window.getComponent());
        EXPECT_GT(shared.getReferenceCount(), owners); // the window and its base hold it

        c.floatOut(*window);
        // A button click is delivered through the message loop, so the window may float only after
        // some pumping. The null check covers a window that goes away meanwhile.
        ASSERT_TRUE(pumpUntil([&]
                              { return window != nullptr && window->isOnDesktop(); },
                              1000));
        // Without the focus, the periodic check has its reason to float a panel out, so a closed
        // window that was still alive would show itself during the pump below.
        juce::Component::unfocusAllComponents();
        {
            KitProcessor master;
            master.setAsMasterProcessor();
        }
        pump(400); // four checks of the window's timer
        EXPECT_EQ(window.getComponent(), nullptr) << "the closed window is still alive";
        EXPECT_EQ(shared.getReferenceCount(), owners) << "the closed window holds the shared data";
        // Reached only after a failure. Deleting the leftover here lets the next case start from
        // the same reference count.
        if (window != nullptr)
        {
            EXPECT_FALSE(window->isOnDesktop()) << "the closed window floated out again";
            delete window.getComponent();
        }
    }
}

//==================================================================================================
class Toast : public KitTest
{
protected:
    // Each test counts the toasts on the desktop, so none of an earlier test may be left.
    void SetUp() override
    {
        KitTest::SetUp();
        waitForToastsToGo();
    }

    void TearDown() override
    {
        // Has to come before the base TearDown, while the message loop can still run the fades to
        // their end.
        waitForToastsToGo();
        KitTest::TearDown();
    }
};

// Follows one toast from creation to deletion. The clock starts before the toast is made, so the
// measured time covers its whole life and must be at least 2000 ms.
TEST_F(Toast, ShowsCentredThenShrinksAndFadesOverTwoSecondsAndDeletesItself)
{
    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::WeakReference<DisplayWindow> toast(new DisplayWindow("Preset Saved", true));
    EXPECT_EQ(toast->getWidth(), 260);
    EXPECT_EQ(toast->getHeight(), 60);
    EXPECT_EQ(toast->getBounds().getCentre(), display.getCentre());
    bool clicks = true, childClicks = true;
    toast->getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
    EXPECT_FALSE(toast->getWantsKeyboardFocus());
    EXPECT_TRUE(toast->isAlwaysOnTop());

    ASSERT_TRUE(pumpUntil([&]
                          { return toast != nullptr && toast->isOnDesktop(); }));
    // The final bounds are compared with these and not with fixed numbers, since the centre
    // depends on the display.
    const auto startBounds = toast->getBounds();

    // The state it is deleted in, read as it goes: between two pumps of a loaded machine the
    // animator may take its last step and delete the toast.
    struct LastState : juce::ComponentListener
    {
        juce::Rectangle<int> bounds;
        // Starts at 1 so that the check for 0 fails if the deletion callback never comes.
        float alpha = 1.0f;
        void componentBeingDeleted(juce::Component& c) override
        {
            bounds = c.getBounds();
            alpha = c.getAlpha();
        }
    } last;
    // The listener is a local object and is never removed, so it has to outlive the toast; the
    // wait below lasts until the toast is gone.
    toast->addComponentListener(&last);

    double goneAt = 0.0;
    pumpUntil([&]
              {
                  if (toast == nullptr)
                  {
                      // Taken at the first poll that finds the toast gone. If goneAt stays 0, the
                      // toast outlived the five seconds and the assertion below stops the test.
                      goneAt = juce::Time::getMillisecondCounterHiRes();
                      return true;
                  }
                  return false; },
              5000);
    const auto lastBounds = last.bounds;
    const float lastAlpha = last.alpha;
    ASSERT_GT(goneAt, 0.0);
    EXPECT_GE(goneAt - start, 2000.0);
    // The toast shrinks to half its size, 260 x 60 to 130 x 30, around a fixed centre: the left
    // edge moves by (260 - 130) / 2 = 65 and the top by (60 - 30) / 2 = 15.
    EXPECT_EQ(lastBounds, juce::Rectangle<int>(startBounds.getX() + 65, startBounds.getY() + 15, 130, 30));
    EXPECT_EQ(lastBounds.getCentre(), startBounds.getCentre());
    EXPECT_FLOAT_EQ(lastAlpha, 0.0f);
}

TEST_F(Toast, TwoToastsStackAtOnePlaceAndFadeEachByItself)
{
    juce::WeakReference<DisplayWindow> first(new DisplayWindow("Profile Updated", true));
    // A head start of 300 ms: the first toast is already shrinking when the second appears, and it
    // must also finish first.
    pump(300);
    juce::WeakReference<DisplayWindow> second(new DisplayWindow("Login Failed", true));
    // Same centre, give or take the rounding of the first one's shrinking bounds.
    EXPECT_LE(first->getBounds().toFloat().getCentre().getDistanceFrom(second->getBounds().toFloat().getCentre()), 1.5f);
    EXPECT_TRUE(pumpUntil([&]
                          { return first == nullptr; },
                          5000));
    EXPECT_NE(second.get(), nullptr); // started later, still fading
    EXPECT_TRUE(pumpUntil([&]
                          { return second == nullptr; },
                          5000));
}

// Checks the two extremes of the width: 80 px for no text, and the full width of the display for
// 10000 letters, with the height still at 60. The snapshot makes sure the long text can also be
// painted.
TEST_F(Toast, EmptyAndHugeTextsStayOneLineWithinTheDisplay)
{
    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    juce::WeakReference<DisplayWindow> empty(new DisplayWindow({}, true));
    juce::WeakReference<DisplayWindow> huge(new DisplayWindow(juce::String::repeatedString("w", 10000), true));
    EXPECT_EQ(empty->getBounds().getWidth(), 80);
    EXPECT_EQ(huge->getWidth(), display.getWidth());
    EXPECT_EQ(huge->getHeight(), 60);
    EXPECT_TRUE(display.contains(huge->getBounds()));
    EXPECT_NO_THROW(huge->createComponentSnapshot(huge->getLocalBounds()));
}

TEST_F(Toast, AWorkerThreadsToastShowsWhileTheMessageThreadWaitsForThatThread)
{
    // The message thread blocks on the worker; a caller that needed the message thread would never
    // finish.
    std::atomic<bool> returned{false};
    std::thread worker([&]
                       {
                           displayMessageWindow("connection error");
                           returned = true; });
    // No messages are pumped while this waits, so displayMessageWindow has to return without help
    // from the message thread.
    worker.join();
    EXPECT_TRUE(returned.load());

    std::vector<std::thread> many;
    for (int i = 0; i < 4; ++i)
        many.emplace_back([i]
                          { displayMessageWindow("message " + juce::String(i)); });
    for (auto& t : many)
        t.join();

    // One toast from the first worker and four from the others. They can appear only now, when
    // messages run again.
    ASSERT_TRUE(pumpUntil([]
                          { return toastsOnDesktop().size() == 5; }));
    juce::StringArray texts;
    for (auto* t : toastsOnDesktop())
        texts.add(t->getText());
    // The four threads finish in no fixed order, so the texts are sorted before they are compared.
    texts.sort(false);
    EXPECT_EQ(texts.joinIntoString("|"), "connection error|message 0|message 1|message 2|message 3");
}

// The test makes no toast itself; starting to learn on a parameter must be enough to bring one up
// with the learner's waiting text.
TEST_F(Toast, MidiLearnMessagesReachTheToastThroughTheHook)
{
    MidiParam param("Cutoff", {0.0f, 1.0f});
    param.mapNextMidi();
    ASSERT_TRUE(pumpUntil([]
                          { return toastsOnDesktop().size() == 1; }));
    EXPECT_EQ(toastsOnDesktop()[0]->getText(), MidiLearner::waitingForMidiText);
}

TEST_F(Toast, AToastStillFadingAtShutdownIsDeletedThenWithoutBeingTouchedAgain)
{
    juce::WeakReference<DisplayWindow> toast(new DisplayWindow("Bye", true));
    ASSERT_TRUE(pumpUntil([&]
                          { return toast != nullptr && toast->isOnDesktop(); }));
    // Lets the fade get under way, so the toast is deleted in the middle of its animation.
    pump(200);
    // As the framework's shutdown does with every DeletedAtShutdown object.
    delete toast.get();
    EXPECT_EQ(toast.get(), nullptr);
    // Gives the animation time for further steps. Any that still used the deleted toast would do
    // so here.
    pump(200);
    EXPECT_TRUE(toastsOnDesktop().isEmpty());
}
} // namespace
