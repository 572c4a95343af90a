/*
 * Sorts the cyclic rotations of a block by repeatedly doubling the prefix length they are compared
 * on, then reads off the byte preceding each rotation. For "banana" the sorted starts are 5 3 1 0
 * 4 2, the last column is "nnbaaa" and the primary index is 3. The block must hold at least one
 * byte, since the first row is read unconditionally.
 */
#include "block_sort.h"

#include <algorithm>
#include <utility>

namespace tools {

std::vector<int32_t> SortRotations(const uint8_t* block, int32_t n) {
    std::vector<int32_t> order(n), rank(n), orderNext(n), rankNext(n);
    // Indexed by byte value in the first pass and by rank, up to n - 1, later, so it must fit the
    // larger of the two.
    std::vector<int32_t> counts(std::max<int32_t>(n, 256) + 1, 0);
    int32_t* p = order.data();
    int32_t* c = rank.data();
    int32_t* pn = orderNext.data();
    int32_t* cn = rankNext.data();
    int32_t* cnt = counts.data();

    // Rotations ranked by their first byte.
    for (int32_t i = 0; i < n; ++i) {
        ++cnt[block[i]];
    }
    for (int v = 1; v < 256; ++v) {
        cnt[v] += cnt[v - 1];
    }
    // Each count is now the end of its bucket. Filling from the back keeps equal keys in their
    // former order, which the doubling passes below rely on.
    for (int32_t i = n - 1; i >= 0; --i) {
        p[--cnt[block[i]]] = i;
    }
    int32_t classes = 1;
    c[p[0]] = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (block[p[i]] != block[p[i - 1]]) {
            ++classes;
        }
        c[p[i]] = classes - 1;
    }

    // Ranks of prefixes of length 2h from those of length h: the rotations
    // sorted by their second half (p shifted back by h) are stably sorted by
    // the rank of their first half.
    for (int32_t h = 1; h < n && classes < n; h <<= 1) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = p[i] - h;
            pn[i] = v < 0 ? v + n : v;
        }
        std::fill(cnt, cnt + classes, 0);
        for (int32_t i = 0; i < n; ++i) {
            ++cnt[c[pn[i]]];
        }
        for (int32_t i = 1; i < classes; ++i) {
            cnt[i] += cnt[i - 1];
        }
        for (int32_t i = n - 1; i >= 0; --i) {
            p[--cnt[c[pn[i]]]] = pn[i];
        }
        // New ranks go to a separate array because the old ones are still being compared.
        // Neighbours share a rank only if both halves match.
        cn[p[0]] = 0;
        classes = 1;
        for (int32_t i = 1; i < n; ++i) {
            const int32_t a = p[i] + h < n ? p[i] + h : p[i] + h - n;
            const int32_t b = p[i - 1] + h < n ? p[i - 1] + h : p[i - 1] + h - n;
            if (c[p[i]] != c[p[i - 1]] || c[a] != c[b]) {
                ++classes;
            }
            cn[p[i]] = classes - 1;
        }
        // Only the rank arrays trade places. `p` still points into `order`, so the result returned
        // is the sorted one.
        std::swap(c, cn);
    }
    return order;
}

int32_t BlockSortTransform(const uint8_t* block, int32_t n, uint8_t* lastColumn) {
    const std::vector<int32_t> order = SortRotations(block, n);
    int32_t primary = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t start = order[i];
        lastColumn[i] = block[start == 0 ? n - 1 : start - 1];
        if (start == 0) {
            primary = i;
        }
    }
    return primary;
}

}  // namespace tools
