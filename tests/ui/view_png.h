#pragma once

// Saves a drawn test image, enlarged by a whole factor to fill the frame
// size, as "<LUMIVANE_FRAME_DIR>/<name>.png" for a person to look at (only
// when that variable is set; see support/frame_png.h).

#include <algorithm>
#include <string>

#include "platform/device.h"
#include "support/frame_png.h"
#include "support/pixel_test_image.h"

namespace paneltest {

inline void SaveForViewing(const pixtest::TestImage& image, const std::string& name) {
    if (std::getenv("LUMIVANE_FRAME_DIR") == nullptr) {
        return;
    }
    const int32_t scale = std::max(
        1, std::min(kSnapshotWidth / image.GetWidth(), kSnapshotHeight / image.GetHeight()));
    platform::PixelBuffer frame;
    frame.Allocate(kSnapshotWidth, kSnapshotHeight);
    for (int32_t y = 0; y < kSnapshotHeight; ++y) {
        for (int32_t x = 0; x < kSnapshotWidth; ++x) {
            const bool inside = x / scale < image.GetWidth() && y / scale < image.GetHeight();
            frame.Row(y)[x] = inside ? image.At(x / scale, y / scale) : 0x404040;
        }
    }
    testsupport::SaveFramePngIfAsked(frame, name);
}

}  // namespace paneltest
