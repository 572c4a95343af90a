#pragma once

// `TDSoundStream`: long sounds played through a ring of four one-second
// quarters. When play enters quarter q, the notification thread refills
// quarter q + 2 from the source, so decoding runs one to two seconds ahead of
// the cursor. The stream loops by rewinding its source, and without loop
// halts when the quarter after the last data begins; that halt reaches the
// end callback.
//
// Every refill of one play happens once, in ring order (a duplicate or stale
// quarter event, such as one signalled before a restart, refills nothing),
// and the end callback belongs to the play that halted (a restart's internal
// stop gives none).
//
// Thread rule: the owner calls everything but `OnNotify`, which runs on the
// notification thread; the source is read there while playing, and by
// `Start` under the control lock while stopped.
//
// Lock order: `controlLock_` (held by a refill, `Start`, `Stop`) before
// `positionLock_` (the recorded quarter starts against the cursor), before
// the mixer's locks (platform/audio.h). The end callback runs with neither
// held.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/locks.h"
#include "sound/sound_buffer.h"

class JnPcmStream;
class JnStream;

class TDSoundStream : public TCustomDSoundBuffer {
public:
    explicit TDSoundStream(TDSound* owner);
    ~TDSoundStream() noexcept(false) override;

    // Slots 2 to 6.
    bool Create() override;
    void Release() override;
    bool Play(bool loop) override { return Start(loop); }
    bool Stop() override;
    uint32_t GetPosition() override;

    // Takes the source (owned while attached); false when one is attached,
    // the source is not open, or, once created, its format differs.
    bool SetSource(JnPcmStream* source);
    // Wraps Ogg data (not owned) in a new decoder as the source.
    bool SetOggSource(JnStream* data);
    // Stops and deletes the source.
    bool ClearSource();
    bool Start(bool loop);
    // Stops at the end of the data (not a stop on request).
    bool Halt();
    void OnNotify(TDSoundThread* thread, int index);

    bool IsAttached() const { return attached_; }
    JnPcmStream* Source() const { return source_; }
    JnStream* DataStream() const { return dataStream_; }
    bool IsLooping() const { return loop_; }
    int32_t Length() const { return length_; }
    uint32_t QuarterSize() const { return quarter_; }
    int32_t QuarterStart(int k);
    bool EndMark(int k);
    bool IsStopRequested() const { return stopRequested_; }

private:
    bool Fill(uint32_t offset, uint32_t count);
    void ResetQuarterEvents();

    bool attached_ = false;
    bool ownsData_ = false;
    JnStream* dataStream_ = nullptr;
    JnPcmStream* source_ = nullptr;
    std::vector<uint8_t> fill_;
    std::atomic<bool> loop_{false};
    int32_t quarterStarts_[4] = {};
    bool endMarks_[4] = {};
    JnCriticalSection controlLock_;
    JnCriticalSection positionLock_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stoppedOnRequest_{false};
    std::atomic<int32_t> length_{0};
    uint32_t quarter_ = 0;
    int nextRefill_ = 2;  // the quarter the next refill is for
    std::atomic<uint32_t> playGeneration_{0};
    std::atomic<uint32_t> haltedGeneration_{0};
};

JnCBFunc2<TDSoundStream, void, TDSoundThread*, int> MakeStreamNotifyCallback(TDSoundStream* stream);
