/*
 * Checks a DIB image against the platform section behind it: row padding and direction, header and
 * masks, which shapes can be created, and how an open context or a lock affects other calls. A
 * test shapes a JnDibImage with its setters, calls Create, and compares what the image reports
 * with what GetDibSection or the context from GetDC shows. Both views must describe the same
 * memory. The later tests resize or release an image while a context or a lock is still held,
 * where stale pointers to the old section would show.
 */
#include "graphics/dib_image.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/device_context.h"

namespace {

// Makes a DIB image of the given shape (format set first, then the bytes).
bool MakeDib(JnDibImage& img, int32_t w, int32_t h, int32_t format, bool topDown = false) {
    // The setters run before Create, so the section is made once, in its final shape. A refused
    // size returns false before Create is reached.
    img.SetFormat(format);
    img.SetTopDown(topDown);
    return img.SetSize(w, h) && img.Create();
}

TEST(DibImage, RowsArePaddedToFourBytes) {
    struct Row {
        int32_t width;
        int32_t format;
        int32_t rowBytes;
    };
    // A row takes width times bytes per pixel, rounded up to a multiple of 4: 5 pixels of 3 bytes
    // are 15, stored as 16, and 3 pixels of 2 bytes are 6, stored as 8.
    const Row rows[] = {
        {1, kFormatR5G6B5, 4},    {2, kFormatR5G6B5, 4},    {3, kFormatX1R5G5B5, 8},
        {5, kFormatA4R4G4B4, 12}, {1, kFormatR8G8B8, 4},    {2, kFormatR8G8B8, 8},
        {3, kFormatR8G8B8, 12},   {5, kFormatR8G8B8, 16},   {7, kFormatR8G8B8, 24},
        {1, kFormatX8R8G8B8, 4},  {3, kFormatA8R8G8B8, 12},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.width << " pixels, format " << r.format);
        for (bool topDown : {false, true}) {
            JnDibImage img;
            ASSERT_TRUE(MakeDib(img, r.width, 3, r.format, topDown));
            const platform::DibSection* dib = img.GetDibSection();
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(dib->RowBytes(), r.rowBytes);
            EXPECT_EQ(dib->Info().header.sizeImage, static_cast<uint32_t>(r.rowBytes * 3));
            // bits address the top row, pitch steps downward.
            if (topDown) {
                EXPECT_EQ(img.GetPitch(), r.rowBytes);
                EXPECT_EQ(img.GetBits(), dib->Data());
            } else {
                EXPECT_EQ(img.GetPitch(), -r.rowBytes);
                EXPECT_EQ(img.GetBits(), dib->Data() + 2 * r.rowBytes);
            }
            // RowAt counts from the top in both orders, so row 2 of 3 is the last in memory when
            // top-down and the first when bottom-up.
            EXPECT_EQ(img.RowAt(2), topDown ? dib->Data() + 2 * r.rowBytes : dib->Data());
        }
    }
}

// The image's rows and the section's rows (which text drawing uses) are the
// same memory in both row orders.
TEST(DibImage, ImageRowsAreTheSectionsRows) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        JnDibImage img;
        ASSERT_TRUE(MakeDib(img, 3, 5, kFormatR8G8B8, topDown));
        for (int32_t y = 0; y < 5; ++y) {
            img.RowAt(y)[0] = static_cast<uint8_t>(10 + y);
        }
        platform::DeviceContext* dc = nullptr;
        ASSERT_TRUE(img.GetDC(dc));
        platform::DibSection* drawn = dc->GetBitmap();
        for (int32_t y = 0; y < 5; ++y) {
            EXPECT_EQ(drawn->Row(y)[0], 10 + y);
        }
        EXPECT_TRUE(img.ReleaseDC(dc));
    }
}

TEST(DibImage, HeaderCarriesTheFormatsMasks) {
    struct Row {
        int32_t format;
        uint16_t bitCount;
        uint32_t compression;
        uint32_t red, green, blue;
    };
    // A1R5G5B5 and A8R8G8B8 carry the same masks as their X forms, since the three masks describe
    // colour only. The 24-bit format has none and keeps plain RGB compression.
    const Row rows[] = {
        {kFormatR5G6B5, 16, platform::kBiBitfields, 0xF800, 0x07E0, 0x001F},
        {kFormatX1R5G5B5, 16, platform::kBiBitfields, 0x7C00, 0x03E0, 0x001F},
        {kFormatA1R5G5B5, 16, platform::kBiBitfields, 0x7C00, 0x03E0, 0x001F},
        {kFormatA4R4G4B4, 16, platform::kBiBitfields, 0x0F00, 0x00F0, 0x000F},
        {kFormatR8G8B8, 24, platform::kBiRgb, 0, 0, 0},
        {kFormatX8R8G8B8, 32, platform::kBiBitfields, 0xFF0000, 0xFF00, 0xFF},
        {kFormatA8R8G8B8, 32, platform::kBiBitfields, 0xFF0000, 0xFF00, 0xFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        JnDibImage img;
        ASSERT_TRUE(MakeDib(img, 10, 7, r.format, r.format == kFormatR5G6B5));
        const platform::BitmapInfo& info = img.GetDibSection()->Info();
        EXPECT_EQ(info.header.size, 40u);
        EXPECT_EQ(info.header.width, 10);
        EXPECT_EQ(info.header.height, r.format == kFormatR5G6B5 ? -7 : 7);
        EXPECT_EQ(info.header.planes, 1);
        EXPECT_EQ(info.header.bitCount, r.bitCount);
        EXPECT_EQ(info.header.compression, r.compression);
        EXPECT_EQ(info.masks[0], r.red);
        EXPECT_EQ(info.masks[1], r.green);
        EXPECT_EQ(info.masks[2], r.blue);
    }
}

TEST(DibImage, SettersIgnoreWhatADibCannotHold) {
    // A new image starts as R8G8B8 with 3 bytes per pixel, and the refused values leave it there.
    JnDibImage img;
    img.SetBytesPerPixel(1);  // ignored
    EXPECT_EQ(img.GetBytesPerPixel(), 3);
    img.SetBytesPerPixel(0);
    EXPECT_EQ(img.GetBytesPerPixel(), 3);
    img.SetFormat(0);  // ignored
    EXPECT_EQ(img.GetFormat(), kFormatR8G8B8);
    img.SetBytesPerPixel(4);  // the coupling still applies
    EXPECT_EQ(img.GetFormat(), kFormatX8R8G8B8);
    img.SetFormat(kFormatA1R5G5B5);
    EXPECT_EQ(img.GetBytesPerPixel(), 2);
    ASSERT_TRUE(img.Create());
    EXPECT_EQ(img.GetDibSection()->BitCount(), 16);
}

TEST(DibImage, CreateIsZeroFilledAndRefusesBadShapes) {
    JnDibImage img;
    ASSERT_TRUE(MakeDib(img, 9, 4, kFormatR8G8B8));
    const platform::DibSection* dib = img.GetDibSection();
    // The loop covers the raw bytes of the section, not its pixels: 9 pixels of 3 bytes are 27,
    // and the row is 28 long.
    for (size_t i = 0; i < dib->SizeBytes(); ++i) {
        ASSERT_EQ(dib->Data()[i], 0);
    }
    // Create does not replace an existing section; a created image has to be released first.
    EXPECT_FALSE(img.Create());

    JnDibImage tooBig;
    tooBig.SetFormat(kFormatX8R8G8B8);
    // SetSize accepts this shape and leaves the refusal to Create: 16384 * 16384 pixels of 4 bytes
    // are 2^30 bytes. A width of zero is refused by SetSize itself.
    ASSERT_TRUE(tooBig.SetSize(16384, 16384));
    EXPECT_FALSE(tooBig.Create());
    EXPECT_EQ(tooBig.GetDibSection(), nullptr);
    EXPECT_FALSE(tooBig.SetSize(0, 5));
}

// Shapes a heap image would refuse too: a DIB makes no section for them and
// stays uncreated.
TEST(DibImage, CreateRefusesShapesWithoutASection) {
    struct Row {
        const char* name;
        int32_t bytes;  // set after the format; 0: not set
        int32_t format;
    };
    const Row rows[] = {
        {"5 bytes move the format to 0", 5, kFormatR8G8B8},
        {"format 8", 0, 8},
        {"format -1", 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JnDibImage img;
        // The setters take these values, so the bad format is first noticed by Create. Were they
        // ignored, the image would keep its usable defaults and Create would succeed.
        img.SetFormat(r.format);
        if (r.bytes != 0) {
            img.SetBytesPerPixel(r.bytes);
        }
        EXPECT_FALSE(img.Create());
        EXPECT_FALSE(img.IsCreated());
        EXPECT_EQ(img.GetDibSection(), nullptr);
        EXPECT_EQ(img.GetBits(), nullptr);
        platform::DeviceContext* dc = nullptr;
        EXPECT_FALSE(img.GetDC(dc));
    }
}

TEST(DibImage, OneDeviceContextAtATime) {
    JnDibImage img;
    platform::DeviceContext* dc = nullptr;
    // HasDC tells that this kind of image can give a context, not that one is open; it is true
    // even before Create.
    EXPECT_TRUE(img.HasDC());
    EXPECT_FALSE(img.GetDC(dc));  // not created
    EXPECT_EQ(dc, nullptr);
    EXPECT_TRUE(img.ReleaseDC(nullptr));  // nothing open
    ASSERT_TRUE(MakeDib(img, 8, 8, kFormatX8R8G8B8));
    EXPECT_EQ(img.GetPreviousObject(), nullptr);

    ASSERT_TRUE(img.GetDC(dc));
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->GetBitmap(), img.GetDibSection());
    // Selecting the section pushes out the bitmap a new context starts with. The image remembers
    // that one while the context is open, and after ReleaseDC the section is selected nowhere.
    EXPECT_EQ(img.GetPreviousObject(), platform::DeviceContext::StockBitmap());
    platform::DeviceContext* second = nullptr;
    EXPECT_FALSE(img.GetDC(second));  // already open
    EXPECT_EQ(second, nullptr);

    // A pointer that is not the open context is refused by its address, and the real context stays
    // open.
    int other = 0;
    EXPECT_FALSE(img.ReleaseDC(reinterpret_cast<platform::DeviceContext*>(&other)));
    EXPECT_EQ(img.GetPreviousObject(), platform::DeviceContext::StockBitmap());
    EXPECT_TRUE(img.ReleaseDC(dc));
    EXPECT_EQ(img.GetPreviousObject(), nullptr);
    EXPECT_EQ(img.GetDibSection()->SelectedInto(), nullptr);
    EXPECT_TRUE(img.GetDC(dc));  // can be opened again
    EXPECT_TRUE(img.ReleaseDC(dc));
}

TEST(DibImage, ResizeRepointsTheOpenContext) {
    JnDibImage img;
    ASSERT_TRUE(MakeDib(img, 8, 8, kFormatR5G6B5));
    platform::DeviceContext* dc = nullptr;
    ASSERT_TRUE(img.GetDC(dc));
    dc->SetTextColor(0x00123456);
    ASSERT_TRUE(img.SetSize(20, 3));
    EXPECT_EQ(img.GetWidth(), 20);
    EXPECT_EQ(img.GetPitch(), -40);
    const platform::DibSection* dib = img.GetDibSection();
    EXPECT_EQ(dib->Width(), 20);
    EXPECT_EQ(dc->GetBitmap(), dib);  // the same context shows the new section
    EXPECT_EQ(dc->GetTextColor(), 0x00123456u);
    EXPECT_EQ(img.GetPreviousObject(), platform::DeviceContext::StockBitmap());
    EXPECT_EQ(img.GetBits(), dib->Data() + 2 * 40);
    EXPECT_TRUE(img.ReleaseDC(dc));
}

TEST(DibImage, ResizeWhileLockedFails) {
    JnDibImage img;
    ASSERT_TRUE(MakeDib(img, 8, 8, kFormatX8R8G8B8));
    // The 7 marks the old pixels. It has to outlive the refused resize and give way to zero once
    // the image is unlocked and a new section is made.
    img.RowAt(0)[0] = 7;
    const platform::DibSection* dib = img.GetDibSection();
    ASSERT_TRUE(img.Lock());
    EXPECT_FALSE(img.SetSize(4, 4));
    EXPECT_EQ(img.GetDibSection(), dib);
    EXPECT_EQ(img.RowAt(0)[0], 7);
    ASSERT_TRUE(img.Unlock());
    EXPECT_TRUE(img.SetSize(4, 4));
    EXPECT_EQ(img.RowAt(0)[0], 0);
}

TEST(DibImage, ReleaseClosesTheContextAndUnlocks) {
    JnDibImage img;
    ASSERT_TRUE(MakeDib(img, 8, 8, kFormatX8R8G8B8));
    platform::DeviceContext* dc = nullptr;
    ASSERT_TRUE(img.GetDC(dc));
    img.Lock();
    img.Lock();
    // One Release drops both locks and closes the context, so the caller need not undo them in
    // turn.
    EXPECT_TRUE(img.Release());
    EXPECT_FALSE(img.IsCreated());
    EXPECT_EQ(img.GetLockCount(), 0);
    EXPECT_EQ(img.GetDibSection(), nullptr);
    EXPECT_EQ(img.GetPreviousObject(), nullptr);
    EXPECT_TRUE(img.ReleaseDC(dc));  // nothing open any more
    ASSERT_TRUE(img.Create());
    EXPECT_TRUE(img.GetDC(dc));
    // The destructor closes what is still open.
}

TEST(DibImage, WorksThroughTheImageInterface) {
    JnDibImage dib;
    // Calls through the base references have to reach the DIB behaviour: the image gives a context
    // though it is used as a JnImage.
    JnImage& img = dib;
    img.SetFormat(kFormatA8R8G8B8);
    ASSERT_TRUE(img.SetSize(3, 3));
    ASSERT_TRUE(img.Create());
    EXPECT_TRUE(img.HasDC());
    platform::DeviceContext* dc = nullptr;
    EXPECT_TRUE(img.GetDC(dc));
    EXPECT_TRUE(img.ReleaseDC(dc));
    JnBaseImage& base = dib;
    EXPECT_TRUE(base.Release());
}

}  // namespace
