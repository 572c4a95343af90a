/*
 * Keeps an image's pixels in a device surface and maps them into memory only while locked. Create
 * and SetSize call the virtual MakeDeviceObjects, which each class fills in with its own device
 * calls. Nested locks, resizing and release are then handled in the base through surface_.
 */
#include "graphics/d3d_image.h"

#include "engine/object_tracker.h"
#include "graphics/d3d.h"
#include "graphics/nested_lock.h"

JnD3dImageBase::JnD3dImageBase(TD3d* owner) : owner_(owner) {
    width_ = 1;
    height_ = 1;
    bytesPerPixel_ = 4;
    format_ = kFormatA8R8G8B8;
}

JnD3dImageBase::~JnD3dImageBase() = default;

void JnD3dImageBase::DropDeviceObjects() {
    surface_.reset();
}

bool JnD3dImageBase::Create() {
    if (created_ || !owner_ || !MakeDeviceObjects()) {
        return false;
    }
    MarkCreated();
    return true;
}

bool JnD3dImageBase::Release() {
    if (!created_) {
        return false;
    }
    // Unlocking comes first because the last lock level needs surface_ to unlock the device.
    UnlockFully();
    DropDeviceObjects();
    ForgetStorage();
    return true;
}

bool JnD3dImageBase::SetSize(int32_t width, int32_t height) {
    const ResizeStart start = StartResize(width, height);
    if (start != ResizeStart::kRemake) {
        return start == ResizeStart::kStored;
    }
    DropDeviceObjects();
    // MakeDeviceObjects reads these members, so they change before it runs. The old pixels are
    // already gone, so a failure cannot go back to them.
    width_ = width;
    height_ = height;
    if (!MakeDeviceObjects()) {
        // A texture may exist here without its level-0 surface, so the partial result is dropped
        // too.
        DropDeviceObjects();
        ForgetStorage();
        return false;
    }
    MarkCreated();
    return true;
}

bool JnD3dImageBase::Lock() {
    if (!created_) {
        return false;
    }
    // Only the outermost level locks the device; inner levels reuse its bits and pitch.
    if (lockCount_ == 0) {
        if (!surface_ || surface_->LockRect(lockedRect_) != platform::DeviceResult::kOk) {
            return false;
        }
        bits_ = lockedRect_.bits;
        pitch_ = lockedRect_.pitch;
    }
    return nested_lock::Lock(created_, locked_, lockCount_);
}

bool JnD3dImageBase::Unlock() {
    if (!nested_lock::Unlock(created_, locked_, lockCount_)) {
        return false;
    }
    if (lockCount_ == 0) {
        surface_->UnlockRect();
        bits_ = nullptr;
        pitch_ = 0;
    }
    return true;
}

JnD3dSurface::~JnD3dSurface() {
    if (created_) {
        JnD3dImageBase::Release();
    }
}

bool JnD3dSurface::MakeDeviceObjects() {
    surface_ = owner_->CreateSurface(width_, height_);
    return surface_ != nullptr;
}

JnD3dTexture::~JnD3dTexture() {
    if (created_) {
        // Runs here because in the base destructor the virtual DropDeviceObjects would no longer
        // reach this class's override.
        JnD3dImageBase::Release();
    }
}

bool JnD3dTexture::MakeDeviceObjects() {
    texture_ = owner_->CreateDynamicTexture(width_, height_);
    if (!texture_) {
        return false;
    }
    // Level 0 is part of the texture, so pixels written through the inherited Lock land in the
    // texture.
    surface_ = texture_->GetSurfaceLevel(0);
    return surface_ != nullptr;
}

void JnD3dTexture::DropDeviceObjects() {
    surface_.reset();
    texture_.reset();
}

JnD3dSurface* JnObjTracker::CreateD3dSurface(TD3d* owner) {
    // Level 0 is this function's own return address, so the call site passed on lies in the code
    // that asked for the surface.
    return CreateAt<JnD3dSurface>(CallSite(__builtin_return_address(0)), owner);
}

bool JnObjTracker::ReleaseD3dSurface(JnD3dSurface*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}

JnD3dTexture* JnObjTracker::CreateTexture(TD3d* owner) {
    return CreateAt<JnD3dTexture>(CallSite(__builtin_return_address(0)), owner);
}

bool JnObjTracker::ReleaseTexture(JnD3dTexture*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}
