#pragma once

// A temporary user data folder for one test: `XDG_DATA_HOME` points at a fresh
// temporary folder while the object lives, so nothing touches the real user
// folder; the variable is restored and the folder removed afterwards.

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace testsupport {

class ScopedUserDataFolder {
public:
    ScopedUserDataFolder();
    ~ScopedUserDataFolder();
    ScopedUserDataFolder(const ScopedUserDataFolder&) = delete;
    ScopedUserDataFolder& operator=(const ScopedUserDataFolder&) = delete;

    // The game's folder inside it ("TOVANE/DaskTrial"; made on first use by
    // the file layer).
    std::filesystem::path GameFolder() const;
    // Path of `name` in the game's folder.
    std::filesystem::path operator/(const std::string& name) const { return GameFolder() / name; }

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

}  // namespace testsupport
