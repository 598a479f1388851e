#include "ui/look/SharedTicks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using ovlin::look::Ticks;

namespace
{
void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
} // namespace

TEST(SharedTicks, ClientsOfOneIntervalTickTogetherAndLeavingMidTickSkipsNobody)
{
    constexpr int interval = 17;
    // Which message each client's ticks arrived in: one message serves them all.
    int message = 0;
    std::vector<std::vector<int>> seen(5);
    std::vector<std::unique_ptr<Ticks>> clients;
    Ticks marker(interval, [&] { ++message; });
    for (size_t i = 0; i < seen.size(); ++i)
        clients.push_back(std::make_unique<Ticks>(interval, [&, i]
                                                  {
                                                      seen[i].push_back(message);
                                                      // The second client removes the first and
                                                      // itself during its first tick.
                                                      if (i == 1 && seen[i].size() == 1)
                                                      {
                                                          clients[0].reset();
                                                          clients[1].reset();
                                                      } }));
    EXPECT_EQ(Ticks::countAt(interval), 6);
    pump(10 * interval);

    EXPECT_EQ(seen[0].size(), 1u);
    EXPECT_EQ(seen[1].size(), 1u);
    EXPECT_EQ(Ticks::countAt(interval), 4);
    for (size_t i = 2; i < seen.size(); ++i)
    {
        // Nobody after the two that left was skipped in that tick, and each later tick reached
        // every client in the same message as the marker.
        ASSERT_GE(seen[i].size(), 3u) << i;
        EXPECT_EQ(seen[i].front(), seen[0].front()) << i;
        EXPECT_EQ(seen[i], seen[2]) << i;
    }

    // Other intervals keep their own timer; the last client leaving stops it.
    int other = 0;
    {
        Ticks slow(5 * interval, [&] { ++other; });
        EXPECT_EQ(Ticks::countAt(5 * interval), 1);
        pump(12 * interval);
        EXPECT_GE(other, 1);
    }
    EXPECT_EQ(Ticks::countAt(5 * interval), 0);
    const int stopped = other;
    pump(12 * interval);
    EXPECT_EQ(other, stopped);
    clients.clear();
    EXPECT_EQ(Ticks::countAt(interval), 1);
}
