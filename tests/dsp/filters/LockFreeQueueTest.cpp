/*
 * Checks LockFreeQueue, a ring of floats with one writer and one reader. The tests write rising
 * numbers, so a lost, repeated or swapped value shows up as a break in the sequence. The first
 * group runs on one thread and fixes what happens at the edges: full, empty, oversized, wrapped
 * and refused calls. The last two tests put the writer on its own thread, once waiting for space
 * and once dropping what does not fit. Both ways of reading consume what they deliver, so a value
 * comes out once.
 */
#include "dsp/filters/LockFreeQueue.h"
#include "common/TestHelpers.h"

#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
// Whole numbers up to 2^24 are exact in a float, which allows the tests to compare with plain
// equality.
std::vector<float> ramp(int count, float first = 0.0f)
{
    std::vector<float> values((size_t) count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

// Drains the queue: the size is taken from the ready count first, so the read fills the vector
// exactly. It is used where no other thread is writing.
std::vector<float> readAll(LockFreeQueue& queue)
{
    std::vector<float> out((size_t) queue.getNumReady());
    queue.readFrom(out.data(), (int) out.size());
    return out;
}
} // namespace

TEST(LockFreeQueue, NewQueueIsEmptyAndReadsLeaveTheArrayAlone)
{
    LockFreeQueue queue;
    EXPECT_EQ(queue.getTotalSize(), 1000);
    EXPECT_EQ(queue.getNumReady(), 0);

    juce::Array<float> dest;
    dest.insertMultiple(0, 7.0f, 16);
    // The array has room and the index lies inside it, so the zero comes from the empty queue and
    // not from refused arguments.
    EXPECT_EQ(queue.readToArray(&dest, 3), 0);
    for (float v : dest)
        EXPECT_EQ(v, 7.0f);
}

TEST(LockFreeQueue, OversizedBlockKeepsItsNewestValues)
{
    LockFreeQueue queue;
    const auto values = ramp(1500);
    queue.writeTo(values.data(), 1500);

    // A ring of 1000 slots holds 999 values. Of the 1500 written, the first 501 (0 to 500) are
    // dropped, so reading starts at 501.
    ASSERT_EQ(queue.getNumReady(), 999);
    const auto out = readAll(queue);
    EXPECT_EQ(out.front(), 501.0f);
    EXPECT_EQ(out.back(), 1499.0f);
}

TEST(LockFreeQueue, WriteIntoPartlyFullQueueStoresTheOldestThatFit)
{
    LockFreeQueue queue;
    const auto filler = ramp(994, -1000.0f);
    queue.writeTo(filler.data(), 994); // 5 slots free

    // This block is smaller than the ring but larger than the free space, and here the rule turns
    // round: the start of the block is kept, 100 to 104, and the rest is lost. A block larger than
    // the whole ring keeps its end instead.
    const auto block = ramp(10, 100.0f);
    queue.writeTo(block.data(), 10);
    ASSERT_EQ(queue.getNumReady(), 999);

    const auto out = readAll(queue);
    EXPECT_EQ(std::vector<float>(out.end() - 5, out.end()), (std::vector<float>{100, 101, 102, 103, 104}));
}

TEST(LockFreeQueue, FullQueueIgnoresWrites)
{
    LockFreeQueue queue;
    const auto values = ramp(999);
    queue.writeTo(values.data(), 999);
    const float extra[] = {-1.0f, -2.0f};
    queue.writeTo(extra, 2);

    EXPECT_EQ(queue.getNumReady(), 999);
    EXPECT_EQ(readAll(queue), values);
}

TEST(LockFreeQueue, ReadToArrayDropsTheOldestSurplusAndWraps)
{
    LockFreeQueue queue;
    const auto values = ramp(300);
    queue.writeTo(values.data(), 300);

    juce::Array<float> dest;
    dest.insertMultiple(0, -1.0f, 256);
    const int writeIndex = 200;
    // The array takes 256 of the 300 values, so the oldest 44 are discarded and the queue still
    // ends up empty. Slots 200 to 255 receive 44 to 99, then writing goes on at slot 0 with 100.
    ASSERT_EQ(queue.readToArray(&dest, writeIndex), 256);
    EXPECT_EQ(queue.getNumReady(), 0);

    // The newest 256 values (44 ... 299), the oldest of them at the caller's write index.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(dest[(writeIndex + i) % 256], 44.0f + (float) i) << "slot " << i;
}

TEST(LockFreeQueue, ReadToArrayRefusesBadArguments)
{
    LockFreeQueue queue;
    const auto values = ramp(10);
    queue.writeTo(values.data(), 10);

    // The array with eight elements accepts write indexes 0 to 7. A refused call must return
    // before it consumes anything, which the unchanged ready count proves.
    juce::Array<float> empty, dest;
    dest.insertMultiple(0, 0.0f, 8);
    EXPECT_EQ(queue.readToArray(nullptr, 0), 0);
    EXPECT_EQ(queue.readToArray(&empty, 0), 0);
    EXPECT_EQ(queue.readToArray(&dest, -1), 0);
    EXPECT_EQ(queue.readToArray(&dest, 8), 0); // past the end of the array
    EXPECT_EQ(queue.getNumReady(), 10);        // nothing was lost
}

TEST(LockFreeQueue, ReadFromCopiesOnlyWhatIsReady)
{
    LockFreeQueue queue;
    const float in[] = {1, 2, 3, 4};
    queue.writeTo(in, 4);

    float out[10];
    // The 9s mark slots the read must not touch: four values are ready, so the last six stay as
    // they were.
    std::fill(std::begin(out), std::end(out), 9.0f);
    queue.readFrom(out, 10);

    EXPECT_EQ(std::vector<float>(out, out + 10), (std::vector<float>{1, 2, 3, 4, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(queue.getNumReady(), 0);

    queue.readFrom(out, 0);
    queue.readFrom(out, -3);
    queue.writeTo(in, 0);
    queue.writeTo(in, -2);
    EXPECT_EQ(queue.getNumReady(), 0);
}

TEST(LockFreeQueue, StreamWrittenAcrossTheRingEndComesOutInOrder)
{
    LockFreeQueue queue;
    queue.setTotalSize(64);

    float next = 0.0f, expected = 0.0f;
    // The ring of 64 holds 63 values, so the largest block fits only because each round empties
    // the queue. The sizes add up to 186, not a multiple of 64, so the place where blocks cross
    // the ring's end shifts from one cycle to the next.
    const int blockSizes[] = {7, 30, 1, 50, 13, 63, 22};
    for (int round = 0; round < 40; ++round)
    {
        const int n = blockSizes[round % 7];
        const auto block = ramp(n, next);
        queue.writeTo(block.data(), n);
        next += (float) n;

        for (float v : readAll(queue))
            ASSERT_EQ(v, expected++);
    }
    EXPECT_EQ(expected, next);
}

TEST(LockFreeQueue, SetTotalSizeEmptiesTheQueue)
{
    LockFreeQueue queue;
    const auto values = ramp(100);
    queue.writeTo(values.data(), 100);

    queue.setTotalSize(2048);
    EXPECT_EQ(queue.getTotalSize(), 2048);
    EXPECT_EQ(queue.getNumReady(), 0);
    float out = -5.0f;
    queue.readFrom(&out, 1);
    EXPECT_EQ(out, -5.0f);

    // The new size follows the same rule as the default one: 2048 slots hold 2047 values.
    const auto big = ramp(3000);
    queue.writeTo(big.data(), 3000);
    EXPECT_EQ(queue.getNumReady(), 2047);
}

TEST(LockFreeQueue, RefusesSizesBelowOne)
{
    LockFreeQueue queue;
    const auto values = ramp(10);
    queue.writeTo(values.data(), 10);

    {
        ovlin::test::ScopedExpectedAssertions expected; // assertions are live in debug builds only
        queue.setTotalSize(0);
        queue.setTotalSize(-4);
    }
    // A refused size must leave both the old capacity and the stored values in place, unlike an
    // accepted one, which empties the queue.
    EXPECT_EQ(queue.getTotalSize(), 1000);
    EXPECT_EQ(queue.getNumReady(), 10);
}

// The writer stores only what fits, so every value must arrive, once, in order, through both
// ways of reading.
TEST(LockFreeQueue, TwoThreadsCarryMillionsOfValuesInOrder)
{
    constexpr int totalValues = 5'000'000; // below 2^24, so every count is exact in a float
    LockFreeQueue::Ptr queue = new LockFreeQueue();
    queue->setTotalSize(1024);

    std::thread writer([queue]
                       {
                           std::vector<float> block(300);
                           int next = 0, round = 0;
                           while (next < totalValues)
                           {
                               // The block length runs through 1, 38, 75 and so on. As 37 and 300
                               // share no factor, 300 rounds visit each length from 1 to 300 once,
                               // and the remaining count trims the last block.
                               const int wanted = juce::jmin(1 + (round++ * 37) % 300, totalValues - next);
                               // This thread is the sole writer, so the free space can only grow
                               // between this check and writeTo. The whole block is therefore
                               // stored, and next can advance by n.
                               const int n = juce::jmin(wanted, queue->fifo.getFreeSpace());
                               if (n == 0)
                               {
                                   std::this_thread::yield();
                                   continue;
                               }
                               for (int i = 0; i < n; ++i)
                                   block[(size_t) i] = (float) (next + i);
                               queue->writeTo(block.data(), n);
                               next += n;
                           } });

    juce::Array<float> window;
    window.insertMultiple(0, 0.0f, 1500);
    std::vector<float> chunk(97);
    int expected = 0, windowIndex = 0, failures = 0, round = 0;
    while (expected < totalValues && failures == 0)
    {
        if (queue->getNumReady() == 0)
        {
            std::this_thread::yield();
            continue;
        }

        // The two ways of reading take turns on one stream and share the expected counter, so a
        // value lost at the switch between them is noticed.
        if (round++ % 2 == 0)
        {
            // A window larger than the queue, so readToArray never drops anything here.
            const int got = queue->readToArray(&window, windowIndex);
            for (int i = 0; i < got; ++i)
                if (window[(windowIndex + i) % window.size()] != (float) expected++)
                    ++failures;
            windowIndex = (windowIndex + got) % window.size();
        }
        else
        {
            // Only this thread removes values, so the ready count cannot shrink before the read
            // and got values are certain to be there.
            const int got = juce::jmin((int) chunk.size(), queue->getNumReady());
            queue->readFrom(chunk.data(), got);
            for (int i = 0; i < got; ++i)
                if (chunk[(size_t) i] != (float) expected++)
                    ++failures;
        }
    }

    writer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(expected, totalValues);
    EXPECT_EQ(queue->getNumReady(), 0);
}

// A writer that ignores a slow reader loses values but never reorders or repeats them.
TEST(LockFreeQueue, TwoThreadsWithDroppingWriterDeliverAnIncreasingStream)
{
    constexpr int totalValues = 3'000'000;
    LockFreeQueue::Ptr queue = new LockFreeQueue();
    queue->setTotalSize(256);
    std::atomic<bool> done{false};

    std::thread writer([queue, &done]
                       {
                           std::vector<float> block(64);
                           // 3,000,000 / 64 is exactly 46875 blocks, so the last one ends at the
                           // total and the upper limit on received values holds. next advances
                           // whether or not the block was stored, which leaves gaps but no
                           // repeats.
                           for (int next = 0; next < totalValues; next += 64)
                           {
                               for (int i = 0; i < 64; ++i)
                                   block[(size_t) i] = (float) (next + i);
                               queue->writeTo(block.data(), 64);
                           }
                           done = true; });

    float last = -1.0f;
    int received = 0, failures = 0;
    std::vector<float> chunk(50);
    for (;;)
    {
        // The flag is read before the queue is drained. If it is already true, all writes are done
        // and an empty queue means the end; read after the emptiness check, it could miss a last
        // block written in between.
        const bool finished = done.load();
        const int got = juce::jmin((int) chunk.size(), queue->getNumReady());
        queue->readFrom(chunk.data(), got);
        for (int i = 0; i < got; ++i)
        {
            // Requires a strict increase, so a repeated value counts as a failure too. Starting
            // last at -1 lets the first value, 0, pass.
            if (!(chunk[(size_t) i] > last))
                ++failures;
            last = chunk[(size_t) i];
        }
        received += got;
        if (finished && queue->getNumReady() == 0)
            break;
    }

    writer.join();
    EXPECT_EQ(failures, 0);
    // How many values are dropped depends on thread timing, so the count is held between limits
    // and not to an exact number.
    EXPECT_GT(received, 0);
    EXPECT_LE(received, totalValues);
}
