#pragma once

#include <array>
#include <vector>

// Band-limited step and ramp tables for the band-limited oscillators.
//
// A wave with a jump of height h (or a kink where its slope changes by k per sample) at a time
// between two samples is made band-limited by adding h times the step residual (or k times the
// ramp residual) to the samples around that time. The residuals are the difference between a
// band-limited step (ramp) and the ideal one; they come from a windowed-sinc kernel and reach
// halfLength samples to either side of the event, so an oscillator that uses them outputs its
// samples halfLength samples late (it has to add to samples before the event).
//
// Kernel: sinc with its cut-off at cutoffFraction of the sample rate, Blackman window over
// +-halfLength samples, normalised to unit area. Tables are sampled at `oversampling` points per
// sample and read with linear interpolation. They are built once per process, on first use
// (thread-safe static initialisation), and are read-only afterwards.
class BlepTables
{
public:
    static constexpr int halfLength = 16;
    static constexpr int oversampling = 256;
    static constexpr double cutoffFraction = 0.41;
    static constexpr int tableSize = 2 * halfLength * oversampling + 1;

    static const BlepTables& get();

    // Residuals at time t in samples from the event (t < 0 before it); 0 for |t| >= halfLength.
    float stepResidual(float t) const noexcept { return read(step, t); }
    float rampResidual(float t) const noexcept { return read(ramp, t); }

    // Adds h x step residual + k x ramp residual into the 2 halfLength samples of a ring that
    // starts at slot `first` (slots wrap with `ringMask`, the ring size being a power of two of at
    // least 2 halfLength). firstOffset is the time of that first sample relative to the event, in
    // -halfLength .. -halfLength + 1 (the event lies between the ring's samples halfLength - 1 and
    // halfLength).
    void addResiduals(float* ring, int ringMask, int first, float firstOffset, float h, float k) const noexcept;

private:
    BlepTables();
    float read(const std::vector<float>& table, float t) const noexcept;

    std::vector<float> step, ramp;
};
