/*
 * Checks wavetable playback from the raw cycle to the finished signal. A plain saw cycle becomes a
 * table with several levels holding fewer and fewer harmonics, the oscillator plays that table at
 * a set frequency, and an FFT measures what ends up between the harmonics. In one test the table
 * is built on the renderer's own thread and reaches the oscillator through a callback, so the test
 * has to wait for that callback before it renders. The others cover the choice of level, unison
 * voices, and the order and shutdown of the render queue.
 */
#include "modulation/WavetableRenderer.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

// One cycle rising from -1 at index 0 to just under 1 at the last index. The jump back to -1 at
// the wrap holds harmonics up to the table's limit, which makes it a hard case for aliasing.
std::vector<float> naiveSawCycle()
{
    std::vector<float> cycle(Wavetable::tableSize);
    for (int i = 0; i < Wavetable::tableSize; ++i)
        cycle[(size_t) i] = 2.0f * (float) i / Wavetable::tableSize - 1.0f;
    return cycle;
}

// Energy away from the harmonics of `fundamental`, against the fundamental's (as the generator's
// aliasing test measures it).
double nonHarmonicDb(const std::vector<float>& signal, double fundamental)
{
    // At 48 kHz a bin is 48000 / 65536, about 0.73 Hz, so 12 guard bins span about 8.8 Hz on each
    // side and take in the window's main lobe. The signal must hold at least 65536 samples.
    constexpr int order = 16, size = 1 << order, guardBins = 12;
    juce::dsp::FFT fft(order);
    // The transform works in place and needs room for twice its size.
    std::vector<float> data((size_t) 2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double w = 2.0 * pi * i / (size - 1);
        data[(size_t) i] = (float) (signal[(size_t) i] * (0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w)));
    }
    fft.performFrequencyOnlyForwardTransform(data.data());
    const double binHz = sampleRate / size;
    double fundamentalEnergy = 0.0, other = 0.0;
    for (int k = 0; k <= size / 2; ++k)
    {
        const double power = (double) data[(size_t) k] * data[(size_t) k];
        const double harmonic = k * binHz / fundamental;
        // Bins near DC or a higher harmonic go into neither sum. With a 5 kHz fundamental, 10 kHz
        // is skipped, while 23 kHz, where the fifth harmonic at 25 kHz folds to, counts as other.
        if (std::abs(k * binHz - fundamental) <= guardBins * binHz)
            fundamentalEnergy += power;
        else if (std::abs(harmonic - std::round(harmonic)) * fundamental / binHz > guardBins)
            other += power;
    }
    return 10.0 * std::log10(other / fundamentalEnergy);
}
} // namespace

TEST(Wavetable, LevelsKeepOnlyTheHarmonicsBelowHalfTheRate)
{
    Wavetable table(naiveSawCycle());
    EXPECT_EQ(Wavetable::levelFor(1.0 / Wavetable::tableSize), 0);
    EXPECT_EQ(Wavetable::levelFor(5000.0 / sampleRate), 8) << "4 harmonics of 5 kHz fit below 24 kHz";
    for (double f : {50.0, 440.0, 5000.0, 15000.0})
    {
        const double increment = f / sampleRate;
        const int level = Wavetable::levelFor(increment);
        // Level 0 keeps tableSize / 2 harmonics and each further level halves that, so the product
        // is the highest frequency a level can play. At 15 kHz only one harmonic fits below 24
        // kHz.
        EXPECT_LE(((Wavetable::tableSize / 2) >> level) * f, sampleRate / 2) << f;
    }
    // The saw's first harmonic: amplitude 2 / pi.
    double re = 0.0;
    for (int i = 0; i < Wavetable::tableSize; ++i)
        re += table.getLevel(3)[(size_t) i] * std::sin(2.0 * pi * i / Wavetable::tableSize);
    // Correlating with a sine gives amplitude times tableSize / 2, which the factor undoes. A saw
    // rising from -1 has a negative first sine term, hence the absolute value.
    EXPECT_NEAR(std::abs(re) * 2.0 / Wavetable::tableSize, 2.0 / pi, 1.0e-3);
}

TEST(WavetableOscillator, FiveKilohertzSawFromTheRenderThreadAliasesBelowTheBound)
{
    WavetableRenderer renderer;
    EXPECT_EQ(renderer.getThreadName(), "WavetableRenderThread");

    WavetableOscillator osc;
    osc.prepare(sampleRate);
    osc.setFrequency(5000.0);
    juce::WaitableEvent done;
    // The table is set before the signal, so once the wait returns the oscillator is ready to
    // render.
    ASSERT_TRUE(renderer.requestRender(naiveSawCycle(), [&](Wavetable::Ptr table)
                                       {
        osc.setWavetable(table);
        done.signal(); }));
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(osc.hasWavetable());

    std::vector<float> out((size_t) (1 << 16));
    for (size_t start = 0; start < out.size(); start += 512)
        osc.process(out.data() + start, nullptr, 512);
    EXPECT_LT(nonHarmonicDb(out, 5000.0), -60.0);
}

TEST(WavetableOscillator, UnisonVoicesDetuneAndSpread)
{
    Wavetable::Ptr table = new Wavetable(naiveSawCycle());
    WavetableOscillator osc;
    osc.prepare(sampleRate);
    std::vector<float> left(4800), right(4800);
    osc.process(left.data(), right.data(), 4800);
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0f) << "silent without a table";

    osc.setWavetable(table);
    osc.setFrequency(100.0);
    osc.setUnison(1, 0.0f, 0.0f);
    osc.process(left.data(), right.data(), 4800);
    EXPECT_EQ(left, right) << "one voice sits in the middle";

    osc.setUnison(5, 30.0f, 1.0f);
    EXPECT_EQ(osc.getNumVoices(), 5);
    osc.process(left.data(), right.data(), 4800);
    EXPECT_NE(left, right) << "spread voices differ between the sides";
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE(std::isfinite(left[i]) && std::abs(left[i]) < 4.0f);

    osc.setUnison(99, 1.0e9f, -3.0f);
    EXPECT_EQ(osc.getNumVoices(), WavetableOscillator::maxVoices);
}

TEST(WavetableRenderer, RendersInOrderRefusesNoCallbackAndStopsInItsDestructor)
{
    // These live outside the inner scope because the callbacks write to them; they must outlast
    // the renderer.
    std::vector<int> order;
    juce::CriticalSection orderLock;
    juce::WaitableEvent last;
    {
        WavetableRenderer renderer;
        EXPECT_FALSE(renderer.requestRender(naiveSawCycle(), nullptr));
        // k is captured by value, since a callback may run after the loop has moved on.
        for (int k = 0; k < 3; ++k)
            renderer.requestRender(naiveSawCycle(), [&, k](Wavetable::Ptr table)
                                   {
                EXPECT_NE(table, nullptr);
                const juce::ScopedLock sl(orderLock);
                order.push_back(k);
                if (k == 2)
                    last.signal(); });
        ASSERT_TRUE(last.wait(10000));
        EXPECT_TRUE(renderer.isThreadRunning());

        // All three callbacks have run by now, so cancelling cannot remove an expected entry.
        renderer.cancelPending();
        EXPECT_EQ(renderer.getNumPending(), 0);
    }
    // Read without the lock, as the renderer and its thread ended with the scope above.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}
