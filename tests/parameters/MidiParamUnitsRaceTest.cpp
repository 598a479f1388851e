// A relabel changes a parameter's units on the message thread or the load/save thread while the
// host reads its label and text on others (and an audio thread may format a value): every read
// gets one of the units that were set, whole.

#include "common/Sanitizers.h"
#include "parameters/AudioThread.h"
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Long enough that each lives in a heap block of its own, so a read across a swap would touch
// freed text.
const std::array<juce::String, 3> unitSets{"Hz", "milliseconds of a long relabel", "semitones of another long relabel"};

bool isOneOfTheUnits(const juce::String& units)
{
    for (const auto& u : unitSets)
        if (units == u)
            return true;
    return false;
}

TEST(MidiParamUnitsRace, ReadersOnOtherThreadsGetWholeUnitsWhileARelabelChangesThem)
{
    struct Case
    {
        const char* label;
        bool audioThread;
        // The read: the units as they come back (getUnits, the host label, or the end of getText).
        juce::String (*read)(const MidiParam&);
    };
    const Case cases[] = {
        {"the units on a widget's thread", false, [](const MidiParam& p)
         { return p.getUnits(); }},
        {"the host's label on its audio thread", true, [](const MidiParam& p)
         { return p.getLabel(); }},
        {"the units at the end of the host's text", false, [](const MidiParam& p)
         { return p.getText(0.5f, 0).fromFirstOccurrenceOf(" ", false, false); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        MidiParam param("Time", juce::NormalisableRange<float>(0.0f, 100.0f));
        ASSERT_TRUE(param.setUnits(unitSets[0]));

        std::atomic<bool> relabelling{true};
        std::atomic<int> reads{0};
        int broken = 0;
        std::array<int, unitSets.size()> seen{};
        std::thread reader([&]
                           {
                               if (c.audioThread)
                                   AudioThread::markCurrent();
                               while (relabelling.load(std::memory_order_acquire) || reads.load() < 1000)
                               {
                                   const auto units = c.read(param);
                                   if (!isOneOfTheUnits(units))
                                       ++broken;
                                   for (size_t i = 0; i < unitSets.size(); ++i)
                                       if (units == unitSets[i])
                                           ++seen[i];
                                   reads.fetch_add(1, std::memory_order_release);
                               } });

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((int) (300 * ovlin::test::slowdown));
        for (int i = 0; std::chrono::steady_clock::now() < deadline || reads.load() < 1000; ++i)
            param.setUnits(unitSets[(size_t) i % unitSets.size()]);
        relabelling.store(false, std::memory_order_release);
        reader.join();

        EXPECT_EQ(broken, 0) << "of " << reads.load() << " reads";
        int unitsSeen = 0;
        for (const int n : seen)
            unitsSeen += n > 0 ? 1 : 0;
        EXPECT_GE(unitsSeen, 2) << "the reader never saw the units change under it";
    }
}
} // namespace
