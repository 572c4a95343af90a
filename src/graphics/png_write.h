#pragma once

// PNG writing: the screen snapshot.
//
// `SavePng` writes a 1280x720 picture of tightly packed 3-byte pixels (blue,
// green, red; rows top to bottom, 3840 bytes a row) as an 8-bit RGB PNG
// without interlace, with libpng's default compression and filters. Library
// errors (a short write: "Png Error. Write Error.") return by libpng's long
// jump: the buffers are freed, the structures destroyed and the result is
// false. No C++ exception passes through libpng.
//
// `SavePngFile` writes the same picture to a file through
// `platform::AtomicFileWriter`: the old file survives any failure.

#include <cstdint>
#include <string_view>

class JnStream;

inline constexpr int32_t kSnapshotWidth = 1280;
inline constexpr int32_t kSnapshotHeight = 720;
inline constexpr int64_t kSnapshotBytes = int64_t{kSnapshotWidth} * kSnapshotHeight * 3;

// `pixels` holds kSnapshotBytes bytes.
bool SavePng(JnStream& stream, const uint8_t* pixels);

// `path` is a UTF-8 file path.
bool SavePngFile(std::string_view path, const uint8_t* pixels);
