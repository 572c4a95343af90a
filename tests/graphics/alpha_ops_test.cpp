// The mask-plane operations of JnAlpha: fills and reads, row copies, the
// strip copy (clipped to this mask, also at its right and bottom edges, which
// AddressSanitizer checks), the 12 x 12 block add and the level functions,
// on heap masks and on bottom-up DIB masks, with both kernel sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/alpha.h"
#include "graphics/dib_alpha.h"
#include "graphics/pixel_reference.h"
#include "support/pixel_test_image.h"

namespace {

using pixtest::TestMask;
using Bytes = std::vector<std::uint8_t>;

// Bytes of `before` (width w) with f(x, y, old) applied inside `area`.
Bytes Expected(const Bytes& before, int32_t w, const JnRect& area,
               const std::function<int(int32_t, int32_t, int)>& f) {
    // Starts from a copy, so every byte outside `area` must keep its old value to match. `area` is
    // taken as it is, with exclusive right and bottom edges: callers pass it already clipped to
    // the mask, since a column past `w` would land in the next row. An empty area returns `before`
    // unchanged.
    Bytes out = before;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            // The old value comes from `before`, not `out`, and rows are `w` bytes apart with no
            // padding.
            out[y * w + x] = static_cast<std::uint8_t>(f(x, y, before[y * w + x]));
        }
    }
    return out;
}

TEST(AlphaOpsTest, FillsClearRectAndGetAlpha) {
    TestMask m(9, 7, 3);
    ASSERT_TRUE(m.Clear());
    EXPECT_EQ(m.Bytes(), Bytes(63, 0));
    ASSERT_TRUE(m.FillOpaque());
    EXPECT_EQ(m.Bytes(), Bytes(63, 255));
    // Corners in any order, clipped.
    ASSERT_TRUE(m.ClearRect(20, 5, 6, -3));
    // The sorted corners span x 6..20 and y -3..5, and both corners belong to the rectangle. Row 5
    // is therefore cleared, and the half-open area ends at 6: three columns by six rows.
    EXPECT_EQ(m.Bytes(),
              Expected(Bytes(63, 255), 9, {6, 0, 9, 6}, [](auto, auto, int) { return 0; }));
    EXPECT_TRUE(m.ClearRect(10, 10, 20, 20)) << "nothing inside";
    m.Set(2, 3, 77);
    // Reads outside the 9 x 7 mask give 0 instead of failing; 9 and 7 are the first column and row
    // beyond it.
    EXPECT_EQ(m.GetAlpha(2, 3), 77);
    EXPECT_EQ(m.GetAlpha(-1, 3), 0);
    EXPECT_EQ(m.GetAlpha(9, 0), 0);
    EXPECT_EQ(m.GetAlpha(0, 7), 0);
    // A mask on which Create was never called has no plane: the fills report failure and a read
    // gives 0.
    JnAlpha none;
    EXPECT_FALSE(none.Clear());
    EXPECT_FALSE(none.FillOpaque());
    EXPECT_FALSE(none.ClearRect(0, 0, 1, 1));
    EXPECT_EQ(none.GetAlpha(0, 0), 0);
    // The operations above must pair their locks, the ones with nothing to do included; a lock
    // left over would make a later SetSize fail.
    EXPECT_EQ(m.GetLockCount(), 0);
}

TEST(AlphaOpsTest, PutRowsClipsAndAdvancesTheRows) {
    TestMask m(8, 6, 3);
    const Bytes before = m.Bytes();
    // All 50 bytes differ, so a row or column offset that is wrong by one shows in the comparison.
    Bytes rows(10 * 5);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<std::uint8_t>(i);
    }
    // 10 x 5 rows of pitch 10 at (-2, 3): columns 2..9 of rows 0..2 land.
    ASSERT_TRUE(m.PutRows(-2, 3, 10, 5, rows.data(), 10));
    // Cutting two columns on the left must also move the source on by two: (0, 3) takes rows[2]
    // and (7, 5) takes rows[29]. Source rows 3 and 4 fall below the mask.
    EXPECT_EQ(m.Bytes(), Expected(before, 8, {0, 3, 8, 6},
                                  [&](auto x, auto y, int) { return rows[(y - 3) * 10 + x + 2]; }));
    EXPECT_TRUE(m.PutRows(8, 0, 3, 3, rows.data(), 10)) << "nothing inside";
    EXPECT_FALSE(m.PutRows(0, 0, 3, 3, nullptr, 10));
}

TEST(AlphaOpsTest, CopyStripCopiesThirtyFourRowsFromTheTopOfTheSource) {
    TestMask source(40, 50, 5);
    TestMask target(64, 64, 6);
    const Bytes before = target.Bytes();
    // The arguments are the target position, the source, the source column and the width. The
    // height is fixed at 34, so rows 20..53 are written and (10, 20) takes source pixel (7, 0).
    ASSERT_TRUE(target.CopyStrip(10, 20, &source, 7, 16));
    EXPECT_EQ(target.Bytes(), Expected(before, 64, {10, 20, 26, 54}, [&](auto x, auto y, int) {
                  return source.At(x - 10 + 7, y - 20);
              }));
}

TEST(AlphaOpsTest, CopyStripRefusesBadSourceRanges) {
    TestMask source(40, 34, 5);
    TestMask low(40, 33, 5);
    TestMask target(64, 64, 6);
    JnAlpha none;
    const Bytes before = target.Bytes();
    // The source range is checked, not clipped: 33 + 8 = 41 exceeds the 40 columns and fails,
    // while 32 + 8 = 40 passes. A target that is overrun is clipped instead, as the next test
    // shows.
    EXPECT_FALSE(target.CopyStrip(0, 0, &low, 0, 8)) << "33 rows are too few";
    EXPECT_FALSE(target.CopyStrip(0, 0, &source, -1, 8));
    EXPECT_FALSE(target.CopyStrip(0, 0, &source, 33, 8)) << "past the source's right edge";
    EXPECT_FALSE(target.CopyStrip(0, 0, &none, 0, 8));
    EXPECT_FALSE(target.CopyStrip(0, 0, nullptr, 0, 8));
    EXPECT_EQ(target.Bytes(), before);
    EXPECT_TRUE(target.CopyStrip(0, 0, &source, 32, 8)) << "exactly to the edge";
}

// 34 rows copied near the bottom or right edge of a smaller mask write only
// what lies inside it (the heap plane is exactly width x height bytes, so
// AddressSanitizer reports any write past it).
TEST(AlphaOpsTest, CopyStripAtTheTargetsEdgesIsClipped) {
    struct Case {
        int32_t x, y, sx, width;
        JnRect area;
    };
    const Case cases[] = {
        {0, 10, 0, 20, {0, 10, 20, 20}},  // bottom edge: 10 of 34 rows
        {12, 0, 4, 30, {12, 0, 20, 20}},  // right and bottom edges
        {-5, -30, 10, 12, {0, 0, 7, 4}},  // cut on the left and top
        {0, 20, 0, 10, {}},               // wholly below
        {20, 0, 0, 10, {}},               // wholly right of it
    };
    // Large enough for each case's source range (at most 34 columns and 34 rows are asked for), so
    // only the target's edges can cut the copy. In the third case columns -5..6 and rows -30..3
    // leave 7 x 4 pixels, and (0, 0) takes source (15, 30).
    TestMask source(48, 40, 5);
    for (const Case& c : cases) {
        TestMask target(20, 20, 6);
        const Bytes before = target.Bytes();
        ASSERT_TRUE(target.CopyStrip(c.x, c.y, &source, c.sx, c.width));
        EXPECT_EQ(target.Bytes(),
                  Expected(before, 20, c.area,
                           [&](auto x, auto y, int) { return source.At(x - c.x + c.sx, y - c.y); }))
            << c.x << "," << c.y;
    }
}

TEST(AlphaOpsTest, CopyStripFromThisMaskReadsTheStripFirst) {
    // Whole rows (one contiguous block) and part rows, moved down and up.
    struct Case {
        int32_t x, y, sx, width;
    };
    // A plain top-to-bottom copy would spoil the first case: row 3 receives row 0 before it is
    // read as the source of row 6. The third case overlaps within each row, moving columns 3..15
    // to 0..12. All three strips fit the 16 x 40 mask, so nothing is clipped.
    for (const Case& c : {Case{0, 3, 0, 16}, Case{2, 5, 1, 9}, Case{0, 0, 3, 13}}) {
        TestMask m(16, 40, 9);
        const Bytes before = m.Bytes();
        ASSERT_TRUE(m.CopyStrip(c.x, c.y, &m, c.sx, c.width));
        EXPECT_EQ(m.Bytes(), Expected(before, 16, {c.x, c.y, c.x + c.width, c.y + 34},
                                      [&](auto x, auto y, int) {
                                          return before[(y - c.y) * 16 + x - c.x + c.sx];
                                      }))
            << c.x << "," << c.y;
    }
}

TEST(AlphaOpsTest, AddBlockAddsAtMostTwelveByTwelveSaturatingAndClipped) {
    // Both kernel sets must give the same bytes, sums above 255 included.
    for (bool mmx : {true, false}) {
        TestMask source(30, 30, 5, 0, mmx);
        TestMask target(20, 16, 6, 0, mmx);
        const Bytes before = target.Bytes();
        ASSERT_TRUE(target.AddBlock(10, 7, &source));
        // A 12 x 12 block at (10, 7) would reach (22, 19); the 20 x 16 target keeps 10 columns and
        // 9 rows of it.
        EXPECT_EQ(target.Bytes(), Expected(before, 20, {10, 7, 20, 16}, [&](auto x, auto y, int o) {
                      return std::min(255, o + source.At(x - 10, y - 7));
                  }));
        // A smaller source adds its whole self; a cut on the left skips its
        // first columns.
        TestMask small(5, 3, 7);
        TestMask t2(20, 16, 6, 0, mmx);
        ASSERT_TRUE(t2.AddBlock(-2, 0, &small));
        // Five columns placed at -2 leave target columns 0..2, fed by source columns 2..4.
        EXPECT_EQ(t2.Bytes(), Expected(before, 20, {0, 0, 3, 3}, [&](auto x, auto y, int o) {
                      return std::min(255, o + small.At(x + 2, y));
                  }));
    }
}

// Pairs a mask operation with the per-byte reference rule it must match; `rule` takes the source
// byte, then the level.
struct LevelCase {
    const char* name;
    bool (JnAlpha::*op)(JnBaseAlpha*, int32_t, int32_t, int32_t);
    int (*rule)(int, int);
};

const LevelCase kLevelCases[] = {
    {"threshold", &JnAlpha::ThresholdFrom, pixref::ThresholdByte},
    {"add", &JnAlpha::AddFrom, pixref::AddLevelByte},
    {"subtract", &JnAlpha::SubFrom, pixref::SubLevelByte},
};

TEST(AlphaOpsTest, LevelFunctionsOfTheTopLeftArea) {
    for (const LevelCase& c : kLevelCases) {
        for (bool mmx : {true, false}) {
            for (int level : {-20, 0, 1, 15, 100, 255, 300}) {
                TestMask source(40, 30, 5, 0, mmx);
                TestMask target(33, 20, 6, 0, mmx);
                const Bytes before = target.Bytes();
                // 50 x 18 is limited to this mask's 33 columns.
                ASSERT_TRUE((target.*c.op)(&source, 50, 18, level));
                // Levels outside a byte act like the nearest end: -20 as 0 and 300 as 255.
                const int l = std::clamp(level, 0, 255);
                // The old target value plays no part: inside the area the result depends on the
                // source byte and level alone. Rows 18 and 19 must stay as they were.
                EXPECT_EQ(target.Bytes(),
                          Expected(before, 33, {0, 0, 33, 18},
                                   [&](auto x, auto y, int) { return c.rule(source.At(x, y), l); }))
                    << c.name << " level " << level;
            }
        }
    }
}

TEST(AlphaOpsTest, ThresholdEdgesAndInPlace) {
    TestMask m(4, 1, 0, 0);
    m.Set(0, 0, 239);
    m.Set(1, 0, 240);
    m.Set(2, 0, 241);
    m.Set(3, 0, 255);
    // Source and target are the same mask here, so each byte has to be read before it is
    // overwritten. At level 0, 240 still gives 0, 241 gives 17 and 255 stays 255.
    ASSERT_TRUE(m.ThresholdFrom(&m, 4, 1, 0));
    EXPECT_EQ(m.Bytes(), (Bytes{0, 0, 17, 255}));
}

TEST(AlphaOpsTest, LevelFunctionsRefuseAreasBeyondTheSource) {
    TestMask source(10, 10, 5);
    TestMask target(20, 20, 6);
    JnAlpha none;
    const Bytes before = target.Bytes();
    for (const LevelCase& c : kLevelCases) {
        // The target has room for 11 columns but the source has only 10. Overrunning the source is
        // refused, whereas overrunning the target is merely limited.
        EXPECT_FALSE((target.*c.op)(&source, 11, 5, 0)) << c.name;
        EXPECT_FALSE((target.*c.op)(&source, 5, 11, 0)) << c.name;
        EXPECT_FALSE((target.*c.op)(&none, 5, 5, 0)) << c.name;
        EXPECT_FALSE((none.*c.op)(&source, 5, 5, 0)) << c.name;
        EXPECT_TRUE((target.*c.op)(&source, 0, 5, 0)) << c.name << ": nothing to do";
    }
    EXPECT_EQ(target.Bytes(), before);
}

TEST(AlphaOpsTest, BottomUpDibMasksWorkAlike) {
    JnDibAlpha dib;
    ASSERT_TRUE(dib.SetSize(21, 40));
    ASSERT_TRUE(dib.Create());
    // A negative pitch means the rows lie bottom-up in memory, so the kernels have to step by the
    // signed pitch.
    ASSERT_LT(dib.GetPitch(), 0);
    TestMask source(30, 40, 5);
    ASSERT_TRUE(dib.CopyStrip(3, 10, &source, 2, 25));
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 21; ++x) {
            // The strip would reach column 28 and row 44, beyond the 21 x 40 mask, so only its
            // left and top edges need testing. Everything else keeps the DIB mask's start value of
            // 0.
            const bool inside = x >= 3 && y >= 10;
            ASSERT_EQ(dib.GetAlpha(x, y), inside ? source.At(x - 3 + 2, y - 10) : 0)
                << x << "," << y;
        }
    }
    TestMask target(21, 40, 6);
    ASSERT_TRUE(target.AddFrom(&dib, 21, 40, 3));
    // The DIB pixel (5, 12) holds source pixel (5 - 3 + 2, 12 - 10) = (4, 2); adding level 3
    // follows. Pixel (0, 0) lies outside the strip, so it gives 0 + 3.
    EXPECT_EQ(target.At(5, 12), std::min(255, source.At(4, 2) + 3));
    EXPECT_EQ(target.At(0, 0), 3);
}

}  // namespace
