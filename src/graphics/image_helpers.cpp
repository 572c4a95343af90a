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
#include "graphics/pixel_op_frame.h"

namespace {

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
        map[static_cast<size_t>(ti)] = si;
    }
    return map;
}

}  // namespace

void ScaleImageNearest(const uint8_t* source, int32_t sourcePitch, uint8_t* target,
                       int32_t targetWidth, int32_t targetHeight, int32_t targetPitch) {
    if (!source || !target || targetWidth <= 0 || targetHeight <= 0) {
        return;
    }
    const std::vector<int32_t> columns = LastSource(kSourceWidth, targetWidth);
    const std::vector<int32_t> rows = LastSource(kSourceHeight, targetHeight);
    for (int32_t ty = 0; ty < targetHeight; ++ty) {
        const auto* src = reinterpret_cast<const uint32_t*>(
            source + static_cast<intptr_t>(rows[static_cast<size_t>(ty)]) * sourcePitch);
        uint8_t* dst = target + static_cast<intptr_t>(ty) * targetPitch;
        for (int32_t tx = 0; tx < targetWidth; ++tx) {
            std::memcpy(dst + static_cast<size_t>(tx) * 4, &src[columns[static_cast<size_t>(tx)]],
                        4);
        }
    }
}

void SmearScaleImage(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t sourcePitch, uint8_t* target, int32_t targetWidth,
                     int32_t targetHeight, int32_t targetPitch) {
    if (!source || !target) {
        return;
    }
    const auto columns = Visits(sourceWidth, targetWidth);
    for (const auto& [sy, ty] : Visits(sourceHeight, targetHeight)) {
        const uint8_t* src = source + static_cast<intptr_t>(sy) * sourcePitch;
        uint8_t* dst = target + static_cast<intptr_t>(ty) * targetPitch;
        for (const auto& [sx, tx] : columns) {
            const uint8_t* s = src + static_cast<size_t>(sx) * 4;
            uint8_t* d = dst + static_cast<size_t>(tx) * 4;
            d[0] = static_cast<uint8_t>((s[0] + 3u * d[0]) >> 2);
            d[1] = static_cast<uint8_t>((s[1] + 3u * d[1]) / 4);
            d[2] = static_cast<uint8_t>((s[2] + 3u * d[2]) >> 2);
            d[3] = 255;
        }
    }
}

void ResampleRowArea(const uint8_t* source, int32_t sourceWidth, uint8_t* target,
                     int32_t targetWidth) {
    if (!source || !target || sourceWidth <= 0 || targetWidth <= 0) {
        return;
    }
    const int64_t s = sourceWidth;
    const int64_t t = targetWidth;
    for (int64_t j = 0; j < t; ++j) {
        // In units of 1 / t of a source pixel: target j spans [j s, (j + 1) s),
        // source i spans [i t, (i + 1) t).
        const int64_t lo = j * s;
        const int64_t hi = lo + s;
        const int64_t i0 = lo / t;
        const int64_t i1 = (hi - 1) / t;
        uint8_t* d = target + j * 4;
        if (i0 == i1) {
            std::memcpy(d, source + i0 * 4, 4);
            continue;
        }
        uint64_t b = 0;
        uint64_t g = 0;
        uint64_t r = 0;
        for (int64_t i = i0; i <= i1; ++i) {
            const auto w = static_cast<uint64_t>(std::min(hi, (i + 1) * t) - std::max(lo, i * t));
            const uint8_t* p = source + i * 4;
            b += w * p[0];
            g += w * p[1];
            r += w * p[2];
        }
        d[0] = static_cast<uint8_t>(b / static_cast<uint64_t>(s));
        d[1] = static_cast<uint8_t>(g / static_cast<uint64_t>(s));
        d[2] = static_cast<uint8_t>(r / static_cast<uint64_t>(s));
        d[3] = 0;
    }
}

bool ResampleImageArea(int32_t sourceWidth, const uint8_t* source, int32_t sourceHeight,
                       int32_t sourcePitch, uint8_t* target, int32_t targetWidth,
                       int32_t targetHeight, int32_t targetPitch) {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (!tracker || !source || !target || sourceWidth <= 0 || sourceHeight <= 0 ||
        targetWidth <= 0 || targetHeight <= 0) {
        return false;
    }
    auto* work = static_cast<uint8_t*>(tracker->Alloc(int64_t{targetWidth} * 4));
    int32_t* acc = tracker->AllocInts(int64_t{targetWidth} * 4);
    if (!work || !acc) {
        if (work) {
            tracker->Free(work);
        }
        if (acc) {
            tracker->FreeInts(acc);
        }
        return false;
    }
    const int64_t s = sourceHeight;
    const int64_t t = targetHeight;
    for (int64_t j = 0; j < t; ++j) {
        const int64_t lo = j * s;
        const int64_t hi = lo + s;
        const int64_t i0 = lo / t;
        const int64_t i1 = (hi - 1) / t;
        uint8_t* dst = target + j * targetPitch;
        if (i0 == i1) {
            ResampleRowArea(source + i0 * sourcePitch, sourceWidth, dst, targetWidth);
            continue;
        }
        std::fill(acc, acc + static_cast<size_t>(targetWidth) * 4, 0);
        for (int64_t i = i0; i <= i1; ++i) {
            const auto w = static_cast<int32_t>(std::min(hi, (i + 1) * t) - std::max(lo, i * t));
            ResampleRowArea(source + i * sourcePitch, sourceWidth, work, targetWidth);
            for (int32_t x = 0; x < targetWidth * 4; x += 4) {
                acc[x] += w * work[x];
                acc[x + 1] += w * work[x + 1];
                acc[x + 2] += w * work[x + 2];
            }
        }
        for (int32_t x = 0; x < targetWidth * 4; x += 4) {
            dst[x] = static_cast<uint8_t>(acc[x] / s);
            dst[x + 1] = static_cast<uint8_t>(acc[x + 1] / s);
            dst[x + 2] = static_cast<uint8_t>(acc[x + 2] / s);
            dst[x + 3] = 0;
        }
    }
    tracker->Free(work);
    tracker->FreeInts(acc);
    return true;
}

JnImage* MakeThumbnail(JnBaseImage* surface) {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (!tracker || !surface) {
        return nullptr;
    }
    JnImage* full = tracker->CreateImage();
    JnImage* thumb = tracker->CreateImage();
    bool ok = full && thumb;
    if (ok) {
        for (JnImage* img : {full, thumb}) {
            img->SetBytesPerPixel(4);
            img->SetFormat(kFormatX8R8G8B8);
        }
        ok = full->SetSize(surface->GetWidth(), surface->GetHeight()) && full->Create() &&
             thumb->SetSize(kThumbnailWidth, kThumbnailHeight) && thumb->Create() &&
             full->CopyFromSurface(surface, 0, 0, surface->GetWidth(), surface->GetHeight()) &&
             ResampleImageArea(full->GetWidth(), full->GetBits(), full->GetHeight(),
                               full->GetPitch(), thumb->GetBits(), kThumbnailWidth,
                               kThumbnailHeight, thumb->GetPitch());
    }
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
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (x2 < c.left || x1 >= c.right || std::max(y1, y2) < c.top || std::min(y1, y2) >= c.bottom) {
        return;
    }
    const int64_t dx = x2 - x1;
    const int64_t dy = std::llabs(y2 - y1);
    const int64_t sy = y2 >= y1 ? 1 : -1;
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
        k0 = std::max<int64_t>(k0, y1 - (c.bottom - 1));
        k1 = std::min<int64_t>(k1, y1 - c.top);
    }
    if (k0 > k1) {
        return;
    }
    const int64_t den = 2 * n;
    const int64_t num = 2 * k0 * m + n;
    int64_t q = num / den;
    int64_t r = num % den;
    for (int64_t k = k0; k <= k1; ++k) {
        const int64_t x = xMajor ? x1 + k : x1 + q;
        const int64_t y = xMajor ? y1 + sy * q : y1 + sy * k;
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
            plot(x, y);
        }
        r += 2 * m;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
}

int32_t Clamp16(int32_t v) {
    return std::clamp<int32_t>(v, -32768, 32768);
}

// The frame of every line: checks, locks, the clip cut to the image.
template <class Pixel>
bool RunLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const JnRect& clip, JnBaseImage* image,
             JnBaseAlpha* mask, Pixel pixel) {
    return pixel_ops::RunPixelOp([&] {
        if (!image || !image->IsCreated()) {
            return false;
        }
        const int32_t bpp = image->GetBytesPerPixel();
        if (bpp != 3 && bpp != 4) {
            return false;
        }
        pixel_ops::PixelOpLocks locks;
        if (!locks.Add(image) || (mask && !locks.Add(mask))) {
            return false;
        }
        JnRect c;
        if (!IntersectRectsNonEmpty(c, clip, image->GetBounds())) {
            return true;
        }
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
    if (!mask || !mask->IsCreated() || !image || mask->GetWidth() < image->GetWidth() ||
        mask->GetHeight() < image->GetHeight()) {
        return DrawLine(x1, y1, x2, y2, 0x202020, clip, image);
    }
    return RunLine(x1, y1, x2, y2, clip, image, mask, [&](uint8_t* p, int32_t x, int32_t y) {
        const uint8_t m = mask->RowAt(y)[x];
        if (m != 0) {
            const int32_t add = m / 8;
            for (int i = 0; i < 3; ++i) {
                p[i] = static_cast<uint8_t>(std::min(255, p[i] + add));
            }
        }
    });
}

bool DrawLineDarken(int32_t xTop, int32_t xBottom, const JnRect& clip, JnBaseImage* image) {
    if (clip.top > 719 || clip.Height() <= 0) {
        return true;
    }
    return RunLine(xTop, 0, xBottom, 719, clip, image, nullptr, [](uint8_t* p, int32_t, int32_t) {
        for (int i = 0; i < 3; ++i) {
            p[i] = static_cast<uint8_t>(std::max(0, p[i] - 32));
        }
    });
}
