#pragma once

// `ScriptEngine`: the scenario engine. It reads the scene table, keeps one
// compiled script resident in fixed buffers, starts scenes, runs the stack
// machine over the loaded code and pumps message text to the screen.
//
// Files (little-endian throughout; docs/SCRIPT_LANGUAGE.md shows how the
// tools write them):
//   "Scene.tbl": magic "DHVT", record-area length, scene count, then the
//   code, call-table, string-data and string-count capacities (each raised
//   to at least 16), then the scene records: u16 record length, u32 script,
//   u32 unread, u32 entry offset (0xFFFFFFFF: none), u16 start date, start
//   time, end date, end time, the zero-terminated name.
//   "scr%05d.tvn": a header of 16 u32 words (2 the script's own number, 3
//   its version stamp, 7/8/9 code offset, size and label-block count,
//   10/11 call table offset and size, 13/14/15 string data offset, size and
//   count), label blocks (u32 block length, u16 name-field length, 4 unread
//   bytes, the name field, the code), call-table entries (u16 unread, u16
//   kind, then a u32 label-block offset or a zero-terminated text) and string
//   records (u16 record length, zero-terminated text).
//
// Every length, count and offset read from these files is checked before
// use: a bad file is refused (the table with `EGameErr`, a script with
// false) and never read outside its buffers.
//
// The machine's state lives in the current game state record so that a save
// holds it; only the wait flag and the next program counter live here. All
// collaborators come through `ScriptEngineContext`, so the engine runs in
// tests without any screen: the host may be null (no services are called)
// and so may the tracker (buffers then come from the heap).
//
// Used on the game thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/hash_table.h"
#include "engine/strings.h"

struct GameState;
struct CallFrame;
struct SystemRecord;
class ReadMessageDb;
class JnFileSystem;
class JnObjTracker;
class JnRandom;
class ScriptHost;
namespace cmdeffect {
struct CommandOutcome;
}

// Copy of a compiled script's header.
struct ScriptHeader {
    static constexpr int kWords = 16;
    static constexpr int kNumber = 2;
    static constexpr int kVersion = 3;
    static constexpr int kCodeOffset = 7;
    static constexpr int kCodeSize = 8;
    static constexpr int kLabelCount = 9;
    static constexpr int kCallOffset = 10;
    static constexpr int kCallSize = 11;
    static constexpr int kStringOffset = 13;
    static constexpr int kStringSize = 14;
    static constexpr int kStringCount = 15;

    std::array<uint32_t, kWords> words{};
};

// What the engine works on. Every pointer but `host` and `tracker` must be
// set; the engine does not own any of them.
struct ScriptEngineContext {
    GameState* state = nullptr;       // the current game state
    GameState* sceneStart = nullptr;  // the copy taken at each scene start
    SystemRecord* system = nullptr;
    ReadMessageDb* readDb = nullptr;
    JnFileSystem* files = nullptr;  // the script file system
    JnRandom* random = nullptr;     // the game's generator
    ScriptHost* host = nullptr;     // services; null calls none
    JnObjTracker* tracker = nullptr;

    // The process-wide records, the script file system and the tracker of
    // the engine globals, the game's generator and `host`.
    static ScriptEngineContext Globals(ScriptHost* host);
};

// Splits a far-call target "scrNNNNN::label": the part before the first
// "::", without regard to letter case, must be "scr" and 1 or more decimal
// digits worth 0 to 99999; the label is everything after "::". False (the
// outputs untouched) otherwise.
bool ParseFarTarget(std::string_view text, int32_t& script, std::string& label);

class ScriptEngine {
public:
    // Capacities of the script buffers: at least 16, at most these (a table
    // asking for more fails with "ScriptEngine: Error, Make Buffer").
    static constexpr uint32_t kMinCapacity = 16;
    static constexpr uint64_t kMaxBufferBytes = uint64_t{16} << 20;
    static constexpr uint64_t kMaxStringCount = kMaxBufferBytes / 4;
    static constexpr int kSpeakerCount = 1000;
    static constexpr uint32_t kNoEntry = 0xFFFFFFFF;
    // Longest scene name the table may hold (the game state's field).
    static constexpr size_t kMaxSceneName = 63;
    static constexpr uint32_t kSceneRecordFixed = 22;
    static constexpr uint32_t kLabelBlockFixed = 10;
    // Work one `Run` may do before it gives up: each instruction counts 1,
    // each script file read `kLoadCost` plus one per `kLoadBytesPerUnit`
    // bytes of the file, each scene start `kSceneCost`, each label block
    // `FindLabel` walks 1 and each byte `ExpandText` reads 1, so loops
    // through loads, label searches, scene jumps or messages that expand to
    // nothing are bounded in time as well.
    static constexpr int64_t kDefaultStepBudget = 10'000'000;
    static constexpr int64_t kLoadCost = 10'000;
    static constexpr int64_t kLoadBytesPerUnit = 16;
    static constexpr int64_t kSceneCost = 1'000;

    // Raises std::invalid_argument when the state records, the system record
    // or the read-message database are missing.
    explicit ScriptEngine(const ScriptEngineContext& context);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Scene table and scripts (script_engine.cpp) ----------------------------

    // Reads "Scene.tbl" and allocates the script buffers. Raises `EGameErr`
    // naming the case ("Scene.tbl: Error, Open File.", "Scene.tbl: Error,
    // Illegal Data", "Scene.tbl: Error, Make Buffer", "Scene.tbl: Error,
    // Load Scene", "ScriptEngine: Error, Make Buffer"); on failure the engine
    // keeps what it had before.
    void LoadSceneTable();
    // Starts play at the scene of that name. The scene-start copy is taken
    // first, even when the name is missing; nothing else changes unless the
    // scene, its script and its entry are sound.
    bool JumpToScene(const char* name);
    // Makes script n the loaded one; true at once when it already is. A
    // refused file leaves the loaded script as it was.
    bool LoadScript(int32_t n);
    // Version stamp of script file n, or -1 when it is missing, shorter than
    // a header or not script n. Loads nothing.
    int32_t ReadScriptVersion(int32_t n);
    // After a save was copied into the game state records: true when play
    // may continue where it stood; a recompiled script (current or on the
    // frame stack) restarts the scene from the scene-start copy.
    bool ResumeAfterLoad();
    // Code offset of the label block of that name, or -1 (also when a block
    // on the way is malformed).
    int32_t FindLabel(std::string_view name) const;
    // 0: empty; negative: string slot v & 0x7FFFFFFF; positive: string v of
    // the loaded script (above the count, or no script: `EGameErr`).
    JnStringA GetStringOperand(int32_t v) const;
    // The page into the backlog, a new backlog message when the newest line
    // holds text, then the scene part of the game state reset.
    void FlushText();
    // Frees the scene table, the script buffers and the speaker table; no
    // script stays loaded.
    void FreeBuffers();

    // Stack machine (stack_machine.cpp) --------------------------------------

    // Runs until the script waits, stops or ends; returns the end flag.
    // Faults raise `EGameErr` (`EGameEnd` passes unchanged); spending the
    // step budget in one call raises `EGameErr` between two instructions, so
    // the machine can go on from there.
    bool Run();
    // Executes one instruction.
    void Step();
    // Code words at a byte offset; `EGameErr` when they reach past the code
    // or no script is loaded.
    uint16_t FetchU16(int64_t offset) const;
    uint32_t FetchU32(int64_t offset) const;

    // Message text (text_pump.cpp) --------------------------------------------

    // The message markup expanded: value, result and string-slot references
    // replaced, escapes resolved, 4-byte characters and tabs, line feeds and
    // carriage returns removed.
    JnStringA ExpandText(const char* text) const;
    // Hands the next chunk of the pending message on, or consumes one mark.
    void PumpText();
    // The page mark: the page into the backlog and the window's page cleared.
    void ClearTextPage();

    // Stage (stage_commands.cpp) ------------------------------------------------

    // Applying the stage: the pending background, characters, speaking flags
    // and layout become current; unless replay the background's CG-seen bit;
    // unless state-only `ScriptHost::StageTransition(transition)`; the
    // pending moves settled; fade speed 100; the rain sound level; yield.
    void ApplyStage(int32_t transition);
    // Committing characters: as `ApplyStage` without the background, with
    // `ScriptHost::StageCommand` for the transition, and without the CG-seen
    // bit, fade speed or rain sound level; yield.
    void CommitCharacters();

    // Flags -------------------------------------------------------------------
    bool IsLoaded() const { return loaded_; }
    bool StateOnly() const { return stateOnly_; }
    void SetStateOnly(bool on) { stateOnly_ = on; }
    bool Replay() const { return replay_; }
    void SetReplay(bool on) { replay_ = on; }
    bool WaitFlag() const { return waitFlag_; }
    void SetWaitFlag(bool on) { waitFlag_ = on; }
    int32_t NextPC() const { return nextPC_; }
    void SetNextPC(int32_t pc) { nextPC_ = pc; }
    void SetStepBudget(int64_t steps) { stepBudget_ = steps; }
    int64_t StepBudget() const { return stepBudget_; }
    // Work counted since the last `Run` began.
    int64_t WorkDone() const { return workDone_; }

    // The loaded script and the buffers ------------------------------------
    int32_t CurrentScript() const { return currentScript_; }
    const ScriptHeader& Header() const { return header_; }
    uint32_t CodeSize() const { return HeaderWord(ScriptHeader::kCodeSize); }
    uint32_t CallTableSize() const { return HeaderWord(ScriptHeader::kCallSize); }
    uint32_t StringCount() const { return HeaderWord(ScriptHeader::kStringCount); }
    const uint8_t* Code() const { return code_.Bytes(); }
    const uint8_t* CallTable() const { return calls_.Bytes(); }
    uint32_t CodeCapacity() const { return codeCapacity_; }
    uint32_t CallTableCapacity() const { return callCapacity_; }
    uint32_t StringDataCapacity() const { return stringCapacity_; }
    uint32_t StringCountCapacity() const { return stringCountCapacity_; }
    // Scene names in the scene index.
    const JnHashTableA& SceneIndex() const { return sceneIndex_; }
    // 1000 speaker numbers per character id (all -1); null before the table.
    int32_t* SpeakerTable() { return static_cast<int32_t*>(speakers_.Data()); }

    const ScriptEngineContext& Context() const { return ctx_; }

private:
    // A zero-filled memory block, through the tracker when there is one.
    class Block {
    public:
        Block() = default;
        ~Block() { Reset(); }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        // False (nothing held) when the block cannot be had.
        bool Allocate(JnObjTracker* tracker, uint64_t bytes);
        void Reset();
        void Swap(Block& other);
        void* Data() const { return data_; }
        uint8_t* Bytes() const { return static_cast<uint8_t*>(data_); }
        uint64_t Size() const { return size_; }

    private:
        void* data_ = nullptr;
        uint64_t size_ = 0;
        JnObjTracker* tracker_ = nullptr;
    };

    uint32_t HeaderWord(int i) const { return currentScript_ < 0 ? 0 : header_.words[i]; }
    // The program counter at a label block: offset + 10 + its name-field
    // length; -1 when the block's header or name field reach past the code.
    int64_t LabelEntry(uint32_t offset) const;
    // Stores the pending message and its read flag (read in `readDb`).
    void StoreMessage(const char* text, int32_t id);
    // The typing speed of a chunk.
    int32_t ChunkSpeed(const char* chunk) const;
    // The line mark's and `NewLine`'s action.
    void TextNewLine();
    // Marks the pending message read (when it may be) and forgets its id.
    void MarkMessageRead();

    // Primitives and their helpers (stack_machine.cpp).
    void ExecPrimitive(uint16_t opcode, int32_t pc);
    void OpCall();
    void OpReturn();
    void OpJumpScene();
    void OpDebugPrint();
    // Offset of a call-table entry popped from the stack, checked to hold
    // its kind word; the kind.
    uint32_t PopCallEntry(uint16_t& kind);
    // The zero-terminated text at a call-table offset; `EGameErr` when it
    // is not terminated inside the table.
    std::string CallTableText(uint64_t at) const;
    CallFrame MakeFrame() const;

public:
    // Script commands (opcodes 0x40 to 0xBB) are members dispatched through
    // one table (script_commands.cpp); a row without a handler faults.
    using CommandHandler = void (ScriptEngine::*)();
    struct CommandTable {
        std::array<CommandHandler, 124> rows{};
    };
    static const CommandTable& Commands();

private:
    void ExecCommand(uint16_t opcode);
    // The host when services are due: null in state-only mode or without one.
    ScriptHost* Services() const { return stateOnly_ ? nullptr : ctx_.host; }
    // The end of every command: pushes the result when it has one and sets
    // the wait flag when it yields.
    void Finish(const cmdeffect::CommandOutcome& outcome);

    // Commands (text_pump.cpp).
    void CmdText();
    void CmdNewLine();
    void CmdNewPage();

    // Text, waits, flow, choices, unlocks and the calendar (script_commands.cpp).
    void CmdTextShow();
    void CmdTextHide();
    void CmdTextSpeed();
    void CmdNovelMode();
    void CmdLocate();
    void CmdRuby();
    void CmdTextSize();
    void CmdTextColor();
    void CmdWait();
    void CmdKeyWait();
    void CmdPageWait();
    void CmdGoTitle();
    void CmdGoBattle();
    void CmdSelect();
    void CmdExSelect();
    void CmdSkipDisable();
    void CmdSetStage();
    void CmdRandom();
    void CmdSetAlbum();
    void CmdShowCursor();
    void CmdHideCursor();
    void CmdShowMovie();
    void CmdShowOpening();
    void CmdShowEnding();
    void CmdBacklogClear();
    void CmdSetWeather();
    void CmdGetWeather();
    void CmdSetDate();
    void CmdGetDate();
    void CmdGetMonth();
    void CmdGetDay();
    void CmdGetWeek();
    void CmdSetTime();
    void CmdGetTime();
    void CmdGetHour();
    void CmdGetMin();
    void CmdAddDay();
    void CmdAddMin();
    void CmdDateShow();
    void CmdDateHide();
    void CmdTimeShow();
    void CmdTimeHide();
    void CmdShowPlace();
    void CmdSetAchievement();

    // Voice, music, sound effects, environment and rain (sound_commands.cpp).
    void CmdVoice();
    void CmdVoiceVol();
    void CmdVoicePos();
    void CmdBGMPlay();
    void CmdBGMStop();
    void CmdBGMPlayQ();
    void CmdBGMStopQ();
    void CmdBGMVol();
    void CmdSongPlay();
    void CmdSongStop();
    void CmdSongPlayQ();
    void CmdSongStopQ();
    void CmdSongVol();
    void CmdSEPlay();
    void CmdSEStop();
    void CmdSEVol();
    void CmdSEPos();
    void CmdEnvPlay();
    void CmdEnvStop();
    void CmdEnvPlayF();
    void CmdEnvStopF();
    void CmdEnvVol();
    void CmdEnvPos();
    void CmdRainVol();
    void CmdSetRainPower();
    void CmdGetRainPower();
    void CmdSetRainLevel();
    void CmdGetRainLevel();
    void CmdAddRainPower();
    void CmdSubRainPower();
    void CmdAddRainPowLv();
    void CmdSubRainPowLv();

    // Backgrounds, the stage, characters, speaking and the message box (stage_commands.cpp).
    void CmdSetBG();
    void CmdSetWhite();
    void CmdSetBlack();
    void CmdFade();
    void CmdFadeBG();
    void CmdWhiteOut();
    void CmdBlackOut();
    void CmdFadeSpeed();
    void CmdActionChar();
    void CmdSetShowChar();
    void CmdShowCharLK();
    void CmdShowCharUL();
    void CmdSetHideChar();
    void CmdHideCharLK();
    void CmdHideCharUL();
    void CmdSetMoveChar();
    void CmdMoveCharLK();
    void CmdMoveCharUL();
    void CmdAllMoveChar();
    void CmdAllHideChar();
    void CmdSetChangeChar();
    void CmdChangeChar();
    void CmdSetPriority();
    void CmdEffect();
    void CmdAllHideCharFade();
    void CmdSetAllHideChar();
    void CmdSpeakPos();
    void CmdSpeakPosAll();
    void CmdSpeakClear();
    void CmdSpeakOn();
    void CmdSpeakOff();
    void CmdSpeakChar();
    void CmdChangeMesBox();

    ScriptEngineContext ctx_;
    bool loaded_ = false;
    bool stateOnly_ = false;
    bool replay_ = false;
    Block sceneTable_;
    JnHashTableA sceneIndex_;
    int32_t currentScript_ = -1;
    ScriptHeader header_;
    Block code_;
    Block calls_;
    Block strings_;
    Block stringOffsets_;  // uint32 per string
    bool waitFlag_ = false;
    int32_t nextPC_ = 0;
    Block speakers_;  // int32 per character id
    uint32_t codeCapacity_ = 0;
    uint32_t callCapacity_ = 0;
    uint32_t stringCapacity_ = 0;
    uint32_t stringCountCapacity_ = 0;
    int64_t stepBudget_ = kDefaultStepBudget;
    mutable int64_t workDone_ = 0;  // also counted by the const label search and expansion
};
