// The software device's work per frame, each case beside memcpy of the bytes
// it writes and pixman's nearest operation doing the same, in one run:
// the 1280x720 screen quad with blending off (pixman SRC), the frame-rate
// backing and text quads and the cursor quad with blending on (OVER), the
// 1920x1080 movie frame point-sampled to 1280x720 (SRC through a nearest
// scaling transform), the hand-over of a finished frame to a presenter, the
// main thread's upload and present under SDL's dummy driver, and the whole
// device frame as the window draws it (clear, screen, backing, text, cursor,
// present). Times are milliseconds per frame.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_display.h"
#include "graphics/d3d.h"
#include "graphics/d3d_image.h"
#include "platform/capture_presenter.h"
#include "platform/display.h"
#include "platform/main_thread.h"
#include "platform/sdl_presenter.h"
#include "ratio_reporter.h"

namespace {

using benchsupport::BenchDisplay;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench_device: %s\n", what);
    std::abort();
}

// A TD3d presenting into a capture presenter, vertical sync off, with the
// window's textures filled with noise (the cursor and text with alpha).
struct Rig {
    BenchDisplay display;
    platform::CapturePresenter presenter;
    std::unique_ptr<TD3d> d3d;
    std::unique_ptr<JnD3dTexture> screen;
    std::unique_ptr<JnD3dTexture> fps;
    std::unique_ptr<JnD3dTexture> cursor;
    std::unique_ptr<JnD3dTexture> movie;

    Rig() {
        d3d = std::make_unique<TD3d>(&presenter, display);
        d3d->SetVSync(0);
        if (!d3d->Reset()) {
            Fail("no device");
        }
        screen = Texture(1280, 720, 0x00000000, 1);
        fps = Texture(104, 26, 0xFFFFFFFF, 2);
        cursor = Texture(256, 32, 0xFFFFFFFF, 3);
        movie = Texture(1920, 1080, 0x00000000, 4);
        platform::Device& device = *d3d->GetDevice();
        device.SetRenderState(platform::RenderState::kSrcBlend, platform::kBlendSrcAlpha);
        device.SetRenderState(platform::RenderState::kDestBlend, platform::kBlendInvSrcAlpha);
        device.BeginScene();
    }

    std::unique_ptr<JnD3dTexture> Texture(int32_t w, int32_t h, uint32_t alphaMask, uint32_t seed) {
        auto texture = std::make_unique<JnD3dTexture>(d3d.get());
        if (!texture->SetSize(w, h) || !texture->Create() || !texture->Lock()) {
            Fail("no texture");
        }
        std::mt19937 gen(seed);
        for (int32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(texture->RowAt(y));
            for (int32_t x = 0; x < w; ++x) {
                row[x] = gen() & (0x00FFFFFFu | alphaMask);
            }
        }
        texture->Unlock();
        return texture;
    }

    void Blend(bool on) {
        d3d->GetDevice()->SetRenderState(platform::RenderState::kAlphaBlendEnable, on ? 1 : 0);
    }
    void Quad(const JnD3dTexture& t, float x, float y, float sx, float w, float h) {
        d3d->DrawTexturedQuad(t.GetTexture(), t.GetWidth(), t.GetHeight(), x, y, w, h, sx, 0, w, h);
    }
    void ScreenQuad() { Quad(*screen, 0, 0, 0, 1280, 720); }
    void FpsQuads() {
        d3d->FillRect(1176, 0, 104, 26, 0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000);
        Quad(*fps, 1176, 0, 0, 104, 26);
    }
    void CursorQuad() { Quad(*cursor, 600, 300, 96, 32, 32); }
    void MovieQuad() {
        d3d->DrawTexturedQuad(movie->GetTexture(), 1920, 1080, 0, 0, 1280, 720, 0, 0, 1920, 1080);
    }
    void Frame() {
        platform::Device& device = *d3d->GetDevice();
        Blend(false);
        device.Clear(0, 1.0f);
        ScreenQuad();
        Blend(true);
        FpsQuads();
        CursorQuad();
        device.EndScene();
        device.Present();
        device.BeginScene();
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

// pixman views of the rig's pixels (no copies).
pixman_image_t* View(const std::shared_ptr<platform::DeviceSurface>& surface,
                     pixman_format_code_t format) {
    platform::PixelBuffer& p = surface->Pixels();
    return pixman_image_create_bits(format, p.width, p.height, p.pixels.data(), p.pitch * 4);
}
pixman_image_t* Target() {
    return View(TheRig().d3d->GetBackBuffer(), PIXMAN_x8r8g8b8);
}
pixman_image_t* Source(const JnD3dTexture& t) {
    return View(t.GetSurface(), PIXMAN_a8r8g8b8);
}

// The main thread's part under SDL's dummy driver: take the pending frame,
// upload it, draw it and present.
struct SdlRig {
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    std::unique_ptr<platform::SdlPresenter> presenter = platform::SdlPresenter::Create(window);
    platform::PixelBuffer frame;

    SdlRig() {
        if (!presenter) {
            Fail("no SDL renderer");
        }
        frame.Allocate(1280, 720);
    }
    void UploadAndPresent() {
        frame = presenter->Submit(std::move(frame));
        if (frame.width != 1280) {
            frame.Allocate(1280, 720);
        }
        presenter->PresentPending();
        SDL_FlushEvent(presenter->WakeEventType());
    }
};

struct Case {
    std::string name;
    int64_t bytes;  // written per iteration
    std::function<void()> ours;
    std::function<void(pixman_image_t* target)> pixman;
};

std::vector<Case> Cases() {
    auto over = [](const JnD3dTexture& t, int32_t sx, int32_t x, int32_t y, int32_t w, int32_t h,
                   pixman_image_t* target) {
        pixman_image_t* src = Source(t);
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, target, sx, 0, 0, 0, x, y, w, h);
        pixman_image_unref(src);
    };
    return {
        {"screen quad", 1280 * 720 * 4,
         [] {
             TheRig().Blend(false);
             TheRig().ScreenQuad();
         },
         [](pixman_image_t* target) {
             pixman_image_t* src = Source(*TheRig().screen);
             pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, target, 0, 0, 0, 0, 0, 0, 1280,
                                      720);
             pixman_image_unref(src);
         }},
        {"frame-rate quads", 104 * 26 * 4 * 2,
         [] {
             TheRig().Blend(true);
             TheRig().FpsQuads();
         },
         [over](pixman_image_t* target) {
             const pixman_color_t shade{0, 0, 0, 0x7F7F};
             pixman_image_t* fill = pixman_image_create_solid_fill(&shade);
             pixman_image_composite32(PIXMAN_OP_OVER, fill, nullptr, target, 0, 0, 0, 0, 1176, 0,
                                      103, 25);
             pixman_image_unref(fill);
             over(*TheRig().fps, 0, 1176, 0, 104, 26, target);
         }},
        {"cursor quad", 32 * 32 * 4,
         [] {
             TheRig().Blend(true);
             TheRig().CursorQuad();
         },
         [over](pixman_image_t* target) { over(*TheRig().cursor, 96, 600, 300, 32, 32, target); }},
        {"movie 1920x1080 to 1280x720", 1280 * 720 * 4,
         [] {
             TheRig().Blend(false);
             TheRig().MovieQuad();
         },
         [](pixman_image_t* target) {
             pixman_image_t* src = Source(*TheRig().movie);
             pixman_transform_t scale;
             pixman_transform_init_scale(&scale, pixman_double_to_fixed(1.5),
                                         pixman_double_to_fixed(1.5));
             pixman_image_set_transform(src, &scale);
             pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
             pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, target, 0, 0, 0, 0, 0, 0, 1280,
                                      720);
             pixman_image_unref(src);
         }},
        {"hand-over", 1280 * 720 * 4,
         [] {
             platform::Device& device = *TheRig().d3d->GetDevice();
             device.EndScene();
             device.Present();
             device.BeginScene();
         },
         [](pixman_image_t* target) {
             // The copy a presenter without the swap would make.
             pixman_image_t* src = Source(*TheRig().screen);
             pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, target, 0, 0, 0, 0, 0, 0, 1280,
                                      720);
             pixman_image_unref(src);
         }},
        {"whole device frame", 1280 * 720 * 4 * 2, [] { TheRig().Frame(); },
         [over](pixman_image_t* target) {
             pixman_image_t* src = Source(*TheRig().screen);
             pixman_fill(reinterpret_cast<uint32_t*>(pixman_image_get_data(target)),
                         pixman_image_get_stride(target) / 4, 32, 0, 0, 1280, 720, 0);
             pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, target, 0, 0, 0, 0, 0, 0, 1280,
                                      720);
             pixman_image_unref(src);
             over(*TheRig().fps, 0, 1176, 0, 104, 26, target);
             over(*TheRig().cursor, 96, 600, 300, 32, 32, target);
         }},
        {"sdl upload and present (dummy)", 1280 * 720 * 4,
         [] {
             static SdlRig sdl;
             sdl.UploadAndPresent();
         },
         [](pixman_image_t* target) {
             pixman_image_t* src = Source(*TheRig().screen);
             pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, target, 0, 0, 0, 0, 0, 0, 1280,
                                      720);
             pixman_image_unref(src);
         }},
    };
}

void Ours(benchmark::State& state, const Case& c) {
    for (auto _ : state) {
        c.ours();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

void Memcpy(benchmark::State& state, const Case& c) {
    std::vector<uint8_t> from(static_cast<size_t>(c.bytes), 1);
    std::vector<uint8_t> to(static_cast<size_t>(c.bytes));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

void Pixman(benchmark::State& state, const Case& c) {
    pixman_image_t* target = Target();
    for (auto _ : state) {
        c.pixman(target);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(target);
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        Fail(SDL_GetError());
    }
    platform::RecordMainThread();
    static const std::vector<Case> cases = Cases();
    const int result =
        benchsupport::RunRatioBenchmarks<Case>(argc, argv, cases, 30, Ours, Memcpy, Pixman);
    SDL_Quit();
    return result;
}
