// Pixels the device draws for the window: the screen quad, the cursor, the
// frame-rate backing and scaled movie frames, read back from the capture
// presenter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "d3d_rig.h"
#include "support/frame_png.h"

namespace {

using d3dtest::D3dRig;
using d3dtest::Rgb;
using d3dtest::ScreenPixel;

// Source alpha over the target, rounded to nearest, for one colour byte.
uint32_t OverByte(uint32_t s, uint32_t d, uint32_t a) {
    return static_cast<uint32_t>(std::lround((s * a + d * (255.0 - a)) / 255.0));
}

uint32_t OverRgb(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        out |= OverByte((src >> shift) & 0xFF, (dst >> shift) & 0xFF, a) << shift;
    }
    return out;
}

// Eight 32x32 cursor cells side by side; every cell its own colours, alpha
// running over 0..255 inside each.
uint32_t CursorPixel(int32_t x, int32_t y) {
    const uint32_t cell = static_cast<uint32_t>(x / 32);
    const uint32_t a = static_cast<uint32_t>(((x % 32) * 8 + y * 5) & 0xFF);
    const uint32_t r = (cell * 37 + static_cast<uint32_t>(x)) & 0xFF;
    const uint32_t g = static_cast<uint32_t>(y * 7) & 0xFF;
    return (a << 24) | (r << 16) | (g << 8) | (cell * 30);
}

TEST(D3dDraw, ScreenQuadIsCopiedWithBlendingOffAndVanishesWithBlendingOn) {
    struct Case {
        bool blend;
        bool visible;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.blend ? "blending on" : "blending off");
        D3dRig rig;
        auto screen = rig.Texture(1280, 720, ScreenPixel);
        rig.BeginFrame(c.blend);
        rig.DrawWhole(*screen, 0, 0);
        const platform::PixelBuffer frame = rig.EndFrame();
        ASSERT_EQ(frame.width, 1280);
        ASSERT_EQ(frame.height, 720);
        int64_t wrong = 0;
        for (int32_t y = 0; y < 720; ++y) {
            for (int32_t x = 0; x < 1280; ++x) {
                const uint32_t expected = c.visible ? ScreenPixel(x, y) : 0;
                wrong += Rgb(frame.At(x, y)) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(rig.presenter.FrameCount(), 1u);
    }
}

TEST(D3dDraw, CursorCellsBlendBySourceAlphaAndAreClippedAtTheEdges) {
    struct Case {
        const char* name;
        int32_t type;
        float x, y;
    };
    const Case cases[] = {
        {"inside", 3, 100, 200},
        {"over the top left", 0, -10, -5},
        {"over the bottom right", 7, 1270, 700},
        {"beyond the right", 5, 1300, 10},
        {"beyond the left", 2, -40, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3dRig rig;
        auto screen = rig.Texture(1280, 720, ScreenPixel);
        auto cursor = rig.Texture(256, 32, CursorPixel);
        rig.BeginFrame(false);
        rig.DrawWhole(*screen, 0, 0);
        rig.SetBlend(true);
        EXPECT_TRUE(rig.d3d->DrawTexturedQuad(cursor->GetTexture(), 256, 32, c.x, c.y, 32, 32,
                                              32.0f * c.type, 0, 32, 32));
        const platform::PixelBuffer frame = rig.EndFrame();
        const int32_t cx = static_cast<int32_t>(c.x);
        const int32_t cy = static_cast<int32_t>(c.y);
        int64_t wrong = 0;
        int64_t covered = 0;
        for (int32_t y = 0; y < 720; ++y) {
            for (int32_t x = 0; x < 1280; ++x) {
                uint32_t expected = ScreenPixel(x, y);
                if (x >= cx && x < cx + 32 && y >= cy && y < cy + 32) {
                    expected = OverRgb(CursorPixel(32 * c.type + x - cx, y - cy), expected);
                    ++covered;
                }
                wrong += Rgb(frame.At(x, y)) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        if (c.type == 3) {
            EXPECT_EQ(covered, 32 * 32);
        }
    }
}

TEST(D3dDraw, FrameRateBackingBlendsExactly103By25Pixels) {
    D3dRig rig;
    auto screen = rig.Texture(1280, 720, [](int32_t, int32_t) { return 0x00FFFFFFu; });
    rig.BeginFrame(false);
    rig.DrawWhole(*screen, 0, 0);
    rig.SetBlend(true);
    EXPECT_TRUE(
        rig.d3d->FillRect(1176, 0, 104, 26, 0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000));
    const platform::PixelBuffer frame = rig.EndFrame();
    const uint32_t dimmed = OverRgb(0x7F000000, 0x00FFFFFF);
    EXPECT_EQ(dimmed, 0x00808080u);
    int64_t blended = 0;
    int64_t wrong = 0;
    for (int32_t y = 0; y < 720; ++y) {
        for (int32_t x = 0; x < 1280; ++x) {
            const bool inside = x >= 1176 && x < 1279 && y < 25;
            const uint32_t rgb = Rgb(frame.At(x, y));
            blended += rgb == dimmed;
            wrong += rgb != (inside ? dimmed : 0x00FFFFFFu);
        }
    }
    EXPECT_EQ(blended, 103 * 25);
    EXPECT_EQ(wrong, 0);
}

TEST(D3dDraw, LargerSourceIsPointSampledAtPixelCentres) {
    D3dRig rig;
    // Each texel names itself: x in the low 11 bits, y above.
    auto movie = rig.Texture(1920, 1080, [](int32_t x, int32_t y) {
        return 0xFF000000u | (static_cast<uint32_t>(y) << 11) | static_cast<uint32_t>(x);
    });
    rig.BeginFrame(false);
    EXPECT_TRUE(rig.d3d->DrawTexturedQuad(movie->GetTexture(), 1920, 1080, 0, 0, 1280, 720, 0, 0,
                                          1920, 1080));
    const platform::PixelBuffer frame = rig.EndFrame();
    // The quad spans 0..1279.5, so the centre of pixel i lies at texel
    // coordinate t = i x 1920 / 1279.5 = i x 3840 / 2559, which the sampler
    // takes to the nearest 1/256 of a texel and then to its texel; likewise
    // for rows (1080 / 719.5 = 2160 / 1439). In integers:
    auto texel = [](int64_t i, int64_t num, int64_t den) {
        const int64_t sub = (2 * i * num * 256 + den) / (2 * den);  // round(t x 256)
        return static_cast<uint32_t>(sub / 256);
    };
    int64_t wrong = 0;
    for (int32_t y = 0; y < 720; ++y) {
        for (int32_t x = 0; x < 1280; ++x) {
            const uint32_t tx = texel(x, 3840, 2559);
            const uint32_t ty = texel(y, 2160, 1439);
            wrong += Rgb(frame.At(x, y)) != ((ty << 11) | tx);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Rgb(frame.At(1279, 719)), (1079u << 11) | 1919u);  // the far corner reaches the end
}

TEST(D3dDraw, WindowFrameComposition) {
    // The frame the window draws: screen, frame-rate backing with its text
    // texture, and the cursor. Saved for a look when LUMIVANE_FRAME_DIR is set.
    D3dRig rig;
    auto screen = rig.Texture(1280, 720, ScreenPixel);
    auto fps = rig.Texture(104, 26, [](int32_t x, int32_t y) {
        // A white bar standing in for the text, opaque on a transparent ground.
        return (x > 60 && x < 98 && y > 4 && y < 20) ? 0xFFFFFFFFu : 0x00000000u;
    });
    auto cursor = rig.Texture(256, 32, CursorPixel);
    rig.BeginFrame(false);
    rig.DrawWhole(*screen, 0, 0);
    rig.SetBlend(true);
    rig.d3d->FillRect(1176, 0, 104, 26, 0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000);
    rig.DrawWhole(*fps, 1176, 0);
    EXPECT_TRUE(
        rig.d3d->DrawTexturedQuad(cursor->GetTexture(), 256, 32, 640, 360, 32, 32, 64, 0, 32, 32));
    const platform::PixelBuffer frame = rig.EndFrame();
    testsupport::SaveFramePngIfAsked(frame, "d3d_window_frame");
    EXPECT_EQ(Rgb(frame.At(80, 10)), Rgb(ScreenPixel(80, 10)));
    EXPECT_EQ(Rgb(frame.At(1176 + 70, 10)), 0x00FFFFFFu);  // the text bar over the backing
    EXPECT_EQ(Rgb(frame.At(1176 + 10, 10)), OverRgb(0x7F000000, ScreenPixel(1186, 10)));
}

}  // namespace
