#include "engine/thread.h"

#include <exception>
#include <stdexcept>

JnThread::JnThread() {
    handle_ = platform::Thread::Create([this] { return Routine(); });
    if (!handle_) {
        throw std::runtime_error("JnThread Create Error");
    }
    threadId_ = handle_->Id();
}

JnThread::~JnThread() = default;

uint32_t JnThread::Resume() {
    // The flag is cleared before the thread can run: a thread that frees
    // itself on finishing may be gone as soon as the resume returns.
    return handle_->Resume([this](uint32_t previous) {
        if (previous == 1) {
            suspended_ = false;
        }
    });
}

int32_t JnThread::WaitFor() {
    if (finished_) {
        return returnValue_;
    }
    if (IsCurrentThread()) {
        throw std::runtime_error("JnThread WaitFor Own");
    }
    while (!handle_->Wait(100)) {
        platform::YieldThread();
    }
    return returnValue_;
}

bool JnThread::WaitForEnd(uint32_t timeoutMs) {
    if (finished_) {
        return true;
    }
    if (IsCurrentThread()) {
        throw std::runtime_error("JnThread WaitFor Own");
    }
    return handle_->Wait(timeoutMs) || finished_;
}

bool JnThread::SuspendSelf(const std::function<bool()>& stillWanted) {
    return handle_->SuspendSelf(stillWanted);
}

int32_t JnThread::Routine() {
    if (!terminated_) {
        try {
            Execute();
        } catch (...) {
            // No exception leaves a thread; the body only counts as ended by one.
            endedByException_ = true;
        }
    }
    // Once the finished flag is set the owner may delete this object: read
    // everything needed first.
    const bool freeSelf = freeOnFinish_;
    const int32_t result = returnValue_;
    finished_ = true;
    if (freeSelf) {
        delete this;
    }
    return result;
}
