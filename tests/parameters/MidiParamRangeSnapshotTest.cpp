#include "common/Sanitizers.h"
#include "parameters/AudioThread.h"
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

// A relabel (a filter model or type change, a scene load) gives a parameter new ranges on the
// message thread or the load/save thread while an audio thread maps values through them. Every
// range a reader gets must be one that was set, whole: never the start of one and the end or skew
// of another.
namespace
{
struct Label
{
    float start, end, skew;
};

// The ranges a filter control moves between: frequency, gain, resonance, slope.
constexpr std::array<Label, 4> labels{{{20.0f, 20000.0f, 0.25f}, {-24.0f, 24.0f, 1.0f}, {0.1f, 10.0f, 0.5f}, {1.0f, 8.0f, 2.0f}}};

// The label the range's ends (and, when the writer sets it, its skew) belong to; -1 for a mix.
int labelOf(float start, float end, float skew, bool withSkew)
{
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i].start == start && labels[i].end == end && (!withSkew || labels[i].skew == skew))
            return (int) i;
    return -1;
}

// A reader holds a range for a while: mapping a value reads the start, the end and the skew at
// different moments.
void holdRange()
{
    volatile int sink = 0;
    for (int i = 0; i < 200; ++i)
        sink = i;
    (void) sink;
}

// Enough of both that the two threads overlap on a loaded machine too.
constexpr int relabels = 20000, minReads = 2000;

struct RelabelCase
{
    const char* label;
    // Whether the writer sets the skew too (a writer that only moves the ends keeps it).
    bool setsSkew;
    std::function<void(MidiParam&, const Label&)> relabel;
};

struct ReadTally
{
    int reads = 0, mixedMapping = 0, mixedCopy = 0;
    std::array<int, labels.size()> seen{};
};

// Relabels `param` from this thread (the load/save thread's part) while an audio thread maps
// values through its ranges, until both have done enough or a time limit passed.
ReadTally raceRelabels(MidiParam& param, const RelabelCase& c)
{
    const auto limit = std::chrono::milliseconds((int) (800 * ovlin::test::slowdown));
    const auto deadline = std::chrono::steady_clock::now() + limit;

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    // How many different labels the reader has seen: the writer goes on until it saw two, so the
    // race really runs however the threads are scheduled.
    std::atomic<int> labelsSeen{0};
    ReadTally tally;
    std::thread audio([&]
                      {
                          AudioThread::markCurrent();
                          float position = 0.0f;
                          while (writing.load(std::memory_order_acquire))
                          {
                              const auto& mapping = param.getNormalisableRange();
                              const float start = mapping.start;
                              holdRange();
                              const float end = mapping.end;
                              const float skew = mapping.skew;
                              const int index = labelOf(start, end, skew, c.setsSkew);
                              if (index < 0)
                                  ++tally.mixedMapping;
                              else if (tally.seen[(size_t) index]++ == 0)
                                  labelsSeen.fetch_add(1, std::memory_order_release);

                              const auto current = param.getCurrentRange();
                              if (labelOf(current.start, current.end, current.skew, c.setsSkew) < 0)
                                  ++tally.mixedCopy;

                              // The host's automation, mapped through the same ranges.
                              position = position > 0.9f ? 0.0f : position + 0.07f;
                              param.setValue(position);
                              reads.store(++tally.reads, std::memory_order_release);
                              if (std::chrono::steady_clock::now() > deadline)
                                  break;
                          } });

    // Relabels only while the reader runs.
    while (reads.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    for (int i = 0; (i < relabels || reads.load(std::memory_order_acquire) < minReads || labelsSeen.load(std::memory_order_acquire) < 2) && std::chrono::steady_clock::now() < deadline; ++i)
        c.relabel(param, labels[(size_t) i % labels.size()]);
    writing.store(false, std::memory_order_release);
    audio.join();
    return tally;
}

TEST(MidiParamRangeSnapshot, AnAudioThreadReadsEveryRangeWholeWhileTheRangesAreRelabelled)
{
    const RelabelCase cases[] = {
        {"new ends, skew kept", false, [](MidiParam& p, const Label& l)
         { p.setMaxRange(l.start, l.end); }},
        {"a whole new range", true, [](MidiParam& p, const Label& l)
         { p.setQProps(unquantized, juce::NormalisableRange<float>(l.start, l.end, 0.0f, l.skew), 0, false); }},
        {"a relabel's ends and skew", true, [](MidiParam& p, const Label& l)
         { p.setMaxRangeAndSkew(l.start, l.end, l.skew); }},
    };

    for (const auto& c : cases)
    {
        const auto& first = labels[0];
        MidiParam param("Freq", juce::NormalisableRange<float>(first.start, first.end, 0.0f, first.skew));
        const auto tally = raceRelabels(param, c);

        EXPECT_EQ(tally.mixedMapping, 0) << c.label << ": the mapping range mixed two ranges in " << tally.mixedMapping << " of " << tally.reads << " reads";
        EXPECT_EQ(tally.mixedCopy, 0) << c.label << ": a copy of the current range mixed two ranges in " << tally.mixedCopy << " of " << tally.reads << " reads";

        // The race really ran: the reader saw the labels change under it.
        int labelsSeen = 0;
        for (const int n : tally.seen)
            labelsSeen += n > 0 ? 1 : 0;
        EXPECT_GE(labelsSeen, 2) << c.label;
        EXPECT_GE(tally.reads, minReads) << c.label;

        // A relabel the reader raced stays whole, and the value the reader stored meanwhile was
        // mapped through it or clamped into it.
        const auto mapping = param.getMaxRange();
        EXPECT_GE(labelOf(mapping.start, mapping.end, mapping.skew, c.setsSkew), 0) << c.label;
        EXPECT_GE(param.getUnmodulatedParamValue(), mapping.start) << c.label;
        EXPECT_LE(param.getUnmodulatedParamValue(), mapping.end) << c.label;
    }
}

// The one-step relabel leaves the value where the two steps it replaces (new ends, then the skew)
// left it, so a relabel on the message thread moves values as before.
struct OneStepCase
{
    Label from;
    float position;
    Label to;
    const char* label;
};

TEST(MidiParamRangeSnapshot, OneStepRelabelLeavesTheValueWhereNewEndsThenNewSkewLeaveIt)
{
    const OneStepCase cases[] = {
        {{20.0f, 20000.0f, 0.25f}, 0.4f, {0.1f, 10.0f, 0.5f}, "frequency to resonance: clamped, then re-skewed"},
        {{-24.0f, 24.0f, 1.0f}, 0.6f, {-12.0f, 12.0f, 1.0f}, "gain narrowed, same skew: the plain value stays"},
        {{0.1f, 10.0f, 0.5f}, 0.3f, {0.1f, 20.0f, 0.3f}, "wider, new skew: the position stays"},
        {{1.0f, 8.0f, 2.0f}, 1.0f, {1.0f, 4.0f, 1.0f}, "at the top end"},
        {{20.0f, 20000.0f, 0.25f}, 0.0f, {20.0f, 20000.0f, 0.25f}, "the same range again"},
    };

    for (const auto& c : cases)
    {
        const juce::NormalisableRange<float> start(c.from.start, c.from.end, 0.0f, c.from.skew);
        MidiParam twoSteps("Freq", start), oneStep("Freq", start);
        twoSteps.updateValue(c.position, false);
        oneStep.updateValue(c.position, false);

        ASSERT_TRUE(twoSteps.setMaxRange(c.to.start, c.to.end)) << c.label;
        ASSERT_TRUE(twoSteps.setSkewFactor(c.to.skew)) << c.label;
        ASSERT_TRUE(oneStep.setMaxRangeAndSkew(c.to.start, c.to.end, c.to.skew)) << c.label;

        EXPECT_FLOAT_EQ(oneStep.getUnmodulatedParamValue(), twoSteps.getUnmodulatedParamValue()) << c.label;
        EXPECT_FLOAT_EQ(oneStep.getValue(), twoSteps.getValue()) << c.label;
        for (const auto& range : {oneStep.getMaxRange(), oneStep.getCurrentRange()})
        {
            EXPECT_EQ(range.start, c.to.start) << c.label;
            EXPECT_EQ(range.end, c.to.end) << c.label;
            EXPECT_EQ(range.skew, c.to.skew) << c.label;
        }
    }

    MidiParam p("Freq", {20.0f, 20000.0f});
    EXPECT_FALSE(p.setMaxRangeAndSkew(10.0f, 1.0f, 1.0)) << "start above end";
    EXPECT_FALSE(p.setMaxRangeAndSkew(1.0f, 10.0f, 0.0)) << "no skew";
    EXPECT_FALSE(p.setMaxRangeAndSkew(1.0f, 10.0f, std::nan(""))) << "no skew";
    EXPECT_EQ(p.getMaxRange().start, 20.0f);
    EXPECT_EQ(p.getMaxRange().skew, 1.0f);
}

// A range a reader holds stays readable after it was replaced, however many relabels follow, and
// replaced ranges are freed once no reader holds them, never on a thread that runs audio.
TEST(MidiParamRangeSnapshot, AReplacedRangeOutlivesItsReadersAndIsThenFreedOffTheAudioThread)
{
    MidiParam param("Freq", juce::NormalisableRange<float>(20.0f, 20000.0f, 0.0f, 0.25f));
    auto* value = param.getParam();
    const auto& held = param.getNormalisableRange();

    constexpr int relabels = 500;
    for (int i = 0; i < relabels; ++i)
        param.setMaxRangeAndSkew(labels[(size_t) (1 + i % 3)].start, labels[(size_t) (1 + i % 3)].end, labels[(size_t) (1 + i % 3)].skew);
    EXPECT_EQ(held.start, 20.0f) << "the range read before the relabels is still whole";
    EXPECT_EQ(held.end, 20000.0f);
    EXPECT_EQ(held.skew, 0.25f);
    // Nothing else was read: of the replaced ranges only the one handed out by reference is kept.
    EXPECT_EQ(value->getNumRetiredRanges(), 1);

    // A change on an audio thread leaves the old ranges where they are...
    std::thread audio([&]
                      {
                          AudioThread::markCurrent();
                          param.setMaxRange(1.0f, 2.0f); });
    audio.join();
    EXPECT_EQ(value->getNumRetiredRanges(), 2);

    // ... and the next change elsewhere frees those no reader holds.
    param.setMaxRange(1.0f, 3.0f);
    EXPECT_LE(value->getNumRetiredRanges(), 2);
    EXPECT_EQ(value->getNumRetiredRanges(), 1) << "the range handed out by reference stays";
    EXPECT_EQ(param.getMaxRange().end, 3.0f);
    EXPECT_EQ(held.end, 20000.0f);
}
} // namespace
