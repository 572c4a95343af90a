#pragma once

// The rectangle shared by images, dirty regions, panels and the window:
// left, top, right, bottom with right and bottom exclusive. A rectangle has
// area when left < right and top < bottom; the all-zero rectangle is the
// canonical empty one that the free functions return.

#include <cstdint>

struct JnRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr bool HasArea() const { return left < right && top < bottom; }
    // Width and height in 64 bits, so extreme coordinates cannot overflow.
    constexpr int64_t Width() const { return int64_t{right} - left; }
    constexpr int64_t Height() const { return int64_t{bottom} - top; }
    constexpr bool Contains(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    friend constexpr bool operator==(const JnRect&, const JnRect&) = default;
};

// The rectangle of the given position and size (right = x + width, bottom =
// y + height, each clamped to the 32-bit range).
JnRect MakeRectXYWH(int32_t x, int32_t y, int32_t width, int32_t height);

// The intersection when both rectangles have area and overlap; otherwise the
// all-zero rectangle.
JnRect IntersectRects(const JnRect& a, const JnRect& b);

// Stores IntersectRects(a, b) into out and returns whether it has area.
bool IntersectRectsNonEmpty(JnRect& out, const JnRect& a, const JnRect& b);

// The smallest rectangle holding both. A rectangle without area takes no part
// (it would otherwise drag the union out to wherever it lies, often the
// origin): one empty -> the other, both empty -> the all-zero rectangle.
JnRect UnionRects(const JnRect& a, const JnRect& b);

// a minus b where the rest must stay one rectangle: b cutting a's top or
// bottom edge over a's full width, or its left or right edge over a's full
// height, shortens a (all zero when nothing is left); in every other case a
// is returned unchanged.
JnRect SubtractRects(const JnRect& a, const JnRect& b);

// a moved by (dx, dy).
JnRect OffsetRect(const JnRect& a, int32_t dx, int32_t dy);
