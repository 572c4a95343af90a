#pragma once

// The sound output: a software mixer of PCM buffers, heard through SDL audio
// or driven by a clock, in place of the system's sound device.
//
// `Audio` mixes every playing `AudioBuffer` into signed 16-bit stereo at the
// primary rate (48000 Hz unless the primary format says otherwise). Each
// buffer holds 8-bit unsigned or 16-bit signed PCM, mono or stereo, at any
// rate; the mixer resamples linearly, so a buffer's play cursor counts the
// source frames consumed. A buffer's volume is in hundredths of a decibel
// (gain 10^(mB / 2000), -10000 exact silence); a 3D buffer is mixed to mono
// and placed by `PositionGains`.
//
// Buffers behave as the engine expects of a sound buffer:
// - `Lock` hands out one or two regions (the second when the range crosses
//   the ring's end) of a staging area holding a copy of the data; `Unlock`
//   commits them under the buffer's lock, so the mixer never reads a
//   half-written block. One lock at a time per buffer.
// - `Play` looping or once, `Stop` keeping the position, the cursor settable.
// - Position notifications (set while stopped): an event is set for every
//   offset the cursor passes in a mixed chunk (across wraps), for an offset
//   equal to the start position when play starts, and for `kAudioOffsetStop`
//   when the buffer stops (`Stop`, or the natural end of a one-shot). Events
//   are set after the mix, outside the mixer's and the buffers' locks.
// - A buffer is never lost: `Restore` always succeeds.
//
// Outputs: `OpenSdl` opens the default SDL device (480-frame buffers) whose
// callback, on SDL's audio thread, calls `Render`; `StartNull` drives
// `RenderStep` from a 1 ms periodic timer on a clock instead (rate / 1000
// frames a tick), for the lockstep run on a virtual clock; with no output the
// mix runs only when a test calls `Render`. The primary buffer's play and stop
// unpause and pause the output.
//
// `RenderStep` renders and then waits until every notification signalled so
// far has been handled: the handler (a notification thread) reports each
// event it woke on with `BeginNotification` and `EndNotification`, and
// `DropNotifications` when it ends. So a step's refills and end callbacks are
// done before the next step, and the sound's timeline repeats exactly. A
// handler must not wait for the thread that renders, nor make a timed wait
// on a virtual clock that drives the null output (the tick holds its turn).
//
// Thread rule: `OpenSdl`, `Close` and `SetPrimaryFormat` while the SDL output
// is open run on the main thread; everything else may be called from any
// thread. A buffer is destroyed only through `DestroyBuffer`, by one thread,
// once no other thread uses it.
//
// Lock order (each lock is taken only after the ones before it, and none is
// held while waiting for another thread):
//   1. `Audio::signalMutex_` (a render from mix to the last event set; Play
//      and Stop while they signal; notification and buffer list changes),
//   2. `Audio::mixMutex_` (the buffer list and the primary format),
//   3. `AudioBuffer::mutex_` (one buffer's state and data),
//   4. `Audio::notifyMutex_` (the handled-notification bookkeeping), then the
//      events' own lock (platform/sync.cpp) inside `Event::Set` and `Reset`.
// The SDL audio callback takes 1 to 4 for the length of one mix and never
// waits for anything else.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class Clock;
class Event;
class PeriodicTimer;
class Audio;

// The notification offset that fires when a buffer stops.
inline constexpr uint32_t kAudioOffsetStop = 0xFFFFFFFFu;

struct AudioNotifyPosition {
    uint32_t offset = 0;  // a byte offset in the buffer, or kAudioOffsetStop
    Event* event = nullptr;
};

struct AudioGains {
    float left = 1.0f;
    float right = 1.0f;
};

// Stereo gains of a sound at (x, y, z) for a listener at the origin facing +z:
// pan p = x / |(x, z)| (0 at the origin), theta = (p + 1) pi / 4, left
// min(1, sqrt2 cos theta), right min(1, sqrt2 sin theta), both times the
// distance gain min(1, 1 / d) with d = |(x, y, z)|.
AudioGains PositionGains(float x, float y, float z);

// The gain of a volume in hundredths of a decibel, clamped to -10000..0;
// -10000 gives exactly 0.
float VolumeGain(int32_t millibels);

class AudioBuffer {
public:
    static constexpr uint32_t kMinBytes = 4;
    static constexpr uint32_t kMaxBytes = 0x0FFFFFFF;
    static constexpr int32_t kVolumeMin = -10000;

    // Whether a buffer of this format and size may be made: 1 or 2
    // channels, a rate above 0, 8 or 16 bits, kMinBytes to kMaxBytes.
    static bool IsValidFormat(int channels, int rate, int bits, int64_t bytes);

    // Only the Audio destroys buffers (DestroyBuffer).
    ~AudioBuffer() = default;
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    int Channels() const;
    int Rate() const;
    int Bits() const;
    uint32_t Size() const { return size_; }
    bool Is3D() const { return is3D_; }
    bool IsPrimary() const { return primary_; }

    // Regions of `bytes` from `offset` (the second one null with size 0 when
    // the range does not cross the end). False for an empty or too long
    // range, an offset outside the buffer, or a lock already open.
    bool Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
              uint32_t* bytes2);
    // Commits the open lock's regions; false without one.
    bool Unlock();
    // Copies `bytes` from `data` to `offset` (wrapping at the end) in one step
    // under the buffer's lock: what Lock, a copy and Unlock do, without the
    // staging copy. False for the ranges Lock refuses; an open lock is left
    // alone.
    bool Write(uint32_t offset, const void* data, uint32_t bytes);

    // Starts (or, when playing, only changes the loop flag). `tag` is kept
    // for `TakeNaturalEnd`. On the primary buffer: resumes the output.
    bool Play(bool loop, uint32_t tag = 0);
    // Stops at the current position; on the primary buffer pauses the output.
    bool Stop();
    // The cursor at `byte` (rounded down to a frame); false outside the buffer.
    bool SetCurrentPosition(uint32_t byte);
    uint32_t GetCurrentPosition() const;
    bool IsPlaying() const;
    bool IsLooping() const;

    bool SetVolume(int32_t millibels);
    int32_t GetVolume() const;
    bool IsLost() const { return false; }
    bool Restore() { return true; }

    // The place of a 3D buffer (ignored for others).
    void SetPosition3D(float x, float y, float z);
    AudioGains Gains3D() const;

    // Replaces the notification positions; only while stopped (false while
    // playing). Offsets past the end other than kAudioOffsetStop are refused.
    bool SetNotificationPositions(const AudioNotifyPosition* positions, int count);
    // The tag of the play that last ran to its natural end, cleared by the
    // call; 0 when no play ended by itself since the previous call.
    uint32_t TakeNaturalEnd();

    // On the primary buffer: sets the output format (reopening an open SDL
    // output); false elsewhere.
    bool SetFormat(int channels, int rate, int bits);

private:
    friend class Audio;
    AudioBuffer(Audio* audio, int channels, int rate, int bits, uint32_t bytes, bool is3D,
                bool primary);

    // Mixes `frames` output frames into `mix` at `mixRate`; collects the
    // events to set into `signals`. Called with mutex_ held.
    void MixLocked(float* mix, int frames, int mixRate, std::vector<Event*>& signals);
    void CollectPassed(uint32_t fromByte, uint64_t advance, bool toEnd,
                       std::vector<Event*>& signals) const;
    void CollectStop(std::vector<Event*>& signals) const;

    Audio* const audio_;
    const int channels_;
    const int rate_;
    const int bits_;
    const uint32_t block_;
    const uint32_t size_;
    const uint32_t frames_;
    const bool is3D_;
    const bool primary_;

    mutable std::mutex mutex_;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> staging_;  // reused; only the locking thread writes it
    bool locked_ = false;
    uint32_t lockOffset_ = 0;
    uint32_t lockBytes_ = 0;
    uint32_t frame_ = 0;  // the cursor: a source frame
    uint32_t rem_ = 0;    // and rem_ / mix rate of the next
    bool playing_ = false;
    bool looping_ = false;
    uint32_t playTag_ = 0;
    uint32_t endedTag_ = 0;
    int32_t volume_ = 0;
    float gain_ = 1.0f;
    AudioGains place_{};
    std::vector<AudioNotifyPosition> notify_;
};

// What a null output hands each step's mix to (see SetNullOutputTap).
using AudioTap = void (*)(void* context, const int16_t* samples, int frames);

class Audio {
public:
    static constexpr int kDefaultRate = 48000;
    static constexpr int kDeviceFrames = 480;
    static constexpr int kMaxChunkFrames = 1024;  // a render mixes in chunks of at most this

    enum class Output { kNone, kSdl, kNull };

    Audio();
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // A secondary buffer, silent, stopped at 0 with volume 0; null when the
    // format or size is refused (AudioBuffer::IsValidFormat).
    AudioBuffer* CreateBuffer(int channels, int rate, int bits, int64_t bytes, bool is3D);
    void DestroyBuffer(AudioBuffer* buffer);
    int BufferCount() const;

    // The primary buffer (format of the output, size 0); lives with the Audio.
    AudioBuffer* Primary() { return primary_.get(); }
    int MixRate() const;
    int PrimaryChannels() const;
    int PrimaryBits() const;

    // Opens the default SDL output (main thread); false when SDL has none.
    bool OpenSdl();
    // Drives RenderStep from a 1 ms timer on `clock`; false when no timer starts.
    bool StartNull(Clock& clock);
    // Opens the process's default output (SetDefaultAudioOutput).
    bool OpenDefaultOutput();
    // Closes whichever output is open.
    void Close();
    Output CurrentOutput() const;
    bool IsOutputRunning() const;

    // Mixes `frames` stereo frames into `out` (may be null to discard).
    void Render(int16_t* out, int frames);
    // Render, then wait until every notification signalled has been handled.
    void RenderStep(int16_t* out, int frames);

    // Handler side of RenderStep; see the header comment.
    uint64_t BeginNotification(Event* event);
    void EndNotification(Event* event, uint64_t token);
    void DropNotifications(Event* const* events, int count);
    // Resets the events and forgets that they were signalled, in one step
    // with the renders' signals: an event its handler will never wake on is
    // not waited for.
    void ResetNotifications(Event* const* events, int count);

private:
    friend class AudioBuffer;
    struct Pending {
        Event* event;
        uint64_t serial;
        bool pending;
    };

    void RegisterEvents(const AudioNotifyPosition* positions, int count);
    // Sets the events; called with signalMutex_ held and no other lock.
    void Signal(const std::vector<Event*>& events);
    bool SetPrimaryFormat(int channels, int rate, int bits);
    void SetOutputRunning(bool running);
    bool OpenSdlLocked();
    void CloseSdl();
    static void SdlCallback(void* self, uint8_t* stream, int len);
    static void NullTick(void* self);

    std::mutex signalMutex_;
    mutable std::mutex mixMutex_;
    std::mutex notifyMutex_;
    std::condition_variable handled_;

    std::unique_ptr<AudioBuffer> primary_;
    std::vector<AudioBuffer*> buffers_;  // guarded by mixMutex_ (and signalMutex_ for changes)
    int mixRate_ = kDefaultRate;
    int primaryChannels_ = 2;
    int primaryBits_ = 16;
    std::vector<float> mix_;        // kMaxChunkFrames * 2, used under signalMutex_
    std::vector<Event*> signals_;   // reused by Render under signalMutex_
    std::vector<Pending> pending_;  // guarded by notifyMutex_
    int pendingCount_ = 0;

    // The output; changed on the main thread only.
    std::atomic<Output> output_{Output::kNone};
    std::atomic<uint32_t> sdlDevice_{0};
    std::atomic<bool> outputRunning_{false};
    std::unique_ptr<PeriodicTimer> nullTimer_;
    std::vector<int16_t> nullScratch_;
    uint64_t nullTicks_ = 0;      // used by the timer's ticks only
    AudioTap nullTap_ = nullptr;  // set before the timer starts
    void* nullTapContext_ = nullptr;
};

// The output `Audio::OpenDefaultOutput` opens: kSdl unless a test or the
// lockstep run chooses kNone (tests call Render) or kNull (on `clock`, the
// program clock when null). Set it before the sound device opens.
void SetDefaultAudioOutput(Audio::Output output, Clock* clock = nullptr);
Audio::Output DefaultAudioOutput();

// What a null output started from now on hands each step's mix to (null:
// nothing): `frames` stereo frames of signed 16-bit samples, on the thread
// that runs the tick. For a lockstep run that listens to its sound.
void SetNullOutputTap(AudioTap tap, void* context);

}  // namespace platform
