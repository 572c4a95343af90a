/*
 * Processes one row of pixels at a time: fills, keyed and mirrored copies, format conversions,
 * blends and saturating adds. Templates supply one kernel per pixel size or format, and the Make
 * functions gather their pointers into tables indexed by that number. Accessors build each table
 * on first use and hand out a const reference, so callers pick a pointer once and call it per row.
 * The SSE2 installers work on copies of the portable tables, which therefore stay available
 * unchanged. The general blends and the 50 % kernels give the same result at k = 64, which is what
 * lets SelectBlend swap them.
 */
#include "graphics/pixel_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "graphics/pixel_kernels_sse2.h"

namespace pixel_kernels {

namespace {

// Indexed by format number. The template arguments B in the tables below must agree with it: 3 for
// format 5, 4 for formats 6 and 7.
constexpr int kBytes[kFormatCount] = {0, 2, 2, 2, 2, 3, 4, 4};

// ---------------------------------------------------------------------------
// Opacity tables: entry [k][256 + d] is the low byte of floor(d x k / 128).
// Built at compile time (">>" of a negative value is an arithmetic shift, so
// it floors), hence shared by every thread without a lock.

using OpacityTables = std::array<std::array<std::uint8_t, 512>, kMaxOpacity + 1>;

// One row of 512 entries per k, 129 rows in all. The index is biased by 256 because a difference
// of two channels can be negative.
constexpr OpacityTables BuildOpacityTables() {
    OpacityTables t{};
    for (int k = 0; k <= kMaxOpacity; ++k) {
        for (int i = 0; i < 512; ++i) {
            // For k = 32 and d = -3 the product is -96, which floors to -1 and is stored as 255.
            // Adding 255 modulo 256 is the same as subtracting 1, so users of the table must
            // truncate their sum to the channel width.
            t[k][i] = static_cast<std::uint8_t>(((i - 256) * k) >> 7);
        }
    }
    return t;
}

constexpr OpacityTables kOpacityTables = BuildOpacityTables();

// ---------------------------------------------------------------------------
// Little-endian pixel words, independent of the host's byte order.

inline unsigned Load16(const std::uint8_t* p) {
    return p[0] | (unsigned{p[1]} << 8);
}

inline void Store16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint32_t Load24(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
}

// Bits 24..31 of v are dropped; the conversions from 4-byte to 3-byte pixels rely on this to shed
// the fourth byte.
inline void Store24(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
}

// The widening to 32 bits comes before the shift: a plain p[3] is promoted to int, and shifting a
// value of 128 or more by 24 would not fit a signed int.
inline std::uint32_t Load32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

inline void Store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// ---------------------------------------------------------------------------
// 16-bit field layouts. The alpha bit of the 5-5-5 formats and the alpha
// nibble of A4R4G4B4 are fields like the others, so the general blend and the
// 50 % kernel (whose masks 0x7BDE and 0xEEEE treat them so) agree.

struct FieldSet {
    int count;
    int shift[4];
    unsigned mask[4];
};

// Three fields fill the word; the fourth slot is padding that count keeps out of the loops.
constexpr FieldSet k565{3, {11, 5, 0, 0}, {31, 63, 31, 0}};
constexpr FieldSet k555{4, {15, 10, 5, 0}, {1, 31, 31, 31}};
constexpr FieldSet k4444{4, {12, 8, 4, 0}, {15, 15, 15, 15}};

// Blends each field separately with one table lookup. As dst is written after both words of a
// pixel are loaded, it may be the same row as either input.
template <FieldSet F>
void BlendFieldsPlain(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
                      int count, int k) {
    // Pointing at the middle of the row makes negative differences valid indexes.
    const std::uint8_t* row = OpacityRow(k) + 256;
    for (int i = 0; i < count; ++i) {
        const unsigned a = Load16(first + 2 * i);
        const unsigned b = Load16(second + 2 * i);
        unsigned out = 0;
        for (int f = 0; f < F.count; ++f) {
            const int fa = static_cast<int>((a >> F.shift[f]) & F.mask[f]);
            const int fb = static_cast<int>((b >> F.shift[f]) & F.mask[f]);
            // The mask undoes the table's wrap-around, since each field size is a power of two
            // that divides 256. With fa = 10, fb = 7 and k = 32 the entry is 255, the sum 265, and
            // 265 & 31 = 9, which is 10 - 1. A one-bit alpha field with k in 1..127 comes out set
            // only if both inputs have it set.
            out |= ((fa + row[fb - fa]) & F.mask[f]) << F.shift[f];
        }
        Store16(dst + 2 * i, out);
    }
}

// Averages all fields of a word at once. Mask has the lowest bit of each field cleared, so the
// shift cannot push a bit into the field below.
template <unsigned Mask>
void HalfFields(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second, int count,
                int /*k*/) {
    for (int i = 0; i < count; ++i) {
        const unsigned a = Load16(first + 2 * i);
        const unsigned b = Load16(second + 2 * i);
        // Shared bits count fully and differing bits count half, so no intermediate sum overflows
        // a field. Fields 5 and 8 give 0 + ((13 & 14) >> 1) = 6, the floor of 6.5.
        Store16(dst + 2 * i, (a & b) + (((a ^ b) & Mask) >> 1));
    }
}

// Fields are summed apart so that a carry cannot reach the neighbouring field. For the one-bit
// alpha field, saturation amounts to a logical OR.
template <FieldSet F>
void AddFields(std::uint8_t* dst, const std::uint8_t* src, int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned a = Load16(dst + 2 * i);
        const unsigned b = Load16(src + 2 * i);
        unsigned out = 0;
        for (int f = 0; f < F.count; ++f) {
            const unsigned sum = ((a >> F.shift[f]) & F.mask[f]) + ((b >> F.shift[f]) & F.mask[f]);
            out |= std::min(sum, F.mask[f]) << F.shift[f];
        }
        Store16(dst + 2 * i, out);
    }
}

// ---------------------------------------------------------------------------
// Byte kernels (3- and 4-byte formats: every byte of the pixel, the fourth
// one too).

void BlendBytesPlain(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
                     std::size_t n, int k) {
    const std::uint8_t* row = OpacityRow(k) + 256;
    for (std::size_t i = 0; i < n; ++i) {
        // The cast takes the sum modulo 256, which turns table entries for negative steps back
        // into subtractions: 10 + 255 becomes 9.
        dst[i] = static_cast<std::uint8_t>(first[i] + row[second[i] - first[i]]);
    }
}

// The MMX rule: the difference times 2k, keeping bits 8..15 of the 16-bit
// product, added to the first byte modulo 256.
void BlendBytesMmxRule(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
                       std::size_t n, int k) {
    // Clamped here because this kernel does not go through OpacityRow, which clamps for the plain
    // one.
    const int k2 = 2 * std::clamp(k, 0, kMaxOpacity);
    for (std::size_t i = 0; i < n; ++i) {
        // Doubling k makes the divisor 256, so the quotient is simply the high byte. A difference
        // of -3 with k = 32 gives -192, which wraps to 0xFF40; its high byte 255 equals the plain
        // table's entry. The largest positive product, 255 x 256 = 65280, still fits 16 bits.
        const auto product = static_cast<std::uint16_t>((second[i] - first[i]) * k2);
        dst[i] = static_cast<std::uint8_t>(first[i] + (product >> 8));
    }
}

void HalfBytes(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
               std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned a = first[i];
        const unsigned b = second[i];
        // 0xFE drops the lowest differing bit, so the average rounds down as the general blend
        // does at k = 64.
        dst[i] = static_cast<std::uint8_t>((a & b) + (((a ^ b) & 0xFEu) >> 1));
    }
}

void AddBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // The sum is computed as int, so it can exceed 255 and be capped before it is narrowed.
        dst[i] = static_cast<std::uint8_t>(std::min(255, dst[i] + src[i]));
    }
}

// Adapts the byte kernel to the per-pixel signature of the tables. The count is widened to size_t
// before the multiplication.
template <int B>
void BlendBytesPlainFormat(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
                           int count, int k) {
    BlendBytesPlain(dst, first, second, static_cast<std::size_t>(count) * B, k);
}

template <int B>
void BlendBytesMmxFormat(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
                         int count, int k) {
    BlendBytesMmxRule(dst, first, second, static_cast<std::size_t>(count) * B, k);
}

template <int B>
void HalfBytesFormat(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
                     int count, int /*k*/) {
    HalfBytes(dst, first, second, static_cast<std::size_t>(count) * B);
}

template <int B>
void AddBytesFormat(std::uint8_t* dst, const std::uint8_t* src, int count) {
    AddBytes(dst, src, static_cast<std::size_t>(count) * B);
}

// ---------------------------------------------------------------------------
// Colour conversion. Expansion repeats the top bits; reduction keeps them.

inline std::uint32_t Expand5(unsigned v) {
    return (v << 3) | (v >> 2);
}
inline std::uint32_t Expand6(unsigned v) {
    return (v << 2) | (v >> 4);
}
// Multiplying by 17 writes the nibble twice, so 15 becomes 255.
inline std::uint32_t Expand4(unsigned v) {
    return v * 17;
}

// 16-bit pixel to 0xAARRGGBB (alpha 0 except for A4R4G4B4).
template <int Format>
std::uint32_t WordToArgb(unsigned p) {
    if constexpr (Format == 1) {
        return (Expand5(p >> 11) << 16) | (Expand6((p >> 5) & 63) << 8) | Expand5(p & 31);
    } else if constexpr (Format == 2 || Format == 3) {
        // Red needs its mask here because bit 15 may be set; the top fields of the other layouts
        // end at bit 15 and need none.
        return (Expand5((p >> 10) & 31) << 16) | (Expand5((p >> 5) & 31) << 8) | Expand5(p & 31);
    } else {
        return (Expand4(p >> 12) << 24) | (Expand4((p >> 8) & 15) << 16) |
               (Expand4((p >> 4) & 15) << 8) | Expand4(p & 15);
    }
}

// 0xAARRGGBB to a 16-bit pixel (the A1R5G5B5 alpha bit is never written).
template <int Format>
unsigned ArgbToWord(std::uint32_t c) {
    if constexpr (Format == 1) {
        return (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
    } else if constexpr (Format == 2 || Format == 3) {
        return (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
    } else {
        return (((c >> 28) & 15) << 12) | (((c >> 20) & 15) << 8) | (((c >> 12) & 15) << 4) |
               ((c >> 4) & 15);
    }
}

// Uses memmove, so a same-format conversion also works when both rows are the same.
void CopyPixels(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
    std::memmove(dst, src, bytes);
}

// Going from 2- or 3-byte pixels writes ahead of the reads, so those rows must not share memory.
// The fourth byte is 0 for formats 1, 2, 3 and 5, the expanded alpha for 4, and copied as it is
// for 6 and 7.
template <int Format>
void ToX8R8G8B8(std::uint8_t* dst, const std::uint8_t* src, int count) {
    if constexpr (Format <= 4) {
        for (int i = 0; i < count; ++i) {
            Store32(dst + 4 * i, WordToArgb<Format>(Load16(src + 2 * i)));
        }
    } else if constexpr (Format == 5) {
        for (int i = 0; i < count; ++i) {
            Store32(dst + 4 * i, Load24(src + 3 * i));
        }
    } else {
        CopyPixels(dst, src, static_cast<std::size_t>(count) * 4);
    }
}

// For format 4 the top nibble of the fourth byte becomes the pixel's alpha.
template <int Format>
void FromX8R8G8B8(std::uint8_t* dst, const std::uint8_t* src, int count) {
    if constexpr (Format <= 4) {
        for (int i = 0; i < count; ++i) {
            Store16(dst + 2 * i, ArgbToWord<Format>(Load32(src + 4 * i)));
        }
    } else if constexpr (Format == 5) {
        for (int i = 0; i < count; ++i) {
            Store24(dst + 3 * i, Load32(src + 4 * i));
        }
    } else {
        CopyPixels(dst, src, static_cast<std::size_t>(count) * 4);
    }
}

template <int Format>
void ToR8G8B8(std::uint8_t* dst, const std::uint8_t* src, int count) {
    if constexpr (Format <= 4) {
        for (int i = 0; i < count; ++i) {
            Store24(dst + 3 * i, WordToArgb<Format>(Load16(src + 2 * i)));
        }
    } else if constexpr (Format == 5) {
        CopyPixels(dst, src, static_cast<std::size_t>(count) * 3);
    } else {
        for (int i = 0; i < count; ++i) {
            Store24(dst + 3 * i, Load32(src + 4 * i));
        }
    }
}

// Load24 leaves the top byte 0, so A4R4G4B4 pixels get alpha 0 and 4-byte pixels get a fourth byte
// of 0.
template <int Format>
void FromR8G8B8(std::uint8_t* dst, const std::uint8_t* src, int count) {
    if constexpr (Format <= 4) {
        for (int i = 0; i < count; ++i) {
            Store16(dst + 2 * i, ArgbToWord<Format>(Load24(src + 3 * i)));
        }
    } else if constexpr (Format == 5) {
        CopyPixels(dst, src, static_cast<std::size_t>(count) * 3);
    } else {
        for (int i = 0; i < count; ++i) {
            Store32(dst + 4 * i, Load24(src + 3 * i));
        }
    }
}

// ---------------------------------------------------------------------------
// Fills and copies by bytes per pixel.

inline std::uint32_t LoadPixel(const std::uint8_t* p, int bytes) {
    switch (bytes) {
        case 1:
            return p[0];
        case 2:
            return Load16(p);
        case 3:
            return Load24(p);
        default:
            return Load32(p);
    }
}

// Four bytes are handled apart because shifting a 32-bit value by 32 is undefined.
inline std::uint32_t PixelMask(int bytes) {
    return bytes >= 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8 * bytes)) - 1;
}

template <int B>
void FillRow(std::uint8_t* dst, int count, std::uint32_t value) {
    if constexpr (B == 1) {
        // A negative count would turn into a huge size in the cast; the loops of the wider sizes
        // simply do not run for one.
        if (count > 0) {
            std::memset(dst, static_cast<int>(value & 0xFF), static_cast<std::size_t>(count));
        }
    } else {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < B; ++j) {
                dst[B * i + j] = static_cast<std::uint8_t>(value >> (8 * j));
            }
        }
    }
}

template <int B>
void KeyCopy(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint32_t key) {
    // Loaded pixels have no bits above B bytes, so a key with extra high bits would otherwise
    // never match. With B = 2, 0xFF00F81F is compared as 0xF81F.
    key &= PixelMask(B);
    for (int i = 0; i < count; ++i) {
        // A pixel that matches the key leaves the destination pixel as it was.
        if (LoadPixel(src + B * i, B) != key) {
            std::memcpy(dst + B * i, src + B * i, B);
        }
    }
}

// Not usable in place: the first step overwrites the last pixel before it has been read.
template <int B>
void MirrorCopy(std::uint8_t* dst, const std::uint8_t* src, int count) {
    for (int i = 0; i < count; ++i) {
        std::memcpy(dst + B * (count - 1 - i), src + B * i, B);
    }
}

template <int B>
void MirrorKeyCopy(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint32_t key) {
    key &= PixelMask(B);
    for (int i = 0; i < count; ++i) {
        if (LoadPixel(src + B * i, B) != key) {
            std::memcpy(dst + B * (count - 1 - i), src + B * i, B);
        }
    }
}

// ---------------------------------------------------------------------------
// Tables.

RowKernels MakePortableRows() {
    RowKernels r{};
    r.fill[1] = FillRow<1>;
    r.fill[2] = FillRow<2>;
    r.fill[3] = FillRow<3>;
    r.fill[4] = FillRow<4>;
    r.keyCopy[1] = KeyCopy<1>;
    r.keyCopy[2] = KeyCopy<2>;
    r.keyCopy[3] = KeyCopy<3>;
    r.keyCopy[4] = KeyCopy<4>;
    r.mirrorCopy[1] = MirrorCopy<1>;
    r.mirrorCopy[2] = MirrorCopy<2>;
    r.mirrorCopy[3] = MirrorCopy<3>;
    r.mirrorCopy[4] = MirrorCopy<4>;
    r.mirrorKeyCopy[1] = MirrorKeyCopy<1>;
    r.mirrorKeyCopy[2] = MirrorKeyCopy<2>;
    r.mirrorKeyCopy[3] = MirrorKeyCopy<3>;
    r.mirrorKeyCopy[4] = MirrorKeyCopy<4>;
    r.toX8R8G8B8[1] = ToX8R8G8B8<1>;
    r.toX8R8G8B8[2] = ToX8R8G8B8<2>;
    r.toX8R8G8B8[3] = ToX8R8G8B8<3>;
    r.toX8R8G8B8[4] = ToX8R8G8B8<4>;
    r.toX8R8G8B8[5] = ToX8R8G8B8<5>;
    r.toX8R8G8B8[6] = ToX8R8G8B8<6>;
    r.toX8R8G8B8[7] = ToX8R8G8B8<7>;
    r.fromX8R8G8B8[1] = FromX8R8G8B8<1>;
    r.fromX8R8G8B8[2] = FromX8R8G8B8<2>;
    r.fromX8R8G8B8[3] = FromX8R8G8B8<3>;
    r.fromX8R8G8B8[4] = FromX8R8G8B8<4>;
    r.fromX8R8G8B8[5] = FromX8R8G8B8<5>;
    r.fromX8R8G8B8[6] = FromX8R8G8B8<6>;
    r.fromX8R8G8B8[7] = FromX8R8G8B8<7>;
    r.toR8G8B8[1] = ToR8G8B8<1>;
    r.toR8G8B8[2] = ToR8G8B8<2>;
    r.toR8G8B8[3] = ToR8G8B8<3>;
    r.toR8G8B8[4] = ToR8G8B8<4>;
    r.toR8G8B8[5] = ToR8G8B8<5>;
    r.toR8G8B8[6] = ToR8G8B8<6>;
    r.toR8G8B8[7] = ToR8G8B8<7>;
    r.fromR8G8B8[1] = FromR8G8B8<1>;
    r.fromR8G8B8[2] = FromR8G8B8<2>;
    r.fromR8G8B8[3] = FromR8G8B8<3>;
    r.fromR8G8B8[4] = FromR8G8B8<4>;
    r.fromR8G8B8[5] = FromR8G8B8<5>;
    r.fromR8G8B8[6] = FromR8G8B8<6>;
    r.fromR8G8B8[7] = FromR8G8B8<7>;
    return r;
}

// Installs what the plain and the MMX set share: everything for the 16-bit formats plus the
// averages and adds of the byte formats. The general blends of formats 5..7 remain null until the
// caller sets them.
void SetFieldKernels(BlendKernels& s) {
    s.blend[1] = BlendFieldsPlain<k565>;
    s.blend[2] = BlendFieldsPlain<k555>;
    s.blend[3] = BlendFieldsPlain<k555>;
    s.blend[4] = BlendFieldsPlain<k4444>;
    // Each mask must match the field layout of its format: 0xF7DE clears bits 0, 5 and 11, 0x7BDE
    // bits 0, 5, 10 and 15, and 0xEEEE the lowest bit of each nibble.
    s.half[1] = HalfFields<0xF7DE>;
    s.half[2] = HalfFields<0x7BDE>;
    s.half[3] = HalfFields<0x7BDE>;
    s.half[4] = HalfFields<0xEEEE>;
    s.add[1] = AddFields<k565>;
    s.add[2] = AddFields<k555>;
    s.add[3] = AddFields<k555>;
    s.add[4] = AddFields<k4444>;
    s.half[5] = HalfBytesFormat<3>;
    s.half[6] = HalfBytesFormat<4>;
    s.half[7] = HalfBytesFormat<4>;
    s.add[5] = AddBytesFormat<3>;
    s.add[6] = AddBytesFormat<4>;
    s.add[7] = AddBytesFormat<4>;
}

BlendKernels MakePlainKernels() {
    BlendKernels s{};
    SetFieldKernels(s);
    s.blend[5] = BlendBytesPlainFormat<3>;
    s.blend[6] = BlendBytesPlainFormat<4>;
    s.blend[7] = BlendBytesPlainFormat<4>;
    return s;
}

BlendKernels MakePortableMmxKernels() {
    BlendKernels s{};
    SetFieldKernels(s);  // the 16-bit formats have plain kernels only
    s.blend[5] = BlendBytesMmxFormat<3>;
    s.blend[6] = BlendBytesMmxFormat<4>;
    s.blend[7] = BlendBytesMmxFormat<4>;
    return s;
}

}  // namespace

int FormatBytes(int format) {
    return format >= 0 && format < kFormatCount ? kBytes[format] : 0;
}

// The early exit also spares memmove a call with null pointers when there is nothing to move.
void MoveRow(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
    if (bytes > 0 && dst != src) {
        std::memmove(dst, src, bytes);
    }
}

// The pointer refers to static constant data, so it stays valid for the whole run.
const std::uint8_t* OpacityRow(int k) {
    return kOpacityTables[std::clamp(k, 0, kMaxOpacity)].data();
}

const RowKernels& PortableRows() {
    static const RowKernels rows = MakePortableRows();
    return rows;
}

const RowKernels& Rows() {
    // Initialisation of a local static runs once, even when several threads arrive together.
    // Starting from a copy of the portable table means that an entry the installer leaves alone
    // still has a working kernel.
    static const RowKernels rows = [] {
        RowKernels r = PortableRows();
        InstallSse2Rows(r);
        return r;
    }();
    return rows;
}

const BlendKernels& PlainKernels() {
    static const BlendKernels set = MakePlainKernels();
    return set;
}

const BlendKernels& PortableMmxKernels() {
    static const BlendKernels set = MakePortableMmxKernels();
    return set;
}

const BlendKernels& MmxKernels() {
    static const BlendKernels set = [] {
        BlendKernels s = PortableMmxKernels();
        InstallSse2Blends(s);
        return s;
    }();
    return set;
}

BlendRowFn SelectBlend(const BlendKernels& set, int format, int k) {
    if (format < 1 || format >= kFormatCount) {
        return nullptr;
    }
    // k is clamped for the comparison alone; the scalar blend kernels clamp it again themselves,
    // so k = 200 behaves as 128.
    return std::clamp(k, 0, kMaxOpacity) == 64 ? set.half[format] : set.blend[format];
}

}  // namespace pixel_kernels
