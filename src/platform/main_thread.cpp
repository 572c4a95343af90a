/*
 * Keeps the recorded main thread's id in one atomic, so any thread can compare its own id with it
 * without a lock.
 */
#include "platform/main_thread.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/thread.h"

namespace platform {

namespace {

std::atomic<uint32_t> g_mainThread{0};  // 0: none recorded

}  // namespace

void RecordMainThread() {
    g_mainThread.store(CurrentThreadId(), std::memory_order_release);
}

bool IsMainThread() {
    // Loaded once, so both comparisons use the same value even if another thread records itself in
    // between.
    const uint32_t main = g_mainThread.load(std::memory_order_acquire);
    return main == 0 || main == CurrentThreadId();
}

#ifndef NDEBUG
void CheckMainThread(const char* what) {
    if (IsMainThread()) {
        return;
    }
    std::fprintf(stderr, "%s called off the main thread\n", what ? what : "SDL call");
    std::fflush(stderr);
    std::abort();
}
#endif

}  // namespace platform
