#include "dsp/filters/processors/FFT_History.h"
#include "framework/ThreadStop.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int transformSize = 1024;
constexpr int measure120 = 88200; // 120 quarter notes per minute in 4/4 at 44.1 kHz

juce::AudioPlayHead::PositionInfo positionAt(double ppq, double bpm = 120.0, int numerator = 4, int denominator = 4, bool playing = true)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(bpm);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{numerator, denominator});
    info.setPpqPosition(ppq);
    info.setTimeInSamples((juce::int64) std::llround(ppq * 60.0 / bpm * rate));
    info.setIsPlaying(playing);
    return info;
}

// Quarter-note position of frame phase f (in frames) of a 4/4 measure.
double ppqOfFrame(double frame)
{
    return 4.0 * frame / FFT_History::framesPerMeasure;
}

// A source engine at 44.1 kHz (host and engine at one rate) with a small transform, and the shared
// transport, which the tests move themselves.
struct Rig
{
    Rig()
    {
        shared->setHostSampleRate(rate);
        follow(positionAt(0.0));
        source.prepareToPlay(rate, 512);
        source.setResolution(transformSize, true);
    }

    void follow(const juce::AudioPlayHead::PositionInfo& info) { shared->getPlayHead().followHost(info); }

    // Appends `count` samples: channel 0 counts up from `first`, channel 1 is its negative half.
    void append(int count, float first = 1.0f)
    {
        juce::AudioBuffer<float> block(2, count);
        for (int i = 0; i < count; ++i)
        {
            block.setSample(0, i, first + (float) i);
            block.setSample(1, i, -0.5f * (first + (float) i));
        }
        source.writeToSTFTBuffer(block);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    FFTProcessor source;
};

bool waitFor(const std::function<bool()>& ready, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!ready())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep(1);
    }
    return true;
}

void markAllFresh(FFT_History& history)
{
    const juce::ScopedLock sl(history.frames.getLock());
    for (auto* frame : history.frames)
        frame->fresh = true;
}
} // namespace

TEST(FFT_History, BeatsAndPhaseOfAMeasure)
{
    struct Case
    {
        double ppq, bpm;
        int numerator, denominator;
        int beats;
        double phase;
        const char* label;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1.0, 120.0, 4, 4, 4, 0.25, "4/4"},
        {1.0, 120.0, 1, 4, 2, 0.5, "1/4 counts as two beats"},
        {21.0, 120.0, 24, 8, 20, 0.05, "24/8 counts as twenty"},
        {3.0, 120.0, 6, 8, 6, 0.5, "6/8 is six quarter notes"},
        {5.0, 120.0, 0, 0, 2, 0.5, "0/0"},
        {65.0, 120.0, 64, 4, 20, 0.25, "64/4"},
        {3.0, 0.0, 4, 4, 4, 0.0, "tempo 0"},
        {3.0, nan, 4, 4, 4, 0.75, "tempo NaN keeps the position"},
        {nan, 120.0, 4, 4, 4, 0.0, "position NaN"},
        {-1.0, 120.0, 4, 4, 4, 0.0, "before the start"},
    };
    for (const auto& c : cases)
    {
        const auto info = positionAt(c.ppq, c.bpm, c.numerator, c.denominator);
        EXPECT_EQ(FFT_History::beatsPerMeasure(info), c.beats) << c.label;
        EXPECT_NEAR(FFT_History::measurePhase(info), c.phase, 1e-9) << c.label;
    }
    juce::AudioPlayHead::PositionInfo bare;
    EXPECT_EQ(FFT_History::beatsPerMeasure(bare), 2);
    EXPECT_EQ(FFT_History::measurePhase(bare), 0.0);
}

TEST(FFT_History, FramesFollowThePositionInTheBar)
{
    Rig rig;
    FFT_History history(&rig.source);
    ASSERT_EQ(history.frames.size(), 128);
    EXPECT_EQ(history.getFrameResolution(), transformSize);

    rig.follow(positionAt(ppqOfFrame(2.5)));
    rig.append(60000);
    ASSERT_EQ(rig.source.getMeasureLength(), measure120);

    history.process_frames();
    EXPECT_EQ(history.getCurrentFrame(), 2);
    const auto& frame = *history.frames[1];
    EXPECT_FALSE(frame.fresh);
    EXPECT_NEAR(frame.measureStart * measure120, 689.0f, 0.05f);
    // The mono mix of the window, then zeros.
    EXPECT_FLOAT_EQ(frame.timeData[0], 0.25f * 690.0f);
    EXPECT_FLOAT_EQ(frame.timeData[transformSize - 1], 0.25f * (690.0f + transformSize - 1));
    EXPECT_EQ(frame.timeData[transformSize], 0.0f);
    EXPECT_EQ(frame.cepstrum.mfcc.size(), 64);
    EXPECT_GT(frame.spectrumStats.norm, 0.0f);
    EXPECT_TRUE(history.frames[2]->fresh);
}

TEST(FFT_History, AStoppedTransportKeepsFrameZeroAndAnEmptyMeasure)
{
    Rig rig;
    FFT_History history(&rig.source);
    rig.follow(positionAt(ppqOfFrame(10.5)));
    rig.append(30000);
    history.process_frames();
    EXPECT_EQ(history.getCurrentFrame(), 10);

    rig.follow(positionAt(ppqOfFrame(10.5), 120.0, 4, 4, false));
    history.process_frames();
    EXPECT_EQ(history.getCurrentFrame(), 0);
    EXPECT_EQ(rig.source.getMeasureWritePosition(), 0);
    EXPECT_EQ(rig.source.getMeasureBuffer().getMagnitude(0, rig.source.getMeasureLength()), 0.0f);
}

// The worker asks for the stopped measure's reset every few milliseconds while the audio thread
// may still be writing it: only the audio thread touches the samples. Until it serves the reset
// the measure reads as empty; its next block clears what it wrote and starts at 0.
TEST(FFT_History, AStoppedTransportLeavesTheSamplesToTheAudioThread)
{
    Rig rig;
    FFT_History history(&rig.source);
    rig.follow(positionAt(ppqOfFrame(10.5)));
    rig.append(30000);
    const int length = rig.source.getMeasureLength();
    ASSERT_EQ(length, measure120);
    // The samples as the audio thread wrote them (the buffer never moves).
    const float* written = rig.source.getMeasureBuffer().getReadPointer(0);
    ASSERT_EQ(written[29999], 30000.0f);

    history.changeListenerCallback(nullptr);
    ASSERT_TRUE(waitFor([&]
                        { return history.getCurrentFrame() == 10; },
                        5000));
    rig.follow(positionAt(ppqOfFrame(10.5), 120.0, 4, 4, false));
    ASSERT_TRUE(waitFor([&]
                        { return history.getCurrentFrame() == 0 && rig.source.getMeasureWritePosition() == 0; },
                        5000));
    juce::Thread::sleep(30); // many of the worker's rounds

    // No block came: the worker left every sample as the audio wrote it...
    int touched = 0;
    for (int i = 0; i < 30000; ++i)
        touched += written[i] == (float) (i + 1) ? 0 : 1;
    EXPECT_EQ(touched, 0) << "samples the worker wrote while the audio thread owns them";
    // ...and readers see the empty measure.
    EXPECT_EQ(rig.source.getMeasureBuffer().getMagnitude(0, length), 0.0f);
    EXPECT_EQ(rig.source.getMeasureBuffer().getNumSamples(), rig.source.getAnalyser().getMeasureBuffer().getNumSamples());
    {
        FFT_Frame frame(transformSize);
        const juce::ScopedLock sl(rig.source.getAnalyserLock());
        ASSERT_TRUE(rig.source.read_STFT(2 * 689, transformSize, &frame));
        EXPECT_EQ(juce::FloatVectorOperations::findMaximum(frame.timeData.data(), transformSize), 0.0f);
        EXPECT_EQ(juce::FloatVectorOperations::findMinimum(frame.timeData.data(), transformSize), 0.0f);
    }

    // The next block serves the reset: the old samples go, the block lands at 0.
    rig.append(512, 7.0f);
    EXPECT_EQ(written[0], 7.0f);
    EXPECT_EQ(written[511], 7.0f + 511.0f);
    int left = 0;
    for (int i = 512; i < 30000; ++i)
        left += written[i] == 0.0f ? 0 : 1;
    EXPECT_EQ(left, 0) << "samples of the stopped measure left after the reset";
}

TEST(FFT_History, ABackwardsJumpReadsOnwardThroughTheBarsEnd)
{
    Rig rig;
    FFT_History history(&rig.source);
    rig.follow(positionAt(ppqOfFrame(100.5)));
    rig.append(measure120 - 500); // writing in frames 126 and 127
    history.process_frames();
    ASSERT_EQ(history.getCurrentFrame(), 100);

    // The audio moves on into frame 50; the host jumps back to frame 5.
    rig.append(500 + 50 * 689 + 300);
    markAllFresh(history);
    rig.follow(positionAt(ppqOfFrame(5.5)));
    history.process_frames();
    EXPECT_EQ(history.getCurrentFrame(), 5);
    for (int i = 0; i < 128; ++i)
    {
        const bool read = i >= 100 || i < 5;
        EXPECT_EQ(history.frames[i]->fresh, !read) << i;
    }
}

TEST(FFT_History, AWindowHoldingTheWritePositionWaitsUntilTheAudioMovesOn)
{
    Rig rig;
    FFT_History history(&rig.source);
    rig.follow(positionAt(ppqOfFrame(3.5)));
    rig.append(1100); // inside frame 1 only (689 .. 1712)

    history.changeListenerCallback(nullptr);
    ASSERT_TRUE(waitFor([&]
                        { return history.getCurrentFrame() == 1; },
                        5000));
    juce::Thread::sleep(30);
    EXPECT_EQ(history.getCurrentFrame(), 1);
    {
        const juce::ScopedLock sl(history.frames.getLock());
        EXPECT_TRUE(history.frames[1]->fresh);
    }

    rig.append(1400, 1101.0f); // past frame 2's end
    ASSERT_TRUE(waitFor([&]
                        { return history.getCurrentFrame() == 3; },
                        5000));
    const juce::ScopedLock sl(history.frames.getLock());
    EXPECT_FALSE(history.frames[1]->fresh);
    EXPECT_FLOAT_EQ(history.frames[1]->timeData[0], 0.25f * 690.0f);
}

// The audio side runs the engine's real road from its own thread with a moving play head whose
// tempo changes (the measure's length with it), while the history reads and is stopped and
// started from this thread. The feeding thread finishes every block, the frames stay whole, and
// frames keep being read.
TEST(FFT_History, TempoChangesAndStopsWhileFramesAreRead)
{
    struct MovingPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            const juce::SpinLock::ScopedLockType sl(lock);
            return info;
        }
        void set(const PositionInfo& p)
        {
            const juce::SpinLock::ScopedLockType sl(lock);
            info = p;
        }
        mutable juce::SpinLock lock;
        PositionInfo info;
    };

    Rig rig;
    MovingPlayHead playHead;
    rig.source.setPlayHead(&playHead);
    rig.source.useSTFT = true;
    FFT_History history(&rig.source);
    history.changeListenerCallback(nullptr);

    constexpr int numBlocks = 500, block = 512;
    std::atomic<int> blocksDone{0};
    std::atomic<int> lengthsSeen{0};
    std::thread audio([&]
                      {
                          juce::AudioBuffer<float> buffer(2, block);
                          juce::MidiBuffer midi;
                          juce::Random random(5);
                          double ppq = 0.0;
                          int lastLength = 0;
                          for (int b = 0; b < numBlocks; ++b)
                          {
                              const double bpm = (b / 60) % 2 == 0 ? 120.0 : 150.0;
                              auto info = positionAt(ppq, bpm);
                              info.setTimeInSamples((juce::int64) b * block);
                              playHead.set(info);
                              rig.follow(info);
                              for (int ch = 0; ch < 2; ++ch)
                                  for (int i = 0; i < block; ++i)
                                      buffer.setSample(ch, i, random.nextFloat() - 0.5f);
                              rig.source.processBlock(buffer, midi);
                              ppq += block / rate * bpm / 60.0;
                              if (rig.source.getMeasureLength() != lastLength)
                              {
                                  lastLength = rig.source.getMeasureLength();
                                  ++lengthsSeen;
                              }
                              ++blocksDone;
                              juce::Thread::sleep(1);
                          } });

    for (int restart = 0; restart < 4; ++restart)
    {
        juce::Thread::sleep(80);
        history.changeListenerCallback(nullptr);
    }
    audio.join();

    EXPECT_EQ(blocksDone.load(), numBlocks);
    EXPECT_GE(lengthsSeen.load(), 2); // 88200 and 70560
    ovlin::threads::stopAndWait(history);
    std::cout << "[ measured ] longest stop of the frame history: " << history.getLongestStopMs() << " ms" << std::endl;
    RecordProperty("longestStopMs", juce::String(history.getLongestStopMs(), 3).toStdString());

    const juce::ScopedLock sl(history.frames.getLock());
    ASSERT_EQ(history.frames.size(), 128);
    int read = 0;
    for (auto* frame : history.frames)
    {
        EXPECT_EQ(frame->getNumBins(), transformSize);
        read += frame->fresh ? 0 : 1;
    }
    EXPECT_GT(read, 0);
    rig.source.setPlayHead(nullptr);
}

// The source changes its transform size while the worker runs: frames of the old size are
// skipped, and the source's change message makes the history rebuild at the new size.
TEST(FFT_History, ASourceThatChangesSizeWhileItRuns)
{
    Rig rig;
    FFT_History history(&rig.source);
    rig.follow(positionAt(ppqOfFrame(40.5)));
    rig.append(60000);
    history.changeListenerCallback(nullptr);
    ASSERT_TRUE(waitFor([&]
                        { return history.getCurrentFrame() == 40; },
                        5000));

    rig.source.setResolution(2 * transformSize, true);
    for (int i = 0; i < 100 && history.getFrameResolution() != 2 * transformSize; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(history.getFrameResolution(), 2 * transformSize);
    // The transport moves on only once the history has rebuilt: moved before, a busy machine can
    // let the old worker pass frame 50 before the change message arrives.
    rig.follow(positionAt(ppqOfFrame(60.5)));
    ASSERT_TRUE(waitFor([&]
                        { return history.getCurrentFrame() == 60; },
                        5000));
    const juce::ScopedLock sl(history.frames.getLock());
    EXPECT_EQ(history.frames.size(), 128);
    EXPECT_EQ(history.frames[50]->getNumBins(), 2 * transformSize);
    EXPECT_FALSE(history.frames[50]->fresh);
}
