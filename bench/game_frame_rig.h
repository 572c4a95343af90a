/*
 * Builds a ready-drawn play screen whose frames can be measured whole or in pieces. The
 * constructor works strictly in order: device, panel tree, window, then one full draw, and aborts
 * the process if a step it checks fails. Afterwards DeviceFrame and Copies repeat single stages of
 * a frame on the window's own screen image and texture. The panels and the window are wired
 * together with raw pointers, so the rig owns everything, cannot be copied, and takes the links
 * apart before its members are destroyed.
 */
#pragma once

// The play screen the game window benchmarks draw: background, a 1280x200
// text window and 16 small icons under the root panel, in the play state on
// the software device presenting into a capture presenter.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "app/game_window.h"
#include "bench_display.h"
#include "graphics/d3d.h"
#include "graphics/d3d_image.h"
#include "graphics/image.h"
#include "platform/capture_presenter.h"
#include "platform/display.h"
#include "ui/std_panel.h"

namespace benchsupport {

[[noreturn]] inline void FailBench(const char* what) {
    std::fprintf(stderr, "benchmark set-up: %s\n", what);
    std::abort();
}

// The same size and seed give the same pixels on every run, since mt19937's sequence is fixed by
// the standard. Alpha is forced to 0xFF and only the low 24 bits are random.
inline std::unique_ptr<JnImage> Noise(int32_t w, int32_t h, uint32_t seed) {
    auto image = std::make_unique<JnImage>();
    image->SetBytesPerPixel(4);
    image->SetFormat(kFormatA8R8G8B8);
    if (!image->SetSize(w, h) || !image->Create()) {
        FailBench("no image");
    }
    std::mt19937 gen(seed);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image->RowAt(y));
        for (int32_t x = 0; x < w; ++x) {
            row[x] = 0xFF000000u | (gen() & 0xFFFFFFu);
        }
    }
    return image;
}

struct GameFrameRig {
    // Declaration order matters: members die in reverse, so the presenter and display outlive the
    // device built on them, and the three pictures outlive the panels that were handed their bare
    // pointers.
    BenchDisplay display;
    platform::CapturePresenter presenter;
    std::unique_ptr<TD3d> d3d;
    std::unique_ptr<JnImage> background = Noise(1280, 720, 1);
    std::unique_ptr<JnImage> textPicture = Noise(1280, 200, 2);
    std::unique_ptr<JnImage> iconPicture = Noise(32, 32, 3);
    JnStdPanel root;
    JnStdPanel text;
    JnStdPanel icons[16];
    std::unique_ptr<CGameWnd> window;

    GameFrameRig() {
        d3d = std::make_unique<TD3d>(&presenter, display);
        d3d->SetVSync(0);
        if (!d3d->Reset()) {
            FailBench("no device");
        }
        root.SetImage(background.get());
        text.SetImage(textPicture.get());
        root.AddChild(&text);
        text.SetPosition(0, 520);
        for (int i = 0; i < 16; ++i) {
            icons[i].SetImage(iconPicture.get());
            root.AddChild(&icons[i]);
            // Icon 5 lands at (390, 60) and icon 15 at (1090, 100). The 70 pixel step keeps the 32
            // pixel icons apart, and the lowest ends at y 132, well above the text window at 520.
            icons[i].SetPosition(40 + 70 * i, 40 + 20 * (i % 4));
        }
        root.OpenAll();
        GameWindowServices services;
        services.d3d = d3d.get();
        services.root = &root;
        window = std::make_unique<CGameWnd>(services);
        if (!window->CreateFrameImages()) {
            FailBench("no frame images");
        }
        window->SetState(kScreenPlay);
        window->SetCursorType(-1);
        window->DrawFull();
    }
    ~GameFrameRig() {
        // The window goes first because it was given pointers to the root panel and the device;
        // the child panels are then unlinked while all of them still exist.
        window.reset();
        for (JnStdPanel& icon : icons) {
            root.RemoveChild(&icon);
        }
        root.RemoveChild(&text);
    }
    GameFrameRig(const GameFrameRig&) = delete;
    GameFrameRig& operator=(const GameFrameRig&) = delete;

    // What the device does for every frame: clear, the screen quad, present.
    void DeviceFrame() {
        platform::Device& device = *d3d->GetDevice();
        device.BeginScene();
        device.SetRenderState(platform::RenderState::kAlphaBlendEnable, 0);
        device.Clear(0, 1.0f);
        JnD3dTexture& screen = *window->BackBufferTexture();
        d3d->DrawTexturedQuad(screen.GetTexture(), 1280, 720, 0, 0, 1280, 720, 0, 0, 1280, 720);
        device.EndScene();
        device.Present();
    }
    // The two copies of a redrawn area: panel picture to screen image, screen
    // image to texture.
    void Copies(const JnRect& r, JnImage& picture, int32_t px, int32_t py) {
        const auto w = static_cast<int32_t>(r.Width());
        const auto h = static_cast<int32_t>(r.Height());
        // px and py are the origin inside the picture, while r is in screen coordinates. For the
        // whole text window, r is (0, 520, 1280, 720) and px = py = 0, which copies 1280x200
        // pixels. The second copy uses the same position on both sides.
        window->ScreenImage()->Blit(r.left, r.top, &picture, px, py, w, h);
        JnD3dTexture& screen = *window->BackBufferTexture();
        screen.Lock();
        screen.Blit(r.left, r.top, window->ScreenImage(), r.left, r.top, w, h);
        screen.Unlock();
    }
};

}  // namespace benchsupport
