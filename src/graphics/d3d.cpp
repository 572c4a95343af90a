/*
 * Creates and resets a Direct3D device, holds its back buffer and depth surface, and issues two
 * kinds of screen-space draw through it. The constructor tries several device kinds and, if none
 * works, leaves the device null, which the later operations test for. Presentation parameters are
 * rebuilt from the fields at construction and before each device reset, so a changed field has no
 * effect until then. Surface references are dropped before a reset and fetched again only after it
 * succeeds. Both draws write vertices into member arrays, which is why overlapping draws are
 * trapped in debug builds.
 */
#include "graphics/d3d.h"

#include <cstdlib>
#include <string>

#include "engine/object_tracker.h"
#include "platform/debug_output.h"

using platform::DeviceResult;

JnDrawCheck::Scope::Scope(JnDrawCheck& check) : check_(check) {
#ifndef NDEBUG
    // The exchange sets the flag and returns its old value in one atomic step, so of two threads
    // arriving together one must see true. A nested scope on the same thread trips it too.
    if (check_.busy_.exchange(true, std::memory_order_acquire)) {
        platform::DebugOutput("TD3d: two draws at once on one device\n");
        std::abort();
    }
#endif
}

JnDrawCheck::Scope::~Scope() {
#ifndef NDEBUG
    // Pairs with the acquire in the constructor: the next draw sees the vertex writes of this one
    // as finished.
    check_.busy_.store(false, std::memory_order_release);
#endif
}

TD3d::TD3d(platform::Presenter* focusWindow, platform::Display& display)
    : focusWindow_(focusWindow) {
    direct3d_ = platform::CreateDirect3D(display);
    if (!direct3d_) {
        return;
    }
    // Must run before the full-screen mode is filled in, because that mode takes its format from
    // these parameters.
    BuildPresentParams();
    platform::DisplayModeEx fullScreen;
    fullScreen.size = 24;
    fullScreen.width = backBufferWidth_;
    fullScreen.height = backBufferHeight_;
    fullScreen.refreshHz = 0;
    fullScreen.format = presentParams_.backBufferFormat;
    fullScreen.scanLineOrdering = 0;
    // A display mode is passed only for full screen; windowed creation gets null.
    const platform::DisplayModeEx* mode = windowed_ ? nullptr : &fullScreen;
    struct Attempt {
        platform::DeviceType type;
        uint32_t flags;
    };
    // Ordered by preference, and the loop stops at the first that works, so the slow reference
    // device is used only when both hardware attempts fail.
    constexpr Attempt kAttempts[] = {
        {platform::DeviceType::kHardware, kHardwareFlags},
        {platform::DeviceType::kHardware, kSoftwareFlags},
        {platform::DeviceType::kReference, kSoftwareFlags},
    };
    for (const Attempt& attempt : kAttempts) {
        if (direct3d_->CreateDevice(adapter_, attempt.type, focusWindow_, attempt.flags,
                                    presentParams_, mode, device_) == DeviceResult::kOk &&
            device_) {
            break;
        }
    }
    if (!device_) {
        // Dropping this as well makes GetDirect3D return null, so mode enumeration also ends early
        // on an object without a device.
        direct3d_.reset();
        return;
    }
    FetchSurfaces();
}

// Releases the surfaces before their device and the device before the Direct3D object, whatever
// order the members are declared in.
TD3d::~TD3d() {
    depthStencil_.reset();
    backBuffer_.reset();
    device_.reset();
    direct3d_.reset();
}

platform::PresentParams TD3d::MakePresentParams(const TD3d& fields,
                                                const platform::DisplayMode& desktop) {
    platform::PresentParams p{};
    p.backBufferWidth = fields.backBufferWidth_;
    p.backBufferHeight = fields.backBufferHeight_;
    // A window shares the desktop's format, so colour depth counts only in full screen: 16 gives
    // R5G6B5, 32 gives X8R8G8B8.
    if (fields.windowed_) {
        p.backBufferFormat = desktop.format;
    } else {
        p.backBufferFormat = fields.colourDepth_ < 32 ? platform::PixelFormat::kR5G6B5
                                                      : platform::PixelFormat::kX8R8G8B8;
    }
    p.backBufferCount = 0;
    p.multiSampleType = 0;
    p.multiSampleQuality = 0;
    // With discard, the back buffer's contents are undefined after a present, so each frame has to
    // be drawn in full.
    p.swapEffect = platform::SwapEffect::kDiscard;
    p.deviceWindow = nullptr;
    p.windowed = fields.windowed_;
    // The device makes its own depth surface, which FetchSurfaces then picks up.
    p.enableAutoDepthStencil = 1;
    p.autoDepthStencilFormat =
        fields.depth24_ ? platform::PixelFormat::kD24X8 : platform::PixelFormat::kD16;
    p.flags = 0;
    p.fullScreenRefreshHz = 0;
    p.presentationInterval =
        fields.vsync_ ? platform::PresentInterval::kOne : platform::PresentInterval::kImmediate;
    return p;
}

void TD3d::BuildPresentParams() {
    // Without a Direct3D object the parameters are built from the mode last stored.
    if (direct3d_) {
        direct3d_->GetAdapterDisplayMode(adapter_, adapterMode_);
    }
    presentParams_ = MakePresentParams(*this, adapterMode_);
}

// Needs a live device. The references belong to the current swap chain, so they must be taken anew
// after each successful reset.
void TD3d::FetchSurfaces() {
    backBuffer_ = device_->GetBackBuffer(0);
    depthStencil_ = device_->GetDepthStencilSurface();
}

bool TD3d::Reset() {
    if (!device_) {
        return false;
    }
    // Direct3D expects outside references to the back buffer to be gone before a reset. If the
    // reset fails, both members stay null until a later one succeeds.
    depthStencil_.reset();
    backBuffer_.reset();
    // Reads the desktop mode again, so a windowed device follows a changed desktop format.
    BuildPresentParams();
    const DeviceResult result = device_->Reset(presentParams_);
    if (result != DeviceResult::kOk) {
        std::string text = "TD3d::Reset - ";
        switch (result) {
            case DeviceResult::kDriverInternalError:
            case DeviceResult::kOutOfMemory:
            case DeviceResult::kOutOfVideoMemory:
                text += "D3DERR_DRIVERINTERNALERROR";
                break;
            default:
                text += platform::DeviceResultName(result);
                break;
        }
        platform::DebugOutput(text);
        return false;
    }
    // The reset can itself switch the display mode, so the value read before it may be stale.
    direct3d_->GetAdapterDisplayMode(adapter_, adapterMode_);
    FetchSurfaces();
    return true;
}

namespace {

// Opaque black over every row of a locked surface, at its pitch.
bool FillOpaqueBlack(platform::DeviceSurface& surface) {
    platform::LockedRect locked;
    if (surface.LockRect(locked) != DeviceResult::kOk) {
        return false;
    }
    for (int32_t y = 0; y < surface.Height(); ++y) {
        // Rows are stepped by the pitch, which can exceed width * 4. Widening `y` first keeps the
        // product from overflowing 32 bits.
        auto* row =
            reinterpret_cast<uint32_t*>(locked.bits + static_cast<intptr_t>(y) * locked.pitch);
        for (int32_t x = 0; x < surface.Width(); ++x) {
            row[x] = 0xFF000000u;
        }
    }
    surface.UnlockRect();
    return true;
}

}  // namespace

// Common path of the two surface makers, which differ only in the pool. A surface that cannot be
// locked for filling is released and null is returned, so callers never get one with undefined
// contents.
std::shared_ptr<platform::DeviceSurface> TD3d::CreateFilledSurface(int32_t width, int32_t height,
                                                                   platform::MemoryPool pool) {
    if (!device_) {
        return nullptr;
    }
    std::shared_ptr<platform::DeviceSurface> surface;
    if (device_->CreateOffscreenPlainSurface(width, height, platform::PixelFormat::kA8R8G8B8, pool,
                                             surface) != DeviceResult::kOk ||
        !surface || !FillOpaqueBlack(*surface)) {
        return nullptr;
    }
    return surface;
}

std::shared_ptr<platform::DeviceSurface> TD3d::CreateSurface(int32_t width, int32_t height) {
    return CreateFilledSurface(width, height, platform::MemoryPool::kDefault);
}

std::shared_ptr<platform::DeviceSurface> TD3d::CreateSystemSurface(int32_t width, int32_t height) {
    return CreateFilledSurface(width, height, platform::MemoryPool::kSystemMem);
}

std::shared_ptr<platform::DeviceTexture> TD3d::CreateDynamicTexture(int32_t width, int32_t height) {
    if (!device_) {
        return nullptr;
    }
    std::shared_ptr<platform::DeviceTexture> texture;
    if (device_->CreateTexture(width, height, 1, platform::kUsageDynamic,
                               platform::PixelFormat::kA8R8G8B8, platform::MemoryPool::kDefault,
                               texture) != DeviceResult::kOk ||
        !texture) {
        return nullptr;
    }
    // The texture has a single level, so filling level 0 covers all of it. The level's reference
    // ends with this function.
    std::shared_ptr<platform::DeviceSurface> level0 = texture->GetSurfaceLevel(0);
    if (!level0 || !FillOpaqueBlack(*level0)) {
        return nullptr;
    }
    return texture;
}

bool TD3d::DrawTexturedQuad(const std::shared_ptr<platform::DeviceTexture>& texture,
                            int32_t textureWidth, int32_t textureHeight, float x, float y,
                            float width, float height, float sourceX, float sourceY,
                            float sourceWidth, float sourceHeight) {
    // The texture size is a divisor below, so zero or negative sizes are refused before any state
    // changes.
    if (!device_ || textureWidth <= 0 || textureHeight <= 0) {
        return false;
    }
    JnDrawCheck::Scope draw(drawCheck_);
    const float tw = static_cast<float>(textureWidth);
    const float th = static_cast<float>(textureHeight);
    const float right = x + width - 0.5f;
    const float bottom = y + height - 0.5f;
    // Scales source pixels to the 0..1 texture range: in a texture 64 wide, source 16 with width
    // 32 gives u0 = 0.25 and u1 = 0.75.
    const float u0 = sourceX / tw;
    const float v0 = sourceY / th;
    const float u1 = (sourceX + sourceWidth) / tw;
    const float v1 = (sourceY + sourceHeight) / th;
    // The order top left, top right, bottom left, bottom right makes a strip of two triangles
    // sharing the diagonal. Depth 0 and reciprocal w 1 suit positions already in screen space, and
    // white is neutral when multiplied with the texture.
    quad_[0] = {x, y, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0};
    quad_[1] = {right, y, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0};
    quad_[2] = {x, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1};
    quad_[3] = {right, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1};
    // The format must describe the vertex structure field for field. It is set on each draw
    // because FillRect selects another one.
    device_->SetFVF(platform::kFvfXyzRhw | platform::kFvfDiffuse | platform::kFvfTex1);
    device_->SetTexture(0, texture);
    // The 2 counts triangles, not vertices. The vertices are read during the call, so the array
    // may be overwritten by the next draw.
    return device_->DrawPrimitiveUP(platform::PrimitiveType::kTriangleStrip, 2, quad_.data(),
                                    sizeof(platform::TexturedVertex)) == DeviceResult::kOk;
}

bool TD3d::FillRect(float x, float y, float width, float height, uint32_t topLeft,
                    uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight) {
    if (!device_) {
        return false;
    }
    JnDrawCheck::Scope draw(drawCheck_);
    // With x = 1176 and width 104 the right corner lies at 1279.
    const float right = x + width - 1.0f;
    const float bottom = y + height - 1.0f;
    rect_[0] = {x, y, 0.0f, 1.0f, topLeft};
    rect_[1] = {right, y, 0.0f, 1.0f, topRight};
    rect_[2] = {x, bottom, 0.0f, 1.0f, bottomLeft};
    rect_[3] = {right, bottom, 0.0f, 1.0f, bottomRight};
    device_->SetFVF(platform::kFvfXyzRhw | platform::kFvfDiffuse);
    // Unbinds the texture a previous quad left on stage 0, so the corner colours are not mixed
    // with it.
    device_->SetTexture(0, nullptr);
    return device_->DrawPrimitiveUP(platform::PrimitiveType::kTriangleStrip, 2, rect_.data(),
                                    sizeof(platform::ColouredVertex)) == DeviceResult::kOk;
}

void EnumSupportedDisplayModes(TD3d& d3d, std::vector<SupportedDisplayMode>& list) {
    platform::Direct3D* direct3d = d3d.GetDirect3D();
    if (!direct3d) {
        return;
    }
    for (const platform::DisplayMode& mode :
         direct3d->AdapterModes(d3d.GetAdapter(), platform::PixelFormat::kX8R8G8B8)) {
        for (int32_t index = 0; index < kResolutionCount; ++index) {
            if (ResolutionTable[index].width != mode.width ||
                ResolutionTable[index].height != mode.height) {
                continue;
            }
            // Adapters commonly report one size several times with different refresh rates. The
            // search covers the whole list, including entries the caller had in it before the
            // call.
            bool listed = false;
            for (const SupportedDisplayMode& entry : list) {
                listed = listed || entry.resolutionIndex == index;
            }
            if (!listed) {
                list.push_back(SupportedDisplayMode{4, 6, index});
            }
            // Table sizes are all different, so no later entry can match. A 1280 x 720 mode stops
            // at index 6 and appends {4, 6, 6} at most once.
            break;
        }
    }
}

TD3d* JnObjTracker::CreateD3d(platform::Presenter* focusWindow, platform::Display& display) {
    // The return address is taken in this body so that it names the code that called CreateD3d;
    // taken in a deeper helper it would point back into this function.
    return CreateAt<TD3d>(CallSite(__builtin_return_address(0)), focusWindow, display);
}

bool JnObjTracker::ReleaseD3d(TD3d*& object) {
    // Passes the caller's own pointer on by reference, together with the address of the releasing
    // code.
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}
