// The frame's small services: cursor type and stack, the frame-rate counter,
// the cursor position per window mode, mouse hover events and the close
// requests.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/fps_counter.h"
#include "app/frame_rig.h"
#include "platform/debug_output.h"

namespace {

using frametest::FrameRig;
using frametest::Log;

TEST(FrameCursor, TypesOutsideTheRangeAreIgnored) {
    FrameRig rig({.images = false});
    struct Case {
        int32_t set;
        int32_t after;
    };
    const Case cases[] = {{3, 3}, {8, 3}, {-3, 3}, {-2, -2}, {7, 7}, {-1, -1}, {100, -1}, {0, 0}};
    for (const Case& c : cases) {
        rig.window->SetCursorType(c.set);
        EXPECT_EQ(rig.window->CursorType(), c.after) << c.set;
    }
}

TEST(FrameCursor, SeventeenPushesThenPops) {
    FrameRig rig({.images = false});
    std::vector<int32_t> pushed;
    for (int i = 0; i < 17; ++i) {
        const int32_t type = i % 10 - 2;
        rig.window->SetCursorType(type);
        EXPECT_EQ(rig.window->PushCursor(), i < 16) << i;
        pushed.push_back(type);
    }
    EXPECT_EQ(rig.window->CursorDepth(), 17);
    rig.window->SetCursorType(5);
    // The first pop comes back from past the stack: false, type kept.
    EXPECT_FALSE(rig.window->PopCursor());
    EXPECT_EQ(rig.window->CursorType(), 5);
    for (int i = 15; i >= 0; --i) {
        EXPECT_TRUE(rig.window->PopCursor()) << i;
        EXPECT_EQ(rig.window->CursorType(), pushed[i]) << i;
    }
    EXPECT_FALSE(rig.window->PopCursor());
    EXPECT_EQ(rig.window->CursorDepth(), 0);
    EXPECT_EQ(rig.window->CursorType(), pushed[0]);
}

// Frames every `stepMs` from `fromMs` up to (not including) `toMs`; the
// values returned.
std::vector<int32_t> RunFrames(FpsCounter& fps, uint32_t fromMs, uint32_t toMs, uint32_t stepMs) {
    std::vector<int32_t> values;
    for (uint32_t t = fromMs; t < toMs; t += stepMs) {
        values.push_back(fps.UpdateAt(t));
    }
    return values;
}

TEST(FrameRate, CountsTheLastSecondNeverAbove999) {
    FpsCounter fps;
    // 50 frames a second for two seconds: 50 once a second is full.
    std::vector<int32_t> values = RunFrames(fps, 5000, 7000, 20);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 50);
    // Two thousand frames within one millisecond-slot: capped.
    fps.Reset();
    EXPECT_EQ(fps.Value(), 0);
    for (int i = 0; i < 2000; ++i) {
        fps.UpdateAt(10000);
    }
    for (uint32_t t = 10250; t < 11500; t += 250) {
        for (int i = 0; i < 2000; ++i) {
            ASSERT_LE(fps.UpdateAt(t), 999);
        }
    }
    EXPECT_EQ(fps.Value(), 999);
}

TEST(FrameRate, ZeroAfterASecondGapThenRisingOverTheNextSecond) {
    FpsCounter fps;
    RunFrames(fps, 5000, 7000, 20);
    ASSERT_EQ(fps.Value(), 50);
    // One second without a frame.
    EXPECT_EQ(fps.UpdateAt(8000), 0);
    // Then again 50 a second: the stale slots count no more, so the value
    // climbs by a quarter second's frames at each slot change.
    std::vector<int32_t> atSlot;
    for (uint32_t t = 8020; t < 9100; t += 20) {
        const int32_t before = fps.Value();
        const int32_t value = fps.UpdateAt(t);
        if (value != before) {
            atSlot.push_back(value);
        }
    }
    EXPECT_EQ(atSlot, (std::vector<int32_t>{13, 25, 38, 50}));
}

TEST(FrameCursor, ClientPositionPerWindowMode) {
    struct Case {
        int32_t mode;
        int32_t offset;
        int32_t x, y;
        int32_t wantX, wantY;
    };
    const Case cases[] = {
        // Windowed: as it is, even outside the screen.
        {2, 0, 100, 200, 100, 200},
        {2, 0, -50, 800, -50, 800},
        // Full screen: clamped to the screen.
        {0, 0, -50, 800, 0, 719},
        {0, 0, 1500, 10, 1279, 10},
        // Letterboxed: the offset comes off first, then the clamp.
        {1, 152, 100, 452, 100, 300},
        {1, 152, 100, 100, 100, 0},
        {1, 152, 1400, 1000, 1279, 719},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + ": " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        FrameRig rig({.windowMode = c.mode, .letterboxOffset = c.offset, .images = false});
        rig.input.MoveMouse(c.x, c.y);
        int32_t x = 0;
        int32_t y = 0;
        rig.window->GetCursorClientPos(x, y);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
    }
}

TEST(FrameCursor, HoverEventsOnEnteringAndLeaving) {
    FrameRig rig({.windowMode = 1, .letterboxOffset = 152, .images = false});
    rig.input.MoveMouse(300, 452);
    rig.window->TrackMouseHover();  // the pointer is not over the window yet
    rig.input.SetMouseInside(true);
    rig.window->TrackMouseHover();
    rig.window->TrackMouseHover();
    rig.input.MoveMouse(300, 100);  // over the bar above the picture
    rig.window->TrackMouseHover();
    rig.input.MoveMouse(310, 160);
    rig.window->TrackMouseHover();
    rig.input.SetMouseInside(false);
    rig.window->TrackMouseHover();
    EXPECT_EQ(rig.log, (Log{"mouse 4 300,300", "mouse 5 300,0", "mouse 4 310,8", "mouse 5 310,8"}));
}

class ThrowingSound final : public FrameSound {
public:
    void UpdateFades(int32_t) override { throw std::runtime_error("fade failed"); }
};

TEST(FrameClose, Requests) {
    struct Case {
        const char* name;
        int32_t stateBefore;
        bool gameThread;
        int call;  // 0 RequestQuit, 1 Quit, 2 RequestClose, 3 a frame that throws
        int32_t stateAfter;
        bool terminated;
        int closes;
        int quits;
    };
    const Case cases[] = {
        {"quit request with a game thread", kScreenPlay, true, 0, kScreenPlay, true, 0, 0},
        {"quit request without one", kScreenPlay, false, 0, kScreenClosing, false, 1, 0},
        {"quit", kScreenMenu, true, 1, kScreenClosing, false, 1, 0},
        {"close request when created", kScreenCreated, false, 2, kScreenStopped, false, 0, 1},
        {"close request later", kScreenBlank, false, 2, kScreenBlank, false, 0, 1},
        {"failing frame with a game thread", kScreenBlank, true, 3, kScreenBlank, true, 0, 0},
        {"failing frame without one", kScreenBlank, false, 3, kScreenClosing, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig({.images = false});
        frametest::FakeGameThread thread;
        if (c.gameThread) {
            rig.window->SetGameThread(&thread);
        }
        rig.window->SetState(c.stateBefore);
        ThrowingSound sound;
        GameWindowServices services;
        services.d3d = rig.d3d.get();
        services.timerDevice = &rig.timerDevice;
        services.sound = &sound;
        services.messages = &rig.messages;
        services.playTimeMs = &rig.playTime;
        CGameWnd failing(services);
        CGameWnd& window = c.call == 3 ? failing : *rig.window;
        if (c.call == 3) {
            if (c.gameThread) {
                failing.SetGameThread(&thread);
            }
            failing.SetState(c.stateBefore);
            failing.SetFrameRateMode(kFrameRateFull);
            failing.SetCounters(1, 0, 30, 0);
        }
        platform::DebugCapture capture;
        switch (c.call) {
            case 0:
                window.RequestQuit();
                break;
            case 1:
                window.Quit();
                break;
            case 2:
                window.RequestClose();
                break;
            default:
                window.Frame();
                EXPECT_NE(capture.Text().find("fade failed"), std::string::npos);
                break;
        }
        EXPECT_EQ(window.State(), c.stateAfter);
        EXPECT_EQ(thread.terminated.load(), c.terminated);
        EXPECT_EQ(rig.messages.closes.load(), c.closes);
        EXPECT_EQ(rig.messages.quits.load(), c.quits);
    }
}

}  // namespace
