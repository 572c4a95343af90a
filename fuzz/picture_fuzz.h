#pragma once

// Shared pieces of the picture decoder fuzz targets: a reader over the fuzz
// input, well-formed files built from input-chosen shapes and pixels through
// the tools picture writers (so the fuzzer reaches the decoders' deep paths
// without seeds), byte damage, and the checks every decode must pass.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/stream.h"
#include "fuzz_input.h"
#include "graphics/decoded_image.h"
#include "graphics/pixel_format.h"
#include "picture_files.h"

namespace picture_fuzz {

using fuzz_input::Check;
using fuzz_input::Reader;

// Decodes of large pictures only slow the fuzzer down; the size limits
// themselves are tested by the unit tests.
inline constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

// Puts the bytes into an empty stream, at position 0.
inline void Fill(JnMemoryStream& stream, const uint8_t* data, size_t size) {
    if (size > 0) {
        stream.Write(data, static_cast<int32_t>(size));
        stream.Rewind();
    }
}

// A decode's result is a failure with nothing allocated, or the asked parts
// of the announced size, every byte of which is readable.
inline void CheckResult(bool ok, const JnDecodedImage& out, int32_t format, JnDecodeParts parts,
                        bool alphaOnly = false) {
    if (!ok) {
        Check(out.pixels == nullptr && out.alpha == nullptr && !out.failure.empty());
        return;
    }
    Check(out.width >= 1 && out.height >= 1);
    const size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    volatile uint8_t sink = 0;
    if (parts == JnDecodeParts::kSize) {
        Check(out.pixels == nullptr && out.alpha == nullptr);
        return;
    }
    if (alphaOnly) {
        Check(out.alpha != nullptr && out.pixels == nullptr);
        sink = out.alpha[0] ^ out.alpha[count - 1];
    } else {
        Check(out.pixels != nullptr);
        const size_t bytes = count * static_cast<size_t>(GetFormatBytes(format));
        sink = out.pixels[0] ^ out.pixels[bytes - 1];
        Check((out.alpha != nullptr) == (parts == JnDecodeParts::kPixelsAndAlpha));
        if (out.alpha != nullptr) {
            sink = sink ^ out.alpha[0] ^ out.alpha[count - 1];
        }
    }
    (void)sink;
}

// Decodes again into caller storage of exactly the announced size, as the
// loaders do for a new image, with `decode(stream, format, out, parts,
// &target)`: the pixel rows (format 0: none) and the alpha plane (with
// `withAlpha`) in vectors of their own, so ASan sees any write past them,
// top-down or bottom-up. A decode into a target leaves no block of the
// decoder's own.
template <class Decode>
void DecodeIntoTarget(const std::vector<uint8_t>& file, int32_t width, int32_t height,
                      int32_t format, JnDecodeParts parts, bool withAlpha, bool bottomUp,
                      Decode decode) {
    const int64_t pitch = int64_t{width} * GetFormatBytes(format);
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch * height));
    std::vector<uint8_t> alpha(withAlpha ? static_cast<size_t>(int64_t{width} * height) : 0);
    JnDecodeTarget target;
    target.width = width;
    target.height = height;
    if (pitch > 0) {
        target.pixels = pixels.data() + (bottomUp ? pitch * (height - 1) : 0);
        target.pitch = bottomUp ? -pitch : pitch;
    }
    if (withAlpha) {
        target.alpha = alpha.data() + (bottomUp ? int64_t{width} * (height - 1) : 0);
        target.alphaPitch = bottomUp ? -int64_t{width} : width;
    }
    JnMemoryStream stream;
    Fill(stream, file.data(), file.size());
    JnDecodedImage out;
    const bool ok = decode(stream, format, out, parts, &target);
    Check(out.pixels == nullptr && out.alpha == nullptr);
    Check(ok ? out.width == width && out.height == height : !out.failure.empty());
}

// Decodes the file with `decode(stream, format, out, parts, target)` and
// checks the result, unless a size-only decode first finds more than
// kMaxFuzzPixels pixels (false then, nothing else decoded). Pixels are also
// decoded into caller storage (bottom-up with `bottomUp`).
template <class Decode>
bool DecodeChecked(const std::vector<uint8_t>& file, int32_t format, JnDecodeParts parts,
                   Decode decode, bool bottomUp = false) {
    {
        JnMemoryStream sizeStream;
        Fill(sizeStream, file.data(), file.size());
        JnDecodedImage size;
        if (decode(sizeStream, format, size, JnDecodeParts::kSize, nullptr)) {
            if (int64_t{size.width} * size.height > kMaxFuzzPixels) {
                return false;
            }
            if (parts != JnDecodeParts::kSize) {
                DecodeIntoTarget(file, size.width, size.height, format, parts,
                                 parts == JnDecodeParts::kPixelsAndAlpha, bottomUp, decode);
            }
        }
    }
    JnMemoryStream stream;
    Fill(stream, file.data(), file.size());
    JnDecodedImage out;
    const bool ok = decode(stream, format, out, parts, nullptr);
    CheckResult(ok, out, format, parts);
    return true;
}

// Overwrites up to 8 input-chosen bytes and maybe truncates.
inline void Damage(std::vector<uint8_t>& file, Reader& in) {
    if (file.empty()) {
        return;
    }
    const int edits = in.Byte() % 9;
    for (int i = 0; i < edits; ++i) {
        const size_t at = (size_t{in.Byte()} << 8 | in.Byte()) % file.size();
        file[at] = in.Byte();
    }
    if (in.Byte() % 4 == 0) {
        file.resize((size_t{in.Byte()} << 8 | in.Byte()) % (file.size() + 1));
    }
}

// The entry of the picture targets. The first byte is the selector:
// `decodeAll(file, selector)` takes the format and parts from it; bit 5
// tells whether the rest is decoded as it is or first builds a well-formed
// file (`build(reader)`), bit 6 whether a built file is damaged, where
// `damage` allows.
template <class Build, class DecodeAll>
int TestOneInput(const uint8_t* data, size_t size, bool damage, Build build, DecodeAll decodeAll) {
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    Reader in{data + 1, size - 1};
    const uint8_t selector = data[0];
    if ((selector >> 5) % 2 == 0) {
        decodeAll(std::vector<uint8_t>(in.data, in.data + in.size), selector);
        return 0;
    }
    std::vector<uint8_t> file = build(in);
    if (damage && (selector >> 6) % 2 != 0) {
        Damage(file, in);
    }
    decodeAll(file, selector);
    return 0;
}

// ---- PNG ------------------------------------------------------------------

// A well-formed PNG of an input-chosen shape (any colour type and depth),
// palette and rows.
inline std::vector<uint8_t> BuildPng(Reader& in) {
    static const tools::PngKind kKinds[] = {tools::PngKind::kGrey, tools::PngKind::kRgb,
                                            tools::PngKind::kPalette, tools::PngKind::kGreyAlpha,
                                            tools::PngKind::kRgba};
    tools::PngRows image;
    image.width = 1 + in.Below(40);
    image.height = 1 + in.Below(40);
    image.kind = kKinds[in.Below(5)];
    static const int kDepths[] = {1, 2, 4, 8, 16};
    image.bitDepth = kDepths[in.Below(5)];
    if (image.kind == tools::PngKind::kPalette && image.bitDepth == 16) {
        image.bitDepth = 8;
    }
    if (image.kind != tools::PngKind::kPalette && image.kind != tools::PngKind::kGrey &&
        image.bitDepth < 8) {
        image.bitDepth = 8;
    }
    image.interlaced = in.Below(2) != 0;
    const uint32_t paletteEntries = 1 + in.Below(256);
    if (image.kind == tools::PngKind::kPalette) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t r = in.Byte();
            const uint32_t g = in.Byte();
            const uint32_t b = in.Byte();
            if (i < paletteEntries) {
                image.palette.push_back(r << 16 | g << 8 | b);
            }
        }
    }
    image.rows.resize(tools::PngRowBytes(image.width, image.kind, image.bitDepth) * image.height);
    for (uint8_t& p : image.rows) {
        p = in.Byte();
    }
    return tools::WritePngRows(image);
}

// ---- JPEG -----------------------------------------------------------------

// A well-formed JPEG of an input-chosen shape (baseline or progressive,
// colour or grey, with or without restarts) and samples.
inline std::vector<uint8_t> BuildJpeg(Reader& in) {
    const uint32_t width = 1 + in.Below(48);
    const uint32_t height = 1 + in.Below(48);
    tools::JpegOptions options;
    options.grey = in.Below(4) == 0;
    options.quality = 10 + static_cast<int>(in.Below(90));
    options.progressive = in.Below(2) == 0;
    options.restartRows = static_cast<int>(in.Below(3));
    std::vector<uint8_t> samples(size_t{width} * height * (options.grey ? 1 : 3));
    for (uint8_t& p : samples) {
        p = in.Byte();
    }
    return tools::WriteJpegRows(width, height, options, samples);
}

}  // namespace picture_fuzz
