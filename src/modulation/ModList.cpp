/*
 * Keeps a modulator list that one side edits under locks while the audio side works on a snapshot
 * of counted raw pointers. refreshSnapshot swaps in a new snapshot and puts objects whose last
 * reference it dropped into pending; publishRetired moves them to the fifo, and releaseRetired
 * deletes them on the other side. releaseSnapshot gives up whatever the audio side still holds.
 */
#include "modulation/ModList.h"

ModList::~ModList()
{
    releaseSnapshot();
    releaseRetired();
}

int ModList::size() const
{
    const ModListLock::ScopedRead sl(lock);
    return mods.size();
}

// The returned pointer takes its reference while the lock is held, so the modulator stays alive
// for the caller even if it is then removed. An index out of range gives null.
AutoMod::Ptr ModList::getMod(int index) const
{
    const ModListLock::ScopedRead sl(lock);
    return mods[index];
}

// Compares identity and order, not settings: the same modulators in another order count as
// different.
ModList::Comparison ModList::compareWith(const juce::ReferenceCountedArray<AutoMod>& copy) const
{
    const ModListLock::ScopedTryRead tl(lock);
    if (!tl.isLocked())
        return Comparison::busy;
    if (mods.size() != copy.size())
        return Comparison::differs;
    for (int i = 0; i < mods.size(); ++i)
        if (mods.getUnchecked(i) != copy.getUnchecked(i))
            return Comparison::differs;
    return Comparison::same;
}

int ModList::indexOf(const AutoMod* mod) const
{
    const ModListLock::ScopedRead sl(lock);
    return mods.indexOf(mod);
}

//==================================================================================================
bool ModList::refreshSnapshot() noexcept
{
    // Read before the tries: a hold that starts after this moves the counts on for the next look.
    const auto listEntries = lock.getNumEntries();
    const auto stateEntries = stateLock.getNumEntries();
    if (snapshotChecked && listEntries == checkedListEntries && stateEntries == checkedStateEntries)
        return true;

    const ModListLock::ScopedTryRead listLocked(lock);
    if (!listLocked.isLocked())
    {
        busyRefreshes.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const ModListLock::ScopedTryRead statesLocked(stateLock);
    if (!statesLocked.isLocked())
    {
        busyRefreshes.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    // Stores the counts read before the tries, not the present ones. If a writer got in between,
    // the next call sees a higher count and compares again, which costs a little but misses no
    // change.
    auto checked = [&]
    {
        snapshotChecked = true;
        checkedListEntries = listEntries;
        checkedStateEntries = stateEntries;
        return true;
    };

    // Modulators past the limit are left out: of 130 in the list, the first 128 are copied. The
    // states array may be shorter than mods, and the gap is filled with null.
    const int count = juce::jmin(mods.size(), maxAudioMods);
    auto stateAt = [this](int i) -> AutoMod::ModState*
    { return i < states.size() ? states.getUnchecked(i).get() : nullptr; };

    bool same = count == snapshotCount;
    for (int i = 0; same && i < count; ++i)
        same = mods.getUnchecked(i).get() == snapshotMods[(size_t) i] && stateAt(i) == snapshotStates[(size_t) i];
    if (same)
        return checked();

    // Every old entry may turn out to be the last reference; make sure all of them fit.
    if (retiredQueueSize - numPending < snapshotCount)
        return false;

    // Take the new references before dropping the old ones, so an object in both never hits zero.
    std::array<AutoMod*, maxAudioMods> newMods{};
    std::array<AutoMod::ModState*, maxAudioMods> newStates{};
    for (int i = 0; i < count; ++i)
    {
        newMods[(size_t) i] = mods.getUnchecked(i).get();
        newStates[(size_t) i] = stateAt(i);
        if (auto* m = newMods[(size_t) i])
            m->incReferenceCount();
        if (auto* s = newStates[(size_t) i])
            s->incReferenceCount();
    }

    // A modulator and its state share one entry, so this loop retires at most snapshotCount
    // entries, which is the room checked above. A count that reaches zero here leaves a bare
    // pointer that must be deleted later; otherwise the remaining owner deletes the object.
    for (int i = 0; i < snapshotCount; ++i)
    {
        Retired item;
        if (auto* m = snapshotMods[(size_t) i]; m != nullptr && m->decReferenceCountWithoutDeleting())
            item.mod = m;
        if (auto* s = snapshotStates[(size_t) i]; s != nullptr && s->decReferenceCountWithoutDeleting())
            item.state = s;
        if (item.mod != nullptr || item.state != nullptr)
            retire(item);
    }

    snapshotMods = newMods;
    snapshotStates = newStates;
    snapshotCount = count;
    return checked();
}

void ModList::retire(Retired item) noexcept
{
    // refreshSnapshot checked the room first.
    if (numPending < retiredQueueSize)
        pending[(size_t) numPending++] = item;
}

bool ModList::areSnapshotLinksCurrent() const noexcept
{
    for (int i = 0; i < snapshotCount; ++i)
        if (auto* m = snapshotMods[(size_t) i]; m != nullptr && !m->areAudioLinksCurrent())
            return false;
    return true;
}

void ModList::publishRetired() noexcept
{
    if (numPending == 0)
        return;

    // What does not fit stays for a later call: with 5 pending and room for 3, the first 3 go out
    // and the other 2 move to the front. The inner scope ends the write, which is when the reader
    // first sees the entries.
    const int count = juce::jmin(numPending, retiredFifo.getFreeSpace());
    if (count <= 0)
        return;

    {
        const auto scope = retiredFifo.write(count);
        int from = 0;
        for (int i = 0; i < scope.blockSize1; ++i)
            retiredQueue[(size_t) (scope.startIndex1 + i)] = pending[(size_t) from++];
        for (int i = 0; i < scope.blockSize2; ++i)
            retiredQueue[(size_t) (scope.startIndex2 + i)] = pending[(size_t) from++];
    }

    for (int i = count; i < numPending; ++i)
        pending[(size_t) (i - count)] = pending[(size_t) i];
    numPending -= count;
}

void ModList::releaseRetired()
{
    const int ready = retiredFifo.getNumReady();
    if (ready <= 0)
        return;

    // The scope lasts to the end of the method, so the slots are given back to the writer only
    // after they have been emptied.
    const auto scope = retiredFifo.read(ready);
    auto release = [this](int start, int size)
    {
        for (int i = 0; i < size; ++i)
        {
            auto& item = retiredQueue[(size_t) (start + i)];
            // The count is already zero, so these are deleted directly. Either pointer may be
            // null, which delete ignores.
            delete item.mod;
            delete item.state;
            item = {};
        }
    };
    release(scope.startIndex1, scope.blockSize1);
    release(scope.startIndex2, scope.blockSize2);
}

void ModList::releaseSnapshot()
{
    for (int i = 0; i < snapshotCount; ++i)
    {
        if (auto* m = snapshotMods[(size_t) i])
            m->decReferenceCount();
        if (auto* s = snapshotStates[(size_t) i])
            s->decReferenceCount();
        snapshotMods[(size_t) i] = nullptr;
        snapshotStates[(size_t) i] = nullptr;
    }
    snapshotCount = 0;
    // Without this, unchanged entry counts would make the next refreshSnapshot report the emptied
    // snapshot as current.
    snapshotChecked = false;

    // Pending entries have already lost their last reference, so they are deleted rather than
    // counted down.
    for (int i = 0; i < numPending; ++i)
    {
        delete pending[(size_t) i].mod;
        delete pending[(size_t) i].state;
        pending[(size_t) i] = {};
    }
    numPending = 0;
}
