/*
 * Plays a PCM source of any length through a four-quarter ring buffer. Create allocates the ring,
 * SetSource or SetOggSource attaches the data, and Start fills the first two quarters before play
 * begins. From then on the notification thread calls OnNotify, which refills ahead of the cursor
 * and halts the ring once the data has run out. Both threads share the source, the end marks and
 * the refill index under controlLock_.
 */
#include "sound/sound_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/audio.h"
#include "sound/ogg_stream.h"
#include "sound/pcm_stream.h"
#include "sound/sound_device.h"
#include "sound/sound_thread.h"

TDSoundStream::TDSoundStream(TDSound* owner) : TCustomDSoundBuffer(owner) {}

TDSoundStream::~TDSoundStream() noexcept(false) {
    // Release clears created_, so the Stop inside ClearSource returns at once and only the source
    // remains to be deleted.
    Release();
    ClearSource();
}

JnCBFunc2<TDSoundStream, void, TDSoundThread*, int> MakeStreamNotifyCallback(
    TDSoundStream* stream) {
    return MakeCallback(stream, &TDSoundStream::OnNotify);
}

bool TDSoundStream::Create() {
    if (created_) {
        return false;
    }
    // This counts bits, so an eighth of it is one second in bytes: 2 channels of 16 bits at 48000
    // give 1536000, a quarter of 192000 bytes and a ring of 768000.
    const int64_t perSecond = static_cast<int64_t>(channels_) * bits_ * rate_;
    if ((channels_ != 1 && channels_ != 2) || rate_ <= 0 || (bits_ != 8 && bits_ != 16) ||
        perSecond < 8 || perSecond > 0x1FFFFFFF) {
        return false;
    }
    quarter_ = static_cast<uint32_t>(perSecond / 8);
    size_ = 4 * quarter_;
    try {
        fill_.assign(quarter_, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto notify = MakeStreamNotifyCallback(this);
    if (!CreateDSBuffer(false, TDSoundThread::kMaxEvents, &notify)) {
        std::vector<uint8_t>().swap(fill_);
        return false;
    }
    created_ = true;
    return true;
}

bool TDSoundStream::SetSource(JnPcmStream* source) {
    if (attached_ || !source || !source->IsOpen()) {
        return false;
    }
    if (!created_) {
        channels_ = static_cast<int16_t>(source->Channels());
        rate_ = source->Rate();
        bits_ = static_cast<int16_t>(source->Bits());
    } else if (source->Channels() != channels_ || source->Rate() != rate_ ||
               source->Bits() != bits_) {
        return false;
    }
    const int64_t size = source->GetSize();
    // A negative size becomes 0, which turns off the wrap in GetPosition until Fill reaches the
    // end of the data and records the real length.
    length_ = static_cast<int32_t>(std::clamp<int64_t>(size, 0, INT32_MAX));
    source_ = source;
    attached_ = true;
    return true;
}

bool TDSoundStream::SetOggSource(JnStream* data) {
    if (attached_ || !data) {
        return false;
    }
    auto* ogg = new (std::nothrow) JnOggStream(data);
    if (!ogg) {
        return false;
    }
    if (!SetSource(ogg)) {
        // A refused source still belongs to the caller, so the new decoder is deleted here.
        delete ogg;
        return false;
    }
    dataStream_ = data;
    return true;
}

bool TDSoundStream::ClearSource() {
    if (!attached_) {
        return false;
    }
    Stop();
    {
        // A refill that already runs finishes before the source goes.
        JnCSLock control(controlLock_);
        delete source_;
        source_ = nullptr;
        attached_ = false;
    }
    if (ownsData_) {
        delete dataStream_;
    }
    dataStream_ = nullptr;
    return true;
}

void TDSoundStream::ResetQuarterEvents() {
    if (!thread_) {
        return;
    }
    // Through the mixer when there is one, so a render step does not wait
    // for a quarter event that is cleared before its thread woke on it.
    platform::Audio* audio = owner_ ? owner_->Device() : nullptr;
    if (audio && thread_->EventCount() == TDSoundThread::kMaxEvents) {
        // Event 0 is left out because it reports the stop: clearing it after Halt would lose the
        // end callback.
        audio->ResetNotifications(thread_->Events() + 1, TDSoundThread::kMaxEvents - 1);
        return;
    }
    for (int i = 1; i < TDSoundThread::kMaxEvents; ++i) {
        if (platform::Event* e = thread_->EventAt(i)) {
            e->Reset();
        }
    }
}

bool TDSoundStream::Fill(uint32_t offset, uint32_t count) {
    if (!created_ || !attached_ || !buffer_ || count > fill_.size()) {
        return false;
    }
    RestoreIfLost();
    uint8_t* out = fill_.data();
    int64_t got = 0;
    try {
        if (loop_) {
            // One empty read is tolerated, since the source may report its end only afterwards and
            // is then rewound. A second in a row ends the loop, so a source without data cannot
            // spin here forever.
            int emptyReads = 0;
            while (got < count) {
                if (source_->IsAtEnd()) {
                    length_ = static_cast<int32_t>(source_->GetPosition());
                    if (source_->CanSeek()) {
                        source_->Seek(0, 0);
                    } else {
                        source_->Rewind();
                    }
                }
                // Only the rest of the quarter is requested, so a loop can restart in mid-quarter:
                // with 50000 bytes left of a 192000-byte quarter, the next pass reads 142000 from
                // the beginning.
                const int32_t n = source_->Read(out + got, static_cast<int32_t>(count - got));
                if (n <= 0) {
                    if (++emptyReads >= 2) {
                        break;
                    }
                } else {
                    emptyReads = 0;
                    got += n;
                }
            }
        } else {
            got = std::max<int32_t>(0, source_->Read(out, static_cast<int32_t>(count)));
        }
    } catch (...) {
        got = 0;  // the whole quarter plays silent
    }
    got = std::min<int64_t>(got, count);
    // Silence is 128 in unsigned 8-bit samples and 0 in signed 16-bit ones.
    std::memset(out + got, bits_ == 8 ? 128 : 0, count - static_cast<uint32_t>(got));
    // The quarter's regions, copied and committed in one step.
    return buffer_->Write(offset, out, count);
}

bool TDSoundStream::Start(bool loop) {
    if (!created_ || !attached_ || !buffer_) {
        return false;
    }
    EnsurePrimaryPlaying();
    // Stopped under the control lock with the stop requested first, so no
    // refill runs while this thread reads the source.
    JnCSLock control(controlLock_);
    stopRequested_ = true;
    buffer_->Stop();
    ResetQuarterEvents();
    RestoreIfLost();
    loop_ = loop;
    {
        JnCSLock position(positionLock_);
        std::fill(std::begin(quarterStarts_), std::end(quarterStarts_), 0);
    }
    std::fill(std::begin(endMarks_), std::end(endMarks_), false);
    if (source_->GetPosition() != 0) {
        source_->Rewind();
    }
    for (int q = 0; q < 2; ++q) {
        {
            JnCSLock position(positionLock_);
            quarterStarts_[q] = static_cast<int32_t>(source_->GetPosition());
        }
        Fill(q * quarter_, quarter_);
        if (source_->IsAtEnd()) {
            // The mark goes on the quarter after the data, so the last samples and their silent
            // padding play out. A half-second sound marks quarter 1 and halts when play enters it.
            endMarks_[q + 1] = true;
        }
    }
    nextRefill_ = 2;
    buffer_->SetCurrentPosition(0);
    stoppedOnRequest_ = false;
    stopRequested_ = false;
    uint32_t generation = playGeneration_.load() + 1;
    // Generation 0 means no play or no halt, so the counter skips it when it wraps.
    if (generation == 0) {
        generation = 1;
    }
    playGeneration_ = generation;
    // Forgets a halt of the previous play that has not been handled yet, so its stop event gives
    // no end callback.
    haltedGeneration_ = 0;
    return buffer_->Play(true);  // the ring always loops; the data decides the end
}

bool TDSoundStream::Halt() {
    if (!created_ || !attached_ || !buffer_) {
        return false;
    }
    RestoreIfLost();
    // Recorded before the buffer stops, so the stop event finds a halt to match. No controlLock_
    // is taken here because OnNotify already holds it.
    haltedGeneration_ = playGeneration_.load();
    if (!buffer_->Stop()) {
        return false;
    }
    ResetQuarterEvents();
    return true;
}

bool TDSoundStream::Stop() {
    if (!created_ || !attached_ || !buffer_) {
        return false;
    }
    RestoreIfLost();
    // Set before waiting for the lock, so a stop event handled in the meantime already skips the
    // end callback. Once the lock is held no refill is running, and stopRequested_ turns later
    // ones away.
    stoppedOnRequest_ = true;
    JnCSLock control(controlLock_);
    stopRequested_ = true;
    if (!buffer_->Stop()) {
        return false;
    }
    ResetQuarterEvents();
    return true;
}

void TDSoundStream::OnNotify(TDSoundThread*, int index) {
    if (index >= 1 && index <= 4) {
        const int q = index - 1;
        JnCSLock control(controlLock_);
        if (stopRequested_ || !created_ || !attached_) {
            return;
        }
        if (endMarks_[q] && !loop_) {
            Halt();
            return;
        }
        // Index 4 means play entered quarter 3, so quarter 1 is refilled and the end mark, if due,
        // goes on quarter 2.
        const int r = (q + 2) % 4;
        if (r != nextRefill_) {
            return;  // a repeated or stale quarter event
        }
        {
            // The start is recorded before Fill moves the source, because GetPosition counts from
            // it.
            JnCSLock position(positionLock_);
            quarterStarts_[r] = static_cast<int32_t>(source_->GetPosition());
        }
        Fill(static_cast<uint32_t>(r) * quarter_, quarter_);
        // Assigned in both cases, so a mark left from the previous lap of the ring is cleared.
        endMarks_[(r + 1) % 4] = source_->IsAtEnd();
        nextRefill_ = (r + 1) % 4;
        return;
    }
    if (index != 0 || stoppedOnRequest_) {
        return;
    }
    uint32_t generation = playGeneration_.load();
    // The comparison and the reset are one atomic step, so a halt gives at most one callback, and
    // none once Start has raised the generation.
    if (generation == 0 || !haltedGeneration_.compare_exchange_strong(generation, 0)) {
        return;  // not the halt of the current play
    }
    std::unique_ptr<JnSoundEndCB> callback(CloneEndCallback());
    if (callback) {
        callback->Invoke(this);
    }
}

uint32_t TDSoundStream::GetPosition() {
    if (!created_ || !buffer_ || quarter_ == 0) {
        return 0;
    }
    JnCSLock position(positionLock_);
    const uint32_t cursor = buffer_->GetCurrentPosition();
    // With quarters of 192000 bytes, cursor 400000 lies 16000 into quarter 2. If that quarter
    // started at source position 490000, the sum is 506000, which a looping source of 500000 bytes
    // wraps to 6000.
    const uint32_t k = std::min<uint32_t>(cursor / quarter_, 3);
    int64_t pos = static_cast<int64_t>(quarterStarts_[k]) + cursor - k * quarter_;
    const int32_t length = length_;
    if (loop_ && length > 0 && pos >= length) {
        pos %= length;
    }
    return static_cast<uint32_t>(std::max<int64_t>(pos, 0));
}

int32_t TDSoundStream::QuarterStart(int k) {
    JnCSLock position(positionLock_);
    return k >= 0 && k < 4 ? quarterStarts_[k] : 0;
}

bool TDSoundStream::EndMark(int k) {
    JnCSLock control(controlLock_);
    return k >= 0 && k < 4 && endMarks_[k];
}

void TDSoundStream::Release() {
    if (!created_) {
        return;
    }
    // Stop does nothing once created_ is false, so it has to come first. The source stays
    // attached.
    Stop();
    created_ = false;
    ReleaseDSBuffer();
    std::vector<uint8_t>().swap(fill_);
}
