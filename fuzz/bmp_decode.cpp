// The BMP decoders on raw input and on files with input-chosen header
// fields (sizes, bit counts, colour counts, header and pixel offsets) over
// input pixel bytes. Every result must be a clean failure or a block of the
// announced size, also when decoded into caller storage.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/stream.h"
#include "graphics/bmp_decode.h"
#include "picture_files.h"
#include "picture_fuzz.h"

namespace {

using picture_fuzz::Reader;

// A file header and information header from input fields, then the rest of
// the input as palette and rows.
std::vector<uint8_t> BuildBmp(Reader& in) {
    tools::BmpHeaders h;
    h.width = static_cast<int32_t>(in.Below(64)) - 4;
    h.height = static_cast<int32_t>(in.Below(64)) - 4;
    h.bitCount = in.Below(4) == 0 ? static_cast<uint16_t>(in.Byte()) : (in.Below(2) ? 8 : 24);
    h.infoSize = in.Below(4) == 0 ? in.Byte() : 40 + 4 * in.Below(24);
    h.colorsUsed = in.Below(2) == 0 ? 0 : in.Byte() * (in.Below(4) + 1);
    const uint32_t offset =
        14 + h.infoSize + (h.bitCount == 8 ? 4 * in.Below(300) : 0) + in.Below(8);
    h.pixelOffset = in.Below(8) == 0 ? in.Byte() : offset;
    h.compression = in.Below(8) == 0 ? in.Below(4) : 0;
    std::vector<uint8_t> out = tools::WriteBmpHeaders(h);
    // Short information headers keep only their first fields; the rest of
    // the input follows at once.
    out.insert(out.end(), in.data, in.data + in.size);
    return out;
}

void DecodeAll(const std::vector<uint8_t>& file, uint8_t selector) {
    const int32_t format = 1 + selector % 7;
    const JnDecodeParts parts =
        (selector >> 3) % 4 == 0 ? JnDecodeParts::kSize : JnDecodeParts::kPixels;
    const auto decode = [](JnStream& stream, int32_t f, JnDecodedImage& out, JnDecodeParts p,
                           const JnDecodeTarget* t) { return DecodeBmp(stream, f, out, p, t); };
    const bool bottomUp = (selector >> 7) != 0;
    if (!picture_fuzz::DecodeChecked(file, format, parts, decode, bottomUp)) {
        return;
    }

    JnMemoryStream maskSizeStream;
    picture_fuzz::Fill(maskSizeStream, file.data(), file.size());
    JnDecodedImage maskSize;
    if (parts != JnDecodeParts::kSize &&
        DecodeBmpAlpha(maskSizeStream, maskSize, JnDecodeParts::kSize)) {
        picture_fuzz::DecodeIntoTarget(
            file, maskSize.width, maskSize.height, 0, parts, true, bottomUp,
            [](JnStream& stream, int32_t, JnDecodedImage& out, JnDecodeParts p,
               const JnDecodeTarget* t) { return DecodeBmpAlpha(stream, out, p, t); });
    }

    JnMemoryStream maskStream;
    picture_fuzz::Fill(maskStream, file.data(), file.size());
    JnDecodedImage mask;
    const bool maskOk = DecodeBmpAlpha(maskStream, mask, parts);
    picture_fuzz::CheckResult(maskOk, mask, 0, parts, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return picture_fuzz::TestOneInput(data, size, false, BuildBmp, DecodeAll);
}
