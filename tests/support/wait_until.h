#pragma once

// Waiting for another thread to reach a state, without guessing a sleep: spins
// (yielding the processor) until the condition holds. The limit only keeps a
// broken test from hanging; a passing test never comes near it.

#include <chrono>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::seconds kWaitLimit{20};

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return pred();
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace testsupport
