/*
 * Plays music, sound effects, looped env sounds and voices, with volumes held in percent and
 * converted to decibels when they are set on a buffer. A BgmPlayer has two stream slots, so an old
 * track can fade out in one while the new track plays in the other; a SoundChannel has a single
 * buffer and fades it in place. SoundBank owns the players and channels, keeps the group volumes
 * and passes them down with its calls. Fades advance only through UpdateFades, by two percentage
 * points per tick.
 */
#include "sound/sound_bank.h"

#include <algorithm>
#include <cstdio>

#include "engine/file_system.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "sound/sound_device.h"
#include "sound/sound_globals.h"
#include "sound/sound_stream.h"

namespace {

// Without a tracker the sound stays unregistered, and ReleaseSound then deletes it directly.
void Track(TCustomDSoundBuffer* buffer) {
    if (JnObjTracker* tracker = GetEngineGlobals().tracker) {
        tracker->RegisterSoundBuffer(buffer);
    }
}

// Plays the global silent buffer once (when there is one), stops the sound
// and releases it through the tracker.
template <class T>
void ReleaseSound(T*& sound, bool (JnObjTracker::*release)(T*&)) {
    if (!sound) {
        return;
    }
    if (TDSoundBuffer* silent = GlobalSilentBuffer()) {
        silent->Play(false);
    }
    sound->Stop();
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (!tracker || !(tracker->*release)(sound)) {
        delete sound;  // not recorded: still ours to delete
        sound = nullptr;
    }
}

// Moves by at most step and stops exactly on the target: from 10 toward 15 with step 8 gives 15,
// from 50 toward 0 gives 42.
int32_t Toward(int32_t current, int32_t target, int32_t step) {
    if (current < target) {
        return std::min(target, current + step);
    }
    return std::max(target, current - step);
}

}  // namespace

// ---------------------------------------------------------------------------
// BgmPlayer

BgmPlayer::~BgmPlayer() {
    ReleaseSlot(0);
    ReleaseSlot(1);
}

// Sets the stream only; currentVolume_ and fadingVolume_ are kept up to date by the callers.
void BgmPlayer::SetStreamVolume(int slot, int32_t percent) {
    if (stream_[slot]) {
        stream_[slot]->SetVolume(VolumeToDecibels(percent));
        if (log_) {
            log_->Record(SoundLog::Event::kVolume, Who(slot), trackName_[slot], percent);
        }
    }
}

void BgmPlayer::ReleaseSlot(int slot) {
    if (slot != 0 && slot != 1) {
        return;
    }
    // The stream goes before its file because it still reads from that file. The name is cleared
    // last, since the release record needs it.
    if (stream_[slot]) {
        ReleaseSound(stream_[slot], &JnObjTracker::ReleaseSoundStream);
        if (log_) {
            log_->Record(SoundLog::Event::kRelease, Who(slot), trackName_[slot], 0);
        }
    }
    if (file_[slot]) {
        if (JnFileSystem* files = GetEngineGlobals().bgmFiles) {
            files->CloseFile(file_[slot]);
        }
        file_[slot] = nullptr;
    }
    trackName_[slot].clear();
}

// volume is the final percentage, already scaled by playerPercent_. Without a sound device the
// slot keeps its old stream; past that check the old stream is gone even if the new track fails to
// open.
bool BgmPlayer::PlayOnSlot(int slot, int32_t track, bool loop, int32_t volume) {
    if (slot != 0 && slot != 1) {
        return false;
    }
    if (!SoundDevice()) {
        return false;
    }
    ReleaseSlot(slot);
    JnFileSystem* files = GetEngineGlobals().bgmFiles;
    if (!files) {
        return false;
    }
    char name[32];
    // Two digits are a minimum, not a limit: 5 gives "Track05.bgm" and 123 gives "Track123.bgm".
    std::snprintf(name, sizeof(name), "Track%02d.bgm", track);
    JnStream* file = files->OpenFile(name);
    if (!file) {
        return false;
    }
    // The file must stay open as long as the stream plays from it, so it is kept in file_ on
    // success and closed at once on failure.
    TDSoundStream* stream = CreateStreamFromOgg(file);
    if (!stream) {
        files->CloseFile(file);
        return false;
    }
    Track(stream);
    stream_[slot] = stream;
    file_[slot] = file;
    trackName_[slot] = name;
    stream->SetVolume(VolumeToDecibels(volume));
    // The stream stays in its slot even when Play reports failure; a later ReleaseSlot removes it.
    const bool ok = stream->Play(loop);
    if (log_) {
        log_->Record(SoundLog::Event::kPlay, Who(slot), name, volume);
    }
    return ok;
}

// Makes the other slot current and returns the old one, which still holds its stream for the
// caller to fade or release. At most one track can fade out: if A fades in slot 0 while B plays in
// slot 1, starting C cuts A off, and B becomes the outgoing track.
int BgmPlayer::FlipSlots() {
    const int old = current_;
    const int other = 1 - current_;
    if (stream_[other]) {
        ReleaseSlot(other);
        fadingVolume_ = 0;
    }
    current_ = other;
    return old;
}

bool BgmPlayer::Play(int32_t track, bool loop, bool crossfade, int32_t volume) {
    // A track already playing with the same loop setting goes on undisturbed, and the volume
    // argument is not applied.
    if (track == track_ && loop == loop_ && stream_[current_] && stream_[current_]->IsPlaying()) {
        return true;
    }
    if (stream_[current_]) {
        const int old = FlipSlots();
        // An outgoing track at volume 0 is released at once: UpdateFade only handles a slot whose
        // fadingVolume_ is above 0, so it would not release this one.
        if (!crossfade || currentVolume_ < 1) {
            ReleaseSlot(old);
            fadingVolume_ = 0;
        } else {
            // This must be taken before currentVolume_ is overwritten for the new track below.
            fadingVolume_ = currentVolume_;
        }
    }
    // Multiplying first keeps the precision: 80 percent of 50 is 4000 / 100 = 40. The new track
    // starts at this volume even in a crossfade; only the old one is faded.
    currentVolume_ = playerPercent_ * volume / 100;
    if (PlayOnSlot(current_, track, loop, currentVolume_)) {
        track_ = track;
        loop_ = loop;
        return true;
    }
    track_ = 0;
    loop_ = false;
    return false;
}

void BgmPlayer::Stop(bool fade) {
    if (stream_[current_]) {
        // Flipping moves the track to the non-current slot, where UpdateFade lowers it, and leaves
        // the current slot empty. Calling Stop again therefore does not cut short a fade already
        // running.
        const int old = FlipSlots();
        if (log_) {
            log_->Record(SoundLog::Event::kStop, Who(old), trackName_[old], currentVolume_);
        }
        if (fade && currentVolume_ >= 1) {
            fadingVolume_ = currentVolume_;
        } else {
            ReleaseSlot(old);
            fadingVolume_ = 0;
        }
    }
    track_ = 0;
    loop_ = false;
}

// Moves the current track toward its target and the outgoing one toward silence, independently of
// each other. At one tick per call, an outgoing volume of 5 goes to 3, then 1, and the third call
// releases the slot.
void BgmPlayer::UpdateFade(int32_t volume, int32_t ticks) {
    const int32_t step = 2 * ticks;
    // A slot without a stream (after a stop or a failed play) is skipped.
    if (stream_[current_]) {
        const int32_t target = volume * playerPercent_ / 100;
        if (currentVolume_ != target) {
            currentVolume_ = Toward(currentVolume_, target, step);
            SetStreamVolume(current_, currentVolume_);
        }
    }
    const int other = 1 - current_;
    if (stream_[other] && fadingVolume_ > 0) {
        fadingVolume_ -= step;
        if (fadingVolume_ > 0) {
            SetStreamVolume(other, fadingVolume_);
        } else {
            fadingVolume_ = 0;
            ReleaseSlot(other);
        }
    }
}

// Jumps to the new volume without a glide; a track fading out in the other slot is left alone.
void BgmPlayer::ApplyVolume(int32_t volume) {
    if (stream_[current_]) {
        currentVolume_ = playerPercent_ * volume / 100;
        SetStreamVolume(current_, currentVolume_);
    }
}

uint32_t BgmPlayer::GetPositionMs() {
    TDSoundStream* stream = stream_[current_];
    if (!stream) {
        return 0;
    }
    const uint64_t p = stream->GetPosition();
    const int64_t b = static_cast<int64_t>(stream->Channels()) * stream->Bits() * stream->Rate();
    // b is in bits per second, and below 8 the division would be by zero, so the raw byte position
    // is returned instead.
    if (b < 8) {
        return static_cast<uint32_t>(p);
    }
    // The product needs 64 bits, as it passes 32 bits after about 4.3 MB. For 44100 Hz 16-bit
    // stereo, b / 8 is 176400, so byte 352800 is 2000 ms.
    return static_cast<uint32_t>(p * 1000 / static_cast<uint64_t>(b / 8));
}

// ---------------------------------------------------------------------------
// SoundChannel

SoundChannel::~SoundChannel() {
    if (buffer_) {
        ReleaseSound(buffer_, &JnObjTracker::ReleaseSoundBuffer);
    }
}

// The rear volume replaces the group volume when z_ is above 0, it does not scale it: percent_ 80
// with rear 90 gives 72.
int32_t SoundChannel::Target(int32_t group, int32_t rear) const {
    return percent_ * (z_ > 0 ? rear : group) / 100;
}

void SoundChannel::Apply() {
    if (buffer_) {
        buffer_->SetVolume(VolumeToDecibels(currentVolume_));
        if (log_) {
            log_->Record(SoundLog::Event::kVolume, label_, name_, currentVolume_, x_, z_);
        }
    }
}

bool SoundChannel::IsPlaying() const {
    return buffer_ && buffer_->IsPlaying();
}

bool SoundChannel::Play(const char* name, JnFileSystem* files, bool loop, bool fadeIn,
                        int32_t group, int32_t rear, int32_t x, int32_t z) {
    if (!name) {
        return false;
    }
    // Done before the comparison, so that the request is matched against x_ and z_ values that
    // went through the same adjustment.
    AdjustSoundPosition(x, z);
    if (buffer_ && name_ == name && x_ == x && z_ == z) {
        // The loaded buffer is reused, and a fade-out in progress is cancelled. With fadeIn the
        // volume climbs from where it stood, say from 40 to a target of 72, instead of starting
        // again at 0.
        stopping_ = false;
        if (!fadeIn) {
            currentVolume_ = Target(group, rear);
        }
        fading_ = currentVolume_ != Target(group, rear);
        Apply();
        if (log_) {
            log_->Record(SoundLog::Event::kPlay, label_, name_, currentVolume_, x_, z_);
        }
        return buffer_->Play(loop);
    }
    // The old sound goes before the new one is loaded, so a failed load leaves the channel empty.
    if (buffer_) {
        Stop(false);
    }
    TDSoundBuffer* buffer = LoadOggSound(name, files, x, z);
    if (!buffer) {
        return false;
    }
    Track(buffer);
    buffer_ = buffer;
    name_ = name;
    x_ = x;
    // Target reads z_, so the position has to be stored before the starting volume is worked out.
    z_ = z;
    stopping_ = false;
    currentVolume_ = fadeIn ? 0 : Target(group, rear);
    // While fading_ is set, SetVolume leaves the volume to UpdateFade, which keeps a fade-in from
    // jumping to its end.
    fading_ = currentVolume_ != Target(group, rear);
    Apply();
    const bool ok = buffer_->Play(loop);
    if (log_) {
        log_->Record(SoundLog::Event::kPlay, label_, name_, currentVolume_, x_, z_);
    }
    return ok;
}

void SoundChannel::Stop(bool fade) {
    if (!buffer_) {
        return;
    }
    if (log_) {
        log_->Record(SoundLog::Event::kStop, label_, name_, currentVolume_, x_, z_);
    }
    // A fade only sets the mark here; UpdateFade lowers the volume and calls Stop(false) at 0. A
    // sound already at 0 has nothing to fade and is released now.
    if (fade && currentVolume_ >= 1) {
        stopping_ = true;
        return;
    }
    ReleaseSound(buffer_, &JnObjTracker::ReleaseSoundBuffer);
    if (log_) {
        log_->Record(SoundLog::Event::kRelease, label_, name_, 0, x_, z_);
    }
    // Cleared only after the release is logged, so that the record still tells which sound it was
    // and where.
    name_.clear();
    x_ = 0;
    z_ = 0;
    stopping_ = false;
    fading_ = false;
}

void SoundChannel::SetVolume(int32_t group, int32_t rear) {
    // A fade in or out keeps moving from where it is toward the new target.
    if (!buffer_ || stopping_ || fading_) {
        return;
    }
    currentVolume_ = Target(group, rear);
    Apply();
}

void SoundChannel::UpdateFade(int32_t group, int32_t rear, int32_t ticks) {
    if (!buffer_) {
        return;
    }
    const int32_t target = stopping_ ? 0 : Target(group, rear);
    // A stopping channel must not leave here even at volume 0, because its release happens further
    // down.
    if (currentVolume_ == target && !stopping_) {
        fading_ = false;
        return;
    }
    currentVolume_ = Toward(currentVolume_, target, 2 * ticks);
    if (stopping_ && currentVolume_ <= 0) {
        // Stop(false) releases the buffer and logs a second stop event, this one with volume 0;
        // the first was logged when the fade was requested.
        stopping_ = false;
        currentVolume_ = 0;
        Stop(false);
        return;
    }
    fading_ = currentVolume_ != target;
    Apply();
}

// ---------------------------------------------------------------------------
// SoundBank

SoundBank::SoundBank() {
    // Even without a log, this hands the players and channels their labels, such as "se0".
    SetLog(nullptr);
}

void SoundBank::SetLog(SoundLog* log) {
    log_ = log;
    for (int i = 0; i < 2; ++i) {
        bgm_[i].SetLog(log, "bgm" + std::to_string(i));
    }
    for (int i = 0; i < kSeChannels; ++i) {
        se_[i].SetLog(log, "se" + std::to_string(i));
    }
    for (int i = 0; i < kEnvChannels; ++i) {
        env_[i].SetLog(log, "env" + std::to_string(i));
    }
    for (int i = 0; i < kVoiceChannels; ++i) {
        voice_[i].SetLog(log, "voice" + std::to_string(i));
    }
}

// Changes the stored percentages only. Music and env sounds glide to them through UpdateFades,
// while effects and voices already playing keep their volume until it is next set.
void SoundBank::Reset() {
    systemVolume_ = 90;
    bgmVolume_ = 30;
    seVolume_ = 90;
    voiceVolume_ = 70;
    rearVolume_ = 90;
}

void SoundBank::ReleaseAll() {
    for (BgmPlayer& p : bgm_) {
        p.Stop(false);
        // Stop does nothing when the current slot is empty, so a track still fading out in the
        // other slot has to be released explicitly.
        p.ReleaseSlot(0);
        p.ReleaseSlot(1);
    }
    for (SoundChannel& c : se_) {
        c.Stop(false);
    }
    for (SoundChannel& c : env_) {
        c.Stop(false);
    }
    for (SoundChannel& c : voice_) {
        c.Stop(false);
    }
}

void SoundBank::SetBgmVolume(int32_t percent) {
    // The value must be stored as well as applied, since UpdateFades steers the music toward
    // bgmVolume_ and would otherwise pull it back.
    bgmVolume_ = percent;
    for (BgmPlayer& p : bgm_) {
        p.ApplyVolume(percent);
    }
}

void SoundBank::SetSeVolume(int32_t percent) {
    seVolume_ = percent;
    for (SoundChannel& c : se_) {
        c.SetVolume(seVolume_, rearVolume_);
    }
    // Env sounds have no volume of their own and follow the effects volume.
    for (SoundChannel& c : env_) {
        c.SetVolume(seVolume_, rearVolume_);
    }
}

void SoundBank::SetVoiceVolume(int32_t percent) {
    voiceVolume_ = percent;
    for (SoundChannel& c : voice_) {
        c.SetVolume(voiceVolume_, rearVolume_);
    }
}

// Goes to every channel, but Target makes it count only for sounds with z_ above 0; the others
// come out at their group volume as before.
void SoundBank::SetRearVolume(int32_t percent) {
    rearVolume_ = percent;
    for (SoundChannel& c : se_) {
        c.SetVolume(seVolume_, rearVolume_);
    }
    for (SoundChannel& c : env_) {
        c.SetVolume(seVolume_, rearVolume_);
    }
    for (SoundChannel& c : voice_) {
        c.SetVolume(voiceVolume_, rearVolume_);
    }
}

void SoundBank::StopAllBgm() {
    for (BgmPlayer& p : bgm_) {
        p.Stop(false);
    }
}

bool SoundBank::PlaySe(int channel, const char* name, JnFileSystem* files, int32_t x, int32_t z) {
    if (channel < 0 || channel >= kSeChannels) {
        return false;
    }
    // The two false arguments mean no loop and no fade-in, so an effect starts at its full target
    // volume.
    return se_[channel].Play(name, files, false, false, seVolume_, rearVolume_, x, z);
}

void SoundBank::StopAllSe() {
    for (SoundChannel& c : se_) {
        c.Stop(false);
    }
}

bool SoundBank::IsSePlaying() const {
    return std::any_of(std::begin(se_), std::end(se_),
                       [](const SoundChannel& c) { return c.IsPlaying(); });
}

bool SoundBank::PlayEnv(int channel, const char* name, JnFileSystem* files, bool fadeIn, int32_t x,
                        int32_t z) {
    if (channel < 0 || channel >= kEnvChannels) {
        return false;
    }
    // Env sounds loop until stopped, and fadeIn makes a newly loaded one start at 0 and rise with
    // UpdateFades.
    return env_[channel].Play(name, files, true, fadeIn, seVolume_, rearVolume_, x, z);
}

bool SoundBank::PlayVoice(int channel, const char* name, JnFileSystem* files, int32_t x,
                          int32_t z) {
    if (channel < 0 || channel >= kVoiceChannels) {
        return false;
    }
    return voice_[channel].Play(name, files, false, false, voiceVolume_, rearVolume_, x, z);
}

bool SoundBank::IsVoicePlaying() const {
    return std::any_of(std::begin(voice_), std::end(voice_),
                       [](const SoundChannel& c) { return c.IsPlaying(); });
}

// Effects and voices are not stepped: this class starts and stops them without fades, so they have
// nothing to advance.
void SoundBank::UpdateFades(int32_t ticks) {
    for (BgmPlayer& p : bgm_) {
        p.UpdateFade(bgmVolume_, ticks);
    }
    for (SoundChannel& c : env_) {
        c.UpdateFade(seVolume_, rearVolume_, ticks);
    }
}
