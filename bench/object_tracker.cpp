// Create and release through the tracker with a few hundred live records,
// the number the game keeps (records are searched linearly from the oldest).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/object_tracker.h"

namespace {

struct Item {
    int value = 0;
};

void BM_TrackerCreateRelease(benchmark::State& state) {
    JnObjTracker tracker;
    std::vector<Item*> live;
    for (int64_t i = 0; i < state.range(0); ++i) {
        live.push_back(tracker.Create<Item>());
    }
    for (auto _ : state) {
        Item* item = tracker.Create<Item>();
        benchmark::DoNotOptimize(item);
        tracker.Release(item);
    }
    for (Item*& item : live) {
        tracker.Release(item);
    }
}
BENCHMARK(BM_TrackerCreateRelease)->Arg(0)->Arg(300);

void BM_TrackerAllocFree(benchmark::State& state) {
    JnObjTracker tracker;
    for (auto _ : state) {
        void* block = tracker.Alloc(256);
        benchmark::DoNotOptimize(block);
        tracker.Free(block);
    }
}
BENCHMARK(BM_TrackerAllocFree);

}  // namespace
