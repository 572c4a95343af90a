#include "graphics/rect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/rect_print.h"

namespace {

constexpr JnRect kZero{0, 0, 0, 0};

TEST(Rect, AreaAndSize) {
    EXPECT_TRUE((JnRect{0, 0, 1, 1}).HasArea());
    EXPECT_FALSE((JnRect{0, 0, 0, 1}).HasArea());
    EXPECT_FALSE((JnRect{5, 5, 4, 9}).HasArea());
    EXPECT_FALSE(kZero.HasArea());
    const JnRect wide{std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(),
                      1};
    EXPECT_EQ(wide.Width(), int64_t{0xFFFFFFFF});
    EXPECT_EQ(MakeRectXYWH(3, 4, 10, 20), (JnRect{3, 4, 13, 24}));
    EXPECT_EQ(MakeRectXYWH(std::numeric_limits<int32_t>::max() - 1, 0, 10, 1).right,
              std::numeric_limits<int32_t>::max());
}

TEST(Rect, Intersect) {
    struct Row {
        JnRect a, b, expected;
    };
    const Row rows[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {2, 2, 4, 4}, {2, 2, 4, 4}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, kZero},  // touching edges do not overlap
        {{0, 0, 10, 10}, {20, 20, 30, 30}, kZero},
        {{0, 0, 10, 10}, {5, 5, 5, 8}, kZero},  // b without area
        {{3, 3, 3, 3}, {0, 0, 10, 10}, kZero},  // a without area
        {{-5, -5, 5, 5}, {0, 0, 10, 10}, {0, 0, 5, 5}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IntersectRects(r.a, r.b), r.expected);
        EXPECT_EQ(IntersectRects(r.b, r.a), r.expected);
        JnRect out{1, 2, 3, 4};
        EXPECT_EQ(IntersectRectsNonEmpty(out, r.a, r.b), r.expected.HasArea());
        EXPECT_EQ(out, r.expected);
    }
}

TEST(Rect, UnionIgnoresEmptySides) {
    struct Row {
        JnRect a, b, expected;
    };
    const Row rows[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, {0, 0, 15, 15}},
        {kZero, {20, 20, 30, 30}, {20, 20, 30, 30}},  // not dragged to the origin
        {{20, 20, 30, 30}, kZero, {20, 20, 30, 30}},
        {{40, 40, 40, 50}, {20, 20, 30, 30}, {20, 20, 30, 30}},
        {kZero, {7, 7, 7, 7}, kZero},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(UnionRects(r.a, r.b), r.expected);
    }
}

TEST(Rect, Subtract) {
    const JnRect a{0, 0, 10, 10};
    struct Row {
        JnRect b, expected;
    };
    const Row rows[] = {
        {{0, 0, 10, 4}, {0, 4, 10, 10}},    // top edge over the full width
        {{-3, -3, 12, 4}, {0, 4, 10, 10}},  // wider than a
        {{0, 6, 10, 10}, {0, 0, 10, 6}},    // bottom edge
        {{0, 6, 10, 30}, {0, 0, 10, 6}},    // bottom edge, reaching below
        {{0, 0, 3, 10}, {3, 0, 10, 10}},    // left edge over the full height
        {{7, -1, 12, 11}, {0, 0, 7, 10}},   // right edge
        {{2, 2, 4, 4}, a},                  // a hole would not be a rectangle
        {{0, 3, 10, 6}, a},                 // a band through the middle
        {{3, 0, 6, 10}, a},                 // a column through the middle
        {{0, 0, 5, 5}, a},                  // a corner
        {{-5, -5, 20, 20}, kZero},          // everything
        {{0, 0, 10, 10}, kZero},            // exactly a
        {{-5, 0, 20, 10}, kZero},           // full width, full height
        {{0, 20, 10, 30}, a},               // full width, no overlap
        {{20, 0, 30, 10}, a},               // full height, no overlap
        {{0, 10, 10, 20}, a},               // touching below
        {{0, 5, 10, 5}, a},                 // without area
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.b));
        EXPECT_EQ(SubtractRects(a, r.b), r.expected);
    }
}

TEST(Rect, Offset) {
    EXPECT_EQ(OffsetRect(JnRect{1, 2, 3, 4}, 10, -20), (JnRect{11, -18, 13, -16}));
}

}  // namespace
