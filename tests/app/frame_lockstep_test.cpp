// Lockstep: on a virtual program clock the frame waits run the timer
// themselves, so a scripted run repeats frame for frame; a run with a
// loading thread reaches the same screens at its checkpoints.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/frame_rig.h"

namespace {

using frametest::FrameRig;

// A root whose ticks move a square child across the background (each move
// invalidates the square's old and new place).
class MovingSquare final : public JnStdPanel {
public:
    MovingSquare()
        : background_(
              frametest::MakePicture(1280, 720, [](int32_t, int32_t) { return 0xFF203040u; })),
          block_(frametest::MakePicture(60, 60, [](int32_t x, int32_t y) {
              return 0xFFE0C000u | static_cast<uint32_t>((x + y) * 2);
          })) {
        SetImage(background_.get());
        square_.SetImage(block_.get());
        AddChild(&square_);
        square_.SetPosition(0, 200);
        OpenAll();
    }
    ~MovingSquare() override { RemoveChild(&square_); }

    void Tick() override {
        ++ticks_;
        square_.SetPosition((ticks_ * 12) % 1200, 200 + (ticks_ * 7) % 400);
        JnStdPanel::Tick();
    }
    int32_t Ticks() const { return ticks_; }

private:
    std::unique_ptr<JnImage> background_;
    std::unique_ptr<JnImage> block_;
    JnStdPanel square_;
    int32_t ticks_ = 0;
};

uint64_t Checksum(const platform::PixelBuffer& frame) {
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint32_t* row = frame.Row(y);
        for (int32_t x = 0; x < frame.width; ++x) {
            h = (h ^ (row[x] & 0xFFFFFFu)) * 1099511628211ull;
        }
    }
    return h;
}

struct Trace {
    std::vector<int32_t> pulses;
    std::vector<int32_t> states;
    std::vector<uint64_t> screens;
    uint64_t endMs = 0;
    int32_t ticks = 0;
    bool operator==(const Trace&) const = default;
};

// 300 frames: a menu in "FULL" with vertical sync, then "30FPS", a
// window-driven transition that wakes the game thread, play in "15FPS" with
// the cursor moving, and the loading screen.
Trace RunScript() {
    MovingSquare square;
    FrameRig rig({.windowMode = 0, .vsync = true, .root = &square});
    auto cursor = frametest::MakePicture(256, 32, [](int32_t x, int32_t) {
        return 0xFF000000u | (static_cast<uint32_t>(x) * 0x010203u);
    });
    rig.window->SetCursorPicture(*cursor);
    rig.window->SetLoadingPicture(frametest::MakePicture(
        288, 336, [](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x ^ y); }));
    frametest::FakeGameThread thread;
    rig.window->SetGameThread(&thread);
    rig.window->SetState(kScreenBlank);
    rig.window->StartFrameTimer(10);
    auto enter = [&](int32_t state) {
        rig.window->SetState(state);
        rig.window->ResetFrameCounters();
        rig.window->SetInterruptFlag(false);
        rig.window->SetFullRedraw(true);
    };
    Trace trace;
    uint64_t seen = 0;
    uint64_t screen = 0;
    for (int frame = 0; frame < 300; ++frame) {
        if (frame == 0) {
            rig.window->SetFrameRateMode(kFrameRateFull);
            enter(kScreenMenu);
        } else if (frame == 60) {
            rig.window->SetFrameRateMode(kFrameRate30);
        } else if (frame == 100) {
            rig.StartTransition(0);
            enter(kScreenTransition);
        } else if (frame == 200) {
            rig.window->SetFrameRateMode(kFrameRate15);
        } else if (frame == 250) {
            rig.window->ResetLoadingAnimation();
            enter(kScreenLoading);
        }
        if (thread.wake) {  // the transition ended: the game thread plays
            thread.wake = false;
            enter(kScreenPlay);
        }
        if (frame >= 200) {
            rig.input.MoveMouse((frame * 37) % 1280, 300 + frame % 50);
        }
        rig.window->Frame();
        if (rig.presenter.FrameCount() != seen) {
            seen = rig.presenter.FrameCount();
            screen = Checksum(rig.presenter.LastFrame());
        }
        trace.pulses.push_back(rig.window->PulseCounter());
        trace.states.push_back(rig.window->State());
        trace.screens.push_back(screen);
    }
    rig.window->StopFrameTimer();
    trace.endMs = rig.clock.NowMs();
    trace.ticks = square.Ticks();
    return trace;
}

TEST(FrameLockstep, AScriptedRunRepeatsFrameForFrame) {
    const Trace first = RunScript();
    const Trace second = RunScript();
    EXPECT_EQ(first.pulses, second.pulses);
    EXPECT_EQ(first.states, second.states);
    EXPECT_EQ(first.screens, second.screens);
    EXPECT_EQ(first.endMs, second.endMs);
    // The run went through every screen, at 30 pulses a second.
    EXPECT_NE(std::find(first.states.begin(), first.states.end(), kScreenPlay), first.states.end());
    EXPECT_EQ(first.states.back(), kScreenLoading);
    EXPECT_GT(first.ticks, 30);
    EXPECT_GT(first.endMs, 1000u + 5000u);
}

// The game thread loads while a loading thread keeps frames running; after
// the load the play screen is the same on every run.
struct LoadTrace {
    uint64_t loadingScreen = 0;
    uint64_t playScreen = 0;
    bool operator==(const LoadTrace&) const = default;
};

LoadTrace RunLoad() {
    MovingSquare square;
    FrameRig rig({.windowMode = 0, .root = &square});
    rig.window->SetLoadingPicture(frametest::MakePicture(
        288, 336, [](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x + y); }));
    rig.window->SetFrameRateMode(kFrameRate30);
    rig.window->StartFrameTimer(10);
    LoadTrace trace;
    // The game thread holds the frame lock while it loads.
    rig.window->FrameMutex.Lock();
    rig.window->ResetLoadingAnimation();
    rig.window->SetState(kScreenLoading);
    rig.window->ResetFrameCounters();
    rig.window->SetInterruptFlag(false);
    rig.window->DrawFull();
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop) {
            rig.window->Frame();
        }
    });
    // Loading takes three seconds of clock time; the loading animation
    // shows (level 32: whole cells) by then.
    while (rig.window->LoadingLevel() < 32) {
        platform::ProgramClock().SleepFor(100);
    }
    stop = true;
    loader.join();
    rig.window->SetLoadingCell(2);
    rig.window->DrawFull();
    trace.loadingScreen = Checksum(rig.presenter.LastFrame());
    rig.window->SetState(kScreenPlay);
    rig.window->ResetFrameCounters();
    rig.window->DrawFull();
    rig.window->FrameMutex.Unlock();
    trace.playScreen = Checksum(rig.presenter.LastFrame());
    rig.window->StopFrameTimer();
    return trace;
}

TEST(FrameLockstep, ARunWithLoadingReachesTheSameScreens) {
    const LoadTrace first = RunLoad();
    const LoadTrace second = RunLoad();
    EXPECT_EQ(first, second);
    EXPECT_NE(first.loadingScreen, first.playScreen);
}

}  // namespace
