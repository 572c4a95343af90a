#include "engine/locks.h"

#include "engine/object_tracker.h"

JnMutex* JnObjTracker::CreateMutex() {
    return CreateAt<JnMutex>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseMutex(JnMutex*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}
