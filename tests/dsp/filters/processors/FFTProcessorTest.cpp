/*
 * Drives an FFT analyser engine with generated sines, noise and ramps and checks what it queues,
 * measures and reports. Most tests follow one path: set the shared rate and prepare, optionally
 * change the window size, feed blocks, then read a spectrum, the queue or the measure buffer. The
 * window size links these steps, since it decides how many samples the queue keeps and how many
 * new ones a spectrum read needs. The last test runs feeding, reading and resizing on three
 * threads, with the analyser lock guarding the reads.
 */
#include "dsp/filters/processors/FFTProcessor.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "common/TestHelpers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
constexpr int blockSize = 512;

// Prepares an engine at a rate and makes that rate the shared internal rate, as a master
// processor running at it would.
void prepare(FFTProcessor& fft, double rate, int block = blockSize)
{
    fft.getSharedData().setInternalSampleRateOfMaster(rate);
    fft.prepareToPlay(rate, block);
}

// Both channels carry the same sine. The phase argument is the angle at the first sample, so a
// caller can join consecutive blocks without a jump.
juce::AudioBuffer<float> sineBlock(int numSamples, double hz, double rate, float amplitude, double phase = 0.0)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        ovlin::test::fillSine(buffer.getWritePointer(ch), numSamples, hz, rate, amplitude, phase);
    return buffer;
}

// The same seed gives the same block again. One generator fills both channels in turn, so they
// differ from each other, with values from -0.5 up to but not including 0.5.
juce::AudioBuffer<float> noiseBlock(int numSamples, int seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> buffer(2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < numSamples; ++s)
            buffer.setSample(ch, s, random.nextFloat() - 0.5f);
    return buffer;
}

// Runs a continuous sine through the engine's road in blocks until `numSamples` have passed.
void feedSine(FFTProcessor& fft, int numSamples, double hz, double rate, float amplitude)
{
    juce::MidiBuffer midi;
    // Whole blocks are fed, so a count that is no multiple of 512 is rounded up: 8192 samples take
    // 16 blocks, 8193 would take 17.
    for (int done = 0; done < numSamples; done += blockSize)
    {
        // The start phase is the angle the sine has reached after the samples already fed.
        // Restarting at zero would put a step at every block edge and spread energy over other
        // bands.
        auto block = sineBlock(blockSize, hz, rate, amplitude, juce::MathConstants<double>::twoPi * hz * done / rate);
        fft.processBlock(block, midi);
    }
}

struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
};

struct FixedPlayHead : juce::AudioPlayHead
{
    // The position stays put until a test moves it; nothing advances it while blocks are
    // processed.
    juce::int64 samples = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples(samples);
        return info;
    }
};
} // namespace

TEST(FFTProcessor, ConstructionState)
{
    FFTProcessor fft;
    EXPECT_EQ(fft.getName(), juce::String("FFT Processor"));
    EXPECT_EQ(fft.INTERNAL_PLUGIN_TYPE, 12);
    EXPECT_FALSE(fft.loadDefaultPresetOnPrepare);
    EXPECT_EQ(fft.getSize(), 2048);
    EXPECT_FLOAT_EQ(fft.enabledParam.getParamValue(), 1.0f);
    EXPECT_EQ(fft.createNativeUI(), nullptr);
    EXPECT_EQ(fft.getTotalNumInputChannels(), 2);
    EXPECT_EQ(fft.getTotalNumOutputChannels(), 2);
    EXPECT_FALSE(fft.useSTFT.load());
    EXPECT_EQ(fft.getNumReadyInQueue(), 0);
    EXPECT_EQ(fft.getLastFeedTime(), 0u);

    EXPECT_EQ(fft.noteNames.size(), 13);
    EXPECT_FLOAT_EQ(fft.noteRatios[6], 1.40625f);
    EXPECT_TRUE(fft.noteFlags[11]);
    EXPECT_EQ(fft.detectedNote, -1);
    EXPECT_TRUE(fft.getNoteName().isEmpty());
    EXPECT_TRUE(fft.getNoteResponse(0, 1, 2).isEmpty());
}

TEST(FFTProcessor, NoteNameOfADetectedNote)
{
    FFTProcessor fft;
    // The number splits into octave and semitone: 57 = 4 * 12 + 9 gives A in octave 4, and 61 = 5
    // * 12 + 1 gives C# in octave 5. Single-letter names are padded to keep the width. Both 0 and
    // 120 lie outside the named notes and give an empty string.
    const std::pair<int, const char*> cases[] = {{57, "A  4"}, {61, "C# 5"}, {1, "C# 0"}, {119, "B  9"}, {0, ""}, {120, ""}};
    for (auto [note, name] : cases)
    {
        fft.detectedNote = (juce::int16) note;
        EXPECT_EQ(fft.getNoteName(), juce::String(name)) << note;
    }
}

TEST(FFTProcessor, PreparationSizesTheWindowToATenthOfASecond)
{
    // The expected size is the next power of two above a tenth of the rate: 44100 Hz gives 4410
    // samples, which 4096 cannot hold, so 8192; 22050 Hz gives 2205, so 4096.
    const std::pair<double, int> cases[] = {{44100.0, 8192}, {48000.0, 8192}, {88200.0, 16384}, {96000.0, 16384}, {22050.0, 4096}};
    for (auto [rate, expected] : cases)
    {
        FFTProcessor fft;
        prepare(fft, rate);
        EXPECT_EQ(fft.getSize(), expected) << rate;
        EXPECT_EQ(fft.getMeasureBuffer().getNumChannels(), 2);
        // The measure buffer holds two seconds at the prepared rate, whatever the window size.
        EXPECT_EQ(fft.getMeasureBuffer().getNumSamples(), (int) (2.0 * rate));
    }
}

TEST(FFTProcessor, SizeChangesInMillisecondsAreAnnouncedOnce)
{
    FFTProcessor fft;
    prepare(fft, 44100.0);
    ChangeCounter counter;
    fft.addChangeListener(&counter);

    struct Case
    {
        float ms;
        int expected;
        int messages;
    };
    // The order matters, as each case starts from the size the previous one left, the first from
    // 8192. At 44.1 kHz, 50 ms is 2205 samples and gives 4096; repeating it announces nothing. 95
    // ms is about 4190 samples, which still needs the 8192 that 100 ms chose, so a new length with
    // the same size is silent too.
    for (const auto c : {Case{50.0f, 4096, 1}, Case{50.0f, 4096, 0}, Case{250.0f, 16384, 1}, Case{100.0f, 8192, 1}, Case{95.0f, 8192, 0}})
    {
        counter.count = 0;
        fft.setResMs(c.ms, true);
        // Change messages are normally delivered later by the message loop; this delivers a
        // pending one at once, so the count can be checked here.
        fft.dispatchPendingMessages();
        EXPECT_EQ(fft.getSize(), c.expected) << c.ms;
        EXPECT_EQ(counter.count, c.messages) << c.ms;
    }

    counter.count = 0;
    fft.setResolution(4000, false);
    fft.setResolution(4096, true);
    fft.dispatchPendingMessages();
    EXPECT_EQ(fft.getSize(), 4096);
    EXPECT_EQ(counter.count, 1);

    // The counter is destroyed before the engine, being declared after it, so it must be taken off
    // the listener list first.
    fft.removeChangeListener(&counter);
}

TEST(FFTProcessor, FeedingLeavesTheAudioUntouched)
{
    FFTProcessor fft;
    prepare(fft, 48000.0);

    auto block = noiseBlock(blockSize, 1);
    const juce::AudioBuffer<float> original(block);
    juce::MidiBuffer midi;
    fft.processBlock(block, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < blockSize; ++s)
            ASSERT_NEAR(block.getSample(ch, s), original.getSample(ch, s), 1e-6f);
    EXPECT_EQ(fft.getNumReadyInQueue(), blockSize);
    EXPECT_NE(fft.getLastFeedTime(), 0u);
}

TEST(FFTProcessor, DisabledEngineIgnoresBlocks)
{
    FFTProcessor fft;
    prepare(fft, 48000.0);
    fft.enabledParam.setParamValue(0.0f);

    auto block = noiseBlock(blockSize, 2);
    juce::MidiBuffer midi;
    fft.processBlock(block, midi);
    // The inner entry point is called directly as well, so the switch has to hold on both ways in.
    fft.processBlock_internal(block, midi);

    EXPECT_EQ(fft.getNumReadyInQueue(), 0);
    EXPECT_EQ(fft.getLastFeedTime(), 0u);
}

TEST(FFTProcessor, BlockLongerThanTheWindowKeepsItsNewestSamples)
{
    FFTProcessor fft;
    prepare(fft, 48000.0, 8192);
    fft.setResolution(1024, true);

    juce::AudioBuffer<float> block(2, 3000);
    // Each sample's value encodes its index, so one value read back tells which part of the block
    // was kept.
    for (int s = 0; s < 3000; ++s)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample(ch, s, (float) s / 3000.0f);
    juce::MidiBuffer midi;
    fft.processBlock_internal(block, midi);

    auto& queue = *fft.getAnalyser().getPipe(0).queue;
    // The queue holds one sample fewer than the window of 1024. The oldest one kept is therefore
    // number 3000 - 1023 = 1977, read back as 0.659.
    ASSERT_EQ(queue.getNumReady(), 1023);
    float first = 0.0f;
    queue.readFrom(&first, 1);
    EXPECT_FLOAT_EQ(first, (float) (3000 - 1023) / 3000.0f);
}

TEST(FFTProcessor, SinePeakLandsAtItsMelProportion)
{
    struct Case
    {
        double rate;
        float ms;
        double hz;
        int bands;
    };
    const Case cases[] = {
        {44100.0, 100.0f, 800.0, 64},
        {48000.0, 50.0f, 3000.0, 128},
        {96000.0, 250.0f, 300.0, 64},
        {48000.0, 100.0f, 10000.0, 96},
    };

    for (const auto& c : cases)
    {
        FFTProcessor fft;
        prepare(fft, c.rate);
        fft.setResMs(c.ms, true);
        feedSine(fft, fft.getSize(), c.hz, c.rate, 0.3f);
        ASSERT_GT(fft.getNumReadyInQueue(), fft.getSize() / 8);

        const float* bands = fft.getMelSpectrum(c.bands, true);
        const int peak = (int) (std::max_element(bands, bands + c.bands) - bands);
        const float proportion = AudioSpectrumMel.convertTo0to1((float) c.hz);
        // A band's index divided by the band count is its place on the mel scale from 0 to 1. The
        // peak may be off by one band's width, 1/64 for 64 bands.
        EXPECT_NEAR((float) peak / (float) c.bands, proportion, 1.0f / (float) c.bands) << c.hz << " Hz at " << c.rate;
    }
}

TEST(FFTProcessor, MelSpectrumWithTooFewSamplesKeepsThePreviousValues)
{
    FFTProcessor fft;
    prepare(fft, 48000.0);
    feedSine(fft, 8192, 1000.0, 48000.0, 0.3f);
    const float* first = fft.getMelSpectrum(48, true);
    // The values are copied because the next call may hand back the same storage, and comparing
    // that with itself would prove nothing.
    const std::vector<float> before(first, first + 48);

    feedSine(fft, blockSize, 5000.0, 48000.0, 0.9f); // 512 <= 8192 / 8
    const float* again = fft.getMelSpectrum(48, true);
    EXPECT_EQ(std::vector<float>(again, again + 48), before);
}

TEST(FFTProcessor, DifferenceSpectrumShowsTheProcessingGain)
{
    struct Case
    {
        float gain;
        float expectedDb;
    };
    // The expected value is 20 * log10(gain), so doubling gives 6.0206 dB and unity gain 0 dB.
    for (const auto c : {Case{1.0f, 0.0f}, Case{2.0f, 6.0206f}})
    {
        FFTProcessor fft;
        prepare(fft, 48000.0);
        fft.setResolution(2048, true);

        // Four blocks of 512 add up to the window of 2048. Each has its own seed, so the noise
        // does not repeat within it.
        for (int seed = 0; seed < 4; ++seed)
        {
            auto dry = noiseBlock(blockSize, 10 + seed);
            juce::AudioBuffer<float> processed(dry);
            processed.applyGain(c.gain);
            fft.process_difference(dry, processed);
        }
        EXPECT_NE(fft.getLastFeedTime(), 0u);

        constexpr int bands = 48;
        const float* diff = fft.getMelDiffSpec(bands);
        for (int i = 12; i < bands; ++i) // bands above the lowest bins, each holding some
            ASSERT_NEAR(diff[i], c.expectedDb, 1e-3f) << c.gain << ", band " << i;
    }
}

TEST(FFTProcessor, MeasureBufferFollowsTheHostPositionInTheBar)
{
    FFTProcessor fft;
    prepare(fft, 48000.0);
    FixedPlayHead playHead;
    fft.setPlayHead(&playHead);
    fft.useSTFT = true;
    // Host and engine at one rate: the measure keeps host samples as they are.
    fft.getSharedData().setHostSampleRate(48000.0);

    const int length = fft.getSharedData().getMeasureLengthSamples();
    // The block of 300 must be shorter than the bar, or it would overwrite its own start.
    ASSERT_GT(length, 300);
    // Modulo the bar length this position is length - 100. The first 100 samples fill the bar's
    // end and the other 200 wrap to its start, which leaves the write position at 200.
    playHead.samples = 3 * (juce::int64) length - 100; // 100 samples before the bar's end

    juce::AudioBuffer<float> block(2, 300);
    // Values count up from 1, negated on the right, so a reading names both its source sample and
    // its channel: 101 at index 0 is the first sample after the wrap.
    for (int s = 0; s < 300; ++s)
    {
        block.setSample(0, s, (float) (s + 1));
        block.setSample(1, s, (float) -(s + 1));
    }
    juce::MidiBuffer midi;
    fft.processBlock_internal(block, midi);

    const auto& measure = fft.getMeasureBuffer();
    ASSERT_EQ(fft.getMeasureLength(), length);
    EXPECT_EQ(measure.getSample(0, length - 100), 1.0f);
    EXPECT_EQ(measure.getSample(0, length - 1), 100.0f);
    EXPECT_EQ(measure.getSample(0, 0), 101.0f);
    EXPECT_EQ(measure.getSample(1, 199), -300.0f);
    EXPECT_EQ(fft.getMeasureWritePosition(), 200);

    fft.resetSTFT();
    EXPECT_EQ(fft.getMeasureWritePosition(), 0);
    EXPECT_EQ(fft.getMeasureBuffer().getMagnitude(0, length), 0.0f);
    // The play head is a local that is destroyed before the engine, so the engine must not keep
    // its pointer.
    fft.setPlayHead(nullptr);
}

TEST(FFTProcessor, TransformsRoundTrip)
{
    FFTProcessor fft;
    fft.setResolution(1024, true);
    const auto block = noiseBlock(1024, 9);

    juce::Array<std::complex<float>> spectrum;
    spectrum.resize(1024);
    fft.calculateFFT(block.getReadPointer(0), spectrum, false);
    std::vector<float> back(1024);
    fft.inverseFFT(back.data(), spectrum);
    // The inverse has to undo the forward scaling as well, since samples are compared without any
    // gain correction.
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR(back[(size_t) i], block.getSample(0, i), 1e-4f);
}

// Size changes in ms from the message thread while the audio thread feeds through the road and a
// view's render thread reads: nothing crashes, reads are whole, and the feeder keeps going.
TEST(FFTProcessor, SizeChangesWhileFeedingAndReading)
{
    FFTProcessor fft;
    prepare(fft, 48000.0);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, reads{0}, badReads{0};

    std::thread audio([&]
                      {
                          auto block = sineBlock(blockSize, 440.0, 48000.0, 0.5f);
                          juce::MidiBuffer midi;
                          while (!stop)
                          {
                              fft.processBlock(block, midi);
                              ++blocks;
                          } });
    std::thread view([&]
                     {
                         std::vector<float> copy(128);
                         while (!stop)
                         {
                             {
                                 // The lock covers the count, the spectrum call and the copy
                                 // together. The returned pointer refers to data that a size
                                 // change on another thread could alter, so it is not used after
                                 // the lock is released.
                                 const juce::ScopedLock sl(fft.getAnalyserLock());
                                 if (fft.getNumReadyInQueue() >= fft.getSize() / 4)
                                 {
                                     const float* v = fft.getMelSpectrum(128, true);
                                     std::copy(v, v + 128, copy.begin());
                                 }
                             }
                             // The check runs on the private copy, outside the lock, to keep the
                             // feeder and the resizing waiting less. Before the first spectrum the
                             // copy is all zeros and passes.
                             for (float v : copy)
                                 if (!std::isfinite(v) || v < -10.0f || v > 10.0f)
                                     ++badReads;
                             ++reads;
                         } });

    // The last of the 200 rounds has index 199, and 199 % 4 = 3 picks 6 ms: 288 samples at 48 kHz,
    // hence the final size of 512.
    const float lengths[] = {50.0f, 100.0f, 250.0f, 6.0f};
    for (int i = 0; i < 200; ++i)
    {
        fft.setResMs(lengths[i % 4], true);
        std::this_thread::yield();
    }
    // The resizing loop may finish before the threads have done much, so the test waits for a
    // minimum of work from both. If either stalled, the test would hang here.
    while (blocks < 100 || reads < 50)
        std::this_thread::yield();
    stop = true;
    audio.join();
    view.join();

    EXPECT_EQ(badReads, 0);
    EXPECT_EQ(fft.getSize(), 512);
}
