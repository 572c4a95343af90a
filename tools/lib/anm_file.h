#pragma once

// Writer of ".anm" animation programs for tests, fuzz targets and the sample
// data: 16 patterns of frames written as the engine reads them, with the
// damage a bad file may carry (another version, a frame count that
// disagrees with the records, pattern lengths that disagree with the
// count, cut or extra bytes).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tools {

struct AnmFrame {
    uint8_t type = 0;  // 0 stop, 1 next, 2 random next, 3 loop, 4 next pattern
    uint8_t image = 0;
    uint16_t wait = 0;
};

struct AnmProgram {
    uint16_t blocks = 1;
    std::array<std::vector<AnmFrame>, 16> patterns;
};

struct AnmDamage {
    uint16_t version = 0x0100;
    std::optional<uint16_t> frameCount;               // stored F; default: the records written
    std::array<std::optional<uint16_t>, 16> lengths;  // stored pattern lengths
    int32_t cut = 0;                                  // bytes taken off the end
    int32_t extra = 0;                                // zero bytes added at the end
};

// The file's bytes.
std::vector<uint8_t> MakeAnm(const AnmProgram& program, const AnmDamage& damage = {});

// A pattern in text form: frames separated by blanks, each "type:image:wait",
// for example "1:0:2 1:1:2". Malformed items are skipped.
std::vector<AnmFrame> AnmPattern(std::string_view text);

}  // namespace tools
