// Cost of the string operations every module leans on: copying and assigning
// (a registry lookup and a count change, never a text copy), writing in place
// into an owned record, and the copy a write into a shared record makes.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/strings.h"
#include "engine/text_conversion.h"

namespace {

void BM_CopyConstruct(benchmark::State& state) {
    // The string is built once, outside the timed loop, so a pass measures making the copy and
    // releasing it again at the closing brace.
    JnStringA s("a file name of moderate length.png");
    for (auto _ : state) {
        JnStringA copy(s);
        benchmark::DoNotOptimize(copy.CStr());
    }
}
BENCHMARK(BM_CopyConstruct);

// The same with many live records, so the registry lookup has work to do.
void BM_CopyConstructBusyRegistry(benchmark::State& state) {
    std::vector<JnStringA> live;
    for (int64_t i = 0; i < state.range(0); ++i) {
        // The numbers differ, so no two texts are alike, and the vector keeps all of them alive
        // until the benchmark ends.
        live.push_back(IntToStr(static_cast<int32_t>(i)));
    }
    JnStringA s("a file name of moderate length.png");
    for (auto _ : state) {
        JnStringA copy(s);
        benchmark::DoNotOptimize(copy.CStr());
    }
}
BENCHMARK(BM_CopyConstructBusyRegistry)->Arg(1000)->Arg(100000);

void BM_Assign(benchmark::State& state) {
    JnStringA a("first text");
    JnStringA b("second text");
    JnStringA target;
    for (auto _ : state) {
        // The two sources alternate, so no assignment gives the target what it already holds. One
        // reported pass covers two assignments.
        target = a;
        target = b;
        benchmark::DoNotOptimize(target.CStr());
    }
}
BENCHMARK(BM_Assign);

void BM_AssignText(benchmark::State& state) {
    JnStringA target("x");
    for (auto _ : state) {
        // Only the first pass replaces the "x"; every later one writes the same text over itself,
        // so the length no longer changes.
        target.Assign("a text assigned in place");
        benchmark::DoNotOptimize(target.CStr());
    }
}
BENCHMARK(BM_AssignText);

void BM_WriteInPlace(benchmark::State& state) {
    JnStringA s("abc");
    // From the second pass on the character is already 'x', so the time is that of getting a
    // writable pointer, not of changing the text.
    for (auto _ : state) {
        *s.CharPtrAt(0) = 'x';
        benchmark::DoNotOptimize(s.CStr());
    }
}
BENCHMARK(BM_WriteInPlace);

void BM_AppendInPlace(benchmark::State& state) {
    for (auto _ : state) {
        JnStringA s("start");
        // The text grows from 5 to 5 + 16 * 5 = 85 characters. Building the start text and
        // releasing the result are timed too.
        for (int i = 0; i < 16; ++i) {
            s += "-part";
        }
        benchmark::DoNotOptimize(s.CStr());
    }
}
BENCHMARK(BM_AppendInPlace);

void BM_WriteIntoSharedCopies(benchmark::State& state) {
    JnStringA original("a shared text of moderate length");
    for (auto _ : state) {
        // The copy has to be new in each pass: once written to, it no longer shares the original's
        // record, and a second write would measure the in-place case instead.
        JnStringA copy(original);
        *copy.CharPtrAt(0) = 'x';
        benchmark::DoNotOptimize(copy.CStr());
    }
}
BENCHMARK(BM_WriteIntoSharedCopies);

void BM_Format(benchmark::State& state) {
    JnStringA s;
    for (auto _ : state) {
        // The number is padded to four digits, which gives "chr0123.png".
        s.Format("chr%04d.png", 123);
        benchmark::DoNotOptimize(s.CStr());
    }
}
BENCHMARK(BM_Format);

void BM_AnsiToWideString(benchmark::State& state) {
    JnStringA s("\x83\x51\x81\x5B\x83\x80\x83\x66\x81\x5B\x83\x5E\\save01.dat");
    for (auto _ : state) {
        JnStringW w = JnStringW::FromStringA(s);
        benchmark::DoNotOptimize(w.CStr());
    }
}
BENCHMARK(BM_AnsiToWideString);

void BM_Utf8ToWide(benchmark::State& state) {
    JnStringA s;
    // The UTF-8 text is prepared before the loop, so only the way back to wide characters is
    // timed.
    s.AssignUtf8FromWide(u"\u3053\u3093\u306B\u3061\u306F\u3001\u4E16\u754C\u3002 Hello.");
    for (auto _ : state) {
        JnStringW w = s.Utf8ToWide();
        benchmark::DoNotOptimize(w.CStr());
    }
}
BENCHMARK(BM_Utf8ToWide);

}  // namespace
