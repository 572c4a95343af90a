#include "graphics/pixel_kernels_mask_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "graphics/sse2_access.h"

#include <algorithm>
#include <cstring>

#if defined(__GNUC__)
#include <immintrin.h>
#define LUMIVANE_MASK_AVX2 1
#endif

namespace pixel_kernels {

namespace {

using sse2::Load;
using sse2::Store;

inline __m128i Load4Bytes(const std::uint8_t* p) {
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// Bytes whose lanes are the fourth byte of each 4-byte pixel.
inline __m128i AlphaBytes() {
    return _mm_set1_epi32(static_cast<int>(0xFF000000u));
}

// 16-bit lanes of two pixels (b, g, r, a, b, g, r, a): all ones except the
// fourth-byte lanes, whose weight is forced to 0 so that byte is kept.
inline __m128i ColourLanes() {
    return _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
}

// Blends four 4-byte pixels: (d (scale - w) + s w) >> shift per channel, with
// the 16-bit lanes wlo (pixels 0, 1) and whi (pixels 2, 3) holding each
// pixel's weight in its blue, green and red lanes and 0 in its fourth lane.
// d (scale - w) + s w is at most 255 x scale, which fits 16 bits for scale
// 128 and 256, so the sum needs no wider lanes.
template <int Shift>
inline __m128i Blend4(__m128i d, __m128i s, __m128i wlo, __m128i whi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i scale = _mm_set1_epi16(1 << Shift);
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(scale, wlo)),
                      _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), wlo)),
        Shift);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(scale, whi)),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), whi)),
        Shift);
    return _mm_packus_epi16(lo, hi);
}

// From 16-bit lanes w0 w0 w1 w1 w2 w2 w3 w3 to the lane weights of Blend4.
inline void SpreadPairs(__m128i w, __m128i& wlo, __m128i& whi) {
    wlo = _mm_and_si128(_mm_unpacklo_epi32(w, w), ColourLanes());
    whi = _mm_and_si128(_mm_unpackhi_epi32(w, w), ColourLanes());
}

// Mask bytes (16-bit lanes m0..m7, only four used) to MMX weights: 255 counts
// as 256.
inline __m128i MmxWeights(__m128i m16) {
    return _mm_sub_epi16(m16, _mm_cmpeq_epi16(m16, _mm_set1_epi16(255)));
}

// s where the weight byte is 255 (the fourth byte from d), for four pixels.
inline __m128i TakeSource(__m128i d, __m128i s) {
    return _mm_or_si128(_mm_and_si128(d, AlphaBytes()), _mm_andnot_si128(AlphaBytes(), s));
}

// The scalar rules, for the ends of rows.
inline std::uint8_t AlphaPlain(int d, int s, int a) {
    const int w = (a + 1) >> 1;
    return static_cast<std::uint8_t>(d + (((s - d) * w) >> 7));
}

inline std::uint8_t AlphaMmx(int d, int s, int a) {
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

// Four pixels through four mask bytes (the low 16-bit lanes of m16).
inline void MaskFour(std::uint8_t* dst, const std::uint8_t* src, __m128i m16) {
    __m128i wlo, whi;
    const __m128i w = MmxWeights(m16);
    SpreadPairs(_mm_unpacklo_epi16(w, w), wlo, whi);
    Store(dst, Blend4<8>(Load(dst), Load(src), wlo, whi));
}

#if defined(LUMIVANE_MASK_AVX2)

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// Eight pixels a step, the same arithmetic in 256-bit lanes; whole-vector
// runs of mask 0 are skipped and of 255 copied. Returns the pixels done.
__attribute__((target("avx2"))) int MaskMmx4Avx2(std::uint8_t* dst, const std::uint8_t* src,
                                                 const std::uint8_t* mask, int pairs) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i scale = _mm256_set1_epi16(256);
    const __m256i colour =
        _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= pairs; i += 8) {
        std::uint64_t m8;
        std::memcpy(&m8, mask + i, 8);
        if (m8 == 0) {
            continue;
        }
        auto* dp = reinterpret_cast<__m256i*>(dst + 4 * i);
        const __m256i d = _mm256_loadu_si256(dp);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        if (m8 == ~std::uint64_t{0}) {
            _mm256_storeu_si256(
                dp, _mm256_or_si256(_mm256_and_si256(d, alpha), _mm256_andnot_si256(alpha, s)));
            continue;
        }
        // 16-bit weights of pixels 0..3 (four lanes each) and 4..7.
        const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i));
        const __m128i m2 = _mm_unpacklo_epi8(m, m);  // bytes m0 m0 m1 m1 .. m7 m7
        __m256i w = _mm256_cvtepu8_epi16(_mm_unpacklo_epi16(m2, m2));
        __m256i w2 = _mm256_cvtepu8_epi16(_mm_unpackhi_epi16(m2, m2));
        w = _mm256_sub_epi16(w, _mm256_cmpeq_epi16(w, full));
        w2 = _mm256_sub_epi16(w2, _mm256_cmpeq_epi16(w2, full));
        // Bytes unpack within each 128-bit half: the low unpack of d holds
        // pixels 0, 1 and 4, 5, the high one pixels 2, 3 and 6, 7.
        const __m256i wlo = _mm256_and_si256(_mm256_permute2x128_si256(w, w2, 0x20), colour);
        const __m256i whi = _mm256_and_si256(_mm256_permute2x128_si256(w, w2, 0x31), colour);
        const __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(
                _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(scale, wlo)),
                _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), wlo)),
            8);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(
                _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(scale, whi)),
                _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), whi)),
            8);
        _mm256_storeu_si256(dp, _mm256_packus_epi16(lo, hi));
    }
    return i;
}

#endif

// 4-byte pixels by the MMX rule: sixteen pixels a step where the mask is
// wholly 0 (skipped) or 255 (copied), else four at a time; the end of the row
// by the plain rule.
template <bool Avx2>
void MaskMmx4(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, int count) {
    const int pairs = MmxRuleCount(count);
    int i = 0;
#if defined(LUMIVANE_MASK_AVX2)
    if constexpr (Avx2) {
        i = MaskMmx4Avx2(dst, src, mask, pairs);
    }
#endif
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; i + 16 <= pairs; i += 16) {
        const __m128i m = Load(mask + i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(m, zero)) == 0xFFFF) {
            continue;
        }
        std::uint8_t* d = dst + 4 * i;
        const std::uint8_t* s = src + 4 * i;
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(m, full)) == 0xFFFF) {
            for (int j = 0; j < 64; j += 16) {
                Store(d + j, TakeSource(Load(d + j), Load(s + j)));
            }
            continue;
        }
        const __m128i mlo = _mm_unpacklo_epi8(m, zero);
        const __m128i mhi = _mm_unpackhi_epi8(m, zero);
        MaskFour(d, s, mlo);
        MaskFour(d + 16, s + 16, _mm_unpackhi_epi64(mlo, mlo));
        MaskFour(d + 32, s + 32, mhi);
        MaskFour(d + 48, s + 48, _mm_unpackhi_epi64(mhi, mhi));
    }
    for (; i + 4 <= pairs; i += 4) {
        const __m128i m = Load4Bytes(mask + i);
        if (_mm_cvtsi128_si32(m) == 0) {
            continue;
        }
        MaskFour(dst + 4 * i, src + 4 * i, _mm_unpacklo_epi8(m, zero));
    }
    for (; i < pairs; ++i) {
        PixelMmx(dst + 4 * i, src + 4 * i, mask[i]);
    }
    for (i = std::max(pairs, 0); i < count; ++i) {
        PixelPlain(dst + 4 * i, src + 4 * i, mask[i]);
    }
}

#if defined(LUMIVANE_MASK_AVX2)
int ArgbMmx4Avx2(std::uint8_t* dst, const std::uint8_t* src, int pairs);
#endif

// 4-byte A8R8G8B8 sources weighted by their own fourth byte, MMX rule.
template <bool Avx2>
void ArgbMmx4(std::uint8_t* dst, const std::uint8_t* src, int count) {
    const int pairs = MmxRuleCount(count);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
#if defined(LUMIVANE_MASK_AVX2)
    if constexpr (Avx2) {
        i = ArgbMmx4Avx2(dst, src, pairs);
    }
#endif
    for (; i + 4 <= pairs; i += 4) {
        const __m128i s = Load(src + 4 * i);
        const __m128i a = _mm_and_si128(s, AlphaBytes());
        const int none = _mm_movemask_epi8(_mm_cmpeq_epi32(a, zero));
        if (none == 0xFFFF) {
            continue;
        }
        std::uint8_t* d = dst + 4 * i;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, AlphaBytes())) == 0xFFFF) {
            Store(d, TakeSource(Load(d), s));
            continue;
        }
        // a >> 24 in each 32-bit lane: weights in lanes 0, 2, 4, 6.
        const __m128i w = MmxWeights(_mm_srli_epi32(s, 24));
        const __m128i pairsOfW = _mm_shufflehi_epi16(
            _mm_shufflelo_epi16(w, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
        __m128i wlo, whi;
        SpreadPairs(pairsOfW, wlo, whi);
        Store(d, Blend4<8>(Load(d), s, wlo, whi));
    }
    for (; i < pairs; ++i) {
        PixelMmx(dst + 4 * i, src + 4 * i, src[4 * i + 3]);
    }
    for (i = std::max(pairs, 0); i < count; ++i) {
        PixelPlain(dst + 4 * i, src + 4 * i, src[4 * i + 3]);
    }
}

// floor(x / 255) for 16-bit lanes x <= 255 x 128 (exact in that range):
// the masked-opacity weight floor(m x k / 255) without a table.
inline __m128i DivideBy255(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)),
                          8);
}

inline void WeightedScalar(std::uint8_t* d, const std::uint8_t* s, int w) {
    for (int c = 0; c < 3; ++c) {
        d[c] = static_cast<std::uint8_t>(d[c] + (((s[c] - d[c]) * w) >> 7));
    }
}

#if defined(LUMIVANE_MASK_AVX2)

// Eight pixels a step: the lane weights of pixels 0, 1 | 4, 5 and 2, 3 | 6, 7
// from 16-bit lanes w0 w0 w1 w1 w2 w2 w3 w3 (lo) and w4 w4 .. w7 w7 (hi).
__attribute__((target("avx2"))) inline void SpreadEight(__m128i lo, __m128i hi, __m256i& wlo,
                                                        __m256i& whi) {
    const __m256i colour =
        _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    const __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    wlo = _mm256_and_si256(_mm256_unpacklo_epi32(w, w), colour);
    whi = _mm256_and_si256(_mm256_unpackhi_epi32(w, w), colour);
}

template <int Shift>
__attribute__((target("avx2"))) inline __m256i Blend8(__m256i d, __m256i s, __m256i wlo,
                                                      __m256i whi) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i scale = _mm256_set1_epi16(1 << Shift);
    const __m256i lo = _mm256_srli_epi16(
        _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(scale, wlo)),
            _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), wlo)),
        Shift);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(scale, whi)),
            _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), whi)),
        Shift);
    return _mm256_packus_epi16(lo, hi);
}

__attribute__((target("avx2"))) int Weighted4Avx2(std::uint8_t* dst, const std::uint8_t* src,
                                                  const std::uint8_t* mask, int count, int k) {
    const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i));
        const __m128i w =
            DivideBy255(_mm_mullo_epi16(_mm_unpacklo_epi8(m, _mm_setzero_si128()), kk));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(w, _mm_setzero_si128())) == 0xFFFF) {
            continue;
        }
        __m256i wlo, whi;
        SpreadEight(_mm_unpacklo_epi16(w, w), _mm_unpackhi_epi16(w, w), wlo, whi);
        auto* dp = reinterpret_cast<__m256i*>(dst + 4 * i);
        _mm256_storeu_si256(
            dp,
            Blend8<7>(_mm256_loadu_si256(dp),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i)), wlo, whi));
    }
    return i;
}

__attribute__((target("avx2"))) int ArgbMmx4Avx2(std::uint8_t* dst, const std::uint8_t* src,
                                                 int pairs) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i colour =
        _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    int i = 0;
    for (; i + 8 <= pairs; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const __m256i a = _mm256_and_si256(s, alpha);
        if (_mm256_testz_si256(a, a)) {
            continue;
        }
        auto* dp = reinterpret_cast<__m256i*>(dst + 4 * i);
        const __m256i d = _mm256_loadu_si256(dp);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) == -1) {
            _mm256_storeu_si256(
                dp, _mm256_or_si256(_mm256_and_si256(d, alpha), _mm256_andnot_si256(alpha, s)));
            continue;
        }
        // a >> 24 per 32-bit lane, as MMX weights, paired within each half.
        __m256i w = _mm256_srli_epi32(s, 24);
        w = _mm256_sub_epi16(w, _mm256_cmpeq_epi16(w, full));
        w = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(w, _MM_SHUFFLE(2, 2, 0, 0)),
                                   _MM_SHUFFLE(2, 2, 0, 0));
        const __m256i wlo = _mm256_and_si256(_mm256_unpacklo_epi32(w, w), colour);
        const __m256i whi = _mm256_and_si256(_mm256_unpackhi_epi32(w, w), colour);
        _mm256_storeu_si256(dp, Blend8<8>(d, s, wlo, whi));
    }
    return i;
}

#endif

// 4-byte pixels by the masked-opacity weights, computed four at a time.
template <bool Avx2>
void Weighted4(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, int count,
               int k) {
    k = std::clamp(k, 0, kMaxOpacity);
    int i = 0;
#if defined(LUMIVANE_MASK_AVX2)
    if constexpr (Avx2) {
        i = Weighted4Avx2(dst, src, mask, count, k);
    }
#endif
    const __m128i zero = _mm_setzero_si128();
    const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
    for (; i + 4 <= count; i += 4) {
        const __m128i w =
            DivideBy255(_mm_mullo_epi16(_mm_unpacklo_epi8(Load4Bytes(mask + i), zero), kk));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(w, zero)) == 0xFFFF) {
            continue;
        }
        __m128i wlo, whi;
        SpreadPairs(_mm_unpacklo_epi16(w, w), wlo, whi);
        std::uint8_t* d = dst + 4 * i;
        Store(d, Blend4<7>(Load(d), Load(src + 4 * i), wlo, whi));
    }
    const std::uint8_t* weights = MaskWeightRow(k);
    for (; i < count; ++i) {
        WeightedScalar(dst + 4 * i, src + 4 * i, weights[mask[i]]);
    }
}

// ---------------------------------------------------------------------------
// 3-byte pixels, sixteen (48 bytes, three vectors) a step.

// The 48 byte lanes of sixteen 3-byte pixels take the weight of pixel
// lane / 3. From the 16-bit weights w0..w7 of the first eight pixels, the
// lanes of bytes 0..23: (w0 w0 w0 w1 w1 w1 w2 w2), (w2 w3 w3 w3 w4 w4 w4 w5),
// (w5 w5 w6 w6 w6 w7 w7 w7).
inline void SpreadThrees(__m128i w, __m128i& a, __m128i& b, __m128i& c) {
    const __m128i lo100 = _mm_shufflelo_epi16(w, _MM_SHUFFLE(1, 0, 0, 0));
    const __m128i lo2211 = _mm_shufflelo_epi16(w, _MM_SHUFFLE(2, 2, 1, 1));
    const __m128i lo3332 = _mm_shufflelo_epi16(w, _MM_SHUFFLE(3, 3, 3, 2));
    const __m128i hi100 = _mm_shufflehi_epi16(w, _MM_SHUFFLE(1, 0, 0, 0));
    const __m128i hi2211 = _mm_shufflehi_epi16(w, _MM_SHUFFLE(2, 2, 1, 1));
    const __m128i hi3332 = _mm_shufflehi_epi16(w, _MM_SHUFFLE(3, 3, 3, 2));
    a = _mm_unpacklo_epi64(lo100, lo2211);
    // The low half of lo3332 with the high half of hi100.
    b = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(hi100), _mm_castsi128_pd(lo3332)));
    c = _mm_unpackhi_epi64(hi2211, hi3332);
}

// Blends 48 bytes by the 16-bit weights of sixteen pixels (w0 for pixels 0..7,
// w1 for 8..15) over 2^Shift.
template <int Shift>
inline void Blend16Threes(std::uint8_t* d, const std::uint8_t* s, __m128i w0, __m128i w1) {
    __m128i v[6];
    SpreadThrees(w0, v[0], v[1], v[2]);
    SpreadThrees(w1, v[3], v[4], v[5]);
    for (int j = 0; j < 3; ++j) {
        Store(d + 16 * j,
              Blend4<Shift>(Load(d + 16 * j), Load(s + 16 * j), v[2 * j], v[2 * j + 1]));
    }
}

void MaskMmx3(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, int count) {
    const int pairs = MmxRuleCount(count);
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
    int i = 0;
    for (; i + 16 <= pairs; i += 16) {
        const __m128i m = Load(mask + i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(m, zero)) == 0xFFFF) {
            continue;
        }
        std::uint8_t* d = dst + 3 * i;
        const std::uint8_t* s = src + 3 * i;
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(m, full)) == 0xFFFF) {
            std::memcpy(d, s, 48);
            continue;
        }
        Blend16Threes<8>(d, s, MmxWeights(_mm_unpacklo_epi8(m, zero)),
                         MmxWeights(_mm_unpackhi_epi8(m, zero)));
    }
    for (; i < pairs; ++i) {
        PixelMmx(dst + 3 * i, src + 3 * i, mask[i]);
    }
    for (i = std::max(pairs, 0); i < count; ++i) {
        PixelPlain(dst + 3 * i, src + 3 * i, mask[i]);
    }
}

void Weighted3(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* mask, int count,
               int k) {
    k = std::clamp(k, 0, kMaxOpacity);
    const __m128i zero = _mm_setzero_si128();
    const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i m = Load(mask + i);
        const __m128i w0 = DivideBy255(_mm_mullo_epi16(_mm_unpacklo_epi8(m, zero), kk));
        const __m128i w1 = DivideBy255(_mm_mullo_epi16(_mm_unpackhi_epi8(m, zero), kk));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(w0, w1), zero)) == 0xFFFF) {
            continue;
        }
        Blend16Threes<7>(dst + 3 * i, src + 3 * i, w0, w1);
    }
    const std::uint8_t* weights = MaskWeightRow(k);
    for (; i < count; ++i) {
        WeightedScalar(dst + 3 * i, src + 3 * i, weights[mask[i]]);
    }
}

// ---------------------------------------------------------------------------
// Filters.

// The scalar tint rule, for the ends of rows.
inline std::uint8_t TintByte(unsigned c, unsigned v) {
    const unsigned product = c * v;
    return static_cast<std::uint8_t>(product >= 32768 ? 255 : product >> 7);
}

// c x v >> 7, saturated at 255 by the pack (the 16-bit product of two bytes
// never overflows, and >> 7 of it is at most 508).
inline __m128i TintVector(__m128i p, __m128i vlo, __m128i vhi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), vlo), 7);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), vhi), 7);
    return _mm_packus_epi16(lo, hi);
}

// The fourth lane's multiplier is 128, which keeps that byte.
void Tint4(std::uint8_t* row, int count, std::uint32_t colour) {
    const auto vb = static_cast<short>(colour & 0xFF);
    const auto vg = static_cast<short>((colour >> 8) & 0xFF);
    const auto vr = static_cast<short>((colour >> 16) & 0xFF);
    const __m128i v = _mm_setr_epi16(vb, vg, vr, 128, vb, vg, vr, 128);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Store(row + 4 * i, TintVector(Load(row + 4 * i), v, v));
    }
    for (; i < count; ++i) {
        std::uint8_t* p = row + 4 * i;
        p[0] = TintByte(p[0], static_cast<unsigned>(vb));
        p[1] = TintByte(p[1], static_cast<unsigned>(vg));
        p[2] = TintByte(p[2], static_cast<unsigned>(vr));
    }
}

// Sixteen 3-byte pixels (48 bytes, three vectors) a step; byte j of the step
// is channel j mod 3.
void Tint3(std::uint8_t* row, int count, std::uint32_t colour) {
    const unsigned v[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
    alignas(16) short lanes[48];
    for (int j = 0; j < 48; ++j) {
        lanes[j] = static_cast<short>(v[j % 3]);
    }
    __m128i w[6];
    for (int j = 0; j < 6; ++j) {
        w[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 8 * j));
    }
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        std::uint8_t* p = row + 3 * i;
        Store(p, TintVector(Load(p), w[0], w[1]));
        Store(p + 16, TintVector(Load(p + 16), w[2], w[3]));
        Store(p + 32, TintVector(Load(p + 32), w[4], w[5]));
    }
    for (; i < count; ++i) {
        std::uint8_t* p = row + 3 * i;
        p[0] = TintByte(p[0], v[0]);
        p[1] = TintByte(p[1], v[1]);
        p[2] = TintByte(p[2], v[2]);
    }
}

// Blue, green and red of four 4-byte pixels in the 32-bit lanes b, g, r.
inline void Channels(__m128i p, __m128i& b, __m128i& g, __m128i& r) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    b = _mm_and_si128(p, byte);
    g = _mm_and_si128(_mm_srli_epi32(p, 8), byte);
    r = _mm_and_si128(_mm_srli_epi32(p, 16), byte);
}

// floor(x / 3) and floor(x / 5) of 16-bit lanes below 1024, by multiplying
// with the rounded-up reciprocals 43691 / 2^17 and 52429 / 2^18 (exact far
// beyond that range).
inline __m128i DivideBy3(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(43691))), 1);
}

inline __m128i DivideBy5(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(52429))), 2);
}

void Gray4(std::uint8_t* row, int count) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint8_t* p = row + 4 * i;
        const __m128i p0 = Load(p);
        const __m128i p1 = Load(p + 16);
        __m128i b0, g0, r0, b1, g1, r1;
        Channels(p0, b0, g0, r0);
        Channels(p1, b1, g1, r1);
        const __m128i q = DivideBy3(_mm_packs_epi32(_mm_add_epi32(_mm_add_epi32(b0, g0), r0),
                                                    _mm_add_epi32(_mm_add_epi32(b1, g1), r1)));
        const __m128i q0 = _mm_unpacklo_epi16(q, zero);
        const __m128i q1 = _mm_unpackhi_epi16(q, zero);
        const __m128i grey0 =
            _mm_or_si128(_mm_or_si128(q0, _mm_slli_epi32(q0, 8)), _mm_slli_epi32(q0, 16));
        const __m128i grey1 =
            _mm_or_si128(_mm_or_si128(q1, _mm_slli_epi32(q1, 8)), _mm_slli_epi32(q1, 16));
        Store(p, _mm_or_si128(_mm_and_si128(p0, AlphaBytes()), grey0));
        Store(p + 16, _mm_or_si128(_mm_and_si128(p1, AlphaBytes()), grey1));
    }
    if (i < count) {
        PortableFilters().gray[6](row + 4 * i, count - i);
    }
}

void Sepia4(std::uint8_t* row, int count) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint8_t* p = row + 4 * i;
        const __m128i p0 = Load(p);
        const __m128i p1 = Load(p + 16);
        __m128i b0, g0, r0, b1, g1, r1;
        Channels(p0, b0, g0, r0);
        Channels(p1, b1, g1, r1);
        const __m128i t0 = _mm_add_epi32(_mm_add_epi32(b0, g0), r0);
        const __m128i t1 = _mm_add_epi32(_mm_add_epi32(b1, g1), r1);
        const __m128i green =
            DivideBy5(_mm_packs_epi32(_mm_add_epi32(g0, t0), _mm_add_epi32(g1, t1)));
        const __m128i green0 = _mm_unpacklo_epi16(green, zero);
        const __m128i green1 = _mm_unpackhi_epi16(green, zero);
        const __m128i out0 = _mm_or_si128(
            _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(b0, t0), 3), _mm_slli_epi32(green0, 8)),
            _mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(r0, t0), 2), 16));
        const __m128i out1 = _mm_or_si128(
            _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(b1, t1), 3), _mm_slli_epi32(green1, 8)),
            _mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(r1, t1), 2), 16));
        Store(p, _mm_or_si128(_mm_and_si128(p0, AlphaBytes()), out0));
        Store(p + 16, _mm_or_si128(_mm_and_si128(p1, AlphaBytes()), out1));
    }
    if (i < count) {
        PortableFilters().sepia[6](row + 4 * i, count - i);
    }
}

template <int B>
void NegativeBytes(std::uint8_t* row, int count) {
    // 4-byte pixels: blue, green and red flipped, the fourth byte kept; 3-byte
    // pixels: every byte flipped.
    const __m128i flip = B == 4 ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi8(static_cast<char>(-1));
    const std::size_t n = static_cast<std::size_t>(count) * B;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Store(row + i, _mm_xor_si128(Load(row + i), flip));
    }
    for (; i < n; ++i) {
        if (B == 3 || i % 4 != 3) {
            row[i] = static_cast<std::uint8_t>(255 - row[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// Mask plane.

// Runs `op` over n bytes, 16 a step, then one step of 8 and one of 4 (the
// transitions' 12-byte blocks); returns the bytes done (the last 0..3 are
// left to the plain kernel).
template <typename Op>
inline std::size_t PlaneBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, Op op,
                              std::size_t start = 0) {
    std::size_t i = start;
    for (; i + 16 <= n; i += 16) {
        Store(dst + i, op(Load(src + i), Load(dst + i)));
    }
    if (i + 8 <= n) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), op(s, d));
        i += 8;
    }
    if (i + 4 <= n) {
        const int v = _mm_cvtsi128_si32(op(Load4Bytes(src + i), Load4Bytes(dst + i)));
        std::memcpy(dst + i, &v, 4);
        i += 4;
    }
    return i;
}

#if defined(LUMIVANE_MASK_AVX2)

// 32 bytes a step where the processor has AVX2; the SSE2 steps take the rest.
enum class PlaneOp { kThreshold, kAddLevel, kSubLevel, kAddBytes };

template <PlaneOp Op>
__attribute__((target("avx2"))) std::size_t PlaneAvx2(std::uint8_t* dst, const std::uint8_t* src,
                                                      std::size_t n, int level) {
    const __m256i l = _mm256_set1_epi8(static_cast<char>(level));
    const __m256i edge = _mm256_set1_epi8(static_cast<char>(240));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        auto* d = reinterpret_cast<__m256i*>(dst + i);
        __m256i v;
        if constexpr (Op == PlaneOp::kThreshold) {
            const __m256i x = _mm256_subs_epu8(_mm256_adds_epu8(s, l), edge);
            v = _mm256_add_epi8(_mm256_slli_epi16(x, 4), x);
        } else if constexpr (Op == PlaneOp::kAddLevel) {
            v = _mm256_adds_epu8(s, l);
        } else if constexpr (Op == PlaneOp::kSubLevel) {
            v = _mm256_subs_epu8(s, l);
        } else {
            v = _mm256_adds_epu8(_mm256_loadu_si256(d), s);
        }
        _mm256_storeu_si256(d, v);
    }
    return i;
}

#endif

// Where the AVX2 steps start the row: at 0 without AVX2.
template <PlaneOp Op>
std::size_t PlaneStart(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level) {
#if defined(LUMIVANE_MASK_AVX2)
    if (n >= 32 && HasAvx2()) {
        return PlaneAvx2<Op>(dst, src, n, level);
    }
#endif
    (void)dst;
    (void)src;
    (void)n;
    (void)level;
    return 0;
}

void Threshold(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level) {
    const __m128i l = _mm_set1_epi8(static_cast<char>(level));
    const __m128i edge = _mm_set1_epi8(static_cast<char>(240));
    // s' - 240 (0 for s' <= 240) is 0..15; x 17 = x << 4 + x, no carries
    // between bytes.
    const std::size_t i = PlaneBytes(
        dst, src, n,
        [&](__m128i s, __m128i) {
            const __m128i x = _mm_subs_epu8(_mm_adds_epu8(s, l), edge);
            return _mm_add_epi8(_mm_slli_epi16(x, 4), x);
        },
        PlaneStart<PlaneOp::kThreshold>(dst, src, n, level));
    if (i < n) {
        PlainPlaneKernels().threshold(dst + i, src + i, n - i, level);
    }
}

void AddLevel(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level) {
    const __m128i l = _mm_set1_epi8(static_cast<char>(level));
    const std::size_t i = PlaneBytes(
        dst, src, n, [&](__m128i s, __m128i) { return _mm_adds_epu8(s, l); },
        PlaneStart<PlaneOp::kAddLevel>(dst, src, n, level));
    if (i < n) {
        PlainPlaneKernels().addLevel(dst + i, src + i, n - i, level);
    }
}

void SubLevel(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, int level) {
    const __m128i l = _mm_set1_epi8(static_cast<char>(level));
    const std::size_t i = PlaneBytes(
        dst, src, n, [&](__m128i s, __m128i) { return _mm_subs_epu8(s, l); },
        PlaneStart<PlaneOp::kSubLevel>(dst, src, n, level));
    if (i < n) {
        PlainPlaneKernels().subLevel(dst + i, src + i, n - i, level);
    }
}

void AddBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    const std::size_t i = PlaneBytes(
        dst, src, n, [](__m128i s, __m128i d) { return _mm_adds_epu8(d, s); },
        PlaneStart<PlaneOp::kAddBytes>(dst, src, n, 0));
    if (i < n) {
        PlainPlaneKernels().addBytes(dst + i, src + i, n - i);
    }
}

}  // namespace

void InstallSse2MaskKernels(MaskKernels& set, bool allowAvx2) {
    bool avx2 = false;
#if defined(LUMIVANE_MASK_AVX2)
    avx2 = allowAvx2 && HasAvx2();
#endif
    set.mask[5] = MaskMmx3;
    set.mask[6] = avx2 ? MaskMmx4<true> : MaskMmx4<false>;
    set.mask[7] = set.mask[6];
    set.argb[6] = avx2 ? ArgbMmx4<true> : ArgbMmx4<false>;
    set.argb[7] = set.argb[6];
    set.weighted[5] = Weighted3;
    set.weighted[6] = avx2 ? Weighted4<true> : Weighted4<false>;
    set.weighted[7] = set.weighted[6];
}

void InstallSse2Filters(FilterKernels& set) {
    set.tint[5] = Tint3;
    set.tint[6] = Tint4;
    set.tint[7] = Tint4;
    set.gray[6] = Gray4;
    set.gray[7] = Gray4;
    set.sepia[6] = Sepia4;
    set.sepia[7] = Sepia4;
    set.negative[5] = NegativeBytes<3>;
    set.negative[6] = NegativeBytes<4>;
    set.negative[7] = NegativeBytes<4>;
}

void InstallSse2PlaneKernels(PlaneKernels& set) {
    set.threshold = Threshold;
    set.addLevel = AddLevel;
    set.subLevel = SubLevel;
    set.addBytes = AddBytes;
}

}  // namespace pixel_kernels

#else  // no SSE2: the portable kernels stay in place

namespace pixel_kernels {

void InstallSse2MaskKernels(MaskKernels&, bool) {}
void InstallSse2Filters(FilterKernels&) {}
void InstallSse2PlaneKernels(PlaneKernels&) {}

}  // namespace pixel_kernels

#endif
