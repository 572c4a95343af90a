#pragma once

// The glyph source behind platform/fonts.h: faces found through fontconfig
// from the face table, opened and rendered with FreeType.
//
// Thread rule: everything here runs under the font lock of fonts.cpp (the
// one lock around FreeType and fontconfig); nothing here takes a lock.

#include <memory>

#include "platform/fonts.h"

namespace platform {

// The process's FreeType source, made on first use; null when FreeType or
// fontconfig cannot start.
std::shared_ptr<GlyphSource> FreeTypeGlyphSource();

}  // namespace platform
