#pragma once

// Unaligned 16-byte loads and stores shared by the SSE2 kernel files.
// Include only where __SSE2__ is defined.

#include <emmintrin.h>

#include <cstdint>

namespace pixel_kernels::sse2 {

inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace pixel_kernels::sse2
