#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <memory>

// A two-channel waveshaper by the Chebyshev polynomials of the first kind, held by value by the
// effects that use it:
//   T2 = 2x^2 - 1, T3 = 4x^3 - 3x, T4 = 8x^4 - 8x^2 + 1, T5 = 16x^5 - 20x^3 + 5x.
// A sine of amplitude 1 comes out as the n-th harmonic; any other order passes the signal. The
// shaping runs 4x oversampled (two half-band polyphase IIR stages, the highest quality), so the
// harmonics it makes above the host's band do not fold back; the IIR stages delay the signal by a
// few samples (getLatencySamples) without reporting latency.
//
// Threads: prepareToPlay and setOrder belong to the message thread (or the owner's preparation)
// and take the shaper's lock. processBlock runs on the audio thread and only tries that lock:
// while a preparation or an order change holds it, the block passes unshaped.
class ChebyshevWaveShaper
{
public:
    static constexpr int numChannels = 2;
    static constexpr int oversamplingStages = 2; // 4x

    ChebyshevWaveShaper();
    ~ChebyshevWaveShaper();

    // Re-creates the oversampler for blocks of up to blockSize samples. The sample rate does not
    // matter to the shaping.
    void prepareToPlay(int sampleRate, int blockSize);

    // Sets the order (2..5 shape, anything else passes) and resets the oversampler.
    void setOrder(int n);
    int getOrder() const noexcept { return order.load(std::memory_order_relaxed); }

    // In place on the first two channels; blocks longer than the prepared size run in pieces. A
    // block before the first preparation passes unchanged. Should the shaped signal turn
    // non-finite, the block is silenced and the oversampler starts afresh.
    void processBlock(juce::AudioBuffer<float>& buffer);

    // The oversampler's delay at low frequencies, in samples of the host rate (0 before prepare).
    float getLatencySamples() const;

    // T_n(x) for the orders above; x itself for any other order.
    static float shape(int n, float x) noexcept;

private:
    mutable juce::CriticalSection lock;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int preparedBlockSize = 0;
    std::atomic<int> order{2};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChebyshevWaveShaper)
};
