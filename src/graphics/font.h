#pragma once

// Font descriptions and the process-wide list of shared fonts.
//
// A `JnFont` describes a font (charset, face, height, pitch, family, style
// bits, quality) and holds one platform font (platform/fonts.h) taken from
// the shared list: equal descriptions share one font, counted by
// references, so the many text panels of a screen make few fonts. A
// description's face "Default" (in any letter case) makes the face
// "MS UI Gothic".
//
// Thread rule: a JnFont object is used by one thread at a time. The shared
// list has its own lock: the game thread, the loading thread and the
// window's frame all acquire and release fonts. Lock order: the list lock,
// then the platform font lock (platform/fonts.h); nothing else is taken
// under the list lock.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/strings.h"
#include "platform/device_context.h"
#include "platform/fonts.h"

// Style bits.
inline constexpr int32_t kFontBold = 1;
inline constexpr int32_t kFontItalic = 2;
inline constexpr int32_t kFontUnderline = 4;
inline constexpr int32_t kFontStrikeOut = 8;

// Pitch codes (other values: default pitch).
inline constexpr int32_t kFontPitchFixed = 1;
inline constexpr int32_t kFontPitchVariable = 2;

// What JnFont::SetDescription takes; the family is not part of it.
struct JnFontDesc {
    int32_t charset = platform::kShiftJisCharset;
    JnStringA faceName = "Default";
    int32_t height = 24;
    int32_t pitch = 0;
    int32_t style = 0;
    int32_t quality = 0;
};

// One font of the shared list.
struct JnFontEntry {
    platform::FontHandle font = nullptr;
    uint8_t charset = 0;
    char face[32] = {};  // at most 31 bytes, cut at a character boundary
    uint16_t faceHash = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int32_t family = 0;
    int32_t style = 0;
    int32_t quality = 0;
    int32_t refCount = 0;
};

// h = h x 137 + b over the bytes taken unsigned (32-bit wrap-around), then
// h mod 65521.
uint16_t FontFaceHash(const char* face);

// The list's state, for tests and diagnostics: the number of entries and the
// reference count of a font (0 when it is not in the list).
size_t SharedFontCount();
int32_t SharedFontRefCount(platform::FontHandle font);

class JnFont {
public:
    JnFont() = default;
    virtual ~JnFont();
    JnFont(const JnFont&) = delete;
    JnFont& operator=(const JnFont&) = delete;

    // Acquires the shared font when none is held; true when one is held.
    bool Create();
    // Store the values; a held font is replaced by the one of the new
    // description (acquired before the old one is released) and selected into
    // the same context. The family is reset to 0 by SetDescription.
    void SetDescription(const JnFontDesc& desc);
    void SetCharset(int32_t charset);
    void SetFaceName(const JnStringA& name);
    void SetHeight(int32_t height);
    void SetPitch(int32_t pitch);

    // Selects the font into a context with a transparent background and the
    // text colour 0x00RRGGBB, after taking it out of a previous context.
    // False when no font is held or dc is null.
    bool Select(platform::DeviceContext* dc, uint32_t color);
    // Restores the context's previous font; nothing when not selected.
    void Deselect();
    // Deselects and releases the held font (the description stays).
    void Free();
    // The bytes of a code page 932 text that fit maxWidth, the extent after
    // each byte (sized here to the text) and the whole extent, on the
    // selected context. False without a context or when measuring fails.
    bool MeasureFit(const JnStringA& text, int32_t maxWidth, int32_t& fit,
                    std::vector<int32_t>& extents, platform::TextSize& size);

    // The shared font of the current description: an equal entry's font with
    // its count raised, or a new font entered with count 1; null when the
    // font cannot be made.
    platform::FontHandle AcquireFont() const;
    // One reference less; at 0 the font is deleted and the entry removed.
    // Fonts not in the list, and null, are ignored.
    static void ReleaseFont(platform::FontHandle font);

    platform::FontHandle Handle() const { return font_; }
    platform::DeviceContext* SelectedContext() const { return dc_; }
    int32_t Charset() const { return charset_; }
    const JnStringA& FaceName() const { return faceName_; }
    int32_t Height() const { return height_; }
    int32_t Pitch() const { return pitch_; }
    int32_t Family() const { return family_; }
    int32_t Style() const { return style_; }
    int32_t Quality() const { return quality_; }

private:
    // After a change of the description: swaps a held font for the new one.
    void Reacquire();

    platform::FontHandle font_ = nullptr;
    int32_t charset_ = platform::kShiftJisCharset;
    JnStringA faceName_ = "Default";
    int32_t height_ = 24;
    int32_t pitch_ = 0;
    int32_t family_ = 0;
    int32_t style_ = 0;
    int32_t quality_ = 0;
    platform::DeviceContext* dc_ = nullptr;
    platform::FontHandle previous_ = nullptr;
};
