// The frame's drawing on the capture presenter: what each screen state
// composes, the loading animation, the frame-rate text, the cursor, the
// letterbox bars, dirty redraws and movie frames. Set LUMIVANE_FRAME_DIR to
// look at the frames.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_rig.h"
#include "support/frame_png.h"

namespace {

using frametest::FrameRig;
using frametest::MakePicture;
using frametest::RigOptions;

// Smooth bands and a checker, never black.
uint32_t ScenePixel(int32_t x, int32_t y) {
    // Red climbs from 0x20 at the left edge to 0xE0 at x = 1279, and green does the same from top
    // to bottom. The floor of 0x20 keeps a black pixel from passing as scene, and the gradients
    // reveal a picture drawn shifted.
    const uint32_t r = 0x20 + static_cast<uint32_t>(x * 0xC0 / 1279);
    const uint32_t g = 0x20 + static_cast<uint32_t>(y * 0xC0 / 719);
    const uint32_t b = ((x / 40 + y / 40) % 2) ? 0xC0 : 0x30;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Green stays at 0xA0, so this scene holds no black either and a cleared screen can't be taken for
// it.
uint32_t OtherScenePixel(int32_t x, int32_t y) {
    return 0xFF000000u | (static_cast<uint32_t>(y % 200) << 16) | 0x00A000u |
           static_cast<uint32_t>(x % 256);
}

// Loading cell n: a red level of its own, a white frame line on its top row.
uint32_t LoadingPixel(int32_t, int32_t y) {
    // The cell index sets the red level: cell 0 gives 32 and cell 6 gives 224, which still fits in
    // a byte. A picture 336 rows high holds exactly the seven cells of 48 rows that the animation
    // steps through.
    const int32_t cell = y / CGameWnd::kLoadingCellHeight;
    if (y % CGameWnd::kLoadingCellHeight == 0) {
        return 0xFFFFFFFFu;
    }
    return 0xFF000000u | (static_cast<uint32_t>(32 + cell * 32) << 16) | 0x10u;
}

// Cursor cell n: an opaque colour of its own, transparent outside a 24x24
// square in its top-left corner.
uint32_t CursorColour(int32_t cell) {
    // The mask keeps the colour clear of the alpha byte, so callers can compare it directly with a
    // presented pixel or OR in their own alpha.
    return 0x00FFFFFFu & (0x203040u + static_cast<uint32_t>(cell) * 0x1C1008u);
}
uint32_t CursorPixel(int32_t x, int32_t y) {
    const int32_t cell = x / 32;
    if (x % 32 >= 24 || y >= 24) {
        return 0;
    }
    return 0xFF000000u | CursorColour(cell);
}

// The XOR leaves bits set only where the colours differ, and the mask then drops the alpha byte,
// so 0xFF000000 and 0 both count as black.
bool SameRgb(uint32_t a, uint32_t b) {
    return ((a ^ b) & 0x00FFFFFFu) == 0;
}

void Save(const FrameRig& rig, const std::string& name, int32_t top = 0) {
    testsupport::SaveFramePngIfAsked(rig.presenter.LastFrame(), "frame_" + name, top);
}

// Counts presented pixels in [x0, x1) x [y0, y1) that differ from `expected`.
template <class Fn>
int64_t Mismatches(const FrameRig& rig, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t dy,
                   Fn expected) {
    const platform::PixelBuffer& frame = rig.Frame();
    int64_t bad = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            // Only the frame lookup is shifted by dy; `expected` still gets scene coordinates.
            // With a 152-row bar on top, scene row 0 is compared with frame row 152.
            bad += SameRgb(frame.At(x, y + dy), expected(x, y)) ? 0 : 1;
        }
    }
    return bad;
}

// The loading state entered with a loading picture of w x h, no cursor.
void StartLoading(FrameRig& rig, int32_t w, int32_t h) {
    // Type -1 hides the cursor, so that its pixels can't disturb the exact colour checks on the
    // loading cell.
    rig.window->SetCursorType(-1);
    rig.window->SetLoadingPicture(MakePicture(w, h, LoadingPixel));
    rig.window->SetState(kScreenLoading);
    rig.window->ResetLoadingAnimation();
}

// Seeds three distinct sources, the panel tree, the transition and the old contents of the screen
// image, so that the single presented frame tells which of them a state draws from.
TEST(FrameDraw, CompositionOfEachState) {
    struct Case {
        int32_t state;
        const char* shows;  // "scene", "kept", "black" or "old" (the transition's)
    };
    const Case cases[] = {
        {kScreenStopped, "kept"}, {kScreenBlank, "kept"},     {kScreenMenu, "scene"},
        {kScreenPlay, "scene"},   {kScreenMovie, "kept"},     {kScreenLoading, "black"},
        {kScreenBusy, "kept"},    {kScreenTransition, "old"},
    };
    auto scene = MakePicture(1280, 720, ScenePixel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FrameRig rig;
        rig.root.ShowPicture(scene.get());
        // The transition is started for every state, not just kScreenTransition, so the other rows
        // also prove that a pending transition stays out of their picture.
        rig.StartTransition(0);
        rig.window->SetCursorType(-1);
        // What the screen image held before: the other scene.
        JnBaseImage* screen = rig.window->ScreenImage();
        // Written straight into the screen image, behind the panel tree's back. A state that
        // composes nothing must present exactly these pixels, while the loading state must clear
        // them to black.
        for (int32_t y = 0; y < 720; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(screen->RowAt(y));
            for (int32_t x = 0; x < 1280; ++x) {
                row[x] = OtherScenePixel(x, y);
            }
        }
        rig.window->SetState(c.state);
        // Raises the flag by hand so that the check after DrawFull sees it being cleared by the
        // draw, not merely unset from the start.
        rig.window->SetFullRedraw(true);
        rig.window->DrawFull();
        EXPECT_FALSE(rig.window->FullRedraw());
        ASSERT_EQ(rig.presenter.FrameCount(), 1u);
        const std::string shows = c.shows;
        int64_t bad = 0;
        if (shows == "scene") {
            bad = Mismatches(rig, 0, 0, 1280, 720, 0, ScenePixel);
        } else if (shows == "kept") {
            bad = Mismatches(rig, 0, 0, 1280, 720, 0, OtherScenePixel);
        } else if (shows == "black") {
            bad = Mismatches(rig, 0, 0, 1280, 720, 0, [](int32_t, int32_t) { return 0u; });
        } else {
            bad = Mismatches(rig, 0, 0, 1280, 720, 0,
                             [](int32_t, int32_t) { return FrameRig::kTransitionOld; });
        }
        EXPECT_EQ(bad, 0);
        Save(rig, "state" + std::to_string(c.state));
    }
}

// With hooks installed, the full draw and the dirty draw each call their hook once, whatever the
// state. Four states with two draws each make the eight calls counted at the end.
TEST(FrameDraw, TheDrawHookReplacesTheComposition) {
    struct Painter {
        int calls = 0;
        void Paint(JnBaseImage* image, int zero) {
            EXPECT_EQ(zero, 0);
            ++calls;
            // FillRect takes inclusive corners, hence 1279 and 719 for a whole 1280 x 720 image.
            // JnRect excludes its right and bottom edges, so the dirty hook pairs a fill of 10 to
            // 19 with a rectangle of 10 to 20.
            image->FillRect(0, 0, 1279, 719, 0xFF3060C0u);
        }
        void PaintDirty(JnBaseImage* image, int zero, JnRectSet* dirty) {
            EXPECT_EQ(zero, 0);
            ++calls;
            image->FillRect(10, 10, 19, 19, 0xFFC06030u);
            dirty->Add(JnRect{10, 10, 20, 20});
        }
    } painter;
    for (int32_t state : {kScreenBlank, kScreenPlay, kScreenLoading, kScreenTransition}) {
        SCOPED_TRACE(state);
        FrameRig rig;
        rig.window->SetCursorType(-1);
        // The hooks hold a pointer to `painter`, which is declared outside the loop so that it
        // outlives each rig's window.
        rig.window->SetDrawHook(
            new JnCBFunc2<Painter, void, JnBaseImage*, int>(&painter, &Painter::Paint));
        rig.window->SetDirtyDrawHook(new JnCBFunc3<Painter, void, JnBaseImage*, int, JnRectSet*>(
            &painter, &Painter::PaintDirty));
        rig.StartTransition(0);
        rig.window->SetState(state);
        rig.window->DrawFull();
        EXPECT_EQ(rig.Pixel(640, 360), 0x3060C0u);
        rig.window->DrawDirty(1);
        // (15, 15) lies in the rectangle the dirty hook reported and must show its new colour;
        // (25, 25) lies outside and must keep what the full draw left.
        EXPECT_EQ(rig.Pixel(15, 15), 0xC06030u);
        EXPECT_EQ(rig.Pixel(25, 25), 0x3060C0u);
        // Neither the tree nor the transition drew.
        EXPECT_TRUE(rig.log.empty());
        // The transition was started above, so a progress still at -1 shows that no draw stepped
        // it.
        EXPECT_EQ(rig.window->Transition().LastProgress(), -1);
    }
    EXPECT_EQ(painter.calls, 8);
}

TEST(FrameDraw, AWindowTransitionRunsToItsEndAndWakesTheGameThread) {
    FrameRig rig;
    frametest::FakeGameThread thread;
    rig.window->SetGameThread(&thread);
    rig.window->SetCursorType(-1);
    rig.StartTransition(1);  // crossfade, ratio 8 x progress, ends at 16
    rig.window->SetState(kScreenTransition);
    // Cleared here so that the final check can tie the raised flag to the end of the transition.
    rig.window->SetInterruptFlag(false);
    rig.window->DrawFull();
    EXPECT_EQ(rig.Pixel(100, 100), FrameRig::kTransitionOld & 0xFFFFFFu);
    // Update brings the transition to progress 8, a ratio of 8 x 8 = 64, halfway to the 8 x 16 =
    // 128 reached at the end. The pixel must therefore match neither the old nor the new colour.
    rig.window->Update(8);
    rig.window->DrawDirty(8);
    const uint32_t half = rig.Pixel(100, 100);
    EXPECT_NE(half, FrameRig::kTransitionOld & 0xFFFFFFu);
    EXPECT_NE(half, FrameRig::kTransitionNew & 0xFFFFFFu);
    Save(rig, "transition_half");
    rig.window->Update(8);
    rig.window->DrawDirty(8);
    EXPECT_EQ(rig.Pixel(100, 100), FrameRig::kTransitionNew & 0xFFFFFFu);
    EXPECT_EQ(rig.window->Transition().Kind(), -1);
    // The draw that shows the final picture ends the transition but does not wake the game thread.
    // The request, and the interrupt flag with it, come from the next Update.
    EXPECT_TRUE(thread.requests.empty());
    rig.window->Update(1);
    EXPECT_EQ(thread.requests, (std::vector<int32_t>{0}));
    EXPECT_TRUE(rig.window->InterruptFlag());
}

TEST(FrameDraw, LoadingAnimation) {
    FrameRig rig;
    StartLoading(rig, 288, 336);
    rig.window->DrawFull();
    // The cell is drawn with its corner at (976, 656). The probe sits 20 rows down, clear of the
    // white line on the cell's top row, where the red level identifies the cell.
    const int32_t px = 976 + 100;
    const int32_t py = 656 + 20;
    std::vector<int32_t> cells;  // the cell of each visible change
    int32_t firstVisible = 0;
    // The animation first shows on frame 61, and nine more cell changes follow four frames apart:
    // 61 + 36 = 97 frames, giving ten entries in `cells`.
    for (int32_t frame = 1; frame <= 61 + 4 * 9; ++frame) {
        const int32_t levelBefore = rig.window->LoadingLevel();
        const int32_t cellBefore = rig.window->LoadingCell();
        rig.window->DrawDirty(1);
        // Frames without new pulses never move the animation.
        rig.window->DrawDirty(0);
        const int32_t level = rig.window->LoadingLevel();
        const int32_t cell = rig.window->LoadingCell();
        ASSERT_GE(cell, 0);
        ASSERT_LT(cell, 7);
        if (level == 0) {
            ASSERT_EQ(rig.Pixel(px, py), 0u) << frame;
            continue;
        }
        if (firstVisible == 0) {
            firstVisible = frame;
            EXPECT_EQ(level, 1);
        } else {
            // The fade rises one level per frame and stops at 32, independently of the cell
            // changes.
            EXPECT_EQ(level, std::min(32, levelBefore + 1));
        }
        if (firstVisible == frame || cell != cellBefore) {
            cells.push_back(cell);
            // Four units of opacity per level, with 128 as full. On frame 65 the level is 5 and
            // the cell is 1, so opacity is 20 and the expected red is 64 * 20 / 128 = 10. The
            // tolerance of 1 allows for rounding in the blend.
            const int32_t opacity = level == 32 ? 128 : 4 * level;
            const uint32_t red = (rig.Pixel(px, py) >> 16) & 0xFF;
            const int32_t full = 32 + cell * 32;
            EXPECT_NEAR(static_cast<int32_t>(red), full * opacity / 128, 1) << frame;
            if (opacity == 128) {
                // Level 32 is reached on frame 92, so this exact comparison first runs at the cell
                // change on frame 93.
                EXPECT_EQ(rig.Pixel(px, py), LoadingPixel(0, cell * 48 + 20) & 0xFFFFFFu);
            }
            // Only the cell's rectangle shows.
            EXPECT_EQ(rig.Pixel(975, py), 0u);
            EXPECT_EQ(rig.Pixel(px, 655), 0u);
            if (cell == 3) {
                Save(rig, "loading_cell3");
            }
        }
    }
    EXPECT_EQ(firstVisible, 61);
    // A new cell every fourth frame, 0 to 6 and round again.
    EXPECT_EQ(cells, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 0, 1, 2}));
}

TEST(FrameDraw, LoadingCellStaysInRangeWhenDrawsAreSkipped) {
    FrameRig rig;
    StartLoading(rig, 288, 336);
    // Frame 61 shows cell 0 and each further group of four frames adds one, so 61 + 24 draws stop
    // just as cell 6, the last one, appears.
    for (int i = 0; i < 61 + 4 * 6; ++i) {
        rig.window->DrawDirty(1);
    }
    ASSERT_EQ(rig.window->LoadingCell(), 6);
    // A draw lock held elsewhere skips the next frames' draws; the cell still
    // moves and wraps.
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    // The lock has to be held by another thread: JnMutex is recursive, so a lock taken on the
    // test's own thread would let the draws through.
    std::thread holder([&] {
        rig.window->DrawLock.Lock();
        held = true;
        while (!release) {
            std::this_thread::yield();
        }
        rig.window->DrawLock.Unlock();
    });
    while (!held) {
        std::this_thread::yield();
    }
    const uint64_t presented = rig.presenter.FrameCount();
    for (int i = 0; i < 4; ++i) {
        rig.window->DrawDirty(1);
    }
    // These checks don't abort the test. An ASSERT failing here would return while `holder` is
    // still joinable, and destroying a joinable std::thread terminates the process.
    EXPECT_EQ(rig.presenter.FrameCount(), presented);
    EXPECT_EQ(rig.window->LoadingCell(), 0);
    release = true;
    holder.join();
    rig.window->DrawFull();
    // The level is read back after the draw because this test pins down only the cell, not the
    // fade, across the skipped draws.
    const int32_t level = rig.window->LoadingLevel();
    const int32_t opacity = level == 32 ? 128 : 4 * level;
    EXPECT_NEAR(static_cast<int32_t>((rig.Pixel(976 + 100, 656 + 20) >> 16) & 0xFF),
                32 * opacity / 128, 1);
}

TEST(FrameDraw, AnUndersizedLoadingPictureShowsWhatItHas) {
    FrameRig rig;
    // Cells 0 and 1 whole, 4 rows of cell 2, and only 100 columns.
    StartLoading(rig, 100, 100);
    // Level 1 comes on draw 61, so 31 more draws reach level 32. At full opacity the pixels below
    // can be compared exactly.
    for (int i = 0; i < 61 + 31; ++i) {
        rig.window->DrawDirty(1);  // up to level 32
    }
    for (int32_t cell = 0; cell < 7; ++cell) {
        SCOPED_TRACE(cell);
        // Sets the cell directly, so each one is tested without waiting for the animation to come
        // round to it.
        rig.window->SetLoadingCell(cell);
        rig.window->DrawFull();
        // Rows of the 100-row picture left for this cell: 48 for cells 0 and 1, 100 - 96 = 4 for
        // cell 2, and a negative count clamped to 0 from cell 3 on. Rows the picture lacks must
        // stay black.
        const int32_t rows = std::max(0, std::min(48, 100 - cell * 48));
        for (int32_t y = 0; y < 48; y += 1) {
            const uint32_t want = y < rows ? LoadingPixel(0, cell * 48 + y) & 0xFFFFFFu : 0u;
            ASSERT_EQ(rig.Pixel(976 + 50, 656 + y), want) << y;
        }
        // Column 100 is the first one beyond the picture's width.
        EXPECT_EQ(rig.Pixel(976 + 100, 656 + 10), 0u);
    }
}

TEST(FrameDraw, FrameRateTextOverItsBacking) {
    // A flat grey makes the three kinds of pixel separable: untouched stays 0x80, the darkened
    // backing comes out at about half, 0x40 or 0x41, and the text is white.
    auto grey = MakePicture(1280, 720, [](int32_t, int32_t) { return 0xFF808080u; });
    for (int32_t state : {kScreenPlay, kScreenLoading}) {
        SCOPED_TRACE(state);
        FrameRig rig;
        GetEngineGlobals().showFps.store(true);
        rig.root.ShowPicture(grey.get());
        rig.window->SetCursorType(-1);
        struct Painter {
            void Paint(JnBaseImage* image, int) { image->FillRect(0, 0, 1279, 719, 0xFF808080u); }
        } painter;
        // The loading state composes black instead of the panel tree, so a hook paints the same
        // grey there and lets one pixel count serve both states.
        if (state == kScreenLoading) {
            rig.window->SetDrawHook(
                new JnCBFunc2<Painter, void, JnBaseImage*, int>(&painter, &Painter::Paint));
        }
        rig.window->SetState(state);
        for (int i = 0; i < 3; ++i) {
            rig.clock.Advance(100);
            rig.window->DrawFull();
        }
        int64_t white = 0;
        int64_t backing = 0;
        int64_t other = 0;
        // Scans 104 x 26 pixels, one column and one row more than the backing covers.
        for (int32_t y = 0; y < 26; ++y) {
            for (int32_t x = 1176; x < 1280; ++x) {
                const uint32_t p = rig.Pixel(x, y);
                white += p == 0xFFFFFFu;
                backing += p == 0x404040u || p == 0x414141u;
                other += p == 0x808080u;
            }
        }
        if (state == kScreenLoading) {
            // Every scanned pixel is still grey: the loading state shows no frame-rate text even
            // with showFps on.
            EXPECT_EQ(other, 104 * 26);
        } else {
            // Loose lower bounds, so the test doesn't depend on the digits shown or the exact
            // shape of the glyphs.
            EXPECT_GT(white, 20);
            EXPECT_GT(backing, 1000);
            // The backing covers 103 x 25 pixels from (1176, 0).
            EXPECT_NE(rig.Pixel(1278, 24), 0x808080u);
            // The first column past the backing, 1176 + 103 = 1279. The next two checks probe the
            // row below it and the column to its left in the same way.
            EXPECT_EQ(rig.Pixel(1279, 10), 0x808080u);
            EXPECT_EQ(rig.Pixel(1200, 25), 0x808080u);
            EXPECT_EQ(rig.Pixel(1175, 10), 0x808080u);
            Save(rig, "fps_text");
        }
    }
}

TEST(FrameDraw, CursorCellsAndHotSpot) {
    auto scene = MakePicture(1280, 720, ScenePixel);
    auto cursor = MakePicture(256, 32, CursorPixel);
    struct Case {
        int32_t windowMode;
        int32_t offset;
        int32_t height;
    };
    // The second case centres the 720 rows in a back buffer of 1024: (1024 - 720) / 2 = 152 rows
    // of bar above and below.
    for (const Case& mode : {Case{2, 0, 720}, Case{1, 152, 1024}}) {
        SCOPED_TRACE(mode.windowMode);
        FrameRig rig({.windowMode = mode.windowMode,
                      .letterboxOffset = mode.offset,
                      .backBufferHeight = mode.height});
        rig.root.ShowPicture(scene.get());
        ASSERT_TRUE(rig.window->SetCursorPicture(*cursor));
        rig.window->SetState(kScreenPlay);
        rig.input.MoveMouse(400, 300 + mode.offset);  // back-buffer coordinates
        for (int32_t type = -2; type < 8; ++type) {
            SCOPED_TRACE(type);
            rig.window->SetCursorType(type);
            rig.window->DrawFull();
            // Types 4 and up have their hot spot at (15, 15) in the cell, the lower ones at its
            // corner. With the mouse at (400, 300), type 5 is drawn from (385, 285). The negative
            // types draw nothing but still report the mouse position.
            const int32_t h = type >= 4 ? 15 : 0;
            int32_t dx = 0;
            int32_t dy = 0;
            rig.window->CursorDrawnPos(dx, dy);
            EXPECT_EQ(dx, 400 - h);
            EXPECT_EQ(dy, 300 - h);
            const int32_t y0 = mode.offset;
            // The scanned area takes in the whole 32 x 32 cell at either hot spot plus a margin,
            // so stray pixels around the cursor, or a neighbouring cell's colour, fail too.
            for (int32_t y = 290 - 16; y < 300 + 40; ++y) {
                for (int32_t x = 390 - 16; x < 400 + 40; ++x) {
                    const int32_t cx = x - dx;
                    const int32_t cy = y - dy;
                    uint32_t want = ScenePixel(x, y) & 0xFFFFFFu;
                    if (type >= 0 && cx >= 0 && cx < 24 && cy >= 0 && cy < 24) {
                        want = CursorColour(type);
                    }
                    ASSERT_EQ(rig.Pixel(x, y + y0), want) << x << "," << y;
                }
            }
            if (type == 5) {
                Save(rig, "cursor5_mode" + std::to_string(mode.windowMode), mode.offset / 2);
            }
        }
    }
}

TEST(FrameDraw, AnUndersizedCursorPictureDrawsOnlyItsCells) {
    auto scene = MakePicture(1280, 720, ScenePixel);
    auto cursor = MakePicture(80, 20, CursorPixel);  // cells 0, 1 and half of 2
    FrameRig rig;
    rig.root.ShowPicture(scene.get());
    ASSERT_TRUE(rig.window->SetCursorPicture(*cursor));
    rig.window->SetState(kScreenPlay);
    rig.input.MoveMouse(400, 300);
    for (int32_t type = 0; type < 8; ++type) {
        SCOPED_TRACE(type);
        rig.window->SetCursorType(type);
        rig.window->DrawFull();
        const int32_t h = type >= 4 ? 15 : 0;
        // Columns the 80-pixel picture has for this type: 24 for types 0 and 1, 80 - 64 = 16 for
        // type 2, and none from type 3 on, where the scene must show through untouched.
        const int32_t width = std::max(0, std::min(24, 80 - 32 * type));
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 32; ++x) {
                const bool drawn = x < width && y < 20;
                const uint32_t want =
                    drawn ? CursorColour(type) : ScenePixel(400 - h + x, 300 - h + y) & 0xFFFFFFu;
                ASSERT_EQ(rig.Pixel(400 - h + x, 300 - h + y), want) << x << "," << y;
            }
        }
    }
}

TEST(FrameDraw, LetterboxBars) {
    auto scene = MakePicture(1280, 720, ScenePixel);
    FrameRig rig({.windowMode = 1, .letterboxOffset = 152, .backBufferHeight = 1024});
    rig.root.ShowPicture(scene.get());
    rig.window->SetCursorType(-1);
    rig.window->SetState(kScreenMenu);
    auto check = [&] {
        EXPECT_EQ(Mismatches(rig, 0, 0, 1280, 152, 0, [](int32_t, int32_t) { return 0u; }), 0);
        EXPECT_EQ(Mismatches(rig, 0, 0, 1280, 720, 152, ScenePixel), 0);
        // The lower bar starts at 152 + 720 = 872.
        EXPECT_EQ(Mismatches(rig, 0, 872, 1280, 1024, 0, [](int32_t, int32_t) { return 0u; }), 0);
    };
    rig.window->DrawFull();
    check();
    Save(rig, "letterbox_top", 0);
    Save(rig, "letterbox_bottom", 304);
    // A dirty draw follows a different path from the full one and must leave the bars black as
    // well.
    rig.window->DrawDirty(1);
    check();
}

TEST(FrameDraw, DirtyRedrawCopiesOnlyDirtyRectangles) {
    auto picture = MakePicture(1280, 720, ScenePixel);
    FrameRig rig;
    rig.root.ShowPicture(picture.get());
    rig.window->SetCursorType(-1);
    rig.window->SetState(kScreenPlay);
    rig.input.MoveMouse(1000, 600);
    rig.window->DrawFull();
    EXPECT_FALSE(rig.root.IsDirty());
    // The whole picture changes, but only three areas are invalidated.
    for (int32_t y = 0; y < 720; ++y) {
        // Writes to the picture's memory without telling the panel, so only the rectangles
        // invalidated below may bring the new pixels to the screen.
        auto* row = reinterpret_cast<uint32_t*>(picture->RowAt(y));
        for (int32_t x = 0; x < 1280; ++x) {
            row[x] = OtherScenePixel(x, y);
        }
    }
    // The areas lie far apart, so merging them into one bounding box would copy (400, 300) and
    // fail. The last one ends exactly at the bottom right corner of the screen.
    const JnRect rects[] = {{100, 100, 300, 200}, {500, 400, 520, 410}, {1270, 700, 1280, 720}};
    for (const JnRect& r : rects) {
        rig.root.InvalidateRect(r);
    }
    rig.window->DrawDirty(1);
    EXPECT_FALSE(rig.root.IsDirty());
    auto inDirty = [&](int32_t x, int32_t y) {
        for (const JnRect& r : rects) {
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                return true;
            }
        }
        return false;
    };
    EXPECT_EQ(Mismatches(rig, 0, 0, 1280, 720, 0,
                         [&](int32_t x, int32_t y) {
                             return inDirty(x, y) ? OtherScenePixel(x, y) : ScenePixel(x, y);
                         }),
              0);
    Save(rig, "dirty");
    // Nothing dirty: the frame stays as it was.
    rig.window->DrawDirty(1);
    EXPECT_EQ(Mismatches(rig, 0, 0, 1280, 720, 0,
                         [&](int32_t x, int32_t y) {
                             return inDirty(x, y) ? OtherScenePixel(x, y) : ScenePixel(x, y);
                         }),
              0);
}

// In the paced modes a frame with nothing to show leaves the presented
// picture; a moved cursor, a changed cursor type or a dirty panel present
// again. "FULL" and "NOSYNC" present every frame (the present paces "FULL").
TEST(FrameDraw, IdleFramesOfThePacedModesPresentNothingNew) {
    auto picture = MakePicture(1280, 720, ScenePixel);
    auto cursor = MakePicture(256, 32, CursorPixel);
    struct Case {
        int32_t mode;
        bool skips;
    };
    for (const Case& c : {Case{kFrameRate15, true}, Case{kFrameRate30, true},
                          Case{kFrameRateFull, false}, Case{kFrameRateNoSync, false}}) {
        SCOPED_TRACE(c.mode);
        FrameRig rig;
        rig.root.ShowPicture(picture.get());
        ASSERT_TRUE(rig.window->SetCursorPicture(*cursor));
        rig.window->SetFrameRateMode(c.mode);
        rig.window->SetCursorType(0);
        rig.window->SetState(kScreenPlay);
        rig.input.MoveMouse(400, 300);
        rig.window->DrawFull();
        uint64_t presents = rig.presenter.FrameCount();
        // Reports whether anything was presented since the previous call and moves the baseline
        // forward, so it has to be called exactly once after each draw.
        const auto presented = [&](const char* what) {
            const uint64_t now = rig.presenter.FrameCount();
            const bool did = now != presents;
            presents = now;
            SCOPED_TRACE(what);
            return did;
        };
        rig.window->DrawDirty(1);
        EXPECT_EQ(presented("idle"), !c.skips);
        rig.window->DrawDirty(1);
        EXPECT_EQ(presented("idle again"), !c.skips);
        rig.input.MoveMouse(420, 310);
        rig.window->DrawDirty(1);
        EXPECT_TRUE(presented("cursor moved"));
        // (425, 315) lies under the cursor at its new place. (405, 305) was under it before the
        // move and must show the scene again, which proves the old spot is restored.
        EXPECT_EQ(rig.Pixel(425, 315), CursorColour(0));
        EXPECT_EQ(rig.Pixel(405, 305), ScenePixel(405, 305) & 0xFFFFFFu);
        // Type 1 shares the corner hot spot of type 0, so the cursor stays put and only its colour
        // changes.
        rig.window->SetCursorType(1);
        rig.window->DrawDirty(1);
        EXPECT_TRUE(presented("cursor type"));
        EXPECT_EQ(rig.Pixel(425, 315), CursorColour(1));
        // The rectangle is far from the cursor: the panel alone causes this present, and the
        // cursor must survive it.
        rig.root.InvalidateRect(JnRect{0, 0, 10, 10});
        rig.window->DrawDirty(1);
        EXPECT_TRUE(presented("dirty panel"));
        rig.window->DrawDirty(1);
        EXPECT_EQ(presented("idle at the end"), !c.skips);
        EXPECT_EQ(rig.Pixel(425, 315), CursorColour(1));
    }
}

TEST(FrameDraw, MovieFramesAndTheTallCrop) {
    for (int32_t height : {1062, 720}) {
        SCOPED_TRACE(height);
        FrameRig rig;
        rig.window->SetState(kScreenMovie);
        auto texture = std::make_unique<JnD3dTexture>(rig.d3d.get());
        ASSERT_TRUE(texture->SetSize(1280, height));
        ASSERT_TRUE(texture->Create());
        ASSERT_TRUE(texture->Lock());
        for (int32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(texture->RowAt(y));
            for (int32_t x = 0; x < 1280; ++x) {
                // The row number is stored above the blue byte and spills from green into red past
                // 255: row 1061 (0x425) gives red 0x04 and green 0x25. `sourceRow` shifts it back
                // out to learn which texture row reached the screen.
                row[x] = 0xFF000000u | (static_cast<uint32_t>(y) << 8) | 0x30u;
            }
        }
        ASSERT_TRUE(texture->Unlock());
        rig.window->PresentMovieFrame(texture.get(), 1280, height);
        ASSERT_EQ(rig.presenter.FrameCount(), 1u);
        auto sourceRow = [&](int32_t y) { return static_cast<int32_t>(rig.Pixel(640, y) >> 8); };
        if (height == 1062) {
            EXPECT_EQ(sourceRow(0), 172);
            // Rows 172 to 890 are 719 source rows spread over 720 screen rows, so at least one
            // value repeats. The loop therefore asks only that rows never go backwards, not that
            // each equals y + 172.
            EXPECT_EQ(sourceRow(719), 890);
            for (int32_t y = 1; y < 720; ++y) {
                ASSERT_GE(sourceRow(y), sourceRow(y - 1));
                ASSERT_LE(sourceRow(y), 890);
            }
        } else {
            for (int32_t y = 0; y < 720; ++y) {
                // At 720 rows there is no crop or scaling, so each row must arrive unchanged.
                ASSERT_EQ(sourceRow(y), y);
            }
        }
    }
}

}  // namespace
