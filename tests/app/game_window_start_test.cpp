// The game window's creation, display-mode choice, initialisation, start,
// stop, shutdown and display-mode switches, on fakes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/cpu_info.h"
#include "game_window_start_rig.h"
#include "graphics/d3d.h"
#include "graphics/d3d_image.h"
#include "platform/message_box.h"
#include "platform/thread.h"
#include "sample_data.h"
#include "sound/sound_globals.h"
#include "support/frame_png.h"

namespace starttest {
namespace {

using platform::MessageBoxRecord;

// An entry at index 0 counts as found, so a missing line has to come back as a negative index.
bool Has(const Log& log, const std::string& line) {
    return log.IndexOf(line) >= 0;
}

// --- The display-mode choice ------------------------------------------------

struct ModeCase {
    const char* name;
    int32_t windowMode;
    // Rows that ask for no particular height pass -1. A real value is honoured only if it is both
    // a known height and offered by the adapter: 800 is taken, 900 falls back to 720.
    int32_t userHeight;
    // A size of {0, 0} plays the failed monitor query, which must give the same result as a 16:9
    // screen.
    platform::MonitorSize monitor;
    std::vector<std::pair<int, int>> modes;
    // Expected.
    int32_t height;
    // Follows the chosen height: 720 gives 6, 800 gives 8, 960 gives 9 and 1024 gives 10.
    int32_t index;
    // Half of what the chosen height has beyond the 720-line picture, so that the picture sits
    // centred: (1024 - 720) / 2 = 152, (960 - 720) / 2 = 120, (800 - 720) / 2 = 40, and 0 for 720
    // itself.
    int32_t offset;
    // Not the same as a height above 720: the 4:3 monitor without 1280x960 keeps 720 and offset 0,
    // yet letterboxing is still available.
    bool letterbox;
    // True exactly in the rows whose adapter list holds 1280x720.
    bool full720;
    // A requested mode 0 stays 0 when only plain 720 full screen fits, becomes 1 when letterboxing
    // is available, and drops to 2 when the adapter offers neither size. A requested 2 is kept
    // even where letterboxing would be possible.
    int32_t finalMode;
};

TEST(GameWindowDisplayMode, ChoosesHeightIndexOffsetAndModeFromMonitorAndAdapter) {
    const ModeCase cases[] = {
        {"5:4 monitor offering its size",
         0,
         -1,
         {1280, 1024},
         {{1280, 720}, {1280, 1024}},
         1024,
         10,
         152,
         true,
         true,
         1},
        {"16:9 monitor",
         0,
         -1,
         {1920, 1080},
         {{1280, 720}, {1920, 1080}},
         720,
         6,
         0,
         false,
         true,
         0},
        {"4:3 monitor offering 1280x960",
         0,
         -1,
         {1024, 768},
         {{1280, 720}, {1280, 960}},
         960,
         9,
         120,
         true,
         true,
         1},
        {"4:3 monitor without 1280x960",
         0,
         -1,
         {1024, 768},
         {{1280, 720}, {1024, 768}},
         720,
         6,
         0,
         true,
         true,
         1},
        {"user height 800 offered",
         2,
         800,
         {1920, 1080},
         {{1280, 720}, {1280, 800}},
         800,
         8,
         40,
         true,
         true,
         2},
        {"user height not in the table",
         2,
         900,
         {1280, 1024},
         {{1280, 720}, {1280, 1024}},
         720,
         6,
         0,
         false,
         true,
         2},
        {"neither size offered", 0, -1, {1280, 1024}, {{1024, 768}}, 720, 6, 0, false, false, 2},
        {"failed monitor query", 0, -1, {0, 0}, {{1280, 720}}, 720, 6, 0, false, true, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartOptions options;
        options.windowMode = c.windowMode;
        options.userHeight = c.userHeight;
        options.monitor = c.monitor;
        options.modes = c.modes;
        // The rig takes the options in its constructor, so they are filled in first. Each row gets
        // its own rig, and the results are read from the globals while that rig is alive.
        StartRig rig(options);
        EXPECT_TRUE(rig.window->Create(u"Game", u"Script"));
        const DisplayModeGlobals& g = GetDisplayModeGlobals();
        EXPECT_EQ(g.chosenHeight, c.height);
        EXPECT_EQ(g.resolutionIndex, c.index);
        EXPECT_EQ(GetEngineGlobals().letterboxOffset, c.offset);
        EXPECT_EQ(g.letterboxAvailable.load(), c.letterbox);
        EXPECT_EQ(g.fullScreen720Available.load(), c.full720);
        EXPECT_EQ(g.windowMode.load(), c.finalMode);
        EXPECT_EQ(GetEngineGlobals().imagePixelSize, 4);
        // The window is made in the final mode, letterboxed at its height.
        const int32_t windowHeight = c.finalMode == 1 ? c.height : 720;
        // Only mode 1 uses the chosen height. The first row expects "window 1 1024", while the row
        // with user height 800 ends in mode 2 and expects "window 2 720" although its chosen
        // height is 800.
        EXPECT_TRUE(Has(
            rig.log, "window " + std::to_string(c.finalMode) + " " + std::to_string(windowHeight)));
    }
}

TEST(GameWindowDisplayMode, FailingVideoProbeShowsTheMessageAndEndsTheStartUp) {
    StartRig rig;
    rig.host.probe = false;
    platform::ScriptedMessageBoxes boxes;
    EXPECT_FALSE(rig.window->Create(u"Game", u"Script"));
    // The later start-up calls are made on purpose after the failed creation: they must do nothing
    // harmful and add no second message, which the single record below confirms.
    EXPECT_FALSE(rig.window->InitGame());
    rig.window->StartGame();
    const auto records = boxes.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text,
              "This game require a graphics card compatible with DirectX 9 or later.");
    EXPECT_EQ(records[0].caption, "Error");
    EXPECT_FALSE(Has(rig.log, "window 2 720"));
    EXPECT_TRUE(Has(rig.log, "quit"));
    EXPECT_EQ(rig.window->State(), kScreenStopped);
    rig.Stop();
    EXPECT_EQ(GetEngineGlobals().tracker, nullptr);
}

// --- Initialisation ----------------------------------------------------------

class NoMmxCpuid final : public platform::CpuidSource {
public:
    bool Available() const override { return true; }
    platform::CpuidRegs Query(uint32_t leaf) const override {
        platform::CpuidRegs r;
        // Leaf 0 reports 1 as the highest leaf, so the feature leaf below may be queried. The
        // twelve vendor characters are spread over EBX, EDX and ECX, in that order.
        if (leaf == 0) {
            r.eax = 1;
            std::memcpy(&r.ebx, "Genu", 4);
            std::memcpy(&r.edx, "ineI", 4);
            std::memcpy(&r.ecx, "ntel", 4);
        } else if (leaf == 1) {
            r.eax = 0x00000543;
            // MMX is reported in bit 23 of EDX; with only bit 0 set, the processor exists but
            // lacks it.
            r.edx = 0x00000001;  // FPU only
        }
        return r;
    }
};

TEST(GameWindowInit, EachFailingStepShowsItsMessageEndsTheLoopAndLeavesNothingTracked) {
    // Walks the injected failure through the whole initialisation, one fresh rig per step, so the
    // clean-up is checked from every partly built state. Step 1 is the processor check and is the
    // only one with its own message text.
    for (int32_t step = 1; step <= 18; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        StartRig rig;
        rig.startup.failInitStep = step;
        platform::ScriptedMessageBoxes boxes;
        EXPECT_FALSE(rig.Start());
        const auto records = boxes.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].text,
                  step == 1 ? "This CPU does not support MMX." : "Initialization failed.");
        EXPECT_EQ(records[0].caption, "Game Error");
        EXPECT_TRUE(Has(rig.log, "quit"));
        EXPECT_EQ(rig.window->State(), kScreenStopped);
        EXPECT_FALSE(Has(rig.log, "loading made"));
        rig.Stop();
        const int tracked = rig.log.IndexOf("tracker delete with 0 left");
        // A failure at step 5 comes before that step has made the tracker, so step 6 is the first
        // where its deletion is logged. The searched text includes the count, so finding it also
        // proves that nothing was left tracked.
        EXPECT_EQ(tracked >= 0, step > 5) << "the tracker exists from step 5 on";
        EXPECT_EQ(GetEngineGlobals().tracker, nullptr);
        EXPECT_EQ(GetEngineGlobals().dataFiles, nullptr);
    }
}

TEST(GameWindowInit, ProcessorWithoutMmxAndRefusedDeviceFailWithTheirMessages) {
    {
        // Declared before the rig, because the start-up options keep only a pointer to it and it
        // has to outlive the window.
        const JnCpuInfo cpu = JnCpuInfo::Identify(NoMmxCpuid());
        // Checks the fake first; otherwise the failure expected below might come from something
        // else.
        ASSERT_FALSE(cpu.HasMmx());
        StartRig rig;
        rig.startup.cpu = &cpu;
        platform::ScriptedMessageBoxes boxes;
        EXPECT_FALSE(rig.Start());
        ASSERT_EQ(boxes.Records().size(), 1u);
        EXPECT_EQ(boxes.Records()[0].text, "This CPU does not support MMX.");
        rig.Stop();
    }
    {
        // A window the system refuses fails the initialisation.
        StartRig rig;
        rig.host.createOk = false;
        platform::ScriptedMessageBoxes boxes;
        EXPECT_FALSE(rig.Start());
        ASSERT_EQ(boxes.Records().size(), 1u);
        EXPECT_EQ(boxes.Records()[0].text, "Initialization failed.");
        rig.Stop();
    }
}

TEST(GameWindowInit, SucceedsSilentlyWithoutSystemSoundsAndLoadsThoseThatExist) {
    StartRig rig;
    std::filesystem::create_directories(rig.dir / "Game_Pak");
    for (const char* name : {"SysSE_00_01.ogg", "SysSE_09_08.ogg"}) {
        // The content is only a stub and no playable sound. A filled slot therefore shows that the
        // file was found and taken in, not that it can be decoded.
        std::ofstream(rig.dir / "Game_Pak" / name) << "OggS data";
    }
    platform::ScriptedMessageBoxes boxes;
    rig.window->Create(u"Game", u"Script");
    ASSERT_TRUE(rig.window->InitGame());
    EXPECT_TRUE(boxes.Records().empty());
    const auto& sounds = rig.window->PartsIfMade()->systemSounds;
    for (int i = 0; i < 80; ++i) {
        // The file name holds a group from 00 and a number from 01, with eight numbers to a group:
        // 00_01 is 0 * 8 + 0 = 0 and 09_08 is 9 * 8 + 7 = 79. The 78 files that do not exist leave
        // null slots and raise no message.
        EXPECT_EQ(sounds[i] != nullptr, i == 0 || i == 79) << i;
    }
    // The three hot keys: PrintScreen, Alt+PrintScreen, Alt+Enter.
    EXPECT_TRUE(Has(rig.log, "hotkey 0 0 44"));
    // The logged numbers are the hot key's id, its modifier and its key code: Alt is 1,
    // PrintScreen is 44 and Enter is 13.
    EXPECT_TRUE(Has(rig.log, "hotkey 1 1 44"));
    EXPECT_TRUE(Has(rig.log, "hotkey 2 1 13"));
    // A second input unit is refused.
    EXPECT_FALSE(rig.window->InitInput());
    // StartGame was never called here, so stopping and shutting down must also work with no
    // threads made.
    rig.window->StopGame();
    rig.window->Shutdown();
    EXPECT_TRUE(Has(rig.log, "tracker delete with 0 left"));
    EXPECT_TRUE(Has(rig.log, "unhotkey 2"));
}

TEST(GameWindowStart, TimerPeriodFollowsTheDeviceCapabilities) {
    struct Case {
        uint32_t periodMin;
        // The period is 5 as long as the device can go that low, otherwise 10. The pairs 5 and 6
        // sit on either side of that limit.
        int32_t period;
    } cases[] = {{1, 5}, {5, 5}, {6, 10}, {10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periodMin);
        StartOptions options;
        options.timerCaps = platform::TimerCaps{c.periodMin, 1000};
        StartRig rig(options);
        EXPECT_TRUE(rig.Start());
        EXPECT_EQ(rig.window->TimerPeriod(), c.period);
        EXPECT_EQ(rig.window->Timer().Interval(), c.period);
        EXPECT_TRUE(rig.window->Timer().IsEnabled());
        rig.Stop();
    }
}

TEST(GameWindowStart, CursorTextureKeepsThePictureTransparency) {
    StartRig rig;
    std::string error;
    // The sample files must be in the program folder before the start, since the cursor picture is
    // loaded during it.
    ASSERT_TRUE(tools::WriteSampleData(rig.dir.Path().string(), &error)) << error;
    ASSERT_TRUE(rig.Start());
    JnD3dTexture* cursor = rig.window->CursorTexture();
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(cursor->Lock());
    int clear = 0;
    int opaque = 0;
    for (int32_t y = 0; y < 32; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(cursor->RowAt(y));
        for (int32_t x = 0; x < 256; ++x) {
            // Alpha is the top byte of each pixel. Partly transparent pixels count for neither
            // total, so both checks rest on fully clear and fully solid ones.
            clear += (row[x] >> 24) == 0;
            opaque += (row[x] >> 24) == 0xFF;
        }
    }
    // The texture is released before DrawFull below, which needs it for drawing the cursor.
    ASSERT_TRUE(cursor->Unlock());
    EXPECT_GT(clear, 0) << "the cells' surroundings stay transparent";
    EXPECT_GT(opaque, 0) << "the arrows are drawn";
    // For a look: a menu frame with the cursor over the blank screen.
    rig.input.MoveMouse(640, 360);
    rig.window->SetState(kScreenMenu);
    rig.window->DrawFull();
    testsupport::SaveFramePngIfAsked(rig.presenter.LastFrame(), "start_cursor");
    rig.Stop();
}

// --- Start, stop and shutdown order ------------------------------------------

TEST(GameWindowStart, StartStopAndShutdownRunInOrder) {
    StartRig rig;
    platform::ScriptedMessageBoxes boxes;
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_TRUE(rig.window->ModeSwitchReady());
    EXPECT_EQ(rig.window->State(), kScreenBlank);
    EXPECT_NE(GetUnitRegistry().Get(UnitSlot::kWaitThread), nullptr);
    EXPECT_NE(GetUnitRegistry().Get(UnitSlot::kGameThread), nullptr);
    EXPECT_NE(GetUnitRegistry().Get(UnitSlot::kSoundDevice), nullptr);
    EXPECT_NE(GetUnitRegistry().Get(UnitSlot::kSilentBuffer), nullptr);
    EXPECT_NE(rig.window->GameThread(), nullptr);
    rig.Stop();
    EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kWaitThread), nullptr);
    EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kGameThread), nullptr);
    EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kSoundDevice), nullptr);
    EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kSilentBuffer), nullptr);
    EXPECT_EQ(rig.window->GameThread(), nullptr);

    // The order carries the rules: the timer is off before the loading thread is made, one frame
    // is up before the game thread is made, and both threads exist before either resumes. On the
    // way down the game thread is ended and deleted before the loading thread, sounds are released
    // under their locks, and the quit comes after the tracker is gone.
    const std::vector<std::string> expected = {
        "show",
        "loading factory timer off",
        "loading made",
        "game factory after 1 frame",
        "game made",
        "loading resume",
        "game resume",
        "game terminate",
        "game wait",
        "game ended woken",
        "game deleted",
        "loading terminate",
        "loading wait",
        "loading ended woken",
        "loading deleted",
        "bank release ScreenLock SoundMutex",
        "unhotkey 0",
        "bank stop bgm SoundMutex",
        "tracker delete with 0 left",
        "quit",
    };
    // Keeps only the log lines named above, in logged order. Other entries may come between them,
    // but a missing, repeated or swapped one makes the lists differ.
    std::vector<std::string> seen;
    for (const std::string& line : rig.log.Lines()) {
        for (const std::string& e : expected) {
            if (line == e) {
                seen.push_back(line);
            }
        }
    }
    EXPECT_EQ(seen, expected);
}

TEST(GameWindowStart, AudioDeviceThatCannotOpenFailsTheStart) {
    StartRig rig;
    platform::SetDefaultAudioOutput(platform::Audio::Output::kSdl);
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    // Copied because the pointer from getenv may no longer be valid after setenv. The pointer
    // itself then serves only to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    platform::ScriptedMessageBoxes boxes;
    // Start reports the initialisation only. A failure while the game is being started still
    // returns true and shows in the message box, the quit and the ready flag.
    EXPECT_TRUE(rig.Start());
    // The environment is put back before the first ASSERT, which could leave the test early and
    // pass the bad driver name on to later tests.
    if (previous) {
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
    const auto records = boxes.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "It failed to initialize DirectSound.");
    EXPECT_EQ(records[0].caption, "Error");
    EXPECT_TRUE(Has(rig.log, "quit"));
    EXPECT_FALSE(Has(rig.log, "loading made"));
    EXPECT_FALSE(rig.window->ModeSwitchReady());
    rig.Stop();
    EXPECT_TRUE(Has(rig.log, "tracker delete with 0 left"));
}

TEST(GameWindowStart, FailedDirect3DModeShowsItsMessageAndShutdownClearsTheSoundSlots) {
    StartRig rig;
    platform::ScriptedMessageBoxes boxes;
    rig.window->Create(u"Game", u"Script");
    ASSERT_TRUE(rig.window->InitGame());
    // The start is done in separate calls because the device exists only after InitGame, and the
    // fault must be queued before StartGame resets it.
    rig.window->D3d()->GetDevice()->Faults().resetResults.push_back(
        platform::DeviceResult::kDeviceLost);
    rig.window->StartGame();
    const auto records = boxes.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "It failed to initialize Direct3D.");
    EXPECT_EQ(records[0].caption, "Error");
    EXPECT_TRUE(Has(rig.log, "quit"));
    EXPECT_EQ(rig.window->State(), kScreenStopped);
    // Sound is opened before the Direct3D mode is set, so this failure leaves the sound slots
    // filled and the shutdown has to empty them.
    EXPECT_NE(GetUnitRegistry().Get(UnitSlot::kSoundDevice), nullptr);
    rig.Stop();
    EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kSoundDevice), nullptr);
    EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kSilentBuffer), nullptr);
    EXPECT_TRUE(Has(rig.log, "tracker delete with 0 left"));
}

TEST(GameWindowStart, GameThreadThatCannotBeMadeEndsTheStartAndStopsTheLoadingThread) {
    StartRig rig;
    // The game thread's factory runs after the loading thread is made but before either thread is
    // resumed, so the throw leaves a loading thread that has not run yet and must still be ended.
    rig.gameFactoryThrows = true;
    EXPECT_TRUE(rig.Start());
    EXPECT_TRUE(Has(rig.log, "quit"));
    EXPECT_FALSE(rig.window->ModeSwitchReady());
    EXPECT_EQ(rig.window->GameThread(), nullptr);
    rig.Stop();
    EXPECT_TRUE(Has(rig.log, "loading ended"));
    EXPECT_TRUE(Has(rig.log, "tracker delete with 0 left"));
}

// --- Display-mode switches ---------------------------------------------------

TEST(GameWindowToggle, NoFrameComposesDuringTheRebuildAndTheReadyFlagComesBack) {
    StartOptions options;
    // A 5:4 monitor with a matching adapter mode makes letterboxing available, so that mode 1
    // rebuilds at a height of 1024 and mode 2 at 720.
    options.monitor = {1280, 1024};
    options.modes = {{1280, 720}, {1280, 1024}};
    StartRig rig(options);
    ASSERT_TRUE(rig.Start());
    rig.window->SetState(kScreenMenu);

    std::atomic<bool> stop{false};
    // Draws without pause from a second thread, so that each switch has to compete with frames in
    // progress.
    std::thread drawer([&] {
        while (!stop.load()) {
            rig.window->DrawFull();
        }
    });
    int rebuilds = 0;
    bool composedDuringRebuild = false;
    // Starts true and is and-ed in the hook, so it ends false once a rebuild finds the flag down.
    // The composed flag works the other way: one frame during any rebuild sets it for good.
    bool readyDuringRebuild = true;
    rig.host.onApplyMode = [&] {
        ++rebuilds;
        readyDuringRebuild = readyDuringRebuild && rig.window->ModeSwitchReady();
        // The frame count is compared across 200 yields, which give the drawing thread the chance
        // to slip a frame in if the switch did not hold it off.
        const uint64_t before = rig.presenter.FrameCount();
        for (int i = 0; i < 200; ++i) {
            std::this_thread::yield();
        }
        composedDuringRebuild = composedDuringRebuild || rig.presenter.FrameCount() != before;
    };
    for (int32_t mode : {2, 1, 2}) {
        EXPECT_TRUE(rig.window->ToggleScreenMode(mode));
        EXPECT_TRUE(rig.window->ModeSwitchReady());
        EXPECT_EQ(GetDisplayModeGlobals().windowMode.load(), mode);
        const int32_t height = mode == 1 ? 1024 : 720;
        EXPECT_EQ(rig.window->D3d()->GetBackBufferHeight(), height);
        // Mode 2 is the windowed one; 0 and 1 both run full screen.
        EXPECT_EQ(rig.window->D3d()->GetWindowed(), mode == 2 ? 1 : 0);
    }
    EXPECT_EQ(rebuilds, 3);
    EXPECT_FALSE(composedDuringRebuild);
    EXPECT_FALSE(readyDuringRebuild);

    // An exception in the rebuild: false, both locks free, the flag back.
    rig.host.onApplyMode = [] { throw std::runtime_error("mode change failed"); };
    EXPECT_FALSE(rig.window->ToggleScreenMode(1));
    EXPECT_TRUE(rig.window->ModeSwitchReady());
    // The throwing hook is removed first, so the next switch shows that the failed one left the
    // window usable.
    rig.host.onApplyMode = nullptr;
    EXPECT_TRUE(rig.window->ToggleScreenMode(2));
    const uint64_t framesBefore = rig.presenter.FrameCount();
    // Waits for the other thread to finish a new frame. If the failed switch had kept a lock that
    // drawing needs, this loop would never end.
    while (rig.presenter.FrameCount() == framesBefore) {
        std::this_thread::yield();
    }
    stop.store(true);
    // Joined before the locks are tested, since a frame still being drawn could hold them, and
    // before the rig goes, since the thread uses it by reference.
    drawer.join();
    EXPECT_TRUE(FreeForOthers(rig.window->FrameMutex));
    EXPECT_TRUE(FreeForOthers(rig.window->ScreenLock));
    rig.Stop();
}

TEST(GameWindowToggle, FailedResetAsksForWindowedModeAndReportsFailure) {
    StartRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_NE(rig.window->D3d(), nullptr);
    // Queued after a successful start, so the fault hits the reset made by the switch and not the
    // one made by StartGame.
    rig.window->D3d()->GetDevice()->Faults().resetResults.push_back(
        platform::DeviceResult::kDeviceLost);
    EXPECT_FALSE(rig.window->ToggleScreenMode(2));
    // The fallback is posted as a message, with mode 2 as its value, and is not carried out inside
    // the failed call.
    EXPECT_TRUE(Has(rig.log, "post 32768 2"));
    // The flag must come back after a failure too, or the posted request would find switching
    // still blocked.
    EXPECT_TRUE(rig.window->ModeSwitchReady());
    rig.Stop();
}

}  // namespace
}  // namespace starttest
