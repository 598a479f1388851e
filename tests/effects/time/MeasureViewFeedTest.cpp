#include "effects/time/MeasureLoopHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using timefx::measureloop::MeasureViewFeed;

namespace
{
constexpr int ringLength = 4096, blockLength = 64;

// Block k fills its place in the ring with the value k (left) and -k (right), so what a view
// reads tells which block it came from.
void recordBlock(juce::AudioBuffer<float>& ring, int k)
{
    const int from = (k * blockLength) % ringLength;
    for (int i = 0; i < blockLength; ++i)
    {
        ring.setSample(0, (from + i) % ringLength, (float) k);
        ring.setSample(1, (from + i) % ringLength, (float) -k);
    }
}
} // namespace

// An audio thread records block after block and hands each over; the view, reading under the
// feed's lock, always finds the block that ends at the handed-over position whole in its copy:
// every sample of it from that one block, both channels, and the ring behind it from the blocks
// before. The audio thread never waits: hand-overs it could not make are made by a later block.
TEST(MeasureViewFeed, TheViewReadsWholeBlocksEndingAtTheHandedOverPosition)
{
    juce::AudioBuffer<float> ring(2, ringLength), view(2, ringLength);
    ring.clear();
    view.clear();
    MeasureViewFeed feed;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    std::thread audio(
        [&]
        {
            for (int k = 1; k <= 2'000'000 && !stop.load(std::memory_order_relaxed); ++k)
            {
                recordBlock(ring, k);
                feed.recorded(ring, view, ringLength, ((k * blockLength) % ringLength), blockLength);
                blocks.store(k, std::memory_order_relaxed);
            }
        });

    int reads = 0, bad = 0, lastBlock = 0, wentBack = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline && reads < 200'000)
    {
        const juce::SpinLock::ScopedLockType sl(feed.getLock());
        if (feed.getView() == nullptr)
            continue;
        ++reads;
        EXPECT_EQ(feed.getView(), &view);
        EXPECT_EQ(feed.getViewLength(), ringLength);
        const int end = feed.getViewPosition();
        const int last = (end - 1 + ringLength) % ringLength;
        const float k = view.getSample(0, last);
        // The newest block ends at the position, every sample of it from that block.
        bool whole = ((int) k + 1) * blockLength % ringLength == end;
        for (int i = 0; i < blockLength; ++i)
        {
            const int at = (end - 1 - i + ringLength) % ringLength;
            whole = whole && view.getSample(0, at) == k && view.getSample(1, at) == -k;
        }
        // The block before it, one block further back.
        const int before = (end - 1 - blockLength + ringLength) % ringLength;
        whole = whole && (k <= 1.0f || view.getSample(0, before) == k - 1.0f);
        bad += whole ? 0 : 1;
        wentBack += (int) k < lastBlock ? 1 : 0;
        lastBlock = (int) k;
    }
    stop = true;
    audio.join();

    EXPECT_GT(reads, 100);
    EXPECT_EQ(bad, 0) << "the view read a copy mixing blocks, or a position that is not its newest block's end";
    EXPECT_EQ(wentBack, 0) << "the view saw an older block after a newer one";

    // With no view reading, the last block is handed over at once.
    const int k = blocks.load() + 1;
    recordBlock(ring, k);
    feed.recorded(ring, view, ringLength, (k * blockLength) % ringLength, blockLength);
    const juce::SpinLock::ScopedLockType sl(feed.getLock());
    EXPECT_EQ(feed.getViewPosition(), ((k + 1) * blockLength) % ringLength);
    EXPECT_EQ(view.getSample(1, (k * blockLength) % ringLength), (float) -k);
}

// A hand-over that meets a reading view is not lost: the next block's hand-over copies both.
TEST(MeasureViewFeed, AHandOverThatMeetsAReadingViewComesWithTheNextBlock)
{
    juce::AudioBuffer<float> ring(2, ringLength), view(2, ringLength);
    ring.clear();
    view.clear();
    MeasureViewFeed feed;
    recordBlock(ring, 0);
    feed.recorded(ring, view, ringLength, 0, blockLength); // the first hand-over copies it all
    {
        const juce::SpinLock::ScopedLockType sl(feed.getLock());
        recordBlock(ring, 1);
        feed.recorded(ring, view, ringLength, blockLength, blockLength);
        EXPECT_EQ(feed.getViewPosition(), blockLength);
        EXPECT_EQ(view.getSample(0, blockLength), 0.0f);
    }
    recordBlock(ring, 2);
    feed.recorded(ring, view, ringLength, 2 * blockLength, blockLength);
    const juce::SpinLock::ScopedLockType sl(feed.getLock());
    EXPECT_EQ(feed.getViewPosition(), 3 * blockLength);
    EXPECT_EQ(view.getSample(0, blockLength), 1.0f);
    EXPECT_EQ(view.getSample(1, 2 * blockLength + blockLength - 1), -2.0f);
}
