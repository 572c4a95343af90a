#pragma once

// The sample data the program runs on beside the sample story: the main data
// folder "Game_Pak" with the cursor ("Cursor.png": eight 32x32 cells side
// by side), the loading animation ("Loading.png": seven 288x48 cells
// stacked) and the system sounds of set 0 ("SysSE_00_01.ogg" to
// "SysSE_00_08.ogg"), and the music folder "BGM" with "Track01.bgm". Every
// file is made in code; the same call gives the same bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SampleFile {
    std::string name;  // relative path with '/', for example "Game_Pak/Cursor.png"
    std::vector<uint8_t> bytes;
};

inline constexpr int32_t kCursorCells = 8;
inline constexpr int32_t kCursorCellSize = 32;
inline constexpr int32_t kLoadingCells = 7;
inline constexpr int32_t kLoadingCellWidth = 288;
inline constexpr int32_t kLoadingCellHeight = 48;
inline constexpr int32_t kSystemSounds = 8;

// Every file, in a fixed order. Empty when an encoder refuses.
std::vector<SampleFile> MakeSampleData();

// Writes every file under `folder` (creating the folders); false with a
// message in `error` when a file cannot be made or written.
bool WriteSampleData(const std::string& folder, std::string* error);

}  // namespace tools
