// The mask blends of JnBaseImage (MaskedBlit, MaskedBlendBlit, BlitArgb,
// MaskWipe, FillThroughMask): every pair of formats against the literal rules
// of pixel_reference.h through X8R8G8B8, the end-of-row rule of the MMX
// kernels, clipping, refusals and the failure frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/callbacks.h"
#include "graphics/alpha.h"
#include "graphics/dib_alpha.h"
#include "graphics/image.h"
#include "graphics/pixel_reference.h"
#include "platform/debug_output.h"
#include "support/pixel_test_image.h"
#include "support/rect_print.h"

namespace {

using pixtest::TestImage;
using pixtest::TestMask;

// In these numbers 1 to 4 are two-byte formats, 5 is R8G8B8, 6 is X8R8G8B8 and 7 is A8R8G8B8. Some
// tests below use the plain numbers in place of the constants.
constexpr int kFormats[] = {1, 2, 3, 4, 5, 6, 7};

// A mask whose lock can be made to fail or throw.
class FaultyMask : public TestMask {
public:
    using TestMask::TestMask;
    // The fault comes before TestMask::Lock is reached, so a failed or thrown lock adds nothing to
    // the mask's lock count. Throwing takes precedence when both flags are set.
    bool Lock() override {
        if (throwOnLock) {
            throw std::runtime_error("Mask lock fault");
        }
        return !failLock && TestMask::Lock();
    }
    // With both flags false the class behaves as a plain TestMask, so a test can use one mask for
    // the working and the failing calls.
    bool failLock = false;
    bool throwOnLock = false;
};

// Pixels of `before` with `f(x, y, old, i, count)` applied inside `area`,
// where i is the pixel's place in its clipped row and count the row's length.
using Expect =
    std::function<std::uint32_t(int32_t x, int32_t y, std::uint32_t old, int i, int count)>;

// Builds the whole expected image, so comparing it with Pixels() also catches writes outside the
// area. `width` is the row length of the image, not of the area, and the area's right and bottom
// are exclusive.
std::vector<std::uint32_t> Expected(const std::vector<std::uint32_t>& before, int32_t width,
                                    const JnRect& area, const Expect& f) {
    std::vector<std::uint32_t> out = before;
    const int count = area.right - area.left;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            // The old value is read from `before`, not from `out`, so `f` does not depend on the
            // order in which the pixels are visited.
            out[y * width + x] = f(x, y, before[y * width + x], x - area.left, count);
        }
    }
    return out;
}

// The target's bits outside its colour fields (kept by every mask blend, as
// the fourth byte of 4-byte pixels is): bit 15 of the 5-5-5 formats and the
// A4R4G4B4 alpha nibble.
std::uint32_t KeptBits(int format) {
    // Formats 6 and 7 return 0 here, so for them the fourth byte of an expected pixel is whatever
    // the reference blend and conversion yield.
    switch (format) {
        case 2:
        case 3:
            return 0x8000;
        case 4:
            return 0xF000;
        default:
            return 0;
    }
}

// The per-pixel alpha rule across formats: target and source through
// X8R8G8B8, blended, the target converted back.
std::uint32_t AlphaAcross(int targetFormat, int sourceFormat, std::uint32_t d, std::uint32_t s,
                          int a, bool mmxRule) {
    // The blend is computed on 8-bit channels whatever the two formats are, so conversion rounding
    // is part of the expected value. `mmxRule` picks between the two roundings of the alpha blend,
    // and the caller decides it per pixel from its place in the row.
    const std::uint32_t v =
        pixref::Convert(kFormatX8R8G8B8, targetFormat,
                        pixref::AlphaPixel(pixref::Convert(targetFormat, 6, d),
                                           pixref::Convert(sourceFormat, 6, s), a, mmxRule));
    // Converting back to a 16-bit format fills the bits outside the colour fields with something
    // other than the target's own, so they are taken from `d` again.
    return (v & ~KeptBits(targetFormat)) | (d & KeptBits(targetFormat));
}

// The counterpart of AlphaAcross for an opacity below 128: `m` is the mask value and `k` the
// opacity. It takes no MMX flag because the masked-opacity rule is the same for both kernels and
// has no end-of-row case.
std::uint32_t WeightedAcross(int targetFormat, int sourceFormat, std::uint32_t d, std::uint32_t s,
                             int m, int k) {
    const std::uint32_t v =
        pixref::Convert(kFormatX8R8G8B8, targetFormat,
                        pixref::WeightedPixel(pixref::Convert(targetFormat, 6, d),
                                              pixref::Convert(sourceFormat, 6, s), m, k));
    return (v & ~KeptBits(targetFormat)) | (d & KeptBits(targetFormat));
}

// Labels a failure by source, target and kernel, so Pair(7, 5, true) reads "7 to 5 mmx".
std::string Pair(int source, int target, bool mmx) {
    return std::to_string(source) + " to " + std::to_string(target) + (mmx ? " mmx" : " plain");
}

// ---------------------------------------------------------------------------
// MaskedBlit.

TEST(MaskedBlitTest, EveryPairOfFormatsMatchesTheReference) {
    // Target 23 x 7, source 20 x 9, mask 18 x 8; the rectangle (1, 0, 19, 8)
    // at (-2, 1) is cut to 17 columns by the mask, then by 2 on the target's
    // left and to 6 rows by its bottom: target area (0, 1, 15, 7), source and
    // mask pixel (x + 3, y - 1).
    const JnRect area{0, 1, 15, 7};
    // 7 targets, 7 sources and both kernel settings make 98 blits of the same clipped rectangle.
    for (int target : kFormats) {
        for (int source : kFormats) {
            for (bool mmx : {true, false}) {
                TestImage t(target, 23, 7, 3, mmx);
                const TestImage s(source, 20, 9, 4);
                TestMask m(18, 8, 5);
                const auto before = t.Pixels();
                // The source parameter is a pointer to non-const. The cast lets `s` stay const in
                // the test, which goes on reading it for the expectation.
                ASSERT_TRUE(t.MaskedBlit(-2, 1, const_cast<TestImage*>(&s), 1, 0, 19, 8, &m));
                const auto want =
                    Expected(before, 23, area, [&](auto x, auto y, auto old, int i, int count) {
                        // Source column 1 is placed at target column -2, so target x reads source
                        // x + 3, and target row 1 reads source row 0. The mask uses the same
                        // coordinates as the source.
                        return AlphaAcross(target, source, old, s.At(x + 3, y - 1),
                                           m.At(x + 3, y - 1),
                                           mmx && pixref::TakesMmxRule(i, count));
                    });
                ASSERT_EQ(t.Pixels(), want) << Pair(source, target, mmx);
                // A mask blend marks just the clipped area, whereas the colour filters mark the
                // whole image.
                EXPECT_EQ(t.GetDirtyRect(), area);
            }
        }
    }
}

TEST(MaskedBlitTest, MaskZeroLeavesTheTargetAndFullMaskCopiesTheSource) {
    for (int format : kFormats) {
        for (bool mmx : {true, false}) {
            TestImage t(format, 37, 5, 1, mmx);
            const auto before = t.Pixels();
            TestImage s(format, 37, 5, 2);
            // The fourth argument gives the mask one constant value in place of the seeded random
            // ones.
            TestMask none(37, 5, 0, 0);
            ASSERT_TRUE(t.MaskedBlit(0, 0, &s, 0, 0, 37, 5, &none));
            EXPECT_EQ(t.Pixels(), before) << format;
            TestMask full(37, 5, 0, 255);
            // The first blit left the target as it was, so `before` still describes it and the
            // same image can take the full mask.
            ASSERT_TRUE(t.MaskedBlit(0, 0, &s, 0, 0, 37, 5, &full));
            // The fourth byte is added here because KeptBits leaves it out for formats 6 and 7.
            const std::uint32_t kept = KeptBits(format) | (format >= 6 ? 0xFF000000u : 0u);
            // Colour bits are the source's; the fourth byte, the A4R4G4B4
            // alpha nibble and the 5-5-5 top bit stay the target's.
            const std::uint32_t colour = format == 4   ? 0x0FFFu
                                         : format <= 3 ? 0x7FFFu | (format == 1 ? 0x8000u : 0u)
                                                       : 0xFFFFFFu;
            for (int32_t y = 0; y < 5; ++y) {
                for (int32_t x = 0; x < 37; ++x) {
                    ASSERT_EQ(t.At(x, y) & colour, s.At(x, y) & colour)
                        << "format " << format << " at " << x << "," << y;
                    ASSERT_EQ(t.At(x, y) & kept, before[y * 37 + x] & kept) << format;
                }
            }
        }
    }
}

TEST(MaskedBlitTest, TailVectorsThroughTheOperation) {
    // Source 255, target 0, mask 1: 0,0,0,0,1 for a row of 5 and 0,0,1,1 for
    // a row of 4 with the MMX kernels; 1 everywhere with the plain ones. The
    // row is the clipped row: a width-5 rectangle cut to 4 by the target's
    // edge behaves as a row of 4.
    struct Row {
        // `width` is the size of the source, the mask and the requested rectangle, while `want`
        // has one entry for each target pixel. The two widths differ in the third row, where the
        // target cuts the rectangle.
        int32_t targetWidth, width;
        bool mmx;
        std::vector<int> want;
    };
    // Mask 1 sits where the roundings part: the MMX rule gives 0 and the plain rule 1. A row of 5
    // leaves one pixel to the plain rule and a row of 4 leaves two.
    const Row rows[] = {
        {5, 5, true, {0, 0, 0, 0, 1}},
        {4, 4, true, {0, 0, 1, 1}},
        {4, 5, true, {0, 0, 1, 1}},
        {5, 5, false, {1, 1, 1, 1, 1}},
    };
    // The 16-bit formats are left out because a channel value of 1 is lost when it is narrowed to
    // 4, 5 or 6 bits, which would hide the difference between the rules.
    for (int format : {5, 6, 7}) {
        for (const Row& row : rows) {
            TestImage t(format, row.targetWidth, 1, 1, row.mmx);
            // FillRect takes inclusive corners, hence the width minus 1, while MaskedBlit takes a
            // width and a height.
            t.FillRect(0, 0, row.targetWidth - 1, 0, 0);
            TestImage s(format, row.width, 1);
            s.FillRect(0, 0, row.width - 1, 0, 0xFFFFFF);
            TestMask m(row.width, 1, 0, 1);
            ASSERT_TRUE(t.MaskedBlit(0, 0, &s, 0, 0, row.width, 1, &m));
            for (int32_t x = 0; x < row.targetWidth; ++x) {
                const std::uint32_t v = static_cast<std::uint32_t>(row.want[x]);
                // The expected grey has a zero fourth byte, so for formats 6 and 7 this also
                // checks that the zero from FillRect was kept.
                EXPECT_EQ(t.At(x, 0), v | (v << 8) | (v << 16))
                    << "format " << format << " width " << row.width << " pixel " << x;
            }
        }
    }
}

TEST(MaskedBlitTest, ClipsAgainstSourceAndMaskAlikeThenTheTarget) {
    TestImage t(6, 10, 10, 1);
    TestImage s(6, 8, 8, 2);
    // The mask is smaller than the source in both directions, so it is the mask that sets the
    // right and bottom limits of the clipped rectangle.
    TestMask m(5, 6, 3);
    const auto before = t.Pixels();
    // (-1, -2, 9, 9) of source and mask: cut to columns 0..4 and rows 0..5,
    // moving the target position by (1, 2) to (3, 4).
    ASSERT_TRUE(t.MaskedBlit(2, 2, &s, -1, -2, 9, 9, &m));
    // 5 columns from 3 and 6 rows from 4 end at column 8 and row 10. The bottom just touches the
    // target's edge, so the target removes nothing more here.
    const JnRect area{3, 4, 8, 10};
    EXPECT_EQ(t.Pixels(),
              Expected(before, 10, area, [&](auto x, auto y, auto old, int i, int count) {
                  // The first clipped pixel (0, 0) of source and mask lands on (3, 4). Clipping
                  // the read side without moving the target would have put it on (2, 2).
                  return AlphaAcross(6, 6, old, s.At(x - 3, y - 4), m.At(x - 3, y - 4),
                                     pixref::TakesMmxRule(i, count));
              }));
    EXPECT_EQ(t.GetDirtyRect(), area);
    // Nothing left after clipping: true, nothing written.
    const auto after = t.Pixels();
    // Column 5 exists in the 8-wide source but is the first one past the 5-wide mask. The next
    // calls start one past the target's right edge and ask for zero width.
    EXPECT_TRUE(t.MaskedBlit(0, 0, &s, 5, 0, 3, 3, &m));
    EXPECT_TRUE(t.MaskedBlit(10, 0, &s, 0, 0, 3, 3, &m));
    EXPECT_TRUE(t.MaskedBlit(0, 0, &s, 0, 0, 0, 3, &m));
    EXPECT_EQ(t.Pixels(), after);
}

TEST(MaskedBlitTest, ABottomUpDibMaskIsReadRowByRow) {
    JnDibAlpha dib;
    ASSERT_TRUE(dib.SetSize(9, 4));
    ASSERT_TRUE(dib.Create());
    // A negative pitch means that row 0 is last in memory, so code stepping through the mask must
    // add the signed pitch. The assertion makes sure that the test really has such a mask.
    ASSERT_LT(dib.GetPitch(), 0);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            // The largest value is 3 * 80 + 8 = 248, which fits a byte. Rows are 80 apart, so
            // reading them in the wrong order gives clearly different blends: row 0 would use 240
            // in place of 0.
            dib.RowAt(y)[x] = static_cast<std::uint8_t>(y * 80 + x);
        }
    }
    TestImage t(6, 9, 4, 1);
    TestImage s(6, 9, 4, 2);
    const auto before = t.Pixels();
    ASSERT_TRUE(t.MaskedBlit(0, 0, &s, 0, 0, 9, 4, &dib));
    EXPECT_EQ(t.Pixels(),
              Expected(before, 9, {0, 0, 9, 4}, [&](auto x, auto y, auto old, int i, int count) {
                  // The mask value is computed again by the same formula, so the expectation does
                  // not depend on how the DIB stores or returns its rows.
                  return AlphaAcross(6, 6, old, s.At(x, y), y * 80 + x,
                                     pixref::TakesMmxRule(i, count));
              }));
}

// Random rectangles, partly or wholly outside any of the three images: a
// target pixel changes exactly when its source and mask pixels exist, and the
// end-of-row rule follows the clipped row.
TEST(MaskedBlitTest, RandomRectanglesMatchAPixelByPixelClip) {
    // A fixed seed makes the sequence of random numbers repeatable, and the trial number in the
    // failure message identifies the case.
    std::mt19937 gen(2024);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    for (int trial = 0; trial < 300; ++trial) {
        const int format = kFormats[trial % 7];
        // The target format changes on each trial and the source format after every 7, so the 49
        // pairs come round once in 49 trials. MMX is off on each third trial, which does not line
        // up with that cycle, so pairs meet both settings.
        const int sourceFormat = kFormats[(trial / 7) % 7];
        TestImage t(format, pick(1, 24), pick(1, 9), trial, trial % 3 != 0);
        const TestImage s(sourceFormat, pick(1, 24), pick(1, 9), trial + 1);
        TestMask m(pick(1, 24), pick(1, 9), trial + 2);
        // The offsets reach beyond the largest image in both directions, so some rectangles miss
        // completely. Widths and heights start at -2 to include negative and zero sizes.
        const int32_t x = pick(-30, 30), y = pick(-12, 12), sx = pick(-30, 30), sy = pick(-12, 12),
                      w = pick(-2, 40), h = pick(-2, 14);
        const auto before = t.Pixels();
        // True is required in each trial, also when the size is negative or nothing is left after
        // clipping.
        ASSERT_TRUE(t.MaskedBlit(x, y, const_cast<TestImage*>(&s), sx, sy, w, h, &m));
        // Works backwards from a target pixel: (u, v) is its offset in the unclipped rectangle and
        // (px, py) the source and mask pixel it would read. With x = -2 and sx = 1, target column
        // 0 gives u = 2 and px = 3. It holds no clipping arithmetic of its own, which keeps it
        // independent of the code under test.
        auto inside = [&](int32_t tx, int32_t ty) {
            const int32_t u = tx - x, v = ty - y;
            const int32_t px = sx + u, py = sy + v;
            return u >= 0 && u < w && v >= 0 && v < h && px >= 0 && py >= 0 && px < s.GetWidth() &&
                   py < s.GetHeight() && px < m.GetWidth() && py < m.GetHeight();
        };
        for (int32_t ty = 0; ty < t.GetHeight(); ++ty) {
            // The written run of this row: its first pixel and its length.
            int32_t first = -1, count = 0;
            // The run is measured before its pixels are checked, because the rule for a pixel
            // depends on the length of the whole run. The conditions in `inside` are plain ranges,
            // so the written pixels of a row are contiguous and `tx - first` is the place within
            // the run.
            for (int32_t tx = 0; tx < t.GetWidth(); ++tx) {
                if (inside(tx, ty)) {
                    first = first < 0 ? tx : first;
                    ++count;
                }
            }
            for (int32_t tx = 0; tx < t.GetWidth(); ++tx) {
                const std::uint32_t old = before[ty * t.GetWidth() + tx];
                std::uint32_t want = old;
                if (inside(tx, ty)) {
                    const int32_t px = sx + tx - x, py = sy + ty - y;
                    // HasMmx is asked of the image, so the expectation follows the kernel setting
                    // of this trial's target.
                    want = AlphaAcross(format, sourceFormat, old, s.At(px, py), m.At(px, py),
                                       t.HasMmx() && pixref::TakesMmxRule(tx - first, count));
                }
                ASSERT_EQ(t.At(tx, ty), want)
                    << "trial " << trial << " at " << tx << "," << ty << " rect " << x << "," << y
                    << " " << sx << "," << sy << " " << w << "x" << h;
            }
        }
    }
}

// The same for the two-image clips of BlitArgb (source, then target) and
// FillThroughMask (mask, then target).
TEST(MaskedBlitTest, RandomRectanglesOfBlitArgbAndFillThroughMask) {
    std::mt19937 gen(77);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    for (int trial = 0; trial < 300; ++trial) {
        const int format = kFormats[trial % 7];
        // Odd trials test FillThroughMask and even ones BlitArgb. With 7 formats the alternation
        // gives both operations each target format.
        const bool fill = trial % 2 != 0;
        TestImage t(format, pick(1, 24), pick(1, 9), trial, trial % 3 != 0);
        // The source is fixed to A8R8G8B8, since BlitArgb blends by alpha only for that format and
        // copies the others.
        TestImage s(kFormatA8R8G8B8, pick(1, 24), pick(1, 9), trial + 1);
        TestMask m(pick(1, 24), pick(1, 9), trial + 2);
        const int32_t x = pick(-30, 30), y = pick(-12, 12), sx = pick(-30, 30), sy = pick(-12, 12),
                      w = pick(-2, 40), h = pick(-2, 14);
        // The colour is a pixel in the target's own format, so the 16-bit targets need a 16-bit
        // value. For that reason the expectation passes `format` as the source format too.
        const std::uint32_t pixel = format <= 4 ? 0x1234u : 0x00ABCDEFu;
        // Just one image limits the read side here: the mask for a fill, the source for BlitArgb.
        const int32_t readW = fill ? m.GetWidth() : s.GetWidth();
        const int32_t readH = fill ? m.GetHeight() : s.GetHeight();
        const auto before = t.Pixels();
        // Opacity 128 selects the per-pixel alpha rule for the fill, so both operations can be
        // checked with AlphaAcross and the same end-of-row rule.
        ASSERT_TRUE(fill ? t.FillThroughMask(x, y, pixel, sx, sy, w, h, &m, 128)
                         : t.BlitArgb(x, y, &s, sx, sy, w, h));
        auto inside = [&](int32_t tx, int32_t ty) {
            const int32_t u = tx - x, v = ty - y;
            const int32_t px = sx + u, py = sy + v;
            return u >= 0 && u < w && v >= 0 && v < h && px >= 0 && py >= 0 && px < readW &&
                   py < readH;
        };
        for (int32_t ty = 0; ty < t.GetHeight(); ++ty) {
            int32_t first = -1, count = 0;
            for (int32_t tx = 0; tx < t.GetWidth(); ++tx) {
                if (inside(tx, ty)) {
                    first = first < 0 ? tx : first;
                    ++count;
                }
            }
            for (int32_t tx = 0; tx < t.GetWidth(); ++tx) {
                const std::uint32_t old = before[ty * t.GetWidth() + tx];
                std::uint32_t want = old;
                if (inside(tx, ty)) {
                    const int32_t px = sx + tx - x, py = sy + ty - y;
                    const bool mmx = t.HasMmx() && pixref::TakesMmxRule(tx - first, count);
                    // The fill blends one constant pixel by the mask value, and BlitArgb blends
                    // each source pixel by its own top byte.
                    want = fill ? AlphaAcross(format, format, old, pixel, m.At(px, py), mmx)
                                : AlphaAcross(format, 7, old, s.At(px, py),
                                              static_cast<int>(s.At(px, py) >> 24), mmx);
                }
                ASSERT_EQ(t.At(tx, ty), want)
                    << (fill ? "fill" : "argb") << " trial " << trial << " at " << tx << "," << ty;
            }
        }
    }
}

TEST(MaskedBlitTest, OverlappingSelfBlitReadsTheSourceFirst) {
    for (int format : {1, 5, 6}) {
        TestImage t(format, 20, 12, 7);
        // Built with the same format, size and seed as `t`, so it holds the pixels that `t` had
        // before the blit wrote over them.
        const TestImage copy(format, 20, 12, 7);
        TestMask m(20, 12, 8);
        const auto before = t.Pixels();
        // The rectangle moves by 2 right and 1 down inside one image. Target (5, 3) reads source
        // (3, 2), which is the first pixel written, so a blend working forward in place would use
        // a result as its source.
        ASSERT_TRUE(t.MaskedBlit(3, 2, &t, 1, 1, 15, 9, &m));
        const JnRect area{3, 2, 18, 11};
        EXPECT_EQ(t.Pixels(), Expected(before, 20, area,
                                       [&](auto x, auto y, auto old, int i, int count) {
                                           return AlphaAcross(
                                               format, format, old, copy.At(x - 2, y - 1),
                                               m.At(x - 2, y - 1), pixref::TakesMmxRule(i, count));
                                       }))
            << format;
    }
}

TEST(MaskedBlitTest, RefusesWhatItCannotReadAndUnlocksOnAFailedLock) {
    TestImage t(6, 8, 8);
    TestImage s(6, 8, 8, 2);
    // This mask has no size and no pixels, which must be refused with false, not clipped to an
    // empty area that would return true.
    JnAlpha uncreated;
    const auto before = t.Pixels();
    EXPECT_FALSE(t.MaskedBlit(0, 0, &s, 0, 0, 8, 8, nullptr));
    EXPECT_FALSE(t.MaskedBlit(0, 0, &s, 0, 0, 8, 8, &uncreated));
    // Both the source and the mask are unusable here, and the answer is still a plain false.
    EXPECT_FALSE(t.MaskedBlit(0, 0, nullptr, 0, 0, 8, 8, &uncreated));
    EXPECT_FALSE(t.MaskedBlendBlit(0, 0, &s, 0, 0, 8, 8, &uncreated, 50));
    EXPECT_FALSE(t.FillThroughMask(0, 0, 0, 0, 0, 8, 8, &uncreated, 128));
    FaultyMask m(8, 8, 3);
    // From here the mask has pixels but its Lock returns false, so the arguments pass and the
    // refusal has to come from the lock itself.
    m.failLock = true;
    EXPECT_FALSE(t.MaskedBlit(0, 0, &s, 0, 0, 8, 8, &m));
    EXPECT_FALSE(t.MaskedBlendBlit(0, 0, &s, 0, 0, 8, 8, &m, 50));
    EXPECT_FALSE(t.FillThroughMask(0, 0, 0, 0, 0, 8, 8, &m, 50));
    EXPECT_EQ(t.Pixels(), before);
    // The zero counts show that whatever the refused calls had locked was released. A count left
    // above zero would keep an image locked for later users.
    EXPECT_EQ(t.GetLockCount(), 0);
    EXPECT_EQ(s.GetLockCount(), 0);
    EXPECT_EQ(m.GetLockCount(), 0);
}

// ---------------------------------------------------------------------------
// MaskedBlendBlit.

TEST(MaskedBlendBlitTest, OpacitiesMatchTheMaskedOpacityRuleForEveryPairOfFormats) {
    const JnRect area{0, 0, 13, 6};
    for (int target : kFormats) {
        for (int source : kFormats) {
            // 128 is missing because that opacity switches to the per-pixel alpha rule, which has
            // its own test below.
            for (int k : {1, 37, 64, 127}) {
                // The odd opacities 1, 37 and 127 run with MMX and 64 without. The expectation
                // does not look at the flag, as both kernels must give the same result.
                const bool mmx = (k % 2) != 0;
                TestImage t(target, 13, 6, 3, mmx);
                TestImage s(source, 13, 6, 4);
                TestMask m(13, 6, 5);
                const auto before = t.Pixels();
                ASSERT_TRUE(t.MaskedBlendBlit(0, 0, &s, 0, 0, 13, 6, &m, k));
                ASSERT_EQ(t.Pixels(), Expected(before, 13, area,
                                               [&](auto x, auto y, auto old, int, int) {
                                                   // The place in the row and its length are ignored:
                                                   // the weighted rule has no special end of row.
                                                   return WeightedAcross(target, source, old,
                                                                         s.At(x, y), m.At(x, y), k);
                                               }))
                    << Pair(source, target, mmx) << " k " << k;
            }
        }
    }
}

TEST(MaskedBlendBlitTest, TheDivisorOfTheWeightIs255) {
    // Source 255, target 0, mask 255 at opacity 127: weight floor(255 x 127 /
    // 255) = 127, so 0 + floor(255 x 127 / 128) = 253 (a weight over 256 would
    // give 126 and 251).
    for (int format : {5, 6}) {
        // Six pixels are checked for one value, so the whole row, its end included, has to follow
        // the same rule.
        TestImage t(format, 6, 1);
        t.FillRect(0, 0, 5, 0, 0);
        TestImage s(format, 6, 1);
        s.FillRect(0, 0, 5, 0, 0xFFFFFF);
        TestMask m(6, 1, 0, 255);
        ASSERT_TRUE(t.MaskedBlendBlit(0, 0, &s, 0, 0, 6, 1, &m, 127));
        for (int32_t x = 0; x < 6; ++x) {
            // 253 is 0xFD, repeated in the three channels. The mask drops the fourth byte, which
            // is not part of this check.
            EXPECT_EQ(t.At(x, 0) & 0xFFFFFF, 0xFDFDFDu) << format;
        }
    }
}

TEST(MaskedBlendBlitTest, OpacityZeroDoesNothingFullOpacityIsMaskedBlitAboveIsRefused) {
    TestImage t(6, 5, 1, 1);
    TestImage s(6, 5, 1, 2);
    // Target 0, source 255 and mask 1 give a result of 0 or 1 per channel, just enough to tell
    // which rule was applied.
    t.FillRect(0, 0, 4, 0, 0);
    s.FillRect(0, 0, 4, 0, 0xFFFFFF);
    TestMask m(5, 1, 0, 1);
    const auto before = t.Pixels();
    // Zero and negative opacities succeed without painting, whereas 129 is an error. The row and
    // the dirty rectangle must be untouched after the three calls.
    EXPECT_TRUE(t.MaskedBlendBlit(0, 0, &s, 0, 0, 5, 1, &m, 0));
    EXPECT_TRUE(t.MaskedBlendBlit(0, 0, &s, 0, 0, 5, 1, &m, -4));
    EXPECT_FALSE(t.MaskedBlendBlit(0, 0, &s, 0, 0, 5, 1, &m, 129));
    EXPECT_EQ(t.Pixels(), before);
    EXPECT_FALSE(t.GetDirtyRect().HasArea());
    // At 128 the per-pixel alpha rule with its end of row (mask 1: 0,0,0,0,1),
    // not the masked-opacity rule (weight floor(128 / 255) = 0 everywhere).
    ASSERT_TRUE(t.MaskedBlendBlit(0, 0, &s, 0, 0, 5, 1, &m, 128));
    EXPECT_EQ(t.Pixels(), (std::vector<std::uint32_t>{0, 0, 0, 0, 0x010101}));
    // The same blend through MaskedBlit from an equal start, so opacity 128 is compared with the
    // real operation as well as with the literal row.
    TestImage viaBlit(6, 5, 1, 1);
    viaBlit.FillRect(0, 0, 4, 0, 0);
    ASSERT_TRUE(viaBlit.MaskedBlit(0, 0, &s, 0, 0, 5, 1, &m));
    EXPECT_EQ(t.Pixels(), viaBlit.Pixels());
    // One step below full opacity the weight is floor(1 * 127 / 255) = 0, so the last pixel stays
    // 0, where 128 made it 0x010101. The change of rule lies exactly between 127 and 128.
    TestImage weighted127(6, 5, 1, 1);
    weighted127.FillRect(0, 0, 4, 0, 0);
    ASSERT_TRUE(weighted127.MaskedBlendBlit(0, 0, &s, 0, 0, 5, 1, &m, 127));
    EXPECT_EQ(weighted127.Pixels(), (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
}

// The weights are constant tables, not a table kept for the last opacity:
// two threads blending with different opacities at once (the loading thread
// and the game thread) both get their own results.
TEST(MaskedBlendBlitTest, ConcurrentBlendsWithDifferentOpacitiesAreIndependent) {
    // The threads share no image or mask: each has its own source, mask, target and format, so a
    // wrong result would point to state kept inside the operation.
    TestImage s1(6, 64, 16, 1), s2(5, 64, 16, 2);
    TestMask m1(64, 16, 3), m2(64, 16, 4);
    // The expected images are computed before the second thread starts. Seed 9 gives the same
    // starting target here and in both loops.
    auto want = [](int format, const TestImage& s, const TestMask& m, int k) {
        TestImage t(format, 64, 16, 9);
        return Expected(t.Pixels(), 64, {0, 0, 64, 16}, [&](auto x, auto y, auto old, int, int) {
            return WeightedAcross(format, format, old, s.At(x, y), m.At(x, y), k);
        });
    };
    // With mask 255 the weights are 21 and 99, far enough apart that using the other thread's
    // opacity changes the image.
    const auto want1 = want(6, s1, m1, 21);
    const auto want2 = want(5, s2, m2, 99);
    // Each flag is written by one thread, and `ok2` is read by the main thread only after the
    // join, so no lock is needed.
    bool ok1 = true, ok2 = true;
    std::thread other([&] {
        // A fresh target is made in each round, since blending again onto a finished result would
        // no longer match. The flag ends the loop at the first mismatch.
        for (int i = 0; i < 200 && ok2; ++i) {
            TestImage t(5, 64, 16, 9);
            ok2 = t.MaskedBlendBlit(0, 0, &s2, 0, 0, 64, 16, &m2, 99) && t.Pixels() == want2;
        }
    });
    for (int i = 0; i < 200 && ok1; ++i) {
        TestImage t(6, 64, 16, 9);
        ok1 = t.MaskedBlendBlit(0, 0, &s1, 0, 0, 64, 16, &m1, 21) && t.Pixels() == want1;
    }
    // The lambda refers to local variables, so the thread has to end before they go out of scope
    // and before `ok2` is tested.
    other.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

// ---------------------------------------------------------------------------
// BlitArgb.

TEST(BlitArgbTest, AnA8R8G8B8SourceBlendsByItsOwnAlphaOntoEveryFormat) {
    for (int target : kFormats) {
        for (bool mmx : {true, false}) {
            TestImage t(target, 21, 6, 3, mmx);
            TestImage s(kFormatA8R8G8B8, 16, 5, 4);
            // Runs of alpha 0 and 255 beside random ones.
            for (int32_t y = 0; y < 5; ++y) {
                for (int32_t x = 0; x < 4; ++x) {
                    // Columns 0..3 become fully transparent and 4..7 fully opaque, and 8..15 keep
                    // their random alpha. A kernel that treats the extreme values specially is
                    // thus checked next to ordinary ones.
                    s.Set(x, y, s.At(x, y) & 0xFFFFFF);
                    s.Set(x + 4, y, s.At(x + 4, y) | 0xFF000000);
                }
            }
            const auto before = t.Pixels();
            // (-2, 0, 20, 7) clipped to the source: (0, 0, 16, 5) at (7, 1);
            // then to the target: 14 columns.
            ASSERT_TRUE(t.BlitArgb(5, 1, &s, -2, 0, 20, 7));
            // Cutting the two columns left of the source moves the target position from 5 to 7. 16
            // columns from there would end at 23, so the 21-wide target leaves 14, and that is the
            // row length for the end-of-row rule.
            const JnRect area{7, 1, 21, 6};
            const auto want =
                Expected(before, 21, area, [&](auto x, auto y, auto old, int i, int count) {
                    const std::uint32_t p = s.At(x - 7, y - 1);
                    // The top byte of the source pixel takes the place of the mask value, and the
                    // rest of the blend is the one that MaskedBlit uses.
                    return AlphaAcross(target, 7, old, p, static_cast<int>(p >> 24),
                                       mmx && pixref::TakesMmxRule(i, count));
                });
            ASSERT_EQ(t.Pixels(), want) << Pair(7, target, mmx);
            EXPECT_EQ(t.GetDirtyRect(), area);
        }
    }
}

TEST(BlitArgbTest, OtherSourceFormatsArePlainConvertingCopies) {
    // Format 4 has an alpha nibble, yet it is copied like the others: only A8R8G8B8 sources are
    // blended.
    for (int source : {1, 4, 5, 6}) {
        for (int target : {1, 5, 6, 7}) {
            TestImage t(target, 12, 6, 3);
            TestImage viaPut(target, 12, 6, 3);
            TestImage s(source, 10, 6, 4);
            ASSERT_TRUE(t.BlitArgb(2, 1, &s, 1, 0, 9, 6));
            // PutConverted gets a raw pointer and no source rectangle, so the offset of one column
            // is added by hand. Its height is 5, not 6, because the target has 5 rows below row 1,
            // while BlitArgb has to find that limit by itself.
            ASSERT_TRUE(viaPut.PutConverted(2, 1, 9, 5, s.RowAt(0) + s.GetBytesPerPixel(), source,
                                            s.GetPitch()));
            EXPECT_EQ(t.Pixels(), viaPut.Pixels()) << source << " to " << target;
            // Rows 1..5 and columns 2..10 with exclusive ends: the sixth requested row is not part
            // of the dirty area.
            EXPECT_EQ(t.GetDirtyRect(), (JnRect{2, 1, 11, 6}));
        }
    }
}

// ---------------------------------------------------------------------------
// MaskWipe.

TEST(MaskWipeTest, EachRowIsTheFirstWithTheSecondBlendedThroughTheMask) {
    // `y` is the target row on which input row 0 would land, so it may be negative. The second
    // image can have any format of the pair list, but the first shares the target's.
    struct Case {
        int targetFormat, secondFormat;
        int32_t y;
    };
    // A 1280 x 40 target: the wipe at y = -690 writes input rows 690..719 to
    // target rows 0..29; at y = 25 input rows 0..14 to rows 25..39.
    const Case cases[] = {{6, 7, -690}, {7, 5, 25}, {5, 1, -690}, {1, 6, 25}, {3, 2, 25}};
    for (const Case& c : cases) {
        TestImage t(c.targetFormat, 1280, 40, 1);
        TestImage first(c.targetFormat, 1280, 720, 2);
        TestImage second(c.secondFormat, 1280, 720, 3);
        TestMask m(1280, 720, 4);
        const auto before = t.Pixels();
        ASSERT_TRUE(t.MaskWipe(c.y, &first, &second, &m));
        // A negative y drops rows from the top of the inputs, leaving 720 - 690 = 30. A positive y
        // is cut by the target's bottom, leaving 40 - 25 = 15.
        const JnRect area = c.y < 0 ? JnRect{0, 0, 1280, 30} : JnRect{0, 25, 1280, 40};
        // The old target value is left unnamed: the result depends on the two inputs and the mask,
        // not on what the target held.
        const auto want = Expected(before, 1280, area, [&](auto x, auto y, auto, int i, int count) {
            // Turns the target row into the input row: with y = -690, row 0 reads 690 and row 29
            // reads 719.
            const int32_t r = y - c.y;
            // The first image plays the target's part in the blend, so the bits outside the colour
            // fields are expected from it and not from the old target.
            return AlphaAcross(c.targetFormat, c.secondFormat, first.At(x, r), second.At(x, r),
                               m.At(x, r), pixref::TakesMmxRule(i, count));
        });
        ASSERT_EQ(t.Pixels(), want) << c.targetFormat << " with " << c.secondFormat;
        EXPECT_EQ(t.GetDirtyRect(), area);
    }
}

TEST(MaskWipeTest, TheFirstImageMayBeTheTarget) {
    TestImage t(6, 1280, 720, 1);
    // The same seed gives the pixels that `t` had before the wipe replaced them.
    const TestImage copy(6, 1280, 720, 1);
    TestImage second(6, 1280, 720, 3);
    TestMask m(1280, 720, 4);
    // With y = 0 each pixel is read and written at the same position, so using the target as the
    // first input must not change the result.
    ASSERT_TRUE(t.MaskWipe(0, &t, &second, &m));
    // A sample of the first, middle and last rows is checked. The columns include the last three,
    // where the end-of-row rule takes over.
    for (int32_t y : {0, 359, 719}) {
        for (int32_t x : {0, 1, 640, 1277, 1278, 1279}) {
            EXPECT_EQ(t.At(x, y), AlphaAcross(6, 6, copy.At(x, y), second.At(x, y), m.At(x, y),
                                              pixref::TakesMmxRule(x, 1280)))
                << x << "," << y;
        }
    }
}

TEST(MaskWipeTest, InputsOtherThan1280x720AreRefused) {
    TestImage t(6, 1280, 720, 1);
    TestImage first(6, 1280, 720, 2);
    TestImage second(6, 1280, 720, 3);
    TestMask m(1280, 720, 4);
    // One row short, one column short and one column too wide: the size has to match exactly, so a
    // larger image is refused as well as a smaller one.
    TestImage shortFirst(6, 1280, 719, 2);
    TestImage narrowSecond(6, 1279, 720, 3);
    TestImage bigSecond(6, 1281, 720, 3);
    TestMask smallMask(640, 480, 4);
    // Right size, wrong format: the first image is not converted, unlike the second.
    TestImage otherFormat(5, 1280, 720, 2);
    const auto before = t.Pixels();
    EXPECT_FALSE(t.MaskWipe(0, &shortFirst, &second, &m));
    EXPECT_FALSE(t.MaskWipe(0, &first, &narrowSecond, &m));
    EXPECT_FALSE(t.MaskWipe(0, &first, &bigSecond, &m));
    EXPECT_FALSE(t.MaskWipe(0, &first, &second, &smallMask));
    EXPECT_FALSE(t.MaskWipe(0, &otherFormat, &second, &m)) << "first must be blit-compatible";
    EXPECT_FALSE(t.MaskWipe(0, &first, &second, nullptr));
    EXPECT_EQ(t.Pixels(), before);
    // A target of another size is fine: the area is clipped to it.
    TestImage small(6, 100, 50, 9);
    ASSERT_TRUE(small.MaskWipe(-10, &first, &second, &m));
    // With y = -10, target row 49 reads input row 59. The row length in the rule is the clipped
    // 100, not 1280.
    EXPECT_EQ(small.At(99, 49), AlphaAcross(6, 6, first.At(99, 59), second.At(99, 59), m.At(99, 59),
                                            pixref::TakesMmxRule(99, 100)));
    EXPECT_EQ(small.GetDirtyRect(), (JnRect{0, 0, 100, 50}));
    // Row 50 is the first one below the 50-row target. The inputs are valid, so an empty area is a
    // success and not a refusal.
    EXPECT_TRUE(small.MaskWipe(50, &first, &second, &m)) << "nothing left after clipping";
}

// ---------------------------------------------------------------------------
// FillThroughMask.

TEST(FillThroughMaskTest, PaintsTheColourByEitherRule) {
    for (int format : kFormats) {
        // 128 takes the per-pixel alpha rule, and the other three take the weighted one.
        for (int k : {128, 64, 100, 1}) {
            // MMX is on for formats 2, 4 and 6. It affects the expectation at opacity 128 alone.
            const bool mmx = format % 2 == 0;
            TestImage t(format, 30, 8, 1, mmx);
            TestMask m(20, 6, 2);
            // Clearing the top byte leaves 0x00C0FF10, a colour without alpha for the 3- and
            // 4-byte formats. The value is already in the target's format and is not converted by
            // the fill.
            const std::uint32_t pixel = format <= 4 ? 0x5A5Au : 0x80C0FF10u & 0x00FFFFFF;
            const auto before = t.Pixels();
            // Mask rectangle (-3, 2, 25, 9) at (12, 0): cut to mask columns
            // 0..19 at x = 15 (then to the target's 30: 15 columns) and mask
            // rows 2..5 at y = 0.
            ASSERT_TRUE(t.FillThroughMask(12, 0, pixel, -3, 2, 25, 9, &m, k));
            // 20 mask columns from x = 15 would end at 35 and are cut at 30. The 4 mask rows left,
            // 2..5, are what ends the area at row 4.
            const JnRect area{15, 0, 30, 4};
            const auto want =
                Expected(before, 30, area, [&](auto x, auto y, auto old, int i, int count) {
                    // Cutting three columns from the left moved the start from 12 to 15, so target
                    // column 15 reads mask column 0. Target row 0 reads mask row 2.
                    const int a = m.At(x - 15, y + 2);
                    return k == 128 ? AlphaAcross(format, format, old, pixel, a,
                                                  mmx && pixref::TakesMmxRule(i, count))
                                    : WeightedAcross(format, format, old, pixel, a, k);
                });
            ASSERT_EQ(t.Pixels(), want) << "format " << format << " k " << k;
            EXPECT_EQ(t.GetDirtyRect(), area);
        }
    }
}

TEST(FillThroughMaskTest, OpacityZeroDoesNothingAndAbove128IsRefused) {
    TestImage t(6, 8, 8);
    TestMask m(8, 8, 2);
    const auto before = t.Pixels();
    // The limits match MaskedBlendBlit: 0 is a successful no-op and 129 an error.
    EXPECT_TRUE(t.FillThroughMask(0, 0, 0xFFFFFF, 0, 0, 8, 8, &m, 0));
    EXPECT_FALSE(t.FillThroughMask(0, 0, 0xFFFFFF, 0, 0, 8, 8, &m, 129));
    EXPECT_EQ(t.Pixels(), before);
    // Neither early return may leave the mask locked.
    EXPECT_EQ(m.GetLockCount(), 0);
}

// ---------------------------------------------------------------------------
// The failure frame.

struct Thrower {
    // Stands in for a flush handler that fails. The exception starts in the callback and has to be
    // stopped by the image operation, since the tests call it without a try block.
    void OnFlush(JnBaseImage*) { throw std::runtime_error("Dirty fault"); }
};

TEST(MaskOpsFrameTest, AnExceptionReturnsFalseReportsItsTextAndLeavesNothingLocked) {
    TestImage target(6, 8, 8, 1);
    TestImage source(6, 8, 8, 2);
    TestImage argb(7, 8, 8, 3);
    TestImage wipeFirst(6, 1280, 720, 4);
    TestImage wipeSecond(6, 1280, 720, 5);
    TestMask wipeMask(1280, 720, 6);
    // Just this mask can be made to fail. The wipe needs a mask of 1280 x 720, so it has a plain
    // one of its own.
    FaultyMask mask(8, 8, 7);
    target.SetDirtyMode(1);  // flush at once, into the throwing callback
    Thrower thrower;
    // `thrower` and `cb` are declared after `target` and so are destroyed before it. The target's
    // pointer to `cb` is cleared further down, before that happens.
    auto cb = MakeCallback(&thrower, &Thrower::OnFlush);
    target.SetDirtyCallback(&cb);

    struct Op {
        const char* name;
        std::function<bool()> run;
    };
    // The order matters: the last checks of this test pick entries 0, 1 and 5 by index, the three
    // operations that use `mask`. A new entry placed before them would shift those numbers.
    const Op ops[] = {
        {"MaskedBlit", [&] { return target.MaskedBlit(0, 0, &source, 0, 0, 8, 8, &mask); }},
        {"MaskedBlendBlit",
         [&] { return target.MaskedBlendBlit(0, 0, &source, 0, 0, 8, 8, &mask, 33); }},
        {"BlitArgb", [&] { return target.BlitArgb(0, 0, &argb, 0, 0, 8, 8); }},
        {"BlitArgb converting", [&] { return target.BlitArgb(0, 0, &source, 0, 0, 8, 8); }},
        {"MaskWipe", [&] { return target.MaskWipe(0, &wipeFirst, &wipeSecond, &wipeMask); }},
        {"FillThroughMask",
         [&] { return target.FillThroughMask(0, 0, 0xFFFFFF, 0, 0, 8, 8, &mask, 128); }},
        {"TintRect", [&] { return target.TintRect(0, 0, 7, 7, 0x102030); }},
        {"FilterGray", [&] { return target.FilterGray(0, 0, 7, 7); }},
        {"FilterSepia", [&] { return target.FilterSepia(0, 0, 7, 7); }},
        {"FilterNegative", [&] { return target.FilterNegative(0, 0, 7, 7); }},
    };
    // Runs one operation and checks the whole failure result: false returned, the exception text
    // reported and no lock left. Pixels are not compared, so the operations can follow one another
    // on the same images.
    auto check = [&](const Op& op, const char* text) {
        SCOPED_TRACE(op.name);
        // A new capture for each operation keeps the text of earlier ones out of the comparison.
        platform::DebugCapture capture;
        EXPECT_FALSE(op.run());
        // The text must match completely, so a second report of the same exception would fail as
        // well as a missing one.
        EXPECT_EQ(capture.Text(), std::string(text) + "\n");
        // The images are checked after each operation, including those that it did not use, so a
        // lock left behind is reported under the operation that caused it. The casts give the list
        // one pointer type.
        for (const JnBaseImage* image :
             {static_cast<JnBaseImage*>(&target), static_cast<JnBaseImage*>(&source),
              static_cast<JnBaseImage*>(&argb), static_cast<JnBaseImage*>(&wipeFirst),
              static_cast<JnBaseImage*>(&wipeSecond)}) {
            EXPECT_EQ(image->GetLockCount(), 0);
            EXPECT_FALSE(image->IsLocked());
        }
        EXPECT_EQ(mask.GetLockCount(), 0);
        EXPECT_EQ(wipeMask.GetLockCount(), 0);
    };
    for (const Op& op : ops) {
        check(op, "Dirty fault");
    }
    // A mask whose lock throws: reported the same way, the images unlocked.
    target.SetDirtyCallback(nullptr);
    // With the flush callback removed, the mask's lock is the one source of an exception, so the
    // reported text shows where it came from.
    mask.throwOnLock = true;
    // The entries are called again unchanged, because their lambdas refer to `mask` and see the
    // new flag.
    check(ops[0], "Mask lock fault");
    check(ops[1], "Mask lock fault");
    check(ops[5], "Mask lock fault");
}

}  // namespace
