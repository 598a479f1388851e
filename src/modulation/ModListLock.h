#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

// The lock of a modulator list (or of its states): a juce::CriticalSection that counts how often
// it was taken. The audio thread reads the count before it tries the lock: while nobody has taken
// the lock since its last look, the list is as it last copied it and it need not try at all.
//
// The count goes up as the lock is taken, before the holder changes anything, so a change made
// under the lock always moves it past what a reader saw before. Holds that only read may leave the
// count alone (the Uncounted calls and scopes); the audio side's tries must, or its own look would
// move the count every block.
class ModListLock
{
public:
    using ScopedLockType = juce::GenericScopedLock<ModListLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<ModListLock>;

    void enter() const noexcept
    {
        lock.enter();
        entries.fetch_add(1, std::memory_order_acq_rel);
    }

    bool tryEnter() const noexcept
    {
        if (!lock.tryEnter())
            return false;
        entries.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    void exit() const noexcept { lock.exit(); }

    // For holders that only read (the audio thread's tries among them): the count stays as it is.
    void enterUncounted() const noexcept { lock.enter(); }
    bool tryEnterUncounted() const noexcept { return lock.tryEnter(); }

    // A reader's hold, uncounted.
    class ScopedRead
    {
    public:
        explicit ScopedRead(const ModListLock& l) noexcept : owner(l) { owner.enterUncounted(); }
        ~ScopedRead() { owner.exit(); }

    private:
        const ModListLock& owner;
        JUCE_DECLARE_NON_COPYABLE(ScopedRead)
    };

    // A reader's try, uncounted.
    class ScopedTryRead
    {
    public:
        explicit ScopedTryRead(const ModListLock& l) noexcept : owner(l), locked(l.tryEnterUncounted()) {}
        ~ScopedTryRead()
        {
            if (locked)
                owner.exit();
        }
        bool isLocked() const noexcept { return locked; }

    private:
        const ModListLock& owner;
        const bool locked;
        JUCE_DECLARE_NON_COPYABLE(ScopedTryRead)
    };

    std::uint32_t getNumEntries() const noexcept { return entries.load(std::memory_order_acquire); }

private:
    juce::CriticalSection lock;
    mutable std::atomic<std::uint32_t> entries{0};
};
