#pragma once

// Pixel probes for the loader tests: raw pixels of images and decoded
// blocks, and the raw value a decoder must make of a colour.

#include <cstdint>
#include <cstring>

#include "graphics/image.h"
#include "graphics/pixel_format.h"
#include "graphics/pixel_kernels.h"

namespace picture_probe {

inline uint32_t LoadRaw(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v;
}

// The raw pixel (x, y) of a tightly packed block of `format`.
inline uint32_t BlockPixel(const uint8_t* block, int32_t width, int32_t format, int32_t x,
                           int32_t y) {
    const int bytes = GetFormatBytes(format);
    return LoadRaw(block + (static_cast<size_t>(y) * width + x) * bytes, bytes);
}

inline uint32_t ImagePixel(const JnBaseImage& image, int32_t x, int32_t y) {
    const int bytes = image.GetBytesPerPixel();
    return LoadRaw(image.RowAt(y) + static_cast<size_t>(x) * bytes, bytes);
}

// The raw value of the work pixel blue, green, red, `fourth` converted to
// `format` with the row converter (what every decoder does last).
inline uint32_t ExpectedRaw(uint32_t argb, uint8_t fourth, int32_t format) {
    uint8_t work[4] = {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                       static_cast<uint8_t>(argb >> 16), fourth};
    uint8_t out[4] = {};
    pixel_kernels::PortableRows().fromX8R8G8B8[format](out, work, 1);
    return LoadRaw(out, GetFormatBytes(format));
}

// A raw pixel of `format` as 0x00RRGGBB (16-bit fields widened).
inline uint32_t RawToRgb(uint32_t raw, int32_t format) {
    uint8_t in[4];
    std::memcpy(in, &raw, 4);
    uint8_t out[4] = {};
    pixel_kernels::PortableRows().toX8R8G8B8[format](out, in, 1);
    return (uint32_t{out[2]} << 16) | (uint32_t{out[1]} << 8) | out[0];
}

}  // namespace picture_probe
