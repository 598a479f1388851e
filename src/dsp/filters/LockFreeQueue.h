#pragma once

#include <juce_core/juce_core.h>

// Carries a stream of floats from exactly one writer thread (as a rule the audio thread) to exactly
// one reader thread without a lock. Shared by reference count so that the processor that writes and
// the component that reads can both hold it; the last holder deletes it.
//
// A queue of total size S holds at most S - 1 values. When it is full, a write keeps what fits and
// drops the newest values of its block, so the reader never sees a stale or reordered value.
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    static constexpr int defaultTotalSize = 1000;

    LockFreeQueue();
    ~LockFreeQueue() override;

    // Resizes and empties the queue. Not safe against a concurrent writer or reader: the owner
    // makes sure neither side runs meanwhile. Sizes below 1 are refused and change nothing.
    void setTotalSize(int totalSize);
    int getTotalSize() const noexcept { return fifo.getTotalSize(); }

    // Number of values ready for the reader (either side may ask).
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    // Writer side (real-time safe): stores the newest values of the block that fit.
    void writeTo(const float* src, int numValues);

    // Reader side: copies every ready value into the caller's circular array, starting at its
    // write index, and returns the number copied. A surplus over the array's size drops the
    // oldest values. The caller advances its own index: w = (w + result) % dest->size().
    int readToArray(juce::Array<float>* dest, int writeIndex);

    // Reader side: copies up to numValues ready values into dst and releases them; slots of dst
    // past the number ready keep their former content.
    void readFrom(float* dst, int numValues);

    // Read and write positions; readers may ask it for the number of ready values and release
    // values through it (reader side only).
    juce::AbstractFifo fifo{defaultTotalSize};

private:
    juce::Array<float> ring;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LockFreeQueue)
};
