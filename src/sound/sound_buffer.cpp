/*
 * Keeps a sound's samples in a mixer buffer and reports on a notification thread when a play ends
 * by itself. Creation makes the mixer's buffer first, then the thread and its notification
 * positions when an end callback is stored; release undoes this in reverse, ending the thread
 * before the buffer goes. Each play has a generation number, so the thread can tell the current
 * play's end from that of an earlier one. The owner's thread and the notification thread share the
 * atomic flags and the end callback, which is cloned under its lock and called outside it.
 */
#include "sound/sound_buffer.h"

#include <algorithm>
#include <memory>

#include "platform/audio.h"
#include "sound/sound_device.h"
#include "sound/sound_thread.h"

// ---------------------------------------------------------------------------
// TCustomDSoundBuffer

TCustomDSoundBuffer::TCustomDSoundBuffer(TDSound* owner) : owner_(owner) {
    if (owner_) {
        owner_->AddBuffer(this);
    }
}

// Leaves the object out of the device's registry, so Finalize's loop over the registry never
// deletes it. The device's primary wrapper is made this way because the device holds and deletes
// it through its own pointer.
TCustomDSoundBuffer::TCustomDSoundBuffer(TDSound* owner, Unregistered) : owner_(owner) {}

// RemoveBuffer's result is ignored because a missing entry is normal here: Finalize takes the
// entry out before it deletes the buffer, and an unregistered wrapper never had one.
TCustomDSoundBuffer::~TCustomDSoundBuffer() noexcept(false) {
    ReleaseDSBuffer();
    if (owner_) {
        owner_->RemoveBuffer(this);
    }
}

void TCustomDSoundBuffer::SetEndCallback(const JnSoundEndCB* callback) {
    ReplaceEndCallback(callback);
}

void TCustomDSoundBuffer::ReplaceEndCallback(const JnSoundEndCB* callback) {
    // Cloned before the lock is taken, so the guarded part is only the move and the notification
    // thread waits briefly at most.
    JnCallback<JnSoundEndCB> copy(callback);
    std::lock_guard<std::mutex> lock(endLock_);
    endCallback_ = std::move(copy);
}

JnSoundEndCB* TCustomDSoundBuffer::CloneEndCallback() const {
    std::lock_guard<std::mutex> lock(endLock_);
    return endCallback_ ? endCallback_.Get()->Clone() : nullptr;
}

bool TCustomDSoundBuffer::HasEndCallback() const {
    std::lock_guard<std::mutex> lock(endLock_);
    return endCallback_.IsSet();
}

void TCustomDSoundBuffer::SetRestoreCallback(const JnSoundEndCB* callback) {
    restoreCallback_.AssignCallback(callback);
}

bool TCustomDSoundBuffer::IsPlaying() const {
    return created_ && buffer_ && buffer_->IsPlaying();
}

bool TCustomDSoundBuffer::RestoreIfLost() {
    if (!created_ || !buffer_) {
        return false;
    }
    if (!buffer_->IsLost()) {
        return true;
    }
    if (!buffer_->Restore()) {
        return false;
    }
    if (restoreCallback_) {
        restoreCallback_.Invoke(this);
    }
    return true;
}

// Cannot recurse: the primary's own Play takes its separate branch and never comes back here.
void TCustomDSoundBuffer::EnsurePrimaryPlaying() {
    TDSoundBuffer* primary = owner_ ? owner_->Primary() : nullptr;
    if (primary && !primary->IsPlaying()) {
        primary->Play(true);
    }
}

bool TCustomDSoundBuffer::SetVolume(int32_t millibels) {
    return created_ && buffer_ && buffer_->SetVolume(millibels);
}

// Refuses a second buffer while one is held. If the notification cannot be set up, the new mixer
// buffer is destroyed again, so a failed call leaves buffer_ null and Create can be tried once
// more.
bool TCustomDSoundBuffer::CreateDSBuffer(bool is3D, int notifyCount,
                                         const JnSoundNotifyCB* notify) {
    platform::Audio* audio = owner_ ? owner_->Device() : nullptr;
    if (!audio || buffer_) {
        return false;
    }
    if (notify) {
        static_ = false;  // a buffer with notifications is not static
    }
    buffer_ = audio->CreateBuffer(channels_, rate_, bits_, size_, is3D);
    if (!buffer_) {
        return false;
    }
    if (is3D) {
        buffer_->SetPosition3D(0, 0, 0);
    }
    if (notify && !SetupNotification(notifyCount, notify)) {
        audio->DestroyBuffer(buffer_);
        buffer_ = nullptr;
        return false;
    }
    return true;
}

// Builds the thread first because the positions need its events, and resumes it last, once the
// positions are accepted and thread_ is stored. A failure before that stops and deletes the thread
// and leaves thread_ null.
bool TCustomDSoundBuffer::SetupNotification(int count, const JnSoundNotifyCB* notify) {
    if (!buffer_ || thread_) {
        return false;
    }
    TDSoundThreadSetup setup;
    setup.count = count;
    setup.callback = notify;
    TDSoundThread* thread = TDSoundThread::Create(this, owner_ ? owner_->Device() : nullptr, setup);
    if (!thread) {
        return false;
    }
    thread->SetAboveNormalPriority();
    setup.notify = buffer_;
    platform::AudioNotifyPosition positions[TDSoundThread::kMaxEvents];
    positions[0] = {platform::kAudioOffsetStop, setup.events[0]};
    if (setup.count == TDSoundThread::kMaxEvents) {
        // With size_ 176400 a quarter is 44100, so events 1 to 4 sit at offsets 0, 44100, 88200
        // and 132300.
        const uint32_t quarter = size_ / 4;
        for (int q = 0; q < 4; ++q) {
            positions[q + 1] = {static_cast<uint32_t>(q) * quarter, setup.events[q + 1]};
        }
    }
    if (!buffer_->SetNotificationPositions(positions, setup.count)) {
        thread->StopAndWait();
        delete thread;
        return false;
    }
    thread_ = thread;
    thread_->Resume();
    return true;
}

// The order matters: positions are cleared first so the mixer stops using the events, which belong
// to the thread and go with it. thread_ is cleared before the thread ends, so a repeated call
// returns at once.
void TCustomDSoundBuffer::EndNotification() {
    if (!thread_) {
        return;
    }
    if (buffer_) {
        // No render sets the thread's events once this returns.
        buffer_->SetNotificationPositions(nullptr, 0);
    }
    TDSoundThread* thread = thread_;
    thread_ = nullptr;
    // A thread that waited for itself would never return, and deleting it here would free the
    // object whose callback is still running.
    if (thread->IsCurrentThread()) {
        // Released from its own callback: the thread ends after the callback
        // and frees itself.
        thread->SetFreeOnFinish(true);
        thread->Terminate();
        return;
    }
    thread->StopAndWait();
    delete thread;
}

void TCustomDSoundBuffer::ReleaseDSBuffer() {
    EndNotification();
    if (buffer_) {
        // The primary belongs to the audio device, so its wrapper only drops the pointer; other
        // buffers are handed back to be destroyed.
        if (!buffer_->IsPrimary() && owner_ && owner_->Device()) {
            owner_->Device()->DestroyBuffer(buffer_);
        }
        buffer_ = nullptr;
    }
}

// ---------------------------------------------------------------------------
// TDSoundBuffer

TDSoundBuffer::TDSoundBuffer(TDSound* owner) : TCustomDSoundBuffer(owner) {}

// Releases here rather than leaving it to the base, because the thread calls OnNotify on this
// class and must have ended before these members are destroyed. The base destructor then finds
// nothing left to free.
TDSoundBuffer::~TDSoundBuffer() noexcept(false) {
    Release();
}

// Before creation the callback is just stored, and Create sees it and sets up the notification.
// Afterwards a failed setup keeps the old callback. Passing null on a created buffer clears the
// callback but leaves a running thread in place, and OnNotify then finds nothing to call.
void TDSoundBuffer::SetEndCallback(const JnSoundEndCB* callback) {
    if (!created_) {
        ReplaceEndCallback(callback);
        return;
    }
    if (static_ || IsPlaying()) {
        return;  // dropped
    }
    if (!thread_) {
        auto notify = MakeBufferNotifyCallback(this);
        if (!SetupNotification(1, &notify)) {
            return;
        }
    }
    ReplaceEndCallback(callback);
}

bool TDSoundBuffer::Create() {
    if (created_) {
        return false;
    }
    if (!platform::AudioBuffer::IsValidFormat(channels_, rate_, bits_, size_)) {
        return false;
    }
    bool ok = false;
    // One event is enough for a whole sound: only event 0, at the stop, matters to OnNotify.
    if (HasEndCallback()) {
        auto notify = MakeBufferNotifyCallback(this);
        ok = CreateDSBuffer(Is3DBuffer(), 1, &notify);
    } else {
        ok = CreateDSBuffer(Is3DBuffer(), 0, nullptr);
    }
    if (!ok) {
        return false;
    }
    primary_ = false;
    created_ = true;
    return true;
}

bool TDSoundBuffer::CreateWithFormat(int channels, int rate, int bits, uint32_t size) {
    if (created_) {
        return false;
    }
    // Clamped because a plain narrowing would wrap: 40000 channels would become -25536, while here
    // it becomes 32767. Create then judges the clamped value.
    channels_ = static_cast<int16_t>(std::clamp(channels, -32768, 32767));
    rate_ = rate;
    bits_ = static_cast<int16_t>(std::clamp(bits, -32768, 32767));
    size_ = size;
    panControl_ = false;
    frequencyControl_ = false;
    return Create();
}

// Takes the format from the given buffer instead of checking one, and does not take ownership when
// that buffer is the primary.
bool TDSoundBuffer::Attach(platform::AudioBuffer* buffer) {
    if (created_ || !buffer) {
        return false;
    }
    buffer_ = buffer;
    channels_ = static_cast<int16_t>(buffer->Channels());
    rate_ = buffer->Rate();
    bits_ = static_cast<int16_t>(buffer->Bits());
    size_ = buffer->Size();
    panControl_ = false;
    frequencyControl_ = false;
    static_ = false;
    primary_ = buffer->IsPrimary();
    // The mixer's primary has no notification positions.
    created_ = true;
    return true;
}

bool TDSoundBuffer::SetFormat(int channels, int rate, int bits) {
    if (created_ && !primary_) {
        return false;
    }
    channels_ = static_cast<int16_t>(std::clamp(channels, -32768, 32767));
    rate_ = rate;
    bits_ = static_cast<int16_t>(std::clamp(bits, -32768, 32767));
    if (created_ && primary_ && buffer_) {
        buffer_->SetFormat(channels, rate, bits);  // the result is not used
    }
    return true;
}

// Playback is stopped before the length is checked, so a zero length returns false but still ends
// the current play. With size_ 1000, a length of 1500 copies 1000 bytes and a length of 400 copies
// 400.
bool TDSoundBuffer::Write(const void* bytes, uint32_t length) {
    if (!created_ || size_ == 0 || !buffer_ || !bytes) {
        return false;
    }
    buffer_->Stop();
    RestoreIfLost();
    const uint32_t n = std::min(size_, length);
    if (n == 0) {
        return false;
    }
    // The locked regions from offset 0, copied and committed in one step.
    return buffer_->Write(0, bytes, n);
}

bool TDSoundBuffer::Play(bool loop) {
    if (!created_ || !buffer_) {
        return false;
    }
    // The primary ignores the loop argument and plays looped; it has no generation, since it gives
    // no end callback.
    if (primary_) {
        RestoreIfLost();
        return buffer_->Play(true);
    }
    EnsurePrimaryPlaying();
    // Stopping and rewinding first makes each call start from the beginning, even when the sound
    // is already playing.
    buffer_->Stop();
    RestoreIfLost();
    buffer_->SetCurrentPosition(0);
    stoppedOnRequest_ = false;
    // Unsigned overflow wraps, so after 4294967295 the sum is 0 and the next play gets 1.
    uint32_t generation = playGeneration_.load() + 1;
    if (generation == 0) {
        generation = 1;  // 0 means "no play"
    }
    playGeneration_ = generation;
    return buffer_->Play(loop, generation);
}

bool TDSoundBuffer::Stop() {
    if (!created_ || !buffer_) {
        return false;
    }
    RestoreIfLost();
    if (!primary_) {
        // Set before the mixer stops, because the stop itself can signal event 0 and OnNotify must
        // already see that it was requested.
        stoppedOnRequest_ = true;
    }
    return buffer_->Stop();
}

uint32_t TDSoundBuffer::GetPosition() {
    if (!created_ || !buffer_) {
        return 0;
    }
    return buffer_->GetCurrentPosition();
}

void TDSoundBuffer::OnNotify(TDSoundThread*, int index) {
    if (!created_ || index != 0 || !buffer_) {
        return;
    }
    // Only the natural end of the current play counts: a restart's internal
    // stop, or the end of an earlier play noticed late, gives no callback.
    const uint32_t ended = buffer_->TakeNaturalEnd();
    // For example, play 1 ends by itself and play 2 starts before the thread wakes: ended is 1,
    // playGeneration_ is 2, and no callback runs. Had play 2 not started, 1 would match 1 and the
    // callback would run.
    if (stoppedOnRequest_ || ended == 0 || ended != playGeneration_) {
        return;
    }
    // Invoked from a clone without the lock, so a callback that reads or replaces the end callback
    // does not block on endLock_.
    std::unique_ptr<JnSoundEndCB> callback(CloneEndCallback());
    if (callback) {
        callback->Invoke(this);
    }
}

// Stop comes first because it does nothing once created_ is false. created_ is then cleared before
// the thread is ended, so a notification arriving in between returns at its first check.
void TDSoundBuffer::Release() {
    if (!created_) {
        return;
    }
    Stop();
    created_ = false;
    ReleaseDSBuffer();
}

// ---------------------------------------------------------------------------
// TDSoundBuffer3D

bool TDSoundBuffer3D::SetPosition(float x, float y, float z) {
    if (!created_ || !buffer_) {
        return false;
    }
    buffer_->SetPosition3D(x, y, z);
    return true;
}

// The arguments are ignored; the result only tells whether the buffer is created.
bool TDSoundBuffer3D::SetVelocity(float, float, float) {
    return created_;
}

JnCBFunc2<TDSoundBuffer, void, TDSoundThread*, int> MakeBufferNotifyCallback(
    TDSoundBuffer* buffer) {
    return MakeCallback(buffer, &TDSoundBuffer::OnNotify);
}

JnCBFunc2<TDSoundBuffer, void, TDSoundThread*, int> MakeBuffer3DNotifyCallback(
    TDSoundBuffer3D* buffer) {
    // The cast gives the same callback type as for a plain buffer, as the handler is a member of
    // TDSoundBuffer.
    return MakeCallback(static_cast<TDSoundBuffer*>(buffer), &TDSoundBuffer::OnNotify);
}
