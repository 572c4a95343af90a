#pragma once

// Alpha masks: 8-bit planes, 0 transparent to 255 opaque, that hold
// transparency and wipe shapes. `JnAlpha` keeps its plane on the heap and
// starts opaque; `JnDibAlpha` (dib_alpha.h) keeps it in a grey DIB section and
// starts transparent. The mask-plane pixel operations are non-virtual members
// of `JnAlpha` (declared in the block marked below, defined in pixel_ops*.cpp).
//
// As with images, the lock count counts nesting and excludes nothing; one
// thread uses a mask at a time.

#include <cstdint>

#include "graphics/rect.h"

namespace platform {
class DeviceContext;
}

class JnStream;

class JnBaseAlpha {
public:
    static constexpr int32_t kDefaultWidth = 640;
    static constexpr int32_t kDefaultHeight = 480;

    JnBaseAlpha();
    virtual ~JnBaseAlpha();
    JnBaseAlpha(const JnBaseAlpha&) = delete;
    JnBaseAlpha& operator=(const JnBaseAlpha&) = delete;

    // Slot order: destructor, Create, Release, SetSize, Lock, Unlock; the
    // rules are those of the image classes (image.h) without size-fixing.
    virtual bool Create() = 0;
    virtual bool Release() = 0;
    virtual bool SetSize(int32_t width, int32_t height) = 0;
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;

    bool IsCreated() const { return created_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    bool IsLocked() const { return locked_; }
    int32_t GetLockCount() const { return lockCount_; }
    // The top row and the step to the next (negative for bottom-up storage).
    uint8_t* GetBits() const { return bits_; }
    int32_t GetPitch() const { return pitch_; }
    uint8_t* RowAt(int32_t y) const { return bits_ + static_cast<intptr_t>(y) * pitch_; }
    JnRect GetBounds() const { return JnRect{0, 0, width_, height_}; }
    bool HasMmx() const { return mmx_; }
    void SetMmx(bool mmx) { mmx_ = mmx; }

protected:
    void MarkCreated();
    bool LockNested();
    bool UnlockNested();
    void UnlockFully();

    bool created_ = false;
    int32_t width_ = kDefaultWidth;
    int32_t height_ = kDefaultHeight;
    bool locked_ = false;
    int32_t lockCount_ = 0;
    uint8_t* bits_ = nullptr;
    int32_t pitch_ = 0;
    bool mmx_ = false;
};

// An 8-bit plane on the heap, rows of exactly width bytes, every byte 255
// after Create and after a resize.
class JnAlpha : public JnBaseAlpha {
public:
    JnAlpha() = default;
    ~JnAlpha() override;

    bool Create() override;
    bool Release() override;
    bool SetSize(int32_t width, int32_t height) override;
    bool Lock() override;
    bool Unlock() override;

    // Device context, as for images: the heap plane has none.
    virtual bool HasDC() const;
    virtual bool GetDC(platform::DeviceContext*& dc);
    virtual bool ReleaseDC(platform::DeviceContext* dc);

    // ---------------------------------------------------------------------
    // Mask-plane pixel operations: non-virtual members, defined in
    // pixel_ops*.cpp. Declarations go in this block.
    // ---------------------------------------------------------------------

    // Defined in alpha_ops.cpp; same failure rules as the image operations
    // (false when this mask or a source is not created or a lock fails;
    // true when clipping leaves nothing). Masks record no dirty area.
    //
    // Every byte 255; every byte 0; the inclusive corner rectangle (any
    // order, clipped) 0; the byte at (x, y), 0 outside.
    bool FillOpaque();
    bool Clear();
    bool ClearRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    uint8_t GetAlpha(int32_t x, int32_t y);
    // Raw byte rows copied in at (x, y), clipped (the rows advance by what is
    // cut off).
    bool PutRows(int32_t x, int32_t y, int32_t width, int32_t height, const void* rows,
                 int32_t rowPitch);
    // A strip of width x 34 rows from the top of source at column sx, to
    // (x, y) of this mask, clipped to this mask. False when sx < 0, sx +
    // width exceeds the source's width or the source has 33 rows or fewer.
    bool CopyStrip(int32_t x, int32_t y, JnBaseAlpha* source, int32_t sx, int32_t width);
    // Adds (saturating) the source's top-left block, at most 12 x 12, at
    // (x, y), clipped.
    bool AddBlock(int32_t x, int32_t y, JnBaseAlpha* source);
    // This mask's top-left width x height area (limited to this mask's size;
    // false when that exceeds the source's) from the same area of the source
    // and a level clamped to 0..255. Threshold: s' = min(255, s + level), 0
    // below 240, else (s' - 240) x 17; add: min(255, s + level); subtract:
    // max(0, s - level).
    bool ThresholdFrom(JnBaseAlpha* source, int32_t width, int32_t height, int32_t level);
    bool AddFrom(JnBaseAlpha* source, int32_t width, int32_t height, int32_t level);
    bool SubFrom(JnBaseAlpha* source, int32_t width, int32_t height, int32_t level);

    // ---------------------------------------------------------------------
    // End of the mask-plane pixel operations.
    // ---------------------------------------------------------------------

    // ---------------------------------------------------------------------
    // Loading from streams: non-virtual members, defined with the loaders.
    // Declarations go in this block.
    // ---------------------------------------------------------------------

    // An 8-bit BMP as mask values (grey levels of its palette). When the mask
    // is not created it is first sized to (x + width, y + height) and
    // created; the values are put at (x, y), clipped. False when decoding
    // fails or the mask cannot be created.
    bool LoadAlpha(JnStream& stream, int32_t x, int32_t y);

    // ---------------------------------------------------------------------
    // End of the loading members.
    // ---------------------------------------------------------------------

private:
    uint8_t* buffer_ = nullptr;
};
