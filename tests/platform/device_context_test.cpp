/*
 * Tests bitmap sections, memory drawing contexts and palettes, mostly through their factories,
 * which return null for bitmap headers and palette sizes they refuse. Header supplies the bitmap
 * descriptions for the tests. Selecting an object into a context hands back the previous one, and
 * a bitmap and its context each know of the other, so either may be destroyed first.
 */
#include "platform/device_context.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Fields not set here keep the defaults of BitmapInfo, and the accepted rows below depend on
// those, the plane count among them.
platform::BitmapInfo Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression) {
    platform::BitmapInfo info;
    info.header.width = w;
    info.header.height = h;
    info.header.bitCount = bits;
    info.header.compression = compression;
    return info;
}

TEST(DibSection, AcceptsOnlyHeadersItCanServe) {
    using platform::kBiBitfields;
    using platform::kBiRgb;
    struct Row {
        const char* name;
        platform::BitmapInfo info;
        bool ok;
    };
    platform::BitmapInfo twoPlanes = Header(4, 4, 32, kBiRgb);
    twoPlanes.header.planes = 2;
    platform::BitmapInfo bigTable = Header(4, 4, 8, kBiRgb);
    // One entry more than the 256 colours an 8-bit pixel can index.
    bigTable.header.clrUsed = 257;
    // Height may be negative, which means top-down rows, but width may not. INT32_MIN gets its own
    // row because its magnitude does not fit in an int32_t, so plain negation would overflow. The
    // last row multiplies out to 16384 * 16384 * 4 = 2^30 bytes.
    const Row rows[] = {
        {"8-bit", Header(4, 4, 8, kBiRgb), true},
        {"16-bit fields", Header(4, 4, 16, kBiBitfields), true},
        {"24-bit", Header(4, 4, 24, kBiRgb), true},
        {"32-bit fields", Header(4, -4, 32, kBiBitfields), true},
        {"zero width", Header(0, 4, 32, kBiRgb), false},
        {"negative width", Header(-4, 4, 32, kBiRgb), false},
        {"zero height", Header(4, 0, 32, kBiRgb), false},
        {"1-bit", Header(4, 4, 1, kBiRgb), false},
        {"fields on 24 bits", Header(4, 4, 24, kBiBitfields), false},
        {"fields on 8 bits", Header(4, 4, 8, kBiBitfields), false},
        {"compressed", Header(4, 4, 8, 1), false},
        {"two planes", twoPlanes, false},
        {"colour table too long", bigTable, false},
        {"too wide", Header(16385, 1, 8, kBiRgb), false},
        {"too high", Header(1, -16385, 8, kBiRgb), false},
        {"most negative height", Header(1, INT32_MIN, 8, kBiRgb), false},
        {"too many bytes", Header(16384, 16384, 32, kBiRgb), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(platform::DibSection::Create(r.info) != nullptr, r.ok);
    }
}

TEST(DibSection, RowsFromTheTop) {
    auto bottomUp = platform::DibSection::Create(Header(3, 4, 24, platform::kBiRgb));
    ASSERT_NE(bottomUp, nullptr);
    EXPECT_FALSE(bottomUp->TopDown());
    // Three pixels of 3 bytes make 9, padded to the next multiple of 4, so 12 per row and 48 for
    // four rows.
    EXPECT_EQ(bottomUp->RowBytes(), 12);
    EXPECT_EQ(bottomUp->SizeBytes(), 48u);
    EXPECT_EQ(bottomUp->Height(), 4);
    // Row counts from the top of the picture, while a bottom-up bitmap stores its lowest row
    // first. Row 0 therefore starts at (4 - 1) * 12 = 36. Indexes outside 0 to 3 give null.
    EXPECT_EQ(bottomUp->Row(0), bottomUp->Data() + 36);
    EXPECT_EQ(bottomUp->Row(3), bottomUp->Data());
    EXPECT_EQ(bottomUp->Row(4), nullptr);
    EXPECT_EQ(bottomUp->Row(-1), nullptr);
    auto topDown = platform::DibSection::Create(Header(3, -4, 24, platform::kBiRgb));
    ASSERT_NE(topDown, nullptr);
    EXPECT_TRUE(topDown->TopDown());
    EXPECT_EQ(topDown->Height(), 4);
    EXPECT_EQ(topDown->Row(0), topDown->Data());
    EXPECT_EQ(topDown->Row(3), topDown->Data() + 36);
}

TEST(DeviceContext, FreshStateAndSetters) {
    auto dc = platform::DeviceContext::CreateMemory();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->GetBitmap(), platform::DeviceContext::StockBitmap());
    EXPECT_EQ(dc->GetFont(), nullptr);
    EXPECT_EQ(dc->GetTextColor(), 0u);
    EXPECT_EQ(dc->GetBkMode(), platform::BackgroundMode::kOpaque);
    EXPECT_EQ(dc->SetTextColor(0x00FFFFFF), 0u);
    EXPECT_EQ(dc->GetTextColor(), 0x00FFFFFFu);
    EXPECT_EQ(dc->SetBkMode(platform::BackgroundMode::kTransparent),
              platform::BackgroundMode::kOpaque);
    EXPECT_EQ(dc->GetBkMode(), platform::BackgroundMode::kTransparent);
    // A font handle is opaque to the context, so the address of a local serves as a distinct
    // non-null value. It must never be dereferenced as a font.
    int fontStandIn = 0;
    auto font = reinterpret_cast<platform::FontHandle>(&fontStandIn);
    // Null here means that no font was selected before, not that the call failed.
    EXPECT_EQ(dc->SelectFont(font), nullptr);
    EXPECT_EQ(dc->SelectFont(nullptr), font);
}

TEST(DeviceContext, ABitmapIsSelectedIntoOneContextOnly) {
    auto bmp = platform::DibSection::Create(Header(2, 2, 32, platform::kBiRgb));
    auto dc1 = platform::DeviceContext::CreateMemory();
    auto dc2 = platform::DeviceContext::CreateMemory();
    platform::DibSection* stock = platform::DeviceContext::StockBitmap();
    // For bitmaps a null result means refusal, and the current selection stays as it was.
    EXPECT_EQ(dc1->SelectBitmap(nullptr), nullptr);
    EXPECT_EQ(dc1->GetBitmap(), stock);
    EXPECT_EQ(dc1->SelectBitmap(bmp.get()), stock);
    EXPECT_EQ(bmp->SelectedInto(), dc1.get());
    EXPECT_EQ(dc2->SelectBitmap(bmp.get()), nullptr);  // taken
    EXPECT_EQ(dc2->GetBitmap(), stock);
    EXPECT_EQ(dc1->SelectBitmap(bmp.get()), bmp.get());  // again into the same one
    // Selecting the stock bitmap is how a context lets go of a bitmap without being destroyed.
    EXPECT_EQ(dc1->SelectBitmap(stock), bmp.get());
    EXPECT_EQ(bmp->SelectedInto(), nullptr);
    EXPECT_EQ(dc2->SelectBitmap(bmp.get()), stock);
    // Deleting a context frees its bitmap for others.
    dc2.reset();
    EXPECT_EQ(bmp->SelectedInto(), nullptr);
    EXPECT_EQ(dc1->SelectBitmap(bmp.get()), stock);
    // Deleting a selected bitmap leaves the context on the stock bitmap.
    bmp.reset();
    EXPECT_EQ(dc1->GetBitmap(), stock);
}

TEST(Palette, Limits) {
    platform::PaletteEntry entries[257]{};
    EXPECT_EQ(platform::Palette::Create(0x300, std::span(entries, 0)), nullptr);
    EXPECT_EQ(platform::Palette::Create(0x300, std::span(entries, 257)), nullptr);
    entries[3].green = 9;
    auto p = platform::Palette::Create(0x300, std::span(entries, 4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Count(), 4u);
    EXPECT_EQ(p->Entry(3).green, 9);
}

}  // namespace
