// The frame clock on the virtual clock: pulse patterns, the due rules of the
// frame-rate modes, the counter cut-back, play time, and what an update does
// in each screen state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_rig.h"
#include "platform/debug_output.h"

namespace {

using frametest::FrameRig;
using frametest::Log;

// Writes hook calls into the rig's log, among the rig's own entries, so that one comparison checks
// both which steps ran and in what order.
struct HookOwner {
    Log* log = nullptr;
    CGameWnd* window = nullptr;
    TDInputUnit* expectedUnit = nullptr;
    bool postRequest = false;

    void OnTick(int pulses) { log->push_back("tickhook " + std::to_string(pulses)); }
    void OnInput(int pulses, TDInputUnit* unit) {
        EXPECT_EQ(unit, expectedUnit);
        log->push_back("inputhook " + std::to_string(pulses));
        // Raises the flag in the middle of an update, between the input hook and the tick hook, to
        // show that the flag is looked at again between the two.
        if (postRequest) {
            window->SetInterruptFlag(true);  // what a posted request does
        }
    }
};

// The hooks keep a pointer to `owner`, so it must stay alive for as long as the window runs
// frames.
void InstallHooks(FrameRig& rig, HookOwner& owner) {
    owner.log = &rig.log;
    owner.window = rig.window.get();
    owner.expectedUnit = &rig.unit;
    rig.window->SetTickHook(new JnCBFunc1<HookOwner, void, int>(&owner, &HookOwner::OnTick));
    rig.window->SetInputHook(
        new JnCBFunc2<HookOwner, void, int, TDInputUnit*>(&owner, &HookOwner::OnInput));
}

// The tick numbers (1-based) at which a pulse came, over `ticks` ticks.
std::vector<int> PulseTicks(CGameWnd& window, int ticks) {
    // A pulse is noticed by the counter having changed, so a tick that gave two pulses would be
    // listed once; the counter's total is checked in the next test.
    std::vector<int> at;
    for (int i = 1; i <= ticks; ++i) {
        const int32_t before = window.PulseCounter();
        window.OnTimerTick();
        if (window.PulseCounter() != before) {
            at.push_back(i);
        }
    }
    return at;
}

TEST(FrameClock, PulsePatternsOfBothPeriods) {
    struct Case {
        int32_t period;
        int32_t state;
        int ticks;
        std::vector<int> pulses;
        int32_t ms;
    };
    // Three pulses come in every 100 ms, each on the tick at or just before an exact third. With
    // 10 ms ticks the thirds fall at 3.33, 6.67 and 10, giving 3, 6, 10; with 5 ms ticks at 6.67,
    // 13.33 and 20, giving 6, 13, 20. Both patterns then repeat, so 200 ms hold six pulses.
    const Case cases[] = {
        {10, kScreenBlank, 20, {3, 6, 10, 13, 16, 20}, 200},
        {5, kScreenBlank, 40, {6, 13, 20, 26, 33, 40}, 200},
        {10, kScreenStopped, 10, {3, 6, 10}, 100},
        {10, kScreenTransition, 10, {3, 6, 10}, 100},
        // The created and closing states count nothing.
        {10, kScreenCreated, 20, {}, 0},
        {5, kScreenClosing, 40, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("period " + std::to_string(c.period) + " state " + std::to_string(c.state));
        FrameRig rig({.images = false});
        rig.window->SetTimerPeriod(c.period);
        rig.window->SetState(c.state);
        EXPECT_EQ(PulseTicks(*rig.window, c.ticks), c.pulses);
        EXPECT_EQ(rig.window->MsCounter(), c.ms);
        // Timer ticks alone leave this count at 0, however many pulses they gave.
        EXPECT_EQ(rig.window->TickCount(), 0);
    }
}

TEST(FrameClock, TheTimerGivesThirtyPulsesASecondAndReleasesTheFrameWait) {
    for (int32_t period : {10, 5}) {
        SCOPED_TRACE(period);
        FrameRig rig({.images = false});
        rig.window->SetState(kScreenBlank);
        rig.window->StartFrameTimer(period);
        // Ten spans of 100 ms with three pulses each make the 30 pulses, whichever period the
        // timer has.
        rig.clock.Advance(1000);
        EXPECT_EQ(rig.window->PulseCounter(), 30);
        EXPECT_EQ(rig.window->MsCounter(), 1000);
        // A frame wait in "30FPS" ends at the next pulse: 30 ms into the
        // next 100 ms.
        rig.window->SetFrameRateMode(kFrameRate30);
        const uint64_t start = rig.clock.NowMs();
        rig.window->Frame();
        EXPECT_EQ(rig.clock.NowMs() - start, 30u);
        // The 30 pulses already waiting do not let the frame start at once: it still waits for a
        // new pulse, then consumes the whole backlog together with it, 30 + 1.
        EXPECT_EQ(rig.window->PulsesConsumed(), 31);
        rig.window->StopFrameTimer();
    }
}

// Whether a frame is due depends on the pulses not yet consumed: two are needed in "15FPS", one in
// "30FPS", none in the other two modes. A frame that is not due consumes nothing, so its pulse and
// milliseconds stay for a later call.
TEST(FrameClock, DueRulesPerMode) {
    struct Case {
        int32_t mode;
        int32_t pulses;
        bool due;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {kFrameRate15, 1, false, {}},
        {kFrameRate15,
         2,
         true,
         {"dispatch", "tick", "tick", "inputhook 2", "tickhook 2", "sound 2"}},
        {kFrameRate30, 0, false, {}},
        {kFrameRate30, 1, true, {"dispatch", "tick", "inputhook 1", "tickhook 1", "sound 1"}},
        // "FULL" and "NOSYNC" run every call: 0 pulses tick nothing and step
        // no sound, but the input unit and the hooks run with 0.
        {kFrameRateFull, 0, true, {"dispatch", "inputhook 0", "tickhook 0"}},
        {kFrameRateNoSync, 0, true, {"dispatch", "inputhook 0", "tickhook 0"}},
        {kFrameRateFull,
         3,
         true,
         {"dispatch", "tick", "tick", "tick", "inputhook 3", "tickhook 3", "sound 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " pulses " + std::to_string(c.pulses));
        FrameRig rig;
        HookOwner owner;
        InstallHooks(rig, owner);
        rig.window->SetState(kScreenPlay);
        // A set flag would stop the dispatch, the ticks and the hooks, so it is cleared before the
        // steps are compared.
        rig.window->SetInterruptFlag(false);
        rig.window->SetFrameRateMode(c.mode);
        // The arguments are pulses, pulses consumed, milliseconds and milliseconds consumed. The
        // 40 ms are the same in every row, so whether they were consumed tells if the frame was
        // due.
        rig.window->SetCounters(c.pulses, 0, 40, 0);
        rig.window->Frame();
        std::vector<std::string> steps;
        for (const std::string& line : rig.log) {
            // Drawing is left out of the step list; the presenter's frame count below stands for
            // it.
            if (line != "draw") {
                steps.push_back(line);
            }
        }
        EXPECT_EQ(steps, c.log);
        EXPECT_EQ(rig.window->PulsesConsumed(), c.due ? c.pulses : 0);
        EXPECT_EQ(rig.window->MsConsumed(), c.due ? 40 : 0);
        EXPECT_EQ(rig.window->CompletedFrames(), c.due ? 1u : 0u);
        EXPECT_EQ(rig.presenter.FrameCount(), c.due ? 1u : 0u);
    }
}

// One pulse is consumed here although the mode is "15FPS", where the play state needs two. The 30
// ms count as play time too, but no frame reaches the presenter.
TEST(FrameClock, MovieStateConsumesWithoutDrawing) {
    FrameRig rig;
    rig.window->SetState(kScreenMovie);
    rig.window->SetInterruptFlag(false);
    rig.window->SetFrameRateMode(kFrameRate15);
    rig.window->SetCounters(1, 0, 30, 0);
    rig.window->Frame();
    EXPECT_EQ(rig.window->PulsesConsumed(), 1);
    EXPECT_EQ(rig.playTime, 30u);
    EXPECT_EQ(rig.presenter.FrameCount(), 0u);
    EXPECT_EQ(rig.log, (Log{"dispatch", "sound 1"}));
}

// The cut keeps the difference between counter and consumed value, so no time is lost. In the
// first row 1000005 - 1000001 leaves 4 pulses and 100000007 - 100000001 leaves 6 ms, which is also
// the play time. In the second row the counters are past the limits but the consumed values only
// reach them, so the consumed values decide.
TEST(FrameClock, CounterCutBack) {
    struct Case {
        int32_t pulses, pulsesConsumed, ms, msConsumed;
        int32_t pulsesAfter, msAfter;
        uint64_t playTime;
    };
    const Case cases[] = {
        // Above the limits: the consumed values are subtracted.
        {1000005, 1000001, 100000007, 100000001, 4, 6, 6},
        // At the limits nothing is cut.
        {1000005, 1000000, 100000007, 100000000, 1000005, 100000007, 7},
        {7, 2, 90, 30, 7, 90, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pulses);
        FrameRig rig({.images = false});
        rig.window->SetState(kScreenBlank);
        // This mode is due on every call, so the rows need no minimum of pulses.
        rig.window->SetFrameRateMode(kFrameRateNoSync);
        rig.window->SetCounters(c.pulses, c.pulsesConsumed, c.ms, c.msConsumed);
        rig.window->Frame();
        // Counter and consumed value end up equal because the frame takes all that is pending.
        EXPECT_EQ(rig.window->PulseCounter(), c.pulsesAfter);
        EXPECT_EQ(rig.window->PulsesConsumed(), c.pulsesAfter);
        EXPECT_EQ(rig.window->MsCounter(), c.msAfter);
        EXPECT_EQ(rig.window->MsConsumed(), c.msAfter);
        EXPECT_EQ(rig.playTime, c.playTime);
    }
}

TEST(FrameClock, PlayTimeCountsEachMillisecondOnceInEveryMode) {
    for (int32_t mode : {kFrameRate15, kFrameRate30, kFrameRateFull, kFrameRateNoSync}) {
        SCOPED_TRACE(mode);
        FrameRig rig({.images = false});
        rig.window->SetState(kScreenBlank);
        rig.window->SetFrameRateMode(mode);
        rig.window->StartFrameTimer(10);
        const uint64_t start = rig.clock.NowMs();
        // Nothing in the loop advances the clock; it ends because the waits inside `Frame` move
        // the virtual time on.
        while (rig.clock.NowMs() < start + 600) {
            rig.window->Frame();
        }
        // All consumed time, and only that, is play time; the frames kept
        // up with the clock.
        EXPECT_EQ(rig.playTime, static_cast<uint64_t>(rig.window->MsConsumed()));
        // The last frame may leave some time pending, for which 100 ms are allowed.
        EXPECT_GE(rig.window->MsConsumed(), 600 - 100);
        // One timer period of 10 ms is allowed beyond the 600 ms.
        EXPECT_LE(rig.window->MsCounter(), 610);
        rig.window->StopFrameTimer();
    }
}

// Pins the boundary from both sides: a gap of 10000 ms is consumed without becoming play time,
// while 9999 ms count in full. Consuming the long gap matters, as it would otherwise still be
// pending at the next frame.
TEST(FrameClock, AStandstillOfTenSecondsIsNoPlayTime) {
    FrameRig rig({.images = false});
    rig.window->SetState(kScreenBlank);
    rig.window->SetFrameRateMode(kFrameRateFull);
    rig.window->SetCounters(0, 0, 10000, 0);
    rig.window->Frame();
    EXPECT_EQ(rig.playTime, 0u);
    EXPECT_EQ(rig.window->MsConsumed(), 10000);
    rig.window->SetCounters(0, 0, 9999, 0);
    rig.window->Frame();
    EXPECT_EQ(rig.playTime, 9999u);
}

// The menu and play states add one "tick" per pulse to the common steps, while the hooks and the
// sound step run once and are given the number of pulses. The transition state keeps only the
// sound step.
TEST(FrameUpdate, StepsPerScreenState) {
    const Log common = {"dispatch", "inputhook 2", "tickhook 2", "sound 2"};
    const Log panels = {"dispatch", "tick", "tick", "inputhook 2", "tickhook 2", "sound 2"};
    struct Case {
        int32_t state;
        Log log;
        bool inputUnit;
    };
    const Case cases[] = {
        {kScreenCreated, common, true},
        {kScreenStopped, common, true},
        {kScreenBlank, common, true},
        {kScreenMenu, panels, true},
        {kScreenPlay, panels, true},
        {kScreenMovie, common, true},
        {kScreenLoading, common, true},
        {kScreenBusy, common, true},
        {kScreenTransition, {"sound 2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FrameRig rig({.images = false});
        HookOwner owner;
        InstallHooks(rig, owner);
        // Started in every row, so that a state which wrongly moved the transition would show up
        // in the pulse count below.
        rig.StartTransition(0);
        rig.window->SetState(c.state);
        rig.window->SetInterruptFlag(false);
        // The key is held before the update; button 0 reads as pushed afterwards only in the
        // states that run the input unit.
        rig.input.KeyDown(SDL_SCANCODE_X);
        // Called directly, so neither the due rules nor the counters play a part in the steps.
        rig.window->Update(2);
        EXPECT_EQ(rig.log, c.log);
        EXPECT_EQ(rig.unit.IsButtonPushed(0), c.inputUnit);
        // Only the transition state moves the window's transition.
        EXPECT_EQ(rig.window->Transition().Pulses(), c.state == kScreenTransition ? 2 : 0);
    }
}

// Three pending pulses would make a frame due in "30FPS", so it is the state alone that keeps
// everything still.
TEST(FrameUpdate, ClosingStateRunsNothing) {
    FrameRig rig;
    HookOwner owner;
    InstallHooks(rig, owner);
    rig.window->SetState(kScreenClosing);
    rig.window->SetInterruptFlag(false);
    rig.window->SetFrameRateMode(kFrameRate30);
    rig.window->SetCounters(3, 0, 100, 0);
    const uint64_t start = rig.clock.NowMs();
    rig.window->Frame();
    EXPECT_EQ(rig.clock.NowMs(), start);  // not even the wait
    EXPECT_TRUE(rig.log.empty());
    EXPECT_EQ(rig.window->PulsesConsumed(), 0);
    EXPECT_EQ(rig.presenter.FrameCount(), 0u);
    // The early return must not leave the mutex held; the lock taken by this check is given back
    // at once.
    EXPECT_TRUE(rig.window->PacingMutex.TryLock());
    rig.window->PacingMutex.Unlock();
}

// Each row gives the state before an update and what must be left after it: the steps run, the
// requests posted to the game thread and the interrupt flag. The sound step depends on the pulses
// alone and runs even when the flag stops all else.
TEST(FrameUpdate, InterruptFlagAndRequests) {
    struct Case {
        const char* name;
        int32_t state;
        bool interrupt;
        bool inputHookPosts;
        int32_t transitionKind;
        bool gameThread;
        int32_t pulses;
        Log log;
        std::vector<int32_t> requests;
        bool interruptAfter;
    };
    // A transition kind of -1 means that none is started, which the update treats as finished.
    // With a game thread this posts request 0 and raises the interrupt flag; without one nothing
    // is posted and the flag stays clear.
    const Case cases[] = {
        {"interrupt stops dispatch, ticks and hooks",
         kScreenPlay,
         true,
         false,
         0,
         true,
         2,
         {"sound 2"},
         {},
         true},
        {"input hook posts: no tick hook",
         kScreenPlay,
         false,
         true,
         0,
         true,
         1,
         {"dispatch", "tick", "inputhook 1", "sound 1"},
         {},
         true},
        {"no pulses: no ticks, no sound",
         kScreenPlay,
         false,
         false,
         0,
         true,
         0,
         {"dispatch", "inputhook 0", "tickhook 0"},
         {},
         false},
        {"finished transition wakes with code 0",
         kScreenTransition,
         false,
         false,
         -1,
         true,
         1,
         {"sound 1"},
         {0},
         true},
        {"finished transition without game thread",
         kScreenTransition,
         false,
         false,
         -1,
         false,
         1,
         {"sound 1"},
         {},
         false},
        {"interrupt stops the transition",
         kScreenTransition,
         true,
         false,
         0,
         true,
         1,
         {"sound 1"},
         {},
         true},
        {"running transition advances",
         kScreenTransition,
         false,
         false,
         3,
         true,
         3,
         {"sound 3"},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig({.images = false});
        HookOwner owner;
        // Set before the update, since the hook reads it when it runs.
        owner.postRequest = c.inputHookPosts;
        InstallHooks(rig, owner);
        frametest::FakeGameThread thread;
        if (c.gameThread) {
            rig.window->SetGameThread(&thread);
        }
        if (c.transitionKind >= 0) {
            rig.StartTransition(c.transitionKind);
        }
        rig.window->SetState(c.state);
        rig.window->SetInterruptFlag(c.interrupt);
        rig.window->Update(c.pulses);
        EXPECT_EQ(rig.log, c.log);
        EXPECT_EQ(thread.requests, c.requests);
        // The wake flag must go with a request: set when one was posted, clear otherwise.
        EXPECT_EQ(thread.wake, !c.requests.empty());
        EXPECT_EQ(rig.window->InterruptFlag(), c.interruptAfter);
        // The transition moves only in its own state, with the flag clear and a transition
        // started; it then moves by all the pulses of the update, as in the last row, where one
        // call gives 3.
        const bool advances = c.state == kScreenTransition && !c.interrupt && c.transitionKind >= 0;
        EXPECT_EQ(rig.window->Transition().Pulses(), advances ? c.pulses : 0);
    }
}

TEST(FrameUpdate, TransitionProgressFollowsTheParameter) {
    FrameRig rig({.images = false});
    rig.window->SetState(kScreenTransition);
    rig.window->SetInterruptFlag(false);
    rig.StartTransition(0, 150);
    for (int i = 0; i < 3; ++i) {
        rig.window->Update(1);
    }
    EXPECT_EQ(rig.window->Transition().Pulses(), 3);
    // The progress comes from the total of pulses. Adding up truncated steps would give 1 + 1 + 1
    // = 3 instead of 4.
    EXPECT_EQ(rig.window->Transition().Progress(), 4);  // 150 x 3 / 100, truncated
}

// Two exceptions are thrown in one update, one from the panel tick and one from the tick hook.
// Neither may leave `Update` or keep the later steps from running.
TEST(FrameUpdate, HookExceptionsAreDroppedWithTheirText) {
    struct Thrower {
        void OnTick(int) { throw std::runtime_error("tick hook broke"); }
    } thrower;
    FrameRig rig({.images = false});
    rig.window->SetTickHook(new JnCBFunc1<Thrower, void, int>(&thrower, &Thrower::OnTick));
    rig.window->SetState(kScreenPlay);
    rig.window->SetInterruptFlag(false);
    rig.root.throwOnTick = true;
    // Must exist before the update, as it receives the texts of the dropped exceptions.
    platform::DebugCapture capture;
    rig.window->Update(2);
    // One tick, then the loop ended; the hook's throw was dropped; the sound
    // step still ran.
    EXPECT_EQ(rig.log, (Log{"dispatch", "tick", "sound 2"}));
    // Both texts are looked for, so that the first exception cannot hide the second.
    EXPECT_NE(capture.Text().find("tick hook broke"), std::string::npos);
    EXPECT_NE(capture.Text().find("tick failed"), std::string::npos);
}

}  // namespace
