// The pixel operations of JnBaseImage: clipping, format rules, the fourth
// byte, self-blits, dirty areas and the failure frame, against expected
// images built pixel by pixel from pixel_reference.h.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/callbacks.h"
#include "graphics/dib_image.h"
#include "graphics/image.h"
#include "graphics/pixel_reference.h"
#include "platform/debug_output.h"
#include "support/pixel_test_image.h"

namespace {

// Formats 1 to 4 take two bytes per pixel, 5 takes three, and 6 and 7 take four, so a loop over
// this list covers the three pixel sizes. PutConverted refuses the neighbours 0 and 8.
constexpr int kFormats[] = {1, 2, 3, 4, 5, 6, 7};

using pixtest::TestImage;

// An image whose lock can be made to fail or throw.
class FaultyImage : public TestImage {
public:
    using TestImage::TestImage;
    // Both faults strike before TestImage::Lock is reached, so the base class never sees the
    // attempt. failLock is tested first and wins if both flags are set.
    bool Lock() override {
        if (failLock) {
            return false;
        }
        if (throwOnLock) {
            throw std::runtime_error("Lock fault");
        }
        return TestImage::Lock();
    }
    // Models a lock that is refused by return value; operations are expected to return false and
    // print nothing.
    bool failLock = false;
    // Models a lock that throws; operations are expected to return false and send the exception's
    // text to the debug output.
    bool throwOnLock = false;
};

using Expect = std::function<std::uint32_t(int32_t x, int32_t y, std::uint32_t old)>;

// Pixels of `before` with `f` applied inside `area`.
std::vector<std::uint32_t> Expected(const std::vector<std::uint32_t>& before, int32_t width,
                                    const JnRect& area, const Expect& f) {
    // Starting from a copy means that a stray write outside the area shows up as a mismatch, not
    // only a wrong value inside it.
    std::vector<std::uint32_t> out = before;
    // The area is half-open and is not checked against the image, so the caller must pass one
    // already clipped. An empty rectangle runs no iteration and yields `before` unchanged, which
    // is how rows that draw nothing are expressed.
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            // Pixels are stored row by row: at width 10, pixel (3, 2) is element 23. The old value
            // comes from `before`, so no result can depend on one computed earlier.
            out[y * width + x] = f(x, y, before[y * width + x]);
        }
    }
    return out;
}

// Gives the edges in the order left, top, right, bottom, so that a failing dirty rectangle can be
// read in the test output.
std::string Name(const JnRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// ---------------------------------------------------------------------------
// Clipping.

TEST(PixelOpsClip, BlitClipsTheTargetAndRefusesRectanglesOutsideTheSource) {
    // Blit treats its two sides differently. A source rectangle that leaves the source makes the
    // call return false, while one that leaves the target is cut and still returns true, even when
    // nothing remains to draw.
    struct Row {
        int32_t x, y, sx, sy, w, h;
        // Expected return value; true together with an empty `drawn` means a call that succeeds
        // without writing.
        bool ok;
        JnRect drawn;  // target area written (empty: nothing)
    };
    // Source 8 x 6, target 10 x 8.
    const Row rows[] = {
        {1, 1, 0, 0, 8, 6, true, {1, 1, 9, 7}},       // inside both
        {0, 0, 1, 0, 8, 6, false, {}},                // one pixel past the source's right edge
        {0, 0, 0, 1, 8, 6, false, {}},                // past its bottom edge
        {0, 0, -1, 0, 4, 4, false, {}},               // left of the source
        {0, 0, 0, -1, 4, 4, false, {}},               // above it
        {-3, -2, 0, 0, 8, 6, true, {0, 0, 5, 4}},     // cut on the target's left and top
        {5, 4, 0, 0, 8, 6, true, {5, 4, 10, 8}},      // cut on its right and bottom
        {-8, 0, 0, 0, 8, 6, true, {}},                // wholly left of the target
        {10, 0, 0, 0, 8, 6, true, {}},                // wholly right of it
        {2, 2, 3, 1, 0, 5, true, {}},                 // nothing to copy
        {2, 2, 3, 1, 5, -1, true, {}},                // nothing to copy
        {INT32_MAX, 0, 0, 0, 8, 6, true, {}},         // far outside, no overflow
        {INT32_MIN, INT32_MIN, 0, 0, 8, 6, true, {}}  // far outside, no overflow
    };
    // New images are made for each row, so the dirty rectangle and lock counts belong to that one
    // call.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " from " << r.sx << "," << r.sy
                                        << " " << r.w << "x" << r.h);
        TestImage source(6, 8, 6, 3);
        TestImage target(6, 10, 8, 4);
        const auto before = target.Pixels();
        EXPECT_EQ(target.Blit(r.x, r.y, &source, r.sx, r.sy, r.w, r.h), r.ok);
        const auto want = Expected(before, 10, r.drawn, [&](int32_t x, int32_t y, std::uint32_t) {
            // The offset uses the unclipped position, because cutting the target must not shift
            // the picture. In the row at (-3, -2), target pixel (0, 0) shows source pixel (3, 2).
            return source.At(x - r.x + r.sx, y - r.y + r.sy);
        });
        EXPECT_EQ(target.Pixels(), want);
        // The dirty rectangle has to be the clipped area and not the one asked for; a refused or
        // empty call must leave it empty.
        EXPECT_EQ(target.GetDirtyRect(), r.drawn) << Name(target.GetDirtyRect());
        // The counts are checked for refused rows as well, so an early return may not leave either
        // image locked.
        EXPECT_EQ(target.GetLockCount(), 0);
        EXPECT_EQ(source.GetLockCount(), 0);
    }
}

// Unlike Blit, a real crossfade cuts a rectangle that leaves a source and does not refuse it. In
// the second row the first source loses two columns on the left and the second loses one row at
// the top, so drawing starts at (1 + 2, 1 + 1) = (3, 2) and 3 x 4 pixels remain.
TEST(PixelOpsClip, CrossfadeClipsAgainstBothSourcesThenTheTarget) {
    struct Row {
        int32_t x, y, fx, fy, sx, sy, w, h;
        JnRect drawn;
    };
    // First 6 x 5, second 7 x 4, target 8 x 8.
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0, 6, 4, {0, 0, 6, 4}},
        {1, 1, -2, 0, 0, -1, 5, 5, {3, 2, 6, 6}},  // cut by both sources' left/top
        {0, 0, 3, 0, 0, 2, 9, 9, {0, 0, 3, 2}},    // cut by both sources' right/bottom
        {-2, 6, 0, 0, 0, 0, 6, 4, {0, 6, 4, 8}},   // cut by the target
        {0, 0, 6, 0, 0, 0, 3, 3, {}},              // first has nothing there
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row at " << r.x << "," << r.y);
        TestImage first(7, 6, 5, 10);
        TestImage second(6, 7, 4, 11);
        TestImage target(7, 8, 8, 12);
        const auto before = target.Pixels();
        // The ratio 37 lies strictly between 0 and 128. At those two ends Crossfade acts as a Blit
        // and would refuse the rows whose source rectangle sticks out. The last row must also
        // return true although it draws nothing.
        ASSERT_TRUE(
            target.Crossfade(r.x, r.y, &first, r.fx, r.fy, &second, r.sx, r.sy, r.w, r.h, 37));
        // Both sources keep their unclipped offsets, so a cut forced by one of them moves the
        // other along. In the second row, target pixel (3, 2) blends first (0, 1) with second (2,
        // 0).
        const auto want = Expected(before, 8, r.drawn, [&](int32_t x, int32_t y, std::uint32_t) {
            return pixref::Blend(7, first.At(x - r.x + r.fx, y - r.y + r.fy),
                                 second.At(x - r.x + r.sx, y - r.y + r.sy), 37);
        });
        EXPECT_EQ(target.Pixels(), want);
        EXPECT_EQ(target.GetDirtyRect(), r.drawn) << Name(target.GetDirtyRect());
    }
}

TEST(PixelOpsClip, AddBlitClipsTheSourceThenTheTarget) {
    TestImage source(6, 5, 5, 20);
    TestImage target(6, 6, 6, 21);
    const auto before = target.Pixels();
    // Source (-1, 2, 4, 4) clips to (0, 2, 3, 3) at target (3, 1); the target
    // cuts one column on the right.
    ASSERT_TRUE(target.AddBlit(2, 1, &source, -1, 2, 4, 4));
    const JnRect drawn{3, 1, 6, 4};
    const auto want = Expected(before, 6, drawn, [&](int32_t x, int32_t y, std::uint32_t old) {
        // The offsets here are those left after clipping: target (3, 1) adds source (0, 2), and
        // target (5, 3) adds source (2, 4), which is in the source's last row.
        return pixref::Add(6, old, source.At(x - 3, y - 1 + 2));
    });
    EXPECT_EQ(target.Pixels(), want);
    EXPECT_EQ(target.GetDirtyRect(), drawn) << Name(target.GetDirtyRect());
}

// Both corners belong to the filled area, whereas JnRect excludes its right and bottom edges.
// Corners (3, 4) and (1, 2) are put in order and fill columns 1 to 3 and rows 2 to 4, giving {1,
// 2, 4, 5}.
TEST(PixelOpsClip, FillRectTakesCornersInAnyOrderAndRecordsNothing) {
    struct Row {
        int32_t x1, y1, x2, y2;
        JnRect filled;
    };
    // The rows cover ordered and swapped corners, cuts at each side, and rectangles that miss the
    // 8 x 8 image. A miss still returns true.
    const Row rows[] = {
        {1, 2, 3, 4, {1, 2, 4, 5}},
        {3, 4, 1, 2, {1, 2, 4, 5}},
        {-5, -5, 0, 0, {0, 0, 1, 1}},
        {6, 6, 100, 100, {6, 6, 8, 8}},
        {-100000, 3, 100000, 3, {0, 3, 8, 4}},
        {8, 0, 9, 9, {}},
        {-3, -3, -1, -1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Name(r.filled));
        for (int format : kFormats) {
            TestImage image(format, 8, 8, 5);
            const auto before = image.Pixels();
            ASSERT_TRUE(image.FillRect(r.x1, r.y1, r.x2, r.y2, 0x89ABCDEF));
            // The fill value is cut to the pixel size: two bytes keep 0xCDEF and three keep
            // 0xABCDEF. Four bytes need their own branch because shifting a 32-bit one by 32 is
            // undefined in C++.
            const std::uint32_t value =
                image.GetBytesPerPixel() == 4
                    ? 0x89ABCDEF
                    : 0x89ABCDEF & ((1u << 8 * image.GetBytesPerPixel()) - 1);
            EXPECT_EQ(image.Pixels(),
                      Expected(before, 8, r.filled, [&](auto, auto, auto) { return value; }));
            // FillRect leaves dirty tracking alone, so a caller that needs the area reported has
            // to do that itself.
            EXPECT_EQ(image.GetDirtyRect(), JnRect{});
        }
    }
}

// ---------------------------------------------------------------------------
// Reading, clearing.

TEST(PixelOpsRead, GetPixelCopyToBufferAndClear) {
    // The width of 1300 is chosen to exceed the 1280 pixels that CopyToBuffer writes at most.
    TestImage image(5, 1300, 3, 7);
    image.Set(4, 1, 0x123456);
    EXPECT_EQ(image.GetPixel(4, 1), 0x123456u);
    // A position outside the image reads as 0, which cannot be told apart from a pixel that holds
    // 0. Column 1300 and row 3 are the first ones past the end.
    EXPECT_EQ(image.GetPixel(-1, 0), 0u);
    EXPECT_EQ(image.GetPixel(0, 3), 0u);
    EXPECT_EQ(image.GetPixel(1300, 0), 0u);

    // The 0xEE filler marks bytes that were not written, so the 20 pixels past the copy limit must
    // still read 0xEEEEEE.
    std::vector<std::uint8_t> buffer(1300 * 3, 0xEE);
    ASSERT_TRUE(image.CopyToBuffer(1, buffer.data()));
    for (int x = 0; x < 1300; ++x) {
        const std::uint32_t got = pixref::ReadPixel(buffer.data() + 3 * x, 3);
        ASSERT_EQ(got, x < 1280 ? image.At(x, 1) : 0xEEEEEEu) << x;  // at most 1280 pixels
    }
    std::vector<std::uint8_t> untouched(buffer.size(), 0xEE);
    std::vector<std::uint8_t> outside = untouched;
    // A row outside the image, such as 3 in an image of height 3, counts as success but writes
    // nothing, so the return value does not tell the caller whether the buffer was filled.
    EXPECT_TRUE(image.CopyToBuffer(3, outside.data()));
    EXPECT_TRUE(image.CopyToBuffer(-1, outside.data()));
    EXPECT_EQ(outside, untouched);

    ASSERT_TRUE(image.Clear());
    for (std::uint32_t v : image.Pixels()) {
        ASSERT_EQ(v, 0u);
    }
    // Clear reports the entire image as dirty, in contrast to FillRect.
    EXPECT_EQ(image.GetDirtyRect(), (JnRect{0, 0, 1300, 3}));
}

TEST(PixelOpsRead, OperationsOnImagesNotCreatedFail) {
    // Neither a size nor storage has been set up here, so the operations must notice this before
    // touching pixels.
    JnImage none;
    TestImage image(6, 4, 4);
    // The row buffer is valid and large enough, which leaves the image as the reason for each
    // failure below.
    std::uint32_t row[4] = {};
    EXPECT_FALSE(none.FillRect(0, 0, 1, 1, 0));
    EXPECT_FALSE(none.Clear());
    EXPECT_EQ(none.GetPixel(0, 0), 0u);
    EXPECT_FALSE(none.CopyToBuffer(0, row));
    EXPECT_FALSE(none.PutPixels(0, 0, 1, 1, row, 4, false, 0));
    EXPECT_FALSE(none.PutPixelsDirty(0, 0, 1, 1, row));
    EXPECT_FALSE(none.PutConverted(0, 0, 1, 1, row, 6, 4));
    EXPECT_FALSE(none.Blit(0, 0, &image, 0, 0, 1, 1));
    // The check has to cover the source as well as the target, and a null source must be refused
    // before it is used.
    EXPECT_FALSE(image.Blit(0, 0, &none, 0, 0, 1, 1));
    EXPECT_FALSE(image.Blit(0, 0, nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(image.BlitColorKey(0, 0, &none, 0, 0, 1, 1, 0));
    EXPECT_FALSE(image.CopyFromSurface(&none, 0, 0, 1, 1));
    // Only the second source is missing here; the first is valid, so both have to be checked.
    EXPECT_FALSE(image.Crossfade(0, 0, &image, 0, 0, &none, 0, 0, 1, 1, 5));
    EXPECT_FALSE(image.BlendBlit(0, 0, &none, 0, 0, 1, 1, 5));
    EXPECT_FALSE(image.AddBlit(0, 0, &none, 0, 0, 1, 1));
}

// ---------------------------------------------------------------------------
// Format rules.

TEST(PixelOpsFormats, BlitNeedsBlitCompatibleFormats) {
    struct Row {
        int32_t from, to;
        bool ok;
    };
    // Formats 2 and 3 mix in both directions, and so do 6 and 7. Equal pixel size is not enough: 4
    // to 3 is refused although both are 16-bit.
    const Row rows[] = {{3, 2, true},  {2, 3, true},  {7, 6, true},  {6, 7, true}, {1, 1, true},
                        {5, 6, false}, {1, 2, false}, {4, 3, false}, {6, 5, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.from << " to " << r.to);
        TestImage source(r.from, 4, 4, 1);
        TestImage target(r.to, 4, 4, 2);
        const auto before = target.Pixels();
        EXPECT_EQ(target.Blit(0, 0, &source, 0, 0, 4, 4), r.ok);
        // An accepted blit copies the raw pixel values without converting them, even between two
        // different formats, and a refused one leaves the target untouched.
        EXPECT_EQ(target.Pixels(), r.ok ? source.Pixels() : before);
        // AddBlit and Crossfade follow the same compatibility rule. They run after the pixel
        // comparison because they change the target.
        EXPECT_EQ(target.AddBlit(0, 0, &source, 0, 0, 4, 4), r.ok);
        EXPECT_EQ(target.Crossfade(0, 0, &source, 0, 0, &source, 0, 0, 4, 4, 9), r.ok);
    }
}

TEST(PixelOpsFormats, PutConvertedAcceptsSourceFormatsOneToSevenOnly) {
    TestImage target(6, 4, 4, 3);
    const auto before = target.Pixels();
    // The 64 bytes hold four rows of 16 bytes, matching the pitch passed below, so the format
    // number is the only thing wrong with these calls.
    std::vector<std::uint8_t> rows(64, 0x55);
    // The values 0 and 8 sit just outside the accepted range; the others are further out, down to
    // the smallest integer.
    for (int32_t bad : {0, -1, -100, 8, 9, INT32_MIN}) {
        EXPECT_FALSE(target.PutConverted(0, 0, 4, 4, rows.data(), bad, 16)) << bad;
    }
    EXPECT_EQ(target.Pixels(), before);
}

TEST(PixelOpsFormats, PutConvertedFollowsTheConversionRoutes) {
    for (int from : kFormats) {
        for (int to : kFormats) {
            SCOPED_TRACE(testing::Message() << from << " to " << to);
            TestImage source(from, 9, 3, 40 + from);
            TestImage target(to, 9, 3, 50 + to);
            // Size, format and pitch describe raw memory here, and the source's own pitch is
            // passed so that any padding between its rows is skipped.
            ASSERT_TRUE(target.PutConverted(0, 0, 9, 3, source.GetBits(), from, source.GetPitch()));
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 9; ++x) {
                    const std::uint32_t p = source.At(x, y);
                    std::uint32_t want;
                    if (from == to) {
                        // Equal formats carry the pixel bits over unchanged, including the fourth
                        // byte.
                        want = p;
                    } else if (to == 5 || to >= 6) {
                        want = pixref::Convert(from, to, p);
                    } else {  // 16-bit targets go through R8G8B8
                        // The reference has to take the same two steps as the operation, since
                        // passing through R8G8B8 may round differently from a direct conversion.
                        // From 4 to 1, for example, it computes 4 to 5 and then 5 to 1.
                        want = pixref::Convert(5, to, pixref::Convert(from, 5, p));
                    }
                    ASSERT_EQ(target.At(x, y), want) << x << "," << y;
                }
            }
            // Like FillRect, PutConverted does not record what it wrote.
            EXPECT_EQ(target.GetDirtyRect(), JnRect{});
        }
    }
}

TEST(PixelOpsFormats, FourthByteOfEachOperation) {
    // Crossfade blends it, AddBlit adds it, Blit and 4-to-4 conversion carry
    // it, conversion from R8G8B8 writes 0.
    TestImage a(7, 1, 1), b(7, 1, 1), t(7, 1, 1);
    a.Set(0, 0, 0x10203040);
    b.Set(0, 0, 0xF0203040);
    // A ratio of 32 out of 128 is a quarter of the way from the first image to the second. The
    // lower three bytes are equal in both, so only the top byte moves.
    ASSERT_TRUE(t.Crossfade(0, 0, &a, 0, 0, &b, 0, 0, 1, 1, 32));
    EXPECT_EQ(t.At(0, 0), 0x48203040u);  // 0x10 + (0xF0 - 0x10) / 4
    t.Set(0, 0, 0x80010203);
    ASSERT_TRUE(t.AddBlit(0, 0, &b, 0, 0, 1, 1));
    // Bytes add separately and stop at 0xFF: 0x80 + 0xF0 saturates, while 0x01 + 0x20, 0x02 + 0x30
    // and 0x03 + 0x40 give 0x21, 0x32 and 0x43 with no carry between them.
    EXPECT_EQ(t.At(0, 0), 0xFF213243u);
    TestImage x(6, 1, 1);
    ASSERT_TRUE(x.Blit(0, 0, &b, 0, 0, 1, 1));
    EXPECT_EQ(x.At(0, 0), 0xF0203040u);
    ASSERT_TRUE(t.PutConverted(0, 0, 1, 1, x.GetBits(), 6, 4));
    EXPECT_EQ(t.At(0, 0), 0xF0203040u);
    const std::uint8_t rgb[3] = {1, 2, 3};
    ASSERT_TRUE(t.PutConverted(0, 0, 1, 1, rgb, 5, 3));
    // The first byte in memory is the lowest one of the value. The target held 0xF0 in its top
    // byte before, so the 0 shows that the conversion writes that byte and does not keep the old
    // one.
    EXPECT_EQ(t.At(0, 0), 0x00030201u);
}

// ---------------------------------------------------------------------------
// Copies.

TEST(PixelOpsCopy, ColorKeyOnFourBytesComparesAllThirtyTwoBits) {
    // The key's alpha is dropped while the source pixel's alpha is not, so only pixels whose
    // fourth byte is 0 can match a key on a 4-byte format.
    TestImage source(7, 4, 1), target(7, 4, 1);
    source.Set(0, 0, 0x00112233);  // the key with alpha 0: skipped
    source.Set(1, 0, 0xFF112233);  // the key's colour with alpha: copied
    source.Set(2, 0, 0x00112234);
    source.Set(3, 0, 0x00112233);
    for (int x = 0; x < 4; ++x) {
        target.Set(x, 0, 0xAAAAAAAA);
    }
    ASSERT_TRUE(target.BlitColorKey(0, 0, &source, 0, 0, 4, 1, 0xFF112233));  // alpha ignored
    EXPECT_EQ(target.Pixels(),
              (std::vector<std::uint32_t>{0xAAAAAAAA, 0xFF112233, 0x00112234, 0xAAAAAAAA}));
    // The dirty area is the whole clipped rectangle, even though the pixels at both ends were
    // skipped.
    EXPECT_EQ(target.GetDirtyRect(), (JnRect{0, 0, 4, 1}));
}

TEST(PixelOpsCopy, ColorKeyIsConvertedToTheTargetFormat) {
    for (int format : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(format);
        TestImage source(format, 20, 2, 8), target(format, 20, 2, 9);
        const std::uint32_t argb = 0x80C08040;
        // The caller passes the key as ARGB, and the comparison happens on the value converted to
        // the image's format. The test plants that converted value so that matches are certain.
        const std::uint32_t key = ConvertColorToFormat(argb, format);
        // Keys go into row 1 only, at columns 0, 3 and so on up to 18; row 0 keeps its generated
        // pixels.
        for (int x = 0; x < 20; x += 3) {
            source.Set(x, 1, key);
        }
        const auto before = target.Pixels();
        ASSERT_TRUE(target.BlitColorKey(0, 0, &source, 0, 0, 20, 2, argb));
        EXPECT_EQ(target.Pixels(),
                  Expected(before, 20, {0, 0, 20, 2}, [&](int32_t x, int32_t y, std::uint32_t old) {
                      // Comparing by value also covers generated pixels that happen to equal the
                      // key, which is possible with few bits per pixel.
                      return source.At(x, y) == key ? old : source.At(x, y);
                  }));
    }
}

TEST(PixelOpsCopy, PutPixelsWithPitchKeyAndMirror) {
    for (int format : kFormats) {
        SCOPED_TRACE(format);
        const int bytes = pixref::LayoutOf(format).bytes;
        // 7 x 3 source rows with 5 bytes of padding each.
        const int pitch = 7 * bytes + 5;
        std::vector<std::uint8_t> rows(pitch * 3);
        std::mt19937 gen(format);
        for (auto& b : rows) {
            b = static_cast<std::uint8_t>(gen());
        }
        auto src = [&](int i, int r) {
            return pixref::ReadPixel(&rows[r * pitch + i * bytes], bytes);
        };
        // Column 3 is the middle of seven and stays in place when mirrored. Row 1 lands on target
        // row 0, and the column falls at 1, 3 or 7 for the three positions, so one keyed pixel
        // stays visible in each case. This key is a raw pixel value, not an ARGB colour.
        const std::uint32_t key = src(3, 1);

        for (bool mirror : {false, true}) {
            for (bool useKey : {false, true}) {
                for (int32_t x : {-2, 0, 4}) {  // cut on the left, none, cut on the right (width 9)
                    SCOPED_TRACE(testing::Message()
                                 << "mirror " << mirror << " key " << useKey << " x " << x);
                    TestImage target(format, 9, 4, 60);
                    target.SetMirror(mirror);
                    const auto before = target.Pixels();
                    ASSERT_TRUE(target.PutPixels(x, -1, 7, 3, rows.data(), pitch, useKey, key));
                    // Starting at row -1 drops the first source row, which leaves target rows 0
                    // and 1.
                    const JnRect area{std::max(x, 0), 0, std::min(x + 7, 9), 2};
                    EXPECT_EQ(
                        target.Pixels(),
                        Expected(before, 9, area, [&](int32_t tx, int32_t ty, std::uint32_t old) {
                            // Mirroring flips the full seven columns before the target cuts them.
                            // At x = -2, target column 0 shows source column 4 when mirrored and
                            // column 2 when not.
                            const int i = mirror ? 6 - (tx - x) : tx - x;
                            const std::uint32_t v = src(i, ty + 1);
                            return useKey && v == key ? old : v;
                        }));
                    // PutPixels leaves the dirty area empty; PutPixelsDirty is the variant that
                    // records it.
                    EXPECT_EQ(target.GetDirtyRect(), JnRect{});
                }
            }
        }
    }
}

TEST(PixelOpsCopy, PutPixelsDirtyRecordsTheClippedArea) {
    TestImage target(1, 8, 8, 2);
    // PutPixelsDirty takes no pitch, so its rows are packed: four 2-byte pixels make 8 bytes per
    // row and 32 in total.
    std::vector<std::uint8_t> rows(4 * 4 * 2, 0x11);
    ASSERT_TRUE(target.PutPixelsDirty(6, -1, 4, 4, rows.data()));
    // Columns 6 to 9 are cut at the width of 8, and rows -1 to 2 lose the first one.
    EXPECT_EQ(target.GetDirtyRect(), (JnRect{6, 0, 8, 3}));
    EXPECT_EQ(target.At(7, 2), 0x1111u);
    // Null pixel data is refused even though the rectangle itself would fit.
    EXPECT_EQ(target.PutPixelsDirty(0, 0, 1, 1, nullptr), false);
}

TEST(PixelOpsCopy, CopyFromSurfaceDropsWhatLiesOutsideTheSurface) {
    // A memory image stands in for the device surface.
    TestImage surface(7, 10, 6, 30);
    for (int format : {1, 5, 6}) {
        SCOPED_TRACE(format);
        TestImage target(format, 8, 8, 31);
        const auto before = target.Pixels();
        // (-2, 3, 6, 5): columns -2, -1 and rows 6 lie outside the surface;
        // the rest lands at (2, 0) .. (5, 2), keeping its place.
        ASSERT_TRUE(target.CopyFromSurface(&surface, -2, 3, 6, 5));
        const JnRect drawn{2, 0, 6, 3};
        EXPECT_EQ(target.Pixels(), Expected(before, 8, drawn, [&](int32_t x, int32_t y, auto) {
                      // Target (2, 0) shows surface (0, 3), and the last drawn pixel (5, 2) shows
                      // surface (3, 5).
                      const std::uint32_t p = surface.At(x - 2, y + 3);
                      // Format 1 is a 16-bit target and is converted by way of format 5, the route
                      // PutConverted takes too; 5 and 6 are converted directly.
                      return format == 1 ? pixref::Convert(5, 1, pixref::Convert(7, 5, p))
                                         : pixref::Convert(7, format, p);
                  }));
        EXPECT_EQ(target.GetDirtyRect(), drawn) << Name(target.GetDirtyRect());
        EXPECT_EQ(surface.GetLockCount(), 0);
    }
}

// ---------------------------------------------------------------------------
// Blends.

TEST(PixelOpsBlend, CrossfadeRatiosZeroAndOneTwentyEightAreBlits) {
    TestImage first(6, 5, 5, 1), second(6, 5, 5, 2);
    // The three targets share a seed and so start out identical, with contents that differ from
    // both sources.
    TestImage t0(6, 5, 5, 3), t128(6, 5, 5, 3), t129(6, 5, 5, 3);
    ASSERT_TRUE(t0.Crossfade(0, 0, &first, 0, 0, &second, 0, 0, 5, 5, 0));
    EXPECT_EQ(t0.Pixels(), first.Pixels());
    ASSERT_TRUE(t128.Crossfade(0, 0, &first, 0, 0, &second, 0, 0, 5, 5, 128));
    EXPECT_EQ(t128.Pixels(), second.Pixels());
    const auto before = t129.Pixels();
    // A ratio above 128 is an error, not clamped, and must be refused before a pixel changes.
    EXPECT_FALSE(t129.Crossfade(0, 0, &first, 0, 0, &second, 0, 0, 5, 5, 129));
    EXPECT_EQ(t129.Pixels(), before);
    // As Blits they refuse a source rectangle outside the source.
    EXPECT_FALSE(t0.Crossfade(0, 0, &first, 1, 0, &second, 0, 0, 5, 5, 0));
    EXPECT_FALSE(t0.Crossfade(0, 0, &first, 0, 0, &second, 1, 0, 5, 5, 128));
    EXPECT_FALSE(t0.BlendBlit(0, 0, &second, 0, 0, 5, 5, 129));
}

TEST(PixelOpsBlend, CrossfadeBlendBlitAndAddBlitMatchTheRulesForEveryFormatAndKernelSet) {
    for (int format : kFormats) {
        for (bool mmx : {false, true}) {
            // The ratios run from 1 to 127, the outermost values that still blend; 0 and 128 act
            // as copies and have their own test.
            for (int k : {1, 37, 64, 100, 127}) {
                SCOPED_TRACE(testing::Message()
                             << "format " << format << " mmx " << mmx << " k " << k);
                // The odd width of 37 leaves pixels over at the end of a row for a kernel that
                // handles several at a time. The same reference values apply with the flag on or
                // off, so both kernel sets have to agree to the bit.
                TestImage first(format, 37, 5, 1, mmx), second(format, 37, 5, 2, mmx);
                TestImage target(format, 37, 5, 3, mmx);
                ASSERT_TRUE(target.Crossfade(0, 0, &first, 0, 0, &second, 0, 0, 37, 5, k));
                // The area covers the whole image, so starting from the first source hands its
                // pixels to the lambda as `a`, and the target's previous contents must not matter.
                EXPECT_EQ(target.Pixels(),
                          Expected(first.Pixels(), 37, {0, 0, 37, 5}, [&](auto x, auto y, auto a) {
                              return pixref::Blend(format, a, second.At(x, y), k);
                          }));
                // The target now holds the crossfade result, which becomes the old value for
                // BlendBlit. There the target plays the part of the first source, and the blit
                // source gets weight k.
                const auto before = target.Pixels();
                ASSERT_TRUE(target.BlendBlit(0, 0, &second, 0, 0, 37, 5, k));
                EXPECT_EQ(target.Pixels(),
                          Expected(before, 37, {0, 0, 37, 5}, [&](auto x, auto y, auto old) {
                              return pixref::Blend(format, old, second.At(x, y), k);
                          }));
            }
            TestImage source(format, 37, 5, 4, mmx), target(format, 37, 5, 5, mmx);
            const auto before = target.Pixels();
            ASSERT_TRUE(target.AddBlit(0, 0, &source, 0, 0, 37, 5));
            EXPECT_EQ(target.Pixels(),
                      Expected(before, 37, {0, 0, 37, 5}, [&](auto x, auto y, auto old) {
                          return pixref::Add(format, old, source.At(x, y));
                      }));
        }
    }
}

TEST(PixelOpsBlend, AddingWhiteGivesWhiteAndAddingBlackChangesNothing) {
    for (int format : kFormats) {
        SCOPED_TRACE(format);
        const int bytes = pixref::LayoutOf(format).bytes;
        // White has every bit of the pixel set, the fourth byte included. The 4-byte case is
        // separate because a shift by 32 would be undefined.
        const std::uint32_t white = bytes == 4 ? 0xFFFFFFFFu : (1u << 8 * bytes) - 1;
        TestImage blank(format, 6, 3), target(format, 6, 3, 9);
        // The corners are inclusive, so (5, 2) reaches the last pixel of the 6 x 3 image.
        ASSERT_TRUE(blank.FillRect(0, 0, 5, 2, 0));
        const auto before = target.Pixels();
        ASSERT_TRUE(target.AddBlit(0, 0, &blank, 0, 0, 6, 3));
        EXPECT_EQ(target.Pixels(), before);
        ASSERT_TRUE(blank.FillRect(0, 0, 5, 2, white));
        // Adding full channels to arbitrary ones must stop at the maximum; a sum that wrapped
        // around would not come out white.
        ASSERT_TRUE(target.AddBlit(0, 0, &blank, 0, 0, 6, 3));
        for (std::uint32_t v : target.Pixels()) {
            ASSERT_EQ(v, white);
        }
    }
}

TEST(PixelOpsBlend, BlendBlitAtFullOpacityIsABlit) {
    // Formats 2 and 3 are compatible, so the copy at ratio 128 has to work between different
    // formats as well.
    TestImage source(2, 4, 4, 1), target(3, 4, 4, 2);
    ASSERT_TRUE(target.BlendBlit(0, 0, &source, 0, 0, 4, 4, 128));
    EXPECT_EQ(target.Pixels(), source.Pixels());
}

// ---------------------------------------------------------------------------
// Self-blits: the result is that of reading the whole source first.

TEST(PixelOpsSelf, OverlappingSelfOperationsReadTheSourceBeforeWriting) {
    struct Shift {
        int32_t dx, dy;
    };
    // The shifts include no movement, single steps along each axis and diagonal moves, so the
    // target overlaps the source from different sides and no single copying order suits them all.
    const Shift shifts[] = {{0, 0}, {1, 0},   {-1, 0}, {0, 1}, {0, -1},
                            {3, 2}, {-3, -2}, {5, -1}, {-2, 3}};
    for (int format : {1, 5, 6}) {
        for (Shift s : shifts) {
            SCOPED_TRACE(testing::Message()
                         << "format " << format << " shift " << s.dx << "," << s.dy);
            // The largest shifts keep the target within columns 1 to 28 and rows 1 to 14 of the 30
            // x 16 image, so clipping plays no part and a mismatch points to the order of reads
            // and writes.
            const JnRect area{4 + s.dx, 3 + s.dy, 4 + s.dx + 20, 3 + s.dy + 9};
            {  // Blit, plain and mirrored, and BlitColorKey
                // Kind 0 is a plain blit, 1 a mirrored one and 2 a keyed one.
                for (int kind = 0; kind < 3; ++kind) {
                    TestImage image(format, 30, 16, 7);
                    image.SetMirror(kind == 1);
                    // The same seed gives the same pixels, so this second image keeps the original
                    // source readable after the operation has overwritten parts of `image`.
                    TestImage copy(format, 30, 16, 7);
                    // Some source pixels carry the key (alpha 0 on 4 bytes).
                    const std::uint32_t argb = 0x00406080;
                    const std::uint32_t k = ConvertColorToFormat(argb, format);
                    // Row 5 lies inside the source rows 3 to 11, and columns 4, 8, 12, 16 and 20
                    // fall inside the source rectangle. Both images get the keys so that they stay
                    // equal.
                    for (int32_t x = 0; x < 30; x += 4) {
                        image.Set(x, 5, k);
                        copy.Set(x, 5, k);
                    }
                    const auto before = image.Pixels();
                    const bool ok = kind == 2 ? image.BlitColorKey(4 + s.dx, 3 + s.dy, &image, 4, 3,
                                                                   20, 9, argb)
                                              : image.Blit(4 + s.dx, 3 + s.dy, &image, 4, 3, 20, 9);
                    ASSERT_TRUE(ok);
                    EXPECT_EQ(image.Pixels(),
                              Expected(before, 30, area,
                                       [&](auto x, auto y, auto old) {
                                           // When mirrored, the first target column takes the last
                                           // of the 20 source columns, which has index 19.
                                           const int i =
                                               kind == 1 ? 19 - (x - area.left) : x - area.left;
                                           const std::uint32_t v = copy.At(4 + i, 3 + y - area.top);
                                           return kind == 2 && v == k ? old : v;
                                       }))
                        << "kind " << kind;
                }
            }
            {  // BlendBlit and AddBlit from itself
                TestImage image(format, 30, 16, 8);
                const TestImage copy(format, 30, 16, 8);
                const auto before = image.Pixels();
                ASSERT_TRUE(image.BlendBlit(4 + s.dx, 3 + s.dy, &image, 4, 3, 20, 9, 45));
                // Both inputs must be values from before the call: `old` comes from the snapshot
                // and the other from the untouched copy. An operation that read pixels it had
                // already blended would differ here.
                EXPECT_EQ(image.Pixels(), Expected(before, 30, area, [&](auto x, auto y, auto old) {
                              return pixref::Blend(
                                  format, old, copy.At(4 + x - area.left, 3 + y - area.top), 45);
                          }));
                // It uses the same seed as `image`, so `before` and `copy` also describe this
                // image before its own operation.
                TestImage added(format, 30, 16, 8);
                ASSERT_TRUE(added.AddBlit(4 + s.dx, 3 + s.dy, &added, 4, 3, 20, 9));
                EXPECT_EQ(added.Pixels(), Expected(before, 30, area, [&](auto x, auto y, auto old) {
                              return pixref::Add(format, old,
                                                 copy.At(4 + x - area.left, 3 + y - area.top));
                          }));
            }
        }
    }
}

TEST(PixelOpsSelf, WholeRowSelfBlitsMoveTheBlock) {
    for (int32_t dy : {-3, -1, 1, 3}) {
        SCOPED_TRACE(dy);
        TestImage image(6, 16, 12, 4);
        const TestImage copy(6, 16, 12, 4);
        const auto before = image.Pixels();
        // The starting row is picked so that nine rows fit in the height of 12 before and after
        // the move: upward moves start at row 3, downward ones at row 0. With dy = 3 the target
        // rows are 3 to 11.
        const int32_t sy = dy < 0 ? 3 : 0;
        ASSERT_TRUE(image.Blit(0, sy + dy, &image, 0, sy, 16, 9));
        const JnRect area{0, sy + dy, 16, sy + dy + 9};
        EXPECT_EQ(image.Pixels(), Expected(before, 16, area, [&](auto x, auto y, auto) {
                      return copy.At(x, y - dy);
                  }));
    }
}

// Bottom-up DIB images step through memory with a negative pitch (and, for
// 3-byte pixels, padded rows): self-blits still read before they write, and
// copies between the two row orders keep every pixel in place.
TEST(PixelOpsSelf, BottomUpImagesWithNegativePitch) {
    // Fills through RowAt, so rows are addressed from the top whatever the sign of the pitch. Only
    // pixel bytes are written, not padding.
    auto randomize = [](JnBaseImage& image, std::uint32_t seed) {
        std::mt19937 gen(seed);
        for (int32_t y = 0; y < image.GetHeight(); ++y) {
            for (int32_t x = 0; x < image.GetWidth() * image.GetBytesPerPixel(); ++x) {
                image.RowAt(y)[x] = static_cast<std::uint8_t>(gen());
            }
        }
    };
    auto at = [](const JnBaseImage& image, int32_t x, int32_t y) {
        return pixref::ReadPixel(image.RowAt(y) + x * image.GetBytesPerPixel(),
                                 image.GetBytesPerPixel());
    };
    // Lists the pixels row by row from the top, the order Expected indexes, so images with
    // opposite row order in memory can be compared directly.
    auto pixels = [&](const JnBaseImage& image) {
        std::vector<std::uint32_t> out;
        for (int32_t y = 0; y < image.GetHeight(); ++y) {
            for (int32_t x = 0; x < image.GetWidth(); ++x) {
                out.push_back(at(image, x, y));
            }
        }
        return out;
    };
    for (int format : {5, 6}) {
        // DIB rows are padded to a multiple of four bytes: 15 three-byte pixels take 45 bytes and
        // get 3 more, while 16 take 48 and need none.
        for (int32_t width : {15, 16}) {  // 16 x 4 bytes: whole rows without padding
            for (int32_t dy : {-2, 0, 2}) {
                for (int32_t dx : {-1, 0, 1}) {
                    for (int kind = 0; kind < 4; ++kind) {  // blit, mirrored, keyed, blend
                        SCOPED_TRACE(testing::Message()
                                     << "format " << format << " width " << width << " shift " << dx
                                     << "," << dy << " kind " << kind);
                        JnDibImage image;
                        image.SetFormat(format);
                        ASSERT_TRUE(image.SetSize(width, 10));
                        ASSERT_TRUE(image.Create());
                        // Makes sure that the case really runs with a negative pitch; without it
                        // the test could pass while covering top-down images only.
                        ASSERT_LT(image.GetPitch(), 0);
                        randomize(image, 5);
                        image.SetMirror(kind == 1);
                        const auto before = pixels(image);
                        // The source spans columns 1 to width - 2 and rows 2 to 7. Shifts of one
                        // column and two rows still fit, so the target reaches the image's edges
                        // without being cut.
                        const int32_t w = width - 2, h = 6;
                        const int32_t sx = 1, sy = 2;
                        const std::uint32_t keyColour = 0x00102030;
                        const std::uint32_t key = ConvertColorToFormat(keyColour, format);
                        bool ok = false;
                        if (kind == 2) {
                            ok = image.BlitColorKey(sx + dx, sy + dy, &image, sx, sy, w, h,
                                                    keyColour);
                        } else if (kind == 3) {
                            ok = image.BlendBlit(sx + dx, sy + dy, &image, sx, sy, w, h, 77);
                        } else {
                            ok = image.Blit(sx + dx, sy + dy, &image, sx, sy, w, h);
                        }
                        ASSERT_TRUE(ok);
                        const JnRect area{std::max(sx + dx, 0), sy + dy,
                                          std::min(sx + dx + w, width), sy + dy + h};
                        const auto want = Expected(
                            before, width, area, [&](int32_t x, int32_t y, std::uint32_t old) {
                                const int32_t i = kind == 1 ? w - 1 - (x - sx - dx) : x - sx - dx;
                                // The source pixel is found in the snapshot: undoing dy gives its
                                // row, and `sx + i` its column, so the expected value cannot be
                                // affected by what the call has overwritten.
                                const std::uint32_t v = before[(y - dy) * width + sx + i];
                                if (kind == 2 && v == key) {
                                    return old;
                                }
                                return kind == 3 ? pixref::Blend(format, old, v, 77) : v;
                            });
                        EXPECT_EQ(pixels(image), want);
                    }
                }
            }
            // Between a bottom-up and a top-down image.
            JnDibImage dib;
            dib.SetFormat(format);
            ASSERT_TRUE(dib.SetSize(width, 10));
            ASSERT_TRUE(dib.Create());
            randomize(dib, 9);
            TestImage memory(format, width, 10, 10);
            ASSERT_TRUE(memory.Blit(0, 0, &dib, 0, 0, width, 10));
            EXPECT_EQ(memory.Pixels(), pixels(dib));
            // New contents make the copy back a real one; without them the two images would
            // already be equal and the check would prove nothing.
            randomize(memory, 11);
            ASSERT_TRUE(dib.Blit(0, 0, &memory, 0, 0, width, 10));
            EXPECT_EQ(memory.Pixels(), pixels(dib));
        }
    }
}

// The kernels keep no state: two threads blending with different ratios at
// once (the loading thread and the game thread) both get their own results.
TEST(PixelOpsThreads, ConcurrentBlendsWithDifferentRatiosAreIndependent) {
    // The two threads share no images, and their formats and ratios differ, so a ratio or other
    // state kept between calls would show up as wrong pixels in one of them.
    TestImage a1(6, 64, 32, 1), b1(6, 64, 32, 2), a2(1, 64, 32, 3), b2(1, 64, 32, 4);
    TestImage t1(6, 64, 32), t2(1, 64, 32);
    auto want = [](const TestImage& a, const TestImage& b, int format, int k) {
        return Expected(a.Pixels(), 64, {0, 0, 64, 32}, [&](auto x, auto y, auto old) {
            return pixref::Blend(format, old, b.At(x, y), k);
        });
    };
    // The expected images are computed before the second thread starts, so the threads only read
    // them.
    const auto want1 = want(a1, b1, 6, 21);
    const auto want2 = want(a2, b2, 1, 99);
    // Each flag is written by one thread only. The main thread reads ok2 after the join, which
    // makes a plain bool sufficient.
    bool ok1 = true, ok2 = true;
    std::thread other([&] {
        for (int i = 0; i < 200 && ok2; ++i) {
            // Every round compares the full result, and the loop ends at the first wrong one, so a
            // brief disturbance is not hidden by a later good round.
            ok2 = t2.Crossfade(0, 0, &a2, 0, 0, &b2, 0, 0, 64, 32, 99) && t2.Pixels() == want2;
        }
    });
    for (int i = 0; i < 200 && ok1; ++i) {
        ok1 = t1.Crossfade(0, 0, &a1, 0, 0, &b1, 0, 0, 64, 32, 21) && t1.Pixels() == want1;
    }
    // Joining has to come before ok2 is read and before the images captured by reference go out of
    // scope.
    other.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

// ---------------------------------------------------------------------------
// The failure frame.

struct Thrower {
    // The thrown text is what the test expects to find in the debug output.
    void OnFlush(JnBaseImage*) { throw std::runtime_error("Dirty fault"); }
};

TEST(PixelOpsFrame, AnExceptionReturnsFalseReportsItsTextAndLeavesNothingLocked) {
    TestImage source(6, 4, 4, 1);
    TestImage target(6, 4, 4, 2);
    target.SetDirtyMode(1);  // flush at once, into the throwing callback
    Thrower thrower;
    auto cb = MakeCallback(&thrower, &Thrower::OnFlush);
    target.SetDirtyCallback(&cb);

    struct Op {
        const char* name;
        std::function<bool()> run;
    };
    // These are operations that record a dirty area and so reach the callback. FillRect, PutPixels
    // and PutConverted are absent because they record none.
    const Op ops[] = {
        {"Blit", [&] { return target.Blit(0, 0, &source, 0, 0, 4, 4); }},
        {"BlitColorKey", [&] { return target.BlitColorKey(0, 0, &source, 0, 0, 4, 4, 1); }},
        {"Crossfade",
         [&] { return target.Crossfade(0, 0, &source, 0, 0, &target, 0, 0, 4, 4, 9); }},
        {"BlendBlit", [&] { return target.BlendBlit(0, 0, &source, 0, 0, 4, 4, 70); }},
        {"AddBlit", [&] { return target.AddBlit(0, 0, &source, 0, 0, 4, 4); }},
        {"Clear", [&] { return target.Clear(); }},
        {"PutPixelsDirty", [&] { return target.PutPixelsDirty(0, 0, 4, 4, source.GetBits()); }},
        {"CopyFromSurface", [&] { return target.CopyFromSurface(&source, 0, 0, 4, 4); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        // A new capture for each operation ties the text to that operation alone; it must hold the
        // message once, followed by a line break.
        platform::DebugCapture capture;
        EXPECT_FALSE(op.run());
        EXPECT_EQ(capture.Text(), "Dirty fault\n");
        // The exception leaves the operation midway, so its locks on both images have to be
        // released on that path too.
        EXPECT_EQ(target.GetLockCount(), 0);
        EXPECT_FALSE(target.IsLocked());
        EXPECT_EQ(source.GetLockCount(), 0);
    }
}

TEST(PixelOpsFrame, ALockThatThrowsOrFailsUnlocksWhatWasLocked) {
    FaultyImage source(6, 4, 4, 1);
    TestImage target(6, 4, 4, 2);
    const auto before = target.Pixels();
    source.throwOnLock = true;
    {
        platform::DebugCapture capture;
        EXPECT_FALSE(target.Blit(0, 0, &source, 0, 0, 4, 4));
        // The valid target doubles as the first source, so the fault comes from the second one,
        // and whatever was locked before it must be unlocked again.
        EXPECT_FALSE(target.Crossfade(0, 0, &target, 0, 0, &source, 0, 0, 4, 4, 50));
        EXPECT_EQ(capture.Text(), "Lock fault\nLock fault\n");
    }
    EXPECT_EQ(target.GetLockCount(), 0);
    source.throwOnLock = false;
    source.failLock = true;
    {
        platform::DebugCapture capture;
        EXPECT_FALSE(target.AddBlit(0, 0, &source, 0, 0, 4, 4));
        EXPECT_FALSE(target.CopyFromSurface(&source, 0, 0, 4, 4));
        EXPECT_EQ(capture.Text(), "");  // a refused lock is a plain failure
    }
    EXPECT_EQ(target.GetLockCount(), 0);
    EXPECT_EQ(source.GetLockCount(), 0);
    // None of the four failed calls may have written a pixel.
    EXPECT_EQ(target.Pixels(), before);
    // A target that cannot be locked.
    FaultyImage locked(6, 4, 4, 3);
    locked.failLock = true;
    EXPECT_FALSE(locked.FillRect(0, 0, 3, 3, 0));
    // The roles are reversed here: the target refuses its lock, and the healthy image used as the
    // source must not stay locked.
    EXPECT_FALSE(locked.Blit(0, 0, &target, 0, 0, 4, 4));
    EXPECT_EQ(target.GetLockCount(), 0);
}

TEST(PixelOpsFrame, OperationsNestInsideAHeldLock) {
    TestImage source(6, 4, 4, 1);
    TestImage target(6, 4, 4, 2);
    ASSERT_TRUE(target.Lock());
    ASSERT_TRUE(target.Blit(0, 0, &source, 0, 0, 4, 4));
    // The count returns to 1, not 0: the blit takes and releases its own lock without ending the
    // one held by the caller, who still has to call Unlock.
    EXPECT_EQ(target.GetLockCount(), 1);
    EXPECT_TRUE(target.IsLocked());
    ASSERT_TRUE(target.Unlock());
    EXPECT_EQ(target.Pixels(), source.Pixels());
}

}  // namespace
