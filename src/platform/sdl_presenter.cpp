/*
 * Passes frames from a drawing thread to the window's thread through one pending slot, then scales
 * and shows them. Submit fills the slot and posts a wake-up event; PresentPending empties it into
 * shown_ and calls Draw, which Represent reuses for repaints. Buffers circulate from pending_ to
 * shown_ to spare_ and back to the submitter. The lock covers just the exchange of buffers, so
 * slow drawing does not hold up Submit.
 */
#include "platform/sdl_presenter.h"

#include <SDL.h>

#include <algorithm>
#include <utility>

#include "platform/debug_output.h"
#include "platform/main_thread.h"

namespace platform {

std::unique_ptr<SdlPresenter> SdlPresenter::Create(SDL_Window* window) {
    CheckMainThread("SdlPresenter::Create");
    if (!window) {
        return nullptr;
    }
    // Each presenter gets an event type of its own; SDL returns -1 cast to unsigned when its user
    // event numbers run out.
    const Uint32 wakeEvent = SDL_RegisterEvents(1);
    if (wakeEvent == static_cast<Uint32>(-1)) {
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
        return nullptr;
    }
    return std::unique_ptr<SdlPresenter>(new SdlPresenter(renderer, wakeEvent));
}

SdlPresenter::SdlPresenter(SDL_Renderer* renderer, uint32_t wakeEvent)
    : renderer_(renderer), wakeEvent_(wakeEvent) {}

SdlPresenter::~SdlPresenter() {
    CheckMainThread("SdlPresenter::~SdlPresenter");
    // The texture goes first, because destroying the renderer frees its textures and would leave
    // this pointer dangling.
    if (texture_) {
        SDL_DestroyTexture(texture_);
    }
    SDL_DestroyRenderer(renderer_);
}

PixelBuffer SdlPresenter::Submit(PixelBuffer frame) {
    PixelBuffer back;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unseen frame is returned at once for reuse. Otherwise the spare goes back: after A
        // and then B were shown, submitting C returns A's buffer.
        if (hasPending_) {
            back = std::move(pending_);
            ++dropped_;
        } else {
            back = std::move(spare_);
            spare_ = PixelBuffer{};
        }
        pending_ = std::move(frame);
        hasPending_ = true;
    }
    // The frame is stored before the flag is tested, so whoever answers an earlier wake-up can
    // already find it. Only the submit that turns the flag from false to true posts.
    if (!wakePosted_.exchange(true, std::memory_order_acq_rel)) {
        SDL_Event event{};
        event.type = wakeEvent_;
        if (SDL_PushEvent(&event) != 1) {
            // The event was filtered or the queue refused it. Clearing the flag lets the next
            // Submit try again; the frame stays pending meanwhile.
            wakePosted_.store(false, std::memory_order_release);
        }
    }
    return back;
}

uint64_t SdlPresenter::DroppedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

bool SdlPresenter::PresentPending() {
    CheckMainThread("SdlPresenter::PresentPending");
    // Cleared first: a frame submitted from here on posts a new wake-up.
    wakePosted_.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!hasPending_) {
            return false;
        }
        // Swapping moves buffers without copying pixels. Even if Draw then fails, the new frame
        // stays in shown_ for Represent to retry.
        std::swap(shown_, pending_);
        hasPending_ = false;
        spare_ = std::move(pending_);  // the frame shown before
        pending_ = PixelBuffer{};
    }
    return Draw();
}

PixelBuffer SdlPresenter::LastFrame() const {
    CheckMainThread("SdlPresenter::LastFrame");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hasPending_) {
            return pending_;
        }
    }
    // Read without the lock, since shown_ is touched by the main thread alone.
    return shown_;
}

bool SdlPresenter::Represent() {
    CheckMainThread("SdlPresenter::Represent");
    return shown_.width > 0 && Draw();
}

bool SdlPresenter::Draw() {
    const int32_t w = shown_.width;
    const int32_t h = shown_.height;
    if (w <= 0 || h <= 0) {
        return false;
    }
    // The texture is kept while the frame size stays the same. A failed creation records size 0 x
    // 0, and the next Draw tries again.
    if (!texture_ || textureWidth_ != w || textureHeight_ != h) {
        if (texture_) {
            SDL_DestroyTexture(texture_);
        }
        // XRGB8888: bytes B, G, R and one SDL ignores.
        texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        textureWidth_ = texture_ ? w : 0;
        textureHeight_ = texture_ ? h : 0;
        if (!texture_) {
            return false;
        }
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    }
    // The pitch counts pixels, while SDL expects bytes per row, hence the factor 4.
    if (SDL_UpdateTexture(texture_, nullptr, shown_.pixels.data(), shown_.pitch * 4) != 0) {
        return false;
    }
    int outW = 0;
    int outH = 0;
    if (SDL_GetRendererOutputSize(renderer_, &outW, &outH) != 0 || outW <= 0 || outH <= 0) {
        return false;
    }
    // The largest w x h multiple that fits, centred.
    SDL_Rect dest{};
    // Cross-multiplying compares outW / w with outH / h without rounding, in 64 bits to avoid
    // overflow. A 640 x 480 frame in a 1920 x 1080 output is limited by height: dest.h = 1080,
    // dest.w = 1080 * 640 / 480 = 1440, dest.x = 240.
    if (int64_t{outW} * h <= int64_t{outH} * w) {
        dest.w = outW;
        dest.h = static_cast<int>(int64_t{outW} * h / w);
    } else {
        dest.h = outH;
        dest.w = static_cast<int>(int64_t{outH} * w / h);
    }
    dest.x = (outW - dest.w) / 2;
    dest.y = (outH - dest.h) / 2;
    // Black only around the picture: a picture filling the output leaves
    // nothing of a clear.
    if (dest.w != outW || dest.h != outH) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    if (SDL_RenderCopy(renderer_, texture_, nullptr, &dest) != 0) {
        return false;
    }
    SDL_RenderPresent(renderer_);
    if (!presented_) {
        presented_ = true;
        DebugOutput("SdlPresenter: first frame presented\n");
    }
    return true;
}

PixelBuffer SdlPresenter::ReadPixels() {
    CheckMainThread("SdlPresenter::ReadPixels");
    PixelBuffer out;
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) {
        return out;
    }
    out.Allocate(w, h);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, out.pixels.data(),
                             out.pitch * 4) != 0) {
        // A fresh empty buffer is returned, so a failed read is not mistaken for a picture.
        return PixelBuffer{};
    }
    return out;
}

}  // namespace platform
