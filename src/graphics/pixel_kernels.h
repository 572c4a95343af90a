#pragma once

// Row kernels of the pixel operations: functions that process one row of n
// pixels of one pixel format (1 R5G6B5, 2 X1R5G5B5, 3 A1R5G5B5, 4 A4R4G4B4,
// 5 R8G8B8, 6 X8R8G8B8, 7 A8R8G8B8). The image operations choose a kernel
// from the tables below by format number and call it once per row.
//
// Two kernel sets exist for the blends: the plain one (scalar, table driven)
// and the "MMX" one, used by images whose MMX flag is set. On x86-64 the MMX
// set is written with SSE2 intrinsics; on other targets it is a portable
// scalar version of the same arithmetic. For every kernel of this first set
// plain and MMX results are bit-identical.
//
// Every table and kernel here is immutable after static initialisation and
// keeps no state between calls: any thread may call any kernel at any time.
//
// Kernels never read or write past `count` pixels of their rows. Source and
// destination rows may be the same row (dst == src) where a kernel is
// element-wise; partly overlapping rows are the caller's business (copy the
// source aside first), except for `MoveRow`, which handles any overlap.

#include <cstddef>
#include <cstdint>

namespace pixel_kernels {

// Formats 0..7; entry 0 of every format-indexed table is null.
inline constexpr int kFormatCount = 8;
// Opacities and ratios run 0..128 (128 = the second row alone).
inline constexpr int kMaxOpacity = 128;

// Bytes per pixel of a format (0 for format 0 and for numbers outside 0..7).
int FormatBytes(int format);

// Fills `count` pixels with the low bytes of a raw pixel value.
using FillRowFn = void (*)(std::uint8_t* dst, int count, std::uint32_t value);
// Copies `count` pixels.
using CopyRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int count);
// Copies `count` pixels, skipping those whose whole raw value equals `key`.
using KeyRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint32_t key);
// Converts `count` pixels from one format to another.
using ConvertRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int count);
// dst = first + floor((second - first) x k / 128) per channel or field; dst
// may equal first or second.
using BlendRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* first,
                            const std::uint8_t* second, int count, int k);
// dst = min(max, dst + src) per channel or field.
using AddRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int count);

// Moves `bytes` bytes; the rows may overlap in any way.
void MoveRow(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes);

// Format-only row kernels (fills, keyed and mirrored copies, converters).
struct RowKernels {
    FillRowFn fill[5];          // by bytes per pixel 1..4
    KeyRowFn keyCopy[5];        // by bytes per pixel 1..4
    CopyRowFn mirrorCopy[5];    // pixel i of src goes to pixel count-1-i of dst
    KeyRowFn mirrorKeyCopy[5];  // both of the above
    ConvertRowFn toX8R8G8B8[kFormatCount];
    ConvertRowFn fromX8R8G8B8[kFormatCount];
    ConvertRowFn toR8G8B8[kFormatCount];
    ConvertRowFn fromR8G8B8[kFormatCount];
};

// The fastest row kernels of this build, and the portable scalar ones (the
// only ones on targets without SSE2; tests compare the two).
const RowKernels& Rows();
const RowKernels& PortableRows();

// Blend kernels by format, one set per variant. The alpha, mask, filter and
// mask-plane kernels are in pixel_kernels_mask.h.
struct BlendKernels {
    BlendRowFn blend[kFormatCount];  // opacity blend, any k in 0..128
    BlendRowFn half[kFormatCount];   // the 50 % kernel, floor((a + b) / 2); k ignored
    AddRowFn add[kFormatCount];      // saturating add
};

const BlendKernels& PlainKernels();
// The MMX set of this build (SSE2 where available).
const BlendKernels& MmxKernels();
// The portable scalar version of the MMX set (what MmxKernels is without SSE2).
const BlendKernels& PortableMmxKernels();
inline const BlendKernels& KernelsFor(bool mmx) {
    return mmx ? MmxKernels() : PlainKernels();
}

// The opacity-blend kernel for a format and k: the 50 % kernel for k = 64,
// else the general one. Null for a format outside 1..7; k is clamped.
BlendRowFn SelectBlend(const BlendKernels& set, int format, int k);

// The opacity table for k (clamped to 0..128): 512 entries, entry 256 + d is
// the low byte of floor(d x k / 128) for d in -256..255. All 129 tables are
// built at compile time and never change.
const std::uint8_t* OpacityRow(int k);

}  // namespace pixel_kernels
