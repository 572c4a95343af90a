#pragma once

// Installs a fresh object tracker as the engine's global tracker for one
// scope, restores the previous one afterwards and reports records left in it.

#include <gtest/gtest.h>

#include "engine/globals.h"
#include "engine/object_tracker.h"

namespace testsupport {

class ScopedGlobalTracker {
public:
    ScopedGlobalTracker() : saved_(GetEngineGlobals().tracker) {
        GetEngineGlobals().tracker = &tracker_;
    }
    ~ScopedGlobalTracker() {
        EXPECT_EQ(tracker_.Count(), 0u) << "tracked objects left behind";
        GetEngineGlobals().tracker = saved_;
    }
    ScopedGlobalTracker(const ScopedGlobalTracker&) = delete;
    ScopedGlobalTracker& operator=(const ScopedGlobalTracker&) = delete;

    JnObjTracker& Tracker() { return tracker_; }

private:
    JnObjTracker tracker_;
    JnObjTracker* saved_;
};

}  // namespace testsupport
