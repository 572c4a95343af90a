// Text on the FreeType backend beside bare loops over the same glyphs:
// - a 44-character Japanese line at 68 pixels drawn 1-bit into a 32-bit DIB
//   and measured character by character, on a new font (nothing cached),
//   beside FreeType loading, rendering and copying the glyphs itself on a
//   new face (a face's first glyphs also run its hinting set-up);
// - measuring cached characters beside FreeType loading them;
// - TFontBuf::Render of the line in double mode at size 34 beside the
//   backend drawing the same glyphs into the same work mask.
// Goals: the uncached line within 1.3x of the bare loop, a cached measure at
// least 10x faster than a load, the render within 1.3x of the bare drawing.

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/dib_alpha.h"
#include "graphics/font_buffer.h"
#include "platform/device_context.h"
#include "platform/fonts.h"
#include "ratio_reporter.h"

namespace {

const std::u16string kLine =
    u"\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002\u540D\u524D\u306F\u307E\u3060\u7121"
    u"\u3044\u3002\u3069\u3053\u3067\u751F\u308C\u305F\u304B\u3068\u3093\u3068\u898B\u5F53"
    u"\u304C\u3064\u304B\u306C\u3002\u4F55\u3067\u3082\u8584\u6697\u3044\u3058\u3081\u3058";

constexpr int32_t kHeight = 68;

enum class Kind { kDrawUncached, kMeasureCached, kFontBuf };

struct Case {
    std::string name;
    Kind kind;
};

platform::LogFont Gothic(int32_t height) {
    platform::LogFont lf;
    lf.faceName = "MS Gothic";
    lf.height = height;
    lf.charSet = platform::kShiftJisCharset;
    lf.quality = platform::kNonAntialiasedQuality;
    return lf;
}

// A 32-bit DIB in a memory context.
struct Canvas {
    Canvas(int32_t w, int32_t h) : dc(platform::DeviceContext::CreateMemory()) {
        platform::BitmapInfo info;
        info.header.width = w;
        info.header.height = -h;
        info.header.bitCount = 32;
        info.header.compression = platform::kBiBitfields;
        info.masks = {0xFF0000, 0x00FF00, 0x0000FF};
        dib = platform::DibSection::Create(info);
        dc->SelectBitmap(dib.get());
        dc->SetTextColor(0xFFFFFF);
    }
    ~Canvas() { dc->SelectBitmap(platform::DeviceContext::StockBitmap()); }
    std::unique_ptr<platform::DibSection> dib;
    std::unique_ptr<platform::DeviceContext> dc;
};

// The IPAGothic face at the size the backend gives a cell height.
struct BareFace {
    explicit BareFace(int32_t cellHeight) {
        FT_Init_FreeType(&library);
        FcConfig* config = FcInitLoadConfigAndFonts();
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        FcPatternGetString(match, FC_FILE, 0, &file);
        FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face);
        FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        FcConfigDestroy(config);
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const double total = os2->usWinAscent + os2->usWinDescent;
        FT_Set_Pixel_Sizes(
            face, 0, static_cast<FT_UInt>(std::llround(cellHeight * face->units_per_EM / total)));
        ascent = static_cast<int32_t>(std::llround(os2->usWinAscent * cellHeight / total));
    }
    ~BareFace() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int32_t ascent = 0;
};

// Loads, renders 1-bit and copies each glyph into 32-bit rows, as the
// backend's drawing does.
void BareDraw(BareFace& bare, platform::DibSection& dib) {
    int32_t pen = 0;
    for (char16_t c : kLine) {
        FT_Load_Char(bare.face, c, FT_LOAD_TARGET_MONO);
        FT_Render_Glyph(bare.face->glyph, FT_RENDER_MODE_MONO);
        const FT_Bitmap& bm = bare.face->glyph->bitmap;
        const int32_t x0 = pen + bare.face->glyph->bitmap_left;
        const int32_t y0 = bare.ascent - bare.face->glyph->bitmap_top;
        for (uint32_t y = 0; y < bm.rows; ++y) {
            uint8_t* row = dib.Row(y0 + static_cast<int32_t>(y));
            if (!row) {
                continue;
            }
            const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            for (uint32_t x = 0; x < bm.width; ++x) {
                if (src[x >> 3] & (0x80u >> (x & 7))) {
                    const uint32_t v = 0x00FFFFFF;
                    std::memcpy(row + static_cast<size_t>(x0 + static_cast<int32_t>(x)) * 4, &v, 4);
                }
            }
        }
        pen += static_cast<int32_t>((bare.face->glyph->advance.x + 32) >> 6);
    }
}

void Ours(benchmark::State& state, const Case& c) {
    switch (c.kind) {
        case Kind::kDrawUncached: {
            Canvas canvas(static_cast<int32_t>(kLine.size()) * kHeight, kHeight);
            for (auto _ : state) {
                state.PauseTiming();
                platform::FontHandle font = platform::CreateFontIndirect(Gothic(kHeight));
                canvas.dc->SelectFont(font);
                state.ResumeTiming();
                int32_t x = 0;
                for (char16_t ch : kLine) {
                    const std::u16string_view one(&ch, 1);
                    platform::TextSize size;
                    platform::GetTextExtentPoint32W(*canvas.dc, one, size);
                    platform::TextOutW(*canvas.dc, x, 0, one);
                    x += size.cx;
                }
                state.PauseTiming();
                canvas.dc->SelectFont(nullptr);
                platform::DeleteFont(font);
                state.ResumeTiming();
            }
            break;
        }
        case Kind::kMeasureCached: {
            Canvas canvas(8, 8);
            platform::FontHandle font = platform::CreateFontIndirect(Gothic(kHeight));
            canvas.dc->SelectFont(font);
            platform::TextSize size;
            platform::GetTextExtentPoint32W(*canvas.dc, kLine, size);
            for (auto _ : state) {
                int32_t sum = 0;
                for (char16_t ch : kLine) {
                    platform::GetTextExtentPoint32W(*canvas.dc, std::u16string_view(&ch, 1), size);
                    sum += size.cx;
                }
                benchmark::DoNotOptimize(sum);
            }
            canvas.dc->SelectFont(nullptr);
            platform::DeleteFont(font);
            break;
        }
        case Kind::kFontBuf: {
            JnObjTracker tracker;
            GetEngineGlobals().tracker = &tracker;
            {
                TFontBuf buf;
                buf.SetDoubleResolution(true);
                buf.SetFontSize(34);
                buf.SetMaxCount(44);
                buf.SetLineSize(44 * 34, 36);
                buf.Create();
                const JnStringW text(kLine.c_str());
                buf.SetText(text);
                for (auto _ : state) {
                    buf.Render();
                    benchmark::DoNotOptimize(buf.Count());
                }
            }
            GetEngineGlobals().tracker = nullptr;
            break;
        }
    }
}

void Bare(benchmark::State& state, const Case& c) {
    switch (c.kind) {
        case Kind::kDrawUncached: {
            Canvas canvas(static_cast<int32_t>(kLine.size()) * kHeight, kHeight);
            for (auto _ : state) {
                state.PauseTiming();
                auto bare = std::make_unique<BareFace>(kHeight);
                state.ResumeTiming();
                BareDraw(*bare, *canvas.dib);
                state.PauseTiming();
                bare.reset();
                state.ResumeTiming();
            }
            break;
        }
        case Kind::kMeasureCached: {
            BareFace bare(kHeight);
            for (auto _ : state) {
                int64_t sum = 0;
                for (char16_t ch : kLine) {
                    FT_Load_Char(bare.face, ch, FT_LOAD_TARGET_MONO);
                    sum += bare.face->glyph->advance.x;
                }
                benchmark::DoNotOptimize(sum);
            }
            break;
        }
        case Kind::kFontBuf: {
            // The backend alone: the same glyphs at twice the size into the
            // same 2x work mask, measured one by one.
            JnDibAlpha work;
            work.SetSize(2 * 44 * 34, 72);
            work.Create();
            platform::DeviceContext* dc = nullptr;
            work.GetDC(dc);
            platform::FontHandle font = platform::CreateFontIndirect(Gothic(68));
            dc->SelectFont(font);
            dc->SetTextColor(0xFFFFFF);
            for (auto _ : state) {
                int32_t x = 0;
                for (char16_t ch : kLine) {
                    const std::u16string_view one(&ch, 1);
                    platform::TextSize size;
                    platform::GetTextExtentPoint32W(*dc, one, size);
                    platform::TextOutW(*dc, 2 * x, 0, one);
                    x += (size.cx + 1) / 2;
                }
            }
            dc->SelectFont(nullptr);
            work.ReleaseDC(dc);
            platform::DeleteFont(font);
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Case> cases = {
        {"line 68px 1-bit uncached", Kind::kDrawUncached},
        {"measure cached chars", Kind::kMeasureCached},
        {"TFontBuf double 34", Kind::kFontBuf},
    };
    return benchsupport::RunRatioBenchmarks<Case>(argc, argv, cases, 28, Ours, {{"bare", Bare}});
}
