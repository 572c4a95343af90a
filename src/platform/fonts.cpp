/*
 * Draws and measures text in the style of the Windows GDI calls, with glyphs rendered by an
 * installed glyph source or by FreeType. Both the wide and the code page 932 calls end in UTF-16
 * units, whose glyphs are fetched under one process-wide lock and cached in the font object.
 * Drawing then walks a pen along the glyph advances and blends coverage into the device context's
 * section after the lock is let go. Measuring adds up the same advances, so extents agree with
 * what is drawn. A context without a font falls back to a shared stock font.
 */
#include "platform/fonts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/freetype_source.h"
#include "platform/text.h"

namespace platform {

// What a font handle points to. Everything but the cache is set once in `CreateFontIndirect` and
// only read afterwards, so just the cache needs the font lock.
class FontObject {
public:
    LogFont desc;
    std::shared_ptr<GlyphSource> source;  // keeps the face's backend alive
    // Declared after `source` so that it is destroyed first, while its backend still exists.
    std::unique_ptr<SizedFace> face;
    FaceMetrics metrics;
    std::string family;
    // Glyphs per mode; entries are never removed, so references stay valid
    // after the lock is let go.
    mutable std::array<std::unordered_map<char16_t, Glyph>, 2> cache;
};

namespace {

// The font lock: FreeType, fontconfig, glyph sources and glyph caches.
std::mutex& FontLock() {
    // Not recursive: `CreateFontIndirect` takes it, so `FontOf`, which may create the stock font,
    // has to be called before the lock is held.
    static std::mutex lock;
    return lock;
}

// Read and replaced only under the font lock. Null means that new fonts use `FreeTypeGlyphSource`.
std::shared_ptr<GlyphSource>& InstalledSource() {
    static std::shared_ptr<GlyphSource> source;
    return source;
}

// The katakana middle dot, shown in place of bytes that do not decode to a single UTF-16 unit.
constexpr char16_t kDefaultChar = 0x30FB;

// Made on first use with the glyph source installed then (tried again
// while it cannot be made); never deleted.
FontHandle StockFont() {
    static std::atomic<FontHandle> stock{nullptr};
    static std::mutex making;
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished font without taking a lock.
    FontHandle f = stock.load(std::memory_order_acquire);
    if (f) {
        return f;
    }
    std::lock_guard<std::mutex> hold(making);
    // Another thread may have made the font while this one waited. The mutex already orders the
    // two, so a relaxed load is enough.
    f = stock.load(std::memory_order_relaxed);
    if (!f) {
        LogFont lf;
        lf.height = 16;
        lf.charSet = kShiftJisCharset;
        lf.faceName = "MS UI Gothic";
        f = CreateFontIndirect(lf);
        // A failed creation stores null again, which is what makes the next call retry.
        stock.store(f, std::memory_order_release);
    }
    return f;
}

// The context's own font or else the stock font; null only when the stock font cannot be made
// either.
const FontObject* FontOf(const DeviceContext& dc) {
    FontHandle f = dc.GetFont();
    return f ? f : StockFont();
}

GlyphMode DrawMode(const FontObject& font) {
    return font.desc.quality == kNonAntialiasedQuality ? GlyphMode::kMono : GlyphMode::kGray;
}

// The cached glyph of c; null when the source fails. Called under the lock.
const Glyph* GlyphLocked(const FontObject& font, char16_t c, GlyphMode mode) {
    // The mode's enumerator value is the index, so the cache array needs one map for each
    // `GlyphMode`.
    auto& map = font.cache[static_cast<size_t>(mode)];
    auto it = map.find(c);
    if (it != map.end()) {
        return &it->second;
    }
    Glyph g;
    // A failure is not cached, so the next request for the character renders it again.
    if (!font.face->Render(c, mode, g)) {
        return nullptr;
    }
    // A glyph without coverage is blank.
    if (g.width <= 0 || g.height <= 0 ||
        g.coverage.size() != static_cast<size_t>(g.width) * static_cast<size_t>(g.height) ||
        std::all_of(g.coverage.begin(), g.coverage.end(), [](uint8_t v) { return v == 0; })) {
        // Zero width is the mark of a blank glyph that callers test, while the advance is kept so
        // that a space still moves the pen. Every other cached glyph has exactly width times
        // height coverage bytes, which the drawing code indexes without checking.
        g.width = 0;
        g.height = 0;
        g.coverage.clear();
    }
    return &map.emplace(c, std::move(g)).first->second;
}

// Looks up the glyphs of a text in one go; false when one fails.
bool Glyphs(const FontObject& font, std::u16string_view text, GlyphMode mode,
            std::vector<const Glyph*>& out) {
    out.clear();
    out.reserve(text.size());
    // Held for the whole text. The pointers collected here are used after it is released, which
    // works because map nodes do not move on a rehash and entries are not changed once stored; the
    // font must outlive that use.
    std::lock_guard<std::mutex> hold(FontLock());
    for (char16_t c : text) {
        const Glyph* g = GlyphLocked(font, c, mode);
        if (!g) {
            return false;
        }
        out.push_back(g);
    }
    return true;
}

const Glyph* OneGlyph(const FontObject& font, char16_t c, GlyphMode mode) {
    std::lock_guard<std::mutex> hold(FontLock());
    return GlyphLocked(font, c, mode);
}

// ---- Code page 932, one character at a time --------------------------------

// Each character of the text with the number of bytes it came from.
struct Cp932Char {
    char16_t unit;
    int32_t bytes;
};

// Decodes one character given as its one or two bytes; `bytes` must not be empty. ASCII and
// half-width katakana are mapped directly, and the rest goes through the converter.
char16_t DecodeOne(std::string_view bytes) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1 && b < 0x80) {
        return b;
    }
    // Half-width katakana lie in the same order in both codes: 0xB1 gives 0xFF61 + 0x10 = 0xFF71.
    if (bytes.size() == 1 && b >= 0xA1 && b <= 0xDF) {
        return static_cast<char16_t>(0xFF61 + (b - 0xA1));
    }
    std::u16string out;
    if (text::Cp932ToUtf16(bytes, out) && out.size() == 1) {
        return out[0];
    }
    return kDefaultChar;
}

// Cuts the text into characters whose byte counts add up to `text.size()`, which
// `GetTextExtentExPointA` needs to report positions per byte. A lead byte takes the next byte with
// it even when the pair does not decode.
std::vector<Cp932Char> SplitCp932(std::string_view text) {
    std::vector<Cp932Char> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (text::IsSjisLeadByte(b)) {
            // A lead byte with nothing after it counts as one byte and shows the default
            // character.
            if (i + 1 >= text.size()) {
                out.push_back({kDefaultChar, 1});
                break;
            }
            out.push_back({DecodeOne(text.substr(i, 2)), 2});
            i += 2;
        } else {
            out.push_back({DecodeOne(text.substr(i, 1)), 1});
            i += 1;
        }
    }
    return out;
}

std::u16string WideOf(std::string_view text) {
    std::u16string out;
    for (const Cp932Char& c : SplitCp932(text)) {
        out.push_back(c.unit);
    }
    return out;
}

// ---- Pixels -----------------------------------------------------------------

struct Field {
    int32_t shift = 0;
    int32_t bits = 0;
};

// Turns a channel mask into its shift and width: 0xF800 gives shift 11 and 5 bits. Only the lowest
// run of set bits counts.
Field FieldOf(uint32_t mask) {
    Field f;
    // Without this the first loop below would never end. A field of zero bits encodes and decodes
    // as 0.
    if (mask == 0) {
        return f;
    }
    while (!(mask & 1u)) {
        mask >>= 1;
        ++f.shift;
    }
    while (mask & 1u) {
        mask >>= 1;
        ++f.bits;
    }
    return f;
}

// An 8-bit channel into a field, by its top bits.
uint32_t Encode(uint32_t v, Field f) {
    if (f.bits == 0) {
        return 0;
    }
    const uint32_t field = f.bits >= 8 ? v << (f.bits - 8) : v >> (8 - f.bits);
    return field << f.shift;
}

// Widens a field to 8 bits by repeating its bits, so that full scale stays full scale: the 5-bit
// value 31 gives 248 | 7 = 255, and 25 gives 200 | 6 = 206. `Encode` takes the top bits again, so
// an unmixed value survives the round trip.
uint32_t Decode(uint32_t px, Field f) {
    if (f.bits == 0) {
        return 0;
    }
    const uint32_t v = (px >> f.shift) & ((1u << f.bits) - 1u);
    if (f.bits >= 8) {
        return v >> (f.bits - 8);
    }
    uint32_t out = v << (8 - f.bits);
    for (int32_t s = f.bits; s < 8; s += f.bits) {
        out |= v << (8 - f.bits) >> s;
    }
    return out & 0xFF;
}

// Weighted mean of two channels, rounded to nearest. Coverage 0 returns `dst` and 255 returns
// `src` exactly; 100 and 200 at coverage 128 give 38427 / 255 = 150.
uint8_t Mix(uint32_t dst, uint32_t src, uint32_t cov) {
    return static_cast<uint8_t>((dst * (255 - cov) + src * cov + 127) / 255);
}

// Writes the text colour into one section at a coverage.
class PixelWriter {
public:
    PixelWriter(DibSection& dib, uint32_t colorRef) : dib_(dib) {
        // The colour reference holds red in its low byte, then green, then blue.
        r_ = colorRef & 0xFF;
        g_ = (colorRef >> 8) & 0xFF;
        b_ = (colorRef >> 16) & 0xFF;
        bits_ = dib.BitCount();
        const BitmapInfo& info = dib.Info();
        if (bits_ == 16 || bits_ == 32) {
            std::array<uint32_t, 3> m = info.masks;
            // The header's masks count only for bit-field sections; otherwise 16 bits means 5-5-5
            // and 32 bits means 8-8-8, with red highest.
            if (info.header.compression != kBiBitfields) {
                m = bits_ == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
            }
            fr_ = FieldOf(m[0]);
            fg_ = FieldOf(m[1]);
            fb_ = FieldOf(m[2]);
            // The text colour as a finished pixel, stored as it is at full coverage. Bits outside
            // the three masks are zero in it.
            solid_ = Encode(r_, fr_) | Encode(g_, fg_) | Encode(b_, fb_);
        } else if (bits_ == 8) {
            const uint32_t n =
                info.header.clrUsed == 0 || info.header.clrUsed > 256 ? 256 : info.header.clrUsed;
            grey_ = true;
            // Finds the palette entry nearest to the text colour by squared RGB distance; on a tie
            // the lowest index wins. On a grey ramp pure red ends at index 85, the mean of its
            // channels.
            int64_t best = INT64_MAX;
            for (uint32_t i = 0; i < n; ++i) {
                const RgbQuad& q = info.colors[i];
                grey_ = grey_ && q.red == i && q.green == i && q.blue == i;
                const int64_t dr = int64_t{q.red} - r_;
                const int64_t dg = int64_t{q.green} - g_;
                const int64_t db = int64_t{q.blue} - b_;
                const int64_t d = dr * dr + dg * dg + db * db;
                if (d < best) {
                    best = d;
                    index_ = static_cast<uint8_t>(i);
                }
            }
            // Only a full ramp of 256 greys, where each index equals its brightness, lets `Put`
            // blend the indices themselves.
            grey_ = grey_ && n == 256;
        }
    }

    int32_t Width() const { return dib_.Width(); }
    int32_t Height() const { return dib_.Height(); }

    // Coverage 0..255 over `count` pixels of row y from column x.
    void Span(int32_t x, int32_t y, const uint8_t* cov, int32_t count) {
        // Columns are not checked here: `DrawGlyph` and `DrawBar` clip to the section before they
        // call.
        uint8_t* row = dib_.Row(y);
        if (!row) {
            return;
        }
        if (bits_ == 32) {
            // The common case in one tight loop: full coverage is a store.
            uint8_t* p = row + static_cast<size_t>(x) * 4;
            for (int32_t i = 0; i < count; ++i, p += 4) {
                if (cov[i] == 255) {
                    // Copies in the machine's byte order, which equals the low-byte-first order of
                    // `Put` on a little-endian machine.
                    std::memcpy(p, &solid_, 4);
                } else if (cov[i] != 0) {
                    Put(row, x + i, cov[i]);
                }
            }
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            if (cov[i] != 0) {
                Put(row, x + i, cov[i]);
            }
        }
    }

private:
    void Put(uint8_t* row, int32_t x, uint32_t cov) {
        switch (bits_) {
            case 32: {
                uint8_t* p = row + static_cast<size_t>(x) * 4;
                uint32_t v = solid_;
                if (cov < 255) {
                    const uint32_t d = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                       uint32_t{p[3]} << 24;
                    v = Blend(d, cov);
                }
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
                p[2] = static_cast<uint8_t>(v >> 16);
                p[3] = static_cast<uint8_t>(v >> 24);
                break;
            }
            case 24: {
                // The bytes of a 24-bit pixel are blue, green, red, so no fields are needed.
                uint8_t* p = row + static_cast<size_t>(x) * 3;
                p[0] = Mix(p[0], b_, cov);
                p[1] = Mix(p[1], g_, cov);
                p[2] = Mix(p[2], r_, cov);
                break;
            }
            case 16: {
                uint8_t* p = row + static_cast<size_t>(x) * 2;
                uint32_t v = solid_;
                if (cov < 255) {
                    v = Blend(uint32_t{p[0]} | uint32_t{p[1]} << 8, cov);
                }
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
                break;
            }
            case 8: {
                uint8_t* p = row + x;
                // Grey indices can be mixed like a channel. In any other palette the values
                // between two indices mean nothing, so coverage is cut at one half.
                if (grey_) {
                    *p = cov == 255 ? index_ : Mix(*p, index_, cov);
                } else if (cov >= 128) {
                    *p = index_;
                }
                break;
            }
            default:
                break;
        }
    }

    // Mixes each channel at 8 bits and packs it again. Pixel bits outside the masks come out as
    // zero, as they do in `solid_`.
    uint32_t Blend(uint32_t d, uint32_t cov) const {
        return Encode(Mix(Decode(d, fr_), r_, cov), fr_) |
               Encode(Mix(Decode(d, fg_), g_, cov), fg_) |
               Encode(Mix(Decode(d, fb_), b_, cov), fb_);
    }

    DibSection& dib_;
    int32_t bits_ = 0;
    uint32_t r_ = 0, g_ = 0, b_ = 0;
    Field fr_, fg_, fb_;
    uint32_t solid_ = 0;
    uint8_t index_ = 0;
    bool grey_ = false;
};

// Clips the glyph's box to the section. With x0 = -3 drawing starts at glyph column 3; with x0 =
// 635 in a section 640 wide, a glyph of width 10 ends after column 5.
void DrawGlyph(PixelWriter& w, const Glyph& g, int32_t x0, int32_t y0) {
    const int32_t xs = std::max(0, -x0);
    const int32_t xe = std::min(g.width, w.Width() - x0);
    if (xs >= xe) {
        return;
    }
    for (int32_t r = std::max(0, -y0); r < g.height && y0 + r < w.Height(); ++r) {
        w.Span(x0 + xs, y0 + r, g.coverage.data() + static_cast<size_t>(r) * g.width + xs, xe - xs);
    }
}

// Fills columns x0 up to but not including x1. Clipping comes first, so the coverage buffer is
// never wider than the section, however long the text.
void DrawBar(PixelWriter& w, int32_t x0, int32_t x1, int32_t y0, int32_t rows) {
    x0 = std::max(0, x0);
    x1 = std::min(w.Width(), x1);
    if (x0 >= x1) {
        return;
    }
    std::vector<uint8_t> full(static_cast<size_t>(x1 - x0), 255);
    for (int32_t r = 0; r < rows; ++r) {
        if (y0 + r >= 0 && y0 + r < w.Height()) {
            w.Span(x0, y0 + r, full.data(), x1 - x0);
        }
    }
}

bool DrawText(DeviceContext& dc, int32_t x, int32_t y, std::u16string_view text) {
    const FontObject* font = FontOf(dc);
    DibSection* dib = dc.GetBitmap();
    if (!font || !dib) {
        return false;
    }
    std::vector<const Glyph*> glyphs;
    // All glyphs are fetched before the first pixel is written, so a failure leaves the section
    // untouched.
    if (!Glyphs(*font, text, DrawMode(*font), glyphs)) {
        return false;
    }
    // Sections are at most 16384 pixels a side: positions this far out draw
    // nothing either way, and the sums below stay in range.
    constexpr int32_t kFar = 1 << 29;
    x = std::clamp(x, -kFar, kFar);
    y = std::clamp(y, -kFar, kFar);
    PixelWriter w(*dib, dc.GetTextColor());
    // `y` is the top of the text cell; glyph tops and the two bars are placed from the baseline.
    const int32_t baseline = y + font->metrics.ascent;
    // 64 bits wide, so the advances of a long text cannot overflow it. The range test in the loop
    // is what lets the pen be narrowed for `DrawGlyph`.
    int64_t pen = x;
    for (const Glyph* g : glyphs) {
        if (g->width > 0 && pen > -(int64_t{1} << 30) && pen < (int64_t{1} << 30)) {
            DrawGlyph(w, *g, static_cast<int32_t>(pen) + g->left, baseline - g->top);
        }
        pen += g->advance;
    }
    const int32_t end = static_cast<int32_t>(std::clamp<int64_t>(pen, INT32_MIN, INT32_MAX));
    const int32_t rows = std::max(1, font->metrics.lineThickness);
    if (font->desc.underline) {
        DrawBar(w, x, end, baseline + font->metrics.underlineTop, rows);
    }
    if (font->desc.strikeOut) {
        DrawBar(w, x, end, baseline - font->metrics.strikeOutTop, rows);
    }
    return true;
}

// Adds up advances in the mode used for drawing. An empty text has width 0 but still the font's
// height, and `size` is left alone on failure.
bool Extent(DeviceContext& dc, std::u16string_view text, TextSize& size) {
    const FontObject* font = FontOf(dc);
    if (!font) {
        return false;
    }
    std::vector<const Glyph*> glyphs;
    if (!Glyphs(*font, text, DrawMode(*font), glyphs)) {
        return false;
    }
    int64_t cx = 0;
    for (const Glyph* g : glyphs) {
        cx += g->advance;
    }
    size.cx = static_cast<int32_t>(std::min<int64_t>(cx, INT32_MAX));
    size.cy = font->metrics.height;
    return true;
}

}  // namespace

// ---- Fonts -----------------------------------------------------------------

std::string FitFaceName(std::string_view face) {
    // Counts whole characters up to `kMaxFaceBytes`, so a name is never cut inside a two-byte
    // character: when one byte is left and the next character needs two, it is dropped.
    size_t n = 0;
    while (n < face.size()) {
        const size_t step =
            text::IsSjisLeadByte(static_cast<unsigned char>(face[n])) && n + 1 < face.size() ? 2
                                                                                             : 1;
        if (n + step > kMaxFaceBytes) {
            break;
        }
        n += step;
    }
    return std::string(face.substr(0, n));
}

// Affects only fonts created later, since each font holds its own reference to the source it was
// opened with. Passing null brings back the FreeType source; the returned one can be passed in
// again to restore it.
std::shared_ptr<GlyphSource> SetGlyphSource(std::shared_ptr<GlyphSource> source) {
    std::lock_guard<std::mutex> hold(FontLock());
    std::shared_ptr<GlyphSource> old = std::move(InstalledSource());
    InstalledSource() = std::move(source);
    return old;
}

FontHandle CreateFontIndirect(const LogFont& font) {
    auto object = std::make_unique<FontObject>();
    object->desc = font;
    object->desc.faceName = FitFaceName(font.faceName);
    // Covers both the choice of source and the opening of the face, as both belong to the font
    // lock.
    std::lock_guard<std::mutex> hold(FontLock());
    object->source = InstalledSource() ? InstalledSource() : FreeTypeGlyphSource();
    if (!object->source) {
        return nullptr;
    }
    object->face = object->source->Open(object->desc);
    if (!object->face) {
        return nullptr;
    }
    // Copied once so that metrics and family name can be read later without the lock.
    object->metrics = object->face->Metrics();
    object->family = object->face->FamilyName();
    // The caller owns the font from here until `DeleteFont`.
    return object.release();
}

// No drawing or measuring call may still be using the font, because the glyph pointers they hold
// lead into its cache.
bool DeleteFont(FontHandle font) {
    if (!font) {
        return false;
    }
    std::unique_ptr<const FontObject> owned(font);
    // The face and its source are closed under the lock.
    std::lock_guard<std::mutex> hold(FontLock());
    // Done explicitly because `owned` was declared before `hold` and would otherwise be destroyed
    // after the lock is released.
    owned.reset();
    return true;
}

// The face name in the result is the one shortened by `FitFaceName`, which may differ from the one
// passed at creation.
bool GetFontDesc(FontHandle font, LogFont& out) {
    if (!font) {
        return false;
    }
    out = font->desc;
    return true;
}

// The name reported by the opened face, not the requested one; empty for a null font.
std::string FontFamilyName(FontHandle font) {
    return font ? font->family : std::string();
}

// ---- Text ---------------------------------------------------------------------

bool TextOutW(DeviceContext& dc, int32_t x, int32_t y, std::u16string_view text) {
    return DrawText(dc, x, y, text);
}

bool TextOutA(DeviceContext& dc, int32_t x, int32_t y, std::string_view text) {
    return DrawText(dc, x, y, WideOf(text));
}

bool GetTextExtentPoint32W(DeviceContext& dc, std::u16string_view text, TextSize& size) {
    return Extent(dc, text, size);
}

bool GetTextExtentPoint32A(DeviceContext& dc, std::string_view text, TextSize& size) {
    return Extent(dc, WideOf(text), size);
}

// Measures the whole text and finds how many of its bytes fit in `maxExtent`. With a one-byte
// character of advance 8, a two-byte one of advance 16 and a limit of 20, `extents` is 8, 24, 24,
// `fit` is 1 and the width is 24.
bool GetTextExtentExPointA(DeviceContext& dc, std::string_view text, int32_t maxExtent,
                           int32_t* fit, std::vector<int32_t>* extents, TextSize& size) {
    const FontObject* font = FontOf(dc);
    if (!font) {
        return false;
    }
    const std::vector<Cp932Char> chars = SplitCp932(text);
    std::u16string wide;
    for (const Cp932Char& c : chars) {
        wide.push_back(c.unit);
    }
    std::vector<const Glyph*> glyphs;
    if (!Glyphs(*font, wide, DrawMode(*font), glyphs)) {
        return false;
    }
    if (extents) {
        extents->assign(text.size(), 0);
    }
    int64_t x = 0;
    int32_t fitted = 0;
    // A negative limit fits nothing, so `fit` becomes 0.
    bool fitting = maxExtent >= 0;
    size_t pos = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        x += glyphs[i]->advance;
        const auto e = static_cast<int32_t>(std::min<int64_t>(x, INT32_MAX));
        if (fitting && x <= maxExtent) {
            fitted += chars[i].bytes;
        } else {
            // Stays off once a character is too wide, so the fitted bytes are always a prefix of
            // the text.
            fitting = false;
        }
        // Each byte of a character gets the position of that character's right edge.
        for (int32_t k = 0; k < chars[i].bytes && pos < text.size(); ++k, ++pos) {
            if (extents) {
                (*extents)[pos] = e;
            }
        }
    }
    if (fit) {
        *fit = fitted;
    }
    size.cx = static_cast<int32_t>(std::min<int64_t>(x, INT32_MAX));
    size.cy = font->metrics.height;
    return true;
}

bool GetTextMetrics(DeviceContext& dc, TextMetrics& metrics) {
    const FontObject* font = FontOf(dc);
    if (!font) {
        return false;
    }
    const FaceMetrics& m = font->metrics;
    metrics.height = m.height;
    metrics.ascent = m.ascent;
    metrics.descent = m.height - m.ascent;
    metrics.internalLeading = m.internalLeading;
    metrics.externalLeading = m.externalLeading;
    metrics.aveCharWidth = m.aveCharWidth;
    metrics.maxCharWidth = m.maxCharWidth;
    // The weight asked for at creation, not one measured from the face.
    metrics.weight = font->desc.weight;
    return true;
}

bool GetCharABCWidthsW(DeviceContext& dc, char16_t first, char16_t last, std::span<AbcWidths> out) {
    const FontObject* font = FontOf(dc);
    if (!font || last < first || out.size() < static_cast<size_t>(last - first) + 1) {
        return false;
    }
    // The counter is wider than `char16_t` so that the loop ends when `last` is 0xFFFF. If a glyph
    // fails, the entries before it have already been written.
    for (uint32_t c = first; c <= last; ++c) {
        const Glyph* g = OneGlyph(*font, static_cast<char16_t>(c), DrawMode(*font));
        if (!g) {
            return false;
        }
        AbcWidths& abc = out[c - first];
        if (g->width == 0) {
            // A blank glyph has no box, so its whole advance is reported as the middle width,
            // which is unsigned and therefore held at 0 or more.
            abc = {0, static_cast<uint32_t>(std::max(0, g->advance)), 0};
        } else {
            // The three parts add up to the advance: advance 10, left 1 and width 7 leave 2 on the
            // right.
            abc = {g->left, static_cast<uint32_t>(g->width), g->advance - g->left - g->width};
        }
    }
    return true;
}

// Returns the bytes needed for the bitmap and fills `metrics`; an empty buffer only asks for the
// size. The rendering mode follows `format`, not the font's quality setting.
uint32_t GetGlyphOutlineW(DeviceContext& dc, char16_t c, GlyphFormat format, GlyphMetrics& metrics,
                          std::span<uint8_t> buffer) {
    const FontObject* font = FontOf(dc);
    if (!font || (format != GlyphFormat::kBitmap && format != GlyphFormat::kGray8)) {
        return kGdiError;
    }
    const bool mono = format == GlyphFormat::kBitmap;
    const Glyph* g = OneGlyph(*font, c, mono ? GlyphMode::kMono : GlyphMode::kGray);
    if (!g) {
        return kGdiError;
    }
    metrics.cellIncX = static_cast<int16_t>(std::clamp(g->advance, -32768, 32767));
    metrics.cellIncY = 0;
    metrics.originX = g->left;
    metrics.originY = g->top;
    if (g->width == 0) {
        // A blank glyph reports a box of one by one pixel and returns 0, so there is no bitmap to
        // fetch.
        metrics.blackBoxX = 1;
        metrics.blackBoxY = 1;
        return 0;
    }
    metrics.blackBoxX = static_cast<uint32_t>(g->width);
    metrics.blackBoxY = static_cast<uint32_t>(g->height);
    // Rows are padded to a multiple of four bytes: at width 10 a one-bit row takes 4 bytes and a
    // grey row 12.
    const size_t rowBytes = mono ? (static_cast<size_t>(g->width) + 31) / 32 * 4
                                 : (static_cast<size_t>(g->width) + 3) / 4 * 4;
    const size_t need = rowBytes * static_cast<size_t>(g->height);
    if (buffer.empty()) {
        return static_cast<uint32_t>(need);
    }
    if (buffer.size() < need) {
        return kGdiError;
    }
    // The one-bit rows are built by setting bits, so they must start at zero; this also clears the
    // padding.
    std::fill(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(need), uint8_t{0});
    for (int32_t y = 0; y < g->height; ++y) {
        const uint8_t* src = g->coverage.data() + static_cast<size_t>(y) * g->width;
        uint8_t* dst = buffer.data() + static_cast<size_t>(y) * rowBytes;
        for (int32_t x = 0; x < g->width; ++x) {
            if (mono) {
                if (src[x] >= 128) {
                    // The leftmost pixel is the highest bit: column 10 sets 0x20 in the row's
                    // second byte.
                    dst[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                }
            } else {
                // Scales coverage to the 65 grey levels 0 to 64 with rounding: 255 gives 64 and
                // 128 gives 32.
                dst[x] = static_cast<uint8_t>((src[x] * 64u + 127u) / 255u);
            }
        }
    }
    return static_cast<uint32_t>(need);
}

}  // namespace platform
