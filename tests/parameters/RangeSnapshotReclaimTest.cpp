// Replaced range and units snapshots are freed by the changes that follow, once no reader holds
// one: a reader that stalls (an audio thread preempted for a long while) must still find the
// ranges it read, and nothing may be kept once every reader has let go.

#include "parameters/AudioThread.h"
#include "parameters/ParameterValueObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
const juce::NormalisableRange<float> original{20.0f, 20000.0f, 0.0f, 0.25f};

ParameterValueObject::Ranges relabelled(int i)
{
    const juce::NormalisableRange<float> range{-24.0f - (float) i, 24.0f + (float) i};
    return {range, range};
}

struct HoldCase
{
    const char* label;
    // How long the reader goes on holding its read between the two changes it sits through.
    int stallMs;
    // What the changes replace: the ranges or the units (a read holds both off).
    bool changesUnits;
};

TEST(RangeSnapshotReclaim, ASnapshotReadOnAnotherThreadStaysUntilLetGoAndIsThenFreedByTheNextChange)
{
    // The stalled case waits longer than any fixed lifetime a replaced snapshot could be given.
    const HoldCase cases[] = {
        {"ranges, a short read", 0, false},
        {"ranges, a reader stalled for over a second", 1200, false},
        {"units, a short read", 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ParameterValueObject::Ptr value = new ParameterValueObject(original);
        value->setUnits(unquantized, "Hz");
        const auto change = [&](int i)
        {
            if (c.changesUnits)
                value->setUnits(unquantized, "units of relabel " + juce::String(i));
            else
                value->setRanges(unquantized, relabelled(i));
        };
        const auto kept = [&]
        { return c.changesUnits ? value->getNumRetiredUnits() : value->getNumRetiredRanges(); };
        ASSERT_EQ(kept(), 0);

        std::atomic<bool> holding{false}, letGo{false};
        float start = 0.0f, end = 0.0f, skew = 0.0f, currentEnd = 0.0f;
        std::thread audio([&]
                          {
                              AudioThread::markCurrent();
                              const auto ranges = value->readRanges(unquantized);
                              holding.store(true, std::memory_order_release);
                              while (!letGo.load(std::memory_order_acquire))
                                  std::this_thread::yield();
                              start = ranges->maxRange.start;
                              end = ranges->maxRange.end;
                              skew = ranges->maxRange.skew;
                              currentEnd = ranges->currentRange.end; });

        while (!holding.load(std::memory_order_acquire))
            std::this_thread::yield();
        change(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMs));
        change(2);
        const int keptWhileHeld = kept();
        letGo.store(true, std::memory_order_release);
        audio.join();

        EXPECT_EQ(keptWhileHeld, 2) << "both replaced snapshots kept while a reader was inside its read";
        EXPECT_EQ(start, original.start) << "the held ranges are the ones read, whole";
        EXPECT_EQ(end, original.end);
        EXPECT_EQ(skew, original.skew);
        EXPECT_EQ(currentEnd, original.end);

        // Nobody reads any more: the next change frees every replaced snapshot.
        change(3);
        EXPECT_EQ(kept(), 0);
        EXPECT_EQ(value->getUnits(unquantized), c.changesUnits ? juce::String("units of relabel 3") : juce::String("Hz"));
        EXPECT_EQ(value->copyRanges(unquantized).maxRange.end, c.changesUnits ? original.end : relabelled(3).maxRange.end);
    }
}
} // namespace
