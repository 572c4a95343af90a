/*
 * Tests the one-line text buffer TFontBuf, its box filter and the byte counter for UTF-8 text, on
 * fake glyphs whose widths are known in advance. A buffer gets its settings, is made with Create
 * and drawn by SetText; the tests then read its advances and pixels. Plain mode draws into a
 * colour image and needs a pixel format, while double mode draws into a work mask of twice the
 * size and filters it down to the result mask. FitText and CountTextBytes measure by the same
 * advances.
 */
#include "graphics/font_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "graphics/alpha.h"
#include "graphics/dib_alpha.h"
#include "graphics/dib_image.h"
#include "graphics/pixel_format.h"
#include "support/fake_glyphs.h"
#include "support/installed_tracker.h"

namespace {

// On the fake glyphs (fake_glyphs.h): in plain mode at size 24 ASCII
// advances 12 and everything else 24; in double mode the font is 48 high,
// so those measure 24 and 48 and advance 12 and 24.
class FontBufTest : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(tracker_.Count(), 0u) << "tracked objects left behind"; }
    testsupport::InstalledTracker tracker_;
    testsupport::ScopedFakeGlyphs fake_;
};

// Takes all MaxCount entries, not just the Count in use, so the comparisons also prove that the
// unused tail is zero. The buffer has to be created first: after a failed Create, Advances is
// null.
std::vector<int32_t> AdvancesOf(const TFontBuf& buf) {
    return std::vector<int32_t>(buf.Advances(), buf.Advances() + buf.MaxCount());
}

TEST_F(FontBufTest, SizesAndFonts) {
    TFontBuf buf;
    buf.SetFormat(kFormatX8R8G8B8);
    EXPECT_EQ(buf.FontSize(), 24);
    EXPECT_EQ(buf.MainDesc().height, 24);
    EXPECT_TRUE(buf.MainDesc().faceName.Equals("MS Gothic"));
    EXPECT_TRUE(buf.AltDesc().faceName.Equals("Arial"));
    EXPECT_EQ(buf.MainDesc().quality, 3);
    // An odd size is rounded down to an even one: 25 becomes 24 and 31 becomes 30.
    buf.SetFontSize(25);
    EXPECT_EQ(buf.FontSize(), 24);
    buf.SetFontSize(31);
    EXPECT_EQ(buf.FontSize(), 30);
    EXPECT_EQ(buf.MainDesc().height, 30);
    buf.SetDoubleResolution(true);
    EXPECT_EQ(buf.MainDesc().height, 60);
    EXPECT_EQ(buf.AltDesc().height, 60);
    ASSERT_TRUE(buf.Create());
    EXPECT_EQ(buf.MainFont().Height(), 60);
    EXPECT_EQ(buf.AltFont().Handle(), nullptr);  // no alternate-font flag
    // The buffer is created by now, and a setter replaces the live font without another Create: 20
    // in double mode gives 40, then 20 when double mode ends.
    buf.SetFontSize(20);
    EXPECT_EQ(buf.MainFont().Height(), 40);
    buf.SetDoubleResolution(false);
    EXPECT_TRUE(buf.IsCreated());
    EXPECT_EQ(buf.MainFont().Height(), 20);
}

TEST_F(FontBufTest, RenderCases) {
    struct Row {
        const char* name;
        bool doubleMode;
        std::u16string text;
        int32_t leadingSpace;
        bool altAscii;
        bool altGreek;
        int32_t count;
        std::vector<int32_t> advances;
    };
    // The line is 120 wide. Five wide characters fill it and a sixth would reach 144; 4 * 24 + 2 *
    // 12 fills it too. A measured 33 is halved upwards to 17. The leading width replaces the
    // advance of an ideographic space only when that is the first character and the width is not
    // 0.
    const Row rows[] = {
        {"measured 33 in double mode advances 17",
         true,
         u"W",
         0,
         false,
         false,
         1,
         {17, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"overflow stops the line",
         false,
         u"\u3042\u3044\u3046\u3048\u304A\u304B",
         0,
         false,
         false,
         5,
         {24, 24, 24, 24, 24, 0, 0, 0, 0, 0}},
        {"the next character would overflow",
         false,
         u"\u3042\u3044\u3046\u3048ab\u304B",
         0,
         false,
         false,
         6,
         {24, 24, 24, 24, 12, 12, 0, 0, 0, 0}},
        {"maximum count",
         false,
         u"abcdefghijkl",
         0,
         false,
         false,
         10,
         {12, 12, 12, 12, 12, 12, 12, 12, 12, 12}},
        {"leading ideographic space",
         false,
         u"\u3000\u3042",
         12,
         false,
         false,
         2,
         {12, 24, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ideographic space without a leading width",
         false,
         u"\u3000\u3042",
         0,
         false,
         false,
         2,
         {24, 24, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ideographic space not first",
         false,
         u"a\u3000",
         12,
         false,
         false,
         2,
         {12, 24, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The alternate font ("Arial") is 5 wide for the letters below.
        {"Greek flag: alpha alternate, Cyrillic main",
         false,
         u"\u03B1\u0410",
         0,
         false,
         true,
         2,
         {5, 24, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ASCII flag", false, u"aA\u03B1", 0, true, false, 3, {5, 5, 24, 0, 0, 0, 0, 0, 0, 0}},
        {"without flags",
         false,
         u"aA\u03B1",
         0,
         false,
         false,
         3,
         {12, 12, 24, 0, 0, 0, 0, 0, 0, 0}},
    };
    fake_.Source().SetAdvance(u'W', 33);
    // The Cyrillic letter is given the alternate width too, so its 24 in the Greek row proves that
    // the main font measured it.
    for (char16_t c : {u'a', u'A', u'\u03B1', u'\u0410'}) {
        fake_.Source().SetAdvance(c, 5, "Arial");
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TFontBuf buf;
        buf.SetFormat(kFormatX8R8G8B8);
        buf.SetDoubleResolution(r.doubleMode);
        buf.SetLeadingSpace(r.leadingSpace);
        // The alternate font is on in every row; by itself it changes nothing, and the ASCII and
        // Greek flags decide which characters use it.
        buf.SetAltFont(true);
        buf.SetAltForAscii(r.altAscii);
        buf.SetAltForGreek(r.altGreek);
        ASSERT_TRUE(buf.Create());
        buf.SetText(JnStringW(r.text.c_str()));
        EXPECT_EQ(buf.Count(), r.count);
        EXPECT_EQ(AdvancesOf(buf), r.advances);
        // FitText walks the same way without the maximum count.
        int32_t used = -1;
        const int32_t fit = buf.FitText(JnStringW(r.text.c_str()), buf.Width(), &used);
        int32_t sum = 0;
        for (int32_t a : r.advances) {
            sum += a;
        }
        // Below the maximum count, the width or the end of the text stopped the line, so both
        // walks must agree. At the maximum SetText may have stopped early, and FitText has to get
        // at least as far.
        if (r.count < buf.MaxCount()) {
            EXPECT_EQ(fit, r.count);
            EXPECT_EQ(used, sum);
        } else {
            EXPECT_GE(fit, r.count);
        }
    }
}

TEST_F(FontBufTest, FitTextHasNoMaximumCount) {
    TFontBuf buf;
    buf.SetFormat(kFormatX8R8G8B8);
    buf.SetMaxCount(3);
    ASSERT_TRUE(buf.Create());
    const JnStringW text(u"abcdefghijkl");
    buf.SetText(text);
    EXPECT_EQ(buf.Count(), 3);
    int32_t used = 0;
    // Ten letters of 12 fill 120 exactly and count as fitting; in 35 the third would end at 36, so
    // two remain.
    EXPECT_EQ(buf.FitText(text, 120, &used), 10);
    EXPECT_EQ(used, 120);
    EXPECT_EQ(buf.FitText(text, 35, nullptr), 2);
    // Before Create nothing can be measured: no character fits, and the width used is set to 0
    // rather than left at 120.
    TFontBuf idle;
    EXPECT_EQ(idle.FitText(text, 120, &used), 0);
    EXPECT_EQ(used, 0);
}

TEST_F(FontBufTest, PlainModeDrawsTheTextColourOverTheBackground) {
    TFontBuf buf;
    buf.SetFormat(kFormatX8R8G8B8);
    buf.SetTextColor(0x123456);
    buf.SetBackground(0x00FF00FF);
    ASSERT_TRUE(buf.Create());
    buf.SetText(JnStringW(u"a\u3042"));
    JnDibImage* img = buf.Plain();
    ASSERT_NE(img, nullptr);
    // Boxes: 'a' columns 0..10, "あ" 12..34, rows 1..17 (ascent 18).
    std::set<uint32_t> seen;
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 120; ++x) {
            const bool inA = x < 11;
            const bool inB = x >= 12 && x < 35;
            const bool box = y >= 1 && y < 18 && (inA || inB);
            EXPECT_EQ(img->GetPixel(x, y), box ? 0x123456u : 0x00FF00FFu) << x << "," << y;
        }
    }
    EXPECT_FALSE(img->HasDC() && img->GetPreviousObject());  // context given back
}

TEST_F(FontBufTest, DoubleModeFiltersTheWorkMaskDown) {
    TFontBuf buf;
    // No pixel format is set: double mode makes alpha masks and does without one.
    buf.SetDoubleResolution(true);
    ASSERT_TRUE(buf.Create());
    // A leading space of 1 moves the 'a' box (2 x 12 = 24 wide, drawn at 2)
    // to an odd column in the result: columns 1..12, half covered at 12.
    buf.SetLeadingSpace(1);
    buf.SetText(JnStringW(u"\u3000a"));
    JnAlpha* mask = buf.Mask();
    ASSERT_NE(mask, nullptr);
    // The box covers work columns 2 to 24. Result column 1 takes work columns 2 and 3, both
    // covered; column 12 takes 24 and 25, of which only 24 is, and 510 / 4 is 127.
    EXPECT_EQ(mask->GetAlpha(0, 10), 0);
    EXPECT_EQ(mask->GetAlpha(1, 10), 255);
    EXPECT_EQ(mask->GetAlpha(11, 10), 255);
    EXPECT_EQ(mask->GetAlpha(12, 10), 127);  // one column of two: s = 510
    EXPECT_EQ(mask->GetAlpha(13, 10), 0);
    EXPECT_EQ(mask->GetAlpha(5, 0), 127);  // the box starts on work row 1
}

TEST_F(FontBufTest, BoxFilterWeightModes) {
    // One 2 x 2 block per target pixel with k of its four samples at 255.
    const int32_t w = 5;
    std::vector<uint8_t> src(static_cast<size_t>(2 * w) * 2, 0);
    for (int32_t k = 0; k < w; ++k) {
        for (int32_t i = 0; i < k; ++i) {
            src[static_cast<size_t>(i / 2) * (2 * w) + 2 * k + i % 2] = 255;
        }
    }
    struct Row {
        int32_t mode;
        std::vector<uint8_t> out;
    };
    // One sample of four gives 63 in mode 0 (255 / 4), 95 in mode 1 (255 * 3 / 8) and 127 in mode
    // 2 (255 / 2); larger sums stop at 255. Mode -1 acts like 0 and mode 9 like 2.
    const Row rows[] = {
        {-1, {0, 63, 127, 191, 255}}, {0, {0, 63, 127, 191, 255}},  {1, {0, 95, 191, 255, 255}},
        {2, {0, 127, 255, 255, 255}}, {9, {0, 127, 255, 255, 255}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        std::vector<uint8_t> out(w, 0xEE);
        BoxFilterHalf(src.data(), 2 * w, out.data(), w, w, 1, r.mode);
        EXPECT_EQ(out, r.out);
    }
    // Mode 0 over any 0/255 picture gives exactly the five levels.
    std::vector<uint8_t> noise(64 * 64);
    // A fixed seed gives the same picture in each run. The set comparison requires each of the
    // five levels to turn up among the 1024 blocks.
    uint32_t seed = 7;
    for (uint8_t& v : noise) {
        seed = seed * 1103515245u + 12345u;
        v = (seed >> 16) & 1 ? 255 : 0;
    }
    std::vector<uint8_t> half(32 * 32);
    BoxFilterHalf(noise.data(), 64, half.data(), 32, 32, 32, 0);
    EXPECT_EQ(std::set<uint8_t>(half.begin(), half.end()),
              (std::set<uint8_t>{0, 63, 127, 191, 255}));
}

TEST_F(FontBufTest, CreateFailuresLeaveNothing) {
    {
        TFontBuf plainWithoutFormat;
        EXPECT_FALSE(plainWithoutFormat.Create());
        EXPECT_FALSE(plainWithoutFormat.IsCreated());
        EXPECT_EQ(plainWithoutFormat.Plain(), nullptr);
        plainWithoutFormat.Render();  // nothing, no fault
    }
    {
        TFontBuf tooLarge;
        tooLarge.SetDoubleResolution(true);
        // Double mode needs a work mask 40000 wide for this line. When Create fails, nothing made
        // on the way stays behind, not even the advance array.
        tooLarge.SetLineSize(20000, 24);
        EXPECT_FALSE(tooLarge.Create());
        EXPECT_EQ(tooLarge.Mask(), nullptr);
        EXPECT_EQ(tooLarge.WorkMask(), nullptr);
        EXPECT_EQ(tooLarge.Advances(), nullptr);
    }
    EXPECT_EQ(tracker_.Tracker().Count(), 0u);
}

TEST_F(FontBufTest, RecreateRendersAgain) {
    TFontBuf buf;
    buf.SetFormat(kFormatR5G6B5);
    ASSERT_TRUE(buf.Create());
    buf.SetText(JnStringW(u"abc"));
    EXPECT_EQ(buf.Count(), 3);
    // Create on a live buffer makes it anew and draws the text it kept, so the count is back
    // without another SetText.
    ASSERT_TRUE(buf.Create());
    EXPECT_EQ(buf.Count(), 3);
    buf.FreeImages();
    EXPECT_EQ(buf.Count(), 0);
    EXPECT_FALSE(buf.IsCreated());
}

// The targets and the advance array follow a line size or maximum count
// changed after Create: the next render never writes past what was made.
TEST_F(FontBufTest, SizesChangedWhileCreatedRemakeTheTargets) {
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "double" : "plain");
        TFontBuf buf;
        buf.SetFormat(kFormatX8R8G8B8);
        buf.SetDoubleResolution(twice);
        buf.SetMaxCount(2);
        buf.SetLineSize(24, 24);
        ASSERT_TRUE(buf.Create());
        // Both limits grow after Create. The old ones left room for two letters at most; the eight
        // letters take 96 of the new 240.
        buf.SetMaxCount(8);
        buf.SetLineSize(240, 30);
        ASSERT_TRUE(buf.IsCreated());
        buf.SetText(JnStringW(u"abcdefgh"));
        EXPECT_EQ(buf.Count(), 8);
        EXPECT_EQ(AdvancesOf(buf), std::vector<int32_t>(8, 12));
        if (twice) {
            EXPECT_EQ(buf.Mask()->GetWidth(), 240);
            EXPECT_EQ(buf.Mask()->GetHeight(), 30);
            EXPECT_EQ(buf.WorkMask()->GetWidth(), 480);
        } else {
            EXPECT_EQ(buf.Plain()->GetWidth(), 240);
            EXPECT_EQ(buf.Plain()->GetHeight(), 30);
        }
    }
}

TEST_F(FontBufTest, CountTextBytes) {
    TFontBuf buf;
    buf.SetFormat(kFormatX8R8G8B8);
    ASSERT_TRUE(buf.Create());
    struct Row {
        const char* name;
        std::string text;
        int32_t width;
        int32_t bytes;
    };
    // A text with a broken sequence gives 0 for the whole, not the bytes before the break. The
    // byte-order mark adds its 3 bytes but no width: with 12 available, the mark and one letter
    // give 4. Some literals are split because a hex escape would otherwise swallow a following a
    // or b as a digit.
    const Row rows[] = {
        {"ASCII and two 3-byte characters", "a\xE3\x81\x82\xE3\x81\x84", 120, 7},
        {"only the first 3-byte character fits", "a\xE3\x81\x82\xE3\x81\x84", 40, 4},
        {"nothing fits", "\xE3\x81\x82", 10, 0},
        {"a 4-byte character is one character",
         "a\xF0\x9F\x98\x80"
         "b",
         36, 5},
        {"byte-order mark in front",
         "\xEF\xBB\xBF"
         "ab",
         120, 5},
        {"byte-order mark and one letter",
         "\xEF\xBB\xBF"
         "ab",
         12, 4},
        {"5-byte sequence",
         "\xF8\x88\x80\x80\x80"
         "a",
         120, 6},
        {"6-byte sequence", "\xFC\x84\x80\x80\x80\x80", 120, 6},
        {"sequence cut by the end", "a\xE3\x81", 120, 0},
        {"6-byte lead cut by the end", "ab\xFC\x80", 120, 0},
        {"stray continuation byte",
         "\x80"
         "ab",
         120, 0},
        {"0xFE", "a\xFE", 120, 0},
        {"empty", "", 120, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int32_t n = CountTextBytes(JnStringA(r.text.c_str()), buf, r.width);
        EXPECT_EQ(n, r.bytes);
        EXPECT_LE(n, static_cast<int32_t>(r.text.size()));
    }
}

}  // namespace
