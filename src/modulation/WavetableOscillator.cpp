/*
 * Turns one cycle of samples into band-limited tables by zeroing FFT bins, and plays such a set
 * with detuned, panned unison voices. A new table enters through setWavetable as `pending`;
 * process moves it to `playing` under a try-lock and parks the old one in `retired` until a later
 * setWavetable lets it go. Settings are atomics that process loads once per block, so a change is
 * heard from the next block on. The sample rate and the phases are plain members written by
 * prepare, which therefore must not overlap process.
 */
#include "modulation/WavetableOscillator.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>

Wavetable::Wavetable(const std::vector<float>& cycle)
{
    std::vector<std::complex<float>> time((size_t) tableSize), spectrum((size_t) tableSize);
    if (cycle.size() >= 2)
    {
        for (int i = 0; i < tableSize; ++i)
        {
            // With 512 input samples, i = 1025 gives pos 256.25, a quarter of the way from sample
            // 256 to 257. The last points, such as 511.75, blend towards sample 0 because i1
            // wraps.
            const double pos = (double) i * (double) cycle.size() / tableSize;
            const auto i0 = (size_t) pos;
            const auto i1 = (i0 + 1) % cycle.size();
            const float frac = (float) (pos - (double) i0);
            const float v = cycle[i0] + frac * (cycle[i1] - cycle[i0]);
            time[(size_t) i] = std::isfinite(v) ? v : 0.0f;
        }
    }

    juce::dsp::FFT fft(tableOrder);
    fft.perform(time.data(), spectrum.data(), false);
    spectrum[0] = 0.0f; // no DC

    std::vector<std::complex<float>> kept((size_t) tableSize), back((size_t) tableSize);
    for (int level = 0; level < numLevels; ++level)
    {
        // Level 0 would reach bin 1024, which is its own mirror, so it stops at 1023; level 1
        // keeps 512 harmonics and level 10 just the fundamental.
        const int maxHarmonic = juce::jmin((tableSize / 2) >> level, tableSize / 2 - 1);
        std::fill(kept.begin(), kept.end(), std::complex<float>());
        for (int h = 1; h <= maxHarmonic; ++h)
        {
            kept[(size_t) h] = spectrum[(size_t) h];
            // The mirrored bin must go with its partner, or the inverse would no longer be purely
            // real and taking real() below would lose signal.
            kept[(size_t) (tableSize - h)] = spectrum[(size_t) (tableSize - h)];
        }
        fft.perform(kept.data(), back.data(), true); // JUCE's inverse scales by 1 / size
        auto& table = levels[(size_t) level];
        table.resize((size_t) tableSize + 1);
        for (int i = 0; i < tableSize; ++i)
            table[(size_t) i] = back[(size_t) i].real();
        table[(size_t) tableSize] = table[0];
    }
}

// At 440 Hz and 44100 Hz the increment is about 0.00998, so top is about 50.1 and the loop stops
// at level 5, with 32 harmonics (level 4 has 64). The 1.0e-9 floor keeps a zero increment from
// dividing by zero and yields level 0.
int Wavetable::levelFor(double increment) noexcept
{
    // Level L's top harmonic (tableSize / 2 >> L) times the rate must not pass one half.
    const double top = 0.5 / juce::jmax(1.0e-9, std::abs(increment));
    int level = 0;
    while (level < numLevels - 1 && ((tableSize / 2) >> level) > top)
        ++level;
    return level;
}

float Wavetable::read(int level, double phase) const noexcept
{
    const auto& table = levels[(size_t) juce::jlimit(0, numLevels - 1, level)];
    phase -= std::floor(phase);
    const double pos = phase * tableSize;
    // A tiny negative phase can round up to exactly 1.0 after the floor, making pos 2048; the
    // clamp then gives i = 2047 and frac 1, which reads the extra end sample.
    const int i = juce::jlimit(0, tableSize - 1, (int) pos);
    const float frac = (float) (pos - i);
    return table[(size_t) i] + frac * (table[(size_t) i + 1] - table[(size_t) i]);
}

//==================================================================================================
WavetableOscillator::WavetableOscillator() = default;

WavetableOscillator::~WavetableOscillator() = default;

void WavetableOscillator::prepare(double newSampleRate)
{
    // An unusable rate leaves the previous one in force, so process never divides by zero.
    if (newSampleRate > 0.0 && std::isfinite(newSampleRate))
        sampleRate = newSampleRate;
    for (int v = 0; v < maxVoices; ++v)
        phases[(size_t) v] = (double) v / maxVoices;
}

void WavetableOscillator::setWavetable(Wavetable::Ptr table)
{
    // Declared outside the locked scope so that a last reference is dropped after the spin lock is
    // free.
    Wavetable::Ptr released;
    {
        const juce::SpinLock::ScopedLockType sl(handOverLock);
        released = retired;
        retired = nullptr;
        pending = table;
        hasPending.store(true);
    }
    // `released` goes here, off the audio thread.
}

bool WavetableOscillator::hasWavetable() const noexcept
{
    return playing != nullptr || hasPending.load();
}

void WavetableOscillator::setUnison(int voices, float detuneCents, float spread) noexcept
{
    numVoices.store(juce::jlimit(1, maxVoices, voices));
    detune.store(std::isfinite(detuneCents) ? juce::jlimit(0.0f, 1200.0f, detuneCents) : 0.0f);
    stereoSpread.store(std::isfinite(spread) ? juce::jlimit(0.0f, 1.0f, spread) : 0.0f);
}

void WavetableOscillator::process(float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    if (hasPending.load())
    {
        // If the lock is taken, the old table plays on and hasPending stays true, so the next
        // block tries again.
        const juce::SpinLock::ScopedTryLockType stl(handOverLock);
        if (stl.isLocked())
        {
            // The table played so far waits in `retired` for the next setWavetable to release it.
            if (retired == nullptr)
                retired = playing;
            // Each swap follows a setWavetable that emptied `retired`, so the old table is already
            // held there and this assignment cannot free it on the audio thread.
            playing = pending;
            pending = nullptr;
            hasPending.store(false);
        }
    }

    juce::FloatVectorOperations::clear(left, numSamples);
    if (right != nullptr)
        juce::FloatVectorOperations::clear(right, numSamples);
    const auto* table = playing.get();
    if (table == nullptr)
        return;

    const int voices = numVoices.load(std::memory_order_relaxed);
    const double baseIncrement = juce::jlimit(0.0, 0.5, frequency.load(std::memory_order_relaxed) / sampleRate);
    const float cents = detune.load(std::memory_order_relaxed);
    const float spread = stereoSpread.load(std::memory_order_relaxed);
    // Scales by power, not amplitude: four voices get 0.5 each.
    const float norm = 1.0f / std::sqrt((float) voices);

    for (int v = 0; v < voices; ++v)
    {
        // Offsets from -1 to 1 across the voices (0 for a single voice).
        const float offset = voices > 1 ? 2.0f * (float) v / (float) (voices - 1) - 1.0f : 0.0f;
        const double increment = baseIncrement * std::exp2(offset * cents / 1200.0);
        const int level = Wavetable::levelFor(increment);
        // Equal-power pan.
        const float angle = (0.5f + 0.5f * offset * spread) * juce::MathConstants<float>::halfPi;
        // The root of two makes a centred voice come out at exactly norm on both sides; in mono
        // the pan is skipped so that no voice is weakened.
        const float gainLeft = right != nullptr ? norm * std::cos(angle) * juce::MathConstants<float>::sqrt2 : norm;
        const float gainRight = norm * std::sin(angle) * juce::MathConstants<float>::sqrt2;

        double phase = phases[(size_t) v];
        for (int i = 0; i < numSamples; ++i)
        {
            const float s = table->read(level, phase);
            left[i] += gainLeft * s;
            if (right != nullptr)
                right[i] += gainRight * s;
            phase += increment;
            // One subtraction is enough: the base increment is at most 0.5 and 1200 cents at most
            // doubles it.
            if (phase >= 1.0)
                phase -= 1.0;
        }
        phases[(size_t) v] = phase;
    }
}
