#pragma once

// The program's sound device: the mixer output (`platform::Audio`), the
// primary buffer in the output format, the listener for 3D sounds, and the
// registry of every secondary buffer made on it, so that closing the device
// deletes them all.
//
// The window sets the format (rate 48000, 16 bits) and switches 3D on before
// `Initialize`; the factories turn decoded PCM into ready buffers. Which
// output `Initialize` opens is the process's default (platform/audio.h:
// SDL audio unless a test or the lockstep run chose another).
//
// Thread rule: `Initialize`, `Finalize` and `ApplyPrimaryFormat` on the main
// thread (they open and close the SDL output); the registry is changed only
// by the thread that creates and deletes buffers and has no lock.

#include <cstdint>
#include <vector>

#include "sound/sound_buffer.h"

class JnPcmStream;
class JnStream;
class TDSoundStream;
namespace platform {
class Audio;
}

class TDSound {
public:
    TDSound() = default;
    virtual ~TDSound();
    TDSound(const TDSound&) = delete;
    TDSound& operator=(const TDSound&) = delete;

    // Fails without a window; true when already initialized.
    bool Initialize();
    // Deletes the primary and every registered buffer (last to first), then
    // closes the output. Only when initialized.
    void Finalize();
    // Stops the primary, sets its format, plays it again when it played.
    bool ApplyPrimaryFormat();

    // A whole-data buffer of that format and size, created; null when not
    // initialized or refused (the buffer is deleted).
    TDSoundBuffer* CreateBuffer(int channels, int rate, int bits, int64_t size);
    // Reads the whole open stream into a new buffer of its format; null when
    // nothing was read, the size is outside the buffer limits, or any step
    // fails (everything made on the way is freed).
    TDSoundBuffer* CreateBufferFromPcm(JnPcmStream* pcm);
    // The same as a static 3D buffer.
    TDSoundBuffer3D* CreateBuffer3DFromPcm(JnPcmStream* pcm);
    // Decodes Ogg data through a temporary decoder, then as CreateBufferFromPcm.
    TDSoundBuffer* CreateBufferFromOgg(JnStream* data);
    // One second of silence in the primary format.
    TDSoundBuffer* CreateSilentBuffer();

    // Used by the buffer constructor and destructor.
    bool AddBuffer(TCustomDSoundBuffer* buffer);
    bool RemoveBuffer(TCustomDSoundBuffer* buffer);

    void SetWindow(void* window) { window_ = window; }
    void* Window() const { return window_; }
    // The primary format; applied at once when initialized.
    void SetChannels(int channels);
    void SetRate(int rate);
    void SetBits(int bits);
    void SetUse3D(bool use3D) { use3D_ = use3D; }
    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    int Bits() const { return bits_; }
    bool Use3D() const { return use3D_; }

    bool IsInitialized() const { return initialized_; }
    platform::Audio* Device() const { return device_; }
    TDSoundBuffer* Primary() const { return primary_; }
    bool HasListener() const { return listener_; }
    const std::vector<TCustomDSoundBuffer*>& Buffers() const { return registry_; }

private:
    template <class Buffer>
    Buffer* BufferFromPcm(JnPcmStream* pcm, bool makeStatic);

    void* window_ = nullptr;
    int16_t channels_ = 2;
    int32_t rate_ = 44100;
    int16_t bits_ = 16;
    bool use3D_ = false;
    bool initialized_ = false;
    platform::Audio* device_ = nullptr;
    bool listener_ = false;  // the listener sits at the origin facing +z
    TDSoundBuffer* primary_ = nullptr;
    std::vector<TCustomDSoundBuffer*> registry_;
};

// On the process's sound device (the unit registry's sound device slot):
// a static 3D buffer decoded from Ogg data, and a created stream playing the
// Ogg data (not owned; it must outlive the stream). Null when there is no
// initialized device or any step fails (nothing is left registered).
TDSoundBuffer3D* CreateBuffer3DFromOgg(JnStream* data);
TDSoundStream* CreateStreamFromOgg(JnStream* data);
