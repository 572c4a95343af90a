/*
 * Rectangle arithmetic with exclusive right and bottom edges. Sums of coordinates are formed in 64
 * bits and clamped, so they cannot wrap round. Intersection and union test for area first, because
 * plain minimum and maximum would give empty inputs a meaning.
 */
#include "graphics/rect.h"

#include <algorithm>
#include <limits>

namespace {

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// With x = 2147483000 and width 1000, right becomes 2147483647. A negative width or height gives a
// rectangle without area.
JnRect MakeRectXYWH(int32_t x, int32_t y, int32_t width, int32_t height) {
    return JnRect{x, y, ClampToInt32(int64_t{x} + width), ClampToInt32(int64_t{y} + height)};
}

JnRect IntersectRects(const JnRect& a, const JnRect& b) {
    if (!a.HasArea() || !b.HasArea()) {
        return JnRect{};
    }
    JnRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
    // Rectangles that merely touch, such as columns 0..10 and 10..20, give left = right = 10 and
    // so the all-zero result.
    return r.HasArea() ? r : JnRect{};
}

bool IntersectRectsNonEmpty(JnRect& out, const JnRect& a, const JnRect& b) {
    out = IntersectRects(a, b);
    return out.HasArea();
}

JnRect UnionRects(const JnRect& a, const JnRect& b) {
    if (!a.HasArea()) {
        return b.HasArea() ? b : JnRect{};
    }
    if (!b.HasArea()) {
        return a;
    }
    return JnRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

// For a = (0, 0, 100, 100), b = (0, 0, 100, 30) moves the top to 30. A band over rows 40..60 would
// leave two pieces, so a stays whole.
JnRect SubtractRects(const JnRect& a, const JnRect& b) {
    JnRect r = a;
    if (b.left <= a.left && b.right >= a.right) {
        // b spans a's full width: it may cut the top or the bottom edge.
        if (b.top <= a.top && a.top < b.bottom) {
            if (b.bottom >= a.bottom) {
                return JnRect{};
            }
            r.top = b.bottom;
        } else if (a.top < b.top && b.top < a.bottom && a.bottom <= b.bottom) {
            r.bottom = b.top;
        }
    } else if (b.top <= a.top && b.bottom >= a.bottom) {
        // b spans a's full height: it may cut the left or the right edge.
        if (b.left <= a.left && a.left < b.right) {
            if (b.right >= a.right) {
                return JnRect{};
            }
            r.left = b.right;
        } else if (a.left < b.left && b.left < a.right && a.right <= b.right) {
            r.right = b.left;
        }
    }
    return r;
}

// Each edge is clamped separately, so a rectangle pushed past the range shrinks, possibly to no
// area.
JnRect OffsetRect(const JnRect& a, int32_t dx, int32_t dy) {
    return JnRect{ClampToInt32(int64_t{a.left} + dx), ClampToInt32(int64_t{a.top} + dy),
                  ClampToInt32(int64_t{a.right} + dx), ClampToInt32(int64_t{a.bottom} + dy)};
}
