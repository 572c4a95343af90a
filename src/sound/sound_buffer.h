#pragma once

// Sound buffers on the sound device (`TDSound`, sound/sound_device.h).
//
// `TCustomDSoundBuffer` holds the PCM format, the mixer's buffer
// (`platform::AudioBuffer`) and an optional notification thread
// (`TDSoundThread`) with the end callback; `TDSoundBuffer` holds a whole
// sound (and wraps the primary buffer); `TDSoundBuffer3D` adds a place
// relative to the listener. Every buffer registers with its device on
// construction and unregisters on destruction; `TDSound::Finalize` deletes
// the buffers still registered.
//
// The end callback runs on the notification thread when a play ends by
// itself: not after `Stop`, and never for an earlier play than the current
// one (each `Play` starts a new play generation, and the mixer tells which
// play reached its natural end). The callback is invoked from a clone taken
// under `endLock_`, so no lock of the buffer is held while it runs.
//
// Thread rule: the owner (the game thread, under the window's sound mutex)
// makes every call; `OnNotify` runs on the notification thread. The flags
// both threads read are atomics; `endLock_` guards the end callback and is a
// leaf (nothing else is taken while it is held).

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/callbacks.h"

class TDSound;
class TDSoundThread;
namespace platform {
class AudioBuffer;
}

class TCustomDSoundBuffer;
// The end and restore callbacks take the buffer.
using JnSoundEndCB = JnBaseCBFunc1<void, TCustomDSoundBuffer*>;

class TCustomDSoundBuffer {
public:
    // Registers with `owner` (when not null).
    explicit TCustomDSoundBuffer(TDSound* owner);
    // Destructors may raise; `TDSound::Finalize` then only drops the entry.
    virtual ~TCustomDSoundBuffer() noexcept(false);
    TCustomDSoundBuffer(const TCustomDSoundBuffer&) = delete;
    TCustomDSoundBuffer& operator=(const TCustomDSoundBuffer&) = delete;

    // Slots 1 to 6. The base keeps a clone of the callback (null clears it).
    virtual void SetEndCallback(const JnSoundEndCB* callback);
    virtual bool Create() = 0;
    virtual void Release() = 0;
    virtual bool Play(bool loop) = 0;
    virtual bool Stop() = 0;
    virtual uint32_t GetPosition() = 0;

    // Created and playing.
    bool IsPlaying() const;
    // False when not created; a buffer of the mixer is never lost, so true.
    bool RestoreIfLost();
    // Starts the device's primary buffer when it does not play.
    void EnsurePrimaryPlaying();
    void SetRestoreCallback(const JnSoundEndCB* callback);
    // Volume in hundredths of a decibel (-10000 to 0); false when not created.
    bool SetVolume(int32_t millibels);

    bool IsCreated() const { return created_; }
    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    int Bits() const { return bits_; }
    uint32_t Size() const { return size_; }
    bool IsStatic() const { return static_; }
    void SetStatic(bool isStatic) { static_ = isStatic; }
    bool HasNotification() const { return thread_ != nullptr; }
    bool HasEndCallback() const;
    TDSound* Owner() const { return owner_; }
    platform::AudioBuffer* Buffer() const { return buffer_; }
    TDSoundThread* NotifyThread() const { return thread_; }

protected:
    friend class TDSound;
    struct Unregistered {};
    TCustomDSoundBuffer(TDSound* owner, Unregistered);

    // Makes the mixer's buffer of the stored format and size; with a
    // notification count (1 or 5) also the thread and its positions.
    bool CreateDSBuffer(bool is3D, int notifyCount, const JnSoundNotifyCB* notify);
    // The thread, its events and their positions (event 0 at the stop; with
    // five events 1 to 4 at the quarter starts); false leaves none.
    bool SetupNotification(int count, const JnSoundNotifyCB* notify);
    // Clears the positions, then stops and deletes the thread.
    void EndNotification();
    // EndNotification, then the mixer's buffer goes.
    void ReleaseDSBuffer();
    // A clone of the end callback (null when none), for calling without the lock.
    JnSoundEndCB* CloneEndCallback() const;
    void ReplaceEndCallback(const JnSoundEndCB* callback);

    std::atomic<bool> created_{false};
    int16_t channels_ = 2;
    int32_t rate_ = 44100;
    int16_t bits_ = 16;
    uint32_t size_ = 0;
    bool static_ = false;
    bool panControl_ = false;
    bool frequencyControl_ = false;
    TDSound* owner_;
    platform::AudioBuffer* buffer_ = nullptr;
    TDSoundThread* thread_ = nullptr;  // owns the events
    JnCallback<JnSoundEndCB> restoreCallback_;

private:
    mutable std::mutex endLock_;
    JnCallback<JnSoundEndCB> endCallback_;
};

class TDSoundBuffer : public TCustomDSoundBuffer {
public:
    explicit TDSoundBuffer(TDSound* owner);
    ~TDSoundBuffer() noexcept(false) override;

    // Not created: kept. Created and static or playing: dropped. Created with
    // a notification: replaces the end callback; without one: a one-event
    // notification is set up first, and only then the callback replaces it.
    void SetEndCallback(const JnSoundEndCB* callback) override;
    bool Create() override;
    void Release() override;
    bool Play(bool loop) override;
    bool Stop() override;
    uint32_t GetPosition() override;

    bool CreateWithFormat(int channels, int rate, int bits, uint32_t size);
    // Adopts the device's primary buffer; false when created.
    bool Attach(platform::AudioBuffer* buffer);
    // Only while not created, or on the primary (applied there too).
    bool SetFormat(int channels, int rate, int bits);
    // Stops, then copies min(size, length) bytes to offset 0.
    bool Write(const void* bytes, uint32_t length);
    void OnNotify(TDSoundThread* thread, int index);

    bool IsPrimary() const { return primary_; }
    bool IsStoppedOnRequest() const { return stoppedOnRequest_; }

protected:
    friend class TDSound;
    // The primary buffer's wrapper, which is not a registered buffer.
    TDSoundBuffer(TDSound* owner, Unregistered tag) : TCustomDSoundBuffer(owner, tag) {}
    virtual bool Is3DBuffer() const { return false; }

    std::atomic<bool> stoppedOnRequest_{false};
    bool primary_ = false;
    std::atomic<uint32_t> playGeneration_{0};
};

class TDSoundBuffer3D : public TDSoundBuffer {
public:
    explicit TDSoundBuffer3D(TDSound* owner) : TDSoundBuffer(owner) {}
    ~TDSoundBuffer3D() noexcept(false) override = default;

    // The place relative to the listener at the origin facing +z; false
    // when not created. The velocity has no audible effect.
    bool SetPosition(float x, float y, float z);
    bool SetVelocity(float x, float y, float z);

protected:
    bool Is3DBuffer() const override { return true; }
};

// Notification callbacks bound to a buffer's handler.
JnCBFunc2<TDSoundBuffer, void, TDSoundThread*, int> MakeBufferNotifyCallback(TDSoundBuffer* buffer);
JnCBFunc2<TDSoundBuffer, void, TDSoundThread*, int> MakeBuffer3DNotifyCallback(
    TDSoundBuffer3D* buffer);
