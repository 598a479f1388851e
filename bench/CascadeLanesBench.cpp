#include "Bench.h"

#include "dsp/filters/CascadeLanes.h"

#include <array>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

// The resting cascade's four-frame steps on their own, per stereo frame and stage, in blocks of
// 1024 frames (the internal block of an oversampled 48 kHz host at 512): each way with one stage,
// and the AVX2 way with two and four stages one pass each against the same stages run by runStages.
// The weights are those of a gentle stable stage; the kernel's cost does not depend on them.
namespace
{
constexpr int blockFrames = 1024;

CascadeLanes::QuadStage gentleStage()
{
    CascadeLanes::QuadStage stage{};
    for (int j = 0; j < 6; ++j)
    {
        for (int lane = 0; lane < 8; ++lane)
            stage.out[j][lane] = j >= 4 ? 0.01f : (j <= lane / 2 ? 0.2f : 0.0f);
        for (int lane = 0; lane < 4; ++lane)
            stage.states[j][lane] = j < 4 ? 0.01f : -0.001f;
    }
    return stage;
}

void runStages(long numUnits, CascadeLanes::Width width, int numStages, bool onePass)
{
    if (!CascadeLanes::hasLanes())
        return;
#if defined(__SSE2__) || defined(_M_X64)
    // As every audio callback sets it up.
    const unsigned savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040);
#endif
    std::vector<CascadeLanes::QuadStage> stages((size_t) numStages, gentleStage());
    std::vector<std::array<float, 4>> states((size_t) numStages, std::array<float, 4>{});
    std::vector<const CascadeLanes::QuadStage*> stagePointers;
    std::vector<float*> statePointers;
    for (int i = 0; i < numStages; ++i)
    {
        stagePointers.push_back(&stages[(size_t) i]);
        statePointers.push_back(states[(size_t) i].data());
    }
    std::vector<float> left(blockFrames, 0.1f), right(blockFrames, -0.2f);

    // A unit is one stereo frame through one stage.
    for (long done = 0; done < numUnits; done += (long) blockFrames * numStages)
    {
        if (onePass)
            CascadeLanes::runStages(width, stagePointers.data(), statePointers.data(), numStages, left.data(), right.data(), blockFrames / 4);
        else
            for (int i = 0; i < numStages; ++i)
                CascadeLanes::runQuads(width, stages[(size_t) i], left.data(), right.data(), blockFrames / 4, states[(size_t) i].data());
    }
#if defined(__SSE2__) || defined(_M_X64)
    _mm_setcsr(savedCsr);
#endif
}

const bool registered = []
{
    using CascadeLanes::Width;
    auto& rows = ovlin::bench::rows();
    rows.push_back({"Cascade lanes, SSE2, 1 stage (per stereo frame and stage)", [](long n)
                    { runStages(n, Width::sse2, 1, false); },
                    0.0, 1L << 22});
    if (!CascadeLanes::hasAvx2())
        return true;
    rows.push_back({"Cascade lanes, AVX2, 1 stage (per stereo frame and stage)", [](long n)
                    { runStages(n, Width::avx2, 1, false); },
                    0.0, 1L << 22});
    for (const int stages : {2, 4})
        for (const bool onePass : {false, true})
        {
            const std::string name = "Cascade lanes, AVX2, " + std::to_string(stages) + " stages " + (onePass ? "in one pass" : "one pass each") + " (per stereo frame and stage)";
            rows.push_back({name, [=](long n)
                            { runStages(n, Width::avx2, stages, onePass); },
                            0.0, 1L << 22,
                            onePass ? "Cascade lanes, AVX2, " + std::to_string(stages) + " stages one pass each (per stereo frame and stage)" : std::string()});
        }
    return true;
}();
} // namespace
