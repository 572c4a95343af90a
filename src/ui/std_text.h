#pragma once

// One line of text drawn into the panel's own bitmap when it changes, never
// per frame: at 1x into a keyed DIB image (filled with the colour's
// complement, the text in its colour, drawn colour-keyed: draw mode 2), or
// supersampled twice into a grey DIB mask of twice the size, reduced with
// the message line's box filter (`BoxFilterHalf`) into a mask through which
// the text colour is painted (draw mode 1).
//
// The owner sets the pixel format of the 1x image before `Build` (the
// screen's format), then `Render`s. Texts are code page 932 bytes.
//
// Made through `JnObjTracker::CreateStdText` and released by
// `ReleaseStdText` (or `ReleasePanel`).
// Thread rule: as for the panel tree (ui/display_panel.h).

#include <cstdint>
#include <memory>

#include "engine/strings.h"
#include "graphics/font.h"
#include "ui/std_panel.h"

class JnAlpha;
class JnDibAlpha;
class JnDibImage;

class JnStdText : public JnStdPanel {
public:
    // The face name "ＭＳ ゴシック" in code page 932.
    static constexpr const char* kDefaultFace =
        "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

    JnStdText();
    ~JnStdText() override;

    // Size 160x24, auto-size off, not built (bitmaps freed), no
    // supersampling, white text, key 0, font size 24, the description
    // (charset 128, "ＭＳ ゴシック", height 24, fixed pitch, style 0, quality
    // 3), no centring, gain 0.
    void SetDefaults();
    // Makes the bitmaps for the current size and the font; renders again
    // when it was built before. False (unbuilt, nothing made) when a bitmap
    // cannot be made.
    bool Build();
    // Frees the bitmaps and the font; not built.
    void Release();
    // Makes the font again from the description (height: the font size,
    // doubled with supersampling).
    void ApplyFont();
    // Draws the text into the bitmaps and invalidates the panel (only when built).
    void Render();
    // Stores the text; renders when built.
    void SetText(const JnStringA& text);
    // Stores colour and key (its complement); when built, renders at 1x and
    // only invalidates with supersampling.
    void SetColor(uint32_t color);
    // False when not built; otherwise the new size with bitmaps of that size
    // (cleared: the owner renders again), invalidating old and new areas.
    bool Resize(int32_t w, int32_t h);
    // The extent of the bytes in the font; with supersampling each of width
    // and height n becomes (n + 1) / 2. False when not built.
    bool MeasureText(const char* bytes, int32_t length, int32_t& width, int32_t& height);
    bool MeasureString(const JnStringA& text, int32_t& width, int32_t& height);
    // The bytes of the text that fit `width` (twice it with supersampling);
    // when the whole text is wider than the panel, the last fitting
    // character is dropped as well (both bytes of a double-byte one). 0 when
    // not built.
    int32_t FitChars(const JnStringA& text, int32_t width);

    // The draw callback first; at 1x false (the default drawing puts the
    // keyed image); with supersampling the text colour through the mask,
    // true.
    bool Draw(JnBaseImage* target, int32_t destX, int32_t destY, int32_t srcX, int32_t srcY,
              int32_t width, int32_t height) override;

    // Settings (read by Build, ApplyFont and Render).
    void SetAntiAliase(bool on) { antiAliase_ = on; }
    void SetFontSize(int32_t size) { fontSize_ = size & ~1; }
    void SetCentering(bool on) { centering_ = on; }
    void SetMaskGain(int32_t gain) { gain_ = gain; }
    void SetPixelFormat(int32_t format) { format_ = format; }
    JnFontDesc& FontDesc() { return desc_; }

    bool IsBuilt() const { return built_; }
    const JnStringA& Text() const { return shown_; }
    bool AntiAliase() const { return antiAliase_; }
    uint32_t Color() const { return color_; }
    uint32_t Key() const { return key_; }
    int32_t FontSize() const { return fontSize_; }
    bool Centering() const { return centering_; }
    int32_t MaskGain() const { return gain_; }
    int32_t PixelFormat() const { return format_; }
    JnFont& Font() { return font_; }
    JnDibImage* TextImage() const { return textImage_.get(); }
    JnAlpha* Mask() const { return mask_.get(); }
    JnDibAlpha* Mask2x() const { return mask2x_.get(); }

private:
    // The device context the font is measured on: the 1x image's or the
    // 2x mask's; null when none is built.
    platform::DeviceContext* AcquireContext();
    void ReleaseContext(platform::DeviceContext* dc);

    bool built_ = false;
    JnStringA shown_;
    bool antiAliase_ = false;
    uint32_t color_ = 0xFFFFFF;
    uint32_t key_ = 0;
    std::unique_ptr<JnDibImage> textImage_;
    std::unique_ptr<JnAlpha> mask_;
    std::unique_ptr<JnDibAlpha> mask2x_;
    JnFont font_;
    int32_t fontSize_ = 24;
    JnFontDesc desc_;
    int32_t format_ = 0;
    bool centering_ = false;
    int32_t gain_ = 0;
};
