#pragma once

// Readable GoogleTest output for rectangles: "(left, top, right, bottom)".
// Declared beside JnRect's namespace (the global one) so that GoogleTest
// finds it by argument-dependent lookup.

#include <ostream>

#include "graphics/rect.h"

inline void PrintTo(const JnRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
