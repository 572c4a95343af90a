// The whole program in-process under SDL's dummy drivers, in lockstep on the
// virtual clock: start, the loading screen, the fade to the stand-in screen,
// a click on its button, the end and the closing order, with the files, the
// tracker, the missing files and the sounds the run leaves; a second run
// repeats the first exactly; the close box asks before it ends the game.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/game_window.h"
#include "engine/globals.h"
#include "harness/program_run.h"
#include "menus/stand_in_screen.h"
#include "scenario/save_files.h"
#include "support/sound_measure.h"

namespace {

using testsupport::FrameRecord;
using testsupport::ProgramRun;

using testsupport::OnStandInScreen;
constexpr int32_t kButtonCentreX = testsupport::kStandInButtonCentreX;
constexpr int32_t kButtonCentreY = testsupport::kStandInButtonCentreY;

// The states in the order the frames showed them, repeats folded.
std::vector<int32_t> StatesSeen(const ProgramRun& run) {
    std::vector<int32_t> states;
    for (const FrameRecord& frame : run.Frames()) {
        if (states.empty() || states.back() != frame.state) {
            states.push_back(frame.state);
        }
    }
    return states;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A run that clicks the stand-in screen's button once it shows, with a
// screen dump before the click.
void ScriptClickOnButton(ProgramRun& run) {
    run.Then(OnStandInScreen, [](testsupport::RunActions& act) { act.DumpScreen("menu"); });
    run.ClickWhen([](const FrameRecord&) { return true; }, kButtonCentreX, kButtonCentreY);
}

TEST(ProgramRun, ClickOnTheStandInButtonEndsTheProgramInOrder) {
    ProgramRun run;
    ScriptClickOnButton(run);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(run.TimedOut());
    EXPECT_EQ(run.StepsDone(), run.StepCount());

    const std::vector<std::string> calls = {"Create",    "InitGame", "Show",
                                            "StartGame", "Update",   "RunModalLoop",
                                            "StopGame",  "Shutdown", "Destroy"};
    EXPECT_EQ(run.Calls(), calls);

    // The loading screen, the fade to the stand-in screen, the screen, the
    // fade to black at the end.
    const std::vector<int32_t> states = StatesSeen(run);
    const std::vector<int32_t> want = {kScreenLoading, kScreenTransition, kScreenMenu,
                                       kScreenTransition};
    EXPECT_TRUE(std::search(states.begin(), states.end(), want.begin(), want.end()) != states.end())
        << ::testing::PrintToString(states);
    // The loading screen: two seconds before its animation shows, and two
    // seconds of the animation, at 30 frames a second.
    const auto loading =
        std::count_if(run.Frames().begin(), run.Frames().end(),
                      [](const FrameRecord& f) { return f.state == kScreenLoading; });
    EXPECT_GE(loading, 118);
    EXPECT_LE(loading, 124);

    // The settings: the frame settings and the window mode; no system data
    // file (only the end of the game through the close box writes one).
    const std::string ini = ReadFile(run.Folder().User() / "DaskTrial.ini");
    EXPECT_NE(ini.find("WindowMode=ON"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FPSMode=30fps"), std::string::npos) << ini;
    EXPECT_NE(ini.find("VolumeSys="), std::string::npos) << ini;
    EXPECT_FALSE(std::filesystem::exists(run.Folder().User() / savefiles::kSystemFileName));

    // Nothing left with the tracker; the only files missing are the system
    // sound sets the sample leaves out.
    EXPECT_TRUE(run.TrackerLog().Leaks().empty());
    EXPECT_EQ(run.TrackedAtShutdown(), 0u);
    const std::vector<std::string> missing = run.FileLog().Missing();
    EXPECT_EQ(missing.size(), 72u);
    for (const std::string& name : missing) {
        EXPECT_EQ(name.rfind("SysSE_0", 0), 0u) << name;
        EXPECT_NE(name.rfind("SysSE_00_", 0), 0u) << name;
    }

    // Track 1 played and the click's system sound 0.
    bool track = false;
    bool click = false;
    for (const SoundLog::Entry& e : run.Sounds()) {
        if (e.event == SoundLog::Event::kPlay && e.what.find("Track01") != std::string::npos) {
            track = true;
        }
        if (e.event == SoundLog::Event::kPlay && e.who.rfind("sys", 0) == 0 &&
            e.what == "SysSE_00_01") {
            click = true;
        }
    }
    EXPECT_TRUE(track);
    EXPECT_TRUE(click);
    ASSERT_EQ(run.ScreenDumps().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(run.ScreenDumps()[0]));
    // The presenter got the last frame of the fade to black.
    const platform::PixelBuffer& last = run.LastPresented();
    EXPECT_EQ(last.width, 1280);
    EXPECT_EQ(last.height, 720);
}

// What a listener hears: silence while loading, the music on the stand-in
// screen, the click's sound over it, and the music faded out at the end.
TEST(ProgramRun, TheRunSoundsAsAPlayerHearsIt) {
    ProgramRun run;
    uint64_t clickMs = 0;
    run.Then(OnStandInScreen,
             [](testsupport::RunActions& act) { act.MouseMove(kButtonCentreX, kButtonCentreY); });
    // A second of the screen with its music, then the click.
    run.Then([](const FrameRecord&) { return true; }, [](testsupport::RunActions&) {});
    uint64_t shownAt = 0;
    run.Then(
        [&](const FrameRecord& f) {
            if (shownAt == 0) {
                shownAt = f.timeMs;
            }
            return f.timeMs >= shownAt + 1000;
        },
        [](testsupport::RunActions& act) {
            act.MouseButton(kButtonCentreX, kButtonCentreY, true);
        });
    run.Then([](const FrameRecord&) { return true; },
             [&](testsupport::RunActions& act) {
                 act.MouseButton(kButtonCentreX, kButtonCentreY, false);
                 clickMs = act.Window().CompletedFrames();
             });
    EXPECT_EQ(run.Run(), 0);
    ASSERT_EQ(run.StepsDone(), run.StepCount());

    uint64_t loadingEnd = 0;
    uint64_t menuStart = 0;
    uint64_t endMs = run.Frames().back().timeMs;
    for (const FrameRecord& f : run.Frames()) {
        if (f.state == kScreenLoading) {
            loadingEnd = f.timeMs;
        }
        if (f.state == kScreenMenu && menuStart == 0) {
            menuStart = f.timeMs;
        }
        if (f.frame == clickMs) {
            clickMs = f.timeMs;
        }
    }
    ASSERT_GT(menuStart, loadingEnd);
    // Rendered for the whole run at 48 frames a millisecond.
    EXPECT_NEAR(static_cast<double>(run.Mix().size()) / 2 / 48,
                static_cast<double>(endMs - run.MixStartMs()), 40.0);
    EXPECT_TRUE(testsupport::IsSilent(run.MixBetween(run.MixStartMs(), loadingEnd)));
    const double music = testsupport::Rms(run.MixBetween(menuStart + 200, clickMs - 100), 0);
    const double click = testsupport::Rms(run.MixBetween(clickMs + 10, clickMs + 110), 0);
    const double end = testsupport::Rms(run.MixBetween(endMs - 200, endMs), 0);
    EXPECT_GT(music, 100.0);
    EXPECT_GT(click, music * 1.5);
    EXPECT_LT(end, music / 4);
}

// Two runs of the same script give the same frames, screens, sound log and
// mixed sound.
TEST(ProgramRun, RunsRepeatExactly) {
    struct Result {
        std::vector<FrameRecord> frames;
        std::vector<std::string> dumps;
        std::vector<SoundLog::Entry> sounds;
        std::vector<int16_t> mix;
    };
    auto runOnce = [] {
        ProgramRun run;
        // One dump of the loading animation, one in the fade to the stand-in
        // screen, then the screen and the click.
        run.Then([](const FrameRecord& f) { return f.frame == 100; },
                 [](testsupport::RunActions& act) { act.DumpScreen("loading"); });
        run.Then([](const FrameRecord& f) { return f.state == kScreenTransition; },
                 [](testsupport::RunActions& act) { act.DumpScreen("fade"); });
        ScriptClickOnButton(run);
        EXPECT_EQ(run.Run(), 0);
        EXPECT_EQ(run.StepsDone(), run.StepCount());
        Result result{run.Frames(), {}, run.Sounds(), run.Mix()};
        for (const auto& path : run.ScreenDumps()) {
            result.dumps.push_back(ReadFile(path));
        }
        return result;
    };
    const Result first = runOnce();
    const Result second = runOnce();
    ASSERT_EQ(first.frames.size(), second.frames.size());
    for (size_t i = 0; i < first.frames.size(); ++i) {
        const FrameRecord& a = first.frames[i];
        const FrameRecord& b = second.frames[i];
        EXPECT_TRUE(a.frame == b.frame && a.timeMs == b.timeMs && a.state == b.state &&
                    a.gameWaiting == b.gameWaiting && a.request == b.request &&
                    a.slots == b.slots && a.panels == b.panels)
            << "frame " << i;
    }
    ASSERT_EQ(first.dumps.size(), 3u);
    EXPECT_TRUE(first.dumps == second.dumps);
    EXPECT_TRUE(first.sounds == second.sounds);
    EXPECT_FALSE(first.mix.empty());
    EXPECT_TRUE(first.mix == second.mix);
    EXPECT_NE(first.dumps[0], first.dumps[1]);
}

// The close box asks first: Cancel changes nothing, OK ends the game, which
// writes the configuration and a fresh system data file.
TEST(ProgramRun, CloseBoxAsksAndOkEndsTheGameWithItsFiles) {
    ProgramRun::Options options;
    options.boxAnswers = {platform::MessageBoxAnswer::kCancel, platform::MessageBoxAnswer::kOk};
    ProgramRun run(options);
    uint64_t askedAt = 0;
    run.Then(OnStandInScreen, [&](testsupport::RunActions& act) {
        act.DumpScreen("before");
        act.CloseBox();
        askedAt = act.Window().CompletedFrames();
    });
    run.Then([&](const FrameRecord& f) { return f.frame == askedAt + 10; },
             [](testsupport::RunActions& act) {
                 act.DumpScreen("after");
                 act.CloseBox();
             });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.StepsDone(), run.StepCount());

    const auto boxes = run.Folder().Boxes().Records();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.text, "ゲームを終了しますか？");
        EXPECT_EQ(box.caption, "Lumivane");
        EXPECT_EQ(box.buttons, platform::MessageBoxButtons::kOkCancel);
    }
    // After Cancel the screen ran on as it was.
    ASSERT_EQ(run.ScreenDumps().size(), 2u);
    EXPECT_EQ(ReadFile(run.ScreenDumps()[0]), ReadFile(run.ScreenDumps()[1]));
    bool ranOn = false;
    for (const FrameRecord& f : run.Frames()) {
        if (f.frame > askedAt && f.frame <= askedAt + 10) {
            EXPECT_EQ(f.state, kScreenMenu) << f.frame;
            EXPECT_TRUE(f.gameWaiting) << f.frame;
            ranOn = true;
        }
    }
    EXPECT_TRUE(ranOn);
    // OK: the game ended at once, without the fade of a click.
    EXPECT_EQ(run.Frames().back().state, kScreenMenu);

    const std::string ini = ReadFile(run.Folder().User() / "DaskTrial.ini");
    EXPECT_NE(ini.find("WindowMode=ON"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MesBoxTrans=20"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ExitConfirm=ON"), std::string::npos) << ini;
    const std::string sav = ReadFile(run.Folder().User() / savefiles::kSystemFileName);
    ASSERT_GE(sav.size(), 12u);
    EXPECT_EQ(sav.substr(0, 4), "DSKT");
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(sav[i])); };
    EXPECT_EQ(byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24, 120u);
    EXPECT_TRUE(run.TrackerLog().Leaks().empty());
}

// The confirm button ends the screen with the click's sound, cancel without.
TEST(ProgramRun, ConfirmAndCancelKeysEndTheStandInScreen) {
    struct Case {
        SDL_Scancode key;
        bool sound;
    };
    for (const Case& c : {Case{SDL_SCANCODE_RETURN, true}, Case{SDL_SCANCODE_SPACE, true},
                          Case{SDL_SCANCODE_ESCAPE, false}}) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        ProgramRun run;
        run.Then(OnStandInScreen, [&](testsupport::RunActions& act) { act.Key(c.key, true); });
        run.Then([](const FrameRecord&) { return true; },
                 [&](testsupport::RunActions& act) { act.Key(c.key, false); });
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.TimedOut());
        EXPECT_EQ(run.StepsDone(), run.StepCount());
        const auto sounds = run.Sounds();
        const bool played = std::any_of(sounds.begin(), sounds.end(), [](const SoundLog::Entry& e) {
            return e.event == SoundLog::Event::kPlay && e.what == "SysSE_00_01";
        });
        EXPECT_EQ(played, c.sound);
        EXPECT_FALSE(std::filesystem::exists(run.Folder().User() / savefiles::kSystemFileName));
    }
}

// The game ended while the loading screen runs (close box, OK) and by the
// end of the logon on the stand-in screen: both end the run with 0 and write
// the settings and the system data file, with nothing left to the tracker.
TEST(ProgramRun, EndsDuringLoadingAndByTheEndOfTheLogon) {
    struct Case {
        const char* name;
        bool duringLoading;
    };
    for (const Case& c :
         {Case{"close box while loading", true}, Case{"end of the logon on the screen", false}}) {
        SCOPED_TRACE(c.name);
        ProgramRun::Options options;
        options.boxAnswers = {platform::MessageBoxAnswer::kOk};
        ProgramRun run(options);
        if (c.duringLoading) {
            run.Then(
                [](const FrameRecord& f) { return f.state == kScreenLoading && f.frame == 30; },
                [](testsupport::RunActions& act) { act.CloseBox(); });
        } else {
            run.Then(OnStandInScreen, [](testsupport::RunActions& act) { act.EndSession(); });
        }
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(run.TimedOut());
        EXPECT_EQ(run.StepsDone(), run.StepCount());
        EXPECT_EQ(run.Folder().Boxes().Records().size(), c.duringLoading ? 1u : 0u);
        EXPECT_TRUE(std::filesystem::exists(run.Folder().User() / "DaskTrial.ini"));
        EXPECT_TRUE(std::filesystem::exists(run.Folder().User() / savefiles::kSystemFileName));
        EXPECT_TRUE(run.TrackerLog().Leaks().empty());
        const int32_t lastState = run.Frames().back().state;
        EXPECT_EQ(lastState, c.duringLoading ? kScreenLoading : kScreenMenu);
    }
}

}  // namespace
