/*
 * Lays out one line of text character by character, either drawing it and recording the advances
 * or only measuring it. Create must succeed before Render or FitText does any work. Both send the
 * text through Walk, so a fit measured by one follows the same rules as the drawing of the other.
 * In double mode Walk counts in final-size units while the fonts, drawing positions and work mask
 * are twice as large; BoxFilterHalf then reduces the mask. CountTextBytes turns a fitted character
 * count back into a position in UTF-8 text.
 */
#include "graphics/font_buffer.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/text_conversion.h"
#include "graphics/alpha.h"
#include "graphics/dib_alpha.h"
#include "graphics/dib_image.h"
#include "platform/device_context.h"
#include "platform/fonts.h"

namespace {

constexpr char16_t kIdeographicSpace = 0x3000;

JnObjTracker* Tracker() {
    return GetEngineGlobals().tracker;
}

}  // namespace

namespace {

// One row of BoxFilterHalf in one weight mode; the mode is a template
// argument so the loop has no branch and the compiler can vectorise it.
template <int Mode>
void BoxFilterRow(const uint8_t* s0, const uint8_t* s1, uint8_t* t, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        // One 255 among four source bytes gives 63 in mode 0, 95 in mode 1 and 127 in the last
        // mode, so higher modes make thin strokes heavier. Four of them sum to 1020, which only
        // mode 0 keeps within a byte without a clamp (1020 >> 2 = 255).
        const uint32_t s = uint32_t{s0[2 * x]} + s0[2 * x + 1] + s1[2 * x] + s1[2 * x + 1];
        uint32_t v = 0;
        if constexpr (Mode == 0) {
            v = s >> 2;
        } else if constexpr (Mode == 1) {
            v = std::min<uint32_t>(255, (3 * s) >> 3);
        } else {
            v = std::min<uint32_t>(255, s >> 1);
        }
        t[x] = static_cast<uint8_t>(v);
    }
}

}  // namespace

void BoxFilterHalf(const uint8_t* source, int32_t sourcePitch, uint8_t* target, int32_t targetPitch,
                   int32_t width, int32_t height, int32_t weightMode) {
    // The mode is resolved once per call, and the chosen row function then serves all rows.
    auto* row = weightMode <= 0   ? &BoxFilterRow<0>
                : weightMode == 1 ? &BoxFilterRow<1>
                                  : &BoxFilterRow<2>;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s0 = source + static_cast<intptr_t>(2 * y) * sourcePitch;
        row(s0, s0 + sourcePitch, target + static_cast<intptr_t>(y) * targetPitch, width);
    }
}

TFontBuf::TFontBuf() {
    mainDesc_.faceName = "MS Gothic";
    altDesc_.faceName = "Arial";
    for (JnFontDesc* d : {&mainDesc_, &altDesc_}) {
        d->pitch = 0;
        d->quality = platform::kNonAntialiasedQuality;
    }
    // The heights must be in the descriptions before the fonts copy them. No font is held yet, so
    // SetDescription only stores values and the platform fonts wait for Create.
    SetHeights();
    mainFont_.SetDescription(mainDesc_);
    altFont_.SetDescription(altDesc_);
}

TFontBuf::~TFontBuf() {
    FreeImages();
}

void TFontBuf::SetHeights() {
    const int32_t h = double_ ? fontSize_ * 2 : fontSize_;
    mainDesc_.height = h;
    altDesc_.height = h;
}

// Frees first, so SetDescription finds no held font to swap and Create makes the single
// acquisition with the finished description.
void TFontBuf::MakeFont(JnFont& font, JnFontDesc& desc) {
    font.Free();
    desc.height = double_ ? fontSize_ * 2 : fontSize_;
    desc.pitch = 0;
    desc.quality = platform::kNonAntialiasedQuality;
    font.SetDescription(desc);
    font.Create();
}

void TFontBuf::CreateMainFont() {
    MakeFont(mainFont_, mainDesc_);
}

void TFontBuf::CreateAltFont() {
    if (altFontOn_) {
        MakeFont(altFont_, altDesc_);
    }
}

bool TFontBuf::Create() {
    // FreeImages clears created_, so the fact that this is a remake is remembered here for the
    // final Render.
    const bool again = created_;
    if (created_) {
        FreeImages();
    }
    JnObjTracker* tracker = Tracker();
    if (!tracker || width_ < 1 || height_ < 1 || maxCount_ < 0) {
        return false;
    }
    bool ok = false;
    // Double mode needs two masks, the work mask at twice the line size in both directions; plain
    // mode needs one image with a known format. The other mode's pointers stay null.
    if (double_) {
        result_ = tracker->CreateAlpha();
        work_ = tracker->Create<JnDibAlpha>();
        ok = result_ && work_ && result_->SetSize(width_, height_) && result_->Create() &&
             work_->SetSize(width_ * 2, height_ * 2) && work_->Create();
    } else if (format_ >= kFormatR5G6B5 && format_ <= kFormatA8R8G8B8) {
        plain_ = tracker->Create<JnDibImage>();
        if (plain_) {
            plain_->SetFormat(format_);
            ok = plain_->SetSize(width_, height_) && plain_->Create();
        }
    }
    if (ok) {
        // A maximum count of 0 is accepted and still gets one element, so a null pointer can only
        // mean failure.
        advances_ = tracker->AllocInts(std::max(maxCount_, 1));
        ok = advances_ != nullptr;
    }
    // Either target or the array may exist by now; FreeImages releases whichever were made.
    if (!ok) {
        FreeImages();
        return false;
    }
    CreateMainFont();
    CreateAltFont();
    // Must be set before Render, which returns at once on a buffer that is not created.
    created_ = true;
    if (again) {
        Render();
    }
    return true;
}

void TFontBuf::FreeImages() {
    JnObjTracker* tracker = Tracker();
    mainFont_.Deselect();
    altFont_.Deselect();
    if (tracker) {
        if (plain_) {
            tracker->Release(plain_);
        }
        if (work_) {
            tracker->Release(work_);
        }
        if (result_) {
            tracker->ReleaseAlpha(result_);
        }
        if (advances_) {
            tracker->FreeInts(advances_);
        }
    }
    plain_ = nullptr;
    work_ = nullptr;
    result_ = nullptr;
    advances_ = nullptr;
    count_ = 0;
    created_ = false;
}

void TFontBuf::SetDoubleResolution(bool on) {
    if (double_ == on) {
        return;
    }
    double_ = on;
    SetHeights();
    if (created_) {
        CreateMainFont();
        CreateAltFont();
        Create();
    }
}

void TFontBuf::SetFontSize(int32_t size) {
    // Clears the lowest bit: 25 becomes 24, so asking for 25 at size 24 changes nothing.
    size &= ~1;
    if (size == fontSize_) {
        return;
    }
    fontSize_ = size;
    SetHeights();
    if (created_) {
        CreateMainFont();
        CreateAltFont();
        Render();
    }
}

void TFontBuf::SetLineSize(int32_t width, int32_t height) {
    if (width == width_ && height == height_) {
        return;
    }
    width_ = width;
    height_ = height;
    if (created_) {
        // Create sees the buffer as created, so it frees the old targets and renders the stored
        // text again. If it fails, the new size stays stored and the buffer is no longer created.
        Create();
    }
}

void TFontBuf::SetMaxCount(int32_t count) {
    if (count == maxCount_) {
        return;
    }
    maxCount_ = count;
    if (created_) {
        Create();
    }
}

void TFontBuf::SetText(const JnStringW& text) {
    text_ = text;
    if (created_) {
        Render();
    }
}

// Takes one UTF-16 unit at a time. The caller must keep limit within the advance array when
// recording; x and lineWidth are in final-size units in both modes.
int32_t TFontBuf::Walk(platform::DeviceContext* dc, const JnStringW& text, int32_t limit,
                       int32_t lineWidth, bool draw, bool record, int32_t* usedWidth) {
    const char16_t* s = text.CStr();
    const int32_t length = text.Length();
    // The double-size mask holds coverage, so it is drawn in white; the text colour is applied
    // later by whoever paints through it.
    const uint32_t color = double_ ? 0xFFFFFF : textColor_;
    // Without an alternate font in hand, all characters fall back to the main font.
    const bool altReady = altFontOn_ && altFont_.Handle() != nullptr;
    JnFont* current = nullptr;
    int32_t previousWidth = 0;
    int32_t count = 0;
    int32_t x = 0;
    for (int32_t i = 0; i < length && count < limit; ++i) {
        const char16_t c = s[i];
        // Only the first character can take this path, because count is 1 afterwards. It gets the
        // configured width and needs neither a font nor drawing; a second such space is measured
        // normally.
        if (c == kIdeographicSpace && count == 0 && leadingSpace_ > 0) {
            if (x + leadingSpace_ > lineWidth) {
                break;
            }
            if (record) {
                advances_[0] = leadingSpace_;
            }
            x += leadingSpace_;
            ++count;
            continue;
        }
        const bool alt =
            altReady && ((altAscii_ && c <= 127) || (altGreek_ && c >= 880 && c <= 1023));
        JnFont* chosen = alt ? &altFont_ : &mainFont_;
        // Fonts are switched only when the choice changes. The current one is deselected first, so
        // the next remembers the context's own font and not the other face.
        if (chosen != current) {
            if (current) {
                current->Deselect();
            }
            chosen->Select(dc, color);
            current = chosen;
        }
        platform::TextSize size;
        // If measuring fails, the character takes the width of the last measured one, or 0 at the
        // start.
        int32_t w = previousWidth;
        if (platform::GetTextExtentPoint32W(*dc, std::u16string_view(&s[i], 1), size)) {
            w = size.cx;
        }
        previousWidth = w;
        // Halves the double-size width, rounding up so the character is not cut: 25 becomes 13.
        // The next one is then drawn at 2 x 13 = 26.
        const int32_t a = double_ ? (w + 1) / 2 : w;
        if (x + a > lineWidth) {
            break;
        }
        if (draw) {
            platform::TextOutW(*dc, double_ ? 2 * x : x, 0, std::u16string_view(&s[i], 1));
        }
        if (record) {
            advances_[count] = a;
        }
        x += a;
        ++count;
    }
    // The context gets its own font back before the caller releases or destroys it.
    if (current) {
        current->Deselect();
    }
    if (usedWidth) {
        *usedWidth = x;
    }
    return count;
}

void TFontBuf::Render() {
    if (!created_) {
        return;
    }
    // Clearing the advances and the count first means a failed GetDC below leaves an empty line,
    // not the figures of the previous text.
    std::fill(advances_, advances_ + maxCount_, 0);
    count_ = 0;
    // Bounds the walk by the array size as well as the text, which keeps the recording in Walk
    // inside advances_.
    const int32_t n = std::min(text_.Length(), maxCount_);
    platform::DeviceContext* dc = nullptr;
    if (double_) {
        work_->ClearRect(0, 0, work_->GetWidth() - 1, work_->GetHeight() - 1);
        if (!work_->GetDC(dc)) {
            return;
        }
    } else {
        plain_->FillRect(0, 0, width_ - 1, height_ - 1, background_);
        plain_->AddDirtyArea(0, 0, width_ - 1, height_ - 1);
        if (!plain_->GetDC(dc)) {
            return;
        }
    }
    count_ = Walk(dc, text_, n, width_, true, true, nullptr);
    if (double_) {
        // Drawing ends before the filter reads the work mask's bits.
        work_->ReleaseDC(dc);
        BoxFilterHalf(work_->GetBits(), work_->GetPitch(), result_->GetBits(), result_->GetPitch(),
                      width_, height_, weightMode_);
    } else {
        plain_->ReleaseDC(dc);
    }
}

int32_t TFontBuf::FitText(const JnStringW& text, int32_t width, int32_t* usedWidth) {
    if (usedWidth) {
        *usedWidth = 0;
    }
    if (!created_) {
        return 0;
    }
    // Measuring needs only a context to select the fonts into, so a temporary one serves, and the
    // targets, advances and count_ stay untouched.
    std::unique_ptr<platform::DeviceContext> dc = platform::DeviceContext::CreateMemory();
    if (!dc) {
        return 0;
    }
    return Walk(dc.get(), text, text.Length(), width, false, false, usedWidth);
}

int32_t CountTextBytes(const JnStringA& text, TFontBuf& buffer, int32_t width) {
    const char* s = text.CStr();
    const int32_t length = text.Length();
    // The first call only asks for the number of units; the second must produce exactly as many,
    // or the text is refused.
    const int32_t units = Utf8ToUtf16(s, length, nullptr, 0);
    if (units <= 0) {
        return 0;
    }
    JnStringW wide;
    {
        std::unique_ptr<char16_t[]> buf(new char16_t[static_cast<size_t>(units) + 1]);
        if (Utf8ToUtf16(s, length, buf.get(), units + 1) != units) {
            return 0;
        }
        buf[units] = 0;
        wide = JnStringW(buf.get());
    }
    const int32_t n = buffer.FitText(wide, width, nullptr);
    // When nothing fits, the result is 0 even if the text starts with a byte-order mark.
    if (n <= 0) {
        return 0;
    }
    int32_t pos = 0;
    if (length >= 3 && static_cast<unsigned char>(s[0]) == 0xEF &&
        static_cast<unsigned char>(s[1]) == 0xBB && static_cast<unsigned char>(s[2]) == 0xBF) {
        pos = 3;
    }
    for (int32_t k = 0; k < n && pos < length; ++k) {
        // For a one-byte letter followed by a three-byte character, n = 2 gives 1 + 3 = 4. A
        // sequence that would run past the end stops the count before it.
        const int32_t step = Utf8SequenceLength(static_cast<unsigned char>(s[pos]));
        if (step > length - pos) {
            break;
        }
        pos += step;
    }
    return pos;
}
