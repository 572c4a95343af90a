#pragma once

// The seven numbered pixel formats of images (0 is "none"). Masks are the bit
// masks of red, green, blue and alpha within one little-endian pixel word. In
// memory a 3-byte pixel is the bytes blue, green, red; a 4-byte pixel blue,
// green, red, alpha (or ignored); a 2-byte pixel one little-endian word.

#include <array>
#include <cstdint>

enum JnPixelFormat : int32_t {
    kFormatNone = 0,
    kFormatR5G6B5 = 1,
    kFormatX1R5G5B5 = 2,
    kFormatA1R5G5B5 = 3,
    kFormatA4R4G4B4 = 4,
    kFormatR8G8B8 = 5,
    kFormatX8R8G8B8 = 6,
    kFormatA8R8G8B8 = 7,
};

inline constexpr int32_t kPixelFormatCount = 8;  // numbers 0..7

struct JnFormatMasks {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    uint32_t alpha;
};

// Constant tables indexed by the format number.
inline constexpr std::array<JnFormatMasks, kPixelFormatCount> kFormatMasks{{
    {0, 0, 0, 0},
    {0xF800, 0x07E0, 0x001F, 0},
    {0x7C00, 0x03E0, 0x001F, 0},
    {0x7C00, 0x03E0, 0x001F, 0x8000},
    {0x0F00, 0x00F0, 0x000F, 0xF000},
    {0xFF0000, 0x00FF00, 0x0000FF, 0},
    {0xFF0000, 0x00FF00, 0x0000FF, 0},
    {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000},
}};
inline constexpr std::array<int32_t, kPixelFormatCount> kFormatBytes{0, 2, 2, 2, 2, 3, 4, 4};

constexpr bool IsValidFormat(int32_t format) {
    return format >= 0 && format < kPixelFormatCount;
}

// Masks of a format; all zero for a number outside 0..7.
constexpr JnFormatMasks GetFormatMasks(int32_t format) {
    return IsValidFormat(format) ? kFormatMasks[format] : JnFormatMasks{0, 0, 0, 0};
}

// Bytes per pixel of a format; 0 for "none" and for a number outside 0..7.
constexpr int32_t GetFormatBytes(int32_t format) {
    return IsValidFormat(format) ? kFormatBytes[format] : 0;
}

// Whether a format fits a pixel size: format 0 fits every size, 1..4 fit 2
// bytes, 5 fits 3, 6 and 7 fit 4; any other format fits nothing.
constexpr bool IsFormatForDepth(int32_t format, int32_t bytes) {
    if (format == kFormatNone) {
        return true;
    }
    return format > 0 && format < kPixelFormatCount && kFormatBytes[format] == bytes;
}

// Equal formats, or the pairs X1R5G5B5/A1R5G5B5 and X8R8G8B8/A8R8G8B8 (the
// alpha bit or byte is carried along).
constexpr bool IsBlitCompatible(int32_t a, int32_t b) {
    auto family = [](int32_t f) {
        if (f == kFormatA1R5G5B5) {
            return int32_t{kFormatX1R5G5B5};
        }
        if (f == kFormatA8R8G8B8) {
            return int32_t{kFormatX8R8G8B8};
        }
        return f;
    };
    return family(a) == family(b);
}

// The format a pixel size switches to when the current format does not fit
// it: 1 -> 0, 2 -> R5G6B5, 3 -> R8G8B8, 4 -> X8R8G8B8; other sizes -> 0.
constexpr int32_t DefaultFormatForBytes(int32_t bytes) {
    switch (bytes) {
        case 2:
            return kFormatR5G6B5;
        case 3:
            return kFormatR8G8B8;
        case 4:
            return kFormatX8R8G8B8;
        default:
            return kFormatNone;
    }
}

// The pixel size a format switches to when the current size does not fit it:
// formats 1..4 -> 2, 5 -> 3, 6 and 7 -> 4; 0 for format 0 (which fits every
// size) and for numbers outside 0..7 (the size is then left as it is).
constexpr int32_t DefaultBytesForFormat(int32_t format) {
    return GetFormatBytes(format);
}

// A colour 0xAARRGGBB in a format after discarding its alpha byte, so the
// result never has alpha bits set: 5-6-5 and 5-5-5 keep the top bits of each
// channel, 4-4-4-4 the top nibbles, the 8-bit formats 0x00RRGGBB unchanged
// (also the answer for format 0 and numbers outside 0..7).
constexpr uint32_t ConvertColorToFormat(uint32_t argb, int32_t format) {
    const uint32_t r = (argb >> 16) & 0xFF;
    const uint32_t g = (argb >> 8) & 0xFF;
    const uint32_t b = argb & 0xFF;
    switch (format) {
        case kFormatR5G6B5:
            return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        case kFormatX1R5G5B5:
        case kFormatA1R5G5B5:
            return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        case kFormatA4R4G4B4:
            return ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        default:
            return argb & 0x00FFFFFF;
    }
}
