#pragma once

// The periodic multimedia timer that drives the frame clock.
//
// The tick callback runs on the timer's thread with the timer as its
// argument. Every tick adds 1 to the tick count; a tick that arrives while
// the previous callback still runs (busy flag set) returns at once, so
// callbacks never overlap. Changing the interval, the enabled flag or the
// callback restarts the timer; the restart stops the running timer first,
// waiting for a tick in progress, so the callback is never swapped or freed
// under a running tick. Restart failures raise std::runtime_error.
//
// Thread rule: the setters and `Restart` are called by the owner (the game
// window); the tick runs on the timer thread. The tick count and the busy
// flag are atomics because both sides touch them.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/callbacks.h"
#include "platform/periodic_timer.h"

class JnMMTimer {
public:
    explicit JnMMTimer(platform::TimerDevice& device = platform::DefaultTimerDevice());
    // Disables and restarts (stopping the timer and ending the resolution
    // request), then frees the callback.
    ~JnMMTimer();
    JnMMTimer(const JnMMTimer&) = delete;
    JnMMTimer& operator=(const JnMMTimer&) = delete;

    // Re-reads the device's period range; a new value becomes interval and
    // resolution, the resolution clamped into the range (a minimum above it
    // wins, else a maximum below it), and the timer restarts.
    void SetInterval(int32_t ms);
    // A change is stored and restarts the timer.
    void SetEnabled(bool enabled);
    // Takes the callback of `holder` (which is left empty) in place of the
    // held one and restarts: the timer is stopped before the old callback is
    // freed.
    void SetCallback(JnCallback<JnTimerCB> holder);
    // Stops the timer, ends a resolution request that no longer fits, then
    // (when enabled with a non-zero interval) requests the resolution
    // (falling back to 100 ms) and starts the timer. Raises "Don't request a
    // minimum resolution of Multimedia Timers" or "Can't create Multimedia
    // Timer".
    void Restart();

    int32_t Interval() const { return interval_; }
    int32_t Resolution() const { return resolution_; }
    // The resolution currently requested from the device, 0 when none.
    int32_t RequestedResolution() const { return requested_; }
    int32_t PeriodMin() const { return periodMin_; }
    int32_t PeriodMax() const { return periodMax_; }
    bool IsEnabled() const { return enabled_; }
    bool IsRunning() const { return timer_ != nullptr; }
    bool HasCallback() const { return callback_.IsSet(); }
    int32_t TickCount() const { return tickCount_; }
    bool IsBusy() const { return busy_; }

    // The tick routine the system timer calls with the timer object.
    static void Tick(void* timer);

private:
    void ReadCaps();
    void StopTimer();

    platform::TimerDevice& device_;
    int32_t interval_ = 1000;
    int32_t resolution_ = 100;
    std::unique_ptr<platform::PeriodicTimer> timer_;
    int32_t requested_ = 0;
    int32_t periodMin_ = 0;
    int32_t periodMax_ = 0;
    JnCallback<JnTimerCB> callback_;
    bool enabled_ = false;
    std::atomic<int32_t> tickCount_{0};
    std::atomic<bool> busy_{false};
    // A callback replaced from inside its own tick, freed when that tick ends.
    JnCallback<JnTimerCB> retired_;
    std::atomic<uint32_t> tickThread_{0};
};
