#pragma once

// System threads created suspended.
//
// A `Thread` starts behind a gate with a suspend count of 1; its body runs
// only once `Resume` has brought the count to zero. The thread may suspend
// itself again (`SuspendSelf`), and that suspension checks its condition under
// the gate lock, so a resume that arrives between the decision to sleep and the
// sleep itself is never lost. A thread marked terminated before it passes the
// gate ends without running its body. Destroying the object never calls
// `std::terminate`: a thread that never ran is released and joined, a thread
// that has ended is joined, a thread that still runs is detached (its owner
// must have stopped it first if the body uses shared objects).
//
// Thread rule: `Resume`, `Terminate`, `Wait` and the queries may be called
// from any thread; `SuspendSelf` only from the thread itself.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// A process-wide number for the calling thread, never 0. A thread made by
// `Thread` has the number its object reports as `Id`.
uint32_t CurrentThreadId();

// Gives up the rest of the calling thread's time slice.
void YieldThread();

// Waits `ms` milliseconds on the program clock (clock.h): at least `ms` of
// real time on the system clock; on a virtual clock the caller moves time.
void SleepMs(uint32_t ms);

// Wait forever (for `Thread::Wait` and the event waits).
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Thread {
public:
    using Body = std::function<int32_t()>;

    // Creates the system thread suspended, with `body` as what it runs once
    // resumed; null when the system cannot create a thread.
    static std::unique_ptr<Thread> Create(Body body);

    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Lowers the suspend count by one (not below zero) and returns the count
    // it had: 1 means the thread now runs, 0 that it was already running.
    uint32_t Resume();
    // The same; `onResume` runs under the gate lock with the previous count,
    // before the thread can go on, so it may still write into an object
    // that the thread deletes once it runs.
    uint32_t Resume(const std::function<void(uint32_t previous)>& onResume);
    uint32_t SuspendCount() const;

    // Called by the thread itself: when `stillWanted` (evaluated under the
    // gate lock; it must not call into this object) returns true, raises the
    // suspend count and sleeps until it is back to zero, then returns true.
    // Returns false at once when the condition no longer holds or when
    // called from another thread.
    bool SuspendSelf(const std::function<bool()>& stillWanted);

    // Marks the thread terminated: when it has not yet passed the gate, its
    // body will never run. A running body is not interrupted.
    void Terminate();
    bool IsTerminated() const;

    // Waits up to `timeoutMs` (or `kInfinite`) of real time for the thread to
    // end; true when it has ended. The end of a thread is no clock event, so
    // this wait never moves a virtual clock.
    bool Wait(uint32_t timeoutMs);
    bool HasEnded() const;
    // The body's result once the thread has ended (0 when the body did not
    // run or ended by an exception).
    int32_t ExitCode() const;

    uint32_t Id() const { return id_; }
    bool IsCurrent() const { return CurrentThreadId() == id_; }

    struct State;

private:
    Thread(std::shared_ptr<State> state, uint32_t id);

    std::shared_ptr<State> state_;
    uint32_t id_;
};

}  // namespace platform
