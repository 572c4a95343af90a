#pragma once

// Images: a rectangle of pixels in one of the seven pixel formats, with a
// nested lock and a dirty rectangle.
//
// `JnBaseImage` holds the shape, the lock count, the pixel address and pitch,
// the dirty state and the MMX flag; the storage classes make the pixels:
// `JnImage` on the heap, `JnDibImage` (dib_image.h) in a DIB section, the
// Direct3D surface and texture in the device. The pixel operations are
// non-virtual members of `JnBaseImage` (declared in the block marked below,
// defined in pixel_ops*.cpp).
//
// Images carry no lock of their own: the lock count counts nesting, it does
// not exclude. One thread uses an image at a time.

#include <cstdint>

#include "engine/callbacks.h"
#include "graphics/pixel_format.h"
#include "graphics/rect.h"

namespace platform {
class DeviceContext;
}

class JnBaseAlpha;
class JnAlpha;
class JnStream;

// The dirty callback: invoked with the image when its dirty rectangle is
// flushed; the image's GetDirtyRect() is the area.
using JnImageDirtyCB = JnBaseCBFunc1<void, JnBaseImage*>;

class JnBaseImage {
public:
    static constexpr int32_t kDefaultWidth = 16;
    static constexpr int32_t kDefaultHeight = 16;
    static constexpr int32_t kDefaultBytesPerPixel = 3;
    static constexpr int32_t kDefaultFormat = kFormatR8G8B8;
    static constexpr uint8_t kDirtyImmediate = 1;  // dirty mode: flush on every add

    JnBaseImage();
    virtual ~JnBaseImage();
    JnBaseImage(const JnBaseImage&) = delete;
    JnBaseImage& operator=(const JnBaseImage&) = delete;

    // Storage life cycle (slot order: destructor, Create, Release, SetSize,
    // Lock, Unlock, FlushDirty).
    //
    // Create: false when already created or the shape is refused; makes the
    // storage; resets locks and dirty state.
    virtual bool Create() = 0;
    // Release: false when not created; unlocks fully, frees the storage.
    virtual bool Release() = 0;
    // SetSize: false unless both sides are 1..kMaxImageSide. Not created:
    // stores the size. Created: refused while locked or size-fixed; makes
    // new storage first (old storage kept when that fails).
    virtual bool SetSize(int32_t width, int32_t height) = 0;
    // Lock: false when not created; counts nesting.
    virtual bool Lock() = 0;
    // Unlock: false when not created or not locked.
    virtual bool Unlock() = 0;
    // Clears the pending flag, invokes the dirty callback (when installed)
    // with the image, then empties the dirty rectangle.
    virtual void FlushDirty();

    bool IsCreated() const { return created_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    int32_t GetBytesPerPixel() const { return bytesPerPixel_; }
    int32_t GetFormat() const { return format_; }
    bool IsLocked() const { return locked_; }
    int32_t GetLockCount() const { return lockCount_; }
    // The top row and the byte step to the next row (negative for bottom-up
    // storage). Valid while created for the memory and DIB classes, while
    // locked for the Direct3D classes.
    uint8_t* GetBits() const { return bits_; }
    int32_t GetPitch() const { return pitch_; }
    // Row y (0 = top) from GetBits() and GetPitch(); no range check.
    uint8_t* RowAt(int32_t y) const { return bits_ + static_cast<intptr_t>(y) * pitch_; }
    JnRect GetBounds() const { return JnRect{0, 0, width_, height_}; }

    // While set, SetSize of created storage is refused. Nothing in the game
    // sets it.
    bool IsSizeFixed() const { return sizeFixed_; }
    void SetSizeFixed(bool fixed) { sizeFixed_ = fixed; }
    // When set, PutPixels writes each row from right to left.
    bool IsMirror() const { return mirror_; }
    void SetMirror(bool mirror) { mirror_ = mirror; }
    // Selects the MMX kernels; taken from the MMX bit of JnCpuInfo at
    // construction.
    // Tests switch it to run both kernel families.
    bool HasMmx() const { return mmx_; }
    void SetMmx(bool mmx) { mmx_ = mmx; }

    // A colour 0xAARRGGBB in this image's format, alpha discarded.
    uint32_t ConvertColor(uint32_t argb) const { return ConvertColorToFormat(argb, format_); }

    // Dirty rectangle (right and bottom exclusive; empty at construction).
    //
    // AddDirtyRect: ignored when not created. The candidate is the union of
    // the current rectangle with rect while a flush is pending (an empty
    // side takes no part), else rect itself; the dirty rectangle becomes the
    // candidate clipped to the image. Dirty mode 1 flushes at once; any
    // other mode leaves the flush pending.
    void AddDirtyRect(const JnRect& rect);
    // The rectangle spanned by two inclusive corners in any order.
    void AddDirtyArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void AddDirtyAll();
    const JnRect& GetDirtyRect() const { return dirtyRect_; }
    bool IsDirtyPending() const { return dirtyPending_; }
    uint8_t GetDirtyMode() const { return dirtyMode_; }
    // Create and every resize set the mode back to 1.
    void SetDirtyMode(uint8_t mode) { dirtyMode_ = mode; }
    // Stores a clone of cb (null removes the callback).
    void SetDirtyCallback(const JnImageDirtyCB* cb) { dirtyCallback_.AssignCallback(cb); }
    bool HasDirtyCallback() const { return dirtyCallback_.IsSet(); }

    // ---------------------------------------------------------------------
    // Pixel operations: non-virtual members, defined in pixel_ops*.cpp.
    // Each clips, locks every image it touches, works row by row through the
    // format's kernel, records the changed area and unlocks on every path.
    // Declarations go in this block.
    // ---------------------------------------------------------------------

    // Filling and reading. FillRect fills the inclusive corner rectangle
    // (any order, clipped) with a raw pixel value and records no dirty area;
    // Clear zeroes every row and marks the whole image dirty. GetPixel is the
    // raw value (0 outside); CopyToBuffer copies the first min(width, 1280)
    // raw pixels of row y (nothing when y is outside).
    bool FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel);
    bool Clear();
    uint32_t GetPixel(int32_t x, int32_t y);
    bool CopyToBuffer(int32_t y, void* buffer);

    // Copies of raw rows of this image's format, clipped to the image (the
    // rows advance by what is cut off). With useKey pixels equal to the raw
    // key are skipped; with the mirror flag each row is written right to
    // left. No dirty area; PutPixelsDirty takes the pitch as width x bytes
    // and records the area.
    bool PutPixels(int32_t x, int32_t y, int32_t width, int32_t height, const void* rows,
                   int32_t rowPitch, bool useKey, uint32_t key);
    bool PutPixelsDirty(int32_t x, int32_t y, int32_t width, int32_t height, const void* rows);
    // As PutPixels without key, converting from a source format 1..7 (any
    // other number is refused). No dirty area.
    bool PutConverted(int32_t x, int32_t y, int32_t width, int32_t height, const void* rows,
                      int32_t sourceFormat, int32_t rowPitch);

    // Two-image copies: blit-compatible formats, the source rectangle wholly
    // inside the source (else false), clipped by this image; records the
    // area. BlitColorKey skips source pixels equal to ConvertColor(key).
    bool Blit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy, int32_t width,
              int32_t height);
    bool BlitColorKey(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                      int32_t width, int32_t height, uint32_t key);
    // The surface rectangle to (0, 0) of this image through PutConverted; the
    // part outside the surface is dropped, the rest keeps its place. Records
    // the area.
    bool CopyFromSurface(JnBaseImage* surface, int32_t sx, int32_t sy, int32_t width,
                         int32_t height);

    // Blends, ratio and opacity 0..128 (128 = the second or the source
    // alone; above 128 refused). Crossfade writes first blended toward
    // second (0 and 128 are Blits), clipped against both sources and then
    // this image; BlendBlit is Crossfade with this image as first; AddBlit
    // adds each channel (the fourth byte too) saturating. All record the
    // area. A source may be this image, overlapping or not.
    bool Crossfade(int32_t x, int32_t y, JnBaseImage* first, int32_t fx, int32_t fy,
                   JnBaseImage* second, int32_t sx, int32_t sy, int32_t width, int32_t height,
                   int32_t ratio);
    bool BlendBlit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy, int32_t width,
                   int32_t height, int32_t opacity);
    bool AddBlit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy, int32_t width,
                 int32_t height);

    // Blends through an 8-bit mask (pixel_ops_mask.cpp). The per-pixel
    // alpha rule (pixel_kernels_mask.h) weights the source by each mask byte
    // (0 keeps the target, 255 takes the source; the fourth byte of 4-byte
    // targets is kept). Formats need not match: 3-to-3 and 4-to-4 bytes use
    // their own kernels, every other pair X8R8G8B8 working rows. All record
    // the area.
    //
    // MaskedBlit: the rectangle (sx, sy, width, height) addresses the source
    // and the mask alike, clipped against both and then this image.
    bool MaskedBlit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                    int32_t width, int32_t height, JnBaseAlpha* mask);
    // Opacity 0 (or less): true, nothing; 128: MaskedBlit; above 128 refused;
    // otherwise the masked-opacity rule, weight floor(m x opacity / 255) of
    // 128.
    bool MaskedBlendBlit(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy,
                         int32_t width, int32_t height, JnBaseAlpha* mask, int32_t opacity);
    // An A8R8G8B8 source blended by its own fourth byte (the target's fourth
    // byte kept); any other source format is a plain PutConverted. The
    // rectangle is clipped against the source, then this image.
    bool BlitArgb(int32_t x, int32_t y, JnBaseImage* source, int32_t sx, int32_t sy, int32_t width,
                  int32_t height);
    // The 1280x720 wipe: each row of this image at (0, y) + r becomes row r
    // of first with row r of second blended onto it through row r of the
    // mask. first must be blit-compatible with this image; first, second and
    // the mask must be exactly 1280x720 (other sizes are refused). Clipped
    // to this image.
    bool MaskWipe(int32_t y, JnBaseImage* first, JnBaseImage* second, JnBaseAlpha* mask);
    // Paints a raw pixel of this image's format through the mask rectangle
    // (mx, my, width, height) at (x, y): opacity 0 (or less) true, nothing;
    // 128 the per-pixel alpha rule; 1..127 the masked-opacity rule; above 128
    // refused.
    bool FillThroughMask(int32_t x, int32_t y, uint32_t pixel, int32_t mx, int32_t my,
                         int32_t width, int32_t height, JnBaseAlpha* mask, int32_t opacity);

    // Colour filters over the inclusive corner rectangle (pixel_ops_filter.cpp);
    // blue, green and red only, 16-bit images through R8G8B8 working rows.
    // Each marks the whole image dirty. TintRect multiplies each channel by
    // the matching byte of 0x00RRGGBB over 128 (saturating at 255); grey,
    // sepia and negative as in pixel_kernels_mask.h.
    bool TintRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
    bool FilterGray(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool FilterSepia(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool FilterNegative(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    // ---------------------------------------------------------------------
    // End of the pixel operations.
    // ---------------------------------------------------------------------

    // ---------------------------------------------------------------------
    // Loading from streams: non-virtual members, defined with the loaders.
    // Declarations go in this block.
    // ---------------------------------------------------------------------

    // Each decodes a picture into this image's current format (image_load.h
    // has the free functions over file systems). When the image is not
    // created it is first sized to (x + width, y + height) and created; the
    // pixels are then put at (x, y), clipped, with the area recorded. False
    // when decoding fails or the image cannot be created.
    bool LoadBmp(JnStream& stream, int32_t x, int32_t y);
    bool LoadJpeg(JnStream& stream, int32_t x, int32_t y);
    // A PNG at (0, 0) without its alpha.
    bool LoadPng(JnStream& stream);
    // A PNG at (x, y); with a mask, the alpha plane (255 everywhere unless the
    // PNG is RGBA) goes into the mask at (x, y), the mask being sized and
    // created as the image is when it is not created.
    bool LoadPngWithAlpha(JnStream& stream, int32_t x, int32_t y, JnAlpha* mask);

    // ---------------------------------------------------------------------
    // End of the loading members.
    // ---------------------------------------------------------------------

protected:
    // For Create and resizes: unlocked, count 0, created, dirty state reset.
    void MarkCreated();
    // The nested lock of storage that needs no mapping.
    bool LockNested();
    bool UnlockNested();
    // Unlocks until the count is 0, stopping when an unlock fails.
    void UnlockFully();
    // The start every storage class's SetSize shares: sides outside
    // 1..kMaxImageSide are refused; uncreated storage just stores the size;
    // created storage is refused while locked or size-fixed, else must be
    // remade at the new size.
    enum class ResizeStart { kRefused, kStored, kRemake };
    ResizeStart StartResize(int32_t width, int32_t height);
    // The end every Release shares: no bits, no pitch, not created.
    void ForgetStorage();

    bool created_ = false;
    bool sizeFixed_ = false;
    int32_t width_ = kDefaultWidth;
    int32_t height_ = kDefaultHeight;
    int32_t bytesPerPixel_ = kDefaultBytesPerPixel;
    int32_t format_ = kDefaultFormat;
    bool mirror_ = false;
    bool locked_ = false;
    int32_t lockCount_ = 0;
    uint8_t* bits_ = nullptr;
    int32_t pitch_ = 0;
    bool dirtyPending_ = false;
    uint8_t dirtyMode_ = 0;
    JnCallback<JnImageDirtyCB> dirtyCallback_;
    JnRect dirtyRect_{};
    bool mmx_ = false;
};

// Pixels in a zeroed heap buffer; rows of width x bytes, top-down.
class JnImage : public JnBaseImage {
public:
    JnImage() = default;
    ~JnImage() override;

    // Requires both sides accepted, 1 <= bytes <= 4, 1 <= format <= 7 and a
    // format that fits the bytes.
    bool Create() override;
    bool Release() override;
    bool SetSize(int32_t width, int32_t height) override;
    bool Lock() override;
    bool Unlock() override;

    // Shape setters, ignored while created. Storing a pixel size the format
    // does not fit moves the format to that size's default (1 -> 0,
    // 2 -> R5G6B5, 3 -> R8G8B8, 4 -> X8R8G8B8); storing a format the pixel
    // size does not fit moves the size to the format's (2, 3 or 4).
    virtual void SetBytesPerPixel(int32_t bytes);
    virtual void SetFormat(int32_t format);
    // Device context: memory images have none (false; GetDC fails with a
    // null context; ReleaseDC is true).
    virtual bool HasDC() const;
    virtual bool GetDC(platform::DeviceContext*& dc);
    virtual bool ReleaseDC(platform::DeviceContext* dc);

private:
    uint8_t* buffer_ = nullptr;
};

// Releases an image made by the global tracker's CreateImage and nulls the
// pointer; nothing (false) when the pointer is null, no tracker exists or
// the tracker does not know the image.
bool ReleaseTrackedImage(JnImage*& image);
