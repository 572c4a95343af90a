/*
 * Keeps an 8-bit mask in a heap plane, together with the created and lock state shared by all
 * masks. Before Create, SetSize only records the size to allocate; afterwards it swaps in a fresh
 * plane at once and needs the mask unlocked. buffer_ owns the memory, and bits_ and pitch_
 * describe it to readers, so the three change together.
 */
#include "graphics/alpha.h"

#include <cstring>
#include <new>

#include "engine/cpu_info.h"
#include "engine/object_tracker.h"
#include "graphics/image_size.h"
#include "graphics/nested_lock.h"

JnBaseAlpha::JnBaseAlpha() : mmx_(JnCpuInfo::Get().HasMmx()) {}

JnBaseAlpha::~JnBaseAlpha() = default;

void JnBaseAlpha::MarkCreated() {
    locked_ = false;
    lockCount_ = 0;
    created_ = true;
}

bool JnBaseAlpha::LockNested() {
    return nested_lock::Lock(created_, locked_, lockCount_);
}

bool JnBaseAlpha::UnlockNested() {
    return nested_lock::Unlock(created_, locked_, lockCount_);
}

void JnBaseAlpha::UnlockFully() {
    nested_lock::UnlockFully(*this);
}

// JnAlpha

JnAlpha::~JnAlpha() {
    // The qualified call fixes the target: no override of a derived class runs during destruction.
    if (created_) {
        JnAlpha::Release();
    }
}

namespace {

// The caller owns the result and frees it with delete[]. Null stands for a refused size as well as
// for failed allocation.
uint8_t* NewOpaquePlane(int32_t width, int32_t height) {
    const int64_t total = ImageStorageBytes(width, height, 1);
    if (total < 0) {
        return nullptr;
    }
    uint8_t* plane = new (std::nothrow) uint8_t[static_cast<size_t>(total)];
    if (plane != nullptr) {
        std::memset(plane, 255, static_cast<size_t>(total));
    }
    return plane;
}

}  // namespace

bool JnAlpha::Create() {
    if (created_) {
        return false;
    }
    uint8_t* plane = NewOpaquePlane(width_, height_);
    if (plane == nullptr) {
        return false;
    }
    buffer_ = plane;
    bits_ = plane;
    pitch_ = width_;
    MarkCreated();
    return created_;
}

// The width and height survive, so a later Create makes a plane of the same size.
bool JnAlpha::Release() {
    if (!created_) {
        return false;
    }
    UnlockFully();
    delete[] buffer_;
    buffer_ = nullptr;
    bits_ = nullptr;
    pitch_ = 0;
    created_ = false;
    return true;
}

bool JnAlpha::SetSize(int32_t width, int32_t height) {
    if (!IsImageSideAccepted(width) || !IsImageSideAccepted(height)) {
        return false;
    }
    if (!created_) {
        width_ = width;
        height_ = height;
        return true;
    }
    // A lock holder may still be using bits_, which the swap would free.
    if (locked_) {
        return false;
    }
    // Allocated before the old plane is freed, so a failure leaves the mask as it was. The old
    // contents are not carried over.
    uint8_t* plane = NewOpaquePlane(width, height);
    if (plane == nullptr) {
        return false;
    }
    delete[] buffer_;
    buffer_ = plane;
    bits_ = plane;
    pitch_ = width;
    MarkCreated();
    width_ = width;
    height_ = height;
    return true;
}

bool JnAlpha::Lock() {
    return LockNested();
}

bool JnAlpha::Unlock() {
    return UnlockNested();
}

bool JnAlpha::HasDC() const {
    return false;
}

bool JnAlpha::GetDC(platform::DeviceContext*& dc) {
    dc = nullptr;
    return false;
}

bool JnAlpha::ReleaseDC(platform::DeviceContext* /*dc*/) {
    return true;
}

// Tracked creation

JnAlpha* JnObjTracker::CreateAlpha() {
    // The return address must be taken in this function itself to identify its caller; inside a
    // helper it would name this place instead.
    return CreateAt<JnAlpha>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseAlpha(JnAlpha*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}
