// The snapshot hot key and the screen dump: file names, the PNG against the
// composed screen image, the movie-state frame, and the clipboard bitmap.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame_rig.h"
#include "app/game_window.h"
#include "engine/globals.h"
#include "engine/stream.h"
#include "graphics/image.h"
#include "platform/debug_output.h"
#include "platform/device_context.h"
#include "support/frame_png.h"
#include "support/memory_clipboard.h"
#include "support/png_file.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

namespace {

using frametest::FrameRig;
using frametest::RigOptions;

// "CapEnable" for one test.
class CapEnableScope {
public:
    // Remembers the global flag and restores it when the scope ends, even if an ASSERT leaves the
    // test early. True sends snapshots to files, false to the clipboard.
    explicit CapEnableScope(bool on) : previous_(GetEngineGlobals().capEnable.load()) {
        GetEngineGlobals().capEnable.store(on);
    }
    ~CapEnableScope() { GetEngineGlobals().capEnable.store(previous_); }

private:
    bool previous_;
};

// A screen picture with red on the left, blue on the right and a green band
// at the top, and a diagonal so rows and columns are told apart.
uint32_t ScreenColor(int32_t x, int32_t y) {
    // Tested before the bands, so the diagonal is white inside the green band too: (10, 10) is
    // white, (11, 10) green.
    if (x == y) {
        return 0xFFFFFFFFu;
    }
    if (y < 64) {
        return 0xFF00FF00u;
    }
    return x < 640 ? 0xFFFF0000u : 0xFF0000FFu;
}

// A window in the menu state that shows the test picture and has an in-memory clipboard. userData
// is declared before rig, so the temporary folder is in place before the window is built and goes
// away after it.
struct SnapshotRig {
    explicit SnapshotRig(RigOptions options = {}) : rig(options) {
        picture = frametest::MakePicture(1280, 720, ScreenColor);
        rig.root.ShowPicture(picture.get());
        rig.window->SetClipboard(&clipboard);
        rig.window->SetState(kScreenMenu);
        rig.window->SetInterruptFlag(false);
    }
    // One full frame with the cursor over the left half and the frame-rate
    // text on: both reach the device, never the screen image.
    void DrawWithCursorAndFrameRate() {
        // Yellow appears nowhere in ScreenColor, so a yellow pixel can only come from the cursor.
        auto cursor = frametest::MakePicture(256, 32, [](int32_t, int32_t) { return 0xFFFFFF00u; });
        ASSERT_TRUE(rig.window->SetCursorPicture(*cursor));
        rig.window->SetCursorType(0);
        rig.input.MoveMouse(200, 300);
        GetEngineGlobals().showFps.store(true);
        rig.window->DrawFull();
        // Only the one frame needs the text; the flag is global and would otherwise carry over
        // into later tests.
        GetEngineGlobals().showFps.store(false);
        // (210, 310) is 10 pixels into the cursor placed at (200, 300), over red. (1200, 10) lies
        // in the green band, so another colour there means text. Without these two checks, a
        // snapshot lacking both would prove nothing.
        ASSERT_EQ(rig.Pixel(210, 310), 0xFFFF00u) << "the cursor is presented";
        ASSERT_NE(rig.Pixel(1200, 10), 0x00FF00u) << "the frame-rate text is presented";
    }

    testsupport::ScopedUserDataFolder userData;
    FrameRig rig;
    std::unique_ptr<JnImage> picture;
    testsupport::MemoryClipboard clipboard;
};

// Sorted, because a directory iterator gives no fixed order and the lists are compared whole. A
// folder that does not exist gives an empty list.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Pads to three digits, so 5 gives Snap005.png.
std::string SnapName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "Snap%03d.png", n);
    return name;
}

TEST(Snapshot, TheFirstFreeNumberIsTaken) {
    struct Case {
        const char* name;
        int present;   // Snap000 to Snap(present - 1) exist
        int deleted;   // then this one is removed (-1: none)
        int expected;  // the number written, -1 for none
    };
    // With 0 to 4 present the next is 5; with 2 removed from them the gap is used and 2 is
    // written. 999 files are Snap000 to Snap998, and then nothing is written, not even Snap999.
    const Case cases[] = {
        {"empty folder", 0, -1, 0},
        {"0 to 4 present", 5, -1, 5},
        {"a deleted 2 is filled first", 5, 2, 2},
        {"all 999 present", 999, -1, -1},
    };
    CapEnableScope cap(true);
    for (const Case& c : cases) {
        SnapshotRig s;
        const auto folder = s.userData.GameFolder();
        std::filesystem::create_directories(folder);
        for (int n = 0; n < c.present; ++n) {
            // Three bytes of text, so the size check of more than 100 bytes below cannot be met by
            // one of these old files.
            std::ofstream(folder / SnapName(n)) << "old";
        }
        if (c.deleted >= 0) {
            std::filesystem::remove(folder / SnapName(c.deleted));
        }
        const auto before = Entries(folder);
        s.rig.window->TakeSnapshot();
        const auto after = Entries(folder);
        if (c.expected < 0) {
            // The whole listing must be unchanged when no number is left.
            EXPECT_EQ(after, before) << c.name;
        } else {
            ASSERT_EQ(after.size(), before.size() + 1) << c.name;
            EXPECT_GT(std::filesystem::file_size(folder / SnapName(c.expected)), 100u) << c.name;
        }
        EXPECT_EQ(s.clipboard.calls, 0) << c.name;
    }
}

TEST(Snapshot, ThePngIsTheScreenImageWithoutCursorOrFrameRate) {
    CapEnableScope cap(true);
    SnapshotRig s;
    s.DrawWithCursorAndFrameRate();
    s.rig.window->TakeSnapshot();
    int32_t w = 0;
    int32_t h = 0;
    const auto pixels = testsupport::DecodePngFile(s.userData / "Snap000.png", w, h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    // Mismatches are counted, since a check for each of the 921600 pixels could flood the log with
    // failures.
    int mismatches = 0;
    for (int32_t y = 0; y < 720; ++y) {
        for (int32_t x = 0; x < 1280; ++x) {
            // Decoded pixels are 0xRRGGBB, so the alpha byte of the expected colour is masked off.
            if (pixels[static_cast<size_t>(y) * w + x] != (ScreenColor(x, y) & 0xFFFFFFu)) {
                ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The same two points at which DrawWithCursorAndFrameRate saw the cursor and the text on the
    // device.
    EXPECT_EQ(pixels[310 * 1280 + 210], 0xFF0000u) << "red in place, no cursor";
    EXPECT_EQ(pixels[10 * 1280 + 1200], 0x00FF00u) << "no frame-rate text";
    EXPECT_EQ(s.clipboard.calls, 0);
    // The pictures are kept for viewing only if the variable names a folder; an unset or empty one
    // skips this.
    if (const char* folder = std::getenv("LUMIVANE_FRAME_DIR"); folder && *folder) {
        std::filesystem::copy_file(s.userData / "Snap000.png",
                                   std::filesystem::path(folder) / "snapshot_screen.png",
                                   std::filesystem::copy_options::overwrite_existing);
        testsupport::SaveFramePngIfAsked(s.rig.Frame(), "snapshot_presented");
    }

    // The screen dump shares the picture.
    const auto dump = s.userData.GameFolder() / "dump.png";
    ASSERT_TRUE(s.rig.window->DumpScreen(dump.string()));
    // Compared byte for byte, so the dump and the snapshot must agree in encoding as well as in
    // pixels.
    EXPECT_EQ(testsupport::TempDir::ReadFile(dump.string()),
              testsupport::TempDir::ReadFile((s.userData / "Snap000.png").string()));
    // The parent folder does not exist, and the dump must report failure instead of creating it.
    EXPECT_FALSE(s.rig.window->DumpScreen((s.userData / "missing" / "dump.png").string()));
}

TEST(Snapshot, TheMovieStateTakesTheLastPresentedFrameBelowTheLetterbox) {
    CapEnableScope cap(true);
    RigOptions options;
    // The back buffer's 800 rows are a 40-row bar, 720 rows of picture and another 40-row bar.
    options.windowMode = 1;
    options.letterboxOffset = 40;
    options.backBufferHeight = 800;
    SnapshotRig s(options);
    s.rig.window->SetState(kScreenMovie);
    // A presented movie frame: rows and columns coded, the bars black.
    platform::PixelBuffer frame;
    frame.Allocate(1280, 800);
    // Rows are coded from the picture's top, so buffer row 40 holds code 0 and should become row 0
    // of the PNG.
    for (int32_t y = 40; y < 760; ++y) {
        for (int32_t x = 0; x < 1280; ++x) {
            frame.Row(y)[x] = 0xFF000000u | static_cast<uint32_t>((y - 40) & 0xFF) << 16 |
                              static_cast<uint32_t>(x & 0xFF) << 8 | 0x80u;
        }
    }
    // Goes straight to the presenter, past the window's own drawing, so these colours can reach
    // the PNG only from the last presented frame.
    s.rig.presenter.Submit(frame);
    s.rig.window->TakeSnapshot();
    int32_t w = 0;
    int32_t h = 0;
    const auto pixels = testsupport::DecodePngFile(s.userData / "Snap000.png", w, h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    // First and last rows and columns, plus points between them. At x = 640, y = 300 the low bytes
    // are 0x80 and 0x2C, so 0x2C8080 is expected. The constant blue of 0x80 keeps a black bar from
    // matching, even at (0, 0).
    for (int32_t y : {0, 1, 300, 719}) {
        for (int32_t x : {0, 7, 640, 1279}) {
            const uint32_t expected = static_cast<uint32_t>(y & 0xFF) << 16 |
                                      static_cast<uint32_t>(x & 0xFF) << 8 | 0x80u;
            EXPECT_EQ(pixels[static_cast<size_t>(y) * w + x], expected) << x << "," << y;
        }
    }
    testsupport::SaveFramePngIfAsked(frame, "snapshot_movie_frame", 40);
}

TEST(Snapshot, WithoutCapEnableTheClipboardHoldsTheBitmap) {
    CapEnableScope cap(false);
    SnapshotRig s;
    s.DrawWithCursorAndFrameRate();
    s.rig.window->TakeSnapshot();
    EXPECT_TRUE(Entries(s.userData.GameFolder()).empty()) << "nothing written to disk";
    ASSERT_EQ(s.clipboard.calls, 1);
    const std::vector<uint8_t>& dib = s.clipboard.bitmap;
    // A 40-byte header and 2764800 bytes of pixels. The clipboard bitmap has no 14-byte file
    // header, so the pixels start at offset 40.
    ASSERT_EQ(dib.size(), 2764840u);
    platform::BitmapInfoHeader header;
    std::memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.width, 1280);
    // A positive height marks the rows as bottom-up.
    EXPECT_EQ(header.height, 720);
    EXPECT_EQ(header.planes, 1);
    EXPECT_EQ(header.bitCount, 24);
    EXPECT_EQ(header.compression, 0u);
    EXPECT_EQ(header.sizeImage, 2764800u);
    EXPECT_EQ(header.xPelsPerMeter, 0);
    EXPECT_EQ(header.yPelsPerMeter, 0);
    EXPECT_EQ(header.clrUsed, 0u);
    EXPECT_EQ(header.clrImportant, 0u);
    // Bottom-up rows of B, G, R: the first row is the screen's row 719.
    auto pixel = [&](int32_t x, int32_t row) {
        // 1280 pixels of three bytes make 3840 bytes a row, a multiple of four, so no padding
        // comes between rows.
        const uint8_t* p = dib.data() + 40 + static_cast<size_t>(row) * 3840 + x * 3;
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    };
    int mismatches = 0;
    for (int32_t row = 0; row < 720; ++row) {
        for (int32_t x = 0; x < 1280; ++x) {
            if (pixel(x, row) != (ScreenColor(x, 719 - row) & 0xFFFFFFu)) {
                ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The diagonal leaves the screen at (719, 719), which is stored row 0.
    EXPECT_EQ(pixel(719, 0), 0xFFFFFFu) << "the diagonal's end at row 719";
    // Screen row 310 is stored row 719 - 310 = 409.
    EXPECT_EQ(pixel(210, 719 - 310), 0xFF0000u) << "no cursor";

    // A refused bitmap is reported on the debug output only.
    platform::DebugCapture debug;
    s.clipboard.fail = true;
    s.rig.window->TakeSnapshot();
    EXPECT_EQ(debug.Text(), "SetClipboardData Error\n");
    EXPECT_TRUE(Entries(s.userData.GameFolder()).empty());
}

TEST(Snapshot, HotKeysTakeSnapshotsOnlyWhileActiveAndNotMinimised) {
    // Stands in for the platform window, so a case can choose the minimised state without a real
    // window.
    class Shell final : public GameWindowShell {
    public:
        void EndModalLoop(int) override {}
        bool IsMinimized() const override { return minimized; }
        bool minimized = false;
    };
    struct Case {
        int32_t id;
        bool active;
        bool minimized;
        int calls;
    };
    const Case cases[] = {
        {kHotKeySnapshot, true, false, 1},
        {kHotKeySnapshotAlt, true, false, 1},
        {kHotKeySnapshot, false, false, 0},
        {kHotKeySnapshotAlt, true, true, 0},
    };
    CapEnableScope cap(false);
    for (const Case& c : cases) {
        SnapshotRig s;
        AppInfo info;
        // The AppInfo is local to one pass of the loop, so the previous pointer must be put back
        // before the pass ends.
        AppInfo* previous = GetAppInfo();
        SetAppInfo(&info);
        info.active.store(c.active);
        Shell shell;
        shell.minimized = c.minimized;
        s.rig.window->SetWindowShell(&shell);
        intptr_t result = 0;
        EXPECT_EQ(
            s.rig.window->OnWndMsg(platform::kWmHotKey, static_cast<uintptr_t>(c.id), 0, result),
            c.calls == 1);
        EXPECT_EQ(s.clipboard.calls, c.calls) << c.id << c.active << c.minimized;
        SetAppInfo(previous);
    }
}

}  // namespace
