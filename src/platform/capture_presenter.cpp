/*
 * Submitting swaps the new frame with the held one under the mutex that readers copy under.
 */
#include "platform/capture_presenter.h"

#include <utility>

namespace platform {

PixelBuffer CapturePresenter::Submit(PixelBuffer frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    std::swap(last_, frame);
    // After the swap this is the previous frame, empty on the first call.
    return frame;
}

PixelBuffer CapturePresenter::LastFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
}

uint64_t CapturePresenter::FrameCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

}  // namespace platform
