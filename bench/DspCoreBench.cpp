/*
 * Times the limiter, the lock-free queue and the spectrum analyser, the last both alone and inside
 * FFTProcessor. Rows register themselves during static construction and keep their objects as
 * function-local statics, so the objects are built and prepared in the harness's warm-up call and
 * keep their state across the timed repetitions. Audio rows process the same short sine block
 * again and again. The rows that only feed an analyser also empty its queue after each block, in
 * place of a reader.
 */
#include "Bench.h"

#include "dsp/filters/processors/FFTProcessor.h"
#include "dsp/filters/LockFreeQueue.h"
#include "dsp/filters/SimpleLimiter.h"
#include "dsp/filters/SpectrumAnalyser.h"

#include <cmath>

namespace
{
constexpr int blockSize = 512;
constexpr double benchRate = 48000.0;

// Units are stereo sample frames (or values for the queue); each row runs whole blocks.
template <typename Fn>
void forEachBlock(long numUnits, Fn&& fn)
{
    // Hands out full blocks and, if numUnits is not a multiple of blockSize, a shorter last one:
    // 1000 units give 512 and 488. Rows must honour the length they are given.
    for (long done = 0; done < numUnits; done += blockSize)
        fn((int) std::min<long>(blockSize, numUnits - done));
}

juce::AudioBuffer<float> loudStereo()
{
    // The left channel peaks near 1.5 and the right, inverted, near 1.2. A step of 0.07 radians is
    // about 535 Hz at 48 kHz. The block does not hold a whole number of cycles, so the signal
    // jumps where one repetition meets the next.
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int s = 0; s < blockSize; ++s)
    {
        const float x = 1.5f * std::sin(0.07f * (float) s);
        buffer.setSample(0, s, x);
        buffer.setSample(1, s, -0.8f * x);
    }
    return buffer;
}

// Worst case: the held peak sits above the threshold, so every sample pays the power of ten.
ovlin::bench::Register limiterRow{{"SimpleLimiter, limiting (per stereo sample)", [](long n)
                                   {
                                       static SimpleLimiter limiter;
                                       static const juce::AudioBuffer<float> source = loudStereo();
                                       static juce::AudioBuffer<float> work(2, blockSize);
                                       forEachBlock(n, [](int len)
                                                    {
                                                           // The limiter works in place, so the loud signal is
                                                           // restored before each block; otherwise it would be
                                                           // handed its own reduced output and the row would
                                                           // drift away from the worst case. Passing true keeps
                                                           // the memory already allocated. The copy is part of
                                                           // the timed work.
                                                           work.makeCopyOf(source, true);
                                                           juce::AudioBuffer<float> view(work.getArrayOfWritePointers(), 2, len);
                                                           limiter.process(view); });
                                   },
                                   benchRate, 1 << 18}};

// At rest: a settled limiter and a signal at a tenth of the loud one, well below the threshold.
ovlin::bench::Register limiterQuietRow{{"SimpleLimiter, below threshold, at rest (per stereo sample)", [](long n)
                                        {
                                            // A limiter of its own, so no held peak from the loud
                                            // row carries over into this one.
                                            static SimpleLimiter limiter;
                                            static const juce::AudioBuffer<float> source = []
                                            {
                                                auto b = loudStereo();
                                                // Brings the peaks down to about 0.15 on the left
                                                // and 0.12 on the right.
                                                b.applyGain(0.1f);
                                                return b;
                                            }();
                                            static juce::AudioBuffer<float> work(2, blockSize);
                                            forEachBlock(n, [](int len)
                                                         {
                                                             // Copies just the len samples in use, for each
                                                             // channel. As in the loud row, this copy counts
                                                             // towards the figure.
                                                             for (int ch = 0; ch < 2; ++ch)
                                                                 juce::FloatVectorOperations::copy(work.getWritePointer(ch), source.getReadPointer(ch), len);
                                                             juce::AudioBuffer<float> view(work.getArrayOfWritePointers(), 2, len);
                                                             limiter.process(view); });
                                        },
                                        benchRate, 1 << 18}};

ovlin::bench::Register queueRow{{"LockFreeQueue, write then read a block (per value)", [](long n)
                                 {
                                     static LockFreeQueue queue;
                                     static std::vector<float> in((size_t) blockSize, 0.25f), out((size_t) blockSize);
                                     // The static flag makes the sizing happen once, in the first
                                     // call, so the timed repetitions reuse the same queue.
                                     static bool sized = false;
                                     if (!sized)
                                     {
                                         queue.setTotalSize(1024);
                                         sized = true;
                                     }
                                     forEachBlock(n, [](int len)
                                                  {
                                                         // Each block is read back straight after it is
                                                         // written, so the queue is empty again before the
                                                         // next write and never holds more than 512 values of
                                                         // its total size of 1024. Without the read, later
                                                         // writes would soon find no room.
                                                         queue.writeTo(in.data(), len);
                                                         queue.readFrom(out.data(), len); });
                                 },
                                 0.0, 1 << 20}};

// The audio-thread side only; the reader's release of the values is a single counter update.
ovlin::bench::Register analyserRow{{"SpectrumAnalyser, feed at N 8192 (per stereo sample)", [](long n)
                                    {
                                        static SpectrumAnalyser analyser;
                                        static const juce::AudioBuffer<float> block = loudStereo();
                                        static bool prepared = false;
                                        if (!prepared)
                                        {
                                            // Done once, in this order, before the first feed.
                                            // Repeating it for each run would add the setup to the
                                            // timed work.
                                            analyser.setResolution(8192, true);
                                            analyser.prepare(blockSize);
                                            prepared = true;
                                        }
                                        forEachBlock(n, [](int len)
                                                     {
                                                            // The AudioBuffer constructor that refers to
                                                            // existing channels takes writable pointers, hence
                                                            // the cast; the view itself is const, so the shared
                                                            // block is only read through it.
                                                            const juce::AudioBuffer<float> view(const_cast<float* const*>(block.getArrayOfReadPointers()), 2, len);
                                                            analyser.feed(view);
                                                            auto& queue = *analyser.getPipe(0).queue;
                                                            // Marks everything waiting in the queue as read
                                                            // without looking at the values. With no reader in
                                                            // this row, the queue would otherwise fill up and
                                                            // later feeds would no longer do the same work.
                                                            queue.fifo.finishedRead(queue.getNumReady()); });
                                    },
                                    benchRate, 1 << 18}};

ovlin::bench::Register analyserReadRow{{"SpectrumAnalyser, mel spectrum of 256 bands at N 8192 (per call)", [](long n)
                                        {
                                            static SpectrumAnalyser analyser;
                                            static const juce::AudioBuffer<float> block = loudStereo();
                                            static bool prepared = false;
                                            if (!prepared)
                                            {
                                                analyser.setResolution(8192, true);
                                                analyser.prepare(blockSize);
                                                prepared = true;
                                            }
                                            for (long i = 0; i < n; ++i)
                                            {
                                                // Each call first feeds three full blocks, 1536 new
                                                // frames or 32 ms at 48 kHz, so the spectrum is
                                                // asked for after fresh input. The figure per call
                                                // includes these feeds. The warm-up makes 32 calls
                                                // and so feeds 49152 frames, six times the
                                                // resolution of 8192, before timing starts.
                                                for (int b = 0; b < 3; ++b)
                                                    analyser.feed(block);
                                                analyser.getMelSpectrum(256, true, (float) benchRate);
                                            }
                                        },
                                        0.0, 256}};

// What an owner pays per block for one embedded analyser: the engine's own feed, as the road calls it.
ovlin::bench::Register engineRow{{"FFTProcessor, processBlock_internal at 48 kHz (per stereo sample)", [](long n)
                                  {
                                      static FFTProcessor fft;
                                      static juce::AudioBuffer<float> block = loudStereo();
                                      static juce::MidiBuffer midi;
                                      static bool prepared = false;
                                      if (!prepared)
                                      {
                                          // Has to come before the first block, and only once, so
                                          // that the timed runs measure processing alone.
                                          fft.prepareToPlay(benchRate, blockSize);
                                          prepared = true;
                                      }
                                      forEachBlock(n, [](int len)
                                                   {
                                                          // Refers to the static block rather than copying it,
                                                          // so no copy is included in this row's figure,
                                                          // unlike the limiter rows.
                                                          juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, len);
                                                          fft.processBlock_internal(view, midi);
                                                          // Empties the embedded analyser's queue in the same
                                                          // way as the feed row, which keeps the conditions
                                                          // the same from block to block.
                                                          auto& queue = *fft.getAnalyser().getPipe(0).queue;
                                                          queue.fifo.finishedRead(queue.getNumReady()); });
                                  },
                                  benchRate, 1 << 18}};
} // namespace
