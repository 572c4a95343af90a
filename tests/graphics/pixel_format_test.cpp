/*
 * Checks the pixel format lookups and the single-colour conversion against answers written out by
 * hand. The tests call the functions directly and share no state, so they can run in any order.
 * Several tables include -1 or 8, numbers just outside the formats, to pin down the neutral answer
 * given for them.
 */
#include "graphics/pixel_format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct FormatRow {
    int32_t format;
    int32_t bytes;
    JnFormatMasks masks;
};

TEST(PixelFormat, MaskAndByteTables) {
    // X1R5G5B5 and A1R5G5B5 share their colour masks and differ only in bit 15, which the first
    // reports as no alpha; X8R8G8B8 and A8R8G8B8 differ in the same way in the top byte. Unknown
    // formats give zero bytes and empty masks.
    const FormatRow rows[] = {
        {kFormatNone, 0, {0, 0, 0, 0}},
        {kFormatR5G6B5, 2, {0xF800, 0x07E0, 0x001F, 0}},
        {kFormatX1R5G5B5, 2, {0x7C00, 0x03E0, 0x001F, 0}},
        {kFormatA1R5G5B5, 2, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {kFormatA4R4G4B4, 2, {0x0F00, 0x00F0, 0x000F, 0xF000}},
        {kFormatR8G8B8, 3, {0xFF0000, 0x00FF00, 0x0000FF, 0}},
        {kFormatX8R8G8B8, 4, {0xFF0000, 0x00FF00, 0x0000FF, 0}},
        {kFormatA8R8G8B8, 4, {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}},
        {8, 0, {0, 0, 0, 0}},
        {-1, 0, {0, 0, 0, 0}},
    };
    for (const FormatRow& r : rows) {
        SCOPED_TRACE(r.format);
        EXPECT_EQ(GetFormatBytes(r.format), r.bytes);
        const JnFormatMasks m = GetFormatMasks(r.format);
        EXPECT_EQ(m.red, r.masks.red);
        EXPECT_EQ(m.green, r.masks.green);
        EXPECT_EQ(m.blue, r.masks.blue);
        EXPECT_EQ(m.alpha, r.masks.alpha);
    }
}

TEST(PixelFormat, FormatFitsDepth) {
    // Expected fits for sizes 0..5, by format -1..8.
    struct Row {
        int32_t format;
        // Indexed by bytes per pixel. Format 0 sets no requirement and fits each size tried, even
        // 0 and 5, whereas the unknown formats -1 and 8 fit none.
        bool fits[6];
    };
    const Row rows[] = {
        {-1, {false, false, false, false, false, false}},
        {0, {true, true, true, true, true, true}},
        {1, {false, false, true, false, false, false}},
        {2, {false, false, true, false, false, false}},
        {3, {false, false, true, false, false, false}},
        {4, {false, false, true, false, false, false}},
        {5, {false, false, false, true, false, false}},
        {6, {false, false, false, false, true, false}},
        {7, {false, false, false, false, true, false}},
        {8, {false, false, false, false, false, false}},
    };
    for (const Row& r : rows) {
        for (int32_t bytes = 0; bytes < 6; ++bytes) {
            EXPECT_EQ(IsFormatForDepth(r.format, bytes), r.fits[bytes])
                << "format " << r.format << " bytes " << bytes;
        }
    }
}

TEST(PixelFormat, BlitCompatibility) {
    for (int32_t a = 0; a < kPixelFormatCount; ++a) {
        for (int32_t b = 0; b < kPixelFormatCount; ++b) {
            // The two formats place red, green and blue in the same bits, so pixels can be copied
            // unconverted; only the meaning of the spare bit differs. Testing both orders also
            // shows that the relation is symmetric.
            const bool pair55 = (a == 2 && b == 3) || (a == 3 && b == 2);
            const bool pair88 = (a == 6 && b == 7) || (a == 7 && b == 6);
            EXPECT_EQ(IsBlitCompatible(a, b), a == b || pair55 || pair88) << a << " " << b;
        }
    }
    // Equal colour masks are not enough, since these pixels take 3 and 4 bytes; nor is equal size,
    // as the next pair has 2 bytes each but different fields.
    EXPECT_FALSE(IsBlitCompatible(kFormatR8G8B8, kFormatX8R8G8B8));
    EXPECT_FALSE(IsBlitCompatible(kFormatR5G6B5, kFormatX1R5G5B5));
}

TEST(PixelFormat, DefaultsBySizeAndFormat) {
    // The index is the size in bytes; sizes without a format give 0. Where several formats share a
    // size one stands for all, so going from A4R4G4B4 to 2 bytes and back yields R5G6B5.
    const int32_t byBytes[] = {0, 0, kFormatR5G6B5, kFormatR8G8B8, kFormatX8R8G8B8, 0};
    for (int32_t bytes = 0; bytes < 6; ++bytes) {
        EXPECT_EQ(DefaultFormatForBytes(bytes), byBytes[bytes]) << bytes;
    }
    const int32_t byFormat[] = {0, 2, 2, 2, 2, 3, 4, 4, 0};
    for (int32_t f = 0; f < 9; ++f) {
        EXPECT_EQ(DefaultBytesForFormat(f), byFormat[f]) << f;
    }
}

TEST(PixelFormat, ConvertColor) {
    struct Row {
        uint32_t argb;
        int32_t format;
        uint32_t expected;
    };
    // Each channel keeps its top bits without rounding: for R5G6B5, 0x34 = 52 becomes 52 >> 2 = 13
    // and 0x56 = 86 becomes 86 >> 3 = 10. Alpha is dropped even for formats that have room for it,
    // so 0x80123456 comes out as 0x00123456.
    const Row rows[] = {
        {0xFFFFFFFF, kFormatA1R5G5B5, 0x7FFF},  // alpha bit stays clear
        {0xFFFFFFFF, kFormatX1R5G5B5, 0x7FFF},
        {0xFFFFFFFF, kFormatR5G6B5, 0xFFFF},
        {0xFFFFFFFF, kFormatA4R4G4B4, 0x0FFF},
        {0xFFFFFFFF, kFormatR8G8B8, 0x00FFFFFF},
        {0xFFFFFFFF, kFormatX8R8G8B8, 0x00FFFFFF},
        {0xFFFFFFFF, kFormatA8R8G8B8, 0x00FFFFFF},
        {0x80123456, kFormatA8R8G8B8, 0x00123456},
        // 0x12 0x34 0x56: 565 -> 2<<11 | 13<<5 | 10; 555 -> 2<<10 | 6<<5 | 10; 444 -> 1 3 5
        {0x00123456, kFormatR5G6B5, (2u << 11) | (13u << 5) | 10u},
        {0x00123456, kFormatX1R5G5B5, (2u << 10) | (6u << 5) | 10u},
        {0x00123456, kFormatA4R4G4B4, 0x0135},
        {0x00FF0000, kFormatR5G6B5, 0xF800},
        {0x0000FF00, kFormatR5G6B5, 0x07E0},
        {0x000000FF, kFormatX1R5G5B5, 0x001F},
        {0x00070307, kFormatR5G6B5, 0},  // below one step of every field
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ConvertColorToFormat(r.argb, r.format), r.expected)
            << std::hex << r.argb << " format " << r.format;
    }
}

}  // namespace
