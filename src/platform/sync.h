#pragma once

// Mutexes and events with the semantics the engine's threads are written for.
//
// `Mutex` is recursive: its owner may lock it again and must unlock it as
// often. `TryLock` never waits. An unlock by a thread that does not own the
// mutex changes nothing and returns false. Waiting lockers take the mutex in
// the order they began to wait, and a release with waiters is theirs: the
// releasing thread cannot take it straight back (`TryLock` fails and `Lock`
// waits its turn), so a thread that unlocks and locks again in a loop never
// shuts another out.
//
// `Event` is a manual-reset or an auto-reset event. `Set` signals it: a manual
// event releases every waiter and stays signalled until `Reset`; an auto event
// releases one waiter, or stays signalled until one wait consumes it. `Pulse`
// releases only the threads waiting at that moment (all of them for a manual
// event, the longest waiting one for an auto event) and leaves the event
// unsignalled, so a pulse with no waiter is lost. Waiters are released in the
// order they began to wait.
//
// `EventSet` waits for any of up to 8 events. When several are signalled, the
// lowest index wins and only that event is consumed (reset when it is an auto
// event).
//
// Timed waits measure their limit on a clock: the one passed, else the
// program clock (clock.h). On the system clock a timed wait blocks until an
// event releases it or the limit has passed. On a virtual clock it moves time
// instead of waiting for it: it advances the clock one timer deadline at a
// time, running each tick on the waiting thread, and returns as soon as an
// event is signalled (by a tick or by another thread) with the time at that
// tick, or at the limit with the time advanced exactly to it. While another
// thread advances the same clock, the wait waits for its turn and ends early
// when that thread's ticks signal an event. So under a virtual clock a wait
// for a pulse that a virtual timer gives returns at that pulse without real
// waiting, and every timed wait moves time. Waits without a limit
// (`kInfinite`) and zero-limit polls never touch a clock.
//
// Thread rule: every operation may be called from any thread. An event must
// outlive its waiters.
//
// Lock order: all events share one event lock, taken after a virtual clock's
// advance turn (never the other way round: no thread waits for a turn while
// it holds the event lock); a Mutex's own lock is independent of both.

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"

namespace platform {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without limit; always true.
    bool Lock();
    // Takes the mutex when it is free or already owned by the caller; never waits.
    bool TryLock();
    // False (and nothing changes) when the caller does not own the mutex.
    bool Unlock();
    bool IsOwnedByCaller() const;
    // The number of threads waiting in `Lock` (for tests).
    int Waiters() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    uint32_t owner_ = 0;  // CurrentThreadId of the owner, 0 when free
    uint32_t count_ = 0;
    // The waiters' turns: the next number to hand out and the number whose
    // turn it is; equal when nobody waits.
    uint64_t nextTurn_ = 0;
    uint64_t servedTurn_ = 0;
};

// Result of a wait that timed out.
inline constexpr int kWaitTimeout = -1;

class Event {
public:
    enum class ResetMode { kManual, kAuto };

    explicit Event(ResetMode mode = ResetMode::kAuto, bool signalled = false);
    ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    void Pulse();
    // True when signalled within `timeoutMs` (0 only tests, `kInfinite` waits
    // without limit); an auto event is consumed by a successful wait.
    bool Wait(uint32_t timeoutMs = kInfinite);
    // The same with the limit measured on `clock`.
    bool Wait(uint32_t timeoutMs, Clock& clock);
    bool IsSignalled() const;
    bool IsManual() const { return manual_; }
    // Threads waiting for this event now (for tests and diagnostics).
    int Waiters() const;

private:
    friend class EventSet;
    struct Waiter;
    struct Entry {
        Waiter* waiter;
        int index;  // the event's place in the waiter's set
    };

    // Releases queued waiters that are not yet released: all of them, or the
    // first one; true when at least one was released.
    bool ReleaseWaiters(bool all);
    static int WaitAny(Event* const* events, int count, uint32_t timeoutMs, Clock& clock);

    const bool manual_;
    bool signalled_;
    std::vector<Entry> waiters_;  // in arrival order; guarded by the shared event lock
};

class EventSet {
public:
    static constexpr int kMaxEvents = 8;

    EventSet() = default;
    // At most kMaxEvents; further events are ignored (see Add).
    EventSet(std::initializer_list<Event*> events);

    // Appends an event; false when the set is full or `event` is null.
    bool Add(Event* event);
    int Count() const { return count_; }
    // The event at `index`, null outside the set.
    Event* At(int index) const;

    // Index of the signalled event, or kWaitTimeout (also for an empty set).
    int WaitAny(uint32_t timeoutMs = kInfinite);
    // The same with the limit measured on `clock`.
    int WaitAny(uint32_t timeoutMs, Clock& clock);

private:
    Event* events_[kMaxEvents] = {};
    int count_ = 0;
};

}  // namespace platform
