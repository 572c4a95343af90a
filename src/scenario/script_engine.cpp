/*
 * Reads the scene table and the compiled scripts from the script file system, checks them and
 * copies them into buffers of fixed size. LoadSceneTable has to succeed first: it sizes the
 * buffers that LoadScript fills and builds the name index that JumpToScene searches. JumpToScene
 * finds a scene record, has its script loaded, turns the entry offset into a program counter and
 * resets the machine's part of the shared game state. ResumeAfterLoad picks between carrying on
 * and such a restart by comparing version stamps. Loading works on local data and commits at the
 * end, so a refused file leaves the resident data usable.
 */
#include "scenario/script_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "engine/file_system.h"
#include "engine/game_exceptions.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/random.h"
#include "engine/stream.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/system_record.h"

namespace {

constexpr char kSceneTableName[] = "Scene.tbl";
constexpr char kSceneOpenFile[] = "Scene.tbl: Error, Open File.";
constexpr char kSceneIllegalData[] = "Scene.tbl: Error, Illegal Data";
constexpr char kSceneMakeBuffer[] = "Scene.tbl: Error, Make Buffer";
constexpr char kSceneLoadScene[] = "Scene.tbl: Error, Load Scene";
constexpr char kEngineMakeBuffer[] = "ScriptEngine: Error, Make Buffer";
// Four magic bytes and six u32 fields: 4 + 6 * 4 = 28. The record area starts right behind them.
constexpr uint64_t kSceneTableHeader = 28;
constexpr uint64_t kHeaderBytes = ScriptHeader::kWords * 4;

// Built byte by byte, so `p` needs no alignment and the host's byte order does not matter: 0x34
// 0x12 gives 0x1234. The caller has to make sure that both bytes exist.
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Length of the zero-terminated text at `p` within `limit` bytes, or -1
// when there is no terminator there.
int64_t TerminatedLength(const uint8_t* p, uint64_t limit) {
    // For "ab" and its zero, a limit of 3 gives 2, while a limit of 2 gives -1 because the zero
    // lies outside it.
    const void* zero = limit == 0 ? nullptr : std::memchr(p, 0, limit);
    return zero ? static_cast<const uint8_t*>(zero) - p : -1;
}

// Five digits is a minimum width: 7 gives "scr00007.tvn" and 123456 gives "scr123456.tvn". The
// longest int32_t still fits the 32 bytes.
std::string ScriptFileName(int32_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "scr%05d.tvn", n);
    return name;
}

// A whole file from the file system, given back when the holder goes. A
// file that cannot be read counts as missing.
class LoadedFile {
public:
    // Without a file system the holder simply stays empty, so callers need only the Present()
    // test.
    LoadedFile(JnFileSystem* files, const char* name) : files_(files) {
        if (files_ == nullptr) {
            return;
        }
        // Turns a raised load error into "not present", which lets each caller answer in its own
        // way: EGameErr for the table, false or -1 for a script.
        try {
            stream_ = files_->LoadFile(name);
        } catch (const std::exception&) {
            stream_ = nullptr;
        }
    }
    ~LoadedFile() {
        if (stream_ != nullptr) {
            files_->FreeFile(stream_);
        }
    }
    // A copy would hand the same stream to FreeFile twice.
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;

    bool Present() const { return stream_ != nullptr; }
    const uint8_t* Data() const { return stream_ ? stream_->Data() : nullptr; }
    // A negative stream size counts as 0, since the cast to unsigned would otherwise make it huge
    // and defeat the bounds checks built on it.
    uint64_t Size() const {
        return stream_ ? static_cast<uint64_t>(std::max<int64_t>(stream_->GetSize(), 0)) : 0;
    }

private:
    JnFileSystem* files_;
    JnMemoryStream* stream_ = nullptr;
};

// Raises only: 5 becomes 16 and 4096 stays. The upper limit is applied later, by Block::Allocate
// and the string-count check.
uint32_t RaisedCapacity(uint32_t capacity) {
    return capacity < ScriptEngine::kMinCapacity ? ScriptEngine::kMinCapacity : capacity;
}

}  // namespace

// Context ---------------------------------------------------------------------

ScriptEngineContext ScriptEngineContext::Globals(ScriptHost* host) {
    ScriptEngineContext c;
    c.state = &GetGameState();
    c.sceneStart = &GetSceneStartState();
    c.system = &GetSystemRecord();
    c.readDb = &GetReadMessageDb();
    // The pointers are read at this moment and the engine keeps its own copy of the context, so a
    // later change of the engine globals does not reach an engine already built.
    c.files = GetEngineGlobals().scriptFiles;
    c.random = &GameRandom();
    c.host = host;
    c.tracker = GetEngineGlobals().tracker;
    return c;
}

// Blocks ------------------------------------------------------------------------

bool ScriptEngine::Block::Allocate(JnObjTracker* tracker, uint64_t bytes) {
    // The old block goes first, so even a refused request leaves this one empty.
    Reset();
    // This is where the 16 MiB limit on table and script buffers is enforced. Zero bytes are
    // refused too, so a held block always has a non-null pointer.
    if (bytes == 0 || bytes > kMaxBufferBytes) {
        return false;
    }
    void* data = nullptr;
    if (tracker != nullptr) {
        data = tracker->Alloc(static_cast<int64_t>(bytes));
    } else {
        data = new (std::nothrow) uint8_t[bytes]();
    }
    if (data == nullptr) {
        return false;
    }
    data_ = data;
    size_ = bytes;
    // Remembered because Reset must give the memory back the way it came: tracker memory to the
    // tracker, heap memory to delete[]. The tracker therefore has to outlive the block.
    tracker_ = tracker;
    return true;
}

void ScriptEngine::Block::Reset() {
    if (data_ == nullptr) {
        return;
    }
    if (tracker_ != nullptr) {
        tracker_->Free(data_);
    } else {
        delete[] static_cast<uint8_t*>(data_);
    }
    data_ = nullptr;
    size_ = 0;
    tracker_ = nullptr;
}

// The tracker travels with its memory, so blocks from different sources can be exchanged and each
// is still freed correctly.
void ScriptEngine::Block::Swap(Block& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(tracker_, other.tracker_);
}

// Engine --------------------------------------------------------------------

ScriptEngine::ScriptEngine(const ScriptEngineContext& context) : ctx_(context) {
    // `files` is not tested here; when it is null every file counts as missing, so LoadSceneTable
    // raises its open error and scripts are refused.
    if (ctx_.state == nullptr || ctx_.sceneStart == nullptr || ctx_.system == nullptr ||
        ctx_.readDb == nullptr) {
        throw std::invalid_argument("ScriptEngine: missing collaborator");
    }
}

ScriptEngine::~ScriptEngine() {
    FreeBuffers();
}

// Also forgets the script number, which makes the header accessors answer 0 and keeps LoadScript
// from taking its "already loaded" shortcut. The capacities keep their old values, but `loaded_`
// bars loading until a new table is in.
void ScriptEngine::FreeBuffers() {
    sceneTable_.Reset();
    code_.Reset();
    calls_.Reset();
    strings_.Reset();
    stringOffsets_.Reset();
    speakers_.Reset();
    sceneIndex_.Clear();
    loaded_ = false;
    currentScript_ = -1;
    header_ = ScriptHeader{};
}

// Everything is built in local blocks and a local index, which free themselves if an error is
// raised. The engine's members are touched only after the last check.
void ScriptEngine::LoadSceneTable() {
    LoadedFile file(ctx_.files, kSceneTableName);
    if (!file.Present()) {
        throw EGameErr(kSceneOpenFile);
    }
    const uint8_t* data = file.Data();
    const uint64_t size = file.Size();
    // The size test comes first so that the magic and the six fields below are read inside the
    // file.
    if (size < kSceneTableHeader || std::memcmp(data, "DHVT", 4) != 0) {
        throw EGameErr(kSceneIllegalData);
    }
    const uint64_t areaLength = ReadU32(data + 4);
    const uint32_t sceneCount = ReadU32(data + 8);
    const uint32_t codeCapacity = RaisedCapacity(ReadU32(data + 12));
    const uint32_t callCapacity = RaisedCapacity(ReadU32(data + 16));
    const uint32_t stringCapacity = RaisedCapacity(ReadU32(data + 20));
    const uint32_t stringCountCapacity = RaisedCapacity(ReadU32(data + 24));

    // The record area: an empty one still gets a block of its own, so that
    // a loaded engine always holds a table.
    Block table;
    if (!table.Allocate(ctx_.tracker, std::max<uint64_t>(areaLength, 1))) {
        throw EGameErr(kSceneMakeBuffer);
    }
    // The subtraction cannot wrap, as the size was found to be at least 28. An area above the
    // buffer limit has already failed as "Make Buffer", so this case means a file shorter than it
    // claims.
    if (size - kSceneTableHeader < areaLength) {
        throw EGameErr(kSceneLoadScene);
    }
    if (areaLength > 0) {
        std::memcpy(table.Bytes(), data + kSceneTableHeader, areaLength);
    }

    JnHashTableA index;
    try {
        index.ReserveSlots();
    } catch (const std::exception&) {
        throw EGameErr(kEngineMakeBuffer);
    }
    const uint8_t* area = table.Bytes();
    uint64_t at = 0;
    for (uint32_t i = 0; i < sceneCount; ++i) {
        // The fixed part, the name and its zero lie inside the record and
        // the record area; the name fits the game state's scene name.
        if (at + kSceneRecordFixed > areaLength) {
            throw EGameErr(kSceneIllegalData);
        }
        // With a record length of 28 the name may use 28 - 22 = 6 bytes, so 5 characters and the
        // zero. A length of 22 or less leaves no room for the zero and is refused, which also
        // means `at` moves forward on every pass.
        const uint64_t recordLength = ReadU16(area + at);
        const uint64_t recordEnd = std::min(at + recordLength, areaLength);
        const uint64_t nameStart = at + kSceneRecordFixed;
        const uint64_t nameLimit = recordEnd > nameStart ? recordEnd - nameStart : 0;
        const int64_t nameLength = TerminatedLength(area + at + kSceneRecordFixed, nameLimit);
        if (nameLength < 0 || static_cast<uint64_t>(nameLength) > kMaxSceneName) {
            throw EGameErr(kSceneIllegalData);
        }
        const std::string_view name(reinterpret_cast<const char*>(area + at + kSceneRecordFixed),
                                    static_cast<size_t>(nameLength));
        // A full index would lose scenes.
        if (index.Add(name, static_cast<int32_t>(at)) < 0) {
            throw EGameErr(kSceneIllegalData);
        }
        at += recordLength;
    }

    Block code;
    Block calls;
    Block strings;
    Block offsets;
    Block speakers;
    // The count is tested before it is multiplied by 4, the size of one offset. Speaker entries
    // are 4 bytes as well, for 1000 ids.
    if (!code.Allocate(ctx_.tracker, codeCapacity) || !calls.Allocate(ctx_.tracker, callCapacity) ||
        !strings.Allocate(ctx_.tracker, stringCapacity) ||
        uint64_t{stringCountCapacity} > kMaxStringCount ||
        !offsets.Allocate(ctx_.tracker, uint64_t{stringCountCapacity} * 4) ||
        !speakers.Allocate(ctx_.tracker, uint64_t{kSpeakerCount} * 4)) {
        throw EGameErr(kEngineMakeBuffer);
    }
    // Blocks start zero-filled, but 0 could be a real number here, so unset entries are marked -1.
    auto* speakerTable = static_cast<int32_t*>(speakers.Data());
    for (int i = 0; i < kSpeakerCount; ++i) {
        speakerTable[i] = -1;
    }

    // Everything read: replace what the engine held.
    FreeBuffers();
    // FreeBuffers has emptied the members, so after these swaps the locals hold nothing to free.
    sceneTable_.Swap(table);
    code_.Swap(code);
    calls_.Swap(calls);
    strings_.Swap(strings);
    stringOffsets_.Swap(offsets);
    speakers_.Swap(speakers);
    std::swap(sceneIndex_, index);
    codeCapacity_ = codeCapacity;
    callCapacity_ = callCapacity;
    stringCapacity_ = stringCapacity;
    stringCountCapacity_ = stringCountCapacity;
    loaded_ = true;
}

bool ScriptEngine::LoadScript(int32_t n) {
    if (n < 0) {
        return false;  // -1 stands for "none loaded" and names no file
    }
    if (n == currentScript_) {
        return true;
    }
    if (!loaded_) {
        return false;
    }
    // Charged before the file is opened, so a script that retries a missing file still uses up its
    // step budget. A file of 160,000 bytes costs 10,000 + 160,000 / 16 = 20,000 in all.
    workDone_ += kLoadCost;
    LoadedFile file(ctx_.files, ScriptFileName(n).c_str());
    workDone_ += static_cast<int64_t>(file.Size() / kLoadBytesPerUnit);
    if (!file.Present() || file.Size() < kHeaderBytes) {
        return false;
    }
    const uint8_t* data = file.Data();
    const uint64_t size = file.Size();
    ScriptHeader header;
    for (int i = 0; i < ScriptHeader::kWords; ++i) {
        header.words[i] = ReadU32(data + 4 * i);
    }
    // A script that is not the one named never records reads.
    if (header.words[ScriptHeader::kNumber] != static_cast<uint32_t>(n)) {
        return false;
    }
    ctx_.readDb->SetScriptVersion(header.words[ScriptHeader::kNumber],
                                  header.words[ScriptHeader::kVersion]);

    // Widened to 64 bits so that offset plus size cannot wrap: 0xFFFFFFFF + 16 stays above any
    // file size instead of becoming 15.
    const uint64_t codeOffset = header.words[ScriptHeader::kCodeOffset];
    const uint64_t codeSize = header.words[ScriptHeader::kCodeSize];
    const uint64_t callOffset = header.words[ScriptHeader::kCallOffset];
    const uint64_t callSize = header.words[ScriptHeader::kCallSize];
    const uint64_t stringOffset = header.words[ScriptHeader::kStringOffset];
    const uint64_t stringSize = header.words[ScriptHeader::kStringSize];
    const uint64_t stringCount = header.words[ScriptHeader::kStringCount];
    if (codeSize > codeCapacity_ || callSize > callCapacity_ || stringSize > stringCapacity_ ||
        stringCount > stringCountCapacity_) {
        return false;
    }
    // Every area lies inside the file.
    if (codeOffset + codeSize > size || (callSize != 0 && callOffset + callSize > size) ||
        (stringSize != 0 && stringOffset + stringSize > size)) {
        return false;
    }
    // The string records: each one's length field, text and terminator lie
    // inside the string data. Checked in full before anything is copied.
    const uint8_t* stringData = data + stringOffset;
    // Used twice: with null it only checks, with a table it also stores where each text begins.
    // Records of 5 and 4 bytes give offsets 2 and 7, each just past its length field.
    auto walkStrings = [&](uint32_t* offsets) {
        uint64_t at = 0;
        for (uint64_t i = 0; i < stringCount; ++i) {
            if (stringSize == 0 || at + 2 > stringSize) {
                return false;
            }
            const uint64_t recordLength = ReadU16(stringData + at);
            // Three bytes are the least a record can have: the length field and a terminator. The
            // test also keeps `recordLength - 2` from wrapping.
            if (recordLength < 3 || at + recordLength > stringSize ||
                TerminatedLength(stringData + at + 2, recordLength - 2) < 0) {
                return false;
            }
            if (offsets != nullptr) {
                offsets[i] = static_cast<uint32_t>(at + 2);
            }
            at += recordLength;
        }
        return true;
    };
    if (!walkStrings(nullptr)) {
        return false;
    }

    // Sound: commit.
    header_ = header;
    if (codeSize > 0) {
        std::memcpy(code_.Bytes(), data + codeOffset, codeSize);
    }
    if (callSize > 0) {
        std::memcpy(calls_.Bytes(), data + callOffset, callSize);
    }
    if (stringSize > 0) {
        std::memcpy(strings_.Bytes(), stringData, stringSize);
    }
    // Walks the same bytes that passed above, so it cannot fail. The count was held to the
    // capacity, so the offsets fit their block.
    walkStrings(static_cast<uint32_t*>(stringOffsets_.Data()));
    currentScript_ = n;
    return true;
}

int32_t ScriptEngine::ReadScriptVersion(int32_t n) {
    if (n < 0) {
        return -1;
    }
    LoadedFile file(ctx_.files, ScriptFileName(n).c_str());
    if (!file.Present() || file.Size() < kHeaderBytes ||
        ReadU32(file.Data() + 4 * ScriptHeader::kNumber) != static_cast<uint32_t>(n)) {
        return -1;
    }
    return static_cast<int32_t>(ReadU32(file.Data() + 4 * ScriptHeader::kVersion));
}

// For a block at 100 with a name field of 8 bytes the entry is 100 + 10 + 8 = 118. An entry equal
// to the code size still passes, as only the block's header and name are checked here.
int64_t ScriptEngine::LabelEntry(uint32_t offset) const {
    const uint64_t codeSize = CodeSize();
    if (currentScript_ < 0 || uint64_t{offset} + kLabelBlockFixed > codeSize) {
        return -1;
    }
    const uint64_t fieldLength = ReadU16(code_.Bytes() + offset + 4);
    const uint64_t entry = uint64_t{offset} + kLabelBlockFixed + fieldLength;
    return entry > codeSize ? -1 : static_cast<int64_t>(entry);
}

// Walks the blocks from the start of the code and takes the first exact match, letter case
// included. The result is the block's start; LabelEntry turns such an offset into a program
// counter.
int32_t ScriptEngine::FindLabel(std::string_view name) const {
    if (currentScript_ < 0) {
        return -1;
    }
    const uint8_t* code = code_.Bytes();
    const uint64_t codeSize = CodeSize();
    const uint32_t labelCount = header_.words[ScriptHeader::kLabelCount];
    uint64_t at = 0;
    for (uint32_t i = 0; i < labelCount; ++i) {
        ++workDone_;
        if (at + kLabelBlockFixed > codeSize) {
            return -1;
        }
        const uint64_t blockLength = ReadU32(code + at);
        const uint64_t fieldLength = ReadU16(code + at + 4);
        // The block must at least cover its own header and name field. That also moves the walk on
        // by 10 bytes or more each time.
        if (at + kLabelBlockFixed + fieldLength > codeSize ||
            blockLength < kLabelBlockFixed + fieldLength) {
            return -1;
        }
        const int64_t nameLength = TerminatedLength(code + at + kLabelBlockFixed, fieldLength);
        if (nameLength < 0) {
            return -1;
        }
        // Lengths are compared first, so memcmp stays inside the name field and a mere prefix does
        // not match.
        if (static_cast<size_t>(nameLength) == name.size() &&
            std::memcmp(code + at + kLabelBlockFixed, name.data(), name.size()) == 0) {
            return static_cast<int32_t>(at);
        }
        at += blockLength;
    }
    return -1;
}

JnStringA ScriptEngine::GetStringOperand(int32_t v) const {
    if (v == 0) {
        return JnStringA();
    }
    if (v < 0) {
        // Masking the sign bit leaves the slot number: 0x80000003 means slot 3, and 0x80000000
        // means slot 0, which a plain 0 could not express.
        return JnStringA(ctx_.state->GetStringSlot(static_cast<int32_t>(v & 0x7FFFFFFF)));
    }
    if (currentScript_ < 0 || static_cast<uint32_t>(v) > StringCount()) {
        throw EGameErr("ScriptEngine: string operand above the string count");
    }
    // Script strings count from 1, so operand 1 uses the first offset. LoadScript has checked that
    // each text ends inside the string data.
    const uint32_t offset = static_cast<const uint32_t*>(stringOffsets_.Data())[v - 1];
    return JnStringA(reinterpret_cast<const char*>(strings_.Bytes() + offset));
}

void ScriptEngine::FlushText() {
    GameState& s = *ctx_.state;
    s.FlushPage();
    // Tested after FlushPage because that call can put text on the newest line. The range test
    // comes before the indexing, so an index outside the backlog adds no message.
    if (s.backlogNewest >= 0 && s.backlogNewest < GameState::kBacklogLines &&
        s.backlogLines[s.backlogNewest][0] != 0) {
        s.BacklogNewLine();
        s.BacklogNewMessage();
    }
    s.ResetScene();
}

bool ScriptEngine::JumpToScene(const char* name) {
    if (!loaded_) {
        return false;
    }
    GameState& s = *ctx_.state;
    workDone_ += kSceneCost;
    *ctx_.sceneStart = s;
    // The name may live in a buffer that loading a script overwrites.
    const std::string sceneName = name ? name : "";
    const int32_t slot = sceneIndex_.Find(sceneName);
    if (slot < 0) {
        return false;
    }
    // The index stores the record's byte offset. LoadSceneTable made sure that the 22 fixed bytes
    // read below lie inside the area.
    const uint8_t* record = sceneTable_.Bytes() + sceneIndex_.ValueAt(slot);
    const uint32_t script = ReadU32(record + 2);
    const uint32_t entry = ReadU32(record + 10);
    const uint16_t startDate = ReadU16(record + 14);
    const uint16_t startTime = ReadU16(record + 16);
    const uint16_t endDate = ReadU16(record + 18);
    const uint16_t endTime = ReadU16(record + 20);
    // The range test keeps the cast from giving a negative number. The load must come before
    // LabelEntry, which reads the resident code.
    if (script > 0x7FFFFFFF || !LoadScript(static_cast<int32_t>(script))) {
        return false;
    }
    int64_t pc = -1;
    if (entry != kNoEntry) {
        pc = LabelEntry(entry);
        if (pc < 0) {
            return false;
        }
    }

    // Runs once nothing can fail any more, and before the fields below are set, because it ends by
    // resetting the scene part of the state.
    FlushText();
    s.SetSceneName(sceneName.c_str());  // the table holds no longer names
    s.scriptNumber = currentScript_;
    s.versionStamp = static_cast<int32_t>(header_.words[ScriptHeader::kVersion]);
    s.programCounter = static_cast<int32_t>(pc);
    s.endFlag = 0;
    s.stopFlag = 0;
    // A start date of 0 leaves both the date and the time as they are, even if the record has a
    // start time. An end date of 0, in contrast, clears the old end.
    if (startDate != 0) {
        s.SetDate(startDate);
        s.SetTime(startTime);
    }
    if (endDate != 0) {
        s.SetEndDate(endDate);
        s.SetEndTime(endTime);
    } else {
        s.endMonth = 0;
        s.endDay = 0;
        s.endHour = 0;
        s.endMinute = 0;
    }
    // Values and call frames left by the previous scene must not be seen by the new one.
    std::memset(s.valueStack, 0, sizeof s.valueStack);
    s.stackBase = 0;
    s.stackTop = 0;
    s.ClearFrames();
    s.resultReg = 0;
    s.secondReg = 0;
    s.waitKind = 0;
    return true;
}

bool ScriptEngine::ResumeAfterLoad() {
    GameState& s = *ctx_.state;
    // A missing script file reports -1 and so normally differs from the saved stamp, which leads
    // to the restart below.
    bool current = ReadScriptVersion(s.scriptNumber) == s.versionStamp;
    // The count comes from the save, so it is clamped before it bounds the walk over the fixed
    // frame array.
    const int32_t frames = std::clamp<int32_t>(s.frameCount, 0, GameState::kMaxFrames);
    for (int32_t i = 0; current && i < frames; ++i) {
        current = ReadScriptVersion(s.frames[i].scriptNumber) == s.frames[i].versionStamp;
    }
    if (current) {
        if (!loaded_ || s.endFlag != 0) {
            return false;
        }
        // The save may name a script other than the resident one, so it is loaded here; the saved
        // program counter stays untouched.
        return LoadScript(s.scriptNumber);
    }
    // Taken before the scene-start copy replaces the record holding it.
    char name[GameState::kSceneNameBytes];
    std::memcpy(name, s.sceneName, sizeof name);
    // The copied bytes may lack a terminator, so the last one is forced to zero.
    name[sizeof name - 1] = 0;
    // The whole state goes back to the scene's start, and JumpToScene then sets up the scene by
    // name with the script as it is now. Its result is also the answer to the caller.
    s = *ctx_.sceneStart;
    return JumpToScene(name);
}
