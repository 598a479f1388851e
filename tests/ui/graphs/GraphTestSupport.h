#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "framework/ThreadStop.h"
#include "dsp/filters/processors/FFT_History.h"
#include "ui/look/kit/KitTestSupport.h"

#include <atomic>
#include <functional>
#include <memory>

namespace ovlin::test
{
constexpr double graphRate = 48000.0;
constexpr int graphBlock = 512;

// A processor with two published parameters "X" and "Y" and an embedded analyser with, on demand, its
// frame history, as the analyser effect and the equaliser hold theirs.
class GraphTestProcessor : public InternalPlugin
{
public:
    GraphTestProcessor()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        INTERNAL_PLUGIN_TYPE = 97;
        xParam = addMidiParam(std::make_unique<MidiParam>("X", juce::NormalisableRange<float>(0.0f, 1.0f)));
        yParam = addMidiParam(std::make_unique<MidiParam>("Y", juce::NormalisableRange<float>(0.0f, 1.0f)));
        initParams();
        MidiParam::setAsynchronousHostGestures(false);
        analyser.getSharedData().setInternalSampleRateOfMaster(graphRate);
        analyser.prepareToPlay(graphRate, graphBlock);
        outputTap.prepare(graphRate, graphBlock);
    }

    void prepareToPlay_internal(double, int) override {}
    void processBlock_internal(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;
    // The frame history is made only by the tests that need it: its worker holds the analyser's
    // lock while it reads frames, and the analyser skips the blocks that arrive meanwhile.
    FFT_History& getHistory()
    {
        if (history == nullptr)
            history = std::make_unique<FFT_History>(&analyser);
        return *history;
    }

    FFTProcessor analyser;
    std::unique_ptr<FFT_History> history;
};

// Signals a test feeds. Each fills a stereo block; `start` counts samples from the beginning.
using SignalFn = std::function<void(juce::AudioBuffer<float>&, juce::int64 start)>;

inline SignalFn sineSignal(double hz, float amplitude = 0.5f)
{
    return [hz, amplitude](juce::AudioBuffer<float>& b, juce::int64 start)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int s = 0; s < b.getNumSamples(); ++s)
                b.setSample(ch, s, amplitude * (float) std::sin(juce::MathConstants<double>::twoPi * hz * (double) (start + s) / graphRate));
    };
}

// Pink-ish noise (a sum of octave-spaced held random values), the same on both channels.
inline SignalFn pinkSignal(int seed = 3)
{
    auto random = std::make_shared<juce::Random>(seed);
    auto rows = std::make_shared<std::array<float, 12>>();
    return [random, rows](juce::AudioBuffer<float>& b, juce::int64 start)
    {
        for (int s = 0; s < b.getNumSamples(); ++s)
        {
            const auto n = (juce::uint64)(start + s);
            float sum = 0.0f;
            for (int r = 0; r < 12; ++r)
            {
                if (n % ((juce::uint64) 1 << r) == 0)
                    (*rows)[(size_t) r] = random->nextFloat() * 2.0f - 1.0f;
                sum += (*rows)[(size_t) r];
            }
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                b.setSample(ch, s, sum * 0.08f);
        }
    };
}

inline SignalFn constantSignal(float value)
{
    return [value](juce::AudioBuffer<float>& b, juce::int64)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill(b.getWritePointer(ch), value, b.getNumSamples());
    };
}

// A second thread acting as the audio thread: every ~10 ms it makes a block of 512 and hands it
// to `sink` (an analyser's road, a tap, a queue), until stopped.
class AudioFeed : public juce::Thread
{
public:
    AudioFeed(std::function<void(juce::AudioBuffer<float>&)> s, SignalFn signal)
        : juce::Thread("test audio feed"), sink(std::move(s)), source(std::move(signal))
    {
    }
    ~AudioFeed() override { ovlin::threads::stopAndWait(*this); }

    void run() override
    {
        juce::AudioBuffer<float> block(2, graphBlock);
        while (!threadShouldExit())
        {
            {
                const juce::ScopedLock sl(signalLock);
                source(block, position);
            }
            sink(block);
            position += graphBlock;
            blocks.fetch_add(1);
            wait(10);
        }
    }

    void setSignal(SignalFn s)
    {
        const juce::ScopedLock sl(signalLock);
        source = std::move(s);
    }

    std::atomic<int> blocks{0};

private:
    std::function<void(juce::AudioBuffer<float>&)> sink;
    SignalFn source;
    juce::CriticalSection signalLock;
    juce::int64 position = 0;
};

inline std::function<void(juce::AudioBuffer<float>&)> intoAnalyser(FFTProcessor& fft)
{
    return [&fft](juce::AudioBuffer<float>& b)
    {
        juce::MidiBuffer midi;
        fft.processBlock(b, midi);
    };
}

// The sheets of the graph tests go to ui-pictures beside the tests' folder in the build tree.
inline juce::File uiPicturesFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile("ui-pictures");
}

// The look and shared object of the kit tests, plus the editors counted as alive.
class GraphTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        sharedData().uiAlive.store(true);
    }
};
} // namespace ovlin::test
