/*
 * Keeps the old XDG_DATA_HOME in an optional, so a variable that was unset is unset again, while
 * one set to an empty string gets that back.
 */
#include "support/user_data_dir.h"

#include <cstdlib>

namespace testsupport {

ScopedUserDataFolder::ScopedUserDataFolder() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        // Copied, because the setenv below may invalidate the pointer from getenv.
        previous_ = old;
    }
    ::setenv("XDG_DATA_HOME", dir_.Path().c_str(), 1);
}

ScopedUserDataFolder::~ScopedUserDataFolder() {
    if (previous_) {
        ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

std::filesystem::path ScopedUserDataFolder::GameFolder() const {
    return dir_.Path() / "TOVANE" / "DaskTrial";
}

}  // namespace testsupport
