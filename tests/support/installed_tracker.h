#pragma once

// A fresh object tracker in the engine globals for the lifetime of a test
// object; the tracker that was there before comes back afterwards.

#include "engine/globals.h"
#include "engine/object_tracker.h"

namespace testsupport {

class InstalledTracker {
public:
    InstalledTracker() : saved_(GetEngineGlobals().tracker) {
        GetEngineGlobals().tracker = &tracker_;
    }
    ~InstalledTracker() { GetEngineGlobals().tracker = saved_; }
    InstalledTracker(const InstalledTracker&) = delete;
    InstalledTracker& operator=(const InstalledTracker&) = delete;

    JnObjTracker& Tracker() { return tracker_; }
    std::size_t Count() const { return tracker_.Count(); }

private:
    JnObjTracker tracker_;
    JnObjTracker* saved_;
};

}  // namespace testsupport
