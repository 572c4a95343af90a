/*
 * Renders a string into an off-screen surface and shows that surface as the panel's content. Build
 * allocates what the mode needs: a mask and a second one of twice the size for anti-aliased text,
 * or else a colour image with a key colour. Render writes the stored text there, and Draw or the
 * base class brings it to the target. Before Build the text and colour setters just store values;
 * afterwards they also refresh the panel. A changed font description must go through ApplyFont
 * before Render can use it.
 */
#include "ui/std_text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/object_tracker.h"
#include "engine/text_conversion.h"
#include "graphics/alpha.h"
#include "graphics/dib_alpha.h"
#include "graphics/dib_image.h"
#include "graphics/font_buffer.h"
#include "platform/fonts.h"

JnStdText* JnObjTracker::CreateStdText() {
    return CreateAt<JnStdText, JnDisplayPanel>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseStdText(JnStdText*& panel) {
    return ReleaseAt<JnStdText, JnDisplayPanel>(panel, CallSite(__builtin_return_address(0)));
}

JnStdText::JnStdText() {
    SetDefaults();
}

JnStdText::~JnStdText() {
    Release();
}

void JnStdText::SetDefaults() {
    // The surfaces depend on the size and mode reset below, so they are dropped first and the
    // panel needs a new Build.
    Release();
    SetSize(160, 24);
    autoSize_ = false;
    antiAliase_ = false;
    color_ = 0xFFFFFF;
    key_ = 0;
    keyColor_ = 0;
    fontSize_ = 24;
    desc_ = JnFontDesc{};
    desc_.charset = platform::kShiftJisCharset;
    desc_.faceName = kDefaultFace;
    desc_.height = 24;
    desc_.pitch = kFontPitchFixed;
    desc_.style = 0;
    desc_.quality = platform::kNonAntialiasedQuality;
    // The font object takes quality 3 too (made again when one is held).
    font_.SetDescription(desc_);
    centering_ = false;
    gain_ = 0;
}

void JnStdText::Release() {
    // The base class holds plain pointers to the surfaces owned here, so they are cleared before
    // the surfaces are destroyed. The font likewise leaves its context before it is freed.
    SetImage(nullptr);
    SetAlpha(nullptr);
    font_.Deselect();
    font_.Free();
    textImage_.reset();
    mask_.reset();
    mask2x_.reset();
    built_ = false;
}

bool JnStdText::Build() {
    // Remembered before Release clears the flag, since it decides at the end whether to render.
    const bool wasBuilt = built_;
    if (built_) {
        Release();
    }
    if (antiAliase_) {
        auto mask = std::make_unique<JnAlpha>();
        auto mask2x = std::make_unique<JnDibAlpha>();
        // New surfaces stay in local owners until each step has succeeded. On failure they free
        // themselves, and a panel that had been built stays released.
        if (!mask->SetSize(w_, h_) || !mask->Create() || !mask2x->SetSize(w_ * 2, h_ * 2) ||
            !mask2x->Create()) {
            return false;
        }
        mask_ = std::move(mask);
        mask2x_ = std::move(mask2x);
        SetAlpha(mask_.get());
        SetDrawMode(kDrawMasked);
    } else {
        auto image = std::make_unique<JnDibImage>();
        image->SetFormat(format_);
        // The format is read back to see whether the image accepted it.
        if (format_ < 1 || image->GetFormat() != format_ || !image->SetSize(w_, h_) ||
            !image->Create()) {
            return false;
        }
        textImage_ = std::move(image);
        SetImage(textImage_.get());
        SetDrawMode(kDrawColorKey);
        keyColor_ = key_;
    }
    ApplyFont();
    built_ = true;
    // A rebuild restores the text at once. A first build does not render, so text stored earlier
    // appears with the next Render or SetText.
    if (wasBuilt) {
        Render();
    }
    return true;
}

namespace {

// Font sizes come from forms and may be any 32-bit number.
int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

void JnStdText::ApplyFont() {
    // Anti-aliased text is written at double size and halved later, so size 24 asks for a font of
    // height 48.
    desc_.height = antiAliase_ ? Clamp32(int64_t{fontSize_} * 2) : fontSize_;
    font_.SetDescription(desc_);
    font_.Create();
}

// Each context obtained here must go back through ReleaseContext; null means there is no surface
// for the current mode or it gave no context.
platform::DeviceContext* JnStdText::AcquireContext() {
    platform::DeviceContext* dc = nullptr;
    if (antiAliase_ && mask2x_ != nullptr) {
        return mask2x_->GetDC(dc) ? dc : nullptr;
    }
    if (!antiAliase_ && textImage_ != nullptr) {
        return textImage_->GetDC(dc) ? dc : nullptr;
    }
    return nullptr;
}

void JnStdText::ReleaseContext(platform::DeviceContext* dc) {
    // The font is deselected while the context is still valid, before the surface takes it back.
    font_.Deselect();
    if (antiAliase_) {
        mask2x_->ReleaseDC(dc);
    } else {
        textImage_->ReleaseDC(dc);
    }
}

void JnStdText::Render() {
    if (!built_) {
        return;
    }
    int64_t x = 0, y = 0;
    if (centering_) {
        // Centring estimates the width as half the font size per byte, which suits fixed-pitch
        // text where a double-byte character is twice as wide. Ten bytes at size 24 give 120, so
        // in a panel 160 wide x is 20.
        const int64_t estimate = int64_t{shown_.Length()} * (fontSize_ / 2);
        x = (w_ - estimate) / 2;
        y = (int64_t{h_} - fontSize_) / 2;
    }
    const std::string_view text(shown_.CStr(), static_cast<size_t>(shown_.Length()));
    if (antiAliase_) {
        mask2x_->ClearRect(0, 0, mask2x_->GetWidth() - 1, mask2x_->GetHeight() - 1);
        if (platform::DeviceContext* dc = AcquireContext()) {
            // The mask holds coverage, so the text is written in full white; Draw applies the real
            // colour.
            if (font_.Select(dc, 0xFFFFFF)) {
                platform::TextOutA(*dc, Clamp32(2 * x), Clamp32(2 * y), text);
            }
            ReleaseContext(dc);
        }
        // Only what both masks hold: a resize may have refused one of them.
        BoxFilterHalf(mask2x_->GetBits(), mask2x_->GetPitch(), mask_->GetBits(), mask_->GetPitch(),
                      std::min({w_, mask_->GetWidth(), mask2x_->GetWidth() / 2}),
                      std::min({h_, mask_->GetHeight(), mask2x_->GetHeight() / 2}), gain_);
    } else {
        // The background is filled with the key colour, which the colour-key drawing leaves out,
        // so just the letters appear.
        textImage_->FillRect(0, 0, textImage_->GetWidth() - 1, textImage_->GetHeight() - 1,
                             textImage_->ConvertColor(key_));
        if (platform::DeviceContext* dc = AcquireContext()) {
            if (font_.Select(dc, color_)) {
                platform::TextOutA(*dc, Clamp32(x), Clamp32(y), text);
            }
            ReleaseContext(dc);
        }
    }
    Invalidate();
}

void JnStdText::SetText(const JnStringA& text) {
    shown_ = text;
    if (built_) {
        Render();
    }
}

void JnStdText::SetColor(uint32_t color) {
    color &= 0xFFFFFF;
    if (color == color_) {
        return;
    }
    color_ = color;
    // The key is the complement of the text colour and so differs from it in every bit: 0xFF8000
    // gives 0x007FFF.
    key_ = color ^ 0xFFFFFF;
    keyColor_ = key_;
    if (!built_) {
        return;
    }
    // The mask does not contain the colour, so a repaint is enough. In the other mode the colour
    // is in the pixels and the text must be rendered again.
    if (antiAliase_) {
        Invalidate();
    } else {
        Render();
    }
}

bool JnStdText::Resize(int32_t w, int32_t h) {
    if (!built_) {
        return false;
    }
    // SetSize invalidates the old rectangle in the parent and the new one.
    SetSize(w, h);
    if (antiAliase_) {
        mask_->SetSize(w, h);
        // Twice a side past 32 bits is refused as any side too large.
        const auto twice = [](int32_t side) {
            return static_cast<int32_t>(std::clamp<int64_t>(int64_t{side} * 2, 0, INT32_MAX));
        };
        mask2x_->SetSize(twice(w), twice(h));
    } else {
        textImage_->SetSize(w, h);
    }
    // This asks for a repaint but does not render; laying the text out for the new size takes a
    // later Render.
    Invalidate();
    return true;
}

bool JnStdText::MeasureText(const char* bytes, int32_t length, int32_t& width, int32_t& height) {
    // Null bytes are accepted with length 0, which measures an empty string.
    if (!built_ || (bytes == nullptr && length > 0) || length < 0) {
        return false;
    }
    platform::DeviceContext* dc = AcquireContext();
    if (dc == nullptr) {
        return false;
    }
    platform::TextSize size;
    const bool ok = font_.Select(dc, color_) &&
                    platform::GetTextExtentPoint32A(
                        *dc, std::string_view(bytes, static_cast<size_t>(length)), size);
    ReleaseContext(dc);
    if (!ok) {
        return false;
    }
    // Halves the double-size measurement, rounding up so the text is not cut: 25 becomes 13.
    width = antiAliase_ ? (size.cx + 1) / 2 : size.cx;
    height = antiAliase_ ? (size.cy + 1) / 2 : size.cy;
    return true;
}

bool JnStdText::MeasureString(const JnStringA& text, int32_t& width, int32_t& height) {
    return MeasureText(text.CStr(), text.Length(), width, height);
}

int32_t JnStdText::FitChars(const JnStringA& text, int32_t width) {
    if (!built_) {
        return 0;
    }
    platform::DeviceContext* dc = AcquireContext();
    if (dc == nullptr) {
        return 0;
    }
    // The limit is doubled to match the double-size font, and so is the panel width it is compared
    // with below.
    const int32_t scale = antiAliase_ ? 2 : 1;
    int32_t fit = 0;
    std::vector<int32_t> extents;
    platform::TextSize size;
    const bool ok =
        font_.Select(dc, color_) &&
        font_.MeasureFit(text, static_cast<int32_t>(int64_t{width} * scale), fit, extents, size);
    ReleaseContext(dc);
    if (!ok) {
        return 0;
    }
    fit = std::clamp(fit, 0, text.Length());
    // If the measured extent is wider than the panel, the last fitting character is left out
    // whole. With two double-byte characters and a fit of 4, the starts are 0 and 2, so the result
    // is 2.
    if (fit > 0 && int64_t{size.cx} > int64_t{w_} * scale) {
        // The last fitting character starts at the last boundary before
        // `fit`, found from the start: a trail byte may look like a lead byte.
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.CStr());
        int32_t start = 0;
        for (int32_t i = 0; i < fit;) {
            start = i;
            i += (IsSjisLeadByte(bytes[i]) && i + 1 < text.Length()) ? 2 : 1;
        }
        fit = start;
    }
    return fit;
}

bool JnStdText::Draw(JnBaseImage* target, int32_t destX, int32_t destY, int32_t srcX, int32_t srcY,
                     int32_t width, int32_t height) {
    if (JnStdPanel::Draw(target, destX, destY, srcX, srcY, width, height)) {
        return true;
    }
    // Plain text returns false so that DrawContent copies the image with its colour key.
    if (!antiAliase_ || mask_ == nullptr) {
        return false;
    }
    const int32_t blockHeight = mask_->GetHeight() / numBlock_;
    // The area is cut to the mask's width and to one block's height, so a neighbouring block does
    // not show.
    width = static_cast<int32_t>(std::min<int64_t>(width, int64_t{mask_->GetWidth()} - srcX));
    height = static_cast<int32_t>(std::min<int64_t>(height, int64_t{blockHeight} - srcY));
    if (width > 0 && height > 0) {
        target->FillThroughMask(destX, destY, target->ConvertColor(color_), srcX,
                                srcY + blockHeight * blockIndex_, width, height, mask_.get(), 128);
    }
    // True even when nothing was left after the cut, because the mask replaces the default
    // drawing.
    return true;
}
