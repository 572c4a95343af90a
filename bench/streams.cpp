// Memory streams written byte by byte (growth in 8192-byte steps) and read
// in small pieces, as the text readers and the save writer use them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/stream.h"

namespace {

void BM_MemoryStreamByteWrites(benchmark::State& state) {
    const auto bytes = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        JnMemoryStream s;
        for (int32_t i = 0; i < bytes; ++i) {
            const auto b = static_cast<uint8_t>(i);
            s.Write(&b, 1);
        }
        benchmark::DoNotOptimize(s.Data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_MemoryStreamByteWrites)->Arg(4096)->Arg(1 << 20);

void BM_MemoryStreamSmallReads(benchmark::State& state) {
    JnMemoryStream s;
    s.SetSize(1 << 20);
    std::vector<uint8_t> piece(16);
    for (auto _ : state) {
        s.Rewind();
        while (s.Read(piece.data(), 16) == 16) {
        }
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_MemoryStreamSmallReads);

}  // namespace
