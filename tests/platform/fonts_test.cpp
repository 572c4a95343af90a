/*
 * Checks how the font layer measures, draws and picks fonts, by selecting them into memory
 * contexts and reading back metrics and pixels. The first group uses the installed fonts and so
 * mostly tests relations that hold whatever the glyphs look like, such as advances that add up to
 * the extent. It also names the expected families, which must be present on the machine. The
 * second group swaps in a fake glyph source whose characters are plain boxes, so that each pixel
 * can be worked out beforehand. Tests create the font before the canvas that selects it, so the
 * canvas is gone by the time the font is deleted.
 */
#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_context.h"
#include "support/fake_glyphs.h"

namespace {

using platform::FontHandle;
using platform::LogFont;

// A font for the scope.
class Font {
public:
    // Creation can fail and leave a null handle, which tests check through Get(); the destructor
    // may still pass it on, as DeleteFont refuses null by returning false.
    explicit Font(const LogFont& lf) : handle_(platform::CreateFontIndirect(lf)) {}
    ~Font() { platform::DeleteFont(handle_); }
    // A copy would delete the same handle a second time.
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    FontHandle Get() const { return handle_; }

private:
    FontHandle handle_;
};

// Fills in what most tests share: one-bit quality, the Shift-JIS character set and no wish about
// pitch. The sign of the height matters: positive asks for a cell height, negative for an em
// height.
LogFont Desc(const char* face, int32_t height, uint8_t quality = platform::kNonAntialiasedQuality,
             uint8_t charSet = platform::kShiftJisCharset, uint8_t pitch = 0) {
    LogFont lf;
    lf.faceName = face;
    lf.height = height;
    lf.quality = quality;
    lf.charSet = charSet;
    lf.pitchAndFamily = pitch;
    return lf;
}

// Describes a bitmap of the given depth. Depths of 16 and 32 bits need explicit colour masks, 8
// bits needs a colour table, and 24 bits needs neither.
platform::BitmapInfo Header(int32_t w, int32_t h, uint16_t bits) {
    platform::BitmapInfo info;
    info.header.width = w;
    info.header.height = h;
    info.header.bitCount = bits;
    info.header.compression = bits == 16 || bits == 32 ? platform::kBiBitfields : platform::kBiRgb;
    if (bits == 16) {
        // Five bits of red, six of green and five of blue, from the top down.
        info.masks = {0xF800, 0x07E0, 0x001F};
    } else if (bits == 32) {
        info.masks = {0xFF0000, 0x00FF00, 0x0000FF};
    } else if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            const auto g = static_cast<uint8_t>(i);
            // Entry i is the grey of level i, so a pixel byte can be read directly as its
            // brightness.
            info.colors[i] = {g, g, g, 0};
        }
    }
    return info;
}

// A section selected into a context with a font and a text colour.
struct Canvas {
    // The text colour is given as 0x00BBGGRR, the reverse of the order in a 32-bit pixel.
    Canvas(int32_t w, int32_t h, uint16_t bits, FontHandle font, uint32_t colorRef = 0xFFFFFF)
        : dib(platform::DibSection::Create(Header(w, h, bits))),
          dc(platform::DeviceContext::CreateMemory()) {
        dc->SelectBitmap(dib.get());
        dc->SelectFont(font);
        dc->SetTextColor(colorRef);
        // With a transparent background, only pixels covered by a glyph change; the tests that
        // fill the bitmap first depend on this.
        dc->SetBkMode(platform::BackgroundMode::kTransparent);
    }
    // Takes the section out of the context before either is destroyed. Members go in reverse
    // order, so the context is deleted before the section.
    ~Canvas() { dc->SelectBitmap(platform::DeviceContext::StockBitmap()); }
    // Works for 32-bit sections only and does not check its range. The copy avoids reading bytes
    // through a pointer of another type.
    uint32_t Pixel32(int32_t x, int32_t y) {
        uint32_t v = 0;
        std::memcpy(&v, dib->Row(y) + x * 4, 4);
        return v;
    }
    void Fill32(uint32_t v) {
        for (int32_t y = 0; y < dib->Height(); ++y) {
            for (int32_t x = 0; x < dib->Width(); ++x) {
                std::memcpy(dib->Row(y) + x * 4, &v, 4);
            }
        }
    }
    // Declared before the context because the constructor creates members in this order and the
    // destructor removes them in reverse.
    std::unique_ptr<platform::DibSection> dib;
    std::unique_ptr<platform::DeviceContext> dc;
};

// ---- The installed fonts ----------------------------------------------------

TEST(Fonts, PositiveHeightIsTheCellHeight) {
    for (const char* face : {"MS Gothic", "MS PGothic", "MS PMincho", "Arial", "Courier New"}) {
        for (int32_t h : {12, 24, 34, 68}) {
            SCOPED_TRACE(testing::Message() << face << " " << h);
            Font font(Desc(face, h));
            ASSERT_NE(font.Get(), nullptr);
            Canvas c(8, 8, 32, font.Get());
            platform::TextMetrics tm;
            ASSERT_TRUE(platform::GetTextMetrics(*c.dc, tm));
            EXPECT_EQ(tm.height, h);
            EXPECT_EQ(tm.ascent + tm.descent, h);
            // The two parts fill the cell without a gap, and the baseline lies in its lower half.
            EXPECT_GT(tm.ascent, tm.descent);
            EXPECT_GE(tm.externalLeading, 0);
            platform::TextSize size;
            ASSERT_TRUE(platform::GetTextExtentPoint32W(*c.dc, u"Ab", size));
            // The extent's height is that of the cell, whatever characters the text has.
            EXPECT_EQ(size.cy, h);
        }
    }
}

TEST(Fonts, NegativeHeightIsTheEmHeight) {
    Font em(Desc("MS Gothic", -24));
    Canvas c(8, 8, 32, em.Get());
    platform::TextMetrics tm;
    ASSERT_TRUE(platform::GetTextMetrics(*c.dc, tm));
    // Internal leading is the part of the cell beyond the em square, so taking it off must give
    // back the 24 that was asked for.
    EXPECT_EQ(tm.height - tm.internalLeading, 24);
    // A full-width character of the fixed Gothic face is one em wide.
    platform::TextSize size;
    ASSERT_TRUE(platform::GetTextExtentPoint32W(*c.dc, u"\u3042", size));
    EXPECT_EQ(size.cx, 24);
}

TEST(Fonts, AdvancesAddUpToTheExtent) {
    // Mixes Latin, kana and kanji, so that the Latin faces also have to measure characters they
    // lack. No character needs a surrogate pair, which lets the loop below take one unit at a
    // time.
    const std::u16string text = u"Lumivane: \u3042\u3044\u3046 \u6F22\u5B57 Wq!";
    for (uint8_t quality : {platform::kNonAntialiasedQuality, platform::kAntialiasedQuality}) {
        for (const char* face : {"MS PGothic", "Arial", "Georgia"}) {
            SCOPED_TRACE(testing::Message() << face << " quality " << int{quality});
            Font font(Desc(face, 24, quality));
            Canvas c(8, 8, 32, font.Get());
            int32_t sum = 0;
            int32_t abcSum = 0;
            for (char16_t ch : text) {
                platform::TextSize one;
                ASSERT_TRUE(platform::GetTextExtentPoint32W(*c.dc, std::u16string(1, ch), one));
                sum += one.cx;
                platform::AbcWidths abc[1];
                ASSERT_TRUE(platform::GetCharABCWidthsW(*c.dc, ch, ch, abc));
                // The three widths together make the advance. The bearings a and c can be negative
                // while b is unsigned, so b is cast to keep the sum signed.
                abcSum += abc[0].a + static_cast<int32_t>(abc[0].b) + abc[0].c;
            }
            platform::TextSize all;
            ASSERT_TRUE(platform::GetTextExtentPoint32W(*c.dc, text, all));
            // The whole text must be exactly as wide as its characters one by one; kerning, or
            // rounding only the total, would break this.
            EXPECT_EQ(all.cx, sum);
            EXPECT_EQ(abcSum, sum);
        }
    }
}

TEST(Fonts, OneBitTextWritesOnlyTheTextColour) {
    Font font(Desc("MS Gothic", 24));
    // 32-bit: the colour with the fourth byte 0, or the pixel as it was.
    {
        // Blue is 0x33, green 0x66 and red 0x99 here, which a 32-bit pixel stores as 0x00996633,
        // the value looked for below.
        Canvas c(200, 30, 32, font.Get(), 0x00336699);  // 0x00BBGGRR
        // The fourth byte is filled too, so the check can tell pixels that were written, where it
        // becomes 0, from pixels left alone.
        c.Fill32(0xA5A5A5A5);
        ASSERT_TRUE(platform::TextOutW(*c.dc, 2, 2, u"\u65E5\u672C\u8A9E Text"));
        int32_t drawn = 0;
        for (int32_t y = 0; y < 30; ++y) {
            for (int32_t x = 0; x < 200; ++x) {
                const uint32_t v = c.Pixel32(x, y);
                ASSERT_TRUE(v == 0xA5A5A5A5 || v == 0x00996633) << x << "," << y << " " << v;
                drawn += v == 0x00996633;
            }
        }
        // Without this, a call that drew nothing would pass the loop above.
        EXPECT_GT(drawn, 100);
    }
    // The grey plane: white text on black gives 0 and 255 only.
    {
        Canvas c(200, 30, 8, font.Get(), 0xFFFFFF);
        ASSERT_TRUE(platform::TextOutW(*c.dc, 2, 2, u"\u65E5\u672C\u8A9E Text"));
        std::set<int> levels;
        for (int32_t y = 0; y < 30; ++y) {
            for (int32_t x = 0; x < 200; ++x) {
                levels.insert(c.dib->Row(y)[x]);
            }
        }
        // A level in between would mean smoothing, and a missing 255 would mean that nothing was
        // drawn.
        EXPECT_EQ(levels, (std::set<int>{0, 255}));
    }
}

TEST(Fonts, ExtentExNeverSplitsADoubleByteCharacter) {
    Font font(Desc("MS PGothic", 24));
    Canvas c(8, 8, 32, font.Get());
    // The literal is split because a hex escape takes in every hex digit that follows, and 'b' is
    // one. The text is four bytes long: one, a pair, and one.
    const std::string text =
        "a\x82\xa0"
        "b";  // "aあb"
    int32_t fit = -1;
    // Starts with a stray entry to show that the call replaces the content and does not append to
    // it.
    std::vector<int32_t> ext{99};
    platform::TextSize size;
    ASSERT_TRUE(platform::GetTextExtentExPointA(*c.dc, text, 1000, &fit, &ext, size));
    ASSERT_EQ(ext.size(), 4u);
    EXPECT_EQ(fit, 4);
    // There is one entry per byte, and both bytes of a pair hold the extent after the whole
    // character.
    EXPECT_EQ(ext[1], ext[2]);
    EXPECT_LT(ext[0], ext[1]);
    EXPECT_LT(ext[2], ext[3]);
    EXPECT_EQ(size.cx, ext[3]);
    struct Row {
        int32_t max;
        int32_t fit;
    };
    // A limit of ext[2] - 1 has room for only part of the double-byte character, so the fit stays
    // at 1 byte; at ext[2] it jumps to 3 and is never 2. A negative limit fits nothing, yet the
    // call succeeds.
    const Row rows[] = {
        {ext[0] - 1, 0}, {ext[0], 1}, {ext[0] + 1, 1}, {ext[2] - 1, 1},
        {ext[2], 3},     {ext[3], 4}, {-1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.max);
        ASSERT_TRUE(platform::GetTextExtentExPointA(*c.dc, text, r.max, &fit, nullptr, size));
        EXPECT_EQ(fit, r.fit);
    }
}

TEST(Fonts, CutAndUnmappableCp932DrawsTheDefaultCharacter) {
    Font font(Desc("MS Gothic", 24));
    Canvas c(8, 8, 32, font.Get());
    platform::TextSize dflt;
    // The middle dot U+30FB is what bytes without a meaning are drawn as, so its width is measured
    // first and expected below.
    ASSERT_TRUE(platform::GetTextExtentPoint32W(*c.dc, u"\u30FB", dflt));
    platform::TextSize a;
    ASSERT_TRUE(platform::GetTextExtentPoint32A(*c.dc, "a", a));
    struct Row {
        const char* name;
        std::string text;
        int32_t width;
        size_t extents;
    };
    // Width counts characters while extents count bytes: a pair with no counterpart is one default
    // character wide but has two entries, whereas a lone lead byte has one.
    const Row rows[] = {
        {"lead byte at the end", "a\x82", a.cx + dflt.cx, 2},
        {"lead byte alone", "\x82", dflt.cx, 1},
        {"pair without a counterpart", std::string("\x85\x40", 2), dflt.cx, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::TextSize size;
        std::vector<int32_t> ext;
        int32_t fit = 0;
        ASSERT_TRUE(platform::GetTextExtentExPointA(*c.dc, r.text, 1000, &fit, &ext, size));
        EXPECT_EQ(size.cx, r.width);
        EXPECT_EQ(ext.size(), r.extents);
        // The limit of 1000 is far wider than any row, so the fit covers all bytes, including a
        // lead byte cut off at the end.
        EXPECT_EQ(fit, static_cast<int32_t>(r.text.size()));
        EXPECT_TRUE(platform::TextOutA(*c.dc, 0, 0, r.text));
    }
}

TEST(Fonts, GlyphOutlines) {
    Font font(Desc("MS PGothic", 34, platform::kAntialiasedQuality));
    Canvas c(8, 8, 32, font.Get());
    platform::GlyphMetrics gm;
    // Grey: levels 0..64 in rows padded to 4 bytes, with full and partial levels.
    const uint32_t need =
        platform::GetGlyphOutlineW(*c.dc, u'\u3042', platform::GlyphFormat::kGray8, gm, {});
    ASSERT_NE(need, platform::kGdiError);
    ASSERT_GT(gm.blackBoxX, 1u);
    // Rounds the width up to a multiple of 4: a box 13 wide takes 16 bytes a row.
    const uint32_t rowBytes = (gm.blackBoxX + 3) / 4 * 4;
    EXPECT_EQ(need, rowBytes * gm.blackBoxY);
    std::vector<uint8_t> grey(need);
    // The first call passed an empty buffer to learn the size; this one passes exactly that many
    // bytes and must return the same number.
    ASSERT_EQ(platform::GetGlyphOutlineW(*c.dc, u'\u3042', platform::GlyphFormat::kGray8, gm, grey),
              need);
    std::set<int> levels(grey.begin(), grey.end());
    // The set is ordered, so its last element is the largest. Full cover is 64 in this format, not
    // 255.
    EXPECT_EQ(*levels.rbegin(), 64);
    EXPECT_GT(levels.size(), 4u);
    EXPECT_GT(gm.cellIncX, 0);
    // Too short a buffer fails.
    std::vector<uint8_t> small(need - 1);
    EXPECT_EQ(
        platform::GetGlyphOutlineW(*c.dc, u'\u3042', platform::GlyphFormat::kGray8, gm, small),
        platform::kGdiError);
    // 1-bit: rows padded to 32 bits.
    const uint32_t bits =
        platform::GetGlyphOutlineW(*c.dc, u'\u3042', platform::GlyphFormat::kBitmap, gm, {});
    ASSERT_NE(bits, platform::kGdiError);
    // A box 33 wide needs two 32-bit words, so (33 + 31) / 32 * 4 gives 8 bytes a row.
    EXPECT_EQ(bits, (gm.blackBoxX + 31) / 32 * 4 * gm.blackBoxY);
    // A blank glyph: 1 x 1 and no buffer, for both formats.
    for (auto format : {platform::GlyphFormat::kGray8, platform::GlyphFormat::kBitmap}) {
        std::vector<uint8_t> buf(16, 0xEE);
        // The 0 is a size and not an error, which would be kGdiError. The advance stays positive
        // because a space still moves the text on.
        EXPECT_EQ(platform::GetGlyphOutlineW(*c.dc, u' ', format, gm, buf), 0u);
        EXPECT_EQ(gm.blackBoxX, 1u);
        EXPECT_EQ(gm.blackBoxY, 1u);
        EXPECT_GT(gm.cellIncX, 0);
    }
}

TEST(Fonts, FaceTable) {
    struct Row {
        const char* face;
        uint8_t charSet;
        uint8_t pitch;
        const char* family;
    };
    // A known face decides by itself, in any letter case and whatever the character set or pitch.
    // An unknown or empty name falls back by character set, 128 to a Japanese family and others to
    // a Latin one, and pitch 1 then picks the fixed-width member.
    const Row rows[] = {
        {"MS UI Gothic", 128, 0, "IPAPGothic"},
        {"MS Gothic", 128, 0, "IPAGothic"},
        {"ms gothic", 0, 0, "IPAGothic"},
        {"\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e", 128, 0,
         "IPAGothic"},  // ＭＳ ゴシック
        {"\x82\x8d\x82\x93\x20\x83\x53\x83\x56\x83\x62\x83\x4e", 128, 0,
         "IPAGothic"},  // ｍｓ ゴシック
        {"MS PGothic", 128, 2, "IPAPGothic"},
        {"MS PMincho", 128, 0, "IPAPMincho"},
        {"MS Mincho", 128, 0, "IPAMincho"},
        {"Arial", 0, 0, "DejaVu Sans"},
        {"ARIAL", 128, 0, "DejaVu Sans"},
        {"Verdana", 0, 2, "DejaVu Sans"},
        {"Georgia", 0, 0, "DejaVu Serif"},
        {"Courier New", 0, 1, "DejaVu Sans Mono"},
        {"consolas", 0, 0, "DejaVu Sans Mono"},
        {"No Such Face", 128, 0, "IPAPGothic"},
        {"No Such Face", 128, 1, "IPAGothic"},
        {"No Such Face", 0, 0, "DejaVu Sans"},
        {"No Such Face", 0, 1, "DejaVu Sans Mono"},
        {"No Such Face", 161, 2, "DejaVu Sans"},
        {"", 0, 0, "DejaVu Sans"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.face << " " << int{r.charSet} << " " << int{r.pitch});
        EXPECT_EQ(platform::ResolveFaceFamily(r.face, r.charSet, r.pitch), r.family);
        Font font(Desc(r.face, 20, 3, r.charSet, r.pitch));
        ASSERT_NE(font.Get(), nullptr);
        // The check above covers only the name table. This one asks the font that was opened, so
        // it fails if the family is not installed and another took its place.
        EXPECT_EQ(platform::FontFamilyName(font.Get()), r.family);
    }
}

TEST(Fonts, MissingGlyphsComeFromOneFallbackForMeasuringAndDrawing) {
    // Hiragana is missing from the Latin face; the fallback draws it at the
    // same em size as the Japanese face does.
    Font latin(Desc("Arial", -20, 3, 0));
    // Both heights are negative because the glyphs can match only at equal em sizes; with equal
    // cell heights, the em sizes of two faces may differ.
    Font japanese(Desc("MS PGothic", -20, 3, 0));
    Canvas a(40, 40, 32, latin.Get(), 0xFFFFFF);
    Canvas b(40, 40, 32, japanese.Get(), 0xFFFFFF);
    platform::TextSize sa;
    platform::TextSize sb;
    ASSERT_TRUE(platform::GetTextExtentPoint32W(*a.dc, u"\u3042", sa));
    ASSERT_TRUE(platform::GetTextExtentPoint32W(*b.dc, u"\u3042", sb));
    EXPECT_EQ(sa.cx, sb.cx);
    platform::TextMetrics ta;
    platform::TextMetrics tb;
    ASSERT_TRUE(platform::GetTextMetrics(*a.dc, ta));
    ASSERT_TRUE(platform::GetTextMetrics(*b.dc, tb));
    // Baselines at row 30 in both.
    ASSERT_TRUE(platform::TextOutW(*a.dc, 5, 30 - ta.ascent, u"\u3042"));
    // The y passed in is the top of the cell and the baseline lies one ascent below it, so 30
    // minus the ascent lines the two up even if their ascents differ.
    ASSERT_TRUE(platform::TextOutW(*b.dc, 5, 30 - tb.ascent, u"\u3042"));
    int32_t drawn = 0;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            ASSERT_EQ(a.Pixel32(x, y), b.Pixel32(x, y)) << x << "," << y;
            drawn += a.Pixel32(x, y) != 0;
            // Nothing beyond the measured advance.
            if (a.Pixel32(x, y) != 0) {
                // Drawing starts at column 5, so a pixel at or past 5 plus the advance would run
                // into the next character.
                EXPECT_LT(x, 5 + sa.cx);
            }
        }
    }
    EXPECT_GT(drawn, 20);
}

TEST(Fonts, FaceNamesAreCutAtACharacterBoundary) {
    // 15 double-byte characters and one more lead byte's pair: cut to 30.
    std::string face;
    for (int i = 0; i < 16; ++i) {
        face += "\x82\xa0";
    }
    // The limit is 31 bytes. Cutting 32 bytes there would split the last pair, so it drops to 30;
    // with a single-byte 'a' in front, 1 + 30 fills all 31 without a split.
    EXPECT_EQ(platform::FitFaceName(face).size(), 30u);
    EXPECT_EQ(platform::FitFaceName("a" + face).size(), 31u);
    EXPECT_EQ(platform::FitFaceName(std::string(40, 'x')).size(), 31u);
    EXPECT_EQ(platform::FitFaceName("Arial"), "Arial");
}

TEST(Fonts, OneFontOnSeveralThreads) {
    // The font is shared by the threads, while each one has a canvas of its own.
    Font font(Desc("MS PGothic", 24));
    const std::u16string text = u"\u3042\u3044\u3046\u3048\u304A ABCDE \u6F22\u5B57";
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element and the storage does not
    // move.
    std::vector<int32_t> widths(4, 0);
    for (size_t t = 0; t < widths.size(); ++t) {
        // The index is captured by value because the loop goes on changing it. The rest can be
        // taken by reference since the threads are joined before those variables go away.
        threads.emplace_back([&, t] {
            Canvas c(400, 30, 32, font.Get());
            // Repeated so that the threads overlap both while glyphs are first needed and when
            // they are used again.
            for (int i = 0; i < 20; ++i) {
                platform::TextSize size;
                platform::GetTextExtentPoint32W(*c.dc, text, size);
                platform::TextOutW(*c.dc, 0, 0, text);
                widths[t] = size.cx;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int32_t w : widths) {
        EXPECT_EQ(w, widths[0]);
        EXPECT_GT(w, 0);
    }
}

// ---- Exact pixels on the fake glyph source --------------------------------

TEST(FontsOnFakeGlyphs, BoxesInEveryFormat) {
    // Declared before the font, so the fake source is still in place when the font is deleted.
    testsupport::ScopedFakeGlyphs fake;
    Font font(Desc("Any", 16));
    ASSERT_NE(font.Get(), nullptr);
    // 'A' at (2, 3): advance 8, box 7 columns, rows 1..11 of the cell.
    struct Row {
        uint16_t bits;
        uint32_t colorRef;
        std::vector<uint8_t> pixel;  // the bytes of a covered pixel
    };
    // Pixel bytes run from low to high, blue first. At 16 bits the value is 19 << 11 | 25 << 5 | 6
    // = 0x9B26, stored as 26 9B.
    const Row rows[] = {
        {32, 0x00336699, {0x33, 0x66, 0x99, 0x00}},
        {24, 0x00336699, {0x33, 0x66, 0x99}},
        // 5-6-5: r 0x99 >> 3 = 19, g 0x66 >> 2 = 25, b 0x33 >> 3 = 6.
        {16,
         0x00336699,
         {static_cast<uint8_t>((25 << 5 | 6) & 0xFF),
          static_cast<uint8_t>((19 << 11 | 25 << 5) >> 8)}},
        // Grey table: the nearest grey of (0x99, 0x66, 0x33) is 0x66.
        {8, 0x00336699, {0x66}},
        {8, 0x00FFFFFF, {0xFF}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bits << " bits, colour " << std::hex << r.colorRef);
        Canvas c(20, 20, r.bits, font.Get(), r.colorRef);
        const size_t bpp = r.bits / 8;
        for (int32_t y = 0; y < 20; ++y) {
            // Fills just the pixels of each row with a byte that no expected colour contains, so a
            // stray write shows.
            std::memset(c.dib->Row(y), 0x5A, static_cast<size_t>(20) * bpp);
        }
        ASSERT_TRUE(platform::TextOutW(*c.dc, 2, 3, u"A"));
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                // The box spans columns 2 to 8, leaving the eighth column of the advance blank.
                // The cell starts at row 3, so its rows 1 to 11 are rows 4 to 14 here.
                const bool inside = x >= 2 && x < 9 && y >= 4 && y < 15;
                const uint8_t* p = c.dib->Row(y) + x * bpp;
                for (size_t k = 0; k < bpp; ++k) {
                    ASSERT_EQ(p[k], inside ? r.pixel[k] : 0x5A) << x << "," << y << " byte " << k;
                }
            }
        }
    }
}

TEST(FontsOnFakeGlyphs, ClippedAtEveryEdgeAndLinesAcrossTheText) {
    testsupport::ScopedFakeGlyphs fake;
    LogFont lf = Desc("Any", 16);
    lf.underline = 1;
    Font font(lf);
    Canvas c(10, 10, 32, font.Get(), 0x0000FF);  // red
    // Boxes from x -3 (cut on the left) and y -8 (cut at the top) beyond the
    // right edge; the underline at baseline + 1 = row 5.
    ASSERT_TRUE(platform::TextOutW(*c.dc, -3, -8, u"AAA"));
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            // The characters start at -3, 5 and 13. The first box covers -3 to 3, the second 5 to
            // 11 cut at 9, and the third lies outside; column 4 is the blank one between them.
            // Rows run from -8 + 1 to -8 + 11, so 0 to 3 are left.
            const bool box = y < 4 && ((x >= 0 && x < 4) || (x >= 5 && x < 10));
            // The underline does not stop at the gap between boxes but runs along the whole
            // advance.
            const bool line = y == 5;
            EXPECT_EQ(c.Pixel32(x, y), box || line ? 0x00FF0000u : 0u) << x << "," << y;
        }
    }
    // Far outside: nothing, no fault.
    EXPECT_TRUE(platform::TextOutW(*c.dc, INT32_MAX - 5, INT32_MIN + 5, u"AAAA"));
    // Adding a 16-row cell to this y passes the 32-bit limit, as four advances of 8 do for the x
    // in the call above. The text must be clipped without such a sum wrapping round into view.
    EXPECT_TRUE(platform::TextOutW(*c.dc, INT32_MIN + 5, INT32_MAX - 5, u"AAAA"));
}

TEST(FontsOnFakeGlyphs, FailedFontsAndTheStockFont) {
    testsupport::ScopedFakeGlyphs fake;
    // While the source refuses to open anything, creation has to return null and not a handle that
    // fails later.
    fake.Source().FailOpens(true);
    EXPECT_EQ(platform::CreateFontIndirect(Desc("Any", 16)), nullptr);
    EXPECT_FALSE(platform::DeleteFont(nullptr));
    LogFont out;
    EXPECT_FALSE(platform::GetFontDesc(nullptr, out));
    // A fresh context measures with the stock font.
    fake.Source().FailOpens(false);
    auto dc = platform::DeviceContext::CreateMemory();
    platform::TextMetrics tm;
    ASSERT_TRUE(platform::GetTextMetrics(*dc, tm));
    // No font was selected into this context, so the height is that of the stock font.
    EXPECT_EQ(tm.height, 16);
}

}  // namespace
