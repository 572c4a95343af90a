#pragma once

// Data files of the screen-transition effects, made in code: the three water
// tables, 1280 x 720 8-bit wipe masks and the six halo pictures.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picture_files.h"

namespace tools {

// ---- Water tables ("WaterDistTbl.bin", "WaterSinTbl.bin", "WaterMultiTbl.bin")

inline constexpr size_t kWaterDistanceBytes = 460800;
inline constexpr size_t kWaterSineBytes = 256;
inline constexpr size_t kWaterAmplitudeBytes = 8160;

// Every 16-bit distance entry `value` (0 for the all-zero table).
Bytes WaterDistanceConstant(uint16_t value);
// Rings: entry (r, c) = round(sqrt(r^2 + c^2)) mod 64.
Bytes WaterDistanceRings();
// A table of `bytes` bytes all `value` (a constant sine or amplitude table).
Bytes WaterBytes(size_t bytes, uint8_t value);
// One sine period over the 256 phases, 0..254 around 127.
Bytes WaterSineWave();
// Row a, entry s: 127 + (s - 127) x a / 64 (displacements growing with a).
Bytes WaterAmplitudes();

// ---- Wipe masks (8-bit grey BMP, 1280 x 720) -------------------------------

enum class WipeShape { kRamp, kRadial, kConstant };

// kRamp: x x 255 / 1279 (the new picture from the right); kRadial: bright
// at the centre, 0 at the corners; kConstant: `value` everywhere.
Bytes MakeWipeMask(WipeShape shape, uint8_t value = 0);
// A grey BMP of any size from raw levels (top row first).
Bytes MakeGreyBmp(int32_t width, int32_t height, const std::vector<uint8_t>& levels);

// ---- Halo pictures -----------------------------------------------------------

// The six files by name ("HaloBack.bmp" 1280 x 720 dark blue, then the five
// travelling pictures, flat squares of their own colour and size).
std::vector<std::pair<std::string, Bytes>> MakeHaloPictures();

}  // namespace tools
