/*
 * Opens the audio output, keeps its primary buffer playing and makes sound buffers and streams
 * from raw formats, PCM and Ogg data. Initialize needs a window and must succeed before the device
 * makes any buffer. Buffers enter the registry through their constructor and leave it through
 * their destructor, and Finalize deletes those still in it before closing the device they depend
 * on. Ogg data is wrapped in a decoder and takes the same path as PCM, while the free functions
 * work on the device installed in the unit registry.
 */
#include "sound/sound_device.h"

#include <algorithm>
#include <memory>
#include <new>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "platform/audio.h"
#include "sound/ogg_stream.h"
#include "sound/pcm_stream.h"
#include "sound/sound_stream.h"

TDSound* JnObjTracker::CreateDSound() {
    // The return address is read in this function itself, so the call site passed on is that of
    // its caller.
    return CreateAt<TDSound>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseDSound(TDSound*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}

TDSound::~TDSound() {
    if (initialized_) {
        Finalize();
    }
}

// A second call on an initialized device returns true and changes nothing. Each failing step
// undoes the earlier ones, the primary's wrapper before the device.
bool TDSound::Initialize() {
    if (!window_) {
        return false;
    }
    if (initialized_) {
        return true;
    }
    // Only empties the list; it deletes no buffer.
    registry_.clear();
    device_ = new (std::nothrow) platform::Audio();
    if (!device_) {
        return false;
    }
    if (!device_->OpenDefaultOutput()) {
        DeleteAndClear(device_);
        return false;
    }
    primary_ = new (std::nothrow) TDSoundBuffer(this, TCustomDSoundBuffer::Unregistered{});
    if (!primary_ || !primary_->Attach(device_->Primary())) {
        DeleteAndClear(primary_);
        DeleteAndClear(device_);
        return false;
    }
    // Attach copied the mixer's format into the wrapper; this replaces it with the device's own
    // settings before playback starts.
    ApplyPrimaryFormat();
    listener_ = use3D_;
    primary_->Play(true);
    initialized_ = true;
    return true;
}

// The primary is stopped while its format changes and restarted only if it was playing. Each
// setter calls this once the device is initialized, so changing all three settings then applies
// three formats in turn, while setting them before Initialize applies them once.
bool TDSound::ApplyPrimaryFormat() {
    if (!primary_) {
        return false;
    }
    const bool playing = primary_->IsPlaying();
    if (playing) {
        primary_->Stop();
    }
    primary_->SetFormat(channels_, rate_, bits_);
    if (playing) {
        primary_->Play(true);
    }
    return true;
}

void TDSound::SetChannels(int channels) {
    channels_ = static_cast<int16_t>(channels);
    if (initialized_) {
        ApplyPrimaryFormat();
    }
}

void TDSound::SetRate(int rate) {
    rate_ = rate;
    if (initialized_) {
        ApplyPrimaryFormat();
    }
}

void TDSound::SetBits(int bits) {
    bits_ = static_cast<int16_t>(bits);
    if (initialized_) {
        ApplyPrimaryFormat();
    }
}

void TDSound::Finalize() {
    if (!initialized_) {
        return;
    }
    // Cleared first, so no buffer can be created through the device while it is being taken down.
    initialized_ = false;
    listener_ = false;
    if (primary_) {
        if (primary_->IsPlaying()) {
            primary_->Stop();
        }
        DeleteAndClear(primary_);
    }
    while (!registry_.empty()) {
        TCustomDSoundBuffer* buffer = registry_.back();
        // Taken out before the delete, so the destructor's RemoveBuffer finds no entry and the
        // loop ends even when a destructor raises.
        registry_.pop_back();  // a deletion that raises only drops its entry
        try {
            delete buffer;
        } catch (...) {
        }
    }
    // Last, because the buffers deleted above hand their mixer buffers back to this device.
    DeleteAndClear(device_);
}

bool TDSound::AddBuffer(TCustomDSoundBuffer* buffer) {
    if (!buffer) {
        return false;
    }
    try {
        registry_.push_back(buffer);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool TDSound::RemoveBuffer(TCustomDSoundBuffer* buffer) {
    auto it = std::find(registry_.begin(), registry_.end(), buffer);
    if (it == registry_.end()) {
        return false;
    }
    registry_.erase(it);
    return true;
}

// The size is 64-bit so that a negative or too large value is refused here, before the cast to 32
// bits could change it. Deleting a buffer that failed also takes it out of the registry.
TDSoundBuffer* TDSound::CreateBuffer(int channels, int rate, int bits, int64_t size) {
    if (!initialized_ || size < 0 || size > platform::AudioBuffer::kMaxBytes) {
        return nullptr;
    }
    auto* buffer = new (std::nothrow) TDSoundBuffer(this);
    if (!buffer) {
        return nullptr;
    }
    if (!buffer->CreateWithFormat(channels, rate, bits, static_cast<uint32_t>(size))) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

// Reads the whole sound into memory and sizes the buffer by the bytes actually read: if the stream
// announces 100000 bytes but delivers 96000, the buffer holds 96000 and has no undefined tail.
// Returns null on any failure, including an exception from the stream.
template <class Buffer>
Buffer* TDSound::BufferFromPcm(JnPcmStream* pcm, bool makeStatic) {
    if (!initialized_ || !pcm || !pcm->IsOpen()) {
        return nullptr;
    }
    // Declared outside the try block so that the handler can delete a half-made buffer.
    Buffer* buffer = nullptr;
    try {
        // The size comes from the data: refuse it before allocating.
        const int64_t size = pcm->GetSize();
        if (!platform::AudioBuffer::IsValidFormat(pcm->Channels(), pcm->Rate(), pcm->Bits(),
                                                  size)) {
            return nullptr;
        }
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
        if (!block) {
            return nullptr;
        }
        const int32_t read = pcm->Read(block.get(), static_cast<int32_t>(size));
        if (read <= 0) {
            return nullptr;
        }
        buffer = new (std::nothrow) Buffer(this);
        if (!buffer) {
            return nullptr;
        }
        buffer->SetStatic(makeStatic);
        if (!buffer->CreateWithFormat(pcm->Channels(), pcm->Rate(), pcm->Bits(),
                                      static_cast<uint32_t>(read)) ||
            !buffer->Write(block.get(), static_cast<uint32_t>(read))) {
            DeleteAndClear(buffer);
        }
        return buffer;
    } catch (...) {
        // Buffer destructors may raise, and that must not escape from the handler.
        try {
            delete buffer;
        } catch (...) {
        }
        return nullptr;
    }
}

TDSoundBuffer* TDSound::CreateBufferFromPcm(JnPcmStream* pcm) {
    return BufferFromPcm<TDSoundBuffer>(pcm, false);
}

TDSoundBuffer3D* TDSound::CreateBuffer3DFromPcm(JnPcmStream* pcm) {
    // Static, so an end callback set on the finished buffer is dropped.
    return BufferFromPcm<TDSoundBuffer3D>(pcm, true);
}

TDSoundBuffer* TDSound::CreateBufferFromOgg(JnStream* data) {
    if (!initialized_ || !data) {
        return nullptr;
    }
    // The decoder is needed only during this call, as the buffer gets its own copy of the decoded
    // samples.
    JnOggStream ogg(data);
    return CreateBufferFromPcm(&ogg);
}

namespace {
TDSound* InstalledDevice() {
    // A device that is installed but not initialized counts as none, so callers need only a null
    // check.
    auto* device = GetUnitRegistry().Get<TDSound>(UnitSlot::kSoundDevice);
    return device && device->IsInitialized() ? device : nullptr;
}
}  // namespace

TDSoundBuffer3D* CreateBuffer3DFromOgg(JnStream* data) {
    TDSound* device = InstalledDevice();
    if (!device || !data) {
        return nullptr;
    }
    JnOggStream ogg(data);
    return device->CreateBuffer3DFromPcm(&ogg);
}

TDSoundStream* CreateStreamFromOgg(JnStream* data) {
    TDSound* device = InstalledDevice();
    if (!device || !data) {
        return nullptr;
    }
    auto* stream = new (std::nothrow) TDSoundStream(device);
    if (!stream) {
        return nullptr;
    }
    // Setting the source must succeed before the stream is created. If either step fails, the
    // source is cleared before the stream is deleted.
    if (!stream->SetOggSource(data) || !stream->Create()) {
        stream->ClearSource();
        delete stream;
        return nullptr;
    }
    return stream;
}

TDSoundBuffer* TDSound::CreateSilentBuffer() {
    // One second of sound: 16 bits * 2 channels * 44100 / 8 is 176400 bytes. The first factor is
    // widened so the product is computed in 64 bits and CreateBuffer can refuse an excessive size.
    const int64_t size = static_cast<int64_t>(bits_) * channels_ * rate_ / 8;
    TDSoundBuffer* buffer = CreateBuffer(channels_, rate_, bits_, size);
    if (!buffer) {
        return nullptr;
    }
    // A new buffer already holds silence (0, or 128 for 8-bit samples);
    // writing it again keeps the contents defined for any mixer.
    std::unique_ptr<uint8_t[]> silence(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!silence) {
        delete buffer;
        return nullptr;
    }
    // 8-bit samples are unsigned with their centre at 128; wider samples are signed and centred at
    // 0.
    std::fill(silence.get(), silence.get() + size, static_cast<uint8_t>(bits_ == 8 ? 128 : 0));
    if (!buffer->Write(silence.get(), static_cast<uint32_t>(size))) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}
