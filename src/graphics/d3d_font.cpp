/*
 * Turns code page 932 text into glyph bitmaps and writes them into a locked image. DrawText needs
 * the memory context that BeginDraw opens and EndDraw closes; it locks the target and passes one
 * character at a time to DrawChar, which clips, blends and moves the shared cursor. MeasureText
 * adds up the same steps from Advance, so it agrees with the drawn cursor travel.
 */
#include "graphics/d3d_font.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/text_conversion.h"
#include "graphics/image.h"
#include "platform/device_context.h"
#include "platform/fonts.h"

namespace {

// A code page 932 text as UTF-16; false when it does not convert.
bool WideOf(const JnStringA& text, std::u16string& out) {
    // The first call asks for the length; the second must return the same count. The buffer's one
    // extra unit is cut off at the end.
    const int32_t n = AnsiToWide(text.CStr(), nullptr, 0);
    if (n < 0) {
        return false;
    }
    out.assign(static_cast<size_t>(n) + 1, u'\0');
    if (AnsiToWide(text.CStr(), out.data(), n + 1) != n) {
        return false;
    }
    out.resize(static_cast<size_t>(n));
    return true;
}

// The weight of a grey level 0..64: 0 stays 0, g becomes 4 g - 1.
uint32_t Level(uint32_t g) {
    // The top level gives 4 * 64 - 1 = 255, full weight. Zero is split off because 4 * 0 - 1 would
    // wrap around.
    return g == 0 ? 0 : 4 * g - 1;
}

}  // namespace

JnD3dFont::~JnD3dFont() {
    EndDraw();
}

bool JnD3dFont::BeginDraw(JnBaseImage* target) {
    if (!font_ || !font_->Handle()) {
        return false;
    }
    // A missing font returns above and leaves a running drawing open; a failed context creation
    // below comes after it has ended.
    EndDraw();
    dc_ = platform::DeviceContext::CreateMemory();
    if (!dc_) {
        return false;
    }
    previous_ = dc_->SelectFont(font_->Handle());
    target_ = target;
    alpha_ = 255;
    color_ = 0;
    return true;
}

void JnD3dFont::EndDraw() {
    if (dc_) {
        // The font is deselected before the context goes, so its handle is not left in use.
        dc_->SelectFont(previous_);
        dc_.reset();
    }
    previous_ = nullptr;
    target_ = nullptr;
}

bool JnD3dFont::Advance(platform::DeviceContext& dc, char16_t c, int32_t& step) const {
    platform::AbcWidths abc[1];
    if (!platform::GetCharABCWidthsW(dc, c, c, abc)) {
        return false;
    }
    // A and C are side spacing and may be negative: widths 1, 7 and -1 at scale 1 give a step of
    // 7.
    const int64_t whole = int64_t{abc[0].a} + abc[0].b + abc[0].c;
    step = static_cast<int32_t>(static_cast<float>(whole) * scaleX_);
    return true;
}

bool JnD3dFont::MeasureText(const JnStringA& text, int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    std::u16string wide;
    if (!font_ || !font_->Handle() || !WideOf(text, wide)) {
        return false;
    }
    std::unique_ptr<platform::DeviceContext> own;
    platform::DeviceContext* dc = dc_.get();
    if (!dc) {
        own = platform::DeviceContext::CreateMemory();
        if (!own) {
            return false;
        }
        own->SelectFont(font_->Handle());
        dc = own.get();
    }
    platform::TextMetrics tm;
    if (!platform::GetTextMetrics(*dc, tm)) {
        return false;
    }
    int64_t sum = 0;
    for (char16_t c : wide) {
        int32_t step = 0;
        if (Advance(*dc, c, step)) {
            sum += step;
        }
    }
    width = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    height = tm.height;
    return true;
}

bool JnD3dFont::DrawText(int32_t x, int32_t y, const JnStringA& text) {
    if (!dc_ || !target_ || target_->GetBytesPerPixel() != 4) {
        return false;
    }
    std::u16string wide;
    if (!WideOf(text, wide)) {
        return false;
    }
    platform::TextMetrics tm;
    // Lock comes last in the test, so no earlier failure leaves a lock to undo.
    if (!platform::GetTextMetrics(*dc_, tm) || !target_->Lock()) {
        return false;
    }
    targetWidth_ = target_->GetWidth();
    targetHeight_ = target_->GetHeight();
    cursorX_ = x;
    cursorY_ = y;
    for (char16_t c : wide) {
        DrawChar(c, tm);
    }
    target_->Unlock();
    return true;
}

void JnD3dFont::DrawChar(char16_t c, const platform::TextMetrics& tm) {
    int32_t step = 0;
    platform::AbcWidths abc[1];
    if (!platform::GetCharABCWidthsW(*dc_, c, c, abc) || !Advance(*dc_, c, step)) {
        return;
    }
    const auto format = antialias_ ? platform::GlyphFormat::kGray8 : platform::GlyphFormat::kBitmap;
    platform::GlyphMetrics gm;
    // With an empty buffer this call returns the byte count and fills gm; the second call fetches
    // the bitmap.
    const uint32_t size = platform::GetGlyphOutlineW(*dc_, c, format, gm, {});
    std::vector<uint8_t> bits;
    if (size != platform::kGdiError && size > 0) {
        bits.resize(size);
        if (platform::GetGlyphOutlineW(*dc_, c, format, gm, bits) != size) {
            bits.clear();
        }
    }
    const auto boxW = static_cast<int32_t>(gm.blackBoxX);
    const auto boxH = static_cast<int32_t>(gm.blackBoxY);
    // Destination of the box's top-left corner, in 64 bits.
    const int64_t left = int64_t{cursorX_} + abc[0].a;
    // Cell top plus ascent is the baseline, and originY is the box top's height above it: 10 + 12
    // - 9 puts the top row at 13.
    const int64_t top = int64_t{cursorY_} + tm.ascent - gm.originY;

    if (clearBackground_) {
        const int64_t w = static_cast<int64_t>(4.0f * scaleX_) + boxW;
        const int64_t h = int64_t{tm.height} + 2 * int64_t{tm.externalLeading};
        const int64_t x0 = std::max<int64_t>(cursorX_, 0);
        const int64_t x1 = std::min<int64_t>(int64_t{cursorX_} + w, targetWidth_);
        const int64_t y0 = std::max<int64_t>(cursorY_, 0);
        const int64_t y1 = std::min<int64_t>(int64_t{cursorY_} + h, targetHeight_);
        // The x0 < x1 test keeps std::fill from getting a reversed range when the cell lies off
        // one side.
        for (int64_t ry = y0; ry < y1 && x0 < x1; ++ry) {
            uint8_t* row = target_->RowAt(static_cast<int32_t>(ry));
            std::fill(row + x0 * 4, row + x1 * 4, uint8_t{0});
        }
    }

    // A blank glyph (no buffer) only moves the cursor.
    if (!bits.empty() && boxW > 0 && boxH > 0) {
        // The visible part of the box, in glyph coordinates.
        const int64_t gx0 = std::max<int64_t>(0, -left);
        const int64_t gy0 = std::max<int64_t>(0, -top);
        // A box 8 wide at left 95 in a target 100 wide keeps columns 0 to 4; at left -3 it starts
        // with column 3.
        const int64_t gx1 = std::min<int64_t>(boxW, targetWidth_ - left);
        const int64_t gy1 = std::min<int64_t>(boxH, targetHeight_ - top);
        glyphWidth_ = static_cast<int32_t>(std::max<int64_t>(0, gx1 - gx0));
        glyphHeight_ = static_cast<int32_t>(std::max<int64_t>(0, gy1 - gy0));
        // Glyph rows are padded to 4 bytes: a box 9 wide has 12 bytes a row in grey, 4 in 1-bit
        // form.
        const size_t rowBytes = (bits.size() / static_cast<size_t>(boxH)) & ~size_t{3};
        const uint32_t cb = color_ & 0xFF;
        const uint32_t cg = (color_ >> 8) & 0xFF;
        const uint32_t cr = (color_ >> 16) & 0xFF;
        const uint32_t solid = static_cast<uint32_t>(alpha_) << 24 | color_;
        for (int64_t gy = gy0; gy < gy1; ++gy) {
            const uint8_t* src = bits.data() + static_cast<size_t>(gy) * rowBytes;
            uint8_t* row = target_->RowAt(static_cast<int32_t>(top + gy));
            for (int64_t gx = gx0; gx < gx1; ++gx) {
                uint8_t* p = row + (left + gx) * 4;
                if (antialias_) {
                    // Grey 32 at alpha 255 gives weight 127, so a byte of 200 under colour 100
                    // becomes 100 + 49 = 149. The two weights add up to 255, so the sum fits a
                    // byte.
                    const uint32_t w = Level(src[gx]) * static_cast<uint32_t>(alpha_) / 255;
                    p[0] = static_cast<uint8_t>(p[0] * (255 - w) / 255 + cb * w / 255);
                    p[1] = static_cast<uint8_t>(p[1] * (255 - w) / 255 + cg * w / 255);
                    p[2] = static_cast<uint8_t>(p[2] * (255 - w) / 255 + cr * w / 255);
                    // Set for zero weight too, so the whole visible box turns opaque.
                    p[3] = 255;
                } else if (alpha_ != 0 && (src[gx / 8] & (0x80u >> (gx % 8)))) {
                    // The leftmost pixel is the highest bit: column 10 tests 0x20 in byte 1.
                    p[0] = static_cast<uint8_t>(solid);
                    p[1] = static_cast<uint8_t>(solid >> 8);
                    p[2] = static_cast<uint8_t>(solid >> 16);
                    p[3] = static_cast<uint8_t>(solid >> 24);
                }
            }
        }
    }
    // Blank and fully clipped glyphs get here too, so later characters keep their places.
    cursorX_ =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{cursorX_} + step, INT32_MIN, INT32_MAX));
}
