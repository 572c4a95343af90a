#pragma once

// The world a scenario engine benchmark runs in: a script source assembled
// into a fresh temporary folder, a file system on that folder, and an engine
// over its own state records with the scene table loaded. (Benchmarks do not
// link the test support, whose ScriptWorld does the same for the tests.)

#include <cstdio>
#include <cstdlib>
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

struct ScriptBenchWorld {
    std::filesystem::path folder;
    JnFileSystem files;
    std::unique_ptr<GameState> state = std::make_unique<GameState>();
    std::unique_ptr<GameState> sceneStart = std::make_unique<GameState>();
    SystemRecord system{};
    ReadMessageDb readDb;
    JnRandom random;
    std::unique_ptr<ScriptEngine> engine;

    // Aborts when the source does not assemble or cannot be written.
    explicit ScriptBenchWorld(const std::string& source) {
        std::random_device seed;
        folder = std::filesystem::temp_directory_path() /
                 ("lumivane-bench-script-" + std::to_string(seed()));
        std::filesystem::create_directories(folder);
        tools::ScriptAssembler assembler;
        std::string error;
        if (!tools::AssembleSources({{"bench.lvs", source}}, assembler) ||
            !assembler.WriteTo(folder.string(), &error)) {
            std::fprintf(stderr, "assembling the scene failed: %s\n", error.c_str());
            std::abort();
        }
        state->Reset();
        sceneStart->Reset();
        system.Clear();
        std::u16string wide;
        platform::Utf8ToUtf16(folder.string(), wide);
        files.SetFolder(JnStringW(wide.c_str()));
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
    ~ScriptBenchWorld() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    ScriptBenchWorld(const ScriptBenchWorld&) = delete;
    ScriptBenchWorld& operator=(const ScriptBenchWorld&) = delete;
};
