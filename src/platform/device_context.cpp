/*
 * Creates pixel blocks and palettes from checked input and keeps the two-way link between a
 * drawing context and its selected bitmap. Create sizes a section in 64-bit arithmetic before
 * allocating. The context's bitmap_ and the section's selectedInto_ must then change together:
 * SelectBitmap sets both, and each destructor clears the other side's pointer, so either object
 * may be deleted first. The stock bitmap is shared by contexts and therefore stays outside this
 * pairing, with selectedInto_ left null.
 */
#include "platform/device_context.h"

#include <algorithm>
#include <new>

namespace platform {

std::unique_ptr<DibSection> DibSection::Create(const BitmapInfo& info) {
    const BitmapInfoHeader& h = info.header;
    if (h.width < 1 || h.height == 0 || h.planes != 1) {
        return nullptr;
    }
    const int32_t bits = h.bitCount;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return nullptr;
    }
    if (h.compression == kBiBitfields) {
        if (bits != 16 && bits != 32) {
            return nullptr;
        }
    } else if (h.compression != kBiRgb) {
        return nullptr;
    }
    if (bits == 8 && h.clrUsed > 256) {
        return nullptr;
    }
    const int64_t width = h.width;
    // Widening before the negation matters: the lowest int32_t has no positive counterpart in 32
    // bits.
    const int64_t height = h.height < 0 ? -int64_t{h.height} : int64_t{h.height};
    if (width > kMaxDibSide || height > kMaxDibSide) {
        return nullptr;
    }
    // Rounds up to whole 4-byte units: 3 pixels at 24 bits take 9 bytes, and (9 + 3) / 4 * 4 gives
    // 12.
    const int64_t rowBytes = (width * bits / 8 + 3) / 4 * 4;
    const int64_t total = rowBytes * height;
    if (total > kMaxDibBytes) {
        return nullptr;
    }
    std::unique_ptr<DibSection> dib(new (std::nothrow) DibSection());
    if (!dib) {
        return nullptr;
    }
    // The trailing parentheses zero the pixels; without them the array would be uninitialised.
    dib->bits_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(total)]());
    if (!dib->bits_) {
        return nullptr;
    }
    dib->info_ = info;
    dib->width_ = static_cast<int32_t>(width);
    dib->height_ = static_cast<int32_t>(height);
    dib->topDown_ = h.height < 0;
    dib->rowBytes_ = static_cast<int32_t>(rowBytes);
    dib->size_ = static_cast<size_t>(total);
    return dib;
}

DibSection::~DibSection() {
    if (selectedInto_ != nullptr) {
        DeviceContext* dc = selectedInto_;
        selectedInto_ = nullptr;
        dc->bitmap_ = DeviceContext::StockBitmap();
    }
}

uint8_t* DibSection::Row(int32_t y) {
    if (y < 0 || y >= height_) {
        return nullptr;
    }
    // Bottom-up storage reverses the order: with height 4, picture row 0 is stored row 3.
    const int32_t stored = topDown_ ? y : height_ - 1 - y;
    return bits_.get() + static_cast<size_t>(stored) * static_cast<size_t>(rowBytes_);
}

std::unique_ptr<Palette> Palette::Create(uint16_t version, std::span<const PaletteEntry> entries) {
    if (entries.empty() || entries.size() > 256) {
        return nullptr;
    }
    std::unique_ptr<Palette> p(new (std::nothrow) Palette());
    if (!p) {
        return nullptr;
    }
    p->version_ = version;
    p->count_ = entries.size();
    std::copy(entries.begin(), entries.end(), p->entries_.begin());
    return p;
}

std::unique_ptr<DeviceContext> DeviceContext::CreateMemory() {
    std::unique_ptr<DeviceContext> dc(new (std::nothrow) DeviceContext());
    if (dc) {
        dc->bitmap_ = StockBitmap();
    }
    return dc;
}

DeviceContext::~DeviceContext() {
    // The stock bitmap carries no back pointer, so there is nothing to clear for it.
    if (bitmap_ != nullptr && bitmap_ != StockBitmap()) {
        bitmap_->selectedInto_ = nullptr;
    }
}

DibSection* DeviceContext::StockBitmap() {
    static DibSection* const stock = [] {
        BitmapInfo info;
        info.header.width = 1;
        info.header.height = 1;
        info.header.bitCount = 8;
        return DibSection::Create(info).release();
    }();
    return stock;
}

DibSection* DeviceContext::SelectBitmap(DibSection* bitmap) {
    if (bitmap == nullptr) {
        return nullptr;
    }
    DibSection* stock = StockBitmap();
    // Selecting the bitmap already held here is allowed and returns that same bitmap.
    if (bitmap != stock && bitmap->selectedInto_ != nullptr && bitmap->selectedInto_ != this) {
        return nullptr;
    }
    DibSection* previous = bitmap_;
    // Unlink the old bitmap before linking the new one: on reselection both are the same object,
    // and the reverse order would leave its selectedInto_ null.
    if (previous != nullptr && previous != stock) {
        previous->selectedInto_ = nullptr;
    }
    bitmap_ = bitmap;
    if (bitmap != stock) {
        bitmap->selectedInto_ = this;
    }
    return previous;
}

FontHandle DeviceContext::SelectFont(FontHandle font) {
    FontHandle previous = font_;
    font_ = font;
    return previous;
}

uint32_t DeviceContext::SetTextColor(uint32_t colorRef) {
    const uint32_t previous = textColor_;
    textColor_ = colorRef;
    return previous;
}

BackgroundMode DeviceContext::SetBkMode(BackgroundMode mode) {
    const BackgroundMode previous = bkMode_;
    bkMode_ = mode;
    return previous;
}

}  // namespace platform
