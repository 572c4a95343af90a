/*
 * Runs script commands on a freshly reset game state and compares both records byte for byte, so a
 * stray write fails as surely as a missing one. A table row holds a setup, a command, the expected
 * edits and the reported outcome; the parameterized test applies the edits to a copy taken after
 * the setup, then runs the command on the original. Rows run with replay off and on, because
 * system record edits are expected without replay only. Separate tests look into stage application
 * while its host step runs, and cover rain arithmetic, time conversion and random draws.
 */
#include "scenario/command_effects.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/random.h"
#include "scenario/game_state.h"
#include "scenario/stage_char_list.h"
#include "scenario/system_record.h"
#include "support/record_diff.h"

namespace cmdeffect {

// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// CommandOutcome. Flags that are false are left out of the text.
void PrintTo(const CommandOutcome& o, std::ostream* os) {
    *os << "{value " << o.value << (o.push ? " push" : "") << (o.changed ? " changed" : "")
        << (o.service ? " service" : "") << (o.yields ? " yields" : "") << (o.stops ? " stops" : "")
        << " x " << o.x << " y " << o.y << "}";
}

}  // namespace cmdeffect

namespace {

using cmdeffect::CommandOutcome;
using cmdeffect::SpeakerTable;
using testsupport::SameRecordBytes;

using Edit = std::function<void(GameState&)>;
using SystemEdit = std::function<void(SystemRecord&)>;
using Run = std::function<CommandOutcome(GameState&, SystemRecord&, bool replay)>;

// One row: the command run on a reset record changed by `before`, the change
// it must make to the game state, the change to the system record (made only
// without replay), and what it reports. Every row runs with replay off and on.
struct Case {
    // Becomes part of the test name, so it must be unique in the table and use letters, digits and
    // underscores only.
    std::string name;
    // Null when the command runs on the plain reset state.
    Edit before;
    // Receives both records and the replay flag; commands that need just the game state are
    // wrapped by St.
    Run run;
    // Applied to a copy of the state after `before`, so it lists differences alone. Null demands
    // that no byte of the game state changes.
    Edit change;
    // Skipped when replay is on, so the row then demands an untouched system record.
    SystemEdit systemChange;
    // Compared as a whole and the same for replay on and off.
    CommandOutcome outcome;
};

// Failures show the row's name instead of a byte dump of the stored functions.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Outcomes used often.
constexpr CommandOutcome kNothing{};
// Fields not named keep their defaults, so comparing with one of these constants also demands that
// the other flags are false.
constexpr CommandOutcome kService{.service = true};
constexpr CommandOutcome kServiceYield{.service = true, .yields = true};
constexpr CommandOutcome kChanged{.changed = true};
constexpr CommandOutcome kChangedServiceYield{.changed = true, .service = true, .yields = true};

// For commands that hand a value back to the script: push is set even when the value is 0, which
// tells it apart from kNothing.
CommandOutcome Pushed(int32_t v) {
    return CommandOutcome{.value = v, .push = true};
}

// A default host step for rows that look at record changes alone; the CommandEffectsStage tests
// pass a real one.
const cmdeffect::StageHostStep kStateOnly{};

// The array's size in bytes goes along as the bound for the bit number.
void SetCg(SystemRecord& s, int bit) {
    SetFlagBit(s.cgSeen, sizeof s.cgSeen, bit, true);
}

// Views the pending flags, since the charcmd edits work on the pending side and the commit copies
// them over later.
StageSpeakFlags Speaking(GameState& s) {
    return StageSpeakFlags(s.speakingPending);
}

// Two characters standing still, in both tables: 12 at slot 3 (speaking) and
// 13 at slot 5; a background and layout waiting to be applied.
void Stage(GameState& s) {
    // Both tables start out alike, so a difference seen after a commit comes from the row's own
    // setup or from the command.
    for (StageCharTable* t : {&s.charsCurrent, &s.charsPending}) {
        t->showId[3] = 12;
        t->showId[5] = 13;
    }
    s.speakingCurrent[3] = 1;
    s.speakingPending[3] = 1;
    // An event picture: 510 mod 1000 minus 500 is 10, so applying this stage must mark picture bit
    // 10 in the system record.
    s.backgroundPending = 510;
    s.layoutPending = 2;
    // Differs from the 100 that a full application restores, so a row shows whether the fade speed
    // was put back.
    s.fadeSpeed = 30;
}

// Steps 1 (without the background) and 4 of applying the stage, written out.
void ExpectCommit(GameState& s) {
    // The copy must come before the loop below. In the other order the current table would receive
    // the settled values and lose the movements it has to show.
    std::memcpy(&s.charsCurrent, &s.charsPending, sizeof s.charsCurrent);
    std::memcpy(s.speakingCurrent, s.speakingPending, sizeof s.speakingCurrent);
    s.layoutCurrent = s.layoutPending;
    // Takes the movement marks out of the nine pending slots so that the next commit does not
    // repeat them. showId is left alone: the characters stay where they are.
    for (int i = 0; i < 9; ++i) {
        s.charsPending.showFrom[i] = -100;
        s.charsPending.showChanged[i] = 0;
        s.charsPending.leaveId[i] = -1;
        s.charsPending.leaveTo[i] = -100;
        s.charsPending.leaveChanged[i] = 0;
    }
}

// All of applying the stage with the weather clear.
void ExpectApply(GameState& s) {
    // ExpectCommit leaves the background out, so it is taken here; the fade speed and the rain
    // sound are the other two parts that a plain commit does not touch.
    s.backgroundCurrent = s.backgroundPending;
    ExpectCommit(s);
    s.fadeSpeed = 100;
    // Holds for rows without rain. The host step test below uses rain and gets a real level.
    s.rainSoundLevel = -1;
}

// Replaces the whole set in both tables: slots not listed end up silent, and an empty list
// silences all nine.
void SetSpeakingBoth(GameState& s, std::initializer_list<int> slots) {
    std::memset(s.speakingCurrent, 0, sizeof s.speakingCurrent);
    std::memset(s.speakingPending, 0, sizeof s.speakingPending);
    for (int i : slots) {
        s.speakingCurrent[i] = 1;
        s.speakingPending[i] = 1;
    }
}

// The table is built once and lives as long as the program, so a SpeakerTable made from the
// returned reference has lasting storage behind it.
const std::array<int32_t, 1000>& NoSpeakers() {
    static const std::array<int32_t, 1000> table = [] {
        std::array<int32_t, 1000> t;
        t.fill(-1);
        return t;
    }();
    return table;
}

// Characters 12 and 13 share speaker 4, so one speaker can light two slots; 20 belongs to speaker
// 7 and the rest to nobody.
const std::array<int32_t, 1000>& SomeSpeakers() {
    static const std::array<int32_t, 1000> table = [] {
        std::array<int32_t, 1000> t;
        t.fill(-1);
        t[12] = 4;
        t[13] = 4;
        t[20] = 7;
        return t;
    }();
    return table;
}

// A number as part of a test name.
std::string Num(int64_t v) {
    // A minus sign is not allowed in a test name. The 64-bit parameter lets even INT_MIN be
    // negated, giving "Minus2147483648".
    return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v);
}

// Adapters for commands that take neither the system record nor replay.
template <class F>
Run St(F f) {
    // The callable is captured by value because the Run outlives this call; a reference would
    // dangle by the time the test runs.
    return [f](GameState& s, SystemRecord&, bool) { return f(s); };
}

// Runs once, when the suite is registered, and the rows are used long after it returns. Lambdas
// therefore capture loop variables and helpers by value.
std::vector<Case> Cases() {
    using namespace cmdeffect;
    std::vector<Case> c;

    // Text ------------------------------------------------------------------
    c.push_back({"Text_HiddenWindowIsShownAndYields", nullptr,
                 St([](GameState& s) { return Text(s, "Hello", 7); }),
                 [](GameState& s) {
                     // Bytes behind the terminator are compared too, so the command must leave the
                     // rest of the buffer as the reset made it.
                     std::strcpy(s.messageText, "Hello");
                     s.messageId = 7;
                     s.textWindowShown = 1;
                 },
                 nullptr, kChangedServiceYield});
    // The text is stored here as well, yet nothing is reported: changed stands for the window
    // appearing, not for any difference in the record.
    c.push_back({"Text_ShownWindowOnlyStores", [](GameState& s) { s.textWindowShown = 1; },
                 St([](GameState& s) { return Text(s, "Hi", 3); }),
                 [](GameState& s) {
                     std::strcpy(s.messageText, "Hi");
                     s.messageId = 3;
                 },
                 nullptr, kNothing});
    // One call moves two counters: the page line goes from 2 to 3 and the newest backlog line from
    // 0 to 1.
    c.push_back({"NewLine_NextPageLineAndBacklogLine", [](GameState& s) { s.pageLine = 2; },
                 St(NewLine),
                 [](GameState& s) {
                     s.pageLine = 3;
                     s.backlogNewest = 1;
                 },
                 nullptr, kService});
    c.push_back({"NewPage_FlushesIntoTheBacklog",
                 [](GameState& s) {
                     s.SetPageLine(0, "abc");
                     s.pageLine = 1;
                 },
                 St(NewPage),
                 [](GameState& s) {
                     std::memset(s.pageText, 0, sizeof s.pageText);
                     s.pageLine = 0;
                     // A new page moves the backlog on by four lines, from 0 to 4. backlogLines is
                     // not in this edit, so its bytes must stay as the setup left them.
                     s.backlogNewest = 4;
                 },
                 nullptr, kService});
    c.push_back({"TextShow_Hidden", nullptr, St(TextShow),
                 [](GameState& s) { s.textWindowShown = 1; }, nullptr, kChangedServiceYield});
    // The yield does not depend on a change: the script gives way even if the window was already
    // up, and only the changed flag drops out.
    c.push_back({"TextShow_AlreadyShownStillYields", [](GameState& s) { s.textWindowShown = 1; },
                 St(TextShow), nullptr, nullptr, kServiceYield});
    c.push_back({"TextHide_Shown", [](GameState& s) { s.textWindowShown = 1; }, St(TextHide),
                 [](GameState& s) { s.textWindowShown = 0; }, nullptr, kChangedServiceYield});
    c.push_back({"TextHide_AlreadyHiddenStillYields", nullptr, St(TextHide), nullptr, nullptr,
                 kServiceYield});
    // The accepted and refused values together fit a range of 0 to 3000 plus the single value
    // 10000; 3001, 9999 and 10001 around it are refused.
    for (int32_t speed : {0, 3000, 10000}) {
        c.push_back({"TextSpeed_Accepts" + std::to_string(speed), nullptr,
                     St([speed](GameState& s) { return TextSpeed(s, speed); }),
                     [speed](GameState& s) { s.textSpeed = speed; }, nullptr, kChanged});
    }
    for (int32_t speed : {3001, -1, 9999, 10001, INT_MIN}) {
        c.push_back({"TextSpeed_Refuses" + Num(speed), nullptr,
                     St([speed](GameState& s) { return TextSpeed(s, speed); }), nullptr, nullptr,
                     kNothing});
    }
    // A non-zero argument counts as on: 5 is stored as 1. Text on the page is flushed first, with
    // the same effect as a new page.
    c.push_back({"NovelMode_OnFlushesAndYields", [](GameState& s) { s.SetPageLine(0, "x"); },
                 St([](GameState& s) { return NovelMode(s, 5); }),
                 [](GameState& s) {
                     std::memset(s.pageText, 0, sizeof s.pageText);
                     s.backlogNewest = 4;
                     s.novelMode = 1;
                 },
                 nullptr, kChangedServiceYield});
    // -3 also means on, so the argument is reduced to 0 or 1 before it is compared. With the mode
    // unchanged the page text must survive.
    c.push_back({"NovelMode_SameModeDoesNothing",
                 [](GameState& s) {
                     s.novelMode = 1;
                     s.SetPageLine(0, "x");
                 },
                 St([](GameState& s) { return NovelMode(s, -3); }), nullptr, nullptr, kNothing});
    // The page is empty here and backlogNewest has to stay where it was.
    c.push_back({"NovelMode_Off", [](GameState& s) { s.novelMode = 1; },
                 St([](GameState& s) { return NovelMode(s, 0); }),
                 [](GameState& s) { s.novelMode = 0; }, nullptr, kChangedServiceYield});
    c.push_back({"Locate_InRange", nullptr, St([](GameState& s) { return Locate(s, 4, 2); }),
                 [](GameState& s) {
                     std::strcpy(s.pageText[2], "    ");
                     std::memset(s.pageTextSizes[2], 2, 4);
                     std::strcpy(s.backlogLines[0], "    ");
                     s.pageLine = 2;
                 },
                 nullptr, kService});
    // The first column and line past the end, 88 and 9, and negative values are refused without
    // padding the page.
    for (auto [col, line] : {std::pair{88, 0}, {0, 9}, {-1, 0}, {0, -1}}) {
        c.push_back({"Locate_Refuses" + Num(col) + "_" + Num(line), nullptr,
                     St([col, line](GameState& s) { return Locate(s, col, line); }), nullptr,
                     nullptr, kNothing});
    }
    // The ruby covers the last characters written: line length 4 minus base length 2 gives column
    // 2.
    c.push_back({"Ruby_PlacedAtTheLineEnd", [](GameState& s) { s.SetPageLine(0, "ABCD"); },
                 St([](GameState& s) { return Ruby(s, "ab", 2); }),
                 [](GameState& s) {
                     std::strcpy(s.rubyTexts[0], "ab");
                     s.rubyColumns[0] = 2;
                     s.rubyBaseLengths[0] = 2;
                     s.rubyCount = 1;
                 },
                 nullptr, CommandOutcome{.changed = true, .service = true, .yields = true}});
    c.push_back({"Ruby_SecondGetsNumberOne",
                 [](GameState& s) {
                     s.SetPageLine(1, "ABC");
                     s.pageLine = 1;
                     s.rubyCount = 1;
                 },
                 St([](GameState& s) { return Ruby(s, "r", 1); }),
                 [](GameState& s) {
                     std::strcpy(s.rubyTexts[1], "r");
                     s.rubyColumns[1] = 2;
                     s.rubyLines[1] = 1;
                     s.rubyBaseLengths[1] = 1;
                     s.rubyCount = 2;
                 },
                 nullptr,
                 CommandOutcome{.value = 1, .changed = true, .service = true, .yields = true}});
    // Sixteen entries fill the page, so another is dropped without touching the arrays and without
    // a yield.
    c.push_back({"Ruby_SixteenOnThePageNoYield", [](GameState& s) { s.rubyCount = 16; },
                 St([](GameState& s) { return Ruby(s, "ab", 2); }), nullptr, nullptr, kNothing});
    // A stored setting that reports nothing: the record differs afterwards, but changed stays
    // false, as it does for the colour below.
    c.push_back({"TextSize", nullptr, St([](GameState& s) { return TextSize(s, 3); }),
                 [](GameState& s) { s.textSize = 3; }, nullptr, kNothing});
    c.push_back({"TextColor", nullptr, St([](GameState& s) { return TextColor(s, 0x123456); }),
                 [](GameState& s) { s.textColour = 0x123456; }, nullptr, kNothing});

    // Waits, flow, choices --------------------------------------------------
    c.push_back({"KeyWait",
                 [](GameState& s) {
                     // Both fields start non-zero so that the command has to clear them; from the
                     // reset state a missing write could go unseen.
                     s.skipDisabled = 1;
                     s.waitMarkKind = 1;
                 },
                 St(KeyWait),
                 [](GameState& s) {
                     s.skipDisabled = 0;
                     s.waitMarkKind = 0;
                     s.waitKind = 1;
                 },
                 nullptr, kServiceYield});
    // Differs from KeyWait in the mark alone: waitMarkKind becomes 1 instead of 0, while waitKind
    // is 1 for both.
    c.push_back({"PageWait", [](GameState& s) { s.skipDisabled = 1; }, St(PageWait),
                 [](GameState& s) {
                     s.skipDisabled = 0;
                     s.waitMarkKind = 1;
                     s.waitKind = 1;
                 },
                 nullptr, kServiceYield});
    // The setup writes 0 itself, so the row does not rest on the reset value of endFlag.
    c.push_back({"GoTitle", [](GameState& s) { s.endFlag = 0; }, St(GoTitle),
                 [](GameState& s) { s.endFlag = 1; }, nullptr, kNothing});
    c.push_back({"GoBattle_Stops", nullptr, St([](GameState& s) { return GoBattle(s, 3); }),
                 [](GameState& s) {
                     // The argument is kept for whoever handles the stop. Besides yielding, the
                     // command sets stopFlag and reports stops.
                     s.flowArg = 3;
                     s.waitKind = 4;
                     s.stopFlag = 1;
                 },
                 nullptr, CommandOutcome{.service = true, .yields = true, .stops = true}});
    const auto select = [](GameState& s) {
        // A null text and an empty one must both leave their choice blank, so this call offers two
        // choices.
        const char* texts[4] = {"Yes", "No", nullptr, ""};
        return Select(s, texts);
    };
    const auto oldChoices = [](GameState& s) {
        // Filling all four shows that the command clears entries 2 and 3, which the new call
        // leaves blank.
        for (int i = 0; i < 4; ++i) {
            s.SetChoiceText(i, "old");
        }
    };
    const auto expectChoices = [](GameState& s) {
        // Clearing first leaves zeros behind the new texts, and the byte comparison demands the
        // same of the command.
        std::memset(s.choiceTexts, 0, sizeof s.choiceTexts);
        std::strcpy(s.choiceTexts[0], "Yes");
        std::strcpy(s.choiceTexts[1], "No");
        s.waitKind = 2;
        s.stopFlag = 1;
    };
    const CommandOutcome selected{.service = true, .yields = true, .stops = true};
    c.push_back({"Select_TwoChoicesReplaceTheOldOnes", oldChoices, St(select), expectChoices,
                 nullptr, selected});
    // Text on the current line makes no difference while novel mode is off: pageLine stays at 0.
    c.push_back({"Select_MessageModeKeepsTheLine", [](GameState& s) { s.SetPageLine(0, "text"); },
                 St(select), expectChoices, nullptr, selected});
    c.push_back({"Select_NovelModeAfterTextTakesANewLine",
                 [](GameState& s) {
                     s.novelMode = 1;
                     s.SetPageLine(1, "text");
                     s.pageLine = 1;
                 },
                 St(select),
                 [expectChoices](GameState& s) {
                     s.pageLine = 2;
                     s.backlogNewest = 1;
                     expectChoices(s);
                 },
                 nullptr,
                 CommandOutcome{.changed = true, .service = true, .yields = true, .stops = true}});
    c.push_back({"Select_NovelModeOnAnEmptyLine",
                 [](GameState& s) {
                     s.novelMode = 1;
                     s.SetPageLine(0, "text");
                     s.pageLine = 1;
                 },
                 St(select), expectChoices, nullptr, selected});
    // The argument is stored and a 0 is pushed as a placeholder result for the script.
    c.push_back({"ExSelect_PushesZero", nullptr, St([](GameState& s) { return ExSelect(s, 7); }),
                 [](GameState& s) { s.exSelectArg = 7; }, nullptr, Pushed(0)});
    // Stored as 0 or 1: the 5 becomes 1.
    c.push_back({"SkipDisable_On", nullptr, St([](GameState& s) { return SkipDisable(s, 5); }),
                 [](GameState& s) { s.skipDisabled = 1; }, nullptr, kNothing});
    c.push_back({"SkipDisable_Off", [](GameState& s) { s.skipDisabled = 1; },
                 St([](GameState& s) { return SkipDisable(s, 0); }),
                 [](GameState& s) { s.skipDisabled = 0; }, nullptr, kNothing});
    c.push_back({"SetStage", nullptr, St([](GameState& s) { return SetStage(s, 12); }),
                 [](GameState& s) { s.stageNumber = 12; }, nullptr, kNothing});
    for (int32_t n : {0, -5, 1, 10, 65536, 100000, INT_MAX}) {
        // The expected number is drawn from a fresh generator, which starts with the same sequence
        // as the one in the row. The check for n <= 0 keeps a negative bound from turning into a
        // huge unsigned one.
        const int32_t expected =
            n <= 0 ? 0 : static_cast<int32_t>(JnRandom().NextBelow(static_cast<uint32_t>(n)));
        c.push_back({"Random_" + Num(n), nullptr,
                     [n](GameState&, SystemRecord&, bool) {
                         // Made anew inside the call, so the runs with and without replay draw the
                         // same number.
                         JnRandom rng;
                         return Random(n, rng);
                     },
                     nullptr, nullptr, Pushed(expected)});
    }

    // Unlocks ---------------------------------------------------------------
    for (auto [id, bit] : {std::pair{1500, 0}, {500, 0}, {899, 399}, {2750, 250}}) {
        // The bit is the id modulo 1000 minus 500: 1500 gives 0, 899 gives 399 and 2750 gives 250.
        // The outcome is kChanged with replay too, although the bit is then not set.
        c.push_back(
            {"SetAlbum_" + Num(id), nullptr,
             [id](GameState&, SystemRecord& sys, bool replay) { return SetAlbum(sys, replay, id); },
             nullptr, [bit](SystemRecord& s) { SetCg(s, bit); }, kChanged});
    }
    // Outside 500 to 899 after the modulo nothing is marked. Negative ids keep a negative
    // remainder in C++, -500 for -1500, and so fall out as well.
    for (int32_t id : {900, 499, 1000, -1500, -100, INT_MIN}) {
        c.push_back(
            {"SetAlbum_Nothing" + Num(id), nullptr,
             [id](GameState&, SystemRecord& sys, bool replay) { return SetAlbum(sys, replay, id); },
             nullptr, nullptr, kNothing});
    }
    // The opening owns bit 380, and the endings below take the bits right after it.
    c.push_back(
        {"ShowOpening", nullptr,
         [](GameState&, SystemRecord& sys, bool replay) { return ShowOpening(sys, replay); },
         nullptr, [](SystemRecord& s) { SetCg(s, 380); }, kServiceYield});
    // Ending n marks bit 380 + n, so 1 gives 381 and 6 gives 386. flowArg is set with replay as
    // well; just the bit depends on it.
    for (int32_t n : {1, 3, 6}) {
        c.push_back({"ShowEnding_" + std::to_string(n), nullptr,
                     [n](GameState& s, SystemRecord& sys, bool replay) {
                         return ShowEnding(s, sys, replay, n);
                     },
                     [n](GameState& s) { s.flowArg = n; },
                     [n](SystemRecord& s) { SetCg(s, 380 + n); }, kServiceYield});
    }
    // A number outside 1 to 6 is dropped before anything happens: flowArg stays and the script
    // does not yield.
    for (int32_t n : {0, 7, -1}) {
        c.push_back({"ShowEnding_NothingAtAllFor" + Num(n), nullptr,
                     [n](GameState& s, SystemRecord& sys, bool replay) {
                         return ShowEnding(s, sys, replay, n);
                     },
                     nullptr, nullptr, kNothing});
    }
    // The first and last bit of the eight bytes: 8 * 8 = 64 achievements, numbered 0 to 63.
    for (int32_t n : {0, 63}) {
        c.push_back({"SetAchievement_" + std::to_string(n), nullptr,
                     [n](GameState&, SystemRecord& sys, bool replay) {
                         return SetAchievement(sys, replay, n);
                     },
                     nullptr, [n](SystemRecord& s) { SetFlagBit(s.achievements, 8, n, true); },
                     kChanged});
    }
    // 64 would be the first bit past the array and -1 lies in front of it; both have to be turned
    // away before the bit is written.
    for (int32_t n : {64, -1}) {
        c.push_back({"SetAchievement_Refuses" + Num(n), nullptr,
                     [n](GameState&, SystemRecord& sys, bool replay) {
                         return SetAchievement(sys, replay, n);
                     },
                     nullptr, nullptr, kNothing});
    }

    // Cursor, backlog, place ------------------------------------------------
    c.push_back({"ShowCursor_WhenHidden", [](GameState& s) { s.cursorShown = 0; }, St(ShowCursor),
                 [](GameState& s) { s.cursorShown = 1; }, nullptr,
                 CommandOutcome{.changed = true, .service = true}});
    // The service is asked for even when the cursor is already visible; only the changed flag
    // tells the two cases apart. The null setup relies on the reset state showing the cursor.
    c.push_back({"ShowCursor_WhenShown", nullptr, St(ShowCursor), nullptr, nullptr, kService});
    c.push_back({"HideCursor_WhenShown", nullptr, St(HideCursor),
                 [](GameState& s) { s.cursorShown = 0; }, nullptr,
                 CommandOutcome{.changed = true, .service = true}});
    c.push_back({"BacklogClear",
                 [](GameState& s) {
                     // Thirty lines leave text in many entries, so the command has to empty the
                     // whole buffer and not just the newest line.
                     for (int i = 0; i < 30; ++i) {
                         s.AppendBacklogText("line");
                         s.BacklogNewLine();
                     }
                     // Set by hand so that both ends of the backlog differ from 0 before the
                     // command, along with one stored voice.
                     s.backlogOldest = 8;
                     s.backlogVoices[3] = 77;
                 },
                 St(BacklogClear),
                 [](GameState& s) {
                     std::memset(s.backlogLines, 0, sizeof s.backlogLines);
                     s.backlogOldest = 0;
                     s.backlogNewest = 0;
                     // Every voice entry goes back to -1, not to 0, the value that stands for no
                     // voice.
                     for (int32_t& v : s.backlogVoices) {
                         v = -1;
                     }
                 },
                 nullptr, kNothing});
    c.push_back({"ShowPlace", nullptr, St([](GameState& s) { return ShowPlace(s, 14); }),
                 [](GameState& s) { s.placeId = 14; }, nullptr, kService});

    // Weather and calendar --------------------------------------------------
    c.push_back({"SetWeather_5", nullptr, St([](GameState& s) { return SetWeather(s, 5); }),
                 [](GameState& s) { s.weather = 5; }, nullptr, kChanged});
    // The first values outside 0 to 5 on either side leave the weather as it was.
    for (int32_t k : {6, -1}) {
        c.push_back({"SetWeather_Refuses" + Num(k), nullptr,
                     St([k](GameState& s) { return SetWeather(s, k); }), nullptr, nullptr,
                     kNothing});
    }
    c.push_back({"GetWeather", [](GameState& s) { s.weather = 2; }, St(GetWeather), nullptr,
                 nullptr, Pushed(2)});
    // Month and day share one number: 1231 splits into 12 and 31 by dividing by 100.
    c.push_back({"SetDate", nullptr, St([](GameState& s) { return SetDate(s, 1231); }),
                 [](GameState& s) {
                     s.month = 12;
                     s.day = 31;
                 },
                 nullptr, kService});
    // 2359 splits into 23 and 59. The day phase follows the hour, and the fraction left from the
    // old time must be dropped or the new minute would start part way through.
    c.push_back({"SetTime", [](GameState& s) { s.clockFraction = 77; },
                 St([](GameState& s) { return SetTime(s, 2359); }),
                 [](GameState& s) {
                     s.hour = 23;
                     s.minute = 59;
                     s.dayPhase = GameState::kPhaseNight;
                     s.clockFraction = 0;
                 },
                 nullptr, kService});
    // 1875 means hour 18 and minute 75. The hour is taken and sets the phase, while the impossible
    // minute leaves the old one standing.
    c.push_back({"SetTime_BadMinuteKeepsIt", nullptr,
                 St([](GameState& s) { return SetTime(s, 1875); }),
                 [](GameState& s) {
                     s.hour = 18;
                     s.dayPhase = GameState::kPhaseEvening;
                 },
                 nullptr, kService});
    // The day after 31 December is 1 January; both fields wrap together.
    c.push_back({"AddDay_AroundTheYear",
                 [](GameState& s) {
                     s.month = 12;
                     s.day = 31;
                 },
                 St([](GameState& s) { return AddDay(s, 1); }),
                 [](GameState& s) {
                     s.month = 1;
                     s.day = 1;
                 },
                 nullptr, kService});
    // Ninety minutes lead to 11:30, so the row relies on a reset clock of 10:00. The day phase is
    // not in the edit and has to stay the same.
    c.push_back({"AddMin", nullptr, St([](GameState& s) { return AddMin(s, 90); }),
                 [](GameState& s) {
                     s.hour = 11;
                     s.minute = 30;
                 },
                 nullptr, kService});
    const auto at = [](int m, int d, int h, int mi) {
        // Captured by value, since the returned setup is used after at has returned. The fields
        // are 8 bits wide, hence the casts.
        return [=](GameState& s) {
            s.month = static_cast<int8_t>(m);
            s.day = static_cast<int8_t>(d);
            s.hour = static_cast<int8_t>(h);
            s.minute = static_cast<int8_t>(mi);
        };
    };
    c.push_back({"GetDate", at(12, 31, 23, 59), St(GetDate), nullptr, nullptr, Pushed(1231)});
    c.push_back({"GetMonth", at(12, 31, 23, 59), St(GetMonth), nullptr, nullptr, Pushed(12)});
    c.push_back({"GetDay", at(12, 31, 23, 59), St(GetDay), nullptr, nullptr, Pushed(31)});
    c.push_back({"GetTime", at(12, 31, 23, 59), St(GetTime), nullptr, nullptr, Pushed(2359)});
    // The minute keeps two places: 7 * 100 + 5 = 705.
    c.push_back({"GetTime_Morning", at(1, 1, 7, 5), St(GetTime), nullptr, nullptr, Pushed(705)});
    c.push_back({"GetHour", at(12, 31, 23, 59), St(GetHour), nullptr, nullptr, Pushed(23)});
    c.push_back({"GetMin", at(12, 31, 23, 59), St(GetMin), nullptr, nullptr, Pushed(59)});
    // Days since 1 January modulo 7, in a year of 365 days: 1 March is 31 + 28 = 59, and 59 mod 7
    // = 3. A month outside 1 to 12 adds no days, so month 0 day 9 gives 8 mod 7 = 1.
    for (auto [m, d, week] : {std::tuple{1, 1, 0},
                              {1, 7, 6},
                              {1, 8, 0},
                              {3, 1, 3},
                              {12, 31, 0},
                              {7, 4, 2},
                              {13, 1, 0},
                              {0, 9, 1}}) {
        c.push_back({"GetWeek_" + std::to_string(m) + "_" + std::to_string(d), at(m, d, 10, 0),
                     St(GetWeek), nullptr, nullptr, Pushed(week)});
    }
    c.push_back({"DateShow_MessageMode", nullptr, St(DateShow), nullptr, nullptr, kService});
    // In novel mode the date is not shown, so not even the service is asked for.
    c.push_back({"DateShow_NovelMode", [](GameState& s) { s.novelMode = 1; }, St(DateShow), nullptr,
                 nullptr, kNothing});
    c.push_back({"TimeShow_NovelMode", [](GameState& s) { s.novelMode = 1; }, St(TimeShow), nullptr,
                 nullptr, kNothing});

    // Voice and music -------------------------------------------------------
    c.push_back({"Voice_NewestMessageAndPositionUsedOnce",
                 [](GameState& s) {
                     s.backlogNewest = 5;
                     s.voicePosition[0] = 10;
                     s.voicePosition[1] = 20;
                 },
                 St([](GameState& s) { return Voice(s, 1234); }),
                 [](GameState& s) {
                     s.backlogVoices[1] = 1234;
                     s.voicePosition[0] = 0;
                     s.voicePosition[1] = 0;
                 },
                 nullptr, CommandOutcome{.changed = true, .service = true, .x = 10, .y = 20}});
    c.push_back({"Voice_DamagedNewestIndexWritesNoVoice",
                 [](GameState& s) { s.backlogNewest = 1000; },
                 St([](GameState& s) { return Voice(s, 1234); }), nullptr, nullptr, kService});
    // Both ends of 0 to 100 are valid; the loop below tries the first values outside.
    for (int32_t p : {0, 100}) {
        c.push_back({"VoiceVol_" + std::to_string(p), nullptr,
                     St([p](GameState& s) { return VoiceVol(s, p); }),
                     [p](GameState& s) { s.voiceVolume = p; }, nullptr, kService});
    }
    for (int32_t p : {101, -1}) {
        c.push_back({"VoiceVol_Refuses" + Num(p), nullptr,
                     St([p](GameState& s) { return VoiceVol(s, p); }), nullptr, nullptr, kNothing});
    }
    // Kept for the next Voice call, which uses it up. Negative coordinates are accepted.
    c.push_back({"VoicePos", nullptr, St([](GameState& s) { return VoicePos(s, 3, -4); }),
                 [](GameState& s) {
                     s.voicePosition[0] = 3;
                     s.voicePosition[1] = -4;
                 },
                 nullptr, kNothing});
    c.push_back({"BGMPlay", nullptr, St([](GameState& s) { return BGMPlay(s, 5); }),
                 [](GameState& s) { s.bgmId = 5; }, nullptr, kService});
    // Any such id is stored as -1, the one value for no music, so -3 does not end up in the
    // record.
    c.push_back({"BGMPlay_NegativeIsNone", [](GameState& s) { s.bgmId = 4; },
                 St([](GameState& s) { return BGMPlay(s, -3); }),
                 [](GameState& s) { s.bgmId = -1; }, nullptr, kService});
    c.push_back({"BGMPlayQ", nullptr, St([](GameState& s) { return BGMPlayQ(s, 7); }),
                 [](GameState& s) { s.bgmId = 7; }, nullptr, kService});
    // Music and songs share bgmId, so all four stops clear it. What sets the Q forms apart does
    // not show in the record or the outcome.
    for (auto [name, f] : {std::pair{"BGMStop", &BGMStop},
                           {"BGMStopQ", &BGMStopQ},
                           {"SongStop", &SongStop},
                           {"SongStopQ", &SongStopQ}}) {
        c.push_back({name, [](GameState& s) { s.bgmId = 5; }, St(f),
                     [](GameState& s) { s.bgmId = -1; }, nullptr, kService});
    }
    // A song replaces the music without storing its own number: bgmId becomes -1, not 9.
    for (auto [name, f] : {std::pair{"SongPlay", &SongPlay}, {"SongPlayQ", &SongPlayQ}}) {
        c.push_back({name, [](GameState& s) { s.bgmId = 5; },
                     St([f](GameState& s) { return f(s, 9); }), [](GameState& s) { s.bgmId = -1; },
                     nullptr, kService});
    }
    // Both names write the same field, bgmVolume, so a song's volume also applies to later music.
    for (auto [name, f] : {std::pair{"BGMVol", &BGMVol}, {"SongVol", &SongVol}}) {
        c.push_back({std::string(name) + "_40", nullptr, St([f](GameState& s) { return f(s, 40); }),
                     [](GameState& s) { s.bgmVolume = 40; }, nullptr, kService});
        c.push_back({std::string(name) + "_Refuses101", nullptr,
                     St([f](GameState& s) { return f(s, 101); }), nullptr, nullptr, kNothing});
    }

    // Sound effects and environment -----------------------------------------
    const auto positions = [](GameState& s) {
        // Each value names its channel and its use, such as 21 and 22 for sound channel 2 and 23
        // and 24 for its environment position. A mixed-up index or table shows at once.
        for (int ch = 0; ch < 4; ++ch) {
            s.sePositions[ch][0] = 10 * ch + 1;
            s.sePositions[ch][1] = 10 * ch + 2;
            s.envNextPositions[ch][0] = 10 * ch + 3;
            s.envNextPositions[ch][1] = 10 * ch + 4;
            s.envIds[ch] = ch;
        }
    };
    // The position of channel 2 is handed out as 21, 22 and cleared, while the other channels keep
    // theirs. The sound id itself is not stored.
    c.push_back({"SEPlay_PositionUsedOnce", positions,
                 St([](GameState& s) { return SEPlay(s, 2, 8); }),
                 [](GameState& s) {
                     s.sePositions[2][0] = 0;
                     s.sePositions[2][1] = 0;
                 },
                 nullptr, CommandOutcome{.service = true, .x = 21, .y = 22}});
    // An invalid channel must be caught before a position is read or cleared, which is why the
    // setup fills all of them.
    for (int32_t ch : {4, -1}) {
        c.push_back({"SEPlay_Channel" + Num(ch) + "DoesNothing", positions,
                     St([ch](GameState& s) { return SEPlay(s, ch, 8); }), nullptr, nullptr,
                     kNothing});
    }
    // SEStop takes no state at all, so St does not fit and the full signature is written out.
    c.push_back({"SEStop_3", nullptr, [](GameState&, SystemRecord&, bool) { return SEStop(3); },
                 nullptr, nullptr, kService});
    c.push_back({"SEStop_Channel4", nullptr,
                 [](GameState&, SystemRecord&, bool) { return SEStop(4); }, nullptr, nullptr,
                 kNothing});
    // Sound volumes are kept per channel, so channel and percent are checked separately by the
    // next two rows.
    c.push_back({"SEVol", nullptr, St([](GameState& s) { return SEVol(s, 1, 40); }),
                 [](GameState& s) { s.seVolumes[1] = 40; }, nullptr, kService});
    c.push_back({"SEVol_Channel4", nullptr, St([](GameState& s) { return SEVol(s, 4, 40); }),
                 nullptr, nullptr, kNothing});
    c.push_back({"SEVol_Percent101", nullptr, St([](GameState& s) { return SEVol(s, 1, 101); }),
                 nullptr, nullptr, kNothing});
    // Writes the position that the next SEPlay on this channel will consume, and reports changed
    // without asking for a service.
    c.push_back({"SEPos", nullptr, St([](GameState& s) { return SEPos(s, 3, 7, 8); }),
                 [](GameState& s) {
                     s.sePositions[3][0] = 7;
                     s.sePositions[3][1] = 8;
                 },
                 nullptr, kChanged});
    c.push_back({"SEPos_Channel4", nullptr, St([](GameState& s) { return SEPos(s, 4, 7, 8); }),
                 nullptr, nullptr, kNothing});
    for (auto [name, f] : {std::pair{"EnvPlay", &EnvPlay}, {"EnvPlayF", &EnvPlayF}}) {
        c.push_back({std::string(name) + "_TakesTheNextPosition", positions,
                     St([f](GameState& s) { return f(s, 1, 55); }),
                     [](GameState& s) {
                         s.envIds[1] = 55;
                         // The waiting position 13, 14 becomes the playing one before the waiting
                         // one is cleared. Unlike a sound effect, an environment sound stays in
                         // the record together with its place.
                         s.envPositions[1][0] = 13;
                         s.envPositions[1][1] = 14;
                         s.envNextPositions[1][0] = 0;
                         s.envNextPositions[1][1] = 0;
                     },
                     nullptr, CommandOutcome{.service = true, .x = 13, .y = 14}});
        c.push_back({std::string(name) + "_Channel4", positions,
                     St([f](GameState& s) { return f(s, 4, 55); }), nullptr, nullptr, kNothing});
    }
    // Stopping clears the id alone; both position tables keep their values.
    for (auto [name, f] : {std::pair{"EnvStop", &EnvStop}, {"EnvStopF", &EnvStopF}}) {
        c.push_back({std::string(name), positions, St([f](GameState& s) { return f(s, 2); }),
                     [](GameState& s) { s.envIds[2] = -1; }, nullptr, kService});
        c.push_back({std::string(name) + "_Channel4", positions,
                     St([f](GameState& s) { return f(s, 4); }), nullptr, nullptr, kNothing});
    }
    // 0 percent is a valid volume and is stored, unlike -1 in the next row.
    c.push_back({"EnvVol", nullptr, St([](GameState& s) { return EnvVol(s, 0, 0); }),
                 [](GameState& s) { s.envVolumes[0] = 0; }, nullptr, kService});
    c.push_back({"EnvVol_NegativePercent", nullptr,
                 St([](GameState& s) { return EnvVol(s, 0, -1); }), nullptr, nullptr, kNothing});
    // Changes the waiting position only; a sound already playing keeps its place until EnvPlay is
    // called again.
    c.push_back({"EnvPos", nullptr, St([](GameState& s) { return EnvPos(s, 3, 1, 2); }),
                 [](GameState& s) {
                     s.envNextPositions[3][0] = 1;
                     s.envNextPositions[3][1] = 2;
                 },
                 nullptr, kChanged});
    c.push_back({"EnvPos_Channel4", nullptr, St([](GameState& s) { return EnvPos(s, 4, 1, 2); }),
                 nullptr, nullptr, kNothing});

    // Rain (clear weather: the sound level stays -1; the rain table below
    // covers the levels) ----------------------------------------------------
    c.push_back({"RainVol", nullptr, St([](GameState& s) { return RainVol(s, 30); }),
                 [](GameState& s) { s.rainVolume = 30; }, nullptr, kService});
    c.push_back({"RainVol_Refuses101", nullptr, St([](GameState& s) { return RainVol(s, 101); }),
                 nullptr, nullptr, kNothing});
    // Serves both as a setup and as an expected change, so a row can read simply as power before
    // or power after.
    const auto power = [](int32_t p) { return [p](GameState& s) { s.rainPower = p; }; };
    // Out-of-range power is clamped to 0 to 255, in contrast to the volumes, which refuse it.
    c.push_back({"SetRainPower_ClampedHigh", nullptr,
                 St([](GameState& s) { return SetRainPower(s, 300); }), power(255), nullptr,
                 kNothing});
    c.push_back({"SetRainPower_ClampedLow", nullptr,
                 St([](GameState& s) { return SetRainPower(s, -5); }), power(0), nullptr,
                 kNothing});
    c.push_back({"GetRainPower", power(123), St(GetRainPower), nullptr, nullptr, Pushed(123)});
    // The level is power / 50, at most 4: 199 gives 3, and 255 would give 5 but is held at 4.
    for (auto [p, level] : {std::pair{0, 0}, {49, 0}, {50, 1}, {199, 3}, {200, 4}, {255, 4}}) {
        c.push_back({"GetRainLevel_" + std::to_string(p), power(p), St(GetRainLevel), nullptr,
                     nullptr, Pushed(level)});
    }
    // Setting a level stores its lowest power: 3 * 50 = 150.
    c.push_back({"SetRainLevel_3", nullptr, St([](GameState& s) { return SetRainLevel(s, 3); }),
                 power(150), nullptr, kNothing});
    // Level 4 can be reached through the power but not set directly; accepted levels end at 3.
    c.push_back({"SetRainLevel_Refuses4", nullptr,
                 St([](GameState& s) { return SetRainLevel(s, 4); }), nullptr, nullptr, kNothing});
    // 100 + INT_MAX does not fit in 32 bits, so the sum has to be formed in a wider type or
    // limited first. The result is the top of the range.
    c.push_back({"AddRainPower_Overflow", nullptr,
                 St([](GameState& s) { return AddRainPower(s, INT_MAX); }), power(255), nullptr,
                 kNothing});
    c.push_back({"SubRainPower_Underflow", nullptr,
                 St([](GameState& s) { return SubRainPower(s, INT_MAX); }), power(0), nullptr,
                 kNothing});
    // Subtracting INT_MIN adds 2147483648, and negating it in 32 bits would overflow. The power
    // must end at 255, not at 0.
    c.push_back({"SubRainPower_MostNegative", nullptr,
                 St([](GameState& s) { return SubRainPower(s, INT_MIN); }), power(255), nullptr,
                 kNothing});
    // Even an amount of 0 moves up a whole level: 100 is level 2, and level 3 starts at 150.
    c.push_back({"AddRainPowLv_0From100Gives150", nullptr,
                 St([](GameState& s) { return AddRainPowLv(s, 0); }), power(150), nullptr,
                 kNothing});
    // Going down stops at the top of the level below: level 2 starts at 100, so the result is 99.
    c.push_back({"SubRainPowLv_0From100Gives99", nullptr,
                 St([](GameState& s) { return SubRainPowLv(s, 0); }), power(99), nullptr,
                 kNothing});
    c.push_back({"AddRainPowLv_NegativeDoesNothing", nullptr,
                 St([](GameState& s) { return AddRainPowLv(s, -1); }), nullptr, nullptr, kNothing});

    // Backgrounds and the stage ---------------------------------------------
    c.push_back({"SetBG", nullptr, St([](GameState& s) { return SetBG(s, 1005); }),
                 [](GameState& s) { s.backgroundPending = 1005; }, nullptr, kNothing});
    c.push_back({"SetWhite", nullptr, St(SetWhite), [](GameState& s) { s.backgroundPending = 998; },
                 nullptr, kNothing});
    // The setup moves the pending background away from 999 so that the write shows whatever the
    // reset value is.
    c.push_back({"SetBlack", [](GameState& s) { s.backgroundPending = 5; }, St(SetBlack),
                 [](GameState& s) { s.backgroundPending = 999; }, nullptr, kNothing});
    const auto movingStage = [](GameState& s) {
        Stage(s);
        // A character on its way in at slot 5 and one leaving from slot 1 give the commit
        // something to copy and something to settle. With Stage alone those resets would prove
        // little.
        s.charsPending.showFrom[5] = 40;
        s.charsPending.showChanged[5] = 1;
        s.charsPending.leaveId[1] = 8;
        s.charsPending.leaveTo[1] = -1;
        s.charsPending.leaveChanged[1] = 1;
    };
    // The picture bit comes from the pending background 510, so it is 510 - 500 = 10.
    c.push_back({"Fade_AppliesAndMarksTheEventPicture", movingStage,
                 [](GameState& s, SystemRecord& sys, bool replay) {
                     return Fade(s, sys, replay, kStateOnly);
                 },
                 ExpectApply, [](SystemRecord& s) { SetCg(s, 10); }, kServiceYield});
    // The argument replaces the pending 510 before the stage is applied, so bit 1750 - 1000 - 500
    // = 250 is marked and bit 10 is not.
    c.push_back({"FadeBG", movingStage,
                 [](GameState& s, SystemRecord& sys, bool replay) {
                     return FadeBG(s, sys, replay, 1750, kStateOnly);
                 },
                 [](GameState& s) {
                     s.backgroundPending = 1750;
                     ExpectApply(s);
                 },
                 [](SystemRecord& s) { SetCg(s, 250); }, kServiceYield});
    // 1005 modulo 1000 is 5, below 500, so this is no event picture and the system record stays as
    // it is.
    c.push_back({"FadeBG_PlainBackgroundMarksNothing", Stage,
                 [](GameState& s, SystemRecord& sys, bool replay) {
                     return FadeBG(s, sys, replay, 1005, kStateOnly);
                 },
                 [](GameState& s) {
                     s.backgroundPending = 1005;
                     ExpectApply(s);
                 },
                 nullptr, kServiceYield});
    // White is 998, beyond the event pictures that end at 899, so the album is not marked.
    // BlackOut with 999 works the same way.
    c.push_back({"WhiteOut", Stage,
                 [](GameState& s, SystemRecord& sys, bool replay) {
                     return WhiteOut(s, sys, replay, kStateOnly);
                 },
                 [](GameState& s) {
                     s.backgroundPending = 998;
                     ExpectApply(s);
                 },
                 nullptr, kServiceYield});
    c.push_back({"BlackOut", Stage,
                 [](GameState& s, SystemRecord& sys, bool replay) {
                     return BlackOut(s, sys, replay, kStateOnly);
                 },
                 [](GameState& s) {
                     s.backgroundPending = 999;
                     ExpectApply(s);
                 },
                 nullptr, kServiceYield});
    // Values below 1 are raised to 1 instead of being refused, so a stored speed is never zero or
    // negative.
    for (auto [speed, stored] : {std::pair{40, 40}, {1, 1}, {0, 1}, {-5, 1}}) {
        c.push_back({"FadeSpeed_" + Num(speed), nullptr,
                     St([speed](GameState& s) { return FadeSpeed(s, speed); }),
                     [stored](GameState& s) { s.fadeSpeed = stored; }, nullptr, kNothing});
    }
    c.push_back({"SetPriority_3", nullptr, St([](GameState& s) { return SetPriority(s, 3); }),
                 [](GameState& s) { s.layoutPending = 3; }, nullptr, kChanged});
    // Layouts run from 0 to 3; the neighbours on both sides are refused.
    for (int32_t l : {4, -1}) {
        c.push_back({"SetPriority_Refuses" + Num(l), nullptr,
                     St([l](GameState& s) { return SetPriority(s, l); }), nullptr, nullptr,
                     kNothing});
    }

    // Characters: the table edits are charcmd's; here the wiring, the commit
    // and the application around them.
    c.push_back({"ActionChar_CommitsWithoutTheBackground", movingStage,
                 St([](GameState& s) { return ActionChar(s, kStateOnly); }), ExpectCommit, nullptr,
                 kServiceYield});
    c.push_back({"SetShowChar_QueuedOnly", Stage,
                 St([](GameState& s) { return SetShowChar(s, 20, 0x01, 0x260, 0x1001); }),
                 [](GameState& s) {
                     // The expected table is made by the charcmd function itself, so the row
                     // checks that arguments, table and flags are passed on rightly, not the edit.
                     // ASSERT works here because the lambda returns void.
                     ASSERT_TRUE(charcmd::SetShowChar(s.charsPending, Speaking(s), 20, 0x01, 0x260,
                                                      0x1001));
                 },
                 nullptr, kChanged});
    // A refused queued command leaves everything alone, with no commit and no yield. The immediate
    // commands below behave differently.
    c.push_back({"SetShowChar_InvalidEffectRefused", Stage,
                 St([](GameState& s) { return SetShowChar(s, 20, 0x01, 0x270, 0x1001); }), nullptr,
                 nullptr, kNothing});
    // The immediate form edits the pending table and then commits at once, which adds service and
    // yield to the outcome.
    c.push_back({"ShowCharLK", Stage, St([](GameState& s) { return ShowCharLK(s, 20, 0x01, {}); }),
                 [](GameState& s) {
                     ASSERT_TRUE(charcmd::ShowCharLK(s.charsPending, Speaking(s), 20, 0x01));
                     ExpectCommit(s);
                 },
                 nullptr, kChangedServiceYield});
    // The commit does not depend on the edit: with a refused character the pending changes are
    // still taken and the script still yields. Only changed is missing.
    c.push_back({"ShowCharUL_RefusedStillCommits", Stage,
                 St([](GameState& s) { return ShowCharUL(s, -1, 0x01, {}); }), ExpectCommit,
                 nullptr, kServiceYield});
    // Hiding can also be queued: the pending table changes, while the current one waits for a
    // later commit.
    c.push_back({"SetHideChar_QueuedOnly", Stage,
                 St([](GameState& s) { return SetHideChar(s, 0x103, 0x270, 0x1001); }),
                 [](GameState& s) {
                     ASSERT_TRUE(
                         charcmd::SetHideChar(s.charsPending, Speaking(s), 0x103, 0x270, 0x1001));
                 },
                 nullptr, kChanged});
    c.push_back({"HideCharLK", Stage, St([](GameState& s) { return HideCharLK(s, 0x103, {}); }),
                 [](GameState& s) {
                     ASSERT_TRUE(charcmd::HideCharLK(s.charsPending, Speaking(s), 0x103));
                     ExpectCommit(s);
                 },
                 nullptr, kChangedServiceYield});
    // The slot code 0x003 is refused, where 0x103 is accepted in the rows around it; the commit
    // runs all the same.
    c.push_back({"HideCharUL_BadSlotCodeStillCommits", Stage,
                 St([](GameState& s) { return HideCharUL(s, 0x003, {}); }), ExpectCommit, nullptr,
                 kServiceYield});
    // Slot code, effect and options go on in this order; swapping two of them would make the
    // tables differ.
    c.push_back({"SetMoveChar_QueuedOnly", Stage,
                 St([](GameState& s) { return SetMoveChar(s, 0x103, 0x001, 0x1001); }),
                 [](GameState& s) {
                     ASSERT_TRUE(
                         charcmd::SetMoveChar(s.charsPending, Speaking(s), 0x103, 0x001, 0x1001));
                 },
                 nullptr, kChanged});
    c.push_back({"MoveCharLK", Stage,
                 St([](GameState& s) { return MoveCharLK(s, 0x105, 0x006, {}); }),
                 [](GameState& s) {
                     ASSERT_TRUE(charcmd::MoveCharLK(s.charsPending, Speaking(s), 0x105, 0x006));
                     ExpectCommit(s);
                 },
                 nullptr, kChangedServiceYield});
    c.push_back({"MoveCharUL", Stage,
                 St([](GameState& s) { return MoveCharUL(s, 0x103, 0x000, {}); }),
                 [](GameState& s) {
                     ASSERT_TRUE(charcmd::MoveCharUL(s.charsPending, Speaking(s), 0x103, 0x000));
                     ExpectCommit(s);
                 },
                 nullptr, kChangedServiceYield});
    // A refused effect for the whole stage follows the same rule: no edit, but commit, service and
    // yield.
    c.push_back({"AllMoveChar_RefusedEffectStillCommits", Stage,
                 St([](GameState& s) { return AllMoveChar(s, 0x220, {}); }), ExpectCommit, nullptr,
                 kServiceYield});
    c.push_back({"AllHideChar", Stage, St([](GameState& s) { return AllHideChar(s, {}); }),
                 [](GameState& s) {
                     ASSERT_TRUE(charcmd::AllHideChar(s.charsPending, Speaking(s)));
                     ExpectCommit(s);
                 },
                 nullptr, kChangedServiceYield});
    c.push_back({"SetChangeChar_QueuedOnly", Stage,
                 St([](GameState& s) { return SetChangeChar(s, 0x103, 30); }),
                 [](GameState& s) {
                     ASSERT_TRUE(charcmd::SetChangeChar(s.charsPending, Speaking(s), 0x103, 30));
                 },
                 nullptr, kChanged});
    // Unlike the show, hide and move commands, this one applies the full stage. The background is
    // taken and picture bit 10 marked, so it needs the system record and the replay flag.
    c.push_back({"ChangeChar_AppliesTheStage", Stage,
                 [](GameState& s, SystemRecord& sys, bool replay) {
                     return ChangeChar(s, sys, replay, 0x103, 30, kStateOnly);
                 },
                 [](GameState& s) {
                     ASSERT_TRUE(charcmd::ChangeChar(s.charsPending, Speaking(s), 0x103, 30));
                     ExpectApply(s);
                 },
                 [](SystemRecord& s) { SetCg(s, 10); }, kChangedServiceYield});
    // The character is refused, but the background, the fade speed and the picture bit still
    // change as in a plain Fade.
    c.push_back({"ChangeChar_RefusedStillApplies", Stage,
                 [](GameState& s, SystemRecord& sys, bool replay) {
                     return ChangeChar(s, sys, replay, 0x103, -1, kStateOnly);
                 },
                 ExpectApply, [](SystemRecord& s) { SetCg(s, 10); }, kServiceYield});
    // All hidden with a fade also applies the full stage, in contrast to AllHideChar, which merely
    // commits.
    c.push_back({"AllHideCharFade", Stage,
                 [](GameState& s, SystemRecord& sys, bool replay) {
                     return AllHideCharFade(s, sys, replay, kStateOnly);
                 },
                 [](GameState& s) {
                     ASSERT_TRUE(charcmd::AllHideCharFade(s.charsPending, Speaking(s)));
                     ExpectApply(s);
                 },
                 [](SystemRecord& s) { SetCg(s, 10); }, kChangedServiceYield});
    c.push_back(
        {"SetAllHideChar_QueuedOnly", Stage, St(SetAllHideChar),
         [](GameState& s) { ASSERT_TRUE(charcmd::SetAllHideChar(s.charsPending, Speaking(s))); },
         nullptr, kChanged});

    // Speaking --------------------------------------------------------------
    const auto someSpeaking = [](GameState& s) {
        Stage(s);
        // The first, a middle and the last slot are speaking beforehand, so a command that only
        // adds flags or misses an end is found out.
        SetSpeakingBoth(s, {0, 3, 8});
    };
    // Only the low four bits choose the slot: 0x13 gives 3 and 0x7FFFFFF7 gives 7. The slot found
    // becomes the sole speaker.
    for (auto [arg, slot] : {std::pair{3, 3}, {0x13, 3}, {8, 8}, {0, 0}, {0x7FFFFFF7, 7}}) {
        c.push_back({"SpeakPos_" + std::to_string(arg), someSpeaking,
                     St([arg](GameState& s) { return SpeakPos(s, arg); }),
                     [slot](GameState& s) { SetSpeakingBoth(s, {slot}); }, nullptr, kService});
    }
    // Low four bits of 9 to 15 name no slot. -1 gives 15 and INT_MIN + 9 gives 9, so the sign does
    // not matter; the flags stay as they were.
    for (int32_t arg : {9, 10, 11, 12, 13, 14, 15, 0x1F, -1, INT_MIN + 9}) {
        // The unsigned form keeps a minus sign out of the test name: -1 becomes 4294967295.
        c.push_back({"SpeakPos_TouchesNothingFor" + std::to_string(static_cast<uint32_t>(arg)),
                     someSpeaking, St([arg](GameState& s) { return SpeakPos(s, arg); }), nullptr,
                     nullptr, kNothing});
    }
    c.push_back({"SpeakPosAll", someSpeaking, St(SpeakPosAll),
                 [](GameState& s) {
                     SetSpeakingBoth(s, {0, 1, 2, 3, 4, 5, 6, 7, 8});
                 },
                 nullptr, kService});
    c.push_back({"SpeakClear", someSpeaking, St(SpeakClear),
                 [](GameState& s) { SetSpeakingBoth(s, {}); }, nullptr, kService});
    // A speaker without a character on the stage silences everybody. -1 is the telling case: it
    // equals the empty table entries but may not count as a match.
    for (int32_t speaker : {0, 4, -1, 12}) {
        c.push_back({"SpeakChar_NoSpeakersClearsAll" + Num(speaker), someSpeaking,
                     St([speaker](GameState& s) {
                         return SpeakChar(s, speaker, SpeakerTable(NoSpeakers()));
                     }),
                     [](GameState& s) { SetSpeakingBoth(s, {}); }, nullptr, kService});
    }
    const auto speakersOnStage = [someSpeaking](GameState& s) {
        someSpeaking(s);
        // 1000 is one past the last table index and -1 lies before the first. Both must be skipped
        // without reading the table.
        s.charsCurrent.showId[6] = 1000;  // outside the speaker table
        s.charsCurrent.showId[7] = -1;
        // Slot 0 was speaking and now holds a character of speaker 7, so asking for speaker 4 has
        // to turn it off. The ids are changed in the current table alone, the one the search
        // reads.
        s.charsCurrent.showId[0] = 20;
    };
    // Characters 12 at slot 3 and 13 at slot 5 both belong to speaker 4, so two slots light up and
    // slots 0 and 8 go silent.
    c.push_back({"SpeakChar_SlotsOfTheSpeaker", speakersOnStage,
                 St([](GameState& s) { return SpeakChar(s, 4, SpeakerTable(SomeSpeakers())); }),
                 [](GameState& s) {
                     SetSpeakingBoth(s, {3, 5});
                 },
                 nullptr, kService});
    // The same rule with a mixed table: slot 7 has no character, and its -1 must not be taken for
    // speaker -1.
    c.push_back({"SpeakChar_NegativeSpeakerNeverMatches", speakersOnStage,
                 St([](GameState& s) { return SpeakChar(s, -1, SpeakerTable(SomeSpeakers())); }),
                 [](GameState& s) { SetSpeakingBoth(s, {}); }, nullptr, kService});

    // Message box -----------------------------------------------------------
    c.push_back({"ChangeMesBox_NewStyle", nullptr,
                 St([](GameState& s) { return ChangeMesBox(s, 3); }),
                 [](GameState& s) {
                     // The old style moves to previousMessageBoxStyle before it is overwritten, so
                     // both are known while the box changes.
                     s.previousMessageBoxStyle = 0;
                     s.messageBoxStyle = 3;
                 },
                 nullptr, CommandOutcome{.changed = true, .service = true}});
    // Asking for the style in use does nothing, so the previous style is not overwritten with the
    // current one.
    c.push_back({"ChangeMesBox_SameStyleNothing", [](GameState& s) { s.messageBoxStyle = 2; },
                 St([](GameState& s) { return ChangeMesBox(s, 2); }), nullptr, nullptr, kNothing});
    // These styles still ask for the service but leave both style fields alone, so the record
    // keeps its last valid style.
    for (int32_t style : {7, 6, -1}) {
        c.push_back({"ChangeMesBox_" + Num(style) + "PassedOnButNotStored", nullptr,
                     St([style](GameState& s) { return ChangeMesBox(s, style); }), nullptr, nullptr,
                     kService});
    }
    return c;
}

// The parameter pairs a row with the replay flag, so each row becomes two tests.
class CommandEffects : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

// Setup, copy, expected edits and command must come in this order. The copy has to hold the setup
// but none of the command's effects.
TEST_P(CommandEffects, ChangesExactlyWhatTheCommandSays) {
    const auto& [row, replay] = GetParam();
    auto state = std::make_unique<GameState>();
    state->Reset();
    if (row.before) {
        row.before(*state);
    }
    SystemRecord system;
    system.Clear();
    SetCg(system, 5);  // something already seen stays seen

    // Copied after `before` has run, so the row's edits build on the same state the command is
    // about to see.
    auto expected = std::make_unique<GameState>(*state);
    SystemRecord expectedSystem = system;
    if (row.change) {
        row.change(*expected);
    }
    // With replay on the system record is expected to stay exactly as prepared, bit 5 included.
    if (row.systemChange && !replay) {
        row.systemChange(expectedSystem);
    }

    const CommandOutcome outcome = row.run(*state, system, replay);

    // These three checks do not stop at the first failure, so one run shows a wrong outcome
    // together with the fields that differ.
    EXPECT_EQ(outcome, row.outcome);
    EXPECT_TRUE(SameRecordBytes(GameStateFields(), *expected, *state));
    EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), expectedSystem, system));
}

// The suffix keeps the names of a row's two runs apart, as GoogleTest requires unique names.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Case, bool>>& info) {
    return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_Replay" : "_Play");
}

// Combine pairs every row with false and true; Cases() is called once, while the program registers
// its tests.
INSTANTIATE_TEST_SUITE_P(Table, CommandEffects,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool()),
                         CaseName);

// The stage application's host step runs between steps 2 and 4: it sees the
// taken tables, the marked picture and the script's fade speed, not yet the
// settled pending table.
TEST(CommandEffectsStage, HostStepRunsBetweenTakingAndSettling) {
    auto s = std::make_unique<GameState>();
    s->Reset();
    Stage(*s);
    // Without a movement the taken and the settled table would look the same, and the order of the
    // steps could not be seen.
    s->charsPending.showFrom[5] = 40;
    s->charsPending.showChanged[5] = 1;
    s->weather = 2;
    // Level 3, since 160 / 50 = 3. Background 510 is outdoors, so the sound level must end at 3 as
    // well.
    s->rainPower = 160;
    SystemRecord sys;
    sys.Clear();

    int calls = 0;
    const auto out = cmdeffect::ApplyStage(*s, sys, false, [&] {
        ++calls;
        EXPECT_EQ(s->backgroundCurrent, 510);
        EXPECT_EQ(s->charsCurrent.showFrom[5], 40);
        // Still 40 in the pending table: the settling to -100 has not happened yet, so the host
        // step can read the movement from either table.
        EXPECT_EQ(s->charsPending.showFrom[5], 40);
        EXPECT_EQ(s->layoutCurrent, 2);
        EXPECT_EQ(s->speakingCurrent[3], 1);
        EXPECT_EQ(s->fadeSpeed, 30);
        // The sound level is worked out after the host step, so the old value is still here
        // although rain is set.
        EXPECT_EQ(s->rainSoundLevel, -1);
        EXPECT_TRUE(TestFlagBit(sys.cgSeen, sizeof sys.cgSeen, 10));
    });
    // The checks in the host step prove nothing unless it ran, and it must run just once.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(out.service && out.yields);
    EXPECT_EQ(s->charsPending.showFrom[5], -100);
    // Settling clears the movement of slot 5 but leaves character 13 standing there.
    EXPECT_EQ(s->charsPending.showId[5], 13);
    EXPECT_EQ(s->fadeSpeed, 100);
    EXPECT_EQ(s->rainSoundLevel, 3);
}

TEST(CommandEffectsStage, CommitHostStepSeesTheTakenTableOnly) {
    auto s = std::make_unique<GameState>();
    s->Reset();
    Stage(*s);
    s->charsPending.showFrom[5] = 40;
    s->charsPending.leaveId[1] = 8;
    s->charsPending.leaveTo[1] = -1;
    s->weather = 2;
    // A value that does not fit the weather and power set here, so recalculating it during the
    // commit would be noticed.
    s->rainSoundLevel = 7;
    SystemRecord sys;
    sys.Clear();
    const SystemRecord before = sys;

    int calls = 0;
    const auto out = cmdeffect::ActionChar(*s, [&] {
        ++calls;
        EXPECT_EQ(s->charsCurrent.showFrom[5], 40);
        // The leaving character can still be seen in both tables during the host step; it is
        // removed from the pending one afterwards.
        EXPECT_EQ(s->charsCurrent.leaveId[1], 8);
        EXPECT_EQ(s->charsPending.showFrom[5], 40);
        EXPECT_EQ(s->charsPending.leaveId[1], 8);
        EXPECT_EQ(s->layoutCurrent, 2);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(out.service && out.yields);
    // ActionChar edits no table itself, so it reports no change even though it took pending
    // movements over.
    EXPECT_FALSE(out.changed);
    EXPECT_EQ(s->charsPending.showFrom[5], -100);
    EXPECT_EQ(s->charsPending.leaveId[1], -1);
    EXPECT_EQ(s->charsPending.leaveTo[1], -100);
    // No background, fade speed, rain sound level or picture.
    EXPECT_EQ(s->backgroundCurrent, 999);
    // 30 is the script's value from Stage; a full application would have set it to 100.
    EXPECT_EQ(s->fadeSpeed, 30);
    EXPECT_EQ(s->rainSoundLevel, 7);
    EXPECT_TRUE(SameRecordBytes(SystemRecordFields(), before, sys));
}

// The rain algorithms: (weather, current background, sound level and power
// before, command, argument) -> (power, sound level).
TEST(CommandEffectsRain, PowerLevelsAndSoundLevels) {
    using Fn = cmdeffect::CommandOutcome (*)(GameState&, int32_t);
    struct Row {
        int32_t weather, background, soundBefore, powerBefore;
        // A plain function pointer, so each command in the table must take the state and one
        // 32-bit number.
        Fn command;
        int32_t n;
        int32_t power, sound;
    };
    using namespace cmdeffect;
    // AddRainPowLv takes the larger of power + n and the next level's start: 49 + 10 = 59 beats
    // 50. SubRainPowLv takes the smaller of power - n and one below the current level's start: 180
    // - 100 = 80 beats 149. At level 4 the way up leads to 255, and all results are held within 0
    // to 255.
    const Row rows[] = {
        // Levels up by AddRainPowLv: at least to the next level, 4 goes to 255.
        {2, 5, -1, 100, AddRainPowLv, 0, 150, 3},
        {2, 5, -1, 0, AddRainPowLv, 0, 50, 1},
        {2, 5, -1, 49, AddRainPowLv, 10, 59, 1},
        {2, 5, -1, 150, AddRainPowLv, 0, 200, 4},
        {2, 5, -1, 199, AddRainPowLv, 0, 200, 4},
        {2, 5, -1, 120, AddRainPowLv, 100, 220, 4},
        {2, 5, -1, 200, AddRainPowLv, 0, 255, 4},
        {2, 5, -1, 255, AddRainPowLv, 0, 255, 4},
        {2, 5, -1, 190, AddRainPowLv, INT_MAX, 255, 4},
        {2, 5, -1, 100, AddRainPowLv, -1, 100, -1},  // negative: nothing, not even the level
        // Levels down by SubRainPowLv: at least into the level below, 0 stays 0.
        {2, 5, -1, 100, SubRainPowLv, 0, 99, 1},
        {2, 5, -1, 255, SubRainPowLv, 0, 199, 3},
        {2, 5, -1, 200, SubRainPowLv, 0, 199, 3},
        {2, 5, -1, 149, SubRainPowLv, 0, 99, 1},
        {2, 5, -1, 60, SubRainPowLv, 0, 49, 0},
        {2, 5, -1, 49, SubRainPowLv, 0, 0, 0},
        {2, 5, -1, 30, SubRainPowLv, 100, 0, 0},
        {2, 5, -1, 180, SubRainPowLv, 100, 80, 1},
        {2, 5, -1, 180, SubRainPowLv, INT_MAX, 0, 0},
        {2, 5, -1, 100, SubRainPowLv, -1, 100, -1},
        // The plain setters.
        {2, 5, -1, 100, SetRainPower, 300, 255, 4},
        {2, 5, -1, 100, SetRainPower, 49, 49, 0},
        {2, 5, -1, 100, SetRainLevel, 0, 0, 0},
        {2, 5, -1, 100, SetRainLevel, 3, 150, 3},
        {2, 5, -1, 100, SetRainLevel, 4, 100, -1},  // out of range: nothing
        {2, 5, -1, 100, AddRainPower, 49, 149, 2},
        {2, 5, -1, 100, SubRainPower, 51, 49, 0},
        // The sound level: no rain is -1 whatever else.
        {0, 5, 3, 100, SetRainPower, 100, 100, -1},
        {1, 1005, 8, 100, SetRainPower, 100, 100, -1},
        {5, 998, 2, 100, SetRainPower, 100, 100, -1},
        // Rain outdoors and indoors (ids 1000 to 1999).
        {2, 0, -1, 100, SetRainPower, 100, 100, 2},
        {2, 510, -1, 250, SetRainPower, 250, 250, 4},
        {2, 1000, -1, 100, SetRainPower, 100, 100, 7},
        {2, 1500, -1, 250, SetRainPower, 250, 250, 9},
        {2, 1999, -1, 250, SetRainPower, 250, 250, -1},  // 1999 mod 1000 is black
        {2, 2005, 7, 100, SetRainPower, 100, 100, 2},
        {2, -1005, 7, 100, SetRainPower, 100, 100, 2},
        // White and black keep the last real background's choice.
        {2, 998, -1, 100, SetRainPower, 100, 100, -1},
        {2, 999, 0, 100, SetRainPower, 200, 200, 4},
        {2, 999, 4, 100, SetRainPower, 0, 0, 0},
        {2, 1998, 5, 100, SetRainPower, 200, 200, 9},
        {2, 998, 9, 100, SetRainPower, 0, 0, 5},
        {2, 2999, 2, 100, SetRainPower, 150, 150, 3},
    };
    // The expected sound is -1 without rain, else the rain level, plus 5 indoors: power 100 gives
    // 2 outside and 7 inside. On white or black an old sound of 0 to 4 counts as outdoors and 5 to
    // 9 as indoors, so 5 with power 200 becomes 5 + 4 = 9. An old -1 stays -1.
    for (const Row& r : rows) {
        // A new state for each row keeps one row's power and sound level from leaking into the
        // next.
        auto s = std::make_unique<GameState>();
        s->Reset();
        s->weather = r.weather;
        s->backgroundCurrent = r.background;
        s->rainSoundLevel = r.soundBefore;
        s->rainPower = r.powerBefore;
        // The outcome is not looked at here; the command table above checks it. This loop is about
        // the two stored numbers.
        r.command(*s, r.n);
        // Names the inputs in failure messages, since all rows share the same two check lines.
        SCOPED_TRACE(::testing::Message()
                     << "weather " << r.weather << " background " << r.background << " sound "
                     << r.soundBefore << " power " << r.powerBefore << " n " << r.n);
        EXPECT_EQ(s->rainPower, r.power);
        EXPECT_EQ(s->rainSoundLevel, r.sound);
    }
}

TEST(CommandEffectsRain, LevelOfPower) {
    EXPECT_EQ(cmdeffect::RainLevelOf(0), 0);
    EXPECT_EQ(cmdeffect::RainLevelOf(49), 0);
    EXPECT_EQ(cmdeffect::RainLevelOf(50), 1);
    // 249 / 50 is 4 without the limit, while 255 / 50 would be 5; both must give the top level.
    EXPECT_EQ(cmdeffect::RainLevelOf(249), 4);
    EXPECT_EQ(cmdeffect::RainLevelOf(255), 4);
    EXPECT_EQ(cmdeffect::RainLevelOf(INT_MAX), 4);
    EXPECT_EQ(cmdeffect::RainLevelOf(-60), 0);  // only in a damaged record
}

TEST(CommandEffectsHelpers, MillisecondsToPulses) {
    // There are 30 pulses in a second: ms * 30 / 1000, cut down and at least 1. So 33 gives 0.99
    // and is raised to 1, while 67 gives 2.01 and becomes 2. INT64_MAX times 30 does not fit even
    // in 64 bits, so large inputs have to be limited before multiplying.
    const std::pair<int64_t, int32_t> rows[] = {
        {0, 1},
        {10, 1},
        {33, 1},
        {34, 1},
        {67, 2},
        {1000, 30},
        {-5, 1},
        {INT32_MIN, 1},
        {INT32_MAX, 64424509},               // 32-bit n x 30 overflows; 64-bit does not
        {int64_t{100000000000}, INT32_MAX},  // clamped
        {INT64_MAX, INT32_MAX},
        {INT64_MIN, 1},
        {(int64_t{1} << 58) - 1, INT32_MAX},
    };
    for (const auto& [ms, pulses] : rows) {
        EXPECT_EQ(cmdeffect::MillisecondsToPulses(ms), pulses) << ms;
    }
}

// Above 65536 the generator's 16 bits are the limit: the values stay below
// 65536 and follow the draws of NextBelow(65536).
TEST(CommandEffectsHelpers, RandomAboveTheGeneratorLimit) {
    // Two generators with the same start. They stay in step for 2000 rounds only if Random draws
    // exactly as NextBelow(65536) does, so an extra or missing draw shows up in the next round.
    JnRandom a;
    JnRandom b;
    for (int i = 0; i < 2000; ++i) {
        const auto out = cmdeffect::Random(1000000, a);
        // ASSERT rather than EXPECT: once the two sequences part, the remaining rounds would just
        // repeat the failure.
        ASSERT_TRUE(out.push);
        ASSERT_GE(out.value, 0);
        ASSERT_LT(out.value, 65536);
        ASSERT_EQ(static_cast<uint32_t>(out.value), b.NextBelow(65536));
    }
    // Zero and negative bounds push 0 without drawing.
    JnRandom c;
    // Left unused for comparison: equal generator words after the two calls show that c has not
    // advanced.
    JnRandom d;
    EXPECT_EQ(cmdeffect::Random(0, c).value, 0);
    EXPECT_EQ(cmdeffect::Random(-7, c).value, 0);
    EXPECT_EQ(c.Words(), d.Words());
}

}  // namespace
