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

// The writable row r of a target block.
inline uint8_t* Out(const RowBlock& block, int32_t r) {
    return const_cast<uint8_t*>(block.Row(r));
}

// The w x h pixels of an image at (x, y), which the caller has clipped.
RowBlock ImageBlock(const JnBaseImage& image, int64_t x, int64_t y, int32_t w, int32_t h);

// The rows of a mask at (x, y), w bytes wide, clipped by the caller.
RowBlock MaskBlock(const JnBaseAlpha& mask, int64_t x, int64_t y, int32_t w, int32_t h);

// Source rows that the kernels may read while the target is written: the
// block itself, or a copy when it overlaps the target (unless it is the very
// same rows and sameRowsAllowed, which element-wise kernels handle).
RowBlock Readable(const RowBlock& src, const RowBlock& dst, std::vector<uint8_t>& store,
                  bool sameRowsAllowed);

// Clips one axis of a three-image operation: the span is cut against both
// sources at their own offsets (all three positions move by the common cut),
// then against the target.
void ClipAxis3(int64_t& t, int64_t& a, int64_t& b, int64_t& len, int64_t aSize, int64_t bSize,
               int64_t tSize);

// Clips one axis of a two-image operation: against the source, then the
// target.
void ClipAxis2(int64_t& t, int64_t& s, int64_t& len, int64_t sSize, int64_t tSize);

// The bits of a 16-bit pixel outside its colour fields: the top bit of the
// 5-5-5 formats (never written by a conversion) and the A4R4G4B4 alpha nibble
// (lost in an R8G8B8 working row). Operations that work on blue, green and
// red only put them back after a working-row round trip, as they leave the
// fourth byte of 4-byte pixels.
uint16_t UncarriedBits(int32_t format);

// Writes a row of `count` 16-bit pixels converted back from a working row
// into dst, keeping dst's bits in `keep`.
void StoreKeeping(uint8_t* dst, const uint8_t* converted, int32_t count, uint16_t keep);

// Created, with a format 1..7 that fits its pixel size (what the kernel
// tables are indexed by).
bool Usable(const JnBaseImage* image);

}  // namespace pixel_ops
