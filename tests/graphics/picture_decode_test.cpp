/*
 * Drives the BMP, PNG and JPEG decoders with files that the tools writers build in memory from
 * block pictures, then compares the decoded pixels with the colours of the same picture. An
 * expected pixel starts as a picture colour, gets a fourth byte from FourthFor where the codec and
 * target format call for one, and passes through the row converter in ExpectedRaw before it is
 * compared with the raw pixel. Malformed, cut and oversized files are made by editing a good file
 * or its writer options, and must give false with no pixels. A decode consumes its stream, so each
 * attempt starts from a new stream over the same bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "graphics/bmp_decode.h"
#include "graphics/jpeg_decode.h"
#include "graphics/png_decode.h"
#include "picture_files.h"
#include "picture_probe.h"
#include "platform/debug_output.h"

namespace {

using picture_probe::BlockPixel;
using picture_probe::ExpectedRaw;
using picture_probe::RawToRgb;
using tools::BlockPicture;
using tools::Bytes;
using tools::StreamOf;

enum class Codec { kBmp, kPng, kJpeg };
// The fourth byte of the work pixel before the format conversion.
enum class Fourth { kZero, kOpaqueWithAlpha, kAlphaWithAlpha };

// Builds a new stream on each call, so one file can be decoded many times from its first byte, as
// the format loop of the matrix test does. The result is the decoder's own; the failure text, size
// and buffers come back through out.
bool Decode(Codec codec, const Bytes& file, int32_t format, JnDecodedImage& out,
            JnDecodeParts parts = JnDecodeParts::kPixels) {
    auto stream = StreamOf(file);
    switch (codec) {
        case Codec::kBmp:
            return DecodeBmp(*stream, format, out, parts);
        case Codec::kPng:
            return DecodePng(*stream, format, out, parts);
        case Codec::kJpeg:
            return DecodeJpeg(*stream, format, out, parts);
    }
    // The switch covers the named codecs, but an enum variable can hold other values, so the
    // function still needs a result here.
    return false;
}

// Gives the fourth work byte that the expected pixel is built from. For argb 0x80123456 under
// kAlphaWithAlpha, the target A8R8G8B8 gives 0x80 and R5G6B5 gives 0.
uint8_t FourthFor(Fourth rule, uint32_t argb, int32_t format) {
    // A1R5G5B5 is not in this list, so its expected pixels are made from a fourth byte of 0 under
    // each rule, even for a PNG with alpha.
    const bool alphaFormat = format == kFormatA8R8G8B8 || format == kFormatA4R4G4B4;
    switch (rule) {
        case Fourth::kZero:
            return 0;
        case Fourth::kOpaqueWithAlpha:
            return alphaFormat ? 255 : 0;
        case Fourth::kAlphaWithAlpha:
            return alphaFormat ? static_cast<uint8_t>(argb >> 24) : 0;
    }
    return 0;
}

// One file type of the matrix. The same picture goes into make and into the expected colours, so a
// case needs no stored reference image.
struct MatrixCase {
    const char* name;
    Codec codec;
    // Read only in the lossless comparison; the lossy branch passes 0 to ExpectedRaw directly.
    Fourth fourth;
    // Selects both the picture layout and the check: block centres within a tolerance when true,
    // exact equality of every pixel when false.
    bool lossy;
    // Handed to MakeBlockPicture so that the colours carry alpha values. With the kOpaqueWithAlpha
    // rule these must not show up in the decoded pixels.
    bool alphaPicture;
    std::function<Bytes(const BlockPicture&)> make;
};

// The flags in each row must agree with what its writer call produces, since the test takes its
// expectation from them and not from the file.
std::vector<MatrixCase> MatrixCases() {
    using tools::PngKind;
    using tools::PngOptions;
    return {
        {"bmp8", Codec::kBmp, Fourth::kZero, false, false,
         [](const BlockPicture& p) { return tools::MakeBmp8(p); }},
        {"bmp24", Codec::kBmp, Fourth::kZero, false, false,
         [](const BlockPicture& p) { return tools::MakeBmp24(p); }},
        {"png palette", Codec::kPng, Fourth::kOpaqueWithAlpha, false, false,
         [](const BlockPicture& p) { return tools::MakePng(p, PngKind::kPalette); }},
        {"png palette interlaced", Codec::kPng, Fourth::kOpaqueWithAlpha, false, false,
         [](const BlockPicture& p) {
             PngOptions o;
             // Interlaced PNG data arrives in seven passes over the picture, so a row is complete
             // only once the last pass that touches it has been merged in.
             o.interlaced = true;
             return tools::MakePng(p, PngKind::kPalette, o);
         }},
        {"png palette with tRNS", Codec::kPng, Fourth::kOpaqueWithAlpha, false, true,
         [](const BlockPicture& p) {
             PngOptions o;
             // The file carries a transparency table, yet the rule of this case is
             // kOpaqueWithAlpha: alpha targets still expect 255, so the table's values must not
             // reach the pixels.
             o.withTransparency = true;
             return tools::MakePng(p, PngKind::kPalette, o);
         }},
        {"png rgb", Codec::kPng, Fourth::kOpaqueWithAlpha, false, false,
         [](const BlockPicture& p) { return tools::MakePng(p, PngKind::kRgb); }},
        {"png rgb 16", Codec::kPng, Fourth::kOpaqueWithAlpha, false, false,
         [](const BlockPicture& p) {
             PngOptions o;
             // The comparison is exact here too, so cutting the 16-bit samples down to 8 bits has
             // to return the picture's own bytes.
             o.bitDepth = 16;
             return tools::MakePng(p, PngKind::kRgb, o);
         }},
        {"png rgb interlaced", Codec::kPng, Fourth::kOpaqueWithAlpha, false, false,
         [](const BlockPicture& p) {
             PngOptions o;
             o.interlaced = true;
             return tools::MakePng(p, PngKind::kRgb, o);
         }},
        {"png rgba", Codec::kPng, Fourth::kAlphaWithAlpha, false, true,
         [](const BlockPicture& p) { return tools::MakePng(p, PngKind::kRgba); }},
        {"png rgba 16 interlaced", Codec::kPng, Fourth::kAlphaWithAlpha, false, true,
         [](const BlockPicture& p) {
             PngOptions o;
             // Joins both complications with an alpha channel: the fourth sample also has to be
             // reduced to 8 bits and stay with its pixel through the interlace passes.
             o.bitDepth = 16;
             o.interlaced = true;
             return tools::MakePng(p, PngKind::kRgba, o);
         }},
        {"jpeg", Codec::kJpeg, Fourth::kZero, true, false,
         [](const BlockPicture& p) { return tools::MakeJpeg(p); }},
        {"jpeg progressive", Codec::kJpeg, Fourth::kZero, true, false,
         [](const BlockPicture& p) {
             tools::JpegOptions o;
             // A progressive file spreads the coefficients over several scans, so the centres
             // reach their colours only when the scans are combined.
             o.progressive = true;
             return tools::MakeJpeg(p, o);
         }},
        {"jpeg restarts", Codec::kJpeg, Fourth::kZero, true, false,
         [](const BlockPicture& p) {
             tools::JpegOptions o;
             // Restart markers reset the entropy decoder's state; passing them wrongly would shift
             // or recolour the blocks that follow.
             o.restartRows = 1;
             return tools::MakeJpeg(p, o);
         }},
    };
}

// Every file type into every target format: each block's centre (and, for
// lossless files, every pixel) holds the block's colour as the decoder's
// last conversion makes it.
TEST(PictureDecode, EveryTypeIntoEveryFormat) {
    for (const MatrixCase& c : MatrixCases()) {
        // Lossy files get 32-pixel blocks so chroma subsampling keeps centres
        // flat; lossless ones odd sizes so row padding matters.
        const BlockPicture picture = c.lossy
                                         ? tools::MakeBlockPicture(128, 96, 4, 3, 5, c.alphaPicture)
                                         : tools::MakeBlockPicture(67, 45, 5, 3, 5, c.alphaPicture);
        const Bytes file = c.make(picture);
        // The writers report an error as an empty file, so this stops a writer problem from
        // looking like a decoder failure.
        ASSERT_FALSE(file.empty()) << c.name;
        for (int32_t format = 1; format <= 7; ++format) {
            SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(format));
            // Declared inside the loop so that pixels or a failure text from the previous format
            // cannot satisfy the checks of this one.
            JnDecodedImage out;
            ASSERT_TRUE(Decode(c.codec, file, format, out)) << out.failure;
            ASSERT_EQ(out.width, picture.width);
            ASSERT_EQ(out.height, picture.height);
            ASSERT_NE(out.pixels, nullptr);
            // Only pixels were asked for, so there must be no separate alpha plane, even for files
            // that have an alpha channel.
            EXPECT_EQ(out.alpha, nullptr);
            EXPECT_TRUE(out.failure.empty());
            if (c.lossy) {
                // Only centres are compared because JPEG compression blurs colours near the edges
                // between blocks.
                for (int32_t b = 0; b < picture.columns * picture.rows; ++b) {
                    const int32_t x = picture.CenterX(b);
                    const int32_t y = picture.CenterY(b);
                    const uint32_t raw = BlockPixel(out.pixels.get(), out.width, format, x, y);
                    // The picture's colour makes the same trip into the target format and back as
                    // the decoded pixel. The precision lost in a 16-bit format is thus on both
                    // sides, and the tolerance is not spent on it.
                    const uint32_t want =
                        RawToRgb(ExpectedRaw(picture.colors[b], 0, format), format);
                    EXPECT_LE(tools::ColorDistance(RawToRgb(raw, format), want), 12)
                        << "block " << b;
                    // RawToRgb drops the top byte, so the colour distance cannot notice a wrong
                    // alpha; it is checked separately and must be 0 for JPEG.
                    if (format == kFormatA8R8G8B8) {
                        EXPECT_EQ(raw >> 24, 0u);
                    }
                }
                continue;
            }
            // Restarts for each format and limits the report to three pixels. A wrong conversion
            // could otherwise print up to 67 x 45 = 3015 failures.
            int mismatches = 0;
            for (int32_t y = 0; y < picture.height; ++y) {
                for (int32_t x = 0; x < picture.width; ++x) {
                    const uint32_t color = picture.ColorAt(x, y);
                    const uint32_t want =
                        ExpectedRaw(color, FourthFor(c.fourth, color, format), format);
                    const uint32_t raw = BlockPixel(out.pixels.get(), out.width, format, x, y);
                    // The counter moves only on a mismatch, because the right-hand side is not
                    // evaluated when the pixels are equal.
                    if (raw != want && mismatches++ < 3) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " raw " << std::hex << raw
                                      << " want " << want;
                    }
                }
            }
        }
    }
}

// A size request succeeds with null pixels, so a caller cannot take null pixels alone as a sign of
// failure. Width and height differ here, so swapping them would be noticed.
TEST(PictureDecode, SizeOnlyReadsTheHeader) {
    const BlockPicture picture = tools::MakeBlockPicture(48, 32, 3, 2, 1);
    const std::vector<std::pair<Codec, Bytes>> files = {
        {Codec::kBmp, tools::MakeBmp24(picture)},
        {Codec::kPng, tools::MakePng(picture, tools::PngKind::kRgb)},
        {Codec::kJpeg, tools::MakeJpeg(picture)},
    };
    for (const auto& [codec, file] : files) {
        JnDecodedImage out;
        ASSERT_TRUE(Decode(codec, file, kFormatX8R8G8B8, out, JnDecodeParts::kSize));
        EXPECT_EQ(out.width, 48);
        EXPECT_EQ(out.height, 32);
        EXPECT_EQ(out.pixels, nullptr);
    }
}

// Format numbers index the converter tables, as ExpectedRaw shows, so a number without a converter
// has to be refused before such a lookup. The values tried are 0 (no format), 8 (one past the
// last) and -1.
TEST(PictureDecode, TargetFormatsOutsideOneToSevenAreRefused) {
    const BlockPicture picture = tools::MakeBlockPicture(16, 16, 1, 1, 1);
    const std::vector<std::pair<Codec, Bytes>> files = {
        {Codec::kBmp, tools::MakeBmp24(picture)},
        {Codec::kPng, tools::MakePng(picture, tools::PngKind::kRgb)},
        {Codec::kJpeg, tools::MakeJpeg(picture)},
    };
    for (const auto& [codec, file] : files) {
        for (int32_t format : {0, 8, -1}) {
            JnDecodedImage out;
            EXPECT_FALSE(Decode(codec, file, format, out));
            EXPECT_EQ(out.pixels, nullptr);
        }
    }
}

// ---- BMP ---------------------------------------------------------------------

TEST(BmpDecode, TwentyFourBitRowsArePaddedToFourBytes) {
    // These widths need 1, 2, 3, 1 and 3 bytes of padding: 1 pixel is 3 bytes in a row of 4, 3
    // pixels are 9 bytes in a row of 12.
    for (int32_t width : {1, 2, 3, 5, 7}) {
        SCOPED_TRACE(width);
        // As many columns as pixels and as many rows as lines make each block a single pixel, so
        // reading padding as colour would displace the following rows.
        const BlockPicture picture = tools::MakeBlockPicture(width, 3, width, 3, 9);
        const Bytes file = tools::MakeBmp24(picture);
        // Rounds up to a multiple of 4. For width 5, 15 + 3 = 18, divided by 4 is 4 in whole
        // numbers, times 4 gives 16.
        const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
        // The 54 is the 14-byte file header plus the 40-byte information header. Checking the size
        // first proves that the file really has padded rows before the decoder is tested on them.
        ASSERT_EQ(file.size(), 54 + rowBytes * 3);
        JnDecodedImage out;
        ASSERT_TRUE(Decode(Codec::kBmp, file, kFormatR8G8B8, out)) << out.failure;
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                EXPECT_EQ(BlockPixel(out.pixels.get(), width, kFormatR8G8B8, x, y),
                          picture.ColorAt(x, y) & 0xFFFFFF);
            }
        }
    }
}

// Header variants: the decoded result, or the failure.
TEST(BmpDecode, HeaderVariants) {
    const BlockPicture picture = tools::MakeBlockPicture(20, 10, 4, 2, 3);
    // One header change applied to an otherwise ordinary file. eightBit picks the writer, and ok
    // tells whether the picture must come out unchanged or the file must be refused.
    struct Variant {
        const char* name;
        bool eightBit;
        tools::BmpOptions options;
        bool ok;
    };
    // Starts from default options and applies the edit, so each table row states only how it
    // departs from a plain file.
    auto with = [](auto edit) {
        tools::BmpOptions o;
        edit(o);
        return o;
    };
    // Accepted rows must decode to the same pixels as the plain files. The most negative width has
    // no positive counterpart in 32 bits, so taking its absolute value would overflow; it is
    // written as a subtraction because 2147483648 does not fit a signed 32-bit literal.
    const std::vector<Variant> variants = {
        {"plain 8-bit", true, {}, true},
        {"plain 24-bit", false, {}, true},
        {"colours-used 0 reads 256 entries", true, with([](auto& o) {
             // In a BMP a zero count means the full palette of the bit depth, 256 entries at 8
             // bits, so the file is given that many.
             o.colorsUsedField = 0;
             o.paletteEntries = 256;
         }),
         true},
        {"colours-used above 256 reads 256", true, with([](auto& o) {
             // An 8-bit index reaches at most 256 entries. Taking the count literally would need
             // 4000 bytes of palette, while this file holds 1024 bytes of it and then 200 bytes of
             // pixels.
             o.colorsUsedField = 1000;
             o.paletteEntries = 256;
         }),
         true},
        {"124-byte information header skipped", true, with([](auto& o) { o.infoSize = 124; }),
         true},
        {"108-byte header, 24-bit", false, with([](auto& o) { o.infoSize = 108; }), true},
        {"pixel offset honoured", true, with([](auto& o) { o.gapBeforePixels = 6; }), true},
        {"pixel offset honoured, 24-bit", false, with([](auto& o) { o.gapBeforePixels = 10; }),
         true},
        {"magic BA", true, with([](auto& o) { o.magic[1] = 'A'; }), false},
        {"12-byte core header", false, with([](auto& o) { o.infoSize = 12; }), false},
        {"RLE compression", true, with([](auto& o) { o.compression = 1; }), false},
        {"bit fields", false, with([](auto& o) { o.compression = 3; }), false},
        {"bit count 4", true, with([](auto& o) { o.bitCountField = 4; }), false},
        {"bit count 32", false, with([](auto& o) { o.bitCountField = 32; }), false},
        {"bit count 16", false, with([](auto& o) { o.bitCountField = 16; }), false},
        {"top-down", false, with([](auto& o) { o.topDown = true; }), false},
        {"most negative width", false, with([](auto& o) { o.widthField = -0x7FFFFFFF - 1; }),
         false},
        {"negative width", true, with([](auto& o) { o.widthField = -20; }), false},
        {"40000 x 40000", false, with([](auto& o) {
             // At 4 bytes a pixel this is 6.4 billion bytes, which does not fit in 32 bits, so a
             // wrapped product could look small enough. The row after it goes just one past the
             // side limit of 16384.
             o.widthField = 40000;
             o.heightField = 40000;
         }),
         false},
        {"16385 wide", true, with([](auto& o) { o.widthField = 16385; }), false},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const Bytes file =
            v.eightBit ? tools::MakeBmp8(picture, v.options) : tools::MakeBmp24(picture, v.options);
        JnDecodedImage out;
        const bool ok = Decode(Codec::kBmp, file, kFormatX8R8G8B8, out);
        // Stops the whole test on a wrong outcome, because the pixel loop below would read a null
        // block if the decode had failed.
        ASSERT_EQ(ok, v.ok) << out.failure;
        // A refusal must leave no pixels and must give a reason, though the wording is left open
        // here.
        if (!ok) {
            EXPECT_EQ(out.pixels, nullptr);
            EXPECT_FALSE(out.failure.empty());
            continue;
        }
        // Comparing every pixel shows that longer headers and gaps were skipped by the right
        // number of bytes; one byte too few or too many would shift the colours.
        for (int32_t y = 0; y < picture.height; ++y) {
            for (int32_t x = 0; x < picture.width; ++x) {
                ASSERT_EQ(BlockPixel(out.pixels.get(), out.width, kFormatX8R8G8B8, x, y),
                          picture.ColorAt(x, y) & 0xFFFFFF)
                    << x << "," << y;
            }
        }
    }
}

// A hostile size that still fits the side limit but not the storage limit
// is refused before the rows are read (the file holds none).
TEST(BmpDecode, StorageLimitCheckedBeforeAllocating) {
    tools::BmpOptions o;
    // Both sides sit exactly on the side limit, so that limit alone does not refuse the file.
    o.widthField = 16384;
    o.heightField = 16384;  // 1 GiB at 4 bytes a pixel
    const Bytes file = tools::MakeBmp24(tools::MakeBlockPicture(4, 4, 1, 1, 1), o);
    JnDecodedImage out;
    EXPECT_FALSE(Decode(Codec::kBmp, file, kFormatX8R8G8B8, out));
    // 16384 x 4096 x 4 = 256 MiB fits; the rows are missing, so it fails as
    // a short read.
    o.heightField = 16;
    // 16384 x 16 at 4 bytes a pixel is 1 MiB, so the size is accepted and the decoder goes on to
    // the rows. The first row needs 49152 bytes, while the 4 x 4 picture supplied only 48 in all.
    const Bytes small = tools::MakeBmp24(tools::MakeBlockPicture(4, 4, 1, 1, 1), o);
    EXPECT_FALSE(Decode(Codec::kBmp, small, kFormatX8R8G8B8, out));
    EXPECT_EQ(out.failure, "Read Error");
}

TEST(BmpDecode, IndexesPastTheEntriesReadAreBlack) {
    // Two palette entries; indexes 0..5 used.
    std::vector<uint8_t> indexes;
    // The indexes run past both the entries read (2) and the entries stored (4), so both kinds of
    // missing colour are covered.
    for (int i = 0; i < 6; ++i) {
        indexes.push_back(static_cast<uint8_t>(i));
    }
    const std::vector<uint32_t> palette = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
    tools::BmpOptions o;
    o.colorsUsedField = 2;  // only two read, though four are in the file
    const Bytes file = tools::MakeBmp8Raw(6, 1, indexes, palette, o);
    JnDecodedImage out;
    ASSERT_TRUE(Decode(Codec::kBmp, file, kFormatX8R8G8B8, out)) << out.failure;
    // Indexes 2 and 3 have colours in the file but lie beyond the count in the header, so they are
    // black like 4 and 5. Getting 0x778899 at x = 2 would mean that the count was ignored.
    const uint32_t want[6] = {0x112233, 0x445566, 0, 0, 0, 0};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(BlockPixel(out.pixels.get(), 6, kFormatX8R8G8B8, x, 0), want[x]) << x;
    }
}

TEST(BmpDecode, ShortFilesFailWithReadError) {
    const Bytes full = tools::MakeBmp8(tools::MakeBlockPicture(20, 10, 4, 2, 3));
    // The cuts fall before and inside the 14-byte file header, right after it, one byte short of
    // the 54 header bytes, shortly past them, and one byte before the end of the file.
    for (size_t length :
         {size_t{0}, size_t{10}, size_t{14}, size_t{53}, size_t{60}, full.size() - 1}) {
        SCOPED_TRACE(length);
        JnDecodedImage out;
        EXPECT_FALSE(Decode(Codec::kBmp, tools::Truncated(full, length), kFormatR5G6B5, out));
        EXPECT_EQ(out.failure, "Read Error");
        // Even when a single byte is missing no partial picture is handed out, unlike a cut JPEG,
        // which still loads.
        EXPECT_EQ(out.pixels, nullptr);
    }
}

TEST(BmpDecode, MaskGreyLevelsFromThePalette) {
    const std::vector<uint8_t> indexes = {0, 1, 2, 3, 4, 5};
    // A mask level is the mean of red, green and blue: 0x102030 gives (16 + 32 + 48) / 3 = 32, and
    // pure green or pure blue gives 255 / 3 = 85. The five entries leave index 5 without a colour,
    // which counts as level 0.
    const std::vector<uint32_t> palette = {0x000000, 0xFFFFFF, 0x102030, 0x00FF00, 0x0000FF};
    const Bytes file = tools::MakeBmp8Raw(3, 2, indexes, palette);
    auto stream = StreamOf(file);
    JnDecodedImage out;
    ASSERT_TRUE(DecodeBmpAlpha(*stream, out)) << out.failure;
    ASSERT_NE(out.alpha, nullptr);
    // The mask decoder fills only the alpha plane, the reverse of a plain pixel decode.
    EXPECT_EQ(out.pixels, nullptr);
    // Top row first: indexes 0, 1, 2, then 3, 4, 5 (5 is past the palette).
    const uint8_t want[6] = {0, 255, 0x20, 85, 85, 0};
    // The plane is packed, so entry 3 is the first pixel of the second row, although the file pads
    // its 3-byte rows to 4.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out.alpha[i], want[i]) << i;
    }
}

// Mask levels come from palette colours, and a 24-bit file has no palette indexes to look up.
TEST(BmpDecode, MaskRefusesOtherBitCounts) {
    const Bytes file = tools::MakeBmp24(tools::MakeBlockPicture(4, 4, 1, 1, 1));
    auto stream = StreamOf(file);
    JnDecodedImage out;
    EXPECT_FALSE(DecodeBmpAlpha(*stream, out));
    EXPECT_EQ(out.alpha, nullptr);
}

// ---- PNG ---------------------------------------------------------------------

TEST(PngDecode, AlphaPlane) {
    const BlockPicture picture = tools::MakeBlockPicture(30, 20, 3, 2, 4, true);
    struct Case {
        tools::PngKind kind;
        // True when the expected plane is the picture's own alpha; false for kinds written without
        // an alpha channel, whose plane must still exist and be filled with 255.
        bool fromPicture;
    };
    for (const Case c : {Case{tools::PngKind::kRgba, true}, Case{tools::PngKind::kRgb, false},
                         Case{tools::PngKind::kPalette, false}}) {
        const Bytes file = tools::MakePng(picture, c.kind);
        JnDecodedImage out;
        // The target format has no alpha bits, which shows that the plane is filled independently
        // of the pixel format.
        ASSERT_TRUE(Decode(Codec::kPng, file, kFormatX8R8G8B8, out, JnDecodeParts::kPixelsAndAlpha))
            << out.failure;
        ASSERT_NE(out.alpha, nullptr);
        for (int32_t y = 0; y < picture.height; ++y) {
            for (int32_t x = 0; x < picture.width; ++x) {
                const uint8_t want =
                    c.fromPicture ? static_cast<uint8_t>(picture.ColorAt(x, y) >> 24) : 255;
                // One byte a pixel with no row padding: pixel (2, 1) of this 30-pixel-wide picture
                // is entry 32.
                ASSERT_EQ(out.alpha[static_cast<size_t>(y) * picture.width + x], want);
            }
        }
    }
}

// The texts are compared in full, so their exact spelling is part of what callers can rely on.
// Depth 16 is accepted for RGB, so the 16-bit grey file is refused for its colour type; the 4-bit
// palette file is refused for its depth.
TEST(PngDecode, RefusedKindsNameTheReason) {
    const BlockPicture picture = tools::MakeBlockPicture(16, 16, 2, 2, 2);
    tools::PngOptions four;
    four.bitDepth = 4;
    tools::PngOptions sixteen;
    sixteen.bitDepth = 16;
    const struct {
        Bytes file;
        const char* failure;
    } cases[] = {
        {tools::MakePng(picture, tools::PngKind::kGrey), "LoadPng Error:GrayScale.Not Support"},
        {tools::MakePng(picture, tools::PngKind::kGrey, sixteen),
         "LoadPng Error:GrayScale.Not Support"},
        {tools::MakePng(picture, tools::PngKind::kGreyAlpha),
         "LoadPng Error:GrayScale.Not Support"},
        {tools::MakePng(picture, tools::PngKind::kPalette, four),
         "LoadPng Error:Bit Depth.Not Support"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.file.empty());
        JnDecodedImage out;
        EXPECT_FALSE(
            Decode(Codec::kPng, c.file, kFormatX8R8G8B8, out, JnDecodeParts::kPixelsAndAlpha));
        EXPECT_EQ(out.failure, c.failure);
        EXPECT_EQ(out.pixels, nullptr);
        // The request included alpha, so both buffers must be absent after a refusal.
        EXPECT_EQ(out.alpha, nullptr);
    }
}

TEST(PngDecode, IndexesPastThePaletteAreBlack) {
    const BlockPicture picture = tools::MakeBlockPicture(16, 8, 4, 1, 6);
    tools::PngOptions o;
    o.paletteEntries = 2;  // blocks 2 and 3 index past the palette
    const Bytes file = tools::MakePng(picture, tools::PngKind::kPalette, o);
    JnDecodedImage out;
    ASSERT_TRUE(Decode(Codec::kPng, file, kFormatX8R8G8B8, out)) << out.failure;
    for (int32_t b = 0; b < 4; ++b) {
        // Each block is 16 / 4 = 4 pixels wide: the two with palette entries keep their colours,
        // and the other two must be black instead of failing the file. A single block row makes
        // row 0 enough to check.
        const uint32_t want = b < 2 ? picture.colors[b] & 0xFFFFFF : 0;
        EXPECT_EQ(BlockPixel(out.pixels.get(), 16, kFormatX8R8G8B8, picture.CenterX(b), 0), want)
            << b;
    }
}

// The test-side PNG writer leaves libpng's errors by its long jump too: a
// palette picture without palette entries is refused by libpng, and the
// writer gives no file (and, under the sanitizers, leaks nothing).
TEST(PngDecode, TestWriterRefusesAnEmptyPalette) {
    const BlockPicture picture = tools::MakeBlockPicture(16, 8, 4, 1, 6);
    tools::PngOptions o;
    o.paletteEntries = 0;
    EXPECT_TRUE(tools::MakePng(picture, tools::PngKind::kPalette, o).empty());
}

TEST(PngDecode, DamagedFilesFail) {
    const BlockPicture picture = tools::MakeBlockPicture(40, 24, 4, 2, 8, true);
    const Bytes good = tools::MakePng(picture, tools::PngKind::kRgba);
    std::vector<std::pair<std::string, Bytes>> cases;
    // The first cuts leave nothing, 7 of the 8 signature bytes, the signature alone, part of the
    // header chunk, and exactly the signature plus the 25-byte header chunk. The closing chunk
    // takes 12 bytes, so removing 13 also damages the chunk before it.
    for (size_t length : {size_t{0}, size_t{7}, size_t{8}, size_t{20}, size_t{33}, good.size() / 2,
                          good.size() - 13}) {
        cases.emplace_back("truncated to " + std::to_string(length),
                           tools::Truncated(good, length));
    }
    Bytes badSignature = good;
    badSignature[1] = 'Q';
    cases.emplace_back("bad signature", badSignature);
    Bytes badCrc = good;
    // The header chunk's checksum occupies bytes 29 to 32: 8 of signature, 4 of length, 4 of type
    // and 13 of data come first. Flipping one of its bytes leaves the size fields intact.
    badCrc[30] ^= 0xFF;
    cases.emplace_back("IHDR CRC", badCrc);
    Bytes huge = good;
    tools::SetPngSize(huge, 40000, 40000);
    cases.emplace_back("40000 x 40000", huge);
    Bytes wide = good;
    // At 4 bytes a pixel this size would need 1 GiB, although each side is far smaller than in the
    // case above.
    tools::SetPngSize(wide, 16384, 16384);
    cases.emplace_back("16384 x 16384", wide);
    Bytes zero = good;
    tools::SetPngSize(zero, 0, 24);
    cases.emplace_back("width 0", zero);
    // Pixels and alpha are both requested, so a failure at any stage must leave neither of them in
    // the result.
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        JnDecodedImage out;
        EXPECT_FALSE(
            Decode(Codec::kPng, file, kFormatX8R8G8B8, out, JnDecodeParts::kPixelsAndAlpha));
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_EQ(out.alpha, nullptr);
        EXPECT_FALSE(out.failure.empty());
    }
    JnDecodedImage out;
    // One cut inside the header chunk also fixes the exact text; the loop above only requires that
    // some text is given.
    EXPECT_FALSE(Decode(Codec::kPng, tools::Truncated(good, 20), kFormatR8G8B8, out));
    EXPECT_EQ(out.failure, "Png Error. Read Error.");
}

// The probe answers with bytes per pixel after decoding: 1 for a palette index, 3 for RGB even
// when stored with 16-bit samples, 4 for RGBA. Zero covers grey PNGs as well as streams that are
// no PNG, are cut in the header or are empty.
TEST(PngDecode, ProbeGivesThePixelSizeOfTheColourType) {
    const BlockPicture picture = tools::MakeBlockPicture(16, 16, 2, 2, 2, true);
    tools::PngOptions sixteen;
    sixteen.bitDepth = 16;
    const struct {
        Bytes file;
        int size;
    } cases[] = {
        {tools::MakePng(picture, tools::PngKind::kPalette), 1},
        {tools::MakePng(picture, tools::PngKind::kRgb), 3},
        {tools::MakePng(picture, tools::PngKind::kRgb, sixteen), 3},
        {tools::MakePng(picture, tools::PngKind::kRgba), 4},
        {tools::MakePng(picture, tools::PngKind::kGrey), 0},
        {tools::MakePng(picture, tools::PngKind::kGreyAlpha), 0},
        {tools::MakeBmp24(picture), 0},
        {tools::Truncated(tools::MakePng(picture, tools::PngKind::kRgba), 20), 0},
        {{}, 0},
    };
    for (const auto& c : cases) {
        auto stream = StreamOf(c.file);
        EXPECT_EQ(ProbePng(*stream), c.size);
    }
}

// ---- JPEG --------------------------------------------------------------------

TEST(JpegDecode, TruncatedFileLoadsWhatWasDecoded) {
    // Top band and bottom band of different colours; the file cut in the
    // bottom half still gives the full size with the top band intact.
    const BlockPicture picture = tools::MakeBlockPicture(64, 128, 1, 4, 12);
    const Bytes full = tools::MakeJpeg(picture);
    size_t scan = 0;  // the start-of-scan marker: the cut goes into the coded data
    // Zero doubles as "not found yet", which works because a JPEG begins with its start-of-image
    // marker, so the scan marker cannot be at position 0. The i + 1 bound keeps the second byte
    // inside the file.
    for (size_t i = 0; i + 1 < full.size() && scan == 0; ++i) {
        if (full[i] == 0xFF && full[i + 1] == 0xDA) {
            scan = i;
        }
    }
    ASSERT_GT(scan, 0u);
    // Keeps the headers and 60 percent of what follows the marker. With the marker at 600 in a
    // file of 1600 bytes, the cut is at 600 + 1000 * 6 / 10 = 1200.
    const Bytes cut = tools::Truncated(full, scan + (full.size() - scan) * 6 / 10);
    platform::DebugCapture capture;  // libjpeg's warning goes to the debug output
    JnDecodedImage out;
    ASSERT_TRUE(Decode(Codec::kJpeg, cut, kFormatX8R8G8B8, out)) << out.failure;
    EXPECT_EQ(out.width, 64);
    EXPECT_EQ(out.height, 128);
    // The first of the four 32-pixel bands has its centre at row 16, well before the part of the
    // picture lost by the cut.
    const uint32_t top = BlockPixel(out.pixels.get(), 64, kFormatX8R8G8B8, 32, picture.CenterY(0));
    EXPECT_LE(tools::ColorDistance(top, picture.colors[0]), 12);
    EXPECT_NE(capture.Text().find("JPEG"), std::string::npos) << capture.Text();
    // An assertion that ends the test, because calling back() on an empty string is undefined.
    ASSERT_FALSE(capture.Text().empty());
    EXPECT_EQ(capture.Text().back(), '\n') << "each message is a line";
}

TEST(JpegDecode, EmptyAndBrokenStreamsFail) {
    const BlockPicture picture = tools::MakeBlockPicture(32, 32, 2, 2, 3);
    const Bytes good = tools::MakeJpeg(picture);
    platform::DebugCapture capture;
    {
        JnDecodedImage out;
        // An empty stream has a message of its own, distinct from the one for data that is not a
        // JPEG, and the text must match letter for letter.
        EXPECT_FALSE(Decode(Codec::kJpeg, {}, kFormatX8R8G8B8, out));
        EXPECT_EQ(out.failure, "Jpeg Error. Imput empty.");
    }
    Bytes noMarker = good;
    // Breaks the first byte of the start-of-image marker while the rest of the file stays valid.
    noMarker[0] = 0x00;
    Bytes zeroSize = good;
    tools::SetJpegSize(zeroSize, 0, 32);
    Bytes huge = good;
    // Missing coded data alone does not fail a JPEG, as the truncation test shows, so the refusal
    // of the two enlarged files has to come from their size.
    tools::SetJpegSize(huge, 40000, 40000);
    Bytes wideTall = good;
    tools::SetJpegSize(wideTall, 16384, 16384);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"not a JPEG", noMarker},    {"header only", tools::Truncated(good, 2)},
        {"zero width", zeroSize},    {"40000 x 40000", huge},
        {"16384 x 16384", wideTall},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        JnDecodedImage out;
        EXPECT_FALSE(Decode(Codec::kJpeg, file, kFormatX8R8G8B8, out));
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_FALSE(out.failure.empty());
    }
    JnDecodedImage out;
    EXPECT_FALSE(Decode(Codec::kJpeg, noMarker, kFormatX8R8G8B8, out));
    EXPECT_EQ(out.failure, "LoadJpeg Error");
}

TEST(JpegDecode, GreyFilesComeOutGrey) {
    const BlockPicture picture = tools::MakeBlockPicture(64, 32, 2, 1, 7);
    tools::JpegOptions o;
    o.grey = true;
    JnDecodedImage out;
    ASSERT_TRUE(Decode(Codec::kJpeg, tools::MakeJpeg(picture, o), kFormatR8G8B8, out))
        << out.failure;
    for (int32_t b = 0; b < 2; ++b) {
        // A grey file has one component, which must be repeated into red, green and blue: a level
        // of 0x40 is expected as 0x404040. The tolerance is narrower than for colour files, as no
        // chroma is stored.
        const uint8_t g = tools::GreyOf(picture.colors[b]);
        const uint32_t want = (uint32_t{g} << 16) | (uint32_t{g} << 8) | g;
        EXPECT_LE(
            tools::ColorDistance(
                BlockPixel(out.pixels.get(), 64, kFormatR8G8B8, picture.CenterX(b), 16), want),
            4);
    }
}

}  // namespace

namespace {

// Decoding into caller storage: rows land at the target's pitch (here the
// middle of a wider, taller buffer, bottom-up), nothing outside is touched,
// and a size that differs fails before anything is written.
TEST(PictureDecode, IntoATarget) {
    const BlockPicture picture = tools::MakeBlockPicture(24, 10, 3, 2, 50, true);
    const std::vector<std::pair<Codec, Bytes>> files = {
        {Codec::kBmp, tools::MakeBmp8(picture)},
        {Codec::kPng, tools::MakePng(picture, tools::PngKind::kRgba)},
        {Codec::kJpeg, tools::MakeJpeg(tools::MakeBlockPicture(24, 10, 1, 1, 50))},
    };
    constexpr int32_t kStride = 40;  // pixels a buffer row
    constexpr int32_t kRows = 14;
    for (const auto& [codec, file] : files) {
        // The filler has a non-zero top byte, while the expected X8R8G8B8 pixels have 0 there, so
        // a pixel that was never written cannot pass for a decoded one.
        std::vector<uint32_t> buffer(kStride * kRows, 0xDEADBEEF);
        std::vector<uint8_t> alpha(kStride * kRows, 0x11);
        JnDecodeTarget target;
        target.width = 24;
        target.height = 10;
        // Bottom-up: row 0 of the picture is buffer row 11, at column 5.
        target.pixels = reinterpret_cast<uint8_t*>(buffer.data() + 11 * kStride + 5);
        // The pitch is in bytes and negative, so each picture row goes 160 bytes back in the
        // buffer: row 0 lands in buffer row 11 and row 9 in buffer row 2.
        target.pitch = -kStride * 4;
        target.alpha = alpha.data() + 11 * kStride + 5;
        // The alpha plane has one byte a pixel, so its step is 40 bytes where the pixels need 160.
        target.alphaPitch = -kStride;
        const JnDecodeParts parts =
            codec == Codec::kPng ? JnDecodeParts::kPixelsAndAlpha : JnDecodeParts::kPixels;
        JnDecodedImage out;
        // The decoders are called directly here because the Decode helper has no parameter for a
        // target.
        auto stream = StreamOf(file);
        bool ok = false;
        switch (codec) {
            case Codec::kBmp:
                ok = DecodeBmp(*stream, kFormatX8R8G8B8, out, parts, &target);
                break;
            case Codec::kPng:
                ok = DecodePng(*stream, kFormatX8R8G8B8, out, parts, &target);
                break;
            case Codec::kJpeg:
                ok = DecodeJpeg(*stream, kFormatX8R8G8B8, out, parts, &target);
                break;
        }
        ASSERT_TRUE(ok) << out.failure;
        // With a target the storage stays the caller's, so the result must not hold buffers of its
        // own.
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_EQ(out.alpha, nullptr);
        for (int32_t row = 0; row < kRows; ++row) {
            for (int32_t col = 0; col < kStride; ++col) {
                // The rectangle is 10 rows (2 to 11) by 24 columns (5 to 28), the target's size at
                // its offset in the buffer.
                const bool inside = row >= 2 && row <= 11 && col >= 5 && col < 29;
                const uint32_t v = buffer[row * kStride + col];
                if (!inside) {
                    ASSERT_EQ(v, 0xDEADBEEFu) << row << "," << col;
                    ASSERT_EQ(alpha[row * kStride + col], 0x11);
                    continue;
                }
                const int32_t x = col - 5;
                // Undoes the bottom-up placement: buffer row 11 is picture row 0 and buffer row 2
                // is picture row 9.
                const int32_t y = 11 - row;
                if (codec != Codec::kJpeg) {
                    ASSERT_EQ(v, picture.ColorAt(x, y) & 0xFFFFFF) << x << "," << y;
                }
                if (codec == Codec::kPng) {
                    ASSERT_EQ(alpha[row * kStride + col], picture.ColorAt(x, y) >> 24);
                }
            }
        }
        // Another size: refused, nothing written.
        std::vector<uint32_t> untouched(kStride * kRows, 0xDEADBEEF);
        target.pixels = reinterpret_cast<uint8_t*>(untouched.data());
        target.pitch = kStride * 4;
        target.alpha = nullptr;
        // One row less than the picture has, so even a target that is nearly right must be refused
        // instead of receiving a cropped picture.
        target.height = 9;
        // The first decode has already read from its stream, so the second attempt needs a new one
        // to reach the size check.
        auto again = StreamOf(file);
        JnDecodedImage refused;
        switch (codec) {
            case Codec::kBmp:
                ok = DecodeBmp(*again, kFormatX8R8G8B8, refused, JnDecodeParts::kPixels, &target);
                break;
            case Codec::kPng:
                ok = DecodePng(*again, kFormatX8R8G8B8, refused, JnDecodeParts::kPixels, &target);
                break;
            case Codec::kJpeg:
                ok = DecodeJpeg(*again, kFormatX8R8G8B8, refused, JnDecodeParts::kPixels, &target);
                break;
        }
        EXPECT_FALSE(ok);
        // Compares the whole buffer, so a decoder that noticed the wrong height only after writing
        // some rows would fail here.
        EXPECT_EQ(untouched, std::vector<uint32_t>(kStride * kRows, 0xDEADBEEF));
    }
}

}  // namespace
