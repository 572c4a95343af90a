#pragma once

// The engine's pseudo-random generator: an additive lagged-Fibonacci
// generator over 32 words of 16 bits (lag 7), with a bounded draw that
// rejects out-of-range values instead of taking a remainder.
//
// Two process-wide generators exist, both starting from the same table: the
// game's (script command, stage weather and shakes) and the engine library's
// (the animation player). A generator is never stepped by two threads at once.

#include <array>
#include <cstdint>

class JnRandom {
public:
    // The fixed starting state: j = 0, k = 7, word i = F(33 - i) mod 65536.
    JnRandom();

    // One step; returns the new 16-bit value.
    uint16_t Next();
    // A value from 0 to n - 1 for n from 1 to 65536; n = 1 returns 0 without
    // stepping. Values of n outside that range are treated as 1 (0) and 65536.
    uint32_t NextBelow(uint32_t n);

    const std::array<uint16_t, 32>& Words() const { return words_; }
    int32_t J() const { return j_; }
    int32_t K() const { return k_; }

private:
    std::array<uint16_t, 32> words_;
    int32_t j_;
    int32_t k_;
};

// The game's generator.
JnRandom& GameRandom();
// The engine library's own generator.
JnRandom& EngineRandom();
