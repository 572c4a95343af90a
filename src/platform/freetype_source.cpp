/*
 * Turns a font description into rendered glyphs. Face name, charset and pitch are reduced to one
 * family, which heads a short chain of fallback families; fontconfig names a file for each and
 * FreeType opens it. Opening the head of the chain fixes the pixel size and cell metrics, and the
 * later families are opened at that size once a character is missing from those before them.
 * Glyphs leave as one coverage byte per pixel, whichever of the accepted bitmap forms FreeType
 * produced. Faces borrow the library handle and the match cache from their source, so the source
 * must outlive them.
 */
#include "platform/freetype_source.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "platform/text.h"

namespace platform {

namespace {

constexpr const char* kGothic = "IPAGothic";
constexpr const char* kPGothic = "IPAPGothic";
constexpr const char* kMincho = "IPAMincho";
constexpr const char* kPMincho = "IPAPMincho";
constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kSerif = "DejaVu Serif";
constexpr const char* kMono = "DejaVu Sans Mono";

// Names are held as UTF-16 because the requested face is compared after its conversion from code
// page 932.
struct FaceRow {
    const char16_t* name;
    const char* family;
};

// The Windows faces by name, compared without letter case.
constexpr FaceRow kFaceTable[] = {
    {u"MS UI Gothic", kPGothic},
    {u"MS Gothic", kGothic},
    {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", kGothic},  // ＭＳ ゴシック
    {u"MS PGothic", kPGothic},
    {u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", kPGothic},  // ＭＳ Ｐゴシック
    {u"MS Mincho", kMincho},
    {u"\uFF2D\uFF33 \u660E\u671D", kMincho},  // ＭＳ 明朝
    {u"MS PMincho", kPMincho},
    {u"\uFF2D\uFF33 \uFF30\u660E\u671D", kPMincho},  // ＭＳ Ｐ明朝
    {u"Arial", kSans},
    {u"Verdana", kSans},
    {u"Georgia", kSerif},
    {u"Times New Roman", kSerif},
    {u"Courier New", kMono},
    {u"Consolas", kMono},
};

// ASCII and full-width Latin capitals to small letters.
std::u16string Fold(std::u16string_view s) {
    // In both ranges a small letter lies 0x20 above its capital, so U+FF2D becomes U+FF4D.
    // Half-width and full-width letters stay different from each other.
    std::u16string out(s);
    for (char16_t& c : out) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xFF21 && c <= 0xFF3A)) {
            c = static_cast<char16_t>(c + 0x20);
        }
    }
    return out;
}

// Looks at the two pitch bits alone: 0x31 is fixed pitch, while 0x30 is not, although its family
// is modern.
bool FixedPitch(uint8_t pitchAndFamily) {
    return (pitchAndFamily & 3) == kFixedPitch;
}

bool Japanese(uint8_t charSet) {
    // The default charset is the system's, which is the Japanese one here.
    return charSet == kShiftJisCharset || charSet == kDefaultCharset;
}

// Font units to whole pixels, rounded half away from zero: 1901 units at 16 pixels per em of 2048
// give 14.85, so 15. upem must not be 0, which Open ensures by rejecting such faces.
int32_t Scale(int64_t units, int32_t ppem, int64_t upem) {
    return static_cast<int32_t>(
        std::llround(static_cast<double>(units) * ppem / static_cast<double>(upem)));
}

// An empty file records a search that found nothing; index selects the face inside a file that
// holds several.
struct Match {
    std::string file;
    int index = 0;
};

class FreeTypeSource;

// Usable only after Init has returned true: Render and FamilyName take the front of chain_, which
// Init fills.
class FreeTypeFace : public SizedFace {
public:
    // One family of the chain, opened on demand. tried with a null face means that opening failed
    // and is not attempted again.
    struct Member {
        std::string family;
        bool tried = false;
        FT_Face face = nullptr;
        bool synthBold = false;
        bool synthItalic = false;
    };

    FreeTypeFace(FreeTypeSource& source, const LogFont& font) : source_(source), font_(font) {}
    ~FreeTypeFace() override {
        for (Member& m : chain_) {
            if (m.face) {
                FT_Done_Face(m.face);
            }
        }
    }

    bool Init(const std::string& family);
    FaceMetrics Metrics() const override { return metrics_; }
    std::string FamilyName() const override {
        const FT_Face f = chain_.front().face;
        // FreeType may leave family_name null, and a std::string must not be built from a null
        // pointer.
        return f && f->family_name ? f->family_name : "";
    }
    bool Render(char16_t c, GlyphMode mode, Glyph& out) override;

private:
    FT_Face Open(Member& m);
    bool Load(Member& m, FT_UInt index, GlyphMode mode, Glyph& out);

    FreeTypeSource& source_;
    LogFont font_;
    // In search order. Init adds all members before it opens the first, so references to them stay
    // valid.
    std::vector<Member> chain_;
    // Stays 0 until Init has worked out the size; Open takes 0 as "do not size yet".
    int32_t ppem_ = 0;
    FaceMetrics metrics_;
};

class FreeTypeSource : public GlyphSource {
public:
    ~FreeTypeSource() override {
        // Either handle may be null after a Start that failed halfway. Ending the library also
        // ends faces still open in it, so FreeTypeFace objects must be gone by then.
        if (config_) {
            FcConfigDestroy(config_);
        }
        if (library_) {
            FT_Done_FreeType(library_);
        }
    }

    bool Start() {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return false;
        }
        config_ = FcInitLoadConfigAndFonts();
        return config_ != nullptr;
    }

    std::unique_ptr<SizedFace> Open(const LogFont& font) override {
        auto face = std::make_unique<FreeTypeFace>(*this, font);
        if (!face->Init(ResolveFaceFamily(font.faceName, font.charSet, font.pitchAndFamily))) {
            return nullptr;
        }
        return face;
    }

    FT_Library Library() const { return library_; }

    // The file fontconfig picks for a family and style (cached).
    const Match* Find(const std::string& family, bool bold, bool italic) {
        // Style is part of the key because a bold or italic face may live in another file. Failed
        // searches are cached too, as an empty file name.
        const auto key = std::make_tuple(family, bold, italic);
        auto it = matches_.find(key);
        if (it != matches_.end()) {
            return it->second.file.empty() ? nullptr : &it->second;
        }
        Match m;
        FcPattern* pattern = FcPatternCreate();
        if (pattern) {
            FcPatternAddString(pattern, FC_FAMILY,
                               reinterpret_cast<const FcChar8*>(family.c_str()));
            FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            // A wish rather than a filter: fontconfig returns the closest match, so Open tests for
            // a scalable face again.
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            // Both substitutions have to come before FcFontMatch, which expects a completed
            // pattern.
            FcConfigSubstitute(config_, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            FcPattern* found = FcFontMatch(config_, pattern, &result);
            if (found) {
                FcChar8* file = nullptr;
                int index = 0;
                if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
                    // The string belongs to the found pattern, so it is copied before that pattern
                    // is destroyed.
                    m.file = reinterpret_cast<const char*>(file);
                    if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) {
                        m.index = index;
                    }
                }
                FcPatternDestroy(found);
            }
            FcPatternDestroy(pattern);
        }
        // Map nodes do not move, so the returned pointer stays valid while further entries are
        // added.
        auto& stored = matches_[key] = std::move(m);
        return stored.file.empty() ? nullptr : &stored;
    }

private:
    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    std::map<std::tuple<std::string, bool, bool>, Match> matches_;
};

FT_Face FreeTypeFace::Open(Member& m) {
    if (m.tried) {
        return m.face;
    }
    m.tried = true;
    const bool bold = font_.weight >= 600;
    const bool italic = font_.italic != 0;
    const Match* match = source_.Find(m.family, bold, italic);
    if (!match) {
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(source_.Library(), match->file.c_str(), match->index, &face) != 0) {
        return nullptr;
    }
    // Scale divides by units_per_EM and Render looks characters up by Unicode value, so a face
    // lacking either is of no use.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 ||
        FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    if (ppem_ > 0 && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem_)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    // Styles are synthesised only where the matched file lacks them: weight 700 answered by a
    // regular file sets synthBold.
    m.synthBold = bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    m.synthItalic = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    m.face = face;
    return face;
}

bool FreeTypeFace::Init(const std::string& family) {
    const bool fixed = FixedPitch(font_.pitchAndFamily);
    // Duplicates are dropped: family IPAGothic with fixed pitch gives IPAGothic, DejaVu Sans Mono;
    // with default pitch it gives IPAGothic, DejaVu Sans, IPAPGothic.
    for (const std::string& f :
         {family, std::string(fixed ? kMono : kSans), std::string(fixed ? kGothic : kPGothic)}) {
        if (std::none_of(chain_.begin(), chain_.end(),
                         [&](const Member& m) { return m.family == f; })) {
            chain_.push_back(Member{f});
        }
    }
    // The size comes from the first face: open it unsized, size it, then size
    // the others as they are opened.
    FT_Face face = Open(chain_.front());
    if (!face) {
        return false;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const int64_t upem = face->units_per_EM;
    int64_t winA = face->ascender;
    // The descender is negative below the baseline, hence the sign change. FreeType marks a
    // missing OS/2 table with version 0xFFFF, and then these values stand.
    int64_t winD = -face->descender;
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winA = os2->usWinAscent;
        winD = os2->usWinDescent;
    }
    int64_t total = winA + winD;
    // Without a usable height the em square serves as the cell, four fifths of it above the
    // baseline.
    if (total <= 0) {
        winA = upem * 4 / 5;
        total = upem;
    }
    int32_t cell = 0;
    const int64_t height = std::clamp<int64_t>(font_.height, -4096, 4096);
    if (height < 0) {
        // With a total of 2384 units and an em of 2048, height -16 gives 16 pixels per em and a
        // cell of 18.6, rounded to 19.
        ppem_ = static_cast<int32_t>(-height);
        cell = std::max(1, Scale(total, ppem_, upem));
    } else {
        // With the same units, height 16 keeps the cell at 16 and gives 13.7, so 14 pixels per em.
        cell = height > 0 ? static_cast<int32_t>(height) : 16;
        ppem_ = std::max<int32_t>(
            1, static_cast<int32_t>(std::llround(static_cast<double>(cell) * upem / total)));
    }
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem_)) != 0) {
        return false;
    }
    FaceMetrics& m = metrics_;
    m.height = cell;
    // The ascent is the rounded share of the cell and the descent is what remains, so the two add
    // up to the cell: 1901 of 2384 units in 16 pixels give 13 and 3.
    m.ascent = std::clamp<int32_t>(
        static_cast<int32_t>(std::llround(static_cast<double>(winA) * cell / total)), 0, cell);
    m.internalLeading = std::max(0, cell - ppem_);
    if (hhea) {
        // The line gap counts only as far as the Windows cell has not used it up: gap 100, Windows
        // total 2400 and hhea extent 2350 leave 50 units.
        const int64_t gap =
            int64_t{hhea->Line_Gap} - ((winA + winD) - (int64_t{hhea->Ascender} - hhea->Descender));
        m.externalLeading = std::max(0, Scale(std::max<int64_t>(0, gap), ppem_, upem));
    }
    m.aveCharWidth =
        os2 && os2->version != 0xFFFF ? Scale(os2->xAvgCharWidth, ppem_, upem) : ppem_ / 2;
    m.maxCharWidth = Scale(face->bbox.xMax - face->bbox.xMin, ppem_, upem);
    m.lineThickness = std::max(1, Scale(face->underline_thickness, ppem_, upem));
    // FreeType gives the line's centre, so half the thickness is taken off to reach its top:
    // centre 6 and thickness 3 give 5. The minimum of 1 keeps the line below the baseline.
    m.underlineTop =
        std::max(1, Scale(-face->underline_position, ppem_, upem) - m.lineThickness / 2);
    m.strikeOutTop = os2 && os2->version != 0xFFFF && os2->yStrikeoutPosition > 0
                         ? Scale(os2->yStrikeoutPosition, ppem_, upem)
                         : m.ascent / 3;
    return true;
}

bool FreeTypeFace::Render(char16_t c, GlyphMode mode, Glyph& out) {
    for (Member& m : chain_) {
        FT_Face face = Open(m);
        if (!face) {
            continue;
        }
        const FT_UInt index = FT_Get_Char_Index(face, c);
        // Index 0 means the face lacks the character. Once a face has it, a failed load is
        // returned as a failure and the search does not go on.
        if (index != 0) {
            return Load(m, index, mode, out);
        }
    }
    // Glyph 0 is the face's own box; the front face is open, or Init would have failed.
    return Load(chain_.front(), 0, mode, out);
}

bool FreeTypeFace::Load(Member& m, FT_UInt index, GlyphMode mode, Glyph& out) {
    const bool mono = mode == GlyphMode::kMono;
    const FT_Int32 flags = mono ? FT_LOAD_TARGET_MONO : (FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP);
    if (FT_Load_Glyph(m.face, index, flags) != 0) {
        return false;
    }
    FT_GlyphSlot slot = m.face->glyph;
    // Both effects reshape the outline, so they must precede rendering, and emboldening may widen
    // the advance read below. Embedded bitmaps are left as they are.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (m.synthBold) {
            FT_GlyphSlot_Embolden(slot);
        }
        if (m.synthItalic) {
            FT_GlyphSlot_Oblique(slot);
        }
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
        return false;
    }
    out = Glyph{};
    // The advance is in 64ths of a pixel: 544 (8.5 pixels) plus 32, shifted by 6, gives 9.
    out.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    const FT_Bitmap& bm = slot->bitmap;
    // A space ends here with its advance and an empty box, and so does a bitmap in another pixel
    // format.
    if (bm.width == 0 || bm.rows == 0 ||
        (bm.pixel_mode != FT_PIXEL_MODE_MONO && bm.pixel_mode != FT_PIXEL_MODE_GRAY)) {
        return true;
    }
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = static_cast<int32_t>(bm.width);
    out.height = static_cast<int32_t>(bm.rows);
    out.coverage.assign(static_cast<size_t>(out.width) * out.height, 0);
    // Scales the grey levels to 0..255 and keeps the divisor above 0; with 256 levels the values
    // pass unchanged.
    const int32_t grays = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
    for (int32_t y = 0; y < out.height; ++y) {
        // Source rows lie pitch bytes apart, padding included, while coverage rows are packed to
        // the width.
        const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        uint8_t* dst = out.coverage.data() + static_cast<size_t>(y) * out.width;
        for (int32_t x = 0; x < out.width; ++x) {
            uint32_t v = 0;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                v = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
            } else {
                v = static_cast<uint32_t>(row[x]) * 255u / static_cast<uint32_t>(grays);
                if (mono) {
                    // Mono glyphs promise coverage of 0 or 255, so a grey bitmap is cut at the
                    // middle.
                    v = v >= 128 ? 255 : 0;
                }
            }
            dst[x] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
        }
    }
    return true;
}

}  // namespace

std::string ResolveFaceFamily(std::string_view face, uint8_t charSet, uint8_t pitchAndFamily) {
    std::u16string wide;
    if (text::Cp932ToUtf16(face, wide)) {
        const std::u16string folded = Fold(wide);
        for (const FaceRow& row : kFaceTable) {
            if (Fold(row.name) == folded) {
                return row.family;
            }
        }
    }
    // Reached for unknown names and for names that do not convert. An unknown face with charset 1
    // and fixed pitch gives IPAGothic.
    const bool fixed = FixedPitch(pitchAndFamily);
    if (Japanese(charSet)) {
        return fixed ? kGothic : kPGothic;
    }
    return fixed ? kMono : kSans;
}

std::shared_ptr<GlyphSource> FreeTypeGlyphSource() {
    // Runs once per process, and a failure is kept as well: later calls return the same null.
    static const std::shared_ptr<GlyphSource> source = []() -> std::shared_ptr<GlyphSource> {
        auto s = std::make_shared<FreeTypeSource>();
        if (!s->Start()) {
            return nullptr;
        }
        return s;
    }();
    return source;
}

}  // namespace platform
