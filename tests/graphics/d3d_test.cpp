// TD3d: presentation parameters, creation attempts, resets, the supported
// display modes, the vertex arrays, and the device images with their locks,
// sizes, loading and tracking.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d_rig.h"
#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "graphics/image.h"
#include "picture_files.h"
#include "platform/debug_output.h"

namespace {

using d3dtest::D3dRig;
using platform::DeviceResult;
using platform::PixelFormat;

// Calls the static MakePresentParams directly, so no device is reset with these values. In a
// window the back buffer takes the desktop's format and the colour depth is ignored. In full
// screen the desktop's format is ignored instead: depth 32 gives X8R8G8B8 and the lower depths
// tried, 16 and 24, give R5G6B5. The depth buffer follows depth24 alone, and the interval follows
// vsync alone.
TEST(D3dParams, FollowTheFieldsAndTheDesktopMode) {
    struct Case {
        const char* name;
        int32_t windowed;
        uint8_t colourDepth;
        int32_t depth24;
        uint8_t vsync;
        // An input, the format of the desktop mode passed in; the members after it are the
        // expected results.
        PixelFormat desktop;
        PixelFormat backBuffer;
        PixelFormat depth;
        platform::PresentInterval interval;
    };
    using platform::PresentInterval;
    const Case cases[] = {
        {"windowed takes the desktop format", 1, 16, 0, 1, PixelFormat::kX8R8G8B8,
         PixelFormat::kX8R8G8B8, PixelFormat::kD16, PresentInterval::kOne},
        {"windowed on a 16-bit desktop", 1, 32, 0, 1, PixelFormat::kR5G6B5, PixelFormat::kR5G6B5,
         PixelFormat::kD16, PresentInterval::kOne},
        {"full screen at depth 16", 0, 16, 0, 1, PixelFormat::kX8R8G8B8, PixelFormat::kR5G6B5,
         PixelFormat::kD16, PresentInterval::kOne},
        {"full screen at depth 24 (below 32)", 0, 24, 1, 0, PixelFormat::kX8R8G8B8,
         PixelFormat::kR5G6B5, PixelFormat::kD24X8, PresentInterval::kImmediate},
        {"full screen at depth 32", 0, 32, 0, 0, PixelFormat::kR5G6B5, PixelFormat::kX8R8G8B8,
         PixelFormat::kD16, PresentInterval::kImmediate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3dRig rig;
        TD3d& d3d = *rig.d3d;
        d3d.SetWindowed(c.windowed);
        d3d.SetColourDepth(c.colourDepth);
        d3d.SetDepth24(c.depth24);
        d3d.SetVSync(c.vsync);
        d3d.SetBackBufferSize(1024, 768);
        // Value-initialised, so a member not assigned below is expected to keep its initial value
        // in the result.
        platform::PresentParams expected{};
        expected.backBufferWidth = 1024;
        expected.backBufferHeight = 768;
        expected.backBufferFormat = c.backBuffer;
        expected.swapEffect = platform::SwapEffect::kDiscard;
        expected.windowed = c.windowed;
        expected.enableAutoDepthStencil = 1;
        expected.autoDepthStencilFormat = c.depth;
        expected.presentationInterval = c.interval;
        // The desktop's size differs from the 1024 x 768 set above, so a result that took its size
        // from the desktop would fail.
        const platform::DisplayMode desktop{1920, 1080, 60, c.desktop};
        EXPECT_EQ(TD3d::MakePresentParams(d3d, desktop), expected);
    }
}

TEST(D3dCreate, DefaultsAndTheDeviceTheyGive) {
    D3dRig rig;
    // A second object is made because the rig's constructor has already turned vertical sync off
    // and reset its own. This one shows the untouched defaults, and that construction alone,
    // without Reset, gives a working device.
    TD3d d3d(&rig.presenter, rig.display);
    EXPECT_EQ(d3d.GetDisplayWidth(), 1280);
    EXPECT_EQ(d3d.GetDisplayHeight(), 720);
    EXPECT_EQ(d3d.GetBackBufferWidth(), 1280);
    EXPECT_EQ(d3d.GetBackBufferHeight(), 720);
    EXPECT_EQ(d3d.GetWindowed(), 1);
    EXPECT_EQ(d3d.GetDepth24(), 0);
    EXPECT_EQ(d3d.GetColourDepth(), 32);
    EXPECT_EQ(d3d.GetVSync(), 1);
    EXPECT_EQ(d3d.GetAdapter(), 0);
    EXPECT_EQ(d3d.GetAdapterMode(), rig.display.desktop);
    ASSERT_NE(d3d.GetDevice(), nullptr);
    // The device must have been made from the very parameters the object reports.
    EXPECT_EQ(d3d.GetDevice()->Params(), d3d.GetPresentParams());
    EXPECT_EQ(d3d.GetDevice()->FullScreenMode().size, 0u);  // windowed: no mode passed
    ASSERT_NE(d3d.GetBackBuffer(), nullptr);
    EXPECT_EQ(d3d.GetBackBuffer()->Width(), 1280);
    EXPECT_EQ(d3d.GetBackBuffer()->Height(), 720);
    EXPECT_NE(d3d.GetDepthStencil(), nullptr);
}

// The hook records each device creation and fails the first `failing` of them. The recorded list
// therefore shows both the order of the attempts and that they stop at the first success.
TEST(D3dCreate, ThreeAttemptsInOrderUntilOneSucceeds) {
    struct Attempt {
        platform::DeviceType type;
        uint32_t flags;
        // Needed to compare the recorded vector with the expected one.
        bool operator==(const Attempt&) const = default;
    };
    const Attempt all[] = {{platform::DeviceType::kHardware, 0x44},
                           {platform::DeviceType::kHardware, 0x24},
                           {platform::DeviceType::kReference, 0x24}};
    struct Case {
        int failing;  // the first n attempts fail
        bool refuseDirect3D;
    };
    // Covers success at each of the three attempts, failure of them all, and a Direct3D that is
    // refused before any attempt is made.
    for (const Case& c :
         {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, false}, Case{0, true}}) {
        SCOPED_TRACE(testing::Message()
                     << c.failing << " failing, Direct3D refused " << c.refuseDirect3D);
        std::vector<Attempt> tried;
        platform::Direct3DHooks hooks;
        hooks.refuseDirect3D = c.refuseDirect3D;
        hooks.createDevice = [&](platform::DeviceType type, uint32_t flags) {
            tried.push_back({type, flags});
            // The current attempt is already in the list when it is counted. With failing = 1, the
            // first call sees 1 <= 1 and fails, and the second sees 2 <= 1 and succeeds.
            return static_cast<int>(tried.size()) <= c.failing ? DeviceResult::kNotAvailable
                                                               : DeviceResult::kOk;
        };
        // Must be in place before the TD3d below is constructed, since its constructor creates the
        // device.
        platform::ScopedDirect3DHooks scoped(hooks);
        testsupport::FakeDisplay display;
        TD3d d3d(nullptr, display);
        // One attempt more than fail, but no more than three: 0 failing makes 1, 2 failing make 3,
        // and 3 failing also make 3. A refused Direct3D never reaches the hook.
        const int made = c.refuseDirect3D ? 0 : std::min(c.failing + 1, 3);
        EXPECT_EQ(tried, std::vector<Attempt>(all, all + made));
        // Without a device the object can still be used: each call reports failure through its
        // result. Direct3D itself is also null when only the device creations failed.
        if (c.refuseDirect3D || c.failing == 3) {
            EXPECT_EQ(d3d.GetDirect3D(), nullptr);
            EXPECT_EQ(d3d.GetDevice(), nullptr);
            EXPECT_EQ(d3d.GetBackBuffer(), nullptr);
            EXPECT_FALSE(d3d.Reset());
            EXPECT_EQ(d3d.CreateSurface(4, 4), nullptr);
            EXPECT_FALSE(d3d.FillRect(0, 0, 4, 4, 0, 0, 0, 0));
            // An image may be constructed on an owner without a device; only its Create fails.
            JnD3dTexture texture(&d3d);
            EXPECT_FALSE(texture.Create());
            std::vector<SupportedDisplayMode> list;
            EnumSupportedDisplayModes(d3d, list);
            EXPECT_TRUE(list.empty());
        } else {
            ASSERT_NE(d3d.GetDevice(), nullptr);
            // `failing` is also the index of the attempt that succeeded, as the ones before it
            // failed.
            EXPECT_EQ(d3d.GetDevice()->Type(), all[c.failing].type);
            EXPECT_EQ(d3d.GetDevice()->Behaviour(), all[c.failing].flags);
            EXPECT_NE(d3d.GetBackBuffer(), nullptr);
        }
    }
}

// Each result is tried on a fresh rig. The test fixes three things: which results count as
// success, the debug text each one gives, and that the back buffer and depth stencil are dropped
// on failure and taken again by the next reset that succeeds.
TEST(D3dReset, ResultsTextsAndReferences) {
    struct Case {
        DeviceResult result;
        bool ok;
        const char* text;
    };
    // The driver error and both out-of-memory results share one text; the others name their own
    // error. Success writes nothing.
    const Case cases[] = {
        {DeviceResult::kOk, true, ""},
        {DeviceResult::kDriverInternalError, false, "TD3d::Reset - D3DERR_DRIVERINTERNALERROR"},
        {DeviceResult::kOutOfMemory, false, "TD3d::Reset - D3DERR_DRIVERINTERNALERROR"},
        {DeviceResult::kOutOfVideoMemory, false, "TD3d::Reset - D3DERR_DRIVERINTERNALERROR"},
        {DeviceResult::kDeviceLost, false, "TD3d::Reset - D3DERR_DEVICELOST"},
        {DeviceResult::kInvalidCall, false, "TD3d::Reset - D3DERR_INVALIDCALL"},
        // Failures without a text of their own are failures too.
        {DeviceResult::kNotAvailable, false, "TD3d::Reset - D3DERR_NOTAVAILABLE"},
        {DeviceResult::kDeviceHung, false, "TD3d::Reset - D3DERR_DEVICEHUNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        D3dRig rig;
        TD3d& d3d = *rig.d3d;
        // Set before the failing reset and not repeated, so the sizes checked at the end show that
        // a failure keeps the requested size.
        d3d.SetBackBufferSize(1920, 1080);
        // Holds a single result, so it is used up by the first Reset below and a second one
        // succeeds.
        rig.Device().Faults().resetResults = {c.result};
        // Starts after the rig is built, so the text captured comes from this Reset and not from
        // the rig's own.
        platform::DebugCapture capture;
        EXPECT_EQ(d3d.Reset(), c.ok);
        EXPECT_EQ(capture.Text(), c.text);
        if (!c.ok) {
            EXPECT_EQ(d3d.GetBackBuffer(), nullptr);
            EXPECT_EQ(d3d.GetDepthStencil(), nullptr);
            // A later reset that succeeds takes them again.
            rig.display.desktop.refreshHz = 75;
            // The desktop's refresh rate was changed just before, so this also shows that Reset
            // reads the desktop mode afresh instead of keeping the one from construction.
            EXPECT_TRUE(d3d.Reset());
            EXPECT_EQ(d3d.GetAdapterMode().refreshHz, 75);
        }
        ASSERT_NE(d3d.GetBackBuffer(), nullptr);
        EXPECT_NE(d3d.GetDepthStencil(), nullptr);
        EXPECT_EQ(d3d.GetBackBuffer()->Width(), 1920);
        EXPECT_EQ(d3d.GetBackBuffer()->Height(), 1080);
        // The object must hold the device's current render target, not a surface left from before
        // the reset.
        EXPECT_EQ(d3d.GetBackBuffer(), rig.Device().GetRenderTarget(0));
    }
}

// A mode is listed by its index in ResolutionTable. It is added only if it is a 32-bit X8R8G8B8
// mode, its size is in the table and its index is not in the list yet. Refresh rates play no part,
// so 1280x720 at 60 and at 75 Hz gives index 6 once.
TEST(D3dModes, SupportedModesOncePerIndexInEnumerationOrder) {
    using platform::DisplayMode;
    struct Case {
        const char* name;
        std::vector<DisplayMode> modes;
        std::vector<int32_t> before;  // indexes already listed
        std::vector<int32_t> indexes;
    };
    const PixelFormat x8 = PixelFormat::kX8R8G8B8;
    const PixelFormat r16 = PixelFormat::kR5G6B5;
    const Case cases[] = {
        {"1280x720 at two refresh rates", {{1280, 720, 60, x8}, {1280, 720, 75, x8}}, {}, {6}},
        {"a typical list with 16-bit modes and sizes outside the table",
         testsupport::FakeDisplay::TypicalModes(),
         {},
         {1, 2, 4, 6, 10, 11}},
        {"the adapter's order, not the table's",
         {{1920, 1080, 60, x8}, {800, 600, 60, x8}, {1280, 720, 60, x8}},
         {},
         {11, 2, 6}},
        {"16-bit modes do not count", {{1280, 720, 60, r16}, {640, 480, 60, r16}}, {}, {}},
        {"indexes already listed are kept and not repeated",
         {{1280, 720, 60, x8}, {320, 240, 60, x8}},
         {6},
         {6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3dRig rig;
        // Changed after the rig has been built, so the modes must be read during the enumeration.
        rig.display.modes = c.modes;
        std::vector<SupportedDisplayMode> list;
        for (int32_t index : c.before) {
            // Entries already present look like those the enumeration adds, with 4 bytes per pixel
            // and pixel format 6, so the checks below hold for the whole list.
            list.push_back({4, 6, index});
        }
        // Appends to the list without clearing it. In the last case the list starts as {6};
        // 1280x720 is 6 again and is skipped, then 320x240 adds 0, which gives {6, 0}.
        EnumSupportedDisplayModes(*rig.d3d, list);
        std::vector<int32_t> indexes;
        for (const SupportedDisplayMode& mode : list) {
            EXPECT_EQ(mode.bytesPerPixel, 4);
            EXPECT_EQ(mode.pixelFormat, 6);
            indexes.push_back(mode.resolutionIndex);
        }
        EXPECT_EQ(indexes, c.indexes);
    }
    // Ties the game's index to the 1280 x 720 that the other tests use as the default size.
    EXPECT_EQ(ResolutionTable[kGameResolutionIndex].width, 1280);
    EXPECT_EQ(ResolutionTable[kGameResolutionIndex].height, 720);
}

// The two draws treat their far edge differently. The textured quad ends half a pixel before x +
// w, at 0 + 1280 - 0.5 = 1279.5, while the plain rectangle ends on its last pixel, at 1176 + 104 -
// 1 = 1279. Both list their corners as top left, top right, bottom left, bottom right.
TEST(D3dVertices, ScreenQuadSpansTheTextureAndRectangleCornersAreInclusive) {
    D3dRig rig;
    auto screen = rig.Texture(1280, 720, d3dtest::ScreenPixel);
    // Blending is off because ScreenPixel leaves the fourth byte 0, and blending by source alpha
    // would give such pixels no weight.
    rig.BeginFrame(false);
    rig.DrawWhole(*screen, 0, 0);
    const auto& q = rig.d3d->GetQuadVertices();
    const float xs[4] = {0, 1279.5f, 0, 1279.5f};
    const float ys[4] = {0, 0, 719.5f, 719.5f};
    const float us[4] = {0, 1, 0, 1};
    const float vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q[i].x, xs[i]);
        EXPECT_EQ(q[i].y, ys[i]);
        EXPECT_EQ(q[i].z, 0.0f);
        EXPECT_EQ(q[i].rhw, 1.0f);
        EXPECT_EQ(q[i].diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(q[i].u, us[i]);
        EXPECT_EQ(q[i].v, vs[i]);
    }
    EXPECT_EQ(rig.Device().GetFVF(), 0x144u);
    EXPECT_EQ(rig.Device().GetTexture(0), screen->GetTexture());

    // The four colours 1 to 4 differ so that the loop below can tell which corner each one went
    // to.
    rig.d3d->FillRect(1176, 0, 104, 26, 1, 2, 3, 4);
    const auto& r = rig.d3d->GetRectVertices();
    const float rx[4] = {1176, 1279, 1176, 1279};
    const float ry[4] = {0, 0, 25, 25};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].x, rx[i]);
        EXPECT_EQ(r[i].y, ry[i]);
        EXPECT_EQ(r[i].diffuse, static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(rig.Device().GetFVF(), 0x44u);
    // The rectangle leaves stage 0 without a texture and another vertex format set, so a textured
    // draw after it has to set both again.
    EXPECT_EQ(rig.Device().GetTexture(0), nullptr);
    // The quad's pixels are the texture's, 1:1.
    const platform::PixelBuffer frame = rig.EndFrame();
    // Both points lie outside the rectangle, which covers columns 1176..1279 and rows 0..25 of the
    // same frame.
    EXPECT_EQ(frame.At(1279, 719), d3dtest::ScreenPixel(1279, 719));
    EXPECT_EQ(frame.At(640, 0), d3dtest::ScreenPixel(640, 0));
}

TEST(D3dImages, NewSurfacesAndTexturesAreOpaqueBlackInEveryRow) {
    D3dRig rig;
    TD3d& d3d = *rig.d3d;
    struct Case {
        const char* name;
        std::shared_ptr<platform::DeviceSurface> surface;
        platform::MemoryPool pool;
    };
    // 104 pixels make rows of 112 words, so a fill that ignores the pitch
    // would leave the ends of the later rows unfilled.
    auto texture = d3d.CreateDynamicTexture(104, 26);
    // Checked here because the table below already calls GetSurfaceLevel on it.
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Usage(), platform::kUsageDynamic);
    const Case cases[] = {
        {"surface", d3d.CreateSurface(104, 26), platform::MemoryPool::kDefault},
        {"system surface", d3d.CreateSystemSurface(104, 26), platform::MemoryPool::kSystemMem},
        {"dynamic texture", texture->GetSurfaceLevel(0), platform::MemoryPool::kDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.surface, nullptr);
        EXPECT_EQ(c.surface->Format(), PixelFormat::kA8R8G8B8);
        EXPECT_EQ(c.surface->Pool(), c.pool);
        EXPECT_FALSE(c.surface->IsLocked());
        // Reads the surface's memory without a lock, so the check does not disturb the lock state
        // tested above.
        const platform::PixelBuffer& pixels = c.surface->Pixels();
        ASSERT_EQ(pixels.pitch, 112);
        int64_t black = 0;
        int64_t padding = 0;
        // Walks the full pitch. The conditional picks the counter: columns 0..103 must be opaque
        // black and count as `black`, columns 104..111 must still be 0 and count as `padding`.
        for (int32_t y = 0; y < 26; ++y) {
            for (int32_t x = 0; x < pixels.pitch; ++x) {
                (x < 104 ? black : padding) += pixels.At(x, y) == (x < 104 ? 0xFF000000u : 0u);
            }
        }
        EXPECT_EQ(black, 104 * 26);
        EXPECT_EQ(padding, 8 * 26);  // nothing written past the row's end
    }
    // The two failures are used up by the next two calls, so the third is refused for its zero
    // width.
    rig.Device().Faults().failedCreations = 2;
    EXPECT_EQ(d3d.CreateSurface(4, 4), nullptr);
    EXPECT_EQ(d3d.CreateDynamicTexture(4, 4), nullptr);
    EXPECT_EQ(d3d.CreateSurface(0, 4), nullptr);
}

// Takes a texture and a surface through one life: uncreated, locked twice, resized, failed,
// created again and released. The steps build on each other, as each relies on the size and lock
// count the previous one left. Both classes must behave alike, so the steps go through the shared
// base class.
TEST(D3dImages, NestedLocksMapTheSurfaceOnceAndKeepThePixels) {
    D3dRig rig;
    for (bool texture : {true, false}) {
        SCOPED_TRACE(texture ? "texture" : "surface");
        std::unique_ptr<JnD3dImageBase> image;
        if (texture) {
            image = std::make_unique<JnD3dTexture>(rig.d3d.get());
        } else {
            image = std::make_unique<JnD3dSurface>(rig.d3d.get());
        }
        EXPECT_EQ(image->GetWidth(), 1);
        EXPECT_EQ(image->GetBytesPerPixel(), 4);
        EXPECT_EQ(image->GetFormat(), kFormatA8R8G8B8);
        EXPECT_FALSE(image->Lock());  // not created
        EXPECT_FALSE(image->Unlock());
        ASSERT_TRUE(image->SetSize(40, 8));
        ASSERT_TRUE(image->Create());
        EXPECT_FALSE(image->Create());
        // The bits are there only while the image is locked.
        EXPECT_EQ(image->GetBits(), nullptr);

        ASSERT_TRUE(image->Lock());
        EXPECT_TRUE(image->GetSurface()->IsLocked());
        // The pitch is in bytes and belongs to the device's row of 48 pixels, not to the width of
        // 40.
        EXPECT_EQ(image->GetPitch(), 48 * 4);
        // The last pixel of the last row: a wrong pitch would put it elsewhere, and the value is
        // looked up again after a full unlock and a new lock.
        reinterpret_cast<uint32_t*>(image->RowAt(7))[39] = 0x12345678;
        // The second lock only raises the count. The device surface stays mapped until the
        // matching number of unlocks.
        ASSERT_TRUE(image->Lock());
        EXPECT_TRUE(image->Unlock());
        EXPECT_TRUE(image->IsLocked());  // two locks, one unlock
        EXPECT_TRUE(image->GetSurface()->IsLocked());
        EXPECT_FALSE(image->SetSize(8, 8));  // refused while locked
        EXPECT_TRUE(image->Unlock());
        EXPECT_FALSE(image->IsLocked());
        EXPECT_FALSE(image->GetSurface()->IsLocked());  // the second unlock unlocks it
        EXPECT_FALSE(image->Unlock());

        ASSERT_TRUE(image->Lock());
        EXPECT_EQ(reinterpret_cast<uint32_t*>(image->RowAt(7))[39], 0x12345678u);
        // A failing device lock leaves the count alone.
        image->Unlock();
        platform::LockedRect held;
        // Locks the device surface behind the image's back, so the device refuses the image's own
        // lock. The surface must be unlocked again before the resize below.
        ASSERT_EQ(image->GetSurface()->LockRect(held), DeviceResult::kOk);
        EXPECT_FALSE(image->Lock());
        EXPECT_EQ(image->GetLockCount(), 0);
        image->GetSurface()->UnlockRect();

        // A resize makes new device objects, opaque black.
        auto before = image->GetSurface();
        ASSERT_TRUE(image->SetSize(64, 32));
        EXPECT_NE(image->GetSurface(), before);
        EXPECT_EQ(image->GetSurface()->Width(), 64);
        EXPECT_EQ(image->GetSurface()->Pixels().At(63, 31), 0xFF000000u);
        image->SetSizeFixed(true);
        EXPECT_FALSE(image->SetSize(16, 16));
        // The flag has to be cleared first, or the next call would be refused for the fixed size
        // and not for the zero width.
        image->SetSizeFixed(false);
        EXPECT_FALSE(image->SetSize(0, 16));
        // A resize whose device objects cannot be made leaves it uncreated.
        rig.Device().Faults().failedCreations = 1;
        EXPECT_FALSE(image->SetSize(16, 16));
        EXPECT_FALSE(image->IsCreated());
        EXPECT_EQ(image->GetSurface(), nullptr);
        // The failed resize has already stored the new size, so a plain Create is enough to get a
        // surface 16 wide.
        ASSERT_TRUE(image->Create());
        EXPECT_EQ(image->GetSurface()->Width(), 16);

        ASSERT_TRUE(image->Lock());
        ASSERT_TRUE(image->Lock());
        EXPECT_TRUE(image->Release());  // unlocks fully
        EXPECT_FALSE(image->IsLocked());
        EXPECT_EQ(image->GetSurface(), nullptr);
        // There is nothing left to release, and the second call says so.
        EXPECT_FALSE(image->Release());
    }
}

// Loads a PNG whose blocks differ in alpha into a texture of the same size, then compares the
// centre pixel of each of the 8 blocks. The whole 32-bit word is compared, so a lost or forced
// alpha fails even where the colour is right.
TEST(D3dImages, CursorPngKeepsItsAlphaInTheFourthByte) {
    D3dRig rig;
    const tools::BlockPicture picture =
        tools::MakeBlockPicture(256, 32, 8, 1, 7, /*varyAlpha=*/true);
    auto stream = tools::StreamOf(tools::MakePng(picture, tools::PngKind::kRgba));
    JnD3dTexture cursor(rig.d3d.get());
    ASSERT_TRUE(cursor.SetSize(256, 32));
    ASSERT_TRUE(cursor.Create());
    ASSERT_TRUE(cursor.LoadPng(*stream));
    // LoadPng must give back whatever lock it took to write the pixels.
    EXPECT_EQ(cursor.GetLockCount(), 0);
    ASSERT_TRUE(cursor.Lock());
    for (int32_t block = 0; block < 8; ++block) {
        SCOPED_TRACE(block);
        const int32_t x = picture.CenterX(block);
        const int32_t y = picture.CenterY(block);
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(cursor.RowAt(y))[x], picture.colors[block]);
    }
    cursor.Unlock();
}

// Copies a 1280 x 720 part, starting at row 40, of a taller 32-bit surface into a 3-byte image.
// Each source pixel holds its own position, so a wrong offset or pitch shows up as the position of
// another pixel.
TEST(D3dImages, CopyFromSurfaceReadsADeviceSurface) {
    D3dRig rig;
    JnD3dSurface surface(rig.d3d.get());
    ASSERT_TRUE(surface.SetSize(1280, 800));
    ASSERT_TRUE(surface.Create());
    ASSERT_TRUE(surface.Lock());
    for (int32_t y = 0; y < 800; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface.RowAt(y));
        for (int32_t x = 0; x < 1280; ++x) {
            // x stays below 2048 and so fits the low 11 bits. The largest y gives 799 << 11 =
            // 1636352, which fits in 24 bits, so the position survives the loss of the fourth
            // byte.
            row[x] = 0xFF000000u | static_cast<uint32_t>(y << 11 | x);
        }
    }
    surface.Unlock();
    JnImage image;
    image.SetFormat(kFormatR8G8B8);
    ASSERT_TRUE(image.SetSize(1280, 720));
    ASSERT_TRUE(image.Create());
    ASSERT_TRUE(image.CopyFromSurface(&surface, 0, 40, 1280, 720));
    // The copy was made from an unlocked surface, so it has to lock and unlock the source itself.
    EXPECT_EQ(surface.GetLockCount(), 0);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1279, 719}, std::pair{300, 500}}) {
        // Row y of the copy is row y + 40 of the surface: (300, 500) must read 540 << 11 | 300 =
        // 1106220. The fourth byte reads as 0, since the image does not store one.
        EXPECT_EQ(image.GetPixel(x, y), static_cast<uint32_t>((y + 40) << 11 | x)) << x << "," << y;
    }
}

// The tracker creates and releases the device object and its images. The images are released
// before the TD3d that they point to as their owner.
TEST(D3dImages, TrackerMadeObjectsLeaveNothingBehind) {
    JnObjTracker tracker;
    testsupport::FakeDisplay display;
    platform::CapturePresenter presenter;
    TD3d* d3d = tracker.CreateD3d(&presenter, display);
    ASSERT_NE(d3d, nullptr);
    JnD3dSurface* surface = tracker.CreateD3dSurface(d3d);
    JnD3dTexture* texture = tracker.CreateTexture(d3d);
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(surface->GetOwner(), d3d);
    // The tracker only constructs the image; its device objects come with Create.
    EXPECT_FALSE(surface->IsCreated());
    ASSERT_TRUE(texture->SetSize(256, 32));
    ASSERT_TRUE(texture->Create());
    ASSERT_TRUE(texture->Lock());  // released while locked
    ASSERT_TRUE(surface->Create());
    // A weak pointer does not keep the device texture alive, so its expiry below proves that the
    // release let go of it even with a lock still held.
    std::weak_ptr<platform::DeviceTexture> deviceTexture = texture->GetTexture();
    EXPECT_EQ(tracker.Count(), 3u);
    // A release through the other creator's type is refused.
    JnD3dSurface* wrong = reinterpret_cast<JnD3dSurface*>(texture);
    // Passes a copy of the pointer, so `texture` itself is still valid for the proper release that
    // follows. The tracker must refuse by the type the object was created as, not by address
    // alone.
    EXPECT_FALSE(tracker.ReleaseD3dSurface(wrong));
    EXPECT_TRUE(tracker.ReleaseTexture(texture));
    EXPECT_TRUE(tracker.ReleaseD3dSurface(surface));
    // A successful release also clears the caller's pointer.
    EXPECT_EQ(texture, nullptr);
    EXPECT_TRUE(deviceTexture.expired());
    EXPECT_TRUE(tracker.ReleaseD3d(d3d));
    EXPECT_EQ(tracker.Count(), 0u);
}

#ifndef NDEBUG
// Built only without NDEBUG, as the check aborts in debug builds. The DeathTest suffix makes
// GoogleTest run this suite ahead of the ordinary ones.
TEST(D3dDrawCheckDeathTest, OverlappingDrawsAbortInDebugBuilds) {
    JnDrawCheck check;
    { JnDrawCheck::Scope first(check); }
    JnDrawCheck::Scope again(check);  // a finished draw leaves it free
    // `again` is still in scope, so this is a true overlap. The statement runs in a child process,
    // which is the one that aborts, and its error output must contain the text.
    EXPECT_DEATH({ JnDrawCheck::Scope second(check); }, "two draws at once");
}
#endif

}  // namespace
