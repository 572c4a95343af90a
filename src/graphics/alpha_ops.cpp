// The mask-plane operations of JnAlpha: fills, reads, row copies, the strip
// copy and block add of the transitions, and the level functions of one mask
// from another. Same frame as the image operations (pixel_op_frame.h); the
// byte kernels are those of pixel_kernels_mask.h, chosen by this mask's MMX
// flag. A source may be this mask.

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/alpha.h"
#include "graphics/pixel_kernels.h"
#include "graphics/pixel_kernels_mask.h"
#include "graphics/pixel_op_frame.h"

using pixel_ops::ClipAxis2;
using pixel_ops::MaskBlock;
using pixel_ops::Out;
using pixel_ops::PixelOpLocks;
using pixel_ops::Readable;
using pixel_ops::RowBlock;
using pixel_ops::RunPixelOp;

namespace {

// The strip height of CopyStrip and the block side of AddBlock.
constexpr int32_t kStripRows = 34;
constexpr int32_t kBlockSide = 12;

bool Created(const JnBaseAlpha* mask) {
    return mask != nullptr && mask->IsCreated();
}

// Copies `from` onto `to`, through a copy when they overlap. Whole rows of
// equal planes are one contiguous block: one move, which handles any overlap.
void CopyRows(const RowBlock& to, const RowBlock& from) {
    if (to.pitch == from.pitch && to.pitch > 0 && static_cast<std::size_t>(to.pitch) == to.bytes) {
        pixel_kernels::MoveRow(Out(to, 0), from.first,
                               to.bytes * static_cast<std::size_t>(to.rows));
        return;
    }
    std::vector<uint8_t> store;
    const RowBlock src = Readable(from, to, store, true);
    for (int32_t r = 0; r < to.rows; ++r) {
        pixel_kernels::MoveRow(Out(to, r), src.Row(r), to.bytes);
    }
}

// Sets every byte of the rectangle.
bool FillBytes(JnAlpha& mask, const JnRect& r, uint8_t value) {
    if (!r.HasArea()) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(&mask)) {
            return false;
        }
        const auto n = static_cast<std::size_t>(r.right - r.left);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            std::memset(mask.RowAt(y) + r.left, value, n);
        }
        return true;
    });
}

using LevelFn = void (*)(uint8_t* dst, const uint8_t* src, std::size_t n, int level);

// The top-left width x height area of `target` from the same area of source.
bool LevelFrom(JnAlpha& target, JnBaseAlpha* source, int32_t width, int32_t height, int32_t level,
               LevelFn pixel_kernels::PlaneKernels::*fn) {
    if (!target.IsCreated() || !Created(source)) {
        return false;
    }
    const int32_t w = std::min(width, target.GetWidth());
    const int32_t h = std::min(height, target.GetHeight());
    if (w > source->GetWidth() || h > source->GetHeight()) {
        return false;
    }
    if (w < 1 || h < 1) {
        return true;
    }
    level = std::clamp(level, 0, 255);
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(&target) || !locks.Add(source)) {
            return false;
        }
        const LevelFn kernel = pixel_kernels::PlaneKernelsFor(target.HasMmx()).*fn;
        const RowBlock dst = MaskBlock(target, 0, 0, w, h);
        std::vector<uint8_t> store;
        const RowBlock src = Readable(MaskBlock(*source, 0, 0, w, h), dst, store, true);
        if (dst.pitch == w && src.pitch == w) {
            // Whole rows of planes of this width: one contiguous run.
            kernel(Out(dst, 0), src.first, static_cast<std::size_t>(w) * h, level);
            return true;
        }
        for (int32_t r = 0; r < h; ++r) {
            kernel(Out(dst, r), src.Row(r), static_cast<std::size_t>(w), level);
        }
        return true;
    });
}

}  // namespace

bool JnAlpha::FillOpaque() {
    return created_ && FillBytes(*this, GetBounds(), 255);
}

bool JnAlpha::Clear() {
    return created_ && FillBytes(*this, GetBounds(), 0);
}

bool JnAlpha::ClearRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return created_ && FillBytes(*this, pixel_ops::CornerRect(x1, y1, x2, y2, width_, height_), 0);
}

uint8_t JnAlpha::GetAlpha(int32_t x, int32_t y) {
    if (!created_ || x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    uint8_t value = 0;
    RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this)) {
            return false;
        }
        value = RowAt(y)[x];
        return true;
    });
    return value;
}

bool JnAlpha::PutRows(int32_t x, int32_t y, int32_t width, int32_t height, const void* rows,
                      int32_t rowPitch) {
    if (!created_) {
        return false;
    }
    int64_t tx = x, ty = y, w = width, h = height;
    // Clipped to this mask only: the rows are the caller's.
    int64_t sx = 0, sy = 0;
    ClipAxis2(tx, sx, w, w, width_);
    ClipAxis2(ty, sy, h, h, height_);
    if (w < 1 || h < 1) {
        return true;
    }
    if (rows == nullptr) {
        return false;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this)) {
            return false;
        }
        const auto* first = static_cast<const uint8_t*>(rows) + sy * rowPitch + sx;
        const int32_t cw = static_cast<int32_t>(w);
        const int32_t ch = static_cast<int32_t>(h);
        CopyRows(MaskBlock(*this, tx, ty, cw, ch),
                 RowBlock{first, rowPitch, static_cast<std::size_t>(cw), ch});
        return true;
    });
}

bool JnAlpha::CopyStrip(int32_t x, int32_t y, JnBaseAlpha* source, int32_t sx, int32_t width) {
    if (!created_ || !Created(source) || sx < 0 || int64_t{sx} + width > source->GetWidth() ||
        source->GetHeight() <= kStripRows - 1) {
        return false;
    }
    // The strip is clipped to this mask: near its right or bottom edge only
    // the part inside is written.
    int64_t tx = x, ty = y, ax = sx, ay = 0, w = width, h = kStripRows;
    ClipAxis2(tx, ax, w, source->GetWidth(), width_);
    ClipAxis2(ty, ay, h, kStripRows, height_);
    if (w < 1 || h < 1) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this) || !locks.Add(source)) {
            return false;
        }
        const int32_t cw = static_cast<int32_t>(w);
        const int32_t ch = static_cast<int32_t>(h);
        CopyRows(MaskBlock(*this, tx, ty, cw, ch), MaskBlock(*source, ax, ay, cw, ch));
        return true;
    });
}

bool JnAlpha::AddBlock(int32_t x, int32_t y, JnBaseAlpha* source) {
    if (!created_ || !Created(source)) {
        return false;
    }
    const int32_t bw = std::min(kBlockSide, source->GetWidth());
    const int32_t bh = std::min(kBlockSide, source->GetHeight());
    int64_t tx = x, ty = y, ax = 0, ay = 0, w = bw, h = bh;
    ClipAxis2(tx, ax, w, bw, width_);
    ClipAxis2(ty, ay, h, bh, height_);
    if (w < 1 || h < 1) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this) || !locks.Add(source)) {
            return false;
        }
        const int32_t cw = static_cast<int32_t>(w);
        const int32_t ch = static_cast<int32_t>(h);
        const RowBlock dst = MaskBlock(*this, tx, ty, cw, ch);
        std::vector<uint8_t> store;
        const RowBlock src = Readable(MaskBlock(*source, ax, ay, cw, ch), dst, store, true);
        const auto add = pixel_kernels::PlaneKernelsFor(mmx_).addBytes;
        for (int32_t r = 0; r < ch; ++r) {
            add(Out(dst, r), src.Row(r), static_cast<std::size_t>(cw));
        }
        return true;
    });
}

bool JnAlpha::ThresholdFrom(JnBaseAlpha* source, int32_t width, int32_t height, int32_t level) {
    return LevelFrom(*this, source, width, height, level, &pixel_kernels::PlaneKernels::threshold);
}

bool JnAlpha::AddFrom(JnBaseAlpha* source, int32_t width, int32_t height, int32_t level) {
    return LevelFrom(*this, source, width, height, level, &pixel_kernels::PlaneKernels::addLevel);
}

bool JnAlpha::SubFrom(JnBaseAlpha* source, int32_t width, int32_t height, int32_t level) {
    return LevelFrom(*this, source, width, height, level, &pixel_kernels::PlaneKernels::subLevel);
}
