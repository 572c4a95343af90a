#pragma once

// An image whose pixels live in a DIB section: rows padded to 4 bytes,
// bottom-up unless the top-down flag is set, 16- and 32-bit pixels described
// by bit-field masks. Its one memory device context lets text be drawn into
// the pixels; a resize keeps an open context pointing at the new pixels.

#include "graphics/dib_surface.h"
#include "graphics/image.h"

class JnDibImage : public JnImage {
public:
    JnDibImage() = default;
    ~JnDibImage() override;

    // As JnImage::Create but for 2 to 4 bytes per pixel, in a zeroed section.
    bool Create() override;
    // Closes an open context before the section is deleted.
    bool Release() override;
    bool SetSize(int32_t width, int32_t height) override;

    // Ignores 0 and 1.
    void SetBytesPerPixel(int32_t bytes) override;
    // Ignores 0.
    void SetFormat(int32_t format) override;
    bool HasDC() const override;
    // Fails (dc null) when not created or a context is already open.
    bool GetDC(platform::DeviceContext*& dc) override;
    // True when no context is open; false when dc is not the open one.
    bool ReleaseDC(platform::DeviceContext* dc) override;

    // Row order of the section, set while not created (default bottom-up).
    bool IsTopDown() const { return topDown_; }
    void SetTopDown(bool topDown);
    // The section and its header (null while not created).
    const platform::DibSection* GetDibSection() const { return surface_.Section(); }
    // What the open context held before the section went in; non-null
    // exactly while a context is open.
    const platform::DibSection* GetPreviousObject() const { return surface_.PreviousObject(); }

    // The header of a section for the given shape: bit count 8 x bytes,
    // BI_BITFIELDS with the format's colour masks for 2 and 4 bytes, BI_RGB
    // for 3, height negated when top-down, image size = padded row bytes x
    // height. False for a shape that cannot be stored.
    static bool BuildBitmapInfo(int32_t width, int32_t height, int32_t bytesPerPixel,
                                int32_t format, bool topDown, platform::BitmapInfo& info);

private:
    bool MakeSection(int32_t width, int32_t height);

    bool topDown_ = false;
    JnDibSurface surface_;
};
