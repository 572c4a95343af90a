/*
 * Pins the byte layout of GameState and what its resets, the system copy functions and Validate do
 * with it. The field list from GameStateFields is checked against a fixed table of names, offsets
 * and sizes; other tests walk that list to compare records field by field, so a failure names the
 * field. Records are filled with a nonzero byte pattern before a reset, which makes a field it
 * misses visible. The Validate tests start from a reset record and change it, to show which values
 * are refused and which limits are accepted.
 */
#include "scenario/game_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "scenario/system_record.h"
#include "support/record_diff.h"

// The tests fill, copy and compare these records with memset, memcpy and memcmp, which is sound
// only for trivially copyable types.
static_assert(std::is_trivially_copyable_v<GameState>);
static_assert(std::is_trivially_copyable_v<CallFrame>);
static_assert(std::is_standard_layout_v<GameState>);

namespace {

std::unique_ptr<GameState> FilledState(unsigned char fill) {
    auto s = std::make_unique<GameState>();
    std::memset(s.get(), fill, sizeof *s);
    return s;
}

std::unique_ptr<GameState> ResetState() {
    // No start value is made of 0xA5 bytes, so a byte that Reset fails to write stays visible in
    // the comparisons.
    auto s = FilledState(0xA5);
    s->Reset();
    return s;
}

// The stored layout, field by field.
struct ExpectedField {
    const char* name;
    uint32_t offset;
    uint32_t size;
};

// Each offset is the one above plus its size: gameFlags at 0x0004 with 64 bytes puts
// startSystemFlags at 0x0044. Padding is listed as fields of its own, such as the 2 bytes of pad0
// that bring frames to 0x11E4, so nothing between fields goes unnamed. Sizes cover whole arrays:
// the 1792 bytes of frames are 64 frames of 28 bytes, and the 89000 bytes of backlogLines are 1000
// lines of 89.
constexpr ExpectedField kLayout[] = {
    {"waitKind", 0x0000, 4},
    {"gameFlags", 0x0004, 64},
    {"startSystemFlags", 0x0044, 8},
    {"gameValues", 0x004C, 256},
    {"startSystemValues", 0x014C, 32},
    {"stringSlots", 0x016C, 3072},
    {"resultReg", 0x0D6C, 4},
    {"secondReg", 0x0D70, 4},
    {"stageNumber", 0x0D74, 4},
    {"month", 0x0D78, 1},
    {"day", 0x0D79, 1},
    {"hour", 0x0D7A, 1},
    {"minute", 0x0D7B, 1},
    {"clockFraction", 0x0D7C, 4},
    {"dayPhase", 0x0D80, 4},
    {"endMonth", 0x0D84, 1},
    {"endDay", 0x0D85, 1},
    {"endHour", 0x0D86, 1},
    {"endMinute", 0x0D87, 1},
    {"rainPower", 0x0D88, 4},
    {"sceneName", 0x0D8C, 64},
    {"valueStack", 0x0DCC, 1024},
    {"stackBase", 0x11CC, 4},
    {"stackTop", 0x11D0, 4},
    {"scriptNumber", 0x11D4, 4},
    {"versionStamp", 0x11D8, 4},
    {"programCounter", 0x11DC, 4},
    {"endFlag", 0x11E0, 1},
    {"stopFlag", 0x11E1, 1},
    {"pad0", 0x11E2, 2},
    {"frames", 0x11E4, 1792},
    {"frameCount", 0x18E4, 4},
    {"weather", 0x18E8, 4},
    {"backgroundCurrent", 0x18EC, 4},
    {"backgroundPending", 0x18F0, 4},
    {"fadeSpeed", 0x18F4, 4},
    {"charsCurrent", 0x18F8, 168},
    {"charsPending", 0x19A0, 168},
    {"speakingCurrent", 0x1A48, 9},
    {"speakingPending", 0x1A51, 9},
    {"pad1", 0x1A5A, 2},
    {"layoutCurrent", 0x1A5C, 4},
    {"layoutPending", 0x1A60, 4},
    {"novelMode", 0x1A64, 1},
    {"textWindowShown", 0x1A65, 1},
    {"sceneMarkA", 0x1A66, 1},
    {"sceneMarkB", 0x1A67, 1},
    {"cursorShown", 0x1A68, 1},
    {"skipDisabled", 0x1A69, 1},
    {"pad2", 0x1A6A, 2},
    {"placeId", 0x1A6C, 4},
    {"waitMarkKind", 0x1A70, 4},
    {"messageText", 0x1A74, 256},
    {"messageId", 0x1B74, 4},
    {"messageRead", 0x1B78, 1},
    {"pageText", 0x1B79, 801},
    {"pageTextSizes", 0x1E9A, 792},
    {"pad3", 0x21B2, 2},
    {"pageTextColours", 0x21B4, 3168},
    {"pageLine", 0x2E14, 4},
    {"textSpeed", 0x2E18, 4},
    {"textSize", 0x2E1C, 4},
    {"textColour", 0x2E20, 4},
    {"rubyTexts", 0x2E24, 784},
    {"rubyCount", 0x3134, 4},
    {"rubyColumns", 0x3138, 64},
    {"rubyLines", 0x3178, 64},
    {"rubyBaseLengths", 0x31B8, 64},
    {"backlogLines", 0x31F8, 89000},
    {"backlogOldest", 0x18DA0, 4},
    {"backlogNewest", 0x18DA4, 4},
    {"backlogVoices", 0x18DA8, 1000},
    {"choiceTexts", 0x19190, 356},
    {"bgmId", 0x192F4, 4},
    {"bgmVolume", 0x192F8, 4},
    {"voiceVolume", 0x192FC, 4},
    {"voicePosition", 0x19300, 8},
    {"seVolumes", 0x19308, 16},
    {"sePositions", 0x19318, 32},
    {"envIds", 0x19338, 16},
    {"envVolumes", 0x19348, 16},
    {"envPositions", 0x19358, 32},
    {"envNextPositions", 0x19378, 32},
    {"rainSoundLevel", 0x19398, 4},
    {"rainVolume", 0x1939C, 4},
    {"exSelectArg", 0x193A0, 4},
    {"messageBoxStyle", 0x193A4, 4},
    {"previousMessageBoxStyle", 0x193A8, 4},
    {"flowArg", 0x193AC, 4},
    {"battleResult", 0x193B0, 4},
};

TEST(GameStateLayout, FieldTableMatchesTheStoredLayout) {
    EXPECT_EQ(sizeof(GameState), 103348u);
    const auto fields = GameStateFields();
    ASSERT_EQ(fields.size(), std::size(kLayout));
    // End of the previous field. Since every field has to start exactly there, and the last one,
    // at 0x193B0 with 4 bytes, ends at 103348, the table accounts for the whole record.
    uint32_t next = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(kLayout[i].name);
        EXPECT_STREQ(fields[i].name, kLayout[i].name);
        EXPECT_EQ(fields[i].offset, kLayout[i].offset);
        EXPECT_EQ(fields[i].size, kLayout[i].size);
        EXPECT_EQ(fields[i].offset, next) << "gap or overlap before the field";
        next = fields[i].offset + fields[i].size;
    }
    EXPECT_EQ(next, sizeof(GameState));
}

TEST(GameStateLayout, ValuesAreStoredLittleEndianAtTheirOffsets) {
    auto s = ResetState();
    s->battleResult = 0x11223344;
    s->month = 12;
    s->endFlag = 0;
    // The last member of the last frame: 0x11E4 + 63 * 28 + 24 is 0x18E0. As 32 bits, -2 is
    // 0xFFFFFFFE, so FE comes first and an FF lands at 0x18E3, the byte just before frameCount.
    s->frames[63].secondReg = -2;
    // Element 8 lies 8 * 4 = 32 bytes into its array, so the check at charsPending + 32 also
    // requires showId to come first in the table.
    s->charsPending.showId[8] = 0x0A0B0C0D;
    const auto* b = reinterpret_cast<const unsigned char*>(s.get());
    EXPECT_EQ(b[0x193B0], 0x44);
    EXPECT_EQ(b[0x193B3], 0x11);
    EXPECT_EQ(b[0x0D78], 12);
    EXPECT_EQ(b[0x11E0], 0);
    EXPECT_EQ(b[0x11E4 + 63 * 28 + 24], 0xFE);
    EXPECT_EQ(b[0x18E3], 0xFF);
    EXPECT_EQ(b[0x19A0 + 32], 0x0D);
}

// Start values: fields not named here are all zero bytes.
struct StartValue {
    const char* name;
    int elementSize;  // 1 or 4
    int32_t value;
};

// One value stands for every element of its field: 100 for seVolumes means four 4-byte elements,
// 16 bytes in all. The two character tables are left to ExpectStartValues, which compares them
// with a reset StageCharTable.
constexpr StartValue kStartValues[] = {
    {"month", 1, 1},
    {"day", 1, 1},
    {"hour", 1, 10},
    {"rainPower", 4, 100},
    {"endFlag", 1, 1},
    {"backgroundCurrent", 4, 999},
    {"backgroundPending", 4, 999},
    {"fadeSpeed", 4, 100},
    {"sceneMarkA", 1, 1},
    {"sceneMarkB", 1, 1},
    {"cursorShown", 1, 1},
    {"messageId", 4, -1},
    {"pageTextColours", 4, 0x00FFFFFF},
    {"textSpeed", 4, 500},
    {"textSize", 4, 2},
    {"textColour", 4, 0x00FFFFFF},
    {"backlogVoices", 4, -1},
    {"bgmId", 4, -1},
    {"bgmVolume", 4, 100},
    {"voiceVolume", 4, 100},
    {"seVolumes", 4, 100},
    {"envIds", 4, -1},
    {"envVolumes", 4, 100},
    {"rainSoundLevel", 4, -1},
    {"rainVolume", 4, 100},
    {"previousMessageBoxStyle", 4, -1},
    {"flowArg", 4, -1},
};

// Goes through the record in the order of GameStateFields and reads each field as elements of 1 or
// 4 bytes. Apart from the character tables, a field without an entry in kStartValues, padding
// included, is checked byte by byte for zero.
void ExpectStartValues(const GameState& s) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
    for (const RecordField& f : GameStateFields()) {
        SCOPED_TRACE(f.name);
        if (std::strcmp(f.name, "charsCurrent") == 0 || std::strcmp(f.name, "charsPending") == 0) {
            StageCharTable reset;
            reset.Reset();
            EXPECT_EQ(std::memcmp(bytes + f.offset, &reset, sizeof reset), 0);
            continue;
        }
        const StartValue* start = nullptr;
        for (const StartValue& v : kStartValues) {
            if (std::strcmp(v.name, f.name) == 0) {
                start = &v;
            }
        }
        const int elementSize = start ? start->elementSize : 1;
        const int32_t value = start ? start->value : 0;
        // Keeps the 4-byte reads inside the field. A fatal failure leaves only this helper, and
        // the calling test goes on.
        ASSERT_EQ(f.size % elementSize, 0u);
        for (uint32_t at = 0; at < f.size; at += elementSize) {
            int32_t got = 0;
            if (elementSize == 1) {
                got = static_cast<int8_t>(bytes[f.offset + at]);
            } else {
                std::memcpy(&got, bytes + f.offset + at, 4);
            }
            if (got != value) {
                ADD_FAILURE() << "byte " << at << " holds " << got << ", expected " << value;
                break;
            }
        }
    }
}

TEST(GameStateLayout, ResetGivesTheStartValues) {
    auto s = ResetState();
    ExpectStartValues(*s);
    EXPECT_TRUE(s->Validate());
}

TEST(GameStateLayout, ClearGivesTheStartValuesButKeepsPartOfTheFrames) {
    auto s = ResetState();
    // Scribble over every field but the frames, and over every frame field.
    auto dirty = FilledState(0x3C);
    for (int i = 0; i < GameState::kMaxFrames; ++i) {
        // Seven different values, so that a member that survives can be told from its neighbours:
        // Clear zeroes scriptNumber, returnPc and the two stack members, and leaves versionStamp,
        // resultReg and secondReg as they were.
        dirty->frames[i] = CallFrame{1, 2, 3, 4, 5, 6, 7};
    }
    dirty->backlogNewest = 5;  // keep the backlog step of the scene reset inside the ring
    dirty->backlogOldest = 0;
    dirty->Clear();
    for (int i = 0; i < GameState::kMaxFrames; ++i) {
        EXPECT_EQ(dirty->frames[i].scriptNumber, 0);
        EXPECT_EQ(dirty->frames[i].versionStamp, 2);
        EXPECT_EQ(dirty->frames[i].returnPc, 0);
        EXPECT_EQ(dirty->frames[i].stackBase, 0);
        EXPECT_EQ(dirty->frames[i].stackTop, 0);
        EXPECT_EQ(dirty->frames[i].resultReg, 6);
        EXPECT_EQ(dirty->frames[i].secondReg, 7);
    }
    // The frames have been checked above and differ from a reset record on purpose, so they are
    // replaced before the rest is compared as a whole.
    std::memcpy(dirty->frames, s->frames, sizeof s->frames);
    EXPECT_TRUE(testsupport::SameRecordBytes(GameStateFields(), *dirty, *s));
}

TEST(GameStateLayout, GlobalRecordsAreDistinctAndResetAtStart) {
    EXPECT_NE(&GetGameState(), &GetSceneStartState());
    auto fresh = ResetState();
    // No test changes the scene-start copy, so it still holds its start image.
    EXPECT_TRUE(testsupport::SameRecordBytes(GameStateFields(), GetSceneStartState(), *fresh));
    EXPECT_TRUE(GetGameState().Validate());
}

TEST(GameStateLayout, RecordDiffNamesTheDifferingFields) {
    auto a = ResetState();
    auto b = ResetState();
    b->backlogLines[2][0] = 'x';
    b->rainVolume = 7;
    const std::string diff =
        testsupport::DescribeRecordDifferences(GameStateFields(), a.get(), b.get());
    EXPECT_NE(diff.find("backlogLines +178"), std::string::npos) << diff;
    EXPECT_NE(diff.find("rainVolume +0"), std::string::npos) << diff;
    EXPECT_FALSE(testsupport::SameRecordBytes(GameStateFields(), *a, *b));
}

TEST(GameStateLayout, CopySystemFlagsAndValuesIntoTheStartCopies) {
    auto s = ResetState();
    SystemRecord sys;
    sys.Clear();
    for (int i = 0; i < 8; ++i) {
        sys.systemFlags[i] = static_cast<uint8_t>(0x11 * (i + 1));
        sys.systemValues[i] = -100 * i;
    }
    CopySystemFlagsToGameState(*s, sys);
    EXPECT_EQ(std::memcmp(s->startSystemFlags, sys.systemFlags, 8), 0);
    // The flag copy must not carry the values along: element 3 of the source is -300, but the
    // target still holds its reset value.
    EXPECT_EQ(s->startSystemValues[3], 0);
    CopySystemValuesToGameState(*s, sys);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s->startSystemValues[i], -100 * i);
    }
}

// The scene and sound resets, field by field: the fields each one names take
// their start values and every other field keeps its bytes. The page starts
// empty, so the scene reset moves nothing into the backlog.
TEST(GameStateLayout, ScopedResetsChangeExactlyTheirFields) {
    struct Case {
        const char* what;
        void (GameState::*reset)();
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"ResetScene",
         &GameState::ResetScene,
         {"fadeSpeed",     "charsCurrent",  "charsPending",    "speakingCurrent", "speakingPending",
          "layoutCurrent", "layoutPending", "novelMode",       "textWindowShown", "sceneMarkA",
          "sceneMarkB",    "cursorShown",   "skipDisabled",    "placeId",         "waitMarkKind",
          "messageText",   "messageId",     "messageRead",     "pageText",        "pageLine",
          "textSpeed",     "textSize",      "textColour",      "rubyTexts",       "rubyCount",
          "rubyColumns",   "rubyLines",     "rubyBaseLengths", "exSelectArg",     "flowArg",
          "battleResult"}},
        {"ResetSound",
         &GameState::ResetSound,
         {"bgmId", "bgmVolume", "voiceVolume", "voicePosition", "seVolumes", "sePositions",
          "envIds", "envVolumes", "envPositions", "envNextPositions", "rainSoundLevel",
          "rainVolume"}},
    };
    const auto fresh = ResetState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With this fill, a field that the reset leaves alone still holds 0x3C bytes and one that
        // it sets takes its start value, so both kinds of error are visible.
        auto s = FilledState(0x3C);
        // Without these two writes the page line would be 0x3C3C3C3C and the page text would have
        // no terminator.
        s->pageLine = 0;
        s->pageText[0][0] = 0;
        const auto before = std::make_unique<GameState>(*s);
        ((*s).*c.reset)();
        const auto* got = reinterpret_cast<const unsigned char*>(s.get());
        // All fields are visited, not only the listed ones. pageTextSizes and pageTextColours, for
        // example, are not in the ResetScene list and must keep their 0x3C bytes although pageText
        // is reset. A misspelt name in a list fails too, because its field then counts as unlisted
        // and is reported as changed.
        for (const RecordField& f : GameStateFields()) {
            const bool named =
                std::find(c.fields.begin(), c.fields.end(), f.name) != c.fields.end();
            const auto* want =
                reinterpret_cast<const unsigned char*>(named ? fresh.get() : before.get());
            EXPECT_EQ(std::memcmp(got + f.offset, want + f.offset, f.size), 0)
                << f.name << (named ? " not reset" : " changed");
        }
    }
}

// Validate: a reset record passes; each fault below is refused.
struct ValidateCase {
    const char* what;
    std::function<void(GameState&)> spoil;
};

TEST(GameStateValidate, RefusesEachFault) {
    // The numbers sit outside the limits: wait kinds 0 to 4, a stack of 256 entries, 64 frames,
    // backlog indices 0 to 999 and 16 rubies. The text cases fill a whole slot, 192 bytes for a
    // string slot or 89 for a page line, so that no terminating zero is left.
    const std::vector<ValidateCase> cases = {
        {"wait kind -1", [](GameState& s) { s.waitKind = -1; }},
        {"wait kind 5", [](GameState& s) { s.waitKind = 5; }},
        {"stack top 257", [](GameState& s) { s.stackTop = 257; }},
        {"stack top -1", [](GameState& s) { s.stackTop = -1; }},
        {"stack base -1", [](GameState& s) { s.stackBase = -1; }},
        {"stack base above top",
         [](GameState& s) {
             s.stackBase = 10;
             s.stackTop = 9;
         }},
        {"frame count 65", [](GameState& s) { s.frameCount = 65; }},
        {"frame count -1", [](GameState& s) { s.frameCount = -1; }},
        {"frame stack top 300",
         [](GameState& s) {
             s.frameCount = 2;
             s.frames[1].stackTop = 300;
         }},
        {"frame base above top",
         [](GameState& s) {
             s.frameCount = 1;
             s.frames[0].stackBase = 5;
             s.frames[0].stackTop = 4;
         }},
        {"backlog oldest 1000", [](GameState& s) { s.backlogOldest = 1000; }},
        {"backlog newest -1", [](GameState& s) { s.backlogNewest = -1; }},
        {"ruby count 17", [](GameState& s) { s.rubyCount = 17; }},
        {"ruby count -1", [](GameState& s) { s.rubyCount = -1; }},
        {"string slot", [](GameState& s) { std::memset(s.stringSlots[15], 'a', 192); }},
        {"scene name", [](GameState& s) { std::memset(s.sceneName, 'a', 64); }},
        {"message text", [](GameState& s) { std::memset(s.messageText, 'a', 256); }},
        {"page line", [](GameState& s) { std::memset(s.pageText[8], 'a', 89); }},
        {"ruby text", [](GameState& s) { std::memset(s.rubyTexts[3], 'a', 49); }},
        {"backlog line", [](GameState& s) { std::memset(s.backlogLines[999], 'a', 89); }},
        {"choice text", [](GameState& s) { std::memset(s.choiceTexts[0], 'a', 89); }},
    };
    for (const ValidateCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = ResetState();
        c.spoil(*s);
        std::string why;
        EXPECT_FALSE(s->Validate(&why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(GameStateValidate, AcceptsLimitsAndUnusedFrames) {
    auto s = ResetState();
    s->waitKind = 4;
    // Base and top may be equal and may reach 256, one past the last index of the 1024 / 4 = 256
    // stack entries.
    s->stackBase = 256;
    s->stackTop = 256;
    s->frameCount = 64;
    for (CallFrame& f : s->frames) {
        f.stackBase = 0;
        f.stackTop = 256;
    }
    // The oldest index may be larger than the newest: the backlog is a ring, and here it has
    // wrapped from 999 to 0.
    s->backlogOldest = 999;
    s->backlogNewest = 0;
    s->rubyCount = 16;
    // 191 letters leave the last of the 192 bytes at zero from the reset, the longest text that
    // still has its terminator.
    std::memset(s->stringSlots[0], 'a', 191);
    std::string why;
    EXPECT_TRUE(s->Validate(&why)) << why;
    // Frames beyond the count are not looked at.
    s->frameCount = 1;
    s->frames[1].stackTop = -5;
    EXPECT_TRUE(s->Validate(&why)) << why;
}

}  // namespace
