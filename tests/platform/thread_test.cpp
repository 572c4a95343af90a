/*
 * Follows a platform thread from creation to destruction. A new thread has a suspend count of 1,
 * and its body starts when Resume brings that to 0; Wait then reports the end and ExitCode the
 * body's result. Other tests end that path early through Terminate, an exception or destruction,
 * or have a running thread suspend itself until the next Resume. Bodies capture the test's locals
 * by reference, so a test waits for the thread, or for an event the body sets, before it returns.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>

#include "platform/debug_output.h"
#include "platform/sync.h"
#include "support/wait_until.h"

namespace {

using platform::kInfinite;
using platform::Thread;
using testsupport::WaitUntil;

TEST(PlatformThread, ResumeCountsAndExitCode) {
    std::atomic<bool> ran{false};
    auto t = Thread::Create([&] {
        ran = true;
        return 42;
    });
    ASSERT_TRUE(t);
    EXPECT_EQ(t->SuspendCount(), 1u);
    // A zero timeout only polls, so this returns at once although the thread has not started.
    EXPECT_FALSE(t->Wait(0));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(t->HasEnded());

    struct Step {
        uint32_t previous;
        uint32_t after;
    };
    // The first resume starts the thread; later ones find it running.
    for (Step s : {Step{1, 0}, Step{0, 0}, Step{0, 0}}) {
        EXPECT_EQ(t->Resume(), s.previous);
        EXPECT_EQ(t->SuspendCount(), s.after);
    }
    EXPECT_TRUE(t->Wait(kInfinite));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(t->HasEnded());
    EXPECT_EQ(t->ExitCode(), 42);
}

TEST(PlatformThread, ResumeHookSeesThePreviousCountBeforeTheThreadRuns) {
    std::atomic<bool> ran{false};
    auto t = Thread::Create([&] {
        ran = true;
        return 0;
    });
    ASSERT_TRUE(t);
    // Both start values are ones the hook must change, so a hook that is not called fails the
    // checks below.
    uint32_t seen = 99;
    bool ranBeforeHook = true;
    EXPECT_EQ(t->Resume([&](uint32_t previous) {
        seen = previous;
        ranBeforeHook = ran;
    }),
              1u);
    // `seen` is a plain variable: the hook runs on the calling thread, inside Resume.
    EXPECT_EQ(seen, 1u);
    EXPECT_FALSE(ranBeforeHook);
    t->Wait(kInfinite);
    // The hook is called for an ended thread too, now with 0.
    EXPECT_EQ(t->Resume([&](uint32_t previous) { seen = previous; }), 0u);
    EXPECT_EQ(seen, 0u);
}

TEST(PlatformThread, SleepWaitsAtLeastTheTimeGiven) {
    const auto start = std::chrono::steady_clock::now();
    platform::SleepMs(2);
    // Only the lower bound is checked, because the scheduler may make any sleep longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
    platform::YieldThread();
}

TEST(PlatformThread, TerminatedBeforeStartRunsNoBody) {
    std::atomic<bool> ran{false};
    auto t = Thread::Create([&] {
        ran = true;
        return 7;
    });
    ASSERT_TRUE(t);
    t->Terminate();
    EXPECT_TRUE(t->IsTerminated());
    // Terminate leaves the suspend count alone, so this resume still reports 1. The exit code
    // below is then 0, not the body's 7.
    EXPECT_EQ(t->Resume(), 1u);
    EXPECT_TRUE(t->Wait(kInfinite));
    EXPECT_FALSE(ran);
    EXPECT_EQ(t->ExitCode(), 0);
}

TEST(PlatformThread, DestroyingUnstartedOrEndedThreadIsSafe) {
    std::atomic<int> runs{0};
    // The first pass destroys a thread still at count 1, the second one that has ended. Only the
    // second body runs, hence the total of 1.
    for (bool resume : {false, true}) {
        auto t = Thread::Create([&] {
            ++runs;
            return 0;
        });
        ASSERT_TRUE(t);
        if (resume) {
            t->Resume();
            ASSERT_TRUE(t->Wait(kInfinite));
        }
        t.reset();  // joins; never std::terminate
    }
    EXPECT_EQ(runs, 1);
}

TEST(PlatformThread, IdsAreDistinctAndKnownInsideTheBody) {
    std::atomic<uint32_t> inside{0};
    auto a = Thread::Create([&] {
        inside = platform::CurrentThreadId();
        return 0;
    });
    auto b = Thread::Create([] { return 0; });
    ASSERT_TRUE(a && b);
    // The id is already there before the thread is resumed.
    EXPECT_NE(a->Id(), 0u);
    EXPECT_NE(a->Id(), b->Id());
    EXPECT_NE(a->Id(), platform::CurrentThreadId());
    EXPECT_FALSE(a->IsCurrent());
    a->Resume();
    b->Resume();
    a->Wait(kInfinite);
    b->Wait(kInfinite);
    EXPECT_EQ(inside, a->Id());
}

TEST(PlatformThread, SuspendSelfOnlyFromTheThreadAndOnlyWhileWanted) {
    auto t = Thread::Create([] { return 0; });
    ASSERT_TRUE(t);
    // Not the thread itself: refused without touching the count.
    EXPECT_FALSE(t->SuspendSelf([] { return true; }));
    EXPECT_EQ(t->SuspendCount(), 1u);

    std::atomic<int> results{-1};
    // -1 would mean that the body did not run; a refused suspension gives 0.
    Thread* self = nullptr;
    auto u = Thread::Create([&] {
        results = self->SuspendSelf([] { return false; }) ? 1 : 0;
        return 0;
    });
    ASSERT_TRUE(u);
    // The body reads this plain pointer, so it must be set before Resume lets the body start.
    self = u.get();
    u->Resume();
    u->Wait(kInfinite);
    EXPECT_EQ(results, 0);  // condition no longer held: no suspension
}

// Each round sets `pending` and then resumes, while the worker sleeps only if its condition still
// holds. Testing the condition and going to sleep must be one step towards Resume: with a gap, a
// resume could land between them, return 0, and leave the worker asleep with `pending` set.
TEST(PlatformThread, SelfSuspendResumeStormLosesNoWakeUp) {
    constexpr int kRounds = 20000;
    std::atomic<bool> pending{false};
    std::atomic<bool> stop{false};
    std::atomic<int> consumed{0};
    platform::Event ack(platform::Event::ResetMode::kAuto);
    Thread* self = nullptr;
    auto t = Thread::Create([&] {
        while (!stop) {
            self->SuspendSelf([&] { return !pending && !stop; });
            // The exchange reads and clears the flag in one step, so a request is counted once
            // whether the worker slept or not.
            if (pending.exchange(false)) {
                ++consumed;
                ack.Set();
            }
        }
        return 0;
    });
    ASSERT_TRUE(t);
    self = t.get();
    t->Resume();
    int lost = 0;
    for (int i = 0; i < kRounds && lost == 0; ++i) {
        pending = true;
        t->Resume();  // 0 when the worker had not gone to sleep yet, 1 when it had
        // Waiting for the answer keeps one request open at a time, which is why `consumed` must
        // equal kRounds. The time limit turns a lost wake-up into a failure instead of a hang.
        if (!ack.Wait(20000)) {
            ++lost;
        }
    }
    // Same order as in the loop: the flag first, then the resume that makes the worker look at it.
    stop = true;
    t->Resume();
    EXPECT_TRUE(t->Wait(20000));
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(consumed, kRounds);
}

TEST(PlatformThread, BodyMayDeleteItsOwnObject) {
    std::atomic<Thread*> object{nullptr};
    platform::Event done(platform::Event::ResetMode::kManual);
    auto t = Thread::Create([&] {
        // The body goes on using its captures after this, so the callable must outlive the Thread
        // object.
        delete object.load();
        done.Set();
        return 0;
    });
    ASSERT_TRUE(t);
    object = t.get();
    // Ownership passes to the body. After Resume the test may not touch `raw`, so it waits on the
    // event and not on the thread.
    Thread* raw = t.release();
    raw->Resume();
    EXPECT_TRUE(done.Wait(20000));
}

TEST(PlatformThread, ExceptionEndsTheBodyQuietly) {
    platform::DebugCapture capture;
    // The return type is spelled out because a lambda that only throws would be deduced as void.
    auto t = Thread::Create([]() -> int32_t { throw std::runtime_error("boom"); });
    ASSERT_TRUE(t);
    t->Resume();
    EXPECT_TRUE(t->Wait(kInfinite));
    EXPECT_EQ(t->ExitCode(), 0);
    EXPECT_NE(capture.Text().find("boom"), std::string::npos);
}

TEST(PlatformThread, DestroyingRunningThreadDetachesIt) {
    platform::Event release(platform::Event::ResetMode::kManual);
    platform::Event finished(platform::Event::ResetMode::kManual);
    std::atomic<bool> started{false};
    auto t = Thread::Create([&] {
        started = true;
        release.Wait();
        finished.Set();
        return 0;
    });
    ASSERT_TRUE(t);
    t->Resume();
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    // The body is blocked until `release` is set on the next line, so a destructor that joined
    // would hang here.
    t.reset();  // does not wait for the body
    release.Set();
    EXPECT_TRUE(finished.Wait(20000));
}

}  // namespace
