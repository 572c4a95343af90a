#pragma once

// Presenters: where a device's finished frames go.
//
// `Device::Present` (device.h) moves its back buffer's pixels into
// `Presenter::Submit` and takes back a buffer to draw the next frame in. A
// presenter keeps what it needs and hands back a buffer it no longer needs
// (an older frame, or an empty buffer), so frames move without copies and
// the device allocates only while the presenter fills its pool.
//
// Implementations: `CapturePresenter` (capture_presenter.h) keeps the last
// frame for tests and the movie-state snapshot; `SdlPresenter`
// (sdl_presenter.h) shows frames in an SDL window on the main thread.
//
// Thread rule: `Submit` may be called from any thread and never waits for
// the main thread; each implementation states the rest.

#include "platform/device.h"

namespace platform {

class Presenter {
public:
    virtual ~Presenter() = default;

    // Takes the finished frame (its rows: bytes B, G, R, A) and returns a
    // buffer the caller may reuse (any size and contents, possibly empty).
    virtual PixelBuffer Submit(PixelBuffer frame) = 0;
    // A copy of the newest frame submitted (empty before the first, or when
    // the presenter keeps none). Each implementation states its thread.
    virtual PixelBuffer LastFrame() const { return {}; }
};

}  // namespace platform
