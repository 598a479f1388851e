#pragma once

#include <algorithm>

// The block loop of the cascades whose stages each solve an implicit equation every sample.
// Stage k works on sample t - k, so the stages of one pass do not wait for each other and the
// processor overlaps their solves. Each stage still sees its samples in order and the same input
// as one sample at a time gives it.
//
// runStage(k, in) advances stage k by one sample and returns its output; finish(out) turns the
// last stage's output into the sample stored back in place. Both are inlined into the caller's
// loop, which is why this is a template and not a virtual interface.
template <int maxStages, typename RunStage, typename Finish>
inline void runStagesSkewed(float* samples, int numSamples, int numRun, RunStage&& runStage, Finish&& finish)
{
    double pipe[maxStages]{};
    for (int t = 0; t < numSamples + numRun - 1; ++t)
    {
        for (int k = std::min(t, numRun - 1); k >= 0 && t - k < numSamples; --k)
        {
            const double in = k == 0 ? (double) samples[t] : pipe[k];
            const double out = runStage(k, in);
            if (k + 1 < numRun)
                pipe[k + 1] = out;
            else
                samples[t - k] = finish(out);
        }
    }
}
