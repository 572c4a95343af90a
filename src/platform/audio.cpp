/*
 * Mixes PCM buffers in software into 16-bit stereo and delivers it to an SDL device or to a
 * timer-driven null output. Render walks the buffers, each of which resamples itself from its own
 * play position and adds to a float mix, and then sets the events whose positions were passed. The
 * null output also waits for the handlers of those events, which keeps it in step with them. Locks
 * are taken in the order signalMutex_, mixMutex_, a buffer's mutex_; notifyMutex_ comes after
 * signalMutex_, with neither of the other two held. SDL devices are opened and closed on the main
 * thread.
 */
#include "platform/audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "platform/clock.h"
#include "platform/main_thread.h"
#include "platform/periodic_timer.h"
#include "platform/sync.h"

namespace platform {

namespace {

template <int Bits>
inline float SampleAt(const uint8_t* p) {
    if constexpr (Bits == 8) {
        // Unsigned 8-bit samples are centred on 128 and scaled to the 16-bit range: 0 gives
        // -32768, 255 gives 32512.
        return static_cast<float>(static_cast<int>(p[0]) - 128) * 256.0f;
    } else {
        // Little-endian signed 16-bit, as the buffers are filled.
        const auto v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        return static_cast<float>(v);
    }
}

// Mixes up to `n` frames of one buffer; true when a one-shot reached its end
// (the frames after it are not mixed). The position is the source frame `idx`
// plus `rem` / mixRate of a frame, stepped by rate / mixRate per output frame
// in exact integers; `wraps` counts the loop wraps.
template <int Bits, int Channels, bool Mono>
bool MixFrames(const uint8_t* data, uint32_t frames, bool loop, uint32_t& idx, uint32_t& rem,
               uint32_t rate, uint32_t mixRate, float gl, float gr, float* mix, int n,
               uint64_t& wraps) {
    constexpr uint32_t kSample = Bits / 8;
    constexpr uint32_t kBlock = kSample * Channels;
    const float toFraction = 1.0f / static_cast<float>(mixRate);
    for (int i = 0; i < n; ++i) {
        const float f = static_cast<float>(rem) * toFraction;
        // The second frame for the interpolation. After the last frame a loop takes frame 0 and a
        // one-shot repeats its last frame, so nothing is read past the data.
        uint32_t next = idx + 1;
        if (next >= frames) {
            next = loop ? 0 : idx;
        }
        const uint8_t* a = data + static_cast<std::size_t>(idx) * kBlock;
        const uint8_t* b = data + static_cast<std::size_t>(next) * kBlock;
        const float l0 = SampleAt<Bits>(a);
        // Linear interpolation: a 22050 Hz buffer in a 44100 Hz mix gives each source frame, then
        // the midpoint to the next one.
        const float l = l0 + (SampleAt<Bits>(b) - l0) * f;
        float r = l;
        if constexpr (Channels == 2) {
            const float r0 = SampleAt<Bits>(a + kSample);
            r = r0 + (SampleAt<Bits>(b + kSample) - r0) * f;
        }
        if constexpr (Mono) {
            // Both channels are folded into one signal before the gains, so the left and right
            // gains alone place the sound.
            const float m = (l + r) * 0.5f;
            mix[2 * i] += m * gl;
            mix[2 * i + 1] += m * gr;
        } else {
            mix[2 * i] += l * gl;
            mix[2 * i + 1] += r * gr;
        }
        // A fast source can step several frames at once: 96000 Hz into 44100 moves `idx` by 2 and
        // leaves 7800 in `rem`. The remainder is carried on, so the position never drifts.
        rem += rate;
        while (rem >= mixRate) {
            rem -= mixRate;
            if (++idx >= frames) {
                if (!loop) {
                    // The rewind makes the next Play start from the beginning.
                    idx = 0;
                    rem = 0;
                    return true;
                }
                idx = 0;
                ++wraps;
            }
        }
    }
    return false;
}

std::atomic<Audio::Output> defaultOutput{Audio::Output::kSdl};
std::atomic<Clock*> defaultClock{nullptr};
std::mutex tapMutex;
AudioTap defaultTap = nullptr;  // under tapMutex
void* defaultTapContext = nullptr;

void AddOnce(std::vector<Event*>& list, Event* event) {
    // An event listed for several positions enters the list once, so one batch sets it once; null
    // is ignored.
    if (event && std::find(list.begin(), list.end(), event) == list.end()) {
        list.push_back(event);
    }
}

}  // namespace

// Turns a position into left and right gains. The pan depends on the sideways share of the
// horizontal distance, so front and back sound alike and `y` counts only towards the distance.
// Straight ahead, theta is pi/4 and both gains are 1; at (2, 0, 0) the left gain is 0 and the
// right is 1 / 2 for the distance.
AudioGains PositionGains(float x, float y, float z) {
    const double h = std::hypot(static_cast<double>(x), static_cast<double>(z));
    // A position with no horizontal part has no direction and is treated as centred.
    const double p = h > 0.0 ? x / h : 0.0;
    const double theta = (p + 1.0) * M_PI / 4.0;
    const double left = std::min(1.0, M_SQRT2 * std::cos(theta));
    const double right = std::min(1.0, M_SQRT2 * std::sin(theta));
    const double d = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y +
                               static_cast<double>(z) * z);
    // Within a distance of 1 there is no further gain, so a near sound is never amplified.
    const double g = d > 1.0 ? 1.0 / d : 1.0;
    return {static_cast<float>(std::max(0.0, left) * g),
            static_cast<float>(std::max(0.0, right) * g)};
}

float VolumeGain(int32_t millibels) {
    // The lowest volume is true silence, not a very small gain. Above it the value is in
    // hundredths of a decibel: -2000 gives 0.1, -600 about 0.5.
    if (millibels <= AudioBuffer::kVolumeMin) {
        return 0.0f;
    }
    if (millibels >= 0) {
        return 1.0f;
    }
    return static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

// ---------------------------------------------------------------------------
// AudioBuffer

bool AudioBuffer::IsValidFormat(int channels, int rate, int bits, int64_t bytes) {
    // `bytes` is tested as a 64-bit value, before CreateBuffer narrows it to 32 bits.
    return (channels == 1 || channels == 2) && rate > 0 && (bits == 8 || bits == 16) &&
           bytes >= kMinBytes && bytes <= kMaxBytes;
}

// Bytes after the last whole frame are not played: 10 bytes of 16-bit stereo make 2 frames. New
// data is silence, which is 128 for 8-bit samples and 0 for 16-bit ones. The primary buffer has no
// data of its own.
AudioBuffer::AudioBuffer(Audio* audio, int channels, int rate, int bits, uint32_t bytes, bool is3D,
                         bool primary)
    : audio_(audio),
      channels_(channels),
      rate_(rate),
      bits_(bits),
      block_(static_cast<uint32_t>(channels * bits / 8)),
      size_(bytes),
      frames_(block_ ? bytes / block_ : 0),
      is3D_(is3D),
      primary_(primary),
      data_(bytes, static_cast<uint8_t>(bits == 8 ? 128 : 0)) {}

int AudioBuffer::Channels() const {
    // The primary buffer stands for the mixer, whose format can change, so its values are asked
    // for each time.
    return primary_ ? audio_->PrimaryChannels() : channels_;
}
int AudioBuffer::Rate() const {
    return primary_ ? audio_->MixRate() : rate_;
}
int AudioBuffer::Bits() const {
    return primary_ ? audio_->PrimaryBits() : bits_;
}

// Gives the caller a staging copy instead of the live data, so mixing goes on during the edit. A
// range may wrap: in a 1000-byte buffer, offset 900 with 300 bytes gives 100 bytes to the end and
// 200 from the start.
bool AudioBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                       void** part2, uint32_t* bytes2) {
    if (primary_ || bytes == 0 || bytes > size_ || offset >= size_ || !part1 || !bytes1) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Lock is refused until Unlock; otherwise a resize could move the memory the caller
    // is writing to.
    if (locked_) {
        return false;
    }
    if (staging_.size() < bytes) {
        try {
            staging_.resize(bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    const uint32_t first = std::min(bytes, size_ - offset);
    std::memcpy(staging_.data(), data_.data() + offset, first);
    std::memcpy(staging_.data() + first, data_.data(), bytes - first);
    locked_ = true;
    lockOffset_ = offset;
    lockBytes_ = bytes;
    *part1 = staging_.data();
    *bytes1 = first;
    if (part2) {
        *part2 = bytes > first ? staging_.data() + first : nullptr;
    }
    if (bytes2) {
        *bytes2 = bytes - first;
    }
    return true;
}

bool AudioBuffer::Unlock() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!locked_) {
        return false;
    }
    const uint32_t first = std::min(lockBytes_, size_ - lockOffset_);
    // The whole locked range goes back, changed or not, so a Write into that range made since Lock
    // is lost.
    std::memcpy(data_.data() + lockOffset_, staging_.data(), first);
    std::memcpy(data_.data(), staging_.data() + first, lockBytes_ - first);
    locked_ = false;
    return true;
}

bool AudioBuffer::Write(uint32_t offset, const void* data, uint32_t bytes) {
    if (primary_ || bytes == 0 || bytes > size_ || offset >= size_ || !data) {
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    const uint32_t first = std::min(bytes, size_ - offset);
    // Writes directly to the live data under the mutex, so the mixer meets the range either all
    // old or all new. It wraps as Lock does and needs no Lock.
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(data_.data() + offset, in, first);
    std::memcpy(data_.data(), in + first, bytes - first);
    return true;
}

bool AudioBuffer::Play(bool loop, uint32_t tag) {
    if (primary_) {
        audio_->SetOutputRunning(true);
        return true;
    }
    // Held until the events are set, so a Render on another thread cannot put its own events
    // between this start and its signals.
    std::lock_guard<std::mutex> signal(audio_->signalMutex_);
    std::vector<Event*> signals;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        looping_ = loop;
        // On a buffer that already plays, only the loop flag changes; position and tag stay.
        if (!playing_) {
            playing_ = true;
            playTag_ = tag;
            const uint32_t frame = frame_;
            for (const AudioNotifyPosition& n : notify_) {
                // A position in the starting frame is reported here, because CollectPassed leaves
                // out the point it starts from. Without this, a notification at offset 0 would be
                // missed on the first pass.
                if (n.offset != kAudioOffsetStop && n.offset / block_ == frame) {
                    AddOnce(signals, n.event);
                }
            }
        }
    }
    audio_->Signal(signals);
    return true;
}

bool AudioBuffer::Stop() {
    if (primary_) {
        audio_->SetOutputRunning(false);
        return true;
    }
    std::lock_guard<std::mutex> signal(audio_->signalMutex_);
    std::vector<Event*> signals;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (playing_) {
            // The position is kept, so a later Play resumes here. Stop events are collected only
            // when the buffer was really playing.
            playing_ = false;
            CollectStop(signals);
        }
    }
    audio_->Signal(signals);
    return true;
}

bool AudioBuffer::SetCurrentPosition(uint32_t byte) {
    if (primary_ || byte >= size_) {
        // The primary buffer accepts the call without effect; any other buffer refuses a byte
        // beyond its data.
        return primary_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Rounds down to a whole frame and stays on the last one, even for a byte in an incomplete
    // frame at the end. The move itself sets no notification events.
    frame_ = std::min(byte / block_, frames_ - 1);
    rem_ = 0;
    return true;
}

uint32_t AudioBuffer::GetCurrentPosition() const {
    if (primary_) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_ * block_;
}

bool AudioBuffer::IsPlaying() const {
    if (primary_) {
        return audio_->IsOutputRunning();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return playing_;
}

bool AudioBuffer::IsLooping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return looping_;
}

bool AudioBuffer::SetVolume(int32_t millibels) {
    if (millibels < kVolumeMin || millibels > 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = millibels;
    // The gain is kept ready so the mixer does not compute a power for every chunk.
    gain_ = VolumeGain(millibels);
    return true;
}

int32_t AudioBuffer::GetVolume() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return volume_;
}

void AudioBuffer::SetPosition3D(float x, float y, float z) {
    if (!is3D_) {
        return;
    }
    const AudioGains g = PositionGains(x, y, z);
    std::lock_guard<std::mutex> lock(mutex_);
    place_ = g;
}

AudioGains AudioBuffer::Gains3D() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return place_;
}

bool AudioBuffer::SetNotificationPositions(const AudioNotifyPosition* positions, int count) {
    if (primary_ || count < 0 || (count > 0 && !positions)) {
        return false;
    }
    // All entries are checked before anything changes, so a refused call leaves the old list as it
    // was.
    for (int i = 0; i < count; ++i) {
        if (!positions[i].event ||
            (positions[i].offset != kAudioOffsetStop && positions[i].offset >= size_)) {
            return false;
        }
    }
    // Covers both the new list and its registration, so no Render can signal an event that
    // RenderStep does not yet know to wait for.
    std::lock_guard<std::mutex> signal(audio_->signalMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (playing_) {
            return false;
        }
        notify_.assign(positions, positions + count);
    }
    audio_->RegisterEvents(positions, count);
    return true;
}

uint32_t AudioBuffer::TakeNaturalEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Gives the tag of the last play that ran to its end, once. Zero means none, so a play started
    // with tag 0 cannot be told apart.
    return std::exchange(endedTag_, 0u);
}

bool AudioBuffer::SetFormat(int channels, int rate, int bits) {
    return primary_ && audio_->SetPrimaryFormat(channels, rate, bits);
}

// Collects the positions after `fromByte` up to and including `fromByte + advance`, around the
// loop. With size 1000, start 900 and advance 200, offset 50 lies 150 ahead and counts; offset 900
// lies 0 ahead and does not, having been reported when it was reached.
void AudioBuffer::CollectPassed(uint32_t fromByte, uint64_t advance, bool toEnd,
                                std::vector<Event*>& signals) const {
    if (advance == 0) {
        return;
    }
    for (const AudioNotifyPosition& n : notify_) {
        if (n.offset == kAudioOffsetStop) {
            continue;
        }
        // A full turn of the loop passes every offset, including the starting one that the
        // distance test leaves out.
        if (!toEnd && advance >= size_) {
            AddOnce(signals, n.event);
            continue;
        }
        // `size_` is added before the subtraction so an offset behind the start does not
        // underflow.
        const uint64_t d = (static_cast<uint64_t>(n.offset) + size_ - fromByte) % size_;
        // A one-shot's end does not pass the wrap to offset 0.
        if (d > 0 && (toEnd ? d < advance : d <= advance)) {
            AddOnce(signals, n.event);
        }
    }
}

void AudioBuffer::CollectStop(std::vector<Event*>& signals) const {
    for (const AudioNotifyPosition& n : notify_) {
        if (n.offset == kAudioOffsetStop) {
            AddOnce(signals, n.event);
        }
    }
}

// The caller holds this buffer's mutex_. Adds up to `frames` frames to `mix`, moves the position
// and collects the events due.
void AudioBuffer::MixLocked(float* mix, int frames, int mixRate, std::vector<Event*>& signals) {
    if (!playing_ || frames_ == 0) {
        return;
    }
    const auto mixRateU = static_cast<uint32_t>(mixRate);
    // `rem_` counts in parts of the mix rate, so one left from a higher rate may be out of range.
    // Dropping it costs less than one source frame.
    if (rem_ >= mixRateU) {
        rem_ = 0;  // the mix rate changed
    }
    float gl = gain_;
    float gr = gain_;
    if (is3D_) {
        gl *= place_.left;
        gr *= place_.right;
    }
    // MixFrames moves `frame_` and `rem_` by reference, so the start is saved for the notification
    // range.
    const uint32_t startFrame = frame_;
    uint64_t wraps = 0;
    const uint8_t* d = data_.data();
    const auto rate = static_cast<uint32_t>(rate_);
    bool ended = false;
    const bool mono3D = is3D_ && channels_ == 2;
// The format is chosen once per chunk, which keeps its branches out of the sample loop.
#define LUMIVANE_MIX(bits, ch, mono)                                                           \
    MixFrames<bits, ch, mono>(d, frames_, looping_, frame_, rem_, rate, mixRateU, gl, gr, mix, \
                              frames, wraps)
    if (bits_ == 8) {
        ended = channels_ == 1 ? LUMIVANE_MIX(8, 1, false)
                               : (mono3D ? LUMIVANE_MIX(8, 2, true) : LUMIVANE_MIX(8, 2, false));
    } else {
        ended = channels_ == 1 ? LUMIVANE_MIX(16, 1, false)
                               : (mono3D ? LUMIVANE_MIX(16, 2, true) : LUMIVANE_MIX(16, 2, false));
    }
#undef LUMIVANE_MIX
    const uint32_t fromByte = startFrame * block_;
    if (ended) {
        // The last stretch runs from the start to the end of the data. Position events are
        // collected before the stop events, so they are also set first.
        CollectPassed(fromByte, static_cast<uint64_t>(frames_ - startFrame) * block_, true,
                      signals);
        playing_ = false;
        endedTag_ = playTag_;
        CollectStop(signals);
        return;
    }
    // Counts on through the wraps: with 100 frames, a start at 90 and one wrap to frame 5, this is
    // 105, so 15 frames were passed.
    const uint64_t nowFrame = frame_ + wraps * frames_;
    CollectPassed(fromByte, (nowFrame - startFrame) * block_, false, signals);
}

// ---------------------------------------------------------------------------
// Audio

Audio::Audio()
    : primary_(new AudioBuffer(this, 2, kDefaultRate, 16, 0, false, true)),
      mix_(static_cast<std::size_t>(kMaxChunkFrames) * 2) {
    // Space set aside so that collecting events while rendering seldom has to allocate.
    signals_.reserve(64);
}

Audio::~Audio() {
    // The output must stop first, or its callback could still mix buffers that are being deleted.
    Close();
    std::lock_guard<std::mutex> signal(signalMutex_);
    std::lock_guard<std::mutex> mix(mixMutex_);
    for (AudioBuffer* b : buffers_) {
        delete b;
    }
    buffers_.clear();
}

AudioBuffer* Audio::CreateBuffer(int channels, int rate, int bits, int64_t bytes, bool is3D) {
    if (!AudioBuffer::IsValidFormat(channels, rate, bits, bytes)) {
        return nullptr;
    }
    AudioBuffer* buffer = nullptr;
    try {
        buffer =
            new AudioBuffer(this, channels, rate, bits, static_cast<uint32_t>(bytes), is3D, false);
        std::lock_guard<std::mutex> signal(signalMutex_);
        std::lock_guard<std::mutex> mix(mixMutex_);
        buffers_.push_back(buffer);
    } catch (const std::bad_alloc&) {
        // Reached when the buffer or its place in the list could not be allocated; in the first
        // case the pointer is null and the delete does nothing.
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void Audio::DestroyBuffer(AudioBuffer* buffer) {
    if (!buffer || buffer == primary_.get()) {
        return;
    }
    {
        // With this lock held no Render is under way, and once the buffer is off the list no later
        // one can find it, so it can be deleted after the block.
        std::lock_guard<std::mutex> signal(signalMutex_);
        {
            std::lock_guard<std::mutex> mix(mixMutex_);
            auto it = std::find(buffers_.begin(), buffers_.end(), buffer);
            // A pointer that is not in the list is ignored and not deleted.
            if (it == buffers_.end()) {
                return;
            }
            buffers_.erase(it);
        }
        std::vector<Event*> events;
        for (const AudioNotifyPosition& n : buffer->notify_) {
            events.push_back(n.event);
        }
        // Takes the events off the pending list, so a waiting RenderStep does not hang on a
        // notification of a buffer that is going away.
        DropNotifications(events.data(), static_cast<int>(events.size()));
    }
    delete buffer;
}

int Audio::BufferCount() const {
    std::lock_guard<std::mutex> mix(mixMutex_);
    return static_cast<int>(buffers_.size());
}

int Audio::MixRate() const {
    std::lock_guard<std::mutex> mix(mixMutex_);
    return mixRate_;
}

int Audio::PrimaryChannels() const {
    std::lock_guard<std::mutex> mix(mixMutex_);
    return primaryChannels_;
}

int Audio::PrimaryBits() const {
    std::lock_guard<std::mutex> mix(mixMutex_);
    return primaryBits_;
}

// Only the rate affects the mixing; channels and bits are kept for the primary buffer to report.
bool Audio::SetPrimaryFormat(int channels, int rate, int bits) {
    if ((channels != 1 && channels != 2) || rate < 8000 || rate > 192000 ||
        (bits != 8 && bits != 16)) {
        return false;
    }
    bool rateChanged = false;
    {
        std::lock_guard<std::mutex> mix(mixMutex_);
        rateChanged = mixRate_ != rate;
        mixRate_ = rate;
        primaryChannels_ = channels;
        primaryBits_ = bits;
    }
    // The output always takes 16-bit stereo at the mix rate; SDL converts
    // to what the hardware has.
    if (rateChanged && output_ == Output::kSdl) {
        CheckMainThread("Audio::SetPrimaryFormat");
        CloseSdl();
        if (!OpenSdlLocked()) {
            // Without a device the object goes on with no output; the new format stays stored.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            output_ = Output::kNone;
            return false;
        }
    }
    return true;
}

void Audio::SetOutputRunning(bool running) {
    // The flag is kept even with no device: OpenSdlLocked applies it to a new one, and NullTick
    // reads it on each tick.
    outputRunning_ = running;
    if (output_ == Output::kSdl && sdlDevice_ != 0) {
        SDL_PauseAudioDevice(sdlDevice_, running ? 0 : 1);
    }
}

bool Audio::IsOutputRunning() const {
    return outputRunning_;
}

Audio::Output Audio::CurrentOutput() const {
    return output_;
}

bool Audio::OpenSdl() {
    CheckMainThread("Audio::OpenSdl");
    // An output that is already open is not replaced; the result tells whether it is the SDL one.
    if (output_ != Output::kNone) {
        return output_ == Output::kSdl;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    if (!OpenSdlLocked()) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    output_ = Output::kSdl;
    return true;
}

bool Audio::OpenSdlLocked() {
    SDL_AudioSpec want{};
    want.freq = MixRate();
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &Audio::SdlCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // With 0 as the allowed changes, SDL converts when the device differs, so the callback can
    // rely on 16-bit stereo.
    sdlDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (sdlDevice_ == 0) {
        return false;
    }
    SDL_PauseAudioDevice(sdlDevice_, outputRunning_ ? 0 : 1);
    return true;
}

void Audio::CloseSdl() {
    if (sdlDevice_ != 0) {
        // Waits for a running callback to return; none of our locks is held.
        SDL_CloseAudioDevice(sdlDevice_);
        sdlDevice_ = 0;
    }
}

void Audio::SdlCallback(void* self, uint8_t* stream, int len) {
    auto* audio = static_cast<Audio*>(self);
    // A frame is two 16-bit samples, 4 bytes: 4096 bytes are 1024 frames.
    audio->Render(reinterpret_cast<int16_t*>(stream), len / 4);
}

bool Audio::StartNull(Clock& clock) {
    if (output_ != Output::kNone) {
        return output_ == Output::kNull;
    }
    // Sized for one millisecond at 192000 Hz, the highest rate SetPrimaryFormat accepts: 192
    // frames, and one more for rounding.
    nullScratch_.assign(static_cast<std::size_t>(192000 / 1000 + 1) * 2, 0);
    nullTicks_ = 0;
    {
        std::lock_guard lock(tapMutex);
        // The tap is copied before the timer starts, so a later SetNullOutputTap affects only
        // outputs started after it.
        nullTap_ = defaultTap;
        nullTapContext_ = defaultTapContext;
    }
    nullTimer_ = clock.StartPeriodic(1, &Audio::NullTick, this);
    if (!nullTimer_) {
        return false;
    }
    output_ = Output::kNull;
    return true;
}

void Audio::NullTick(void* self) {
    auto* audio = static_cast<Audio*>(self);
    if (!audio->outputRunning_) {
        return;
    }
    // Whole frames per millisecond, carrying the fraction (44.1 frames at 44100 Hz).
    const uint64_t rate = static_cast<uint64_t>(audio->MixRate());
    const uint64_t t = audio->nullTicks_++;
    // The difference of two rounded-down totals: at 44100 Hz, ticks 0 to 8 give 44 frames and tick
    // 9 gives 45, exactly 441 in 10 ms.
    const auto frames = static_cast<int>((t + 1) * rate / 1000 - t * rate / 1000);
    audio->RenderStep(audio->nullScratch_.data(), frames);
    if (audio->nullTap_) {
        audio->nullTap_(audio->nullTapContext_, audio->nullScratch_.data(), frames);
    }
}

void SetNullOutputTap(AudioTap tap, void* context) {
    std::lock_guard lock(tapMutex);
    defaultTap = tap;
    defaultTapContext = context;
}

void SetDefaultAudioOutput(Audio::Output output, Clock* clock) {
    defaultOutput = output;
    defaultClock = clock;
}

Audio::Output DefaultAudioOutput() {
    return defaultOutput;
}

bool Audio::OpenDefaultOutput() {
    switch (defaultOutput.load()) {
        case Output::kSdl:
            return OpenSdl();
        case Output::kNull: {
            Clock* clock = defaultClock.load();
            return StartNull(clock ? *clock : ProgramClock());
        }
        case Output::kNone:
            // Having no output is a valid choice and counts as success.
            break;
    }
    return true;
}

void Audio::Close() {
    if (output_ == Output::kSdl) {
        CheckMainThread("Audio::Close");
        CloseSdl();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else if (output_ == Output::kNull) {
        // The timer is stopped before it is released and before the state changes. A second Close
        // finds kNone and does nothing.
        nullTimer_->Stop();
        nullTimer_.reset();
    }
    output_ = Output::kNone;
}

// `out` may be null: positions and events then advance and no samples are written.
void Audio::Render(int16_t* out, int frames) {
    std::lock_guard<std::mutex> signal(signalMutex_);
    signals_.clear();
    while (frames > 0) {
        // The mix buffer holds kMaxChunkFrames, so longer requests go in chunks; mixMutex_ is free
        // between them.
        const int n = std::min(frames, kMaxChunkFrames);
        std::fill(mix_.begin(), mix_.begin() + 2 * n, 0.0f);
        {
            std::lock_guard<std::mutex> mix(mixMutex_);
            for (AudioBuffer* b : buffers_) {
                std::lock_guard<std::mutex> lock(b->mutex_);
                b->MixLocked(mix_.data(), n, mixRate_, signals_);
            }
        }
        if (out) {
            for (int i = 0; i < 2 * n; ++i) {
                const float v = std::nearbyint(mix_[i]);
                // The sum of several buffers can leave the 16-bit range: 40000 becomes 32767
                // instead of wrapping to a negative sample.
                out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
            }
            out += 2 * n;
        }
        frames -= n;
    }
    // The buffers' mutexes are released by now, and each event is set once for the whole request,
    // however many chunks passed it.
    Signal(signals_);
}

void Audio::RenderStep(int16_t* out, int frames) {
    Render(out, frames);
    std::unique_lock<std::mutex> lock(notifyMutex_);
    // Render has released signalMutex_ here, so a handler can call Play or Stop before it reports
    // back. Each pending event must be ended, reset or dropped, or this wait does not return.
    handled_.wait(lock, [this] { return pendingCount_ == 0; });
}

void Audio::RegisterEvents(const AudioNotifyPosition* positions, int count) {
    std::lock_guard<std::mutex> lock(notifyMutex_);
    for (int i = 0; i < count; ++i) {
        Event* e = positions[i].event;
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [e](const Pending& p) { return p.event == e; });
        // Buffers may share an event, which has one entry and keeps its serial when registered
        // again.
        if (it == pending_.end()) {
            pending_.push_back({e, 0, false});
        }
    }
}

void Audio::Signal(const std::vector<Event*>& events) {
    if (events.empty()) {
        return;
    }
    // The serial moves and the event is set in one step, so a handler that
    // reads the serial after waking has seen every set before it.
    std::lock_guard<std::mutex> lock(notifyMutex_);
    for (Event* e : events) {
        for (Pending& p : pending_) {
            if (p.event == e) {
                // The serial moves even when the event is already pending, which tells
                // EndNotification that a newer signal has arrived. The count rises only once per
                // event.
                ++p.serial;
                if (!p.pending) {
                    p.pending = true;
                    ++pendingCount_;
                }
                break;
            }
        }
        e->Set();
    }
}

// A handler calls this after waking and passes the serial to EndNotification when done. An event
// that is not registered gives 0.
uint64_t Audio::BeginNotification(Event* event) {
    std::lock_guard<std::mutex> lock(notifyMutex_);
    for (const Pending& p : pending_) {
        if (p.event == event) {
            return p.serial;
        }
    }
    return 0;
}

void Audio::EndNotification(Event* event, uint64_t token) {
    std::lock_guard<std::mutex> lock(notifyMutex_);
    for (Pending& p : pending_) {
        if (p.event == event) {
            // Ends the wait only for the signal the handler saw: if it began with 3 and the serial
            // is now 4, the event stays pending until a pass with token 4 ends.
            if (p.pending && p.serial == token) {
                p.pending = false;
                --pendingCount_;
                handled_.notify_all();
            }
            return;
        }
    }
}

void Audio::ResetNotifications(Event* const* events, int count) {
    std::lock_guard<std::mutex> lock(notifyMutex_);
    bool cleared = false;
    for (int i = 0; i < count; ++i) {
        Event* e = events[i];
        if (!e) {
            continue;
        }
        // Reset and the pending mark change under one lock, so no Signal can fall between them.
        // The serial is kept, so a token from before the reset cannot end a later signal.
        e->Reset();
        for (Pending& p : pending_) {
            if (p.event == e) {
                if (p.pending) {
                    p.pending = false;
                    --pendingCount_;
                    cleared = true;
                }
                break;
            }
        }
    }
    if (cleared) {
        handled_.notify_all();
    }
}

void Audio::DropNotifications(Event* const* events, int count) {
    std::lock_guard<std::mutex> lock(notifyMutex_);
    for (int i = 0; i < count; ++i) {
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [e = events[i]](const Pending& p) { return p.event == e; });
        if (it != pending_.end()) {
            // A dropped entry that was still pending must leave the count too, or RenderStep would
            // wait for an event no longer listed.
            if (it->pending) {
                --pendingCount_;
            }
            pending_.erase(it);
        }
    }
    // Waiters test the count again on waking, so a notify with nothing changed does no harm.
    handled_.notify_all();
}

}  // namespace platform
