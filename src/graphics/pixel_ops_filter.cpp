// The colour filters of JnBaseImage: tint, grey, sepia and negative over an
// inclusive corner rectangle. 3- and 4-byte images are filtered in place by
// the kernels of pixel_kernels_mask.h; 16-bit images through one R8G8B8
// working row per call (converted in, filtered, converted back with the
// pixel's alpha bits kept). Each marks the whole image dirty.

#include <vector>

#include "graphics/image.h"
#include "graphics/pixel_kernels.h"
#include "graphics/pixel_kernels_mask.h"
#include "graphics/pixel_op_frame.h"

using pixel_ops::PixelOpLocks;
using pixel_ops::RunPixelOp;
using pixel_ops::Usable;

namespace {

// Runs `filter(row, count, format)` over each row of the rectangle, where
// format is the image's (3- and 4-byte images) or R8G8B8 (working rows).
template <typename Filter>
bool FilterRect(JnBaseImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Filter filter) {
    if (!Usable(&image)) {
        return false;
    }
    const JnRect r = pixel_ops::CornerRect(x1, y1, x2, y2, image.GetWidth(), image.GetHeight());
    if (!r.HasArea()) {
        return true;
    }
    return RunPixelOp([&] {
        PixelOpLocks locks;
        if (!locks.Add(&image)) {
            return false;
        }
        const int32_t format = image.GetFormat();
        const int32_t bpp = image.GetBytesPerPixel();
        const int32_t n = r.right - r.left;
        const auto& rows = pixel_kernels::Rows();
        std::vector<uint8_t> work(bpp == 2 ? static_cast<std::size_t>(n) * 3 : 0);
        // The alpha bits of 16-bit pixels do not survive an R8G8B8 row; they
        // are put back, as the fourth byte of 4-byte pixels is left alone.
        const uint16_t keep = bpp == 2 ? pixel_ops::UncarriedBits(format) : 0;
        std::vector<uint8_t> packed(keep != 0 ? static_cast<std::size_t>(n) * 2 : 0);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint8_t* row = image.RowAt(y) + static_cast<std::ptrdiff_t>(r.left) * bpp;
            if (bpp == 2) {
                rows.toR8G8B8[format](work.data(), row, n);
                filter(work.data(), n, kFormatR8G8B8);
                if (keep != 0) {
                    rows.fromR8G8B8[format](packed.data(), work.data(), n);
                    pixel_ops::StoreKeeping(row, packed.data(), n, keep);
                } else {
                    rows.fromR8G8B8[format](row, work.data(), n);
                }
            } else {
                filter(row, n, format);
            }
        }
        image.AddDirtyAll();
        return true;
    });
}

}  // namespace

bool JnBaseImage::TintRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    const auto& f = pixel_kernels::Filters();
    return FilterRect(*this, x1, y1, x2, y2, [&](uint8_t* row, int32_t n, int32_t format) {
        f.tint[format](row, n, colour);
    });
}

bool JnBaseImage::FilterGray(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const auto& f = pixel_kernels::Filters();
    return FilterRect(*this, x1, y1, x2, y2,
                      [&](uint8_t* row, int32_t n, int32_t format) { f.gray[format](row, n); });
}

bool JnBaseImage::FilterSepia(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const auto& f = pixel_kernels::Filters();
    return FilterRect(*this, x1, y1, x2, y2,
                      [&](uint8_t* row, int32_t n, int32_t format) { f.sepia[format](row, n); });
}

bool JnBaseImage::FilterNegative(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const auto& f = pixel_kernels::Filters();
    return FilterRect(*this, x1, y1, x2, y2,
                      [&](uint8_t* row, int32_t n, int32_t format) { f.negative[format](row, n); });
}
