#pragma once

// Pieces every fuzz target uses: the check that stops the run on a broken
// promise, and a reader that hands out the fuzz input byte by byte (zeros
// once it is used up).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz_input {

inline void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0) {
            return 0;
        }
        --size;
        return *data++;
    }
    // Below n (0 when n is 0).
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : Byte() % n; }
    // Little-endian 16 and 32 bits.
    uint32_t U16() { return Byte() | static_cast<uint32_t>(Byte()) << 8; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(Byte()) << (8 * i);
        }
        return static_cast<int32_t>(v);
    }
};

}  // namespace fuzz_input
