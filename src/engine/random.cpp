/*
 * Steps a 32-word ring of 16-bit sums and narrows its output to bounded values; two function-local
 * generators keep separate state, so draws from one never shift the other's sequence.
 */
#include "engine/random.h"

namespace {

constexpr std::array<uint16_t, 32> kInitialWords = {
    51170, 15621, 35549, 45608, 55477, 55667, 65346, 55857, 9489, 46368, 28657,
    17711, 10946, 6765,  4181,  2584,  1597,  987,   610,   377,  233,   144,
    89,    55,    34,    21,    13,    8,     5,     3,     2,    1};

}  // namespace

JnRandom::JnRandom() : words_(kInitialWords), j_(0), k_(7) {}

uint16_t JnRandom::Next() {
    words_[j_] = static_cast<uint16_t>(words_[j_] + words_[k_]);
    const uint16_t result = words_[j_];
    // Both indices walk down and wrap from 0 to 31, so k_ stays 7 places ahead of j_.
    j_ = (j_ == 0) ? 31 : j_ - 1;
    k_ = (k_ == 0) ? 31 : k_ - 1;
    return result;
}

uint32_t JnRandom::NextBelow(uint32_t n) {
    if (n <= 1) {
        return 0;
    }
    if (n > 65536) {
        n = 65536;
    }
    // For n = 5 the mask grows 1, 3, 7; draws of 5 to 7 are repeated, so one call may step several
    // times.
    uint32_t mask = 0;
    for (uint32_t rest = n - 1; rest > 0; rest >>= 1) {
        mask = mask * 2 + 1;
    }
    for (;;) {
        const uint32_t value = Next() & mask;
        if (value < n) {
            return value;
        }
    }
}

JnRandom& GameRandom() {
    static JnRandom generator;
    return generator;
}

JnRandom& EngineRandom() {
    static JnRandom generator;
    return generator;
}
