/*
 * Checks the scaling, resampling, thumbnail and line drawing helpers against hand-computed pixels
 * and against slow reference versions of the same rules. A test fills an in-memory picture or a
 * created image, calls a helper and compares the resulting pixels exactly, so a change in rounding
 * shows up as a failure. The functions in the model namespace work one pixel at a time and are
 * compared on random pictures of awkward sizes. For lines, a clipped drawing is compared with the
 * whole one. The resampling and thumbnail tests also watch a tracker count that must be back at
 * zero at the end.
 */
#include "graphics/image_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "graphics/alpha.h"
#include "graphics/image.h"
#include "support/installed_tracker.h"

namespace {

// A tightly packed 4-byte picture.
struct Picture {
    Picture(int32_t w, int32_t h, uint32_t fill = 0)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint32_t& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint8_t* Bits() { return reinterpret_cast<uint8_t*>(pixels.data()); }
    int32_t Pitch() const { return width * 4; }
    int32_t width;
    int32_t height;
    std::vector<uint32_t> pixels;
};

// EXPECT is used because gtest's fatal ASSERT macros need a function that returns void. A failed
// creation is reported and the image is still returned.
std::unique_ptr<JnImage> MakeImage(int32_t w, int32_t h, int32_t format = kFormatX8R8G8B8) {
    auto img = std::make_unique<JnImage>();
    img->SetFormat(format);
    EXPECT_TRUE(img->SetSize(w, h) && img->Create());
    return img;
}

TEST(ImageHelpers, ScaleImageNearestStepping) {
    Picture src(1280, 720);
    for (int32_t y = 0; y < 720; ++y) {
        for (int32_t x = 0; x < 1280; ++x) {
            // Row in the high half, column in the low half: no two source pixels are equal, so a
            // mismatch tells which pixel was fetched. Both parts fit, as 719 and 1279 are below
            // 65536.
            src.At(x, y) = static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
        }
    }
    struct Row {
        int32_t w;
        int32_t h;
        int32_t step;  // target (x, y) shows source (step x + step - 1, ...)
    };
    for (const Row& r : {Row{640, 360, 2}, Row{320, 180, 4}, Row{1280, 720, 1}}) {
        SCOPED_TRACE(r.w);
        Picture dst(r.w, r.h, 0xDEADBEEF);
        // The call passes the source pitch but no source width or height. For step 4, target (0,
        // 0) must show source (3, 3), the last pixel of its 4 x 4 block, and target (319, 179)
        // source (1279, 719).
        ScaleImageNearest(src.Bits(), src.Pitch(), dst.Bits(), r.w, r.h, dst.Pitch());
        for (int32_t y = 0; y < r.h; ++y) {
            for (int32_t x = 0; x < r.w; ++x) {
                ASSERT_EQ(dst.At(x, y), src.At(r.step * x + r.step - 1, r.step * y + r.step - 1))
                    << x << "," << y;
            }
        }
    }
    // Enlarging 1280 to 2560 columns shows every source pixel twice.
    Picture wide(2560, 2, 0);
    ScaleImageNearest(src.Bits(), src.Pitch(), wide.Bits(), 2560, 2, wide.Pitch());
    for (int32_t x = 0; x < 2560; ++x) {
        ASSERT_EQ(wide.At(x, 1) & 0xFFFF, static_cast<uint32_t>(x / 2));
    }
}

TEST(ImageHelpers, SmearTowardsTheSource) {
    Picture white(64, 36, 0x00FFFFFF);
    Picture black(64, 36, 0);
    SmearScaleImage(white.Bits(), 64, 36, white.Pitch(), black.Bits(), 64, 36, black.Pitch());
    EXPECT_EQ(black.At(10, 10), 0xFF3F3F3Fu);  // 63, fourth byte 255
    // The second call starts from the result of the first, so 63 becomes (255 + 3 * 63) / 4 = 444
    // / 4 = 111.
    SmearScaleImage(white.Bits(), 64, 36, white.Pitch(), black.Bits(), 64, 36, black.Pitch());
    EXPECT_EQ(black.At(63, 35), 0xFF6F6F6Fu);  // 111
    // Shrinking visits a target pixel once per source pixel that maps on it.
    Picture small(32, 36, 0);
    SmearScaleImage(white.Bits(), 64, 36, white.Pitch(), small.Bits(), 32, 36, small.Pitch());
    // 64 columns onto 32 give two visits per target pixel, so one call already goes 0, 63, 111.
    EXPECT_EQ(small.At(5, 5), 0xFF6F6F6Fu);
}

TEST(ImageHelpers, ResampleRows) {
    struct Row {
        const char* name;
        std::vector<uint32_t> src;
        std::vector<uint32_t> out;
    };
    // Averages clear the fourth byte while copies keep it: 0xFF0A141E and 0xFF141E28 give
    // 0x000F1923, but 0x11223344 comes through unchanged. In the 3 to 2 case, target 0 is (2 *
    // 0x00 + 1 * 0x30) / 3 = 0x10 and target 1 is (1 * 0x30 + 2 * 0x60) / 3 = 0x50.
    const Row rows[] = {
        {"halving averages pairs",
         {0xFF0A141E, 0xFF141E28, 0x01020304, 0x03040506},
         {0x000F1923, 0x00030405}},
        // 3 to 2: target 0 is 2/3 of source 0 and 1/3 of source 1.
        {"weights by the covered part",
         {0x00000000, 0x00303030, 0x00606060},
         {0x00101010, 0x00505050}},
        {"enlarging copies whole pixels",
         {0x11223344, 0x55667788},
         {0x11223344, 0x11223344, 0x55667788, 0x55667788}},
        {"same size copies", {0xAB010203}, {0xAB010203}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint32_t> out(r.out.size(), 0xEEEEEEEE);
        ResampleRowArea(reinterpret_cast<const uint8_t*>(r.src.data()),
                        static_cast<int32_t>(r.src.size()), reinterpret_cast<uint8_t*>(out.data()),
                        static_cast<int32_t>(out.size()));
        EXPECT_EQ(out, r.out);
    }
}

TEST(ImageHelpers, ResampleImages) {
    testsupport::InstalledTracker tracker;
    // A uniform picture stays uniform.
    Picture screen(1280, 720, 0xFF336699);
    Picture thumb(228, 128, 0xEEEEEEEE);
    // 1280 / 228 and 720 / 128 are both above 5, so a target pixel averages several source pixels.
    // That clears the fourth byte: 0xFF336699 is expected as 0x00336699.
    ASSERT_TRUE(ResampleImageArea(1280, screen.Bits(), 720, screen.Pitch(), thumb.Bits(), 228, 128,
                                  thumb.Pitch()));
    for (uint32_t v : thumb.pixels) {
        ASSERT_EQ(v, 0x00336699u);
    }
    // Rows combine with the same weights: 3 rows into 2.
    Picture column(1, 3, 0);
    column.At(0, 1) = 0x00303030;
    column.At(0, 2) = 0x00606060;
    Picture two(1, 2, 0xEEEEEEEE);
    // The picture is one column wide, so the width needs no averaging and the row weights show
    // alone, with the same numbers as in the 3 to 2 row test.
    ASSERT_TRUE(ResampleImageArea(1, column.Bits(), 3, 4, two.Bits(), 1, 2, 4));
    EXPECT_EQ(two.At(0, 0), 0x00101010u);
    EXPECT_EQ(two.At(0, 1), 0x00505050u);
    EXPECT_FALSE(ResampleImageArea(0, screen.Bits(), 720, screen.Pitch(), thumb.Bits(), 228, 128,
                                   thumb.Pitch()));
    EXPECT_EQ(tracker.Count(), 0u);  // the working rows went back
}

TEST(ImageHelpers, MakeThumbnailLeavesOnlyItsResult) {
    testsupport::InstalledTracker tracker;
    auto surface = MakeImage(1280, 720);
    // FillRect takes the last column and row inclusively, so this covers the whole image. The
    // bottom right thumbnail pixel would come out darker if the outermost source pixels were
    // missed.
    ASSERT_TRUE(surface->FillRect(0, 0, 1279, 719, 0x00204060));
    JnImage* thumb = MakeThumbnail(surface.get());
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(tracker.Tracker().Count(), 1u);
    EXPECT_EQ(thumb->GetWidth(), 228);
    EXPECT_EQ(thumb->GetHeight(), 128);
    EXPECT_EQ(thumb->GetBytesPerPixel(), 4);
    EXPECT_EQ(thumb->GetPixel(0, 0), 0x00204060u);
    EXPECT_EQ(thumb->GetPixel(227, 127), 0x00204060u);
    EXPECT_TRUE(tracker.Tracker().ReleaseImage(thumb));
    // Failures leave nothing.
    EXPECT_EQ(MakeThumbnail(nullptr), nullptr);
    JnImage idle;  // never created
    EXPECT_EQ(MakeThumbnail(&idle), nullptr);
    EXPECT_EQ(tracker.Tracker().Count(), 0u);
}

// The plain rules, pixel by pixel, for the optimised paths to agree with.
namespace model {

// Lists the (source, target) index pairs of one axis in drawing order. Two accumulators grow by t
// and s for m = max(s, t) steps, and an index moves on when its accumulator reaches m. As s and t
// are at most m, one subtraction is enough and the indexes stay in range. For s = 3, t = 1 the
// pairs are (0,0), (1,0), (2,0); for s = 1, t = 5 they run from (0,0) to (0,4).
std::vector<std::pair<int32_t, int32_t>> Visits(int32_t s, int32_t t) {
    std::vector<std::pair<int32_t, int32_t>> out;
    const int32_t m = std::max(s, t);
    int32_t ta = 0, sa = 0, ti = 0, si = 0;
    for (int32_t k = 0; k < m; ++k) {
        out.emplace_back(si, ti);
        if ((ta += t) >= m) {
            ta -= m;
            ++ti;
        }
        if ((sa += s) >= m) {
            sa -= m;
            ++si;
        }
    }
    return out;
}

// The target is read as well as written, so repeated visits compound and their order matters: the
// source pixel visited last weighs most.
void Smear(Picture& src, Picture& dst) {
    for (auto [sy, ty] : Visits(src.height, dst.height)) {
        for (auto [sx, tx] : Visits(src.width, dst.width)) {
            const uint32_t s = src.At(sx, sy);
            uint32_t& d = dst.At(tx, ty);
            uint32_t v = 0xFF000000u;
            for (int sh : {0, 8, 16}) {
                // The channel is divided before it is shifted back, so nothing spills into its
                // neighbour: the largest value is (255 + 3 * 255) / 4 = 255.
                v |= ((((s >> sh) & 0xFF) + 3 * ((d >> sh) & 0xFF)) / 4) << sh;
            }
            d = v;
        }
    }
}

// One axis of the area rule over channel values.
std::vector<uint32_t> Area(const std::vector<uint32_t>& in, int32_t t) {
    const int64_t s = static_cast<int64_t>(in.size());
    std::vector<uint32_t> out;
    for (int64_t j = 0; j < t; ++j) {
        // Positions are counted in parts of 1/t source pixel, which keeps the sums in integers:
        // target j covers j * s up to j * s + s, and source i covers i * t up to i * t + t. For s
        // = 3, t = 2, target 1 covers 3 to 6, that is one part of source 1 and two parts of source
        // 2.
        const int64_t lo = j * s, hi = lo + s;
        // hi is exclusive, hence hi - 1. A target inside one source pixel is copied whole, fourth
        // byte included. Enlarging 7 to 13, target 0 (0 to 7) is a copy, while target 1 (7 to 14)
        // mixes sources 0 and 1 by 6 to 1.
        if (lo / t == (hi - 1) / t) {
            out.push_back(in[static_cast<size_t>(lo / t)]);
            continue;
        }
        uint32_t v = 0;
        for (int sh : {0, 8, 16}) {
            int64_t sum = 0;
            for (int64_t i = lo / t; i <= (hi - 1) / t; ++i) {
                // The first factor is the overlap of target and source. The overlaps add up to s,
                // so dividing by s gives the weighted mean, rounded down.
                sum += (std::min(hi, (i + 1) * t) - std::max(lo, i * t)) *
                       ((in[static_cast<size_t>(i)] >> sh) & 0xFF);
            }
            v |= static_cast<uint32_t>(sum / s) << sh;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace model

TEST(ImageHelpers, FastPathsFollowThePlainRules) {
    testsupport::InstalledTracker tracker;
    std::mt19937 rng(7);
    auto fill = [&](Picture& p) {
        for (uint32_t& v : p.pixels) {
            v = rng();
        }
    };
    const std::pair<int32_t, int32_t> sizes[] = {
        {1264, 1280}, {1280, 1280}, {7, 13}, {13, 7}, {1280, 228}, {3, 1}, {1, 5}, {999, 1000},
    };
    for (auto [sw, tw] : sizes) {
        SCOPED_TRACE(testing::Message() << sw << " to " << tw);
        const int32_t sh = std::max(1, sw / 10);
        const int32_t th = std::max(1, tw / 10);
        Picture src(sw, sh);
        Picture dst(tw, th);
        fill(src);
        fill(dst);
        // Copied before the call because the smear blends into what the target already holds: both
        // versions must start from the same noise.
        Picture want = dst;
        SmearScaleImage(src.Bits(), sw, sh, src.Pitch(), dst.Bits(), tw, th, dst.Pitch());
        model::Smear(src, want);
        EXPECT_EQ(dst.pixels, want.pixels);
        // Area: rows first, then the columns of the resampled rows.
        Picture area(tw, th);
        ASSERT_TRUE(
            ResampleImageArea(sw, src.Bits(), sh, src.Pitch(), area.Bits(), tw, th, area.Pitch()));
        // The order of the passes is part of the expected result. Both round down, so doing the
        // columns first could give slightly different values.
        std::vector<std::vector<uint32_t>> rows;
        for (int32_t y = 0; y < sh; ++y) {
            rows.push_back(model::Area(std::vector<uint32_t>(src.pixels.begin() + y * sw,
                                                             src.pixels.begin() + (y + 1) * sw),
                                       tw));
        }
        for (int32_t x = 0; x < tw; ++x) {
            std::vector<uint32_t> column;
            for (int32_t y = 0; y < sh; ++y) {
                column.push_back(rows[static_cast<size_t>(y)][static_cast<size_t>(x)]);
            }
            const std::vector<uint32_t> out = model::Area(column, th);
            for (int32_t y = 0; y < th; ++y) {
                ASSERT_EQ(area.At(x, y), out[static_cast<size_t>(y)]) << x << "," << y;
            }
        }
    }
}

// ---- Lines ----------------------------------------------------------------

std::vector<uint32_t> PixelsOf(JnImage& img) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < img.GetHeight(); ++y) {
        for (int32_t x = 0; x < img.GetWidth(); ++x) {
            out.push_back(img.GetPixel(x, y));
        }
    }
    return out;
}

int32_t CountColor(JnImage& img, uint32_t color) {
    int32_t n = 0;
    for (uint32_t v : PixelsOf(img)) {
        n += v == color;
    }
    return n;
}

TEST(ImageHelpers, LineCases) {
    // JnRect excludes its right and bottom edges, while FillRect and ClearRect below take
    // inclusive corners. Where the image is smaller than this clip, the image bounds do the
    // clipping.
    const JnRect all{0, 0, 1280, 720};
    {
        auto img = MakeImage(64, 64);
        ASSERT_TRUE(DrawLine(10, 10, 10, 10, 0xFF00FF, all, img.get()));
        EXPECT_EQ(CountColor(*img, 0xFF00FF), 1);
        EXPECT_EQ(img->GetPixel(10, 10), 0xFF00FFu);
    }
    {
        // Both end points; the same pixels in either direction.
        auto a = MakeImage(64, 64);
        auto b = MakeImage(64, 64);
        ASSERT_TRUE(DrawLine(3, 50, 40, 7, 0x123456, all, a.get()));
        ASSERT_TRUE(DrawLine(40, 7, 3, 50, 0x123456, all, b.get()));
        EXPECT_EQ(PixelsOf(*a), PixelsOf(*b));
        EXPECT_EQ(a->GetPixel(3, 50), 0x123456u);
        EXPECT_EQ(a->GetPixel(40, 7), 0x123456u);
        // The line spans 43 rows and 37 columns, so it steps by rows: 50 - 7 + 1 = 44 pixels.
        EXPECT_EQ(CountColor(*a, 0x123456), 44);  // one per row
    }
    {
        // A 640 x 480 mask on a 1280 x 720 image: the plain grey line.
        auto img = MakeImage(1280, 720);
        JnAlpha mask;
        ASSERT_TRUE(mask.Create());
        ASSERT_TRUE(DrawLineAddMask(0, 0, 100, 100, all, &mask, img.get()));
        // 0x20 is 32, whereas a full mask value would add 255 / 8 = 31, so the mask that is
        // smaller than the image had no part in this. Both end points are drawn, hence 101 pixels.
        EXPECT_EQ(img->GetPixel(50, 50), 0x202020u);
        EXPECT_EQ(CountColor(*img, 0x202020), 101);
    }
    {
        // A large enough mask adds m / 8 where it is not 0, saturating.
        auto img = MakeImage(16, 16);
        ASSERT_TRUE(img->FillRect(0, 0, 15, 15, 0x00F81000));
        JnAlpha mask;
        ASSERT_TRUE(mask.SetSize(16, 16) && mask.Create());
        ASSERT_TRUE(mask.ClearRect(0, 0, 7, 15));  // left half 0, right half 255
        ASSERT_TRUE(DrawLineAddMask(0, 3, 15, 3, all, &mask, img.get()));
        EXPECT_EQ(img->GetPixel(2, 3), 0x00F81000u);
        // Mask 255 adds 31: 0xF8 + 0x1F passes 255 and stays at 0xFF, 0x10 + 0x1F = 0x2F and 0x00
        // + 0x1F = 0x1F.
        EXPECT_EQ(img->GetPixel(12, 3), 0x00FF2F1Fu);
    }
    {
        // Darkening by 32 from row 0 to row 719, clipped to the image.
        auto img = MakeImage(8, 720, kFormatR8G8B8);
        ASSERT_TRUE(img->FillRect(0, 0, 7, 719, 0x00401080));
        ASSERT_TRUE(DrawLineDarken(2, 2, all, img.get()));
        // 0x40 - 0x20 = 0x20 and 0x80 - 0x20 = 0x60, while 0x10 - 0x20 stops at 0 instead of
        // wrapping.
        EXPECT_EQ(img->GetPixel(2, 0), 0x00200060u);
        EXPECT_EQ(img->GetPixel(2, 719), 0x00200060u);
        EXPECT_EQ(img->GetPixel(3, 300), 0x00401080u);
        // A clip below row 719 or without height draws nothing.
        const auto before = PixelsOf(*img);
        ASSERT_TRUE(DrawLineDarken(1, 1, JnRect{0, 720, 8, 800}, img.get()));
        ASSERT_TRUE(DrawLineDarken(1, 1, JnRect{0, 10, 8, 10}, img.get()));
        EXPECT_EQ(PixelsOf(*img), before);
    }
    {
        // Only 3- and 4-byte images; an image not created fails too.
        auto img = MakeImage(8, 8, kFormatR5G6B5);
        EXPECT_FALSE(DrawLine(0, 0, 7, 7, 0xFFFFFF, all, img.get()));
        JnImage idle;
        EXPECT_FALSE(DrawLine(0, 0, 7, 7, 0xFFFFFF, all, &idle));
        EXPECT_FALSE(img->IsLocked());
    }
    {
        // Far end points are clamped; a box that misses the clip is true.
        auto img = MakeImage(32, 32);
        // The distance between these end points does not fit in 32 signed bits, so they must be
        // brought in before they are subtracted. Row 5 is then filled across its 32 columns.
        EXPECT_TRUE(DrawLine(INT32_MIN, 5, INT32_MAX, 5, 0xFFFFFF, all, img.get()));
        EXPECT_EQ(CountColor(*img, 0xFFFFFF), 32);
        EXPECT_TRUE(DrawLine(100, 100, 200, 300, 0xFFFFFF, all, img.get()));
        EXPECT_EQ(CountColor(*img, 0xFFFFFF), 32);
    }
}

TEST(ImageHelpers, AClippedLineIsTheWholeLineInsideTheClip) {
    std::mt19937 rng(20261227);
    std::uniform_int_distribution<int32_t> coord(-60, 120);
    std::uniform_int_distribution<int32_t> far(-40000, 40000);
    const JnRect whole{-32768, -32768, 32768, 32768};
    for (int i = 0; i < 1000; ++i) {
        // One line in ten has far ends, up to 40000 and so beyond the 32768 of the reference clip.
        // Both draws get the same ends, so any clamping of them must not depend on the clip.
        const bool extreme = i % 10 == 0;
        const int32_t x1 = extreme ? far(rng) : coord(rng);
        const int32_t y1 = coord(rng);
        const int32_t x2 = coord(rng);
        const int32_t y2 = extreme ? far(rng) : coord(rng);
        JnRect clip{coord(rng), coord(rng), coord(rng), coord(rng)};
        if (clip.left > clip.right) {
            std::swap(clip.left, clip.right);
        }
        if (clip.top > clip.bottom) {
            std::swap(clip.top, clip.bottom);
        }
        // The values are printed because the algorithm of uniform_int_distribution is left to the
        // standard library: the same seed can give other cases elsewhere.
        SCOPED_TRACE(testing::Message()
                     << "(" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") clip " << clip.left
                     << "," << clip.top << "," << clip.right << "," << clip.bottom);
        auto full = MakeImage(64, 48);
        auto cut = MakeImage(64, 48);
        ASSERT_TRUE(DrawLine(x1, y1, x2, y2, 0xFFFFFF, whole, full.get()));
        ASSERT_TRUE(DrawLine(x1, y1, x2, y2, 0xFFFFFF, clip, cut.get()));
        for (int32_t y = 0; y < 48; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                // Clipping must pick pixels out of the full line. Drawing a new line between the
                // cut points could round to other pixels. A clip with equal sides is empty and
                // expects 0 everywhere.
                const uint32_t want = clip.Contains(x, y) ? full->GetPixel(x, y) : 0;
                ASSERT_EQ(cut->GetPixel(x, y), want) << x << "," << y;
            }
        }
    }
}

}  // namespace
