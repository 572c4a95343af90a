#pragma once

// Counting replacements of the global allocation functions, for benchmarks
// that report heap allocations per operation. Include it in exactly one file
// of a benchmark program (each benchmark is one file). The replacements are
// malloc-backed, so the matching frees are right whatever the compiler
// guesses about the pairing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace benchsupport {

// Every allocation of the program so far.
inline std::atomic<uint64_t> heapAllocations{0};

}  // namespace benchsupport

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    benchsupport::heapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
