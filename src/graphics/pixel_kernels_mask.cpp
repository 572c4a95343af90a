/*
 * Blends rows of pixels through mask weights, recolours rows in place and does saturating
 * arithmetic on mask bytes, one element at a time. The row templates take the pixel size B as
 * stride, and the Make functions file them in tables indexed by target format. Callers reach them
 * through accessors that build a table on first use and then return the same one. The faster sets
 * start as copies of the scalar ones and have entries replaced by the SSE2 installers, whose
 * kernels in turn call back here for weights and row ends.
 */
#include "graphics/pixel_kernels_mask.h"

#include <algorithm>
#include <array>

#include "graphics/pixel_kernels_mask_sse2.h"

namespace pixel_kernels {

namespace {

// ---------------------------------------------------------------------------
// Masked-opacity weights: entry [k][m] is floor(m x k / 255). Built at compile
// time, so no opacity is remembered between calls.

using WeightTables = std::array<std::array<std::uint8_t, 256>, kMaxOpacity + 1>;

// The largest entry is 255 x 128 / 255 = 128, so a byte holds it, and as nothing is negative the
// integer division floors. For m = 200 and k = 64: 12800 / 255 gives 50.
constexpr WeightTables BuildWeightTables() {
    WeightTables t{};
    for (int k = 0; k <= kMaxOpacity; ++k) {
        for (int m = 0; m < 256; ++m) {
            t[k][m] = static_cast<std::uint8_t>(m * k / 255);
        }
    }
    return t;
}

constexpr WeightTables kWeightTables = BuildWeightTables();

// ---------------------------------------------------------------------------
// The two per-pixel alpha rules on one channel. ">>" of a negative value is
// an arithmetic shift, so both floor.

inline std::uint8_t AlphaPlain(int d, int s, int a) {
    // Rounds 0..255 to 0..128, so that 255 becomes 128 and the shift by 7 yields exactly s. With d
    // = 0, s = 200, a = 1 this rule gives 200 >> 7 = 1, where AlphaMmx gives 200 >> 8 = 0.
    const int w = (a + 1) >> 1;
    return static_cast<std::uint8_t>(d + (((s - d) * w) >> 7));
}

inline std::uint8_t AlphaMmx(int d, int s, int a) {
    // Without the step to 256 a full weight would miss the source: d = 0, s = 255 would give 65025
    // >> 8 = 254.
    const int w = a == 255 ? 256 : a;
    return static_cast<std::uint8_t>(d + (((s - d) * w) >> 8));
}

inline void PixelPlain(std::uint8_t* d, const std::uint8_t* s, int a) {
    d[0] = AlphaPlain(d[0], s[0], a);
    d[1] = AlphaPlain(d[1], s[1], a);
    d[2] = AlphaPlain(d[2], s[2], a);
}

inline void PixelMmx(std::uint8_t* d, const std::uint8_t* s, int a) {
    d[0] = AlphaMmx(d[0], s[0], a);
    d[1] = AlphaMmx(d[1], s[1], a);
    d[2] = AlphaMmx(d[2], s[2], a);
}

template <int B>
void MaskPlain(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, int count) {
    for (int i = 0; i < count; ++i) {
        PixelPlain(dst + B * i, src + B * i, mask[i]);
    }
}

// Pairs by the MMX rule (a pair whose two weights are 0 is left alone), the
// end of the row by the plain rule.
template <int B>
void MaskMmx(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, int count) {
    // The count is even, so mask[i + 1] stays inside the row. A row of 8 has 6 pixels here and 2
    // by the plain rule; a row of 1 is wholly plain.
    const int pairs = MmxRuleCount(count);
    for (int i = 0; i < pairs; i += 2) {
        if ((mask[i] | mask[i + 1]) == 0) {
            continue;
        }
        PixelMmx(dst + B * i, src + B * i, mask[i]);
        PixelMmx(dst + B * (i + 1), src + B * (i + 1), mask[i + 1]);
    }
    for (int i = std::max(pairs, 0); i < count; ++i) {
        PixelPlain(dst + B * i, src + B * i, mask[i]);
    }
}

void ArgbPlain(std::uint8_t* dst, const std::uint8_t* src, int count) {
    for (int i = 0; i < count; ++i) {
        PixelPlain(dst + 4 * i, src + 4 * i, src[4 * i + 3]);
    }
}

// The weights sit in bytes 3 and 7 of each source pair. PixelMmx writes three bytes per pixel, so
// the target's fourth byte survives.
void ArgbMmx(std::uint8_t* dst, const std::uint8_t* src, int count) {
    const int pairs = MmxRuleCount(count);
    for (int i = 0; i < pairs; i += 2) {
        const int a0 = src[4 * i + 3];
        const int a1 = src[4 * i + 7];
        if ((a0 | a1) == 0) {
            continue;
        }
        PixelMmx(dst + 4 * i, src + 4 * i, a0);
        PixelMmx(dst + 4 * (i + 1), src + 4 * (i + 1), a1);
    }
    for (int i = std::max(pairs, 0); i < count; ++i) {
        PixelPlain(dst + 4 * i, src + 4 * i, src[4 * i + 3]);
    }
}

// Has no special row end, so both mask sets share it. With m = 128 and k = 64 the weight is 32,
// and d = 100, s = 200 gives 100 + (3200 >> 7) = 125.
template <int B>
void Weighted(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, int count,
              int k) {
    const std::uint8_t* weights = MaskWeightRow(k);
    for (int i = 0; i < count; ++i) {
        const int w = weights[mask[i]];
        std::uint8_t* d = dst + B * i;
        const std::uint8_t* s = src + B * i;
        for (int c = 0; c < 3; ++c) {
            d[c] = static_cast<std::uint8_t>(d[c] + (((s[c] - d[c]) * w) >> 7));
        }
    }
}

// ---------------------------------------------------------------------------
// Filters.

template <int B>
void Tint(std::uint8_t* row, int count, std::uint32_t colour) {
    const unsigned v[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
    for (int i = 0; i < count; ++i) {
        std::uint8_t* p = row + B * i;
        for (int c = 0; c < 3; ++c) {
            const unsigned product = p[c] * v[c];
            // 32768 is 256 x 128, the first product whose shifted value no longer fits a byte. A
            // multiplier of 128 keeps the channel; 100 x 192 gives 150.
            p[c] = static_cast<std::uint8_t>(product >= 32768 ? 255 : product >> 7);
        }
    }
}

template <int B>
void Gray(std::uint8_t* row, int count) {
    for (int i = 0; i < count; ++i) {
        std::uint8_t* p = row + B * i;
        const auto q = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
        p[0] = q;
        p[1] = q;
        p[2] = q;
    }
}

template <int B>
void Sepia(std::uint8_t* row, int count) {
    for (int i = 0; i < count; ++i) {
        std::uint8_t* p = row + B * i;
        // The sum and all three results are taken before the first write, since the row is changed
        // in place. No clamp is needed: white gives 1020 >> 3 = 127, 1020 / 5 = 204 and 1020 >> 2
        // = 255.
        const int t = p[0] + p[1] + p[2];
        const int b = (p[0] + t) >> 3;
        const int g = (p[1] + t) / 5;
        const int r = (p[2] + t) >> 2;
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
    }
}

template <int B>
void Negative(std::uint8_t* row, int count) {
    for (int i = 0; i < count; ++i) {
        std::uint8_t* p = row + B * i;
        p[0] = static_cast<std::uint8_t>(255 - p[0]);
        p[1] = static_cast<std::uint8_t>(255 - p[1]);
        p[2] = static_cast<std::uint8_t>(255 - p[2]);
    }
}

// ---------------------------------------------------------------------------
// Mask plane.

void ThresholdPlain(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level) {
    for (std::size_t i = 0; i < n; ++i) {
        // Capping at 255 first keeps the product below within a byte, as 15 x 17 = 255. A source
        // of 200 with level 45 gives 245, hence 85.
        const int s = std::min(255, src[i] + level);
        dst[i] = static_cast<std::uint8_t>(s < 240 ? 0 : (s - 240) * 17);
    }
}

void AddLevelPlain(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level) {
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<std::uint8_t>(std::min(255, src[i] + level));
    }
}

void SubLevelPlain(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level) {
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<std::uint8_t>(std::max(0, src[i] - level));
    }
}

void AddBytesPlain(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<std::uint8_t>(std::min(255, dst[i] + src[i]));
    }
}

// Formats not set here keep the null pointers of the value-initialised table, so a caller must
// check the format before calling.
template <typename Set, typename Fn>
void Put3And4(Set& table, Fn three, Fn four) {
    table[5] = three;
    table[6] = four;
    table[7] = four;
}

MaskKernels MakePlain() {
    MaskKernels k{};
    Put3And4(k.mask, MaskPlain<3>, MaskPlain<4>);
    // There is no entry for format 5, as this kernel steps the target by 4 bytes.
    k.argb[6] = ArgbPlain;
    k.argb[7] = ArgbPlain;
    Put3And4(k.weighted, Weighted<3>, Weighted<4>);
    return k;
}

MaskKernels MakePortableMmx() {
    MaskKernels k{};
    Put3And4(k.mask, MaskMmx<3>, MaskMmx<4>);
    k.argb[6] = ArgbMmx;
    k.argb[7] = ArgbMmx;
    Put3And4(k.weighted, Weighted<3>, Weighted<4>);
    return k;
}

FilterKernels MakePortableFilters() {
    FilterKernels f{};
    Put3And4(f.tint, Tint<3>, Tint<4>);
    Put3And4(f.gray, Gray<3>, Gray<4>);
    Put3And4(f.sepia, Sepia<3>, Sepia<4>);
    Put3And4(f.negative, Negative<3>, Negative<4>);
    return f;
}

}  // namespace

// Clamping keeps the index inside the table: a negative k gets the all-zero row, which leaves
// targets unchanged. The pointer refers to static data and stays valid.
const std::uint8_t* MaskWeightRow(int k) {
    return kWeightTables[std::clamp(k, 0, kMaxOpacity)].data();
}

const MaskKernels& PlainMaskKernels() {
    static const MaskKernels set = MakePlain();
    return set;
}

const MaskKernels& PortableMmxMaskKernels() {
    static const MaskKernels set = MakePortableMmx();
    return set;
}

const MaskKernels& MmxMaskKernels() {
    static const MaskKernels set = [] {
        // Works on a copy so that the portable set stays scalar; where SSE2 is absent the
        // installer does nothing and the copy is used as it is.
        MaskKernels s = PortableMmxMaskKernels();
        InstallSse2MaskKernels(s);
        return s;
    }();
    return set;
}

const FilterKernels& PortableFilters() {
    static const FilterKernels set = MakePortableFilters();
    return set;
}

const FilterKernels& Filters() {
    static const FilterKernels set = [] {
        // Grey and sepia for format 5 are not replaced and stay scalar. The SSE2 versions for
        // 4-byte pixels finish rows through PortableFilters(), so installing them into that set
        // would make them call themselves without end.
        FilterKernels s = PortableFilters();
        InstallSse2Filters(s);
        return s;
    }();
    return set;
}

const PlaneKernels& PlainPlaneKernels() {
    // The order must match the members of PlaneKernels; the first three share one type, so the
    // compiler would accept a swap.
    static const PlaneKernels set{ThresholdPlain, AddLevelPlain, SubLevelPlain, AddBytesPlain};
    return set;
}

const PlaneKernels& MmxPlaneKernels() {
    static const PlaneKernels set = [] {
        PlaneKernels s = PlainPlaneKernels();
        InstallSse2PlaneKernels(s);
        return s;
    }();
    return set;
}

}  // namespace pixel_kernels
