#pragma once

// The storage shared by the DIB image and the DIB mask: one DIB section and
// at most one open memory device context with the section selected into it.
// Replacing the section (a resize) re-points an open context to the new one
// before the old one is deleted, so a context handed out stays valid.

#include <cstdint>
#include <memory>

#include "platform/device_context.h"

class JnDibSurface {
public:
    JnDibSurface() = default;
    ~JnDibSurface() { Free(); }
    JnDibSurface(const JnDibSurface&) = delete;
    JnDibSurface& operator=(const JnDibSurface&) = delete;

    // Makes a section for `info` in place of the current one. False, with
    // the current section kept, when it cannot be made.
    bool Replace(const platform::BitmapInfo& info);
    // Closes an open context, then deletes the section.
    void Free();

    bool IsMade() const { return bitmap_ != nullptr; }
    const platform::DibSection* Section() const { return bitmap_.get(); }
    // The top row and the step from one row to the next (negative for the
    // bottom-up layout); null and 0 when no section exists.
    uint8_t* TopRow() const;
    int32_t Pitch() const;

    // Opens the one context: false (dc null) when no section exists or a
    // context is already open.
    bool OpenDC(platform::DeviceContext*& dc);
    // True when no context is open; false when dc is not the open one; else
    // restores the context's previous bitmap and deletes the context.
    bool CloseDC(platform::DeviceContext* dc);
    bool IsDCOpen() const { return dc_ != nullptr; }
    platform::DeviceContext* OpenContext() const { return dc_.get(); }
    // What the open context held before the section was selected; non-null
    // exactly while a context is open.
    platform::DibSection* PreviousObject() const { return previous_; }

private:
    std::unique_ptr<platform::DibSection> bitmap_;
    std::unique_ptr<platform::DeviceContext> dc_;
    platform::DibSection* previous_ = nullptr;
};
