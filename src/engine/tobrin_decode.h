#pragma once

// Decoder of Tobrin streams (pack entry kind 1): byte-oriented LZ77 with a
// 1536-byte history.
//
// Stream: groups of a 32-bit little-endian flag word and up to 32 items; bit
// 31 describes the first item. A clear bit is a literal byte. A set bit is a
// match: a byte c with H = c >> 4 and N = c & 15; the length is H + 1 for H
// up to 13, the next byte for H = 14 and the next two bytes (little-endian)
// for H = 15; the distance is N + 1 for N up to 9, else ((N - 10) << 8) plus
// the byte after any length bytes. A match copies byte by byte from
// `distance` bytes behind the end of the output.
//
// Input is pulled through the read callback in chunks of at most 16384
// bytes, output pushed through the write callback in chunks of about 16 KB,
// so memory stays bounded whatever the entry size. A match that would reach
// before the first output byte or overflow the output buffer, and an item
// whose bytes lie beyond the input, end the decode unfinished.

#include <cstdint>
#include <memory>

#include "engine/callbacks.h"

class JnTobrinDecode {
public:
    static constexpr int32_t kReadChunk = 16384;
    static constexpr int32_t kInputBufferSize = kReadChunk + 256;  // 16640
    static constexpr int32_t kHistory = 1536;
    static constexpr int32_t kOutputBufferSize = kHistory + 32768;  // 34304
    static constexpr int32_t kFlushAbove = 16384;

    JnTobrinDecode() = default;
    JnTobrinDecode(const JnTobrinDecode&) = delete;
    JnTobrinDecode& operator=(const JnTobrinDecode&) = delete;

    // Decodes `inputLength` stored bytes, read through `read`, into
    // `outputLength` bytes written through `write`, reporting the percentage
    // of input consumed through `progress` (may be empty; its flag is
    // ignored). The decoder uses its own clones of the callbacks while it
    // runs. True when the whole output was produced; false when busy, when
    // the input ran out or is corrupt, when a callback failed or is missing,
    // or when a length is negative. An input length of 0 returns true at
    // once, reading and writing nothing. Never throws.
    bool Decode(int32_t inputLength, int32_t outputLength, const JnCallback<JnIoCB>& read,
                const JnCallback<JnIoCB>& write, const JnCallback<JnIntNotifyCB>& progress);

    bool IsBusy() const { return busy_; }
    bool IsFinished() const { return finished_; }
    // Bytes produced when the last decode stopped.
    int32_t ProducedAtEnd() const { return producedAtEnd_; }

private:
    void Run();
    void Refill();
    void Flush();
    void ReportProgress();

    bool busy_ = false;
    bool finished_ = false;
    int32_t inputLength_ = 0;
    int32_t outputLength_ = 0;
    std::unique_ptr<uint8_t[]> inBuf_;
    std::unique_ptr<uint8_t[]> outBuf_;
    int64_t consumed_ = 0;
    int64_t produced_ = 0;
    uint8_t* readPtr_ = nullptr;
    uint8_t* writePtr_ = nullptr;
    int64_t inBase_ = 0;
    int64_t loaded_ = 0;
    int64_t flushed_ = 0;
    uint32_t flags_ = 0;
    uint32_t mask_ = 0;
    int32_t group_ = 0;
    int32_t producedAtEnd_ = 0;
    JnCallback<JnIoCB> read_;
    JnCallback<JnIoCB> write_;
    JnCallback<JnIntNotifyCB> progress_;
};
