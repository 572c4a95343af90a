#pragma once

// `TD3d`: the owner of the Direct3D object and device of the game window
// (platform/device.h), with the presentation parameters for windowed or
// full-screen display, the reset after a display-mode change, offscreen
// surfaces and dynamic textures, and the two draws the game makes: a
// textured quad (the screen, the cursor, the frame-rate text, movie frames)
// and a plain coloured rectangle.
//
// Usage by the window:
//   TD3d* d3d = tracker.CreateD3d(presenter, display);   // device or not
//   d3d->SetBackBufferSize(1280, 720); d3d->SetWindowed(1); d3d->Reset();
//   texture = tracker.CreateTexture(d3d) -> SetSize -> Create   (d3d_image.h)
//   device->BeginScene(); render states; device->Clear(0, 1.0f);
//   d3d->DrawTexturedQuad(texture->GetTexture(), 1280, 720, 0, 0, 1280, 720,
//                         0, 0, 1280, 720);
//   d3d->FillRect(1176, 0, 104, 26, 0x7F000000, ...);  device->EndScene();
//   device->Present();
//
// Quads: corners (x, y) to (x + w - 0.5, y + h - 0.5) with texture
// coordinates source / texture size, so a quad of the texture's own size
// copies 1:1 and a larger source is point-sampled down. Rectangles: corners
// (x, y) to (x + w - 1, y + h - 1), covering (w - 1) x (h - 1) pixels by
// the device's fill rule.
//
// Thread rule: one draw at a time from any thread (the window's draw lock
// serialises the frame function and the movie thread); the Debug build
// aborts when two draws of one `TD3d` overlap. Construction, `Reset` and
// `BuildPresentParams` read the display (the SDL display: main thread).
// No operation throws.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/device.h"
#include "platform/display.h"

namespace platform {
class Presenter;
}

// The display sizes the game knows; index 6 is its own 1280 x 720.
struct JnResolution {
    int32_t width;
    int32_t height;
};
inline constexpr int32_t kResolutionCount = 13;
inline constexpr int32_t kGameResolutionIndex = 6;
inline constexpr JnResolution ResolutionTable[kResolutionCount] = {
    {320, 240},  {640, 480},  {800, 600},  {1024, 576},  {1024, 768},  {1152, 864},  {1280, 720},
    {1280, 768}, {1280, 800}, {1280, 960}, {1280, 1024}, {1920, 1080}, {1920, 1440},
};

// An element of EnumSupportedDisplayModes' list.
struct SupportedDisplayMode {
    int32_t bytesPerPixel = 4;
    int32_t pixelFormat = 6;
    int32_t resolutionIndex = 0;

    bool operator==(const SupportedDisplayMode&) const = default;
};

// The Debug check that draws never overlap: a scope marks a draw in
// progress; a second scope on the same check while one lives writes a line
// to the debug output and aborts (Debug builds only; release builds check
// nothing).
class JnDrawCheck {
public:
    class Scope {
    public:
        explicit Scope(JnDrawCheck& check);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        [[maybe_unused]] JnDrawCheck& check_;  // read only by the Debug check
    };

private:
    std::atomic<bool> busy_{false};
};

class TD3d {
public:
    // Behaviour flags of the three creation attempts, in order: hardware
    // with hardware vertex processing, hardware with software vertex
    // processing, the reference device with software vertex processing.
    static constexpr uint32_t kHardwareFlags =
        platform::kCreateHardwareVertexProcessing | platform::kCreateMultithreaded;  // 0x44
    static constexpr uint32_t kSoftwareFlags =
        platform::kCreateSoftwareVertexProcessing | platform::kCreateMultithreaded;  // 0x24

    // Sets the defaults, makes the Direct3D object over `display` and the
    // device presenting into `focusWindow` (three attempts, see above). When
    // every attempt fails both stay null. `display` must outlive this.
    TD3d(platform::Presenter* focusWindow, platform::Display& display);
    virtual ~TD3d();
    TD3d(const TD3d&) = delete;
    TD3d& operator=(const TD3d&) = delete;

    platform::Presenter* GetFocusWindow() const { return focusWindow_; }
    platform::Direct3D* GetDirect3D() const { return direct3d_.get(); }
    platform::Device* GetDevice() const { return device_.get(); }
    int32_t GetAdapter() const { return adapter_; }
    // The adapter's mode as last read (presentation parameters, resets).
    const platform::DisplayMode& GetAdapterMode() const { return adapterMode_; }
    const platform::PresentParams& GetPresentParams() const { return presentParams_; }
    // The references taken after creation and each successful reset.
    const std::shared_ptr<platform::DeviceSurface>& GetBackBuffer() const { return backBuffer_; }
    const std::shared_ptr<platform::DeviceSurface>& GetDepthStencil() const {
        return depthStencil_;
    }

    // The fields the window sets before a reset.
    int32_t GetDisplayWidth() const { return displayWidth_; }
    int32_t GetDisplayHeight() const { return displayHeight_; }
    void SetDisplaySize(int32_t width, int32_t height) {
        displayWidth_ = width;
        displayHeight_ = height;
    }
    int32_t GetBackBufferWidth() const { return backBufferWidth_; }
    int32_t GetBackBufferHeight() const { return backBufferHeight_; }
    void SetBackBufferSize(int32_t width, int32_t height) {
        backBufferWidth_ = width;
        backBufferHeight_ = height;
    }
    int32_t GetWindowed() const { return windowed_; }
    void SetWindowed(int32_t windowed) { windowed_ = windowed; }
    int32_t GetDepth24() const { return depth24_; }
    void SetDepth24(int32_t depth24) { depth24_ = depth24; }
    uint8_t GetColourDepth() const { return colourDepth_; }
    void SetColourDepth(uint8_t bits) { colourDepth_ = bits; }
    uint8_t GetVSync() const { return vsync_; }
    void SetVSync(uint8_t vsync) { vsync_ = vsync; }

    // The presentation parameters that `fields` and the desktop mode give.
    static platform::PresentParams MakePresentParams(const TD3d& fields,
                                                     const platform::DisplayMode& desktop);
    // Reads the adapter mode and rebuilds the stored parameters.
    void BuildPresentParams();

    // Releases the back-buffer and depth-stencil references, rebuilds the
    // parameters and resets the device. True only on success, which re-reads
    // the adapter mode and takes the references again. A failure writes
    // "TD3d::Reset - " and the result's name to the debug output (the
    // driver-internal, out-of-memory and out-of-video-memory results as
    // "D3DERR_DRIVERINTERNALERROR"), no line break; false without a device.
    bool Reset();

    // An A8R8G8B8 offscreen surface of the default pool (the system-memory
    // pool), filled with opaque black row by row at its pitch; null on
    // failure.
    std::shared_ptr<platform::DeviceSurface> CreateSurface(int32_t width, int32_t height);
    std::shared_ptr<platform::DeviceSurface> CreateSystemSurface(int32_t width, int32_t height);
    // A one-level dynamic A8R8G8B8 texture, filled the same way; null on
    // failure.
    std::shared_ptr<platform::DeviceTexture> CreateDynamicTexture(int32_t width, int32_t height);

    // The quad (see above); sets the vertex format and stage 0's texture.
    // False without a device or when the device refuses the draw.
    bool DrawTexturedQuad(const std::shared_ptr<platform::DeviceTexture>& texture,
                          int32_t textureWidth, int32_t textureHeight, float x, float y,
                          float width, float height, float sourceX, float sourceY,
                          float sourceWidth, float sourceHeight);
    // The rectangle with corner colours 0xAARRGGBB (top left, top right,
    // bottom left, bottom right); clears stage 0's texture.
    bool FillRect(float x, float y, float width, float height, uint32_t topLeft, uint32_t topRight,
                  uint32_t bottomLeft, uint32_t bottomRight);

    // The vertices of the last quad and rectangle (this device's own
    // arrays).
    const std::array<platform::TexturedVertex, 4>& GetQuadVertices() const { return quad_; }
    const std::array<platform::ColouredVertex, 4>& GetRectVertices() const { return rect_; }

private:
    std::shared_ptr<platform::DeviceSurface> CreateFilledSurface(int32_t width, int32_t height,
                                                                 platform::MemoryPool pool);
    void FetchSurfaces();

    platform::Presenter* focusWindow_;
    std::unique_ptr<platform::Direct3D> direct3d_;
    std::unique_ptr<platform::Device> device_;
    int32_t adapter_ = 0;
    platform::DisplayMode adapterMode_{};
    platform::PresentParams presentParams_{};
    std::shared_ptr<platform::DeviceSurface> backBuffer_;
    std::shared_ptr<platform::DeviceSurface> depthStencil_;
    int32_t displayWidth_ = 1280;
    int32_t displayHeight_ = 720;
    int32_t backBufferWidth_ = 1280;
    int32_t backBufferHeight_ = 720;
    int32_t windowed_ = 1;
    int32_t depth24_ = 0;
    uint8_t colourDepth_ = 32;
    uint8_t vsync_ = 1;

    std::array<platform::TexturedVertex, 4> quad_{};
    std::array<platform::ColouredVertex, 4> rect_{};
    JnDrawCheck drawCheck_;
};

// Appends (4, 6, index) for each X8R8G8B8 mode of adapter 0 whose size is
// an entry of ResolutionTable, unless that index is already in the list; in
// the adapter's order. Nothing without a Direct3D object.
void EnumSupportedDisplayModes(TD3d& d3d, std::vector<SupportedDisplayMode>& list);
