// The SDL presenter and the SDL display under SDL's dummy video driver: frames
// presented from another thread reach the renderer on the main thread, the
// newest wins, the wake-up is coalesced, and SDL video stays on the main
// thread.

#include "platform/sdl_presenter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/display.h"
#include "platform/main_thread.h"
#include "support/fake_display.h"
#include "support/other_thread.h"

namespace {

using platform::DeviceResult;
using platform::PixelBuffer;
using testsupport::OnOtherThread;

// SDL video started on this thread (recorded as the main thread), a hidden
// window of the given size and a presenter on it.
class SdlRig {
public:
    explicit SdlRig(int w = 1280, int h = 720, uint32_t flags = SDL_WINDOW_HIDDEN) {
        ok_ = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
        platform::RecordMainThread();
        if (ok_) {
            window_ = SDL_CreateWindow("device", 0, 0, w, h, flags);
        }
        if (window_) {
            presenter = platform::SdlPresenter::Create(window_);
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
    }
    ~SdlRig() {
        presenter.reset();
        if (window_) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }
    bool Ready() const { return presenter != nullptr; }

    // Wake-ups waiting in the event queue.
    int WakeUps() const {
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, presenter->WakeEventType(),
                              presenter->WakeEventType());
    }

    std::unique_ptr<platform::SdlPresenter> presenter;

private:
    bool ok_ = false;
    SDL_Window* window_ = nullptr;
};

PixelBuffer Solid(int32_t w, int32_t h, uint32_t colour) {
    PixelBuffer frame;
    frame.Allocate(w, h);
    std::fill(frame.pixels.begin(), frame.pixels.end(), colour);
    return frame;
}

TEST(SdlPresenter, FramesFromAWorkerAppearOnlyAfterPresentPendingAndTheNewestWins) {
    SdlRig rig;
    ASSERT_TRUE(rig.Ready()) << SDL_GetError();
    // The worker owns a device presenting into the SDL presenter; the main
    // thread is stalled (it pumps nothing) while the worker presents.
    testsupport::FakeDisplay display;
    platform::Direct3D direct3d(display);
    platform::PresentParams params{};
    params.backBufferWidth = 1280;
    params.backBufferHeight = 720;
    params.windowed = 1;
    params.presentationInterval = platform::PresentInterval::kImmediate;
    std::unique_ptr<platform::Device> device;
    ASSERT_EQ(direct3d.CreateDevice(0, platform::DeviceType::kHardware, rig.presenter.get(), 0x44,
                                    params, nullptr, device),
              DeviceResult::kOk);
    // The fourth byte 0 must not matter: the presenter ignores it.
    const uint32_t colours[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00204060};
    const bool presented = OnOtherThread([&] {
        for (uint32_t colour : colours) {
            device->Clear(colour, 1.0f);
            if (device->Present() != DeviceResult::kOk) {
                return false;
            }
        }
        return true;
    });
    EXPECT_TRUE(presented);       // returned without the main thread's help
    EXPECT_EQ(rig.WakeUps(), 1);  // one wake-up for four frames
    EXPECT_EQ(rig.presenter->DroppedFrames(), 3u);

    ASSERT_TRUE(rig.presenter->PresentPending());
    PixelBuffer shown = rig.presenter->ReadPixels();
    ASSERT_EQ(shown.width, 1280);
    ASSERT_EQ(shown.height, 720);
    EXPECT_EQ(shown.At(0, 0), 0xFF204060u);
    EXPECT_EQ(shown.At(1279, 719), 0xFF204060u);
    EXPECT_FALSE(rig.presenter->PresentPending());  // nothing new

    // After the answer a new frame posts a new wake-up.
    SDL_FlushEvent(rig.presenter->WakeEventType());
    device->Clear(0x00FFFFFF, 1.0f);
    device->Present();
    EXPECT_EQ(rig.WakeUps(), 1);
    ASSERT_TRUE(rig.presenter->PresentPending());
    EXPECT_EQ(rig.presenter->ReadPixels().At(640, 360), 0xFFFFFFFFu);
}

TEST(SdlPresenter, TheLastFrameIsThePendingOneElseTheOneShown) {
    SdlRig rig;
    ASSERT_TRUE(rig.Ready()) << SDL_GetError();
    EXPECT_EQ(rig.presenter->LastFrame().width, 0) << "none before the first";
    rig.presenter->Submit(Solid(64, 32, 0x00112233));
    EXPECT_EQ(rig.presenter->LastFrame().At(5, 5), 0x00112233u) << "pending";
    ASSERT_TRUE(rig.presenter->PresentPending());
    const PixelBuffer shown = rig.presenter->LastFrame();
    ASSERT_EQ(shown.width, 64);
    ASSERT_EQ(shown.height, 32);
    EXPECT_EQ(shown.At(63, 31), 0x00112233u) << "shown";
    rig.presenter->Submit(Solid(64, 32, 0x00445566));
    EXPECT_EQ(rig.presenter->LastFrame().At(0, 0), 0x00445566u) << "the newer pending one";
}

TEST(SdlPresenter, ScalesByNearestSamplingKeepingTheAspect) {
    SdlRig rig(1280, 720);
    ASSERT_TRUE(rig.Ready()) << SDL_GetError();
    EXPECT_FALSE(rig.presenter->Represent());  // nothing shown yet
    // A square frame: left half red, right half blue, one white pixel at
    // (10, 10).
    PixelBuffer frame = Solid(100, 100, 0xFFFF0000);
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 50; x < 100; ++x) {
            frame.Row(y)[x] = 0xFF0000FF;
        }
    }
    frame.Row(10)[10] = 0xFFFFFFFF;
    rig.presenter->Submit(std::move(frame));
    ASSERT_TRUE(rig.presenter->PresentPending());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "presented" : "presented again");
        const PixelBuffer shown = rig.presenter->ReadPixels();
        ASSERT_EQ(shown.width, 1280);
        // 720 x 720 centred: black bars of 280 at the sides.
        EXPECT_EQ(shown.At(279, 360), 0xFF000000u);
        EXPECT_EQ(shown.At(1000, 360), 0xFF000000u);
        EXPECT_EQ(shown.At(280, 0), 0xFFFF0000u);
        EXPECT_EQ(shown.At(630, 719), 0xFFFF0000u);
        EXPECT_EQ(shown.At(650, 0), 0xFF0000FFu);
        EXPECT_EQ(shown.At(999, 719), 0xFF0000FFu);
        // Nearest sampling: the white pixel becomes a hard 7.2-pixel block,
        // with no blend toward its neighbours.
        EXPECT_EQ(shown.At(280 + 75, 75), 0xFFFFFFFFu);
        EXPECT_EQ(shown.At(280 + 70, 70), 0xFFFF0000u);
        EXPECT_EQ(shown.At(280 + 80, 80), 0xFFFF0000u);
        ASSERT_TRUE(rig.presenter->Represent());
    }
}

#ifndef NDEBUG
TEST(SdlPresenterDeathTest, VideoCallsOffTheMainThreadFailTheDebugCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SdlRig rig;
            if (!rig.Ready()) {
                std::exit(2);
            }
            OnOtherThread([&] { return rig.presenter->PresentPending(); });
        },
        "SdlPresenter::PresentPending called off the main thread");
    EXPECT_DEATH(
        {
            SdlRig rig;
            OnOtherThread([] { return platform::SdlDisplay().Modes().empty(); });
        },
        "SdlDisplay::Modes called off the main thread");
}
#endif

TEST(SdlDisplayModes, UnderTheDummyDriver) {
    SdlRig rig;
    ASSERT_TRUE(rig.Ready()) << SDL_GetError();
    platform::Display& display = platform::SdlDisplay();
    const platform::DisplayMode desktop = display.DesktopMode();
    EXPECT_GT(desktop.width, 0);
    EXPECT_GT(desktop.height, 0);
    EXPECT_EQ(desktop.format, platform::PixelFormat::kX8R8G8B8);
    const platform::MonitorSize monitor = display.PrimaryMonitorSize();
    EXPECT_EQ(monitor.width, desktop.width);
    EXPECT_EQ(monitor.height, desktop.height);
    const auto modes = display.Modes();
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes[0].width, desktop.width);
}

TEST(SdlDisplayModes, PixelFormatsOfSdlFormats) {
    struct Case {
        uint32_t sdl;
        platform::PixelFormat format;
    };
    using platform::PixelFormat;
    const Case cases[] = {
        {SDL_PIXELFORMAT_RGB888, PixelFormat::kX8R8G8B8},
        {SDL_PIXELFORMAT_ARGB8888, PixelFormat::kX8R8G8B8},
        {SDL_PIXELFORMAT_RGB24, PixelFormat::kX8R8G8B8},
        {SDL_PIXELFORMAT_BGR24, PixelFormat::kX8R8G8B8},
        {SDL_PIXELFORMAT_RGB565, PixelFormat::kR5G6B5},
        {SDL_PIXELFORMAT_RGB555, PixelFormat::kX1R5G5B5},
        {SDL_PIXELFORMAT_ARGB1555, PixelFormat::kUnknown},
        {SDL_PIXELFORMAT_INDEX8, PixelFormat::kUnknown},
        {SDL_PIXELFORMAT_YV12, PixelFormat::kUnknown},
        {SDL_PIXELFORMAT_UNKNOWN, PixelFormat::kUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::PixelFormatOfSdl(c.sdl), c.format) << SDL_GetPixelFormatName(c.sdl);
    }
}

// Display tests need an X server and SDL's X11 driver (the display step of
// scripts/test runs them under Xvfb); elsewhere they skip.
bool UnderX11() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    return driver && std::string_view(driver) == "x11" && display && *display;
}

TEST(SdlPresenterDisplay, AFramePresentedFromAWorkerShowsInAnX11Window) {
    if (!UnderX11()) {
        GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11 and an X display (xvfb-run)";
    }
    SdlRig rig(640, 360, SDL_WINDOW_SHOWN);
    ASSERT_TRUE(rig.Ready()) << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    const platform::DisplayMode desktop = platform::SdlDisplay().DesktopMode();
    EXPECT_GT(desktop.width, 0);
    EXPECT_EQ(desktop.format, platform::PixelFormat::kX8R8G8B8);

    // A 1280x720 frame of four quadrants, shown at half size.
    const uint32_t quadrant[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00};
    EXPECT_TRUE(OnOtherThread([&] {
        PixelBuffer frame;
        frame.Allocate(1280, 720);
        for (int32_t y = 0; y < 720; ++y) {
            for (int32_t x = 0; x < 1280; ++x) {
                frame.Row(y)[x] = quadrant[(y >= 360) * 2 + (x >= 640)];
            }
        }
        rig.presenter->Submit(std::move(frame));
        return true;
    }));
    ASSERT_TRUE(rig.presenter->PresentPending());
    const PixelBuffer shown = rig.presenter->ReadPixels();
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 360);
    EXPECT_EQ(shown.At(10, 10), 0xFFFF0000u);
    EXPECT_EQ(shown.At(630, 10), 0xFF00FF00u);
    EXPECT_EQ(shown.At(10, 350), 0xFF0000FFu);
    EXPECT_EQ(shown.At(630, 350), 0xFFFFFF00u);
    EXPECT_TRUE(rig.presenter->Represent());
}

}  // namespace
