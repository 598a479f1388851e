#include "modulation/ModList.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace
{
// Holds one of the list's locks on a thread of its own until released: counted (as a writer
// takes it) or not (as a reader may).
class Holder
{
public:
    Holder(const ModListLock& lock, bool counted)
        : thread([this, &lock, counted]
                 {
                     if (counted)
                         lock.enter();
                     else
                         lock.enterUncounted();
                     held.set_value();
                     release.get_future().wait();
                     lock.exit(); })
    {
        held.get_future().wait();
    }

    ~Holder()
    {
        release.set_value();
        thread.join();
    }

private:
    std::promise<void> held, release;
    std::thread thread;
};

void add(ModList& list, AutoMod::Ptr mod)
{
    {
        const ModListLock::ScopedLockType sl(list.lock);
        list.mods.add(mod);
    }
    AutoMod::syncStatesArray(list.states, list.mods, list.lock, list.stateLock, 16);
}
} // namespace

// The audio side tries the list's locks only when somebody took one since its last look: a
// reader's uncounted hold goes unnoticed (the refresh neither waits nor finds it busy), while a
// hold of either lock as writers take it makes the next refresh look, finding it busy while held
// and the change once it is let go.
TEST(ModListSnapshot, RefreshTriesTheLocksOnlyAfterSomebodyTookOne)
{
    ModList list;
    add(list, new AutoMod());
    ASSERT_TRUE(list.refreshSnapshot());
    ASSERT_EQ(list.getNumSnapshotMods(), 1);

    {
        const Holder reader(list.lock, false);
        EXPECT_TRUE(list.refreshSnapshot());
        EXPECT_EQ(list.getNumBusyRefreshes(), 0);
    }

    for (const bool stateLock : {false, true})
    {
        const int busyBefore = list.getNumBusyRefreshes();
        {
            const Holder writer(stateLock ? list.stateLock : list.lock, true);
            EXPECT_FALSE(list.refreshSnapshot()) << stateLock;
            EXPECT_FALSE(list.refreshSnapshot()) << stateLock;
            EXPECT_EQ(list.getNumBusyRefreshes(), busyBefore + 2) << stateLock;
        }
        EXPECT_TRUE(list.refreshSnapshot()) << stateLock;
        EXPECT_EQ(list.getNumBusyRefreshes(), busyBefore + 2) << stateLock;
    }

    // A modulator added under the locks is in the next snapshot, and so is one the list lost.
    AutoMod::Ptr second = new AutoMod();
    add(list, second);
    ASSERT_TRUE(list.refreshSnapshot());
    ASSERT_EQ(list.getNumSnapshotMods(), 2);
    EXPECT_EQ(list.getSnapshotMod(1), second.get());
    EXPECT_NE(list.getSnapshotState(1), nullptr);

    {
        const ModListLock::ScopedLockType sl1(list.lock);
        const ModListLock::ScopedLockType sl2(list.stateLock);
        list.mods.remove(0);
        list.states.remove(0);
    }
    ASSERT_TRUE(list.refreshSnapshot());
    ASSERT_EQ(list.getNumSnapshotMods(), 1);
    EXPECT_EQ(list.getSnapshotMod(0), second.get());

    // A released snapshot is taken afresh though no lock was taken since.
    list.releaseSnapshot();
    ASSERT_EQ(list.getNumSnapshotMods(), 0);
    ASSERT_TRUE(list.refreshSnapshot());
    EXPECT_EQ(list.getNumSnapshotMods(), 1);

    list.publishRetired();
    list.releaseRetired();
}
