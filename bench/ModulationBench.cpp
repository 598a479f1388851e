/*
 * Times the wave generator and the Chebyshev shaper in blocks of at most 512 samples. Generator
 * rows set up their generator at registration and keep it, with its output buffer, alive in the
 * closure. The shaper row instead builds its objects on its first call and reuses them afterwards.
 */
#include "Bench.h"

#include "modulation/ChebyshevWaveShaper.h"
#include "modulation/WaveGenerator.h"

#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr double benchRate = 48000.0;

// Shortens the last block so that exactly numUnits are run: 1000 gives 512 and then 488. Zero
// units call fn not at all.
template <typename Fn>
void forEachBlock(long numUnits, Fn&& fn)
{
    for (long done = 0; done < numUnits; done += blockSize)
        fn((int) std::min<long>(blockSize, numUnits - done));
}

// A generator rendering one channel; units are samples.
std::function<void(long)> generatorRow(int type, bool bandLimited, double frequency, float tear = 0.0f)
{
    auto gen = std::make_shared<WaveGenerator>();
    gen->waveType = type;
    gen->tear = tear;
    // Tone depth follows tear: rows that leave tear at 0 run with both at zero, and a positive
    // tear turns the depth fully up.
    gen->toneDepth = tear > 0.0f ? 1.0f : 0.0f;
    gen->setBWLimited(bandLimited);
    gen->setCurrentFreq(frequency, benchRate);
    // Allocated here rather than in the returned function, so no timed run pays for the buffer.
    auto out = std::make_shared<std::vector<float>>((size_t) blockSize);
    return [gen, out](long n)
    { forEachBlock(n, [&](int len)
                   { gen->process(out->data(), nullptr, len); }); };
}

ovlin::bench::Register sinePlainRow{{"WaveGenerator, sine 2 Hz, plain (per sample)", generatorRow(WaveGenerator::sine, false, 2.0), benchRate, 1 << 20}};
ovlin::bench::Register sawPlainRow{{"WaveGenerator, saw 5 kHz, plain (per sample)", generatorRow(WaveGenerator::sawUp, false, 5000.0), benchRate, 1 << 20}};
ovlin::bench::Register sawLimitedRow{{"WaveGenerator, saw 5 kHz, band-limited (per sample)", generatorRow(WaveGenerator::sawUp, true, 5000.0), benchRate, 1 << 20}};
ovlin::bench::Register squareLimitedRow{{"WaveGenerator, square 5 kHz, band-limited (per sample)", generatorRow(WaveGenerator::square, true, 5000.0), benchRate, 1 << 20}};
ovlin::bench::Register triangleLimitedRow{{"WaveGenerator, triangle 5 kHz, band-limited (per sample)", generatorRow(WaveGenerator::triangle, true, 5000.0), benchRate, 1 << 20}};
// Differs from the plain sine row only in the band-limit flag, so the two figures can be compared
// directly.
ovlin::bench::Register sineLimitedRow{{"WaveGenerator, sine 2 Hz, band-limited (per sample)", generatorRow(WaveGenerator::sine, true, 2.0), benchRate, 1 << 20}};
ovlin::bench::Register tornLimitedRow{{"WaveGenerator, saw 1 kHz torn x4.5, band-limited (per sample)", generatorRow(WaveGenerator::sawUp, true, 1000.0, 0.5f), benchRate, 1 << 20}};

ovlin::bench::Register shaperRow{{"ChebyshevWaveShaper, order 3, 4x oversampled (per stereo sample)", [](long n)
                                  {
                                      // Statics put construction off until the row first runs, and
                                      // the flag keeps later calls from preparing the shaper
                                      // again.
                                      static ChebyshevWaveShaper shaper;
                                      static juce::AudioBuffer<float> work(2, blockSize);
                                      static bool prepared = false;
                                      if (!prepared)
                                      {
                                          shaper.prepareToPlay((int) benchRate, blockSize);
                                          shaper.setOrder(3);
                                          prepared = true;
                                      }
                                      forEachBlock(n, [](int len)
                                                   {
                                                          // The shaper overwrites its input, so the sine is
                                                          // written again for each block and its cost is part
                                                          // of the figure. The phase restarts at every block:
                                                          // a full one ends at 0.5 * sin(5.11), about -0.46,
                                                          // and the next begins at 0.
                                                          for (int ch = 0; ch < 2; ++ch)
                                                              for (int i = 0; i < len; ++i)
                                                                  work.setSample(ch, i, 0.5f * std::sin(0.01f * (float) i));
                                                          // Refers to the channels of work without copying,
                                                          // and limits the shaper to the len samples just
                                                          // written.
                                                          juce::AudioBuffer<float> view(work.getArrayOfWritePointers(), 2, len);
                                                          shaper.processBlock(view); });
                                  },
                                  benchRate, 1 << 18}};
} // namespace
