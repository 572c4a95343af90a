#pragma once

// Installs a save failure hook of the file layer for one scope and restores
// the previous hook afterwards.

#include <utility>

#include "platform/files.h"

namespace testsupport {

class ScopedSaveFailureHook {
public:
    explicit ScopedSaveFailureHook(platform::SaveFailureHook hook)
        : previous_(platform::SetSaveFailureHook(std::move(hook))) {}
    ~ScopedSaveFailureHook() { platform::SetSaveFailureHook(std::move(previous_)); }
    ScopedSaveFailureHook(const ScopedSaveFailureHook&) = delete;
    ScopedSaveFailureHook& operator=(const ScopedSaveFailureHook&) = delete;

private:
    platform::SaveFailureHook previous_;
};

}  // namespace testsupport
