// The link viewer as a window among others: its size settles when the window comes back a pixel
// smaller than asked, it and a menu open and close in the orders a user tries while a fast timer
// keeps firing, and its depth sliders work after a dead link.

#include "ModUITestSupport.h"
#include "modulation/ui/ModLinkViewer.h"

#include <atomic>

using namespace ovlin::test;

namespace
{
// Stands in for a desktop window at a fractional display scale: a size it is given comes back,
// by a later event, rounded down to a multiple of four pixels.
class RoundingWindow : public juce::Component
{
public:
    RoundingWindow()
    {
        setBounds(320, 320, 400, 300);
        setVisible(true);
        addToDesktop(0);
    }
    ~RoundingWindow() override { removeAllChildren(); }

    void childrenChanged() override
    {
        for (auto* child : getChildren())
            childBoundsChanged(child);
    }

    void childBoundsChanged(juce::Component* child) override
    {
        const int w = child->getWidth(), h = child->getHeight();
        if (w % 4 == 0 && h % 4 == 0)
            return;
        juce::Component::SafePointer<juce::Component> safe(child);
        juce::MessageManager::callAsync(
            [this, safe, w, h]
            {
                // A real window would answer for ever; the test stops answering after enough
                // to tell a loop.
                if (auto* c = safe.getComponent(); c != nullptr && roundings.load() < roundingLimit)
                {
                    ++roundings;
                    c->setSize(w - w % 4, h - h % 4);
                }
            });
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    static constexpr int roundingLimit = 50;
    std::atomic<int> roundings{0};
};

// A timer that fires every 10 ms and repaints what it is given, as meters and animations do.
struct FastTimer : juce::Timer
{
    explicit FastTimer(juce::Component& c) : target(c) { startTimer(10); }
    ~FastTimer() override { stopTimer(); }
    void timerCallback() override
    {
        ++ticks;
        target.repaint();
    }
    juce::Component& target;
    int ticks = 0;
};

// True when a message posted now is handled within `limitMs`: the message thread is free.
bool messageThreadAnswers(int limitMs = 1000)
{
    auto answered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([answered]
                                    { *answered = true; });
    return pumpUntil([answered]
                     { return *answered; },
                     limitMs);
}

class ModLinkViewerWindowTest : public StripTest
{
protected:
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations(false);
        pump(50);
        for (auto& v : viewers)
            delete v.get();
        viewers.clear();
        StripTest::TearDown();
    }

    // The viewers on the desktop now.
    static std::vector<ModLinkViewer*> openViewers()
    {
        std::vector<ModLinkViewer*> found;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* v = dynamic_cast<ModLinkViewer*>(juce::Desktop::getInstance().getComponent(i)))
                found.push_back(v);
        return found;
    }

    std::vector<juce::WeakReference<ModLinkViewer>> viewers;
};
} // namespace

TEST_F(ModLinkViewerWindowTest, SizeSettlesWhenTheWindowComesBackSmallerThanAsked)
{
    // One row each way: 86 and 114 wide, neither a multiple of four.
    auto lfo = processor.addMod(AutoMod::LFO);
    lfo->addLink(processor.getMidiParam(0), 0.5f);
    struct Case
    {
        const char* what;
        bool byParameter;
    };
    for (const auto& c : {Case{"parameter-centred", true}, Case{"modulator-centred", false}})
    {
        RoundingWindow window;
        auto* v = c.byParameter ? new ModLinkViewer(&processor, processor.getMidiParam(0)) : new ModLinkViewer(&processor, lfo);
        viewers.push_back(v);
        ASSERT_NE(v->getWidth() % 4, 0) << c.what;
        window.addAndMakeVisible(*v);
        pump(300);
        // Once rounded, the viewer lays itself out in what it got and asks for nothing more.
        EXPECT_LE(window.roundings.load(), 2) << c.what;
        EXPECT_EQ(v->getWidth() % 4, 0) << c.what;
        EXPECT_TRUE(messageThreadAnswers()) << c.what;
        EXPECT_TRUE(v->getAddButton().isVisible()) << c.what;
        EXPECT_LE(v->getAddButton().getRight(), v->getWidth() + 2) << c.what;
        window.removeChildComponent(v);
        delete v;
        viewers.clear();
    }
}

TEST_F(ModLinkViewerWindowTest, ViewerAndMenuOpenAndCloseInAnyOrderWhileATimerRuns)
{
    processor.setMod(0, AutoMod::LFO);
    auto& w = open();
    auto* slot = strip().getSlot(0);
    ASSERT_NE(slot, nullptr);
    slot->getMod()->addLink(processor.getMidiParam(0), 0.4f);
    slot->getMod()->addLink(processor.getMidiParam(3), -0.2f);

    // The frame's menu button stands in as a plain button opening a menu of its own.
    juce::TextButton menuButton{">"};
    menuButton.setBounds(w.getWidth() - 40, 10, 30, 24);
    w.addAndMakeVisible(menuButton);
    int menusShown = 0;
    menuButton.onClick = [&]
    {
        juce::PopupMenu menu;
        menu.addItem(1, "Presets");
        menu.addItem(2, "Settings");
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&menuButton));
        ++menusShown;
    };
    FastTimer timer(w);

    auto& button = slot->getShowLinksButton();
    auto showLinks = [&]
    {
        Mouse::move(*slot, StripWindow::centreOf(*slot));
        Mouse::move(*slot, StripWindow::centreOf(*slot) + juce::Point<float>(2.0f, 0.0f));
        pump(30);
        if (button.isShowing())
            Mouse::click(button, StripWindow::centreOf(button));
        else
            button.triggerClick();
        pump(30);
    };
    auto modal = []
    { return juce::Component::getCurrentlyModalComponent(); };

    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE(round);
        const int order = round % 3;
        if (order == 0)
        {
            // Links first, then the menu, closed with Escape.
            showLinks();
            ASSERT_FALSE(openViewers().empty());
            Mouse::click(menuButton, StripWindow::centreOf(menuButton));
            ASSERT_TRUE(pumpUntil([&]
                                  { return modal() != nullptr; },
                                  1000))
                << "the menu shows at its click";
            ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::escapeKey));
        }
        else if (order == 1)
        {
            // The menu first; the links' click outside closes it.
            Mouse::click(menuButton, StripWindow::centreOf(menuButton));
            ASSERT_TRUE(pumpUntil([&]
                                  { return modal() != nullptr; },
                                  1000));
            juce::PopupMenu::dismissAllActiveMenus();
            showLinks();
            ASSERT_FALSE(openViewers().empty());
        }
        else
        {
            // Links, menu, links again while the menu is up.
            showLinks();
            Mouse::click(menuButton, StripWindow::centreOf(menuButton));
            ASSERT_TRUE(pumpUntil([&]
                                  { return modal() != nullptr; },
                                  1000));
            juce::PopupMenu::dismissAllActiveMenus();
            showLinks();
        }
        ASSERT_TRUE(pumpUntil([&]
                              { return modal() == nullptr; },
                              1000))
            << "the menu closes";
        ASSERT_TRUE(messageThreadAnswers()) << "the message thread is free";

        // Close every viewer the round opened, through its own focus loss.
        w.focus();
        ASSERT_TRUE(pumpUntil([&]
                              { return openViewers().empty(); },
                              1000))
            << "the viewers close";
    }
    EXPECT_EQ(menusShown, 50);
    EXPECT_GT(timer.ticks, 50);
}

TEST_F(ModLinkViewerWindowTest, DepthSliderAfterADeadLinkSetsItsOwnLink)
{
    auto lfo = processor.addMod(AutoMod::LFO);
    auto gone = std::make_unique<MidiParam>("gone", juce::NormalisableRange<float>(0.0f, 1.0f));
    lfo->addLink(gone.get(), 0.3f);
    lfo->addLink(processor.getMidiParam(0), 0.1f);
    lfo->addLink(processor.getMidiParam(3), 0.2f);
    gone.reset();

    auto* v = new ModLinkViewer(&processor, lfo);
    viewers.push_back(v);
    ASSERT_EQ(v->getNumDepthSliders(), 2);
    ASSERT_EQ(v->getParamKnob(0)->getMidiParam(), processor.getMidiParam(0));
    v->setTopLeftPosition(300, 300);
    v->setVisible(true);
    v->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    pump(50);

    // Pressed near the top and near the bottom of each slider (it follows the pointer).
    struct Case
    {
        int row;
        float fromTop; // proportion of the slider's height
        int link;
        bool raised;
    };
    const Case cases[] = {{0, 0.1f, 1, true}, {1, 0.9f, 2, false}, {0, 0.9f, 1, false}};
    for (const auto& c : cases)
    {
        auto* s = v->getDepthSlider(c.row);
        ASSERT_NE(s, nullptr);
        const juce::Point<float> at((float) s->getWidth() / 2.0f, c.fromTop * (float) s->getHeight());
        Mouse::click(*s, at);
        pump(50);
        ASSERT_EQ(v->getNumDepthSliders(), 2) << "row " << c.row;
        const float depth = lfo->getLinks()[c.link].depth;
        EXPECT_NEAR(depth, (float) v->getDepthSlider(c.row)->getValue() / 100.0f, 1.0e-4f) << "row " << c.row;
        if (c.raised)
            EXPECT_GT(depth, 0.5f) << "row " << c.row;
        else
            EXPECT_LT(depth, -0.5f) << "row " << c.row;
    }
    EXPECT_EQ(lfo->getNumLinks(), 3);
}
