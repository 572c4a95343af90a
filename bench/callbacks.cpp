// Cost of invoking a held callback, the path every frame and timer tick takes.
#include <benchmark/benchmark.h>

#include "engine/callbacks.h"

namespace {

struct Sink {
    int total = 0;
    void Add(int n) { total += n; }
};

void BM_HolderInvoke(benchmark::State& state) {
    Sink sink;
    auto cb = MakeCallback(&sink, &Sink::Add);
    JnCallback<JnFrameCB> holder(&cb);
    for (auto _ : state) {
        holder.Invoke(1);
        benchmark::DoNotOptimize(sink.total);
    }
}
BENCHMARK(BM_HolderInvoke);

}  // namespace
