/*
 * Checks the block sort against a fixed example and against the definition itself: the order must
 * be a permutation of the start positions, its rotations must ascend, and the primary row must
 * hold the original block.
 */
#include "block_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sample_bytes.h"
#include "support/byte_helpers.h"

namespace {

using testsupport::Bytes;
using testsupport::BytesOf;

// The block read from `start` and wrapped round its end: "banana" from 2 is "nanaba".
std::string Rotation(const Bytes& b, int32_t start) {
    std::string r;
    for (size_t i = 0; i < b.size(); ++i) {
        r.push_back(static_cast<char>(b[(start + i) % b.size()]));
    }
    return r;
}

TEST(BlockSort, Banana) {
    const Bytes banana = BytesOf("banana");
    Bytes column(6);
    // The sorted rotations are abanan, anaban, ananab, banana, nabana, nanaba. Their last letters
    // spell "nnbaaa", and the block itself is row 3.
    EXPECT_EQ(tools::BlockSortTransform(banana.data(), 6, column.data()), 3);
    EXPECT_EQ(column, BytesOf("nnbaaa"));
}

// Against a plain sort of the rotations, for small blocks of many kinds.
TEST(BlockSort, MatchesSortedRotations) {
    std::vector<Bytes> blocks = {BytesOf("a"),
                                 BytesOf("ab"),
                                 BytesOf("ba"),
                                 BytesOf("abab"),
                                 BytesOf("aaaa"),
                                 BytesOf("mississippi"),
                                 Bytes(300, 0),
                                 tools::TextLikeBytes(2000, 3),
                                 tools::RandomBytes(1500, 4),
                                 tools::PictureLikeBytes(3000, 5, 50)};
    for (const Bytes& b : blocks) {
        const int32_t n = static_cast<int32_t>(b.size());
        const std::vector<int32_t> order = tools::SortRotations(b.data(), n);
        ASSERT_EQ(order.size(), b.size());
        std::vector<int32_t> seen = order;
        std::sort(seen.begin(), seen.end());
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(seen[i], i);  // a permutation
        }
        for (int32_t i = 1; i < n; ++i) {
            // Not strictly less, since periodic blocks such as "abab" have equal rotations.
            ASSERT_LE(Rotation(b, order[i - 1]), Rotation(b, order[i])) << "row " << i;
        }
        Bytes column(n);
        const int32_t primary = tools::BlockSortTransform(b.data(), n, column.data());
        // Compares contents, not positions: in "abab" the rotations from 0 and 2 are the same, so
        // either may be the primary row.
        EXPECT_EQ(Rotation(b, order[primary]), Rotation(b, 0));
    }
}

}  // namespace
