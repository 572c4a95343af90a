/*
 * Checks how heap masks and DIB masks are created, resized, locked and released, mostly through
 * the interface they share. Storage comes with Create, after SetSize; a later SetSize replaces it
 * and fills it afresh, and Release brings the mask back to where Create works again. The heap mask
 * starts at 255 with unpadded rows, the DIB mask at 0 with rows padded to four bytes and, by
 * default, stored bottom-up. Locks are counted and block a resize, while an open device context
 * survives one.
 */
#include "graphics/alpha.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/dib_alpha.h"
#include "graphics/image_size.h"
#include "platform/device_context.h"

namespace {

TEST(Alpha, DefaultsAndOpaqueStart) {
    JnAlpha a;
    EXPECT_EQ(a.GetWidth(), 640);
    EXPECT_EQ(a.GetHeight(), 480);
    ASSERT_TRUE(a.SetSize(5, 3));
    ASSERT_TRUE(a.Create());
    // A second Create is refused while the plane exists.
    EXPECT_FALSE(a.Create());
    EXPECT_EQ(a.GetPitch(), 5);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(a.RowAt(y)[x], 255);
        }
    }
}

TEST(Alpha, DibMaskStartsTransparentWithGreyTables) {
    JnDibAlpha a;
    ASSERT_TRUE(a.SetSize(5, 3));
    ASSERT_TRUE(a.Create());
    const platform::DibSection* dib = a.GetDibSection();
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->RowBytes(), 8);
    EXPECT_EQ(a.GetPitch(), -8);
    // Five pixels pad to 8 bytes a row. Stored bottom-up, the top row comes last, at 2 x 8 = 16
    // bytes in, and the pitch of -8 leads back to the start of the data.
    EXPECT_EQ(a.GetBits(), dib->Data() + 16);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(a.RowAt(y)[x], 0);
        }
    }
    const platform::BitmapInfo& info = dib->Info();
    EXPECT_EQ(info.header.bitCount, 8);
    EXPECT_EQ(info.header.compression, platform::kBiRgb);
    EXPECT_EQ(info.header.clrUsed, 256u);
    EXPECT_EQ(info.header.sizeImage, 24u);
    // With entry i set to grey i, a mask byte shows as its own value when the section is drawn.
    for (int i = 0; i < 256; ++i) {
        const platform::RgbQuad& q = info.colors[static_cast<size_t>(i)];
        ASSERT_EQ(q.red, i);
        ASSERT_EQ(q.green, i);
        ASSERT_EQ(q.blue, i);
        ASSERT_EQ(q.reserved, 0);
    }
    const platform::Palette* pal = a.GetPalette();
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->Version(), 0x300);
    ASSERT_EQ(pal->Count(), 256u);
    EXPECT_EQ(pal->Entry(77).red, 77);
    EXPECT_EQ(pal->Entry(77).blue, 77);
    EXPECT_EQ(pal->Entry(77).flags, 0);
}

TEST(Alpha, PaddedPitches) {
    struct Row {
        int32_t width;
        int32_t dibRow;
    };
    const Row rows[] = {{1, 4}, {3, 4}, {4, 4}, {5, 8}, {640, 640}, {641, 644}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        JnAlpha heap;
        ASSERT_TRUE(heap.SetSize(r.width, 2));
        ASSERT_TRUE(heap.Create());
        EXPECT_EQ(heap.GetPitch(), r.width);  // heap rows are not padded
        JnDibAlpha top;
        // Set before Create, so that the section is built top-down: positive pitch, first row at
        // the start of the data, and a negative height in the header.
        top.SetTopDown(true);
        ASSERT_TRUE(top.SetSize(r.width, 2));
        ASSERT_TRUE(top.Create());
        EXPECT_EQ(top.GetPitch(), r.dibRow);
        EXPECT_EQ(top.GetBits(), top.GetDibSection()->Data());
        EXPECT_EQ(top.GetDibSection()->Info().header.height, -2);
    }
}

TEST(Alpha, NestedLocksAndRelease) {
    for (bool dib : {false, true}) {
        SCOPED_TRACE(dib);
        JnAlpha heap;
        JnDibAlpha dibMask;
        // The reference runs the same steps on either class through the base interface.
        JnAlpha& a = dib ? dibMask : heap;
        EXPECT_FALSE(a.Lock());
        EXPECT_FALSE(a.Release());
        ASSERT_TRUE(a.SetSize(4, 4));
        ASSERT_TRUE(a.Create());
        EXPECT_FALSE(a.Unlock());
        ASSERT_TRUE(a.Lock());
        ASSERT_TRUE(a.Lock());
        // Two locks need two unlocks; the first one only lowers the count.
        EXPECT_TRUE(a.Unlock());
        EXPECT_TRUE(a.IsLocked());
        EXPECT_FALSE(a.SetSize(8, 8));  // locked: refused
        EXPECT_EQ(a.GetWidth(), 4);
        EXPECT_TRUE(a.Unlock());
        EXPECT_FALSE(a.IsLocked());
        a.Lock();
        a.Lock();
        // Release succeeds with two locks outstanding and drops them, so pointers taken under a
        // lock are dead afterwards.
        EXPECT_TRUE(a.Release());
        EXPECT_EQ(a.GetLockCount(), 0);
        EXPECT_FALSE(a.IsLocked());
        EXPECT_EQ(a.GetBits(), nullptr);
        EXPECT_TRUE(a.Create());
    }
}

TEST(Alpha, ResizeRefillsTheStartValue) {
    JnAlpha heap;
    ASSERT_TRUE(heap.SetSize(4, 4));
    ASSERT_TRUE(heap.Create());
    // A marker byte: if the resize kept old contents, the check for the start value would find the
    // 3.
    heap.RowAt(0)[0] = 3;
    ASSERT_TRUE(heap.SetSize(6, 2));
    EXPECT_EQ(heap.GetPitch(), 6);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            EXPECT_EQ(heap.RowAt(y)[x], 255);
        }
    }
    JnDibAlpha dib;
    ASSERT_TRUE(dib.SetSize(4, 4));
    ASSERT_TRUE(dib.Create());
    dib.RowAt(0)[0] = 3;
    ASSERT_TRUE(dib.SetSize(6, 2));
    EXPECT_EQ(dib.GetPitch(), -8);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            EXPECT_EQ(dib.RowAt(y)[x], 0);
        }
    }
}

TEST(Alpha, SizesAreRefusedOutsideTheLimits) {
    // 65536 x 65536 is 2^32, which would wrap to 0 in 32-bit arithmetic and so slip past a check
    // on the product alone.
    const int32_t bad[][2] = {{0, 1}, {1, 0}, {-3, 4}, {kMaxImageSide + 1, 1}, {65536, 65536}};
    for (const auto& s : bad) {
        JnAlpha a;
        EXPECT_FALSE(a.SetSize(s[0], s[1]));
        // A refused size leaves the default width in place.
        EXPECT_EQ(a.GetWidth(), 640);
        JnDibAlpha d;
        EXPECT_FALSE(d.SetSize(s[0], s[1]));
    }
    JnAlpha a;
    ASSERT_TRUE(a.SetSize(kMaxImageSide, kMaxImageSide));  // exactly 256 MiB is allowed
    EXPECT_EQ(ImageStorageBytes(kMaxImageSide, kMaxImageSide, 1), int64_t{1} << 28);
}

TEST(Alpha, DeviceContexts) {
    JnAlpha heap;
    ASSERT_TRUE(heap.SetSize(4, 4));
    ASSERT_TRUE(heap.Create());
    platform::DeviceContext* dc = nullptr;
    EXPECT_FALSE(heap.HasDC());
    EXPECT_FALSE(heap.GetDC(dc));
    EXPECT_EQ(dc, nullptr);
    EXPECT_TRUE(heap.ReleaseDC(nullptr));

    JnDibAlpha dib;
    // HasDC tells that this kind of mask can supply a context, not that one is open: it is true
    // before Create, when GetDC still fails.
    EXPECT_TRUE(dib.HasDC());
    EXPECT_FALSE(dib.GetDC(dc));
    ASSERT_TRUE(dib.SetSize(4, 4));
    ASSERT_TRUE(dib.Create());
    ASSERT_TRUE(dib.GetDC(dc));
    EXPECT_EQ(dc->GetBitmap(), dib.GetDibSection());
    platform::DeviceContext* again = nullptr;
    // Only one context can be out at a time; the second request fails.
    EXPECT_FALSE(dib.GetDC(again));
    // Resizing with the context open must select the new section into it, so `dc` stays usable and
    // shows the 10-pixel-wide bitmap.
    ASSERT_TRUE(dib.SetSize(10, 10));
    EXPECT_EQ(dc->GetBitmap(), dib.GetDibSection());
    EXPECT_EQ(dib.GetDibSection()->Width(), 10);
    EXPECT_TRUE(dib.Release());  // closes the context
    EXPECT_EQ(dib.GetPalette(), nullptr);
    EXPECT_EQ(dib.GetPreviousObject(), nullptr);
}

}  // namespace
