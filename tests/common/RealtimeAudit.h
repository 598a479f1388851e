#pragma once

// The real-time audit shared by the suites that check audio-thread code: RealtimeAudit.cpp replaces
// the global allocation functions (operator new/delete in every form, and the C allocator, which
// juce::MidiMessage uses) and the blocking calls (mutex locks, yields, sleeps, file opens and
// writes) of the whole test program with versions that count what the calling thread does while
// its audit flag is raised. Link it only into a suite that audits (it is an object library, so
// every replacement is in the program whether or not a test names it).
//
// Diagnosis: OVLIN_RT_TRACE=1 prints a backtrace of every counted call to stderr (addresses resolve
// with addr2line -e <the test program>); OVLIN_RT_TRACE=trap raises SIGTRAP there instead, for gdb.

#include <cstddef>
#include <string>

namespace rtaudit
{
enum Kind
{
    allocation,
    release,
    blocking,
    fileIo,
    numKinds
};

struct Tally
{
    long counts[numKinds];
    const char* first;
    std::size_t firstSize;

    long operator[](Kind k) const noexcept { return counts[k]; }
    bool clean() const noexcept
    {
        for (long c : counts)
            if (c != 0)
                return false;
        return true;
    }
    void add(const Tally& other) noexcept
    {
        for (int k = 0; k < numKinds; ++k)
            counts[k] += other.counts[k];
        if (first == nullptr)
        {
            first = other.first;
            firstSize = other.firstSize;
        }
    }
};

// False in sanitiser builds, whose runtime owns the allocator: nothing is replaced or counted there.
bool available() noexcept;

// Raise and lower the calling thread's audit flag; stop returns what was counted in between.
void start() noexcept;
Tally stop() noexcept;

// Counts one event of the calling thread when its audit is raised.
void record(Kind kind, const char* what, std::size_t size = 0) noexcept;

// Runs f with the calling thread's audit raised and returns what it counted.
template <typename F>
Tally audit(F&& f)
{
    start();
    f();
    return stop();
}

std::string describe(const Tally& t);
} // namespace rtaudit
