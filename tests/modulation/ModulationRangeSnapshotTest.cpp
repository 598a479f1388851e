// The road maps a modulated position through a parameter's maximum range and clamps it into its
// current range. A relabel on another thread replaces both at once; the road must take both from
// the same set, or a value lands at the edge of a range it never belonged to.

#include "modulation/ModulationRoad.h"
#include "common/Sanitizers.h"
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
struct Relabel
{
    float start, end;
};
// Two labels far apart: the middle of either lies outside the other.
constexpr Relabel low{0.0f, 10.0f}, high{100.0f, 200.0f};

TEST(ModulationRangeSnapshot, APositionMapsThroughTheMaximumAndCurrentRangeOfOneRelabel)
{
    MidiParam param("Freq", juce::NormalisableRange<float>(low.start, low.end));
    auto* value = param.getParam();

    std::atomic<bool> relabelling{true};
    std::atomic<long> relabels{0};
    std::thread relabeller([&]
                           {
                               for (int i = 0; relabelling.load(std::memory_order_acquire); ++i)
                               {
                                   const auto& l = (i % 2 == 0) ? high : low;
                                   const juce::NormalisableRange<float> range(l.start, l.end);
                                   value->setRanges(unquantized, {range, range});
                                   relabels.fetch_add(1, std::memory_order_relaxed);
                                   std::this_thread::yield();
                               } });

    long reads = 0, mixed = 0, lowSeen = 0, highSeen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((int) (400 * ovlin::test::slowdown));
    while (std::chrono::steady_clock::now() < deadline || reads < 100000)
    {
        const float plain = ModulationRoad::plainAtPosition(param, *value, 0.5f);
        ++reads;
        if (plain == 5.0f)
            ++lowSeen;
        else if (plain == 150.0f)
            ++highSeen;
        else
            ++mixed;
    }
    relabelling.store(false, std::memory_order_release);
    relabeller.join();

    EXPECT_EQ(mixed, 0) << "of " << reads << " positions mapped during " << relabels.load() << " relabels";
    EXPECT_GT(lowSeen, 0);
    EXPECT_GT(highSeen, 0);
}
} // namespace
