/*
 * Moves floats through a ring in which the fifo hands out positions and the array holds the
 * values. A transfer asks the fifo for up to two contiguous spans, because a range may wrap past
 * the ring's end, copies them and only then reports the count, so the other side cannot see
 * half-copied slots.
 */
#include "dsp/filters/LockFreeQueue.h"

LockFreeQueue::LockFreeQueue()
{
    ring.insertMultiple(0, 0.0f, defaultTotalSize);
}

LockFreeQueue::~LockFreeQueue() = default;

void LockFreeQueue::setTotalSize(int totalSize)
{
    if (totalSize < 1)
    {
        jassertfalse; // a queue needs at least one slot
        return;
    }

    // The fifo's spans index straight into the ring, so both must have the same size. Setting the
    // fifo's size also returns its positions to zero.
    fifo.setTotalSize(totalSize);
    ring.resize(totalSize);
    juce::FloatVectorOperations::clear(ring.getRawDataPointer(), totalSize);
}

void LockFreeQueue::writeTo(const float* src, int numValues)
{
    if (src == nullptr || numValues <= 0)
        return;

    const int totalSize = fifo.getTotalSize();
    // With 1000 slots, a block of 1200 asks for 999 and skips its first 201 values.
    const int numToStore = numValues < totalSize ? numValues : totalSize - 1;
    src += numValues - numToStore; // a block longer than the queue keeps only its newest values

    int start1, size1, start2, size2;
    fifo.prepareToWrite(numToStore, start1, size1, start2, size2);

    float* data = ring.getRawDataPointer();
    if (size1 > 0)
        juce::FloatVectorOperations::copy(data + start1, src, size1);
    if (size2 > 0)
        juce::FloatVectorOperations::copy(data + start2, src + size1, size2);

    fifo.finishedWrite(size1 + size2);
}

int LockFreeQueue::readToArray(juce::Array<float>* dest, int writeIndex)
{
    if (dest == nullptr || writeIndex < 0)
        return 0;

    const int length = dest->size();
    if (length == 0 || writeIndex >= length)
        return 0;

    int numReady = fifo.getNumReady();
    if (numReady > length)
    {
        // Only the newest `length` values fit in the caller's window.
        fifo.finishedRead(numReady - length);
        numReady = length;
    }

    if (numReady <= 0)
        return 0;

    float* data = dest->getRawDataPointer();
    // The caller's ring may wrap too: with length 8, index 6 and 5 values ready, 2 go to slots 6
    // and 7 and 3 to slots 0 to 2.
    if (writeIndex + numReady > length)
    {
        const int firstPart = length - writeIndex;
        readFrom(data + writeIndex, firstPart);
        readFrom(data, numReady - firstPart);
    }
    else
    {
        readFrom(data + writeIndex, numReady);
    }

    return numReady;
}

void LockFreeQueue::readFrom(float* dst, int numValues)
{
    if (dst == nullptr || numValues <= 0)
        return;

    int start1, size1, start2, size2;
    fifo.prepareToRead(numValues, start1, size1, start2, size2);

    const float* data = ring.getRawDataPointer();
    if (size1 > 0)
        juce::FloatVectorOperations::copy(dst, data + start1, size1);
    if (size2 > 0)
        juce::FloatVectorOperations::copy(dst + size1, data + start2, size2);

    fifo.finishedRead(size1 + size2);
}
