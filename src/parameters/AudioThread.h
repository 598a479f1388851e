#pragma once

// Remembers which threads run audio. A processor marks its calling thread on every block; code
// that may be reached from there (a host setting a parameter from its audio thread) asks before it
// does anything that could block, such as posting a change message.
namespace AudioThread
{
inline thread_local bool currentIsAudio = false;

inline void markCurrent() noexcept { currentIsAudio = true; }
inline bool isCurrent() noexcept { return currentIsAudio; }
} // namespace AudioThread
