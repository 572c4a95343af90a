#pragma once

// A stream of decoded PCM: signed 16-bit little-endian samples, interleaved
// by channel. The sound buffers read whole sounds from one and the streaming
// buffer plays one through its ring; `JnOggStream` decodes Ogg Vorbis into
// one.
//
// Beside the ten stream operations (where `Read` delivers PCM bytes and
// `GetSize` is the whole length in bytes) a PCM stream tells its format and
// offers sample-based positioning. A PCM stream is used by one thread at a
// time.

#include <cstdint>

#include "engine/stream.h"

class JnPcmStream : public JnStream {
public:
    // Slot 10: the whole length in bytes; 11: the bytes delivered so far.
    virtual int32_t GetPcmSize() = 0;
    virtual int32_t GetPcmPosition() = 0;
    // Slot 12: up to `count` bytes into `buffer`; the number delivered.
    virtual int32_t ReadPcm(void* buffer, int32_t count) = 0;
    // Slot 13: back to the first sample; false when that is impossible.
    virtual bool Reset() = 0;
    // Slot 14: to sample frame `sample` (0 to the total); false when refused.
    virtual bool SeekSample(int32_t sample) = 0;

    bool IsOpened() const { return opened_; }
    bool IsSeekable() const { return seekable_; }
    // True once every sample has been delivered (and before the stream opens).
    bool IsAtEnd() const { return atEnd_; }
    int32_t Channels() const { return channels_; }
    int32_t Rate() const { return rate_; }
    int32_t Bits() const { return bits_; }
    int32_t TotalSamples() const { return totalSamples_; }

protected:
    bool opened_ = false;
    bool seekable_ = false;
    bool atEnd_ = true;
    int32_t channels_ = 0;
    int32_t rate_ = 0;
    int32_t bits_ = 16;
    int32_t totalSamples_ = 0;  // sample frames
};
