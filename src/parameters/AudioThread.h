#pragma once

// Remembers which threads run audio. A processor marks its calling thread on every block; code
// that may be reached from there (a host setting a parameter from its audio thread) asks before it
// does anything that could block, such as posting a change message.
namespace AudioThread
{
inline thread_local bool currentIsAudio = false;

inline void markCurrent() noexcept { currentIsAudio = true; }
inline bool isCurrent() noexcept { return currentIsAudio; }

// How many processors' blocks this thread is running right now. A thread that has run audio may
// still do other work between blocks (an offline render, a test host); inside a block it must not
// wait or allocate.
inline thread_local int blockDepth = 0;
struct ScopedBlock
{
    ScopedBlock() noexcept { ++blockDepth; }
    ~ScopedBlock() { --blockDepth; }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
};
inline bool isInsideBlock() noexcept { return blockDepth > 0; }
} // namespace AudioThread
