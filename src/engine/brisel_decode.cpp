/*
 * Unpacks data stored as a run of blocks, each range-coded or raw, then move-to-front coded over a
 * block-sorting (Burrows-Wheeler) transform. `Decode` allocates the work buffers and calls `Run`,
 * which takes blocks one by one through `DecodeBlock`, reading and writing through the caller's
 * callbacks. The move-to-front table carries over between blocks, so they must be decoded in order
 * from the first. Short reads and writes are thrown as exceptions and end in `Decode` as a false
 * result.
 */
#include "engine/brisel_decode.h"

#include <cstring>
#include <new>
#include <stdexcept>

bool JnBriselDecode::InverseTransform::Allocate(int32_t n) {
    Free();
    vector.reset(new (std::nothrow) uint32_t[n]);
    if (!vector) {
        return false;
    }
    capacity = n;
    allocated = true;
    return true;
}

void JnBriselDecode::InverseTransform::Free() {
    vector.reset();
    capacity = 0;
    allocated = false;
}

// Each vector entry holds the next row (high bits) and the byte that row
// yields (low 8 bits), so the walk touches one entry per output byte.
void JnBriselDecode::InverseTransform::Run(const uint8_t* data, int32_t n, int32_t primary,
                                           uint8_t* out) {
    // Needs `n` within the allocated capacity and `primary` within 0 to n - 1; `DecodeBlock`
    // checks both first.
    counts.fill(0);
    for (int32_t k = 0; k < n; ++k) {
        ++counts[data[k]];
    }
    std::array<int32_t, 256> start;
    int32_t sum = 0;
    for (int c = 0; c < 256; ++c) {
        start[c] = sum;
        sum += counts[c];
    }
    uint32_t* const t = vector.get();
    // Sorts the rows by byte, keeping equal bytes in order. For data "baa" the entries become
    // (1,a), (2,a), (0,b); from primary 0 the walk below yields "aab".
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t c = data[k];
        t[start[c]++] = (static_cast<uint32_t>(k) << 8) | c;
    }
    uint32_t x = t[primary];
    for (int32_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(x);
        x = t[x >> 8];
    }
}

bool JnBriselDecode::Decode(int32_t inputLength, int32_t outputLength,
                            const JnCallback<JnIoCB>& read, const JnCallback<JnIoCB>& write,
                            const JnCallback<JnIntNotifyCB>& progress) {
    // Refuses a nested call, for example from one of the callbacks, which would overwrite the
    // buffers in use.
    if (busy_) {
        return false;
    }
    if (inputLength == 0) {
        // Empty input counts as success without any callback being invoked.
        finished_ = true;
        return true;
    }
    finished_ = false;
    if (inputLength < 0 || outputLength < 0) {
        return false;
    }
    busy_ = true;
    inputLength_ = inputLength;
    outputLength_ = outputLength;
    try {
        read_ = read;
        write_ = write;
        progress_ = progress;
        block_.reset(new (std::nothrow) uint8_t[kBlockBufferSize]);
        transform_.reset(new (std::nothrow) uint8_t[kTransformBufferSize]);
        output_.reset(new (std::nothrow) uint8_t[kOutputBufferSize]);
        range_.reset(new (std::nothrow) JnRangeDecode);
        // If one allocation or the decoder's set-up fails, `Run` is skipped and `finished_` stays
        // false.
        if (block_ && transform_ && output_ && range_ && inverse_.Allocate(kMaxBlockData) &&
            range_->Init()) {
            Run();
        }
    } catch (...) {
        finished_ = false;
    }
    // Reached after success, failure and exceptions alike, so buffers and callbacks are not kept
    // between calls.
    block_.reset();
    transform_.reset();
    output_.reset();
    range_.reset();
    inverse_.Free();
    read_.Clear();
    write_.Clear();
    progress_.Clear();
    busy_ = false;
    return finished_;
}

void JnBriselDecode::Run() {
    consumed_ = 0;
    produced_ = 0;
    flushed_ = 0;
    blockSize_ = 0;
    dataLength_ = 0;
    for (int i = 0; i < 256; ++i) {
        mtf_[i] = static_cast<uint8_t>(i);
    }
    // Success means reaching the output length. Input that runs out earlier leaves `finished_`
    // false, and input beyond that point is not read.
    while (consumed_ < inputLength_) {
        if (!DecodeBlock()) {
            return;
        }
        if (produced_ >= outputLength_) {
            finished_ = true;
            return;
        }
    }
}

// One block: read, decode the move-to-front bytes, undo the move-to-front
// coding and the transform, write. False when the block is corrupt.
bool JnBriselDecode::DecodeBlock() {
    uint8_t* const block = block_.get();
    uint8_t* const t = transform_.get();

    // A block is at least its four header bytes; read nothing beyond the input.
    if (inputLength_ - consumed_ < 4) {
        return false;
    }
    ReadExact(block, 2);
    // The block size, low byte first, counts the whole block including these two bytes.
    const int32_t s = block[0] | (block[1] << 8);
    if (s < 4 || s > inputLength_ - consumed_) {
        return false;
    }
    ReadExact(block + 2, s - 2);
    consumed_ += s;
    blockSize_ = s;

    const int32_t l = block[2] | (block[3] << 8);
    dataLength_ = l;
    if (l == 0 || l > kMaxBlockData) {
        return false;
    }
    // The two extra symbols are the transform's start row, which precedes the data.
    const int32_t symbols = l + 2;
    // Four header bytes plus l + 2 symbols means the block is stored raw: with l = 100, a size of
    // 106 is copied and any other size is range-decoded.
    if (s == l + 6) {
        std::memcpy(t, block + 4, static_cast<size_t>(symbols));
        if (!range_->Reset()) {
            return false;
        }
    } else {
        if (!range_->Decode(block + 4, t, s - 4, symbols) || range_->ResultCount() != symbols) {
            return false;
        }
    }

    // Inverse move-to-front, in place; the table carries over.
    uint8_t* const table = mtf_.data();
    for (int32_t i = 0; i < symbols; ++i) {
        const uint32_t v = t[i];
        // Value 1 is the general case below reduced to a swap, and 0 leaves the table alone. From
        // a table 0, 1, 2, 3 the value 3 yields 3 and leaves 3, 0, 1, 2.
        if (v == 1) {
            const uint8_t first = table[1];
            table[1] = table[0];
            table[0] = first;
        } else if (v != 0) {
            const uint8_t first = table[v];
            std::memmove(table + 1, table, v);
            table[0] = first;
        }
        t[i] = table[0];
    }

    const int32_t primary = t[0] | (t[1] << 8);
    // A start row outside the data would make the inverse transform read past its entries.
    if (primary >= l) {
        return false;
    }
    inverse_.Run(t + 2, l, primary, output_.get());

    int32_t n = l;
    // The last block may hold more than is wanted: with 80 of 100 bytes produced and l = 30, only
    // 20 are written.
    if (produced_ + n > outputLength_) {
        n = static_cast<int32_t>(outputLength_ - produced_);
    }
    produced_ += n;
    if (n > 0) {
        const int got = write_.Invoke(static_cast<void*>(output_.get()), n);
        if (got < n) {
            throw std::runtime_error("JnBriselDecode : WriteBuffer Error");
        }
    }
    flushed_ = produced_;
    ReportProgress();
    return true;
}

void JnBriselDecode::ReadExact(uint8_t* dst, int32_t n) {
    const int got = read_.Invoke(static_cast<void*>(dst), n);
    if (got < n) {
        throw std::runtime_error("JnBriselDecode : ReadBuffer Error");
    }
}

void JnBriselDecode::ReportProgress() {
    if (!progress_) {
        return;
    }
    // Measured on input, not output: 50 of 200 bytes consumed reports 25.
    const int percent =
        inputLength_ < 1 ? 100
                         : static_cast<int>(consumed_ * 100 / static_cast<int64_t>(inputLength_));
    progress_.Invoke(percent);
}
