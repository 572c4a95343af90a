// The snapshot hot key and the screen dump: the screen picture as a PNG file
// in the user data folder, or as a bitmap on the clipboard.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/game_window.h"
#include "engine/globals.h"
#include "graphics/d3d.h"
#include "graphics/image.h"
#include "graphics/png_write.h"
#include "platform/clipboard.h"
#include "platform/debug_output.h"
#include "platform/device_context.h"
#include "platform/files.h"
#include "platform/presenter.h"

namespace {

constexpr int32_t kSnapshotNumbers = 999;  // "Snap000.png" to "Snap998.png"
// Three bytes a pixel with no padding. The PNG writer receives no pitch and the clipboard copy
// steps by this value, so both need tightly packed rows.
constexpr int32_t kRowBytes = kSnapshotWidth * 3;

// The first free snapshot path, or empty when all are taken.
std::string FreeSnapshotPath() {
    // Takes the lowest free number, so gaps are refilled: with 000 and 002 present the result is
    // Snap001.png.
    const std::string folder = platform::UserDataFolder();
    for (int32_t n = 0; n < kSnapshotNumbers; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "Snap%03d.png", static_cast<int>(n));
        std::string path = folder + "/" + name;
        if (!platform::IsRegularFile(path)) {
            return path;
        }
    }
    return {};
}

bool MakeSnapshotImage(JnImage& image) {
    image.SetBytesPerPixel(3);
    image.SetFormat(kFormatR8G8B8);
    // An image whose rows are padded is refused here, because the later steps assume kRowBytes per
    // row.
    return image.SetSize(kSnapshotWidth, kSnapshotHeight) && image.Create() &&
           image.GetPitch() == kRowBytes;
}

bool SaveImagePng(std::string_view path, JnImage& image) {
    if (!image.Lock()) {
        return false;
    }
    // The result is kept so that the image is unlocked after a failed save as well.
    const bool ok = SavePngFile(path, image.GetBits());
    image.Unlock();
    return ok;
}

}  // namespace

bool CGameWnd::CaptureScreen(JnImage& image) {
    bool ok = false;
    ScreenLock.Lock();
    // Exceptions are caught inside the locked part so that ScreenLock is released on each path
    // out.
    try {
        if (state_.load() == kScreenMovie) {
            // The movie is drawn on the device only: the last frame the
            // device presented, cut at the picture's top.
            platform::Presenter* presenter =
                services_.d3d ? services_.d3d->GetFocusWindow() : nullptr;
            const platform::PixelBuffer frame =
                presenter ? presenter->LastFrame() : platform::PixelBuffer{};
            const int32_t top = LetterboxOffset();
            const int32_t width = std::min(frame.width, kSnapshotWidth);
            // The rows above the picture do not count: a frame 700 high with top 40 has 660 rows
            // left before the cap.
            const int32_t height = std::min(frame.height - top, kSnapshotHeight);
            // The order matters: the row pointer is formed only after the sizes and top have
            // passed. The pitch is multiplied by 4, the bytes of one X8R8G8B8 pixel.
            ok = width > 0 && height > 0 && top >= 0 &&
                 image.PutConverted(0, 0, width, height, frame.Row(top), kFormatX8R8G8B8,
                                    frame.pitch * 4);
        } else if (screen_ && screen_->IsCreated()) {
            ok = image.CopyFromSurface(screen_.get(), 0, 0, kScreenWidth, kScreenHeight);
        }
    } catch (...) {
        ok = false;
    }
    ScreenLock.Unlock();
    return ok;
}

void CGameWnd::PlaceOnClipboard(JnImage& image) {
    platform::BitmapInfoHeader header;
    header.width = kSnapshotWidth;
    header.height = kSnapshotHeight;
    header.bitCount = 24;
    header.sizeImage = static_cast<uint32_t>(kSnapshotBytes);
    // Header and pixels form one block, as a device-independent bitmap needs. The loop below
    // writes kSnapshotHeight * kRowBytes bytes after the header, so kSnapshotBytes must not be
    // smaller.
    std::vector<uint8_t> dib(sizeof header + static_cast<size_t>(kSnapshotBytes), 0);
    std::memcpy(dib.data(), &header, sizeof header);
    uint8_t* rows = dib.data() + sizeof header;
    // A positive height means the rows are stored bottom up, so buffer row 0 receives the
    // picture's last line.
    for (int32_t i = 0; i < kSnapshotHeight; ++i) {
        image.CopyToBuffer(kSnapshotHeight - 1 - i, rows + static_cast<size_t>(i) * kRowBytes);
    }
    // A clipboard set on the window takes precedence over the system's.
    platform::Clipboard& clipboard = clipboard_ ? *clipboard_ : platform::SystemClipboard();
    if (!clipboard.SetBitmap(dib.data(), dib.size())) {
        platform::DebugOutput("SetClipboardData Error\n");
    }
}

void CGameWnd::TakeSnapshot() {
    try {
        // Read once, so the choice between file and clipboard stays the same for the whole
        // snapshot. The path is sought before the image is made, so a full set of names costs no
        // capture.
        const bool toFile = GetEngineGlobals().capEnable.load();
        std::string path;
        if (toFile) {
            path = FreeSnapshotPath();
            if (path.empty()) {
                return;
            }
        }
        JnImage image;
        if (!MakeSnapshotImage(image)) {
            return;
        }
        CaptureScreen(image);
        if (toFile) {
            SaveImagePng(path, image);  // a file that cannot be made is skipped
        } else {
            PlaceOnClipboard(image);
        }
    } catch (...) {
        // Out of memory: no snapshot.
    }
}

bool CGameWnd::DumpScreen(std::string_view path) {
    try {
        JnImage image;
        // Each step runs only if the one before succeeded, so a failed capture writes no file.
        return MakeSnapshotImage(image) && CaptureScreen(image) && SaveImagePng(path, image);
    } catch (...) {
        return false;
    }
}
