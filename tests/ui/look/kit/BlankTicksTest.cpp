// Ticks of components in a window come from the window's vertical blank, at their own interval,
// and from a shared timer while the component has no window.

#include "ui/look/SharedTicks.h"
#include "ui/look/kit/KitTestSupport.h"

#include <vector>

using namespace ovlin::test;
using ovlin::look::Ticks;

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Records the times of its ticks and in which vertical blank of its window each came.
struct Recorder
{
    explicit Recorder(juce::Component& owner, int intervalMs)
        : ticks(owner, intervalMs, [this]
                { times.push_back(nowMs()); })
    {
    }
    std::vector<double> times;
    Ticks ticks;
};

// Counts the blanks of a window (a listener of its own).
struct BlankCounter : juce::ComponentPeer::VBlankListener
{
    explicit BlankCounter(juce::ComponentPeer& p) : peer(p) { peer.addVBlankListener(this); }
    ~BlankCounter() override { peer.removeVBlankListener(this); }
    void onVBlank() override { ++blanks; }
    juce::ComponentPeer& peer;
    int blanks = 0;
};

// The mean spacing of the ticks from the first to the last.
double meanSpacing(const std::vector<double>& t)
{
    return t.size() < 2 ? 0.0 : (t.back() - t.front()) / (double) (t.size() - 1);
}
} // namespace

TEST(BlankTicks, ComponentsInAWindowTickFromItsBlankAtTheirIntervalAndTheSharedTimerStops)
{
    struct Case
    {
        int intervalMs;
    };
    const Case cases[] = {{33}, {100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.intervalMs);
        HostWindow window(200, 100);
        juce::Component a, b;
        window.addAndMakeVisible(a);
        window.addAndMakeVisible(b);
        Recorder first(a, c.intervalMs), second(b, c.intervalMs);
        EXPECT_TRUE(first.ticks.isFollowingBlanks());
        EXPECT_TRUE(second.ticks.isFollowingBlanks());
        EXPECT_EQ(Ticks::countRunningTimers(), 0);
        EXPECT_EQ(Ticks::countAt(c.intervalMs), 2);

        // Which blank each tick came in: the blank listener added after the ticks' source is
        // called after it in the same blank.
        BlankCounter blanks(*window.getPeer());
        std::vector<int> firstBlanks, secondBlanks;
        Ticks marker(a, c.intervalMs, [&]
                     { firstBlanks.push_back(blanks.blanks); });
        Ticks other(b, c.intervalMs, [&]
                    { secondBlanks.push_back(blanks.blanks); });
        pump(14 * c.intervalMs);

        // The interval kept on average (the blank is 10 ms here), each tick at most a blank late.
        ASSERT_GE(first.times.size(), 10u);
        EXPECT_NEAR(meanSpacing(first.times), (double) c.intervalMs, 0.15 * c.intervalMs);
        for (size_t i = 1; i < first.times.size(); ++i)
            EXPECT_LT(first.times[i] - first.times[i - 1], c.intervalMs + 25.0) << i;
        // Clients of one interval in one window tick at the same blank.
        EXPECT_EQ(firstBlanks, secondBlanks);
        EXPECT_EQ(first.times.size(), second.times.size());
    }
}

TEST(BlankTicks, WithoutAWindowTheTicksComeFromTheSharedTimerAndFollowTheComponentInAndOut)
{
    constexpr int interval = 40;
    auto panel = std::make_unique<juce::Component>();
    juce::Component knob;
    panel->addAndMakeVisible(knob);
    Recorder recorder(knob, interval);
    const int timersBefore = Ticks::countRunningTimers();

    // No window: the timer ticks.
    EXPECT_FALSE(recorder.ticks.isFollowingBlanks());
    EXPECT_GE(timersBefore, 1);
    pump(10 * interval);
    EXPECT_GE(recorder.times.size(), 5u);
    EXPECT_NEAR(meanSpacing(recorder.times), (double) interval, 0.25 * interval);

    // Into a window: the blank ticks, the timer of the interval stops.
    {
        HostWindow window(200, 100);
        window.addAndMakeVisible(*panel);
        EXPECT_TRUE(recorder.ticks.isFollowingBlanks());
        EXPECT_EQ(Ticks::countRunningTimers(), timersBefore - 1);
        recorder.times.clear();
        pump(10 * interval);
        EXPECT_GE(recorder.times.size(), 5u);
        EXPECT_NEAR(meanSpacing(recorder.times), (double) interval, 0.25 * interval);

        // Out of the window again (its component stays): the timer takes over at once.
        window.removeChildComponent(panel.get());
        EXPECT_FALSE(recorder.ticks.isFollowingBlanks());
        recorder.times.clear();
        pump(10 * interval);
        EXPECT_GE(recorder.times.size(), 5u);

        // Back in, and then the window leaves the screen with the panel still in it: the panel
        // hears nothing of that, the ticks find their way back to the timer.
        window.addAndMakeVisible(*panel);
        EXPECT_TRUE(recorder.ticks.isFollowingBlanks());
        window.removeFromDesktop();
        ASSERT_TRUE(pumpUntil([&]
                              { return !recorder.ticks.isFollowingBlanks(); },
                              1000));
        recorder.times.clear();
        pump(10 * interval);
        EXPECT_GE(recorder.times.size(), 5u);
        window.removeAllChildren();
    }
    EXPECT_EQ(Ticks::countRunningTimers(), timersBefore);
}

TEST(BlankTicks, AClientLeavingInsideABlankTickSkipsNobodyAndTheOwnerMayGoFirst)
{
    constexpr int interval = 30;
    HostWindow window(200, 100);
    std::vector<std::unique_ptr<juce::Component>> owners;
    std::vector<std::unique_ptr<Ticks>> clients;
    std::vector<int> seen(4, 0);
    for (size_t i = 0; i < seen.size(); ++i)
    {
        owners.push_back(std::make_unique<juce::Component>());
        window.addAndMakeVisible(*owners.back());
    }
    for (size_t i = 0; i < seen.size(); ++i)
        clients.push_back(std::make_unique<Ticks>(*owners[i], interval, [&, i]
                                                  {
                                                      ++seen[i];
                                                      // The second removes the first and itself
                                                      // at its first tick.
                                                      if (i == 1 && seen[i] == 1)
                                                      {
                                                          clients[0].reset();
                                                          clients[1].reset();
                                                      } }));
    ASSERT_TRUE(pumpUntil([&]
                          { return seen[1] > 0; },
                          1000));
    EXPECT_EQ(seen[2], seen[1]);
    EXPECT_EQ(seen[3], seen[1]);
    EXPECT_EQ(Ticks::countAt(interval), 2);

    // The component of a client goes before the client: its ticks go on from the timer.
    owners[2].reset();
    EXPECT_FALSE(clients[2]->isFollowingBlanks());
    const int before = seen[2];
    pump(8 * interval);
    EXPECT_GT(seen[2], before + 3);
    clients.clear();
    EXPECT_EQ(Ticks::countAt(interval), 0);
}
