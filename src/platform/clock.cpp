#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/periodic_timer.h"
#include "platform/thread.h"

namespace platform {

namespace {

constexpr uint64_t kNsPerMs = 1000000u;
constexpr uint64_t kNsPerSecond = 1000000000u;

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

// Sleeps to an absolute CLOCK_MONOTONIC time; signals do not shorten it.
void SleepToNs(uint64_t deadlineNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / kNsPerSecond);
    ts.tv_nsec = static_cast<long>(deadlineNs % kNsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

class MonotonicClock final : public Clock {
public:
    uint64_t NowMs() const override { return MonotonicNs() / kNsPerMs; }
    std::unique_ptr<PeriodicTimer> StartPeriodic(uint32_t periodMs, TimerTick tick,
                                                 void* context) override {
        return StartMonotonicTimer(periodMs, tick, context);
    }
    void WaitUntil(uint64_t deadlineMs) override {
        if (deadlineMs > UINT64_MAX / kNsPerMs) {
            deadlineMs = UINT64_MAX / kNsPerMs;
        }
        SleepToNs(deadlineMs * kNsPerMs);
    }
    // Measured from the current nanosecond, not the current millisecond, so a
    // sleep lasts at least `ms` of real time.
    void SleepFor(uint64_t ms) override {
        const uint64_t now = MonotonicNs();
        const uint64_t room = (UINT64_MAX - now) / kNsPerMs;
        SleepToNs(now + std::min(ms, room) * kNsPerMs);
    }
};

MonotonicClock& SystemClockInstance() {
    static auto* clock = new MonotonicClock;  // never destroyed: usable during exit
    return *clock;
}

// Null until SetProgramClock: the system clock.
std::atomic<Clock*> g_programClock{nullptr};

}  // namespace

Clock& SystemClock() {
    return SystemClockInstance();
}

Clock& ProgramClock() {
    Clock* clock = g_programClock.load(std::memory_order_acquire);
    return clock ? *clock : SystemClock();
}

void SetProgramClock(Clock& clock) {
    g_programClock.store(&clock, std::memory_order_release);
}

// ---- VirtualClock ----

struct VirtualClock::TimerEntry {
    uint64_t serial = 0;
    uint32_t period = 0;
    uint64_t next = 0;
    TimerTick tick = nullptr;
    void* context = nullptr;
    bool stopped = false;
    bool running = false;
    uint32_t runningThread = 0;
    bool freeAfterTick = false;  // its timer was destroyed from its own tick
};

// The timer owns its entry once it is stopped: the entry leaves the clock's
// list at the first stop, and the timer frees it when it is destroyed (after
// the tick, when that runs it on its own thread).
class VirtualTimer final : public PeriodicTimer {
public:
    VirtualTimer(VirtualClock* clock, VirtualClock::TimerEntry* entry, uint32_t period)
        : clock_(clock), entry_(entry), period_(period) {}
    ~VirtualTimer() override {
        running_ = false;
        if (settled_) {
            delete entry_;  // out of the clock's list, no tick runs: the clock is not needed
        } else {
            clock_->StopTimer(entry_, true);
        }
    }

    // Every stop that is not made from the running tick waits for that tick,
    // also when an earlier stop (from the tick, or from another thread) came first.
    void Stop() override {
        running_ = false;
        if (!settled_ && clock_->StopTimer(entry_, false)) {
            settled_ = true;
        }
    }
    bool IsRunning() const override { return running_.load(); }
    uint32_t PeriodMs() const override { return period_; }

private:
    VirtualClock* clock_;
    VirtualClock::TimerEntry* const entry_;
    const uint32_t period_;
    std::atomic<bool> running_{true};
    // A stop has returned with the entry out of the list and no tick of it running.
    std::atomic<bool> settled_{false};
};

VirtualClock::VirtualClock(uint64_t startMs) : now_(startMs) {}

VirtualClock::~VirtualClock() {
    // Timers must not outlive their clock; free what a careless owner left.
    std::lock_guard<std::mutex> lock(mutex_);
    for (TimerEntry* e : timers_) {
        delete e;
    }
    timers_.clear();
}

uint64_t VirtualClock::NowMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

std::unique_ptr<PeriodicTimer> VirtualClock::StartPeriodic(uint32_t periodMs, TimerTick tick,
                                                           void* context) {
    if (periodMs == 0 || !tick) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto* entry = new TimerEntry;
    entry->serial = nextSerial_++;
    entry->period = periodMs;
    entry->next = now_ + periodMs;
    entry->tick = tick;
    entry->context = context;
    timers_.push_back(entry);
    return std::make_unique<VirtualTimer>(this, entry, periodMs);
}

bool VirtualClock::StopTimer(TimerEntry* entry, bool release) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!entry->stopped) {
        entry->stopped = true;
        timers_.erase(std::remove(timers_.begin(), timers_.end(), entry), timers_.end());
    }
    if (entry->running) {
        if (entry->runningThread == CurrentThreadId()) {
            if (release) {
                entry->freeAfterTick = true;  // Advance frees it when the tick returns
            }
            return false;
        }
        tickDone_.wait(lock, [&] { return !entry->running; });
    }
    if (release) {
        delete entry;
    }
    return true;
}

// Called with mutex_ held once a tick has returned. A stop from another
// thread waits for this and frees the entry itself.
void VirtualClock::FinishTick(TimerEntry* entry) {
    entry->running = false;
    if (entry->freeAfterTick) {
        delete entry;
    }
    tickDone_.notify_all();
}

bool VirtualClock::TakeTurn(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(turnMutex_);
    while (advancing_) {
        if (!done) {
            turnFree_.wait(lock, [&] { return !advancing_; });
            break;
        }
        // Another thread advances; its ticks may end this wait. `done` reads
        // events, so it is called without the turn lock.
        lock.unlock();
        if (done()) {
            return false;
        }
        lock.lock();
        turnFree_.wait_for(lock, std::chrono::milliseconds(1), [&] { return !advancing_; });
    }
    advancing_ = true;
    advancingThread_.store(CurrentThreadId());
    return true;
}

void VirtualClock::EndTurn() {
    std::lock_guard<std::mutex> lock(turnMutex_);
    advancing_ = false;
    advancingThread_.store(0);
    turnFree_.notify_all();
}

// Ends the turn when the advance ends, also by an exception from a tick.
class VirtualClock::Turn {
public:
    explicit Turn(VirtualClock& clock) : clock_(clock) {}
    ~Turn() { clock_.EndTurn(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    VirtualClock& clock_;
};

void VirtualClock::Advance(uint64_t ms) {
    TakeTurn(nullptr);
    Turn turn(*this);
    uint64_t target = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target = now_ + ms;
    }
    AdvanceLocked(target, nullptr);
}

void VirtualClock::WaitUntil(uint64_t deadlineMs) {
    AdvanceUntil(deadlineMs, nullptr);
}

bool VirtualClock::AdvanceUntil(uint64_t deadlineMs, const std::function<bool()>& done) {
    if (advancingThread_.load() == CurrentThreadId()) {
        return done && done();  // from a tick of this clock: time cannot move here
    }
    if (!TakeTurn(done)) {
        return true;
    }
    Turn turn(*this);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (deadlineMs < now_) {
            deadlineMs = now_;
        }
    }
    return AdvanceLocked(deadlineMs, done);
}

bool VirtualClock::AdvanceLocked(uint64_t target, const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (done) {
            lock.unlock();
            const bool finished = done();
            lock.lock();
            if (finished) {
                return true;
            }
        }
        TimerEntry* due = nullptr;
        for (TimerEntry* e : timers_) {
            if (e->next > target) {
                continue;
            }
            if (!due || e->next < due->next || (e->next == due->next && e->serial < due->serial)) {
                due = e;
            }
        }
        if (!due) {
            break;
        }
        now_ = std::max(now_, due->next);
        due->next += due->period;
        due->running = true;
        due->runningThread = CurrentThreadId();
        lock.unlock();
        try {
            due->tick(due->context);
        } catch (...) {
            lock.lock();
            FinishTick(due);
            throw;
        }
        lock.lock();
        FinishTick(due);
    }
    now_ = target;
    if (done) {
        lock.unlock();
        return done();
    }
    return false;
}

int VirtualClock::RunningTimers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(timers_.size());
}

}  // namespace platform
