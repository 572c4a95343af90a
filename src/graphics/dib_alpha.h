#pragma once

// A mask whose plane lives in an 8-bit DIB section with a grey colour table
// (entry i = grey i) and a matching logical palette: rows padded to 4 bytes,
// bottom-up unless the top-down flag is set, every byte 0 (transparent) when
// made. Text drawn through its device context becomes coverage in the mask.

#include <memory>

#include "graphics/alpha.h"
#include "graphics/dib_surface.h"
#include "platform/device_context.h"

class JnDibAlpha : public JnAlpha {
public:
    JnDibAlpha() = default;
    ~JnDibAlpha() override;

    bool Create() override;
    // Closes an open context, then deletes the palette and the section.
    bool Release() override;
    bool SetSize(int32_t width, int32_t height) override;

    bool HasDC() const override;
    bool GetDC(platform::DeviceContext*& dc) override;
    bool ReleaseDC(platform::DeviceContext* dc) override;

    bool IsTopDown() const { return topDown_; }
    void SetTopDown(bool topDown);
    const platform::DibSection* GetDibSection() const { return surface_.Section(); }
    const platform::DibSection* GetPreviousObject() const { return surface_.PreviousObject(); }
    const platform::Palette* GetPalette() const { return palette_.get(); }

    // The header of a grey 8-bit section: BI_RGB, 256 colours used, entry i
    // = (i, i, i, 0), image size = padded row bytes x height. False for a
    // size that cannot be stored.
    static bool BuildBitmapInfo(int32_t width, int32_t height, bool topDown,
                                platform::BitmapInfo& info);

private:
    bool MakeSection(int32_t width, int32_t height);

    bool topDown_ = false;
    JnDibSurface surface_;
    std::unique_ptr<platform::Palette> palette_;
};
