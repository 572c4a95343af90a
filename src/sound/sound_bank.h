#pragma once

// The game's sound bank: two music players that crossfade between streamed
// tracks ("Track%02d.bgm" from the BGM file system), four sound-effect
// channels, four environment channels (looping, fading in and out) and two
// voice channels, with the volume settings in percent. Every buffer and
// stream is recorded with the engine's tracker while a player or channel
// holds it. Fades move 2 percentage points per elapsed clock tick.
//
// A player or a channel never touches a slot without a stream or buffer
// (after a stop, or a play that failed); a volume change on a channel that
// is fading in or out only moves the fade's target; releasing a sound plays
// the global silent buffer only when there is one.
//
// `SoundLog`: an optional observer that records every play, stop, volume
// change and release; without one nothing is recorded.
//
// Thread rule: every call under the window's sound mutex; the bank takes no
// lock of its own (stream refills run on their threads and do not touch it).

#include <cstdint>
#include <string>
#include <vector>

class JnFileSystem;
class JnStream;
class TDSoundBuffer;
class TDSoundStream;

class SoundLog {
public:
    enum class Event { kPlay, kStop, kVolume, kRelease };
    struct Entry {
        Event event;
        std::string who;   // "bgm0.1" (player 0, slot 1), "se2", "env0", "voice1"
        std::string what;  // the sound's name or track file
        int32_t percent;
        int32_t x;
        int32_t z;
        bool operator==(const Entry&) const = default;
    };

    void Record(Event event, const std::string& who, const std::string& what, int32_t percent,
                int32_t x = 0, int32_t z = 0) {
        entries_.push_back({event, who, what, percent, x, z});
    }
    const std::vector<Entry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

class BgmPlayer {
public:
    BgmPlayer() = default;
    ~BgmPlayer();
    BgmPlayer(const BgmPlayer&) = delete;
    BgmPlayer& operator=(const BgmPlayer&) = delete;

    // Starts `track` at `volume` percent (of the player percent); the same
    // track with the same loop flag while it plays changes nothing. With
    // crossfade the old track fades out while the new one plays at once.
    bool Play(int32_t track, bool loop, bool crossfade, int32_t volume);
    void Stop(bool fade);
    void UpdateFade(int32_t volume, int32_t ticks);
    // The played position of the current track in milliseconds.
    uint32_t GetPositionMs();
    bool PlayOnSlot(int slot, int32_t track, bool loop, int32_t volume);
    void ReleaseSlot(int slot);
    // Sets the current slot's volume (the bank's BGM volume setter).
    void ApplyVolume(int32_t volume);

    TDSoundStream* Stream(int slot) const {
        return slot == 0 || slot == 1 ? stream_[slot] : nullptr;
    }
    int CurrentSlot() const { return current_; }
    int32_t CurrentTrack() const { return track_; }
    bool IsLooping() const { return loop_; }
    int32_t CurrentVolume() const { return currentVolume_; }
    int32_t FadingVolume() const { return fadingVolume_; }
    int32_t PlayerPercent() const { return playerPercent_; }
    void SetPlayerPercent(int32_t percent) { playerPercent_ = percent; }
    void SetLog(SoundLog* log, const std::string& label) {
        log_ = log;
        label_ = label;
    }

private:
    void SetStreamVolume(int slot, int32_t percent);
    // Releases the other slot (ending its fade) and makes it current; the
    // slot that was current.
    int FlipSlots();
    std::string Who(int slot) const { return label_ + "." + std::to_string(slot); }

    TDSoundStream* stream_[2] = {};
    JnStream* file_[2] = {};
    std::string trackName_[2];
    int32_t playerPercent_ = 100;
    int32_t track_ = 0;
    bool loop_ = false;
    int current_ = 0;
    int32_t currentVolume_ = 0;
    int32_t fadingVolume_ = 0;
    SoundLog* log_ = nullptr;
    std::string label_ = "bgm";
};

class SoundChannel {
public:
    SoundChannel() = default;
    ~SoundChannel();
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;

    // Plays name + ".ogg" from `files` at (x, z) (moved out by
    // AdjustSoundPosition); the same sound at the same place restarts the
    // loaded buffer. With fade in it starts at 0 and UpdateFade raises it.
    bool Play(const char* name, JnFileSystem* files, bool loop, bool fadeIn, int32_t group,
              int32_t rear, int32_t x, int32_t z);
    void Stop(bool fade);
    void SetVolume(int32_t group, int32_t rear);
    void UpdateFade(int32_t group, int32_t rear, int32_t ticks);

    TDSoundBuffer* Buffer() const { return buffer_; }
    bool IsPlaying() const;
    const std::string& Name() const { return name_; }
    int32_t X() const { return x_; }
    int32_t Z() const { return z_; }
    int32_t CurrentVolume() const { return currentVolume_; }
    bool IsStopping() const { return stopping_; }
    int32_t ChannelPercent() const { return percent_; }
    void SetChannelPercent(int32_t percent) { percent_ = percent; }
    void SetLog(SoundLog* log, const std::string& label) {
        log_ = log;
        label_ = label;
    }

private:
    int32_t Target(int32_t group, int32_t rear) const;
    void Apply();

    TDSoundBuffer* buffer_ = nullptr;
    int32_t percent_ = 100;
    std::string name_;
    int32_t x_ = 0;
    int32_t z_ = 0;
    int32_t currentVolume_ = 0;
    bool stopping_ = false;
    bool fading_ = false;  // fading in, not yet at its target
    SoundLog* log_ = nullptr;
    std::string label_ = "channel";
};

class SoundBank {
public:
    static constexpr int kSeChannels = 4;
    static constexpr int kEnvChannels = 4;
    static constexpr int kVoiceChannels = 2;

    SoundBank();
    ~SoundBank() = default;
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    // The default volumes: system 90, BGM 30, SE 90, voice 70, rear 90.
    void Reset();
    void ReleaseAll();

    void SetBgmVolume(int32_t percent);
    void SetSeVolume(int32_t percent);
    void SetVoiceVolume(int32_t percent);
    void SetRearVolume(int32_t percent);
    void SetSystemVolume(int32_t percent) { systemVolume_ = percent; }

    void StopAllBgm();
    bool PlaySe(int channel, const char* name, JnFileSystem* files, int32_t x, int32_t z);
    void StopAllSe();
    bool IsSePlaying() const;
    bool PlayEnv(int channel, const char* name, JnFileSystem* files, bool fadeIn, int32_t x,
                 int32_t z);
    bool PlayVoice(int channel, const char* name, JnFileSystem* files, int32_t x, int32_t z);
    bool IsVoicePlaying() const;
    void UpdateFades(int32_t ticks);

    int32_t SystemVolume() const { return systemVolume_; }
    int32_t BgmVolume() const { return bgmVolume_; }
    int32_t SeVolume() const { return seVolume_; }
    int32_t VoiceVolume() const { return voiceVolume_; }
    int32_t RearVolume() const { return rearVolume_; }

    BgmPlayer& Bgm(int i) { return bgm_[i & 1]; }
    SoundChannel& Se(int i) { return se_[i & 3]; }
    SoundChannel& Env(int i) { return env_[i & 3]; }
    SoundChannel& Voice(int i) { return voice_[i & 1]; }

    // The observer (null: none).
    void SetLog(SoundLog* log);
    SoundLog* Log() const { return log_; }

private:
    SoundLog* log_ = nullptr;
    int32_t systemVolume_ = 90;
    int32_t bgmVolume_ = 30;
    int32_t seVolume_ = 90;
    int32_t voiceVolume_ = 70;
    int32_t rearVolume_ = 90;
    BgmPlayer bgm_[2];
    SoundChannel se_[kSeChannels];
    SoundChannel env_[kEnvChannels];
    SoundChannel voice_[kVoiceChannels];
};
