#pragma once

// The engine's lock wrappers.
//
// `JnMutex` and `JnCriticalSection` are both recursive for their owner; an
// unlock by a thread that does not own the lock changes nothing and reports
// false. `JnMutex::Lock` waits without a time limit; `TryLock` never waits
// (the window's draw lock skips a busy frame with it). `JnCSLock` holds a
// critical section for its scope.
//
// Mutexes are made and closed through the tracker (`JnObjTracker::CreateMutex`
// and `ReleaseMutex`).

#include "platform/sync.h"

class JnMutex {
public:
    JnMutex() = default;
    JnMutex(const JnMutex&) = delete;
    JnMutex& operator=(const JnMutex&) = delete;

    // True when acquired (always, after waiting as long as it takes).
    bool Lock() { return mutex_.Lock(); }
    bool TryLock() { return mutex_.TryLock(); }
    bool Unlock() { return mutex_.Unlock(); }

private:
    platform::Mutex mutex_;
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
