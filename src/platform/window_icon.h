#pragma once

// The program's icon, drawn in code: a golden light on a night-blue tile,
// crossed by a white weather-vane arrow.
//
// Thread rule: any thread (a pure function).

#include <cstdint>
#include <vector>

namespace platform {

// `size` x `size` pixels, rows top-down, each 0xAARRGGBB; empty for a size
// below 8 or above 512.
std::vector<uint32_t> DrawWindowIcon(int size);

}  // namespace platform
