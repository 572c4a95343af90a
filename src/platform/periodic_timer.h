#pragma once

// Periodic timers and the timer device that hands them out.
//
// A `PeriodicTimer` calls its tick on a timer thread (the advancing thread for
// a virtual clock) at absolute deadlines start + k x period, so lateness of one
// tick never shifts the next. Ticks never overlap: one tick at a time, each
// started only after the previous returned; a tick that falls due while the
// previous one still runs starts right after it. When the timer falls more
// than a second behind (a stopped process, a tick that blocked), it skips the
// missed deadlines instead of firing them in a burst.
//
// `Stop` is synchronous: when it returns, no tick runs and none will start.
// Called from the timer's own tick, it returns at once; the running tick
// finishes and no further tick starts. The destructor stops the timer.
//
// `TimerDevice` stands for the system's multimedia timer service: its period
// range (default 1 to 1000000 ms), resolution requests, and timers on its
// clock: the one it was made with, else the program clock as it is when each
// timer starts. Tests inject other ranges, refuse requests, or use a virtual
// clock.
//
// Thread rule: every operation may be called from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace platform {

class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    virtual uint32_t PeriodMs() const = 0;
};

// The real timer: a thread sleeping to absolute CLOCK_MONOTONIC deadlines.
// Null when `periodMs` is 0 or no thread can be created.
std::unique_ptr<PeriodicTimer> StartMonotonicTimer(uint32_t periodMs, TimerTick tick,
                                                   void* context);

struct TimerCaps {
    uint32_t periodMin = 1;
    uint32_t periodMax = 1000000;
};

class TimerDevice {
public:
    // On the program clock.
    explicit TimerDevice(TimerCaps caps = TimerCaps{});
    explicit TimerDevice(Clock& clock, TimerCaps caps = TimerCaps{});
    virtual ~TimerDevice() = default;
    TimerDevice(const TimerDevice&) = delete;
    TimerDevice& operator=(const TimerDevice&) = delete;

    Clock& GetClock() const { return clock_ ? *clock_ : ProgramClock(); }

    virtual TimerCaps GetCaps() const;
    void SetCaps(TimerCaps caps);

    // Asks for a timer resolution of `ms`; false when it lies outside the
    // period range. Every successful request is ended by one EndPeriod with
    // the same value, which is false for a value that was not requested.
    virtual bool BeginPeriod(uint32_t ms);
    virtual bool EndPeriod(uint32_t ms);
    // Number of open requests for `ms`.
    int OpenRequests(uint32_t ms) const;

    // Starts a periodic timer on the device's clock; `resolutionMs` is the
    // accuracy asked for (the real timers are as accurate as the kernel
    // allows). Null when the period lies outside the range or the clock
    // cannot start a timer.
    virtual std::unique_ptr<PeriodicTimer> StartTimer(uint32_t periodMs, uint32_t resolutionMs,
                                                      TimerTick tick, void* context);

private:
    Clock* const clock_;  // null: the program clock
    mutable std::mutex mutex_;
    TimerCaps caps_;
    std::vector<uint32_t> requests_;
};

// The device on the program clock with the default period range.
TimerDevice& DefaultTimerDevice();

}  // namespace platform
