// Fills, copies, format-converting copies, crossfades and additive blits of
// `JnBaseImage`. Every operation checks its images, clips, locks what it
// touches through a `PixelOpLocks`, runs its rows through the kernels of
// pixel_kernels.h inside `RunPixelOp`, records the changed area where it
// says so, and unlocks on every path.
//
// A source may be the target itself. Plain copies then move memory (rows
// taken in the order that never overwrites unread source rows, each row
// moved with memmove); every other kernel reads a copy of the overlapping
// source block, so the result is always that of reading the whole source
// before writing.

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/image.h"
#include "graphics/pixel_kernels.h"
#include "graphics/pixel_op_frame.h"

using pixel_kernels::Rows;
using pixel_ops::BlocksOverlap;
using pixel_ops::ClipAxis2;
using pixel_ops::ClipAxis3;
using pixel_ops::CopyBlock;
using pixel_ops::ImageBlock;
using pixel_ops::Out;
using pixel_ops::PixelOpLocks;
using pixel_ops::Readable;
using pixel_ops::RowBlock;
using pixel_ops::RunPixelOp;
using pixel_ops::Usable;

namespace {

// CopyToBuffer copies at most one screen row.
constexpr int64_t kMaxBufferPixels = 1280;

// A block of w x h pixels placed at (x, y) in a target, after clipping: the
// visible part and how much was cut off on the left, top and right.
struct Placement {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int64_t cutLeft = 0, cutTop = 0, cutRight = 0;

    JnRect Rect() const { return JnRect{x, y, x + w, y + h}; }
};

bool Place(int64_t x, int64_t y, int64_t w, int64_t h, const JnBaseImage& target, Placement& p) {
    if (w < 1 || h < 1) {
        return false;
    }
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(x + w, target.GetWidth());
    const int64_t y1 = std::min<int64_t>(y + h, target.GetHeight());
    if (x1 <= x0 || y1 <= y0) {
        return false;
    }
    p.x = static_cast<int32_t>(x0);
    p.y = static_cast<int32_t>(y0);
    p.w = static_cast<int32_t>(x1 - x0);
    p.h = static_cast<int32_t>(y1 - y0);
    p.cutLeft = x0 - x;
    p.cutTop = y0 - y;
    p.cutRight = x + w - x1;
    return true;
}

RowBlock TargetBlock(const JnBaseImage& t, const Placement& p) {
    const int32_t bpp = t.GetBytesPerPixel();
    return RowBlock{t.RowAt(p.y) + static_cast<std::ptrdiff_t>(p.x) * bpp, t.GetPitch(),
                    static_cast<std::size_t>(p.w) * bpp, p.h};
}

// Moves src onto dst row by row; when the two overlap (the same image, equal
// pitch) the rows are taken in the order that reads every source row before
// it is overwritten.
void MoveBlock(const RowBlock& dst, const RowBlock& src) {
    if (dst.pitch == src.pitch && dst.pitch > 0 &&
        static_cast<std::size_t>(dst.pitch) == dst.bytes) {
        // Both blocks are contiguous (whole rows of equal images): one move.
        pixel_kernels::MoveRow(Out(dst, 0), src.first,
                               dst.bytes * static_cast<std::size_t>(dst.rows));
        return;
    }
    const auto d = reinterpret_cast<std::uintptr_t>(dst.first);
    const auto s = reinterpret_cast<std::uintptr_t>(src.first);
    const bool backward = BlocksOverlap(dst, src) && (d > s) == (dst.pitch > 0);
    for (int32_t i = 0; i < dst.rows; ++i) {
        const int32_t r = backward ? dst.rows - 1 - i : i;
        pixel_kernels::MoveRow(Out(dst, r), src.Row(r), dst.bytes);
    }
}

// A plain copy of rows of the target's format: moved in place, or through a
// copy when overlapping rows have another pitch.
void PlainCopy(const RowBlock& dst, RowBlock from) {
    std::vector<uint8_t> store;
    if (BlocksOverlap(from, dst) && from.pitch != dst.pitch) {
        from = CopyBlock(from, store);
    }
    MoveBlock(dst, from);
}

// Writes raw rows of the target's format, already locked and clipped; src
// addresses the source pixel of the placement's top-left corner (for
// mirrored writes: of its top-right corner).
void CopyPlaced(JnBaseImage& t, const Placement& p, const uint8_t* src, std::ptrdiff_t pitch,
                bool useKey, uint32_t key) {
    const int32_t bpp = t.GetBytesPerPixel();
    const RowBlock dst = TargetBlock(t, p);
    const RowBlock given{src, pitch, dst.bytes, p.h};
    const bool mirror = t.IsMirror();
    if (!useKey && !mirror) {
        PlainCopy(dst, given);
        return;
    }
    std::vector<uint8_t> store;
    const RowBlock from = Readable(given, dst, store, false);
    const auto& rows = Rows();
    for (int32_t r = 0; r < p.h; ++r) {
        if (mirror && useKey) {
            rows.mirrorKeyCopy[bpp](Out(dst, r), from.Row(r), p.w, key);
        } else if (mirror) {
            rows.mirrorCopy[bpp](Out(dst, r), from.Row(r), p.w);
        } else {
            rows.keyCopy[bpp](Out(dst, r), from.Row(r), p.w, key);
        }
    }
}

// Converts rows of sourceFormat (1..7) into the target's format, already
// locked and clipped; src addresses the source pixel of the placement's
// top-left corner. Same format: a copy; R8G8B8 target: the converter to
// 24-bit; 4-byte target: the converter to 32-bit; 16-bit target: to R8G8B8
// in a working row, then to the target (done in one step where that gives
// the same values: from R8G8B8, and from the 4-byte formats to the targets
// without alpha).
void ConvertPlaced(JnBaseImage& t, const Placement& p, const uint8_t* src, std::ptrdiff_t pitch,
                   int32_t sourceFormat) {
    const int32_t target = t.GetFormat();
    const RowBlock dst = TargetBlock(t, p);
    const RowBlock given{
        src, pitch, static_cast<std::size_t>(p.w) * pixel_kernels::FormatBytes(sourceFormat), p.h};
    if (sourceFormat == target) {
        PlainCopy(dst, given);
        return;
    }
    const auto& rows = Rows();
    pixel_kernels::ConvertRowFn direct = nullptr;
    pixel_kernels::ConvertRowFn toWork = nullptr;
    pixel_kernels::ConvertRowFn fromWork = nullptr;
    if (target == kFormatR8G8B8) {
        direct = rows.toR8G8B8[sourceFormat];
    } else if (target == kFormatX8R8G8B8 || target == kFormatA8R8G8B8) {
        direct = rows.toX8R8G8B8[sourceFormat];
    } else if (sourceFormat == kFormatR8G8B8) {
        direct = rows.fromR8G8B8[target];
    } else if ((sourceFormat == kFormatX8R8G8B8 || sourceFormat == kFormatA8R8G8B8) &&
               target != kFormatA4R4G4B4) {
        direct = rows.fromX8R8G8B8[target];
    } else {
        toWork = rows.toR8G8B8[sourceFormat];
        fromWork = rows.fromR8G8B8[target];
    }
    std::vector<uint8_t> store;
    const RowBlock from = Readable(given, dst, store, false);
    std::vector<uint8_t> work;
    if (direct == nullptr) {
        work.resize(static_cast<std::size_t>(p.w) * 3);
    }
    for (int32_t r = 0; r < p.h; ++r) {
        if (direct != nullptr) {
            direct(Out(dst, r), from.Row(r), p.w);
        } else {
            toWork(work.data(), from.Row(r), p.w);
            fromWork(Out(dst, r), work.data(), p.w);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Filling and reading.

bool JnBaseImage::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel) {
    if (!Usable(this)) {
        return false;
    }
    const JnRect r = pixel_ops::CornerRect(x1, y1, x2, y2, width_, height_);
    if (!r.HasArea()) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this)) {
            return false;
        }
        // The first row through the fill kernel, the others copied from it
        // (a block copy of a row still in the cache beats storing the
        // pattern again).
        const int32_t n = r.right - r.left;
        const std::size_t bytes = static_cast<std::size_t>(n) * bytesPerPixel_;
        const uint8_t* first = RowAt(r.top) + static_cast<std::ptrdiff_t>(r.left) * bytesPerPixel_;
        Rows().fill[bytesPerPixel_](
            RowAt(r.top) + static_cast<std::ptrdiff_t>(r.left) * bytesPerPixel_, n, pixel);
        for (int32_t y = r.top + 1; y < r.bottom; ++y) {
            std::memcpy(RowAt(y) + static_cast<std::ptrdiff_t>(r.left) * bytesPerPixel_, first,
                        bytes);
        }
        return true;
    });
}

bool JnBaseImage::Clear() {
    if (!Usable(this)) {
        return false;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this)) {
            return false;
        }
        const std::size_t bytes = static_cast<std::size_t>(width_) * bytesPerPixel_;
        for (int32_t y = 0; y < height_; ++y) {
            std::memset(RowAt(y), 0, bytes);
        }
        AddDirtyAll();
        return true;
    });
}

uint32_t JnBaseImage::GetPixel(int32_t x, int32_t y) {
    if (!Usable(this) || x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    uint32_t value = 0;
    RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this)) {
            return false;
        }
        const uint8_t* p = RowAt(y) + static_cast<std::ptrdiff_t>(x) * bytesPerPixel_;
        for (int32_t i = 0; i < bytesPerPixel_; ++i) {
            value |= uint32_t{p[i]} << (8 * i);
        }
        return true;
    });
    return value;
}

bool JnBaseImage::CopyToBuffer(int32_t y, void* buffer) {
    if (!Usable(this) || buffer == nullptr) {
        return false;
    }
    if (y < 0 || y >= height_) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this)) {
            return false;
        }
        const int64_t n = std::min<int64_t>(width_, kMaxBufferPixels);
        std::memcpy(buffer, RowAt(y), static_cast<std::size_t>(n) * bytesPerPixel_);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Copies.

bool JnBaseImage::PutPixels(int32_t x, int32_t y, int32_t width, int32_t height, const void* rows,
                            int32_t rowPitch, bool useKey, uint32_t key) {
    if (!Usable(this)) {
        return false;
    }
    Placement p;
    if (!Place(x, y, width, height, *this, p)) {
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
        const int64_t skip = mirror_ ? p.cutRight : p.cutLeft;
        const auto* src =
            static_cast<const uint8_t*>(rows) + p.cutTop * rowPitch + skip * bytesPerPixel_;
        CopyPlaced(*this, p, src, rowPitch, useKey, key);
        return true;
    });
}

bool JnBaseImage::PutPixelsDirty(int32_t x, int32_t y, int32_t width, int32_t height,
                                 const void* rows) {
    if (!Usable(this)) {
        return false;
    }
    const int64_t pitch = int64_t{width} * bytesPerPixel_;
    Placement p;
    if (!Place(x, y, width, height, *this, p)) {
        return true;
    }
    if (rows == nullptr || pitch > INT32_MAX) {
        return false;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this) ||
            !PutPixels(x, y, width, height, rows, static_cast<int32_t>(pitch), false, 0)) {
            return false;
        }
        AddDirtyRect(p.Rect());
        return true;
    });
}

bool JnBaseImage::PutConverted(int32_t x, int32_t y, int32_t width, int32_t height,
                               const void* rows, int32_t sourceFormat, int32_t rowPitch) {
    // Formats 1..7 only: there is no converter for format 0 or any other number.
    if (!Usable(this) || sourceFormat < kFormatR5G6B5 || sourceFormat > kFormatA8R8G8B8) {
        return false;
    }
    Placement p;
    if (!Place(x, y, width, height, *this, p)) {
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
        const auto* src = static_cast<const uint8_t*>(rows) + p.cutTop * rowPitch +
                          p.cutLeft * pixel_kernels::FormatBytes(sourceFormat);
        ConvertPlaced(*this, p, src, rowPitch, sourceFormat);
        return true;
    });
}

namespace {

// The common part of Blit and BlitColorKey.
bool BlitRows(JnBaseImage& target, int32_t x, int32_t y, JnBaseImage* source, int32_t sx,
              int32_t sy, int32_t width, int32_t height, bool useKey, uint32_t key) {
    if (!Usable(&target) || !Usable(source) ||
        !IsBlitCompatible(target.GetFormat(), source->GetFormat())) {
        return false;
    }
    // The source rectangle must lie wholly inside the source.
    if (sx < 0 || sy < 0 || int64_t{sx} + width > source->GetWidth() ||
        int64_t{sy} + height > source->GetHeight()) {
        return false;
    }
    Placement p;
    if (!Place(x, y, width, height, target, p)) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(&target) || !locks.Add(source)) {
            return false;
        }
        const int32_t bpp = target.GetBytesPerPixel();
        const int64_t skip = target.IsMirror() ? p.cutRight : p.cutLeft;
        const uint8_t* src = source->RowAt(static_cast<int32_t>(sy + p.cutTop)) +
                             (sx + skip) * static_cast<int64_t>(bpp);
        CopyPlaced(target, p, src, source->GetPitch(), useKey, key);
        target.AddDirtyRect(p.Rect());
        return true;
    });
}

}  // namespace

bool JnBaseImage::Blit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                       int32_t width, int32_t height) {
    return BlitRows(*this, x, y, source, sx, sy, width, height, false, 0);
}

bool JnBaseImage::BlitColorKey(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                               int32_t width, int32_t height, uint32_t key) {
    return BlitRows(*this, x, y, source, sx, sy, width, height, true, ConvertColor(key));
}

bool JnBaseImage::CopyFromSurface(JnBaseImage* surface, int32_t sx, int32_t sy, int32_t width,
                                  int32_t height) {
    if (!Usable(this) || !Usable(surface)) {
        return false;
    }
    const int32_t sourceFormat = surface->GetFormat();
    if (sourceFormat < kFormatR5G6B5 || sourceFormat > kFormatA8R8G8B8 ||
        pixel_kernels::FormatBytes(sourceFormat) != surface->GetBytesPerPixel()) {
        return false;
    }
    // The part of the rectangle inside the surface, keeping its place
    // relative to (0, 0) of this image.
    const int64_t ix0 = std::max<int64_t>(sx, 0);
    const int64_t iy0 = std::max<int64_t>(sy, 0);
    const int64_t ix1 = std::min<int64_t>(int64_t{sx} + width, surface->GetWidth());
    const int64_t iy1 = std::min<int64_t>(int64_t{sy} + height, surface->GetHeight());
    Placement p;
    if (ix1 <= ix0 || iy1 <= iy0 || !Place(ix0 - sx, iy0 - sy, ix1 - ix0, iy1 - iy0, *this, p)) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this) || !locks.Add(surface)) {
            return false;
        }
        const int32_t sbpp = surface->GetBytesPerPixel();
        const uint8_t* src = surface->RowAt(static_cast<int32_t>(iy0 + p.cutTop)) +
                             (ix0 + p.cutLeft) * static_cast<int64_t>(sbpp);
        ConvertPlaced(*this, p, src, surface->GetPitch(), sourceFormat);
        AddDirtyRect(p.Rect());
        return true;
    });
}

// ---------------------------------------------------------------------------
// Blends.

bool JnBaseImage::Crossfade(int32_t x, int32_t y, JnBaseImage* first, int32_t fx, int32_t fy,
                            JnBaseImage* second, int32_t sx, int32_t sy, int32_t width,
                            int32_t height, int32_t ratio) {
    if (ratio > pixel_kernels::kMaxOpacity) {
        return false;
    }
    if (ratio <= 0) {
        return Blit(x, y, first, fx, fy, width, height);
    }
    if (ratio == pixel_kernels::kMaxOpacity) {
        return Blit(x, y, second, sx, sy, width, height);
    }
    if (!Usable(this) || !Usable(first) || !Usable(second) ||
        !IsBlitCompatible(format_, first->GetFormat()) ||
        !IsBlitCompatible(format_, second->GetFormat())) {
        return false;
    }
    int64_t tx = x, ty = y, ax = fx, ay = fy, bx = sx, by = sy, w = width, h = height;
    ClipAxis3(tx, ax, bx, w, first->GetWidth(), second->GetWidth(), width_);
    ClipAxis3(ty, ay, by, h, first->GetHeight(), second->GetHeight(), height_);
    if (w < 1 || h < 1) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this) || !locks.Add(first) || !locks.Add(second)) {
            return false;
        }
        const auto blend =
            pixel_kernels::SelectBlend(pixel_kernels::KernelsFor(mmx_), format_, ratio);
        if (blend == nullptr) {
            return false;
        }
        const int32_t cw = static_cast<int32_t>(w);
        const int32_t ch = static_cast<int32_t>(h);
        const RowBlock dst = ImageBlock(*this, tx, ty, cw, ch);
        std::vector<uint8_t> firstStore, secondStore;
        const RowBlock a = Readable(ImageBlock(*first, ax, ay, cw, ch), dst, firstStore, true);
        const RowBlock b = Readable(ImageBlock(*second, bx, by, cw, ch), dst, secondStore, true);
        for (int32_t r = 0; r < ch; ++r) {
            blend(Out(dst, r), a.Row(r), b.Row(r), cw, ratio);
        }
        AddDirtyRect(JnRect{static_cast<int32_t>(tx), static_cast<int32_t>(ty),
                            static_cast<int32_t>(tx + w), static_cast<int32_t>(ty + h)});
        return true;
    });
}

bool JnBaseImage::BlendBlit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                            int32_t width, int32_t height, int32_t opacity) {
    if (opacity == pixel_kernels::kMaxOpacity) {
        return Blit(x, y, source, sx, sy, width, height);
    }
    return Crossfade(x, y, this, x, y, source, sx, sy, width, height, opacity);
}

bool JnBaseImage::AddBlit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                          int32_t width, int32_t height) {
    if (!Usable(this) || !Usable(source) || !IsBlitCompatible(format_, source->GetFormat())) {
        return false;
    }
    int64_t tx = x, ty = y, ax = sx, ay = sy, w = width, h = height;
    ClipAxis2(tx, ax, w, source->GetWidth(), width_);
    ClipAxis2(ty, ay, h, source->GetHeight(), height_);
    if (w < 1 || h < 1) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this) || !locks.Add(source)) {
            return false;
        }
        const auto add = pixel_kernels::KernelsFor(mmx_).add[format_];
        if (add == nullptr) {
            return false;
        }
        const int32_t cw = static_cast<int32_t>(w);
        const int32_t ch = static_cast<int32_t>(h);
        const RowBlock dst = ImageBlock(*this, tx, ty, cw, ch);
        std::vector<uint8_t> store;
        const RowBlock s = Readable(ImageBlock(*source, ax, ay, cw, ch), dst, store, true);
        for (int32_t r = 0; r < ch; ++r) {
            add(Out(dst, r), s.Row(r), cw);
        }
        AddDirtyRect(JnRect{static_cast<int32_t>(tx), static_cast<int32_t>(ty),
                            static_cast<int32_t>(tx + w), static_cast<int32_t>(ty + h)});
        return true;
    });
}
