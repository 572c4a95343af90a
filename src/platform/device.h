#pragma once

// The software Direct3D device: the game composes its screen on the CPU, so
// the device is a 32-bit CPU back buffer, CPU surfaces and textures, and a
// rasteriser for the two shapes the game draws (the textured quad and the
// coloured rectangle) by Direct3D 9's rules. A finished frame goes to a
// `Presenter` (presenter.h), which shows it.
//
// Objects:
// - `Direct3D` (what the system's Direct3D object is): adapter 0's display
//   mode and mode list over a `Display` (display.h), and device creation.
// - `Device`: one back buffer (rows of 32-bit words, bytes B, G, R, A), the
//   render states, sampler and texture-stage states kept as data, the scene
//   flag, the render target (only the back buffer can be one), the vertex
//   format and texture of stage 0, `Clear`, `DrawPrimitiveUP` and `Present`.
// - `DeviceSurface`: CPU pixels (32-bit words, rows `pitch` bytes apart, the
//   pitch rounded up to 64 bytes) with `LockRect`/`UnlockRect`. The pixels
//   persist across locks: nothing is discarded on unlock. New surfaces hold
//   zeros; the caller fills them.
// - `DeviceTexture`: one level, whose surface `GetSurfaceLevel(0)` gives.
// Surfaces and textures are shared: a holder keeps one alive (as a
// reference count does).
//
// Drawing rules (what the window uses, nothing more):
// - A draw is a triangle strip of 4 pre-transformed vertices (position x, y,
//   z, rhw; optional diffuse; optional one texture coordinate pair) forming
//   an axis-aligned rectangle in strip order: top left, top right, bottom
//   left, bottom right. Any other strip is refused (kInvalidCall).
// - Pixel centres lie on integers; the top-left fill rule covers the pixels
//   with x0 <= x < x1 and y0 <= y < y1. So a quad with corners at -0.5 from
//   the far edges (x + w - 0.5) covers w pixels, and one with corners at
//   x + w - 1 covers w - 1. Everything is clipped to the render target.
// - Texture coordinates are interpolated linearly to each pixel centre and
//   point-sampled: texel floor(u x width) (to 1/256 of a texel, as hardware
//   snaps), wrapped into the texture. So a 1:1 quad copies, a larger source
//   is sampled down.
// - Colour = texture x diffuse (a texture-less draw is the diffuse alone);
//   diffuse colours are interpolated over the strip's two triangles.
// - Alpha blending on: out = src x SRCBLEND + dst x DESTBLEND for the factors
//   zero, one, source alpha and inverse source alpha, every byte alike
//   (the fourth one too), rounded to nearest. Off: out = src.
// - Sampler and texture-stage states are stored and returned but do not
//   change the rules above; there is no depth buffer (z is ignored).
//
// `Present` hands the back buffer's pixels to the presenter and takes a
// recycled buffer in their place (the back buffer's contents are undefined
// afterwards, as with a discarding swap); it never waits for the main
// thread. With presentation interval ONE it paces its caller to the next
// refresh deadline of the display's refresh rate (60 Hz when the display
// reports 0) on the program clock (clock.h); with IMMEDIATE it returns at
// once.
//
// Thread rule: a device, its surfaces and textures are used by one thread at
// a time (the window's draw lock serialises the frame function and the movie
// thread); any thread may be that one. `Present` never calls SDL video
// functions. `Direct3D` reads its `Display` and follows that display's rule
// (the SDL display: main thread). The test hooks may be set from any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace platform {

class Presenter;

enum class DeviceResult : int32_t {
    kOk = 0,
    kInvalidCall,
    kDeviceLost,
    kNotAvailable,
    kDriverInternalError,
    kOutOfMemory,
    kOutOfVideoMemory,
    kDeviceHung,
};

// "D3D_OK", "D3DERR_INVALIDCALL", ... (the names the debug texts use).
std::string_view DeviceResultName(DeviceResult result);

enum class DeviceType : int32_t { kHardware = 1, kReference = 2 };

// Behaviour flags of device creation.
inline constexpr uint32_t kCreateMultithreaded = 0x04;
inline constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20;
inline constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;

enum class SwapEffect : int32_t { kNone = 0, kDiscard = 1, kFlip = 2, kCopy = 3 };
enum class PresentInterval : int32_t { kDefault = 0, kOne = 1, kImmediate = 2 };
enum class MemoryPool : int32_t { kDefault = 0, kManaged = 1, kSystemMem = 2 };

inline constexpr uint32_t kUsageDynamic = 0x200;
inline constexpr uint32_t kUsageRenderTarget = 0x1;

// The presentation parameters: a plain record, zero when value-initialised.
struct PresentParams {
    int32_t backBufferWidth = 0;
    int32_t backBufferHeight = 0;
    PixelFormat backBufferFormat = PixelFormat::kUnknown;
    int32_t backBufferCount = 0;
    int32_t multiSampleType = 0;
    int32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SwapEffect::kNone;
    Presenter* deviceWindow = nullptr;  // null: the focus window given at creation
    int32_t windowed = 0;
    int32_t enableAutoDepthStencil = 0;
    PixelFormat autoDepthStencilFormat = PixelFormat::kUnknown;
    uint32_t flags = 0;
    int32_t fullScreenRefreshHz = 0;
    PresentInterval presentationInterval = PresentInterval::kDefault;

    bool operator==(const PresentParams&) const = default;
};

// The full-screen display mode record handed to device creation.
struct DisplayModeEx {
    uint32_t size = 24;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshHz = 0;
    PixelFormat format = PixelFormat::kUnknown;
    int32_t scanLineOrdering = 0;

    bool operator==(const DisplayModeEx&) const = default;
};

// What LockRect gives: the byte step between rows and the top-left pixel.
struct LockedRect {
    int32_t pitch = 0;
    uint8_t* bits = nullptr;
};

// Pixels of a device image or frame: `height` rows of `pitch` 32-bit words
// (pitch >= width), top row first.
struct PixelBuffer {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;  // in words
    std::vector<uint32_t> pixels;

    // Resizes to width x height with the pitch rounded up to 16 words;
    // contents zero.
    void Allocate(int32_t w, int32_t h);
    uint32_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * pitch; }
    const uint32_t* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * pitch; }
    uint32_t At(int32_t x, int32_t y) const { return Row(y)[x]; }
};

class DeviceSurface {
public:
    DeviceSurface(int32_t width, int32_t height, PixelFormat format, MemoryPool pool);

    int32_t Width() const { return pixels_.width; }
    int32_t Height() const { return pixels_.height; }
    PixelFormat Format() const { return format_; }
    MemoryPool Pool() const { return pool_; }

    // The whole surface; kInvalidCall when already locked.
    DeviceResult LockRect(LockedRect& locked);
    // kInvalidCall when not locked.
    DeviceResult UnlockRect();
    bool IsLocked() const { return locked_; }

    // The pixels themselves, for the device and for tests.
    PixelBuffer& Pixels() { return pixels_; }
    const PixelBuffer& Pixels() const { return pixels_; }

private:
    PixelBuffer pixels_;
    PixelFormat format_;
    MemoryPool pool_;
    bool locked_ = false;
};

class DeviceTexture {
public:
    DeviceTexture(int32_t width, int32_t height, uint32_t usage, PixelFormat format,
                  MemoryPool pool);

    int32_t Width() const { return level0_->Width(); }
    int32_t Height() const { return level0_->Height(); }
    uint32_t Usage() const { return usage_; }
    // Level 0 only (null for any other level).
    std::shared_ptr<DeviceSurface> GetSurfaceLevel(int32_t level) const;

private:
    std::shared_ptr<DeviceSurface> level0_;
    uint32_t usage_;
};

// Vertex format flags and the two vertex layouts the game draws with.
inline constexpr uint32_t kFvfXyzRhw = 0x004;
inline constexpr uint32_t kFvfDiffuse = 0x040;
inline constexpr uint32_t kFvfTex1 = 0x100;

struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t diffuse;  // 0xAARRGGBB
    float u, v;
};
static_assert(sizeof(TexturedVertex) == 28);

struct ColouredVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
};
static_assert(sizeof(ColouredVertex) == 20);

enum class PrimitiveType : int32_t { kTriangleList = 4, kTriangleStrip = 5 };

// Render states, and the values the rasteriser reads.
enum class RenderState : int32_t {
    kZEnable,
    kAlphaTestEnable,
    kAlphaFunc,
    kAlphaRef,
    kAlphaBlendEnable,
    kSrcBlend,
    kDestBlend,
    kCullMode,
    kLighting,
    kCount,
};
inline constexpr uint32_t kBlendZero = 1;
inline constexpr uint32_t kBlendOne = 2;
inline constexpr uint32_t kBlendSrcAlpha = 5;
inline constexpr uint32_t kBlendInvSrcAlpha = 6;
inline constexpr uint32_t kCullNone = 1;
inline constexpr uint32_t kCullCw = 2;
inline constexpr uint32_t kCullCcw = 3;
inline constexpr uint32_t kCmpGreater = 5;
inline constexpr uint32_t kCmpAlways = 8;

enum class SamplerState : int32_t { kMagFilter, kMinFilter, kMipFilter, kCount };
inline constexpr uint32_t kFilterNone = 0;
inline constexpr uint32_t kFilterPoint = 1;
inline constexpr uint32_t kFilterLinear = 2;

enum class TextureStageState : int32_t {
    kColorOp,
    kColorArg1,
    kColorArg2,
    kAlphaOp,
    kAlphaArg1,
    kAlphaArg2,
    kCount,
};
inline constexpr uint32_t kTopDisable = 1;
inline constexpr uint32_t kTopSelectArg1 = 2;
inline constexpr uint32_t kTopModulate = 4;
inline constexpr uint32_t kTaDiffuse = 0;
inline constexpr uint32_t kTaTexture = 2;

// Failures a test injects into one device.
struct DeviceFaults {
    // The next resets return these results in order instead of resetting
    // (an entry kOk resets normally).
    std::vector<DeviceResult> resetResults;
    // The next n surface and texture creations fail with kOutOfVideoMemory.
    int32_t failedCreations = 0;
};

class Device {
public:
    // Made by Direct3D::CreateDevice.
    Device(Display& display, Presenter* focusWindow, DeviceType type, uint32_t behaviour,
           const PresentParams& params, const DisplayModeEx* fullScreenMode);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceType Type() const { return type_; }
    uint32_t Behaviour() const { return behaviour_; }
    const PresentParams& Params() const { return params_; }
    // The full-screen mode passed at creation (size 0 when windowed).
    const DisplayModeEx& FullScreenMode() const { return fullScreenMode_; }
    // The refresh rate Present paces to (Hz; never 0).
    int32_t RefreshHz() const { return refreshHz_; }

    // A new back buffer of the parameters' size (zeros); the depth-stencil
    // surface too. Resets scene, render target (the new back buffer) and
    // stage 0's texture; the states stay.
    DeviceResult Reset(const PresentParams& params);

    // Index 0 only; a shared reference.
    std::shared_ptr<DeviceSurface> GetBackBuffer(int32_t index) const;
    std::shared_ptr<DeviceSurface> GetDepthStencilSurface() const;

    DeviceResult CreateOffscreenPlainSurface(int32_t width, int32_t height, PixelFormat format,
                                             MemoryPool pool,
                                             std::shared_ptr<DeviceSurface>& surface);
    // One level only (levels 1).
    DeviceResult CreateTexture(int32_t width, int32_t height, int32_t levels, uint32_t usage,
                               PixelFormat format, MemoryPool pool,
                               std::shared_ptr<DeviceTexture>& texture);

    DeviceResult BeginScene();
    DeviceResult EndScene();
    bool InScene() const { return inScene_; }

    // Only the back buffer can be render target 0.
    DeviceResult SetRenderTarget(int32_t index, const std::shared_ptr<DeviceSurface>& surface);
    std::shared_ptr<DeviceSurface> GetRenderTarget(int32_t index) const;

    void SetRenderState(RenderState state, uint32_t value);
    uint32_t GetRenderState(RenderState state) const;
    void SetSamplerState(int32_t sampler, SamplerState state, uint32_t value);
    uint32_t GetSamplerState(int32_t sampler, SamplerState state) const;
    void SetTextureStageState(int32_t stage, TextureStageState state, uint32_t value);
    uint32_t GetTextureStageState(int32_t stage, TextureStageState state) const;

    DeviceResult SetFVF(uint32_t fvf);
    uint32_t GetFVF() const { return fvf_; }
    // Stage 0 only; null clears it.
    DeviceResult SetTexture(int32_t stage, const std::shared_ptr<DeviceTexture>& texture);
    std::shared_ptr<DeviceTexture> GetTexture(int32_t stage) const;

    // Fills the render target with 0xAARRGGBB (the depth value is ignored).
    DeviceResult Clear(uint32_t colour, float depth);
    // A strip of 2 triangles (see the rules above), inside a scene.
    DeviceResult DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride);

    // Hands the frame over (see above). kInvalidCall inside a scene.
    DeviceResult Present();
    uint64_t PresentCount() const { return presentCount_; }

    DeviceFaults& Faults() { return faults_; }

private:
    bool TakeCreationFault();
    void ApplyParams(const PresentParams& params);
    void Pace();

    Display& display_;
    Presenter* focusWindow_;
    DeviceType type_;
    uint32_t behaviour_;
    PresentParams params_;
    DisplayModeEx fullScreenMode_{};
    int32_t refreshHz_ = 60;

    std::shared_ptr<DeviceSurface> backBuffer_;
    std::shared_ptr<DeviceSurface> depthStencil_;
    std::shared_ptr<DeviceSurface> renderTarget_;
    std::shared_ptr<DeviceTexture> texture_;
    uint32_t fvf_ = 0;
    bool inScene_ = false;
    std::array<uint32_t, static_cast<size_t>(RenderState::kCount)> renderStates_{};
    std::array<uint32_t, static_cast<size_t>(SamplerState::kCount)> samplerStates_{};
    std::array<uint32_t, static_cast<size_t>(TextureStageState::kCount)> stageStates_{};

    uint64_t presentCount_ = 0;
    uint64_t paceOrigin_ = 0;   // program-clock time of refresh deadline 0
    uint64_t lastRefresh_ = 0;  // index of the refresh deadline of the last present
    bool pacing_ = false;
    DeviceFaults faults_;
};

class Direct3D {
public:
    explicit Direct3D(Display& display) : display_(display) {}

    // Adapter 0 only (kInvalidCall otherwise).
    DeviceResult GetAdapterDisplayMode(int32_t adapter, DisplayMode& mode);
    // The display's modes of `format`, in the display's order.
    std::vector<DisplayMode> AdapterModes(int32_t adapter, PixelFormat format);

    // Adapter 0 only. `fullScreenMode` is null when windowed. A creation the
    // test hooks refuse returns their result and no device.
    DeviceResult CreateDevice(int32_t adapter, DeviceType type, Presenter* focusWindow,
                              uint32_t behaviour, const PresentParams& params,
                              const DisplayModeEx* fullScreenMode, std::unique_ptr<Device>& device);

    Display& GetDisplay() { return display_; }

private:
    Display& display_;
};

// The Direct3D object over `display`; null when the test hooks refuse it.
std::unique_ptr<Direct3D> CreateDirect3D(Display& display);

// Process-wide failures for tests of device creation.
struct Direct3DHooks {
    bool refuseDirect3D = false;
    // Asked for every CreateDevice; a result other than kOk fails it.
    std::function<DeviceResult(DeviceType type, uint32_t behaviour)> createDevice;
};

// Installs hooks for its lifetime (the previous ones come back after).
class ScopedDirect3DHooks {
public:
    explicit ScopedDirect3DHooks(Direct3DHooks hooks);
    ~ScopedDirect3DHooks();
    ScopedDirect3DHooks(const ScopedDirect3DHooks&) = delete;
    ScopedDirect3DHooks& operator=(const ScopedDirect3DHooks&) = delete;

private:
    Direct3DHooks previous_;
};

}  // namespace platform
