#pragma once

// Tobrin encoder (pack entry kind 1): hash-chain LZ77 within the 1535-byte
// reach of the format, with one step of lazy matching.
//
// Matches are at most 16384 bytes long (what the decoder's buffer holds
// beside its pending output), never reach before the first byte and never
// have distance 0. Lengths use the shortest of the three forms (1 to 14 in
// the match byte, 15 to 255 in one byte, 256 and up in two), distances the
// shorter of the two (1 to 10 in the match byte, up to 1535 with one byte).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools {

constexpr int32_t kTobrinMaxDistance = 1535;
constexpr int32_t kTobrinMaxMatch = 16384;

struct TobrinStats {
    size_t literals = 0;
    size_t matches = 0;
    size_t byteLengths = 0;    // matches with a one-byte length (15 to 255)
    size_t wordLengths = 0;    // matches with a two-byte length (256 and up)
    size_t longDistances = 0;  // matches with a distance byte (11 and up)
};

// The Tobrin stream of `size` bytes at `data` (empty for no data).
std::vector<uint8_t> TobrinEncode(const uint8_t* data, size_t size, TobrinStats* stats = nullptr);
inline std::vector<uint8_t> TobrinEncode(const std::vector<uint8_t>& data,
                                         TobrinStats* stats = nullptr) {
    return TobrinEncode(data.data(), data.size(), stats);
}

}  // namespace tools
