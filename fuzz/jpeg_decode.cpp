// The JPEG decoder on raw input and on well-formed files of input-chosen
// shapes (baseline or progressive, colour or grey, restarts) with
// input-chosen damage and truncation. Every result must be a clean failure
// or a block of the announced size, also when decoded into caller storage.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/stream.h"
#include "graphics/jpeg_decode.h"
#include "picture_fuzz.h"
#include "platform/debug_output.h"

namespace {

void DecodeAll(const std::vector<uint8_t>& file, uint8_t selector) {
    const int32_t format = 1 + selector % 7;
    const JnDecodeParts parts =
        (selector >> 3) % 4 == 0 ? JnDecodeParts::kSize : JnDecodeParts::kPixels;
    picture_fuzz::DecodeChecked(
        file, format, parts,
        [](JnStream& stream, int32_t f, JnDecodedImage& out, JnDecodeParts p,
           const JnDecodeTarget* t) { return DecodeJpeg(stream, f, out, p, t); },
        (selector >> 7) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::DebugCapture quiet;  // libjpeg's messages
    return picture_fuzz::TestOneInput(data, size, true, picture_fuzz::BuildJpeg, DecodeAll);
}
