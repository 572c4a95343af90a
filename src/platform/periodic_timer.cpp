/*
 * Runs a callback at a fixed period on a thread of its own, and provides a device that checks
 * periods against its limits before asking a clock for a timer. `StartMonotonicTimer` fills a
 * shared state, starts a thread in `Run` and returns a `MonotonicTimer` that can stop it. The
 * thread and the timer object both hold that state, so it outlasts whichever goes first. Ticks run
 * without the lock, which lets a tick stop or destroy its own timer.
 */
#include "platform/periodic_timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "platform/thread.h"

namespace platform {

namespace {

// std::chrono::steady_clock is CLOCK_MONOTONIC here, and a condition-variable
// wait until one of its time points sleeps to that absolute deadline; unlike
// clock_nanosleep, a stop can wake the sleeper at once.
using Steady = std::chrono::steady_clock;

// Lag after which missed deadlines are skipped rather than caught up.
constexpr auto kMaxCatchUp = std::chrono::seconds(1);

struct MonotonicTimerState {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    uint32_t threadId = 0;  // the timer thread's CurrentThreadId, once it runs
    TimerTick tick = nullptr;
    void* context = nullptr;
    std::chrono::milliseconds period{0};

    void Run(Steady::time_point start) {
        std::unique_lock<std::mutex> lock(mutex);
        threadId = CurrentThreadId();
        // Deadlines count from a moment recorded before the thread was created, so a slow thread
        // start doesn't shift them.
        Steady::time_point next = start + period;
        while (!stop) {
            if (wake.wait_until(lock, next, [&] { return stop; })) {
                break;
            }
            // `StopTimer` takes this mutex, so a tick that stops its own timer would deadlock if
            // it were still held.
            lock.unlock();
            tick(context);
            lock.lock();
            next += period;
            const auto now = Steady::now();
            // A lag of up to a second is worked off with back-to-back ticks. With a period of 10
            // ms and a lag of 1005 ms, `behind` is 100 and the deadline moves 1000 ms; the
            // remaining 5 ms give one tick at once, and the next deadlines follow the old grid.
            if (now - next > kMaxCatchUp) {
                // Keep the phase of the deadline grid, drop the missed ticks.
                const auto behind = (now - next) / period;
                next += period * behind;
            }
        }
    }
};

class MonotonicTimer final : public PeriodicTimer {
public:
    MonotonicTimer(std::shared_ptr<MonotonicTimerState> state, std::thread thread)
        : state_(std::move(state)), thread_(std::move(thread)) {}
    ~MonotonicTimer() override { StopTimer(true); }

    void Stop() override { StopTimer(false); }
    bool IsRunning() const override { return running_; }
    uint32_t PeriodMs() const override { return static_cast<uint32_t>(state_->period.count()); }

private:
    void StopTimer(bool destroying) {
        bool own = false;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stop = true;
            state_->wake.notify_all();
            own = state_->threadId == CurrentThreadId();
        }
        running_ = false;
        if (own) {
            // From the timer's own tick: the thread ends once the tick returns.
            // Never wait here, not even for a stop under way elsewhere.
            if (destroying && thread_.joinable()) {
                // Destroying a joinable std::thread ends the program, and a thread can't join
                // itself. A plain `Stop` from the tick leaves the thread joinable for a later
                // call.
                thread_.detach();
            }
            return;
        }
        // Two threads may stop the timer at the same time: the second waits here until the first
        // has joined, then finds nothing left to join.
        std::lock_guard<std::mutex> stopping(stopMutex_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::shared_ptr<MonotonicTimerState> state_;
    std::mutex stopMutex_;
    std::thread thread_;
    std::atomic<bool> running_{true};
};

}  // namespace

std::unique_ptr<PeriodicTimer> StartMonotonicTimer(uint32_t periodMs, TimerTick tick,
                                                   void* context) {
    if (periodMs == 0 || !tick) {
        return nullptr;
    }
    auto state = std::make_shared<MonotonicTimerState>();
    state->tick = tick;
    state->context = context;
    state->period = std::chrono::milliseconds(periodMs);
    const auto start = Steady::now();
    std::thread thread;
    try {
        thread = std::thread([state, start] { state->Run(start); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::make_unique<MonotonicTimer>(std::move(state), std::move(thread));
}

// ---- TimerDevice ----

TimerDevice::TimerDevice(TimerCaps caps) : clock_(nullptr), caps_(caps) {}

TimerDevice::TimerDevice(Clock& clock, TimerCaps caps) : clock_(&clock), caps_(caps) {}

TimerCaps TimerDevice::GetCaps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return caps_;
}

void TimerDevice::SetCaps(TimerCaps caps) {
    std::lock_guard<std::mutex> lock(mutex_);
    caps_ = caps;
}

bool TimerDevice::BeginPeriod(uint32_t ms) {
    // `GetCaps` locks `mutex_` itself, so it has to finish before the lock below; one thread can't
    // take a std::mutex twice.
    const TimerCaps caps = GetCaps();
    if (ms < caps.periodMin || ms > caps.periodMax) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(ms);
    return true;
}

bool TimerDevice::EndPeriod(uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removes a single request, so each successful `BeginPeriod` needs its own `EndPeriod`: after
    // two begins and one end with 5, `OpenRequests(5)` is 1.
    auto it = std::find(requests_.begin(), requests_.end(), ms);
    if (it == requests_.end()) {
        return false;
    }
    requests_.erase(it);
    return true;
}

int TimerDevice::OpenRequests(uint32_t ms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(requests_.begin(), requests_.end(), ms));
}

std::unique_ptr<PeriodicTimer> TimerDevice::StartTimer(uint32_t periodMs, uint32_t /*resolutionMs*/,
                                                       TimerTick tick, void* context) {
    const TimerCaps caps = GetCaps();
    // Both limits are themselves allowed. Open period requests play no part in this check.
    if (periodMs < caps.periodMin || periodMs > caps.periodMax) {
        return nullptr;
    }
    return GetClock().StartPeriodic(periodMs, tick, context);
}

TimerDevice& DefaultTimerDevice() {
    static auto* device = new TimerDevice;  // never destroyed: usable during exit
    return *device;
}

}  // namespace platform
