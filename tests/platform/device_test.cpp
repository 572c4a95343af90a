// The software device: surfaces, the calls it refuses, colour interpolation,
// the frame hand-over to a presenter and the pacing of presents.

#include "platform/device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/capture_presenter.h"
#include "platform/clock.h"
#include "support/fake_display.h"
#include "support/program_clock_scope.h"

namespace {

using platform::ColouredVertex;
using platform::Device;
using platform::DeviceResult;
using platform::PresentInterval;

// Value-initialisation zeroes the fields not set here. Both device creation and Reset take these
// parameters.
platform::PresentParams Params(int32_t w, int32_t h, PresentInterval interval) {
    platform::PresentParams p{};
    p.backBufferWidth = w;
    p.backBufferHeight = h;
    p.backBufferFormat = platform::PixelFormat::kX8R8G8B8;
    p.swapEffect = platform::SwapEffect::kDiscard;
    p.windowed = 1;
    p.enableAutoDepthStencil = 1;
    p.autoDepthStencilFormat = platform::PixelFormat::kD16;
    p.presentationInterval = interval;
    return p;
}

// The device is given a pointer to the presenter, so display and presenter are declared first:
// members are destroyed in reverse order and the device goes before them. The Direct3D object is
// local to the constructor, so the device has to work after it is gone.
struct Rig {
    testsupport::FakeDisplay display;
    platform::CapturePresenter presenter;
    std::unique_ptr<Device> device;

    explicit Rig(int32_t w = 64, int32_t h = 32,
                 PresentInterval interval = PresentInterval::kImmediate, int32_t hz = 60) {
        // Set before Direct3D and the device exist, so the rate is in place whenever they read it.
        display.desktop.refreshHz = hz;
        platform::Direct3D direct3d(display);
        // A fatal assertion cannot be used in a constructor, so a failed creation is recorded
        // without stopping the test.
        EXPECT_EQ(direct3d.CreateDevice(0, platform::DeviceType::kHardware, &presenter, 0x44,
                                        Params(w, h, interval), nullptr, device),
                  DeviceResult::kOk);
    }
};

// A strip of four coloured vertices over (x0, y0)..(x1, y1).
struct Strip {
    // Order is top left, top right, bottom left, bottom right. A strip then forms triangles 0-1-2
    // and 1-2-3, which share the diagonal from top right to bottom left.
    ColouredVertex v[4];
    Strip(float x0, float y0, float x1, float y1, uint32_t c0 = 0xFF0000FF,
          uint32_t c1 = 0xFF0000FF, uint32_t c2 = 0xFF0000FF, uint32_t c3 = 0xFF0000FF)
        : v{{x0, y0, 0, 1, c0}, {x1, y0, 0, 1, c1}, {x0, y1, 0, 1, c2}, {x1, y1, 0, 1, c3}} {}
};

TEST(DeviceSurfaces, LockRulesPitchAndPersistence) {
    struct Case {
        int32_t width;
        int32_t pitchBytes;
    };
    // Pitch is 4 bytes per pixel rounded up to a multiple of 64: width 17 needs 68 bytes and gets
    // 128, while widths 16 and 1280 already fit exactly.
    for (const Case& c : {Case{1, 64}, Case{16, 64}, Case{17, 128}, Case{1280, 5120}}) {
        platform::DeviceSurface surface(c.width, 3, platform::PixelFormat::kA8R8G8B8,
                                        platform::MemoryPool::kDefault);
        EXPECT_EQ(surface.UnlockRect(), DeviceResult::kInvalidCall);
        platform::LockedRect locked;
        ASSERT_EQ(surface.LockRect(locked), DeviceResult::kOk);
        EXPECT_EQ(locked.pitch, c.pitchBytes);
        platform::LockedRect again;
        EXPECT_EQ(surface.LockRect(again), DeviceResult::kInvalidCall);
        // Pitch is in bytes, so the row offset is added before the cast and the column index after
        // it. For width 17 the last pixel of row 2 lies at byte 2 * 128 + 16 * 4 = 320.
        reinterpret_cast<uint32_t*>(locked.bits + 2 * locked.pitch)[c.width - 1] = 0xABCDEF01;
        EXPECT_EQ(surface.UnlockRect(), DeviceResult::kOk);
        ASSERT_EQ(surface.LockRect(again), DeviceResult::kOk);
        EXPECT_EQ(reinterpret_cast<uint32_t*>(again.bits + 2 * again.pitch)[c.width - 1],
                  0xABCDEF01u);
        // Pixels().At takes x and y and must show what was written through the lock, padding
        // skipped.
        EXPECT_EQ(surface.Pixels().At(c.width - 1, 2), 0xABCDEF01u);
    }
}

TEST(DeviceDraw, RefusedCalls) {
    Rig rig;
    Device& device = *rig.device;
    const Strip good(0, 0, 10, 10);
    // An upright rectangle of 10 by 12, used below to show that unequal sides are accepted.
    const Strip rotated(0, 0, 10, 12);
    Strip skewed = good;
    // Moving only the bottom right corner makes the right edge slant, so the four points no longer
    // form a rectangle.
    skewed.v[3].x = 11;
    Strip nan = good;
    // NaN makes every ordered comparison false, so a check that rejects only values below or above
    // a bound would let it through.
    nan.v[2].y = std::numeric_limits<float>::quiet_NaN();
    // The format is set before the scene so that the first refusal below can be put down to the
    // missing BeginScene.
    ASSERT_EQ(device.SetFVF(platform::kFvfXyzRhw | platform::kFvfDiffuse), DeviceResult::kOk);

    EXPECT_EQ(device.DrawPrimitiveUP(platform::PrimitiveType::kTriangleStrip, 2, good.v,
                                     sizeof(ColouredVertex)),
              DeviceResult::kInvalidCall);  // outside a scene
    ASSERT_EQ(device.BeginScene(), DeviceResult::kOk);
    EXPECT_EQ(device.BeginScene(), DeviceResult::kInvalidCall);
    EXPECT_EQ(device.Present(), DeviceResult::kInvalidCall);  // inside a scene
    struct Case {
        const char* name;
        platform::PrimitiveType type;
        uint32_t count;
        const Strip* strip;
        uint32_t stride;
    };
    // Each row departs from an acceptable draw in one respect. A vertex is four floats and a
    // 32-bit colour, 20 bytes; a stride of 16 would leave out the colour.
    const Case cases[] = {
        {"a triangle list", platform::PrimitiveType::kTriangleList, 2, &good, 20},
        {"one triangle", platform::PrimitiveType::kTriangleStrip, 1, &good, 20},
        {"a stride shorter than the vertex", platform::PrimitiveType::kTriangleStrip, 2, &good, 16},
        {"not a rectangle", platform::PrimitiveType::kTriangleStrip, 2, &skewed, 20},
        {"not a number", platform::PrimitiveType::kTriangleStrip, 2, &nan, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device.DrawPrimitiveUP(c.type, c.count, c.strip->v, c.stride),
                  DeviceResult::kInvalidCall)
            << c.name;
    }
    // Succeeds in the same scene, so the refused calls before it have not spoiled the device's
    // state.
    EXPECT_EQ(device.DrawPrimitiveUP(platform::PrimitiveType::kTriangleStrip, 2, rotated.v, 20),
              DeviceResult::kOk);
    EXPECT_EQ(device.SetFVF(platform::kFvfDiffuse), DeviceResult::kInvalidCall);
    EXPECT_EQ(device.SetTexture(1, nullptr), DeviceResult::kInvalidCall);
    std::shared_ptr<platform::DeviceSurface> other;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(8, 8, platform::PixelFormat::kA8R8G8B8,
                                                 platform::MemoryPool::kDefault, other),
              DeviceResult::kOk);
    // An ordinary offscreen surface is refused as render target, while setting the back buffer
    // again is allowed.
    EXPECT_EQ(device.SetRenderTarget(0, other), DeviceResult::kInvalidCall);
    EXPECT_EQ(device.SetRenderTarget(0, device.GetBackBuffer(0)), DeviceResult::kOk);
    std::shared_ptr<platform::DeviceTexture> texture;
    // The third argument asks for two mipmap levels. The refusal must also leave the output
    // pointer null.
    EXPECT_EQ(device.CreateTexture(8, 8, 2, 0, platform::PixelFormat::kA8R8G8B8,
                                   platform::MemoryPool::kDefault, texture),
              DeviceResult::kInvalidCall);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(device.EndScene(), DeviceResult::kOk);
    EXPECT_EQ(device.EndScene(), DeviceResult::kInvalidCall);
}

TEST(DeviceDraw, CornerColoursAreInterpolatedOverTheStripsTwoTriangles) {
    Rig rig;
    Device& device = *rig.device;
    ASSERT_EQ(device.BeginScene(), DeviceResult::kOk);
    // A background that matches no corner colour lets the probes at x = 10 and y = 10 prove those
    // pixels were not drawn.
    device.Clear(0xFF112233, 1.0f);
    device.SetFVF(platform::kFvfXyzRhw | platform::kFvfDiffuse);
    // Top left black, top right red, bottom left green, bottom right blue.
    const Strip strip(0, 0, 10, 10, 0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF);
    ASSERT_EQ(device.DrawPrimitiveUP(platform::PrimitiveType::kTriangleStrip, 2, strip.v, 20),
              DeviceResult::kOk);
    const platform::PixelBuffer& target = device.GetBackBuffer(0)->Pixels();
    struct Probe {
        int32_t x, y;
        uint32_t colour;
    };
    // With s = x / 10 and t = y / 10, the upper triangle mixes from the top left corner: at (8, 0)
    // red is 0.8 * 255 = 204, or CC. Below the diagonal the weights are 1 - t for red, 1 - s for
    // green and s + t - 1 for blue. At (8, 8) that gives 0.2, 0.2 and 0.6, so 33, 33 and 99.
    const Probe probes[] = {
        {0, 0, 0xFF000000},   // a corner keeps its colour
        {5, 0, 0xFF800000},   // half way to red (127.5 rounds up)
        {8, 0, 0xFFCC0000},   // s = 0.8 on the top edge
        {0, 5, 0xFF008000},   // half way to green
        {8, 8, 0xFF333399},   // lower triangle: blue, a fifth of the way to red and green
        {10, 0, 0xFF112233},  // right edge not covered
        {0, 10, 0xFF112233},  // bottom edge not covered
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(target.At(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
    device.EndScene();
}

TEST(DevicePresent, HandsTheFrameOverAndRecyclesBuffers) {
    Rig rig(64, 32);
    Device& device = *rig.device;
    // Every frame has its own colour, so a recycled buffer presented with old contents would show
    // up.
    for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
        device.Clear(colour, 1.0f);
        ASSERT_EQ(device.Present(), DeviceResult::kOk);
        const platform::PixelBuffer frame = rig.presenter.LastFrame();
        ASSERT_EQ(frame.width, 64);
        ASSERT_EQ(frame.height, 32);
        EXPECT_EQ(frame.At(0, 0), colour);
        EXPECT_EQ(frame.At(63, 31), colour);
        // The back buffer keeps its size for the next frame.
        EXPECT_EQ(device.GetBackBuffer(0)->Width(), 64);
        EXPECT_EQ(device.GetBackBuffer(0)->Pixels().pixels.size(), 64u * 32u);
    }
    EXPECT_EQ(rig.presenter.FrameCount(), 3u);
    EXPECT_EQ(device.PresentCount(), 3u);

    // A reset to another size presents frames of that size.
    ASSERT_EQ(device.Reset(Params(20, 10, PresentInterval::kImmediate)), DeviceResult::kOk);
    // The far corner (19, 9) is checked afterwards, since it exists only if the whole 20 by 10
    // frame was cleared and handed over.
    device.Clear(0xFF808080, 1.0f);
    device.Present();
    EXPECT_EQ(rig.presenter.LastFrame().width, 20);
    EXPECT_EQ(rig.presenter.LastFrame().At(19, 9), 0xFF808080u);
}

TEST(DevicePresent, VerticalSyncPacesToTheRefreshDeadlines) {
    struct Case {
        const char* name;
        int32_t displayHz;
        PresentInterval interval;
        int presents;
        uint64_t lateMs;  // the caller's own time per frame
        uint64_t elapsed;
    };
    // A 60 Hz refresh lasts 16.67 ms, which whole milliseconds cannot hold. Sixty waits of 16 ms
    // would total 960 and of 17 ms 1020, both outside the tolerance of one period, so rounding
    // must not build up. In the 20 ms row each frame misses one deadline and waits for the second
    // at 33.3 ms, and thirty of those take a second.
    const Case cases[] = {
        {"60 Hz: sixty presents take a second", 60, PresentInterval::kOne, 60, 0, 1000},
        {"a display without a rate counts as 60 Hz", 0, PresentInterval::kOne, 60, 0, 1000},
        {"75 Hz", 75, PresentInterval::kOne, 75, 0, 1000},
        {"a frame's work inside the refresh adds nothing", 60, PresentInterval::kOne, 60, 10, 1000},
        {"a frame longer than a refresh waits for the next deadline", 60, PresentInterval::kOne, 30,
         20, 1000},
        {"sync off", 60, PresentInterval::kImmediate, 60, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::VirtualClock clock(5000);
        // Installed before the rig is built and removed after it is destroyed, so the device sees
        // the virtual clock throughout and pacing costs no real time.
        testsupport::ProgramClockScope scope(clock);
        Rig rig(16, 16, c.interval, c.displayHz);
        const uint64_t start = clock.NowMs();
        for (int i = 0; i < c.presents; ++i) {
            // Stands for the caller's work; Present then has to wait only for what is left until
            // the deadline.
            clock.Advance(c.lateMs);
            ASSERT_EQ(rig.device->Present(), DeviceResult::kOk);
        }
        const uint64_t elapsed = clock.NowMs() - start;
        const uint64_t period = 1000 / (c.displayHz ? c.displayHz : 60);
        EXPECT_LE(elapsed, c.elapsed + period);
        // The period is added on the left because c.elapsed - period would wrap around in unsigned
        // arithmetic when c.elapsed is 0.
        EXPECT_GE(elapsed + period, c.elapsed);
        if (c.elapsed == 0) {
            // Without sync the one-period tolerance is too loose: no time at all may pass.
            EXPECT_EQ(elapsed, 0u);
        }
        EXPECT_EQ(rig.presenter.FrameCount(), static_cast<uint64_t>(c.presents));
    }
}

}  // namespace
