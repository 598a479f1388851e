#pragma once

#include "modulation/AutoMod.h"
#include "modulation/ModListLock.h"

#include <array>

// One of a processor's modulator lists (ordinary, META, MIDI) with its per-processor states.
//
// Locks: `lock` guards `mods`, `stateLock` guards `states`. Writers (message thread, or the
// load/save thread) take both, always `lock` first. The audio thread only tries them: each block
// refreshSnapshot copies the list into the audio side's snapshot when both can be taken without
// waiting, and the road runs on that snapshot alone.
//
// Lifetime: the snapshot holds a reference to every modulator and state in it, so a modulator
// removed from the list keeps running until the next snapshot. When the audio thread lets go of the
// last reference it does not delete: the object waits until the block that dropped it is over and
// the audio side holds nothing of it any more (publishRetired), then goes into a queue that the
// message thread empties (releaseRetired). Nothing is ever freed on the audio thread.
class ModList
{
public:
    // The snapshot runs at most this many modulators of one list.
    static constexpr int maxAudioMods = 128;

    ModList() = default;
    // Message thread, once the audio thread has stopped using the list.
    ~ModList();

    juce::ReferenceCountedArray<AutoMod> mods;
    juce::ReferenceCountedArray<AutoMod::ModState> states;
    ModListLock lock;
    ModListLock stateLock;

    // Under `lock`.
    int size() const;
    AutoMod::Ptr getMod(int index) const;
    int indexOf(const AutoMod* mod) const;

    // Message thread, for editors that rebuild when the list changes: compares the list with a
    // copy taken earlier, only trying the lock (`busy` decides nothing).
    enum class Comparison
    {
        same,
        differs,
        busy
    };
    Comparison compareWith(const juce::ReferenceCountedArray<AutoMod>& copy) const;

    //==============================================================================================
    // Audio thread. Copies the list into the snapshot when both locks can be taken at once and the
    // list differs from it; returns false when a lock was busy (the previous snapshot stays).
    // While neither lock was taken since the last look, the snapshot is current and no lock is tried.
    bool refreshSnapshot() noexcept;
    // How often refreshSnapshot found a lock busy and kept the previous snapshot.
    int getNumBusyRefreshes() const noexcept { return busyRefreshes.load(std::memory_order_relaxed); }
    int getNumSnapshotMods() const noexcept { return snapshotCount; }
    AutoMod* getSnapshotMod(int index) const noexcept { return snapshotMods[(size_t) index]; }
    // Null when the list had no state for that modulator.
    AutoMod::ModState* getSnapshotState(int index) const noexcept { return snapshotStates[(size_t) index]; }

    // Audio thread, at the end of a block: hands what the snapshot let go of to the message thread.
    // Call it only when no audio-side copy (links, the road's parameters) can still point into the
    // objects, i.e. when every snapshot modulator's links are current.
    void publishRetired() noexcept;
    bool areSnapshotLinksCurrent() const noexcept;

    //==============================================================================================
    // Message thread: deletes what the audio thread let go of.
    void releaseRetired();
    // Message thread, while no audio thread runs the list: drops the snapshot's references.
    void releaseSnapshot();

private:
    struct Retired
    {
        AutoMod* mod = nullptr;
        AutoMod::ModState* state = nullptr;
    };
    void retire(Retired item) noexcept;

    std::array<AutoMod*, maxAudioMods> snapshotMods{};
    std::array<AutoMod::ModState*, maxAudioMods> snapshotStates{};
    int snapshotCount = 0;
    std::atomic<int> busyRefreshes{0};
    // The locks' entry counts when the snapshot was last found current (audio thread only).
    bool snapshotChecked = false;
    std::uint32_t checkedListEntries = 0, checkedStateEntries = 0;

    static constexpr int retiredQueueSize = 2 * maxAudioMods;
    juce::AbstractFifo retiredFifo{retiredQueueSize};
    std::array<Retired, retiredQueueSize> retiredQueue{};
    // Let go of by the snapshot, not yet handed over (audio thread only).
    std::array<Retired, retiredQueueSize> pending{};
    int numPending = 0;

    JUCE_DECLARE_NON_COPYABLE(ModList)
};
