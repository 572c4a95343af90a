// Clock waits, the program clock, and timed event waits measured on a clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/periodic_timer.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "support/program_clock_scope.h"
#include "support/wait_until.h"

namespace {

using platform::Event;
using platform::EventSet;
using platform::VirtualClock;

// Records each tick's virtual time and thread; optionally signals an event
// (Set or Pulse) on one tick.
struct TickRecorder {
    explicit TickRecorder(VirtualClock* c, Event* e = nullptr, int signalOn = 0, bool p = false)
        : clock(c), event(e), signalOnTick(signalOn), pulse(p) {}

    VirtualClock* clock = nullptr;
    std::vector<uint64_t> times;
    std::vector<uint32_t> threads;
    Event* event = nullptr;
    int signalOnTick = 0;  // 1-based; 0 never
    bool pulse = false;
    std::function<void()> onSignalTick;  // runs instead of signalling when set

    static void Tick(void* p) {
        auto* self = static_cast<TickRecorder*>(p);
        self->times.push_back(self->clock->NowMs());
        self->threads.push_back(platform::CurrentThreadId());
        if (static_cast<int>(self->times.size()) != self->signalOnTick) {
            return;
        }
        if (self->onSignalTick) {
            self->onSignalTick();
        } else if (self->pulse) {
            self->event->Pulse();
        } else {
            self->event->Set();
        }
    }
};

std::vector<uint64_t> Steps(uint64_t from, uint64_t step, int count) {
    std::vector<uint64_t> out;
    for (int i = 1; i <= count; ++i) {
        out.push_back(from + step * static_cast<uint64_t>(i));
    }
    return out;
}

TEST(SystemClockWaits, SleepsToAbsoluteDeadlinesWithoutDrift) {
    platform::Clock& clock = platform::SystemClock();
    const uint64_t start = clock.NowMs();
    uint64_t deadline = start;
    for (int i = 0; i < 100; ++i) {
        deadline += 10;
        clock.WaitUntil(deadline);
        ASSERT_GE(clock.NowMs(), deadline) << "sleep " << i << " ended early";
    }
    // Lateness of one sleep is not carried into the next: 1 s of sleeps stays
    // far below 2 s even on a loaded machine.
    EXPECT_LT(clock.NowMs() - start, 2000u);

    // A relative sleep lasts at least its length of real time.
    const auto before = std::chrono::steady_clock::now();
    clock.SleepFor(5);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5));
    // A past deadline returns at once (no hang).
    clock.WaitUntil(0);
}

TEST(VirtualClockWaits, WaitsMoveTimeAndRunTicksOnTheWaitingThread) {
    struct Case {
        std::string name;
        uint64_t start;
        std::function<void(VirtualClock&)> wait;
        uint64_t endTime;
        std::vector<uint64_t> ticks;  // of a 10 ms timer started at `start`
    };
    const std::vector<Case> cases = {
        {"SleepFor(100)", 1000, [](VirtualClock& c) { c.SleepFor(100); }, 1100,
         Steps(1000, 10, 10)},
        {"SleepFor(0)", 1000, [](VirtualClock& c) { c.SleepFor(0); }, 1000, {}},
        {"WaitUntil(later)", 1000, [](VirtualClock& c) { c.WaitUntil(1035); }, 1035,
         Steps(1000, 10, 3)},
        {"WaitUntil(past)", 1000, [](VirtualClock& c) { c.WaitUntil(400); }, 1000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock(c.start);
        TickRecorder rec(&clock);
        auto timer = clock.StartPeriodic(10, &TickRecorder::Tick, &rec);
        ASSERT_TRUE(timer);
        c.wait(clock);
        EXPECT_EQ(clock.NowMs(), c.endTime);
        EXPECT_EQ(rec.times, c.ticks);
        for (uint32_t id : rec.threads) {
            EXPECT_EQ(id, platform::CurrentThreadId());
        }
    }
}

TEST(VirtualClockWaits, TwoSleepingThreadsBothReturnAtTheLaterDeadline) {
    VirtualClock clock(0);
    TickRecorder rec(&clock);
    auto timer = clock.StartPeriodic(25, &TickRecorder::Tick, &rec);
    ASSERT_TRUE(timer);
    auto other = platform::Thread::Create([&] {
        clock.WaitUntil(100);
        return static_cast<int32_t>(clock.NowMs() >= 100);
    });
    ASSERT_TRUE(other);
    other->Resume();
    clock.WaitUntil(250);
    EXPECT_GE(clock.NowMs(), 250u);
    ASSERT_TRUE(other->Wait(platform::kInfinite));
    EXPECT_EQ(other->ExitCode(), 1);
    EXPECT_EQ(clock.NowMs(), 250u);
    EXPECT_EQ(rec.times, Steps(0, 25, 10));  // every tick once, in order, whoever ran it
}

TEST(VirtualClockWaits, WaitFromATickOfTheSameClockReturnsAtOnce) {
    VirtualClock clock(0);
    struct Nested {
        VirtualClock* clock;
        uint64_t seen = 0;
        static void Tick(void* p) {
            auto* self = static_cast<Nested*>(p);
            self->clock->SleepFor(1000);  // must neither hang nor move time
            self->seen = self->clock->NowMs();
        }
    } nested{&clock};
    auto timer = clock.StartPeriodic(10, &Nested::Tick, &nested);
    ASSERT_TRUE(timer);
    clock.Advance(10);
    EXPECT_EQ(nested.seen, 10u);
    EXPECT_EQ(clock.NowMs(), 10u);
}

TEST(TimedEventWaits, OnAVirtualClockReturnAtTheSignallingTickOrTheLimit) {
    struct Case {
        std::string name;
        Event::ResetMode mode;
        int signalOnTick;
        bool pulse;
        uint32_t limit;
        bool signalled;
        uint64_t endTime;
    };
    const Case cases[] = {
        {"set by the third tick", Event::ResetMode::kAuto, 3, false, 100, true, 530},
        {"pulsed by the second tick", Event::ResetMode::kAuto, 2, true, 100, true, 520},
        {"manual, set by the first tick", Event::ResetMode::kManual, 1, false, 100, true, 510},
        {"no tick signals", Event::ResetMode::kAuto, 0, false, 45, false, 545},
        {"signal after the limit", Event::ResetMode::kAuto, 5, false, 45, false, 545},
        {"limit on a tick", Event::ResetMode::kAuto, 4, false, 40, true, 540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock(500);
        Event event(c.mode);
        TickRecorder rec(&clock, &event, c.signalOnTick, c.pulse);
        auto timer = clock.StartPeriodic(10, &TickRecorder::Tick, &rec);
        ASSERT_TRUE(timer);
        EXPECT_EQ(event.Wait(c.limit, clock), c.signalled);
        EXPECT_EQ(clock.NowMs(), c.endTime);
        EXPECT_EQ(rec.times, Steps(500, 10, static_cast<int>((c.endTime - 500) / 10)));
        EXPECT_EQ(event.Waiters(), 0);
        if (c.mode == Event::ResetMode::kAuto) {
            EXPECT_FALSE(event.IsSignalled());  // consumed by the wait, or never set
        }
    }
}

TEST(TimedEventWaits, EventSetOnAVirtualClockReturnsTheIndexAtItsPulse) {
    VirtualClock clock(0);
    Event quit(Event::ResetMode::kManual);
    Event pulse(Event::ResetMode::kAuto);
    TickRecorder rec(&clock, &pulse, 7, true);
    auto timer = clock.StartPeriodic(16, &TickRecorder::Tick, &rec);
    ASSERT_TRUE(timer);
    EventSet set{&quit, &pulse};
    EXPECT_EQ(set.WaitAny(1000, clock), 1);
    EXPECT_EQ(clock.NowMs(), 7u * 16u);
    // Already signalled: no time moves.
    quit.Set();
    EXPECT_EQ(set.WaitAny(1000, clock), 0);
    EXPECT_EQ(clock.NowMs(), 7u * 16u);
    // Zero limit polls without moving time.
    quit.Reset();
    EXPECT_EQ(set.WaitAny(0, clock), platform::kWaitTimeout);
    EXPECT_EQ(clock.NowMs(), 7u * 16u);
}

TEST(TimedEventWaits, SetFromAnotherThreadEndsAVirtualWait) {
    // The second tick (on the waiting thread) hands over to a worker that sets
    // the event; the wait must end there instead of running on to its limit.
    VirtualClock clock(0);
    Event event(Event::ResetMode::kAuto);
    std::atomic<bool> go{false};
    std::atomic<bool> setDone{false};
    auto worker = platform::Thread::Create([&] {
        testsupport::WaitUntil([&] { return go.load(); });
        event.Set();
        setDone = true;
        return 0;
    });
    ASSERT_TRUE(worker);
    worker->Resume();
    TickRecorder rec(&clock, &event, 2);
    rec.onSignalTick = [&] {
        go = true;
        testsupport::WaitUntil([&] { return setDone.load(); });
    };
    auto timer = clock.StartPeriodic(10, &TickRecorder::Tick, &rec);
    ASSERT_TRUE(timer);
    EXPECT_TRUE(event.Wait(1000, clock));
    EXPECT_EQ(clock.NowMs(), 20u);
    ASSERT_TRUE(worker->Wait(platform::kInfinite));
}

// Starts a thread that advances `clock` by `ms`.
std::unique_ptr<platform::Thread> AdvanceOnAnotherThread(VirtualClock& clock, uint64_t ms) {
    auto thread = platform::Thread::Create([&clock, ms] {
        clock.Advance(ms);
        return 0;
    });
    if (thread) {
        thread->Resume();
    }
    return thread;
}

TEST(TimedEventWaits, WaitEndsByTheTicksOfAnotherAdvancer) {
    // Whichever thread runs the ticks, the one that sets the event ends the
    // wait; the waiter never runs to its limit.
    VirtualClock clock(0);
    Event event(Event::ResetMode::kManual);
    TickRecorder rec(&clock, &event, 5);
    auto timer = clock.StartPeriodic(10, &TickRecorder::Tick, &rec);
    ASSERT_TRUE(timer);
    auto advancer = AdvanceOnAnotherThread(clock, 200);
    ASSERT_TRUE(advancer);
    EXPECT_TRUE(event.Wait(100000, clock));
    ASSERT_TRUE(advancer->Wait(platform::kInfinite));
    EXPECT_LT(clock.NowMs(), 100000u);
    EXPECT_GE(rec.times.size(), 5u);
}

TEST(TimedEventWaits, WaitEndsWhileAnotherThreadStillAdvances) {
    // The advancer holds the turn from its first tick on; its fifth tick sets
    // the event and the sixth holds the advance until the waiter has returned.
    // A waiter that only looked at the event once the advance ended would
    // leave the sixth tick waiting.
    VirtualClock clock(0);
    Event event(Event::ResetMode::kManual);
    std::atomic<bool> advancing{false};
    std::atomic<bool> waiterReturned{false};
    std::atomic<bool> returnedDuringTheAdvance{false};
    TickRecorder rec(&clock, &event, 5);
    struct Hooked {
        TickRecorder* rec;
        std::function<void(size_t)> after;
        static void Tick(void* p) {
            auto* self = static_cast<Hooked*>(p);
            TickRecorder::Tick(self->rec);
            self->after(self->rec->times.size());
        }
    } hooked{&rec, [&](size_t tick) {
                 if (tick == 1) {
                     advancing = true;
                     testsupport::WaitUntil([&] { return event.Waiters() == 1; });
                 } else if (tick == 6) {
                     returnedDuringTheAdvance =
                         testsupport::WaitUntil([&] { return waiterReturned.load(); });
                 }
             }};
    auto timer = clock.StartPeriodic(10, &Hooked::Tick, &hooked);
    ASSERT_TRUE(timer);
    auto advancer = AdvanceOnAnotherThread(clock, 200);
    ASSERT_TRUE(advancer);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return advancing.load(); }));
    EXPECT_TRUE(event.Wait(100000, clock));
    waiterReturned = true;
    ASSERT_TRUE(advancer->Wait(platform::kInfinite));
    EXPECT_TRUE(returnedDuringTheAdvance);
    EXPECT_EQ(clock.NowMs(), 200u);
    EXPECT_EQ(rec.times, Steps(0, 10, 20));
}

TEST(TimedEventWaits, OnTheSystemClockTimeOutAfterTheLimit) {
    Event event;
    const uint64_t start = platform::SystemClock().NowMs();
    EXPECT_FALSE(event.Wait(20, platform::SystemClock()));
    EXPECT_GE(platform::SystemClock().NowMs() - start, 20u);
}

using testsupport::ProgramClockScope;

struct Counter {
    std::atomic<int> ticks{0};
    static void Tick(void* p) { ++static_cast<Counter*>(p)->ticks; }
};

TEST(ProgramClock, DefaultsToTheSystemClockAndFollowsAnInstalledOne) {
    EXPECT_EQ(&platform::ProgramClock(), &platform::SystemClock());
    EXPECT_EQ(&platform::DefaultTimerDevice().GetClock(), &platform::SystemClock());
    {
        VirtualClock clock(0x1'0000'0005ull);
        ProgramClockScope scope(clock);
        platform::Clock& program = platform::ProgramClock();
        EXPECT_EQ(&program, &clock);
        EXPECT_EQ(program.TickCount(), 5u);
        EXPECT_EQ(program.TimeMs(), 5u);

        platform::SleepMs(100);
        EXPECT_EQ(clock.NowMs(), 0x1'0000'0005ull + 100);

        Counter counter;
        auto timer = platform::DefaultTimerDevice().StartTimer(10, 1, &Counter::Tick, &counter);
        ASSERT_TRUE(timer);
        EXPECT_EQ(clock.RunningTimers(), 1);
        clock.Advance(35);
        EXPECT_EQ(counter.ticks, 3);

        Event event;
        EXPECT_FALSE(event.Wait(50));  // measured on the program clock: no real wait
        EXPECT_EQ(clock.NowMs(), 0x1'0000'0005ull + 185);
        EXPECT_EQ(counter.ticks, 8);
        timer.reset();
        EXPECT_EQ(clock.RunningTimers(), 0);
    }
    EXPECT_EQ(&platform::ProgramClock(), &platform::SystemClock());
}

}  // namespace
