/*
 * Supports row-based pixel operations: it holds their locks, clips their coordinates and describes
 * their pixels as strided blocks. An operation checks its images, clips, takes its locks, and only
 * then builds blocks from the row addresses. Each source block then goes through the overlap test,
 * which decides whether kernels read it in place or from a copy. Blocks own no memory, so the
 * locks and any copy's store must outlive them.
 */
#include "graphics/pixel_op_frame.h"

#include <algorithm>
#include <cstring>

#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/pixel_kernels.h"
#include "platform/debug_output.h"

namespace pixel_ops {

void ReportFailure(const char* text) noexcept {
    try {
        if (text != nullptr) {
            platform::DebugOutput(text);
        }
        platform::DebugOutput("\n");
    } catch (...) {
        // Nothing more can be reported.
    }
}

// Each recorded slot has exactly one non-null pointer, so a null image means the slot holds a
// mask.
PixelOpLocks::~PixelOpLocks() {
    for (int i = count_ - 1; i >= 0; --i) {
        if (images_[i] != nullptr) {
            images_[i]->Unlock();
        } else {
            masks_[i]->Unlock();
        }
    }
}

bool PixelOpLocks::Add(JnBaseImage* image) {
    // Capacity is tested before locking, so no lock is taken that the destructor could not
    // release. An image added twice is locked twice and unlocked twice.
    if (count_ == kMax || image == nullptr || !image->Lock()) {
        return false;
    }
    images_[count_] = image;
    masks_[count_] = nullptr;
    ++count_;
    return true;
}

bool PixelOpLocks::Add(JnBaseAlpha* mask) {
    if (count_ == kMax || mask == nullptr || !mask->Lock()) {
        return false;
    }
    images_[count_] = nullptr;
    masks_[count_] = mask;
    ++count_;
    return true;
}

// In a 10 x 6 image, corners (5, 7) and (2, -3) sort to x 2..5 and y -3..7, clip to y 0..5, and
// return {2, 0, 6, 6}.
JnRect CornerRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height) {
    auto clamp16 = [](int32_t v) { return std::clamp<int32_t>(v, -32768, 32768); };
    x1 = clamp16(x1);
    y1 = clamp16(y1);
    x2 = clamp16(x2);
    y2 = clamp16(y2);
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width - 1);
    y2 = std::min(y2, height - 1);
    if (x1 > x2 || y1 > y2) {
        return JnRect{};
    }
    return JnRect{x1, y1, x2 + 1, y2 + 1};
}

namespace {

// The lowest and one past the highest address of a block, as integers so that
// blocks of unrelated buffers compare safely.
void Span(const RowBlock& b, std::uintptr_t& lo, std::uintptr_t& hi) {
    const auto first = reinterpret_cast<std::uintptr_t>(b.first);
    // With a negative pitch the last row has the lowest address, hence the min and max below. At
    // least one row is required.
    const auto last = reinterpret_cast<std::uintptr_t>(b.Row(b.rows - 1));
    lo = std::min(first, last);
    hi = std::max(first, last) + b.bytes;
}

}  // namespace

bool BlocksOverlap(const RowBlock& a, const RowBlock& b) {
    if (a.rows < 1 || b.rows < 1 || a.bytes == 0 || b.bytes == 0) {
        return false;
    }
    std::uintptr_t alo, ahi, blo, bhi;
    Span(a, alo, ahi);
    Span(b, blo, bhi);
    // The ranges are half-open, so blocks that merely touch do not overlap. They include the gaps
    // between rows, so side-by-side areas of one image can count as overlapping.
    return alo < bhi && blo < ahi;
}

RowBlock CopyBlock(const RowBlock& block, std::vector<uint8_t>& store) {
    store.resize(block.bytes * static_cast<std::size_t>(std::max(block.rows, 0)));
    for (int32_t r = 0; r < block.rows; ++r) {
        std::memcpy(store.data() + block.bytes * static_cast<std::size_t>(r), block.Row(r),
                    block.bytes);
    }
    // The result points into the store, which must not be resized or destroyed while the block is
    // in use.
    return RowBlock{store.data(), static_cast<std::ptrdiff_t>(block.bytes), block.bytes,
                    block.rows};
}

RowBlock ImageBlock(const JnBaseImage& image, int64_t x, int64_t y, int32_t w, int32_t h) {
    const int32_t bpp = image.GetBytesPerPixel();
    return RowBlock{image.RowAt(static_cast<int32_t>(y)) + static_cast<std::ptrdiff_t>(x) * bpp,
                    image.GetPitch(), static_cast<std::size_t>(w) * bpp, h};
}

RowBlock MaskBlock(const JnBaseAlpha& mask, int64_t x, int64_t y, int32_t w, int32_t h) {
    return RowBlock{mask.RowAt(static_cast<int32_t>(y)) + static_cast<std::ptrdiff_t>(x),
                    mask.GetPitch(), static_cast<std::size_t>(w), h};
}

RowBlock Readable(const RowBlock& src, const RowBlock& dst, std::vector<uint8_t>& store,
                  bool sameRowsAllowed) {
    if (!BlocksOverlap(src, dst)) {
        return src;
    }
    if (sameRowsAllowed && src.first == dst.first && src.pitch == dst.pitch) {
        return src;
    }
    return CopyBlock(src, store);
}

// With t=-5, a=-2, b=1, len=10 and sizes a=20, b=8, t=100, the first cut of 2 gives t=-3, a=0,
// b=3, and len drops to 5. The second cut of 3 gives t=0, a=3, b=6, len=2. A length below 1 means
// nothing is visible.
void ClipAxis3(int64_t& t, int64_t& a, int64_t& b, int64_t& len, int64_t aSize, int64_t bSize,
               int64_t tSize) {
    int64_t cut = std::max<int64_t>({0, -a, -b});
    a += cut;
    b += cut;
    t += cut;
    len -= cut;
    len = std::min({len, aSize - a, bSize - b});
    cut = std::max<int64_t>(0, -t);
    a += cut;
    b += cut;
    t += cut;
    len -= cut;
    len = std::min(len, tSize - t);
}

void ClipAxis2(int64_t& t, int64_t& s, int64_t& len, int64_t sSize, int64_t tSize) {
    int64_t cut = std::max<int64_t>(0, -s);
    s += cut;
    t += cut;
    len -= cut;
    len = std::min(len, sSize - s);
    cut = std::max<int64_t>(0, -t);
    s += cut;
    t += cut;
    len -= cut;
    len = std::min(len, tSize - t);
}

uint16_t UncarriedBits(int32_t format) {
    const JnFormatMasks m = GetFormatMasks(format);
    return static_cast<uint16_t>(~(m.red | m.green | m.blue));
}

void StoreKeeping(uint8_t* dst, const uint8_t* converted, int32_t count, uint16_t keep) {
    const auto mask = static_cast<uint16_t>(~keep);
    // Little-endian words, whatever the host's order.
    for (int32_t i = 0; i < count; ++i) {
        const unsigned d = dst[2 * i] | (unsigned{dst[2 * i + 1]} << 8);
        const unsigned c = converted[2 * i] | (unsigned{converted[2 * i + 1]} << 8);
        // With keep 0x8000, old 0x8001 and converted 0x7C00 give 0xFC00.
        const unsigned v = (d & keep) | (c & mask);
        dst[2 * i] = static_cast<uint8_t>(v);
        dst[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

bool Usable(const JnBaseImage* image) {
    // The format range is checked before the format is used to look up its byte size.
    return image != nullptr && image->IsCreated() && image->GetFormat() >= kFormatR5G6B5 &&
           image->GetFormat() <= kFormatA8R8G8B8 &&
           pixel_kernels::FormatBytes(image->GetFormat()) == image->GetBytesPerPixel();
}

}  // namespace pixel_ops
