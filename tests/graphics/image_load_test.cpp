/*
 * Feeds generated BMP, PNG and JPEG files to the image and mask loaders and reads back pixels,
 * sizes, tracked objects and open streams; the last part writes PNG files and loads one again.
 * Loading is tried on three levels: members of the image and mask, functions over a stream that
 * pick the loader by type, and functions that open a file by name and take the type from its
 * extension. Pictures consist of coloured blocks, mostly probed at their centres. A fixture
 * supplies the tracker, temporary folder and file system and puts the engine globals back
 * afterwards.
 */
#include "graphics/image_load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/file_system.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "graphics/alpha.h"
#include "graphics/dib_image.h"
#include "graphics/image.h"
#include "graphics/image_size.h"
#include "graphics/png_decode.h"
#include "graphics/png_write.h"
#include "picture_files.h"
#include "picture_probe.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "support/string_helpers.h"
#include "support/temp_dir.h"

namespace {

using picture_probe::ExpectedRaw;
using picture_probe::ImagePixel;
using picture_probe::RawToRgb;
using tools::BlockPicture;
using tools::Bytes;
using tools::PngKind;
using tools::StreamOf;

using testsupport::Wide;

// Installs a tracker in the engine globals for the test and checks that
// nothing the loaders made is left behind.
class ImageLoadTest : public ::testing::Test {
protected:
    // The loaders find the tracker and the default pixel size through the engine globals, so both
    // are replaced before the test body runs and the former values are kept for TearDown.
    void SetUp() override {
        saved_ = GetEngineGlobals().tracker;
        savedPixelSize_ = GetEngineGlobals().imagePixelSize;
        GetEngineGlobals().tracker = &tracker_;
        GetEngineGlobals().imagePixelSize = 4;
    }
    void TearDown() override {
        // Counts through tracker_ itself, so the check does not depend on what a test did to the
        // global pointer. A test has to release the images it had created before its body ends.
        EXPECT_EQ(tracker_.Count(), 0u) << "tracked objects left behind";
        GetEngineGlobals().tracker = saved_;
        GetEngineGlobals().imagePixelSize = savedPixelSize_;
    }

    // Releases what a successful create made.
    void ReleaseBoth(JnImage*& image, JnAlpha*& mask) {
        // A null pointer is skipped, because a successful create gives no mask for most kinds of
        // file.
        if (image != nullptr) {
            EXPECT_TRUE(tracker_.ReleaseImage(image));
        }
        if (mask != nullptr) {
            EXPECT_TRUE(tracker_.ReleaseAlpha(mask));
        }
    }

    // A folder file system over a temporary folder holding `files`.
    void Mount(const std::vector<std::pair<std::string, Bytes>>& files) {
        for (const auto& [name, bytes] : files) {
            dir_.WriteFile(name, tools::AsString(bytes));
        }
        ASSERT_TRUE(fs_.SetFolder(Wide(dir_.Path().string())));
    }

    JnObjTracker tracker_;
    JnObjTracker* saved_ = nullptr;
    int32_t savedPixelSize_ = 0;
    testsupport::TempDir dir_;
    // Declared after dir_, so it is destroyed before the folder object it was pointed at.
    JnFileSystem fs_;
};

// Expects block b of `picture` at (x0 + centre) in the image, as a lossless
// loader makes it.
void ExpectBlocks(const JnBaseImage& image, const BlockPicture& picture, int32_t x0, int32_t y0,
                  uint8_t fourth) {
    // Block centres keep clear of the block edges. A centre beyond the right or bottom side is
    // skipped, so a clipped picture can be checked too; there is no such test for the left and
    // top, so the offsets must not be negative.
    for (int32_t b = 0; b < picture.columns * picture.rows; ++b) {
        const int32_t x = x0 + picture.CenterX(b);
        const int32_t y = y0 + picture.CenterY(b);
        if (x >= image.GetWidth() || y >= image.GetHeight()) {
            continue;
        }
        EXPECT_EQ(ImagePixel(image, x, y),
                  ExpectedRaw(picture.colors[b], fourth, image.GetFormat()))
            << "block " << b;
    }
}

// ---- Members -----------------------------------------------------------------

TEST_F(ImageLoadTest, MembersCreateTheImageAtOffsetPlusSize) {
    const BlockPicture picture = tools::MakeBlockPicture(40, 24, 4, 2, 21);
    struct Case {
        const char* name;
        Bytes file;
        // Lambdas without captures convert to this plain function pointer, which lets members with
        // different parameter lists share one table.
        bool (*load)(JnImage&, JnStream&, int32_t, int32_t);
        uint8_t fourth;
    };
    const Case cases[] = {
        {"bmp", tools::MakeBmp24(picture),
         [](JnImage& i, JnStream& s, int32_t x, int32_t y) { return i.LoadBmp(s, x, y); }, 0},
        {"png", tools::MakePng(picture, PngKind::kRgb),
         [](JnImage& i, JnStream& s, int32_t x, int32_t y) {
             return i.LoadPngWithAlpha(s, x, y, nullptr);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JnImage image;
        image.SetBytesPerPixel(4);
        auto stream = StreamOf(c.file);
        // The image is not created yet, so the load sizes it to reach from its own origin to the
        // far corner of the picture: 5 + 40 = 45 by 3 + 24 = 27.
        ASSERT_TRUE(c.load(image, *stream, 5, 3));
        ASSERT_TRUE(image.IsCreated());
        EXPECT_EQ(image.GetWidth(), 45);
        EXPECT_EQ(image.GetHeight(), 27);
        ExpectBlocks(image, picture, 5, 3, c.fourth);
        EXPECT_EQ(ImagePixel(image, 2, 1), 0u);  // outside the picture: as created
    }
}

TEST_F(ImageLoadTest, JpegMemberLoadsIntoTheImageFormat) {
    const BlockPicture picture = tools::MakeBlockPicture(64, 32, 2, 1, 22);
    JnImage image;
    image.SetFormat(kFormatR5G6B5);
    auto stream = StreamOf(tools::MakeJpeg(picture));
    ASSERT_TRUE(image.LoadJpeg(*stream, 0, 0));
    EXPECT_EQ(image.GetWidth(), 64);
    for (int32_t b = 0; b < 2; ++b) {
        const uint32_t rgb =
            RawToRgb(ImagePixel(image, picture.CenterX(b), picture.CenterY(b)), kFormatR5G6B5);
        // The 16-bit pixel was expanded to RGB for this comparison. The tolerance covers both the
        // JPEG loss and the low bits dropped by 5-6-5; the 4-byte JPEG in FilesByExtension gets by
        // with 12.
        EXPECT_LE(tools::ColorDistance(rgb, picture.colors[b]), 20);
    }
}

TEST_F(ImageLoadTest, CreatedSmallerImageTakesThePictureClipped) {
    const BlockPicture picture = tools::MakeBlockPicture(40, 20, 4, 2, 23);
    JnImage image;
    image.SetBytesPerPixel(3);
    // An image that exists keeps its size. Of the 40 x 20 picture placed at (10, 5), 30 - 10 = 20
    // columns and 15 - 5 = 10 rows fit.
    ASSERT_TRUE(image.SetSize(30, 15));
    ASSERT_TRUE(image.Create());
    auto stream = StreamOf(tools::MakeBmp8(picture));
    ASSERT_TRUE(image.LoadBmp(*stream, 10, 5));
    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_EQ(image.GetHeight(), 15);
    // Picture pixel (0, 0) at (10, 5); (19, 9) at (29, 14), the last one.
    EXPECT_EQ(ImagePixel(image, 10, 5), picture.ColorAt(0, 0) & 0xFFFFFF);
    EXPECT_EQ(ImagePixel(image, 29, 14), picture.ColorAt(19, 9) & 0xFFFFFF);
    EXPECT_EQ(ImagePixel(image, 9, 5), 0u);
}

TEST_F(ImageLoadTest, LoadPngPutsAtTheOriginWithoutAlpha) {
    const BlockPicture picture = tools::MakeBlockPicture(24, 16, 3, 2, 24, true);
    JnImage image;
    image.SetFormat(kFormatA8R8G8B8);
    auto stream = StreamOf(tools::MakePng(picture, PngKind::kRgba));
    ASSERT_TRUE(image.LoadPng(*stream));
    EXPECT_EQ(image.GetWidth(), 24);
    for (int32_t b = 0; b < 6; ++b) {
        const uint32_t c = picture.colors[b];
        // In A8R8G8B8 the fourth byte carries the picture's alpha although no mask is passed. In
        // the X8R8G8B8 tests it stays 0.
        EXPECT_EQ(ImagePixel(image, picture.CenterX(b), picture.CenterY(b)),
                  ExpectedRaw(c, static_cast<uint8_t>(c >> 24), kFormatA8R8G8B8));
    }
}

TEST_F(ImageLoadTest, PngAlphaGoesIntoTheMask) {
    const BlockPicture picture = tools::MakeBlockPicture(24, 16, 3, 2, 25, true);
    JnImage image;
    image.SetBytesPerPixel(4);
    JnAlpha mask;
    auto stream = StreamOf(tools::MakePng(picture, PngKind::kRgba));
    // The mask is sized by the same rule as the image, 4 + 24 = 28 by 2 + 16 = 18, and the alpha
    // lands at the same offset as the colours.
    ASSERT_TRUE(image.LoadPngWithAlpha(*stream, 4, 2, &mask));
    ASSERT_TRUE(mask.IsCreated());
    EXPECT_EQ(mask.GetWidth(), 28);
    EXPECT_EQ(mask.GetHeight(), 18);
    for (int32_t b = 0; b < 6; ++b) {
        EXPECT_EQ(mask.RowAt(2 + picture.CenterY(b))[4 + picture.CenterX(b)],
                  picture.colors[b] >> 24);
    }
    EXPECT_EQ(mask.RowAt(0)[0], 255);  // outside the picture: as created
    // X8R8G8B8 keeps a zero fourth byte.
    EXPECT_EQ(ImagePixel(image, 4, 2) >> 24, 0u);
}

TEST_F(ImageLoadTest, LoadAlphaMakesTheMaskFromAnEightBitBmp) {
    // Two rows of three palette indexes. They start with 0 and 1, so a load that turned the
    // picture upside down would swap 0 and 0x30 in column 1 of the mask.
    const std::vector<uint8_t> indexes = {0, 1, 2, 1, 0, 2};
    const std::vector<uint32_t> palette = {0x000000, 0x303030, 0xFFFFFF};
    auto stream = StreamOf(tools::MakeBmp8Raw(3, 2, indexes, palette));
    JnAlpha mask;
    ASSERT_TRUE(mask.LoadAlpha(*stream, 1, 1));
    ASSERT_EQ(mask.GetWidth(), 4);
    ASSERT_EQ(mask.GetHeight(), 3);
    EXPECT_EQ(mask.RowAt(1)[1], 0);
    EXPECT_EQ(mask.RowAt(1)[2], 0x30);
    EXPECT_EQ(mask.RowAt(1)[3], 255);
    EXPECT_EQ(mask.RowAt(2)[1], 0x30);
    EXPECT_EQ(mask.RowAt(0)[0], 255);
    // A 24-bit BMP has no palette indexes to turn into mask values. It is refused and the mask
    // stays uncreated.
    auto bad = StreamOf(tools::MakeBmp24(tools::MakeBlockPicture(4, 4, 1, 1, 1)));
    JnAlpha other;
    EXPECT_FALSE(other.LoadAlpha(*bad, 0, 0));
    EXPECT_FALSE(other.IsCreated());
}

// The image cannot be created (the picture placed beyond the side limit, or
// a format the pixel size refuses): the load reports failure.
TEST_F(ImageLoadTest, UncreatableImagesAreFailures) {
    const BlockPicture picture = tools::MakeBlockPicture(16, 16, 1, 1, 26);
    const Bytes bmp = tools::MakeBmp24(picture);
    const Bytes png = tools::MakePng(picture, PngKind::kRgba);
    const Bytes jpeg = tools::MakeJpeg(picture);
    {
        JnImage image;
        auto s = StreamOf(bmp);
        // The width would be kMaxImageSide + 16, past the limit.
        EXPECT_FALSE(image.LoadBmp(*s, kMaxImageSide, 0));
        EXPECT_FALSE(image.IsCreated());
    }
    {
        JnImage image;
        auto s = StreamOf(jpeg);
        // An offset of -16 and a picture 16 wide leave a width of 0.
        EXPECT_FALSE(image.LoadJpeg(*s, -16, 0));
        EXPECT_FALSE(image.IsCreated());
    }
    {
        JnImage image;
        image.SetBytesPerPixel(4);
        JnAlpha mask;
        auto s = StreamOf(png);
        // -20 + 16 gives a height of -4. When the image cannot be made, the mask must not be left
        // created either.
        EXPECT_FALSE(image.LoadPngWithAlpha(*s, 0, -20, &mask));
        EXPECT_FALSE(mask.IsCreated());
    }
    {
        JnImage image;
        image.SetBytesPerPixel(4);
        JnAlpha mask;
        auto s = StreamOf(png);
        // The image fits, the mask cannot be sized.
        ASSERT_TRUE(image.SetSize(8, 8));
        ASSERT_TRUE(image.Create());
        // The mask would need a width of kMaxImageSide - 4 + 16, which is 12 over the limit. The
        // image exists already and needs no new size, so it is the mask that makes the load fail.
        EXPECT_FALSE(image.LoadPngWithAlpha(*s, kMaxImageSide - 4, 0, &mask));
        EXPECT_FALSE(mask.IsCreated());
    }
}

// A new image takes the rows straight from the decoder; a bottom-up DIB
// image (negative pitch) gets the same picture.
TEST_F(ImageLoadTest, NewBottomUpDibImageTakesThePicture) {
    const BlockPicture picture = tools::MakeBlockPicture(36, 20, 3, 2, 32, true);
    const struct {
        const char* name;
        Bytes file;
        int32_t type;
        uint8_t fourth;
    } cases[] = {
        {"bmp8", tools::MakeBmp8(picture), kImageTypeBmp, 0},
        {"bmp24", tools::MakeBmp24(picture), kImageTypeBmp, 0},
        {"png rgb", tools::MakePng(picture, PngKind::kRgb), kImageTypePng, 0},
        {"png palette interlaced",
         tools::MakePng(picture, PngKind::kPalette, tools::PngOptions{8, true}), kImageTypePng, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JnDibImage image;
        image.SetBytesPerPixel(4);
        // Guards the premise: with a top-down image the checks below would say nothing about a
        // negative pitch.
        ASSERT_FALSE(image.IsTopDown());
        auto stream = StreamOf(c.file);
        ASSERT_TRUE(LoadImageFromStream(c.type, 2, 1, *stream, image, nullptr));
        ASSERT_LT(image.GetPitch(), 0);
        EXPECT_EQ(image.GetWidth(), 38);
        EXPECT_EQ(image.GetHeight(), 21);
        ExpectBlocks(image, picture, 2, 1, c.fourth);
        // The bottom right pixel of the image, (2 + 35, 1 + 19), is the last one of the picture. A
        // wrong start row or pitch sign would show at this edge.
        EXPECT_EQ(ImagePixel(image, 37, 20), ExpectedRaw(picture.ColorAt(35, 19), 0, 6));
    }
}

// A decode that fails after the new image was made leaves it as it was:
// not created, with its old size.
TEST_F(ImageLoadTest, FailedLoadIntoANewImageLeavesItUncreated) {
    const BlockPicture picture = tools::MakeBlockPicture(40, 24, 4, 2, 33, true);
    const Bytes bmp = tools::MakeBmp24(picture);
    const Bytes png = tools::MakePng(picture, PngKind::kRgba);
    // Both cuts keep the headers, so decoding starts and fails later. A BMP row takes 40 * 3 = 120
    // bytes, of which the last one loses 30; 40 bytes off a PNG reach back past its 12-byte end
    // chunk.
    const struct {
        const char* name;
        Bytes file;
        int32_t type;
    } cases[] = {
        {"bmp rows cut", tools::Truncated(bmp, bmp.size() - 30), kImageTypeBmp},
        {"png data cut", tools::Truncated(png, png.size() - 40), kImageTypePng},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JnImage image;
        image.SetBytesPerPixel(4);
        // Sizes unlike the picture's 40 x 24 make it visible if the failed load left its own size
        // behind, here and in the mask.
        ASSERT_TRUE(image.SetSize(7, 5));
        JnAlpha mask;
        ASSERT_TRUE(mask.SetSize(3, 2));
        auto stream = StreamOf(c.file);
        EXPECT_FALSE(LoadImageFromStream(c.type, 0, 0, *stream, image, &mask));
        EXPECT_FALSE(image.IsCreated());
        EXPECT_EQ(image.GetWidth(), 7);
        EXPECT_EQ(image.GetHeight(), 5);
        EXPECT_FALSE(mask.IsCreated());
        EXPECT_EQ(mask.GetWidth(), 3);
        EXPECT_EQ(mask.GetHeight(), 2);
    }
}

// A failed load into an image that exists leaves its pixels alone.
TEST_F(ImageLoadTest, FailedLoadIntoAnExistingImageKeepsItsPixels) {
    const BlockPicture picture = tools::MakeBlockPicture(16, 16, 1, 1, 34);
    const Bytes bmp = tools::MakeBmp24(picture);
    JnImage image;
    image.SetBytesPerPixel(4);
    ASSERT_TRUE(image.SetSize(16, 16));
    ASSERT_TRUE(image.Create());
    // A marker byte in the bottom row. BMP files usually store that row first, so a loader that
    // wrote rows while still reading would overwrite it before it met the missing last byte.
    image.RowAt(15)[0] = 0x5A;
    auto stream = StreamOf(tools::Truncated(bmp, bmp.size() - 1));
    EXPECT_FALSE(image.LoadBmp(*stream, 0, 0));
    EXPECT_EQ(image.RowAt(15)[0], 0x5A);
}

// The mirror flag reaches the picture: each row is written right to left.
TEST_F(ImageLoadTest, MirroredImageGetsMirroredRows) {
    const BlockPicture picture = tools::MakeBlockPicture(20, 4, 4, 1, 35);
    JnImage image;
    image.SetBytesPerPixel(4);
    image.SetMirror(true);
    auto stream = StreamOf(tools::MakeBmp24(picture));
    ASSERT_TRUE(image.LoadBmp(*stream, 0, 0));
    for (int32_t x = 0; x < 20; ++x) {
        // Column 0 of the image shows column 19 of the picture, and column 19 shows column 0.
        EXPECT_EQ(ImagePixel(image, x, 2), picture.ColorAt(19 - x, 2) & 0xFFFFFF) << x;
    }
}

TEST_F(ImageLoadTest, LoadsRecordTheDirtyArea) {
    const BlockPicture picture = tools::MakeBlockPicture(10, 6, 1, 1, 36);
    const Bytes bmp = tools::MakeBmp24(picture);
    // A new image and an existing 30 x 30 one must both report the rectangle of the picture, not
    // their whole area.
    for (bool created : {false, true}) {
        SCOPED_TRACE(created);
        JnImage image;
        image.SetBytesPerPixel(4);
        if (created) {
            ASSERT_TRUE(image.SetSize(30, 30));
            ASSERT_TRUE(image.Create());
        }
        std::vector<JnRect> flushed;
        struct Recorder {
            std::vector<JnRect>* out;
            // The rectangle is copied during the callback, so the test does not rely on the image
            // keeping it afterwards.
            void OnDirty(JnBaseImage* i) { out->push_back(i->GetDirtyRect()); }
        } recorder{&flushed};
        JnCBFunc1<Recorder, void, JnBaseImage*> cb(&recorder, &Recorder::OnDirty);
        image.SetDirtyCallback(&cb);
        auto stream = StreamOf(bmp);
        ASSERT_TRUE(image.LoadBmp(*stream, 3, 4));
        ASSERT_FALSE(flushed.empty());
        EXPECT_EQ(flushed.back().left, 3);
        EXPECT_EQ(flushed.back().top, 4);
        // Right and bottom are exclusive: 3 + 10 = 13 and 4 + 6 = 10.
        EXPECT_EQ(flushed.back().right, 13);
        EXPECT_EQ(flushed.back().bottom, 10);
    }
}

// ---- Free functions over streams -----------------------------------------------

TEST_F(ImageLoadTest, StreamLoadDispatchesByType) {
    platform::DebugCapture quiet;  // libjpeg's message about the PNG bytes
    const BlockPicture picture = tools::MakeBlockPicture(32, 32, 2, 2, 27);
    const Bytes bmp = tools::MakeBmp24(picture);
    const Bytes png = tools::MakePng(picture, PngKind::kRgb);
    JnImage image;
    image.SetBytesPerPixel(4);
    auto s1 = StreamOf(bmp);
    EXPECT_TRUE(LoadImageFromStream(kImageTypeBmp, 0, 0, *s1, image, nullptr));
    ExpectBlocks(image, picture, 0, 0, 0);
    // The right loader for the wrong data fails.
    auto s2 = StreamOf(bmp);
    EXPECT_FALSE(LoadImageFromStream(kImageTypePng, 0, 0, *s2, image, nullptr));
    auto s3 = StreamOf(png);
    EXPECT_FALSE(LoadImageFromStream(kImageTypeJpeg, 0, 0, *s3, image, nullptr));
    // Type numbers without a loader must fail even though the data is a valid PNG.
    for (int32_t type : {0, 4, -1}) {
        auto s = StreamOf(png);
        EXPECT_FALSE(LoadImageFromStream(type, 0, 0, *s, image, nullptr)) << type;
    }
}

TEST_F(ImageLoadTest, CreateFromStreamGivesAMaskOnlyForRgbaPng) {
    // The picture has alpha in all five cases, but a mask is expected only where the file stores a
    // full alpha channel.
    const BlockPicture picture = tools::MakeBlockPicture(32, 16, 2, 1, 28, true);
    struct Case {
        const char* name;
        int32_t type;
        Bytes file;
        bool mask;
    };
    const Case cases[] = {
        {"rgba png", kImageTypePng, tools::MakePng(picture, PngKind::kRgba), true},
        {"rgb png", kImageTypePng, tools::MakePng(picture, PngKind::kRgb), false},
        {"palette png", kImageTypePng, tools::MakePng(picture, PngKind::kPalette), false},
        {"bmp", kImageTypeBmp, tools::MakeBmp8(picture), false},
        {"jpeg", kImageTypeJpeg, tools::MakeJpeg(picture), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = StreamOf(c.file);
        JnImage* image = nullptr;
        // Starts non-null, so the null expected for files without alpha has to come from the
        // function.
        JnAlpha* mask = reinterpret_cast<JnAlpha*>(&tracker_);  // overwritten
        ASSERT_TRUE(CreateImageFromStream(c.type, *stream, image, &mask));
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(tracker_.IsTracked(image));
        EXPECT_EQ(image->GetFormat(), kFormatX8R8G8B8);
        EXPECT_EQ(image->GetWidth(), 32);
        EXPECT_EQ(mask != nullptr, c.mask);
        if (mask != nullptr) {
            EXPECT_TRUE(tracker_.IsTracked(mask));
            // Two blocks share the 32 x 16 picture, so (8, 8) and (24, 8) are the centres of block
            // 0 and block 1.
            EXPECT_EQ(mask->RowAt(8)[8], picture.colors[0] >> 24);
            EXPECT_EQ(mask->RowAt(8)[24], picture.colors[1] >> 24);
        }
        // JPEG is lossy, so its pixels cannot be compared exactly.
        if (c.type != kImageTypeJpeg) {
            // The fourth byte of X8R8G8B8 stays 0, alpha or not.
            EXPECT_EQ(ImagePixel(*image, 8, 8), picture.colors[0] & 0xFFFFFF);
        }
        ReleaseBoth(image, mask);
    }
}

TEST_F(ImageLoadTest, CreateFromStreamWithoutMaskPointer) {
    const BlockPicture picture = tools::MakeBlockPicture(16, 16, 1, 1, 29, true);
    auto stream = StreamOf(tools::MakePng(picture, PngKind::kRgba));
    JnImage* image = nullptr;
    ASSERT_TRUE(CreateImageFromStream(kImageTypePng, *stream, image, nullptr));
    // No mask was asked for, so the alpha channel must not leave a second tracked object.
    EXPECT_EQ(tracker_.Count(), 1u);
    // ReleaseBoth takes its arguments by reference, so an absent mask still needs a variable.
    JnAlpha* none = nullptr;
    ReleaseBoth(image, none);
}

// Failures leave no tracked object behind (checked in TearDown) and null
// out pointers.
TEST_F(ImageLoadTest, FailedCreationsLeaveNothing) {
    const BlockPicture picture = tools::MakeBlockPicture(32, 16, 2, 1, 30, true);
    const Bytes rgba = tools::MakePng(picture, PngKind::kRgba);
    tools::PngOptions four;
    four.bitDepth = 4;
    Bytes huge = rgba;
    // The header now claims 40000 x 40000 while the data still belongs to a 32 x 16 picture.
    tools::SetPngSize(huge, 40000, 40000);
    // The failures come at different depths: unsupported kinds, data that ends early, an excessive
    // size, an empty file and an unknown type. The 8-bit BMP needs 32 * 16 = 512 bytes for its
    // pixels alone, so 80 bytes cannot hold it.
    const struct {
        const char* name;
        int32_t type;
        Bytes file;
    } cases[] = {
        {"grey png", kImageTypePng, tools::MakePng(picture, PngKind::kGrey)},
        {"4-bit palette png", kImageTypePng, tools::MakePng(picture, PngKind::kPalette, four)},
        {"truncated rgba png", kImageTypePng, tools::Truncated(rgba, rgba.size() - 20)},
        {"oversized rgba png", kImageTypePng, huge},
        {"truncated bmp", kImageTypeBmp, tools::Truncated(tools::MakeBmp8(picture), 80)},
        {"empty jpeg", kImageTypeJpeg, {}},
        {"unknown type", 7, rgba},
    };
    platform::DebugCapture quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = StreamOf(c.file);
        // Both out pointers start non-null, so a failure path that does not set them is noticed.
        JnImage* image = reinterpret_cast<JnImage*>(&tracker_);
        JnAlpha* mask = reinterpret_cast<JnAlpha*>(&tracker_);
        EXPECT_FALSE(CreateImageFromStream(c.type, *stream, image, &mask));
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(mask, nullptr);
        EXPECT_EQ(tracker_.Count(), 0u);
    }
}

TEST_F(ImageLoadTest, CreateWithoutTrackerFails) {
    // A created image is registered with the tracker, as the tests above confirm. Without one the
    // creation has to fail, although the file is good.
    GetEngineGlobals().tracker = nullptr;
    auto stream = StreamOf(tools::MakeBmp24(tools::MakeBlockPicture(8, 8, 1, 1, 1)));
    JnImage* image = nullptr;
    EXPECT_FALSE(CreateImageFromStream(kImageTypeBmp, *stream, image, nullptr));
    EXPECT_EQ(image, nullptr);
    GetEngineGlobals().tracker = &tracker_;
}

TEST_F(ImageLoadTest, DefaultPixelSizeFollowsTheGlobals) {
    // Two bytes per pixel select R5G6B5 for a new image, so the expected colour is converted to
    // that format below. TearDown puts the saved value back.
    GetEngineGlobals().imagePixelSize = 2;
    EXPECT_EQ(DefaultImagePixelSize(), 2);
    const BlockPicture picture = tools::MakeBlockPicture(8, 8, 1, 1, 31);
    auto stream = StreamOf(tools::MakeBmp24(picture));
    JnImage* image = nullptr;
    ASSERT_TRUE(CreateImageFromStream(kImageTypeBmp, *stream, image, nullptr));
    EXPECT_EQ(image->GetFormat(), kFormatR5G6B5);
    EXPECT_EQ(ImagePixel(*image, 4, 4), ConvertColorToFormat(picture.colors[0], kFormatR5G6B5));
    JnAlpha* none = nullptr;
    ReleaseBoth(image, none);
    GetEngineGlobals().imagePixelSize = 0;  // not chosen yet: 4 bytes
    EXPECT_EQ(DefaultImagePixelSize(), 4);
}

TEST_F(ImageLoadTest, AlphaFromStream) {
    const std::vector<uint8_t> indexes = {1, 0};
    // Palette entry 1, 0x102030, becomes the single value 0x20, the mean of its three channels.
    auto stream = StreamOf(tools::MakeBmp8Raw(2, 1, indexes, {0x000000, 0x102030}));
    JnAlpha mask;
    ASSERT_TRUE(LoadAlphaFromStream(mask, 0, 0, *stream));
    EXPECT_EQ(mask.RowAt(0)[0], 0x20);
    EXPECT_EQ(mask.RowAt(0)[1], 0);
    auto empty = StreamOf({});
    EXPECT_FALSE(LoadAlphaFromStream(mask, 0, 0, *empty));
}

// ---- File names and file systems ----------------------------------------------

TEST(ImageTypeFromName, ExtensionInAnyCase) {
    // The rule behind the table: the text after the last dot must be bmp, jpg or png in any case,
    // with something in front of the dot. So ".png" and "a.png.anm" have no type, "jpeg" spelled
    // out is not recognised, and null is accepted and gives none.
    const struct {
        const char* name;
        int32_t type;
    } cases[] = {
        {"a.bmp", kImageTypeBmp},      {"a.BMP", kImageTypeBmp},    {"x.y.Bmp", kImageTypeBmp},
        {"pic.jpg", kImageTypeJpeg},   {"pic.JpG", kImageTypeJpeg}, {"bg001.png", kImageTypePng},
        {"bg001.Png", kImageTypePng},  {"b.PNG", kImageTypePng},    {"dir\\b.png", kImageTypePng},
        {"pic.jpeg", kImageTypeNone},  {"png", kImageTypeNone},     {".png", kImageTypeNone},
        {"a.pngx", kImageTypeNone},    {"a.pn", kImageTypeNone},    {"a.", kImageTypeNone},
        {"a.png.anm", kImageTypeNone}, {"", kImageTypeNone},        {nullptr, kImageTypeNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageTypeFromName(c.name), c.type) << (c.name ? c.name : "(null)");
    }
}

TEST_F(ImageLoadTest, FilesByExtension) {
    const BlockPicture a = tools::MakeBlockPicture(32, 32, 2, 2, 40);
    const BlockPicture b = tools::MakeBlockPicture(32, 32, 2, 2, 41, true);
    const BlockPicture c = tools::MakeBlockPicture(32, 32, 2, 2, 42);
    // The loader is picked by the name, not the content. That is why four.jpeg, a good JPEG, and
    // five.png, which holds BMP data, are both expected to fail below.
    Mount({{"One.Bmp", tools::MakeBmp24(a)},
           {"two.PNG", tools::MakePng(b, PngKind::kRgba)},
           {"three.jpg", tools::MakeJpeg(c)},
           {"four.jpeg", tools::MakeJpeg(c)},
           {"five.png", tools::MakeBmp24(a)}});
    {
        JnImage* image = nullptr;
        JnAlpha* mask = nullptr;
        ASSERT_TRUE(CreateImageFromFile("One.Bmp", fs_, image, &mask));
        EXPECT_EQ(mask, nullptr);
        ExpectBlocks(*image, a, 0, 0, 0);
        ReleaseBoth(image, mask);
    }
    {
        JnImage* image = nullptr;
        JnAlpha* mask = nullptr;
        ASSERT_TRUE(CreateImageFromFile("two.PNG", fs_, image, &mask));
        ASSERT_NE(mask, nullptr);
        ExpectBlocks(*image, b, 0, 0, 0);
        EXPECT_EQ(mask->RowAt(8)[8], b.colors[0] >> 24);
        ReleaseBoth(image, mask);
    }
    {
        JnImage* image = nullptr;
        ASSERT_TRUE(CreateImageFromFile("three.jpg", fs_, image, nullptr));
        EXPECT_LE(tools::ColorDistance(ImagePixel(*image, 8, 8), c.colors[0]), 12);
        JnAlpha* none = nullptr;
        ReleaseBoth(image, none);
    }
    for (const char* name : {"four.jpeg", "five.png", "missing.png", "noext"}) {
        SCOPED_TRACE(name);
        JnImage* image = nullptr;
        JnAlpha* mask = nullptr;
        EXPECT_FALSE(CreateImageFromFile(name, fs_, image, &mask));
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(mask, nullptr);
    }
    EXPECT_TRUE(fs_.OpenRecords().empty()) << "every stream handed back";
}

TEST_F(ImageLoadTest, LoadFileIntoAnExistingImage) {
    const BlockPicture a = tools::MakeBlockPicture(16, 16, 1, 1, 43);
    const BlockPicture m = tools::MakeBlockPicture(16, 16, 1, 1, 44, true);
    Mount({{"pic.bmp", tools::MakeBmp24(a)},
           {"pic.png", tools::MakePng(m, PngKind::kRgba)},
           {"mask.bmp", tools::MakeBmp8(a)},
           {"bad.bmp", tools::Truncated(tools::MakeBmp24(a), 70)}});
    JnImage image;
    image.SetBytesPerPixel(4);
    ASSERT_TRUE(image.SetSize(40, 40));
    ASSERT_TRUE(image.Create());
    // The picture is 16 x 16, so its centre falls on (20 + 8, 20 + 8) and the whole of it fits the
    // 40 x 40 image.
    EXPECT_TRUE(LoadImageFile("pic.bmp", 20, 20, fs_, image, nullptr));
    EXPECT_EQ(ImagePixel(image, 28, 28), a.colors[0] & 0xFFFFFF);
    JnAlpha mask;
    // The file was stored as pic.png, so the lookup has to ignore case. The mask is new and is
    // created by this load, while the image exists already.
    EXPECT_TRUE(LoadImageFile("PIC.PNG", 0, 0, fs_, image, &mask));
    EXPECT_EQ(mask.RowAt(4)[4], m.colors[0] >> 24);
    // 70 bytes leave 16 after the usual 54 bytes of headers, less than one row of 16 * 3 = 48.
    EXPECT_FALSE(LoadImageFile("bad.bmp", 0, 0, fs_, image, nullptr));
    EXPECT_FALSE(LoadImageFile("missing.bmp", 0, 0, fs_, image, nullptr));
    EXPECT_FALSE(LoadImageFile("pic.jpeg", 0, 0, fs_, image, nullptr));
    JnAlpha grey;
    EXPECT_TRUE(LoadAlphaFile("mask.bmp", 0, 0, fs_, grey));
    EXPECT_EQ(grey.RowAt(3)[3], tools::GreyOf(a.colors[0]));
    EXPECT_FALSE(LoadAlphaFile("pic.bmp", 0, 0, fs_, grey));  // 24-bit
    EXPECT_FALSE(LoadAlphaFile("missing.bmp", 0, 0, fs_, grey));
    EXPECT_TRUE(fs_.OpenRecords().empty()) << "every stream handed back";
}

// ---- PNG writing ----------------------------------------------------------------

TEST_F(ImageLoadTest, SavePngRoundTripsRedAndBlue) {
    // Left half red, right half blue, a green band at the top; BGR bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(kSnapshotBytes));
    // The green band tells top from bottom and the two halves tell left from right. Red and blue
    // also show a swapped byte order, which green alone would hide.
    auto colorAt = [](int32_t x, int32_t y) -> uint32_t {
        if (y < 100) {
            return 0x00FF00;
        }
        return x < kSnapshotWidth / 2 ? 0xFF0000 : 0x0000FF;
    };
    for (int32_t y = 0; y < kSnapshotHeight; ++y) {
        for (int32_t x = 0; x < kSnapshotWidth; ++x) {
            uint8_t* p = pixels.data() + (static_cast<size_t>(y) * kSnapshotWidth + x) * 3;
            const uint32_t c = colorAt(x, y);
            // The low byte of 0xRRGGBB is blue and goes first, red goes last.
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
    }
    JnMemoryStream stream;
    ASSERT_TRUE(SavePng(stream, pixels.data()));
    // Writing and probing both move the stream position, so it is rewound before the next reader
    // starts.
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(ProbePng(stream), 3);
    ASSERT_TRUE(stream.Rewind());
    JnImage image;
    image.SetFormat(kFormatR8G8B8);
    ASSERT_TRUE(image.LoadPng(stream));
    ASSERT_EQ(image.GetWidth(), kSnapshotWidth);
    ASSERT_EQ(image.GetHeight(), kSnapshotHeight);
    // Steps of 7 and 13 sample the picture instead of reading it in full, and still touch the band
    // and both halves.
    for (int32_t y = 0; y < kSnapshotHeight; y += 7) {
        for (int32_t x = 0; x < kSnapshotWidth; x += 13) {
            ASSERT_EQ(ImagePixel(image, x, y), colorAt(x, y)) << x << "," << y;
        }
    }

    // Through the atomic save: a failed write keeps the old file.
    const std::string path = (dir_ / "Snap000.png").string();
    ASSERT_TRUE(SavePngFile(path, pixels.data()));
    const std::string saved = testsupport::TempDir::ReadFile(path);
    // The same pixels give the same encoding, so the file must be as long as the stream.
    EXPECT_EQ(saved.size(), static_cast<size_t>(stream.GetSize()));
    // A different picture, so the comparison with the saved bytes would notice if the old file had
    // been replaced.
    std::vector<uint8_t> black(static_cast<size_t>(kSnapshotBytes), 0);
    for (platform::SaveStep failing : {platform::SaveStep::kCreate, platform::SaveStep::kWrite,
                                       platform::SaveStep::kSync, platform::SaveStep::kRename}) {
        // The hook makes exactly one step of the save fail. The previous one is put back right
        // after the call, so that later saves are not affected.
        auto previous = platform::SetSaveFailureHook(
            [failing](platform::SaveStep step) { return step == failing; });
        EXPECT_FALSE(SavePngFile(path, black.data()));
        platform::SetSaveFailureHook(previous);
        EXPECT_EQ(testsupport::TempDir::ReadFile(path), saved);
        int entries = 0;  // no temporary file left beside it
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            (void)entry;
            ++entries;
        }
        // The one entry is Snap000.png, as this test mounts no other files.
        EXPECT_EQ(entries, 1);
    }
    // The parent folder does not exist, and the save is expected to fail instead of creating it.
    EXPECT_FALSE(SavePngFile((dir_ / "missing" / "Snap001.png").string(), pixels.data()));
    EXPECT_FALSE(SavePngFile(path, nullptr));
}

// A stream that accepts only so many bytes: the write error returns through
// libpng's long jump as a failure.
class ShortStream : public JnMemoryStream {
public:
    explicit ShortStream(int64_t limit) : limit_(limit) {}
    int32_t Write(const void* buffer, int32_t count) override {
        // A write that would pass the limit is refused whole and returns 0; no part of it is
        // stored. With limit 8, the 8-byte PNG signature is accepted, since 0 + 8 > 8 is false,
        // and the next byte is refused.
        if (GetSize() + count > limit_) {
            return 0;
        }
        return JnMemoryStream::Write(buffer, count);
    }

private:
    int64_t limit_;
};

TEST_F(ImageLoadTest, SavePngReportsWriteErrors) {
    // Noise, so the file is large and the limits fall inside its data.
    std::vector<uint8_t> pixels(static_cast<size_t>(kSnapshotBytes));
    uint32_t state = 1;
    for (uint8_t& p : pixels) {
        // Unsigned arithmetic wraps, which supplies the modulus of 2 to the 32nd. The top byte is
        // used because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        p = static_cast<uint8_t>(state >> 24);
    }
    // 0 refuses the signature, 8 holds just that, and 40 also takes the 25-byte header chunk, as 8
    // + 25 = 33. The larger limits let the write fail once image data is flowing.
    for (int64_t limit : {0, 8, 40, 5000, 100000}) {
        ShortStream stream(limit);
        EXPECT_FALSE(SavePng(stream, pixels.data())) << limit;
    }
    JnMemoryStream stream;
    EXPECT_FALSE(SavePng(stream, nullptr));
}

}  // namespace
