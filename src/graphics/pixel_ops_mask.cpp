// Blends through 8-bit masks and by a source's own alpha: MaskedBlit,
// MaskedBlendBlit, BlitArgb, MaskWipe and FillThroughMask, on the frame of
// pixel_op_frame.h with the kernels of pixel_kernels_mask.h.
//
// One routine (`BlendThroughMask`) does every pair of formats: 3-byte onto
// 3-byte and 4-byte onto 4-byte use the kernel of the target format; every
// other pair converts the source row and the target row to X8R8G8B8 working
// rows (a 4-byte row is used as it is), blends with the 4-byte kernel and
// converts the target row back, keeping the 16-bit alpha bits the conversion
// does not carry. Working rows are allocated once per call.

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/pixel_kernels.h"
#include "graphics/pixel_kernels_mask.h"
#include "graphics/pixel_op_frame.h"

using pixel_kernels::Rows;
using pixel_ops::ClipAxis2;
using pixel_ops::ClipAxis3;
using pixel_ops::ImageBlock;
using pixel_ops::MaskBlock;
using pixel_ops::Out;
using pixel_ops::PixelOpLocks;
using pixel_ops::Readable;
using pixel_ops::RowBlock;
using pixel_ops::RunPixelOp;
using pixel_ops::Usable;

namespace {

constexpr int32_t kWipeWidth = 1280;
constexpr int32_t kWipeHeight = 720;

enum class Rule {
    kAlpha,     // the per-pixel alpha rule by mask bytes
    kWeighted,  // the masked-opacity rule by mask bytes
    kArgb,      // the per-pixel alpha rule by the source's fourth byte
};

bool MaskUsable(const JnBaseAlpha* mask) {
    return mask != nullptr && mask->IsCreated();
}

JnRect Area(int64_t x, int64_t y, int64_t w, int64_t h) {
    return JnRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
                  static_cast<int32_t>(y + h)};
}

// Blends `src` (rows of sourceFormat) onto `dst` (rows of the target's
// format), by `mask` rows (unused for kArgb). A source pitch of 0 is one row
// used for every target row; it is converted only once.
void BlendThroughMask(const JnBaseImage& target, const RowBlock& dst, const RowBlock& src,
                      int32_t sourceFormat, const RowBlock& mask, Rule rule, int32_t opacity) {
    const int32_t targetFormat = target.GetFormat();
    const int32_t tb = pixel_kernels::FormatBytes(targetFormat);
    const int32_t sb = pixel_kernels::FormatBytes(sourceFormat);
    const int32_t n = dst.rows > 0 ? static_cast<int32_t>(dst.bytes / tb) : 0;
    const auto& kernels = pixel_kernels::MaskKernelsFor(target.HasMmx());
    const auto& rows = Rows();

    const bool direct = (tb == 3 && sb == 3) || (tb == 4 && sb == 4);
    const int32_t kernelFormat = direct ? targetFormat : kFormatX8R8G8B8;
    const bool convertSource = !direct && sb != 4;
    const bool convertTarget = !direct && tb != 4;
    std::vector<uint8_t> sourceRow(convertSource ? static_cast<std::size_t>(n) * 4 : 0);
    std::vector<uint8_t> targetRow(convertTarget ? static_cast<std::size_t>(n) * 4 : 0);
    // A 16-bit target's bits outside the colour fields are put back after the
    // round trip, as the fourth byte of 4-byte targets is left alone.
    const uint16_t keep = tb == 2 ? pixel_ops::UncarriedBits(targetFormat) : 0;
    std::vector<uint8_t> packedRow(keep != 0 ? static_cast<std::size_t>(n) * 2 : 0);

    for (int32_t r = 0; r < dst.rows; ++r) {
        const uint8_t* s = src.Row(r);
        if (convertSource) {
            if (r == 0 || src.pitch != 0) {
                rows.toX8R8G8B8[sourceFormat](sourceRow.data(), s, n);
            }
            s = sourceRow.data();
        }
        uint8_t* d = Out(dst, r);
        if (convertTarget) {
            rows.toX8R8G8B8[targetFormat](targetRow.data(), d, n);
            d = targetRow.data();
        }
        switch (rule) {
            case Rule::kAlpha:
                kernels.mask[kernelFormat](d, s, mask.Row(r), n);
                break;
            case Rule::kWeighted:
                kernels.weighted[kernelFormat](d, s, mask.Row(r), n, opacity);
                break;
            case Rule::kArgb:
                kernels.argb[kernelFormat](d, s, n);
                break;
        }
        if (keep != 0) {
            rows.fromX8R8G8B8[targetFormat](packedRow.data(), targetRow.data(), n);
            pixel_ops::StoreKeeping(Out(dst, r), packedRow.data(), n, keep);
        } else if (convertTarget) {
            rows.fromX8R8G8B8[targetFormat](Out(dst, r), targetRow.data(), n);
        }
    }
}

// The common part of MaskedBlit and MaskedBlendBlit.
bool MaskedRows(JnBaseImage& target, int32_t x, int32_t y, JnBaseImage* source, int32_t sx,
                int32_t sy, int32_t width, int32_t height, JnBaseAlpha* mask, Rule rule,
                int32_t opacity) {
    if (!Usable(&target) || !Usable(source) || !MaskUsable(mask)) {
        return false;
    }
    int64_t tx = x, ty = y, ax = sx, ay = sy, mx = sx, my = sy, w = width, h = height;
    ClipAxis3(tx, ax, mx, w, source->GetWidth(), mask->GetWidth(), target.GetWidth());
    ClipAxis3(ty, ay, my, h, source->GetHeight(), mask->GetHeight(), target.GetHeight());
    if (w < 1 || h < 1) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(&target) || !locks.Add(source) || !locks.Add(mask)) {
            return false;
        }
        const int32_t cw = static_cast<int32_t>(w);
        const int32_t ch = static_cast<int32_t>(h);
        const RowBlock dst = ImageBlock(target, tx, ty, cw, ch);
        std::vector<uint8_t> store;
        const RowBlock src = Readable(ImageBlock(*source, ax, ay, cw, ch), dst, store, true);
        BlendThroughMask(target, dst, src, source->GetFormat(), MaskBlock(*mask, mx, my, cw, ch),
                         rule, opacity);
        target.AddDirtyRect(Area(tx, ty, w, h));
        return true;
    });
}

}  // namespace

bool JnBaseImage::MaskedBlit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                             int32_t width, int32_t height, JnBaseAlpha* mask) {
    return MaskedRows(*this, x, y, source, sx, sy, width, height, mask, Rule::kAlpha,
                      pixel_kernels::kMaxOpacity);
}

bool JnBaseImage::MaskedBlendBlit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                                  int32_t width, int32_t height, JnBaseAlpha* mask,
                                  int32_t opacity) {
    if (opacity <= 0) {
        return true;
    }
    if (opacity > pixel_kernels::kMaxOpacity) {
        return false;
    }
    if (opacity == pixel_kernels::kMaxOpacity) {
        return MaskedBlit(x, y, source, sx, sy, width, height, mask);
    }
    return MaskedRows(*this, x, y, source, sx, sy, width, height, mask, Rule::kWeighted, opacity);
}

bool JnBaseImage::BlitArgb(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                           int32_t width, int32_t height) {
    if (!Usable(this) || !Usable(source)) {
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
        const int32_t cw = static_cast<int32_t>(w);
        const int32_t ch = static_cast<int32_t>(h);
        const RowBlock from = ImageBlock(*source, ax, ay, cw, ch);
        if (source->GetFormat() != kFormatA8R8G8B8) {
            if (!PutConverted(static_cast<int32_t>(tx), static_cast<int32_t>(ty), cw, ch,
                              from.first, source->GetFormat(), source->GetPitch())) {
                return false;
            }
        } else {
            const RowBlock dst = ImageBlock(*this, tx, ty, cw, ch);
            std::vector<uint8_t> store;
            const RowBlock src = Readable(from, dst, store, true);
            BlendThroughMask(*this, dst, src, kFormatA8R8G8B8, RowBlock{}, Rule::kArgb,
                             pixel_kernels::kMaxOpacity);
        }
        AddDirtyRect(Area(tx, ty, w, h));
        return true;
    });
}

bool JnBaseImage::MaskWipe(int32_t y, JnBaseImage* first, JnBaseImage* second, JnBaseAlpha* mask) {
    if (!Usable(this) || !Usable(first) || !Usable(second) || !MaskUsable(mask) ||
        !IsBlitCompatible(format_, first->GetFormat())) {
        return false;
    }
    // The wipe reads a whole 1280x720 area of each input: other sizes are
    // refused rather than read past.
    auto isScreen = [](int32_t w, int32_t h) { return w == kWipeWidth && h == kWipeHeight; };
    if (!isScreen(first->GetWidth(), first->GetHeight()) ||
        !isScreen(second->GetWidth(), second->GetHeight()) ||
        !isScreen(mask->GetWidth(), mask->GetHeight())) {
        return false;
    }
    int64_t tx = 0, ty = y, ax = 0, ay = 0, w = kWipeWidth, h = kWipeHeight;
    ClipAxis2(tx, ax, w, kWipeWidth, width_);
    ClipAxis2(ty, ay, h, kWipeHeight, height_);
    if (w < 1 || h < 1) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this) || !locks.Add(first) || !locks.Add(second) || !locks.Add(mask)) {
            return false;
        }
        const int32_t cw = static_cast<int32_t>(w);
        const int32_t ch = static_cast<int32_t>(h);
        const RowBlock dst = ImageBlock(*this, tx, ty, cw, ch);
        // Both sources are read before anything is written: second may not
        // even share rows with the target, since the copy of first comes
        // first.
        std::vector<uint8_t> firstStore, secondStore;
        const RowBlock a = Readable(ImageBlock(*first, ax, ay, cw, ch), dst, firstStore, true);
        const RowBlock b = Readable(ImageBlock(*second, ax, ay, cw, ch), dst, secondStore, false);
        for (int32_t r = 0; r < ch; ++r) {
            pixel_kernels::MoveRow(Out(dst, r), a.Row(r), dst.bytes);
        }
        BlendThroughMask(*this, dst, b, second->GetFormat(), MaskBlock(*mask, ax, ay, cw, ch),
                         Rule::kAlpha, pixel_kernels::kMaxOpacity);
        AddDirtyRect(Area(tx, ty, w, h));
        return true;
    });
}

bool JnBaseImage::FillThroughMask(int32_t x, int32_t y, uint32_t pixel, int32_t mx, int32_t my,
                                  int32_t width, int32_t height, JnBaseAlpha* mask,
                                  int32_t opacity) {
    if (opacity <= 0) {
        return true;
    }
    if (opacity > pixel_kernels::kMaxOpacity) {
        return false;
    }
    if (!Usable(this) || !MaskUsable(mask)) {
        return false;
    }
    int64_t tx = x, ty = y, ax = mx, ay = my, w = width, h = height;
    ClipAxis2(tx, ax, w, mask->GetWidth(), width_);
    ClipAxis2(ty, ay, h, mask->GetHeight(), height_);
    if (w < 1 || h < 1) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(this) || !locks.Add(mask)) {
            return false;
        }
        const int32_t cw = static_cast<int32_t>(w);
        const int32_t ch = static_cast<int32_t>(h);
        // One row of the colour, used for every row (pitch 0).
        std::vector<uint8_t> colour(static_cast<std::size_t>(cw) * bytesPerPixel_);
        Rows().fill[bytesPerPixel_](colour.data(), cw, pixel);
        const RowBlock src{colour.data(), 0, colour.size(), ch};
        const Rule rule = opacity == pixel_kernels::kMaxOpacity ? Rule::kAlpha : Rule::kWeighted;
        BlendThroughMask(*this, ImageBlock(*this, tx, ty, cw, ch), src, format_,
                         MaskBlock(*mask, ax, ay, cw, ch), rule, opacity);
        AddDirtyRect(Area(tx, ty, w, h));
        return true;
    });
}
