#pragma once

// The SDL presenter: shows a device's frames in an SDL window.
//
// `Submit` (any thread, never waiting for the main thread) keeps the newest
// frame as pending, handing back the frame it replaces (dropped unseen) or a
// spare buffer, and posts one wake-up: an SDL user event of
// `WakeEventType()`. The wake-up is coalesced: while one is posted and not
// yet answered by `PresentPending`, further submits post none, so a busy
// main thread never fills its event queue.
//
// `PresentPending` (main thread; the window's loop calls it on the wake-up)
// takes the newest pending frame, uploads it into one streaming texture in
// a format without alpha (the fourth byte is ignored), draws it into the
// window's renderer scaled by nearest sampling to the largest size that
// keeps its aspect, centred on black, and presents. `Represent` (main
// thread) draws the last frame again (after an expose or a resize). The
// first frame a presenter shows writes "SdlPresenter: first frame
// presented" to the debug output, so start-up can be timed from outside.
//
// Thread rule: SDL video under the SDL thread rule of main_thread.h:
// creation, destruction, `PresentPending`, `Represent`, `LastFrame` and `ReadPixels` on
// the main thread only (checked in the Debug build); `Submit`, `DroppedFrames`
// and `WakeEventType` from any thread (`Submit` calls only SDL_PushEvent).
// Lock order: the presenter's frame lock is a leaf; SDL is never called
// under it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/presenter.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

class SdlPresenter final : public Presenter {
public:
    // A renderer on `window` (accelerated when SDL has one, else software;
    // never synchronised to the display: the device paces frames). Null when
    // SDL cannot make one. SDL video must be started.
    static std::unique_ptr<SdlPresenter> Create(SDL_Window* window);
    ~SdlPresenter() override;
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    PixelBuffer Submit(PixelBuffer frame) override;

    // Shows the newest pending frame; false when none was pending or SDL
    // failed (the frame is then kept as the last one).
    bool PresentPending();
    // Draws the last shown frame again; false before the first.
    bool Represent();

    // The renderer's output as presented last (0xAARRGGBB words, alpha 255),
    // for tests; empty on failure.
    PixelBuffer ReadPixels();

    // The newest frame: the pending one, else the one shown last (main
    // thread).
    PixelBuffer LastFrame() const override;

    uint32_t WakeEventType() const { return wakeEvent_; }
    // Frames replaced while pending, never shown.
    uint64_t DroppedFrames() const;

private:
    SdlPresenter(SDL_Renderer* renderer, uint32_t wakeEvent);
    bool Draw();

    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    int32_t textureWidth_ = 0;
    int32_t textureHeight_ = 0;
    uint32_t wakeEvent_;
    std::atomic<bool> wakePosted_{false};

    mutable std::mutex mutex_;  // guards pending_, hasPending_, spare_, dropped_
    PixelBuffer pending_;
    bool hasPending_ = false;
    PixelBuffer spare_;
    uint64_t dropped_ = 0;

    PixelBuffer shown_;       // main thread only
    bool presented_ = false;  // main thread only
};

}  // namespace platform
