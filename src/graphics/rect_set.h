#pragma once

// A dirty region: rectangles that never overlap and never lack area, so every
// dirty pixel is drawn once. Adding splits and merges to keep the list free of
// overlaps and short; clipping and subtracting only drop what they leave
// without area. A set belongs to one panel, transition or frame and is used by
// one thread at a time.

#include <cstddef>
#include <vector>

#include "graphics/rect.h"

class JnRectSet {
public:
    // Room for `capacity` rectangles before the list grows.
    explicit JnRectSet(size_t capacity = kDefaultCapacity) { rects_.reserve(capacity); }

    static constexpr size_t kDefaultCapacity = 16;

    // Adds r keeping the invariant; true when the set is not empty afterwards.
    // A rectangle without area adds nothing.
    bool Add(const JnRect& r);
    // Adds every rectangle of other, in order; true when the set is not empty.
    bool AddSet(const JnRectSet& other);
    // Intersects every rectangle with c, dropping those left without area;
    // true when at least one remains.
    bool Clip(const JnRect& c);
    // Replaces every rectangle by SubtractRects(rectangle, r), dropping those
    // left without area; always true.
    bool Subtract(const JnRect& r);
    // Moves every rectangle.
    void Offset(int32_t dx, int32_t dy);
    // True when no rectangle of the set has area.
    bool IsEmpty() const;

    void Clear() { rects_.clear(); }
    size_t GetCount() const { return rects_.size(); }
    const JnRect& Get(size_t i) const { return rects_.at(i); }
    const std::vector<JnRect>& Rects() const { return rects_; }
    auto begin() const { return rects_.begin(); }
    auto end() const { return rects_.end(); }

private:
    std::vector<JnRect> rects_;
};
