#include "framework/CustomPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

// A record whose every field comes from one counter, so a copy mixing two records shows.
PositionInfo recordFor(int64_t k)
{
    PositionInfo p;
    p.setBpm(100.0 + (double) (k % 97));
    p.setTimeSignature(juce::AudioPlayHead::TimeSignature{1 + (int) (k % 16), 4});
    p.setPpqPosition((double) k);
    p.setPpqPositionOfLastBarStart((double) k - 0.5);
    p.setTimeInSamples(k * 3);
    p.setTimeInSeconds((double) k * 0.25);
    p.setBarCount(k * 7);
    p.setHostTimeNs((uint64_t) k * 11u);
    p.setIsPlaying((k & 1) != 0);
    p.setIsRecording((k & 2) != 0);
    return p;
}

// True when the copy is recordFor(k) for the k its position says (or the play head's start record).
bool isWhole(const PositionInfo& p)
{
    const auto ppq = p.getPpqPosition();
    if (!ppq.hasValue())
        return false;
    const auto k = (int64_t) *ppq;
    if (k == 0 && !p.getTimeSignature().hasValue())
        return true; // the record the play head starts with
    const auto expected = recordFor(k);
    return p.getBpm() == expected.getBpm() && p.getTimeSignature() == expected.getTimeSignature() && p.getPpqPositionOfLastBarStart() == expected.getPpqPositionOfLastBarStart() && p.getTimeInSamples() == expected.getTimeInSamples() && p.getTimeInSeconds() == expected.getTimeInSeconds() && p.getBarCount() == expected.getBarCount() && p.getHostTimeNs() == expected.getHostTimeNs() && p.getIsPlaying() == expected.getIsPlaying() && p.getIsRecording() == expected.getIsRecording();
}
} // namespace

// One writer publishes records without pause while readers copy them through each way the play
// head hands a record out: every copy a reader gets is one whole record, never parts of two, and
// the readers do get copies (a play head that only ever reports none would pass otherwise).
TEST(CustomPlayHeadRace, ReadersGetWholeRecordsOrNoneWhileAWriterRuns)
{
    CustomPlayHead head;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> written{0};

    std::thread writer(
        [&]
        {
            // Bounded: the readers stop it sooner, or it ends by itself.
            for (int64_t k = 1; k <= 50'000'000 && !stop.load(std::memory_order_relaxed); ++k)
                if (head.followHost(recordFor(k)))
                    written.store(k, std::memory_order_relaxed);
        });

    struct Counts
    {
        int whole = 0, torn = 0, none = 0;
    };
    enum Way
    {
        lastPosition,
        optionalPosition,
        tryCopy
    };
    Counts counts[3];
    auto readWith = [&head](Way way, Counts& c)
    {
        PositionInfo copy;
        bool got = true;
        if (way == lastPosition)
            copy = head.getLastPosition();
        else if (way == optionalPosition)
        {
            const auto p = head.getPosition();
            got = p.hasValue();
            if (got)
                copy = *p;
        }
        else
            got = head.tryGetLastPosition(copy);

        // An empty record is how getLastPosition says it had none.
        if (!got || !copy.getPpqPosition().hasValue())
            ++c.none;
        else if (isWhole(copy))
            ++c.whole;
        else
            ++c.torn;
    };

    std::thread otherReader(
        [&]
        {
            Counts scratch;
            while (!stop.load(std::memory_order_relaxed))
                readWith(lastPosition, scratch);
        });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int i = 0; i < 5'000'000 && std::chrono::steady_clock::now() < deadline; ++i)
        readWith((Way) (i % 3), counts[i % 3]);
    stop = true;
    writer.join();
    otherReader.join();

    ASSERT_GT(written.load(), 0);
    const char* names[] = {"getLastPosition", "getPosition", "tryGetLastPosition"};
    for (int w = 0; w < 3; ++w)
    {
        EXPECT_EQ(counts[w].torn, 0) << names[w] << ": copies mixing two records";
        EXPECT_GT(counts[w].whole, counts[w].none) << names[w] << ": readers mostly got no record";
    }

    // Once the writer has stopped, the copy is the last record written.
    PositionInfo last;
    ASSERT_TRUE(head.tryGetLastPosition(last));
    EXPECT_EQ(last.getPpqPosition(), juce::Optional<double>((double) written.load()));
    EXPECT_TRUE(isWhole(last));
}

// Writers that meet skip their update and the record stays whole; a tempo set from the message
// thread while a master writes is never lost.
TEST(CustomPlayHeadRace, TempoSetWhileAWriterRunsIsKept)
{
    CustomPlayHead head;
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            // At least a thousand blocks, however soon the tempo changes are done.
            int advanced = 0;
            for (int i = 0; i < 2'000'000 && (advanced < 1000 || !stop.load(std::memory_order_relaxed)); ++i)
                if (head.advance(64, 48000.0))
                    ++advanced;
        });
    for (int i = 1; i <= 200; ++i)
    {
        head.setBpm(60.0 + i);
        const auto bpm = head.getLastPosition().getBpm();
        ASSERT_TRUE(bpm.hasValue());
        EXPECT_EQ(*bpm, 60.0 + i);
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(head.isPlaying());
    EXPECT_EQ(head.getBpm(), 260.0);
}
