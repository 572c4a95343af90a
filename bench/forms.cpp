// Loading a screen's form: splitting and building the element store of a
// generated 81-element form (the size of the largest screens), and the whole
// construction of a form base with one panel built per element, linked and
// released. Goal: under 1 ms for either.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "platform/resources.h"
#include "ui/display_anime.h"
#include "ui/form_element.h"
#include "ui/std_form.h"
#include "ui/std_panel.h"
#include "ui/xml_form_parser.h"

namespace {

constexpr int kElements = 81;

// A top panel holding 80 elements of every kind, in groups of ten under
// eight frames, with the attributes the screens write.
std::string MakeForm() {
    std::string s =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<form class=\"TBenchUnit\" name=\"BenchUnit\">\r\n"
        "<panel name=\"Top\" SizeX=\"1280\" SizeY=\"720\" Text=\"BenchBack.png\">\r\n";
    const char* kinds[] = {"panel", "pbtn", "simple", "program", "sbtn"};
    for (int g = 0; g < 8; ++g) {
        for (int i = 0; i < 10; ++i) {
            const std::string n = std::to_string(g * 10 + i);
            s += std::string("  <") + kinds[(g + i) % 5] + " name=\"E" + n + "\" OffsetX=\"" +
                 std::to_string(i * 100) + "\" OffsetY=\"" + std::to_string(g * 80) +
                 "\" Text=\"Bench" + n + "\" Tag=\"" + n +
                 "\" G1FrameNum=\"4\" AnimeWait=\"2\" AnimeType=\"patTurn\" Visible=\"True\" "
                 "MouseTrans=\"True\" Enabled=\"True\"/>\r\n";
        }
    }
    return s + "</panel>\r\n</form>\r\n";
}

struct TrackerScope {
    JnObjTracker tracker;
    TrackerScope() { GetEngineGlobals().tracker = &tracker; }
    ~TrackerScope() { GetEngineGlobals().tracker = nullptr; }
};

void BM_ParseForm(benchmark::State& state) {
    TrackerScope scope;
    const std::string text = MakeForm();
    for (auto _ : state) {
        TXMLFormParser parser;
        TFormElement form;
        parser.SplitTags(text);
        parser.BuildTree(form);
        if (form.GetElementCount() != kElements) {
            state.SkipWithError("wrong element count");
        }
        benchmark::DoNotOptimize(form.GetElement("E40"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseForm)->Unit(benchmark::kMicrosecond);

// One tag of n attributes written without spaces between them (a="x"a="x"...):
// splitting stays linear in the tag's length.
void BM_SplitLongTag(benchmark::State& state) {
    std::string tag = "panel";
    for (int64_t i = 0; i < state.range(0); ++i) {
        tag += "a=\"x\"";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(TXMLFormParser::SplitTag(tag));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplitLongTag)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

void BM_BuildFormPanels(benchmark::State& state) {
    TrackerScope scope;
    platform::ScopedResource resource("XML", "BenchUnit", MakeForm());
    for (auto _ : state) {
        TStdForm form("BenchUnit");
        form.CreatePanel("Top");
        for (int i = 0; i < kElements - 1; ++i) {
            const std::string n = "E" + std::to_string(i);
            switch (i % 4) {
                case 0:
                    form.CreatePanel(n);
                    break;
                case 1:
                    form.CreatePBtn(n);
                    break;
                case 2:
                    form.CreateSimple(n);
                    break;
                default:
                    form.CreateSBtn(n);
                    break;
            }
        }
        form.LinkParents();
        for (const TStdForm::BuiltPanel& b : form.BuiltPanels()) {
            JnDisplayPanel* p = b.panel;
            scope.tracker.ReleasePanel(p);
        }
    }
}
BENCHMARK(BM_BuildFormPanels)->Unit(benchmark::kMicrosecond);

}  // namespace
