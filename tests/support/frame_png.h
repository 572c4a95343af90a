#pragma once

// Saves a presented 1280x720 frame as a PNG for a person to look at: only
// when LUMIVANE_FRAME_DIR names a folder (then "<folder>/<name>.png"), so
// ordinary runs write nothing. A taller frame (a letterboxed back buffer) is
// saved as its 720 rows from `top`. Header-only: it uses the graphics layer's PNG
// writer, which only the suites that include it link.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/png_write.h"
#include "platform/device.h"

namespace testsupport {

inline bool SaveFramePngIfAsked(const platform::PixelBuffer& frame, const std::string& name,
                                int32_t top = 0) {
    const char* folder = std::getenv("LUMIVANE_FRAME_DIR");
    if (!folder || !*folder || frame.width != kSnapshotWidth || top < 0 ||
        frame.height - top < kSnapshotHeight) {
        return false;
    }
    std::vector<uint8_t> bgr(static_cast<size_t>(kSnapshotBytes));
    for (int32_t y = 0; y < kSnapshotHeight; ++y) {
        const uint32_t* row = frame.Row(top + y);
        for (int32_t x = 0; x < frame.width; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * frame.width + x) * 3];
            p[0] = static_cast<uint8_t>(row[x]);
            p[1] = static_cast<uint8_t>(row[x] >> 8);
            p[2] = static_cast<uint8_t>(row[x] >> 16);
        }
    }
    return SavePngFile(std::string(folder) + "/" + name + ".png", bgr.data());
}

}  // namespace testsupport
