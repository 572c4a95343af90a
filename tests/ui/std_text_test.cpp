// Text panels on the fake glyph source (exact boxes) and, once, on the
// installed fonts: keyed 1x drawing, the 2x gains, centring, colour
// changes, resizing, measuring and fitting.

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/object_tracker.h"
#include "graphics/alpha.h"
#include "graphics/dib_alpha.h"
#include "graphics/dib_image.h"
#include "panel_log.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fake_glyphs.h"
#include "support/pixel_test_image.h"
#include "ui/std_text.h"
#include "view_png.h"

namespace {

using paneltest::Place;
using paneltest::TestPanel;
using pixtest::TestImage;

// Differs from every text and key colour used in these tests, so a pixel still holding it was
// never painted. Its top byte is zero, so it compares equal after a pixel is masked to 24 bits.
constexpr uint32_t kSentinel = 0x00ABCDEF;

// Paints the whole target with the sentinel, which lets a test tell a pixel that DrawAll skipped
// from one it wrote.
std::unique_ptr<TestImage> Target(int32_t w, int32_t h) {
    auto image = std::make_unique<TestImage>(6, w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            image->Set(x, y, kSentinel);
        }
    }
    return image;
}

// Code page 932 bytes of a UTF-8 text.
JnStringA Sjis(const std::string& utf8) {
    std::u16string wide;
    platform::Utf8ToUtf16(utf8, wide);
    std::string bytes;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one. A failed conversion is reported and the test goes on
    // with whatever bytes were produced.
    EXPECT_TRUE(platform::text::Utf16ToCp932(wide, bytes));
    return JnStringA::FromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Drops the top byte, so that comparisons see the 24 colour bits alone.
uint32_t ImagePixel(JnDibImage& image, int32_t x, int32_t y) {
    return image.GetPixel(x, y) & 0xFFFFFF;
}

// A built 1x panel of format 6.
void Build1x(JnStdText& text, uint32_t color = 0xFF0000) {
    // The format must be set before Build, which refuses a 1x panel without one. If the caller has
    // switched SetAntiAliase on beforehand, the same steps build a 2x panel; the tests that loop
    // over aa rely on this.
    text.SetPixelFormat(6);
    text.SetColor(color);
    // A failed ASSERT leaves this helper only, and the calling test carries on with the panel
    // unbuilt.
    ASSERT_TRUE(text.Build());
}

TEST(StdText, Defaults) {
    JnStdText text;
    EXPECT_EQ(text.Width(), 160);
    EXPECT_EQ(text.Height(), 24);
    EXPECT_FALSE(text.AutoSize());
    EXPECT_FALSE(text.IsBuilt());
    EXPECT_EQ(text.Color(), 0xFFFFFFu);
    EXPECT_EQ(text.Key(), 0u);
    EXPECT_EQ(text.FontSize(), 24);
    EXPECT_EQ(text.FontDesc().charset, 128);
    // The face name is held as code page 932 bytes, so the UTF-8 literal is converted before the
    // two are compared.
    EXPECT_STREQ(text.FontDesc().faceName.CStr(), Sjis("ＭＳ ゴシック").CStr());
    EXPECT_EQ(text.FontDesc().pitch, 1);
    EXPECT_EQ(text.FontDesc().quality, 3);
    EXPECT_EQ(text.Font().Quality(), 3);
    // Nothing works before Build.
    int32_t w = 0, h = 0;
    EXPECT_FALSE(text.MeasureString("A", w, h));
    // An unbuilt panel has no font to measure with, and FitChars reports that as zero characters,
    // not as an error.
    EXPECT_EQ(text.FitChars("ABC", 100), 0);
    EXPECT_FALSE(text.Resize(10, 10));
    JnStdText noFormat;
    EXPECT_FALSE(noFormat.Build());  // the owner sets the pixel format first
    EXPECT_FALSE(noFormat.IsBuilt());
}

TEST(StdText, OneXTextLeavesOnlyTheTextColourOrTheUntouchedTarget) {
    testsupport::ScopedFakeGlyphs fake;
    JnStdText text;
    Build1x(text);
    text.SetText("AB");
    text.Open();
    EXPECT_EQ(text.DrawMode(), kDrawColorKey);
    // The key is the text colour with all 24 bits flipped: 0xFF0000 ^ 0xFFFFFF = 0x00FFFF. It can
    // therefore never equal the text colour.
    EXPECT_EQ(text.KeyColor(), 0x00FFFFu);
    auto target = Target(160, 24);
    ASSERT_TRUE(text.DrawAll(target.get()));
    JnDibImage& image = *text.TextImage();
    int drawn = 0;
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 160; ++x) {
            const uint32_t own = ImagePixel(image, x, y);
            // One-bit text has no blended edge colours, so a third value would escape the key and
            // show up on the target. ASSERT stops at the first bad pixel instead of reporting up
            // to 3840 of them.
            ASSERT_TRUE(own == 0xFF0000 || own == 0x00FFFF) << x << "," << y;
            const uint32_t got = target->At(x, y) & 0xFFFFFF;
            ASSERT_EQ(got, own == 0xFF0000 ? 0xFF0000u : kSentinel) << x << "," << y;
            drawn += own == 0xFF0000;
        }
    }
    // Two boxes of 11 columns (advance 12 less one) inside the cell.
    EXPECT_EQ(target->At(1, 5) & 0xFFFFFF, 0xFF0000u);
    // "A" fills columns 0 to 10, column 11 is the gap its advance leaves, and "B" starts at column
    // 12.
    EXPECT_EQ(target->At(11, 5) & 0xFFFFFF, kSentinel);
    EXPECT_EQ(target->At(12, 5) & 0xFFFFFF, 0xFF0000u);
    // Each row with ink holds 2 * 11 = 22 text pixels, so the total is a multiple of 22. Zero is
    // one too, hence the second check.
    EXPECT_EQ(drawn % 22, 0);
    EXPECT_GT(drawn, 0);
}

TEST(StdText, TwoXGainsReduceTheSupersampledMask) {
    // At 2x the box of "A" covers columns 0..22 and rows from 1 down: the 1x
    // pixel (1, 1) is fully covered, (1, 0) and (11, 1) by half, (11, 0) by
    // a quarter.
    struct Case {
        int32_t gain;
        uint8_t full, half, quarter;
    };
    // A half of 255 is 127 and a quarter is 63, fractions dropped. Gain 1 gives one and a half
    // times the coverage (191 and 95), gain 2 twice (255 and 127), and full coverage stays at 255
    // under each gain.
    const Case cases[] = {{0, 255, 127, 63}, {1, 255, 191, 95}, {2, 255, 255, 127}};
    for (const Case& c : cases) {
        testsupport::ScopedFakeGlyphs fake;
        JnStdText text;
        text.SetAntiAliase(true);
        text.SetMaskGain(c.gain);
        // No pixel format is set here: unlike a 1x panel, a 2x panel builds without one.
        ASSERT_TRUE(text.Build());
        // Twice the default font size of 24, as glyphs are drawn at double size and then reduced.
        EXPECT_EQ(text.Font().Height(), 48);
        EXPECT_EQ(text.DrawMode(), kDrawMasked);
        text.SetText("A");
        JnAlpha& mask = *text.Mask();
        EXPECT_EQ(mask.RowAt(1)[1], c.full) << c.gain;
        EXPECT_EQ(mask.RowAt(0)[1], c.half) << c.gain;
        EXPECT_EQ(mask.RowAt(1)[11], c.half) << c.gain;
        EXPECT_EQ(mask.RowAt(0)[11], c.quarter) << c.gain;
        // The 1x column 12 is reduced from the 2x columns 24 and 25, both outside the box that
        // ends at column 22.
        EXPECT_EQ(mask.RowAt(5)[12], 0) << c.gain;
        // Drawn: the colour painted through the mask at full opacity.
        text.SetColor(0x00FF00);
        text.Open();
        auto target = Target(160, 24);
        target->SetMmx(false);
        ASSERT_TRUE(text.DrawAll(target.get()));
        // The mask is 255 here under all three gains, so the exact text colour is expected
        // whatever the gain.
        EXPECT_EQ(target->At(1, 1) & 0xFFFFFF, 0x00FF00u);
        EXPECT_EQ(target->At(12, 5) & 0xFFFFFF, kSentinel);
    }
}

TEST(StdText, CentringEstimatesFromTheByteCount) {
    testsupport::ScopedFakeGlyphs fake;
    JnStdText text;
    text.SetFontSize(16);
    text.SetCentering(true);
    Build1x(text);
    text.SetText("ABCDEFGHIJ");  // 10 bytes of 8 pixels
    JnDibImage& image = *text.TextImage();
    // Both start just past the image, so the first text pixel lowers them. If nothing were drawn
    // they would stay at 160 and 24 and the checks below would fail.
    int32_t left = 160, top = 24;
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 160; ++x) {
            if (ImagePixel(image, x, y) == 0xFF0000) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
        }
    }
    // Ten bytes at half the font size of 16 make 80 pixels, and (160 - 80) / 2 = 40. Vertically
    // (24 - 16) / 2 = 4.
    EXPECT_EQ(left, 40);
    EXPECT_EQ(top, 4 + 1);  // the fake boxes start at the cell's second row
}

TEST(StdText, SetColorRendersAt1xAndOnlyInvalidatesAt2x) {
    testsupport::ScopedFakeGlyphs fake;
    {
        JnStdText text;
        Build1x(text);
        text.SetText("A");
        text.Open();
        // Opening and setting the text may leave the panel dirty; clearing it here ties the later
        // IsDirty check to SetColor.
        text.ClearDirty();
        text.SetColor(0x00FF00);
        EXPECT_EQ(ImagePixel(*text.TextImage(), 1, 5), 0x00FF00u);
        // The background has to change with the text, because the key follows the colour: 0x00FF00
        // ^ 0xFFFFFF = 0xFF00FF. Recolouring the glyph alone would leave the old key visible when
        // drawn.
        EXPECT_EQ(ImagePixel(*text.TextImage(), 40, 5), 0xFF00FFu);
        EXPECT_EQ(text.KeyColor(), 0xFF00FFu);
        EXPECT_TRUE(text.IsDirty());
    }
    {
        JnStdText text;
        text.SetAntiAliase(true);
        ASSERT_TRUE(text.Build());
        text.SetText("A");
        text.Open();
        text.ClearDirty();
        JnDibAlpha& work = *text.Mask2x();
        // A mark far to the right of the "A" box in the 320x48 mask. The mask holds coverage and
        // no colour, so a colour change needs a repaint but no new render, and the mark has to
        // survive it.
        work.RowAt(40)[200] = 77;  // a render would clear it
        text.SetColor(0x00FF00);
        EXPECT_EQ(work.RowAt(40)[200], 77);
        EXPECT_TRUE(text.IsDirty());
        text.ClearDirty();
        text.SetColor(0x00FF00);  // unchanged: nothing
        EXPECT_FALSE(text.IsDirty());
    }
}

TEST(StdText, ResizeMakesBitmapsOfTheNewSize) {
    testsupport::ScopedFakeGlyphs fake;
    TestPanel root;
    Place(root, nullptr, 0, 0, 400, 100);
    for (bool aa : {false, true}) {
        JnStdText text;
        text.SetAntiAliase(aa);
        Build1x(text);
        Place(text, &root, 10, 10, 160, 24);
        // Placing the panel may dirty the root as well; clearing it leaves only the areas that the
        // resize itself reports.
        root.ClearDirty();
        ASSERT_TRUE(text.Resize(100, 30));
        EXPECT_EQ(text.Width(), 100);
        EXPECT_EQ(text.Height(), 30);
        if (aa) {
            EXPECT_EQ(text.Mask()->GetWidth(), 100);
            EXPECT_EQ(text.Mask2x()->GetWidth(), 200);
            EXPECT_EQ(text.Mask2x()->GetHeight(), 60);
        } else {
            EXPECT_EQ(text.TextImage()->GetWidth(), 100);
            EXPECT_EQ(text.TextImage()->GetHeight(), 30);
        }
        // The old area (160x24) and the new (100x30), and nothing else.
        JnRectSet dirty;
        root.CollectDirtyRects(dirty);
        int64_t area = 0;
        JnRect box;
        for (const JnRect& r : dirty) {
            // Adding up areas gives the covered area only while the collected rectangles do not
            // overlap, so the sum below also checks that they are disjoint.
            area += r.Width() * r.Height();
            box = UnionRects(box, r);
        }
        // 3840 + 3000 less the shared 100x24 part, 2400, makes 4440. Counting both areas in full
        // would give 6840.
        EXPECT_EQ(area, 160 * 24 + 100 * 30 - 100 * 24);
        // The right edge comes from the old width (10 + 160) and the bottom from the new height
        // (10 + 30).
        EXPECT_EQ(box, (JnRect{10, 10, 170, 40}));
    }
}

// A 2x panel resized beyond what its twice-as-large mask can be (the 2x
// side passes the largest image side, or 32 bits): the refused 2x mask keeps
// its old size, and rendering stays inside both masks.
TEST(StdText, ResizePastTheLargest2xMaskRendersInsideTheMasks) {
    testsupport::ScopedFakeGlyphs fake;
    // 9000 doubles to 18000, and 1 << 30 doubles to one more than a signed 32-bit number can hold.
    for (int32_t w : {9000, 1 << 30}) {
        JnStdText text;
        text.SetAntiAliase(true);
        Build1x(text);
        ASSERT_TRUE(text.Resize(w, 30));
        // Twice the default width of 160. Resize still succeeds although the 2x mask stayed as it
        // was.
        EXPECT_EQ(text.Mask2x()->GetWidth(), 320) << w;
        text.SetText("AB");
        text.Render();
        int32_t covered = 0;
        ASSERT_TRUE(text.Mask()->Lock());
        // The bounds are the old size, 160x24, and the mask's own height, so the reads stay inside
        // whether the 1x mask took the new size or kept the old one.
        for (int32_t y = 0; y < std::min(text.Mask()->GetHeight(), 24); ++y) {
            for (int32_t x = 0; x < 160; ++x) {
                covered += text.Mask()->RowAt(y)[x] != 0;
            }
        }
        text.Mask()->Unlock();
        EXPECT_GT(covered, 0) << w;
    }
}

// Font sizes a form may write far outside any real size (the form's
// "FontSize" is any 32-bit number): building and centred rendering keep
// their arithmetic inside 32 bits, at 1x and 2x.
TEST(StdText, HugeFontSizesBuildAndRenderWithoutOverflow) {
    testsupport::ScopedFakeGlyphs fake;
    for (bool aa : {false, true}) {
        // Doubling either size for 2x gives 4000000000 in magnitude, past the 32-bit limit of
        // 2147483647. Estimating the width of ten bytes at half the size, 10 * 1000000000, passes
        // it even at 1x.
        for (int32_t size : {2000000000, -2000000000}) {
            JnStdText text;
            text.SetAntiAliase(aa);
            text.SetCentering(true);
            text.SetFontSize(size);
            text.SetText("ABCDEFGHIJ");
            Build1x(text);
            text.Render();
            EXPECT_TRUE(text.IsBuilt()) << aa << " " << size;
        }
    }
}

TEST(StdText, MeasuringHalvesAt2x) {
    testsupport::ScopedFakeGlyphs fake;
    fake.Source().SetAdvance(u'W', 25);  // 25 at 2x, so (25 + 1) / 2
    for (bool aa : {false, true}) {
        JnStdText text;
        text.SetAntiAliase(aa);
        Build1x(text);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(text.MeasureString("AB", w, h));
        // Two advances of 12 at 1x; at 2x two of 24 make 48, which is halved. Callers get 1x
        // pixels in both modes.
        EXPECT_EQ(w, 24) << aa;
        EXPECT_EQ(h, 24) << aa;
        ASSERT_TRUE(text.MeasureText("W", 1, w, h));
        EXPECT_EQ(w, aa ? 13 : 25) << aa;
    }
}

TEST(StdText, FitChars) {
    testsupport::ScopedFakeGlyphs fake;
    struct Case {
        const char* name;
        std::string utf8;
        // Two separate limits: panelWidth is the size of the panel itself, width is the limit
        // handed to FitChars. "ABC" takes 36 pixels, which fits a width of 100 but not a panel of
        // 20, so one more character is dropped and 2 remain.
        int32_t panelWidth;
        int32_t width;
        // Counted in bytes, not characters. For "ゃa" the answer is 2, the whole first character.
        // Judging by the byte before the end alone would take its trail byte and "a" for a pair
        // and give 1, cutting the character in half.
        int32_t fit;
    };
    // ASCII 12 pixels, Japanese 24.
    const Case cases[] = {
        {"a fitting text gives its length", "ABC", 160, 160, 3},
        {"a double-byte character crossing the width loses both bytes", "ABあ", 160, 30, 2},
        {"wider than the panel: the last character goes too", "ABC", 20, 100, 2},
        {"a single byte after a character whose trail byte looks like a lead byte", "ゃa", 20, 100,
         2},
        {"a double-byte last character goes whole", "aゃ", 20, 100, 1},
        {"nothing fits", "あ", 160, 10, 0},
    };
    for (bool aa : {false, true}) {
        for (const Case& c : cases) {
            JnStdText text;
            // Set before the build, since the panel's own width takes part in the result.
            text.SetSize(c.panelWidth, 24);
            text.SetAntiAliase(aa);
            Build1x(text);
            EXPECT_EQ(text.FitChars(Sjis(c.utf8), c.width), c.fit) << c.name << (aa ? " 2x" : "");
        }
    }
}

TEST(StdText, SupersampledJapaneseHasSmoothEdges) {
    JnStdText text;
    text.SetSize(286, 26);
    text.SetAntiAliase(true);
    text.SetMaskGain(1);
    text.SetColor(0xFFFFFF);
    ASSERT_TRUE(text.Build());
    text.SetText(Sjis("日本語のテキスト、ABC"));
    text.Open();
    auto target = Target(286, 26);
    ASSERT_TRUE(text.DrawAll(target.get()));
    paneltest::SaveForViewing(*target, "std_text_japanese_2x");
    int full = 0, partial = 0;
    for (int32_t y = 0; y < 26; ++y) {
        for (int32_t x = 0; x < 286; ++x) {
            const uint8_t m = text.Mask()->RowAt(y)[x];
            full += m == 255;
            // Values between the extremes exist only where a 1x pixel is partly covered; a one-bit
            // mask would have none. The installed fonts decide the exact shapes, so the checks
            // below are loose lower bounds.
            partial += m > 0 && m < 255;
        }
    }
    EXPECT_GT(full, 100);
    EXPECT_GT(partial, 100);
}

TEST(StdText, TrackerCreatesAndReleases) {
    JnObjTracker tracker;
    JnStdText* text = tracker.CreateStdText();
    ASSERT_NE(text, nullptr);
    // The record is filed under the panel type JnDisplayPanel, not under JnStdText.
    EXPECT_EQ(*tracker.Records()[0].type, typeid(JnDisplayPanel));
    // Takes the pointer by reference and clears it, so the caller is not left with a dangling one.
    EXPECT_TRUE(tracker.ReleaseStdText(text));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(StdText, TheDefaultFaceRendersJapaneseOneBitWithExactKeying) {
    JnStdText text;
    text.SetSize(286, 26);
    Build1x(text, 0x204080);
    text.SetText(Sjis("日本語のテキスト、ABC"));
    text.Open();
    auto target = Target(286, 26);
    ASSERT_TRUE(text.DrawAll(target.get()));
    int drawn = 0;
    for (int32_t y = 0; y < 26; ++y) {
        for (int32_t x = 0; x < 286; ++x) {
            const uint32_t own = ImagePixel(*text.TextImage(), x, y);
            // The installed face must give one-bit text too: a smoothed edge would produce a third
            // colour, neither the text colour nor its complement 0xDFBF7F.
            ASSERT_TRUE(own == 0x204080 || own == (0x204080 ^ 0xFFFFFF)) << x << "," << y;
            const uint32_t got = target->At(x, y) & 0xFFFFFF;
            ASSERT_EQ(got, own == 0x204080 ? 0x204080u : kSentinel);
            drawn += own == 0x204080;
        }
    }
    EXPECT_GT(drawn, 300);
    paneltest::SaveForViewing(*target, "std_text_japanese");
    int32_t w = 0, h = 0, one = 0;
    ASSERT_TRUE(text.MeasureString(Sjis("日"), one, h));
    ASSERT_TRUE(text.MeasureString(Sjis("日本語"), w, h));
    EXPECT_GT(one, 0);
    // Holds only if the fixed-pitch default face was really found; a proportional substitute could
    // give the three characters different widths.
    EXPECT_EQ(w, 3 * one);  // a fixed-pitch face
}

}  // namespace
