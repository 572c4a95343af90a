// The loading side of the scenario engine: the scene table, compiled
// scripts, labels, string operands, scene starts and resuming a save.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/game_exceptions.h"
#include "engine/object_tracker.h"
#include "scenario/script_engine.h"
#include "script_binary.h"
#include "support/script_world.h"

using testsupport::ScriptWorld;
using tools::GetU32;
using tools::PutU16;
using tools::PutU32;

namespace {

// Script 1 holds the scenes; script 2 is a second file for loads.
const char* kScript1 = R"(script 1
version 7
capacity code 1024
capacity calls 256
capacity strings 512
capacity count 32
scene "10101" label start date 401 time 830 enddate 405 endtime 2359
scene "plain" label second
scene "noentry" none
scene "other" label two script 2
scene "far_entry" offset 100000
block start
    push 1
    OpEnd
block second
    Text "hello"
    Text "world"
    OpEnd
)";

// Script 2 has version 3 where script 1 has 7, so a version stamp shows which file was loaded.
// Scene "other" of script 1 starts at block "two" here, and block "three" gives label searches a
// second block to walk to.
const char* kScript2 = R"(script 2
version 3
block two
    Text "from two"
    OpEnd
block three
    OpEnd
)";

// Runs f and returns the detail text of the engine error it throws. The what() text is the same
// for these errors, so the tests compare Detail() instead. Another exception type is not caught
// here and fails the test, and a normal return gives "(no error)", which matches no expected
// message.
std::string EngineError(const std::function<void()>& f) {
    try {
        f();
    } catch (const EGameErr& e) {
        EXPECT_STREQ(e.what(), "GameErr");
        return e.Detail();
    }
    return "(no error)";
}

// Each test gets its own fixture and so its own world, which lets tests patch or remove the
// assembled files without affecting one another.
class ScriptLoading : public ::testing::Test {
protected:
    void SetUp() override {
        std::string errors;
        // A failed assertion in SetUp keeps the test body from running, so an assembly error is
        // reported once with the assembler's text.
        ASSERT_TRUE(world.Assemble({{"one.lvs", kScript1}, {"two.lvs", kScript2}}, &errors))
            << errors;
    }
    // Returns the engine with its scene table loaded but no script yet. Tests that need code or
    // strings must still call LoadScript or JumpToScene.
    ScriptEngine& Loaded() {
        ScriptEngine& e = world.Engine();
        e.LoadSceneTable();
        return e;
    }

    ScriptWorld world;
};

// Scene table -------------------------------------------------------------------

TEST_F(ScriptLoading, SceneTableLoadsScenesAndBuffers) {
    ScriptEngine& e = world.Engine();
    EXPECT_FALSE(e.IsLoaded());
    EXPECT_EQ(e.CurrentScript(), -1);
    EXPECT_EQ(e.SpeakerTable(), nullptr);
    e.LoadSceneTable();
    EXPECT_TRUE(e.IsLoaded());
    EXPECT_EQ(e.CodeCapacity(), 1024u);
    EXPECT_EQ(e.CallTableCapacity(), 256u);
    EXPECT_EQ(e.StringDataCapacity(), 512u);
    EXPECT_EQ(e.StringCountCapacity(), 32u);
    for (const char* name : {"10101", "plain", "noentry", "other", "far_entry"}) {
        EXPECT_GE(e.SceneIndex().Find(name), 0) << name;
    }
    // A lookup needs the whole name: "1010" is a prefix of the scene "10101" and must not find it.
    EXPECT_LT(e.SceneIndex().Find("1010"), 0);
    ASSERT_NE(e.SpeakerTable(), nullptr);
    // Speaker entries start at -1 rather than 0. The assertion stops at the first wrong entry
    // instead of reporting the whole table.
    for (int i = 0; i < ScriptEngine::kSpeakerCount; ++i) {
        ASSERT_EQ(e.SpeakerTable()[i], -1);
    }
    e.FreeBuffers();
    EXPECT_FALSE(e.IsLoaded());
    EXPECT_EQ(e.SpeakerTable(), nullptr);
}

// Uses an engine of its own instead of the world's, so that the test decides when it is destroyed.
// The tracker is declared first and therefore outlives the engine, whose destructor still reports
// to it.
TEST_F(ScriptLoading, BuffersGoThroughTheTracker) {
    JnObjTracker tracker;
    ScriptEngineContext c = world.Context();
    c.tracker = &tracker;
    {
        ScriptEngine e(c);
        e.LoadSceneTable();
        // Scene table, code, call table, string data, string offsets, speakers.
        EXPECT_EQ(tracker.Count(), 6u);
        EXPECT_TRUE(tracker.IsTracked(e.Code()));
        // The count stays at 6 rather than rising to 12, which shows that the old buffers leave
        // the tracker when the new ones arrive.
        e.LoadSceneTable();  // a reload replaces them
        EXPECT_EQ(tracker.Count(), 6u);
        e.FreeBuffers();
        EXPECT_EQ(tracker.Count(), 0u);
        // Loaded once more so that the destructor has buffers to free; after FreeBuffers alone the
        // last check would prove nothing.
        e.LoadSceneTable();
    }
    EXPECT_EQ(tracker.Count(), 0u);  // the destructor frees them
}

// The constructor refuses a context in which any one of state, sceneStart, system or readDb is
// null. The files and host pointers are optional: without them the engine can be built, but a
// table load ends like a missing file and a version read gives -1.
TEST_F(ScriptLoading, TheRecordsMustBeGiven) {
    for (int missing = 0; missing < 4; ++missing) {
        // A fresh context per round, so that only one pointer is null at a time and each is shown
        // to be required by itself.
        ScriptEngineContext c = world.Context();
        switch (missing) {
            case 0:
                c.state = nullptr;
                break;
            case 1:
                c.sceneStart = nullptr;
                break;
            case 2:
                c.system = nullptr;
                break;
            default:
                c.readDb = nullptr;
                break;
        }
        EXPECT_THROW(ScriptEngine e(c), std::invalid_argument) << missing;
    }
    ScriptEngineContext c = world.Context();
    c.files = nullptr;
    c.host = nullptr;
    ScriptEngine e(c);
    EXPECT_EQ(EngineError([&] { e.LoadSceneTable(); }), "Scene.tbl: Error, Open File.");
    EXPECT_EQ(e.ReadScriptVersion(1), -1);
}

// Capacities below 16 are raised, not refused. The value 15 tests the edge just under the minimum,
// and 0 shows that an empty capacity still gives a usable buffer.
TEST_F(ScriptLoading, SmallCapacitiesAreRaisedTo16) {
    for (uint32_t small : {0u, 5u, 15u}) {
        std::vector<uint8_t> t = world.ReadFile("Scene.tbl");
        // The four capacities stand in the table header at bytes 12 (code), 16 (call table), 20
        // (string data) and 24 (string count). Each round overwrites all four, so reading back the
        // file patched by the round before does no harm.
        for (size_t at : {12u, 16u, 20u, 24u}) {
            PutU32(t, at, small);
        }
        world.WriteFile("Scene.tbl", t);
        ScriptEngine& e = world.NewEngine();
        e.LoadSceneTable();
        EXPECT_EQ(e.CodeCapacity(), 16u) << small;
        EXPECT_EQ(e.CallTableCapacity(), 16u);
        EXPECT_EQ(e.StringDataCapacity(), 16u);
        EXPECT_EQ(e.StringCountCapacity(), 16u);
        // Script 1 no longer fits.
        EXPECT_FALSE(e.LoadScript(1));
    }
}

// One damaged scene table and its expected result. The patch edits the assembled bytes in place,
// and the error is the exact detail text.
struct TableCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> patch;  // null: remove the file
    const char* error;                                 // null: loads
};

// Header fields used below: magic from byte 0, size of the record area at 4, scene count at 8,
// capacities from 12. The messages tell the stages apart: "Illegal Data" for bad contents, "Load
// Scene" for records that the file cannot supply, and "Make Buffer" for sizes that are refused.
TEST_F(ScriptLoading, MalformedSceneTables) {
    // The table as assembled: 5 records from offset 28; the first is
    // "10101" (22 + 6 bytes).
    const std::vector<TableCase> cases = {
        {"missing file", nullptr, "Scene.tbl: Error, Open File."},
        {"shorter than the header", [](auto& t) { t.resize(27); },
         "Scene.tbl: Error, Illegal Data"},
        {"empty file", [](auto& t) { t.clear(); }, "Scene.tbl: Error, Illegal Data"},
        {"wrong magic", [](auto& t) { t[3] = 'X'; }, "Scene.tbl: Error, Illegal Data"},
        {"record area past the file", [](auto& t) { PutU32(t, 4, GetU32(t, 4) + 1); },
         "Scene.tbl: Error, Load Scene"},
        {"record area of 4 GiB", [](auto& t) { PutU32(t, 4, 0xFFFFFFFF); },
         "Scene.tbl: Error, Make Buffer"},
        {"more scenes than records", [](auto& t) { PutU32(t, 8, GetU32(t, 8) + 1); },
         "Scene.tbl: Error, Illegal Data"},
        {"name without terminator",
         [](auto& t) {
             // The name starts after the 22 fixed bytes, so its five characters fill bytes 22 to
             // 26 and the zero is byte 27, the last one of the record. Without it the name would
             // run on into the next record.
             t[28 + 27] = 'x';  // the zero after "10101"
         },
         "Scene.tbl: Error, Illegal Data"},
        {"record shorter than its fixed part", [](auto& t) { PutU16(t, 28, 21); },
         "Scene.tbl: Error, Illegal Data"},
        {"record length 0", [](auto& t) { PutU16(t, 28, 0); }, "Scene.tbl: Error, Illegal Data"},
        {"record length cutting the name", [](auto& t) { PutU16(t, 28, 24); },
         "Scene.tbl: Error, Illegal Data"},
        {"code capacity of 4 GiB", [](auto& t) { PutU32(t, 12, 0xFFFFFFFF); },
         "ScriptEngine: Error, Make Buffer"},
        {"call capacity above the cap",
         [](auto& t) { PutU32(t, 16, ScriptEngine::kMaxBufferBytes + 1); },
         "ScriptEngine: Error, Make Buffer"},
        {"string data capacity of 4 GiB", [](auto& t) { PutU32(t, 20, 0xFFFFFFFF); },
         "ScriptEngine: Error, Make Buffer"},
        {"string count whose bytes wrap in 32 bits", [](auto& t) { PutU32(t, 24, 0x40000000); },
         "ScriptEngine: Error, Make Buffer"},
        {"string count of 4 G entries", [](auto& t) { PutU32(t, 24, 0xFFFFFFFF); },
         "ScriptEngine: Error, Make Buffer"},
        {"fewer scenes than records", [](auto& t) { PutU32(t, 8, 1); }, nullptr},
        {"no scenes", [](auto& t) { PutU32(t, 8, 0); }, nullptr},
        {"capacities at the cap", [](auto& t) { PutU32(t, 12, ScriptEngine::kMaxBufferBytes); },
         nullptr},
    };
    // The assembled bytes are kept because each case spoils or removes the file; they start every
    // patch and are written back at the end of the round.
    const std::vector<uint8_t> good = world.ReadFile("Scene.tbl");
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> t = good;
        // An empty std::function tests as false, which is how the "missing file" case asks for the
        // file to be removed.
        if (c.patch) {
            c.patch(t);
            world.WriteFile("Scene.tbl", t);
        } else {
            world.RemoveFile("Scene.tbl");
        }
        // A new engine per case, so that IsLoaded() can be true only through this load and not
        // through an earlier one.
        ScriptEngine& e = world.NewEngine();
        if (c.error == nullptr) {
            e.LoadSceneTable();
            EXPECT_TRUE(e.IsLoaded());
        } else {
            EXPECT_EQ(EngineError([&] { e.LoadSceneTable(); }), c.error);
            EXPECT_FALSE(e.IsLoaded());
        }
        world.WriteFile("Scene.tbl", good);
    }
}

// A reload must check the new file before it gives up the old table. After the failure the current
// script and the scene index still work, as the jump at the end shows.
TEST_F(ScriptLoading, FailedTableLoadKeepsTheLoadedTable) {
    ScriptEngine& e = Loaded();
    ASSERT_TRUE(e.LoadScript(1));
    std::vector<uint8_t> t = world.ReadFile("Scene.tbl");
    t[0] = 'X';
    world.WriteFile("Scene.tbl", t);
    EXPECT_EQ(EngineError([&] { e.LoadSceneTable(); }), "Scene.tbl: Error, Illegal Data");
    EXPECT_TRUE(e.IsLoaded());
    EXPECT_EQ(e.CurrentScript(), 1);
    EXPECT_TRUE(e.JumpToScene("plain"));
}

// Builds a table directly, without the script assembler, so that tests can choose the length and
// number of the names. The capacities equal those of script 1, which therefore still fits.
std::vector<uint8_t> TableWithNames(const std::vector<std::string>& names) {
    tools::SceneTableBinary table;
    table.codeCapacity = 1024;
    table.callCapacity = 256;
    table.stringDataCapacity = 512;
    table.stringCountCapacity = 32;
    for (const std::string& n : names) {
        tools::SceneEntry entry;
        entry.name = n;
        entry.script = 1;
        // Offset 0 is block "start" of script 1, a valid label block, so a jump to any of these
        // scenes can succeed.
        entry.entryOffset = 0;
        table.scenes.push_back(entry);
    }
    return table.Serialize();
}

// The longest name has 63 characters, which with its zero makes 64 bytes. One character more is
// refused when the table loads, not when the scene is entered, and it makes the whole table fail
// even though the scene "ok" before it is fine.
TEST_F(ScriptLoading, SceneNamesMustFitTheGameState) {
    world.WriteFile("Scene.tbl", TableWithNames({std::string(63, 'a')}));
    ScriptEngine& e = world.NewEngine();
    e.LoadSceneTable();
    EXPECT_TRUE(e.JumpToScene(std::string(63, 'a').c_str()));
    EXPECT_EQ(std::string(world.State().GetSceneName()), std::string(63, 'a'));

    world.WriteFile("Scene.tbl", TableWithNames({"ok", std::string(64, 'b')}));
    EXPECT_EQ(EngineError([&] { world.NewEngine().LoadSceneTable(); }),
              "Scene.tbl: Error, Illegal Data");
}

// The index takes 1024 scenes. The jump to "scene1023" shows that the last one is really found,
// and a 1025th name makes the load fail instead of being dropped.
TEST_F(ScriptLoading, AFullSceneIndexIsRefused) {
    std::vector<std::string> names;
    for (int i = 0; i < 1024; ++i) {
        names.push_back("scene" + std::to_string(i));
    }
    world.WriteFile("Scene.tbl", TableWithNames(names));
    ScriptEngine& e = world.NewEngine();
    e.LoadSceneTable();
    EXPECT_TRUE(e.JumpToScene("scene1023"));

    names.push_back("scene1024");
    world.WriteFile("Scene.tbl", TableWithNames(names));
    EXPECT_EQ(EngineError([&] { world.NewEngine().LoadSceneTable(); }),
              "Scene.tbl: Error, Illegal Data");
}

// Scripts ------------------------------------------------------------------------

TEST_F(ScriptLoading, LoadScriptCopiesTheFileAndSelectsItsReadBlock) {
    ScriptEngine& e = Loaded();
    EXPECT_FALSE(e.LoadScript(-1));
    ASSERT_TRUE(e.LoadScript(2));
    EXPECT_EQ(e.CurrentScript(), 2);
    EXPECT_EQ(e.Header().words[2], 2u);
    EXPECT_EQ(e.Header().words[3], 3u);
    EXPECT_EQ(world.ReadDb().BlockCount(), 1u);
    tools::ScriptBinary file;
    // The file is parsed separately by the tools' own reader, so the engine's code buffer is
    // compared with something the engine did not produce.
    ASSERT_TRUE(tools::ScriptBinary::Parse(world.ReadFile("scr00002.tvn"), file));
    EXPECT_EQ(e.CodeSize(), file.code.size());
    EXPECT_EQ(std::memcmp(e.Code(), file.code.data(), file.code.size()), 0);
    EXPECT_EQ(e.StringCount(), 1u);
    EXPECT_STREQ(e.GetStringOperand(1).CStr(), "from two");

    // The loaded script again: true without touching the database.
    world.ReadDb().Clear();
    EXPECT_TRUE(e.LoadScript(2));
    EXPECT_EQ(world.ReadDb().BlockCount(), 0u);
    // A script is selected as soon as it passes its header.
    EXPECT_TRUE(e.LoadScript(1));
    EXPECT_EQ(world.ReadDb().BlockCount(), 1u);
}

// The code buffer gets its size from the scene table, so a script cannot be loaded before the
// table. The call returns false and does not throw.
TEST_F(ScriptLoading, LoadScriptBeforeTheTableFails) {
    EXPECT_FALSE(world.Engine().LoadScript(1));
    EXPECT_EQ(world.Engine().CurrentScript(), -1);
}

// One damaged copy of script 2. The flag records how far the load gets: the first three cases fail
// on the file or its header, the others on what the header describes.
struct ScriptCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> patch;  // null: remove the file
    bool selectsReadBlock;  // the header passed, so the read block was selected
};

// Header fields patched below: script number at 8, code offset and size at 28 and 32, call table
// offset and size at 40 and 44, string data offset and size at 52 and 56, string count at 60. The
// capacity cases use the table's limits plus one, such as 1025 for 1024 bytes of code.
TEST_F(ScriptLoading, MalformedScriptsAreRefusedAndKeepTheLoadedOne) {
    // Script 2 as assembled: header, code, no call table, one string record
    // of 2 + 9 bytes ("from two" and its zero).
    const std::vector<uint8_t> good = world.ReadFile("scr00002.tvn");
    const uint32_t codeSize = GetU32(good, 32);
    const uint32_t stringAt = GetU32(good, 52);
    const std::vector<ScriptCase> cases = {
        {"missing file", nullptr, false},
        {"shorter than its header", [](auto& f) { f.resize(63); }, false},
        {"another script's number", [](auto& f) { PutU32(f, 8, 3); }, false},
        {"code larger than the capacity", [](auto& f) { PutU32(f, 32, 1025); }, true},
        {"call table larger than the capacity", [](auto& f) { PutU32(f, 44, 257); }, true},
        {"string data larger than the capacity", [](auto& f) { PutU32(f, 56, 513); }, true},
        {"more strings than the capacity", [](auto& f) { PutU32(f, 60, 33); }, true},
        {"code reaching past the file",
         [&](auto& f) { PutU32(f, 28, static_cast<uint32_t>(f.size()) - codeSize + 1); }, true},
        {"code offset of 4 GiB", [](auto& f) { PutU32(f, 28, 0xFFFFFFF0); }, true},
        {"call table past the file",
         [](auto& f) {
             // An offset equal to the file size leaves no bytes to read, so even a small table of
             // 8 bytes, well within the capacity, does not fit.
             PutU32(f, 40, static_cast<uint32_t>(f.size()));
             PutU32(f, 44, 8);
         },
         true},
        {"string data past the file", [](auto& f) { PutU32(f, 52, 0xFFFFFFFF); }, true},
        {"string without terminator", [&](auto& f) { f[stringAt + 10] = 'x'; }, true},
        {"string record past the string data", [&](auto& f) { PutU16(f, stringAt, 12); }, true},
        {"string record of length 0", [&](auto& f) { PutU16(f, stringAt, 0); }, true},
        {"string record of length 2", [&](auto& f) { PutU16(f, stringAt, 2); }, true},
        {"more strings than records", [](auto& f) { PutU32(f, 60, 2); }, true},
        {"strings counted without string data", [](auto& f) { PutU32(f, 56, 0); }, true},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = good;
        if (c.patch) {
            c.patch(f);
            world.WriteFile("scr00002.tvn", f);
        } else {
            world.RemoveFile("scr00002.tvn");
        }
        world.ReadDb().Clear();
        ScriptEngine& e = world.NewEngine();
        e.LoadSceneTable();
        ASSERT_TRUE(e.LoadScript(1));
        // A copy, because Code() points into the engine's own buffer. Comparing the buffer with
        // itself after the failed load would hide an overwrite.
        const std::vector<uint8_t> code(e.Code(), e.Code() + e.CodeSize());
        // Loading script 1 selected a read block too. Clearing here leaves only what the attempt
        // on script 2 adds.
        world.ReadDb().Clear();
        // The failure must leave script 1 complete: its number, header, code, labels and strings.
        // A load that copied the parts one by one before checking them all would mix the two
        // scripts.
        EXPECT_FALSE(e.LoadScript(2));
        EXPECT_EQ(e.CurrentScript(), 1);
        EXPECT_EQ(e.Header().words[2], 1u);
        EXPECT_EQ(std::vector<uint8_t>(e.Code(), e.Code() + e.CodeSize()), code);
        EXPECT_GE(e.FindLabel("second"), 0);
        EXPECT_STREQ(e.GetStringOperand(2).CStr(), "world");
        // The read block is the one lasting effect of a refused script, and it appears only when
        // the header was accepted.
        EXPECT_EQ(world.ReadDb().BlockCount(), c.selectsReadBlock ? 1u : 0u);
        world.WriteFile("scr00002.tvn", good);
    }
}

// Reads the version from the file's header without loading the script, so the current script stays
// -1 throughout. A missing file, a negative number and a header that names another script all give
// -1.
TEST_F(ScriptLoading, ReadScriptVersion) {
    ScriptEngine& e = world.Engine();  // needs no table
    EXPECT_EQ(e.ReadScriptVersion(1), 7);
    EXPECT_EQ(e.ReadScriptVersion(2), 3);
    EXPECT_EQ(e.ReadScriptVersion(9), -1);
    EXPECT_EQ(e.ReadScriptVersion(-1), -1);
    std::vector<uint8_t> f = world.ReadFile("scr00002.tvn");
    // The file is still named for script 2 but its header now says 5, so its version is not
    // reported.
    PutU32(f, 8, 5);
    world.WriteFile("scr00002.tvn", f);
    EXPECT_EQ(e.ReadScriptVersion(2), -1);
    f.resize(63);
    world.WriteFile("scr00002.tvn", f);
    EXPECT_EQ(e.ReadScriptVersion(2), -1);
    EXPECT_EQ(e.CurrentScript(), -1);
}

// Labels and strings ----------------------------------------------------------------

TEST_F(ScriptLoading, FindLabelWalksTheBlocks) {
    ScriptEngine& e = Loaded();
    EXPECT_EQ(e.FindLabel("start"), -1);  // no script yet
    ASSERT_TRUE(e.LoadScript(1));
    EXPECT_EQ(e.FindLabel("start"), 0);
    const int32_t second = e.FindLabel("second");
    // The first four bytes of a block are its length, and the first block starts at offset 0, so
    // that length is also the offset of the second block. The code follows the 64-byte file
    // header.
    EXPECT_EQ(second, static_cast<int32_t>(GetU32(world.ReadFile("scr00001.tvn"), 64)));
    // Names are compared in full: neither a shorter nor a longer name matches "second".
    EXPECT_EQ(e.FindLabel("secon"), -1);
    EXPECT_EQ(e.FindLabel("second2"), -1);
    EXPECT_EQ(e.FindLabel(""), -1);
}

// One damaged form of script 2's label blocks. The -2 stands for the assembled offset because -1
// already means "not found".
struct LabelCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> patch;  // of the code, at offset 64
    int32_t two;    // expected offset of "two", -2 for "as assembled"
    int32_t three;  // expected offset of "three", -2 for "as assembled"
};

// A block starts with a 10-byte header, the length in bytes 0 to 3 and the size of the name field
// in bytes 4 and 5, followed by the name. Block "two" needs 10 + 4 = 14 bytes, so a length of 12
// is refused. A length that is too large still lets "two" be found, but the walk cannot go on to
// "three".
TEST_F(ScriptLoading, MalformedLabelBlocksAreNotFound) {
    const std::vector<uint8_t> good = world.ReadFile("scr00002.tvn");
    const uint32_t first = GetU32(good, 64);  // length of block "two"
    const std::vector<LabelCase> cases = {
        {"as assembled", [](auto&) {}, -2, -2},
        {"name without terminator", [](auto& f) { f[64 + 10 + 3] = 'x'; }, -1, -1},
        {"name field past the code", [](auto& f) { PutU16(f, 64 + 4, 0xFFFF); }, -1, -1},
        {"block shorter than its name", [](auto& f) { PutU32(f, 64, 12); }, -1, -1},
        {"block length 0", [](auto& f) { PutU32(f, 64, 0); }, -1, -1},
        {"block length past the code", [](auto& f) { PutU32(f, 64, 0xFFFFFFF0); }, -2, -1},
        {"one label counted", [](auto& f) { PutU32(f, 36, 1); }, -2, -1},
        {"more labels counted than present", [](auto& f) { PutU32(f, 36, 3); }, -2, -2},
        {"no labels counted", [](auto& f) { PutU32(f, 36, 0); }, -1, -1},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = good;
        c.patch(f);
        world.WriteFile("scr00002.tvn", f);
        ScriptEngine& e = world.NewEngine();
        e.LoadSceneTable();
        // The script itself loads in every case. Damaged label blocks show up only when FindLabel
        // walks them.
        ASSERT_TRUE(e.LoadScript(2));
        EXPECT_EQ(e.FindLabel("two"), c.two == -2 ? 0 : c.two);
        EXPECT_EQ(e.FindLabel("three"), c.three == -2 ? static_cast<int32_t>(first) : c.three);
        // A name that does not exist forces the walk through all the blocks it can reach, so it
        // also shows that the walk ends on damaged lengths and counts.
        EXPECT_EQ(e.FindLabel("four"), -1);
    }
}

// An operand of 0 is the empty string, a positive one counts the script's strings from 1, and one
// with the top bit set picks a string slot by its low 31 bits. Slots end at 15 and a higher slot
// reads as empty, whereas a script string above the count throws.
TEST_F(ScriptLoading, StringOperands) {
    ScriptEngine& e = Loaded();
    // No script is loaded yet, so the string count is 0: operand 0 still works and operand 1 is
    // already too high.
    EXPECT_STREQ(e.GetStringOperand(0).CStr(), "");
    EXPECT_EQ(EngineError([&] { e.GetStringOperand(1); }),
              "ScriptEngine: string operand above the string count");
    world.State().SetStringSlot(3, "slot three");
    world.State().SetStringSlot(15, "last");
    EXPECT_STREQ(e.GetStringOperand(static_cast<int32_t>(0x80000003)).CStr(), "slot three");
    EXPECT_STREQ(e.GetStringOperand(static_cast<int32_t>(0x8000000F)).CStr(), "last");
    EXPECT_STREQ(e.GetStringOperand(static_cast<int32_t>(0x80000010)).CStr(), "");
    EXPECT_STREQ(e.GetStringOperand(-1).CStr(), "");  // slot 0x7FFFFFFF
    ASSERT_TRUE(e.LoadScript(1));
    EXPECT_STREQ(e.GetStringOperand(1).CStr(), "hello");
    EXPECT_STREQ(e.GetStringOperand(2).CStr(), "world");
    EXPECT_EQ(EngineError([&] { e.GetStringOperand(3); }),
              "ScriptEngine: string operand above the string count");
}

// Scene starts -----------------------------------------------------------------------

TEST_F(ScriptLoading, JumpToSceneStartsAtTheLabelWithItsDates) {
    ScriptEngine& e = Loaded();
    GameState& s = world.State();
    // The state is filled with values other than zero first; otherwise the checks for a reset
    // would pass even if the jump cleared nothing.
    s.PushValue(5);
    s.PushFrame(CallFrame{1, 1, 1, 0, 0, 0, 0});
    s.resultReg = 4;
    s.secondReg = 3;
    s.waitKind = 2;
    s.stopFlag = 1;
    s.endFlag = 1;
    s.SetEndDate(1231);
    const GameState before = s;

    ASSERT_TRUE(e.JumpToScene("10101"));
    // The copy holds the state as it was before the jump, byte for byte, with the old stack and
    // flags. ResumeAfterLoad depends on it to restart a scene with the date it was entered with.
    EXPECT_EQ(std::memcmp(&world.SceneStart(), &before, sizeof before), 0);
    EXPECT_STREQ(s.GetSceneName(), "10101");
    EXPECT_EQ(s.scriptNumber, 1);
    EXPECT_EQ(s.versionStamp, 7);
    EXPECT_EQ(s.programCounter, 0 + 10 + 6);  // block "start" at 0, name field "start\0"
    EXPECT_EQ(s.endFlag, 0);
    EXPECT_EQ(s.stopFlag, 0);
    // Dates are written as month * 100 + day and times as hour * 100 + minute, so 401 gives month
    // 4, day 1, and 830 gives 8:30.
    EXPECT_EQ(s.month, 4);
    EXPECT_EQ(s.day, 1);
    EXPECT_EQ(s.hour, 8);
    EXPECT_EQ(s.minute, 30);
    EXPECT_EQ(s.clockFraction, 0);
    EXPECT_EQ(s.endMonth, 4);
    EXPECT_EQ(s.endDay, 5);
    EXPECT_EQ(s.endHour, 23);
    EXPECT_EQ(s.endMinute, 59);
    EXPECT_EQ(s.stackTop, 0);
    EXPECT_EQ(s.stackBase, 0);
    // The stored value is cleared as well, not just the stack index.
    EXPECT_EQ(s.valueStack[0], 0);
    EXPECT_EQ(s.frameCount, 0);
    EXPECT_EQ(s.resultReg, 0);
    EXPECT_EQ(s.secondReg, 0);
    EXPECT_EQ(s.waitKind, 0);

    // A scene without dates keeps the date and clears the end date.
    s.SetDate(1224);
    ASSERT_TRUE(e.JumpToScene("plain"));
    EXPECT_EQ(s.month, 12);
    EXPECT_EQ(s.day, 24);
    EXPECT_EQ(s.endMonth, 0);
    EXPECT_EQ(s.endDay, 0);
    // The counter points past the block's header and name at the first instruction: 10 bytes of
    // header plus 7 for "second" and its zero.
    EXPECT_EQ(s.programCounter, e.FindLabel("second") + 10 + 7);

    // A scene of another script loads it.
    ASSERT_TRUE(e.JumpToScene("other"));
    EXPECT_EQ(e.CurrentScript(), 2);
    EXPECT_EQ(s.scriptNumber, 2);
    EXPECT_EQ(s.versionStamp, 3);
    EXPECT_EQ(s.programCounter, 10 + 4);
}

// A scene declared with "none" can be entered, and its counter is -1. The jump does not set the
// end flag itself.
TEST_F(ScriptLoading, SceneWithoutEntryEndsAtItsFirstStep) {
    ScriptEngine& e = Loaded();
    ASSERT_TRUE(e.JumpToScene("noentry"));
    EXPECT_EQ(world.State().programCounter, -1);
    EXPECT_EQ(world.State().endFlag, 0);
}

// The copy of the state is taken before the scene is looked up, so it is made even for a jump that
// fails. The state itself is changed only once the scene, its script and its entry have all been
// found.
TEST_F(ScriptLoading, FailedScenesChangeOnlyTheSceneStartCopy) {
    ScriptEngine& e = Loaded();
    ASSERT_TRUE(e.JumpToScene("plain"));
    GameState& s = world.State();
    s.SetPageLine(0, "text on the page");
    s.SetDate(1111);
    s.PushValue(9);
    const GameState before = s;

    // Three ways to fail: a name not in the table, an entry at 100000 that lies far past the code,
    // and an empty name.
    for (const char* name : {"missing", "far_entry", ""}) {
        SCOPED_TRACE(name);
        // Emptied each time, so that the comparison below can succeed only if this very jump made
        // the copy.
        world.SceneStart().Reset();
        EXPECT_FALSE(e.JumpToScene(name));
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
        EXPECT_EQ(std::memcmp(&world.SceneStart(), &before, sizeof s), 0);
    }
    // A scene whose script is missing.
    world.RemoveFile("scr00002.tvn");
    EXPECT_FALSE(e.JumpToScene("other"));
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(e.CurrentScript(), 1);
    EXPECT_FALSE(world.NewEngine().JumpToScene("plain"));  // no table
}

TEST_F(ScriptLoading, EntryOffsetsMustHoldALabelBlock) {
    // The entry of "plain" moved to the last bytes of the code.
    ScriptEngine& e = Loaded();
    ASSERT_TRUE(e.LoadScript(1));
    const uint32_t codeSize = e.CodeSize();
    std::vector<uint8_t> t = world.ReadFile("Scene.tbl");
    const size_t plain = 28 + 28;  // after the record of "10101"
    // Checks the computed position before the record is patched. If the layout differed, the patch
    // would hit other bytes and the jumps would fail for the wrong reason.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&t[plain + 22])), "plain");
    // At codeSize - 9 only 9 bytes remain, one short of a block header, and at codeSize none
    // remain. The last value tests overflow: 0xFFFFFFF8 + 10 would wrap to 2 in 32 bits and look
    // like a valid end.
    for (uint32_t entry : {codeSize - 9, codeSize, 0xFFFFFFF8u}) {
        PutU32(t, plain + 10, entry);
        world.WriteFile("Scene.tbl", t);
        ScriptEngine& fresh = world.NewEngine();
        fresh.LoadSceneTable();
        EXPECT_FALSE(fresh.JumpToScene("plain")) << entry;
    }
}

TEST_F(ScriptLoading, FlushTextMovesThePageIntoTheBacklog) {
    ScriptEngine& e = Loaded();
    GameState& s = world.State();
    s.AppendPageText("line one");
    s.textSpeed = 0;
    s.novelMode = 1;
    e.FlushText();
    EXPECT_STREQ(s.GetPageLine(0), "");
    EXPECT_STREQ(s.GetBacklogLine(0), "line one");
    // Each message takes 4 backlog lines, so the newest position moves from 0 to 4 and then to 8.
    // A flush with no text leaves it alone, so no empty message appears.
    EXPECT_EQ(s.backlogNewest, 4);
    EXPECT_EQ(s.textSpeed, GameState::kDefaultTextSpeed);
    EXPECT_EQ(s.novelMode, 0);

    // Text only in the backlog also begins a new message.
    s.AppendBacklogText("backlog only");
    e.FlushText();
    EXPECT_EQ(s.backlogNewest, 8);
    e.FlushText();
    EXPECT_EQ(s.backlogNewest, 8);
}

// Resuming a save -----------------------------------------------------------------------

class ResumeAfterLoad : public ScriptLoading {
protected:
    // A save made in "plain" after some play, with a frame in script 2.
    void MakeSave(bool frameInTwo) {
        ScriptEngine& e = Loaded();
        world.State().SetDate(601);
        ASSERT_TRUE(e.JumpToScene("plain"));
        sceneStart = world.SceneStart();
        GameState& s = world.State();
        s.programCounter += 8;  // after the first Text
        s.SetDate(615);
        s.PushValue(42);
        if (frameInTwo) {
            // The first two values match script 2 and its version 3, so changing that file makes
            // the saved frame out of date.
            s.PushFrame(CallFrame{2, 3, 20, 0, 0, 0, 0});
        }
        saved = s;
    }
    // Loads the save into a new engine, as the controller does.
    ScriptEngine& LoadSave() {
        ScriptEngine& e = world.NewEngine();
        e.LoadSceneTable();
        world.State() = saved;
        world.SceneStart() = sceneStart;
        return e;
    }
    // Raises the version at byte 12 by one and leaves the rest of the file alone. The code is
    // still valid, so a restart can come only from the version difference.
    void Recompile(const std::string& file) {
        std::vector<uint8_t> f = world.ReadFile(file);
        PutU32(f, 12, GetU32(f, 12) + 1);
        world.WriteFile(file, f);
    }
    // A restart begins from the copy made at the scene's start: the date is 601 again, the pushed
    // value and the frame are gone, and the counter is back at the first instruction of "second",
    // 10 + 7 bytes into the block.
    void ExpectRestarted() {
        const GameState& s = world.State();
        EXPECT_STREQ(s.GetSceneName(), "plain");
        EXPECT_EQ(s.month, 6);
        EXPECT_EQ(s.day, 1);  // the date the scene was entered with
        EXPECT_EQ(s.stackTop, 0);
        EXPECT_EQ(s.frameCount, 0);
        EXPECT_EQ(s.programCounter, world.Engine().FindLabel("second") + 17);
    }

    GameState sceneStart;
    GameState saved;
};

// With both versions unchanged, resuming loads the script but leaves the state as saved, byte for
// byte, including the program counter and the frame in script 2.
TEST_F(ResumeAfterLoad, AnUnchangedScriptContinues) {
    MakeSave(true);
    ScriptEngine& e = LoadSave();
    ASSERT_TRUE(e.ResumeAfterLoad());
    EXPECT_EQ(e.CurrentScript(), 1);
    EXPECT_EQ(std::memcmp(&world.State(), &saved, sizeof saved), 0);
}

TEST_F(ResumeAfterLoad, AnEndedScriptOrAnUnloadedEngineDoesNot) {
    MakeSave(false);
    saved.endFlag = 1;
    EXPECT_FALSE(LoadSave().ResumeAfterLoad());
    saved.endFlag = 0;
    // This engine has no scene table, so no script can be loaded and the resume returns false even
    // though the save itself is good.
    world.NewEngine();
    world.State() = saved;
    EXPECT_FALSE(world.Engine().ResumeAfterLoad());
}

TEST_F(ResumeAfterLoad, ARecompiledCurrentScriptRestartsTheScene) {
    MakeSave(false);
    Recompile("scr00001.tvn");
    ScriptEngine& e = LoadSave();
    ASSERT_TRUE(e.ResumeAfterLoad());
    ExpectRestarted();
    // The stamp now holds the new version, 7 + 1, so a later save would match the changed file.
    EXPECT_EQ(world.State().versionStamp, 8);
}

// The current script is unchanged here. One outdated frame is enough, because returning to it
// would use an offset into code of another version.
TEST_F(ResumeAfterLoad, ARecompiledScriptOnTheFrameStackRestartsTheScene) {
    MakeSave(true);
    Recompile("scr00002.tvn");
    ASSERT_TRUE(LoadSave().ResumeAfterLoad());
    ExpectRestarted();
}

// The missing script is needed only by the saved frame. The restart drops that frame and needs
// script 1 alone, so it succeeds.
TEST_F(ResumeAfterLoad, AMissingScriptRestartsTheScene) {
    MakeSave(true);
    world.RemoveFile("scr00002.tvn");
    ASSERT_TRUE(LoadSave().ResumeAfterLoad());
    ExpectRestarted();
}

TEST_F(ResumeAfterLoad, ARestartOfAVanishedSceneFails) {
    MakeSave(false);
    // The version change is what forces a restart. An unchanged script would simply continue, and
    // the scene name would not have to be found in the table.
    Recompile("scr00001.tvn");
    std::strcpy(sceneStart.sceneName, "ignored");  // the name comes from the save
    std::strcpy(saved.sceneName, "gone");
    EXPECT_FALSE(LoadSave().ResumeAfterLoad());
}

}  // namespace
