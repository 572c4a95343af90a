// The animation program loader and player on raw bytes and on well-formed
// programs of input-chosen patterns (with input-chosen damage), each loaded
// program played for a few hundred ticks of every pattern. Loading must
// succeed exactly for well-formed files, and the player must stay inside
// its pattern.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "anm_file.h"
#include "engine/stream.h"
#include "fuzz_input.h"
#include "ui/anime_data.h"
#include "ui/anime_stat.h"

namespace {

using fuzz_input::Check;
using fuzz_input::Reader;

// Turns input bytes into a file and predicts in `wellFormed` whether the loader must accept it.
// The prediction comes from the version and the finished bytes, not from which damage was chosen.
std::vector<uint8_t> BuildProgram(Reader& in, bool& wellFormed) {
    tools::AnmProgram program;
    program.blocks = static_cast<uint16_t>(in.U16());
    for (auto& pattern : program.patterns) {
        // Below() draws a single byte, so the long case reaches 255 frames, not 299. Once the
        // input is used up it returns 0, which leaves the remaining patterns empty.
        const uint32_t length = in.Below(4) == 0 ? in.Below(300) : in.Below(12);
        for (uint32_t i = 0; i < length; ++i) {
            tools::AnmFrame frame;
            frame.type = static_cast<uint8_t>(in.Below(7));  // 5 and 6 are no type
            frame.image = in.Byte();
            // Waits are mostly 0 to 3, so that a few hundred ticks get through many frames; one
            // draw in eight allows any 16-bit wait.
            frame.wait = static_cast<uint16_t>(in.Below(8) == 0 ? in.U16() : in.Below(4));
            pattern.push_back(frame);
        }
    }
    tools::AnmDamage damage;
    const uint8_t selector = in.Byte();
    wellFormed = true;
    if (selector & 1) {
        damage.version = static_cast<uint16_t>(in.U16());
        // A drawn version can happen to be the right one, and the file then stays valid.
        wellFormed = damage.version == 0x0100;
    }
    if (selector & 2) {
        damage.frameCount = static_cast<uint16_t>(in.U16());
    }
    if (selector & 4) {
        // Stored lengths may disagree with the records: that is still a valid file.
        damage.lengths[in.Below(16)] = static_cast<uint16_t>(in.U16());
    }
    if (selector & 8) {
        damage.cut = static_cast<int32_t>(in.Below(64));
    }
    if (selector & 16) {
        damage.extra = static_cast<int32_t>(in.Below(64));
    }
    std::vector<uint8_t> file = tools::MakeAnm(program, damage);
    // This test also guards the reads of bytes 4 and 5 below, since a cut may leave less than
    // that.
    if (file.size() < 38) {
        wellFormed = false;
    } else {
        // The count is read back from the file, low byte first, so a changed count, a cut and
        // extra bytes are all judged by one rule. Three frames need 38 + 4 * 3 = 50 bytes; a cut
        // and an extra that cancel out leave the file valid.
        const uint32_t frames = file[4] | (file[5] << 8);
        wellFormed = wellFormed && file.size() == 38 + 4 * size_t{frames};
    }
    return file;
}

// Also runs on data that failed to load, so every pattern must be selectable and every tick
// harmless without any frames.
void Play(const JnAnimeData& data, Reader& in) {
    JnAnimeStat player;
    player.SetData(&data);
    for (int32_t pattern = 0; pattern < 16; ++pattern) {
        Check(player.SetPattern(pattern));
        const int32_t ticks = 100 + static_cast<int32_t>(in.Below(200));
        for (int32_t t = 0; t < ticks; ++t) {
            player.Update();
            Check(player.Pattern() < 16);
            // The pattern is asked for again after each tick instead of being taken from the loop
            // variable, so the bounds are those of the pattern the player is in now.
            const int32_t length = player.GetPatternLength(player.Pattern());
            // An empty pattern has no valid index, so the frame must then stand at 0.
            Check(player.Frame() >= 0 && player.Frame() < (length > 0 ? length : 1));
            const JnAnimeFrame* frame = player.GetFrame(player.Frame());
            Check(frame == nullptr ||
                  (frame >= data.Frames() && frame < data.Frames() + data.FrameCount()));
        }
    }
    player.Reset();
    Check(player.Pattern() == 0 && player.Frame() == 0 && player.Counter() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte only chooses the mode: odd builds a program, even takes the rest as the file
    // itself.
    Reader in{data + 1, size - 1};
    std::vector<uint8_t> file;
    bool wellFormed = false;
    bool known = false;
    if (data[0] & 1) {
        file = BuildProgram(in, wellFormed);
        known = true;
    } else {
        file.assign(in.data, in.data + in.size);
        // With the reader emptied, Play() draws only zeros and runs each pattern for exactly 100
        // ticks.
        in.size = 0;
    }
    JnMemoryStream stream;
    if (!file.empty()) {
        stream.Write(file.data(), static_cast<int32_t>(file.size()));
    }
    JnAnimeData anime;
    const bool loaded = anime.Load(&stream);
    Check(loaded == anime.IsLoaded());
    // For raw bytes the right outcome is not known, so only built files are held to the
    // prediction, in both directions: a refused valid file stops the run just like an accepted
    // broken one.
    Check(!known || loaded == wellFormed);
    Play(anime, in);
    return 0;
}
