/*
 * Scales images of 4-byte pixels in three ways, makes thumbnails and draws clipped lines. The
 * nearest and smearing scalers share one integer stepping of source against target; the area
 * scaler builds a weight table per axis, averages along rows first and then down columns, and
 * serves the thumbnail maker. The raw-pointer scalers neither lock nor clip, so the caller's
 * buffers must fit the sizes and pitches passed. The line functions differ only in what they do to
 * a pixel: one shared frame checks and locks the images, cuts the clip and walks the line.
 */
#include "graphics/image_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/image_size.h"
#include "graphics/pixel_op_frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "graphics/sse2_access.h"
#endif

namespace {

// ScaleImageNearest takes no source size, so these two fix it: its source must hold 1280x720
// pixels of 4 bytes.
constexpr int32_t kSourceWidth = 1280;
constexpr int32_t kSourceHeight = 720;

// The visits of the shared stepping along one axis, in order: (source
// index, target index) pairs, max(S, T) of them.
std::vector<std::pair<int32_t, int32_t>> Visits(int32_t s, int32_t t) {
    std::vector<std::pair<int32_t, int32_t>> out;
    if (s <= 0 || t <= 0) {
        return out;
    }
    const int32_t m = std::max(s, t);
    out.reserve(static_cast<size_t>(m));
    // ta and sa are remainders: before visit k the indices are floor(k t / m) and floor(k s / m).
    // The longer axis moves on every visit, the shorter one when its remainder reaches m. From 4
    // to 2 the pairs are (0,0) (1,0) (2,1) (3,1); from 2 to 4 they are (0,0) (0,1) (1,2) (1,3).
    int32_t ta = 0;
    int32_t sa = 0;
    int32_t ti = 0;
    int32_t si = 0;
    for (int32_t k = 0; k < m; ++k) {
        out.emplace_back(si, ti);
        ta += t;
        if (ta >= m) {
            ta -= m;
            ++ti;
        }
        sa += s;
        if (sa >= m) {
            sa -= m;
            ++si;
        }
    }
    return out;
}

// For a copy, where the last visit of a target wins: the source index each
// target index ends with.
std::vector<int32_t> LastSource(int32_t s, int32_t t) {
    std::vector<int32_t> map(static_cast<size_t>(std::max(t, 0)), 0);
    for (const auto& [si, ti] : Visits(s, t)) {
        // Relies on the visits coming in order, later ones overwriting earlier ones: from 4 to 2
        // the map ends as 1, 3, not 0, 2.
        map[static_cast<size_t>(ti)] = si;
    }
    return map;
}

}  // namespace

// Copies whole pixels, fourth byte included, with no blending: both axis maps are built once, then
// each target row picks its source row. Null pointers or empty sizes leave the target as it is.
void ScaleImageNearest(const uint8_t* source, int32_t sourcePitch, uint8_t* target,
                       int32_t targetWidth, int32_t targetHeight, int32_t targetPitch) {
    if (!source || !target || targetWidth <= 0 || targetHeight <= 0) {
        return;
    }
    const std::vector<int32_t> columns = LastSource(kSourceWidth, targetWidth);
    const std::vector<int32_t> rows = LastSource(kSourceHeight, targetHeight);
    // An even step (a whole divisor of 1280) reads a plain stride.
    const int32_t step = kSourceWidth % targetWidth == 0 ? kSourceWidth / targetWidth : 0;
    for (int32_t ty = 0; ty < targetHeight; ++ty) {
        const uint8_t* src =
            source + static_cast<intptr_t>(rows[static_cast<size_t>(ty)]) * sourcePitch;
        uint8_t* dst = target + static_cast<intptr_t>(ty) * targetPitch;
        if (step > 0) {
            // With an even step the first target column ends on source column step - 1, and the
            // others follow at that stride: a width of 320 gives step 4 and columns 3, 7, 11.
            const uint8_t* s = src + static_cast<size_t>(columns[0]) * 4;
            int32_t tx = 0;
#if defined(__SSE2__)
            if (step == 2) {
                // Columns 1, 3, 5, ...: the odd pixels of each eight.
                const uint8_t* p = src;
                // Each pass reads 32 bytes, eight source pixels, and writes four. The shuffle
                // keeps lanes 1 and 3 of both loads; the casts to float vectors only relabel the
                // bits, so no value is converted.
                for (; tx + 4 <= targetWidth; tx += 4, p += 32) {
                    const __m128 a = _mm_castsi128_ps(pixel_kernels::sse2::Load(p));
                    const __m128 b = _mm_castsi128_ps(pixel_kernels::sse2::Load(p + 16));
                    pixel_kernels::sse2::Store(
                        dst + static_cast<size_t>(tx) * 4,
                        _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
                }
                // Continues at the column after the last vector write. Step 2 means a width of
                // 640, a multiple of four, so the loop below then has nothing left to copy.
                s = src + static_cast<size_t>(2 * tx + 1) * 4;
            }
#endif
            for (; tx < targetWidth; ++tx, s += static_cast<size_t>(step) * 4) {
                std::memcpy(dst + static_cast<size_t>(tx) * 4, s, 4);
            }
            continue;
        }
        // Uneven ratios, and targets wider than 1280, need the column map, since the distance
        // between source columns varies.
        for (int32_t tx = 0; tx < targetWidth; ++tx) {
            std::memcpy(dst + static_cast<size_t>(tx) * 4,
                        src + static_cast<size_t>(columns[static_cast<size_t>(tx)]) * 4, 4);
        }
    }
}

namespace {

// One smear of a pixel: (s + 3 d) / 4 for blue and red, then green, in
// 16-bit lanes (at most 1020 each, so no lane spills into the next); the
// fourth byte 255.
inline uint32_t Smear(uint32_t s, uint32_t d) {
    // The shift moves the two low bits of the red sum into the top of the blue lane; the second
    // mask removes them. With s = 200 and d = 100 a channel becomes (200 + 300) / 4 = 125.
    const uint32_t br = (((s & 0x00FF00FFu) + 3 * (d & 0x00FF00FFu)) >> 2) & 0x00FF00FFu;
    const uint32_t g = (((s >> 8) & 0xFFu) + 3 * ((d >> 8) & 0xFFu)) / 4;
    return br | g << 8 | 0xFF000000u;
}

// One visit of every target pixel of a row, in order: target x takes
// source column sx[x].
void SmearRowOnce(const uint8_t* src, const int32_t* sx, uint8_t* dst, int32_t width) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    // Fetches single source pixels for groups whose columns repeat or skip, where one load would
    // pick up the wrong neighbours.
    auto at = [&](int32_t i) {
        int32_t v = 0;
        std::memcpy(&v, src + static_cast<size_t>(sx[i]) * 4, 4);
        return v;
    };
    for (; x + 4 <= width; x += 4) {
        // Four source columns in a row (the common case) are one load.
        const __m128i s = sx[x + 3] == sx[x] + 3
                              ? pixel_kernels::sse2::Load(src + static_cast<size_t>(sx[x]) * 4)
                              : _mm_setr_epi32(at(x), at(x + 1), at(x + 2), at(x + 3));
        const __m128i d = pixel_kernels::sse2::Load(dst + static_cast<size_t>(x) * 4);
        const __m128i dl = _mm_unpacklo_epi8(d, zero);
        const __m128i dh = _mm_unpackhi_epi8(d, zero);
        // Three times d is made by additions in 16-bit lanes, and the shift drops the remainder as
        // Smear does. Vector and tail pixels thus agree exactly, and since results are at most 255
        // the later pack never saturates.
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_unpacklo_epi8(s, zero), _mm_add_epi16(dl, _mm_add_epi16(dl, dl))), 2);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_unpackhi_epi8(s, zero), _mm_add_epi16(dh, _mm_add_epi16(dh, dh))), 2);
        pixel_kernels::sse2::Store(dst + static_cast<size_t>(x) * 4,
                                   _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
    }
#endif
    for (; x < width; ++x) {
        uint32_t sv = 0;
        uint32_t dv = 0;
        std::memcpy(&sv, src + static_cast<size_t>(sx[x]) * 4, 4);
        std::memcpy(&dv, dst + static_cast<size_t>(x) * 4, 4);
        const uint32_t v = Smear(sv, dv);
        std::memcpy(dst + static_cast<size_t>(x) * 4, &v, 4);
    }
}

}  // namespace

// Blends into what the target already holds: each visit keeps three quarters of the pixel, so its
// contents before the call show in the result. A channel at 0 under a source of 200 becomes 50
// after one visit and 87 after two.
void SmearScaleImage(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t sourcePitch, uint8_t* target, int32_t targetWidth,
                     int32_t targetHeight, int32_t targetPitch) {
    if (!source || !target) {
        return;
    }
    // Each target column's first visit in one pass over a column map, then
    // the further visits of the columns that a shrink visits more than once,
    // in their order. Pixels are independent, so every pixel still sees its
    // visits in the stepping's order.
    std::vector<int32_t> first(static_cast<size_t>(std::max(targetWidth, 0)), -1);
    std::vector<std::pair<int32_t, int32_t>> more;
    for (const auto& [sx, tx] : Visits(sourceWidth, targetWidth)) {
        // -1 marks a column not visited yet; source indices start at 0, so the sign is enough to
        // tell.
        if (first[static_cast<size_t>(tx)] < 0) {
            first[static_cast<size_t>(tx)] = sx;
        } else {
            more.emplace_back(sx, tx);
        }
    }
    // A vertical shrink brings the same target row up again, and the whole column work is repeated
    // on it. Halving both sides therefore gives each target pixel four visits.
    for (const auto& [sy, ty] : Visits(sourceHeight, targetHeight)) {
        const uint8_t* src = source + static_cast<intptr_t>(sy) * sourcePitch;
        uint8_t* dst = target + static_cast<intptr_t>(ty) * targetPitch;
        SmearRowOnce(src, first.data(), dst, targetWidth);
        // Must follow SmearRowOnce: the blend depends on order, and these are the later visits of
        // columns already smeared once.
        for (const auto& [sx, tx] : more) {
            uint32_t sv = 0;
            uint32_t dv = 0;
            std::memcpy(&sv, src + static_cast<size_t>(sx) * 4, 4);
            std::memcpy(&dv, dst + static_cast<size_t>(tx) * 4, 4);
            const uint32_t v = Smear(sv, dv);
            std::memcpy(dst + static_cast<size_t>(tx) * 4, &v, 4);
        }
    }
}

namespace {

// Exact n / d for n < 2^22 and 1 <= d <= 2^16 by a multiply and a shift
// (the sums divided here are at most 255 x 16384 < 2^22).
struct Divider {
    explicit Divider(uint32_t d) {
        uint32_t l = 0;
        while ((uint64_t{1} << l) < d) {
            ++l;
        }
        // l is the smallest power with 2^l >= d, and magic is 2^shift / d rounded up. The rounding
        // adds less than 2^l to magic x d, which for n < 2^22 is too little to reach the next
        // quotient. For d = 3: l = 2, shift = 24, magic = 5592406, and n = 10 gives 3.
        shift = 22 + l;
        magic = ((uint64_t{1} << shift) + d - 1) / d;
    }
    // magic is 64 bits wide, so the product is formed in 64 bits; in 32 bits it would overflow.
    uint32_t operator()(uint32_t n) const { return static_cast<uint32_t>((n * magic) >> shift); }
    uint64_t magic = 0;
    uint32_t shift = 0;
};

// The area weights of one axis from S to T, in whole units of 1 / T of a
// source pixel: target j spans [j S, (j + 1) S), source i [i T, (i + 1) T).
struct AreaTable {
    // Both sizes must be positive. The weights of one target add up to s, which is why divide is
    // set to s. From 3 to 2, target 0 takes sources 0 and 1 with weights 2 and 1, target 1 takes
    // sources 1 and 2 with weights 1 and 2.
    AreaTable(int32_t s, int32_t t) : divide(static_cast<uint32_t>(s)) {
        first.resize(static_cast<size_t>(t));
        count.resize(static_cast<size_t>(t));
        offset.resize(static_cast<size_t>(t));
        pairOffset.resize(static_cast<size_t>(t));
        for (int64_t j = 0; j < t; ++j) {
            const int64_t lo = j * s;
            const int64_t hi = lo + s;
            const int64_t i0 = lo / t;
            // hi is exclusive; without the - 1, a span ending exactly on a source boundary would
            // take in one more source pixel with weight 0, and for the last target that pixel lies
            // past the end.
            const int64_t i1 = (hi - 1) / t;
            first[j] = static_cast<int32_t>(i0);
            count[j] = static_cast<int32_t>(i1 - i0 + 1);
            offset[j] = static_cast<int32_t>(weights.size());
            pairOffset[j] = static_cast<int32_t>(pairs.size());
            for (int64_t i = i0; i <= i1; ++i) {
                weights.push_back(
                    static_cast<uint32_t>(std::min(hi, (i + 1) * t) - std::max(lo, i * t)));
            }
            // The weights two by two (low half the first), the last odd
            // one with 0.
            const uint32_t* w = weights.data() + offset[j];
            // The pointer w is taken after this target's weights are pushed, because push_back may
            // move the storage. Pairs start afresh for each target, so a pair never mixes the
            // weights of two.
            for (int64_t k = 0; k <= i1 - i0; k += 2) {
                pairs.push_back(
                    static_cast<int32_t>(w[k] | (k + 1 <= i1 - i0 ? w[k + 1] : 0) << 16));
            }
        }
    }
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<int32_t> offset;
    std::vector<uint32_t> weights;
    std::vector<int32_t> pairOffset;
    std::vector<int32_t> pairs;
    Divider divide;
};

// Writes one target pixel per table entry, rounding down. With the 3 to 2 weights, channel values
// 10, 40, 70 become (20 + 40) / 3 = 20 and (40 + 140) / 3 = 60.
void ResampleRow(const AreaTable& table, const uint8_t* source, uint8_t* target) {
    const size_t t = table.first.size();
    for (size_t j = 0; j < t; ++j) {
        const uint8_t* p = source + static_cast<size_t>(table.first[j]) * 4;
        uint8_t* d = target + j * 4;
        const int32_t n = table.count[j];
        // A target lying within one source pixel needs no division. This copy carries the source's
        // fourth byte, while averaged pixels get 0 there.
        if (n == 1) {
            std::memcpy(d, p, 4);
            continue;
        }
#if defined(__SSE2__)
        // Two source pixels a step: channels as 16-bit pairs (b0 b1 g0 g1 r0
        // r1 a0 a1) times the two weights, summed into 32-bit lanes. Weights
        // are at most 16384 and bytes 255, so the signed products fit.
        const __m128i zero = _mm_setzero_si128();
        __m128i sum = zero;
        const int32_t* pw = table.pairs.data() + table.pairOffset[j];
        int32_t k = 0;
        for (; k + 1 < n; k += 2, p += 8, ++pw) {
            const __m128i x =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            const __m128i y = _mm_unpacklo_epi16(x, _mm_srli_si128(x, 8));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(y, _mm_set1_epi32(*pw)));
        }
        // An odd last pixel is loaded as 4 bytes, since an 8-byte load could run past the end of
        // the row. Its pair has 0 as second weight.
        if (k < n) {
            int32_t one = 0;
            std::memcpy(&one, p, 4);
            const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(one), zero);
            const __m128i y = _mm_unpacklo_epi16(x, _mm_srli_si128(x, 8));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(y, _mm_set1_epi32(*pw)));
        }
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
        // The fourth lane is summed along with the rest but not used.
        d[0] = static_cast<uint8_t>(table.divide(lanes[0]));
        d[1] = static_cast<uint8_t>(table.divide(lanes[1]));
        d[2] = static_cast<uint8_t>(table.divide(lanes[2]));
        d[3] = 0;
#else
        const uint32_t* w = table.weights.data() + table.offset[j];
        uint32_t b = 0;
        uint32_t g = 0;
        uint32_t r = 0;
        for (int32_t k = 0; k < n; ++k, p += 4) {
            b += w[k] * p[0];
            g += w[k] * p[1];
            r += w[k] * p[2];
        }
        d[0] = static_cast<uint8_t>(table.divide(b));
        d[1] = static_cast<uint8_t>(table.divide(g));
        d[2] = static_cast<uint8_t>(table.divide(r));
        d[3] = 0;
#endif
    }
}

}  // namespace

void ResampleRowArea(const uint8_t* source, int32_t sourceWidth, uint8_t* target,
                     int32_t targetWidth) {
    // The upper limit on the sides bounds the weight sums, which must stay in the range Divider is
    // exact for.
    if (!source || !target || sourceWidth <= 0 || targetWidth <= 0 || sourceWidth > kMaxImageSide ||
        targetWidth > kMaxImageSide) {
        return;
    }
    ResampleRow(AreaTable(sourceWidth, targetWidth), source, target);
}

// Reduces each source row to the target width, then sums those rows with the vertical weights.
// False, with the target untouched, when there is no tracker, an argument is out of range or a
// work buffer cannot be had.
bool ResampleImageArea(int32_t sourceWidth, const uint8_t* source, int32_t sourceHeight,
                       int32_t sourcePitch, uint8_t* target, int32_t targetWidth,
                       int32_t targetHeight, int32_t targetPitch) {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (!tracker || !source || !target || sourceWidth <= 0 || sourceHeight <= 0 ||
        targetWidth <= 0 || targetHeight <= 0 || sourceWidth > kMaxImageSide ||
        sourceHeight > kMaxImageSide || targetWidth > kMaxImageSide ||
        targetHeight > kMaxImageSide) {
        return false;
    }
    auto* work = static_cast<uint8_t*>(tracker->Alloc(int64_t{targetWidth} * 4));
    // Four sums per pixel, so that one index x serves the bytes and the sums alike; the fourth is
    // not used.
    int32_t* acc = tracker->AllocInts(int64_t{targetWidth} * 4);
    // Either allocation may have succeeded alone, so each is given back separately and through its
    // own call.
    if (!work || !acc) {
        if (work) {
            tracker->Free(work);
        }
        if (acc) {
            tracker->FreeInts(acc);
        }
        return false;
    }
    const AreaTable columns(sourceWidth, targetWidth);
    const AreaTable rows(sourceHeight, targetHeight);
    int32_t inWork = -1;  // the source row the working row holds
    for (int32_t j = 0; j < targetHeight; ++j) {
        uint8_t* dst = target + static_cast<intptr_t>(j) * targetPitch;
        const uint8_t* first = source + static_cast<intptr_t>(rows.first[j]) * sourcePitch;
        const int32_t n = rows.count[j];
        // A single source row goes straight to the target. The working row is not touched, so
        // inWork stays true.
        if (n == 1) {
            ResampleRow(columns, first, dst);
            continue;
        }
        std::fill(acc, acc + static_cast<size_t>(targetWidth) * 4, 0);
        const uint32_t* w = rows.weights.data() + rows.offset[j];
        for (int32_t k = 0; k < n; ++k) {
            // A row shared with the previous target row is in the working row already.
            const int32_t row = rows.first[j] + k;
            // From 3 rows to 2, source row 1 counts for both target rows and is reduced only once.
            if (row != inWork) {
                ResampleRow(columns, first + static_cast<intptr_t>(k) * sourcePitch, work);
                inWork = row;
            }
            const auto wk = static_cast<int32_t>(w[k]);
            for (int32_t x = 0; x < targetWidth * 4; x += 4) {
                acc[x] += wk * work[x];
                acc[x + 1] += wk * work[x + 1];
                acc[x + 2] += wk * work[x + 2];
            }
        }
        // The row weights add up to sourceHeight, so a sum is at most 255 x sourceHeight, which
        // fits the signed sums and the divider.
        for (int32_t x = 0; x < targetWidth * 4; x += 4) {
            dst[x] = static_cast<uint8_t>(rows.divide(static_cast<uint32_t>(acc[x])));
            dst[x + 1] = static_cast<uint8_t>(rows.divide(static_cast<uint32_t>(acc[x + 1])));
            dst[x + 2] = static_cast<uint8_t>(rows.divide(static_cast<uint32_t>(acc[x + 2])));
            dst[x + 3] = 0;
        }
    }
    tracker->Free(work);
    tracker->FreeInts(acc);
    return true;
}

// Copies the surface into a full-size memory image, then area-scales that to the thumbnail size.
// The result still belongs to the tracker, and the caller must release it there, for instance with
// ReleaseTrackedImage. Null on any failure.
JnImage* MakeThumbnail(JnBaseImage* surface) {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (!tracker || !surface) {
        return nullptr;
    }
    JnImage* full = tracker->CreateImage();
    JnImage* thumb = tracker->CreateImage();
    bool ok = full && thumb;
    if (ok) {
        // Shape setters are ignored once an image is created, so this must come before Create. The
        // scaler needs 4-byte pixels whatever the surface's format is; CopyFromSurface converts.
        for (JnImage* img : {full, thumb}) {
            img->SetBytesPerPixel(4);
            img->SetFormat(kFormatX8R8G8B8);
        }
        // The chain stops at the first failure, so the scaler runs only on two created images and
        // a finished copy. Heap images have valid bits while created, so no lock is taken here.
        ok = full->SetSize(surface->GetWidth(), surface->GetHeight()) && full->Create() &&
             thumb->SetSize(kThumbnailWidth, kThumbnailHeight) && thumb->Create() &&
             full->CopyFromSurface(surface, 0, 0, surface->GetWidth(), surface->GetHeight()) &&
             ResampleImageArea(full->GetWidth(), full->GetBits(), full->GetHeight(),
                               full->GetPitch(), thumb->GetBits(), kThumbnailWidth,
                               kThumbnailHeight, thumb->GetPitch());
    }
    // The full-size copy is released on success and failure alike; the thumbnail only on failure.
    if (full) {
        tracker->ReleaseImage(full);
    }
    if (!ok && thumb) {
        tracker->ReleaseImage(thumb);
    }
    return ok ? thumb : nullptr;
}

// ---- Lines ----------------------------------------------------------------

namespace {

// Visits the pixels of the line inside the clip (already cut to the image).
template <class Plot>
void WalkLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const JnRect& c, Plot plot) {
    // Going from left to right makes a line cover the same pixels whichever end is given first.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Drops lines whose bounding box misses the clip. It also guarantees that a single point
    // reaching the next test lies inside, so it is plotted without another check.
    if (x2 < c.left || x1 >= c.right || std::max(y1, y2) < c.top || std::min(y1, y2) >= c.bottom) {
        return;
    }
    const int64_t dx = x2 - x1;
    const int64_t dy = std::llabs(y2 - y1);
    const int64_t sy = y2 >= y1 ? 1 : -1;
    // Without this case n would be 0 and the division below would divide by zero.
    if (dx == 0 && dy == 0) {
        plot(x1, y1);
        return;
    }
    // Along the major axis k = 0..n, the minor offset is
    // floor((2 k m + n) / (2 n)); the walk starts at the first k inside the
    // clip with that division done once.
    const bool xMajor = dx >= dy;
    const int64_t n = xMajor ? dx : dy;
    const int64_t m = xMajor ? dy : dx;
    int64_t k0 = 0;
    int64_t k1 = n;
    if (xMajor) {
        k0 = std::max<int64_t>(k0, c.left - x1);
        k1 = std::min<int64_t>(k1, c.right - 1 - x1);
    } else if (sy > 0) {
        k0 = std::max<int64_t>(k0, c.top - y1);
        k1 = std::min<int64_t>(k1, c.bottom - 1 - y1);
    } else {
        // Going up, y = y1 - k, so the bottom edge limits the start and the top edge the end. With
        // y1 = 10 and clip rows 2 to 7, k runs from 3 to 8.
        k0 = std::max<int64_t>(k0, y1 - (c.bottom - 1));
        k1 = std::min<int64_t>(k1, y1 - c.top);
    }
    if (k0 > k1) {
        return;
    }
    // Starting with the quotient and remainder of k0 gives the state that stepping from 0 would
    // have reached, so clipping never shifts the pixels that remain.
    const int64_t den = 2 * n;
    const int64_t num = 2 * k0 * m + n;
    int64_t q = num / den;
    int64_t r = num % den;
    for (int64_t k = k0; k <= k1; ++k) {
        const int64_t x = xMajor ? x1 + k : x1 + q;
        const int64_t y = xMajor ? y1 + sy * q : y1 + sy * k;
        // The range of k trims the major axis only; the minor coordinate can still be outside the
        // clip at either end.
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
            plot(x, y);
        }
        // m is at most n, so 2 m is at most den and one subtraction is enough.
        r += 2 * m;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
}

int32_t Clamp16(int32_t v) {
    // The upper bound is 32768, one above the int16_t range. Each coordinate is clamped alone, so
    // an end beyond the range changes the slope: (65536, 100) becomes (32768, 100).
    return std::clamp<int32_t>(v, -32768, 32768);
}

// The frame of every line: checks, locks, the clip cut to the image.
template <class Pixel>
bool RunLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const JnRect& clip, JnBaseImage* image,
             JnBaseAlpha* mask, Pixel pixel) {
    // False for a missing or uncreated image, another pixel size or a failed lock; true when the
    // clip leaves nothing to draw. No dirty rectangle is added here, so showing the change is up
    // to the caller.
    return pixel_ops::RunPixelOp([&] {
        if (!image || !image->IsCreated()) {
            return false;
        }
        const int32_t bpp = image->GetBytesPerPixel();
        if (bpp != 3 && bpp != 4) {
            return false;
        }
        // The locks must be held before RowAt is used, because Direct3D images have valid bits
        // only while locked.
        pixel_ops::PixelOpLocks locks;
        if (!locks.Add(image) || (mask && !locks.Add(mask))) {
            return false;
        }
        JnRect c;
        if (!IntersectRectsNonEmpty(c, clip, image->GetBounds())) {
            return true;
        }
        // Each pixel is plotted at most once per call, which the adding and darkening functions
        // depend on.
        WalkLine(Clamp16(x1), Clamp16(y1), Clamp16(x2), Clamp16(y2), c, [&](int64_t x, int64_t y) {
            uint8_t* p = image->RowAt(static_cast<int32_t>(y)) + x * bpp;
            pixel(p, static_cast<int32_t>(x), static_cast<int32_t>(y));
        });
        return true;
    });
}

}  // namespace

bool DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, const JnRect& clip,
              JnBaseImage* image) {
    // The colour is 0xRRGGBB and pixels store blue first. The fourth byte of 4-byte pixels is left
    // as it was.
    const auto b = static_cast<uint8_t>(color);
    const auto g = static_cast<uint8_t>(color >> 8);
    const auto r = static_cast<uint8_t>(color >> 16);
    return RunLine(x1, y1, x2, y2, clip, image, nullptr, [&](uint8_t* p, int32_t, int32_t) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
    });
}

bool DrawLineAddMask(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const JnRect& clip,
                     JnBaseAlpha* mask, JnBaseImage* image) {
    // The mask is read at image coordinates, so it must be at least as large as the image.
    // Otherwise the line is drawn in a flat dark grey; a null image ends as false there.
    if (!mask || !mask->IsCreated() || !image || mask->GetWidth() < image->GetWidth() ||
        mask->GetHeight() < image->GetHeight()) {
        return DrawLine(x1, y1, x2, y2, 0x202020, clip, image);
    }
    return RunLine(x1, y1, x2, y2, clip, image, mask, [&](uint8_t* p, int32_t x, int32_t y) {
        const uint8_t m = mask->RowAt(y)[x];
        if (m != 0) {
            // Adds 0 to 31: a mask byte of 200 adds 25, so a channel of 240 stops at 255, while
            // bytes 1 to 7 change nothing.
            const int32_t add = m / 8;
            for (int i = 0; i < 3; ++i) {
                p[i] = static_cast<uint8_t>(std::min(255, p[i] + add));
            }
        }
    });
}

bool DrawLineDarken(int32_t xTop, int32_t xBottom, const JnRect& clip, JnBaseImage* image) {
    // Returns true before the image is looked at, so even a null image counts as success when the
    // clip has no rows to draw.
    if (clip.top > 719 || clip.Height() <= 0) {
        return true;
    }
    // The line spans rows 0 to 719 whatever the clip is, so pieces drawn through separate clips
    // join up. Each call takes 32 off a channel, stopping at 0: 100 becomes 68, 20 becomes 0, and
    // drawing the same line again darkens it further.
    return RunLine(xTop, 0, xBottom, 719, clip, image, nullptr, [](uint8_t* p, int32_t, int32_t) {
        for (int i = 0; i < 3; ++i) {
            p[i] = static_cast<uint8_t>(std::max(0, p[i] - 32));
        }
    });
}
