#pragma once

// `JnOggStream`: a PCM stream decoding Ogg Vorbis from any engine stream
// through vorbisfile (the source is read, sought and told through its
// `JnStream` operations and never closed or deleted here).
//
// `Open` checks what the file claims before using it: 1 or 2 channels, a
// rate of 8000 to 192000 Hz, every link of a chained file in that same
// layout, a known total (a source that cannot seek has none and is refused)
// whose byte count fits 32 bits. A file of 0 samples is at its end at once.
// Decoding skips holes in the data and ends at any other error, so damaged
// data reads short. One second of decode buffer is kept for the stream's
// life; reads allocate nothing.
//
// Thread rule: used by one thread at a time (the stream's reader).

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/pcm_stream.h"

class JnOggStream : public JnPcmStream {
public:
    static constexpr int32_t kMinRate = 8000;
    static constexpr int32_t kMaxRate = 192000;

    // Opens at once over `source` (which must outlive the stream).
    explicit JnOggStream(JnStream* source);
    ~JnOggStream() override;
    JnOggStream(const JnOggStream&) = delete;
    JnOggStream& operator=(const JnOggStream&) = delete;

    // (Re)opens the decoder from the rewound source; false leaves it closed.
    bool Open();

    bool IsOpen() const override { return opened_; }
    bool CanSeek() const override { return seekable_; }
    int32_t Read(void* buffer, int32_t count) override { return ReadPcm(buffer, count); }
    int32_t Write(const void*, int32_t) override { return 0; }
    // -1 when not seekable, for an offset outside 32 bits, or when the
    // sample seek fails; else the new position.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetSize() override { return totalBytes_; }
    bool SetSize(int64_t) override { return false; }
    int64_t GetPosition() override { return position_; }
    bool Rewind() override { return Reset(); }

    int32_t GetPcmSize() override { return totalBytes_; }
    int32_t GetPcmPosition() override { return position_; }
    int32_t ReadPcm(void* buffer, int32_t count) override;
    bool Reset() override;
    bool SeekSample(int32_t sample) override;

    // The bytes delivered by the last read.
    int32_t LastRead() const { return lastRead_; }

private:
    struct Decoder;
    void Close();
    int32_t Decode(uint8_t* out, int32_t count);

    JnStream* source_;
    std::unique_ptr<Decoder> decoder_;
    int current_ = 0;  // the logical bitstream ov_read reports
    std::vector<uint8_t> buffer_;
    int32_t position_ = 0;
    int32_t totalBytes_ = 0;
    int32_t bufferOffset_ = 0;
    int32_t bufferLeft_ = 0;
    int32_t lastRead_ = 0;
};
