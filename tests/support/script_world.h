#pragma once

// A headless world for scenario-engine tests: a folder of script files
// mounted as the script file system, private game state records, system
// record, read-message database and generator, a recording host, and the
// engine over them.
//
// Scenarios are written in the assembler's source language
// (docs/SCRIPT_LANGUAGE.md); malformed files are written as raw bytes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_system.h"
#include "engine/random.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/script_engine.h"
#include "scenario/script_host.h"
#include "scenario/system_record.h"
#include "support/recording_script_host.h"
#include "support/temp_dir.h"

namespace testsupport {

class ScriptWorld {
public:
    ScriptWorld();
    ~ScriptWorld();
    ScriptWorld(const ScriptWorld&) = delete;
    ScriptWorld& operator=(const ScriptWorld&) = delete;

    // Assembles the sources ({name, text} pairs) and writes every script and
    // "Scene.tbl" into the folder. False with the assembler's errors.
    bool Assemble(const std::vector<std::pair<std::string, std::string>>& sources,
                  std::string* errors = nullptr);
    // One source file.
    bool Assemble(const std::string& source, std::string* errors = nullptr);
    // Writes raw file bytes into the folder (replacing a file).
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    void RemoveFile(const std::string& name);
    std::vector<uint8_t> ReadFile(const std::string& name) const;

    // The engine, made on first use over this world's records.
    ScriptEngine& Engine();
    // Makes the engine, loads the scene table and starts `scene`; false
    // when the start fails.
    bool Start(const std::string& scene);
    // A new engine (the old one is deleted); the records stay.
    ScriptEngine& NewEngine();

    GameState& State() { return *state_; }
    GameState& SceneStart() { return *sceneStart_; }
    SystemRecord& System() { return system_; }
    ReadMessageDb& ReadDb() { return readDb_; }
    JnRandom& Random() { return random_; }
    JnFileSystem& Files() { return files_; }
    RecordingScriptHost& Host() { return host_; }
    ScriptEngineContext Context();

    // Leaves the engine without a host (no services).
    void DetachHost() { withHost_ = false; }

private:
    TempDir dir_;
    std::unique_ptr<GameState> state_;
    std::unique_ptr<GameState> sceneStart_;
    SystemRecord system_{};
    ReadMessageDb readDb_;
    JnRandom random_;
    JnFileSystem files_;
    RecordingScriptHost host_;
    bool withHost_ = true;
    std::unique_ptr<ScriptEngine> engine_;
};

}  // namespace testsupport
