// State-only throughput of the scenario engine: a generated scene of 10000
// messages (value and string-slot expansion, a speaker line and two text
// lines each, a click wait after each, a new page after every third, so the
// page is flushed and the 1000-line backlog ring wraps many times, and every
// message is marked read) run from its scene start to its end, as the jump
// to the next choice does across a chapter. Reports instructions and
// messages per second. Goal: the 10000 messages in under 100 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "engine/file_system.h"
#include "engine/random.h"
#include "engine/strings.h"
#include "platform/files.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/script_engine.h"
#include "scenario/system_record.h"
#include "script_assembler.h"
#include "script_bench_world.h"

namespace {

constexpr int kMessages = 10000;

// The scene's source and the number of instructions one play executes (the
// code is straight-line).
std::string SceneSource(int64_t& instructions) {
    std::string src = "script 1\nscene \"bench\" label main date 401 time 800\nblock main\n";
    src += "    push 0\n    push 42\n    OpSetValue\n";
    src += "    push 1\n    push \"Kai\"\n    OpSetString\n";
    instructions = 6;
    for (int i = 0; i < kMessages; ++i) {
        const std::string text = "\xE3\x80\x90Mio\xE3\x80\x91\\nMessage " + std::to_string(i) +
                                 ": %v0 shells for %s1, and the tide comes in.\\nThe lamps "
                                 "along the quay come on one by one.";
        src += "    Text " + tools::QuoteLiteral(text) + "\n    KeyWait\n";
        instructions += 3;  // push, Text, KeyWait
        if (i % 3 == 2) {
            src += "    NewPage\n";
            instructions += 1;
        }
    }
    src += "    OpEnd\n";
    return src + "";
}

struct Scene {
    int64_t instructions = 0;
    ScriptBenchWorld world{SceneSource(instructions)};

    Scene() { world.engine->SetStateOnly(true); }
};

void BM_StateOnlyScene(benchmark::State& bench) {
    Scene scene;
    int64_t runs = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        // Every message is marked again (the block is made as loading the
        // script would).
        scene.world.readDb.Clear();
        scene.world.readDb.SetScriptVersion(
            1, scene.world.engine->Header().words[ScriptHeader::kVersion]);
        bench.ResumeTiming();
        if (!scene.world.engine->JumpToScene("bench")) {
            bench.SkipWithError("the scene did not start");
            return;
        }
        while (!scene.world.engine->Run()) {
            ++runs;
        }
    }
    if (!scene.world.readDb.IsRead(*MessageReadKey(1, 2 + kMessages - 1))) {
        bench.SkipWithError("the last message was not marked read");
        return;
    }
    const double iterations = static_cast<double>(bench.iterations());
    bench.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(scene.instructions) * iterations, benchmark::Counter::kIsRate);
    bench.counters["messages/s"] =
        benchmark::Counter(kMessages * iterations, benchmark::Counter::kIsRate);
    bench.counters["yields/scene"] = static_cast<double>(runs) / iterations;
}
BENCHMARK(BM_StateOnlyScene)->Unit(benchmark::kMillisecond);

}  // namespace
