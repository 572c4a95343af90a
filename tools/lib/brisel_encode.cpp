/*
 * Compresses data block by block: sort transform, move-to-front, then range coding, falling back
 * to the move-to-front bytes when coding doesn't pay. Each block is written as its total length,
 * its data length L and its body. The move-to-front table lives through the whole call, while the
 * range coder's model lasts only until the next stored block, so blocks can't be encoded
 * independently or out of order.
 */
#include "brisel_encode.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "block_sort.h"
#include "engine/range_coder.h"

namespace tools {

namespace {

std::unique_ptr<JnRangeEncode> FreshEncoder() {
    auto enc = std::make_unique<JnRangeEncode>();
    if (!enc->Init()) {
        throw std::runtime_error("BriselEncode: out of memory");
    }
    return enc;
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

std::vector<uint8_t> BriselEncode(const uint8_t* data, size_t size, BriselStats* stats,
                                  int32_t blockSize) {
    BriselStats local;
    BriselStats& st = stats ? *stats : local;
    st = BriselStats{};
    std::vector<uint8_t> out;
    // Tested before the block size, so empty input gives an empty stream even with a size that
    // would otherwise throw.
    if (size == 0) {
        return out;
    }
    if (blockSize < 1 || blockSize > kBriselBlock) {
        throw std::invalid_argument("BriselEncode: block size out of range");
    }
    out.reserve(size + size / 64 + 64);

    std::array<uint8_t, 256> table;
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i);
    }
    std::unique_ptr<JnRangeEncode> enc = FreshEncoder();
    std::vector<uint8_t> column(blockSize);
    // Two bytes more than the block, for the primary index in front of the column.
    std::vector<uint8_t> symbols(blockSize + 2);
    std::vector<uint8_t> coded(blockSize + 2);

    for (size_t at = 0; at < size; at += static_cast<size_t>(blockSize)) {
        const int32_t l = static_cast<int32_t>(std::min<size_t>(blockSize, size - at));
        const int32_t primary = BlockSortTransform(data + at, l, column.data());

        // Move-to-front over the primary index (two bytes) and the column.
        auto mtf = [&](uint8_t v) {
            int32_t i = 0;
            // Ends without a bound check because the table always holds each of the 256 values
            // once. From the initial table, byte 98 gives 98, and a second 98 right after gives 0.
            while (table[i] != v) {
                ++i;
            }
            for (int32_t j = i; j > 0; --j) {
                table[j] = table[j - 1];
            }
            table[0] = v;
            return static_cast<uint8_t>(i);
        };
        // Each call reorders the table, so the low byte, the high byte and the column must be
        // passed in exactly this order. The index is below 32768 and fits two bytes.
        symbols[0] = mtf(static_cast<uint8_t>(primary & 0xFF));
        symbols[1] = mtf(static_cast<uint8_t>(primary >> 8));
        for (int32_t i = 0; i < l; ++i) {
            symbols[i + 2] = mtf(column[i]);
        }

        // Coded only when strictly shorter than L + 2 bytes.
        const int32_t n = l + 2;
        if (enc->Encode(symbols.data(), coded.data(), n, n - 1)) {
            const int32_t len = enc->ResultLength();
            // The length includes its own 4 header bytes. For L = 100 a stored block says 106 and
            // a coded one at most 105, which tells the two apart.
            PutU16(out, static_cast<uint32_t>(len + 4));
            PutU16(out, static_cast<uint32_t>(l));
            out.insert(out.end(), coded.begin(), coded.begin() + len);
            ++st.codedBlocks;
        } else {
            PutU16(out, static_cast<uint32_t>(l + 6));
            PutU16(out, static_cast<uint32_t>(l));
            out.insert(out.end(), symbols.begin(), symbols.begin() + n);
            // The failed attempt's encoder is dropped, but the table is kept, since the stored
            // symbols have already moved it on.
            enc = FreshEncoder();
            ++st.storedBlocks;
        }
    }
    return out;
}

}  // namespace tools
