/*
 * Checks the two kinds of save file, system data and numbered game slots, by building the expected
 * bytes independently and comparing them with what the save code writes, reads or refuses. Helpers
 * fill records from a seed, pack them into payloads and range-code them, so a test can also forge
 * files with exactly one thing wrong. The tests share the global records, the tracker and a
 * private data folder, which the fixture sets up and resets around each test. The last tests fork
 * a child process and kill it in mid-save to see what remains on disk.
 */
#include "scenario/save_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/range_coder.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/system_record.h"
#include "support/byte_helpers.h"
#include "support/record_diff.h"
#include "support/save_failure_hook.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

namespace {

using testsupport::SameRecordBytes;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

// ---- Fixtures ---------------------------------------------------------------

// A valid game state with something in most parts, different per `seed`.
std::unique_ptr<GameState> MakeState(int seed) {
    auto s = std::make_unique<GameState>();
    s->Reset();
    // The factor of 1000 keeps seeds apart: seed 6 gives 6000, 6001 and so on, while seed 56
    // starts at 56000. A value that lands in the wrong state therefore shows up in a comparison.
    for (int i = 0; i < GameState::kGameValues; ++i) {
        s->gameValues[i] = seed * 1000 + i;
    }
    // The seed also picks which flag byte is set, and the modulo keeps the index inside the array
    // for larger seeds.
    s->gameFlags[seed % GameState::kGameFlagBytes] = 0x5A;
    // snprintf leaves a terminator within the array. That matters here because a state whose scene
    // name has no terminator is refused on loading.
    std::snprintf(s->sceneName, sizeof s->sceneName, "scene %d", seed);
    std::snprintf(s->stringSlots[3], sizeof s->stringSlots[3], "slot text %d", seed);
    // The stack and frame counts must stay within the limits the loader checks, or files made from
    // this state would be refused. The loop below fills entries 0 to 11, so both the part under
    // the base and the part above it hold data.
    s->stackBase = 2;
    s->stackTop = 12;
    for (int i = 0; i < s->stackTop; ++i) {
        s->valueStack[i] = seed + i * 7;
    }
    s->frameCount = 2;
    s->frames[0] = {seed, 3, 100, 0, 2, 1, 2};
    s->frames[1] = {seed + 1, 4, 200, 2, 2, 3, 4};
    s->scriptNumber = 40 + seed;
    s->programCounter = 0x1234 + seed;
    s->stageNumber = seed;
    for (int i = 0; i < 40; ++i) {
        std::snprintf(s->backlogLines[i], sizeof s->backlogLines[i], "backlog %d line %d", seed, i);
    }
    s->backlogNewest = 39;
    std::snprintf(s->choiceTexts[1], sizeof s->choiceTexts[1], "choice %d", seed);
    return s;
}

// Clears first, so that fields not set here are the same for every seed and two records filled
// from one seed compare equal. The values are negative to cover the sign bits: seed 3 gives -30,
// -31, -32 and onwards.
void FillSystem(SystemRecord& r, int seed) {
    r.Clear();
    r.systemFlags[1] = static_cast<uint8_t>(0x80 | seed);
    for (int i = 0; i < SystemRecord::kValueCount; ++i) {
        r.systemValues[i] = -seed * 10 - i;
    }
    r.cgSeen[7] = 0x11;
    r.achievements[0] = 0x3C;
    // Each byte of this number is different, so a swapped or shortened 64-bit field cannot compare
    // equal by chance. A small seed changes just the lowest byte, for example 08 to 0B for seed 3.
    r.playTimeMs = 0x0102030405060708ull + static_cast<uint64_t>(seed);
}

void FillDb(ReadMessageDb& db, int seed) {
    db.Clear();
    db.SetScriptVersion(5, 100);
    db.SetScriptVersion(9 + static_cast<uint32_t>(seed), 200);
    for (uint32_t line : {1u, 2u, 3u, 9u, 20u}) {
        db.MarkRead(5 * ReadMessageDb::kLinesPerScript + line);
    }
    db.MarkRead((9 + static_cast<uint32_t>(seed)) * ReadMessageDb::kLinesPerScript + 7);
}

// A blob image of a database, for comparisons.
Bytes DbImage(const ReadMessageDb& db) {
    // Takes the used bytes alone, so whatever lies behind them in the storage does not affect a
    // comparison.
    return Bytes(db.Data(), db.Data() + db.UsedBytes());
}

// Builds the 8 bytes that start both kinds of file: four magic letters, the version with its low
// byte first, and two zero bytes. Tests pass another version to get a file that differs in nothing
// else.
Bytes Header(uint16_t version = savefiles::kVersion) {
    Bytes h = {
        'D', 'S', 'K', 'T', static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
        0,   0};
    return h;
}

using testsupport::Append32;
using testsupport::Read32;

// `payload` range-coded by a fresh encoder.
Bytes Encode(const Bytes& payload) {
    JnRangeEncode enc;
    // EXPECT is used here rather than ASSERT because a fatal gtest assertion can only stand in a
    // function returning void. After a failure the helper carries on and the caller's comparison
    // fails too.
    EXPECT_TRUE(enc.Init());
    // Leaves room for a stream that comes out longer than its input, and for the coder's own bytes
    // when the payload is tiny. The buffer is cut to the real length after encoding.
    Bytes out(payload.size() * 2 + 64);
    EXPECT_TRUE(enc.Encode(payload.data(), out.data(), static_cast<int32_t>(payload.size()),
                           static_cast<int32_t>(out.size())));
    out.resize(static_cast<size_t>(enc.ResultLength()));
    return out;
}

// The whole stream of `coded` decoded by a fresh decoder (up to `limit`).
Bytes Decode(const uint8_t* coded, size_t length, int32_t limit) {
    JnRangeDecode dec;
    EXPECT_TRUE(dec.Init());
    // The limit is the size of the output buffer, not the expected length. Callers pass more than
    // they expect, so a stream that is too long is not quietly cut to the right size; ResultCount
    // tells how much was really decoded.
    Bytes out(static_cast<size_t>(limit));
    EXPECT_TRUE(dec.Decode(coded, out.data(), static_cast<int32_t>(length), limit));
    out.resize(static_cast<size_t>(dec.ResultCount()));
    return out;
}

Bytes SystemPayload(const SystemRecord& r, const ReadMessageDb& db) {
    // The record goes into the file as its raw memory image. The 112 is written out instead of
    // taken from the type, so the expected file layout does not follow a change to the struct.
    Bytes p(reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r) + 112);
    const Bytes blob = DbImage(db);
    p.insert(p.end(), blob.begin(), blob.end());
    return p;
}

// The length field `n` is passed separately from the payload, so a test can make the two disagree.
// It sits uncoded between the header and the coded stream, at bytes 8 to 11.
Bytes SystemFile(const Bytes& payload, uint32_t n, uint16_t version = savefiles::kVersion) {
    Bytes f = Header(version);
    Append32(f, n);
    const Bytes coded = Encode(payload);
    f.insert(f.end(), coded.begin(), coded.end());
    return f;
}

// Builds the fixed-size payload of a slot: the current state, the scene-start state, the thumbnail
// byte count and the thumbnail area. `count` is independent of the thumbnail's real size, which
// lets a test claim 116737 bytes while supplying 300.
Bytes SlotPayload(const GameState& current, const GameState& sceneStart, uint32_t count,
                  const Bytes& thumbnail) {
    // Starting from zeros fixes the unused tail of the thumbnail area, which the comparison with a
    // written file depends on.
    Bytes p(static_cast<size_t>(savefiles::kSlotPayloadBytes), 0);
    std::memcpy(p.data(), &current, sizeof current);
    std::memcpy(p.data() + savefiles::kSlotSceneStartOffset, &sceneStart, sizeof sceneStart);
    std::memcpy(p.data() + savefiles::kSlotCountOffset, &count, 4);
    // The copy is clipped to the thumbnail area, as anything longer would run past the end of the
    // payload.
    std::memcpy(p.data() + savefiles::kSlotThumbnailOffset, thumbnail.data(),
                std::min<size_t>(thumbnail.size(), savefiles::kThumbnailBytes));
    return p;
}

// Unlike system data, a slot file has no length field. The coded stream follows the header
// directly, because the payload length does not vary.
Bytes SlotFile(const Bytes& payload, uint16_t version = savefiles::kVersion) {
    Bytes f = Header(version);
    const Bytes coded = Encode(payload);
    f.insert(f.end(), coded.begin(), coded.end());
    return f;
}

// Fills a block with noise that depends on the size and seed alone, so a failure can be repeated.
// The arithmetic is unsigned and wraps by definition; each output byte comes from bits 16 to 23 of
// the running value.
Bytes Thumbnail(size_t size, uint32_t seed) {
    Bytes t(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : t) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return t;
}

Bytes FileBytes(const std::filesystem::path& path) {
    const std::string s = TempDir::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// An ASSERT that fails in here leaves this helper only, not the calling test, which then goes on
// with its own checks.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    // A test may plant a file before anything has been saved, when the game folder may not exist
    // yet.
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Empty content still produces a file of zero bytes, since opening with "wb" creates or
    // truncates it. The "empty file" cases need that, because a missing file is a different
    // situation.
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// Every test runs in its own user data folder, with a tracker for the
// thumbnail blocks and the global records at known values.
class SaveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Reading a thumbnail takes its block from this global tracker, so it has to be in place
        // before a test asks for one.
        GetEngineGlobals().tracker = &tracker_;
        ResetGlobals();
    }
    void TearDown() override {
        ResetGlobals();  // other suites expect the start values
        GetEngineGlobals().tracker = nullptr;
        // Blocks handed out by a read belong to the caller. Counting them here also catches calls
        // that take no thumbnail, or fail, and yet leave a block behind.
        EXPECT_EQ(tracker_.Count(), 0u) << "a thumbnail block was not freed";
    }

    static void ResetGlobals() {
        GetSystemRecord().Clear();
        GetReadMessageDb().Clear();
        GetGameState().Reset();
        GetSceneStartState().Reset();
    }

    // Global records set to the values of `seed`.
    void SetGlobals(int seed) {
        GetGameState() = *MakeState(seed);
        // The scene-start state gets a different seed, so a save or load that swaps the two
        // states, or uses one for both, does not pass.
        GetSceneStartState() = *MakeState(seed + 50);
        FillSystem(GetSystemRecord(), seed);
        FillDb(GetReadMessageDb(), seed);
    }

    testsupport::ScopedUserDataFolder folder_;
    JnObjTracker tracker_;
};

// ---- System data ------------------------------------------------------------

TEST_F(SaveFiles, FreshInstallationWritesPayloadLength120) {
    ASSERT_TRUE(SaveSystemData());
    const Bytes file = FileBytes(folder_ / "DaskJaTrial.sav");
    // Eight header bytes, four length bytes and at least one coded byte. The check must stop the
    // test here, since the lines below index into the file.
    ASSERT_GE(file.size(), 13u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), Header());
    // With nothing recorded, the payload is the 112-byte record plus the 8 bytes an empty message
    // database still uses.
    EXPECT_EQ(Read32(file.data() + 8), 120u);
    const Bytes payload = Decode(file.data() + 12, file.size() - 12, 200);
    ASSERT_EQ(payload.size(), 120u);
    EXPECT_EQ(payload, SystemPayload(GetSystemRecord(), GetReadMessageDb()));
    EXPECT_EQ(savefiles::SystemDataPath(), (folder_ / "DaskJaTrial.sav").string());
}

TEST_F(SaveFiles, SystemImageIsTheRecordAndTheUsedBlob) {
    SetGlobals(3);
    Bytes image;
    ASSERT_TRUE(BuildSystemImage(image));
    const uint32_t n = 112 + GetReadMessageDb().UsedBytes();
    EXPECT_EQ(Read32(image.data() + 8), n);
    EXPECT_EQ(Decode(image.data() + 12, image.size() - 12, 70000),
              SystemPayload(GetSystemRecord(), GetReadMessageDb()));
    // The coded part is what a fresh encoder makes of the payload.
    EXPECT_EQ(Bytes(image.begin() + 12, image.end()),
              Encode(SystemPayload(GetSystemRecord(), GetReadMessageDb())));
    ASSERT_TRUE(SaveSystemData());
    EXPECT_EQ(FileBytes(folder_ / "DaskJaTrial.sav"), image);
}

TEST_F(SaveFiles, SystemDataRoundTrip) {
    SetGlobals(4);
    SystemRecord record = GetSystemRecord();
    const Bytes blob = DbImage(GetReadMessageDb());
    ASSERT_TRUE(SaveSystemData());

    GetSystemRecord().Clear();
    GetReadMessageDb().Clear();
    ASSERT_TRUE(LoadSystemData());
    EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), GetSystemRecord(), record));
    EXPECT_EQ(DbImage(GetReadMessageDb()), blob);
    EXPECT_TRUE(GetReadMessageDb().IsRead(5 * ReadMessageDb::kLinesPerScript + 2));
    EXPECT_FALSE(GetReadMessageDb().IsRead(5 * ReadMessageDb::kLinesPerScript + 4));
    EXPECT_TRUE(GetReadMessageDb().IsRead(13 * ReadMessageDb::kLinesPerScript + 7));
}

TEST_F(SaveFiles, SystemDataOfANearlyFullBlob) {
    // Many blocks with scattered lines bring the blob close to its limit; the
    // image still fits and reads back.
    ReadMessageDb& db = GetReadMessageDb();
    // Each script adds its 300 odd-numbered lines below 600. The loop ends once 12 bytes or fewer
    // remain below the capacity.
    for (uint32_t script = 1; db.UsedBytes() + 12 < ReadMessageDb::kCapacity; ++script) {
        db.SetScriptVersion(script, script * 3);
        for (uint32_t line = 1; line < 600; line += 2) {
            db.MarkRead(script * ReadMessageDb::kLinesPerScript + line);
        }
    }
    // Makes sure the loop really came close to the limit; otherwise the round trip below would
    // pass without testing a large blob.
    ASSERT_GT(db.UsedBytes(), 65000u);
    const Bytes blob = DbImage(db);
    ASSERT_TRUE(SaveSystemData());
    db.Clear();
    ASSERT_TRUE(LoadSystemData());
    EXPECT_EQ(DbImage(db), blob);
}

// Having no file is reported as a failure, but it must not clear what is in memory.
TEST_F(SaveFiles, MissingSystemFileLeavesTheRecords) {
    SetGlobals(5);
    const SystemRecord record = GetSystemRecord();
    const Bytes blob = DbImage(GetReadMessageDb());
    EXPECT_FALSE(LoadSystemData());
    EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), GetSystemRecord(), record));
    EXPECT_EQ(DbImage(GetReadMessageDb()), blob);
}

TEST_F(SaveFiles, DamagedSystemFilesAreRefusedAndChangeNothing) {
    SystemRecord other;
    FillSystem(other, 9);
    ReadMessageDb otherDb;
    FillDb(otherDb, 9);
    const Bytes good = SystemPayload(other, otherDb);
    const uint32_t n = static_cast<uint32_t>(good.size());
    const Bytes goodFile = SystemFile(good, n);

    // Both lambdas take the file by value, so each case gets its own changed copy and the good
    // file stays intact for the next one.
    auto withByte = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto withN = [](Bytes b, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            b[8 + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return b;
    };
    // One byte less and one byte more than `n` announces. Both streams are validly coded, so only
    // comparing the decoded length with `n` can tell them from the good file.
    Bytes shortPayload(good.begin(), good.end() - 1);
    Bytes longPayload = good;
    longPayload.push_back(0);
    // The blob starts at payload byte 112 with its used byte count, and the block count follows at
    // 116. In both changed payloads the length still agrees with `n`, so the refusal has to come
    // from checking the blob itself.
    Bytes badUsed = good;  // the blob's used bytes no longer match its length
    badUsed[112] = static_cast<uint8_t>(badUsed[112] + 4);
    Bytes badCount = good;  // one block more than the blob holds
    badCount[116] = static_cast<uint8_t>(badCount[116] + 1);
    Bytes oversized = goodFile;
    oversized.resize(static_cast<size_t>(savefiles::kSystemImageMax) + 1, 0);
    Bytes maxSized = goodFile;  // trailing bytes within the cap are not read
    maxSized.resize(static_cast<size_t>(savefiles::kSystemImageMax), 0);

    struct Case {
        const char* name;
        Bytes file;
        bool loads;
    };
    // Apart from the first two, each case aims at one check. In "n of 119" the stream also holds
    // 119 bytes, so the lengths agree and the value is refused for being below the 120 of an empty
    // database. "n of 70000" and "n above the payload" keep the good stream and spoil the length
    // field alone.
    const std::vector<Case> cases = {
        {"good", goodFile, true},
        {"largest file", maxSized, true},
        {"wrong magic", withByte(goodFile, 3, 'X'), false},
        {"version bytes 00 02", SystemFile(good, n, 0x0200), false},
        {"n of 119", SystemFile(Bytes(good.begin(), good.begin() + 119), 119), false},
        {"n of 70000", withN(goodFile, 70000), false},
        {"n above the payload", SystemFile(good, n + 4), false},
        {"truncated stream", Bytes(goodFile.begin(), goodFile.begin() + 12 + 20), false},
        {"stream ends early", SystemFile(shortPayload, n), false},
        {"stream runs on", SystemFile(longPayload, n), false},
        {"blob used bytes wrong", SystemFile(badUsed, n), false},
        {"blob block count wrong", SystemFile(badCount, n), false},
        {"oversized file", oversized, false},
        {"empty file", Bytes(), false},
        {"header only", Header(), false},
        {"no coded bytes", Bytes(goodFile.begin(), goodFile.begin() + 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seed 2 differs from the seed 9 inside the files, so both a load that did nothing and a
        // refusal that changed something are visible.
        SetGlobals(2);
        const SystemRecord record = GetSystemRecord();
        const Bytes blob = DbImage(GetReadMessageDb());
        WriteBytes(folder_ / "DaskJaTrial.sav", c.file);
        std::string why;
        // Parsing writes to this local record but to the global database. Starting from a copy of
        // the global record lets the refused cases check that neither target was touched.
        SystemRecord parsed = record;
        EXPECT_EQ(ParseSystemImage(c.file.data(), c.file.size(), parsed, GetReadMessageDb(), &why),
                  c.loads)
            << why;
        if (c.loads) {
            EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), parsed, other));
            EXPECT_EQ(DbImage(GetReadMessageDb()), DbImage(otherDb));
            // Puts the old values back after the direct parse, so the load from disk has to bring
            // in the new ones by itself.
            SetGlobals(2);
            EXPECT_TRUE(LoadSystemData());
            EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), GetSystemRecord(), other));
            continue;
        }
        // A refusal must give a reason, and it must come before anything is stored: a record taken
        // over ahead of a bad blob would fail the comparisons below.
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), parsed, record));
        EXPECT_EQ(DbImage(GetReadMessageDb()), blob);
        EXPECT_FALSE(LoadSystemData());
        EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), GetSystemRecord(), record));
        EXPECT_EQ(DbImage(GetReadMessageDb()), blob);
    }
}

// ---- Save slots --------------------------------------------------------------

TEST_F(SaveFiles, SlotFileNames) {
    EXPECT_EQ(savefiles::SaveSlotFileName(0), "DaskJa00.sav");
    EXPECT_EQ(savefiles::SaveSlotFileName(7), "DaskJa07.sav");
    EXPECT_EQ(savefiles::SaveSlotFileName(72), "DaskJa72.sav");
    EXPECT_EQ(savefiles::SaveSlotPath(12), (folder_ / "DaskJa12.sav").string());
    // A negative slot has no path. Callers get an empty string rather than a name with a minus
    // sign.
    EXPECT_EQ(savefiles::SaveSlotPath(-1), "");
}

TEST_F(SaveFiles, SlotImageLayout) {
    SetGlobals(6);
    const Bytes thumb = Thumbnail(1000, 6);
    ASSERT_TRUE(SaveGame(3, thumb.data(), 1000));
    const Bytes file = FileBytes(folder_ / "DaskJa03.sav");
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), Header());
    const Bytes payload = Decode(file.data() + 8, file.size() - 8, 400000);
    // The two states fill the first 206696 bytes, then come 4 bytes of count and 116736 bytes of
    // thumbnail area: 206696 + 4 + 116736 = 323436. The thumbnail here has 1000 bytes, yet the
    // length is the full one.
    ASSERT_EQ(payload.size(), 323436u);
    EXPECT_EQ(payload, SlotPayload(GetGameState(), GetSceneStartState(), 1000, thumb));
    EXPECT_EQ(Read32(payload.data() + 206696), 1000u);
    EXPECT_EQ(Bytes(file.begin() + 8, file.end()), Encode(payload));
}

TEST_F(SaveFiles, SlotRoundTrips) {
    struct Case {
        int32_t slot;
        int32_t count;
    };
    // The counts cover no thumbnail, a single byte, a middling size and the full 116736-byte area.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{17, 5000}, Case{72, 116736}}) {
        SCOPED_TRACE(c.slot);
        SetGlobals(c.slot + 1);
        const auto current = std::make_unique<GameState>(GetGameState());
        const auto start = std::make_unique<GameState>(GetSceneStartState());
        const Bytes thumb = Thumbnail(static_cast<size_t>(c.count), static_cast<uint32_t>(c.slot));
        ASSERT_TRUE(SaveGame(c.slot, thumb.data(), c.count));

        auto outCurrent = MakeState(99);
        auto outStart = MakeState(98);
        // A pointer that is neither null nor usable, so the null expected for a count of 0 must
        // have been written by the call. The count starts at -5 for the same reason.
        uint8_t* outThumb = reinterpret_cast<uint8_t*>(1);
        int32_t outCount = -5;
        ASSERT_TRUE(ReadSaveSlot(c.slot, outCurrent.get(), outStart.get(), &outThumb, &outCount));
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), *outCurrent, *current));
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), *outStart, *start));
        EXPECT_EQ(outCount, c.count);
        if (c.count == 0) {
            EXPECT_EQ(outThumb, nullptr);
        } else {
            ASSERT_NE(outThumb, nullptr);
            EXPECT_TRUE(tracker_.IsTracked(outThumb));
            EXPECT_EQ(Bytes(outThumb, outThumb + c.count), thumb);
            // The caller frees the block through the tracker that supplied it; TearDown counts
            // what is left.
            EXPECT_TRUE(tracker_.Free(outThumb));
        }

        // Each output may be absent.
        EXPECT_TRUE(ReadSaveSlot(c.slot, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(ReadSaveSlot(c.slot, nullptr, outStart.get(), nullptr, &outCount));

        GetGameState().Reset();
        GetSceneStartState().Reset();
        // Loading passes no thumbnail back, so it must not leave a block in the tracker either.
        ASSERT_TRUE(LoadGame(c.slot));
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetGameState(), *current));
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetSceneStartState(), *start));
    }
}

TEST_F(SaveFiles, SaveGameRefusesBadArgumentsAndKeepsTheOldFile) {
    SetGlobals(1);
    const Bytes thumb = Thumbnail(16, 1);
    ASSERT_TRUE(SaveGame(5, thumb.data(), 16));
    const Bytes before = FileBytes(folder_ / "DaskJa05.sav");
    // The globals now differ from the saved state, so a refused call that wrote the file anyway
    // would change its bytes.
    SetGlobals(2);
    const Bytes big = Thumbnail(116737, 2);
    EXPECT_FALSE(SaveGame(-1, thumb.data(), 16));
    EXPECT_FALSE(SaveGame(5, big.data(), 116737));
    EXPECT_FALSE(SaveGame(5, thumb.data(), -1));
    EXPECT_FALSE(SaveGame(5, nullptr, 1));  // no thumbnail with a count above 0
    EXPECT_EQ(FileBytes(folder_ / "DaskJa05.sav"), before);
    // A null thumbnail is accepted when the count is 0; the refusal above concerns a null pointer
    // with bytes to copy.
    EXPECT_TRUE(SaveGame(5, nullptr, 0));
}

TEST_F(SaveFiles, MissingSlotReadsNothing) {
    SetGlobals(1);
    const auto current = std::make_unique<GameState>(GetGameState());
    auto out = MakeState(40);
    const auto outBefore = std::make_unique<GameState>(*out);
    EXPECT_FALSE(ReadSaveSlot(9, out.get(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(ReadSaveSlot(-1, out.get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(SameRecordBytes(GameStateFields(), *out, *outBefore));
    EXPECT_FALSE(LoadGame(9));
    EXPECT_FALSE(LoadGame(-1));
    EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetGameState(), *current));
}

TEST_F(SaveFiles, ThumbnailNeedsTheTracker) {
    SetGlobals(1);
    const Bytes thumb = Thumbnail(64, 1);
    ASSERT_TRUE(SaveGame(2, thumb.data(), 64));
    // Without a tracker there is nowhere to get a block from, so a read that wants the thumbnail
    // fails. Asking for the count alone, or loading a game, needs no block and still works.
    GetEngineGlobals().tracker = nullptr;
    uint8_t* out = nullptr;
    int32_t count = 0;
    EXPECT_FALSE(ReadSaveSlot(2, nullptr, nullptr, &out, &count));
    EXPECT_TRUE(ReadSaveSlot(2, nullptr, nullptr, nullptr, &count));
    EXPECT_EQ(count, 64);
    EXPECT_TRUE(LoadGame(2));
}

TEST_F(SaveFiles, DamagedSlotFilesAreRefusedAndChangeNothing) {
    const auto a = MakeState(20);
    const auto b = MakeState(21);
    const Bytes thumb = Thumbnail(300, 3);
    const Bytes good = SlotPayload(*a, *b, 300, thumb);
    const Bytes goodFile = SlotFile(good);

    // Copies one of the two states, spoils it through the callback and builds an otherwise valid
    // file around it. `which` is 0 for the current state and 1 for the scene-start state, so the
    // cases can show that each of them is checked.
    auto badState = [&](int which, const std::function<void(GameState&)>& spoil) {
        auto s = std::make_unique<GameState>(which == 0 ? *a : *b);
        spoil(*s);
        return SlotFile(which == 0 ? SlotPayload(*s, *b, 300, thumb)
                                   : SlotPayload(*a, *s, 300, thumb));
    };
    Bytes oversized = goodFile;
    oversized.resize(static_cast<size_t>(savefiles::kSlotImageMax) + 1, 0);
    Bytes maxSized = goodFile;
    maxSized.resize(static_cast<size_t>(savefiles::kSlotImageMax), 0);
    Bytes wrongMagic = goodFile;
    wrongMagic[0] = 'd';

    struct Case {
        const char* name;
        Bytes file;
        bool loads;
    };
    // The good stream decodes to exactly 323436 bytes, and the early and late endings miss that by
    // one. The count of 116737 is one above the thumbnail area. The two bytes after the version
    // are not checked, so changing them must not stop a load.
    const std::vector<Case> cases = {
        {"good", goodFile, true},
        {"largest file", maxSized, true},
        {"header word 6 ignored",
         [&] {
             Bytes f = goodFile;
             f[6] = 0x12;
             f[7] = 0x34;
             return f;
         }(),
         true},
        {"wrong magic", wrongMagic, false},
        {"version bytes 00 02", SlotFile(good, 0x0200), false},
        {"truncated stream", Bytes(goodFile.begin(), goodFile.begin() + goodFile.size() / 2),
         false},
        {"stream ends early", SlotFile(Bytes(good.begin(), good.end() - 1)), false},
        {"stream runs on",
         [&] {
             Bytes p = good;
             p.push_back(0);
             return SlotFile(p);
         }(),
         false},
        {"thumbnail count 116737", SlotFile(SlotPayload(*a, *b, 116737, thumb)), false},
        {"current state stack top 300", badState(0, [](GameState& s) { s.stackTop = 300; }), false},
        {"scene-start frame count 65", badState(1, [](GameState& s) { s.frameCount = 65; }), false},
        {"current scene name unterminated",
         badState(0, [](GameState& s) { std::memset(s.sceneName, 'a', sizeof s.sceneName); }),
         false},
        {"oversized file", oversized, false},
        {"empty file", Bytes(), false},
        {"header only", Header(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetGlobals(1);
        const auto current = std::make_unique<GameState>(GetGameState());
        const auto start = std::make_unique<GameState>(GetSceneStartState());
        WriteBytes(folder_ / "DaskJa04.sav", c.file);

        auto outCurrent = MakeState(60);
        auto outStart = MakeState(61);
        const auto outCurrentBefore = std::make_unique<GameState>(*outCurrent);
        const auto outStartBefore = std::make_unique<GameState>(*outStart);
        uint8_t sentinel = 0;
        // The address of a local byte marks an output that was not written. It did not come from
        // the tracker and must not be freed, so the free below is reached only after a successful
        // parse.
        uint8_t* outThumb = &sentinel;
        int32_t outCount = -7;
        std::string why;
        const bool parsed = ParseSaveImage(c.file.data(), c.file.size(), outCurrent.get(),
                                           outStart.get(), &outThumb, &outCount, &why);
        EXPECT_EQ(parsed, c.loads) << why;
        if (c.loads) {
            EXPECT_TRUE(SameRecordBytes(GameStateFields(), *outCurrent, *a));
            EXPECT_TRUE(SameRecordBytes(GameStateFields(), *outStart, *b));
            ASSERT_EQ(outCount, 300);
            EXPECT_EQ(Bytes(outThumb, outThumb + 300), thumb);
            EXPECT_TRUE(tracker_.Free(outThumb));
            EXPECT_TRUE(LoadGame(4));
            EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetGameState(), *a));
            continue;
        }
        EXPECT_FALSE(why.empty());
        // Outputs are filled only once the whole image has passed. A bad scene-start state comes
        // after a good current state in the payload, so copying each part as it is read would
        // already have changed `outCurrent`.
        EXPECT_EQ(outThumb, &sentinel);
        EXPECT_EQ(outCount, -7);
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), *outCurrent, *outCurrentBefore));
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), *outStart, *outStartBefore));
        EXPECT_FALSE(ReadSaveSlot(4, outCurrent.get(), outStart.get(), &outThumb, &outCount));
        // Passing no outputs does not skip the checks: a damaged file is refused even when the
        // caller wants nothing from it.
        EXPECT_FALSE(ReadSaveSlot(4, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), *outCurrent, *outCurrentBefore));
        EXPECT_FALSE(LoadGame(4));
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetGameState(), *current));
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetSceneStartState(), *start));
    }
}

// ---- In-memory images ---------------------------------------------------------

TEST_F(SaveFiles, InMemoryImagesRestoreEveryRecord) {
    SetGlobals(7);
    const auto current = std::make_unique<GameState>(GetGameState());
    const auto start = std::make_unique<GameState>(GetSceneStartState());
    const SystemRecord record = GetSystemRecord();
    const Bytes blob = DbImage(GetReadMessageDb());
    Bytes systemImage;
    Bytes saveImage;
    ASSERT_TRUE(BuildSystemImage(systemImage));
    ASSERT_TRUE(BuildSaveImage(saveImage));

    SetGlobals(8);
    // This line is not in the saved image. It must be unread again after parsing, which shows that
    // the database is replaced and not merged.
    GetReadMessageDb().MarkRead(5 * ReadMessageDb::kLinesPerScript + 4);
    // Without explicit targets, parsing writes to the global record and database.
    ASSERT_TRUE(ParseSystemImage(systemImage.data(), systemImage.size()));
    ASSERT_TRUE(RestoreSaveImage(saveImage.data(), saveImage.size()));
    EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetGameState(), *current));
    EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetSceneStartState(), *start));
    EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), GetSystemRecord(), record));
    EXPECT_EQ(DbImage(GetReadMessageDb()), blob);
    EXPECT_FALSE(GetReadMessageDb().IsRead(5 * ReadMessageDb::kLinesPerScript + 4));

    // A damaged image restores nothing.
    SetGlobals(9);
    const auto now = std::make_unique<GameState>(GetGameState());
    saveImage.resize(saveImage.size() / 3);
    EXPECT_FALSE(RestoreSaveImage(saveImage.data(), saveImage.size()));
    EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetGameState(), *now));
}

TEST_F(SaveFiles, BuildSaveImageRefusesBadThumbnails) {
    const auto s = MakeState(1);
    const Bytes thumb = Thumbnail(8, 1);
    // The old content shows that a failed build empties the output, so a caller cannot mistake
    // earlier bytes for a finished image.
    Bytes image = {1, 2, 3};
    EXPECT_FALSE(BuildSaveImage(*s, *s, nullptr, 8, image));
    EXPECT_TRUE(image.empty());
    EXPECT_FALSE(BuildSaveImage(*s, *s, thumb.data(), -1, image));
    EXPECT_FALSE(BuildSaveImage(*s, *s, thumb.data(), 116737, image));
    EXPECT_TRUE(BuildSaveImage(*s, *s, thumb.data(), 8, image));
    EXPECT_FALSE(image.empty());
}

// ---- Failed and interrupted writes ---------------------------------------------

TEST_F(SaveFiles, FailedWritesKeepThePreviousFiles) {
    SetGlobals(1);
    const Bytes thumb = Thumbnail(2000, 1);
    ASSERT_TRUE(SaveGame(1, thumb.data(), 2000));
    ASSERT_TRUE(SaveSystemData());
    const auto savedState = std::make_unique<GameState>(GetGameState());
    const SystemRecord savedRecord = GetSystemRecord();
    const Bytes slotBefore = FileBytes(folder_ / "DaskJa01.sav");
    const Bytes systemBefore = FileBytes(folder_ / "DaskJaTrial.sav");

    // Each round makes one step of a file write fail. The new content has to be complete before
    // the rename puts it in place, so a failure at any of these four steps leaves the old file as
    // it was.
    for (platform::SaveStep step : {platform::SaveStep::kCreate, platform::SaveStep::kWrite,
                                    platform::SaveStep::kSync, platform::SaveStep::kRename}) {
        SCOPED_TRACE(static_cast<int>(step));
        SetGlobals(2);
        {
            // The hook returns true for the step that should fail. Its scope ends before the files
            // are read back, so the checks below run with normal file handling.
            testsupport::ScopedSaveFailureHook hook(
                [step](platform::SaveStep s) { return s == step; });
            EXPECT_FALSE(SaveGame(1, thumb.data(), 2000));
            EXPECT_FALSE(SaveSystemData());
        }
        EXPECT_EQ(FileBytes(folder_ / "DaskJa01.sav"), slotBefore);
        EXPECT_EQ(FileBytes(folder_ / "DaskJaTrial.sav"), systemBefore);
        ASSERT_TRUE(LoadGame(1));
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetGameState(), *savedState));
        ASSERT_TRUE(LoadSystemData());
        EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), GetSystemRecord(), savedRecord));
        // Nothing but the two files is left in the folder.
        int entries = 0;
        for ([[maybe_unused]] const auto& e :
             std::filesystem::directory_iterator(folder_.GameFolder())) {
            ++entries;
        }
        // The slot file and the system file. A temporary file left over from a failed write would
        // make it three.
        EXPECT_EQ(entries, 2);
    }
}

TEST_F(SaveFiles, WithoutAUserDataFolderEverythingFails) {
    SetGlobals(1);
    const auto current = std::make_unique<GameState>(GetGameState());
    // XDG_DATA_HOME names a file, so no folder can be made under it.
    TempDir dir;
    const auto blocker = dir.WriteFile("blocker", "x");
    ASSERT_EQ(::setenv("XDG_DATA_HOME", blocker.c_str(), 1), 0);
    EXPECT_EQ(savefiles::SystemDataPath(), "");
    EXPECT_EQ(savefiles::SaveSlotPath(1), "");
    EXPECT_FALSE(SaveSystemData());
    EXPECT_FALSE(LoadSystemData());
    // The arguments are valid, as a null thumbnail goes with a count of 0, so the missing folder
    // is what makes the call fail.
    EXPECT_FALSE(SaveGame(1, nullptr, 0));
    EXPECT_FALSE(ReadSaveSlot(1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(LoadGame(1));
    EXPECT_TRUE(SameRecordBytes(GameStateFields(), GetGameState(), *current));
}

// Runs `body` in a child process that reports on `fd`; returns its pid.
pid_t Spawn(const std::function<void(int fd)>& body, int& readEnd) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    // The child gets a copy of the parent's memory, so it can change the global records without
    // affecting the parent. When its body returns it leaves through _exit, which skips the
    // destructors and exit handlers it shares with the test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        body(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has given up its write end at this point. If the child dies without a report, the
    // pipe then reaches its end and the parent's read returns, where it would otherwise wait
    // forever. The caller closes this descriptor.
    readEnd = fds[0];
    return pid;
}

// Waits for one byte. It returns false at the end of the pipe, which means the child is gone, or
// on a read error.
bool ReadNote(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1;
}

void KillAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that had already left through _exit, for example because a save failed, does not
    // count as killed, so its early end is reported here.
    EXPECT_TRUE(WIFSIGNALED(status));
}

// The child saves slot 1 over and over, with game value 0 counting the saves;
// at save `stopAt` it stops inside the given step, tells the parent, and is
// killed there.
TEST_F(SaveFiles, KilledInsideASaveKeepsThePreviousFile) {
    for (platform::SaveStep step :
         {platform::SaveStep::kWrite, platform::SaveStep::kSync, platform::SaveStep::kRename}) {
        SCOPED_TRACE(static_cast<int>(step));
        SetGlobals(1);
        // From the second round on, this save also has to succeed in a folder where the previous
        // child was killed in mid-write.
        ASSERT_TRUE(SaveGame(1, nullptr, 0));
        constexpr int kStopAt = 4;
        int fd = -1;
        const pid_t pid = Spawn(
            [step](int out) {
                int saves = 0;
                testsupport::ScopedSaveFailureHook hook([&](platform::SaveStep s) {
                    // Each save creates one file, so counting the create steps numbers the saves.
                    // The hook returns false otherwise, which lets the first three saves finish
                    // normally.
                    if (s == platform::SaveStep::kCreate) {
                        ++saves;
                    }
                    if (saves == kStopAt && s == step) {
                        const char c = 'm';
                        (void)!::write(out, &c, 1);
                        // pause returns after a handled signal, so the loop keeps the child inside
                        // this step until it is killed.
                        for (;;) {
                            ::pause();
                        }
                    }
                    return false;
                });
                const Bytes thumb = Thumbnail(116736, 5);
                for (int i = 1;; ++i) {
                    GetGameState().gameValues[0] = i;
                    if (!SaveGame(1, thumb.data(), 116736)) {
                        ::_exit(3);
                    }
                }
            },
            fd);
        // Must come before the kill: fork reports failure as -1, and kill with -1 would signal
        // every process it is allowed to reach.
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(ReadNote(fd));
        KillAndReap(pid);
        ::close(fd);

        auto out = MakeState(0);
        int32_t count = 0;
        ASSERT_TRUE(ReadSaveSlot(1, out.get(), nullptr, nullptr, &count));
        // Saves 1 to 3 finished and the fourth was stopped before its rename took effect, so the
        // file holds 3. The parent's own first save had 1000 here and no thumbnail, so neither
        // value can come from that one.
        EXPECT_EQ(out->gameValues[0], kStopAt - 1);
        EXPECT_EQ(count, 116736);
    }
}

// The child saves in a loop and reports each finished save; it is killed at
// whatever point it has reached after the fifth report. The file holds one
// whole save, at least the fifth.
TEST_F(SaveFiles, KilledDuringALoopOfSavesLeavesAReadableFile) {
    SetGlobals(1);
    constexpr int kReports = 5;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int fd = -1;
        const pid_t pid = Spawn(
            [](int out) {
                const Bytes thumb = Thumbnail(116736, 6);
                for (int i = 1;; ++i) {
                    GetGameState().gameValues[0] = i;
                    // The negated counter ties the two states together: a file mixing parts of two
                    // saves would not have matching values.
                    GetSceneStartState().gameValues[0] = -i;
                    if (!SaveGame(2, thumb.data(), 116736) || !SaveSystemData()) {
                        ::_exit(3);
                    }
                    // The report goes out only after both files are saved, so five reports mean at
                    // least five complete slot saves.
                    const char c = 's';
                    if (::write(out, &c, 1) != 1) {
                        ::_exit(4);
                    }
                }
            },
            fd);
        ASSERT_GT(pid, 0);
        for (int i = 0; i < kReports; ++i) {
            ASSERT_TRUE(ReadNote(fd));
        }
        KillAndReap(pid);
        ::close(fd);

        auto current = MakeState(0);
        auto start = MakeState(0);
        ASSERT_TRUE(ReadSaveSlot(2, current.get(), start.get(), nullptr, nullptr));
        // The child does not wait for the parent and may be several saves further on by the time
        // it is killed, so the exact number is unknown. A child restarts at 1 each round, but
        // after five reports its own saves have replaced the file from the round before.
        EXPECT_GE(current->gameValues[0], kReports);
        EXPECT_EQ(start->gameValues[0], -current->gameValues[0]);
        EXPECT_TRUE(LoadSystemData());
    }
}

}  // namespace
