#pragma once

// Brisel encoder (pack entry kind 2): blocks of up to 32768 bytes, each
// block-sorted, move-to-front coded (the table carried from block to block)
// and range-coded with one model carried from block to block.
//
// A block whose coded body would not be shorter than its L + 2
// move-to-front bytes (so never exactly L + 2 bytes long) is stored instead,
// and the model starts afresh behind it, as the decoder's does.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools {

constexpr int32_t kBriselBlock = 32768;

struct BriselStats {
    size_t codedBlocks = 0;
    size_t storedBlocks = 0;
};

// The Brisel stream of `size` bytes at `data` (empty for no data).
// `blockSize` (1 to 32768) sets the block length; the pack writer uses the
// full 32768.
std::vector<uint8_t> BriselEncode(const uint8_t* data, size_t size, BriselStats* stats = nullptr,
                                  int32_t blockSize = kBriselBlock);
inline std::vector<uint8_t> BriselEncode(const std::vector<uint8_t>& data,
                                         BriselStats* stats = nullptr,
                                         int32_t blockSize = kBriselBlock) {
    return BriselEncode(data.data(), data.size(), stats, blockSize);
}

}  // namespace tools
