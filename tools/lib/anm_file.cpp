/*
 * Serialises an animation program into little-endian bytes and parses the short text form from
 * which its patterns can be built. The output is a header of three 16-bit fields, sixteen pattern
 * lengths, then the frames of all patterns back to back. Damage settings replace stored numbers or
 * change the tail, but never alter which frames are written.
 */
#include "anm_file.h"

#include <algorithm>
#include <charconv>

namespace tools {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

std::vector<uint8_t> MakeAnm(const AnmProgram& program, const AnmDamage& damage) {
    size_t records = 0;
    for (const auto& pattern : program.patterns) {
        records += pattern.size();
    }
    std::vector<uint8_t> out;
    // The header takes 38 bytes, (3 + 16) fields of 2 bytes, and each frame takes 4.
    out.reserve(38 + 4 * records + static_cast<size_t>(std::max(damage.extra, 0)));
    Put16(out, damage.version);
    Put16(out, program.blocks);
    Put16(out, damage.frameCount.value_or(static_cast<uint16_t>(records)));
    for (size_t n = 0; n < 16; ++n) {
        Put16(out, damage.lengths[n].value_or(static_cast<uint16_t>(program.patterns[n].size())));
    }
    for (const auto& pattern : program.patterns) {
        for (const AnmFrame& frame : pattern) {
            out.push_back(frame.type);
            out.push_back(frame.image);
            Put16(out, frame.wait);
        }
    }
    // Zeros are added before the cut, so with extra 3 and cut 5 the zeros go and two real bytes go
    // with them. Negative amounts count as 0, and a cut longer than the file leaves it empty.
    out.resize(out.size() + static_cast<size_t>(std::max(damage.extra, 0)), 0);
    const size_t cut = std::min(out.size(), static_cast<size_t>(std::max(damage.cut, 0)));
    out.resize(out.size() - cut);
    return out;
}

std::vector<AnmFrame> AnmPattern(std::string_view text) {
    std::vector<AnmFrame> frames;
    while (!text.empty()) {
        const size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        text.remove_prefix(start);
        // find gives npos for the last item, which min turns into the end of the text.
        const size_t end = std::min(text.find(' '), text.size());
        const std::string_view item = text.substr(0, end);
        text.remove_prefix(end);
        unsigned values[3] = {0, 0, 0};
        const char* p = item.data();
        const char* last = item.data() + item.size();
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            auto [next, ec] = std::from_chars(p, last, values[i]);
            // The first two numbers must be followed by ':' and the third must end the item, so
            // "1:0" and "1:0:2x" are both dropped.
            ok = ec == std::errc() && (i == 2 ? next == last : next != last && *next == ':');
            p = next + 1;
        }
        // Checked before narrowing: "256:0:1" is skipped instead of wrapping to type 0.
        if (ok && values[0] <= 255 && values[1] <= 255 && values[2] <= 65535) {
            frames.push_back({static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
                              static_cast<uint16_t>(values[2])});
        }
    }
    return frames;
}

}  // namespace tools
