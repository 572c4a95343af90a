#pragma once

// A temporary folder for one test, removed with everything in it when the
// object goes away.

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Path of `name` inside the folder.
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes `bytes` to `name` (creating parent folders) and returns its path.
    std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) const;
    // Reads a whole file; empty when missing.
    static std::string ReadFile(const std::filesystem::path& path);

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
