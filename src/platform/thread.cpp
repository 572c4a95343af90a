/*
 * Runs a callable on a system thread that is held at a gate until its suspend count falls to zero,
 * and keeps its outcome for later queries. Create starts the thread in State::Run; Resume,
 * SuspendSelf and the destructor meet it through the mutex and the condition variables of a State
 * that both sides share. When the body returns, Run stores the exit code and signals the end that
 * Wait sleeps on. Thread numbers come from one counter, which lets IsCurrent recognise a call made
 * from inside the body.
 */
#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/debug_output.h"

namespace platform {

namespace {

std::atomic<uint32_t> g_nextThreadId{1};
thread_local uint32_t t_threadId = 0;

uint32_t NewThreadId() {
    uint32_t id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    // Zero means "no number yet" in t_threadId, so it is never handed out: after 0xFFFFFFFF the
    // counter yields 0, and the second fetch yields 1.
    if (id == 0) {  // after a wrap
        id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    }
    return id;
}

}  // namespace

uint32_t CurrentThreadId() {
    if (t_threadId == 0) {
        t_threadId = NewThreadId();
    }
    return t_threadId;
}

void YieldThread() {
    std::this_thread::yield();
}

void SleepMs(uint32_t ms) {
    ProgramClock().SleepFor(ms);
}

// Shared by the object and the running thread, so that either may go first.
struct Thread::State {
    std::mutex mutex;
    std::condition_variable gate;   // suspend count changes
    std::condition_variable ended;  // the thread has ended
    uint32_t suspendCount = 1;
    bool cancelled = false;  // the object went away before the thread passed the gate
    bool terminated = false;
    bool started = false;  // passed the gate
    bool hasEnded = false;
    int32_t exitCode = 0;
    Body body;
    std::thread handle;  // touched only by the owning object

    void Run(uint32_t id) {
        // Set before the body can run, so CurrentThreadId inside it equals the id that Create gave
        // the object.
        t_threadId = id;
        bool runBody = false;
        Body local;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // A cancelled thread passes with its count still at 1, which lets the destructor join
            // a thread that was never resumed.
            gate.wait(lock, [&] { return suspendCount == 0 || cancelled; });
            started = true;
            runBody = !cancelled && !terminated;
            // The body leaves the shared state under the lock but runs without it, so Resume and
            // SuspendSelf can take the mutex meanwhile.
            local = std::move(body);
            body = nullptr;
        }
        int32_t code = 0;
        if (runBody) {
            try {
                code = local();
            } catch (const std::exception& e) {
                DebugOutput(std::string("Thread body ended by an exception: ") + e.what() + "\n");
                code = 0;
            } catch (...) {
                DebugOutput("Thread body ended by an exception\n");
                code = 0;
            }
        }
        local = nullptr;  // drop what the body captured before reporting the end
        std::lock_guard<std::mutex> lock(mutex);
        // Written under the same lock as hasEnded, so a caller that sees the end also reads the
        // final code.
        exitCode = code;
        hasEnded = true;
        ended.notify_all();
    }
};

std::unique_ptr<Thread> Thread::Create(Body body) {
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    uint32_t id = NewThreadId();
    try {
        // The lambda holds its own reference to the state, which therefore outlives the object
        // when the thread is detached.
        state->handle = std::thread([state, id] { state->Run(id); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::unique_ptr<Thread>(new Thread(std::move(state), id));
}

Thread::Thread(std::shared_ptr<State> state, uint32_t id) : state_(std::move(state)), id_(id) {}

Thread::~Thread() {
    if (!state_->handle.joinable()) {
        return;
    }
    if (IsCurrent()) {
        // The body deletes its own object: the thread ends on its own.
        state_->handle.detach();
        return;
    }
    bool join = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->started) {
            state_->cancelled = true;
            state_->gate.notify_all();
            join = true;
        } else {
            // A started thread is joined only after it has reported its end, so the destructor
            // never waits for a body that is still running.
            join = state_->hasEnded;
        }
    }
    if (join) {
        state_->handle.join();
    } else {
        state_->handle.detach();
    }
}

uint32_t Thread::Resume() {
    return Resume(nullptr);
}

uint32_t Thread::Resume(const std::function<void(uint32_t previous)>& onResume) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    uint32_t previous = state_->suspendCount;
    if (onResume) {
        // The mutex is held and is not recursive, so the callback must not call a method of this
        // object that locks it.
        onResume(previous);
    }
    // With a count of 2 the call returns 2 and the thread stays asleep at 1; the next call returns
    // 1 and opens the gate.
    if (previous > 0) {
        --state_->suspendCount;
        if (state_->suspendCount == 0) {
            state_->gate.notify_all();
        }
    }
    return previous;
}

uint32_t Thread::SuspendCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->suspendCount;
}

bool Thread::SuspendSelf(const std::function<bool()>& stillWanted) {
    if (!IsCurrent()) {
        return false;
    }
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (stillWanted && !stillWanted()) {
        return false;
    }
    ++state_->suspendCount;
    state_->gate.wait(lock, [&] { return state_->suspendCount == 0; });
    return true;
}

void Thread::Terminate() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The gate is not notified: a suspended thread still needs a Resume, or the destructor, to
    // reach its end.
    state_->terminated = true;
}

bool Thread::IsTerminated() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->terminated;
}

bool Thread::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto done = [&] { return state_->hasEnded; };
    if (timeoutMs == kInfinite) {
        state_->ended.wait(lock, done);
        return true;
    }
    // The result is the predicate's final value, so a limit of 0 simply tests whether the thread
    // has ended.
    return state_->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

bool Thread::HasEnded() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->hasEnded;
}

int32_t Thread::ExitCode() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->exitCode;
}

}  // namespace platform
