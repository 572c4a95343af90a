#pragma once

// The game window's frame side on fakes: a TD3d on a fake display presenting
// into a capture presenter, a virtual program clock with a timer device on
// it, a fake input with the real input unit, and recording fakes of the root
// panel, transition, sound fades, input queue, window messages and game
// thread. Every fake writes what it was asked to do into one log.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frame_services.h"
#include "app/game_window.h"
#include "engine/globals.h"
#include "graphics/d3d.h"
#include "graphics/d3d_image.h"
#include "graphics/image.h"
#include "graphics/rect_set.h"
#include "platform/capture_presenter.h"
#include "platform/clock.h"
#include "platform/periodic_timer.h"
#include "support/fake_display.h"
#include "support/fake_input.h"
#include "support/program_clock_scope.h"
#include "ui/input_unit.h"
#include "ui/std_panel.h"

namespace frametest {

using Log = std::vector<std::string>;

// A 1280x720 picture of format 7 whose pixel (x, y) is pixel(x, y).
template <class PixelFn>
std::unique_ptr<JnImage> MakePicture(int32_t w, int32_t h, PixelFn pixel) {
    auto image = std::make_unique<JnImage>();
    image->SetBytesPerPixel(4);
    image->SetFormat(kFormatA8R8G8B8);
    EXPECT_TRUE(image->SetSize(w, h));
    EXPECT_TRUE(image->Create());
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image->RowAt(y));
        for (int32_t x = 0; x < w; ++x) {
            row[x] = pixel(x, y);
        }
    }
    return image;
}

// The root panel: a standard panel of 1280x720, opened, showing `picture`
// when one is set; its ticks and draws are logged.
class RecordingRoot final : public JnStdPanel {
public:
    explicit RecordingRoot(Log& log) : log_(log) {
        SetPosition(0, 0);
        SetSize(1280, 720);
        Open();
    }

    void Tick() override {
        log_.push_back("tick");
        if (throwOnTick) {
            throw std::runtime_error("tick failed");
        }
        JnStdPanel::Tick();
    }
    bool Draw(JnBaseImage* target, int32_t destX, int32_t destY, int32_t srcX, int32_t srcY,
              int32_t width, int32_t height) override {
        log_.push_back("draw");
        return JnStdPanel::Draw(target, destX, destY, srcX, srcY, width, height);
    }
    void ShowPicture(JnBaseImage* picture) {
        SetImage(picture);
        SetSize(1280, 720);
    }

    bool throwOnTick = false;

private:
    Log& log_;
};

class FakeSound final : public FrameSound {
public:
    explicit FakeSound(Log& log) : log_(log) {}
    void UpdateFades(int32_t ticks) override {
        log_.push_back("sound " + std::to_string(ticks));
        total += ticks;
    }
    int64_t total = 0;

private:
    Log& log_;
};

class FakeQueue final : public FrameInputQueue {
public:
    explicit FakeQueue(Log& log) : log_(log) {}
    void DispatchInputEvents() override { log_.push_back("dispatch"); }
    void QueueMouseEvent(int32_t kind, int32_t x, int32_t y) override {
        log_.push_back("mouse " + std::to_string(kind) + " " + std::to_string(x) + "," +
                       std::to_string(y));
    }

private:
    Log& log_;
};

class FakeMessages final : public FrameWindowMessages {
public:
    void PostClose() override { ++closes; }
    void PostQuit() override { ++quits; }
    std::atomic<int> closes{0};
    std::atomic<int> quits{0};
};

class FakeGameThread final : public FrameGameThread {
public:
    void Terminate() override { terminated = true; }
    void PostRequest(int32_t code) override {
        requests.push_back(code);
        wake = true;
    }
    std::atomic<bool> terminated{false};
    bool wake = false;
    std::vector<int32_t> requests;
};

// Sets the display-mode globals for one test and puts them back.
class DisplayModeScope {
public:
    DisplayModeScope(int32_t windowMode, int32_t letterboxOffset = 0, int32_t chosenHeight = 720)
        : mode_(GetDisplayModeGlobals().windowMode.load()),
          offset_(GetEngineGlobals().letterboxOffset),
          height_(GetDisplayModeGlobals().chosenHeight),
          showFps_(GetEngineGlobals().showFps.load()) {
        GetDisplayModeGlobals().windowMode.store(windowMode);
        GetEngineGlobals().letterboxOffset = letterboxOffset;
        GetDisplayModeGlobals().chosenHeight = chosenHeight;
        GetEngineGlobals().showFps.store(false);
    }
    ~DisplayModeScope() {
        GetDisplayModeGlobals().windowMode.store(mode_);
        GetEngineGlobals().letterboxOffset = offset_;
        GetDisplayModeGlobals().chosenHeight = height_;
        GetEngineGlobals().showFps.store(showFps_);
    }
    DisplayModeScope(const DisplayModeScope&) = delete;
    DisplayModeScope& operator=(const DisplayModeScope&) = delete;

private:
    int32_t mode_;
    int32_t offset_;
    int32_t height_;
    bool showFps_;
};

struct RigOptions {
    int32_t windowMode = 2;  // windowed
    int32_t letterboxOffset = 0;
    int32_t backBufferHeight = 720;
    bool vsync = false;
    bool images = true;
    JnStdPanel* root = nullptr;   // null: the rig's RecordingRoot
    bool ownQueue = false;        // the window's own input queue instead of the fake
    FrameSound* sound = nullptr;  // null: the rig's FakeSound
};

struct FrameRig {
    explicit FrameRig(RigOptions options = {})
        : modes(options.windowMode, options.letterboxOffset, options.backBufferHeight) {
        d3d = std::make_unique<TD3d>(&presenter, display);
        d3d->SetVSync(options.vsync ? 1 : 0);
        d3d->SetBackBufferSize(1280, options.backBufferHeight);
        d3d->SetDisplaySize(1280, options.backBufferHeight);
        EXPECT_TRUE(d3d->Reset());
        EXPECT_TRUE(unit.Initialize(nullptr, input.Backend()));
        GameWindowServices services;
        services.d3d = d3d.get();
        services.timerDevice = &timerDevice;
        services.input = &input.Backend();
        services.inputUnit = &unit;
        services.root = options.root ? options.root : &root;
        services.sound = options.sound ? options.sound : &sound;
        services.inputQueue = options.ownQueue ? nullptr : &queue;
        services.messages = &messages;
        services.playTimeMs = &playTime;
        window = std::make_unique<CGameWnd>(services);
        if (options.images) {
            EXPECT_TRUE(window->CreateFrameImages());
        }
    }
    ~FrameRig() {
        window.reset();
        unit.Finalize();
    }

    // Sets the window's transition up from the flat old picture to the flat
    // new one.
    void StartTransition(int32_t kind, int32_t parameter = 100) {
        if (!transitionOld) {
            transitionOld = MakePicture(1280, 720, [](int32_t, int32_t) { return kTransitionOld; });
            transitionNew = MakePicture(1280, 720, [](int32_t, int32_t) { return kTransitionNew; });
        }
        EXPECT_TRUE(
            window->Transition().Setup(kind, transitionOld.get(), transitionNew.get(), parameter));
    }
    static constexpr uint32_t kTransitionOld = 0xFF102030u;
    static constexpr uint32_t kTransitionNew = 0xFFC0A080u;

    // The last presented frame (copied once per presented frame).
    const platform::PixelBuffer& Frame() const {
        if (cachedCount_ != presenter.FrameCount()) {
            cachedCount_ = presenter.FrameCount();
            cached_ = presenter.LastFrame();
        }
        return cached_;
    }
    // Its pixel, colour bytes only.
    uint32_t Pixel(int32_t x, int32_t y) const { return Frame().At(x, y) & 0x00FFFFFFu; }

    platform::VirtualClock clock{1000};
    testsupport::ProgramClockScope clockScope{clock};
    platform::TimerDevice timerDevice{clock};
    DisplayModeScope modes;
    testsupport::FakeDisplay display;
    platform::CapturePresenter presenter;
    std::unique_ptr<TD3d> d3d;
    testsupport::FakeInput input;
    TDInputUnit unit;
    Log log;
    RecordingRoot root{log};
    FakeSound sound{log};
    FakeQueue queue{log};
    FakeMessages messages;
    uint64_t playTime = 0;
    std::unique_ptr<CGameWnd> window;
    std::unique_ptr<JnImage> transitionOld;
    std::unique_ptr<JnImage> transitionNew;

private:
    mutable uint64_t cachedCount_ = ~uint64_t{0};
    mutable platform::PixelBuffer cached_;
};

}  // namespace frametest
