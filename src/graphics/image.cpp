/*
 * Keeps the state common to images (size, storage, locks, dirty area) and implements an image in
 * heap memory on top of it. Depth and format are settled before Create, which allocates the pixels
 * and calls MarkCreated; Release frees them and calls ForgetStorage, after which Create may run
 * again. Dirty marks pass through AddDirtyRect, which clips them and either reports them at once
 * or gathers them for a later FlushDirty.
 */
#include "graphics/image.h"

#include <algorithm>
#include <limits>
#include <new>

#include "engine/cpu_info.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/image_size.h"
#include "graphics/nested_lock.h"

JnBaseImage::JnBaseImage() : mmx_(JnCpuInfo::Get().HasMmx()) {}

JnBaseImage::~JnBaseImage() = default;

void JnBaseImage::FlushDirty() {
    dirtyPending_ = false;
    // The callback runs while dirtyRect_ is still set, so it can read the area; the reset must
    // come after it.
    if (dirtyCallback_.IsSet()) {
        dirtyCallback_.Invoke(this);
    }
    dirtyRect_ = JnRect{};
}

void JnBaseImage::AddDirtyRect(const JnRect& rect) {
    if (!created_) {
        return;
    }
    // An old rectangle counts only while pending. In a 16 x 16 image, (0,0,10,10) joined with
    // (5,5,20,20) is clipped to (0,0,16,16).
    const JnRect candidate = dirtyPending_ ? UnionRects(dirtyRect_, rect) : rect;
    dirtyRect_ = IntersectRects(candidate, GetBounds());
    if (dirtyMode_ == kDirtyImmediate) {
        FlushDirty();
    } else {
        dirtyPending_ = true;
    }
}

// Takes two inclusive corners in any order: (7,2) and (3,5) become left 3, top 2, right 8, bottom
// 6. The sums are 64-bit and clamped, so a corner at the largest int32 does not overflow.
void JnBaseImage::AddDirtyArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const int64_t right = std::min<int64_t>(int64_t{std::max(x1, x2)} + 1, kMax);
    const int64_t bottom = std::min<int64_t>(int64_t{std::max(y1, y2)} + 1, kMax);
    AddDirtyRect(JnRect{std::min(x1, x2), std::min(y1, y2), static_cast<int32_t>(right),
                        static_cast<int32_t>(bottom)});
}

void JnBaseImage::AddDirtyAll() {
    AddDirtyRect(GetBounds());
}

// Also runs after a resize, so a deferred dirty mode or a fixed size has to be set again
// afterwards.
void JnBaseImage::MarkCreated() {
    locked_ = false;
    lockCount_ = 0;
    created_ = true;
    dirtyPending_ = false;
    dirtyMode_ = kDirtyImmediate;
    sizeFixed_ = false;
}

bool JnBaseImage::LockNested() {
    return nested_lock::Lock(created_, locked_, lockCount_);
}

bool JnBaseImage::UnlockNested() {
    return nested_lock::Unlock(created_, locked_, lockCount_);
}

void JnBaseImage::UnlockFully() {
    nested_lock::UnlockFully(*this);
}

// Before creation the size is only stored. Afterwards kRemake leaves the fields alone, and the
// caller updates them once new storage exists.
JnBaseImage::ResizeStart JnBaseImage::StartResize(int32_t width, int32_t height) {
    if (!IsImageSideAccepted(width) || !IsImageSideAccepted(height)) {
        return ResizeStart::kRefused;
    }
    if (!created_) {
        width_ = width;
        height_ = height;
        return ResizeStart::kStored;
    }
    return locked_ || sizeFixed_ ? ResizeStart::kRefused : ResizeStart::kRemake;
}

// Frees nothing: the owner must delete the storage first. Size and format remain for another
// Create.
void JnBaseImage::ForgetStorage() {
    bits_ = nullptr;
    pitch_ = 0;
    created_ = false;
}

// JnImage

JnImage::~JnImage() {
    if (created_) {
        JnImage::Release();
    }
}

bool JnImage::Create() {
    if (created_) {
        return false;
    }
    if (bytesPerPixel_ < 1 || bytesPerPixel_ > 4 || format_ < 1 || format_ > 7 ||
        !IsFormatForDepth(format_, bytesPerPixel_)) {
        return false;
    }
    const int64_t total = ImageStorageBytes(width_, height_, bytesPerPixel_);
    if (total < 0) {
        return false;
    }
    // The trailing parentheses zero the pixels, and nothrow turns a failed allocation into null.
    // No member has changed by this point.
    uint8_t* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(total)]();
    if (buffer == nullptr) {
        return false;
    }
    buffer_ = buffer;
    bits_ = buffer_;
    // Rows have no padding: 5 pixels of 3 bytes give a pitch of 15.
    pitch_ = width_ * bytesPerPixel_;
    MarkCreated();
    return created_;
}

bool JnImage::Release() {
    if (!created_) {
        return false;
    }
    // Locks are undone while the image still counts as created and its buffer exists.
    UnlockFully();
    delete[] buffer_;
    buffer_ = nullptr;
    ForgetStorage();
    return true;
}

bool JnImage::SetSize(int32_t width, int32_t height) {
    const ResizeStart start = StartResize(width, height);
    if (start != ResizeStart::kRemake) {
        return start == ResizeStart::kStored;
    }
    const int64_t total = ImageStorageBytes(width, height, bytesPerPixel_);
    if (total < 0) {
        return false;
    }
    // The old buffer is kept until the new one exists, so a failure leaves the image usable.
    // Pixels are not carried over: the new buffer starts zeroed, even for an unchanged size.
    uint8_t* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(total)]();
    if (buffer == nullptr) {
        return false;
    }
    delete[] buffer_;
    buffer_ = buffer;
    bits_ = buffer_;
    pitch_ = width * bytesPerPixel_;
    MarkCreated();
    width_ = width;
    height_ = height;
    return true;
}

bool JnImage::Lock() {
    return LockNested();
}

bool JnImage::Unlock() {
    return UnlockNested();
}

void JnImage::SetBytesPerPixel(int32_t bytes) {
    if (created_) {
        return;
    }
    bytesPerPixel_ = bytes;
    if (!IsFormatForDepth(format_, bytes)) {
        format_ = DefaultFormatForBytes(bytes);
    }
}

void JnImage::SetFormat(int32_t format) {
    if (created_) {
        return;
    }
    format_ = format;
    // The depth follows the format when they disagree. A format without a default depth leaves it
    // alone, and Create then refuses the pair.
    if (!IsFormatForDepth(format, bytesPerPixel_) && DefaultBytesForFormat(format) != 0) {
        bytesPerPixel_ = DefaultBytesForFormat(format);
    }
}

bool JnImage::HasDC() const {
    return false;
}

bool JnImage::GetDC(platform::DeviceContext*& dc) {
    dc = nullptr;
    return false;
}

bool JnImage::ReleaseDC(platform::DeviceContext* /*dc*/) {
    return true;
}

// Tracked creation

JnImage* JnObjTracker::CreateImage() {
    return CreateAt<JnImage>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseImage(JnImage*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}

bool ReleaseTrackedImage(JnImage*& image) {
    if (image == nullptr) {
        return false;
    }
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    // Without a tracker the image is not released and the caller's pointer stays as it was.
    return tracker != nullptr && tracker->ReleaseImage(image);
}
