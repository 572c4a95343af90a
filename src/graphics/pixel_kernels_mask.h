#pragma once

// Row kernels of the mask blends, the colour filters and the mask plane.
//
// Per-pixel alpha rule (MaskedBlit, BlitArgb, MaskWipe, FillThroughMask at
// full opacity), for a weight byte a (0..255) and channels s (source) and d
// (target); blue, green and red only, the fourth byte of 4-byte targets is
// left as it is:
// - plain: w = (a + 1) >> 1, d' = d + floor((s - d) x w / 128);
// - MMX:   w = a (256 for 255), d' = d + floor((s - d) x w / 256), except for
//   the last pixel of a row of odd length and the last two pixels of a row of
//   even length, which take the plain rule (the MMX loop works on pairs and
//   leaves the end of the row to the plain code). So the MMX kernels are row
//   kernels in the strict sense: a row cut into pieces gives another result.
// Both give d for a = 0 and s for a = 255.
//
// Masked opacity rule (MaskedBlendBlit, FillThroughMask below full opacity):
// w = MaskWeightRow(k)[m] = floor(m x k / 255), d' = d + floor((s - d) x w /
// 128), blue, green and red only; plain and MMX identical.
//
// All tables are built at compile time and no kernel keeps state, so any
// thread may call any kernel at any time.

#include <cstddef>
#include <cstdint>

#include "graphics/pixel_kernels.h"

namespace pixel_kernels {

// dst = dst blended toward src by mask[i], the per-pixel alpha rule.
using MaskRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask,
                           int count);
// The same with the weight taken from the fourth byte of each A8R8G8B8 source
// pixel (4-byte targets only).
using ArgbRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int count);
// dst = dst + floor((src - dst) x w / 128) with w = MaskWeightRow(k)[mask[i]]
// (k clamped to 0..128).
using WeightedRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask,
                               int count, int k);

// By target format; only the 3- and 4-byte formats have kernels (5, 6, 7;
// argb 6 and 7). The other formats go through X8R8G8B8 working rows.
struct MaskKernels {
    MaskRowFn mask[kFormatCount];
    ArgbRowFn argb[kFormatCount];
    WeightedRowFn weighted[kFormatCount];
};

const MaskKernels& PlainMaskKernels();
// The MMX set of this build (SSE2, with AVX2 bodies where the processor has
// them), and its portable scalar version.
const MaskKernels& MmxMaskKernels();
const MaskKernels& PortableMmxMaskKernels();
inline const MaskKernels& MaskKernelsFor(bool mmx) {
    return mmx ? MmxMaskKernels() : PlainMaskKernels();
}

// How many leading pixels of a row of `count` the MMX kernels blend with the
// MMX rule: count - 1 for an odd count, count - 2 for an even one, never
// below 0. The rest takes the plain rule.
constexpr int MmxRuleCount(int count) {
    return count < 2 ? 0 : (count % 2 != 0 ? count - 1 : count - 2);
}

// The masked-opacity weight table for opacity k (clamped to 0..128): 256
// entries, floor(m x k / 255).
const std::uint8_t* MaskWeightRow(int k);

// Colour filters on rows of R8G8B8 or 4-byte pixels (formats 5, 6, 7; the
// fourth byte is left as it is). Tint: c = min(255, (c x v) >> 7) with v the
// matching byte of 0x00RRGGBB; grey: all three (b + g + r) / 3; sepia, with
// t = b + g + r: b = (b + t) >> 3, g = (g + t) / 5, r = (r + t) >> 2;
// negative: 255 - c.
using TintRowFn = void (*)(std::uint8_t* row, int count, std::uint32_t colour);
using FilterRowFn = void (*)(std::uint8_t* row, int count);

struct FilterKernels {
    TintRowFn tint[kFormatCount];
    FilterRowFn gray[kFormatCount];
    FilterRowFn sepia[kFormatCount];
    FilterRowFn negative[kFormatCount];
};

// The fastest filters of this build (plain and MMX give the same values, so
// one set serves both), and the portable scalar ones.
const FilterKernels& Filters();
const FilterKernels& PortableFilters();

// Mask-plane kernels over n bytes (dst may equal src). Threshold: s' =
// min(255, s + level), 0 below 240, else (s' - 240) x 17; add: min(255, s +
// level); subtract: max(0, s - level); addBytes: dst = min(255, dst + src).
// level is 0..255.
struct PlaneKernels {
    void (*threshold)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level);
    void (*addLevel)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level);
    void (*subLevel)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level);
    void (*addBytes)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);
};

// Plain: scalar, a byte a step; MMX: 16 bytes a step (SSE2 where available).
const PlaneKernels& PlainPlaneKernels();
const PlaneKernels& MmxPlaneKernels();
inline const PlaneKernels& PlaneKernelsFor(bool mmx) {
    return mmx ? MmxPlaneKernels() : PlainPlaneKernels();
}

}  // namespace pixel_kernels
