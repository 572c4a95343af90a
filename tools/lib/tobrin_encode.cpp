/*
 * Turns a byte buffer into a stream of literals and back-references, each announced by a bit in a
 * flag word. The main loop asks the matcher for the best earlier copy at the current position,
 * compares it with what starts one byte later, and hands the winner to the writer, which appends
 * to the shared output. A position must be inserted once, in ascending order, after its own
 * search, since the chains rely on strictly falling positions.
 */
#include "tobrin_encode.h"

#include <algorithm>
#include <cstring>

namespace tools {

namespace {

constexpr int kHashBits = 15;
constexpr uint32_t kHashSize = 1u << kHashBits;
// Links are indexed by the low 11 bits of a position, so a slot is reused only 2048 bytes later,
// when its old position is already out of reach.
constexpr int32_t kWindow = 2048;  // power of two above the reach
constexpr int32_t kChainDepth = 48;
constexpr int32_t kShortDistance = 10;

// Writes items and their flag words.
class ItemWriter {
public:
    explicit ItemWriter(std::vector<uint8_t>& out, TobrinStats& stats) : out_(out), stats_(stats) {}

    void Literal(uint8_t b) {
        Begin(false);
        out_.push_back(b);
        ++stats_.literals;
    }

    void Match(int32_t len, int32_t dist) {
        Begin(true);
        ++stats_.matches;
        uint8_t h;
        if (len <= 14) {
            h = static_cast<uint8_t>(len - 1);
        } else if (len <= 255) {
            h = 14;
            ++stats_.byteLengths;
        } else {
            h = 15;
            ++stats_.wordLengths;
        }
        // The low nibble holds distance - 1 for 1 to 10; above that, 10 plus the high byte, at
        // most 15 for 1535. Distance 600 gives 12 here and a trailing byte of 88, written after
        // any length bytes.
        uint8_t n;
        if (dist <= kShortDistance) {
            n = static_cast<uint8_t>(dist - 1);
        } else {
            n = static_cast<uint8_t>(10 + (dist >> 8));
            ++stats_.longDistances;
        }
        out_.push_back(static_cast<uint8_t>((h << 4) | n));
        if (h == 14) {
            out_.push_back(static_cast<uint8_t>(len));
        } else if (h == 15) {
            out_.push_back(static_cast<uint8_t>(len & 0xFF));
            out_.push_back(static_cast<uint8_t>(len >> 8));
        }
        if (dist > kShortDistance) {
            out_.push_back(static_cast<uint8_t>(dist & 0xFF));
        }
    }

private:
    // Reserves a zeroed flag word before every 32nd item; starting items_ at 32 makes the first
    // item do so too. The position is kept as an index because growth of the vector may move its
    // storage.
    void Begin(bool match) {
        if (items_ == 32) {
            flagPos_ = out_.size();
            out_.insert(out_.end(), 4, 0);
            items_ = 0;
        }
        if (match) {
            // Bits run from the top of a little-endian 32-bit word: item 0 sets 0x80 in the fourth
            // byte, item 9 sets 0x40 in the third.
            out_[flagPos_ + 3 - (items_ >> 3)] |= static_cast<uint8_t>(0x80 >> (items_ & 7));
        }
        ++items_;
    }

    std::vector<uint8_t>& out_;
    TobrinStats& stats_;
    size_t flagPos_ = 0;
    int items_ = 32;
};

int32_t MatchCost(int32_t len, int32_t dist) {
    return 1 + (len > 14 ? (len > 255 ? 2 : 1) : 0) + (dist > kShortDistance ? 1 : 0);
}

struct Candidate {
    int32_t len = 0;
    int32_t dist = 0;
    int32_t gain = 0;  // bytes saved against literals
};

class Matcher {
public:
    Matcher(const uint8_t* data, size_t size)
        : data_(data), size_(size), head_(kHashSize, -1), prev_(kWindow, -1) {}

    void Insert(size_t pos) {
        if (pos + 3 > size_) {
            return;
        }
        const uint32_t h = Hash(pos);
        prev_[pos & (kWindow - 1)] = head_[h];
        head_[h] = static_cast<int32_t>(pos);
    }

    Candidate Find(size_t pos) const {
        Candidate best;
        const int32_t maxLen = static_cast<int32_t>(std::min<size_t>(kTobrinMaxMatch, size_ - pos));
        if (maxLen < 2) {
            return best;
        }
        auto consider = [&](int32_t dist) {
            const uint8_t* a = data_ + pos;
            const uint8_t* b = a - dist;
            // A longer match must also agree at offset best.len, so one comparison rejects most
            // hopeless candidates.
            if (b[best.len < maxLen ? best.len : 0] != a[best.len < maxLen ? best.len : 0]) {
                return;
            }
            int32_t len = 0;
            while (len < maxLen && a[len] == b[len]) {
                ++len;
            }
            if (len < 2) {
                return;
            }
            const int32_t gain = len - MatchCost(len, dist);
            // Two bytes at distance 20 cost two, gain 0 and are refused; at distance 5 they gain
            // 1. Ties keep the earlier find.
            if (gain > best.gain) {
                best = {len, dist, gain};
            }
        };
        // Short distances first: they cost no distance byte.
        const int32_t shortReach = static_cast<int32_t>(std::min<size_t>(kShortDistance, pos));
        for (int32_t d = 1; d <= shortReach && best.len < maxLen; ++d) {
            consider(d);
        }
        // The hash reads three bytes, so two-byte matches come from the short scan above.
        if (pos + 3 <= size_) {
            int32_t cand = head_[Hash(pos)];
            for (int32_t depth = 0; cand >= 0 && depth < kChainDepth && best.len < maxLen;
                 ++depth) {
                const int32_t dist = static_cast<int32_t>(pos) - cand;
                if (dist > kTobrinMaxDistance) {
                    break;
                }
                if (dist > kShortDistance) {
                    consider(dist);
                }
                cand = prev_[cand & (kWindow - 1)];
            }
        }
        return best;
    }

private:
    uint32_t Hash(size_t pos) const {
        const uint32_t v = data_[pos] | (data_[pos + 1] << 8) | (data_[pos + 2] << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    const uint8_t* data_;
    size_t size_;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
};

}  // namespace

std::vector<uint8_t> TobrinEncode(const uint8_t* data, size_t size, TobrinStats* stats) {
    std::vector<uint8_t> out;
    TobrinStats local;
    TobrinStats& st = stats ? *stats : local;
    st = TobrinStats{};
    if (size == 0) {
        return out;
    }
    // Accepted matches always save bytes, so all literals is the worst case: four flag bytes per
    // 32 items, which this covers without reallocation.
    out.reserve(size + size / 8 + 16);
    ItemWriter writer(out, st);
    Matcher matcher(data, size);

    size_t pos = 0;
    Candidate cur = matcher.Find(pos);
    while (pos < size) {
        if (cur.gain <= 0) {
            writer.Literal(data[pos]);
            matcher.Insert(pos);
            ++pos;
            if (pos < size) {
                cur = matcher.Find(pos);
            }
            continue;
        }
        // One step of lazy matching: a literal now may buy a better match.
        matcher.Insert(pos);
        Candidate next;
        if (pos + 1 < size && cur.len < kTobrinMaxMatch) {
            next = matcher.Find(pos + 1);
        }
        // With a current gain of 3, the next must reach 5. This position is already inserted; a
        // second insert would link it to itself.
        if (next.gain > cur.gain + 1) {
            writer.Literal(data[pos]);
            ++pos;
            cur = next;
            continue;
        }
        writer.Match(cur.len, cur.dist);
        for (size_t i = 1; i < static_cast<size_t>(cur.len); ++i) {
            matcher.Insert(pos + i);
        }
        pos += static_cast<size_t>(cur.len);
        if (pos < size) {
            cur = matcher.Find(pos);
        }
    }
    return out;
}

}  // namespace tools
