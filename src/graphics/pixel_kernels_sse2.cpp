/*
 * Converts, blends, adds, fills and copies rows of pixels with SSE2, reached through tables of
 * function pointers. InstallSse2Rows and InstallSse2Blends overwrite chosen entries of a table
 * that the caller has already filled. A call then runs a vector loop from the low end of the
 * target row, and a scalar loop or the portable kernel finishes from the first pixel not yet done.
 * Byte blends and 24-bit rows may first run an AVX2 or SSSE3 body, chosen by a processor test
 * whose answer is kept in a function-local static. Builds without SSE2 get installers that change
 * nothing.
 */
#include "graphics/pixel_kernels_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "graphics/sse2_access.h"

#include <algorithm>
#include <cstring>

#if defined(__GNUC__)
#include <immintrin.h>
// Guards the bodies that use the target attribute and __builtin_cpu_supports, which are GNU
// extensions. Without it the plain SSE2 loops do all the work, with the same results.
#define LUMIVANE_PIXEL_DISPATCH 1
#endif

namespace pixel_kernels {

namespace {

// Every kernel works on 16 bytes a step with unaligned loads and stores and
// hands the rest of the row to the portable kernel of the same rule.

using sse2::Load;
using sse2::Store;

// ---------------------------------------------------------------------------
// Byte blends (3- and 4-byte formats). first + floor((second - first) k / 128)
// equals floor((first (128 - k) + second k) / 128), whose terms are all
// non-negative and fit 16 bits (255 x 128).

#if defined(LUMIVANE_PIXEL_DISPATCH)

// The blend is bound by its arithmetic rather than by memory, so where the
// processor has AVX2 (checked once at run time) the body takes 32 bytes a
// step; unpacking and packing stay within each 128-bit half, so the bytes
// come back in place.
bool HasAvx2() {
    // The initialiser runs on the first call only, and C++ makes that safe when several threads
    // arrive together. Later calls just read the stored answer.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// Returns the number of bytes written, a multiple of 32, so that BlendBytes can go on from that
// offset. It expects k already clamped, since it does not check it, and must be called only after
// HasAvx2() says yes.
__attribute__((target("avx2"))) std::size_t BlendBytesAvx2(std::uint8_t* dst,
                                                           const std::uint8_t* first,
                                                           const std::uint8_t* second,
                                                           std::size_t n, int k) {
    // The two weights add up to kMaxOpacity, so a blend never exceeds the larger input. With 200
    // and 100 at k = 32 the sum is 200 x 96 + 100 x 32 = 22400, and the shift by 7 gives 175.
    const __m256i wa = _mm256_set1_epi16(static_cast<short>(kMaxOpacity - k));
    const __m256i wb = _mm256_set1_epi16(static_cast<short>(k));
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + i));
        // Interleaving with zero widens each byte to a 16-bit lane, where the low half of the
        // product is the whole product. The shift has to be the logical one, and it leaves at most
        // 255, so the pack at the end never has to saturate.
        const __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), wa),
                             _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wb)),
            7);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), wa),
                             _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wb)),
            7);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

// Average rounded down, without widening: the bits both inputs share, plus half of the bits in
// which they differ. For 7 and 4 that is 4 + ((3 & 0xFE) >> 1) = 5. Returns the bytes done, as
// BlendBytesAvx2 does.
__attribute__((target("avx2"))) std::size_t HalfBytesAvx2(std::uint8_t* dst,
                                                          const std::uint8_t* first,
                                                          const std::uint8_t* second,
                                                          std::size_t n) {
    // There is no 8-bit shift, so the shift works on 16-bit lanes. Clearing the lowest bit of each
    // byte first keeps the upper byte of a lane from dropping a bit into the top of the lower one.
    const __m256i mask = _mm256_set1_epi8(static_cast<char>(0xFE));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + i));
        const __m256i odd = _mm256_srli_epi16(_mm256_and_si256(_mm256_xor_si256(a, b), mask), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_add_epi8(_mm256_and_si256(a, b), odd));
    }
    return i;
}

// Unsigned saturating addition stops each byte at 255, so 200 + 100 gives 255 and not 44. Returns
// the bytes done, and AddBytes finishes the rest.
__attribute__((target("avx2"))) std::size_t AddBytesAvx2(std::uint8_t* dst, const std::uint8_t* src,
                                                         std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto* d = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(
            d, _mm256_adds_epu8(_mm256_loadu_si256(d),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i))));
    }
    return i;
}

#endif

void BlendBytes(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
                std::size_t n, int k) {
    // Outside 0 to kMaxOpacity one weight would turn negative and the 16-bit lanes would no longer
    // hold the true sum. At k = 0 the result is first, at kMaxOpacity it is second. The AVX2 body
    // relies on this clamp as well.
    k = std::clamp(k, 0, kMaxOpacity);
    std::size_t i = 0;
#if defined(LUMIVANE_PIXEL_DISPATCH)
    if (HasAvx2()) {
        i = BlendBytesAvx2(dst, first, second, n, k);
    }
#endif
    const __m128i wa = _mm_set1_epi16(static_cast<short>(kMaxOpacity - k));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(k));
    const __m128i zero = _mm_setzero_si128();
    // Starts where the AVX2 body stopped, so after it this loop runs at most once. A row of 61
    // bytes then splits into 32, 16 and 13.
    for (; i + 16 <= n; i += 16) {
        const __m128i a = Load(first + i);
        const __m128i b = Load(second + i);
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wa),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb)),
                           7);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wa),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb)),
                           7);
        Store(dst + i, _mm_packus_epi16(lo, hi));
    }
    // The tail is finished here rather than in a portable kernel, because a stop at a multiple of
    // 16 bytes can fall inside a 3-byte pixel. The formula must stay equal to the vector one, or
    // the last bytes of a row would differ from the others.
    for (; i < n; ++i) {
        dst[i] = static_cast<std::uint8_t>((first[i] * (kMaxOpacity - k) + second[i] * k) >> 7);
    }
}

void HalfBytes(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
               std::size_t n) {
    std::size_t i = 0;
#if defined(LUMIVANE_PIXEL_DISPATCH)
    if (HasAvx2()) {
        i = HalfBytesAvx2(dst, first, second, n);
    }
#endif
    // As in the AVX2 body, the mask keeps the 16-bit shift from moving a bit between neighbouring
    // bytes.
    const __m128i mask = _mm_set1_epi8(static_cast<char>(0xFE));
    for (; i + 16 <= n; i += 16) {
        const __m128i a = Load(first + i);
        const __m128i b = Load(second + i);
        const __m128i odd = _mm_srli_epi16(_mm_and_si128(_mm_xor_si128(a, b), mask), 1);
        Store(dst + i, _mm_add_epi8(_mm_and_si128(a, b), odd));
    }
    // Same rule on single bytes: 255 and 254 give 254 + ((1 & 0xFE) >> 1) = 254, rounded down like
    // the vector lanes.
    for (; i < n; ++i) {
        const unsigned a = first[i];
        const unsigned b = second[i];
        dst[i] = static_cast<std::uint8_t>((a & b) + (((a ^ b) & 0xFEu) >> 1));
    }
}

void AddBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::size_t i = 0;
#if defined(LUMIVANE_PIXEL_DISPATCH)
    if (HasAvx2()) {
        i = AddBytesAvx2(dst, src, n);
    }
#endif
    for (; i + 16 <= n; i += 16) {
        // The target is both input and output. It is loaded before the store, so each byte is
        // added to exactly once.
        Store(dst + i, _mm_adds_epu8(Load(dst + i), Load(src + i)));
    }
    for (; i < n; ++i) {
        dst[i] = static_cast<std::uint8_t>(std::min(255, dst[i] + src[i]));
    }
}

// B is the number of bytes in a pixel. Each byte blends on its own, so a row is simply count x B
// bytes, and the fourth byte of a 4-byte pixel is blended like a colour. A count below zero must
// not get here: the cast to size_t would make it a huge length.
template <int B>
void BlendBytesFormat(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
                      int count, int k) {
    BlendBytes(dst, first, second, static_cast<std::size_t>(count) * B, k);
}

// The unused parameter keeps the signature the same as that of HalfFields, so both fit the same
// table.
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
// 16-bit formats, eight pixels a step, each field in its own 16-bit lane.

struct FieldSet {
    // Index of the portable kernel that takes the remainder of the row.
    int format;
    // Number of leading entries of shift and mask in use; the loops over the fields stop there, so
    // later entries are padding.
    int count;
    int shift[4];
    // Applied after the shift, so it is right-aligned and also equals the largest value of the
    // field. AddFields uses it as the upper limit for that reason.
    short mask[4];
};

constexpr FieldSet k565{1, 3, {11, 5, 0, 0}, {31, 63, 31, 0}};
// The top bit counts as a field one bit wide. Blending 1 with 0 at a k strictly between the ends
// gives 0, so the bit then survives only where both inputs have it. This set also serves format 3,
// whose remainder therefore goes to the portable kernel of format 2.
constexpr FieldSet k555{2, 4, {15, 10, 5, 0}, {1, 31, 31, 31}};
constexpr FieldSet k4444{4, 4, {12, 8, 4, 0}, {15, 15, 15, 15}};

template <FieldSet F>
void BlendFields(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second,
                 int count, int k) {
    // Clamped before the vector loop, and the clamped value is also what the remainder kernel
    // receives, so both parts of a row use one weight.
    k = std::clamp(k, 0, kMaxOpacity);
    const __m128i wa = _mm_set1_epi16(static_cast<short>(kMaxOpacity - k));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(k));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = Load(first + 2 * i);
        const __m128i b = Load(second + 2 * i);
        __m128i out = _mm_setzero_si128();
        // Each field is moved down to bit 0, blended and moved back, so no carry can reach its
        // neighbour. A 5-bit 31 blended with 0 at k = 64 gives 1984 >> 7 = 15. The largest sum, 63
        // x 128 = 8064, is far below the limit of a lane.
        for (int f = 0; f < F.count; ++f) {
            const __m128i shift = _mm_cvtsi32_si128(F.shift[f]);
            const __m128i mask = _mm_set1_epi16(F.mask[f]);
            const __m128i fa = _mm_and_si128(_mm_srl_epi16(a, shift), mask);
            const __m128i fb = _mm_and_si128(_mm_srl_epi16(b, shift), mask);
            const __m128i r =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(fa, wa), _mm_mullo_epi16(fb, wb)), 7);
            out = _mm_or_si128(out, _mm_sll_epi16(r, shift));
        }
        Store(dst + 2 * i, out);
    }
    // At most seven pixels are left. The offsets are in bytes, hence the factor 2.
    if (i < count) {
        PortableMmxKernels().blend[F.format](dst + 2 * i, first + 2 * i, second + 2 * i, count - i,
                                             k);
    }
}

template <int Format, short Mask>
void HalfFields(std::uint8_t* dst, const std::uint8_t* first, const std::uint8_t* second, int count,
                int k) {
    // Mask has the lowest bit of each field cleared, so halving the differing bits cannot push one
    // into the field below. The average of two field values still fits the field, so the 16-bit
    // addition carries nothing across either.
    const __m128i mask = _mm_set1_epi16(Mask);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = Load(first + 2 * i);
        const __m128i b = Load(second + 2 * i);
        const __m128i odd = _mm_srli_epi16(_mm_and_si128(_mm_xor_si128(a, b), mask), 1);
        Store(dst + 2 * i, _mm_add_epi16(_mm_and_si128(a, b), odd));
    }
    if (i < count) {
        // Format is a separate parameter, so format 3 reaches its own portable entry here although
        // it shares the mask of format 2.
        PortableMmxKernels().half[Format](dst + 2 * i, first + 2 * i, second + 2 * i, count - i, k);
    }
}

template <FieldSet F>
void AddFields(std::uint8_t* dst, const std::uint8_t* src, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = Load(dst + 2 * i);
        const __m128i b = Load(src + 2 * i);
        __m128i out = _mm_setzero_si128();
        for (int f = 0; f < F.count; ++f) {
            const __m128i shift = _mm_cvtsi32_si128(F.shift[f]);
            const __m128i mask = _mm_set1_epi16(F.mask[f]);
            const __m128i sum = _mm_add_epi16(_mm_and_si128(_mm_srl_epi16(a, shift), mask),
                                              _mm_and_si128(_mm_srl_epi16(b, shift), mask));
            // The sum is cut off at the largest value of the field before it is moved back: 20 +
            // 15 = 35 becomes 31 in a 5-bit field. Without this the carry would spill into the
            // next field. For the one-bit field, 1 + 1 becomes 1, which acts as an OR.
            out = _mm_or_si128(out, _mm_sll_epi16(_mm_min_epi16(sum, mask), shift));
        }
        Store(dst + 2 * i, out);
    }
    if (i < count) {
        PortableMmxKernels().add[F.format](dst + 2 * i, src + 2 * i, count - i);
    }
}

// ---------------------------------------------------------------------------
// Converters between the 16-bit formats and X8R8G8B8.

template <int Format>
void WordsToX8R8G8B8(std::uint8_t* dst, const std::uint8_t* src, int count) {
    const __m128i m4 = _mm_set1_epi16(15);
    const __m128i m5 = _mm_set1_epi16(31);
    const __m128i m6 = _mm_set1_epi16(63);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i p = Load(src + 2 * i);
        // Only the 4-bit format fills a. For formats 1 to 3 the fourth byte of each target pixel
        // is 0, and the top bit of a 5-5-5 word is dropped.
        __m128i r, g, b, a = _mm_setzero_si128();
        if constexpr (Format == 1) {
            const __m128i r5 = _mm_srli_epi16(p, 11);
            const __m128i g6 = _mm_and_si128(_mm_srli_epi16(p, 5), m6);
            const __m128i b5 = _mm_and_si128(p, m5);
            // The top bits of a field are repeated in the free low bits, so the full range is
            // reached: 31 becomes 248 | 7 = 255, 0 stays 0 and 16 becomes 128 | 4 = 132. A plain
            // shift would leave white at 248.
            r = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
            g = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
            b = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
        } else if constexpr (Format == 2 || Format == 3) {
            // Unlike the 5-6-5 case, red needs a mask here, because bit 15 lies above it and would
            // otherwise come down with the shift.
            const __m128i r5 = _mm_and_si128(_mm_srli_epi16(p, 10), m5);
            const __m128i g5 = _mm_and_si128(_mm_srli_epi16(p, 5), m5);
            const __m128i b5 = _mm_and_si128(p, m5);
            r = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
            g = _mm_or_si128(_mm_slli_epi16(g5, 3), _mm_srli_epi16(g5, 2));
            b = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
        } else {
            const __m128i a4 = _mm_srli_epi16(p, 12);
            const __m128i r4 = _mm_and_si128(_mm_srli_epi16(p, 8), m4);
            const __m128i g4 = _mm_and_si128(_mm_srli_epi16(p, 4), m4);
            const __m128i b4 = _mm_and_si128(p, m4);
            // Repeating the nibble is the same as multiplying by 17, so 0xA becomes 0xAA and 15
            // becomes 255.
            a = _mm_or_si128(_mm_slli_epi16(a4, 4), a4);
            r = _mm_or_si128(_mm_slli_epi16(r4, 4), r4);
            g = _mm_or_si128(_mm_slli_epi16(g4, 4), g4);
            b = _mm_or_si128(_mm_slli_epi16(b4, 4), b4);
        }
        // Builds the words blue + green x 256 and red + alpha x 256. Interleaving them puts the
        // bytes in memory as blue, green, red, alpha, pixels 0 to 3 in the first store and 4 to 7
        // in the second.
        const __m128i gb = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        const __m128i ar = _mm_or_si128(r, _mm_slli_epi16(a, 8));
        Store(dst + 4 * i, _mm_unpacklo_epi16(gb, ar));
        Store(dst + 4 * i + 16, _mm_unpackhi_epi16(gb, ar));
    }
    if (i < count) {
        PortableRows().toX8R8G8B8[Format](dst + 4 * i, src + 2 * i, count - i);
    }
}

// Four X8R8G8B8 pixels to four 16-bit values, each sign-extended from the
// low 16 bits of its 32-bit lane (so that the signed saturating pack keeps
// them). For the 5-bit red and blue one multiply-add puts both in place:
// blue' + red' x 2^(11 or 10), with blue' and red' the top five bits of each
// byte, is the word shifted left by 3; it is built shifted left by 16 instead,
// then shifted down with sign extension.
template <int Format>
inline __m128i ReduceFour(__m128i p) {
    if constexpr (Format == 1 || Format == 3 || Format == 2) {
        constexpr int redShift = Format == 1 ? 11 : 10;
        // Keeps the top five bits of blue in the low half of the lane and of red in the high half,
        // which are the two 16-bit factors that the multiply-add takes.
        const __m128i rb = _mm_and_si128(p, _mm_set1_epi32(0x00F800F8));
        const __m128i t = _mm_madd_epi16(rb, _mm_set1_epi32(((1 << redShift) << 16) | 1));
        // Green goes straight to its final place 16 bits up: bits 21 to 26 for six bits, bits 21
        // to 25 for five. It cannot overlap red or blue, so an OR joins them.
        const __m128i g = Format == 1
                              ? _mm_slli_epi32(_mm_and_si128(p, _mm_set1_epi32(0x0000FC00)), 11)
                              : _mm_slli_epi32(_mm_and_si128(p, _mm_set1_epi32(0x0000F800)), 10);
        // Traced for 0x00FF8040 in 5-6-5: t is 0x7C040, shifted 0xF8080000, and with green
        // 0x04000000 it is 0xFC080000. The arithmetic shift gives 0xFFFFFC08, which packs to
        // 0xFC08. Zero-extended, 0x0000FC08 would count as too large and pack to 0x7FFF.
        return _mm_srai_epi32(_mm_or_si128(_mm_slli_epi32(t, 13), g), 16);
    } else {
        // Takes the upper nibble of each byte and closes the gaps, so 0x80FF4020 becomes 0x8F42.
        // The shift up and back down then supplies the sign extension that the pack needs.
        __m128i v = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), _mm_set1_epi32(0xF000)),
                                 _mm_and_si128(_mm_srli_epi32(p, 12), _mm_set1_epi32(0x0F00)));
        v = _mm_or_si128(v, _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0x00F0)));
        v = _mm_or_si128(v, _mm_and_si128(_mm_srli_epi32(p, 4), _mm_set1_epi32(0x000F)));
        return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    }
}

template <int Format>
void X8R8G8B8ToWords(std::uint8_t* dst, const std::uint8_t* src, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // Low bits are dropped, not rounded. Since the widening converter leaves the field in the
        // top bits of the byte, a colour field sent through both comes back unchanged. The top bit
        // of a format 2 word does not: it is written as 0.
        const __m128i lo = ReduceFour<Format>(Load(src + 4 * i));
        const __m128i hi = ReduceFour<Format>(Load(src + 4 * i + 16));
        Store(dst + 2 * i, _mm_packs_epi32(lo, hi));
    }
    if (i < count) {
        PortableRows().fromX8R8G8B8[Format](dst + 2 * i, src + 4 * i, count - i);
    }
}

// ---------------------------------------------------------------------------
// 24-bit rows. With SSSE3 (checked once at run time) one byte shuffle turns
// twelve bytes into four 4-byte pixels or back; otherwise one 32-bit load and
// store a pixel (x86 is little-endian). The shuffles read or write sixteen
// bytes for twelve, so they stop while at least two pixels remain.

#if defined(LUMIVANE_PIXEL_DISPATCH)

bool HasSsse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

__attribute__((target("ssse3"))) int Rgb24ToX32Ssse3(std::uint8_t* dst, const std::uint8_t* src,
                                                     int count) {
    // A shuffle index with its high bit set yields a zero byte, which clears the fourth byte of
    // each pixel.
    const __m128i spread =
        _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    int i = 0;
    // Each step loads 16 bytes for four pixels. With six pixels left the row still holds 18 bytes,
    // with five only 15, so a bound of i + 5 would read past the end. Returns the pixels done, a
    // multiple of 4.
    for (; i + 6 <= count; i += 4) {
        Store(dst + 4 * i, _mm_shuffle_epi8(Load(src + 3 * i), spread));
    }
    return i;
}

__attribute__((target("ssse3"))) int X32ToRgb24Ssse3(std::uint8_t* dst, const std::uint8_t* src,
                                                     int count) {
    const __m128i gather =
        _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    int i = 0;
    // The store writes twelve useful bytes and four zeros. The zeros fall on the next two pixels,
    // which are still inside the row while six remain, and the pixels that follow overwrite them.
    // The steps must therefore run upwards.
    for (; i + 6 <= count; i += 4) {
        Store(dst + 3 * i, _mm_shuffle_epi8(Load(src + 4 * i), gather));
    }
    return i;
}

#endif

// The row grows from 3 to 4 bytes a pixel and is written upwards, so dst must not be the same row
// as src: the first store would already spoil the second source pixel.
void Rgb24ToX32(std::uint8_t* dst, const std::uint8_t* src, int count) {
    int i = 0;
#if defined(LUMIVANE_PIXEL_DISPATCH)
    if (HasSsse3()) {
        i = Rgb24ToX32Ssse3(dst, src, count);
    }
#endif
    // The 4-byte load takes in the first byte of the next pixel, which the mask clears. The last
    // pixel has no such neighbour, so it is left to the portable kernel, and any non-empty row
    // ends there.
    for (; i + 1 < count; ++i) {
        std::uint32_t v;
        std::memcpy(&v, src + 3 * i, 4);
        v &= 0x00FFFFFF;
        std::memcpy(dst + 4 * i, &v, 4);
    }
    if (i < count) {
        PortableRows().toX8R8G8B8[5](dst + 4 * i, src + 3 * i, count - i);
    }
}

void X32ToRgb24(std::uint8_t* dst, const std::uint8_t* src, int count) {
    int i = 0;
#if defined(LUMIVANE_PIXEL_DISPATCH)
    if (HasSsse3()) {
        i = X32ToRgb24Ssse3(dst, src, count);
    }
#endif
    // Stops one pixel early, because the 4-byte store on the last one would write a byte beyond
    // the end of the target row.
    for (; i + 1 < count; ++i) {
        // The fourth byte written is the next pixel's first, written after.
        std::memcpy(dst + 3 * i, src + 4 * i, 4);
    }
    if (i < count) {
        PortableRows().fromX8R8G8B8[5](dst + 3 * i, src + 4 * i, count - i);
    }
}

// The 16-bit formats and R8G8B8 through X8R8G8B8, a chunk at a time (the
// same values: R8G8B8 has no alpha to lose, and gives a fourth byte of 0).
constexpr int kChunk = 256;

template <int Format>
void WordsToRgb24(std::uint8_t* dst, const std::uint8_t* src, int count) {
    alignas(16) std::uint8_t work[4 * kChunk];
    for (int i = 0; i < count; i += kChunk) {
        // A row of 300 pixels goes in chunks of 256 and 44. The fixed buffer thus serves rows of
        // any length, and full chunks are a multiple of 8, so they pass through the word converter
        // without a remainder.
        const int n = std::min(kChunk, count - i);
        WordsToX8R8G8B8<Format>(work, src + 2 * i, n);
        X32ToRgb24(dst + 3 * i, work, n);
    }
}

template <int Format>
void Rgb24ToWords(std::uint8_t* dst, const std::uint8_t* src, int count) {
    alignas(16) std::uint8_t work[4 * kChunk];
    for (int i = 0; i < count; i += kChunk) {
        const int n = std::min(kChunk, count - i);
        // The buffer holds a fourth byte of 0, so words of format 4 come out with a top nibble of
        // 0 and those of format 2 with a clear top bit.
        Rgb24ToX32(work, src + 3 * i, n);
        X8R8G8B8ToWords<Format>(dst + 2 * i, work, n);
    }
}

// ---------------------------------------------------------------------------
// Fills and copies.

void Fill2(std::uint8_t* dst, int count, std::uint32_t value) {
    // Only the low 16 bits of value count here; anything above them is ignored.
    const __m128i v = _mm_set1_epi16(static_cast<short>(value & 0xFFFF));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        Store(dst + 2 * i, v);
    }
    if (i < count) {
        PortableRows().fill[2](dst + 2 * i, count - i, value);
    }
}

void Fill3(std::uint8_t* dst, int count, std::uint32_t value) {
    // 48 bytes is the shortest length that holds both whole 3-byte pixels and whole registers: 16
    // pixels in 3 stores. The portable fill writes the pattern, so the byte order matches that of
    // the remainder.
    alignas(16) std::uint8_t pattern[48];
    PortableRows().fill[3](pattern, 16, value);
    const __m128i p0 = Load(pattern);
    const __m128i p1 = Load(pattern + 16);
    const __m128i p2 = Load(pattern + 32);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        Store(dst + 3 * i, p0);
        Store(dst + 3 * i + 16, p1);
        Store(dst + 3 * i + 32, p2);
    }
    if (i < count) {
        PortableRows().fill[3](dst + 3 * i, count - i, value);
    }
}

void Fill4(std::uint8_t* dst, int count, std::uint32_t value) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Store(dst + 4 * i, v);
    }
    if (i < count) {
        PortableRows().fill[4](dst + 4 * i, count - i, value);
    }
}

// Takes old where the lane of keep is all ones and fresh where it is all zeros, the two values
// that the compare instructions produce. The and-not inverts its first operand, so the order of
// the arguments matters.
inline __m128i Select(__m128i keep, __m128i old, __m128i fresh) {
    return _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, fresh));
}

inline __m128i Reverse32(__m128i v) {
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
}

inline __m128i Reverse16(__m128i v) {
    // Two steps, since SSE2 has no single reversal of eight words: 0 1 2 3 4 5 6 7 becomes 3 2 1 0
    // 7 6 5 4 within the halves, then swapping the halves gives 7 6 5 4 3 2 1 0.
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)),
                            _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
}

void KeyCopy2(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint32_t key) {
    const __m128i k = _mm_set1_epi16(static_cast<short>(key & 0xFFFF));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i s = Load(src + 2 * i);
        // Source pixels equal to the key leave the target as it was. The whole block is still read
        // and written back, keyed pixels included, so nothing else may write to these target
        // pixels in the meantime.
        Store(dst + 2 * i, Select(_mm_cmpeq_epi16(s, k), Load(dst + 2 * i), s));
    }
    if (i < count) {
        PortableRows().keyCopy[2](dst + 2 * i, src + 2 * i, count - i, key);
    }
}

void KeyCopy4(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint32_t key) {
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = Load(src + 4 * i);
        // The comparison covers all 32 bits, so a pixel that differs from the key only in its
        // fourth byte is copied.
        Store(dst + 4 * i, Select(_mm_cmpeq_epi32(s, k), Load(dst + 4 * i), s));
    }
    if (i < count) {
        PortableRows().keyCopy[4](dst + 4 * i, src + 4 * i, count - i, key);
    }
}

// Mirrored copies: target pixels j.. take source pixels count-1-j downwards.
// The remainder is the mirrored copy of the first count-j source pixels into
// the last count-j target pixels.

void MirrorCopy2(std::uint8_t* dst, const std::uint8_t* src, int count) {
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        // With 10 pixels, j = 0 loads source pixels 2 to 9 and writes them reversed to target
        // pixels 0 to 7.
        Store(dst + 2 * j, Reverse16(Load(src + 2 * (count - 8 - j))));
    }
    if (j < count) {
        // src is passed without an offset: in that example source pixels 0 and 1 are left, and
        // they belong in target pixels 9 and 8.
        PortableRows().mirrorCopy[2](dst + 2 * j, src, count - j);
    }
}

void MirrorCopy4(std::uint8_t* dst, const std::uint8_t* src, int count) {
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        Store(dst + 4 * j, Reverse32(Load(src + 4 * (count - 4 - j))));
    }
    if (j < count) {
        PortableRows().mirrorCopy[4](dst + 4 * j, src, count - j);
    }
}

void MirrorKeyCopy2(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint32_t key) {
    const __m128i k = _mm_set1_epi16(static_cast<short>(key & 0xFFFF));
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m128i s = Reverse16(Load(src + 2 * (count - 8 - j)));
        // The source is reversed before the comparison, so each lane of the mask already lines up
        // with the target pixel it protects.
        Store(dst + 2 * j, Select(_mm_cmpeq_epi16(s, k), Load(dst + 2 * j), s));
    }
    if (j < count) {
        PortableRows().mirrorKeyCopy[2](dst + 2 * j, src, count - j, key);
    }
}

void MirrorKeyCopy4(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint32_t key) {
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128i s = Reverse32(Load(src + 4 * (count - 4 - j)));
        Store(dst + 4 * j, Select(_mm_cmpeq_epi32(s, k), Load(dst + 4 * j), s));
    }
    if (j < count) {
        PortableRows().mirrorKeyCopy[4](dst + 4 * j, src, count - j, key);
    }
}

}  // namespace

bool HasSse2Kernels() {
    return true;
}

// Entries not named here, such as keyCopy[3], keep what the caller put in them, so the table must
// be filled first. It must not be the table that PortableRows() returns: the remainders are looked
// up there and would call these same functions again without end.
void InstallSse2Rows(RowKernels& rows) {
    rows.fill[2] = Fill2;
    rows.fill[3] = Fill3;
    rows.fill[4] = Fill4;
    rows.keyCopy[2] = KeyCopy2;
    rows.keyCopy[4] = KeyCopy4;
    rows.mirrorCopy[2] = MirrorCopy2;
    rows.mirrorCopy[4] = MirrorCopy4;
    rows.mirrorKeyCopy[2] = MirrorKeyCopy2;
    rows.mirrorKeyCopy[4] = MirrorKeyCopy4;
    rows.toX8R8G8B8[1] = WordsToX8R8G8B8<1>;
    rows.toX8R8G8B8[2] = WordsToX8R8G8B8<2>;
    rows.toX8R8G8B8[3] = WordsToX8R8G8B8<3>;
    rows.toX8R8G8B8[4] = WordsToX8R8G8B8<4>;
    rows.fromX8R8G8B8[1] = X8R8G8B8ToWords<1>;
    rows.fromX8R8G8B8[2] = X8R8G8B8ToWords<2>;
    rows.fromX8R8G8B8[3] = X8R8G8B8ToWords<3>;
    rows.fromX8R8G8B8[4] = X8R8G8B8ToWords<4>;
    // One pair of functions serves formats 6 and 7 alike, since both have 4-byte pixels with the
    // colour in the first three bytes. Going to them from 24 bits sets the fourth byte to 0.
    rows.toX8R8G8B8[5] = Rgb24ToX32;
    rows.fromR8G8B8[6] = Rgb24ToX32;
    rows.fromR8G8B8[7] = Rgb24ToX32;
    rows.fromX8R8G8B8[5] = X32ToRgb24;
    rows.toR8G8B8[6] = X32ToRgb24;
    rows.toR8G8B8[7] = X32ToRgb24;
    rows.toR8G8B8[1] = WordsToRgb24<1>;
    rows.toR8G8B8[2] = WordsToRgb24<2>;
    rows.toR8G8B8[3] = WordsToRgb24<3>;
    rows.toR8G8B8[4] = WordsToRgb24<4>;
    rows.fromR8G8B8[1] = Rgb24ToWords<1>;
    rows.fromR8G8B8[2] = Rgb24ToWords<2>;
    rows.fromR8G8B8[3] = Rgb24ToWords<3>;
    rows.fromR8G8B8[4] = Rgb24ToWords<4>;
}

// As with the rows, the remainders come from PortableMmxKernels(), so that table must not be the
// one passed in.
void InstallSse2Blends(BlendKernels& set) {
    set.blend[1] = BlendFields<k565>;
    set.blend[2] = BlendFields<k555>;
    set.blend[3] = BlendFields<k555>;
    set.blend[4] = BlendFields<k4444>;
    set.blend[5] = BlendBytesFormat<3>;
    set.blend[6] = BlendBytesFormat<4>;
    set.blend[7] = BlendBytesFormat<4>;
    // The constants are the pixel layouts with the lowest bit of each field cleared: 0xF7DE is
    // 11110 111110 11110. In 0x7BDE the one-bit top field is cleared as well, so the averaged top
    // bit is set only where both inputs have it.
    set.half[1] = HalfFields<1, static_cast<short>(0xF7DE)>;
    set.half[2] = HalfFields<2, static_cast<short>(0x7BDE)>;
    set.half[3] = HalfFields<3, static_cast<short>(0x7BDE)>;
    set.half[4] = HalfFields<4, static_cast<short>(0xEEEE)>;
    set.half[5] = HalfBytesFormat<3>;
    set.half[6] = HalfBytesFormat<4>;
    set.half[7] = HalfBytesFormat<4>;
    set.add[1] = AddFields<k565>;
    set.add[2] = AddFields<k555>;
    set.add[3] = AddFields<k555>;
    set.add[4] = AddFields<k4444>;
    set.add[5] = AddBytesFormat<3>;
    set.add[6] = AddBytesFormat<4>;
    set.add[7] = AddBytesFormat<4>;
}

}  // namespace pixel_kernels

#else  // no SSE2: the portable kernels stay in place

namespace pixel_kernels {

// Same interface for builds without SSE2, so callers can run the installers without a condition of
// their own; the tables stay as they were.
bool HasSse2Kernels() {
    return false;
}
void InstallSse2Rows(RowKernels&) {}
void InstallSse2Blends(BlendKernels&) {}

}  // namespace pixel_kernels

#endif
