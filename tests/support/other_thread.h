#pragma once

// Runs a test step on a thread of its own, for checks of what another
// thread than the caller may do (locks it cannot take, owners it is not).

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/thread.h"

namespace testsupport {

// Runs `fn` on a new thread and waits for it; returns its result (a bool
// gives 0 or 1).
template <class Fn>
int32_t OnOtherThread(Fn fn) {
    auto t = platform::Thread::Create([&] { return static_cast<int32_t>(fn()); });
    EXPECT_TRUE(t);
    t->Resume();
    t->Wait(platform::kInfinite);
    return t->ExitCode();
}

}  // namespace testsupport
