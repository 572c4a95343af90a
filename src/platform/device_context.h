#pragma once

// In-memory drawing surfaces: device-independent bitmaps (DIB sections), grey
// palettes and the memory device context that text is drawn through.
//
// A DIB section is a block of zeroed pixel rows described by a bitmap
// information header, rows padded to 4 bytes, bottom-up unless the header's
// height is negative. A device context holds one selected bitmap and one
// selected font, a text colour and a background mode; whoever draws text
// (the font backend) draws into its selected bitmap with its font.
//
// Thread rule: none of these objects has a lock; each is used by one thread
// at a time (the thread that owns the image it belongs to).
// Ownership: the creator owns what Create returns. A bitmap is selected into
// at most one context at a time; a context never owns its bitmap or font.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

inline constexpr uint32_t kBiRgb = 0;        // no masks; 8-bit sections use the colour table
inline constexpr uint32_t kBiBitfields = 3;  // colour masks follow the header (16 and 32 bits)

// The 40-byte bitmap information header, field for field.
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: top-down rows
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = kBiRgb;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, width) == 4);
static_assert(offsetof(BitmapInfoHeader, bitCount) == 14);
static_assert(offsetof(BitmapInfoHeader, sizeImage) == 20);
static_assert(offsetof(BitmapInfoHeader, clrUsed) == 32);

struct RgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};
static_assert(sizeof(RgbQuad) == 4);

// Header, the three colour masks (red, green, blue; read with kBiBitfields)
// and the colour table (read for 8-bit sections, clrUsed entries, 256 when 0).
struct BitmapInfo {
    BitmapInfoHeader header;
    std::array<uint32_t, 3> masks{};
    std::array<RgbQuad, 256> colors{};
};

// Largest side and largest pixel block a section accepts.
inline constexpr int64_t kMaxDibSide = 16384;
inline constexpr int64_t kMaxDibBytes = int64_t{1} << 28;

class DeviceContext;

class DibSection {
public:
    // A zero-filled section for the header, or null when the header cannot
    // be served (width < 1, height 0, planes not 1, bit count other than 8,
    // 16, 24, 32, bit fields on 8 or 24 bits, an unknown compression, a side
    // or a size beyond the limits above) or memory is short.
    static std::unique_ptr<DibSection> Create(const BitmapInfo& info);
    // A section that is selected into a context is taken out of it first
    // (the context falls back to its stock bitmap).
    ~DibSection();
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;

    const BitmapInfo& Info() const { return info_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }  // always positive
    int32_t BitCount() const { return info_.header.bitCount; }
    bool TopDown() const { return topDown_; }
    int32_t RowBytes() const { return rowBytes_; }
    size_t SizeBytes() const { return size_; }
    // First byte of the storage: the top row when top-down, else the bottom row.
    uint8_t* Data() { return bits_.get(); }
    const uint8_t* Data() const { return bits_.get(); }
    // Row y counted from the top of the picture (0..Height()-1), null outside.
    uint8_t* Row(int32_t y);
    // The context this section is selected into, or null.
    DeviceContext* SelectedInto() const { return selectedInto_; }

private:
    DibSection() = default;
    friend class DeviceContext;
    BitmapInfo info_{};
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool topDown_ = false;
    int32_t rowBytes_ = 0;
    size_t size_ = 0;
    std::unique_ptr<uint8_t[]> bits_;
    DeviceContext* selectedInto_ = nullptr;
};

struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};

// A logical palette (what 8-bit sections are realised with).
class Palette {
public:
    // Null for an empty list or one longer than 256 entries.
    static std::unique_ptr<Palette> Create(uint16_t version, std::span<const PaletteEntry> entries);
    uint16_t Version() const { return version_; }
    size_t Count() const { return count_; }
    const PaletteEntry& Entry(size_t i) const { return entries_.at(i); }

private:
    Palette() = default;
    uint16_t version_ = 0;
    size_t count_ = 0;
    std::array<PaletteEntry, 256> entries_{};
};

// An opaque font object, defined by the font backend. A null handle stands
// for the system font that a fresh context holds.
class FontObject;
using FontHandle = const FontObject*;

enum class BackgroundMode : int32_t {
    kTransparent = 1,
    kOpaque = 2,
};

class DeviceContext {
public:
    // A memory context: the stock 1 x 1 bitmap, the system font, black text
    // (0x00BBGGRR = 0), an opaque background. Null when memory is short.
    static std::unique_ptr<DeviceContext> CreateMemory();
    // Deleting a context takes its bitmap out of it.
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Selects a bitmap and returns the one selected before; null (and no
    // change) when the argument is null or is selected into another context.
    DibSection* SelectBitmap(DibSection* bitmap);
    DibSection* GetBitmap() const { return bitmap_; }
    // Selects a font and returns the one selected before.
    FontHandle SelectFont(FontHandle font);
    FontHandle GetFont() const { return font_; }
    // Text colour as 0x00BBGGRR; returns the previous colour.
    uint32_t SetTextColor(uint32_t colorRef);
    uint32_t GetTextColor() const { return textColor_; }
    // Returns the previous mode.
    BackgroundMode SetBkMode(BackgroundMode mode);
    BackgroundMode GetBkMode() const { return bkMode_; }

    // The 1 x 1 8-bit bitmap every fresh context holds; shared by all
    // contexts and never deleted.
    static DibSection* StockBitmap();

private:
    DeviceContext() = default;
    friend class DibSection;
    DibSection* bitmap_ = nullptr;
    FontHandle font_ = nullptr;
    uint32_t textColor_ = 0;
    BackgroundMode bkMode_ = BackgroundMode::kOpaque;
};

}  // namespace platform
