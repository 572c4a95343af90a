/*
 * Expands a compressed stream through two fixed buffers, pulling input and pushing output by
 * callback. Decode prepares the buffers and callback clones, calls Run, and tears down on one path
 * for success and failure. Run decodes items until an input or output limit is reached, stores its
 * locals back in the members, and only then lets Refill or Flush move data. The consumed,
 * produced, loaded and flushed counts run from the start of the stream; inBase_ and flushed_
 * relate them to buffer offsets.
 */
#include "engine/tobrin_decode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Room behind the output buffer for the word-wise match copies, which may
// write up to 15 bytes past the end of a match; those bytes are never read.
constexpr int32_t kCopySlack = 32;

// Copies a match of `len` bytes from `dist` bytes behind `dst`, with the
// result of a byte-by-byte copy in increasing order.
inline void CopyMatch(uint8_t* dst, int32_t dist, int32_t len) {
    const uint8_t* src = dst - dist;
    // One 16-byte block covers the whole match, and at this distance source and destination cannot
    // overlap.
    if (dist >= 16 && len <= 16) {
        std::memcpy(dst, src, 16);
    } else if (dist >= 8) {
        for (int32_t i = 0; i < len; i += 8) {
            std::memcpy(dst + i, src + i, 8);
        }
    } else if (dist == 1) {
        std::memset(dst, src[0], static_cast<size_t>(len));
    } else {
        // Distances 2 to 7 repeat a pattern, and a wider copy would read bytes not yet written:
        // distance 3 behind abc with length 7 gives abcabca.
        for (int32_t i = 0; i < len; ++i) {
            dst[i] = src[i];
        }
    }
}

}  // namespace

bool JnTobrinDecode::Decode(int32_t inputLength, int32_t outputLength,
                            const JnCallback<JnIoCB>& read, const JnCallback<JnIoCB>& write,
                            const JnCallback<JnIntNotifyCB>& progress) {
    // A call made from inside one of the callbacks ends here and leaves the running decode
    // untouched.
    if (busy_) {
        return false;
    }
    // Tested before the negative lengths, so an empty input succeeds whatever outputLength is.
    if (inputLength == 0) {
        finished_ = true;
        producedAtEnd_ = 0;
        return true;
    }
    finished_ = false;
    producedAtEnd_ = 0;
    if (inputLength < 0 || outputLength < 0) {
        return false;
    }
    busy_ = true;
    inputLength_ = inputLength;
    outputLength_ = outputLength;
    produced_ = 0;
    try {
        read_ = read;
        write_ = write;
        progress_ = progress;
        inBuf_.reset(new (std::nothrow) uint8_t[kInputBufferSize]);
        // Value-initialised: the history starts zeroed.
        outBuf_.reset(new (std::nothrow) uint8_t[kOutputBufferSize + kCopySlack]());
        // A failed allocation skips Run and leaves finished_ false.
        if (inBuf_ && outBuf_) {
            Run();
        }
    } catch (...) {
        // Run sets the flag before the last write, so a callback that throws or falls short there
        // must take it back.
        finished_ = false;
    }
    producedAtEnd_ = static_cast<int32_t>(std::min<int64_t>(produced_, outputLength_));
    inBuf_.reset();
    outBuf_.reset();
    readPtr_ = nullptr;
    writePtr_ = nullptr;
    read_.Clear();
    write_.Clear();
    progress_.Clear();
    busy_ = false;
    return finished_;
}

// The item loop runs on local indices; the bookkeeping after an item (end of
// output, end of input, refill, flush) is done outside the inner loop only
// when one of its conditions can hold.
void JnTobrinDecode::Run() {
    consumed_ = 0;
    produced_ = 0;
    loaded_ = 0;
    flushed_ = 0;
    inBase_ = 0;
    group_ = 0;
    flags_ = 0;
    mask_ = 0;
    readPtr_ = inBuf_.get();
    writePtr_ = outBuf_.get() + kHistory;
    Refill();

    const uint8_t* const in = inBuf_.get();
    uint8_t* const out = outBuf_.get();
    for (;;) {
        int32_t rpos = static_cast<int32_t>(readPtr_ - in);
        const int32_t rend = static_cast<int32_t>(loaded_ - inBase_);
        // An item takes at most 8 bytes: flag word, c, two length bytes and one distance byte.
        // Stopping 256 bytes before the loaded end therefore keeps an item from being cut by a
        // chunk border; once all input is loaded, the limit is its real end.
        const int64_t consLimit = loaded_ < inputLength_ ? loaded_ - 256 : inputLength_;
        const int64_t rlim = consLimit - inBase_;
        int32_t wpos = static_cast<int32_t>(writePtr_ - out);
        // The extra 1 makes the loop stop exactly when the flush test below holds: with nothing
        // flushed and a large output, at 16385 bytes, where wpos is 17921.
        const int64_t prodLimit = std::min<int64_t>(outputLength_, flushed_ + kFlushAbove + 1);
        const int64_t wlim = kHistory + (prodLimit - flushed_);
        const int64_t flushedBase = flushed_ - kHistory;  // produced = flushedBase + wpos
        uint32_t flags = flags_;
        uint32_t mask = mask_;
        int32_t group = group_;
        bool bad = false;

        do {
            if (group == 0) {
                if (rpos + 4 > rend) {
                    bad = true;
                    break;
                }
                flags = static_cast<uint32_t>(in[rpos]) |
                        (static_cast<uint32_t>(in[rpos + 1]) << 8) |
                        (static_cast<uint32_t>(in[rpos + 2]) << 16) |
                        (static_cast<uint32_t>(in[rpos + 3]) << 24);
                rpos += 4;
                mask = 0x80000000u;
            }
            if (flags & mask) {
                if (rpos >= rend) {
                    bad = true;
                    break;
                }
                const uint32_t c = in[rpos++];
                const uint32_t h = c >> 4;
                const uint32_t n = c & 15;
                int32_t len;
                if (h < 14) {
                    len = static_cast<int32_t>(h) + 1;
                } else if (h == 14) {
                    if (rpos >= rend) {
                        bad = true;
                        break;
                    }
                    len = in[rpos++];
                } else {
                    if (rpos + 2 > rend) {
                        bad = true;
                        break;
                    }
                    len = in[rpos] | (in[rpos + 1] << 8);
                    rpos += 2;
                }
                int32_t dist;
                if (n < 10) {
                    dist = static_cast<int32_t>(n) + 1;
                } else {
                    if (rpos >= rend) {
                        bad = true;
                        break;
                    }
                    // With c = 0x2B and a next byte of 0x10, n is 11 and dist is 256 + 16 = 272.
                    // The largest value is 1280 + 255 = 1535, which stays within the history.
                    dist = static_cast<int32_t>((n - 10) << 8) + in[rpos++];
                }
                // A length of 0 can only come from the extra length bytes; it writes nothing, and
                // its distance is not checked.
                if (len > 0) {
                    if (dist == 0 || dist > flushedBase + wpos || wpos + len > kOutputBufferSize) {
                        bad = true;
                        break;
                    }
                    CopyMatch(out + wpos, dist, len);
                    wpos += len;
                }
            } else {
                if (rpos >= rend) {
                    bad = true;
                    break;
                }
                // Needs no room check, because items start below wlim, far from the buffer end.
                out[wpos++] = in[rpos++];
            }
            // The next flag word is read only when another item starts, so a stream may end right
            // after its 32nd item.
            if (group >= 31) {
                group = 0;
            } else {
                mask >>= 1;
                ++group;
            }
        } while (wpos < wlim && rpos <= rlim);

        // Refill and Flush work on the members and move the pointers, so the locals go back first
        // and are derived again on the next pass.
        readPtr_ = const_cast<uint8_t*>(in) + rpos;
        writePtr_ = out + wpos;
        consumed_ = inBase_ + rpos;
        produced_ = flushedBase + wpos;
        flags_ = flags;
        mask_ = mask;
        group_ = group;

        if (bad) {
            // A corrupt or truncated item: keep what was complete, stop unfinished.
            Flush();
            return;
        }
        // The last match may run past the wanted size: 8 of 10 bytes produced plus a match of 5
        // gives 13, cut back to 10. The finished flag must precede Flush, which otherwise holds
        // back a short tail.
        if (produced_ >= outputLength_) {
            produced_ = outputLength_;
            finished_ = true;
            Flush();
            ReportProgress();
            return;
        }
        if (consumed_ > inputLength_) {
            Flush();
            return;
        }
        if (loaded_ < consumed_ + 256 && loaded_ < inputLength_) {
            Refill();
            ReportProgress();
        }
        if (produced_ - flushed_ > kFlushAbove) {
            Flush();
        }
    }
}

// Moves the unread bytes to the front and appends the next chunk. Run calls it with fewer than 256
// bytes left, so at most 255 + 16384 bytes have to fit in the 16640 of the buffer.
void JnTobrinDecode::Refill() {
    uint8_t* const in = inBuf_.get();
    const int64_t keep = loaded_ - consumed_;
    if (keep > 0) {
        std::memmove(in, in + (consumed_ - inBase_), static_cast<size_t>(keep));
    }
    inBase_ = consumed_;
    readPtr_ = in;
    if (loaded_ < inputLength_) {
        const int32_t want =
            static_cast<int32_t>(std::min<int64_t>(inputLength_ - loaded_, kReadChunk));
        const int got = read_.Invoke(static_cast<void*>(in + keep), want);
        if (got < want) {
            throw std::runtime_error("JnTobrinDecode : ReadBuffer Error");
        }
        loaded_ += want;
    }
}

void JnTobrinDecode::Flush() {
    uint8_t* const out = outBuf_.get();
    const int64_t waiting = produced_ - flushed_;
    // Until the decode is finished, fewer than 1536 waiting bytes stay put, since the history copy
    // below would overlap itself. A decode that stops unfinished leaves such a tail unwritten,
    // though producedAtEnd_ counts it.
    if (!finished_ && waiting < kHistory) {
        return;
    }
    if (waiting > 0) {
        const int32_t w = static_cast<int32_t>(waiting);
        const int got = write_.Invoke(static_cast<void*>(out + kHistory), w);
        if (got < w) {
            throw std::runtime_error("JnTobrinDecode : WriteBuffer Error");
        }
    }
    if (!finished_) {
        // The last 1536 bytes written become the history.
        std::memcpy(out, out + waiting, kHistory);
        writePtr_ = out + kHistory;
        flushed_ = produced_;
    }
}

void JnTobrinDecode::ReportProgress() {
    if (!progress_) {
        return;
    }
    // The product is formed in 64 bits, as 100 times a large input would overflow 32. Output can
    // be complete before all input is consumed, so the last report may be below 100.
    const int percent =
        inputLength_ < 1 ? 100
                         : static_cast<int>(consumed_ * 100 / static_cast<int64_t>(inputLength_));
    progress_.Invoke(percent);
}
