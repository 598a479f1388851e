#pragma once

#include <juce_core/juce_core.h>

// Lock-free float stream from a single writer (normally the audio thread) to a single reader.
// Reference counted, because writer (a processor) and reader (a component) may go in either order.
//
// One slot always stays free, so a queue of size S stores S - 1 values. A write into a full queue
// stores only what fits and loses the tail of its block: the reader still gets values in order,
// never stale ones.
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    static constexpr int defaultTotalSize = 1000;

    LockFreeQueue();
    ~LockFreeQueue() override;

    // Resizes and empties the queue; the owner calls it only while neither side is running.
    // Sizes below 1 are refused and change nothing.
    void setTotalSize(int totalSize);
    int getTotalSize() const noexcept { return fifo.getTotalSize(); }

    // Number of values ready for the reader (either side may ask).
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    // Writer side (real-time safe): stores the newest values of the block that fit.
    void writeTo(const float* src, int numValues);

    // Reader side: drains everything ready into the caller's ring buffer from `writeIndex` on and
    // returns how many were taken; when more arrive than the ring holds, the oldest are lost. The
    // caller advances its own index: w = (w + result) % dest->size().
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
