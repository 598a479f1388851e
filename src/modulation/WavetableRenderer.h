#pragma once

#include "modulation/WavetableOscillator.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

// Builds Wavetables off the audio and message threads, on the thread "WavetableRenderThread".
//
// requestRender queues one cycle with a callback; the thread builds the table and calls the
// callback with it on the render thread (a WavetableOscillator's setWavetable may be called from
// there). Requests run in order; cancelPending drops the ones not started. The owner's destructor
// stops the thread (signalled, then waited for) before anything a callback touches goes away.
class WavetableRenderer : private juce::Thread
{
public:
    using Callback = std::function<void(Wavetable::Ptr)>;

    WavetableRenderer();
    ~WavetableRenderer() override;

    // Queues a cycle; false (and nothing queued) without a callback.
    bool requestRender(std::vector<float> cycle, Callback onRendered);
    void cancelPending();
    int getNumPending() const;

    using juce::Thread::getThreadName;
    using juce::Thread::isThreadRunning;

private:
    void run() override;

    struct Job
    {
        std::vector<float> cycle;
        Callback onRendered;
    };

    mutable juce::CriticalSection jobLock;
    std::vector<Job> jobs;
    juce::WaitableEvent wake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WavetableRenderer)
};
