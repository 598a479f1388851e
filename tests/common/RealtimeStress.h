#pragma once

// The stress run of the real-time tests: a processor plays blocks of noise under the real-time
// audit (RealtimeAudit.h) while other threads jump its parameters, the host automates it inside
// its callback, every ninth block carries a NaN and the message thread gets its turn between
// blocks. A test adds what its processor must also survive (state loads, tempo changes, edits) in
// the run's hooks and checks the tally and the output.

#include "common/Levels.h"
#include "common/RealtimeAudit.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace ovlin::test::rtstress
{
struct Case
{
    int type;
    int block;
    int channels;
    bool master;
};

// Each type at every block size in mono and stereo, and at 512 in stereo as the master processor.
inline std::vector<Case> cases(std::initializer_list<int> types, std::initializer_list<int> blocks = {1, 64, 333, 512})
{
    std::vector<Case> result;
    for (int type : types)
    {
        for (int block : blocks)
            for (int channels : {1, 2})
                result.push_back({type, block, channels, false});
        result.push_back({type, 512, 2, true});
    }
    return result;
}

inline std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    const auto& c = info.param;
    return "Type" + std::to_string(c.type) + "_Block" + std::to_string(c.block) + "_Ch" + std::to_string(c.channels) + (c.master ? "_Master" : "");
}

// One turn of the message thread (timers, async updates).
inline void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

// The blocks of a run: 0.4 s at 48 kHz, and never fewer than 64.
inline int blockCount(int block)
{
    return juce::jmax(64, (int) (0.4 * 48000 / block));
}

// Sets one parameter from index `first` on, picked by r, to a value picked by r, as an editor or a
// host on another thread does.
inline void jumpParameter(const juce::Array<juce::AudioProcessorParameter*>& params, juce::Random& r, int first = 0)
{
    if (params.size() > first)
        params[first + r.nextInt(params.size() - first)]->setValueNotifyingHost(r.nextFloat());
}

// Runs step(random) over and over on a thread of its own, with a pause between, until stopped or
// destroyed.
class RepeatingThread
{
public:
    template <typename Step>
    RepeatingThread(int seed, std::chrono::microseconds pause, Step step)
        : thread([this, seed, pause, step]() mutable
                 {
                     juce::Random r(seed);
                     while (!stopping.load())
                     {
                         step(r);
                         std::this_thread::sleep_for(pause);
                     } })
    {
    }
    ~RepeatingThread() { stop(); }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// The audio side of a run: the noise, the audited blocks and what they added up to.
class Run
{
public:
    // samplePosition: the host transport's position in samples, which every audited block moves on.
    Run(juce::AudioProcessor& p, const Case& c, std::atomic<juce::int64>* position = nullptr)
        : buffer(c.channels, c.block), random(c.type * 100 + c.block), samplePosition(position), processor(p)
    {
    }

    // Fresh noise in [-0.5, 0.5) on every channel.
    void fill()
    {
        poisoned = false;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(ch, i, random.nextFloat() - 0.5f);
    }

    // Unaudited blocks that let the processor settle in, then a turn of the message thread.
    void warmUp(int blocks = 16)
    {
        for (int i = 0; i < blocks; ++i)
        {
            fill();
            processor.processBlock(buffer, midi);
        }
        pump();
    }

    // One block with the audit raised; inCallback runs inside it first, as a host's automation
    // does. Then the output's finiteness and the transport's position.
    template <typename InCallback>
    void auditBlock(InCallback&& inCallback)
    {
        counted.add(rtaudit::audit([&]
                                   {
                                       inCallback();
                                       processor.processBlock(buffer, midi); }));
        finite = finite && ((poisoned && nanInputMayStayInOutput) || allFinite(buffer));
        if (samplePosition != nullptr)
            *samplePosition += buffer.getNumSamples();
    }
    void auditBlock()
    {
        auditBlock([] {});
    }

    // `total` audited blocks of noise, every ninth with a NaN in the middle of its first channel.
    // between(i) runs before block i (on this, the message thread), after(i) once it has played;
    // every fifth block the host sets a parameter from index automateFrom on inside the callback,
    // and every eighth the message thread gets a turn.
    template <typename Between, typename After>
    void play(int total, Between&& between, After&& after)
    {
        for (int i = 0; i < total; ++i)
        {
            fill();
            if (i % 9 == 4)
            {
                buffer.setSample(0, buffer.getNumSamples() / 2, std::numeric_limits<float>::quiet_NaN());
                poisoned = true;
            }
            between(i);
            auditBlock([&]
                       {
                           auto& params = processor.getParameters();
                           if (i % 5 == 0 && params.size() > 2)
                               params[automateFrom + i % (params.size() - automateFrom)]->setValue((float) (i % 7) / 6.0f); });
            after(i);
            if (i % 8 == 0)
                pump();
        }
    }

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    // The run's random source, for a test's own changes between blocks.
    juce::Random random;

    std::atomic<juce::int64>* samplePosition;
    // The first parameter the host automates inside its callback.
    int automateFrom = 1;
    // Leaves the output of a block whose input held a NaN out of `finite`.
    bool nanInputMayStayInOutput = false;

    rtaudit::Tally counted{};
    bool finite = true;

private:
    juce::AudioProcessor& processor;
    bool poisoned = false;
};
} // namespace ovlin::test::rtstress
