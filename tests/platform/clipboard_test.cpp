/*
 * Checks how a device-independent bitmap becomes a BMP file and how that file reaches other
 * programs through the clipboard. The helpers build bitmaps byte by byte, and a case table runs
 * them through BmpFileFromDib, including blocks it must refuse. Two short tests then use an
 * in-memory clipboard and an X11 one with no display. The last test plays a second X client: it
 * reads the selection back and compares it with BmpFileFromDib's own output, so it relies on the
 * table test for the format.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/byte_helpers.h"
#include "support/memory_clipboard.h"
#include "support/selection_reader.h"

// Last: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A bitmap information header: size, width, height, planes, bits,
// compression, image size, then zeros up to `headerSize`; `tail` bytes follow.
std::vector<uint8_t> Dib(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits,
                         uint32_t compression, uint32_t colours, size_t tail) {
    // At least 40 bytes are allocated even for a 12-byte header, because the writes below reach
    // offset 35.
    std::vector<uint8_t> dib(std::max<uint32_t>(headerSize, 40) + tail);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Low byte first, as bitmap fields are little-endian.
            dib[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    put32(0, headerSize);
    put32(4, static_cast<uint32_t>(width));
    put32(8, static_cast<uint32_t>(height));
    dib[12] = 1;
    dib[14] = static_cast<uint8_t>(bits);
    put32(16, compression);
    put32(32, colours);
    // The position-dependent pattern lets a byte comparison notice shifted or dropped pixel data,
    // which zeros would hide.
    for (size_t i = std::max<uint32_t>(headerSize, 40); i < dib.size(); ++i) {
        dib[i] = static_cast<uint8_t>(i * 7);
    }
    return dib;
}

// Shortens the block but leaves its header alone, so the header can claim 200 bytes where only 100
// exist.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// The screen picture as the snapshot puts it on the clipboard.
std::vector<uint8_t> ScreenDib() {
    // A row is 1280 * 3 = 3840 bytes, already a multiple of 4, so no row padding is needed.
    return Dib(40, 1280, 720, 24, 0, 0, 1280 * 720 * 3);
}

uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
    return testsupport::Read32(b.data() + at);
}

}  // namespace

TEST(BmpFileFromDib, FileHeaderBeforeTheBitmap) {
    struct Case {
        const char* name;
        std::vector<uint8_t> dib;
        uint32_t offset;  // 0: not a bitmap
    };
    // The offset is 14 for the file header, plus the bitmap header, plus any masks or palette
    // outside it: 14 + 40 + 12 = 66 with masks, 14 + 40 + 16 * 4 = 118 with 16 colours. A colour
    // count of 0 at 8 bits means 256 entries, so a 1000-byte tail cannot hold the 1024-byte
    // palette.
    const Case cases[] = {
        {"the 24-bit screen", ScreenDib(), 54},
        {"masks after the short header", Dib(40, 4, 4, 32, 3, 0, 12 + 64), 66},
        {"masks inside a longer header", Dib(108, 4, 4, 32, 3, 0, 64), 122},
        {"8 bits, full palette", Dib(40, 4, 4, 8, 0, 0, 1024 + 16), 1078},
        {"8 bits, 16 colours used", Dib(40, 4, 4, 8, 0, 16, 64 + 16), 118},
        {"palette beyond the end", Dib(40, 4, 4, 8, 0, 0, 1000), 0},
        {"masks beyond the end", Dib(40, 1, 1, 32, 3, 0, 8), 0},
        {"core header", Dib(12, 4, 4, 24, 0, 0, 48), 0},
        {"header longer than the block", Cut(Dib(200, 4, 4, 24, 0, 0, 0), 100), 0},
        {"shorter than a header", std::vector<uint8_t>(39, 40), 0},
    };
    for (const Case& c : cases) {
        // Starts non-empty to prove that a refusal clears the output and a success replaces it.
        std::vector<uint8_t> file = {1, 2, 3};
        bool ok = platform::BmpFileFromDib(c.dib.data(), c.dib.size(), file);
        ASSERT_EQ(ok, c.offset != 0) << c.name;
        if (!ok) {
            EXPECT_TRUE(file.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(file.size(), c.dib.size() + 14) << c.name;
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(At32(file, 2), file.size()) << c.name;
        EXPECT_EQ(At32(file, 6), 0u) << c.name;
        EXPECT_EQ(At32(file, 10), c.offset) << c.name;
        EXPECT_EQ(std::memcmp(file.data() + 14, c.dib.data(), c.dib.size()), 0) << c.name;
    }
    EXPECT_EQ(ScreenDib().size(), 2764840u);
}

TEST(Clipboard, MemoryClipboardKeepsTheLastBitmapOrRefuses) {
    testsupport::MemoryClipboard memory;
    platform::Clipboard& clipboard = memory;
    std::vector<uint8_t> dib = Dib(40, 2, 2, 24, 0, 0, 16);
    EXPECT_TRUE(clipboard.SetBitmap(dib.data(), dib.size()));
    EXPECT_EQ(memory.bitmap, dib);
    memory.fail = true;
    // The refused call still counts in `calls`, but must leave the stored bitmap untouched.
    EXPECT_FALSE(clipboard.SetBitmap(dib.data(), 3));
    EXPECT_EQ(memory.bitmap, dib);
    EXPECT_EQ(memory.calls, 2);
}

TEST(Clipboard, WithoutADisplayNothingIsPlaced) {
    platform::X11Clipboard clipboard(":987");
    EXPECT_FALSE(clipboard.IsConnected());
    std::vector<uint8_t> dib = ScreenDib();
    EXPECT_FALSE(clipboard.SetBitmap(dib.data(), dib.size()));
}

namespace {}  // namespace

// Needs an X server (the display step runs it under Xvfb).
TEST(ClipboardDisplay, OtherClientsReceiveTheBitmapAsBmp) {
    using testsupport::SelectionReader;
    // Only an unset variable skips the test; a display that is named but cannot be opened fails
    // it.
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Atom clipboardAtom = XInternAtom(display, "CLIPBOARD", False);
    std::vector<uint8_t> dib = ScreenDib();
    std::vector<uint8_t> expected;
    ASSERT_TRUE(platform::BmpFileFromDib(dib.data(), dib.size(), expected));
    {
        // Both objects live in this block, so they are gone before the final ownership check and
        // before the display closes.
        SelectionReader reader(display);
        platform::X11Clipboard clipboard;
        ASSERT_TRUE(clipboard.IsConnected());
        ASSERT_TRUE(clipboard.SetBitmap(dib.data(), dib.size()));

        Atom type = None;
        bool refused = false;
        std::vector<uint8_t> targets = reader.Read("TARGETS", type, refused);
        ASSERT_FALSE(refused);
        EXPECT_EQ(type, XA_ATOM);
        // Xlib hands out 32-bit property items as longs, so each atom takes sizeof(Atom) bytes, 8
        // on 64-bit Linux.
        ASSERT_EQ(targets.size(), 2 * sizeof(Atom));
        Atom offered[2];
        std::memcpy(offered, targets.data(), sizeof offered);
        EXPECT_EQ(offered[0], XInternAtom(display, "TARGETS", False));
        EXPECT_EQ(offered[1], XInternAtom(display, "image/bmp", False));

        std::vector<uint8_t> bmp = reader.Read("image/bmp", type, refused);
        ASSERT_FALSE(refused);
        EXPECT_EQ(type, XInternAtom(display, "image/bmp", False));
        // 2764840 bytes of bitmap plus the 14-byte file header.
        ASSERT_EQ(bmp.size(), 2764854u);
        EXPECT_TRUE(bmp == expected);

        // A target not listed in TARGETS must be refused; only the flag matters here.
        reader.Read("UTF8_STRING", type, refused);
        EXPECT_TRUE(refused);

        // A second picture replaces the first.
        std::vector<uint8_t> small = Dib(40, 2, 2, 24, 0, 0, 16);
        ASSERT_TRUE(clipboard.SetBitmap(small.data(), small.size()));
        bmp = reader.Read("image/bmp", type, refused);
        // Rows of 6 bytes pad to 8, so the file is 40 + 16 + 14 = 70 bytes.
        EXPECT_EQ(bmp.size(), small.size() + 14);
        EXPECT_NE(XGetSelectionOwner(display, clipboardAtom), static_cast<Window>(None));
    }
    // Destroyed: the selection is given up.
    XSync(display, False);
    EXPECT_EQ(XGetSelectionOwner(display, clipboardAtom), static_cast<Window>(None));
    XCloseDisplay(display);
}
