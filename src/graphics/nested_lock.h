#pragma once

// The nested lock that images (image.h) and masks (alpha.h) keep for storage
// that needs no mapping: Lock counts up, Unlock counts down, and the storage
// is locked while the count is above 0. It counts nesting; it excludes
// nothing.

#include <cstdint>

namespace nested_lock {

// False when the storage is not created.
inline bool Lock(bool created, bool& locked, int32_t& count) {
    if (!created) {
        return false;
    }
    locked = true;
    ++count;
    return true;
}

// False when the storage is not created or not locked.
inline bool Unlock(bool created, bool& locked, int32_t& count) {
    if (!created || !locked) {
        return false;
    }
    if (--count <= 0) {
        count = 0;
        locked = false;
    }
    return true;
}

// Unlocks through the storage's own Unlock until the count is 0, stopping
// when an unlock fails.
template <class Storage>
void UnlockFully(Storage& storage) {
    while (storage.GetLockCount() > 0) {
        if (!storage.Unlock()) {
            break;
        }
    }
}

}  // namespace nested_lock
