// The PNG decoder and ProbePng on raw input and on well-formed files of
// input-chosen shapes (every colour type and depth, interlaced or not) with
// input-chosen damage. Every result must be a clean failure or the asked
// parts at the announced size, also when decoded into caller storage.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/stream.h"
#include "graphics/png_decode.h"
#include "picture_fuzz.h"

namespace {

void DecodeAll(const std::vector<uint8_t>& file, uint8_t selector) {
    const int32_t format = 1 + selector % 7;
    const JnDecodeParts parts = static_cast<JnDecodeParts>((selector >> 3) % 3);
    {
        JnMemoryStream probe;
        picture_fuzz::Fill(probe, file.data(), file.size());
        const int bytes = ProbePng(probe);
        picture_fuzz::Check(bytes == 0 || bytes == 1 || bytes == 3 || bytes == 4);
    }
    picture_fuzz::DecodeChecked(
        file, format, parts,
        [](JnStream& stream, int32_t f, JnDecodedImage& out, JnDecodeParts p,
           const JnDecodeTarget* t) { return DecodePng(stream, f, out, p, t); },
        (selector >> 7) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return picture_fuzz::TestOneInput(data, size, true, picture_fuzz::BuildPng, DecodeAll);
}
