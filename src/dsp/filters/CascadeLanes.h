#pragma once

// Four stereo frames at a time through one resting two-state stage of the linear cascades: the
// two channels' stage maps, unrolled over four samples, applied in the lanes of SIMD registers.
// The states of both channels travel in one four-lane register (s1 left, s1 right, s2 left,
// s2 right); the four outputs of a step follow from the states before it and the four inputs.
//
// Two ways of running it compute the same lanes with the same operations in the same order: the
// SSE2 one (the baseline of every x86-64 processor) and, where the processor has it, an AVX2 one
// that takes the four outputs of both channels in one eight-lane register, a channel per half. It
// is compiled for AVX2 without FMA, so no product is fused into its sum and both ways round alike.
// The way is chosen at run time.
namespace CascadeLanes
{
// Weights of one stage for a step of four frames, left and right lane by lane. `out[j]`
// weighs the input term j (0..3: x0..x3, 4: the s1 states, 5: the s2 states) in the eight output
// lanes (y0 left, y0 right, y1 left, ... y3 right); `states[j]` weighs it in the increments of
// the four state lanes. A term that does not reach a lane weighs exactly 0 there.
struct QuadStage
{
    alignas(32) float out[6][8];
    alignas(16) float states[6][4];
};

enum class Width
{
    sse2,
    avx2
};

// Whether this build and this processor can run the AVX2 way.
bool hasAvx2() noexcept;
// The way the cascades run now: AVX2 where it is available and allowed, SSE2 otherwise.
Width activeWidth() noexcept;
// Tests compare the two ways; the audio road never calls it. Any thread.
void allowAvx2(bool allowed) noexcept;

// Whether this build has lanes to run the steps in (otherwise the caller takes its scalar road).
bool hasLanes() noexcept;

// Runs `numQuads` steps of four frames in place on the two channels, with `state` (s1 left,
// s1 right, s2 left, s2 right) carried through. Only where hasLanes().
void runQuads(Width width, const QuadStage& stage, float* left, float* right, int numQuads, float* state) noexcept;

// Stages that follow each other on the same two channels, in one pass where the way allows it:
// the same samples and states as runQuads for each stage in turn, but the stages' dependent sums
// overlap. `states[i]` is stage i's four states, laid out as for runQuads.
void runStages(Width width, const QuadStage* const* stages, float* const* states, int numStages, float* left, float* right, int numQuads) noexcept;
// How many stages the AVX2 way runs in one pass (more run as several passes): two overlap their
// chains; more gain nothing, as their weights no longer stay in registers.
constexpr int maxChained = 2;
} // namespace CascadeLanes
