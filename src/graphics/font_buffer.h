#pragma once

// One line of message text rendered for the message windows, character by
// character, with the advance of each character recorded so the window can
// reveal the text one character at a time.
//
// Plain mode draws the text colour into a DIB image filled with a
// background pixel (the window blits it colour-keyed). Double-resolution
// mode draws white at twice the size into a grey DIB work mask of twice the
// line size and box-filters it down into the result mask (the window paints
// the text colour through it). Latin or Greek letters may take an alternate
// font ("Arial"; the main font is "MS Gothic").
//
// Thread rule: a TFontBuf is used by one thread at a time (the game thread).
// Its targets and advance array come from the engine's global tracker.

#include <cstdint>

#include "engine/strings.h"
#include "graphics/font.h"

class JnAlpha;
class JnDibAlpha;
class JnDibImage;

// Halves a mask: each target byte from the sum s of the 2 x 2 source bytes
// at twice its position: s >> 2 in weight mode 0 (and below), min(255,
// (3 x s) >> 3) in mode 1, min(255, s >> 1) in higher modes. The source
// holds 2 x width by 2 x height bytes.
void BoxFilterHalf(const uint8_t* source, int32_t sourcePitch, uint8_t* target, int32_t targetPitch,
                   int32_t width, int32_t height, int32_t weightMode);

class TFontBuf {
public:
    TFontBuf();
    virtual ~TFontBuf();
    TFontBuf(const TFontBuf&) = delete;
    TFontBuf& operator=(const TFontBuf&) = delete;

    // Makes the targets, the advance array and the fonts (freeing what an
    // earlier Create made, and then rendering again). False, with nothing
    // made, when a target cannot be made (in plain mode also when no pixel
    // format is set).
    bool Create();
    // Deletes the targets and the advance array, deselects both fonts;
    // count 0, not created.
    void FreeImages();
    void CreateMainFont();
    // Only with the alternate-font flag.
    void CreateAltFont();
    // Switches double resolution on or off: the font heights follow; when
    // created, the fonts and the targets are made again.
    void SetDoubleResolution(bool on);
    // Made even; when created, the fonts are made again and the text rendered.
    void SetFontSize(int32_t size);
    // Stores the text; when created, renders it.
    void SetText(const JnStringW& text);
    void Render();
    // How many leading characters of the text fit the width, under the same
    // font choice and advances as Render, without the maximum count; the
    // width they take into usedWidth when given. 0 when not created.
    int32_t FitText(const JnStringW& text, int32_t width, int32_t* usedWidth);

    // Settings read by Create and Render (set them before Create). The line
    // size and the maximum count size the targets and the advance array:
    // changed while created, they make them again (Create) and render.
    void SetLineSize(int32_t width, int32_t height);
    void SetMaxCount(int32_t count);
    void SetTextColor(uint32_t rgb) { textColor_ = rgb; }
    void SetBackground(uint32_t pixel) { background_ = pixel; }
    void SetFormat(int32_t format) { format_ = format; }
    void SetAltFont(bool on) { altFontOn_ = on; }
    void SetAltForAscii(bool on) { altAscii_ = on; }
    void SetAltForGreek(bool on) { altGreek_ = on; }
    void SetLeadingSpace(int32_t width) { leadingSpace_ = width; }
    void SetWeightMode(int32_t mode) { weightMode_ = mode; }

    bool IsCreated() const { return created_; }
    bool IsDoubleResolution() const { return double_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t MaxCount() const { return maxCount_; }
    int32_t FontSize() const { return fontSize_; }
    int32_t Count() const { return count_; }
    // maxCount entries while created, else null.
    const int32_t* Advances() const { return advances_; }
    JnDibImage* Plain() const { return plain_; }
    JnAlpha* Mask() const { return result_; }
    JnDibAlpha* WorkMask() const { return work_; }
    JnFont& MainFont() { return mainFont_; }
    JnFont& AltFont() { return altFont_; }
    const JnFontDesc& MainDesc() const { return mainDesc_; }
    const JnFontDesc& AltDesc() const { return altDesc_; }

private:
    // The per-character walk shared by Render and FitText: measures with the
    // fonts selected into dc, draws when `draw` (at (x, 0), or (2x, 0) in
    // double mode), records advances when `record`; stops at the limit or
    // the line width. Returns the count; the width taken into usedWidth.
    int32_t Walk(platform::DeviceContext* dc, const JnStringW& text, int32_t limit,
                 int32_t lineWidth, bool draw, bool record, int32_t* usedWidth);
    void SetHeights();
    void MakeFont(JnFont& font, JnFontDesc& desc);

    bool created_ = false;
    int32_t width_ = 120;
    int32_t height_ = 24;
    int32_t maxCount_ = 10;
    JnStringW text_;
    bool double_ = false;
    bool altFontOn_ = false;
    uint32_t textColor_ = 0xFFFFFF;
    uint32_t background_ = 0;
    JnDibImage* plain_ = nullptr;
    JnAlpha* result_ = nullptr;
    JnDibAlpha* work_ = nullptr;
    int32_t* advances_ = nullptr;
    JnFont mainFont_;
    JnFontDesc mainDesc_;
    JnFont altFont_;
    JnFontDesc altDesc_;
    int32_t fontSize_ = 24;
    int32_t format_ = 0;  // none: plain mode needs one set
    int32_t weightMode_ = 0;
    int32_t count_ = 0;
    bool altAscii_ = false;
    bool altGreek_ = false;
    int32_t leadingSpace_ = 0;
};

// The number of bytes of a UTF-8 message text taken by the characters of it
// that fit `width` in the buffer's fonts (TFontBuf::FitText): whole
// sequences only, never past the end; a leading byte-order mark (which the
// decoder skips) counts in front of the first character. 0 for a text the
// decoder refuses.
int32_t CountTextBytes(const JnStringA& text, TFontBuf& buffer, int32_t width);
