/*
 * Stores an alpha mask in an 8-bit DIB section whose grey table makes a pixel's byte equal its
 * grey level. Create and SetSize make the section through surface_ and copy its top row and pitch
 * into the inherited bits_ and pitch_. GetDC and ReleaseDC pass on to the one context of surface_.
 */
#include "graphics/dib_alpha.h"

#include <array>

#include "graphics/image_size.h"

JnDibAlpha::~JnDibAlpha() {
    if (created_) {
        JnDibAlpha::Release();
    }
}

bool JnDibAlpha::BuildBitmapInfo(int32_t width, int32_t height, bool topDown,
                                 platform::BitmapInfo& info) {
    // Rows round up to 4 bytes: 5 x 3 takes 8 * 3 = 24 bytes. A negative result marks a refused
    // size.
    const int64_t size = ImageStorageBytes(width, height, 1, 4);
    if (size < 0) {
        return false;
    }
    info = platform::BitmapInfo{};
    info.header.width = width;
    info.header.height = topDown ? -height : height;
    info.header.planes = 1;
    info.header.bitCount = 8;
    info.header.compression = platform::kBiRgb;
    info.header.sizeImage = static_cast<uint32_t>(size);
    info.header.clrUsed = 256;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        info.colors[static_cast<size_t>(i)] = platform::RgbQuad{v, v, v, 0};
    }
    return true;
}

bool JnDibAlpha::MakeSection(int32_t width, int32_t height) {
    platform::BitmapInfo info;
    if (!BuildBitmapInfo(width, height, topDown_, info)) {
        return false;
    }
    if (!surface_.Replace(info)) {
        return false;
    }
    // Replace has deleted the old section, so both values must be read again.
    bits_ = surface_.TopRow();
    pitch_ = surface_.Pitch();
    return true;
}

bool JnDibAlpha::Create() {
    if (created_) {
        return false;
    }
    std::array<platform::PaletteEntry, 256> grey{};
    for (size_t i = 0; i < grey.size(); ++i) {
        const auto v = static_cast<uint8_t>(i);
        grey[i] = platform::PaletteEntry{v, v, v, 0};
    }
    std::unique_ptr<platform::Palette> palette = platform::Palette::Create(0x300, grey);
    if (!palette || !MakeSection(width_, height_)) {
        return false;
    }
    // Stored only once the section exists, so a failed Create leaves palette_ as it was.
    palette_ = std::move(palette);
    MarkCreated();
    return created_;
}

bool JnDibAlpha::Release() {
    if (!created_) {
        return false;
    }
    UnlockFully();
    // The open context itself is passed, so it matches; with none open, CloseDC just returns true.
    surface_.CloseDC(surface_.OpenContext());
    palette_.reset();
    surface_.Free();
    bits_ = nullptr;
    pitch_ = 0;
    created_ = false;
    return true;
}

bool JnDibAlpha::SetSize(int32_t width, int32_t height) {
    if (!IsImageSideAccepted(width) || !IsImageSideAccepted(height)) {
        return false;
    }
    if (!created_) {
        width_ = width;
        height_ = height;
        return true;
    }
    // A resize would delete the rows that a lock holder is using.
    if (locked_) {
        return false;
    }
    // On failure the old section, size and pointers stay in force.
    if (!MakeSection(width, height)) {
        return false;
    }
    MarkCreated();
    width_ = width;
    height_ = height;
    return true;
}

bool JnDibAlpha::HasDC() const {
    return true;
}

bool JnDibAlpha::GetDC(platform::DeviceContext*& dc) {
    dc = nullptr;
    if (!created_) {
        return false;
    }
    return surface_.OpenDC(dc);
}

bool JnDibAlpha::ReleaseDC(platform::DeviceContext* dc) {
    return surface_.CloseDC(dc);
}

void JnDibAlpha::SetTopDown(bool topDown) {
    if (!created_) {
        // A live section's row order is fixed by its header.
        topDown_ = topDown;
    }
}
