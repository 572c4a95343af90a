#pragma once

// Limits on the storage of images and masks. Sizes come from callers and,
// through the loaders, from file headers, so every product is taken in 64
// bits and checked against these caps before anything is allocated.

#include <cstdint>

inline constexpr int32_t kMaxImageSide = 16384;
inline constexpr int64_t kMaxImageBytes = int64_t{1} << 28;  // 256 MiB of pixels

constexpr bool IsImageSideAccepted(int64_t side) {
    return side >= 1 && side <= kMaxImageSide;
}

// Bytes of one row of `width` pixels of `bytesPerPixel` bytes, padded up to a
// multiple of `align` (1 or 4); -1 for a refused width or pixel size.
constexpr int64_t ImageRowBytes(int64_t width, int64_t bytesPerPixel, int64_t align = 1) {
    if (!IsImageSideAccepted(width) || bytesPerPixel < 1 || bytesPerPixel > 4 || align < 1) {
        return -1;
    }
    return (width * bytesPerPixel + align - 1) / align * align;
}

// Bytes of a width x height block of such rows; -1 when a side or the pixel
// size is refused or the total exceeds kMaxImageBytes.
constexpr int64_t ImageStorageBytes(int64_t width, int64_t height, int64_t bytesPerPixel,
                                    int64_t align = 1) {
    const int64_t row = ImageRowBytes(width, bytesPerPixel, align);
    if (row < 0 || !IsImageSideAccepted(height)) {
        return -1;
    }
    const int64_t total = row * height;
    return total <= kMaxImageBytes ? total : -1;
}
