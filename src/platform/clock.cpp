#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>

#include "platform/periodic_timer.h"
#include "platform/thread.h"

namespace platform {

namespace {

class MonotonicClock final : public Clock {
public:
    uint64_t NowMs() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000u +
               static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }
    std::unique_ptr<PeriodicTimer> StartPeriodic(uint32_t periodMs, TimerTick tick,
                                                 void* context) override {
        return StartMonotonicTimer(periodMs, tick, context);
    }
};

}  // namespace

Clock& SystemClock() {
    static auto* clock = new MonotonicClock;  // never destroyed: usable during exit
    return *clock;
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
    bool freeAfterTick = false;  // stopped from its own tick
};

class VirtualTimer final : public PeriodicTimer {
public:
    VirtualTimer(VirtualClock* clock, VirtualClock::TimerEntry* entry, uint32_t period)
        : clock_(clock), entry_(entry), period_(period) {}
    ~VirtualTimer() override { Stop(); }

    void Stop() override {
        if (VirtualClock::TimerEntry* entry = entry_.exchange(nullptr)) {
            clock_->StopTimer(entry);
        }
    }
    bool IsRunning() const override { return entry_.load() != nullptr; }
    uint32_t PeriodMs() const override { return period_; }

private:
    VirtualClock* clock_;
    std::atomic<VirtualClock::TimerEntry*> entry_;
    const uint32_t period_;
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

void VirtualClock::StopTimer(TimerEntry* entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    entry->stopped = true;
    timers_.erase(std::remove(timers_.begin(), timers_.end(), entry), timers_.end());
    if (entry->running) {
        if (entry->runningThread == CurrentThreadId()) {
            entry->freeAfterTick = true;  // Advance frees it when the tick returns
            return;
        }
        tickDone_.wait(lock, [&] { return !entry->running; });
    }
    delete entry;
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

void VirtualClock::Advance(uint64_t ms) {
    std::lock_guard<std::mutex> serial(advanceMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t target = now_ + ms;
    for (;;) {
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
}

int VirtualClock::RunningTimers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(timers_.size());
}

}  // namespace platform
