#pragma once

// The pack tool: writes pack archives of every version and entry kind, and
// lists, extracts and verifies them by reading through the game's own
// `JnPack`, so what it extracts is what the game sees.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Entry kinds as stored, plus "best" (the smallest of stored, Tobrin and
// Brisel for each entry).
enum class PackKind : int { kStored = 0, kLz = 1, kBlockSort = 2, kComplement = 3, kBest = -1 };

struct PackInput {
    std::string name;  // base name of at most 21 bytes, optional ".ext" of at most 3
    std::vector<uint8_t> data;
    uint64_t fileTime = 0;  // 100-ns units since 1601-01-01 UTC (versions 0x0300 and 0x0301)
    int kind = -2;          // a PackKind value for this entry; -2 takes the options' kind
};

struct PackOptions {
    uint16_t version = 0x0301;  // 0x0100, 0x0200, 0x0300 or 0x0301
    PackKind kind = PackKind::kStored;
    uint32_t firstWord = 0;
    uint16_t secondField = 0;
};

// Builds the archive bytes: header, data area, directory (every field of the
// version's layout, with per-entry checksums and time stamps from 0x0300 on)
// and, from 0x0300 on, the CRC-16 trailer. Version 0x0100 has no kinds, so
// every entry is stored there. False with a message for a bad name or
// version.
bool BuildPack(const std::vector<PackInput>& inputs, const PackOptions& options,
               std::vector<uint8_t>& out, std::string* error);

// Splits "bg001.png" into base and extension; false when either is too long.
bool SplitPackName(const std::string& name, std::string& base, std::string& extension);

// File time of a Unix time in seconds.
uint64_t FileTimeFromUnix(int64_t seconds);

// The lvpak command line: `args` without the program name. Output and
// messages go to the two strings; the result is the exit code.
int RunLvpak(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace tools
