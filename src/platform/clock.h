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
// Thread rule: every operation may be called from any thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class PeriodicTimer;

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
};

// The process's real clock.
Clock& SystemClock();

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

    // Number of timers currently running on this clock.
    int RunningTimers() const;

    struct TimerEntry;

private:
    friend class VirtualTimer;
    void StopTimer(TimerEntry* entry);
    void FinishTick(TimerEntry* entry);

    mutable std::mutex mutex_;
    std::condition_variable tickDone_;
    std::mutex advanceMutex_;
    uint64_t now_;
    uint64_t nextSerial_ = 0;
    std::vector<TimerEntry*> timers_;
};

}  // namespace platform
