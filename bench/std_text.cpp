// Text panels on the installed fonts: Build and Render of a 286x26 line at
// 1x and 2x, beside the font backend's bare drawing of the same line into
// a DIB of the same size (TextOutA at 1x; at 2x into a grey DIB of twice
// the size), and a save-screen page of 16 text panels re-rendered.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/dib_alpha.h"
#include "graphics/dib_image.h"
#include "graphics/font.h"
#include "graphics/font_buffer.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/text.h"
#include "ui/std_text.h"

namespace {

JnStringA Line() {
    std::u16string wide;
    platform::Utf8ToUtf16("第三章　夕暮れの港で、彼女は静かに振り返った。「また明日」", wide);
    std::string bytes;
    platform::text::Utf16ToCp932(wide, bytes);
    return JnStringA::FromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::unique_ptr<JnStdText> MakeText(bool twice) {
    auto text = std::make_unique<JnStdText>();
    text->SetSize(286, 26);
    text->SetPixelFormat(6);
    text->SetAntiAliase(twice);
    text->SetColor(0x204060);
    text->SetText(Line());
    return text;
}

// Arguments: supersampling; whether another panel of the screen holds the
// same font (the usual case: the shared list then keeps it, so a rebuild
// makes no font; without one each Build makes the font anew).
void BM_StdTextBuildAndRender(benchmark::State& state) {
    auto text = MakeText(state.range(0) != 0);
    auto neighbour = MakeText(state.range(0) != 0);
    if (state.range(1) != 0) {
        neighbour->Build();
    }
    for (auto _ : state) {
        text->Build();
        text->Render();
    }
}
BENCHMARK(BM_StdTextBuildAndRender)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMicrosecond);

void BM_StdTextRender(benchmark::State& state) {
    auto text = MakeText(state.range(0) != 0);
    text->Build();
    for (auto _ : state) {
        text->Render();
    }
}
BENCHMARK(BM_StdTextRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The backend alone: fill, select, TextOutA (and at 2x nothing more).
void BM_BareTextOut(benchmark::State& state) {
    const bool twice = state.range(0) != 0;
    const JnStringA line = Line();
    JnFont font;
    JnFontDesc desc;
    desc.faceName = JnStdText::kDefaultFace;
    desc.height = twice ? 48 : 24;
    desc.pitch = kFontPitchFixed;
    desc.quality = platform::kNonAntialiasedQuality;
    font.SetDescription(desc);
    font.Create();
    JnDibImage image;
    JnDibAlpha grey;
    platform::DeviceContext* dc = nullptr;
    if (twice) {
        grey.SetSize(572, 52);
        grey.Create();
        grey.GetDC(dc);
    } else {
        image.SetFormat(6);
        image.SetSize(286, 26);
        image.Create();
        image.GetDC(dc);
    }
    const std::string_view text(line.CStr(), static_cast<size_t>(line.Length()));
    for (auto _ : state) {
        if (twice) {
            grey.ClearRect(0, 0, 571, 51);
        } else {
            image.FillRect(0, 0, 285, 25, 0xDFBF9F);
        }
        font.Select(dc, 0x204060);
        platform::TextOutA(*dc, 0, 0, text);
        font.Deselect();
    }
}
BENCHMARK(BM_BareTextOut)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The 2x reduction alone, for the difference between the 2x render and
// the bare drawing.
void BM_BoxFilterHalf(benchmark::State& state) {
    std::vector<uint8_t> source(572 * 52);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 37 % 3 == 0 ? 255 : 0);
    }
    std::vector<uint8_t> target(286 * 26);
    for (auto _ : state) {
        BoxFilterHalf(source.data(), 572, target.data(), 286, 286, 26, 1);
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_BoxFilterHalf)->Unit(benchmark::kMicrosecond);

// A save-screen page: 16 built panels (8 slots of date and comment lines)
// given new texts.
void BM_SavePageRerender(benchmark::State& state) {
    std::vector<std::unique_ptr<JnStdText>> page;
    for (int i = 0; i < 16; ++i) {
        page.push_back(MakeText(i % 2 == 1));
        page.back()->Build();
    }
    const JnStringA line = Line();
    for (auto _ : state) {
        for (auto& text : page) {
            text->SetText(line);
        }
    }
}
BENCHMARK(BM_SavePageRerender)->Unit(benchmark::kMillisecond);

}  // namespace
