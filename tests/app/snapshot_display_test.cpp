// The snapshot on the desktop's clipboard: under an X server another client
// receives "image/bmp" that decodes to the composed screen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/frame_rig.h"
#include "app/game_window.h"
#include "engine/globals.h"
#include "platform/clipboard.h"
#include "ui/std_panel.h"

// Last: Xlib's macros.
#include "support/selection_reader.h"

namespace {

// Red and green carry the low bytes of x and y, and blue changes every 16 steps of x + y.
// Color(300, 100) is 0xFF2C6419, while Color(44, 100) has the same red and green but blue 0x09, so
// columns 256 apart still differ.
uint32_t Color(int32_t x, int32_t y) {
    return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 |
           static_cast<uint32_t>(y & 0xFF) << 8 | static_cast<uint32_t>((x + y) >> 4 & 0xFF);
}

// The fields at offsets 2 and 10 need not be aligned, so the bytes are copied out. The caller
// makes sure that four bytes exist at `at`.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Needs an X server (the display step runs it under Xvfb).
TEST(SnapshotDisplay, OtherClientsReceiveTheScreenAsBmp) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const bool capEnable = GetEngineGlobals().capEnable.load();
    // With capEnable off the snapshot goes to the clipboard instead of a numbered file. The old
    // value is put back at the end.
    GetEngineGlobals().capEnable.store(false);
    frametest::FrameRig rig;
    auto picture = frametest::MakePicture(1280, 720, Color);
    rig.root.ShowPicture(picture.get());
    rig.window->SetState(kScreenMenu);
    rig.window->DrawFull();

    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    {
        // The reader uses the display, so the inner block ends its life before XCloseDisplay.
        testsupport::SelectionReader reader(display);
        platform::X11Clipboard clipboard;
        ASSERT_TRUE(clipboard.IsConnected());
        rig.window->SetClipboard(&clipboard);
        rig.window->TakeSnapshot();

        Atom type = None;
        bool refused = false;
        const std::vector<uint8_t> bmp = reader.Read("image/bmp", type, refused);
        ASSERT_FALSE(refused);
        // 14 bytes of file header, 40 of bitmap header and 1280 * 3 * 720 = 2764800 of pixels.
        // Rows of 3840 bytes are already a multiple of four and need no padding.
        ASSERT_EQ(bmp.size(), 2764854u);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(Read32(bmp, 2), 2764854u);
        EXPECT_EQ(Read32(bmp, 10), 54u);
        int mismatches = 0;
        for (int32_t row = 0; row < 720; ++row) {
            for (int32_t x = 0; x < 1280; ++x) {
                const uint8_t* p = bmp.data() + 54 + static_cast<size_t>(row) * 3840 + x * 3;
                const uint32_t got = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
                // Rows are stored bottom-up, so row 0 is compared with y = 719.
                if (got != (Color(x, 719 - row) & 0xFFFFFFu)) {
                    ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The clipboard is destroyed at the end of this block while the window lives on, so the
        // window must let go of it first.
        rig.window->SetClipboard(nullptr);
    }
    XCloseDisplay(display);
    GetEngineGlobals().capEnable.store(capEnable);
}

}  // namespace
