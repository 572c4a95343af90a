#pragma once

// The engine's lock wrappers.
//
// `JnMutex` and `JnCriticalSection` are both recursive for their owner; an
// unlock by a thread that does not own the lock changes nothing and reports
// false. `JnMutex::Lock` waits without a time limit; `TryLock` never waits
// (the window's draw lock skips a busy frame with it). `JnCSLock` holds a
// critical section for its scope.
//
// A mutex may take a rank in a lock order, which Debug builds check (below).
//
// Mutexes are made and closed through the tracker (`JnObjTracker::CreateMutex`
// and `ReleaseMutex`).

#include "platform/sync.h"

class JnMutex {
public:
    JnMutex() = default;
    // A mutex with a place in a lock order (see the order check below).
    explicit JnMutex(int rank) : rank_(rank) {}
    JnMutex(const JnMutex&) = delete;
    JnMutex& operator=(const JnMutex&) = delete;

    // True when acquired (always, after waiting as long as it takes).
    bool Lock() {
#ifndef NDEBUG
        CheckOrderBeforeWait();
#endif
        const bool locked = mutex_.Lock();
#ifndef NDEBUG
        NoteLocked();
#endif
        return locked;
    }
    bool TryLock() {
        const bool locked = mutex_.TryLock();
#ifndef NDEBUG
        if (locked) {
            NoteLocked();
        }
#endif
        return locked;
    }
    bool Unlock() {
        const bool unlocked = mutex_.Unlock();
#ifndef NDEBUG
        if (unlocked) {
            NoteUnlocked();
        }
#endif
        return unlocked;
    }
    bool IsOwnedByCaller() const {
        return mutex_.IsOwnedByCaller();
    }
    int Rank() const {
        return rank_;
    }

private:
#ifndef NDEBUG
    void CheckOrderBeforeWait() const;
    void NoteLocked();
    void NoteUnlocked();
#endif

    platform::Mutex mutex_;
    int rank_ = 0;  // 0: outside any lock order
};

// The Debug-build lock-order check. Mutexes made with a rank belong to one
// lock order: a thread that holds a ranked mutex may wait for another ranked
// mutex only of a higher rank; two ranked mutexes of the same rank are never
// held together. Taking a mutex again that the thread already owns, and
// `TryLock` (which never waits), are always allowed; a successful try is
// counted as held. A wait that breaks the order is reported before it waits:
// by default to the debug output, then the program aborts. Release builds
// check nothing.
namespace lock_order {

// What a report names: the mutex waited for and the ranked one held above it.
using ViolationHandler = void (*)(int wantedRank, int heldRank);
// Installs `handler` in place of the aborting report (null puts that back);
// returns the previous one. For tests.
ViolationHandler SetViolationHandler(ViolationHandler handler);
// Whether this build checks.
constexpr bool kChecked =
#ifndef NDEBUG
    true;
#else
    false;
#endif

}  // namespace lock_order

// Holds a mutex for its scope.
class JnMutexLock {
public:
    explicit JnMutexLock(JnMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~JnMutexLock() { mutex_.Unlock(); }
    JnMutexLock(const JnMutexLock&) = delete;
    JnMutexLock& operator=(const JnMutexLock&) = delete;

private:
    JnMutex& mutex_;
};

class JnCriticalSection {
public:
    JnCriticalSection() = default;
    JnCriticalSection(const JnCriticalSection&) = delete;
    JnCriticalSection& operator=(const JnCriticalSection&) = delete;

    void Enter() { section_.Lock(); }
    bool TryEnter() { return section_.TryLock(); }
    bool Leave() { return section_.Unlock(); }

private:
    platform::Mutex section_;
};

class JnCSLock {
public:
    explicit JnCSLock(JnCriticalSection& section) : section_(section) { section_.Enter(); }
    ~JnCSLock() { section_.Leave(); }
    JnCSLock(const JnCSLock&) = delete;
    JnCSLock& operator=(const JnCSLock&) = delete;

private:
    JnCriticalSection& section_;
};
