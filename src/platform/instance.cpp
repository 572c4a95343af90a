/*
 * Takes a non-blocking flock on a file in the user data folder to tell whether another holder is
 * already there. ClaimSingleInstance looks the path up among the locks this process has claimed,
 * and otherwise lets a new InstanceLock try it. A lock that is obtained moves into that list,
 * which keeps its descriptor open.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files.h"

namespace platform {

InstanceLock::Result InstanceLock::Acquire(std::string_view path) {
    Release();
    const std::string name(path);
    int fd = -1;
    do {
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Result::kUnavailable;
    }
    int rc = -1;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Read errno before close, which may overwrite it and turn a taken lock into an
        // unavailable one.
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return taken ? Result::kTaken : Result::kUnavailable;
    }
    fd_ = fd;
    return Result::kHeld;
}

void InstanceLock::Release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

namespace {

struct ClaimedLock {
    std::string path;
    InstanceLock lock;
};

}  // namespace

bool ClaimSingleInstance() {
    const std::string folder = UserDataFolder();
    if (folder.empty()) {
        return true;
    }
    const std::string path = folder + "/" + std::string(kInstanceLockName);
    // Never destroyed: the locks live until the process ends.
    static std::mutex* mutex = new std::mutex;
    static auto* claimed = new std::vector<std::unique_ptr<ClaimedLock>>;
    std::lock_guard<std::mutex> guard(*mutex);
    // A flock belongs to the open file, not the process, so opening the same path again here would
    // report our own lock as taken; a repeated call must stop at this lookup.
    for (const auto& entry : *claimed) {
        if (entry->path == path) {
            return true;
        }
    }
    auto entry = std::make_unique<ClaimedLock>();
    entry->path = path;
    switch (entry->lock.Acquire(path)) {
        case InstanceLock::Result::kHeld:
            claimed->push_back(std::move(entry));
            return true;
        case InstanceLock::Result::kTaken:
            return false;
        case InstanceLock::Result::kUnavailable:
            return true;
    }
    return true;
}

}  // namespace platform
