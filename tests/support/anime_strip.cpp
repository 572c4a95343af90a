/*
 * Builds a strip's picture, PNG and program from one block count and finds a block again from a
 * pixel's colour.
 */
#include "support/anime_strip.h"

namespace testsupport {

int32_t AnimeStrip::BlockOfColor(uint32_t argb) const {
    for (std::size_t b = 0; b < picture.colors.size(); ++b) {
        if ((picture.colors[b] & 0xFFFFFF) == (argb & 0xFFFFFF)) {
            return static_cast<int32_t>(b);
        }
    }
    return -1;
}

AnimeStrip MakeAnimeStrip(int32_t blocks, tools::AnmProgram program, uint32_t seed, int32_t width,
                          int32_t blockHeight) {
    AnimeStrip strip;
    strip.blockHeight = blockHeight;
    strip.picture = tools::MakeBlockPicture(width, blocks * blockHeight, 1, blocks, seed);
    strip.png = tools::MakePng(strip.picture, tools::PngKind::kRgba);
    // Replaces any count the caller's program carries, so the program and the picture always have
    // the same number of blocks.
    program.blocks = static_cast<uint16_t>(blocks);
    strip.anm = tools::MakeAnm(program);
    return strip;
}

}  // namespace testsupport
