#pragma once

// Short texts (the frame-rate display) drawn straight into a locked 4-byte
// image through glyph outlines: antialiased glyphs blend the colour by their
// grey level and the alpha, 1-bit glyphs write alpha << 24 | colour.
//
// Thread rule: used inside the frame's drawing under the window's draw lock,
// one thread at a time. The JnFont given at construction outlives it.

#include <cstdint>
#include <memory>

#include "engine/strings.h"
#include "graphics/font.h"

class JnBaseImage;

class JnD3dFont {
public:
    explicit JnD3dFont(JnFont* font) : font_(font) {}
    virtual ~JnD3dFont();
    JnD3dFont(const JnD3dFont&) = delete;
    JnD3dFont& operator=(const JnD3dFont&) = delete;

    // False when the font holds no platform font. Ends a drawing still in
    // progress, opens a memory context (in place of the window's) with the
    // font selected, takes the target, alpha 255 and colour 0 (black).
    bool BeginDraw(JnBaseImage* target);
    // Restores the context's previous font, closes it, drops the target.
    void EndDraw();
    // Draws a code page 932 text from (x, y) (the cell top). False without a
    // target of 4 bytes per pixel, when the text or the metrics cannot be
    // read or the target cannot be locked. Glyphs are clipped on all four
    // sides; a character whose widths cannot be read is skipped, a blank one
    // only advances the cursor.
    bool DrawText(int32_t x, int32_t y, const JnStringA& text);
    // Width: the sum of the cursor advances DrawText makes; height: the text
    // metric height. Works between BeginDraw and EndDraw or on its own.
    bool MeasureText(const JnStringA& text, int32_t& width, int32_t& height);

    void SetColor(uint32_t rgb) { color_ = rgb & 0xFFFFFF; }
    void SetAlpha(int32_t alpha) { alpha_ = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha); }
    void SetAntialias(bool on) { antialias_ = on; }
    void SetClearBackground(bool on) { clearBackground_ = on; }
    bool IsDrawing() const { return target_ != nullptr; }

private:
    void DrawChar(char16_t c, const platform::TextMetrics& tm);
    // The cursor step of a character; false when its widths cannot be read.
    bool Advance(platform::DeviceContext& dc, char16_t c, int32_t& step) const;

    JnFont* font_;
    std::unique_ptr<platform::DeviceContext> dc_;
    platform::FontHandle previous_ = nullptr;
    bool antialias_ = true;
    bool clearBackground_ = false;
    int32_t cursorX_ = 0;
    int32_t cursorY_ = 0;
    int32_t glyphWidth_ = 0;
    int32_t glyphHeight_ = 0;
    int32_t targetWidth_ = 0;
    int32_t targetHeight_ = 0;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    int32_t alpha_ = 255;
    uint32_t color_ = 0xFFFFFF;
    JnBaseImage* target_ = nullptr;
};
