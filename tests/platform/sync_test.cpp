#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "support/other_thread.h"
#include "support/wait_until.h"

namespace {

using platform::Event;
using platform::EventSet;
using platform::kInfinite;
using platform::kWaitTimeout;
using platform::Mutex;
using platform::Thread;
using testsupport::OnOtherThread;
using testsupport::WaitUntil;

TEST(PlatformMutex, RecursiveOwnerAndForeignUnlock) {
    Mutex m;
    EXPECT_FALSE(m.Unlock());  // free: nothing to unlock
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.TryLock());  // recursive on the owner
    EXPECT_TRUE(m.IsOwnedByCaller());
    // Another thread can neither take nor release it.
    EXPECT_EQ(OnOtherThread([&] { return m.TryLock(); }), 0);
    EXPECT_EQ(OnOtherThread([&] { return m.Unlock(); }), 0);
    EXPECT_EQ(OnOtherThread([&] { return m.IsOwnedByCaller(); }), 0);
    EXPECT_TRUE(m.Unlock());
    EXPECT_TRUE(m.Unlock());
    EXPECT_EQ(OnOtherThread([&] { return m.TryLock(); }), 0);  // still held once
    EXPECT_TRUE(m.Unlock());
    EXPECT_FALSE(m.Unlock());  // one unlock too many
    EXPECT_FALSE(m.IsOwnedByCaller());
    // Free now: another thread takes and releases it.
    EXPECT_EQ(OnOtherThread([&] { return m.TryLock() && m.Unlock(); }), 1);
    EXPECT_TRUE(m.TryLock());
    EXPECT_TRUE(m.Unlock());
}

TEST(PlatformMutex, LockWaitsForTheOwner) {
    Mutex m;
    ASSERT_TRUE(m.Lock());
    std::atomic<bool> waiting{false};
    std::atomic<bool> acquired{false};
    auto t = Thread::Create([&] {
        waiting = true;
        m.Lock();
        acquired = true;
        m.Unlock();
        return 0;
    });
    ASSERT_TRUE(t);
    t->Resume();
    ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
    EXPECT_FALSE(acquired);
    m.Unlock();
    EXPECT_TRUE(t->Wait(kInfinite));
    EXPECT_TRUE(acquired);
}

// Waiters take the mutex in the order they began to wait, and a release
// with waiters is theirs: the owner that unlocks cannot take it straight
// back, so a thread that unlocks and locks again in a loop shuts nobody out.
TEST(PlatformMutex, WaitersTakeTheirTurnsInOrderBeforeTheOwnerRelocks) {
    Mutex m;
    ASSERT_TRUE(m.Lock());
    std::mutex orderMutex;
    std::vector<int> order;
    // The last waiter keeps the mutex until the test has tried it, so the
    // try always meets a waiter's turn or a waiter's hold.
    std::atomic<bool> tried{false};
    std::vector<std::unique_ptr<Thread>> threads;
    for (int i = 1; i <= 3; ++i) {
        threads.push_back(Thread::Create([&, i] {
            m.Lock();
            {
                std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(i);
            }
            while (i == 3 && !tried.load()) {
                std::this_thread::yield();
            }
            m.Unlock();
            return 0;
        }));
        ASSERT_TRUE(threads.back());
        threads.back()->Resume();
        ASSERT_TRUE(WaitUntil([&] { return m.Waiters() == i; }));
    }
    m.Unlock();
    EXPECT_FALSE(m.TryLock());  // the waiters' turns come first
    tried = true;
    m.Lock();  // after all three
    EXPECT_EQ(m.Waiters(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(m.Unlock());
    for (auto& t : threads) {
        t->Wait(kInfinite);
    }
    // Nobody waits: a release is free for anyone again.
    EXPECT_EQ(OnOtherThread([&] { return m.TryLock() && m.Unlock(); }), 1);
}

TEST(PlatformMutex, ExcludesConcurrentWriters) {
    Mutex m;
    int counter = 0;  // plain: guarded by m only
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(Thread::Create([&] {
            for (int r = 0; r < kRounds; ++r) {
                m.Lock();
                m.Lock();
                ++counter;
                m.Unlock();
                m.Unlock();
            }
            return 0;
        }));
        ASSERT_TRUE(threads.back());
    }
    for (auto& t : threads) {
        t->Resume();
    }
    for (auto& t : threads) {
        t->Wait(kInfinite);
    }
    EXPECT_EQ(counter, kThreads * kRounds);
}

// Starts `n` threads that each wait for `e` (without limit) and count their
// releases; returns once all of them wait.
struct Waiters {
    std::atomic<int> released{0};
    std::vector<std::unique_ptr<Thread>> threads;

    Waiters(Event& e, int n) {
        for (int i = 0; i < n; ++i) {
            threads.push_back(Thread::Create([this, &e] {
                e.Wait(kInfinite);
                ++released;
                return 0;
            }));
            threads.back()->Resume();
            EXPECT_TRUE(WaitUntil([&] { return e.Waiters() == i + 1; }));
        }
    }
    ~Waiters() {
        for (auto& t : threads) {
            t->Wait(kInfinite);
        }
    }
};

TEST(PlatformEvent, PulseWithoutWaiterLeavesNothingSet) {
    for (auto mode : {Event::ResetMode::kManual, Event::ResetMode::kAuto}) {
        Event e(mode);
        e.Pulse();
        EXPECT_FALSE(e.IsSignalled());
        EXPECT_FALSE(e.Wait(0));
        // A pulse also clears a set event.
        e.Set();
        e.Pulse();
        EXPECT_FALSE(e.Wait(0));
    }
}

TEST(PlatformEvent, PulseReleasesOnlyCurrentWaiters) {
    struct Case {
        Event::ResetMode mode;
        int waiters;
        int releasedByFirstPulse;
    };
    const Case cases[] = {
        {Event::ResetMode::kManual, 1, 1},
        {Event::ResetMode::kManual, 3, 3},  // a manual pulse releases all current waiters
        {Event::ResetMode::kAuto, 1, 1},
        {Event::ResetMode::kAuto, 3, 1},  // an auto pulse releases one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waiters);
        Event e(c.mode);
        Waiters w(e, c.waiters);
        e.Pulse();
        ASSERT_TRUE(WaitUntil([&] { return w.released == c.releasedByFirstPulse; }));
        EXPECT_EQ(e.Waiters(), c.waiters - c.releasedByFirstPulse);
        EXPECT_FALSE(e.IsSignalled());
        EXPECT_FALSE(e.Wait(0));
        while (e.Waiters() > 0) {
            e.Pulse();
        }
        ASSERT_TRUE(WaitUntil([&] { return w.released == c.waiters; }));
    }
}

TEST(PlatformEvent, SetAndReset) {
    Event manual(Event::ResetMode::kManual);
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));  // stays set
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));

    Event autoEvent(Event::ResetMode::kAuto, true);  // created signalled
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0));  // consumed by the first wait
    autoEvent.Set();
    autoEvent.Set();  // no count: still one wait
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0));
    autoEvent.Set();
    autoEvent.Reset();
    EXPECT_FALSE(autoEvent.Wait(0));
}

TEST(PlatformEvent, SetReleasesWaitersByMode) {
    {
        Event e(Event::ResetMode::kAuto);
        Waiters w(e, 2);
        e.Set();  // one waiter takes it; nothing left set
        ASSERT_TRUE(WaitUntil([&] { return w.released == 1; }));
        EXPECT_FALSE(e.IsSignalled());
        e.Set();
        ASSERT_TRUE(WaitUntil([&] { return w.released == 2; }));
    }
    {
        Event e(Event::ResetMode::kManual);
        Waiters w(e, 2);
        e.Set();
        ASSERT_TRUE(WaitUntil([&] { return w.released == 2; }));
        EXPECT_TRUE(e.IsSignalled());
    }
}

TEST(PlatformEvent, TimedWaitTimesOut) {
    Event e(Event::ResetMode::kAuto);
    EXPECT_FALSE(e.Wait(5));
    EXPECT_EQ(e.Waiters(), 0);
}

TEST(PlatformEventSet, LowestSignalledIndexWinsAndOnlyItIsReset) {
    Event e0, e1, e2, e3;
    EventSet set{&e0, &e1, &e2, &e3};
    ASSERT_EQ(set.Count(), 4);
    e3.Set();
    e1.Set();
    struct Step {
        int result;
        bool e1After;
        bool e3After;
    };
    for (Step s : {Step{1, false, true}, Step{3, false, false}, Step{kWaitTimeout, false, false}}) {
        EXPECT_EQ(set.WaitAny(0), s.result);
        EXPECT_EQ(e1.IsSignalled(), s.e1After);
        EXPECT_EQ(e3.IsSignalled(), s.e3After);
    }
}

TEST(PlatformEventSet, ManualEventsStaySetWhenTheyWin) {
    Event autoEvent(Event::ResetMode::kAuto);
    Event manual(Event::ResetMode::kManual);
    EventSet set{&autoEvent, &manual};
    manual.Set();
    EXPECT_EQ(set.WaitAny(0), 1);
    EXPECT_EQ(set.WaitAny(0), 1);
    autoEvent.Set();
    EXPECT_EQ(set.WaitAny(0), 0);
    EXPECT_FALSE(autoEvent.IsSignalled());
    EXPECT_TRUE(manual.IsSignalled());
}

TEST(PlatformEventSet, BlockedWaitIsReleasedByAnyEvent) {
    for (int which = 0; which < EventSet::kMaxEvents; ++which) {
        SCOPED_TRACE(which);
        Event events[EventSet::kMaxEvents];
        EventSet set;
        for (Event& e : events) {
            ASSERT_TRUE(set.Add(&e));
        }
        std::atomic<int> result{-2};
        auto t = Thread::Create([&] {
            result = set.WaitAny(kInfinite);
            return 0;
        });
        ASSERT_TRUE(t);
        t->Resume();
        ASSERT_TRUE(WaitUntil([&] { return events[EventSet::kMaxEvents - 1].Waiters() == 1; }));
        events[which].Set();
        ASSERT_TRUE(t->Wait(kInfinite));
        EXPECT_EQ(result, which);
        for (Event& e : events) {
            EXPECT_FALSE(e.IsSignalled());  // the releasing event was consumed
            EXPECT_EQ(e.Waiters(), 0);      // and the waiter left every queue
        }
    }
}

TEST(PlatformEventSet, LimitsAndEmptySet) {
    Event events[EventSet::kMaxEvents + 1];
    EventSet set;
    EXPECT_EQ(set.WaitAny(kInfinite), kWaitTimeout);  // nothing to wait for
    EXPECT_FALSE(set.Add(nullptr));
    for (int i = 0; i < EventSet::kMaxEvents; ++i) {
        EXPECT_TRUE(set.Add(&events[i]));
    }
    EXPECT_FALSE(set.Add(&events[EventSet::kMaxEvents]));
    EXPECT_EQ(set.Count(), EventSet::kMaxEvents);
    EXPECT_EQ(set.At(EventSet::kMaxEvents), nullptr);
    EXPECT_EQ(set.WaitAny(2), kWaitTimeout);
}

}  // namespace
