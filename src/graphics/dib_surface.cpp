/*
 * Owns one DIB section and at most one memory context showing it. The order of steps keeps a
 * section from being deleted while selected: Replace selects the new one first, and Free closes
 * the context first. previous_ holds the context's original bitmap until CloseDC puts it back.
 */
#include "graphics/dib_surface.h"

bool JnDibSurface::Replace(const platform::BitmapInfo& info) {
    std::unique_ptr<platform::DibSection> fresh = platform::DibSection::Create(info);
    if (!fresh) {
        return false;
    }
    if (dc_) {
        // The open context keeps its first previous object; only the
        // section it shows changes.
        if (dc_->SelectBitmap(fresh.get()) == nullptr) {
            // The old section is still selected and owned; fresh is deleted on return.
            return false;
        }
    }
    bitmap_ = std::move(fresh);
    return true;
}

void JnDibSurface::Free() {
    if (dc_) {
        CloseDC(dc_.get());
    }
    bitmap_.reset();
}

uint8_t* JnDibSurface::TopRow() const {
    return bitmap_ ? bitmap_->Row(0) : nullptr;
}

int32_t JnDibSurface::Pitch() const {
    if (!bitmap_) {
        return 0;
    }
    // Bottom-up rows lie in reverse order in memory: with 16-byte rows, the step from the top row
    // down is -16.
    return bitmap_->TopDown() ? bitmap_->RowBytes() : -bitmap_->RowBytes();
}

bool JnDibSurface::OpenDC(platform::DeviceContext*& dc) {
    dc = nullptr;
    if (!bitmap_ || dc_) {
        return false;
    }
    std::unique_ptr<platform::DeviceContext> fresh = platform::DeviceContext::CreateMemory();
    if (!fresh) {
        return false;
    }
    platform::DibSection* previous = fresh->SelectBitmap(bitmap_.get());
    if (previous == nullptr) {
        return false;
    }
    // Members are set only after the selection worked, so a failure leaves no half-open context.
    previous_ = previous;
    dc_ = std::move(fresh);
    dc = dc_.get();
    return true;
}

bool JnDibSurface::CloseDC(platform::DeviceContext* dc) {
    if (!dc_) {
        return true;
    }
    if (dc != dc_.get()) {
        return false;
    }
    dc_->SelectBitmap(previous_);
    previous_ = nullptr;
    dc_.reset();
    return true;
}
