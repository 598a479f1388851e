#pragma once

// What the equaliser editor's tests share: a real OvlinEQAP prepared at 48 kHz with blocks of 512,
// an optional second thread that plays a signal through it as the audio thread does, and
// helpers that place bands on the processor's parameters.

#include "dsp/filters/AudioSpectrumMel.h"
#include "framework/ThreadStop.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "ui/look/kit/KitTestSupport.h"

#include <atomic>
#include <initializer_list>
#include <memory>

namespace ovlin::test
{
// Plays blocks of a signal through the processor from its own thread, about in real time.
class AudioFeeder : public juce::Thread
{
public:
    enum class Signal
    {
        silence,
        sine,
        noise,
        nonFinite
    };

    explicit AudioFeeder(OvlinEQAP& p) : juce::Thread("test audio"), processor(p) {}
    ~AudioFeeder() override { ovlin::threads::stopAndWait(*this); }

    void run() override
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random(7);
        double phase = 0.0;
        while (!threadShouldExit())
        {
            const auto kind = signal.load();
            for (int i = 0; i < blockSize; ++i)
            {
                float v = 0.0f;
                if (kind == Signal::sine)
                    v = 0.5f * (float) std::sin(phase);
                else if (kind == Signal::noise)
                    v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
                else if (kind == Signal::nonFinite)
                    v = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : (i % 3 == 1 ? INFINITY : -INFINITY);
                phase += juce::MathConstants<double>::twoPi * frequency.load() / sampleRate;
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            processor.processBlock(buffer, midi);
            blocks.fetch_add(1);
            wait(juce::roundToInt(1000.0 * blockSize / sampleRate));
        }
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    std::atomic<Signal> signal{Signal::silence};
    std::atomic<double> frequency{1000.0};
    std::atomic<int> blocks{0};

private:
    OvlinEQAP& processor;
};

class EqEditorTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        sharedData().uiAlive = true;
        sharedData().debugUI = false;
        sharedData().noGraphPainting = false;
        eq = std::make_unique<OvlinEQAP>();
        eq->prepareToPlay(AudioFeeder::sampleRate, AudioFeeder::blockSize);
        for (auto key : {"fft_display", "fft_color", "fft_length"})
            eq->getSettings().removeProperty(key, nullptr);
    }

    void TearDown() override
    {
        feeder.reset();
        eq.reset();
        pump(30);
        KitTest::TearDown();
    }

    void startAudio(AudioFeeder::Signal s)
    {
        if (feeder == nullptr)
        {
            feeder = std::make_unique<AudioFeeder>(*eq);
            feeder->startThread();
        }
        feeder->signal = s;
    }

    // Plays `blocks` blocks of noise through the processor on the test thread (the parameters'
    // smoothing settles meanwhile).
    void playNoise(int blocks, int seed)
    {
        juce::Random random(seed);
        for (int block = 0; block < blocks; ++block)
            playNoiseBlock(random);
    }

    // Plays blocks of noise through the processor on the test thread until the analysers in
    // `analysers` each hold the new samples a pass of a spectrum view asks for (a quarter of the
    // analysis window).
    void feedUntilPassesAreDue(std::initializer_list<FFTProcessor*> analysers, int seed)
    {
        juce::Random random(seed);
        auto due = [&]
        {
            for (auto* a : analysers)
                if (a->getNumReadyInQueue() < a->getSize() / 4)
                    return false;
            return true;
        };
        for (int block = 0; block < 400 && !due(); ++block)
            playNoiseBlock(random);
        ASSERT_TRUE(due()) << "the analysers took no samples";
    }

    void playNoiseBlock(juce::Random& random)
    {
        juce::AudioBuffer<float> buffer(2, AudioFeeder::blockSize);
        juce::MidiBuffer midi;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < AudioFeeder::blockSize; ++i)
                buffer.setSample(ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        eq->processBlock(buffer, midi);
    }

    // Sets band b's frequency (Hz) and its gain as a 0..1 position, as a host would.
    void placeBand(int b, float hz, float gain)
    {
        eq->getBandParam(b, 0)->updateValue(AudioSpectrumMel.convertTo0to1(hz), true, 0.0);
        eq->getBandParam(b, 1)->updateValue(gain, true, 0.0);
    }

    void useBands(int count)
    {
        for (int b = 0; b < OvlinEQAP::numBands; ++b)
        {
            eq->getBand(b)->bandSet = b < count;
            eq->getBand(b)->bandEnabled = b < count;
        }
    }

    std::unique_ptr<OvlinEQAP> eq;
    std::unique_ptr<AudioFeeder> feeder;
};
} // namespace ovlin::test
