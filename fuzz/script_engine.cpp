// The scenario engine over arbitrary script and scene-table files. The first
// input byte picks what the rest is (bit 0: the scene table, else script 1)
// and how the engine runs (bit 1 replay, bit 2 state-only); the other file
// is a sound one made by the assembler, with a far-call target in script 2.
// Loading must fail cleanly, running must end, wait or raise `EGameErr`
// (the step budget bounds loops), and the game state must stay valid.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/file_system.h"
#include "engine/game_exceptions.h"
#include "engine/random.h"
#include "platform/files.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/script_engine.h"
#include "scenario/script_host.h"
#include "scenario/system_record.h"
#include "script_assembler.h"

namespace {

// Runs the script engine on disk files of which one, the scene table or script 1, is replaced by
// fuzz bytes. The sources here are assembled once into a temporary folder by World, which lives
// for the whole process and keeps sound copies of both files. Each input rewrites both, resets the
// game states and read marks, and builds a fresh engine over them. Scenes "s" and "t" are then
// jumped to and run in bounded slices, with the state validated after each scene and again after a
// resume.
const char* kSources[] = {
    R"(script 1
capacity code 4096
capacity calls 1024
capacity strings 4096
capacity count 256
scene "s" label main date 401 time 900
scene "t" label other enddate 402
block main
    Text "【Mia】\\nHello %v3 %s1 %r\\p"
    push 3
    push 1
    setflag
    call sub
    call "scr00002::far"
    jumpscene "t"
block sub
    push 1
    push 2
    return
block other
    NewLine
    NewPage
    OpEnd
)",
    R"(script 2
block far
    Text "far \\% text"
    return
)",
};

// Every service does nothing: the fuzz target checks the engine and the
// game state, not what a screen would show.
class QuietHost : public ScriptHost {
public:
    void ApplyViewState() override {}
    void SyncTextWindow() override {}
    void ShowText(const char*, int32_t) override {}
    void ChangeTextMode() override {}
    void RedrawPage() override {}
    void PlaceRuby(int32_t) override {}
    void WaitMs(int32_t) override {}
    // Returns at once, so a wait for the player cannot block the fuzzer.
    void WaitClick() override {}
    void RequestBattle() override {}
    void ShowChoices() override {}
    void UpdateCursor() override {}
    void PlayOpeningMovie() override {}
    void PlayEndingMovie() override {}
    void PlayVoice(int32_t, int32_t, int32_t) override {}
    void ApplyVoiceVolume() override {}
    void ApplyBgmVolume() override {}
    void PlaySE(int32_t, int32_t, int32_t, int32_t) override {}
    void StopSE(int32_t) override {}
    void StopEnv(int32_t, bool) override {}
    void ApplyEnvVolume(int32_t) override {}
    void StageTransition(int32_t) override {}
    void StageCommand() override {}
    void StageEffect(int32_t) override {}
    void StartSpeaking(int32_t) override {}
    void UpdateSpeaking() override {}
    bool StopLipSync() override { return false; }
    void LockSound() override {}
    void UnlockSound() override {}
    void PlayBgm(int32_t, bool, bool) override {}
    void StopBgm(bool) override {}
    void SetSEVolume(int32_t, int32_t) override {}
    void PlayEnv(int32_t, int32_t, bool, int32_t, int32_t) override {}
    void SetRainVolume(int32_t) override {}
    void MesNewLine() override {}
    void NovelNewLine() override {}
    void ClearMesPage() override {}
    void ClearNovelPage() override {}
    void LoadCalendar() override {}
    void ShowDateWin(bool) override {}
    void HideDateWin(bool) override {}
    void ShowTimeWin(bool) override {}
    void HideTimeWin(bool) override {}
    void ShowPlace(int32_t) override {}
    void ChangeMesBox(int32_t) override {}
};

// Everything that outlives a single input. The engine only gets pointers into it, so it must stay
// alive as long as any engine does.
struct World {
    std::filesystem::path dir;
    std::vector<uint8_t> table;
    std::vector<uint8_t> script1;
    JnFileSystem files;
    std::unique_ptr<GameState> state = std::make_unique<GameState>();
    std::unique_ptr<GameState> sceneStart = std::make_unique<GameState>();
    SystemRecord system{};
    ReadMessageDb readDb;
    JnRandom random;
    QuietHost host;

    World() {
        std::random_device seed;
        // Two random draws in the name keep fuzzer processes running side by side from overwriting
        // each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("lumivane_fuzz_script_" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(dir);
        tools::ScriptAssembler a;
        std::vector<std::pair<std::string, std::string>> sources;
        for (const char* s : kSources) {
            sources.emplace_back("fuzz.lvs", s);
        }
        std::string error;
        // A failure here is a broken setup rather than a finding about the input, so nothing can
        // usefully run after it.
        if (!tools::AssembleSources(sources, a) || !a.WriteTo(dir.string(), &error)) {
            std::abort();
        }
        // Kept in memory because the copies on disk get overwritten by fuzz bytes.
        table = a.SceneTable().Serialize();
        script1 = a.Script(1)->Bytes();
        std::u16string folder;
        platform::Utf8ToUtf16(dir.string(), folder);
        files.SetFolder(JnStringW(folder.c_str()));
    }
    ~World() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(dir, ec);
    }
    // Truncation matters: a short input after a long one would otherwise keep the old tail. The
    // stream closes on return, so the data is flushed before the engine opens the file.
    void Write(const char* name, const uint8_t* data, size_t size) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
};

// Built on the first call, so assembling and folder creation are paid for once and not per input.
World& TheWorld() {
    static World world;
    return world;
}

void CheckState(const GameState& s) {
    std::string why;
    if (!s.Validate(&why)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    World& w = TheWorld();
    const uint8_t flags = data[0];
    // Both files are written every time, since an earlier input may have left fuzz bytes in
    // either. A first byte of 5, binary 101, fuzzes the table and runs state-only without replay.
    if (flags & 1) {
        w.Write("Scene.tbl", data + 1, size - 1);
        w.Write("scr00001.tvn", w.script1.data(), w.script1.size());
    } else {
        w.Write("Scene.tbl", w.table.data(), w.table.size());
        w.Write("scr00001.tvn", data + 1, size - 1);
    }
    w.state->Reset();
    w.sceneStart->Reset();
    w.readDb.Clear();
    ScriptEngineContext c;
    c.state = w.state.get();
    c.sceneStart = w.sceneStart.get();
    c.system = &w.system;
    c.readDb = &w.readDb;
    c.files = &w.files;
    c.random = &w.random;
    c.host = &w.host;
    ScriptEngine engine(c);
    // Must be set before any Run, or a script that jumps to itself would hang the target.
    engine.SetStepBudget(5000);
    try {
        engine.LoadSceneTable();
    } catch (const EGameErr&) {
        return 0;
    }
    engine.SetReplay((flags & 2) != 0);
    engine.SetStateOnly((flags & 4) != 0);
    for (const char* scene : {"s", "t"}) {
        // A fuzzed table may lack these names, so a refused jump is fine as long as the state is
        // still valid. The call stands outside any try, so even an EGameErr from it ends the
        // process.
        if (!engine.JumpToScene(scene)) {
            CheckState(*w.state);
            continue;
        }
        // Run returning true ends the scene; false means it stopped on the way and may go on.
        // Sixteen rounds bound scripts that keep stopping.
        for (int run = 0; run < 16; ++run) {
            try {
                if (engine.Run()) {
                    break;
                }
            } catch (const EGameErr&) {
                break;
            }
            // The quiet host never answers a wait, so the flag is cleared here to let the next Run
            // continue.
            w.state->stopFlag = 0;
        }
        CheckState(*w.state);
    }
    // Resumes from whatever the scenes left behind, including a run cut short by an error, so this
    // path meets unusual but valid states.
    try {
        engine.ResumeAfterLoad();
    } catch (const EGameErr&) {
    }
    CheckState(*w.state);
    return 0;
}
