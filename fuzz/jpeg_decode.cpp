// The JPEG decoder on raw input and on well-formed files of input-chosen
// shapes (baseline or progressive, colour or grey, restarts) with
// input-chosen damage and truncation. Every result must be a clean failure
// or a block of the announced size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/stream.h"
#include "graphics/jpeg_decode.h"
#include "picture_fuzz.h"
#include "platform/debug_output.h"

namespace {

using picture_fuzz::Reader;

void DecodeAll(const std::vector<uint8_t>& file, uint8_t selector) {
    const int32_t format = 1 + selector % 7;
    const JnDecodeParts parts =
        (selector >> 3) % 4 == 0 ? JnDecodeParts::kSize : JnDecodeParts::kPixels;
    picture_fuzz::DecodeChecked(
        file, format, parts, [](JnStream& stream, int32_t f, JnDecodedImage& out, JnDecodeParts p) {
            return DecodeJpeg(stream, f, out, p);
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    platform::DebugCapture quiet;  // libjpeg's messages
    Reader in{data + 1, size - 1};
    const uint8_t selector = data[0];
    if ((selector >> 5) % 2 == 0) {
        DecodeAll(std::vector<uint8_t>(in.data, in.data + in.size), selector);
        return 0;
    }
    std::vector<uint8_t> file = picture_fuzz::BuildJpeg(in);
    if ((selector >> 6) % 2 != 0) {
        picture_fuzz::Damage(file, in);
    }
    DecodeAll(file, selector);
    return 0;
}
