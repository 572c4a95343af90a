/*
 * Turns font descriptions into reference-counted platform fonts and keeps track of the device
 * context each JnFont is selected into. Create and Reacquire obtain fonts through AcquireFont,
 * which finds an equal entry or makes a new font; Free and Reacquire give references back through
 * ReleaseFont. Select keeps the font it displaced in previous_, and Deselect puts it back before
 * the reference is given up. The description setters store their values and then call Reacquire,
 * which does nothing while no font is held.
 */
#include "graphics/font.h"

#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "engine/object_tracker.h"

namespace {

// The shared fonts in creation order, under their lock.
struct FontList {
    std::mutex lock;
    std::list<JnFontEntry> entries;
};

// The list is built on first use; C++ makes this initialisation thread-safe, so several threads
// may arrive here first.
FontList& Shared() {
    static FontList list;
    return list;
}

bool IsDefaultFace(const std::string& face) {
    static constexpr char kDefault[] = "DEFAULT";
    if (face.size() != sizeof(kDefault) - 1) {
        return false;
    }
    for (size_t i = 0; i < face.size(); ++i) {
        char c = face[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != kDefault[i]) {
            return false;
        }
    }
    return true;
}

uint8_t QualityCode(int32_t quality) {
    return quality >= 1 && quality <= 4 ? static_cast<uint8_t>(quality) : platform::kDefaultQuality;
}

uint8_t PitchAndFamily(int32_t pitch, int32_t family) {
    const uint8_t p = pitch == kFontPitchFixed      ? platform::kFixedPitch
                      : pitch == kFontPitchVariable ? platform::kVariablePitch
                                                    : platform::kDefaultPitch;
    static constexpr uint8_t kFamilies[] = {
        platform::kFamilyDontCare, platform::kFamilyRoman,  platform::kFamilySwiss,
        platform::kFamilyModern,   platform::kFamilyScript, platform::kFamilyDecorative,
    };
    const uint8_t f = family >= 1 && family <= 5 ? kFamilies[family] : platform::kFamilyDontCare;
    return static_cast<uint8_t>(p | f);
}

// Compares the raw codes, not what they map to: pitch 0 and pitch 7 both give the default platform
// pitch but get separate entries, and so do faces that differ only in letter case. A differing
// hash spares the string comparison.
bool SameFont(const JnFontEntry& a, const JnFontEntry& b) {
    return a.charset == b.charset && a.faceHash == b.faceHash && std::strcmp(a.face, b.face) == 0 &&
           a.height == b.height && a.pitch == b.pitch && a.family == b.family &&
           a.style == b.style && a.quality == b.quality;
}

}  // namespace

// "AB" gives 65 x 137 + 66 = 8971. Different names can share a hash, so a match still needs the
// name compared.
uint16_t FontFaceHash(const char* face) {
    uint32_t h = 0;
    for (const char* p = face; *p; ++p) {
        h = h * 137u + static_cast<unsigned char>(*p);
    }
    return static_cast<uint16_t>(h % 65521u);
}

size_t SharedFontCount() {
    FontList& list = Shared();
    std::lock_guard<std::mutex> hold(list.lock);
    return list.entries.size();
}

int32_t SharedFontRefCount(platform::FontHandle font) {
    FontList& list = Shared();
    std::lock_guard<std::mutex> hold(list.lock);
    for (const JnFontEntry& e : list.entries) {
        if (e.font == font && font) {
            return e.refCount;
        }
    }
    return 0;
}

JnFont::~JnFont() {
    Free();
    faceName_.Release();
}

bool JnFont::Create() {
    if (!font_) {
        font_ = AcquireFont();
    }
    return font_ != nullptr;
}

void JnFont::SetDescription(const JnFontDesc& desc) {
    charset_ = desc.charset;
    faceName_ = desc.faceName;
    height_ = desc.height;
    pitch_ = desc.pitch;
    family_ = 0;
    style_ = desc.style;
    quality_ = desc.quality;
    // One swap after all the fields are stored, so no font is made for a half-changed description.
    Reacquire();
}

void JnFont::SetCharset(int32_t charset) {
    charset_ = charset;
    Reacquire();
}

void JnFont::SetFaceName(const JnStringA& name) {
    faceName_ = name;
    Reacquire();
}

void JnFont::SetHeight(int32_t height) {
    height_ = height;
    Reacquire();
}

void JnFont::SetPitch(int32_t pitch) {
    pitch_ = pitch;
    Reacquire();
}

void JnFont::Reacquire() {
    if (!font_) {
        return;
    }
    // Deselect clears both fields, so they are saved first for selecting the new font.
    platform::DeviceContext* dc = dc_;
    platform::FontHandle previous = previous_;
    Deselect();
    platform::FontHandle old = font_;
    // Acquiring before releasing keeps a font alive when the description is unchanged: its count
    // goes 1, 2, 1 and never reaches 0. If acquiring fails, the object holds no font and the
    // context keeps its own former font.
    font_ = AcquireFont();
    ReleaseFont(old);
    if (dc && font_) {
        dc->SelectFont(font_);
        dc_ = dc;
        // previous_ stays the context's own font, not the old shared one, which may just have been
        // deleted.
        previous_ = previous;
    }
}

bool JnFont::Select(platform::DeviceContext* dc, uint32_t color) {
    if (!font_ || !dc) {
        return false;
    }
    // Without this, selecting twice into one context would store our own font as the one to
    // restore.
    Deselect();
    previous_ = dc->SelectFont(font_);
    dc_ = dc;
    dc->SetBkMode(platform::BackgroundMode::kTransparent);
    // Swaps red and blue for the platform's 0x00BBGGRR order: 0x112233 becomes 0x332211.
    dc->SetTextColor(((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF));
    return true;
}

void JnFont::Deselect() {
    if (dc_) {
        dc_->SelectFont(previous_);
    }
    dc_ = nullptr;
    previous_ = nullptr;
}

void JnFont::Free() {
    // The selection is undone first, because dropping the last reference deletes the font.
    Deselect();
    ReleaseFont(font_);
    font_ = nullptr;
}

bool JnFont::MeasureFit(const JnStringA& text, int32_t maxWidth, int32_t& fit,
                        std::vector<int32_t>& extents, platform::TextSize& size) {
    if (!dc_) {
        return false;
    }
    const char* s = text.CStr();
    return platform::GetTextExtentExPointA(*dc_, std::string_view(s, std::strlen(s)), maxWidth,
                                           &fit, &extents, size);
}

platform::FontHandle JnFont::AcquireFont() const {
    const std::string face = platform::FitFaceName(faceName_.CStr());
    JnFontEntry want;
    want.charset = static_cast<uint8_t>(charset_);
    // The array starts zeroed and the fitted name has at most 31 bytes, so a terminator remains.
    std::memcpy(want.face, face.data(), face.size());
    want.faceHash = FontFaceHash(want.face);
    want.height = height_;
    want.pitch = pitch_;
    want.family = family_;
    want.style = style_;
    want.quality = quality_;

    FontList& list = Shared();
    // Held from the search to the insertion, so two threads asking for the same description cannot
    // both make a font.
    std::lock_guard<std::mutex> hold(list.lock);
    for (JnFontEntry& e : list.entries) {
        if (SameFont(e, want)) {
            ++e.refCount;
            return e.font;
        }
    }
    platform::LogFont lf;
    lf.height = height_;
    lf.weight = (style_ & kFontBold) ? platform::kWeightBold : platform::kWeightNormal;
    lf.italic = (style_ & kFontItalic) ? 1 : 0;
    lf.underline = (style_ & kFontUnderline) ? 1 : 0;
    lf.strikeOut = (style_ & kFontStrikeOut) ? 1 : 0;
    lf.charSet = want.charset;
    lf.quality = QualityCode(quality_);
    lf.pitchAndFamily = PitchAndFamily(pitch_, family_);
    lf.faceName = IsDefaultFace(face) ? "MS UI Gothic" : face;
    want.font = platform::CreateFontIndirect(lf);
    // On failure nothing has entered the list, so there is no reference to release.
    if (!want.font) {
        return nullptr;
    }
    want.refCount = 1;
    list.entries.push_back(want);
    return want.font;
}

void JnFont::ReleaseFont(platform::FontHandle font) {
    if (!font) {
        return;
    }
    FontList& list = Shared();
    std::lock_guard<std::mutex> hold(list.lock);
    for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
        if (it->font == font) {
            if (--it->refCount <= 0) {
                platform::DeleteFont(it->font);
                list.entries.erase(it);
            }
            return;
        }
    }
}

// Tracked creation

JnFont* JnObjTracker::CreateFont() {
    // The return address must be taken here, not in a helper, to identify the code that called
    // this function.
    return CreateAt<JnFont>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseFont(JnFont*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}
