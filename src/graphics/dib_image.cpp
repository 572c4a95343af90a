/*
 * Keeps a 16-, 24- or 32-bit image in a DIB section that can also be drawn on through a device
 * context. BuildBitmapInfo checks the shape and fills the header, MakeSection swaps the section
 * in, and Create and SetSize record the result. Context calls go to surface_, which allows one at
 * a time.
 */
#include "graphics/dib_image.h"

#include "graphics/image_size.h"

JnDibImage::~JnDibImage() {
    if (created_) {
        JnDibImage::Release();
    }
}

bool JnDibImage::BuildBitmapInfo(int32_t width, int32_t height, int32_t bytesPerPixel,
                                 int32_t format, bool topDown, platform::BitmapInfo& info) {
    if (bytesPerPixel < 2 || bytesPerPixel > 4 || format < 1 || format > 7 ||
        !IsFormatForDepth(format, bytesPerPixel)) {
        return false;
    }
    // Rows round up to 4 bytes: 5 x 2 pixels of 3 bytes take 16 * 2 = 32 bytes, not 30.
    const int64_t size = ImageStorageBytes(width, height, bytesPerPixel, 4);
    if (size < 0) {
        return false;
    }
    info = platform::BitmapInfo{};
    info.header.width = width;
    // A negative height is how a DIB header says that the top row comes first.
    info.header.height = topDown ? -height : height;
    info.header.planes = 1;
    info.header.bitCount = static_cast<uint16_t>(8 * bytesPerPixel);
    info.header.sizeImage = static_cast<uint32_t>(size);
    if (bytesPerPixel == 3) {
        // 24-bit DIBs have a fixed channel order, so only the other depths carry masks.
        info.header.compression = platform::kBiRgb;
    } else {
        const JnFormatMasks m = GetFormatMasks(format);
        info.header.compression = platform::kBiBitfields;
        info.masks = {m.red, m.green, m.blue};
    }
    return true;
}

bool JnDibImage::MakeSection(int32_t width, int32_t height) {
    platform::BitmapInfo info;
    if (!BuildBitmapInfo(width, height, bytesPerPixel_, format_, topDown_, info)) {
        return false;
    }
    if (!surface_.Replace(info)) {
        return false;
    }
    bits_ = surface_.TopRow();
    pitch_ = surface_.Pitch();
    return true;
}

bool JnDibImage::Create() {
    if (created_) {
        return false;
    }
    if (!MakeSection(width_, height_)) {
        return false;
    }
    MarkCreated();
    return created_;
}

bool JnDibImage::Release() {
    if (!created_) {
        return false;
    }
    // Locks end while the pixels still exist.
    UnlockFully();
    surface_.Free();
    ForgetStorage();
    return true;
}

bool JnDibImage::SetSize(int32_t width, int32_t height) {
    const ResizeStart start = StartResize(width, height);
    if (start != ResizeStart::kRemake) {
        return start == ResizeStart::kStored;
    }
    // width_ and height_ change only after success, so a failure keeps the old section and a
    // matching size.
    if (!MakeSection(width, height)) {
        return false;
    }
    MarkCreated();
    width_ = width;
    height_ = height;
    return true;
}

void JnDibImage::SetBytesPerPixel(int32_t bytes) {
    // BuildBitmapInfo takes no depth below 2, so storing these would make Create fail.
    if (bytes == 0 || bytes == 1) {
        return;
    }
    JnImage::SetBytesPerPixel(bytes);
}

void JnDibImage::SetFormat(int32_t format) {
    if (format == kFormatNone) {
        return;
    }
    JnImage::SetFormat(format);
}

bool JnDibImage::HasDC() const {
    return true;
}

bool JnDibImage::GetDC(platform::DeviceContext*& dc) {
    dc = nullptr;
    if (!created_) {
        return false;
    }
    return surface_.OpenDC(dc);
}

bool JnDibImage::ReleaseDC(platform::DeviceContext* dc) {
    return surface_.CloseDC(dc);
}

void JnDibImage::SetTopDown(bool topDown) {
    if (!created_) {
        topDown_ = topDown;
    }
}
