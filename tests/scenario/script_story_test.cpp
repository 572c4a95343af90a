// Whole scenes headless: a story of three scripts and three scenes, with a
// far call, scene jumps, choices, a battle, the calendar, the stage and its
// characters, played state-only to its end; the same play saved and
// reloaded at every yield; the jump to the next choice.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/script_engine.h"
#include "scenario/system_record.h"
#include "support/record_diff.h"
#include "support/script_world.h"
#include "support/story_play.h"

using testsupport::ScriptWorld;
using testsupport::StoryPlay;

namespace {

// Script 1: chapter one with a choice and a far call into script 2, then a
// scene jump into script 3.
const char* kChapterOne = R"(script 1
version 1
scene "ch1" label ch1 date 401 time 800

block ch1
    SetStage 1
    push 1
    push "Kai"
    OpSetString
    SetBG 1501
    Fade 1
    ShowCharLK 1 3
    SpeakPos 3
    Text "【Mio】\nWelcome back, %s1."
    KeyWait
    NewPage
    Text "The pier is quiet.\nGulls circle."
    PageWait
    NewPage
    Text "Where to?"
    Select "Lighthouse" "Cafe" 0 0
    OpDup
    jumpifnotzero .cafe
    push 1
    push 1
    OpSetFlag
    jump .joined
  .cafe:
    push 2
    push 1
    OpSetFlag
  .joined:
    push 0
    OpSwap
    OpSetValue
    call "scr00002::gift"
    push 1
    OpSwap
    OpSetValue
    AddMin 600
    jumpscene "ch2"
)";

const char* kHelpers = R"(script 2
version 1

block gift
    SetAlbum 1510
    Text "She hands me a shell."
    KeyWait
    push 7
    OpReturn
)";

// Script 3: chapters two and three.
const char* kChapterTwo = R"(script 3
version 1
scene "ch2" label ch2 date 401 time 1800
scene "ch3" label ch3

block ch2
    SetBG 1020
    SetWeather 2
    SetRainLevel 2
    Fade 2
    NovelMode 1
    Text "Rain on the roof."
    Ruby "ame" 2
    KeyWait
    push 0
    OpGetValue
    jumpifzero .went_up
    Text "The cafe is warm."
    jump .after
  .went_up:
    Text "The lighthouse stairs are steep."
  .after:
    Select "Stay" "Leave" 0 0
    push 2
    OpSwap
    OpSetValue
    GoBattle 3
    push 3
    OpSwap
    OpSetValue
    SetAchievement 5
    AddDay 1
    jumpscene "ch3"

block ch3
    FadeBG 1530 1
    ShowCharUL 2 1
    Voice 1203001
    Text "【Mio】\nSee you tomorrow.\p"
    PageWait
    push 3
    push 1
    OpSetFlag
    OpEnd
)";

bool AssembleStory(ScriptWorld& world) {
    std::string errors;
    const bool ok = world.Assemble(
        {{"ch1.lvs", kChapterOne}, {"helpers.lvs", kHelpers}, {"ch2.lvs", kChapterTwo}}, &errors);
    EXPECT_TRUE(ok) << errors;
    return ok;
}

bool Read(ScriptWorld& world, int32_t script, int32_t id) {
    return world.ReadDb().IsRead(*MessageReadKey(script, id));
}

std::vector<std::string> BacklogLines(const GameState& s) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < s.BacklogLineCount(); ++i) {
        lines.emplace_back(s.GetBacklogLine(i));
    }
    return lines;
}

bool CgSeen(const SystemRecord& system, int bit) {
    return TestFlagBit(system.cgSeen, sizeof system.cgSeen, bit);
}

TEST(Story, PlaysToItsEndStateOnly) {
    ScriptWorld world;
    ASSERT_TRUE(AssembleStory(world));
    ASSERT_TRUE(world.Start("ch1"));
    world.Engine().SetStateOnly(true);
    StoryPlay play;
    play.answers = {1, 0};  // the cafe, then stay
    ASSERT_TRUE(testsupport::PlayToEnd(world, play));
    EXPECT_TRUE(world.Host().calls.empty());
    EXPECT_EQ(play.choices, 2);
    EXPECT_EQ(play.battles, 1);

    const GameState& s = world.State();
    const SystemRecord& sys = world.System();
    EXPECT_EQ(s.endFlag, 1);
    EXPECT_EQ(std::string(s.GetSceneName()), "ch3");
    EXPECT_EQ(s.scriptNumber, 3);
    // Flags and values: the cafe (flag 2), the end (flag 3); value 0 the first
    // answer, 1 the far call's result, 2 the second answer, 3 the battle.
    EXPECT_FALSE(TestFlagBit(s.gameFlags, sizeof s.gameFlags, 1));
    EXPECT_TRUE(TestFlagBit(s.gameFlags, sizeof s.gameFlags, 2));
    EXPECT_TRUE(TestFlagBit(s.gameFlags, sizeof s.gameFlags, 3));
    EXPECT_EQ(s.gameValues[0], 1);
    EXPECT_EQ(s.gameValues[1], 7);
    EXPECT_EQ(s.gameValues[2], 0);
    EXPECT_EQ(s.gameValues[3], 0);
    EXPECT_EQ(s.flowArg, -1);  // the scene start of ch3 reset the battle's argument
    EXPECT_EQ(std::string(s.GetStringSlot(1)), "Kai");
    EXPECT_EQ(s.stageNumber, 1);
    EXPECT_EQ(s.frameCount, 0);
    EXPECT_EQ(s.stackTop, 0);
    // Calendar: ch2 starts 4/1 18:00, one day later.
    EXPECT_EQ(s.month, 4);
    EXPECT_EQ(s.day, 2);
    EXPECT_EQ(s.hour, 18);
    // CG-seen bits of 1501, 1510 (SetAlbum) and 1530; 1020 is no event picture.
    EXPECT_TRUE(CgSeen(sys, 1));
    EXPECT_TRUE(CgSeen(sys, 10));
    EXPECT_TRUE(CgSeen(sys, 30));
    int seen = 0;
    for (int bit = 0; bit < SystemRecord::kCgSeenBits; ++bit) {
        seen += CgSeen(sys, bit) ? 1 : 0;
    }
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(TestFlagBit(sys.achievements, sizeof sys.achievements, 5));
    // Read marks: every message shown, not the branch that was not taken.
    EXPECT_TRUE(Read(world, 1, 2));   // Welcome back
    EXPECT_TRUE(Read(world, 1, 3));   // The pier
    EXPECT_TRUE(Read(world, 1, 4));   // Where to?
    EXPECT_TRUE(Read(world, 2, 1));   // the shell
    EXPECT_TRUE(Read(world, 3, 1));   // Rain on the roof
    EXPECT_TRUE(Read(world, 3, 3));   // The cafe is warm
    EXPECT_FALSE(Read(world, 3, 4));  // The lighthouse stairs
    EXPECT_TRUE(Read(world, 3, 7));   // See you tomorrow
    EXPECT_FALSE(Read(world, 1, 1));  // "Kai" is no message
    // The backlog holds every page in order.
    const std::vector<std::string> lines = BacklogLines(s);
    ASSERT_GE(lines.size(), 2u);
    std::vector<std::string> nonEmpty;
    for (const std::string& line : lines) {
        if (!line.empty()) {
            nonEmpty.push_back(line);
        }
    }
    EXPECT_EQ(nonEmpty, (std::vector<std::string>{
                            "【Mio】", "Welcome back, Kai.", "The pier is quiet.", "Gulls circle.",
                            // messages without a new line between them share a line
                            "Where to?She hands me a shell.", "Rain on the roof.The cafe is warm.",
                            "【Mio】", "See you tomorrow."}));
    // The voice belongs to the last message (the page mark after it began
    // the next one).
    const auto last = std::find(lines.rbegin(), lines.rend(), "See you tomorrow.");
    ASSERT_NE(last, lines.rend());
    const int32_t at = static_cast<int32_t>(lines.rend() - last) - 1;
    EXPECT_EQ(s.GetBacklogVoice(at), 1203001);
    EXPECT_EQ(s.GetBacklogVoice(at - 1), 1203001);  // the speaker line, same message
    EXPECT_EQ(s.GetBacklogVoice(s.BacklogLineCount() - 1), -1);
    // The stage of chapter three: character 2 shown in slot 1, nothing else;
    // both tables agree once committed.
    EXPECT_EQ(s.backgroundCurrent, 1530);
    for (int i = 0; i < StageCharTable::kSlots; ++i) {
        EXPECT_EQ(s.charsCurrent.showId[i], i == 1 ? 2 : -1) << i;
        EXPECT_EQ(s.charsPending.showId[i], i == 1 ? 2 : -1) << i;
        EXPECT_EQ(s.charsPending.leaveId[i], -1) << i;
    }
    // Rain at level 2, heard indoors (backgrounds 1000..1999).
    EXPECT_EQ(s.weather, 2);
    EXPECT_EQ(s.rainPower, 100);
    EXPECT_EQ(s.rainSoundLevel, 7);
}

TEST(Story, TheOtherBranchesGiveTheirOwnEnd) {
    ScriptWorld world;
    ASSERT_TRUE(AssembleStory(world));
    ASSERT_TRUE(world.Start("ch1"));
    world.Engine().SetStateOnly(true);
    StoryPlay play;
    play.answers = {0, 1};
    play.battleResult = 9;
    ASSERT_TRUE(testsupport::PlayToEnd(world, play));
    const GameState& s = world.State();
    EXPECT_TRUE(TestFlagBit(s.gameFlags, sizeof s.gameFlags, 1));
    EXPECT_FALSE(TestFlagBit(s.gameFlags, sizeof s.gameFlags, 2));
    EXPECT_EQ(s.gameValues[0], 0);
    EXPECT_EQ(s.gameValues[2], 1);
    EXPECT_EQ(s.gameValues[3], 9);
    EXPECT_TRUE(Read(world, 3, 4));
    EXPECT_FALSE(Read(world, 3, 3));
}

TEST(Story, ServicesFollowTheSameStory) {
    // With services the state ends the same and the host sees the play.
    ScriptWorld quiet;
    ASSERT_TRUE(AssembleStory(quiet));
    ASSERT_TRUE(quiet.Start("ch1"));
    quiet.Engine().SetStateOnly(true);
    StoryPlay a;
    a.answers = {1, 0};
    ASSERT_TRUE(testsupport::PlayToEnd(quiet, a));

    ScriptWorld shown;
    ASSERT_TRUE(AssembleStory(shown));
    ASSERT_TRUE(shown.Start("ch1"));
    StoryPlay b;
    b.answers = {1, 0};
    ASSERT_TRUE(testsupport::PlayToEnd(shown, b));
    EXPECT_TRUE(SameWorld(testsupport::Snapshot(quiet), testsupport::Snapshot(shown)));
    const auto& calls = shown.Host().calls;
    const auto count = [&calls](const std::string& call) {
        return std::count(calls.begin(), calls.end(), call);
    };
    EXPECT_EQ(count("ShowChoices"), 2);
    EXPECT_EQ(count("RequestBattle"), 1);
    EXPECT_EQ(count("ApplyViewState"), 2);  // the two scene jumps
    EXPECT_EQ(count("StageTransition(1)"), 2);
    EXPECT_EQ(count("StageTransition(2)"), 1);
    EXPECT_EQ(count("StageCommand"), 2);
    EXPECT_EQ(count("PlayVoice(1203001,0,0)"), 1);
    EXPECT_EQ(count("ChangeTextMode"), 1);
    EXPECT_EQ(count("PlaceRuby(0)"), 1);
}

TEST(Story, AnEngineWithoutAHostPlaysTheSameStory) {
    ScriptWorld quiet;
    ASSERT_TRUE(AssembleStory(quiet));
    ASSERT_TRUE(quiet.Start("ch1"));
    quiet.Engine().SetStateOnly(true);
    StoryPlay a;
    a.answers = {0, 1};
    ASSERT_TRUE(testsupport::PlayToEnd(quiet, a));

    ScriptWorld bare;
    ASSERT_TRUE(AssembleStory(bare));
    bare.DetachHost();
    ASSERT_TRUE(bare.Start("ch1"));  // services due, but no host to call
    StoryPlay b;
    b.answers = {0, 1};
    ASSERT_TRUE(testsupport::PlayToEnd(bare, b));
    EXPECT_TRUE(bare.Host().calls.empty());
    EXPECT_TRUE(SameWorld(testsupport::Snapshot(quiet), testsupport::Snapshot(bare)));
}

TEST(Story, AReplayEndsAtTheSceneJumpAndWritesNoSystemRecord) {
    ScriptWorld world;
    ASSERT_TRUE(AssembleStory(world));
    ASSERT_TRUE(world.Start("ch1"));
    ScriptEngine& e = world.Engine();
    e.SetStateOnly(true);
    e.SetReplay(true);
    const SystemRecord before = world.System();
    StoryPlay play;
    play.answers = {1};
    ASSERT_TRUE(testsupport::PlayToEnd(world, play));
    EXPECT_FALSE(e.Replay());  // cleared by the run that saw the end
    EXPECT_EQ(std::string(world.State().GetSceneName()), "ch1");
    EXPECT_EQ(world.State().gameValues[1], 7);  // the far call ran
    EXPECT_TRUE(testsupport::SameRecordBytes(SystemRecordFields(), before, world.System()));
    EXPECT_TRUE(Read(world, 2, 1));  // read marks are not the system record's
}

TEST(Story, SavingAndReloadingAtEveryYieldEndsTheSame) {
    ScriptWorld straight;
    ASSERT_TRUE(AssembleStory(straight));
    ASSERT_TRUE(straight.Start("ch1"));
    straight.Engine().SetStateOnly(true);
    StoryPlay a;
    a.answers = {1, 0};
    ASSERT_TRUE(testsupport::PlayToEnd(straight, a));

    ScriptWorld reloaded;
    ASSERT_TRUE(AssembleStory(reloaded));
    ASSERT_TRUE(reloaded.Start("ch1"));
    reloaded.Engine().SetStateOnly(true);
    StoryPlay b;
    b.answers = {1, 0};
    int reloads = 0;
    ASSERT_TRUE(testsupport::PlayToEnd(reloaded, b, [&] {
        ASSERT_TRUE(testsupport::SaveAndReload(reloaded));
        reloads += 1;
    }));
    EXPECT_EQ(reloads, a.runs - 1);
    EXPECT_GT(reloads, 20);
    EXPECT_EQ(a.runs, b.runs);
    EXPECT_TRUE(SameWorld(testsupport::Snapshot(straight), testsupport::Snapshot(reloaded)));
}

TEST(Story, TheJumpStopsAtTheNextChoice) {
    ScriptWorld world;
    ASSERT_TRUE(AssembleStory(world));
    ASSERT_TRUE(world.Start("ch1"));
    ScriptEngine& e = world.Engine();
    GameState& s = world.State();
    EXPECT_FALSE(e.Run());  // the first transition
    world.Host().calls.clear();
    ASSERT_TRUE(testsupport::JumpToNextChoice(world));
    EXPECT_TRUE(world.Host().calls.empty());
    EXPECT_FALSE(e.StateOnly());
    EXPECT_EQ(s.stopFlag, 1);
    EXPECT_EQ(s.waitKind, GameState::kWaitChoice);
    EXPECT_EQ(std::string(s.GetChoiceText(0)), "Lighthouse");
    EXPECT_EQ(std::string(s.GetChoiceText(1)), "Cafe");
    EXPECT_TRUE(Read(world, 1, 4));  // the question was pumped and read
    // From there on: the next one is in script 3, across the far call and
    // the scene jump.
    StoryPlay play;
    play.answers = {1};
    ASSERT_TRUE(testsupport::AnswerStop(s, play));
    ASSERT_TRUE(testsupport::JumpToNextChoice(world));
    EXPECT_EQ(s.scriptNumber, 3);
    EXPECT_EQ(e.CurrentScript(), 3);
    EXPECT_EQ(std::string(s.GetChoiceText(0)), "Stay");
    // And the battle stops the jump as well.
    play.answers = {0};
    play.nextAnswer = 0;
    ASSERT_TRUE(testsupport::AnswerStop(s, play));
    ASSERT_TRUE(testsupport::JumpToNextChoice(world));
    EXPECT_EQ(s.waitKind, GameState::kWaitBattle);
    EXPECT_EQ(s.flowArg, 3);
}

TEST(Story, AJumpWithoutAChoiceAheadRestoresEverything) {
    ScriptWorld world;
    ASSERT_TRUE(AssembleStory(world));
    ASSERT_TRUE(world.Start("ch1"));
    StoryPlay play;
    play.answers = {1, 0};
    ScriptEngine& e = world.Engine();
    GameState& s = world.State();
    // Play with services up to chapter three's message (after the battle).
    while (s.scriptNumber != 3 || std::string(s.GetSceneName()) != "ch3" || e.WaitFlag() == false) {
        ASSERT_FALSE(e.Run());
        testsupport::AnswerStop(s, play);
    }
    const testsupport::WorldSnapshot before = testsupport::Snapshot(world);
    world.Host().calls.clear();
    EXPECT_FALSE(testsupport::JumpToNextChoice(world));
    EXPECT_TRUE(world.Host().calls.empty());
    EXPECT_TRUE(SameWorld(before, testsupport::Snapshot(world)));
    EXPECT_EQ(e.CurrentScript(), 3);
    // Play goes on from where it stood.
    EXPECT_TRUE(testsupport::PlayToEnd(world, play));
    EXPECT_TRUE(TestFlagBit(s.gameFlags, sizeof s.gameFlags, 3));
}

TEST(Story, AJumpThatRunsOutOfRunsRestoresEverything) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(R"(script 4
scene "loop" label loop
block loop
    SetAlbum 1502
    push 4
    push 1
    OpSetFlag
  .again:
    Text "Round and round."
    KeyWait
    jump .again
)"));
    ASSERT_TRUE(world.Start("loop"));
    ScriptEngine& e = world.Engine();
    e.Run();
    const testsupport::WorldSnapshot before = testsupport::Snapshot(world);
    EXPECT_FALSE(testsupport::JumpToNextChoice(world, 50));
    EXPECT_TRUE(SameWorld(before, testsupport::Snapshot(world)));
    EXPECT_FALSE(e.StateOnly());
}

}  // namespace
