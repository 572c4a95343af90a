#pragma once

// Decoder of Brisel streams (pack entry kind 2): blocks of a Burrows-Wheeler
// transform, move-to-front coding and the range coder.
//
// Block: S (16-bit LE, the block's size in bytes, header included), L
// (16-bit LE, 1 to 32768 output bytes), then S - 4 body bytes. When
// S = L + 6 the body is the L + 2 move-to-front bytes themselves and the
// range model is reset before the next block; otherwise it is one range-coded
// stream of those L + 2 bytes, coded with the model carried over from the
// previous coded block. The move-to-front table carries over from block to
// block. The decoded bytes are the primary index P (16-bit LE) and the last
// column of the block's sorted rotations.
//
// A block is read whole (at most 65535 bytes) and written whole (at most
// 32768 bytes), so memory stays bounded whatever the entry size. A block
// smaller than its header or larger than the input left, a primary index at
// or beyond L, or a coded body that does not yield exactly L + 2 bytes ends
// the decode unfinished.

#include <array>
#include <cstdint>
#include <memory>

#include "engine/callbacks.h"
#include "engine/range_coder.h"

class JnBriselDecode {
public:
    static constexpr int32_t kMaxBlockData = 32768;
    static constexpr int32_t kBlockBufferSize = 65540;
    static constexpr int32_t kTransformBufferSize = kMaxBlockData + 2;  // 32770
    static constexpr int32_t kOutputBufferSize = kMaxBlockData;

    JnBriselDecode() = default;
    JnBriselDecode(const JnBriselDecode&) = delete;
    JnBriselDecode& operator=(const JnBriselDecode&) = delete;

    // Decodes `inputLength` stored bytes, read through `read`, into
    // `outputLength` bytes written through `write`, reporting the percentage
    // of input consumed after each block through `progress` (may be empty;
    // its flag is ignored). The decoder uses its own clones of the callbacks
    // while it runs. True when the whole output was produced; false when
    // busy, when the input ran out or is corrupt, when a callback failed or
    // is missing, or when a length is negative. An input length of 0 returns
    // true at once, reading and writing nothing. Never throws.
    bool Decode(int32_t inputLength, int32_t outputLength, const JnCallback<JnIoCB>& read,
                const JnCallback<JnIoCB>& write, const JnCallback<JnIntNotifyCB>& progress);

    bool IsBusy() const { return busy_; }
    bool IsFinished() const { return finished_; }

private:
    // Inverse Burrows-Wheeler transform with its position vector and counts.
    struct InverseTransform {
        int32_t capacity = 0;
        std::unique_ptr<uint32_t[]> vector;
        std::array<int32_t, 256> counts{};
        bool allocated = false;
        bool Allocate(int32_t n);
        void Free();
        // Rebuilds the `n` bytes of `data` into `out`, starting at row `primary`.
        void Run(const uint8_t* data, int32_t n, int32_t primary, uint8_t* out);
    };

    void Run();
    bool DecodeBlock();
    void ReadExact(uint8_t* dst, int32_t n);
    void ReportProgress();

    bool busy_ = false;
    bool finished_ = false;
    int32_t inputLength_ = 0;
    int32_t outputLength_ = 0;
    std::unique_ptr<uint8_t[]> block_;
    std::unique_ptr<uint8_t[]> transform_;
    std::unique_ptr<uint8_t[]> output_;
    int64_t consumed_ = 0;
    int64_t produced_ = 0;
    int32_t blockSize_ = 0;
    int32_t dataLength_ = 0;
    InverseTransform inverse_;
    std::array<uint8_t, 256> mtf_{};
    std::unique_ptr<JnRangeDecode> range_;
    int64_t flushed_ = 0;
    JnCallback<JnIoCB> read_;
    JnCallback<JnIoCB> write_;
    JnCallback<JnIntNotifyCB> progress_;
};
