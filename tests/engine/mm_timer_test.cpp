/*
 * Drives JnMMTimer mostly on a virtual clock, so that ticks fall due when a test advances time and
 * can be counted exactly. A timer takes an interval, derives a resolution clamped to the device
 * range, and once enabled asks the device for that resolution and starts ticking. Stopping ends
 * the request again, which the tests check through OpenRequests. Further tests cover overlapping
 * ticks, callbacks that throw or are replaced while they run, release through JnObjTracker, and
 * the default device.
 */
#include "engine/mm_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/object_tracker.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/periodic_timer.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "support/wait_until.h"

namespace {

using platform::TimerCaps;
using platform::VirtualClock;
using testsupport::WaitUntil;

// A timer device on a virtual clock that can refuse resolution requests.
class FakeDevice : public platform::TimerDevice {
public:
    explicit FakeDevice(platform::Clock& clock, TimerCaps caps = TimerCaps{})
        : TimerDevice(clock, caps) {}
    // Resolutions in milliseconds that BeginPeriod turns down; a test fills this before it enables
    // the timer.
    std::set<uint32_t> refused;

    bool BeginPeriod(uint32_t ms) override {
        // Counted before the refusal check, so refused attempts count too and 0 means the timer
        // never asked.
        ++begins;
        return refused.count(ms) == 0 && TimerDevice::BeginPeriod(ms);
    }
    int begins = 0;
};

struct Sink {
    // Atomic because the system timer test polls the count while ticks may be arriving.
    std::atomic<int> calls{0};
    std::atomic<void*> lastArg{nullptr};
    void OnTick(void* timer) {
        ++calls;
        lastArg = timer;
    }
};

JnCallback<JnTimerCB> Bind(Sink& sink) {
    auto cb = MakeCallback(&sink, &Sink::OnTick);
    // The local cb dies on return, so the holder has to carry its own copy; JnTimerCB offers Clone
    // for this.
    return JnCallback<JnTimerCB>(&cb);
}

TEST(JnMMTimer, Defaults) {
    struct Case {
        TimerCaps caps;
        int32_t resolution;
    };
    // The starting resolution is 100 clamped to the device range: a minimum of 150 raises it to
    // 150, a maximum of 50 lowers it to 50.
    for (Case c : {Case{{1, 1000000}, 100}, Case{{150, 1000}, 150}, Case{{1, 50}, 50}}) {
        VirtualClock clock;
        FakeDevice device(clock, c.caps);
        JnMMTimer timer(device);
        EXPECT_EQ(timer.Interval(), 1000);
        EXPECT_EQ(timer.Resolution(), c.resolution);
        EXPECT_EQ(timer.RequestedResolution(), 0);
        EXPECT_EQ(timer.PeriodMin(), static_cast<int32_t>(c.caps.periodMin));
        EXPECT_EQ(timer.PeriodMax(), static_cast<int32_t>(c.caps.periodMax));
        EXPECT_FALSE(timer.IsEnabled());
        EXPECT_FALSE(timer.IsRunning());
        EXPECT_FALSE(timer.HasCallback());
        EXPECT_EQ(timer.TickCount(), 0);
        EXPECT_FALSE(timer.IsBusy());
    }
    JnMMTimer onSystem;
    EXPECT_EQ(onSystem.PeriodMin(), 1);
    EXPECT_EQ(onSystem.PeriodMax(), 1000000);
}

TEST(JnMMTimer, IntervalSetsAClampedResolution) {
    struct Case {
        int32_t interval;
        int32_t resolution;
    };
    // 1000 is the interval a timer starts with: no change, the resolution stays.
    const Case cases[] = {{5, 10}, {10, 10}, {20, 20}, {999, 999}, {1000, 100}, {2000, 1000}};
    // With a range of 10 to 1000, interval 5 is raised to 10 and 2000 is cut to 1000, while
    // Interval() still gives the value as it was set.
    for (Case c : cases) {
        SCOPED_TRACE(c.interval);
        VirtualClock clock;
        FakeDevice device(clock, {10, 1000});
        JnMMTimer timer(device);
        timer.SetInterval(c.interval);
        EXPECT_EQ(timer.Interval(), c.interval);
        EXPECT_EQ(timer.Resolution(), c.resolution);
        EXPECT_FALSE(timer.IsRunning());  // disabled: nothing started
        EXPECT_EQ(device.begins, 0);
    }
}

TEST(JnMMTimer, IntervalRereadsTheDeviceRange) {
    VirtualClock clock;
    FakeDevice device(clock, {1, 1000});
    JnMMTimer timer(device);
    timer.SetInterval(10);
    device.SetCaps({5, 500});
    timer.SetInterval(10);  // same value: only the range is read again
    EXPECT_EQ(timer.PeriodMin(), 5);
    EXPECT_EQ(timer.Resolution(), 10);
    // The new minimum of 5 now takes effect: 3 is raised to 5.
    timer.SetInterval(3);
    EXPECT_EQ(timer.Resolution(), 5);
}

TEST(JnMMTimer, EnabledTimerTicksTheCallbackWithItself) {
    VirtualClock clock;
    FakeDevice device(clock, {1, 1000});
    JnMMTimer timer(device);
    Sink sink;
    timer.SetCallback(Bind(sink));
    timer.SetInterval(10);
    EXPECT_FALSE(timer.IsRunning());
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.RequestedResolution(), 10);
    EXPECT_EQ(device.OpenRequests(10), 1);
    // Ticks that fall due have run by the time Advance returns, so the counts can be checked at
    // once: 100 / 10 = 10.
    clock.Advance(100);
    EXPECT_EQ(sink.calls, 10);
    EXPECT_EQ(timer.TickCount(), 10);
    EXPECT_EQ(sink.lastArg, &timer);

    // A new interval restarts with the new period and resolution.
    timer.SetInterval(5);
    // The old request has to end before or with the restart, or the device would go on holding
    // resolution 10 for nobody.
    EXPECT_EQ(device.OpenRequests(10), 0);
    EXPECT_EQ(device.OpenRequests(5), 1);
    clock.Advance(100);
    // The 10 earlier calls plus 100 / 5 = 20 new ones.
    EXPECT_EQ(sink.calls, 30);
}

TEST(JnMMTimer, DisablingStopsAndEndsTheRequestButKeepsTheCallback) {
    VirtualClock clock;
    FakeDevice device(clock, {1, 1000});
    JnMMTimer timer(device);
    Sink sink;
    timer.SetCallback(Bind(sink));
    timer.SetInterval(10);
    timer.SetEnabled(true);
    clock.Advance(30);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.RequestedResolution(), 0);
    EXPECT_EQ(device.OpenRequests(10), 0);
    EXPECT_TRUE(timer.HasCallback());
    clock.Advance(100);
    // Three calls from the first 30 ms and none from the 100 ms spent disabled.
    EXPECT_EQ(sink.calls, 3);
    timer.SetEnabled(false);  // no change: nothing happens
    timer.SetEnabled(true);
    clock.Advance(10);
    // The callback was set once, before the stop, and is called again without being set anew.
    EXPECT_EQ(sink.calls, 4);
}

TEST(JnMMTimer, IntervalZeroKeepsTheTimerStopped) {
    VirtualClock clock;
    FakeDevice device(clock);
    JnMMTimer timer(device);
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.IsRunning());
    // An interval of zero stops a running timer, although nothing has disabled it.
    timer.SetInterval(0);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(JnMMTimer, ResolutionFallsBackTo100) {
    struct Case {
        std::set<uint32_t> refused;
        int32_t requested;  // 0: the restart raises
    };
    // The wanted resolution is 10. If the device refuses it the timer tries 100, and if that is
    // refused as well, enabling throws.
    const Case cases[] = {{{}, 10}, {{10}, 100}, {{10, 100}, 0}};
    for (const Case& c : cases) {
        VirtualClock clock;
        FakeDevice device(clock, {1, 1000});
        device.refused = c.refused;
        JnMMTimer timer(device);
        timer.SetInterval(10);
        if (c.requested == 0) {
            try {
                timer.SetEnabled(true);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Don't request a minimum resolution of Multimedia Timers");
            }
            EXPECT_FALSE(timer.IsRunning());
            // No request was granted, so none may be recorded as open.
            EXPECT_EQ(timer.RequestedResolution(), 0);
            continue;
        }
        timer.SetEnabled(true);
        EXPECT_TRUE(timer.IsRunning());
        EXPECT_EQ(timer.RequestedResolution(), c.requested);
        EXPECT_EQ(device.OpenRequests(static_cast<uint32_t>(c.requested)), 1);
        // A later restart asks again for the wanted resolution.
        timer.Restart();
        // Still one request, not two: the restart ended the previous one before it made its own.
        // In the second case 10 is refused again and 100 is granted again.
        EXPECT_EQ(device.OpenRequests(static_cast<uint32_t>(c.requested)), 1);
    }
}

TEST(JnMMTimer, IntervalOutsideTheRangeCannotStart) {
    VirtualClock clock;
    FakeDevice device(clock, {10, 1000});
    JnMMTimer timer(device);
    // The resolution is clamped up to 10, so the request succeeds; it is the timer itself that
    // cannot be created with an interval of 5.
    timer.SetInterval(5);
    try {
        timer.SetEnabled(true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't create Multimedia Timer");
    }
    EXPECT_FALSE(timer.IsRunning());
    // The request made before the failed creation stays open until the timer is disabled.
    EXPECT_EQ(timer.RequestedResolution(), 10);
    // This acts only on a change of state, so the timer must count as enabled even though enabling
    // it threw.
    timer.SetEnabled(false);
    EXPECT_EQ(device.OpenRequests(10), 0);
}

// A callback that re-enters the tick routine, as a tick arriving while the
// callback still runs would.
struct Reentrant {
    std::atomic<int> calls{0};
    void OnTick(void* timer) {
        ++calls;
        auto* t = static_cast<JnMMTimer*>(timer);
        EXPECT_TRUE(t->IsBusy());
        // Both inner ticks must return without invoking the callback, or this would recurse
        // without end.
        JnMMTimer::Tick(timer);
        JnMMTimer::Tick(timer);
    }
};

TEST(JnMMTimer, TickDuringARunningCallbackOnlyCounts) {
    VirtualClock clock;
    FakeDevice device(clock);
    JnMMTimer timer(device);
    Reentrant r;
    auto cb = MakeCallback(&r, &Reentrant::OnTick);
    timer.SetCallback(JnCallback<JnTimerCB>(&cb));
    // Tick is called directly, so the timer needs neither an interval nor enabling here.
    JnMMTimer::Tick(&timer);
    EXPECT_EQ(r.calls, 1);
    // One outer tick and two inner ones are counted, against a single call.
    EXPECT_EQ(timer.TickCount(), 3);
    EXPECT_FALSE(timer.IsBusy());
}

TEST(JnMMTimer, TickWithoutCallbackCounts) {
    VirtualClock clock;
    FakeDevice device(clock);
    JnMMTimer timer(device);
    timer.SetInterval(10);
    timer.SetEnabled(true);
    clock.Advance(50);
    EXPECT_EQ(timer.TickCount(), 5);
}

struct Thrower {
    int calls = 0;
    void OnTick(void*) {
        ++calls;
        throw std::runtime_error("callback failed");
    }
};

TEST(JnMMTimer, ThrowingCallbackIsReportedAndTheTimerGoesOn) {
    // The capture has to exist before the first tick, or the error text would be missed.
    platform::DebugCapture capture;
    VirtualClock clock;
    FakeDevice device(clock);
    JnMMTimer timer(device);
    Thrower thrower;
    auto cb = MakeCallback(&thrower, &Thrower::OnTick);
    timer.SetCallback(JnCallback<JnTimerCB>(&cb));
    timer.SetInterval(10);
    timer.SetEnabled(true);
    clock.Advance(20);
    // The second call shows that the busy mark is cleared after a throw; if it stayed set, the
    // tick at 20 ms would only be counted.
    EXPECT_EQ(thrower.calls, 2);
    EXPECT_FALSE(timer.IsBusy());
    EXPECT_EQ(capture.Text(), "Timer Call Error\nTimer Call Error\n");
}

// A callback object that counts its own destruction in an outside counter, so
// a use after free is seen without touching freed memory.
class ProbeCB final : public JnTimerCB {
public:
    // Lives in the test, outside the callback, so it can still be read after every probe using it
    // is gone.
    struct Shared {
        std::atomic<int> destroyed{0};
        std::atomic<int> calls{0};
        std::atomic<bool> freedDuringTick{false};
        platform::Event entered{platform::Event::ResetMode::kManual};
        std::atomic<bool> release{false};
        std::atomic<bool> block{false};
        // When set, the tick replaces the timer's callback by a probe on `swapTo`.
        JnMMTimer* swapTimer = nullptr;
        Shared* swapTo = nullptr;
    };
    explicit ProbeCB(Shared* shared) : shared_(shared) {}
    ~ProbeCB() override { ++shared_->destroyed; }
    // Copies report to the same Shared, so the destruction of the copy the timer holds is counted
    // as well.
    JnTimerCB* Clone() const override { return new ProbeCB(shared_); }
    void* GetOwner() const override { return shared_; }
    void Invoke(void*) override {
        Shared* shared = shared_;  // `this` may not be read once it could be freed
        // Destructions from setting the callback up may already be counted, so a free during this
        // tick shows as a rise above this value.
        const int destroyedBefore = shared->destroyed;
        ++shared->calls;
        if (JnMMTimer* t = shared->swapTimer) {
            // Cleared first, so that the swap happens once.
            shared->swapTimer = nullptr;
            // The replacement and its copies count on swapTo, so they cannot be mistaken for the
            // old callback being freed.
            ProbeCB replacement(shared->swapTo);
            t->SetCallback(JnCallback<JnTimerCB>(&replacement));
            shared->freedDuringTick = shared->destroyed > destroyedBefore;
            return;
        }
        if (shared->block) {
            // Signals that the tick is inside the callback; the test starts its swap only after
            // this.
            shared->entered.Set();
            // Wait for the release, or notice at once when this object is freed.
            WaitUntil([&] { return shared->release.load() || shared->destroyed > 0; });
            shared->freedDuringTick = shared->destroyed > 0;
        }
    }

private:
    Shared* shared_;
};

TEST(JnMMTimer, SetCallbackWaitsForTheRunningTickBeforeFreeingTheOldCallback) {
    VirtualClock clock;
    FakeDevice device(clock);
    JnMMTimer timer(device);
    ProbeCB::Shared shared;
    shared.block = true;
    ProbeCB probe(&shared);
    timer.SetCallback(JnCallback<JnTimerCB>(&probe));
    timer.SetInterval(10);
    timer.SetEnabled(true);
    const int before = shared.destroyed;  // the temporary holders' copies

    // The callback blocks inside Advance, so time has to be advanced on a thread of its own.
    auto advancer = platform::Thread::Create([&] {
        clock.Advance(10);  // the tick blocks in the callback
        return 0;
    });
    ASSERT_TRUE(advancer);
    advancer->Resume();
    ASSERT_TRUE(shared.entered.Wait(20000));

    std::atomic<bool> swapped{false};
    auto swapper = platform::Thread::Create([&] {
        // An empty holder removes the callback; this call should block until the tick has
        // returned.
        timer.SetCallback(JnCallback<JnTimerCB>());
        swapped = true;
        return 0;
    });
    ASSERT_TRUE(swapper);
    swapper->Resume();
    // The swap must wait for the tick; give a wrong implementation a moment
    // to free the callback under it (the tick notices that at once).
    WaitUntil([&] { return swapped.load() || shared.destroyed > before; },
              std::chrono::milliseconds(100));
    EXPECT_FALSE(swapped);
    // The release must come before the joins: the tick waits for it, and the swapper waits for the
    // tick.
    shared.release = true;
    ASSERT_TRUE(swapper->Wait(platform::kInfinite));
    ASSERT_TRUE(advancer->Wait(platform::kInfinite));
    EXPECT_FALSE(shared.freedDuringTick);
    // Exactly one more destruction, that of the copy the timer held.
    EXPECT_EQ(shared.destroyed, before + 1);
    EXPECT_FALSE(timer.HasCallback());
    EXPECT_TRUE(timer.IsRunning());
}

TEST(JnMMTimer, SetCallbackFromItsOwnTickFreesTheOldOneAfterTheTick) {
    VirtualClock clock;
    FakeDevice device(clock);
    JnMMTimer timer(device);
    ProbeCB::Shared shared;
    ProbeCB::Shared next;
    // The first tick will replace its own callback with a probe that counts on next. Waiting for
    // the running tick here would be a deadlock, so the old callback has to be freed later.
    shared.swapTimer = &timer;
    shared.swapTo = &next;
    ProbeCB probe(&shared);
    timer.SetCallback(JnCallback<JnTimerCB>(&probe));
    const int before = shared.destroyed;
    timer.SetInterval(10);
    timer.SetEnabled(true);
    clock.Advance(10);
    EXPECT_EQ(shared.calls, 1);
    EXPECT_FALSE(shared.freedDuringTick);
    EXPECT_EQ(shared.destroyed, before + 1);  // freed once the tick returned
    EXPECT_TRUE(timer.IsRunning());
    ASSERT_TRUE(timer.HasCallback());
    clock.Advance(20);  // the replacement runs from the next tick on
    EXPECT_EQ(shared.calls, 1);
    // 20 / 10 = 2 ticks, both to the replacement.
    EXPECT_EQ(next.calls, 2);
}

TEST(JnMMTimer, ReleasedThroughTheTrackerStopsFirst) {
    VirtualClock clock;
    FakeDevice device(clock);
    JnObjTracker tracker;
    JnMMTimer* timer = tracker.CreateMMTimer(device);
    ASSERT_NE(timer, nullptr);
    Sink sink;
    timer->SetCallback(Bind(sink));
    timer->SetInterval(10);
    timer->SetEnabled(true);
    EXPECT_EQ(device.OpenRequests(10), 1);
    EXPECT_EQ(clock.RunningTimers(), 1);
    EXPECT_TRUE(tracker.ReleaseMMTimer(timer));
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(device.OpenRequests(10), 0);
    EXPECT_EQ(clock.RunningTimers(), 0);
    // The timer object is gone by now; a tick still scheduled on the clock would reach freed
    // memory.
    clock.Advance(100);
    EXPECT_EQ(sink.calls, 0);

    JnMMTimer* onSystem = tracker.CreateMMTimer();
    ASSERT_NE(onSystem, nullptr);
    EXPECT_TRUE(tracker.ReleaseMMTimer(onSystem));
}

TEST(JnMMTimer, RunsOnTheSystemTimer) {
    JnMMTimer timer;
    Sink sink;
    timer.SetCallback(Bind(sink));
    timer.SetInterval(1);
    timer.SetEnabled(true);
    // Real time passes here, so the test polls for at least three calls and expects no exact
    // number.
    ASSERT_TRUE(WaitUntil([&] { return sink.calls >= 3; }));
    timer.SetEnabled(false);
    const int after = sink.calls;
    EXPECT_FALSE(timer.IsBusy());
    // At least, not equal: a tick that arrives during a running callback is counted without a
    // call.
    EXPECT_GE(timer.TickCount(), after);
    // Once disabling has returned, no further call may come in.
    EXPECT_EQ(sink.calls, after);
    EXPECT_EQ(platform::DefaultTimerDevice().OpenRequests(1), 0);
}

}  // namespace

namespace {

TEST(JnMMTimer, DefaultDeviceFollowsTheProgramClock) {
    VirtualClock clock;
    platform::SetProgramClock(clock);
    {
        // This scope ends the timer before the program clock is switched back and the local clock
        // dies.
        JnMMTimer timer;
        Sink sink;
        timer.SetCallback(Bind(sink));
        timer.SetInterval(10);
        timer.SetEnabled(true);
        EXPECT_EQ(clock.RunningTimers(), 1);
        clock.Advance(55);
        // Ticks fall at 10, 20, 30, 40 and 50; the 5 ms left over give none.
        EXPECT_EQ(sink.calls, 5);
        timer.SetEnabled(false);
        EXPECT_EQ(clock.RunningTimers(), 0);
    }
    // The program clock is global and must not go on referring to the local one. The checks above
    // are EXPECTs because a failed ASSERT would return early and skip this line.
    platform::SetProgramClock(platform::SystemClock());
}

}  // namespace
