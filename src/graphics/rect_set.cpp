/*
 * Maintains a list of rectangles that do not overlap. Add does the real work: it compares the
 * newcomer with the stored entries and drops it, absorbs entries into it, or splits both into
 * bands that are added again. Clip and Subtract only shrink entries, so they need no new overlap
 * check.
 */
#include "graphics/rect_set.h"

#include <algorithm>

namespace {

// Shared edges count as inside, so Add drops an exact duplicate.
bool Inside(const JnRect& inner, const JnRect& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

}  // namespace

bool JnRectSet::Add(const JnRect& r) {
    if (!r.HasArea()) {
        return !IsEmpty();
    }
    JnRect n = r;
    size_t i = 0;
    while (i < rects_.size()) {
        // Taken by value because the erase calls below would invalidate a reference. After an
        // erase, i stays put, as the next entry has moved into that slot.
        const JnRect e = rects_[i];
        if (Inside(n, e)) {
            return true;  // already covered
        }
        if (Inside(e, n)) {
            rects_.erase(rects_.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        JnRect x;
        // For e = (0, 0, 100, 100) and n = (50, 50, 150, 150) the bands are (0, 0, 100, 50), (0,
        // 50, 150, 100) and (50, 100, 150, 150).
        if (IntersectRectsNonEmpty(x, e, n)) {
            // Replace e by the union of e and n cut into three bands: the
            // rows above the intersection, the intersection's rows over the
            // full width of both, the rows below.
            rects_.erase(rects_.begin() + static_cast<ptrdiff_t>(i));
            JnRect top{};
            if (n.top < x.top) {
                top = n;
            } else if (e.top < x.top) {
                top = e;
            }
            top.bottom = x.top;
            JnRect middle{std::min({x.left, n.left, e.left}), x.top,
                          std::max({x.right, n.right, e.right}), x.bottom};
            JnRect bottom{};
            if (n.bottom > x.bottom) {
                bottom = n;
            } else if (e.bottom > x.bottom) {
                bottom = e;
            }
            bottom.top = x.bottom;
            // The bands do not overlap each other but may overlap other entries, hence the
            // recursion. A band with no rows keeps left = right = 0 and is ignored.
            Add(top);
            Add(middle);
            Add(bottom);
            return !IsEmpty();
        }
        // Merging along a full shared edge covers exactly n and e, so n still cannot overlap the
        // entries already passed and the scan need not restart.
        if (n.left == e.left && n.right == e.right) {
            if (n.top == e.bottom) {
                n.top = e.top;
                rects_.erase(rects_.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
            if (n.bottom == e.top) {
                n.bottom = e.bottom;
                rects_.erase(rects_.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
        }
        if (n.top == e.top && n.bottom == e.bottom) {
            if (n.left == e.right) {
                n.left = e.left;
                rects_.erase(rects_.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
            if (n.right == e.left) {
                n.right = e.right;
                rects_.erase(rects_.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
        }
        ++i;
    }
    rects_.push_back(n);
    return true;
}

bool JnRectSet::AddSet(const JnRectSet& other) {
    // Without this test, Add could change the vector while the loop below iterates over it.
    if (&other == this) {
        return !IsEmpty();  // every member is already covered
    }
    for (const JnRect& r : other.rects_) {
        Add(r);
    }
    return !IsEmpty();
}

bool JnRectSet::Clip(const JnRect& c) {
    for (JnRect& r : rects_) {
        r = IntersectRects(r, c);
    }
    std::erase_if(rects_, [](const JnRect& r) { return !r.HasArea(); });
    return !rects_.empty();
}

// An entry that r cuts at a corner or through its middle stays whole, so the set may still cover
// part of r.
bool JnRectSet::Subtract(const JnRect& r) {
    for (JnRect& e : rects_) {
        e = SubtractRects(e, r);
    }
    std::erase_if(rects_, [](const JnRect& e) { return !e.HasArea(); });
    return true;
}

void JnRectSet::Offset(int32_t dx, int32_t dy) {
    for (JnRect& r : rects_) {
        r = OffsetRect(r, dx, dy);
    }
}

bool JnRectSet::IsEmpty() const {
    return std::none_of(rects_.begin(), rects_.end(), [](const JnRect& r) { return r.HasArea(); });
}
