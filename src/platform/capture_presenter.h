#pragma once

// A presenter that keeps the last submitted frame and counts the frames: the
// tests' window onto the device, and the source of the movie-state snapshot.
//
// Thread rule: any thread; `Submit` and the readers take one internal lock,
// held only to move or copy a buffer.

#include <cstdint>
#include <mutex>

#include "platform/presenter.h"

namespace platform {

class CapturePresenter final : public Presenter {
public:
    PixelBuffer Submit(PixelBuffer frame) override;

    // A copy of the last frame (empty before the first).
    PixelBuffer LastFrame() const override;
    // Frames submitted so far.
    uint64_t FrameCount() const;

private:
    mutable std::mutex mutex_;
    PixelBuffer last_;
    uint64_t count_ = 0;
};

}  // namespace platform
