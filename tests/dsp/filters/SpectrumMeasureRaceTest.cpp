// The measure buffer is written by the audio thread and read by the frame history's thread under
// the analyser lock. A write never waits for the reader: when the lock is busy the block is kept
// aside and written with the next one, and a reset asked for meanwhile stays pending, so every read
// sees whole blocks.

#include "common/RealtimeAudit.h"
#include "common/Sanitizers.h"
#include "dsp/filters/FFT_Frame.h"
#include "dsp/filters/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr int transformSize = 1024;
// A measure of 4096 samples: two seconds at this rate fill the whole allocation.
constexpr double measureRate = 2048.0;
constexpr int measureSamples = 4096;

void prepareForMeasure(SpectrumAnalyser& analyser, int blockSize)
{
    analyser.setResolution(transformSize, false);
    analyser.prepare(blockSize);
    analyser.prepareMeasure(measureRate);
}

void fill(juce::AudioBuffer<float>& block, float value)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill(block.getWritePointer(ch), value, block.getNumSamples());
}

// Runs `write` on a thread of its own (the lock the caller holds is recursive, so a write from the
// caller's thread would always get it) and waits for it.
template <typename Write>
void writeFromAnotherThread(Write write)
{
    std::thread audio(write);
    audio.join();
}

float sampleAt(SpectrumAnalyser& analyser, int index)
{
    return analyser.getMeasureBuffer().getSample(0, index);
}

TEST(SpectrumMeasureRace, AWriteWhileAReaderHoldsTheLockIsKeptAndWrittenWithTheNextBlock)
{
    SpectrumAnalyser analyser;
    prepareForMeasure(analyser, 256);
    juce::AudioBuffer<float> held(2, 256), next(2, 256);
    fill(held, 5.0f);
    fill(next, 6.0f);

    {
        const juce::ScopedLock reading(analyser.getAnalyserLock());
        writeFromAnotherThread([&]
                               { analyser.writeMeasure(held, 1000, measureSamples); });
        EXPECT_EQ(sampleAt(analyser, 1000), 0.0f) << "the block was written while a reader held the lock";
        EXPECT_EQ(analyser.getMeasureWritePosition(), 0);
    }

    writeFromAnotherThread([&]
                           { analyser.writeMeasure(next, 3000, measureSamples); });
    for (const auto& [index, expected] : {std::pair{1000, 5.0f}, {1255, 5.0f}, {1256, 0.0f}, {3000, 6.0f}, {3255, 6.0f}, {999, 0.0f}})
        EXPECT_EQ(sampleAt(analyser, index), expected) << "at " << index;
    EXPECT_EQ(analyser.getMeasureWritePosition(), 3256);
}

TEST(SpectrumMeasureRace, AResetAskedForWhileTheLockIsBusyStaysPendingUntilAWriteGetsIt)
{
    struct Case
    {
        const char* label;
        // Whether the reset comes before the write that finds the lock busy (then that block
        // belongs to the new measure) or after it (then it is cleared with the rest).
        bool resetFirst;
        float expectedAtHeldBlock;
    };
    for (const auto& c : {Case{"reset, then a block while busy", true, 5.0f}, Case{"a block while busy, then reset", false, 0.0f}})
    {
        SCOPED_TRACE(c.label);
        SpectrumAnalyser analyser;
        prepareForMeasure(analyser, 256);
        juce::AudioBuffer<float> earlier(2, 256), held(2, 256), next(2, 256);
        fill(earlier, 4.0f);
        fill(held, 5.0f);
        fill(next, 6.0f);
        analyser.writeMeasure(earlier, 2000, measureSamples);
        ASSERT_EQ(sampleAt(analyser, 2000), 4.0f);

        {
            const juce::ScopedLock reading(analyser.getAnalyserLock());
            if (c.resetFirst)
                analyser.resetSTFT();
            writeFromAnotherThread([&]
                                   { analyser.writeMeasure(held, 1000, measureSamples); });
            if (!c.resetFirst)
                analyser.resetSTFT();
            EXPECT_TRUE(analyser.isMeasureResetPending()) << "the writer served the reset without the lock";
        }

        writeFromAnotherThread([&]
                               { analyser.writeMeasure(next, 3000, measureSamples); });
        EXPECT_FALSE(analyser.isMeasureResetPending());
        EXPECT_EQ(sampleAt(analyser, 2000), 0.0f) << "the reset did not clear the measure";
        EXPECT_EQ(sampleAt(analyser, 1000), c.expectedAtHeldBlock);
        EXPECT_EQ(sampleAt(analyser, 3000), 6.0f);
    }
}

// Each block fills the whole measure with one value: a read that sees two values read a block
// half written.
TEST(SpectrumMeasureRace, AWriterAndAReaderOnTwoThreadsReadOnlyWholeBlocks)
{
    struct Case
    {
        const char* label;
        bool resets;
    };
    for (const auto& c : {Case{"blocks only", false}, Case{"blocks and resets", true}})
    {
        SCOPED_TRACE(c.label);
        SpectrumAnalyser analyser;
        prepareForMeasure(analyser, measureSamples);
        juce::AudioBuffer<float> block(2, measureSamples);

        std::atomic<bool> reading{true};
        std::atomic<long> writes{0};
        rtaudit::Tally writerTally{};
        std::thread audio([&]
                          {
                              rtaudit::start();
                              for (int k = 1; reading.load(std::memory_order_acquire); ++k)
                              {
                                  fill(block, (float) (k % 1000 + 1));
                                  analyser.writeMeasure(block, 0, measureSamples);
                                  writes.fetch_add(1, std::memory_order_relaxed);
                                  if (c.resets && k % 7 == 0)
                                      analyser.resetSTFT();
                              }
                              writerTally = rtaudit::stop(); });

        FFT_Frame frame(transformSize);
        int reads = 0, torn = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((int) (400 * ovlin::test::slowdown));
        for (int i = 0; std::chrono::steady_clock::now() < deadline || reads < 200; ++i)
        {
            const int start = (i * 1531) % measureSamples; // windows that wrap at the end too
            if (!analyser.read_STFT(start, transformSize, &frame))
                continue;
            ++reads;
            const float first = frame.timeData[0];
            for (int s = 1; s < transformSize; ++s)
                if (frame.timeData[s] != first)
                {
                    ++torn;
                    break;
                }
        }
        reading.store(false, std::memory_order_release);
        audio.join();

        EXPECT_EQ(torn, 0) << "of " << reads << " reads during " << writes.load() << " writes";
        EXPECT_GT(writes.load(), 100);
        if (rtaudit::available())
            EXPECT_TRUE(writerTally.clean()) << rtaudit::describe(writerTally);
    }
}
} // namespace
