// The game thread base on the window's fakes and the lockstep virtual clock:
// the frame hand-over, the ends of the game, the calls that release the
// frame lock, the voice wait, the transitions by type and the loading thread.

#include "app/game_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_rig.h"
#include "app/game_window.h"
#include "app/settings.h"
#include "effect_files.h"
#include "engine/file_system.h"
#include "engine/game_exceptions.h"
#include "engine/globals.h"
#include "graphics/image.h"
#include "graphics/screen_transition.h"
#include "support/installed_tracker.h"
#include "support/string_helpers.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"
#include "support/wait_until.h"

namespace {

using frametest::FrameRig;
using testsupport::WaitUntil;

// A screen flow that runs `body`; the voice wait sees `voice`.
class TestFlow final : public TCommonThread {
public:
    // `dialogs` is null unless a test passes a factory, so the tests that don't care about the
    // shared dialog can leave it out. `body_` is called with the flow itself, which lets a lambda
    // drive the flow from its own thread.
    TestFlow(CGameWnd& window, std::function<void(TestFlow&)> body,
             SharedDialogFactory* dialogs = nullptr)
        : TCommonThread(window, dialogs), body_(std::move(body)) {}

    // Set on the flow's thread before the body starts and read by the test's thread. It stays
    // false when the thread ends before reaching Run, as in the case with the failing dialog.
    std::atomic<bool> ran{false};
    std::atomic<bool> voice{false};
    // A frame callback that ends the wait it runs in.
    void PostOne(int) { RequestGameMode(1); }
    // Counts the questions asked by the voice wait. A test can watch it from outside to know that
    // the flow is really inside the wait before it acts.
    std::atomic<int> voicePolls{0};

protected:
    void Run() override {
        // Set before the body, so a body that throws at once still counts as having run.
        ran = true;
        body_(*this);
    }
    bool VoicePlaying() override {
        ++voicePolls;
        return voice.load();
    }

private:
    std::function<void(TestFlow&)> body_;
};

// A per-frame callback that counts its calls and, at call `postAt`, posts
// `code`; it throws at call `throwAt`.
struct FrameProbe {
    int calls = 0;
    // Calls are numbered from 1, so -1 matches none and leaves the post switched off; `throwAt`
    // works the same way.
    int postAt = -1;
    int32_t code = 0;
    int throwAt = -1;
    void OnFrame(int) {
        // The count goes up first, so `postAt = 3` means the third call. The post comes before the
        // throw, so one call can do both if the two numbers are equal.
        ++calls;
        if (calls == postAt) {
            RequestGameMode(code);
        }
        if (calls == throwAt) {
            throw EGameErr("probe");
        }
    }
    JnFrameCB* Clone() {
        // The local callback is a pattern that dies on return, and its clone is what the flow is
        // given. The clone still calls into this probe, so the probe must outlive the flow that
        // uses it.
        auto cb = MakeCallback(this, &FrameProbe::OnFrame);
        return cb.Clone();
    }
};

// Refuses to load, which makes the flow's start fail before its body can run.
class Failing final : public SharedDialogFactory {
public:
    bool CreateAndLoad() override { return false; }
    void UnloadAndRelease() override { ++released; }
    int released = 0;
};

// Loads successfully and counts both calls, so a test can check that one load is matched by one
// release.
class Recording final : public SharedDialogFactory {
public:
    bool CreateAndLoad() override {
        ++loaded;
        return true;
    }
    void UnloadAndRelease() override { ++released; }
    int loaded = 0;
    int released = 0;
};

// Gives each test a window ready to run frames, with itself installed as the window unit and
// `app_` as the current application info. Tests build a TestFlow, hand it to RunFlow and check
// what the flow left behind.
class GameThreadTest : public testing::Test {
protected:
    // `root_` is declared before `rig_`, so it is already built when its address goes into the
    // options here. The body then replaces the global application info, keeping the old pointer
    // for the destructor, and starts the frame timer last, once the globals are in place.
    explicit GameThreadTest(frametest::RigOptions options = {}) : rig_(WithRoot(options, root_)) {
        savedApp_ = GetAppInfo();
        SetAppInfo(&app_);
        GetUnitRegistry().Set(UnitSlot::kWindow, rig_.window.get());
        window().SetFrameRateMode(kFrameRate30);
        window().SetState(kScreenMenu);
        window().StartFrameTimer(10);
    }
    ~GameThreadTest() override {
        // The timer stops before the game thread pointer, the registry slot and the application
        // info are withdrawn, the reverse of the order in which they were set up.
        window().StopFrameTimer();
        window().SetGameThread(nullptr);
        GetUnitRegistry().ClearSlot(UnitSlot::kWindow);
        SetAppInfo(savedApp_);
    }

    CGameWnd& window() { return *rig_.window; }

    void RunFlow(TestFlow& flow) {
        // The window must know the flow before it starts, and must forget it before the caller's
        // local flow is destroyed. WaitFor returns after the thread has ended, so the caller can
        // read plain locals written by the body without further locking.
        window().SetGameThread(&flow);
        flow.Resume();
        flow.WaitFor();
        window().SetGameThread(nullptr);
    }
    bool SystemDataWritten() const {
        // The user data folder is a temporary one for this test, so the file's existence tells
        // whether the end of the game saved anything.
        return std::filesystem::exists(userData_ / "DaskJaTrial.sav");
    }
    bool ConfigWritten() const { return std::filesystem::exists(userData_ / "DaskTrial.ini"); }
    // FrameMutex is free (not left held by the ended thread).
    bool FrameMutexFree() {
        // Tried from the test's thread once the flow has ended, so a lock the flow had kept makes
        // the try fail. A successful try is undone at once, leaving the mutex as it was found.
        if (!window().FrameMutex.TryLock()) {
            return false;
        }
        window().FrameMutex.Unlock();
        return true;
    }

    // A root that keeps no log: frames and the test's own draws run on
    // several threads here.
    struct PlainRoot final : public JnStdPanel {
        PlainRoot() {
            SetPosition(0, 0);
            SetSize(1280, 720);
            Open();
        }
    };
    static frametest::RigOptions WithRoot(frametest::RigOptions options, JnStdPanel& root) {
        // Just the root is replaced; other choices, such as the sound spy of a derived fixture,
        // pass through because the options are taken by value.
        options.root = &root;
        return options;
    }

    // Members are built in this order and destroyed in reverse. `root_` must stay above `rig_`,
    // which is constructed with its address.
    testsupport::InstalledTracker tracker_;
    testsupport::ScopedUserDataFolder userData_;
    PlainRoot root_;
    FrameRig rig_;
    AppInfo app_;
    AppInfo* savedApp_ = nullptr;
};

// The callback posts 7 in its third call. The wait must return with that code after exactly three
// frames, neither cutting the third short nor running a fourth.
TEST_F(GameThreadTest, RequestEndsTheWaitAfterThatFrame) {
    FrameProbe probe;
    probe.postAt = 3;
    probe.code = 7;
    int32_t code = -1;
    bool heldAfter = false;
    uint64_t framesInWait = 0;
    Recording dialogs;
    TestFlow flow(
        window(),
        [&](TestFlow& f) {
            f.SetFrameCallback(probe.Clone());
            // The count is taken just before the wait, so the difference covers the wait alone and
            // frames completed earlier don't matter.
            const uint64_t before = window().CompletedFrames();
            f.WaitFrame();
            framesInWait = window().CompletedFrames() - before;
            code = f.RequestCode();
            // Asked on the flow's own thread, because ownership of the mutex is judged for the
            // calling thread.
            heldAfter = window().FrameMutex.IsOwnedByCaller();
        },
        &dialogs);
    RunFlow(flow);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(probe.calls, 3);
    EXPECT_EQ(framesInWait, 3u);
    EXPECT_TRUE(heldAfter);
    EXPECT_TRUE(window().InterruptFlag());
    // The normal way out: the dialog released, nothing written, one close.
    EXPECT_EQ(dialogs.loaded, 1);
    EXPECT_EQ(dialogs.released, 1);
    EXPECT_FALSE(SystemDataWritten());
    EXPECT_FALSE(ConfigWritten());
    EXPECT_EQ(rig_.messages.closes.load(), 1);
    EXPECT_EQ(window().State(), kScreenClosing);
    EXPECT_TRUE(FrameMutexFree());
}

// A fault raised by the per-frame callback inside a frame reaches the flow
// from the wait, with FrameMutex held, instead of being retried every frame.
TEST_F(GameThreadTest, CallbackFaultIsRethrownByTheWait) {
    FrameProbe probe;
    probe.throwAt = 2;
    bool caught = false;
    bool held = false;
    TestFlow flow(window(), [&](TestFlow& f) {
        f.SetFrameCallback(probe.Clone());
        try {
            f.WaitFrame();
        } catch (const EGameErr& e) {
            // Comparing the detail text shows that this is the probe's own exception and not some
            // other EGameErr. The body swallows it, so the flow goes on to end normally.
            caught = e.Detail() == "probe";
            held = window().FrameMutex.IsOwnedByCaller();
        }
    });
    RunFlow(flow);
    EXPECT_TRUE(caught);
    EXPECT_TRUE(held);
    // The count stops at the throwing call: a retry in a later frame would have made it 3 or more.
    EXPECT_EQ(probe.calls, 2);
}

// Runs four abnormal endings through one set of checks. Termination and a failed dialog save both
// files, while an exception escaping from the body saves neither. All four post one close and
// leave FrameMutex free.
TEST_F(GameThreadTest, EndsOfTheGame) {
    struct Case {
        const char* name;
        std::function<void(TestFlow&)> body;
        bool dialogFails;
        bool ran;
        bool written;
    };
    const Case cases[] = {
        {"terminated in a wait",
         [](TestFlow& f) {
             // With the quit already requested, the wait must leave by an exception. Reaching the
             // next statement would mean the flow carried on after the game was over, so it is
             // reported as a failure.
             f.Window().RequestQuit();  // as a failed frame or StopGame does
             f.WaitFrame();
             ADD_FAILURE() << "the wait returned";
         },
         false, true, true},
        {"standard exception", [](TestFlow&) { throw std::runtime_error("flow"); }, false, true,
         false},
        {"game error", [](TestFlow&) { throw EGameErr("flow"); }, false, true, false},
        {"dialog fails", [](TestFlow&) { ADD_FAILURE() << "ran"; }, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files left by the case before would make the existence checks pass wrongly, so both are
        // removed first. The close counter and the window's state are reset for the same reason.
        std::filesystem::remove(userData_ / "DaskJaTrial.sav");
        std::filesystem::remove(userData_ / "DaskTrial.ini");
        rig_.messages.closes = 0;
        window().SetState(kScreenMenu);
        Failing failing;
        // Just the dialog case gets the failing factory. The others pass null, so their flow
        // reaches the body.
        TestFlow flow(window(), c.body, c.dialogFails ? &failing : nullptr);
        RunFlow(flow);
        EXPECT_EQ(flow.ran.load(), c.ran);
        EXPECT_EQ(SystemDataWritten(), c.written);
        EXPECT_EQ(ConfigWritten(), c.written);
        EXPECT_EQ(rig_.messages.closes.load(), 1);
        EXPECT_TRUE(FrameMutexFree());
    }
}

// Here quitting begins inside a frame, while the flow is waiting. The wait must throw without
// taking FrameMutex back, and the ending thread must not post a close for an application that is
// already on its way out.
TEST_F(GameThreadTest, QuittingNeverRetakesTheLockNorClosesAgain) {
    struct QuitProbe {
        AppInfo* app;
        void OnFrame(int) { app->quitting = true; }
    } quit{&app_};
    bool threw = false;
    TestFlow flow(window(), [&](TestFlow& f) {
        auto cb = MakeCallback(&quit, &QuitProbe::OnFrame);
        f.SetFrameCallback(cb.Clone());
        try {
            f.WaitFrame();
        } catch (const EGameEnd&) {
            threw = true;
            // This is the opposite of an ordinary return from the wait, where the flow owns the
            // lock again.
            EXPECT_FALSE(window().FrameMutex.IsOwnedByCaller());
            // Passed on so that the thread's own handling of the end of the game runs; swallowing
            // it would turn this into a normal finish.
            throw;
        }
    });
    RunFlow(flow);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(flow.IsTerminated());
    EXPECT_EQ(rig_.messages.closes.load(), 0);
    EXPECT_TRUE(FrameMutexFree());
}

// Quitting that begins after the last wait took the lock again (the flow
// still ends normally, or through the end of the game): the thread gives
// the lock back and posts no close.
TEST_F(GameThreadTest, QuittingAfterTheLastWaitStillGivesTheLockBack) {
    // The first round lets the wait return normally after a posted request, and the second ends it
    // with EGameEnd. In both the flow owns the lock when `quitting` is set, so giving it back is
    // up to the thread's ending.
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated);
        // The round before leaves this true, and the next wait would then see quitting too early,
        // so it is cleared first.
        app_.quitting = false;
        rig_.messages.closes = 0;
        TestFlow flow(window(), [&](TestFlow& f) {
            if (terminated) {
                // Set before the wait begins, so the wait ends through EGameEnd instead of
                // returning with the code that PostOne posts.
                f.Terminate();
            }
            try {
                f.WaitFrame();
            } catch (const EGameEnd&) {
                EXPECT_TRUE(window().FrameMutex.IsOwnedByCaller());
                app_.quitting = true;
                throw;
            }
            app_.quitting = true;
        });
        // Installed before the thread starts, so the callback is in place for the first frame and
        // its request of 1 ends the normal round's wait.
        flow.SetFrameCallback(MakeCallback(&flow, &TestFlow::PostOne).Clone());
        RunFlow(flow);
        EXPECT_EQ(rig_.messages.closes.load(), 0);
        EXPECT_TRUE(FrameMutexFree());
    }
    app_.quitting = false;
}

// While the call waits for a lock the test holds, a probe takes FrameMutex.
TEST_F(GameThreadTest, MusicAndMenuCallsReleaseTheFrameLock) {
    struct Case {
        const char* name;
        // A pointer to member names the window lock that the call needs, so one loop can hold a
        // different lock for each case.
        JnMutex CGameWnd::*blocker;
        std::function<void(TestFlow&)> call;
    };
    const Case cases[] = {
        {"PlayBgm", &CGameWnd::SoundMutex, [](TestFlow& f) { f.PlayBgm(3); }},
        {"StopBgm", &CGameWnd::SoundMutex, [](TestFlow& f) { f.StopBgm(true); }},
        {"EnterMenuState", &CGameWnd::ScreenLock, [](TestFlow& f) { f.EnterMenuState(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().SetState(kScreenPlay);
        std::atomic<bool> heldAfter{false};
        TestFlow flow(window(), [&](TestFlow& f) {
            c.call(f);
            heldAfter = window().FrameMutex.IsOwnedByCaller();
        });
        JnMutex& blocker = window().*c.blocker;
        // Taken before the flow starts, so the call is certain to find it held and has to wait.
        blocker.Lock();
        window().SetGameThread(&flow);
        flow.Resume();
        // Polls until FrameMutex can be taken while `blocker` is still held. Both are then
        // unlocked before WaitFor, since the flow can't finish its call, and the join can't
        // return, while `blocker` is held here.
        EXPECT_TRUE(WaitUntil([&] { return window().FrameMutex.TryLock(); }));
        window().FrameMutex.Unlock();
        blocker.Unlock();
        flow.WaitFor();
        window().SetGameThread(nullptr);
        // Giving up the frame lock is temporary: the call must own it again by the time it returns
        // to the flow.
        EXPECT_TRUE(heldAfter.load());
    }
}

TEST_F(GameThreadTest, VoiceWaitEndsWithinAPollOnceTerminated) {
    std::atomic<uint64_t> endMs{0};
    TestFlow flow(window(), [&](TestFlow& f) {
        try {
            f.WaitVoiceEnd();
        } catch (const EGameEnd&) {
            // Program time is noted as the wait is left. The exception is then passed on, so the
            // game's end still runs and writes the system data checked below.
            endMs = rig_.clock.NowMs();
            throw;
        }
    });
    // Set before Resume, so the very first poll already finds a voice playing and the wait can't
    // end by itself.
    flow.voice = true;
    window().SetGameThread(&flow);
    flow.Resume();
    // Three polls prove that the flow is looping inside the wait and not still on its way there.
    ASSERT_TRUE(WaitUntil([&] { return flow.voicePolls.load() >= 3; }));
    flow.Terminate();
    // At most the sleep that was under way when the flag was set remains.
    const auto terminatedMs = static_cast<int64_t>(rig_.clock.NowMs());
    flow.WaitFor();
    window().SetGameThread(nullptr);
    // The difference is signed because the wait may end before the test reads the clock: an end at
    // 5000 against a reading of 5010 gives -10 and passes, where unsigned arithmetic would wrap to
    // a huge number.
    EXPECT_LE(static_cast<int64_t>(endMs.load()) - terminatedMs, 100);
    EXPECT_TRUE(SystemDataWritten());
}

// Each frame's sound step notes the kind of the window's transition (after
// the frame's transition update) and whether the effect of that kind was
// loaded while it ran.
class KindSpy final : public FrameSound {
public:
    ScreenTransition* record = nullptr;
    std::vector<int32_t> kinds;
    bool effectLoaded = false;

    void UpdateFades(int32_t) override {
        // Nothing is noted until a fixture has chosen the transition to watch.
        if (!record) {
            return;
        }
        const int32_t kind = record->Kind();
        // Equal neighbours are stored once, so frames showing 11, 11, 11, -1, -1 become {11, -1}.
        // Tests can then compare the sequence of kinds without depending on how many frames a
        // transition lasts.
        if (kinds.empty() || kinds.back() != kind) {
            kinds.push_back(kind);
        }
        // Once true it stays true until a test clears it, because the effect is released again
        // before the flow ends and a later look would miss it. Kinds 13 and 14 share the wipe
        // effect.
        effectLoaded = effectLoaded || (kind == 11 && record->Water().IsLoaded()) ||
                       (kind == 12 && record->Halo().IsLoaded()) ||
                       ((kind == 13 || kind == 14) && record->Wipe().IsLoaded());
    }
};

// Adds the data files that the transition effects load, generated into a temporary folder, and
// points the engine's file system at them. The spy takes the place of the frame's sound step.
class TransitionTypes : public GameThreadTest {
protected:
    TransitionTypes() : GameThreadTest({.sound = &spy_}) {
        spy_.record = &window().Transition();
        auto files = tools::MakeHaloPictures();
        files.emplace_back("WaterDistTbl.bin", tools::WaterDistanceRings());
        files.emplace_back("WaterSinTbl.bin", tools::WaterSineWave());
        files.emplace_back("WaterMultiTbl.bin", tools::WaterAmplitudes());
        // Types 13 to 31 look up a mask by type, so one is written under the name that
        // WipeMaskFile gives for each. The same ramp serves them all, since these tests check
        // kinds and loading and not the picture.
        for (int32_t type = 13; type <= 31; ++type) {
            files.emplace_back(TCommonThread::WipeMaskFile(type),
                               tools::MakeWipeMask(tools::WipeShape::kRamp));
        }
        for (const auto& [name, bytes] : files) {
            dir_.WriteFile(name, tools::AsString(bytes));
        }
        EXPECT_TRUE(files_.SetFolder(testsupport::Wide(dir_.Path().string())));
        // The engine's own pointer is kept before it is replaced. The destructor's body puts it
        // back before `files_` is destroyed, so the global is not left pointing at a dead object.
        savedFiles_ = GetEngineGlobals().dataFiles;
        GetEngineGlobals().dataFiles = &files_;
    }
    ~TransitionTypes() override { GetEngineGlobals().dataFiles = savedFiles_; }

    KindSpy spy_;
    testsupport::TempDir dir_;
    JnFileSystem files_;
    JnFileSystem* savedFiles_ = nullptr;
};

TEST_F(TransitionTypes, KindsEffectsAndRestoredFields) {
    // Pairs a requested type with the kind the window should show. Types 0, 4 and 10 to 12 keep
    // their number, the tested types from 13 to 31 become 13 or 14, and 32 and 40 fall back to 0.
    struct Case {
        int32_t type;
        int32_t kind;
    };
    const Case cases[] = {{0, 0},   {4, 4},   {10, 10}, {11, 11}, {12, 12},
                          {13, 14}, {14, 14}, {21, 14}, {22, 13}, {23, 14},
                          {29, 14}, {30, 13}, {31, 13}, {32, 0},  {40, 0}};
    // Counted before any flow creates images. The count must return to this number after every
    // case, so a single image left behind shows up in the case that leaked it.
    const size_t baseObjects = tracker_.Count();
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        spy_.kinds.clear();
        spy_.effectLoaded = false;
        int32_t parameterAfter = 0;
        int32_t codeAfter = 0;
        TestFlow flow(window(), [&](TestFlow& f) {
            // An arbitrary code set beforehand. Transition waits for frames itself, and must hand
            // this value back instead of leaving the code that ended its own wait.
            f.SetRequestCode(42);
            // Type 4 runs with 400 and type 11 with 100; type 13 maps to kind 14 and so gets 400.
            // Afterwards the parameter must read 100 either way, which for the 400 cases shows
            // that it was reset.
            f.SetTransitionParameter(c.kind <= 6 || c.kind >= 13 ? 400 : 100);
            // The test keeps no pointer to the two images and never releases them. Transition
            // takes them over, which the object count below confirms.
            f.Transition(c.type, CreateScreenImage(), CreateScreenImage());
            parameterAfter = f.TransitionParameter();
            codeAfter = f.RequestCode();
        });
        RunFlow(flow);
        // Exactly one kind followed by -1: the transition didn't change kind on the way, and it
        // had ended before the flow finished.
        EXPECT_EQ(spy_.kinds, (std::vector<int32_t>{c.kind, -1}));
        EXPECT_EQ(spy_.effectLoaded, c.kind >= 11 && c.kind <= 14);
        EXPECT_EQ(parameterAfter, 100);
        EXPECT_EQ(codeAfter, 42);
        ScreenTransition& record = window().Transition();
        EXPECT_FALSE(record.Water().IsLoaded());
        EXPECT_FALSE(record.Halo().IsLoaded());
        EXPECT_FALSE(record.Wipe().IsLoaded());
        EXPECT_EQ(window().TransitionFrom(), nullptr);
        EXPECT_EQ(tracker_.Count(), baseObjects);
    }
}

TEST_F(TransitionTypes, RefusedTransitionDoesNotWaitAndReleasesItsImages) {
    const size_t baseObjects = tracker_.Count();
    uint64_t frames = 0;
    int32_t stateAfter = -1;
    TestFlow flow(window(), [&](TestFlow& f) {
        JnImage* small = GetEngineGlobals().tracker->CreateImage();
        // A 64 by 64 picture in place of a full screen one is what makes the transition refuse. An
        // ASSERT here leaves just the lambda, so the checks after RunFlow still run.
        small->SetBytesPerPixel(4);
        ASSERT_TRUE(small->SetSize(64, 64) && small->Create());
        f.SetRequestCode(5);
        f.SetTransitionParameter(250);
        const uint64_t before = window().CompletedFrames();
        f.Transition(13, small, CreateScreenImage());
        frames = window().CompletedFrames() - before;
        stateAfter = window().State();
        // Even when refused, the call resets the parameter from 250 to 100 and keeps the request
        // code, just as a completed transition does.
        EXPECT_EQ(f.TransitionParameter(), 100);
        EXPECT_EQ(f.RequestCode(), 5);
    });
    RunFlow(flow);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(stateAfter, kScreenBlank);
    EXPECT_TRUE(spy_.kinds.empty());
    EXPECT_FALSE(window().Transition().Wipe().IsLoaded());
    // Both images are gone, the small one and the full-sized one, so ownership passes to
    // Transition even when it does nothing with them.
    EXPECT_EQ(tracker_.Count(), baseObjects);
}

TEST_F(TransitionTypes, FadeToBlackEndsOnBlack) {
    TestFlow flow(window(), [&](TestFlow& f) { f.FadeToBlack(123); });
    window().SetState(kScreenBlank);
    RunFlow(flow);
    // The fade uses kind 0 and has ended by the last noted frame. The pixel at the middle of the
    // 1280 by 720 screen must then be black.
    EXPECT_EQ(spy_.kinds, (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(rig_.Pixel(640, 360), 0u);
}

// The loading thread through a storm of state switches: every entry into
// the loading or busy state gets frames (a lost resume would leave it
// asleep), and a prompt stop ends it.
TEST_F(GameThreadTest, LoadingThreadSurvivesAStormOfSwitches) {
    auto handle = std::make_unique<LoadingThreadHandle>(std::make_unique<TWaitThread>(window()));
    // The reference stays valid when the handle moves into the window, because the move passes on
    // ownership and leaves the thread object where it is. It dies with the reset at the end of the
    // test.
    TWaitThread& loader = handle->Thread();
    window().Parts().loadingThread = std::move(handle);
    loader.Resume();
    for (int i = 0; i < 300; ++i) {
        // Read before the switch, so a frame completed straight after the state changes already
        // counts.
        const uint64_t before = window().CompletedFrames();
        // The entry alternates by 2 and the exit by 3, so six rounds cover all the pairs: round 0
        // goes from loading to menu, 1 from busy to play, 2 from loading to movie, 3 from busy to
        // menu, 4 from loading to play and 5 from busy to movie.
        if (i % 2 == 0) {
            window().EnterLoadingState();
        } else {
            window().EnterBusyState();
        }
        ASSERT_TRUE(WaitUntil([&] { return window().CompletedFrames() > before; })) << i;
        switch (i % 3) {
            case 0:
                window().EnterMenuState();
                break;
            case 1:
                window().EnterPlayState();
                // Waiting until the loader is really suspended means the next entry has to wake a
                // sleeping thread, which is where a lost resume would show.
                ASSERT_TRUE(WaitUntil([&] { return loader.IsSuspended(); }));
                break;
            default:
                window().EnterMovieState();
                break;
        }
    }
    window().EnterLoadingState();
    loader.Terminate();
    // A suspended thread can't see that it was terminated, so it is resumed first. The pulse below
    // is for a loader that is waiting on the frame event instead.
    if (loader.IsSuspended()) {
        loader.Resume();
    }
    window().FrameEvent().Pulse();
    loader.WaitFor();
    EXPECT_TRUE(loader.IsFinished());
    EXPECT_FALSE(loader.EndedByException());
    window().Parts().loadingThread.reset();
}

// Thousands of frames with the game thread, the loading thread and a thread
// that swaps the per-frame callback, through every state switch; run under
// ThreadSanitizer by the thread sanitizer build.
TEST_F(GameThreadTest, ThreadsShareTheWindowCleanly) {
    auto handle = std::make_unique<LoadingThreadHandle>(std::make_unique<TWaitThread>(window()));
    TWaitThread& loader = handle->Thread();
    window().Parts().loadingThread = std::move(handle);
    loader.Resume();
    std::atomic<int> frames{0};
    struct Counter {
        std::atomic<int>* frames;
        int postEvery;
        void OnFrame(int) {
            // fetch_add returns the count before the addition, so with `postEvery` 3 the old
            // values 2, 5 and 8 post, that is the third, sixth and ninth call. Both counters share
            // one total, so swapping them doesn't restart the rhythm.
            if (frames->fetch_add(1) % postEvery == postEvery - 1) {
                RequestGameMode(1);
            }
        }
    };
    Counter a{&frames, 3};
    Counter b{&frames, 5};
    std::atomic<bool> stop{false};
    TestFlow flow(window(), [&](TestFlow& f) {
        auto cb = MakeCallback(&a, &Counter::OnFrame);
        f.SetFrameCallback(cb.Clone());
        // Ends on the number of callback calls and not on rounds, so the amount of work is the
        // same however the threads are scheduled.
        for (int round = 0; frames.load() < 2000; ++round) {
            switch (round % 4) {
                case 0:
                    window().EnterPlayState();
                    break;
                case 1:
                    window().EnterMenuState();
                    break;
                case 2:
                    // Unlike the window's own call in the case above, the flow's version gives up
                    // FrameMutex while it waits for the screen lock, so both routes into the menu
                    // are exercised.
                    f.EnterMenuState();
                    break;
                default:
                    // Loading while holding FrameMutex: the loading thread runs
                    // frames, calling the callbacks only when it can lock.
                    window().EnterLoadingState();
                    // Gives the loading thread a chance to run frames while this thread still owns
                    // FrameMutex.
                    for (int i = 0; i < 20; ++i) {
                        std::this_thread::yield();
                    }
                    window().EnterBusyState();
                    window().EnterPlayState();
                    break;
            }
            f.WaitFrame();
        }
        stop = true;
    });
    std::thread swapper([&] {
        for (int i = 0; !stop.load(); ++i) {
            auto cb = MakeCallback(i % 2 ? &a : &b, &Counter::OnFrame);
            flow.SetFrameCallback(cb.Clone());
            // GetFrameCallback hands out an object that the caller must delete. Asking for it here
            // sets reading the callback against the frames that call it and the flow that replaces
            // it.
            delete flow.GetFrameCallback();
            std::this_thread::yield();
        }
    });
    RunFlow(flow);
    // `flow`, `a` and `b` are locals that the swapper uses, so it must be joined before they go
    // out of scope.
    swapper.join();
    EXPECT_GE(frames.load(), 2000);
    loader.Terminate();
    if (loader.IsSuspended()) {
        loader.Resume();
    }
    loader.WaitFor();
    window().Parts().loadingThread.reset();
    EXPECT_TRUE(FrameMutexFree());
}

}  // namespace

namespace {

// A click that posts a request ends the wait after its frame; the click
// behind it stays queued for the next wait.
class RequestOnClick : public testing::Test {
protected:
    struct ClickRoot final : public JnStdPanel {
        ClickRoot() {
            SetPosition(0, 0);
            SetSize(1280, 720);
            Open();
        }
        void MouseDown(int32_t button, int32_t flags, int32_t x, int32_t y) override {
            ++clicks;
            // Posted from inside the event's handling, so the request is already there when the
            // window decides whether to take the next event.
            RequestGameMode(4);
            JnStdPanel::MouseDown(button, flags, x, y);
        }
        int clicks = 0;
    };

    testsupport::InstalledTracker tracker_;
    ClickRoot root_;
    FrameRig rig_{{.root = &root_, .ownQueue = true}};
    AppInfo app_;
};

TEST_F(RequestOnClick, EventsBehindTheRequestStayQueued) {
    // This fixture has no set-up code of its own, so the test installs the globals itself and puts
    // them back at the end.
    AppInfo* saved = GetAppInfo();
    SetAppInfo(&app_);
    CGameWnd& window = *rig_.window;
    GetUnitRegistry().Set(UnitSlot::kWindow, &window);
    window.SetFrameRateMode(kFrameRate30);
    window.SetState(kScreenMenu);
    window.StartFrameTimer(10);
    InputEvent click;
    click.kind = InputEvent::kButtonDown;
    click.x = 100;
    click.y = 100;
    // Both clicks are queued before the flow starts, so the first frame finds them together. The
    // first posts 4, and the second must be left for a later wait.
    window.PushInputEvent(click);
    window.PushInputEvent(click);
    int32_t code = -1;
    size_t queued = 0;
    TestFlow flow(window, [&](TestFlow& f) {
        f.WaitFrame();
        code = f.RequestCode();
        // Read in the body straight after the wait, before the flow's ending can touch the queue.
        queued = window.QueuedInputEvents();
    });
    window.SetGameThread(&flow);
    flow.Resume();
    flow.WaitFor();
    window.SetGameThread(nullptr);
    EXPECT_EQ(code, 4);
    // One click delivered and one still queued account for the two that were pushed, so none was
    // lost or handled twice.
    EXPECT_EQ(root_.clicks, 1);
    EXPECT_EQ(queued, 1u);
    window.StopFrameTimer();
    GetUnitRegistry().ClearSlot(UnitSlot::kWindow);
    SetAppInfo(saved);
}

}  // namespace
