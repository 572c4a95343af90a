// The whole program in-process on SDL's X11 driver (the display step runs
// these under Xvfb on a 1280x1024 screen): the renderer's read-back shows
// the stand-in screen with the cursor, windowed and letterboxed full screen;
// Print Screen writes the screen as "Snap000.png" with "CapEnable" on, and
// puts it on the desktop's clipboard, where another client reads it, with
// "CapEnable" off.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_window.h"
#include "app/system_window_host.h"
#include "engine/globals.h"
#include "harness/program_run.h"
#include "menus/stand_in_screen.h"
#include "picture_files.h"
#include "platform/sdl_presenter.h"
#include "support/png_file.h"

// Last: Xlib's macros.
#include <SDL_syswm.h>

#include "support/selection_reader.h"

namespace {

using testsupport::FrameRecord;
using testsupport::ProgramRun;
using testsupport::RunActions;

constexpr int32_t kWidth = CGameWnd::kScreenWidth;
constexpr int32_t kHeight = CGameWnd::kScreenHeight;
constexpr int32_t kCell = CGameWnd::kCursorCell;
// Where the cursor goes on the stand-in screen: on the picture, away from
// the button, so nothing hovers.
constexpr int32_t kCursorX = 200;
constexpr int32_t kCursorY = 150;
using testsupport::OnStandInScreen;
constexpr int32_t kButtonCentreX = testsupport::kStandInButtonCentreX;
constexpr int32_t kButtonCentreY = testsupport::kStandInButtonCentreY;

constexpr const char* kWindowed = "[Game]\nWindowMode=ON\nFPSMode=30FPS\n";
constexpr const char* kFullScreen = "[Game]\nWindowMode=OFF\nFPSMode=30FPS\n";

bool UnderX11() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    return driver && std::string_view(driver) == "x11" && display && *display;
}

#define SKIP_WITHOUT_X11()                                                         \
    if (!UnderX11()) {                                                             \
        GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11 and an X display (the display " \
                        "step of scripts/test runs it under xvfb-run)";            \
    }

// Xvfb runs no window manager, and a full-screen request
// (_NET_WM_STATE_FULLSCREEN) is the window manager's to carry out: SDL then
// takes its window as full screen while the X server keeps it at its
// windowed place and size, so the renderer draws a 1280x1024 output into a
// 1280x720 window. Does what a window manager would: moves the X window to
// the place and size SDL gave it. Window thread (it uses SDL's connection).
void ActAsWindowManager(SystemWindowHost& host) {
    SDL_Window* window = host.Window().Native();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    XWindowAttributes now;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &now) ||
        (now.x == x && now.y == y && now.width == w && now.height == h)) {
        return;
    }
    XMoveResizeWindow(info.info.x11.display, info.info.x11.window, x, y, static_cast<unsigned>(w),
                      static_cast<unsigned>(h));
    XSync(info.info.x11.display, False);
}

// What the script saw of the window.
struct Seen {
    CGameWnd* window = nullptr;
    int32_t top = 0;  // the picture's row in the back buffer (letterbox)
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t cursorType = -1;
    int32_t windowMode = -1;
};

// The script of every run here: once the stand-in screen shows, the window
// gets the place and size a window manager would give it, and the pointer
// goes to the cursor's place (the real one, warped by the window, and an
// injected motion to the same place, so whichever comes last agrees); once
// the cursor is drawn there, `atCursor` runs, and then the click on the
// button ends the run.
void ScriptAtCursor(ProgramRun& run, Seen& seen, std::function<void(RunActions&)> atCursor,
                    std::function<void(RunActions&)> afterward = {}) {
    run.Then(OnStandInScreen, [&seen](RunActions& act) {
        seen.window = &act.Window();
        seen.windowMode = GetDisplayModeGlobals().windowMode.load();
        // Letterboxed (mode 1) the picture sits below the bar.
        seen.top = seen.windowMode == 1 ? GetEngineGlobals().letterboxOffset : 0;
        const int32_t y = kCursorY + seen.top;
        act.OnWindowThread([y](SystemWindowHost& host) {
            ActAsWindowManager(host);
            SDL_WarpMouseInWindow(host.Window().Native(), kCursorX, y);
        });
        act.MouseMove(kCursorX, y);
    });
    run.Then(
        [&seen](const FrameRecord& frame) {
            int32_t x = 0;
            int32_t y = 0;
            seen.window->CursorDrawnPos(x, y);
            return OnStandInScreen(frame) && x == kCursorX && y == kCursorY;
        },
        [&seen, atCursor](RunActions& act) {
            act.Window().CursorDrawnPos(seen.cursorX, seen.cursorY);
            seen.cursorType = act.Window().CursorType();
            atCursor(act);
        });
    if (afterward) {
        run.Then([](const FrameRecord&) { return true; }, afterward);
    }
    // The click (move, frame, down, frame, up) in back-buffer coordinates,
    // below the bar when letterboxed.
    const auto always = [](const FrameRecord&) { return true; };
    run.Then(always, [&seen](RunActions& act) {
        act.MouseMove(kButtonCentreX, kButtonCentreY + seen.top);
    });
    run.Then(always, [&seen](RunActions& act) {
        act.MouseButton(kButtonCentreX, kButtonCentreY + seen.top, true);
    });
    run.Then(always, [&seen](RunActions& act) {
        act.MouseButton(kButtonCentreX, kButtonCentreY + seen.top, false);
    });
}

// The cursor's cells as the sample draws them (0xAARRGGBB), 8 x 32 by 32.
std::vector<uint32_t> CursorPicture(ProgramRun& run, int32_t& width) {
    int32_t height = 0;
    std::vector<uint32_t> cells = testsupport::DecodePngFile(
        run.Folder().Path() / "Game_Pak" / "Cursor.png", width, height, true);
    EXPECT_EQ(width, CGameWnd::kCursorCells * kCell);
    EXPECT_EQ(height, kCell);
    return cells;
}

std::vector<uint32_t> DumpPixels(const ProgramRun& run, size_t index) {
    EXPECT_GT(run.ScreenDumps().size(), index);
    if (run.ScreenDumps().size() <= index) {
        return {};
    }
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint32_t> pixels = testsupport::DecodePngFile(run.ScreenDumps()[index], w, h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    return pixels.size() == static_cast<size_t>(kWidth) * kHeight ? pixels
                                                                  : std::vector<uint32_t>{};
}

// The read-back as a PNG in LUMIVANE_FRAME_DIR, when set, whole (with the
// bars), for a person to look at.
void SaveReadBackIfAsked(const platform::PixelBuffer& frame, const std::string& name) {
    const char* folder = std::getenv("LUMIVANE_FRAME_DIR");
    if (!folder || !*folder || frame.width <= 0 || frame.height <= 0) {
        return;
    }
    tools::PngRows png;
    png.width = static_cast<uint32_t>(frame.width);
    png.height = static_cast<uint32_t>(frame.height);
    png.kind = tools::PngKind::kRgb;
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            const uint32_t p = frame.At(x, y);
            png.rows.push_back(static_cast<uint8_t>(p >> 16));
            png.rows.push_back(static_cast<uint8_t>(p >> 8));
            png.rows.push_back(static_cast<uint8_t>(p));
        }
    }
    const tools::Bytes bytes = tools::WritePngRows(png);
    std::ofstream(std::filesystem::path(folder) / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The read-back against the screen dump taken at the same frame: black bars
// above and below the picture, the picture as the dump has it, and in the
// cursor's cell the cursor's opaque pixels over it.
struct ReadBackCheck {
    int nonBlackBars = 0;
    int pictureMismatches = 0;  // outside the cursor's opaque pixels
    int cursorMismatches = 0;   // opaque cursor pixels not drawn as the cursor
    int cursorPixels = 0;       // opaque cursor pixels that differ from the dump
};

ReadBackCheck CompareReadBack(const platform::PixelBuffer& back, int32_t top,
                              const std::vector<uint32_t>& dump,
                              const std::vector<uint32_t>& cursor, int32_t cursorWidth,
                              const Seen& seen) {
    ReadBackCheck check;
    for (int32_t y = 0; y < back.height; ++y) {
        const int32_t row = y - top;
        for (int32_t x = 0; x < back.width; ++x) {
            const uint32_t got = back.At(x, y) & 0xFFFFFFu;
            if (row < 0 || row >= kHeight) {
                check.nonBlackBars += got != 0;
                continue;
            }
            const uint32_t picture = dump[static_cast<size_t>(row) * kWidth + x];
            const int32_t cx = x - seen.cursorX;
            const int32_t cy = row - seen.cursorY;
            uint32_t alpha = 0;
            uint32_t ink = 0;
            if (cx >= 0 && cx < kCell && cy >= 0 && cy < kCell) {
                const uint32_t c =
                    cursor[static_cast<size_t>(cy) * cursorWidth + seen.cursorType * kCell + cx];
                alpha = c >> 24;
                ink = c & 0xFFFFFFu;
            }
            if (alpha == 0xFF) {
                check.cursorMismatches += got != ink;
                check.cursorPixels += ink != picture;
            } else if (alpha == 0) {
                check.pictureMismatches += got != picture;
            }
        }
    }
    return check;
}

// --- The renderer's read-back ----------------------------------------------

// Windowed, the read-back is the 1280x720 picture; full screen on the
// 1280x1024 screen it is letterboxed: 1280x1024 with the picture at row 152
// between black bars.
TEST(ProgramRunDisplay, ReadBackShowsTheStandInScreenWithTheCursor) {
    SKIP_WITHOUT_X11();
    struct Case {
        const char* name;
        const char* settings;
        int32_t windowMode;
        int32_t height;
        int32_t top;
    };
    const Case cases[] = {
        {"windowed", kWindowed, 2, 720, 0},
        {"letterbox", kFullScreen, 1, 1024, 152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun::Options options;
        options.settings = c.settings;
        ProgramRun run(options);
        Seen seen;
        platform::PixelBuffer back;
        ScriptAtCursor(run, seen, [&back, &c](RunActions& act) {
            act.DumpScreen(std::string("display_standin_") + c.name);
            act.OnWindowThread([&back](SystemWindowHost& host) {
                // The frame just made may still wait for the loop's turn.
                if (platform::SdlPresenter* presenter = host.SdlPresenter()) {
                    presenter->PresentPending();
                    back = presenter->ReadPixels();
                }
            });
        });
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.TimedOut());
        ASSERT_EQ(run.StepsDone(), run.StepCount());
        SaveReadBackIfAsked(back, std::string("display_readback_") + c.name);

        EXPECT_EQ(seen.windowMode, c.windowMode);
        EXPECT_EQ(seen.top, c.top);
        ASSERT_EQ(back.width, kWidth);
        ASSERT_EQ(back.height, c.height);
        const std::vector<uint32_t> dump = DumpPixels(run, 0);
        ASSERT_FALSE(dump.empty());
        int32_t cursorWidth = 0;
        const std::vector<uint32_t> cursor = CursorPicture(run, cursorWidth);
        ASSERT_FALSE(cursor.empty());
        ASSERT_GE(seen.cursorType, 0);
        ASSERT_LT(seen.cursorType, CGameWnd::kCursorCells);

        const ReadBackCheck check = CompareReadBack(back, c.top, dump, cursor, cursorWidth, seen);
        EXPECT_EQ(check.nonBlackBars, 0);
        EXPECT_EQ(check.pictureMismatches, 0);
        EXPECT_EQ(check.cursorMismatches, 0);
        // The arrow and its outline: far more than a stray pixel.
        EXPECT_GT(check.cursorPixels, 100);
    }
}

// --- Print Screen ----------------------------------------------------------

// Print Screen pressed and released once the cursor is on the picture; a
// screen dump of the same frame to compare with (the snapshot, like the
// dump, has no cursor). `afterPress` runs in the step after the press.
void ScriptPrintScreen(ProgramRun& run, Seen& seen, std::function<void(RunActions&)> afterPress) {
    ScriptAtCursor(
        run, seen,
        [](RunActions& act) {
            act.DumpScreen("display_before_snapshot");
            act.Key(SDL_SCANCODE_PRINTSCREEN, true);
        },
        [afterPress](RunActions& act) {
            act.Key(SDL_SCANCODE_PRINTSCREEN, false);
            if (afterPress) {
                afterPress(act);
            }
        });
}

TEST(ProgramRunDisplay, PrintScreenWithCapEnableWritesTheScreenAsSnap000) {
    SKIP_WITHOUT_X11();
    ProgramRun::Options options;
    options.settings = std::string(kWindowed) + "[Game Debug]\nCapEnable=ON\n";
    ProgramRun run(options);
    Seen seen;
    ScriptPrintScreen(run, seen, {});
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.TimedOut());
    ASSERT_EQ(run.StepsDone(), run.StepCount());

    const std::filesystem::path snap = run.Folder().User() / "Snap000.png";
    ASSERT_TRUE(std::filesystem::exists(snap));
    EXPECT_FALSE(std::filesystem::exists(run.Folder().User() / "Snap001.png"));
    int32_t w = 0;
    int32_t h = 0;
    const std::vector<uint32_t> pixels = testsupport::DecodePngFile(snap, w, h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    const std::vector<uint32_t> dump = DumpPixels(run, 0);
    ASSERT_FALSE(dump.empty());
    EXPECT_TRUE(pixels == dump) << "the snapshot differs from the screen";
}

uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(ProgramRunDisplay, PrintScreenWithoutCapEnablePutsTheScreenOnTheClipboard) {
    SKIP_WITHOUT_X11();
    ProgramRun::Options options;
    options.settings = std::string(kWindowed) + "[Game Debug]\nCapEnable=OFF\n";
    ProgramRun run(options);
    // The settings only ever turn it on: an earlier run in this process may
    // have left it so.
    GetEngineGlobals().capEnable.store(false);
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<uint8_t> bmp;
    bool refused = true;
    {
        testsupport::SelectionReader reader(display);
        Seen seen;
        // Another client asks while the game runs on (the frame thread waits
        // meanwhile; the clipboard answers from its own thread).
        ScriptPrintScreen(run, seen, [&](RunActions&) {
            Atom type = None;
            bmp = reader.Read("image/bmp", type, refused);
        });
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.TimedOut());
        EXPECT_EQ(run.StepsDone(), run.StepCount());
    }
    XCloseDisplay(display);
    EXPECT_FALSE(std::filesystem::exists(run.Folder().User() / "Snap000.png"));

    ASSERT_FALSE(refused);
    ASSERT_EQ(bmp.size(), 54u + static_cast<size_t>(kWidth) * kHeight * 3);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Read32(bmp, 10), 54u);
    EXPECT_EQ(Read32(bmp, 18), static_cast<uint32_t>(kWidth));
    EXPECT_EQ(Read32(bmp, 22), static_cast<uint32_t>(kHeight));
    const std::vector<uint32_t> dump = DumpPixels(run, 0);
    ASSERT_FALSE(dump.empty());
    // Bottom-up rows of blue, green, red.
    int mismatches = 0;
    for (int32_t row = 0; row < kHeight; ++row) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = bmp.data() + 54 + (static_cast<size_t>(row) * kWidth + x) * 3;
            const uint32_t got = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
            mismatches += got != dump[static_cast<size_t>(kHeight - 1 - row) * kWidth + x];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
