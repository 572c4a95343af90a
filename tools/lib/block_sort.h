#pragma once

// Block-sorting (Burrows-Wheeler) transform of one block: the last column of
// the block's sorted cyclic rotations and the row of the block itself.
//
// The rotations are sorted by prefix doubling over cyclic ranks with counting
// sorts, O(n log n) whatever the data (runs of one byte included).

#include <cstdint>
#include <vector>

namespace tools {

// Sorts the `n` (at least 1) cyclic rotations of `block` and writes the last
// column into `lastColumn` (n bytes). Returns the primary index: the row at
// which the block itself stands. Equal rotations keep any order among them.
int32_t BlockSortTransform(const uint8_t* block, int32_t n, uint8_t* lastColumn);

// The sorted order itself: row i holds the rotation starting at result[i].
std::vector<int32_t> SortRotations(const uint8_t* block, int32_t n);

}  // namespace tools
