#pragma once

// Deterministic sample contents for codec tests, fuzz seeds and benchmarks:
// text-like bytes (words, punctuation, line breaks) and picture-like bytes
// (24-bit pixels of gradients, shapes and a little noise).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools {

std::vector<uint8_t> TextLikeBytes(size_t size, uint32_t seed = 1);
// Rows of `width` 3-byte pixels, cut to `size` bytes.
std::vector<uint8_t> PictureLikeBytes(size_t size, uint32_t seed = 1, int width = 640);
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed = 1);

}  // namespace tools
