/*
 * Binds one temporary folder, the game records and a recording host into a world that a script
 * engine runs in. Scripts are assembled or written into the folder, which the file system object
 * reads from, and the engine is built lazily over pointers to the records. Replacing the engine
 * therefore leaves the records and files as they were.
 */
#include "support/script_world.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "script_assembler.h"

namespace testsupport {

ScriptWorld::ScriptWorld()
    : state_(std::make_unique<GameState>()), sceneStart_(std::make_unique<GameState>()) {
    state_->Reset();
    sceneStart_->Reset();
    system_.Clear();
    std::u16string folder;
    platform::Utf8ToUtf16(dir_.Path().string(), folder);
    files_.SetFolder(JnStringW(folder.c_str()));
}

// Members are destroyed in reverse order of declaration, so the engine goes first, while the
// records and host it points to still exist.
ScriptWorld::~ScriptWorld() = default;

bool ScriptWorld::Assemble(const std::vector<std::pair<std::string, std::string>>& sources,
                           std::string* errors) {
    tools::ScriptAssembler assembler;
    std::string error;
    // A failed assembly skips WriteTo, so nothing is written and `error` stays empty.
    if (!tools::AssembleSources(sources, assembler) ||
        !assembler.WriteTo(dir_.Path().string(), &error)) {
        if (errors != nullptr) {
            errors->clear();
            for (const std::string& e : assembler.Errors()) {
                *errors += e + "\n";
            }
            *errors += error;
        }
        return false;
    }
    return true;
}

bool ScriptWorld::Assemble(const std::string& source, std::string* errors) {
    return Assemble({{"test.lvs", source}}, errors);
}

void ScriptWorld::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    dir_.WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

void ScriptWorld::RemoveFile(const std::string& name) {
    // Removing a missing file is no error; std::filesystem::remove just returns false.
    std::filesystem::remove(dir_ / name);
}

std::vector<uint8_t> ScriptWorld::ReadFile(const std::string& name) const {
    const std::string text = TempDir::ReadFile(dir_ / name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

ScriptEngineContext ScriptWorld::Context() {
    ScriptEngineContext c;
    c.state = state_.get();
    c.sceneStart = sceneStart_.get();
    c.system = &system_;
    c.readDb = &readDb_;
    c.files = &files_;
    c.random = &random_;
    // Read when a context is built, so DetachHost has no effect on an engine that already exists;
    // call it before the first Engine() or follow it with NewEngine().
    c.host = withHost_ ? &host_ : nullptr;
    return c;
}

ScriptEngine& ScriptWorld::Engine() {
    if (!engine_) {
        engine_ = std::make_unique<ScriptEngine>(Context());
    }
    return *engine_;
}

ScriptEngine& ScriptWorld::NewEngine() {
    // Engine() builds only when the pointer is empty, so the old engine has to go first.
    engine_.reset();
    return Engine();
}

bool ScriptWorld::Start(const std::string& scene) {
    ScriptEngine& e = Engine();
    if (!e.IsLoaded()) {
        e.LoadSceneTable();
    }
    return e.JumpToScene(scene.c_str());
}

}  // namespace testsupport
