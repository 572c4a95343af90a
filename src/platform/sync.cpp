/*
 * Provides a recursive mutex that serves waiters in arrival order, and events that can be waited
 * on singly or in sets. The mutex hands out numbered turns, so a newcomer cannot overtake a queued
 * thread. Event waits all end in Event::WaitAny, which takes an already signalled event or queues
 * a stack-held Waiter until Set or Pulse marks it released. That mark, not the wake-up itself,
 * decides the result, and the shared event lock guards it.
 */
#include "platform/sync.h"

#include <algorithm>
#include <chrono>

namespace platform {

// ---- Mutex ----

bool Mutex::Lock() {
    const uint32_t self = CurrentThreadId();
    std::unique_lock<std::mutex> lock(mutex_);
    // Each repeated lock by the owner needs its own Unlock. An owner_ of 0 means free, so thread
    // ids must be nonzero.
    if (owner_ == self) {
        ++count_;
        return true;
    }
    // A free mutex with turns outstanding belongs to the next waiter, so newcomers queue too. With
    // both counters at 5 and the mutex held, a caller takes turn 5 and nextTurn_ becomes 6; once
    // served, servedTurn_ is 6 and the queue is empty again.
    if (owner_ != 0 || servedTurn_ != nextTurn_) {
        const uint64_t turn = nextTurn_++;
        freed_.wait(lock, [&] { return owner_ == 0 && servedTurn_ == turn; });
        ++servedTurn_;
    }
    owner_ = self;
    count_ = 1;
    return true;
}

bool Mutex::TryLock() {
    const uint32_t self = CurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ == self) {
        ++count_;
        return true;
    }
    // Fails even when the mutex is free if a queued thread has yet to take its turn.
    if (owner_ != 0 || servedTurn_ != nextTurn_) {
        return false;
    }
    owner_ = self;
    count_ = 1;
    return true;
}

bool Mutex::Unlock() {
    const uint32_t self = CurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    // Refuses a thread that does not own the mutex, leaving its state unchanged.
    if (owner_ != self || count_ == 0) {
        return false;
    }
    if (--count_ == 0) {
        owner_ = 0;
        // Every waiter checks whether it is its turn.
        freed_.notify_all();
    }
    return true;
}

bool Mutex::IsOwnedByCaller() const {
    const uint32_t self = CurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_ == self;
}

int Mutex::Waiters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(nextTurn_ - servedTurn_);
}

// ---- Event ----
//
// All events share one lock, so that a wait for several events sees and
// consumes their states atomically. Each waiter sleeps on its own condition
// variable and is queued on every event it waits for; the event that releases
// it writes its index into the waiter.

namespace {

std::mutex& EventLock() {
    static auto* m = new std::mutex;  // never destroyed: usable during exit
    return *m;
}

}  // namespace

// Lives on the stack of WaitAny, which removes its queue entries under the lock before returning,
// so no queue keeps a dangling pointer.
struct Event::Waiter {
    std::condition_variable wake;
    int released = kWaitTimeout;  // index of the releasing event
};

Event::Event(ResetMode mode, bool signalled)
    : manual_(mode == ResetMode::kManual), signalled_(signalled) {}

// Releases the oldest eligible waiter, or all of them, and tells whether there was one. The caller
// must hold EventLock().
bool Event::ReleaseWaiters(bool all) {
    bool any = false;
    size_t i = 0;
    for (; i < waiters_.size(); ++i) {
        Entry& e = waiters_[i];
        if (e.waiter->released != kWaitTimeout) {
            continue;  // already released by another event of its set
        }
        e.waiter->released = e.index;
        e.waiter->wake.notify_one();
        any = true;
        if (!all) {
            ++i;
            break;
        }
    }
    // Drops the released entries and the stale ones passed over. If the first of three was already
    // released elsewhere, releasing one marks the second, i becomes 2 and the third stays queued.
    waiters_.erase(waiters_.begin(), waiters_.begin() + static_cast<std::ptrdiff_t>(i));
    return any;
}

void Event::Set() {
    std::lock_guard<std::mutex> lock(EventLock());
    if (manual_) {
        signalled_ = true;
        // A manual event stays signalled for later waits. An automatic one hands its signal
        // straight to a waiter and stays unsignalled, so a later caller cannot take it first.
        ReleaseWaiters(true);
    } else if (!ReleaseWaiters(false)) {
        signalled_ = true;
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(EventLock());
    signalled_ = false;
}

void Event::Pulse() {
    std::lock_guard<std::mutex> lock(EventLock());
    // Reaches just the threads queued now: all for a manual event, one for an automatic one. No
    // signal is left for later waits.
    ReleaseWaiters(manual_);
    signalled_ = false;
}

bool Event::IsSignalled() const {
    std::lock_guard<std::mutex> lock(EventLock());
    return signalled_;
}

int Event::Waiters() const {
    std::lock_guard<std::mutex> lock(EventLock());
    int n = 0;
    for (const Entry& e : waiters_) {
        // A released waiter may still be queued on its other events until its thread wakes, so it
        // is not counted.
        if (e.waiter->released == kWaitTimeout) {
            ++n;
        }
    }
    return n;
}

bool Event::Wait(uint32_t timeoutMs) {
    return Wait(timeoutMs, ProgramClock());
}

bool Event::Wait(uint32_t timeoutMs, Clock& clock) {
    Event* self = this;
    return WaitAny(&self, 1, timeoutMs, clock) == 0;
}

int Event::WaitAny(Event* const* events, int count, uint32_t timeoutMs, Clock& clock) {
    // An empty set times out at once, even with kInfinite, as nothing could release it.
    if (count <= 0) {
        return kWaitTimeout;
    }
    std::unique_lock<std::mutex> lock(EventLock());
    for (int i = 0; i < count; ++i) {
        // The lowest index wins and only that event is consumed: with events 0 and 2 signalled, 0
        // is returned and 2 stays signalled.
        if (events[i]->signalled_) {
            if (!events[i]->manual_) {
                events[i]->signalled_ = false;
            }
            return i;
        }
    }
    if (timeoutMs == 0) {
        return kWaitTimeout;
    }
    Waiter waiter;
    // The lock has been held since the check above, so no Set can slip in between and be missed.
    for (int i = 0; i < count; ++i) {
        events[i]->waiters_.push_back(Entry{&waiter, i});
    }
    auto released = [&] { return waiter.released != kWaitTimeout; };
    if (timeoutMs == kInfinite) {
        waiter.wake.wait(lock, released);
    } else if (VirtualClock* virtualClock = clock.AsVirtual()) {
        // Queued as a waiter, so Set and Pulse release it while time moves.
        lock.unlock();
        // The lock must be free here: the predicate below takes it again, and std::mutex is not
        // recursive.
        const uint64_t deadline = virtualClock->NowMs() + timeoutMs;
        virtualClock->AdvanceUntil(deadline, [&] {
            std::lock_guard<std::mutex> check(EventLock());
            return released();
        });
        lock.lock();
    } else {
        // The deadline is fixed once, so an early return waits just for the rest: with deadline
        // 1100 and the clock at 1097, 3 ms more.
        const uint64_t deadline = clock.NowMs() + timeoutMs;
        while (!released()) {
            const uint64_t now = clock.NowMs();
            if (now >= deadline) {
                break;
            }
            waiter.wake.wait_for(lock, std::chrono::milliseconds(deadline - now), released);
        }
    }
    // A release that raced with the timeout still counts: the event was consumed.
    for (int i = 0; i < count; ++i) {
        auto& q = events[i]->waiters_;
        q.erase(
            std::remove_if(q.begin(), q.end(), [&](const Entry& e) { return e.waiter == &waiter; }),
            q.end());
    }
    return waiter.released;
}

// ---- EventSet ----

EventSet::EventSet(std::initializer_list<Event*> events) {
    for (Event* e : events) {
        Add(e);
    }
}

// Stores the pointer without owning the event. A rejected null uses up no index, so {a, null, b}
// puts b at 1; the order of adding is also the priority in WaitAny.
bool EventSet::Add(Event* event) {
    if (!event || count_ >= kMaxEvents) {
        return false;
    }
    events_[count_++] = event;
    return true;
}

Event* EventSet::At(int index) const {
    if (index < 0 || index >= count_ || index >= kMaxEvents) {
        return nullptr;
    }
    return events_[index];
}

int EventSet::WaitAny(uint32_t timeoutMs) {
    return WaitAny(timeoutMs, ProgramClock());
}

int EventSet::WaitAny(uint32_t timeoutMs, Clock& clock) {
    return Event::WaitAny(events_, count_, timeoutMs, clock);
}

}  // namespace platform
