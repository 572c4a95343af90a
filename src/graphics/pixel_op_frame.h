#pragma once

// The frame every pixel operation runs in: its body runs inside
// `RunPixelOp`, which turns an exception into a false result and a report on
// the debug output (the exception's text, then a separate line break); the
// images and masks the body locks through a `PixelOpLocks` are unlocked when
// it ends, on every path. Also the helpers the operations share: corner
// rectangles, and the check for source rows that overlap the target.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "graphics/rect.h"

class JnBaseImage;
class JnBaseAlpha;

namespace pixel_ops {

// Writes the text of a failed operation and a line break to the debug output.
// Never throws.
void ReportFailure(const char* text) noexcept;

template <typename Body>
bool RunPixelOp(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        ReportFailure(e.what());
    } catch (...) {
        ReportFailure(nullptr);
    }
    return false;
}

// The locks one operation holds, released in reverse order by the destructor.
class PixelOpLocks {
public:
    PixelOpLocks() = default;
    ~PixelOpLocks();
    PixelOpLocks(const PixelOpLocks&) = delete;
    PixelOpLocks& operator=(const PixelOpLocks&) = delete;

    // Locks and remembers; false (nothing remembered) when the lock fails.
    bool Add(JnBaseImage* image);
    bool Add(JnBaseAlpha* mask);

private:
    static constexpr int kMax = 6;
    JnBaseImage* images_[kMax] = {};
    JnBaseAlpha* masks_[kMax] = {};
    int count_ = 0;
};

// Two inclusive corners in any order, each coordinate clamped to
// -32768..32768, ordered, the far corner clamped to width-1 / height-1 and the
// near one to 0. Returns the rectangle (right and bottom exclusive); it has
// no area when nothing of it lies inside.
JnRect CornerRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height);

// A block of pixel rows in memory: the first row, the step to the next row,
// the bytes used of each row and the number of rows.
struct RowBlock {
    const uint8_t* first = nullptr;
    std::ptrdiff_t pitch = 0;
    std::size_t bytes = 0;
    int32_t rows = 0;

    const uint8_t* Row(int32_t r) const { return first + r * pitch; }
};

// Whether the bytes of two blocks meet anywhere.
bool BlocksOverlap(const RowBlock& a, const RowBlock& b);

// Copies a block into `store` (tightly packed) and returns the copy.
RowBlock CopyBlock(const RowBlock& block, std::vector<uint8_t>& store);

}  // namespace pixel_ops
