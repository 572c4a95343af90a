// The scenario engine's speed: instructions per second of the stack machine
// (which tells how long the default run budget of 10 million units holds the
// game thread), message expansion and pumping, and script loads.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/file_system.h"
#include "engine/game_exceptions.h"
#include "engine/random.h"
#include "platform/files.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/script_engine.h"
#include "scenario/system_record.h"
#include "script_assembler.h"
#include "script_bench_world.h"

namespace {

// Each benchmark assembles these scenes into a world of its own before its timed loop, then jumps
// to one by name and runs it. "loop" counts to a million at six instructions a round, about 6
// million in all, and ends by itself. "text" and "calls" jump back without end, so a chunk
// boundary or the step budget has to return control. In "calls" the pop after each call drops what
// sub pushed, which keeps the stack from growing.
const char* kSource = R"(script 1
scene "loop" label loop
scene "text" label text
scene "calls" label calls
block loop
    push 0
  .l:
    push 1
    add
    dup
    push 1000000
    less
    jumpifnotzero .l
    OpEnd
block text
    Text "【Mia】\\nThe value is %v3 and the name %s1.\\nA second line of text.\\p"
    jump -8
block calls
  .c:
    call sub
    pop
    jump .c
block sub
    push 1
    return
)";

struct Bench : ScriptBenchWorld {
    Bench() : ScriptBenchWorld(kSource) {}
};

void BM_ArithmeticLoop(benchmark::State& st) {
    Bench b;
    int64_t steps = 0;
    for (auto _ : st) {
        // The scene has ended after each run, so it is started anew every time.
        b.engine->JumpToScene("loop");
        b.engine->Run();
        steps += b.engine->WorkDone();
    }
    // kIsRate divides the total by the measured time.
    st.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond);

void BM_LocalCalls(benchmark::State& st) {
    Bench b;
    b.engine->JumpToScene("calls");
    // The scene has no end, so this budget bounds each run; running out of it arrives as the
    // EGameErr caught below, and the work done is still counted.
    b.engine->SetStepBudget(1'000'000);
    int64_t steps = 0;
    for (auto _ : st) {
        try {
            b.engine->Run();
        } catch (const EGameErr&) {
        }
        steps += b.engine->WorkDone();
    }
    st.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LocalCalls)->Unit(benchmark::kMillisecond);

void BM_TextPump(benchmark::State& st) {
    Bench b;
    b.engine->JumpToScene("text");
    // Fills the slot that %s1 in the text expands.
    b.state->SetStringSlot(1, "Rei");
    b.state->textWindowShown = 1;
    b.engine->SetStateOnly(true);
    for (auto _ : st) {
        b.engine->Run();  // one chunk per run
    }
}
BENCHMARK(BM_TextPump);

void BM_SceneStart(benchmark::State& st) {
    Bench b;
    for (auto _ : st) {
        // Only the jump is timed; the scene's code is not run.
        b.engine->JumpToScene("loop");
    }
}
BENCHMARK(BM_SceneStart);

void BM_TableAndScriptLoad(benchmark::State& st) {
    Bench b;
    for (auto _ : st) {
        // Drops what the last round loaded, so that the table and the script are loaded again each
        // time.
        b.engine->FreeBuffers();
        b.engine->LoadSceneTable();
        benchmark::DoNotOptimize(b.engine->LoadScript(1));
    }
}
BENCHMARK(BM_TableAndScriptLoad);

}  // namespace
