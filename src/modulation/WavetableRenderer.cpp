/*
 * Builds queued wavetables one at a time on a background thread. requestRender appends under
 * `jobLock` and signals `wake`; run takes the front job, then builds it and calls back with the
 * lock released, so callers can queue or cancel meanwhile.
 */
#include "modulation/WavetableRenderer.h"
#include "framework/ThreadStop.h"

WavetableRenderer::WavetableRenderer() : juce::Thread("WavetableRenderThread")
{
    startThread();
}

WavetableRenderer::~WavetableRenderer()
{
    // Emptying the queue first leaves at most the job in progress to wait for; the signal below
    // ends an idle wait early.
    cancelPending();
    ovlin::threads::signalStop(*this);
    wake.signal();
    ovlin::threads::waitUntilStopped(*this);
}

bool WavetableRenderer::requestRender(std::vector<float> cycle, Callback onRendered)
{
    if (onRendered == nullptr)
        return false;
    {
        const juce::ScopedLock sl(jobLock);
        jobs.push_back({std::move(cycle), std::move(onRendered)});
    }
    wake.signal();
    return true;
}

void WavetableRenderer::cancelPending()
{
    const juce::ScopedLock sl(jobLock);
    jobs.clear();
}

int WavetableRenderer::getNumPending() const
{
    const juce::ScopedLock sl(jobLock);
    return (int) jobs.size();
}

void WavetableRenderer::run()
{
    while (!threadShouldExit())
    {
        Job job;
        bool hasJob = false;
        {
            const juce::ScopedLock sl(jobLock);
            if (!jobs.empty())
            {
                job = std::move(jobs.front());
                jobs.erase(jobs.begin());
                hasJob = true;
            }
        }
        if (!hasJob)
        {
            wake.wait(100);
            continue;
        }

        Wavetable::Ptr table = new Wavetable(job.cycle);
        // Checked again because a stop may arrive during the build, in which case the callback is
        // skipped.
        if (!threadShouldExit())
            job.onRendered(table);
    }
}
