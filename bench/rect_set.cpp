// Cost of collecting a frame's dirty region: text lines invalidated in
// strips (which merge), and scattered panel rectangles (which split).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/rect_set.h"

namespace {

void BM_AddStrips(benchmark::State& state) {
    const int32_t lines = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        JnRectSet set;
        for (int32_t i = 0; i < lines; ++i) {
            // Each strip starts where the one before it ends: i = 0 spans y 500 to 530 and i = 1
            // spans 530 to 560, both from x 100 to 1180, so neighbours share a whole edge.
            set.Add(JnRect{100, 500 + 30 * i, 1180, 530 + 30 * i});
        }
        benchmark::DoNotOptimize(set.GetCount());
    }
}
BENCHMARK(BM_AddStrips)->Arg(4)->Arg(16);

void BM_AddScattered(benchmark::State& state) {
    // The fixed seed repeats the same list in every run, and the 8 rectangles of the smallest case
    // are the first 8 of the larger ones. Building the list before the loop keeps it out of the
    // timing.
    std::mt19937 rng(7);
    std::vector<JnRect> rects;
    for (int64_t i = 0; i < state.range(0); ++i) {
        const auto x = static_cast<int32_t>(rng() % 1200);
        const auto y = static_cast<int32_t>(rng() % 650);
        rects.push_back(JnRect{x, y, x + 16 + static_cast<int32_t>(rng() % 64),
                               y + 16 + static_cast<int32_t>(rng() % 64)});
    }
    for (auto _ : state) {
        JnRectSet set;
        for (const JnRect& r : rects) {
            set.Add(r);
        }
        benchmark::DoNotOptimize(set.GetCount());
    }
}
BENCHMARK(BM_AddScattered)->Arg(8)->Arg(32)->Arg(128);

}  // namespace
