// The colour filters of JnBaseImage (TintRect, FilterGray, FilterSepia,
// FilterNegative) on every format against the literal rules of
// pixel_reference.h (16-bit images through R8G8B8), with the corner
// rectangle rules and the whole-image dirty area.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "graphics/pixel_reference.h"
#include "support/pixel_test_image.h"
#include "support/rect_print.h"

namespace {

using pixtest::TestImage;

// Formats 1 to 4 are the two-byte pixels that Filtered sends through R8G8B8. 5 is R8G8B8 itself,
// and 6 and 7 carry a fourth byte above the colour.
constexpr int kFormats[] = {1, 2, 3, 4, 5, 6, 7};

// The bits a filter keeps: the fourth byte, the 5-5-5 top bit and the
// A4R4G4B4 alpha nibble.
std::uint32_t KeptBits(int format) {
    // Formats 1 and 5 fall to the default: with no kept bits, Filtered takes the rule's result
    // whole.
    switch (format) {
        case 2:
        case 3:
            return 0x8000;
        case 4:
            return 0xF000;
        case 6:
        case 7:
            return 0xFF000000;
        default:
            return 0;
    }
}

// A rule on 0x00RRGGBB applied to a pixel of any format: 16-bit pixels
// through R8G8B8, the kept bits put back.
std::uint32_t Filtered(int format, std::uint32_t p,
                       const std::function<std::uint32_t(std::uint32_t)>& rule) {
    // The rules work on 8-bit channels, so a two-byte pixel is widened, filtered and narrowed
    // again. The expected value therefore includes the rounding of both conversions.
    std::uint32_t v;
    if (pixref::LayoutOf(format).bytes == 2) {
        v = pixref::Convert(kFormatR8G8B8, format, rule(pixref::Convert(format, 5, p)));
    } else {
        v = rule(p);
    }
    // Whatever the rule or the conversion did to the kept bits is dropped and the pixel's own are
    // restored. Format 4 with 0xA123 under the negative: the colour nibbles 1, 2, 3 become E, D,
    // C, the nibble A returns, giving 0xAEDC.
    return (v & ~KeptBits(format)) | (p & KeptBits(format));
}

// Pairs an image operation with the per-pixel rule it must agree with. `run` takes two corners,
// and `rule` sees one pixel as 0x00RRGGBB.
struct FilterCase {
    const char* name;
    std::function<bool(JnBaseImage&, int32_t, int32_t, int32_t, int32_t)> run;
    std::function<std::uint32_t(std::uint32_t)> rule;
};

std::vector<FilterCase> Cases() {
    std::vector<FilterCase> cases;
    // 0x808080 is the neutral tint, white brightens and black clears. The last colour has a
    // non-zero top byte, which goes unchanged to both the operation and the rule.
    for (std::uint32_t colour : {0x808080u, 0xFFFFFFu, 0x000000u, 0x40C0FFu, 0xFF123456u}) {
        // The colour is captured by value because both lambdas run after this loop variable is
        // gone.
        cases.push_back({"tint",
                         [colour](JnBaseImage& i, int32_t a, int32_t b, int32_t c, int32_t d) {
                             return i.TintRect(a, b, c, d, colour);
                         },
                         [colour](std::uint32_t p) { return pixref::TintPixel(p, colour); }});
    }
    cases.push_back({"grey",
                     [](JnBaseImage& i, int32_t a, int32_t b, int32_t c, int32_t d) {
                         return i.FilterGray(a, b, c, d);
                     },
                     pixref::GrayPixel});
    cases.push_back({"sepia",
                     [](JnBaseImage& i, int32_t a, int32_t b, int32_t c, int32_t d) {
                         return i.FilterSepia(a, b, c, d);
                     },
                     pixref::SepiaPixel});
    cases.push_back({"negative",
                     [](JnBaseImage& i, int32_t a, int32_t b, int32_t c, int32_t d) {
                         return i.FilterNegative(a, b, c, d);
                     },
                     pixref::NegativePixel});
    return cases;
}

TEST(FilterOpsTest, EveryFilterOnEveryFormatMatchesTheRule) {
    for (const FilterCase& c : Cases()) {
        for (int format : kFormats) {
            // The same expectation serves both settings, since a filter, unlike the mask blends,
            // has one rule with or without MMX.
            for (bool mmx : {true, false}) {
                TestImage image(format, 41, 9, 7, mmx);
                const auto before = image.Pixels();
                // Corners in reverse order, the far one past the edge: columns
                // 3..40, rows 2..8.
                ASSERT_TRUE(c.run(image, 60, 20, 3, 2));
                for (int32_t y = 0; y < 9; ++y) {
                    for (int32_t x = 0; x < 41; ++x) {
                        const std::uint32_t old = before[y * 41 + x];
                        // Two comparisons are enough: the far corner (60, 20) lies beyond the
                        // image, so the clipped rectangle runs to its last column and row.
                        const bool inside = x >= 3 && y >= 2;
                        // Pixels outside are compared with their old value, so a write left of
                        // column 3 or above row 2 fails as well.
                        ASSERT_EQ(image.At(x, y), inside ? Filtered(format, old, c.rule) : old)
                            << c.name << " format " << format << " at " << x << "," << y;
                    }
                }
                // The dirty rectangle covers the image although columns 0..2 and rows 0..1 were
                // not filtered. Its right and bottom are exclusive, unlike the corners passed to
                // the filter.
                EXPECT_EQ(image.GetDirtyRect(), (JnRect{0, 0, 41, 9})) << "the whole image";
            }
        }
    }
}

TEST(FilterOpsTest, EdgeCases) {
    TestImage image(6, 4, 1);
    // The four pixels have different top bytes, so a fourth byte that is lost or taken from a
    // neighbour shows up in the comparisons below.
    image.Set(0, 0, 0x11C86432);  // red 200, green 100, blue 50
    image.Set(1, 0, 0x22FFFFFE);
    image.Set(2, 0, 0x33FFFFFF);
    image.Set(3, 0, 0x44008000);
    const auto before = image.Pixels();
    // Corners are inclusive, so (0, 0, 3, 0) covers the four pixels of the row. Because this tint
    // is neutral, the later steps still start from the values set above.
    ASSERT_TRUE(image.TintRect(0, 0, 3, 0, 0x808080));
    EXPECT_EQ(image.Pixels(), before) << "128 changes nothing";
    ASSERT_TRUE(image.TintRect(0, 0, 0, 0, 0xFFFFFF));
    // Each channel is multiplied by 255 / 128, cut to a whole number and capped: 200 gives 398,
    // held at 255; 100 gives 199.2 and 50 gives 99.6, both rounded down.
    EXPECT_EQ(image.At(0, 0), 0x11FFC763u) << "200 becomes 255, 100 199, 50 99";
    ASSERT_TRUE(image.FilterGray(1, 0, 1, 0));
    // The sum 764 / 3 is 254.67, so this pixel tells truncation from rounding, which would give
    // 255.
    EXPECT_EQ(image.At(1, 0), 0x22FEFEFEu) << "(255 + 255 + 254) / 3 = 254";
    ASSERT_TRUE(image.FilterSepia(2, 0, 2, 0));
    EXPECT_EQ(image.At(2, 0), 0x33FFCC7Fu) << "white: red 255, green 204, blue 127";
    ASSERT_TRUE(image.FilterNegative(3, 0, 3, 0));
    // Green 0x80 is 128 and 255 - 128 = 127, while the zero red and blue become 255.
    EXPECT_EQ(image.At(3, 0), 0x44FF7FFFu) << "the fourth byte stays";
}

TEST(FilterOpsTest, SixteenBitAlphaSurvivesTheWorkingRow) {
    TestImage image(4, 3, 1);
    // The three pixels have a mixed, an empty and a full alpha nibble. Inverting the nibble too
    // would turn 0xA123 into 0x5EDC, and losing it would give 0x0EDC.
    image.Set(0, 0, 0xA123);
    image.Set(1, 0, 0x0FFF);
    image.Set(2, 0, 0xF000);
    ASSERT_TRUE(image.FilterNegative(0, 0, 2, 0));
    EXPECT_EQ(image.Pixels(), (std::vector<std::uint32_t>{0xAEDC, 0x0000, 0xFFFF}));
    TestImage bit(3, 2, 1);
    // The same check for the single top bit: 0x8000 has black colour bits that become 0x7FFF, and
    // the kept bit makes it 0xFFFF. In 0x7FFF the bit is clear and must stay clear.
    bit.Set(0, 0, 0x8000);
    bit.Set(1, 0, 0x7FFF);
    ASSERT_TRUE(bit.FilterNegative(0, 0, 1, 0));
    EXPECT_EQ(bit.Pixels(), (std::vector<std::uint32_t>{0xFFFF, 0x0000}));
}

TEST(FilterOpsTest, NothingInsideIsTrueAndUntouchedAndUncreatedFails) {
    TestImage image(6, 8, 8);
    const auto before = image.Pixels();
    // Column 8 is the first one past the right edge, and the next rectangle ends at -1, just
    // before column 0. Both are off by a single pixel, and an empty area counts as success.
    EXPECT_TRUE(image.FilterGray(8, 0, 20, 5));
    EXPECT_TRUE(image.TintRect(-5, -5, -1, -1, 0xFFFFFF));
    EXPECT_EQ(image.Pixels(), before);
    // An image without pixels is a failure, not an empty area, even though a rectangle clipped to
    // no size would also leave nothing to do.
    JnImage none;
    EXPECT_FALSE(none.FilterGray(0, 0, 1, 1));
    EXPECT_FALSE(none.TintRect(0, 0, 1, 1, 0));
    EXPECT_FALSE(none.FilterSepia(0, 0, 1, 1));
    EXPECT_FALSE(none.FilterNegative(0, 0, 1, 1));
}

}  // namespace
