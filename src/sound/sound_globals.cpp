/*
 * Converts volume percentages to attenuation, installs the global sound device and builds
 * positioned buffers from Ogg data. InstallSoundDevice fills the two unit registry slots that
 * SoundDevice and GlobalSilentBuffer read, so it has to run before CreatePositionedBuffer or
 * LoadOggSound can return a buffer. Buffers and streams are registered and released under one
 * common base type.
 */
#include "sound/sound_globals.h"

#include <string>
#include <typeinfo>

#include "engine/file_system.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "sound/sound_device.h"
#include "sound/sound_stream.h"

namespace {
constexpr int32_t kCurve[11] = {0,     -152,  -322,  -515,  -737, -1000,
                                -1322, -1737, -2322, -3322, -6644};
}  // namespace

int32_t VolumeToDecibels(int32_t percent) {
    if (percent <= 0) {
        return -10000;
    }
    if (percent >= 100) {
        return 0;
    }
    // For 55 percent, index is 4 and tenths is 5, which gives -737 + 5 * -263 / 10 = -868. The
    // early returns keep index within 0 to 9, so index + 1 stays inside the table.
    const int32_t index = (100 - percent) / 10;
    const int32_t tenths = (100 - percent) % 10;
    return kCurve[index] + tenths * (kCurve[index + 1] - kCurve[index]) / 10;
}

bool JnObjTracker::RegisterSoundBuffer(TCustomDSoundBuffer* buffer) {
    return buffer && Register(kTrackObject, buffer, CallSite(__builtin_return_address(0)), 0,
                              &typeid(TCustomDSoundBuffer));
}

namespace {
template <class T>
bool ReleaseTracked(JnObjTracker& tracker, T*& object, uintptr_t callSite) {
    if (!object) {
        return false;
    }
    // The address and type must match what RegisterSoundBuffer registered, so the pointer is
    // converted to the base first. When Unregister refuses, the object is neither deleted nor
    // cleared.
    TCustomDSoundBuffer* base = object;
    if (!tracker.Unregister(kTrackObject, base, callSite, 0, &typeid(TCustomDSoundBuffer))) {
        return false;
    }
    T* old = object;
    object = nullptr;
    delete old;
    return true;
}
}  // namespace

bool JnObjTracker::ReleaseSoundBuffer(TDSoundBuffer*& buffer) {
    return ReleaseTracked(*this, buffer, CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseSoundStream(TDSoundStream*& stream) {
    return ReleaseTracked(*this, stream, CallSite(__builtin_return_address(0)));
}

bool InstallSoundDevice(TDSound* device) {
    GetUnitRegistry().Set(UnitSlot::kSoundDevice, device);
    // The previous silent buffer leaves its slot first, so a null device or a failed creation
    // leaves none behind.
    GetUnitRegistry().ClearSlot(UnitSlot::kSilentBuffer);
    if (!device) {
        return false;
    }
    TDSoundBuffer* silent = device->CreateSilentBuffer();
    if (!silent) {
        return false;
    }
    if (JnObjTracker* tracker = GetEngineGlobals().tracker) {
        tracker->RegisterSoundBuffer(silent);
    }
    GetUnitRegistry().Set(UnitSlot::kSilentBuffer, silent);
    return true;
}

TDSound* SoundDevice() {
    return GetUnitRegistry().Get<TDSound>(UnitSlot::kSoundDevice);
}

TDSoundBuffer* GlobalSilentBuffer() {
    return GetUnitRegistry().Get<TDSoundBuffer>(UnitSlot::kSilentBuffer);
}

// Zero is kept, so a sound at (0, 0) still gets the plain buffer, while (5, 0) becomes (12, 0) and
// is placed at 0.12.
void AdjustSoundPosition(int32_t& x, int32_t& z) {
    auto adjust = [](int32_t& v) {
        if (v >= 1 && v <= 11) {
            v = 12;
        } else if (v >= -11 && v <= -1) {
            v = -12;
        }
    };
    adjust(x);
    adjust(z);
}

TDSoundBuffer* CreatePositionedBuffer(JnStream* data, int32_t x, int32_t z) {
    TDSound* device = SoundDevice();
    if (!device || !data) {
        return nullptr;
    }
    if (x == 0 && z == 0) {
        return device->CreateBufferFromOgg(data);
    }
    TDSoundBuffer3D* buffer = CreateBuffer3DFromOgg(data);
    if (buffer) {
        buffer->SetPosition(static_cast<float>(x) / 100.0f, 0.0f, static_cast<float>(z) / 100.0f);
    }
    return buffer;
}

TDSoundBuffer* LoadOggSound(const char* name, JnFileSystem* files, int32_t x, int32_t z) {
    if (!name || !files) {
        return nullptr;
    }
    const std::string file = std::string(name) + ".ogg";
    JnStream* data = files->OpenFile(file.c_str());
    if (!data) {
        return nullptr;
    }
    TDSoundBuffer* buffer = CreatePositionedBuffer(data, x, z);
    // The data is fully decoded by now, so the file is closed whether or not a buffer was made.
    files->CloseFile(data);
    return buffer;
}
