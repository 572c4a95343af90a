#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "platform/periodic_timer.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "support/wait_until.h"

namespace {

using platform::PeriodicTimer;
using platform::VirtualClock;
using testsupport::WaitUntil;

TEST(VirtualClock, StandsStillAndWrapsAt32Bits) {
    struct Case {
        uint64_t start;
        uint64_t advance;
        uint32_t timeMs;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, 1234, 1234},
        {0xFFFFFFF0u, 0x20, 0x10},  // the 32-bit counters wrap, NowMs does not
        {0x100000000ull * 3 + 5, 1, 6},
    };
    for (const Case& c : cases) {
        VirtualClock clock(c.start);
        EXPECT_EQ(clock.NowMs(), c.start);
        clock.Advance(c.advance);
        EXPECT_EQ(clock.NowMs(), c.start + c.advance);
        EXPECT_EQ(clock.TimeMs(), c.timeMs);
        EXPECT_EQ(clock.TickCount(), c.timeMs);
    }
    // Unsigned difference across the wrap gives the elapsed time.
    VirtualClock clock(0xFFFFFFFFu);
    const uint32_t before = clock.TimeMs();
    clock.Advance(3);
    EXPECT_EQ(static_cast<uint32_t>(clock.TimeMs() - before), 3u);
}

TEST(SystemClock, NeverGoesBack) {
    platform::Clock& clock = platform::SystemClock();
    uint64_t last = clock.NowMs();
    EXPECT_GT(last, 0u);
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = clock.NowMs();
        EXPECT_GE(now, last);
        last = now;
    }
}

// Records the virtual time of every tick of a timer.
struct TickLog {
    platform::Clock* clock = nullptr;
    int id = 0;
    std::vector<std::pair<int, uint64_t>>* log = nullptr;
    std::unique_ptr<PeriodicTimer>* stopSelfAt = nullptr;  // stops its timer on tick `stopAfter`
    int stopAfter = -1;
    int ticks = 0;

    static void Tick(void* p) {
        auto* self = static_cast<TickLog*>(p);
        ++self->ticks;
        self->log->emplace_back(self->id, self->clock->NowMs());
        if (self->stopSelfAt && self->ticks == self->stopAfter) {
            self->stopSelfAt->reset();  // stop and free the timer from its own tick
        }
    }
};

TEST(VirtualClock, TimersFireAtTheirDeadlinesInOrder) {
    VirtualClock clock(100);
    std::vector<std::pair<int, uint64_t>> log;
    TickLog a{&clock, 1, &log};
    TickLog b{&clock, 2, &log};
    auto ta = clock.StartPeriodic(10, &TickLog::Tick, &a);
    auto tb = clock.StartPeriodic(15, &TickLog::Tick, &b);
    ASSERT_TRUE(ta && tb);
    EXPECT_EQ(clock.RunningTimers(), 2);
    clock.Advance(9);
    EXPECT_TRUE(log.empty());
    clock.Advance(26);  // to 135
    const std::vector<std::pair<int, uint64_t>> expected = {
        {1, 110}, {2, 115}, {1, 120}, {1, 130}, {2, 130},  // equal deadlines: start order
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(clock.NowMs(), 135u);
    ta->Stop();
    EXPECT_FALSE(ta->IsRunning());
    EXPECT_TRUE(tb->IsRunning());
    clock.Advance(100);
    EXPECT_EQ(a.ticks, 3);
    EXPECT_EQ(b.ticks, 2 + 7);  // 145 ... 235
    tb.reset();
    EXPECT_EQ(clock.RunningTimers(), 0);
}

TEST(VirtualClock, TimerStoppedFromItsOwnTickRunsNoMore) {
    VirtualClock clock;
    std::vector<std::pair<int, uint64_t>> log;
    std::unique_ptr<PeriodicTimer> timer;
    TickLog t{&clock, 1, &log, &timer, 3};
    timer = clock.StartPeriodic(5, &TickLog::Tick, &t);
    ASSERT_TRUE(timer);
    clock.Advance(100);
    EXPECT_EQ(t.ticks, 3);
    EXPECT_FALSE(timer);
    EXPECT_EQ(clock.RunningTimers(), 0);
}

TEST(VirtualClock, RefusesZeroPeriod) {
    VirtualClock clock;
    EXPECT_FALSE(clock.StartPeriodic(0, &TickLog::Tick, nullptr));
    EXPECT_FALSE(clock.StartPeriodic(1, nullptr, nullptr));
}

// A tick that blocks until released, to stop the timer while it runs.
struct BlockingTick {
    platform::Event entered{platform::Event::ResetMode::kManual};
    platform::Event release{platform::Event::ResetMode::kManual};
    std::atomic<int> ticks{0};
    std::atomic<bool> inTick{false};
    std::atomic<int> overlaps{0};

    static void Tick(void* p) {
        auto* self = static_cast<BlockingTick*>(p);
        if (self->inTick.exchange(true)) {
            ++self->overlaps;
        }
        ++self->ticks;
        self->entered.Set();
        self->release.Wait();
        self->inTick = false;
    }
};

// Stops `timer` on another thread while its tick blocks; Stop must return
// only after the tick did, and no tick may start after it. Returns the number
// of ticks when Stop returned (1 or more: the stop races with the release).
int StopWhileTickRuns(PeriodicTimer& timer, BlockingTick& tick) {
    EXPECT_TRUE(tick.entered.Wait(20000));
    std::atomic<bool> tickRunningAfterStop{true};
    std::atomic<int> ticksAtStop{0};
    auto stopper = platform::Thread::Create([&] {
        timer.Stop();
        tickRunningAfterStop = tick.inTick.load();
        ticksAtStop = tick.ticks.load();
        return 0;
    });
    EXPECT_TRUE(stopper);
    stopper->Resume();
    tick.release.Set();
    EXPECT_TRUE(stopper->Wait(platform::kInfinite));
    EXPECT_FALSE(tickRunningAfterStop);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_GE(ticksAtStop, 1);
    return ticksAtStop;
}

TEST(VirtualClock, StopFromAnotherThreadWaitsForTheRunningTick) {
    VirtualClock clock;
    BlockingTick tick;
    auto timer = clock.StartPeriodic(10, &BlockingTick::Tick, &tick);
    ASSERT_TRUE(timer);
    auto advancer = platform::Thread::Create([&] {
        clock.Advance(50);
        return 0;
    });
    ASSERT_TRUE(advancer);
    advancer->Resume();
    const int ticksAtStop = StopWhileTickRuns(*timer, tick);
    ASSERT_TRUE(advancer->Wait(platform::kInfinite));
    EXPECT_EQ(tick.ticks, ticksAtStop);  // none after the stop
    EXPECT_EQ(clock.NowMs(), 50u);
}

// The tick stops its own timer, then another thread stops it too: that second
// Stop must still wait for the running tick before it returns.
struct SelfStoppedThenStoppedElsewhere {
    PeriodicTimer* timer = nullptr;
    std::atomic<bool> selfStopped{false};
    std::atomic<bool> inTick{false};
    std::atomic<bool> otherStopReturned{false};

    static void Tick(void* p) {
        auto* self = static_cast<SelfStoppedThenStoppedElsewhere*>(p);
        if (self->selfStopped) {
            return;
        }
        self->inTick = true;
        self->timer->Stop();
        self->selfStopped = true;
        // Give a wrong Stop on the other thread a moment to return under us.
        WaitUntil([&] { return self->otherStopReturned.load(); }, std::chrono::milliseconds(100));
        self->inTick = false;
    }
};

TEST(VirtualClock, StopFromAnotherThreadAfterTheTickStoppedItselfWaitsForTheTick) {
    VirtualClock clock;
    SelfStoppedThenStoppedElsewhere tick;
    auto timer = clock.StartPeriodic(10, &SelfStoppedThenStoppedElsewhere::Tick, &tick);
    ASSERT_TRUE(timer);
    tick.timer = timer.get();
    auto advancer = platform::Thread::Create([&] {
        clock.Advance(50);
        return 0;
    });
    ASSERT_TRUE(advancer);
    advancer->Resume();
    ASSERT_TRUE(WaitUntil([&] { return tick.selfStopped.load(); }));
    timer->Stop();
    const bool tickRunningAfterStop = tick.inTick;
    tick.otherStopReturned = true;
    EXPECT_FALSE(tickRunningAfterStop);
    EXPECT_FALSE(timer->IsRunning());
    timer.reset();  // frees the timer only after the tick returned
    ASSERT_TRUE(advancer->Wait(platform::kInfinite));
    EXPECT_EQ(clock.NowMs(), 50u);
    EXPECT_EQ(clock.RunningTimers(), 0);
}

// ---- the real timer (short, tolerant: counts, never exact timing) ----

struct CountingTick {
    std::atomic<int> ticks{0};
    std::atomic<bool> inTick{false};
    std::atomic<int> overlaps{0};
    // Once armed, the next tick stops and frees this timer from inside.
    std::unique_ptr<PeriodicTimer>* self = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<bool> stoppedItself{false};

    static void Tick(void* p) {
        auto* me = static_cast<CountingTick*>(p);
        if (me->inTick.exchange(true)) {
            ++me->overlaps;
        }
        ++me->ticks;
        if (me->armed && !me->stoppedItself) {
            me->self->reset();
            me->stoppedItself = true;
        }
        me->inTick = false;
    }
};

TEST(MonotonicTimer, TicksUntilStoppedAndNotAfter) {
    CountingTick tick;
    auto timer = platform::SystemClock().StartPeriodic(1, &CountingTick::Tick, &tick);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->PeriodMs(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return tick.ticks >= 5; }));
    timer->Stop();
    EXPECT_FALSE(tick.inTick);
    const int after = tick.ticks;
    timer->Stop();  // twice is harmless
    timer.reset();
    EXPECT_EQ(tick.ticks, after);
    EXPECT_EQ(tick.overlaps, 0);
}

TEST(MonotonicTimer, StopFromItsOwnTick) {
    CountingTick tick;
    std::unique_ptr<PeriodicTimer> timer;
    tick.self = &timer;
    timer = platform::SystemClock().StartPeriodic(1, &CountingTick::Tick, &tick);
    ASSERT_TRUE(timer);
    tick.armed = true;  // only now may a tick touch `timer`
    ASSERT_TRUE(WaitUntil([&] { return tick.stoppedItself.load(); }));
    EXPECT_FALSE(timer);
    const int after = tick.ticks;
    ASSERT_TRUE(WaitUntil([&] { return !tick.inTick; }));
    EXPECT_EQ(tick.ticks, after);  // no tick after the one that stopped it
    EXPECT_EQ(tick.overlaps, 0);
}

TEST(MonotonicTimer, StopFromAnotherThreadWaitsForTheRunningTick) {
    BlockingTick tick;
    auto timer = platform::SystemClock().StartPeriodic(1, &BlockingTick::Tick, &tick);
    ASSERT_TRUE(timer);
    const int ticksAtStop = StopWhileTickRuns(*timer, tick);
    timer.reset();
    EXPECT_EQ(tick.ticks, ticksAtStop);
    EXPECT_EQ(tick.overlaps, 0);
}

// The tick stops its own timer while another thread is stopping it too: the
// tick's stop must not wait for the other one, which waits for the tick.
struct SelfStoppingTick {
    PeriodicTimer* timer = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<bool> otherStopping{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> done{false};

    static void Tick(void* p) {
        auto* self = static_cast<SelfStoppingTick*>(p);
        if (!self->armed || self->done) {
            return;
        }
        self->entered = true;
        WaitUntil([&] { return self->otherStopping.load(); });
        self->timer->Stop();
        self->done = true;
    }
};

TEST(MonotonicTimer, StopFromItsTickWhileAnotherThreadStops) {
    SelfStoppingTick tick;
    auto timer = platform::SystemClock().StartPeriodic(1, &SelfStoppingTick::Tick, &tick);
    ASSERT_TRUE(timer);
    tick.timer = timer.get();
    tick.armed = true;
    ASSERT_TRUE(WaitUntil([&] { return tick.entered.load(); }));
    auto stopper = platform::Thread::Create([&] {
        tick.otherStopping = true;
        timer->Stop();
        return 0;
    });
    ASSERT_TRUE(stopper);
    stopper->Resume();
    ASSERT_TRUE(stopper->Wait(platform::kInfinite));
    EXPECT_TRUE(tick.done);
    EXPECT_FALSE(timer->IsRunning());
}

TEST(MonotonicTimer, RefusesZeroPeriod) {
    EXPECT_FALSE(platform::StartMonotonicTimer(0, &CountingTick::Tick, nullptr));
}

TEST(TimerDevice, PeriodRangeRequestsAndTimers) {
    VirtualClock clock;
    platform::TimerDevice device(clock);
    EXPECT_EQ(device.GetCaps().periodMin, 1u);
    EXPECT_EQ(device.GetCaps().periodMax, 1000000u);
    device.SetCaps({10, 500});
    struct Case {
        uint32_t ms;
        bool ok;
    };
    for (Case c :
         {Case{9, false}, Case{10, true}, Case{500, true}, Case{501, false}, Case{0, false}}) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(device.BeginPeriod(c.ms), c.ok);
        EXPECT_EQ(device.OpenRequests(c.ms), c.ok ? 1 : 0);
        EXPECT_EQ(device.EndPeriod(c.ms), c.ok);
        EXPECT_FALSE(device.EndPeriod(c.ms));  // nothing left to end
        CountingTick tick;
        auto timer = device.StartTimer(c.ms, c.ms, &CountingTick::Tick, &tick);
        EXPECT_EQ(timer != nullptr, c.ok);
        if (timer) {
            clock.Advance(c.ms * 2);
            EXPECT_EQ(tick.ticks, 2);
        }
    }
    EXPECT_EQ(&platform::DefaultTimerDevice().GetClock(), &platform::SystemClock());
}

}  // namespace
