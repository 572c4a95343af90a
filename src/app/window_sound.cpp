// The game window's sound services: the sound bank's calls under
// SoundMutex, and the system sounds on their ring of four buffers.

#include <cstdio>
#include <string>

#include "app/game_window.h"
#include "app/game_window_startup.h"
#include "app/settings.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/sound_globals.h"

namespace {

// Guards the voice methods, which check the channel before they lock or index the bank.
bool IsVoiceChannel(int32_t channel) {
    return channel == 0 || channel == 1;
}

std::string NumberedName(int32_t number) {
    char name[24];
    // Three digits are a minimum: 7 gives "se007" and 1234 gives "se1234". The longest int32 text
    // still fits the 24 bytes.
    std::snprintf(name, sizeof name, "se%03d", number);
    return name;
}

}  // namespace

// The first argument is ignored: music always starts through player 0, while `StopBgm` can stop
// either of the two.
bool CGameWnd::PlayBgm(int32_t, int32_t track, bool loop, bool crossfade) {
    JnMutexLock sound(SoundMutex);
    return Bank().Bgm(0).Play(track, loop, crossfade, Bank().BgmVolume());
}

void CGameWnd::StopBgm(int32_t player, bool fade) {
    if (player != 0 && player != 1) {
        return;
    }
    JnMutexLock sound(SoundMutex);
    Bank().Bgm(player).Stop(fade);
}

bool CGameWnd::PlayVoice(int32_t channel, const char* name, JnFileSystem* files, int32_t x,
                         int32_t z) {
    if (!IsVoiceChannel(channel)) {
        return false;
    }
    JnMutexLock sound(SoundMutex);
    return Bank().PlayVoice(channel, name, files, x, z);
}

// The channel argument is ignored; the clip plays on voice channel 0 at position 0, 0.
bool CGameWnd::PlayVoiceClip(int32_t, const char* name, JnFileSystem* files) {
    return PlayVoice(0, name, files, 0, 0);
}

void CGameWnd::StopVoice(int32_t channel) {
    if (!IsVoiceChannel(channel)) {
        return;
    }
    JnMutexLock sound(SoundMutex);
    Bank().Voice(channel).Stop(false);
}

bool CGameWnd::IsVoicePlaying(int32_t channel) {
    if (!IsVoiceChannel(channel)) {
        return false;
    }
    JnMutexLock sound(SoundMutex);
    return Bank().Voice(channel).IsPlaying();
}

bool CGameWnd::IsAnyVoicePlaying() {
    JnMutexLock sound(SoundMutex);
    return Bank().IsVoicePlaying();
}

void CGameWnd::SetSEVolume(int32_t channel, int32_t percent) {
    if (channel < 0 || channel >= SoundBank::kSeChannels) {
        return;
    }
    JnMutexLock sound(SoundMutex);
    SoundChannel& se = Bank().Se(channel);
    // The percentage is stored first, then the bank's volumes are passed in again so that the
    // channel works with the new value.
    se.SetChannelPercent(percent);
    se.SetVolume(Bank().SeVolume(), Bank().RearVolume());
}

bool CGameWnd::PlaySENamed(int32_t channel, const char* name, JnFileSystem* files, int32_t x,
                           int32_t z) {
    if (channel < 0 || channel >= SoundBank::kSeChannels) {
        return false;
    }
    JnMutexLock sound(SoundMutex);
    return Bank().PlaySe(channel, name, files, x, z);
}

bool CGameWnd::PlaySE(int32_t channel, int32_t number, JnFileSystem* files, int32_t x, int32_t z) {
    // The temporary name lives until the call returns, so the pointer is valid for the whole of
    // `PlaySENamed`.
    return PlaySENamed(channel, NumberedName(number).c_str(), files, x, z);
}

void CGameWnd::StopAllSE() {
    JnMutexLock sound(SoundMutex);
    Bank().StopAllSe();
}

bool CGameWnd::IsSEPlaying() {
    JnMutexLock sound(SoundMutex);
    return Bank().IsSePlaying();
}

bool CGameWnd::PlayEnvNamed(int32_t channel, const char* name, JnFileSystem* files, bool fadeIn,
                            int32_t x, int32_t z) {
    if (channel < 0 || channel >= SoundBank::kEnvChannels) {
        return false;
    }
    JnMutexLock sound(SoundMutex);
    return Bank().PlayEnv(channel, name, files, fadeIn, x, z);
}

bool CGameWnd::PlayEnv(int32_t channel, int32_t number, JnFileSystem* files, bool fadeIn, int32_t x,
                       int32_t z) {
    return PlayEnvNamed(channel, NumberedName(number).c_str(), files, fadeIn, x, z);
}

// ---------------------------------------------------------------------------
// System sounds.

SoundBank& CGameWnd::Bank() {
    return Parts().bank;
}

// Plays sound `n` of the configured set on a ring of buffers. A slot that already holds the sound
// is replayed without decoding. Without a sound device the result is true, whatever `n` is, so
// silence does not count as a failure.
bool CGameWnd::PlaySysSE(int32_t n) {
    TDSound* device = SoundDevice();
    if (!device) {
        return true;
    }
    if (n < 0 || n >= kSysSESounds) {
        return false;
    }
    const int32_t set = GetConfig().sysSoundType;
    char name[32];
    // The file names count sounds from 1: set 2 with `n` 0 gives "SysSE_02_01".
    std::snprintf(name, sizeof name, "SysSE_%02d_%02d", set, n + 1);

    JnMutexLock sound(SoundMutex);
    // The streams lie set after set. A set outside the range gives null, which matters only if the
    // slot has to be filled below.
    JnStream* stream =
        set >= 0 && set < kSysSESets ? Parts().systemSounds[set * kSysSESounds + n] : nullptr;
    const int32_t percent = Bank().SystemVolume();
    const int32_t volume = VolumeToDecibels(percent);
    // The ring moves on only while the current slot is still sounding, so that sound is not cut
    // off. It moves a single step, from the last slot back to 0, and does not look for an idle
    // one.
    if (sysSEBuffers_[sysSEIndex_] && sysSEBuffers_[sysSEIndex_]->IsPlaying()) {
        sysSEIndex_ = (sysSEIndex_ + 1) % kSysSERing;
    }
    // A reference to the slot itself, so the release and the new buffer below both change the
    // ring.
    TDSoundBuffer*& buffer = sysSEBuffers_[sysSEIndex_];
    if (!buffer || sysSENames_[sysSEIndex_] != name) {
        // Takes SoundMutex again on the same thread, so that mutex has to allow nested locking.
        ReleaseSysSEBuffer(sysSEIndex_);
        if (!stream) {
            return false;
        }
        buffer = device->CreateBufferFromOgg(stream);
        if (!buffer) {
            return false;
        }
        if (JnObjTracker* tracker = GetEngineGlobals().tracker) {
            // Recorded so that `ReleaseSysSEBuffer` can give the buffer back through the tracker.
            tracker->RegisterSoundBuffer(buffer);
        }
        sysSENames_[sysSEIndex_] = name;
    }
    // Set on every play, since a reused buffer may still carry an earlier system volume.
    buffer->SetVolume(volume);
    const bool playing = buffer->Play(false);
    if (SoundLog* log = Bank().Log()) {
        log->Record(SoundLog::Event::kPlay, "sys" + std::to_string(sysSEIndex_), name, percent);
    }
    return playing;
}

void CGameWnd::ReleaseSysSEBuffer(int32_t index) {
    if (!SoundDevice() || index < 0 || index >= kSysSERing) {
        return;
    }
    JnMutexLock sound(SoundMutex);
    TDSoundBuffer*& buffer = sysSEBuffers_[index];
    if (!buffer) {
        return;
    }
    if (TDSoundBuffer* silent = GlobalSilentBuffer()) {
        silent->Play(false);
    }
    // Stopped before the tracker or the `delete` below disposes of it.
    buffer->Stop();
    if (SoundLog* log = Bank().Log()) {
        log->Record(SoundLog::Event::kRelease, "sys" + std::to_string(index), sysSENames_[index],
                    0);
    }
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (!tracker || !tracker->ReleaseSoundBuffer(buffer)) {
        delete buffer;  // not recorded: still ours
        buffer = nullptr;
    }
    // An empty name matches no system sound, so the next play on this slot has to fill it again.
    sysSENames_[index].clear();
}

// The lock ends with the return, so the pointer is good only until the slot is next released or
// refilled.
TDSoundBuffer* CGameWnd::SysSEBuffer(int32_t index) const {
    if (index < 0 || index >= kSysSERing) {
        return nullptr;
    }
    JnMutexLock sound(SoundMutex);
    return sysSEBuffers_[index];
}

int32_t CGameWnd::SysSEIndex() const {
    JnMutexLock sound(SoundMutex);
    return sysSEIndex_;
}
