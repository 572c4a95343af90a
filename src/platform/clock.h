#pragma once

// Millisecond clocks and the periodic timers that run on them.
//
// `SystemClock` is the real monotonic clock (CLOCK_MONOTONIC, milliseconds
// since boot); its timers are threads sleeping to absolute deadlines.
// `VirtualClock` stands still until a test advances it; its timers fire on the
// advancing thread, in deadline order, so frame and pulse logic runs
// deterministically and without real waiting.
//
// `TimeMs` and `TickCount` are the 32-bit millisecond counters the engine
// reads (they wrap after about 49.7 days); compare them by unsigned
// difference.
//
// The program clock. `ProgramClock()` is the clock every service reads unless
// it is handed another: tick counts, the millisecond counter, sleeps
// (`SleepMs`), timed event waits and the periodic timers of the default timer
// device. It is `SystemClock()` until `SetProgramClock` installs another,
// which is done once, before any thread or timer starts (tests, the lockstep
// harness); the installed clock must outlive every reader. Reading it is a
// single atomic load.
//
// Clock waits. `WaitUntil(deadlineMs)` returns once `NowMs()` has reached the
// deadline (at once for a past one); `SleepFor(ms)` waits until `ms` after
// the call. On the system clock they sleep to the absolute deadline, so a loop
// of `WaitUntil(next += period)` never drifts. On a virtual clock the waiting
// thread itself moves time to the deadline, running the timer ticks that fall
// due on the way on that thread, exactly as `Advance` does. So under a virtual
// clock every clock wait moves time: a run whose threads take turns (each
// waits while another advances) follows one timeline and repeats exactly.
//
// Thread rule: every operation may be called from any thread. Advances and
// waits on one virtual clock are serialised: a second advancer waits for the
// first. A timer tick must not advance its own clock; a wait on its own clock
// made from a tick returns at once without moving time.
//
// Lock order: a virtual clock's advance turn (held by one advancing thread for
// the whole advance, ticks included), then the event lock of sync.h (ticks
// set events, timed event waits check their events while advancing). The
// clock's state lock and its turn lock are never held while a tick runs or an
// event is read.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class PeriodicTimer;
class VirtualClock;

// What a periodic timer calls on each tick.
using TimerTick = void (*)(void* context);

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since the clock's origin; never wraps, never goes back.
    virtual uint64_t NowMs() const = 0;

    uint32_t TimeMs() const { return static_cast<uint32_t>(NowMs()); }
    uint32_t TickCount() const { return static_cast<uint32_t>(NowMs()); }

    // Starts a timer calling `tick(context)` every `periodMs` (at least 1)
    // milliseconds, the first time one period from now; null when it cannot
    // be started. See PeriodicTimer for its guarantees.
    virtual std::unique_ptr<PeriodicTimer> StartPeriodic(uint32_t periodMs, TimerTick tick,
                                                         void* context) = 0;

    // Returns once NowMs() >= deadlineMs (see the clock waits above).
    virtual void WaitUntil(uint64_t deadlineMs) = 0;
    // Waits `ms` milliseconds from now on this clock.
    virtual void SleepFor(uint64_t ms) { WaitUntil(NowMs() + ms); }

    // This clock as a virtual clock, or null (timed event waits ask).
    virtual VirtualClock* AsVirtual() { return nullptr; }
};

// The process's real clock.
Clock& SystemClock();

// The clock services read unless handed another; SystemClock() by default.
Clock& ProgramClock();
// Installs `clock` as the program clock (before anything starts).
void SetProgramClock(Clock& clock);

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint64_t startMs = 0);
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    uint64_t NowMs() const override;
    std::unique_ptr<PeriodicTimer> StartPeriodic(uint32_t periodMs, TimerTick tick,
                                                 void* context) override;

    // Moves the time forward by `ms`, stopping at every timer deadline on the
    // way to run that tick on the calling thread (earliest deadline first;
    // equal deadlines in the order the timers were started). Calls from
    // several threads are serialised; a tick must not advance its own clock.
    void Advance(uint64_t ms);

    void WaitUntil(uint64_t deadlineMs) override;
    VirtualClock* AsVirtual() override { return this; }

    // Moves the time toward `deadlineMs` one timer deadline at a time, as
    // Advance does, and stops as soon as `done` (called between ticks on the
    // calling thread, never under the clock's state lock) returns true; also
    // returns when `done` becomes true while another thread advances. True
    // when `done` held. Time stops at the tick that made `done` true, or at
    // the deadline. From a tick of this clock it only checks `done`.
    bool AdvanceUntil(uint64_t deadlineMs, const std::function<bool()>& done);

    // Number of timers currently running on this clock.
    int RunningTimers() const;

    struct TimerEntry;

private:
    friend class VirtualTimer;
    // Takes the entry out of the list (once) and waits for its running tick,
    // unless that runs on the calling thread; `release` frees the entry (after
    // that tick). True when no tick of it runs any more.
    bool StopTimer(TimerEntry* entry, bool release);
    void FinishTick(TimerEntry* entry);
    // Runs the ticks due up to `target`, then sets the time to it; stops
    // early when `done` returns true. Called by the thread whose turn it is.
    bool AdvanceLocked(uint64_t target, const std::function<bool()>& done);
    // Waits until no other thread advances, then makes it the caller's turn;
    // false (no turn taken) when `done` became true while waiting.
    bool TakeTurn(const std::function<bool()>& done);
    void EndTurn();
    class Turn;

    mutable std::mutex mutex_;
    std::condition_variable tickDone_;
    // The advance lock: whose turn it is to move the time.
    std::mutex turnMutex_;
    std::condition_variable turnFree_;
    bool advancing_ = false;
    std::atomic<uint32_t> advancingThread_{0};  // CurrentThreadId of the advancer, 0 when none
    uint64_t now_;
    uint64_t nextSerial_ = 0;
    std::vector<TimerEntry*> timers_;
};

}  // namespace platform
