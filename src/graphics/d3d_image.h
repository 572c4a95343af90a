#pragma once

// The images whose pixels live in the device (platform/device.h):
// `JnD3dSurface`, an offscreen plain surface, and `JnD3dTexture`, a dynamic
// texture with its level-0 surface. Both are `JnBaseImage`s of 4 bytes per
// pixel in format 7 (A8R8G8B8), 1 x 1 until sized, bound to the `TD3d` given
// at construction; `SetSize` before `Create`.
//
// - Create: false when created, without a device, or when the device object
//   cannot be made; the new pixels are opaque black.
// - Lock: the first level locks the device surface and takes its bits and
//   pitch (a failing lock: false, count unchanged); every call counts. Bits
//   and pitch are valid only while locked. The pixels persist across locks.
// - Unlock: false when not created or not locked; the last level unlocks the
//   device surface.
// - SetSize: both sides 1..kMaxImageSide. Not created: stores the size.
//   Created: refused while locked or size-fixed; releases the device objects
//   and makes new ones of the new size (false and not created when that
//   fails; the new pixels are opaque black).
// - Release: false when not created; unlocks fully and drops the device
//   objects.
//
// Made and released through the tracker (`CreateD3dSurface`,
// `CreateTexture`; engine/object_tracker.h). Thread rule: one thread at a
// time, as every image; drawing a texture (TD3d::DrawTexturedQuad) reads its
// pixels, so it is not locked for writing meanwhile by another thread.

#include <memory>

#include "graphics/image.h"
#include "platform/device.h"

class TD3d;

// What both classes share: the owner, the device surface and its lock.
class JnD3dImageBase : public JnBaseImage {
public:
    ~JnD3dImageBase() override;

    bool Create() override;
    bool Release() override;
    bool SetSize(int32_t width, int32_t height) override;
    bool Lock() override;
    bool Unlock() override;

    TD3d* GetOwner() const { return owner_; }
    // The surface the pixels live in (level 0 of a texture).
    const std::shared_ptr<platform::DeviceSurface>& GetSurface() const { return surface_; }

protected:
    explicit JnD3dImageBase(TD3d* owner);
    // Makes the device objects of the current size (surface_ among them);
    // false when they cannot be made.
    virtual bool MakeDeviceObjects() = 0;
    virtual void DropDeviceObjects();

    TD3d* owner_;
    std::shared_ptr<platform::DeviceSurface> surface_;
    platform::LockedRect lockedRect_{};
};

class JnD3dSurface final : public JnD3dImageBase {
public:
    explicit JnD3dSurface(TD3d* owner) : JnD3dImageBase(owner) {}
    ~JnD3dSurface() override;

private:
    bool MakeDeviceObjects() override;
};

class JnD3dTexture final : public JnD3dImageBase {
public:
    explicit JnD3dTexture(TD3d* owner) : JnD3dImageBase(owner) {}
    ~JnD3dTexture() override;

    // What TD3d::DrawTexturedQuad draws.
    const std::shared_ptr<platform::DeviceTexture>& GetTexture() const { return texture_; }

private:
    bool MakeDeviceObjects() override;
    void DropDeviceObjects() override;

    std::shared_ptr<platform::DeviceTexture> texture_;
};
