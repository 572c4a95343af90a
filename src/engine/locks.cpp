/*
 * Creates and releases mutexes through the object tracker and implements the lock-order check.
 * Each thread keeps its own list of held ranked mutexes, which needs no lock: `Lock` compares
 * against it before waiting, and a successful lock or unlock updates it. The violation handler is
 * shared by all threads and therefore atomic.
 */
#include "engine/locks.h"

#include "engine/object_tracker.h"

JnMutex* JnObjTracker::CreateMutex() {
    return CreateAt<JnMutex>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseMutex(JnMutex*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/debug_output.h"

namespace {

void AbortOnViolation(int wantedRank, int heldRank) {
    platform::DebugOutput("Lock order violated: waiting for rank " + std::to_string(wantedRank) +
                          " while holding rank " + std::to_string(heldRank) + "\n");
    std::abort();
}

std::atomic<lock_order::ViolationHandler> gHandler{&AbortOnViolation};

}  // namespace

namespace lock_order {

ViolationHandler SetViolationHandler(ViolationHandler handler) {
    return gHandler.exchange(handler ? handler : &AbortOnViolation);
}

}  // namespace lock_order

#ifndef NDEBUG

namespace {

// The ranked mutexes this thread holds, with their lock counts.
struct Held {
    const JnMutex* mutex;
    int rank;
    int count;
};
constexpr int kMaxHeld = 16;
thread_local std::array<Held, kMaxHeld> tHeld{};
thread_local int tHeldCount = 0;

}  // namespace

void JnMutex::CheckOrderBeforeWait() const {
    if (rank_ == 0 || mutex_.IsOwnedByCaller()) {
        return;
    }
    for (int i = 0; i < tHeldCount; ++i) {
        // Equal ranks count as a violation: while rank 2 is held, waiting for 1 or 2 is reported
        // and waiting for 3 is not. If the handler returns, the wait goes ahead.
        if (tHeld[i].mutex != this && tHeld[i].rank >= rank_) {
            gHandler.load()(rank_, tHeld[i].rank);
            return;
        }
    }
}

void JnMutex::NoteLocked() {
    if (rank_ == 0) {
        return;
    }
    for (int i = 0; i < tHeldCount; ++i) {
        if (tHeld[i].mutex == this) {
            ++tHeld[i].count;
            return;
        }
    }
    if (tHeldCount < kMaxHeld) {
        tHeld[tHeldCount++] = Held{this, rank_, 1};
    }
}

void JnMutex::NoteUnlocked() {
    if (rank_ == 0) {
        return;
    }
    for (int i = 0; i < tHeldCount; ++i) {
        if (tHeld[i].mutex == this) {
            if (--tHeld[i].count <= 0) {
                // The last entry fills the gap; order in the list does not matter, because the
                // check scans all of it.
                tHeld[i] = tHeld[--tHeldCount];
            }
            return;
        }
    }
}

#endif
