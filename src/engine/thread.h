#pragma once

// The base of every worker thread: the game thread, the loading thread and
// each sound notification thread.
//
// A `JnThread` is created suspended; its owner resumes it, the thread runs
// `Execute` once (not at all when the terminated flag is already set as it
// starts), records that it finished and, when free-on-finish is set, deletes
// its own object. Bodies poll the terminated flag to stop. Destruction neither
// stops nor waits for the thread: owners terminate and wait first.
//
// The flags are read and written by several threads, so they are atomics.
// The destructor is virtual: threads are deleted through this base.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/thread.h"

class JnThread {
public:
    // Creates the system thread suspended; raises std::runtime_error
    // "JnThread Create Error" when it cannot be created.
    JnThread();
    virtual ~JnThread();
    JnThread(const JnThread&) = delete;
    JnThread& operator=(const JnThread&) = delete;

    // Resumes the thread and returns the previous suspend count; when it was 1
    // (the thread now runs) the suspended flag is cleared.
    uint32_t Resume();
    // Asks the body to stop (bodies poll the flag).
    void Terminate() { terminated_ = true; }
    // The return value once the thread has ended: at once when the finished
    // flag is set, else after waiting in steps of 100 ms. Raises
    // std::runtime_error "JnThread WaitFor Own" on the thread itself.
    int32_t WaitFor();
    // Waits up to `timeoutMs` of real time for the thread to end; true when
    // it has ended. Raises as `WaitFor` on the
    // thread itself.
    bool WaitForEnd(uint32_t timeoutMs);

    // Called by the body to suspend its own thread while `stillWanted` holds;
    // the condition is checked under the thread's gate lock, so a resume made
    // after the condition changed is never lost. True when it slept.
    bool SuspendSelf(const std::function<bool()>& stillWanted);

    bool IsTerminated() const { return terminated_; }
    bool IsFinished() const { return finished_; }
    bool IsSuspended() const { return suspended_; }
    void SetSuspended(bool suspended) { suspended_ = suspended; }
    bool EndedByException() const { return endedByException_; }
    bool FreeOnFinish() const { return freeOnFinish_; }
    void SetFreeOnFinish(bool free) { freeOnFinish_ = free; }
    int32_t ReturnValue() const { return returnValue_; }
    uint32_t ThreadId() const { return threadId_; }
    bool IsCurrentThread() const { return platform::CurrentThreadId() == threadId_; }

protected:
    // The body; runs once on the thread.
    virtual void Execute() = 0;
    void SetReturnValue(int32_t value) { returnValue_ = value; }

    std::unique_ptr<platform::Thread> handle_;
    uint32_t threadId_ = 0;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> suspended_{true};
    std::atomic<bool> endedByException_{false};
    std::atomic<bool> freeOnFinish_{false};
    std::atomic<int32_t> returnValue_{0};

private:
    // The thread routine; runs on the new thread.
    int32_t Routine();
};
