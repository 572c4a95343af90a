#pragma once

// Animated-panel pictures for tests: a strip of flat-colour blocks, one
// column and one row per block, as an RGBA PNG, with its ".anm" program.
// Every block has its own colour, so one probed pixel tells the block shown.

#include <cstdint>

#include "anm_file.h"
#include "picture_files.h"

namespace testsupport {

struct AnimeStrip {
    tools::BlockPicture picture;  // width x (blocks x blockHeight)
    tools::Bytes png;             // RGBA
    tools::Bytes anm;             // the program, its block count set to the strip's
    int32_t blockHeight = 0;

    // The block whose colour `argb` is (alpha ignored); -1 for none.
    int32_t BlockOfColor(uint32_t argb) const;
};

AnimeStrip MakeAnimeStrip(int32_t blocks, tools::AnmProgram program = {}, uint32_t seed = 7,
                          int32_t width = 16, int32_t blockHeight = 16);

}  // namespace testsupport
