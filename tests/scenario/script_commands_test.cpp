// The script command handlers: one table of (command, arguments, state
// before) -> (state change, yield, stop, host calls), each row run with
// state-only off and on, and again in replay (the same game state change, no
// system record write); the rain table; the order inside `ApplyStage`;
// `SpeakPos` 9..15; `ChangeMesBox` 7; the sound lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/game_exceptions.h"
#include "engine/random.h"
#include "scenario/command_effects.h"
#include "scenario/command_info.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/script_engine.h"
#include "scenario/system_record.h"
#include "support/record_diff.h"
#include "support/script_world.h"

using testsupport::SameRecordBytes;
using testsupport::ScriptWorld;

namespace {

using Calls = std::vector<std::string>;
using Edit = std::function<void(GameState&, SystemRecord&)>;

// One row of the table. `before` edits the live records, and `change` edits a copy of them taken
// just after `before` has run, so a row writes down only differences. A null `change` claims that
// the command leaves both records as they were, apart from the program counter, the value stack
// and the stop flag, which RunCase handles itself.
struct Case {
    std::string name;
    std::string code;            // the command line(s) in assembler source
    // May be null, in which case the command runs on the scene exactly as it was started.
    Edit before;                 // applied to the started scene's records
    // Should describe the result independently of the live state: it never sees the record the
    // command wrote to. The stop flag need not be set here, since RunCase derives it from `stops`,
    // but an end flag must be, as the GoTitle row does.
    Edit change;                 // the change the command makes to both records
    bool yields = false;         // the wait flag is set
    bool stops = false;          // the stop flag is set
    std::vector<int32_t> stack;  // the value stack afterwards
    // Compared in order and in full, so an extra, missing or reordered host call fails the row.
    // With state-only on, the expected list is empty whatever stands here.
    Calls calls;                 // with state-only off
    // Runs the row with the replay flag on in each of its runs. `change` must then already leave
    // out the system record writes that replay suppresses, as "SetAlbum in replay" does by passing
    // null for it.
    bool replay = false;
    bool lipSync = false;  // the lip-sync is running before

    // The defaults let a row stop at its last interesting value. The arguments are positional, so
    // a row that needs a late one must spell out those before it: a replay row writes false,
    // false, {}, {} ahead of its true.
    Case(std::string name_, std::string code_, Edit before_, Edit change_, bool yields_ = false,
         bool stops_ = false, std::vector<int32_t> stack_ = {}, Calls calls_ = {},
         bool replay_ = false, bool lipSync_ = false)
        : name(std::move(name_)),
          code(std::move(code_)),
          before(std::move(before_)),
          change(std::move(change_)),
          yields(yields_),
          stops(stops_),
          stack(std::move(stack_)),
          calls(std::move(calls_)),
          replay(replay_),
          lipSync(lipSync_) {}
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure instead of a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Wraps the code in script 1, scene "s". The block `after` directly follows the code, so its label
// gives the address at which a finished command leaves the program counter, and its OpEnd ends a
// script that runs on. Tests that mark messages as read rely on the script number being 1.
std::string SceneSource(const std::string& code) {
    return "script 1\nscene \"s\" label main\nblock main\n" + code + "\nblock after\n    OpEnd\n";
}

// Copies the live entries only, from stackBase up to but not including stackTop. Anything at or
// above stackTop is left over from earlier pops and is not part of the result.
std::vector<int32_t> Stack(const GameState& s) {
    return std::vector<int32_t>(s.valueStack + s.stackBase, s.valueStack + s.stackTop);
}

// A world with the case's scene started and `before` applied.
struct CaseRun {
    ScriptWorld world;
    int32_t after = 0;  // the program counter past the command
};

// Steps through the case's code (not `Run`, whose wait-kind reset is no
// command's doing) until the command is done, the script stops or ends.
void StepCommand(ScriptEngine& e, GameState& s, int32_t after) {
    // The bound turns a command that never advances into a test failure instead of a hang. One
    // command line can take several steps, because its arguments are pushed onto the value stack
    // before the command itself runs.
    for (int guard = 0; guard < 100; ++guard) {
        // Three ways to be finished: the script ended (GoTitle), it was stopped (Select,
        // GoBattle), or the counter reached the label behind the command. The flags have to be
        // looked at as well, since an ended or stopped script need not get as far as the label.
        if (s.endFlag != 0 || s.stopFlag != 0 || s.programCounter >= after) {
            return;
        }
        e.Step();
    }
    // FAIL returns from this helper only. The caller goes on to its own comparisons, so one stuck
    // command may report several failures.
    FAIL() << "the command did not finish";
}

// `replay` forces the replay flag on: the game state then changes as the
// case says, the system record not at all.
void RunCase(const Case& c, bool stateOnly, bool replay = false) {
    // Names the row and the mode in each failure below, which matters because one test may call
    // this function twice for the same row.
    SCOPED_TRACE(c.name + (stateOnly ? " (state-only)" : "") + (replay ? " (replay)" : ""));
    ScriptWorld world;
    std::string errors;
    ASSERT_TRUE(world.Assemble(SceneSource(c.code), &errors)) << errors;
    // The scene has to be started before `before` is applied, so that a row's edits are laid over
    // the started state and are what the command finds.
    ASSERT_TRUE(world.Start("s"));
    ScriptEngine& e = world.Engine();
    e.SetStateOnly(stateOnly);
    // Two sources of replay. With the row's own flag, `change` already describes the replay
    // result; with the parameter, `change` describes normal play and its system record part is
    // dropped further down.
    e.SetReplay(c.replay || replay);
    GameState& s = world.State();
    SystemRecord& sys = world.System();
    if (c.before) {
        c.before(s, sys);
    }
    world.Host().lipSyncRunning = c.lipSync;
    // Taken after `before` and ahead of the first step. Any field that `change` does not touch
    // must therefore still hold this value at the end, which is how a stray write by a command is
    // caught.
    auto expected = std::make_unique<GameState>(s);
    SystemRecord expectedSystem = sys;
    if (c.change) {
        // `change` edits both records in one call, so it gets a scratch copy of the system record.
        // In forced replay the copy is thrown away and expectedSystem stays as it was, while the
        // edits to the game state are kept.
        SystemRecord changedSystem = sys;
        c.change(*expected, changedSystem);
        if (!replay) {
            expectedSystem = changedSystem;
        }
    }
    const int32_t after = e.FindLabel("after");
    // Without this check a negative result from FindLabel would satisfy the `>=` test in
    // StepCommand at once, and the command would never be run.
    ASSERT_GE(after, 0);
    StepCommand(e, s, after);

    // Rows do not state the counter, so it is copied across to keep it out of the byte comparison.
    // The next check covers it separately for commands that neither stop nor end the script.
    expected->programCounter = s.programCounter;
    if (s.endFlag == 0 && s.stopFlag == 0) {
        EXPECT_EQ(s.programCounter, after);
    }
    // Keeps the stop flag out of the rows' own edits: a row says `stops` once, and both the record
    // comparison and the flag check at the end follow from it.
    if (c.stops) {
        expected->stopFlag = 1;
    }
    EXPECT_EQ(Stack(s), c.stack);
    for (size_t i = 0; i < c.stack.size(); ++i) {
        // The results are placed from stackBase upward, the first listed value lowest. The stack
        // row {401} for GetDate thus becomes one entry at stackBase, with stackTop one above it.
        expected->valueStack[expected->stackBase + static_cast<int>(i)] = c.stack[i];
    }
    expected->stackTop = expected->stackBase + static_cast<int32_t>(c.stack.size());
    // Popped entries stay behind in the stack array.
    for (int i = s.stackTop; i < GameState::kStackSize; ++i) {
        // "TextSpeed 3000" pushes 3000 and pops it again, which leaves 3000 in the array above
        // stackTop. The live leftovers are copied into the expected record, so that only entries
        // below stackTop take part in the comparison.
        expected->valueStack[i] = s.valueStack[i];
    }
    // Compares the records through their field lists instead of picking single members, so a row
    // also fails when a command changes something that the row never mentions.
    EXPECT_TRUE(SameRecordBytes(GameStateFields(), *expected, s));
    EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), expectedSystem, sys));
    // The flag has to match in both directions and in state-only mode too: a command that waits
    // still yields when its host call is left out.
    EXPECT_EQ(e.WaitFlag(), c.yields);
    EXPECT_EQ(s.stopFlag != 0, c.stops);
    EXPECT_EQ(world.Host().calls, stateOnly ? Calls{} : c.calls);
    // Checked for each row and not just for the music ones. The lock count must be back at zero
    // after the command, and no music call may have been made outside the lock.
    EXPECT_EQ(world.Host().soundLocks, 0);
    EXPECT_EQ(world.Host().unlockedMusicCalls, 0);
}

// Edits used often.
Edit ShowWindow(bool shown) {
    // Captures the flag by value, because the returned edit is stored in a Case and runs long
    // after this call. TextShow and TextHide are expected to wait and to sync the window whichever
    // way the flag stood before; Text does so only when it has to open the window.
    return [shown](GameState& s, SystemRecord&) { s.textWindowShown = shown ? 1 : 0; };
}

void PageText(GameState& s, const char* text) {
    s.AppendPageText(text);
}

// Character 1 shown in slot 3, current and pending.
void OneCharacter(GameState& s, SystemRecord&) {
    // Current and pending agree at the start, so a later difference between them comes from the
    // command under test. The speaking flags are set too, which gives commands that clear or move
    // the speaker something to take away from slot 3.
    s.charsCurrent.showId[3] = 1;
    s.charsPending.showId[3] = 1;
    s.speakingCurrent[3] = 1;
    s.speakingPending[3] = 1;
}

// Works out the expected result of Random with a newly made generator. It matches only while the
// engine's generator starts from the same state and the command makes the first draw, so a Random
// row must not have another draw ahead of it.
int32_t FreshDraw(uint32_t n) {
    JnRandom r;
    return static_cast<int32_t>(r.NextBelow(n));
}

void CgBit(SystemRecord& sys, int bit) {
    // Takes the bit number, not the background or album number: 1503 is bit 3. The size passed on
    // is that of the array in bytes.
    SetFlagBit(sys.cgSeen, sizeof sys.cgSeen, bit, true);
}

std::vector<Case> Cases() {
    using S = GameState;
    using Y = SystemRecord;
    // In the music rows the values of PlayBgm are the number given, 1 for the BGM commands or 0
    // for the Song ones, and 1 or 0 for the form without or with Q. Song commands leave bgmId at
    // -1. A negative number is also stored as -1, yet the host still receives it unchanged:
    // BGMPlay -3 records -1 and calls PlayBgm(-3,1,1).
    std::vector<Case> cases = {
        // Text ---------------------------------------------------------------
        {"Text opens a hidden window", "Text \"hello\"", ShowWindow(false),
         [](S& s, Y&) {
             // Text that finds the window hidden opens it, syncs the host and waits. The message
             // text is recorded in the same step, so the message is already in the state while the
             // window opens.
             s.textWindowShown = 1;
             s.SetMessageText("hello");
             // The first message of script 1 gets number 1. It counts as unread here because
             // nothing in this world has marked it.
             s.messageId = 1;
             s.messageRead = 0;
         },
         true, false, {}, {"SyncTextWindow"}},
        {"Text into a shown window", "Text \"hello\"", ShowWindow(true),
         [](S& s, Y&) {
             // With the window already open there is neither a wait nor a host call, and the
             // message is recorded just as in the row above.
             s.SetMessageText("hello");
             s.messageId = 1;
             s.messageRead = 0;
         },
         false, false, {}, {}},
        {"NewLine", "NewLine", nullptr,
         [](S& s, Y&) {
             // The line count and the backlog advance together. Novel mode makes the same state
             // change further down, and the mode decides only which host call is made, MesNewLine
             // or NovelNewLine.
             s.pageLine += 1;
             s.BacklogNewLine();
         },
         false, false, {}, {"MesNewLine"}},
        {"NewPage in novel mode", "NewPage",
         [](S& s, Y&) {
             s.novelMode = 1;
             // Gives the page some text, so that FlushPage has something to flush and a command
             // that skipped it would leave a visible difference.
             PageText(s, "abc");
         },
         [](S& s, Y&) { s.FlushPage(); }, false, false, {}, {"ClearNovelPage"}},
        {"TextShow while hidden", "TextShow", ShowWindow(false),
         [](S& s, Y&) { s.textWindowShown = 1; }, true, false, {}, {"SyncTextWindow"}},
        {"TextShow while shown", "TextShow", ShowWindow(true), nullptr, true, false, {},
         {"SyncTextWindow"}},
        {"TextHide while shown", "TextHide", ShowWindow(true),
         [](S& s, Y&) { s.textWindowShown = 0; }, true, false, {}, {"SyncTextWindow"}},
        {"TextHide while hidden", "TextHide", ShowWindow(false), nullptr, true, false, {},
         {"SyncTextWindow"}},
        {"NewLine in novel mode", "NewLine", [](S& s, Y&) { s.novelMode = 1; },
         [](S& s, Y&) {
             s.pageLine += 1;
             s.BacklogNewLine();
         },
         false, false, {}, {"NovelNewLine"}},
        {"NewPage", "NewPage", [](S& s, Y&) { PageText(s, "abc"); },
         [](S& s, Y&) { s.FlushPage(); }, false, false, {}, {"ClearMesPage"}},
        {"TextSpeed 3000", "TextSpeed 3000", nullptr, [](S& s, Y&) { s.textSpeed = 3000; }},
        {"TextSpeed 0", "TextSpeed 0", nullptr, [](S& s, Y&) { s.textSpeed = 0; }},
        {"TextSpeed 10000", "TextSpeed 10000", nullptr, [](S& s, Y&) { s.textSpeed = 10000; }},
        {"TextSpeed 3001 ignored", "TextSpeed 3001", nullptr, nullptr},
        {"TextSpeed -1 ignored", "TextSpeed -1", nullptr, nullptr},
        {"TextSpeed 10001 ignored", "TextSpeed 10001", nullptr, nullptr},
        {"NovelMode on", "NovelMode 2", [](S& s, Y&) { PageText(s, "abc"); },
         [](S& s, Y&) {
             // The text of the old mode is flushed before the mode is changed. The argument 2 is
             // stored as 1, so the flag stays 0 or 1. Asking for the mode already in force, as in
             // the next row, must not flush, wait or call the host.
             s.FlushPage();
             s.novelMode = 1;
         },
         true, false, {}, {"ChangeTextMode"}},
        {"NovelMode unchanged", "NovelMode 1", [](S& s, Y&) { s.novelMode = 1; }, nullptr},
        {"Locate", "Locate 4 2", nullptr, [](S& s, Y&) { s.Locate(4, 2); }, false, false, {},
         {"RedrawPage"}},
        {"Locate at the last cell", "Locate 87 8", nullptr, [](S& s, Y&) { s.Locate(87, 8); },
         false, false, {}, {"RedrawPage"}},
        {"Locate column 88 ignored", "Locate 88 0", nullptr, nullptr},
        {"Locate line 9 ignored", "Locate 0 9", nullptr, nullptr},
        {"Locate negative ignored", "Locate -1 0", nullptr, nullptr},
        {"Ruby", "Ruby \"ka%v1\" 2",
         [](S& s, Y&) {
             // %v1 in the text is replaced by game value 1, written as a full-width digit: 3
             // becomes the UTF-8 bytes EF BC 93. The recorded call PlaceRuby(0) names the first
             // ruby of the page. With rubyCount already at 16 the command does nothing, as the
             // next row shows.
             s.gameValues[1] = 3;
             PageText(s, "abcd");
         },
         [](S& s, Y&) { s.AddRuby("ka\xEF\xBC\x93", 2); }, true, false, {}, {"PlaceRuby(0)"}},
        {"Ruby on a full page ignored", "Ruby \"ka\" 2", [](S& s, Y&) { s.rubyCount = 16; },
         nullptr},
        {"TextSize", "TextSize 3", nullptr, [](S& s, Y&) { s.textSize = 3; }},
        {"TextColor", "TextColor 0xFF0000", nullptr, [](S& s, Y&) { s.textColour = 0xFF0000; }},

        // Waits, flow, choices -------------------------------------------------
        {"Wait", "Wait 500", nullptr, nullptr, true, false, {}, {"WaitMs(500)"}},
        {"Wait huge", "Wait 2147483647", nullptr, nullptr, true, false, {},
         {"WaitMs(2147483647)"}},
        {"KeyWait", "KeyWait",
         [](S& s, Y&) {
             // Both fields start as nonzero, so the row proves that the command clears them and
             // does not merely find them clear.
             s.skipDisabled = 1;
             s.waitMarkKind = 1;
         },
         [](S& s, Y&) {
             s.skipDisabled = 0;
             s.waitMarkKind = 0;
             // KeyWait and PageWait end with the same wait kind and the same host call. What tells
             // them apart afterwards is waitMarkKind, 0 here and 1 for PageWait.
             s.waitKind = 1;
         },
         true, false, {}, {"WaitClick"}},
        {"PageWait", "PageWait", [](S& s, Y&) { s.skipDisabled = 1; },
         [](S& s, Y&) {
             s.skipDisabled = 0;
             // Starts from 0 and must become 1, the opposite of the KeyWait row, so the two
             // commands cannot be swapped without a failure.
             s.waitMarkKind = 1;
             s.waitKind = 1;
         },
         true, false, {}, {"WaitClick"}},
        {"GoTitle", "GoTitle", nullptr, [](S& s, Y&) { s.endFlag = 1; }},
        {"GoBattle", "GoBattle 7", nullptr,
         [](S& s, Y&) {
             // The recorded RequestBattle call carries no argument, so the 7 has to be in the
             // state for whoever handles the request. The script both yields and stops.
             s.flowArg = 7;
             s.waitKind = 4;
         },
         true, true, {}, {"RequestBattle"}},
        {"Select two choices", "Select \"left\" \"right\" 0 0",
         [](S& s, Y&) { s.SetChoiceText(3, "old"); },
         [](S& s, Y&) {
             s.SetChoiceText(0, "left");
             s.SetChoiceText(1, "right");
             // A 0 in place of a text means there is no such choice, and its slot is emptied. Slot
             // 3 is filled with "old" beforehand to show that the text of an earlier selection
             // does not survive into this one.
             s.SetChoiceText(3, "");
             s.waitKind = 2;
         },
         true, true, {}, {"ShowChoices"}},
        {"Select in novel mode after text", "Select \"a%v2\" \"b\" \"c\" \"d\"",
         [](S& s, Y&) {
             // Text on the current line makes Select break the line first in novel mode, so the
             // choices do not start behind it. That is why NovelNewLine is recorded ahead of
             // ShowChoices.
             s.novelMode = 1;
             s.gameValues[2] = 5;
             PageText(s, "text");
         },
         [](S& s, Y&) {
             s.pageLine += 1;
             s.BacklogNewLine();
             // %v2 with game value 2 at 5 becomes the full-width digit EF BC 95, so choice texts
             // are expanded in the same way as ruby text.
             s.SetChoiceText(0, "a\xEF\xBC\x95");
             s.SetChoiceText(1, "b");
             s.SetChoiceText(2, "c");
             s.SetChoiceText(3, "d");
             s.waitKind = 2;
         },
         true, true, {}, {"NovelNewLine", "ShowChoices"}},
        {"Select in novel mode on an empty line", "Select \"a\" \"b\" 0 0",
         [](S& s, Y&) { s.novelMode = 1; },
         [](S& s, Y&) {
             // Nothing has been written on the page, so neither the line count nor the backlog
             // moves and NovelNewLine is not called. Without this row an unconditional line break
             // would go unnoticed.
             s.SetChoiceText(0, "a");
             s.SetChoiceText(1, "b");
             s.waitKind = 2;
         },
         true, true, {}, {"ShowChoices"}},
        {"ExSelect", "ExSelect 9", nullptr, [](S& s, Y&) { s.exSelectArg = 9; }, false, false,
         {0}},
        {"SkipDisable on", "SkipDisable 5", nullptr, [](S& s, Y&) { s.skipDisabled = 1; }},
        {"SkipDisable off", "SkipDisable 0", [](S& s, Y&) { s.skipDisabled = 1; },
         [](S& s, Y&) { s.skipDisabled = 0; }},
        {"SetStage", "SetStage 12", nullptr, [](S& s, Y&) { s.stageNumber = 12; }},
        {"Random 6", "Random 6", nullptr, nullptr, false, false, {FreshDraw(6)}},
        {"Random 0", "Random 0", nullptr, nullptr, false, false, {0}},
        {"Random negative", "Random -5", nullptr, nullptr, false, false, {0}},
        {"Random 1", "Random 1", nullptr, nullptr, false, false, {0}},
        // The generator's 16 bits: a bound above 65536 draws as 65536 would.
        {"Random 1000000", "Random 1000000", nullptr, nullptr, false, false,
         {FreshDraw(1000000)}},

        // Unlocks, cursor, movies, backlog ---------------------------------------
        {"SetAlbum 1503", "SetAlbum 1503", nullptr, [](S&, Y& y) { CgBit(y, 3); }},
        {"SetAlbum 1500", "SetAlbum 1500", nullptr, [](S&, Y& y) { CgBit(y, 0); }},
        {"SetAlbum 900 sets nothing", "SetAlbum 900", nullptr, nullptr},
        {"SetAlbum 2899", "SetAlbum 2899", nullptr, [](S&, Y& y) { CgBit(y, 399); }},
        {"SetAlbum -1500 sets nothing", "SetAlbum -1500", nullptr, nullptr},
        {"SetAlbum in replay", "SetAlbum 1503", nullptr, nullptr, false, false, {}, {}, true},
        {"ShowCursor", "ShowCursor", nullptr, [](S& s, Y&) { s.cursorShown = 1; }, false, false,
         {}, {"UpdateCursor"}},
        {"HideCursor", "HideCursor", [](S& s, Y&) { s.cursorShown = 1; },
         [](S& s, Y&) { s.cursorShown = 0; }, false, false, {}, {"UpdateCursor"}},
        {"ShowMovie drops its argument", "ShowMovie 3", nullptr, nullptr},
        {"ShowOpening", "ShowOpening", nullptr, [](S&, Y& y) { CgBit(y, 380); }, true, false, {},
         {"PlayOpeningMovie"}},
        {"ShowOpening in replay", "ShowOpening", nullptr, nullptr, true, false, {},
         {"PlayOpeningMovie"}, true},
        {"ShowEnding 3", "ShowEnding 3", nullptr,
         [](S& s, Y& y) {
             // The ending number is kept in flowArg, and the seen bit is 380 plus that number: 380
             // + 3 = 383. Bit 380 itself belongs to the opening. In replay flowArg is still set
             // and the movie still plays, but the bit is not written.
             s.flowArg = 3;
             CgBit(y, 383);
         },
         true, false, {}, {"PlayEndingMovie"}},
        {"ShowEnding 0 does nothing", "ShowEnding 0", nullptr, nullptr},
        {"ShowEnding 6", "ShowEnding 6", nullptr,
         [](S& s, Y& y) {
             // 6 is the largest number accepted, giving 380 + 6 = 386. The rows for 0, -1 and 7
             // expect neither a wait, a host call nor a change to flowArg.
             s.flowArg = 6;
             CgBit(y, 386);
         },
         true, false, {}, {"PlayEndingMovie"}},
        {"ShowEnding in replay", "ShowEnding 3", nullptr, [](S& s, Y&) { s.flowArg = 3; }, true,
         false, {}, {"PlayEndingMovie"}, true},
        {"ShowEnding -1 does nothing", "ShowEnding -1", nullptr, nullptr},
        {"ShowEnding 7 does nothing", "ShowEnding 7", nullptr, nullptr},
        {"BacklogClear", "BacklogClear",
         [](S& s, Y&) {
             // Fills a line, a line break and a voice entry, so that clearing has something to
             // remove. The expected state is built with the same BacklogClear the effects module
             // offers; the row therefore checks that the command has that effect, not what the
             // effect consists of.
             s.AppendBacklogText("old");
             s.BacklogNewLine();
             s.backlogVoices[0] = 5;
         },
         [](S& s, Y&) { cmdeffect::BacklogClear(s); }},
        {"ShowPlace", "ShowPlace 5", nullptr, [](S& s, Y&) { s.placeId = 5; }, false, false, {},
         {"ShowPlace(5)"}},
        {"SetAchievement 63", "SetAchievement 63", nullptr,
         [](S&, Y& y) { SetFlagBit(y.achievements, sizeof y.achievements, 63, true); }},
        {"SetAchievement 64 ignored", "SetAchievement 64", nullptr, nullptr},
        {"SetAchievement -1 ignored", "SetAchievement -1", nullptr, nullptr},
        {"SetAchievement in replay", "SetAchievement 1", nullptr, nullptr, false, false, {}, {},
         true},

        // Weather and calendar ---------------------------------------------------
        {"SetWeather 5", "SetWeather 5", nullptr, [](S& s, Y&) { s.weather = 5; }},
        {"SetWeather 6 ignored", "SetWeather 6", nullptr, nullptr},
        {"SetWeather -1 ignored", "SetWeather -1", nullptr, nullptr},
        {"GetWeather", "GetWeather", [](S& s, Y&) { s.weather = 3; }, nullptr, false, false, {3}},
        {"SetDate", "SetDate 1224", nullptr, [](S& s, Y&) { s.SetDate(1224); }, false, false, {},
         {"LoadCalendar"}},
        {"GetDate", "GetDate",
         [](S& s, Y&) {
             // A date is read back as month * 100 + day: 4 * 100 + 1 = 401.
             s.month = 4;
             s.day = 1;
         },
         nullptr, false, false, {401}},
        {"GetMonth", "GetMonth", [](S& s, Y&) { s.month = 11; }, nullptr, false, false, {11}},
        {"GetDay", "GetDay", [](S& s, Y&) { s.day = 30; }, nullptr, false, false, {30}},
        {"GetWeek 1 March", "GetWeek",
         [](S& s, Y&) {
             // 1 March comes 52 days after 8 January when February has 28 days. 52 leaves 3 when
             // divided by 7, which agrees with the results 3 here and 0 in the next row. A
             // February of 29 days would give 4.
             s.month = 3;
             s.day = 1;
         },
         nullptr, false, false, {3}},
        {"GetWeek 8 January", "GetWeek",
         [](S& s, Y&) {
             s.month = 1;
             s.day = 8;
         },
         nullptr, false, false, {0}},
        {"SetTime", "SetTime 1830", nullptr, [](S& s, Y&) { s.SetTime(1830); }, false, false, {},
         {"LoadCalendar"}},
        {"GetTime", "GetTime",
         [](S& s, Y&) {
             // The time is read back as hour * 100 + minute: 9 * 100 + 5 = 905. The single-digit
             // minute shows that the two parts are not simply written one after the other.
             s.hour = 9;
             s.minute = 5;
         },
         nullptr, false, false, {905}},
        {"GetHour", "GetHour", [](S& s, Y&) { s.hour = 23; }, nullptr, false, false, {23}},
        {"GetMin", "GetMin", [](S& s, Y&) { s.minute = 59; }, nullptr, false, false, {59}},
        {"AddDay", "AddDay 3", nullptr, [](S& s, Y&) { s.AddDays(3); }, false, false, {},
         {"LoadCalendar"}},
        {"AddMin", "AddMin 90", nullptr, [](S& s, Y&) { s.AddMinutes(90); }, false, false, {},
         {"LoadCalendar"}},
        {"DateShow", "DateShow 1", nullptr, nullptr, false, false, {}, {"ShowDateWin(1)"}},
        {"DateShow in novel mode", "DateShow 1", [](S& s, Y&) { s.novelMode = 1; }, nullptr},
        {"DateHide", "DateHide 0", nullptr, nullptr, false, false, {}, {"HideDateWin(0)"}},
        {"DateHide in novel mode", "DateHide 0", [](S& s, Y&) { s.novelMode = 1; }, nullptr,
         false, false, {}, {"HideDateWin(0)"}},
        {"TimeShow", "TimeShow 0", nullptr, nullptr, false, false, {}, {"ShowTimeWin(0)"}},
        {"TimeShow in novel mode", "TimeShow 0", [](S& s, Y&) { s.novelMode = 1; }, nullptr},
        {"TimeHide", "TimeHide 7", nullptr, nullptr, false, false, {}, {"HideTimeWin(1)"}},
        {"TimeHide in novel mode", "TimeHide 0", [](S& s, Y&) { s.novelMode = 1; }, nullptr,
         false, false, {}, {"HideTimeWin(0)"}},

        // Voice and music --------------------------------------------------------
        {"Voice", "Voice 1203001",
         [](S& s, Y&) {
             // The position applies to one voice only. It reaches the host as 10,20 and is zero
             // afterwards, so it must be read before it is reset.
             s.voicePosition[0] = 10;
             s.voicePosition[1] = 20;
             s.AppendBacklogText("line");
             // Moves the backlog on by five lines, one more than the four line numbers that share
             // a voice entry.
             for (int i = 0; i < 5; ++i) {
                 s.BacklogNewLine();
             }
         },
         [](S& s, Y&) {
             // Four consecutive line numbers share one entry through the integer division: 4 to 7
             // give entry 1. The index is taken from the expected copy, whose backlog stands where
             // the live one stood before the command.
             s.backlogVoices[s.backlogNewest / 4] = 1203001;
             s.voicePosition[0] = 0;
             s.voicePosition[1] = 0;
         },
         false, false, {}, {"PlayVoice(1203001,10,20)"}},
        {"VoiceVol", "VoiceVol 50", nullptr, [](S& s, Y&) { s.voiceVolume = 50; }, false, false,
         {}, {"ApplyVoiceVolume"}},
        {"VoiceVol 101 ignored", "VoiceVol 101", nullptr, nullptr},
        {"VoicePos", "VoicePos 3 -4", nullptr,
         [](S& s, Y&) {
             // Recorded without a host call. The position takes effect when the next Voice passes
             // it on.
             s.voicePosition[0] = 3;
             s.voicePosition[1] = -4;
         }},
        {"BGMPlay", "BGMPlay 5", nullptr, [](S& s, Y&) { s.bgmId = 5; }, false, false, {},
         {"LockSound", "PlayBgm(5,1,1)", "UnlockSound"}},
        {"BGMPlay negative", "BGMPlay -3", [](S& s, Y&) { s.bgmId = 2; },
         [](S& s, Y&) { s.bgmId = -1; }, false, false, {},
         {"LockSound", "PlayBgm(-3,1,1)", "UnlockSound"}},
        {"BGMStop", "BGMStop", [](S& s, Y&) { s.bgmId = 2; }, [](S& s, Y&) { s.bgmId = -1; },
         false, false, {}, {"LockSound", "StopBgm(1)", "UnlockSound"}},
        {"BGMPlayQ", "BGMPlayQ 5", nullptr, [](S& s, Y&) { s.bgmId = 5; }, false, false, {},
         {"LockSound", "PlayBgm(5,1,0)", "UnlockSound"}},
        {"BGMStopQ", "BGMStopQ", [](S& s, Y&) { s.bgmId = 2; }, [](S& s, Y&) { s.bgmId = -1; },
         false, false, {}, {"LockSound", "StopBgm(0)", "UnlockSound"}},
        {"BGMVol", "BGMVol 70", nullptr, [](S& s, Y&) { s.bgmVolume = 70; }, false, false, {},
         {"ApplyBgmVolume"}},
        {"BGMVol -1 ignored", "BGMVol -1", nullptr, nullptr},
        {"SongPlay", "SongPlay 4", [](S& s, Y&) { s.bgmId = 2; }, [](S& s, Y&) { s.bgmId = -1; },
         false, false, {}, {"LockSound", "PlayBgm(4,0,1)", "UnlockSound"}},
        {"SongStop", "SongStop", [](S& s, Y&) { s.bgmId = 2; }, [](S& s, Y&) { s.bgmId = -1; },
         false, false, {}, {"LockSound", "StopBgm(1)", "UnlockSound"}},
        {"SongPlayQ", "SongPlayQ 4", nullptr, [](S& s, Y&) { s.bgmId = -1; }, false, false, {},
         {"LockSound", "PlayBgm(4,0,0)", "UnlockSound"}},
        {"SongStopQ", "SongStopQ", nullptr, [](S& s, Y&) { s.bgmId = -1; }, false, false, {},
         {"LockSound", "StopBgm(0)", "UnlockSound"}},
        {"SongVol", "SongVol 30", nullptr, [](S& s, Y&) { s.bgmVolume = 30; }, false, false, {},
         {"ApplyBgmVolume"}},
        {"SongVol 101 ignored", "SongVol 101", nullptr, nullptr},

        // Sound effects and environment -------------------------------------------
        {"SEPlay", "SEPlay 2 77",
         [](S& s, Y&) {
             // As with Voice, the position set for the channel is used once: the host gets 5,6 and
             // the channel's stored position returns to zero.
             s.sePositions[2][0] = 5;
             s.sePositions[2][1] = 6;
         },
         [](S& s, Y&) {
             s.sePositions[2][0] = 0;
             s.sePositions[2][1] = 0;
         },
         false, false, {}, {"PlaySE(2,77,5,6)"}},
        {"SEPlay channel 4 ignored", "SEPlay 4 77",
         [](S& s, Y&) {
             // Channels 0 to 3 exist. The positions at both ends are filled so that a channel 4
             // clamped to 3 or wrapped round to 0 would clear one of them and fail the row.
             s.sePositions[3][0] = 5;
             s.sePositions[0][1] = 6;
         },
         nullptr},
        {"SEStop", "SEStop 3", nullptr, nullptr, false, false, {}, {"StopSE(3)"}},
        {"SEStop channel 4 ignored", "SEStop 4", nullptr, nullptr},
        {"SEVol", "SEVol 1 40", nullptr, [](S& s, Y&) { s.seVolumes[1] = 40; }, false, false, {},
         {"SetSEVolume(1,40)"}},
        {"SEVol 101 ignored", "SEVol 1 101", nullptr, nullptr},
        {"SEVol channel -1 ignored", "SEVol -1 40", nullptr, nullptr},
        {"SEPos", "SEPos 0 7 8", nullptr,
         [](S& s, Y&) {
             // Stored for the next SEPlay on this channel. A sound that is already playing is not
             // touched, as no host call is expected.
             s.sePositions[0][0] = 7;
             s.sePositions[0][1] = 8;
         }},
        {"SEPos channel 4 ignored", "SEPos 4 7 8", nullptr, nullptr},
        {"SEPos channel -1 ignored", "SEPos -1 7 8", nullptr, nullptr},
        {"EnvPlay", "EnvPlay 1 9",
         [](S& s, Y&) {
             // Environment sounds keep two positions for each channel: one for the next sound to
             // start and one for the sound now recorded as playing.
             s.envNextPositions[1][0] = 3;
             s.envNextPositions[1][1] = 4;
         },
         [](S& s, Y&) {
             s.envIds[1] = 9;
             // Starting the sound moves the next position into the current one and then clears the
             // next. The copy has to come first, or 3,4 would be lost. The third value of PlayEnv
             // is 0 here and 1 for EnvPlayF.
             s.envPositions[1][0] = 3;
             s.envPositions[1][1] = 4;
             s.envNextPositions[1][0] = 0;
             s.envNextPositions[1][1] = 0;
         },
         false, false, {}, {"PlayEnv(1,9,0,3,4)"}},
        {"EnvPlayF", "EnvPlayF 0 2", nullptr, [](S& s, Y&) { s.envIds[0] = 2; }, false, false,
         {}, {"PlayEnv(0,2,1,0,0)"}},
        {"EnvPlay channel 4 ignored", "EnvPlay 4 2", nullptr, nullptr},
        {"EnvStop", "EnvStop 2", [](S& s, Y&) { s.envIds[2] = 6; },
         [](S& s, Y&) { s.envIds[2] = -1; }, false, false, {}, {"StopEnv(2,0)"}},
        {"EnvStopF", "EnvStopF 2", [](S& s, Y&) { s.envIds[2] = 6; },
         [](S& s, Y&) { s.envIds[2] = -1; }, false, false, {}, {"StopEnv(2,1)"}},
        {"EnvStop channel -1 ignored", "EnvStop -1", nullptr, nullptr},
        {"EnvStopF channel 4 ignored", "EnvStopF 4", nullptr, nullptr},
        {"EnvPlayF channel -1 ignored", "EnvPlayF -1 2", nullptr, nullptr},
        {"EnvVol channel 4 ignored", "EnvVol 4 60", nullptr, nullptr},
        {"EnvPos channel 4 ignored", "EnvPos 4 5 6", nullptr, nullptr},
        {"EnvVol", "EnvVol 3 60", nullptr, [](S& s, Y&) { s.envVolumes[3] = 60; }, false, false,
         {}, {"ApplyEnvVolume(3)"}},
        {"EnvVol 101 ignored", "EnvVol 3 101", nullptr, nullptr},
        {"EnvPos", "EnvPos 1 5 6", nullptr,
         [](S& s, Y&) {
             // Goes to the next position only. The position of the sound now recorded on the
             // channel stays as it is until another EnvPlay takes the new one over.
             s.envNextPositions[1][0] = 5;
             s.envNextPositions[1][1] = 6;
         }},
        {"RainVol", "RainVol 80", nullptr, [](S& s, Y&) { s.rainVolume = 80; }, false, false, {},
         {"SetRainVolume(80)"}},
        {"RainVol 101 ignored", "RainVol 101", nullptr, nullptr},
        {"GetRainPower", "GetRainPower", [](S& s, Y&) { s.rainPower = 123; }, nullptr, false,
         false, {123}},
        {"GetRainLevel", "GetRainLevel", [](S& s, Y&) { s.rainPower = 255; }, nullptr, false,
         false, {4}},

        // Backgrounds and the stage ------------------------------------------------
        {"SetBG", "SetBG 12", nullptr, [](S& s, Y&) { s.backgroundPending = 12; }},
        {"SetWhite", "SetWhite", nullptr, [](S& s, Y&) { s.backgroundPending = 998; }},
        {"SetBlack", "SetBlack", nullptr, [](S& s, Y&) { s.backgroundPending = 999; }},
        {"Fade", "Fade 3",
         [](S& s, Y&) {
             // Makes the pending stage differ from the current one in background, layout and one
             // character slot, and moves the fade speed off 100, so that each part of applying the
             // stage leaves a trace.
             s.backgroundPending = 1503;
             s.fadeSpeed = 40;
             s.layoutPending = 2;
             s.charsPending.showId[2] = 4;
             s.charsPending.showFrom[2] = 50;
             s.charsPending.showChanged[2] = 1;
         },
         [](S& s, Y& y) {
             s.backgroundCurrent = 1503;
             s.layoutCurrent = 2;
             // The order counts. The current table takes the pending one while showFrom is still
             // 50 and showChanged still 1; the pending copy is settled to -100 and 0 afterwards.
             // Settling first would lose the move for the current table.
             s.charsCurrent.Assign(s.charsPending);
             s.charsPending.showFrom[2] = -100;
             s.charsPending.showChanged[2] = 0;
             // A speed set with FadeSpeed lasts for one applied transition and then returns to
             // 100.
             s.fadeSpeed = 100;
             // Background 1503 is an event picture, so showing it marks bit 3 as seen, the same
             // bit that SetAlbum 1503 sets.
             CgBit(y, 3);
         },
         true, false, {}, {"StageTransition(3)"}},
        {"Fade in replay", "Fade 3", [](S& s, Y&) { s.backgroundPending = 1503; },
         [](S& s, Y&) {
             // The background is shown exactly as in normal play, while the seen bit is absent
             // from the expected result.
             s.backgroundCurrent = 1503;
             s.fadeSpeed = 100;
         },
         true, false, {}, {"StageTransition(3)"}, true},
        {"FadeBG", "FadeBG 20 4", nullptr,
         [](S& s, Y&) {
             // Works like SetBG followed by Fade: the number goes through the pending field before
             // it becomes current, so both end up at 20. The second argument is handed to the
             // transition.
             s.backgroundPending = 20;
             s.backgroundCurrent = 20;
             s.fadeSpeed = 100;
         },
         true, false, {}, {"StageTransition(4)"}},
        {"WhiteOut", "WhiteOut 1", nullptr,
         [](S& s, Y&) {
             s.backgroundPending = 998;
             s.backgroundCurrent = 998;
             s.fadeSpeed = 100;
         },
         true, false, {}, {"StageTransition(1)"}},
        {"BlackOut", "BlackOut 0", [](S& s, Y&) { s.backgroundPending = 5; },
         [](S& s, Y&) {
             // The pending 5 is replaced by 999 and never shown: BlackOut does not apply a
             // background that was waiting.
             s.backgroundPending = 999;
             s.backgroundCurrent = 999;
             s.fadeSpeed = 100;
         },
         true, false, {}, {"StageTransition(0)"}},
        {"FadeSpeed 0 becomes 1", "FadeSpeed 0", nullptr, [](S& s, Y&) { s.fadeSpeed = 1; }},
        {"FadeSpeed 250", "FadeSpeed 250", nullptr, [](S& s, Y&) { s.fadeSpeed = 250; }},
        {"FadeSpeed -5 becomes 1", "FadeSpeed -5", nullptr, [](S& s, Y&) { s.fadeSpeed = 1; }},
        {"SetPriority", "SetPriority 3", nullptr, [](S& s, Y&) { s.layoutPending = 3; }},
        {"SetPriority 4 ignored", "SetPriority 4", nullptr, nullptr},
        {"SetPriority -1 ignored", "SetPriority -1", nullptr, nullptr},
        {"Effect", "Effect 3", nullptr, nullptr, true, false, {}, {"StageEffect(3)"}},

        // Characters (the table edits are charcmd's, checked on their own) ----------
        {"ActionChar", "ActionChar", OneCharacter,
         [](S& s, Y&) { cmdeffect::ActionChar(s, {}); }, true, false, {}, {"StageCommand"}},
        {"SetShowChar", "SetShowChar 2 5 0x200 0x1000", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::SetShowChar(s, 2, 5, 0x200, 0x1000).changed); }},
        {"SetShowChar refused", "SetShowChar 2 5 0x208 0x1000", OneCharacter, nullptr},
        {"ShowCharLK", "ShowCharLK 2 5", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::ShowCharLK(s, 2, 5, {}).changed); }, true, false,
         {}, {"StageCommand"}},
        {"ShowCharLK refused still commits", "ShowCharLK -2 5", OneCharacter,
         [](S& s, Y&) { ASSERT_FALSE(cmdeffect::ShowCharLK(s, -2, 5, {}).changed); }, true,
         false, {}, {"StageCommand"}},
        {"ShowCharUL", "ShowCharUL 2 5", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::ShowCharUL(s, 2, 5, {}).changed); }, true, false,
         {}, {"StageCommand"}},
        {"SetHideChar", "SetHideChar 0x103 0x200 0x1001", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::SetHideChar(s, 0x103, 0x200, 0x1001).changed); }},
        {"SetHideChar refused for lock 0x1002", "SetHideChar 0x103 0x200 0x1002", OneCharacter,
         nullptr},
        {"HideCharLK refused still commits", "HideCharLK 0x003", OneCharacter,
         [](S& s, Y&) { ASSERT_FALSE(cmdeffect::HideCharLK(s, 0x003, {}).changed); }, true,
         false, {}, {"StageCommand"}},
        {"HideCharLK", "HideCharLK 0x103", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::HideCharLK(s, 0x103, {}).changed); }, true, false,
         {}, {"StageCommand"}},
        {"HideCharUL", "HideCharUL 0x103", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::HideCharUL(s, 0x103, {}).changed); }, true, false,
         {}, {"StageCommand"}},
        {"SetMoveChar", "SetMoveChar 0x103 0x005 0x1000", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::SetMoveChar(s, 0x103, 0x005, 0x1000).changed); }},
        {"SetMoveChar refused for 0x260", "SetMoveChar 0x103 0x260 0x1000", OneCharacter,
         nullptr},
        {"MoveCharLK", "MoveCharLK 0x103 0x001", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::MoveCharLK(s, 0x103, 0x001, {}).changed); }, true,
         false, {}, {"StageCommand"}},
        {"MoveCharUL", "MoveCharUL 0x103 0x001", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::MoveCharUL(s, 0x103, 0x001, {}).changed); }, true,
         false, {}, {"StageCommand"}},
        {"MoveCharUL refused still commits", "MoveCharUL 0x103 0x220", OneCharacter,
         [](S& s, Y&) { ASSERT_FALSE(cmdeffect::MoveCharUL(s, 0x103, 0x220, {}).changed); },
         true, false, {}, {"StageCommand"}},
        {"AllMoveChar", "AllMoveChar 0x200", OneCharacter,
         [](S& s, Y&) { cmdeffect::AllMoveChar(s, 0x200, {}); }, true, false, {},
         {"StageCommand"}},
        {"AllMoveChar refused still commits", "AllMoveChar 0x005", OneCharacter,
         [](S& s, Y&) { ASSERT_FALSE(cmdeffect::AllMoveChar(s, 0x005, {}).changed); }, true,
         false, {}, {"StageCommand"}},
        {"AllHideChar", "AllHideChar", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::AllHideChar(s, {}).changed); }, true, false, {},
         {"StageCommand"}},
        {"SetChangeChar", "SetChangeChar 0x103 7", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::SetChangeChar(s, 0x103, 7).changed); }},
        {"SetChangeChar refused for character -1", "SetChangeChar 0x103 -1", OneCharacter,
         nullptr},
        {"ChangeChar", "ChangeChar 0x103 7", OneCharacter,
         [](S& s, Y& y) { ASSERT_TRUE(cmdeffect::ChangeChar(s, y, false, 0x103, 7, {}).changed); },
         true, false, {}, {"StageTransition(2)"}},
        {"ChangeChar refused still applies", "ChangeChar 0x003 7", OneCharacter,
         [](S& s, Y& y) {
             // The edit is refused, but the stage is applied and the script still waits for
             // transition 2. A refused edit skips the table change, not the step that follows it.
             // The Set... commands have no such step, so their refused rows expect nothing at all.
             ASSERT_FALSE(cmdeffect::ChangeChar(s, y, false, 0x003, 7, {}).changed);
         },
         true, false, {}, {"StageTransition(2)"}},
        {"AllHideCharFade", "AllHideCharFade 5", OneCharacter,
         [](S& s, Y& y) { cmdeffect::AllHideCharFade(s, y, false, {}); }, true, false, {},
         {"StageTransition(5)"}},
        {"SetAllHideChar", "SetAllHideChar", OneCharacter,
         [](S& s, Y&) { ASSERT_TRUE(cmdeffect::SetAllHideChar(s).changed); }},

        // Speaking ---------------------------------------------------------------
        {"SpeakPos 5", "SpeakPos 5", OneCharacter,
         [](S& s, Y&) {
             // Exactly one slot speaks afterwards, in both tables: slot 3 from OneCharacter is
             // cleared and slot 5 is set.
             for (int i = 0; i < 9; ++i) {
                 s.speakingCurrent[i] = s.speakingPending[i] = i == 5 ? 1 : 0;
             }
         },
         false, false, {}, {"StopLipSync"}},
        {"SpeakPos takes the low four bits", "SpeakPos 0x128", nullptr,
         [](S& s, Y&) {
             // 0x128 & 15 = 8, so the higher digits have no influence on the slot. 8 is also the
             // last valid slot.
             s.speakingCurrent[8] = 1;
             s.speakingPending[8] = 1;
         },
         false, false, {}, {"StopLipSync"}},
        {"SpeakPos -1 is 15: nothing", "SpeakPos -1", OneCharacter, nullptr},
        {"SpeakPos 0x10 is slot 0", "SpeakPos 0x10", OneCharacter,
         [](S& s, Y&) {
             // 0x10 & 15 = 0: the speaker moves from slot 3 to slot 0. In the row above, -1 & 15 =
             // 15 is no slot, and there the old speaker stays.
             s.speakingCurrent[3] = s.speakingPending[3] = 0;
             s.speakingCurrent[0] = s.speakingPending[0] = 1;
         },
         false, false, {}, {"StopLipSync"}},
        {"SpeakPosAll", "SpeakPosAll", nullptr,
         [](S& s, Y&) {
             for (int i = 0; i < 9; ++i) {
                 s.speakingCurrent[i] = s.speakingPending[i] = 1;
             }
         },
         false, false, {}, {"StopLipSync"}},
        {"SpeakClear", "SpeakClear", OneCharacter,
         [](S& s, Y&) {
             s.speakingCurrent[3] = 0;
             s.speakingPending[3] = 0;
         },
         false, false, {}, {"StopLipSync"}},
        {"SpeakOn", "SpeakOn 500", nullptr, nullptr, false, false, {}, {"StartSpeaking(500)"}},
        {"SpeakOn negative", "SpeakOn -5", nullptr, nullptr, false, false, {},
         {"StartSpeaking(0)"}},
        {"SpeakOff while running", "SpeakOff", nullptr, nullptr, false, false, {},
         {"StopLipSync", "UpdateSpeaking"}, false, true},
        {"SpeakOff while stopped", "SpeakOff", nullptr, nullptr, false, false, {},
         {"StopLipSync"}},
        {"SpeakChar with the empty speaker table", "SpeakChar 1", OneCharacter,
         [](S& s, Y&) {
             // Character 1 is on stage, but nothing in the empty table links it to speaker 1. The
             // command then behaves like SpeakClear and does not keep the last speaker.
             s.speakingCurrent[3] = 0;
             s.speakingPending[3] = 0;
         },
         false, false, {}, {"StopLipSync"}},

        // Message box ------------------------------------------------------------------
        {"ChangeMesBox 3", "ChangeMesBox 3", nullptr,
         [](S& s, Y&) {
             // The old style has to be saved before the new one is stored; the other way round
             // both fields would hold 3. Styles 7 and -1 reach the host but change neither field.
             s.previousMessageBoxStyle = s.messageBoxStyle;
             s.messageBoxStyle = 3;
         },
         false, false, {}, {"ChangeMesBox(3)"}},
        {"ChangeMesBox 7 is passed on, not stored", "ChangeMesBox 7", nullptr, nullptr, false,
         false, {}, {"ChangeMesBox(7)"}},
        {"ChangeMesBox -1 is passed on, not stored", "ChangeMesBox -1",
         [](S& s, Y&) { s.messageBoxStyle = 4; }, nullptr, false, false, {},
         {"ChangeMesBox(-1)"}},
        {"ChangeMesBox unchanged", "ChangeMesBox 2", [](S& s, Y&) { s.messageBoxStyle = 2; },
         nullptr},
    };
    return cases;
}

// The rain table: (rain power, weather, current background, rain sound level
// before, command) -> (rain power, rain sound level). Level = power / 50, at
// most 4; the sound level is -1 without rain, the level outdoors, + 5 indoors
// (backgrounds 1000..1999), and white or black keep the last choice.
struct RainRow {
    const char* name;
    const char* code;
    int32_t power, weather, background, soundBefore;
    int32_t powerAfter, soundAfter;
};

// Commands that set or add clamp the power to 0..255, and a level is worth 50: SetRainLevel 3
// gives 150. The rows with the extreme 32-bit arguments must reach 255 as well. A plain 32-bit 100
// + 2147483647, or 100 minus the most negative value, would overflow before any clamp could help.
std::vector<Case> RainCases() {
    // AddRainPowLv moves at least to the start of the next level: from 100, adding 10 gives 150,
    // not 110, while adding 60 gives 160. SubRainPowLv moves at least to the top of the level
    // below: 0 gives 99, and 70 gives 30. From level 4 upward the result is 255, from level 0
    // downward it is 0.
    const RainRow rows[] = {
        {"SetRainPower clamps high", "SetRainPower 300", 100, 2, 5, 2, 255, 4},
        {"SetRainPower clamps low", "SetRainPower -5", 100, 2, 5, 2, 0, 0},
        {"SetRainLevel 3", "SetRainLevel 3", 100, 2, 5, 2, 150, 3},
        {"SetRainLevel 4 ignored", "SetRainLevel 4", 100, 2, 5, 2, 100, 2},
        {"SetRainLevel -1 ignored", "SetRainLevel -1", 100, 2, 5, 2, 100, 2},
        {"AddRainPower without rain", "AddRainPower 30", 100, 0, 5, 2, 130, -1},
        {"AddRainPower huge", "AddRainPower 2147483647", 100, 2, 5, 2, 255, 4},
        {"SubRainPower to 0", "SubRainPower 200", 100, 2, 5, 2, 0, 0},
        {"SubRainPower most negative", "SubRainPower -2147483648", 100, 2, 5, 2, 255, 4},
        {"AddRainPowLv 0 from 100", "AddRainPowLv 0", 100, 2, 5, 2, 150, 3},
        {"AddRainPowLv 10 from 100", "AddRainPowLv 10", 100, 2, 5, 2, 150, 3},
        {"AddRainPowLv 60 from 100", "AddRainPowLv 60", 100, 2, 5, 2, 160, 3},
        {"AddRainPowLv 0 from 199", "AddRainPowLv 0", 199, 2, 5, 3, 200, 4},
        {"AddRainPowLv at level 4", "AddRainPowLv 0", 200, 2, 5, 4, 255, 4},
        {"AddRainPowLv -1 ignored", "AddRainPowLv -1", 100, 2, 5, 2, 100, 2},
        {"SubRainPowLv 0 from 100", "SubRainPowLv 0", 100, 2, 5, 2, 99, 1},
        {"SubRainPowLv 70 from 100", "SubRainPowLv 70", 100, 2, 5, 2, 30, 0},
        {"SubRainPowLv at level 0", "SubRainPowLv 0", 49, 2, 5, 0, 0, 0},
        {"SubRainPowLv 0 from 255", "SubRainPowLv 0", 255, 2, 5, 4, 199, 3},
        {"SubRainPowLv -1 ignored", "SubRainPowLv -1", 100, 2, 5, 2, 100, 2},
        {"indoor background", "SetRainPower 100", 0, 2, 1005, -1, 100, 7},
        {"white keeps indoors", "SetRainLevel 1", 100, 2, 998, 7, 50, 6},
        {"black keeps outdoors", "SetRainLevel 1", 100, 2, 999, 3, 50, 1},
        {"white keeps silence", "SetRainLevel 1", 100, 2, 1998, -1, 50, -1},
        {"no rain", "SetRainLevel 1", 100, 3, 5, 4, 50, -1},
    };
    std::vector<Case> cases;
    for (const RainRow& r : rows) {
        // Both edits capture the row by value, because `rows` is a local array that is gone by the
        // time a test runs them. The remaining arguments keep their defaults, so each of these
        // rows also claims that there is no wait and no host call, even where the sound level
        // changes.
        cases.emplace_back(
            std::string("rain: ") + r.name, r.code,
            [r](GameState& s, SystemRecord&) {
                s.rainPower = r.power;
                s.weather = r.weather;
                s.backgroundCurrent = r.background;
                // This is an input and not just a starting value: over white or black it decides
                // the result. At level 1 with background 998, 7 becomes 6 because the sound was
                // indoors, and -1 stays silent in the row with 1998, although that number lies
                // between 1000 and 1999.
                s.rainSoundLevel = r.soundBefore;
            },
            [r](GameState& s, SystemRecord&) {
                // Weather and background are left out on purpose: a rain command that changed
                // either of them would fail the comparison.
                s.rainPower = r.powerAfter;
                s.rainSoundLevel = r.soundAfter;
            });
    }
    // Applying the stage updates the sound level for the new background.
    cases.emplace_back(
        "rain: Fade indoors", "Fade 0",
        [](GameState& s, SystemRecord&) {
            // Starts outdoors with level 100 / 50 = 2 and has an indoor background waiting.
            s.rainPower = 100;
            s.weather = 2;
            s.backgroundCurrent = 5;
            s.backgroundPending = 1010;
            s.rainSoundLevel = 2;
        },
        [](GameState& s, SystemRecord&) {
            s.backgroundCurrent = 1010;
            // 2 + 5 = 7, worked out from the new background. If the level were computed before the
            // background is taken over, it would still be 2.
            s.rainSoundLevel = 7;
            s.fadeSpeed = 100;
        },
        true, false, std::vector<int32_t>{}, Calls{"StageTransition(0)"});
    return cases;
}

class CommandTable : public ::testing::TestWithParam<Case> {};

// The normal run, in which the host calls must match the row's list as well as the records.
TEST_P(CommandTable, WithServices) {
    RunCase(GetParam(), false);
}

// The same row without services. The state, the wait flag and the stop flag must come out as
// before, with an empty list of host calls.
TEST_P(CommandTable, StateOnly) {
    RunCase(GetParam(), true);
}

// Guards against a command that tests for replay too early and skips more than the system record.
// ShowOpening, for example, must still wait and play its movie while bit 380 stays clear.
TEST_P(CommandTable, ReplayWritesNoSystemRecord) {
    RunCase(GetParam(), false, true);
    RunCase(GetParam(), true, true);
}

// GoogleTest accepts only letters, digits and underscores here, so spaces become underscores and
// other characters are dropped. Dropping can make names ambiguous, as -1 and 1 both turn into 1,
// and the index at the end keeps them unique.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char c : info.param.name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += c;
        } else if (c == ' ') {
            name += '_';
        }
    }
    return name + "_" + std::to_string(info.index);
}

// The index in a test name counts within its own instantiation, so inserting a row renames the
// tests of the rows behind it.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTable, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Rain, CommandTable, ::testing::ValuesIn(RainCases()), CaseName);

// Ties the tables to the command list: a new command fails here until it has both a handler and a
// row. It is a plain test although the parameterised suite has the same base name; those tests
// carry the prefixes Commands/ and Rain/, so the suites stay apart.
TEST(CommandTable, EveryCommandHasAHandlerAndARow) {
    std::vector<std::string> covered;
    std::vector<Case> all = Cases();
    for (Case& c : RainCases()) {
        all.push_back(std::move(c));
    }
    for (const Case& c : all) {
        // The command name is the first word of the code. For a command without arguments find
        // returns npos, and substr then takes the whole string. In a row of several lines only the
        // first command would be counted.
        covered.push_back(c.code.substr(0, c.code.find(' ')));
    }
    // Both ends are included, and the handler array starts at the first command opcode, hence the
    // subtraction below.
    for (int op = kFirstCommandOpcode; op <= kLastCommandOpcode; ++op) {
        const CommandInfo* info = CommandInfoFor(op);
        const auto handler = ScriptEngine::Commands().rows[op - kFirstCommandOpcode];
        // Opcodes without command information are gaps in the range. They must not have a handler
        // either, so the two tables cannot drift apart in either direction.
        if (info == nullptr) {
            EXPECT_EQ(handler, nullptr) << op;
            continue;
        }
        EXPECT_NE(handler, nullptr) << info->name;
        EXPECT_NE(std::find(covered.begin(), covered.end(), std::string(info->name)), covered.end())
            << info->name << " has no row in the table";
    }
}

}  // namespace

namespace {

// Looks at the records when the stage host step runs.
class StageProbeHost : public testsupport::RecordingScriptHost {
public:
    // Not owned. Both pointers must be set before the engine runs, because Look reads through them
    // without a check.
    const GameState* state = nullptr;
    const SystemRecord* system = nullptr;
    std::vector<std::string> seen;

    void StageTransition(int32_t kind) override {
        // The base class records the call first, so this host still keeps the ordinary call list
        // in addition to the snapshots.
        RecordingScriptHost::StageTransition(kind);
        Look();
    }
    void StageCommand() override {
        RecordingScriptHost::StageCommand();
        Look();
    }

private:
    void Look() {
        // Writes the state at this moment as one line of text, which freezes it before the engine
        // carries on. Slot 2 and bit 3 are the ones the test below prepares.
        seen.push_back("bg " + std::to_string(state->backgroundCurrent) + " cg " +
                       std::to_string(TestFlagBit(system->cgSeen, sizeof system->cgSeen, 3)) +
                       " fade " + std::to_string(state->fadeSpeed) + " current " +
                       std::to_string(state->charsCurrent.showId[2]) + " pending from " +
                       std::to_string(state->charsPending.showFrom[2]) + " layout " +
                       std::to_string(state->layoutCurrent));
    }
};

// Runs one command that applies the background and one that commits only characters and layout, so
// the steps the two share and those they do not are checked with the same starting state.
TEST(ApplyStage, TheTransitionSeesTheNewStageBeforeTheMovesSettleAndTheFadeSpeedResets) {
    for (const char* command : {"Fade 3", "ActionChar"}) {
        SCOPED_TRACE(command);
        ScriptWorld world;
        // FadeSpeed runs as part of the script, ahead of the command. The 40 seen by the host
        // shows that the speed is still in force during the transition.
        ASSERT_TRUE(world.Assemble(SceneSource(std::string("FadeSpeed 40\n") + command)));
        StageProbeHost host;
        host.state = &world.State();
        host.system = &world.System();
        // The world's engine is already bound to the world's own host. A second engine is
        // therefore built on a copy of the context with the host exchanged; it shares the world's
        // records but has to load the scene table and enter the scene itself.
        ScriptEngineContext c = world.Context();
        c.host = &host;
        ScriptEngine e(c);
        e.LoadSceneTable();
        ASSERT_TRUE(e.JumpToScene("s"));
        GameState& s = world.State();
        // Set after the jump and before Run, so the scene is in place and the command finds a
        // pending stage that differs from the current one.
        s.backgroundPending = 1503;
        s.layoutPending = 2;
        s.charsPending.showId[2] = 4;
        s.charsPending.showFrom[2] = 50;
        s.charsPending.showChanged[2] = 1;
        // Run gives back false because the command waits. The Select test gets the same answer
        // from a stopped script, and true once the script has reached OpEnd.
        EXPECT_FALSE(e.Run());
        EXPECT_TRUE(e.WaitFlag());
        const bool apply = command[0] == 'F';
        ASSERT_EQ(host.seen.size(), 1u);
        // Steps 1 and 2 are done when the host step runs; 4 and 5 are not.
        EXPECT_EQ(host.seen[0], std::string("bg ") + (apply ? "1503 cg 1" : "999 cg 0") +
                                    " fade 40 current 4 pending from 50 layout 2");
        EXPECT_EQ(s.charsPending.showFrom[2], -100);
        EXPECT_EQ(s.charsPending.showChanged[2], 0);
        EXPECT_EQ(s.charsPending.showId[2], 4);  // still shown
        // The current table keeps the 50 that the transition started from. Only the pending one is
        // settled, so the next commit does not repeat the move.
        EXPECT_EQ(s.charsCurrent.showFrom[2], 50);
        // The reset to 100 belongs to applying a background: after ActionChar the 40 is still
        // waiting for the next transition.
        EXPECT_EQ(s.fadeSpeed, apply ? 100 : 40);
        EXPECT_EQ(TestFlagBit(world.System().cgSeen, sizeof world.System().cgSeen, 3), apply);
    }
}

TEST(ApplyStage, TheCgSeenBitOfEventBackgroundsOnlyAndNotInReplay) {
    struct Row {
        int32_t background;
        int bit;  // -1: none
    };
    // The values fit taking the number modulo 1000 and subtracting 500, with 0..399 as the valid
    // range: 2899 gives 899 - 500 = 399, while 900 gives 400 and 499 gives -1, both without a bit.
    // The row for -500 makes sure that a negative number is not turned into a valid bit.
    for (const Row r : {Row{1503, 3}, Row{500, 0}, Row{2899, 399}, Row{900, -1}, Row{499, -1},
                        Row{-500, -1}, Row{998, -1}}) {
        for (bool replay : {false, true}) {
            SCOPED_TRACE(std::to_string(r.background) + (replay ? " replay" : ""));
            ScriptWorld world;
            ASSERT_TRUE(
                world.Assemble(SceneSource("FadeBG " + std::to_string(r.background) + " 1")));
            ASSERT_TRUE(world.Start("s"));
            // With services off the bit is still expected, so marking a picture as seen does not
            // depend on the host. Just the replay flag prevents it.
            world.Engine().SetStateOnly(true);
            world.Engine().SetReplay(replay);
            const SystemRecord before = world.System();
            world.Engine().Run();
            SystemRecord expected = before;
            // The expected record starts as a full copy, so for the other rows the comparison
            // demands that no part of the system record changes.
            if (r.bit >= 0 && !replay) {
                SetFlagBit(expected.cgSeen, sizeof expected.cgSeen, r.bit, true);
            }
            EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), expected, world.System()));
        }
    }
}

TEST(SpeakPos, NineToFifteenTouchNothing) {
    // The values above 15 and below 0 are reduced to their low four bits: 0x19 and -7 give 9,
    // 0x7FFFFFFF and -1 give 15. Slots end at 8, so each of these values misses the table.
    for (int32_t v : {9, 10, 11, 12, 13, 14, 15, 0x19, 0x7FFFFFFF, -1, -7}) {
        SCOPED_TRACE(v);
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(SceneSource("SpeakPos " + std::to_string(v))));
        ASSERT_TRUE(world.Start("s"));
        GameState& s = world.State();
        for (int i = 0; i < GameState::kCharSlots; ++i) {
            // The two tables get opposite patterns. Clearing them, setting them or copying one to
            // the other would each leave a visible difference.
            s.speakingCurrent[i] = static_cast<uint8_t>(i & 1);
            s.speakingPending[i] = static_cast<uint8_t>((i + 1) & 1);
        }
        // A valid SpeakPos stops the lip-sync. It is left running here to prove that an invalid
        // position returns before that call as well.
        world.Host().lipSyncRunning = true;
        auto before = std::make_unique<GameState>(s);
        ScriptEngine& e = world.Engine();
        while (s.programCounter < e.FindLabel("after")) {
            e.Step();
        }
        before->programCounter = s.programCounter;
        before->valueStack[0] = s.valueStack[0];  // the popped argument stays behind
        EXPECT_TRUE(SameRecordBytes(GameStateFields(), *before, s));
        EXPECT_TRUE(world.Host().calls.empty());
        EXPECT_TRUE(world.Host().lipSyncRunning);
    }
}

// Follows a selection across the stop: the command stores the texts and halts, outside code
// supplies the answer on the value stack, and the script continues with the instruction behind
// Select.
TEST(Select, TheStopFlagHoldsTheScriptUntilTheChosenIndexIsPushed) {
    ScriptWorld world;
    // The code after Select stores the answer in game value 1, which makes the value handed over
    // by the controller visible at the end.
    ASSERT_TRUE(world.Assemble(
        SceneSource("Select \"a\" \"b\" 0 0\n    push 1\n    OpSetValue\n    OpEnd")));
    ASSERT_TRUE(world.Start("s"));
    ScriptEngine& e = world.Engine();
    GameState& s = world.State();
    EXPECT_FALSE(e.Run());
    EXPECT_EQ(s.stopFlag, 1);
    EXPECT_EQ(s.waitKind, GameState::kWaitChoice);
    const int32_t pc = s.programCounter;
    // The counter is already past Select when the script stops. Resuming therefore goes on with
    // the push and does not show the choices a second time.
    EXPECT_EQ(pc, e.FindLabel("main") + 10 + 5 + 4 * 6 + 2);
    // A further Run on a stopped script must be harmless, since a caller may run the engine again
    // before the player has decided. The two checks below show that it neither moves the counter
    // nor resets the wait kind.
    EXPECT_FALSE(e.Run());  // stopped: nothing runs
    EXPECT_EQ(s.programCounter, pc);
    EXPECT_EQ(s.waitKind, GameState::kWaitChoice);
    // The push and the clearing of the flag belong together and must both happen before the next
    // Run. Without the push the script would resume with the answer missing from its stack.
    s.PushValue(1);  // what the controller does when the player has chosen
    s.stopFlag = 0;
    EXPECT_TRUE(e.Run());
    EXPECT_EQ(s.gameValues[1], 1);
    // One ShowChoices in total, although Run was called three times.
    EXPECT_EQ(world.Host().calls, Calls({"ShowChoices"}));
}

// Goes through the four combinations of services and earlier reading, because the table's own Text
// rows cover the unread case only.
TEST(Text, RecordsTheMessageAndItsReadFlagAlsoStateOnly) {
    for (bool stateOnly : {false, true}) {
        for (bool read : {false, true}) {
            SCOPED_TRACE(std::string(stateOnly ? "state-only" : "services") +
                         (read ? ", read before" : ", unread"));
            ScriptWorld world;
            ASSERT_TRUE(world.Assemble(SceneSource("Text \"hello\"")));
            ASSERT_TRUE(world.Start("s"));  // selects the read block of script 1
            if (read) {
                // The key is made of script number and message number, 1 from SceneSource and 1
                // for its first message. It is marked after Start, when the script's read block
                // has been selected.
                world.ReadDb().MarkRead(*MessageReadKey(1, 1));
            }
            ScriptEngine& e = world.Engine();
            e.SetStateOnly(stateOnly);
            GameState& s = world.State();
            // Hidden on purpose, so that the command has to open the window and the wait is
            // expected in each combination.
            s.textWindowShown = 0;
            StepCommand(e, s, e.FindLabel("after"));
            EXPECT_STREQ(s.GetMessageText(), "hello");
            EXPECT_EQ(s.messageId, 1);
            // Tells whether the message had been read before this showing. Showing it for the
            // first time therefore still gives 0.
            EXPECT_EQ(s.messageRead, read ? 1 : 0);
            EXPECT_EQ(s.textWindowShown, 1);
            EXPECT_TRUE(e.WaitFlag());
            EXPECT_EQ(world.Host().calls, stateOnly ? Calls{} : Calls{"SyncTextWindow"});
        }
    }
}

TEST(SpeakChar, TheSlotsWhoseCharacterHasTheSpeakerSpeak) {
    struct Row {
        int32_t speaker;
        // The expected flags hold for the current and the pending table alike.
        std::vector<uint8_t> speaking;  // slots 0..8 afterwards
    };
    const Row rows[] = {
        {4, {0, 0, 0, 1, 0, 1, 0, 0, 0}},   // characters 1 and 3
        {9, {0, 0, 0, 0, 0, 0, 0, 1, 0}},   // character 2 in slot 51
        {5, {0, 0, 0, 0, 0, 0, 0, 0, 0}},   // nobody
        {-1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},  // a negative speaker never matches -1 entries
    };
    for (bool stateOnly : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::to_string(r.speaker) + (stateOnly ? " state-only" : ""));
            ScriptWorld world;
            ASSERT_TRUE(world.Assemble(SceneSource("SpeakChar " + std::to_string(r.speaker))));
            ASSERT_TRUE(world.Start("s"));
            ScriptEngine& e = world.Engine();
            e.SetStateOnly(stateOnly);
            // Indexed by character number, with the speaker number as its value. Characters 1 and
            // 3 share speaker 4, so one command can make two slots speak.
            int32_t* speakers = e.SpeakerTable();
            ASSERT_NE(speakers, nullptr);
            speakers[1] = 4;
            speakers[2] = 9;
            speakers[3] = 4;
            GameState& s = world.State();
            s.charsCurrent.showId[3] = 1;
            s.charsCurrent.showId[5] = 3;
            // Character 2 has speaker 9, which is why the row for 9 expects a 1 at index 7.
            s.charsCurrent.showId[7] = 2;
            s.charsCurrent.showId[0] = 1000;  // no character id: never speaks
            s.charsPending.showId[6] = 1;     // only the current table counts
            for (int i = 0; i < GameState::kCharSlots; ++i) {
                // Each slot starts out speaking, so a slot that does not match has to be cleared
                // by the command; leaving it alone would fail.
                s.speakingCurrent[i] = 1;
                s.speakingPending[i] = 1;
            }
            StepCommand(e, s, e.FindLabel("after"));
            for (int i = 0; i < GameState::kCharSlots; ++i) {
                EXPECT_EQ(s.speakingCurrent[i], r.speaking[static_cast<size_t>(i)]) << i;
                EXPECT_EQ(s.speakingPending[i], r.speaking[static_cast<size_t>(i)]) << i;
            }
            EXPECT_FALSE(e.WaitFlag());
            // Lip-sync is stopped even when no slot matches, as for speakers 5 and -1.
            EXPECT_EQ(world.Host().calls, stateOnly ? Calls{} : Calls{"StopLipSync"});
        }
    }
}

// The lock has to be given back on the error path too, or it would stay held after a failed music
// call.
TEST(MusicCommands, TheSoundLockIsReleasedWhenThePlayerThrows) {
    class ThrowingMusic : public testsupport::RecordingScriptHost {
    public:
        // Throws without recording the call, which is why the list below holds just the lock and
        // the unlock.
        void PlayBgm(int32_t, bool, bool) override { throw std::runtime_error("no device"); }
    };
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(SceneSource("BGMPlay 3")));
    ThrowingMusic host;
    ScriptEngineContext c = world.Context();
    c.host = &host;
    ScriptEngine e(c);
    e.LoadSceneTable();
    ASSERT_TRUE(e.JumpToScene("s"));
    // The host throws a std::runtime_error, but the caller of Run sees EGameErr: the engine turns
    // the exception into its own type on the way out.
    EXPECT_THROW(e.Run(), EGameErr);
    EXPECT_EQ(host.calls, Calls({"LockSound", "UnlockSound"}));
    EXPECT_EQ(host.soundLocks, 0);
    // The number is stored before the host is called, so a device failure does not lose track of
    // which music the script asked for.
    EXPECT_EQ(world.State().bgmId, 3);  // the state was recorded first
}

}  // namespace
