/*
 * Tests two recursive locks, JnMutex and JnCriticalSection, for exclusion between threads and for
 * balanced nesting on the owner. A mutex taken twice has to be released twice before another
 * thread gets in, and a release by a thread that does not hold the lock returns false. The last
 * test takes a mutex through JnObjTracker from creation to release.
 */
#include "engine/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/object_tracker.h"
#include "platform/thread.h"
#include "support/other_thread.h"
#include "support/wait_until.h"

namespace {

using testsupport::OnOtherThread;

TEST(JnMutex, TryLockFailsElsewhereWhileHeldAndNestsOnTheOwner) {
    JnMutex m;
    ASSERT_TRUE(m.Lock());
    EXPECT_TRUE(m.TryLock());  // recursive on the owner
    EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
    EXPECT_FALSE(OnOtherThread([&] { return m.Unlock(); }));  // not the owner: harmless
    EXPECT_TRUE(m.Unlock());
    EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));  // still held once
    EXPECT_TRUE(m.Unlock());
    // Two locks and two unlocks balance, so a third unlock has nothing to give up.
    EXPECT_FALSE(m.Unlock());
    EXPECT_TRUE(OnOtherThread([&] { return m.TryLock() && m.Unlock(); }));
}

TEST(JnCriticalSection, ScopedLockExcludesOtherThreads) {
    JnCriticalSection cs;
    int counter = 0;
    std::vector<std::unique_ptr<platform::Thread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(platform::Thread::Create([&] {
            for (int r = 0; r < 5000; ++r) {
                JnCSLock lock(cs);
                JnCSLock again(cs);  // recursive
                // The int is not atomic, so increments could get lost if the lock let two threads
                // in; 4 * 5000 = 20000 must come out.
                ++counter;
            }
            return 0;
        }));
    }
    for (auto& t : threads) {
        t->Resume();
    }
    for (auto& t : threads) {
        t->Wait(platform::kInfinite);
    }
    EXPECT_EQ(counter, 20000);

    {
        JnCSLock lock(cs);
        EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
        EXPECT_FALSE(OnOtherThread([&] { return cs.Leave(); }));
    }
    EXPECT_TRUE(OnOtherThread([&] { return cs.TryEnter() && cs.Leave(); }));
    EXPECT_FALSE(cs.Leave());
}

TEST(JnMutex, MadeAndClosedThroughTheTracker) {
    JnObjTracker tracker;
    JnMutex* m = tracker.CreateMutex();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(tracker.IsTracked(m));
    EXPECT_TRUE(m->TryLock());  // initially free
    EXPECT_TRUE(m->Unlock());
    EXPECT_TRUE(tracker.ReleaseMutex(m));
    EXPECT_EQ(m, nullptr);
    // The first release set m to null, so this one has nothing to release.
    EXPECT_FALSE(tracker.ReleaseMutex(m));
    EXPECT_EQ(tracker.Count(), 0u);
}

}  // namespace
