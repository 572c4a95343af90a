#pragma once

// The single-instance lock: an exclusive `flock` on a lock file in the user
// data folder, taken without waiting. The process keeps its lock until it
// ends (the descriptor is never closed and not inherited by children), so a
// second program on the same user data folder finds it taken. Programs with
// different user data folders (another `XDG_DATA_HOME`) never collide.
//
// Thread rule: any thread; `ClaimSingleInstance` locks internally, an
// `InstanceLock` object is used by one thread at a time.

#include <string>
#include <string_view>

namespace platform {

// The lock file's name in the user data folder.
inline constexpr std::string_view kInstanceLockName = "DaskTrial.lock";

class InstanceLock {
public:
    enum class Result {
        kHeld,         // this object holds the lock
        kTaken,        // another holder (process or open lock file) has it
        kUnavailable,  // the lock file cannot be opened or locked at all
    };

    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens (creating, mode 0600) the file at `path` and tries to lock it.
    // An object that already holds a lock releases it first.
    Result Acquire(std::string_view path);
    // Unlocks and closes; nothing when not held.
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Takes the process's lock on `kInstanceLockName` in `UserDataFolder()`.
// False only when another holder has it; true when this process now holds
// it, already held it for the same folder, or when no lock file can be made
// (a missing user data folder does not stop the program). The lock taken is
// kept until the process ends.
bool ClaimSingleInstance();

}  // namespace platform
