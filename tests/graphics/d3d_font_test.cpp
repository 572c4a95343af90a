/*
 * Draws text with JnD3dFont into 32-bit images and one device texture, then reads single pixels
 * back to check blending, clipping, 1-bit glyphs, cleared backgrounds, advances and refusals. The
 * fixture's cases run on fake glyphs of known box and coverage, so each expected pixel follows
 * from the pen position; the last case uses no fake and checks only properties of the result. A
 * drawing case describes and creates a JnFont, wraps it in a JnD3dFont, calls BeginDraw on a
 * target, sets the colour, draws and calls EndDraw before the pixels are read.
 */
#include "graphics/d3d_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "d3d_rig.h"
#include "graphics/image.h"
#include "support/fake_glyphs.h"

namespace {

// On the fake glyphs at height 24: ascent 18; 'A' and the other ASCII
// characters advance 12 with a box of 11 x 17 from the pen's column and the
// cell's row 1.
class D3dFontTest : public testing::Test {
protected:
    // Only describes the font. Each test calls Create itself, which lets one of them try to draw
    // with a font that has not been created.
    void SetUp() override {
        JnFontDesc d;
        d.faceName = "Courier New";
        d.height = 24;
        font_.SetDescription(d);
    }

    // Uses EXPECT because ASSERT cannot return from a non-void function; on a failure the image is
    // still handed back. Pick a fill that differs from what the draw writes, or untouched pixels
    // cannot be told apart.
    std::unique_ptr<JnImage> Target(int32_t w, int32_t h, uint32_t fill) {
        auto img = std::make_unique<JnImage>();
        img->SetFormat(kFormatA8R8G8B8);
        EXPECT_TRUE(img->SetSize(w, h) && img->Create());
        EXPECT_TRUE(img->FillRect(0, 0, w - 1, h - 1, fill));
        return img;
    }

    // Declared before font_, so the fake is in place before the font is constructed and is removed
    // only after the font is gone.
    testsupport::ScopedFakeGlyphs fake_;
    JnFont font_;
};

TEST_F(D3dFontTest, GreyLevelsWeighTheColourByAlpha) {
    struct Row {
        int32_t alpha;
        uint8_t edge;  // coverage of the box's last column
        uint8_t full;  // a channel of a fully covered pixel (level 64)
        // The same channel in the box's last column, where coverage is `edge`.
        uint8_t atEdge;
    };
    // Channels 0x80 under white: c = d (255 - w) / 255 + 255 w / 255 with
    // w = t(g) x alpha / 255, t(0) = 0, t(g) = 4 g - 1.
    const Row rows[] = {
        {255, 2, 255, 129},    // level 1: w = 3
        {255, 127, 255, 191},  // level 32: w = 127
        {128, 127, 191, 159},  // w = 128 and 63
        {255, 1, 255, 128},    // level 0: unchanged
        {0, 127, 128, 128},    // alpha 0: unchanged
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "alpha " << r.alpha << " edge " << int{r.edge});
        // Each row gets its own glyph source and font, so the edge coverage of one row cannot
        // carry over into the next.
        testsupport::ScopedFakeGlyphs fake;
        fake.Source().SetEdgeCoverage(r.edge);
        JnFont font;
        JnFontDesc d;
        d.height = 24;
        font.SetDescription(d);
        ASSERT_TRUE(font.Create());
        auto img = Target(30, 30, 0x00808080);
        JnD3dFont text(&font);
        ASSERT_TRUE(text.BeginDraw(img.get()));
        text.SetColor(0xFFFFFF);
        text.SetAlpha(r.alpha);
        ASSERT_TRUE(text.DrawText(2, 3, "A"));
        text.EndDraw();
        // Box: columns 2..12, rows 4..20; the last column is 12.
        const uint32_t f = r.full;
        // Row 3 traced: coverage 127 is level 32, t = 127, w = 127 x 128 / 255 = 63, so c = 128 x
        // 192 / 255 + 63 = 96 + 63 = 159.
        const uint32_t e = r.atEdge;
        EXPECT_EQ(img->GetPixel(5, 10), 0xFF000000u | f << 16 | f << 8 | f);
        EXPECT_EQ(img->GetPixel(12, 10), 0xFF000000u | e << 16 | e << 8 | e);
        // The fourth byte is 255 over the whole box and nowhere else.
        for (int32_t y = 0; y < 30; ++y) {
            // This also holds where the colour does not change, at level 0 and at alpha 0: the
            // fourth byte is set by the box, not by the coverage.
            for (int32_t x = 0; x < 30; ++x) {
                const bool box = x >= 2 && x <= 12 && y >= 4 && y <= 20;
                ASSERT_EQ(img->GetPixel(x, y) >> 24, box ? 255u : 0u) << x << "," << y;
            }
        }
    }
}

TEST_F(D3dFontTest, GlyphsLeftOfOrAboveTheImageAreCutNotShifted) {
    ASSERT_TRUE(font_.Create());
    fake_.Source().SetEdgeCoverage(100);  // a column that tells the sides apart
    auto whole = Target(40, 40, 0);
    auto cut = Target(16, 16, 0);
    JnD3dFont text(&font_);
    for (JnImage* img : {whole.get(), cut.get()}) {
        ASSERT_TRUE(text.BeginDraw(img));
        text.SetColor(0xFFFFFF);
        // The offsets must match those of the comparison below: with the pen at (-3, -10), pixel
        // (0, 0) of the cut image is pixel (3, 10) of the whole one.
        ASSERT_TRUE(text.DrawText(img == whole.get() ? 0 : -3, img == whole.get() ? 0 : -10, "A"));
        text.EndDraw();
    }
    int32_t covered = 0;
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(cut->GetPixel(x, y), whole->GetPixel(x + 3, y + 10)) << x << "," << y;
            covered += cut->GetPixel(x, y) != 0;
        }
    }
    EXPECT_EQ(covered, 8 * 8);  // columns 3..10 and rows 10..17 of the box
    // Far outside on every side: nothing drawn, no fault.
    ASSERT_TRUE(text.BeginDraw(cut.get()));
    // The last two pairs put the pen at the limits of int32_t, where adding even one advance of 12
    // to INT32_MAX no longer fits.
    const std::pair<int32_t, int32_t> spots[] = {
        {-100, 0}, {0, -100}, {100, 0}, {0, 100}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
    };
    for (const auto& [x, y] : spots) {
        EXPECT_TRUE(text.DrawText(x, y, "AB"));
    }
    text.EndDraw();
}

TEST_F(D3dFontTest, OneBitGlyphsWriteAlphaAndColour) {
    ASSERT_TRUE(font_.Create());
    fake_.Source().SetEdgeCoverage(2);  // below half: not set in 1 bit
    for (int32_t alpha : {200, 0}) {
        SCOPED_TRACE(alpha);
        auto img = Target(30, 30, 0x11111111);
        JnD3dFont text(&font_);
        text.SetAntialias(false);
        ASSERT_TRUE(text.BeginDraw(img.get()));
        text.SetColor(0x123456);
        text.SetAlpha(alpha);
        ASSERT_TRUE(text.DrawText(0, 0, "A"));
        text.EndDraw();
        // The pixel is replaced, not blended: alpha 200 is 0xC8 and goes into the fourth byte. At
        // alpha 0 nothing is written, unlike the grey glyphs, which still set that byte.
        EXPECT_EQ(img->GetPixel(3, 5), alpha ? 0xC8123456u : 0x11111111u);
        EXPECT_EQ(img->GetPixel(10, 5), 0x11111111u);  // the faint edge
        EXPECT_EQ(img->GetPixel(3, 0), 0x11111111u);
    }
}

TEST_F(D3dFontTest, ClearBackgroundIsClipped) {
    ASSERT_TRUE(font_.Create());
    auto img = Target(30, 20, 0xFFFFFFFF);
    JnD3dFont text(&font_);
    text.SetClearBackground(true);
    ASSERT_TRUE(text.BeginDraw(img.get()));
    // Text and fill are both white on purpose: the glyph lies inside the cleared cell, so white at
    // (5, 10) can only have been written after the clearing.
    text.SetColor(0xFFFFFF);
    // The cleared rows: 24 from row 1 (cut at 20); columns 2..16 (4 + 11).
    ASSERT_TRUE(text.DrawText(2, 1, "A"));
    EXPECT_EQ(img->GetPixel(15, 19), 0u);
    EXPECT_EQ(img->GetPixel(16, 1), 0u);
    EXPECT_EQ(img->GetPixel(17, 5), 0xFFFFFFFFu);
    EXPECT_EQ(img->GetPixel(1, 5), 0xFFFFFFFFu);
    EXPECT_EQ(img->GetPixel(5, 0), 0xFFFFFFFFu);
    EXPECT_EQ(img->GetPixel(5, 10), 0xFFFFFFFFu);  // the glyph, white
    // Reaching past every edge.
    EXPECT_TRUE(text.DrawText(-10, -30, "AAAAA"));
    EXPECT_TRUE(text.DrawText(25, 15, "A"));
    text.EndDraw();
}

TEST_F(D3dFontTest, BlankGlyphsAdvanceAndMeasuring) {
    ASSERT_TRUE(font_.Create());
    auto img = Target(40, 30, 0);
    JnD3dFont text(&font_);
    int32_t w = 0;
    int32_t h = 0;
    // Blanks count at both ends: 3 characters x 12 = 36. The height is that of the cell, not of
    // the glyph's box.
    ASSERT_TRUE(text.MeasureText(" A ", w, h));  // outside a drawing too
    EXPECT_EQ(w, 36);
    EXPECT_EQ(h, 24);
    ASSERT_TRUE(text.BeginDraw(img.get()));
    text.SetColor(0xFFFFFF);
    // The blank draws nothing but moves the pen to 12, so the box of 'A' covers columns 12..22.
    ASSERT_TRUE(text.DrawText(0, 0, " A"));
    text.EndDraw();
    EXPECT_EQ(img->GetPixel(5, 10), 0u);
    EXPECT_EQ(img->GetPixel(12, 10), 0xFFFFFFFFu);
    EXPECT_EQ(img->GetPixel(22, 10), 0xFFFFFFFFu);
    EXPECT_EQ(img->GetPixel(23, 10), 0u);
}

TEST_F(D3dFontTest, RefusesWhatItCannotDraw) {
    JnD3dFont none(&font_);  // font not created
    auto img = Target(8, 8, 0);
    EXPECT_FALSE(none.BeginDraw(img.get()));
    ASSERT_TRUE(font_.Create());
    JnD3dFont text(&font_);
    EXPECT_FALSE(text.DrawText(0, 0, "A"));  // not drawing
    auto rgb = std::make_unique<JnImage>();
    rgb->SetFormat(kFormatR8G8B8);
    ASSERT_TRUE(rgb->SetSize(8, 8) && rgb->Create());
    // BeginDraw accepts this format; the refusal comes from DrawText.
    ASSERT_TRUE(text.BeginDraw(rgb.get()));
    EXPECT_FALSE(text.DrawText(0, 0, "A"));  // 3 bytes per pixel
    // Starts on another target without an EndDraw for the previous one.
    ASSERT_TRUE(text.BeginDraw(img.get()));
    EXPECT_FALSE(text.DrawText(0, 0, "\x82"));  // a cut double-byte character
    // A refused draw must not leave the target locked.
    EXPECT_FALSE(img->IsLocked());
    text.EndDraw();
    EXPECT_FALSE(text.IsDrawing());
}

TEST_F(D3dFontTest, FrameRateTextIntoATexture) {
    d3dtest::D3dRig rig;
    ASSERT_TRUE(font_.Create());
    auto texture = rig.Texture(104, 26, [](int32_t, int32_t) { return 0u; });
    JnD3dFont text(&font_);
    char label[16];
    std::snprintf(label, sizeof label, "%2d FPS", 60);
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(text.BeginDraw(texture.get()));
    ASSERT_TRUE(text.MeasureText(label, w, h));
    EXPECT_EQ(w, 72);
    // No colour has been set yet, so the shadow takes the initial one, black. The pen is at 99 -
    // 72 = 27, one column right of the white text. The texture starts at 0, not opaque black, so
    // the shadow shows in the fourth byte.
    ASSERT_TRUE(text.DrawText(99 - w, 1, label));
    text.SetColor(0xFFFFFF);
    ASSERT_TRUE(text.DrawText(98 - w, 0, label));
    text.EndDraw();
    // The rows can be read only under a lock, which `at` relies on.
    ASSERT_TRUE(texture->Lock());
    auto at = [&](int32_t x, int32_t y) {
        uint32_t v = 0;
        std::memcpy(&v, texture->RowAt(y) + x * 4, 4);
        return v;
    };
    // '6' in white from (26, 1), its black shadow one pixel right and down.
    EXPECT_EQ(at(26, 1), 0xFFFFFFFFu);
    EXPECT_EQ(at(36, 17), 0xFFFFFFFFu);
    EXPECT_EQ(at(37, 18), 0xFF000000u);
    EXPECT_EQ(at(25, 1), 0u);
    EXPECT_EQ(at(100, 10), 0u);
    ASSERT_TRUE(texture->Unlock());
}

TEST(D3dFontReal, FrameRateFaceDrawsAntialiasedText) {
    JnFont font;
    JnFontDesc d;
    d.faceName = "Courier New";
    d.height = 24;
    d.charset = 0;
    d.pitch = kFontPitchFixed;
    font.SetDescription(d);
    ASSERT_TRUE(font.Create());
    auto img = std::make_unique<JnImage>();
    img->SetFormat(kFormatA8R8G8B8);
    // Not filled after Create: the zeros expected left of the text rely on a new image starting at
    // 0.
    ASSERT_TRUE(img->SetSize(104, 26) && img->Create());
    JnD3dFont text(&font);
    ASSERT_TRUE(text.BeginDraw(img.get()));
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(text.MeasureText("60 FPS", w, h));
    int32_t one = 0;
    ASSERT_TRUE(text.MeasureText("F", one, h));
    EXPECT_EQ(w, 6 * one);  // fixed pitch
    EXPECT_EQ(h, 24);
    text.SetColor(0xFFFFFF);
    ASSERT_TRUE(text.DrawText(98 - w, 0, "60 FPS"));
    text.EndDraw();
    std::set<uint32_t> greys;
    int32_t opaque = 0;
    for (int32_t y = 0; y < 26; ++y) {
        for (int32_t x = 0; x < 104; ++x) {
            const uint32_t v = img->GetPixel(x, y);
            opaque += (v >> 24) == 255;
            greys.insert(v & 0xFF);
            EXPECT_EQ(v & 0xFF, (v >> 8) & 0xFF);  // white stays grey
            if (x < 98 - w) {
                EXPECT_EQ(v, 0u);
            }
        }
    }
    // Loose bounds, because the exact glyph shapes are not known here.
    EXPECT_GT(opaque, 100);
    EXPECT_TRUE(greys.count(255));
    EXPECT_GT(greys.size(), 8u);  // antialiased edges
}

}  // namespace
