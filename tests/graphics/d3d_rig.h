#pragma once

// A TD3d on a fake display presenting into a capture presenter, with the
// window's render states, for the device tests of this suite.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "graphics/d3d.h"
#include "graphics/d3d_image.h"
#include "platform/capture_presenter.h"
#include "support/fake_display.h"

namespace d3dtest {

struct D3dRig {
    testsupport::FakeDisplay display;
    platform::CapturePresenter presenter;
    std::unique_ptr<TD3d> d3d;

    // Vertical sync off, so presents return at once.
    D3dRig() {
        d3d = std::make_unique<TD3d>(&presenter, display);
        d3d->SetVSync(0);
        EXPECT_TRUE(d3d->Reset());
    }

    platform::Device& Device() { return *d3d->GetDevice(); }

    // A created texture of w x h whose pixel (x, y) is pixel(x, y).
    template <class PixelFn>
    std::unique_ptr<JnD3dTexture> Texture(int32_t w, int32_t h, PixelFn pixel) {
        auto texture = std::make_unique<JnD3dTexture>(d3d.get());
        EXPECT_TRUE(texture->SetSize(w, h));
        EXPECT_TRUE(texture->Create());
        EXPECT_TRUE(texture->Lock());
        for (int32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(texture->RowAt(y));
            for (int32_t x = 0; x < w; ++x) {
                row[x] = pixel(x, y);
            }
        }
        EXPECT_TRUE(texture->Unlock());
        return texture;
    }

    // BeginScene, the window's render states, blending as asked, clear to 0.
    void BeginFrame(bool blend) {
        platform::Device& device = Device();
        ASSERT_EQ(device.BeginScene(), platform::DeviceResult::kOk);
        device.SetRenderState(platform::RenderState::kAlphaTestEnable, 0);
        device.SetRenderState(platform::RenderState::kAlphaFunc, platform::kCmpGreater);
        device.SetRenderState(platform::RenderState::kSrcBlend, platform::kBlendSrcAlpha);
        device.SetRenderState(platform::RenderState::kDestBlend, platform::kBlendInvSrcAlpha);
        device.SetRenderState(platform::RenderState::kCullMode, platform::kCullCcw);
        device.SetSamplerState(0, platform::SamplerState::kMagFilter, platform::kFilterPoint);
        device.SetSamplerState(0, platform::SamplerState::kMinFilter, platform::kFilterPoint);
        SetBlend(blend);
        device.Clear(0, 1.0f);
    }

    void SetBlend(bool blend) {
        Device().SetRenderState(platform::RenderState::kAlphaBlendEnable, blend ? 1 : 0);
    }

    void DrawWhole(const JnD3dTexture& texture, float x, float y) {
        const float w = static_cast<float>(texture.GetWidth());
        const float h = static_cast<float>(texture.GetHeight());
        EXPECT_TRUE(d3d->DrawTexturedQuad(texture.GetTexture(), texture.GetWidth(),
                                          texture.GetHeight(), x, y, w, h, 0, 0, w, h));
    }

    // EndScene, Present, and the presented frame.
    platform::PixelBuffer EndFrame() {
        EXPECT_EQ(Device().EndScene(), platform::DeviceResult::kOk);
        EXPECT_EQ(Device().Present(), platform::DeviceResult::kOk);
        return presenter.LastFrame();
    }
};

// Colour bytes only (the presenter ignores the fourth).
inline uint32_t Rgb(uint32_t pixel) {
    return pixel & 0x00FFFFFFu;
}

// A screen picture: smooth bands and a checker, the fourth byte 0 as the
// window's X8R8G8B8 screen image leaves it.
inline uint32_t ScreenPixel(int32_t x, int32_t y) {
    const uint32_t r = static_cast<uint32_t>(x * 255 / 1279);
    const uint32_t g = static_cast<uint32_t>(y * 255 / 719);
    const uint32_t b = ((x / 40 + y / 40) % 2) ? 0xC0 : 0x30;
    return (r << 16) | (g << 8) | b;
}

}  // namespace d3dtest
