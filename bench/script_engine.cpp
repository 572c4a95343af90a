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

namespace {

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

struct Bench {
    std::filesystem::path dir;
    JnFileSystem files;
    std::unique_ptr<GameState> state = std::make_unique<GameState>();
    std::unique_ptr<GameState> sceneStart = std::make_unique<GameState>();
    SystemRecord system{};
    ReadMessageDb readDb;
    JnRandom random;
    std::unique_ptr<ScriptEngine> engine;

    Bench() {
        std::random_device seed;
        dir = std::filesystem::temp_directory_path() /
              ("lumivane_bench_script_" + std::to_string(seed()));
        tools::ScriptAssembler a;
        std::string error;
        if (!tools::AssembleSources({{"bench.lvs", kSource}}, a) ||
            !a.WriteTo(dir.string(), &error)) {
            std::abort();
        }
        std::u16string folder;
        platform::Utf8ToUtf16(dir.string(), folder);
        files.SetFolder(JnStringW(folder.c_str()));
        state->Reset();
        sceneStart->Reset();
        ScriptEngineContext c;
        c.state = state.get();
        c.sceneStart = sceneStart.get();
        c.system = &system;
        c.readDb = &readDb;
        c.files = &files;
        c.random = &random;
        engine = std::make_unique<ScriptEngine>(c);
        engine->LoadSceneTable();
    }
    ~Bench() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_ArithmeticLoop(benchmark::State& st) {
    Bench b;
    int64_t steps = 0;
    for (auto _ : st) {
        b.engine->JumpToScene("loop");
        b.engine->Run();
        steps += b.engine->WorkDone();
    }
    st.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond);

void BM_LocalCalls(benchmark::State& st) {
    Bench b;
    b.engine->JumpToScene("calls");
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
        b.engine->JumpToScene("loop");
    }
}
BENCHMARK(BM_SceneStart);

void BM_TableAndScriptLoad(benchmark::State& st) {
    Bench b;
    for (auto _ : st) {
        b.engine->FreeBuffers();
        b.engine->LoadSceneTable();
        benchmark::DoNotOptimize(b.engine->LoadScript(1));
    }
}
BENCHMARK(BM_TableAndScriptLoad);

}  // namespace
