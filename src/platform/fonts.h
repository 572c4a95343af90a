#pragma once

// Fonts and text on memory device contexts, in place of GDI's font and text
// calls, over FreeType and fontconfig.
//
// A font is made from a LogFont (face, height, weight, italic, underline,
// strike-out, charset, pitch and family, quality) and selected into a
// DeviceContext (device_context.h) with SelectFont; text goes into the
// context's selected DibSection in the context's text colour (0x00BBGGRR).
// What the fields mean:
// - height > 0 is the cell height (the face's Windows ascent plus descent
//   scaled to it), height < 0 the em height, 0 a default size; the metric
//   height of a font made with a positive height is exactly that height;
// - advances are hinted whole pixels; there is no kerning and no shaping,
//   every UTF-16 unit is one glyph of its own;
// - quality 3 (kNonAntialiasedQuality) draws hinted 1-bit glyphs (embedded
//   bitmap strikes allowed), every other quality antialiased ones;
// - the text colour is written exactly: 32-bit pixels as 0x00RRGGBB (fourth
//   byte 0), 24-bit as B, G, R, 16-bit through the section's colour masks
//   (5-5-5 without masks), 8-bit as the nearest entry of the colour table
//   (the grey level for grey tables); pixels the glyphs do not cover keep
//   their value; antialiased edges blend towards the text colour. The
//   background mode is not used: text never fills its cell.
// - the face name is code page 932 text of at most 31 bytes (longer names
//   are cut at a character boundary). The Windows faces map to installed
//   families: "MS Gothic" and "ＭＳ ゴシック" to IPAGothic, "MS PGothic" and
//   "MS UI Gothic" to IPAPGothic, the Mincho faces to IPAMincho or
//   IPAPMincho, "Arial" and "Verdana" to DejaVu Sans, "Georgia" and
//   "Times New Roman" to DejaVu Serif, "Courier New" and "Consolas" to
//   DejaVu Sans Mono; names compare without letter case. Any other face falls
//   back by charset (128 Japanese, 161 Greek, others Latin) and pitch (fixed
//   pitch: a monospace family). A glyph missing from the face is taken from
//   one fallback chain (the Latin family, then the Japanese one), the same
//   for measuring and drawing; missing everywhere, the face's own box glyph.
// - the A forms read code page 932 one character at a time: a lead byte at
//   the end of the text or a sequence without a counterpart draws the
//   default character U+30FB.
// A null font handle stands for the stock font (a Japanese face, 16 pixels),
// which a fresh context holds.
//
// Thread rule: every function may be called from any thread. A font is
// immutable apart from its glyph cache, so one font may be selected into
// contexts of several threads at once; each context and its bitmap are used
// by one thread at a time (device_context.h). One lock, private to fonts.cpp,
// is held around every call into FreeType and fontconfig, every glyph source
// call and every glyph cache lookup; it is the innermost lock of the program
// (nothing under it takes another lock), and pixels are written outside it.
// The only lock taken before it is the stock font's maker lock (fonts.cpp),
// held while the stock font is first made.
// Ownership: the caller of CreateFontIndirect owns the font and ends it with
// DeleteFont once no context holds it any more.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_context.h"

namespace platform {

inline constexpr uint8_t kAnsiCharset = 0;
inline constexpr uint8_t kDefaultCharset = 1;
inline constexpr uint8_t kShiftJisCharset = 128;
inline constexpr uint8_t kGreekCharset = 161;

inline constexpr uint8_t kDefaultQuality = 0;
inline constexpr uint8_t kDraftQuality = 1;
inline constexpr uint8_t kProofQuality = 2;
inline constexpr uint8_t kNonAntialiasedQuality = 3;
inline constexpr uint8_t kAntialiasedQuality = 4;

// Pitch (low bits) and family (high nibble) of LogFont::pitchAndFamily.
inline constexpr uint8_t kDefaultPitch = 0;
inline constexpr uint8_t kFixedPitch = 1;
inline constexpr uint8_t kVariablePitch = 2;
inline constexpr uint8_t kFamilyDontCare = 0x00;
inline constexpr uint8_t kFamilyRoman = 0x10;
inline constexpr uint8_t kFamilySwiss = 0x20;
inline constexpr uint8_t kFamilyModern = 0x30;
inline constexpr uint8_t kFamilyScript = 0x40;
inline constexpr uint8_t kFamilyDecorative = 0x50;

inline constexpr int32_t kWeightNormal = 400;
inline constexpr int32_t kWeightBold = 700;

// Longest face name in bytes (a LOGFONT's 32 characters with the terminator).
inline constexpr size_t kMaxFaceBytes = 31;

struct LogFont {
    int32_t height = 0;
    int32_t weight = kWeightNormal;  // 600 and more: bold
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = kDefaultCharset;
    uint8_t quality = kDefaultQuality;
    uint8_t pitchAndFamily = kDefaultPitch | kFamilyDontCare;
    std::string faceName;  // code page 932
};

// The first kMaxFaceBytes bytes of a code page 932 face name at most, never
// ending inside a double-byte character.
std::string FitFaceName(std::string_view face);

// The family the face table gives for a face, charset and pitch-and-family
// ("IPAGothic", "DejaVu Sans", ...).
std::string ResolveFaceFamily(std::string_view face, uint8_t charSet, uint8_t pitchAndFamily);

// ---- Fonts -----------------------------------------------------------------

// A new font, or null when no face can be opened for it.
FontHandle CreateFontIndirect(const LogFont& font);
// Ends a font made by CreateFontIndirect; false for null.
bool DeleteFont(FontHandle font);
// The description a font was made from (the face name as cut); false for null.
bool GetFontDesc(FontHandle font, LogFont& out);
// The family name of the face file the font opened ("" for glyph sources
// without families).
std::string FontFamilyName(FontHandle font);

// ---- Text on a device context (its selected font and bitmap) ----------------

struct TextSize {
    int32_t cx = 0;
    int32_t cy = 0;
};

struct TextMetrics {
    int32_t height = 0;  // ascent + descent
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0;  // height - em height
    int32_t externalLeading = 0;
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
    int32_t weight = 0;
};

struct AbcWidths {
    int32_t a = 0;   // pen to the left edge of the black box
    uint32_t b = 0;  // black box width (the advance for a blank glyph)
    int32_t c = 0;   // right edge of the box to the next pen position
};

enum class GlyphFormat : uint32_t {
    kBitmap = 1,  // 1 bit per pixel, most significant first, rows padded to 32 bits
    kGray8 = 6,   // one byte per pixel, levels 0..64, rows padded to 4 bytes
};

struct GlyphMetrics {
    uint32_t blackBoxX = 0;  // 1 x 1 for a blank glyph
    uint32_t blackBoxY = 0;
    int32_t originX = 0;  // left edge of the box from the pen
    int32_t originY = 0;  // top edge of the box above the baseline
    int16_t cellIncX = 0;
    int16_t cellIncY = 0;
};

inline constexpr uint32_t kGdiError = 0xFFFFFFFF;

// Draws text with the cell's top at y and the baseline at y + ascent.
bool TextOutW(DeviceContext& dc, int32_t x, int32_t y, std::u16string_view text);
bool TextOutA(DeviceContext& dc, int32_t x, int32_t y, std::string_view text);
// cx = the sum of the advances, cy = the cell height.
bool GetTextExtentPoint32W(DeviceContext& dc, std::u16string_view text, TextSize& size);
bool GetTextExtentPoint32A(DeviceContext& dc, std::string_view text, TextSize& size);
// As GetTextExtentPoint32A, plus (when given) the number of bytes whose
// characters fit maxExtent (a double-byte character counts 2 and fits whole
// or not at all) and the extent up to the end of the character of each byte
// (both bytes of a pair get the same value; the vector is sized to the text).
bool GetTextExtentExPointA(DeviceContext& dc, std::string_view text, int32_t maxExtent,
                           int32_t* fit, std::vector<int32_t>* extents, TextSize& size);
bool GetTextMetrics(DeviceContext& dc, TextMetrics& metrics);
// The widths of the characters first..last into out (false when out is shorter).
bool GetCharABCWidthsW(DeviceContext& dc, char16_t first, char16_t last, std::span<AbcWidths> out);
// The glyph of c under the identity matrix: fills metrics and, when buffer
// is not empty, the bitmap. Returns the bitmap's size in bytes (0 for a blank
// glyph), or kGdiError when the buffer is too short or the glyph fails.
uint32_t GetGlyphOutlineW(DeviceContext& dc, char16_t c, GlyphFormat format, GlyphMetrics& metrics,
                          std::span<uint8_t> buffer);

// ---- Glyph sources (the FreeType backend, or a test's fake) ----------------

struct FaceMetrics {
    int32_t height = 0;  // cell height
    int32_t ascent = 0;  // baseline below the cell top
    int32_t internalLeading = 0;
    int32_t externalLeading = 0;
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
    int32_t underlineTop = 1;   // underline rows start this far below the baseline
    int32_t strikeOutTop = 0;   // strike-out rows start this far above the baseline
    int32_t lineThickness = 1;  // rows of both lines
};

enum class GlyphMode : int32_t {
    kMono = 0,  // coverage 0 or 255
    kGray = 1,
};

struct Glyph {
    int32_t advance = 0;  // pen step in pixels
    int32_t left = 0;     // box's left edge from the pen
    int32_t top = 0;      // box's top edge above the baseline
    int32_t width = 0;    // box size; 0 x 0 for a blank glyph
    int32_t height = 0;
    std::vector<uint8_t> coverage;  // width x height, top row first, 0..255
};

// One face at one size. Called under the font lock only.
class SizedFace {
public:
    virtual ~SizedFace() = default;
    virtual FaceMetrics Metrics() const = 0;
    // The glyph of a UTF-16 unit (from the fallback chain, or the face's box
    // glyph); false on a failure of the backend.
    virtual bool Render(char16_t c, GlyphMode mode, Glyph& out) = 0;
    virtual std::string FamilyName() const { return {}; }
};

class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // A sized face for the description (face name already cut), or null.
    virtual std::unique_ptr<SizedFace> Open(const LogFont& font) = 0;
};

// Installs the glyph source that fonts made from now on use and returns the
// previous one; null reinstalls FreeType (and null is returned while FreeType
// is installed). Fonts already made keep their source.
std::shared_ptr<GlyphSource> SetGlyphSource(std::shared_ptr<GlyphSource> source);

}  // namespace platform
