#pragma once

// Shared pieces of the picture decoder fuzz targets: a reader over the fuzz
// input, well-formed files built from input-chosen shapes and pixels (so the
// fuzzer reaches the decoders' deep paths without seeds), byte damage, and
// the checks every decode must pass.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "engine/stream.h"
#include "fuzz_input.h"
#include "graphics/decoded_image.h"
#include "graphics/pixel_format.h"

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

inline void PngAppend(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline void PngNoFlush(png_structp) {}

struct PngShape {
    uint32_t width;
    uint32_t height;
    int bitDepth;
    int colorType;
    int interlace;
    int paletteEntries;
};

inline bool WritePngBody(png_structp png, png_infop info, const PngShape& s, Reader& in,
                         std::vector<uint8_t>& out, std::vector<uint8_t>& pixels,
                         std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, &out, PngAppend, PngNoFlush);
#ifdef PNG_CHECK_FOR_INVALID_INDEX_SUPPORTED
    png_set_check_for_invalid_index(png, 0);
#endif
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType, s.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (png_color& c : palette) {
            c = png_color{in.Byte(), in.Byte(), in.Byte()};
        }
        png_set_PLTE(png, info, palette, s.paletteEntries);
    }
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * s.height);
    for (uint8_t& p : pixels) {
        p = in.Byte();
    }
    rows.resize(s.height);
    for (uint32_t y = 0; y < s.height; ++y) {
        rows[y] = pixels.data() + rowBytes * y;
    }
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

// A well-formed PNG of an input-chosen shape (any colour type and depth).
inline std::vector<uint8_t> BuildPng(Reader& in) {
    static const int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE,
                                 PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGBA};
    PngShape s{};
    s.width = 1 + in.Below(40);
    s.height = 1 + in.Below(40);
    s.colorType = kTypes[in.Below(5)];
    static const int kDepths[] = {1, 2, 4, 8, 16};
    s.bitDepth = kDepths[in.Below(5)];
    if (s.colorType == PNG_COLOR_TYPE_PALETTE && s.bitDepth == 16) {
        s.bitDepth = 8;
    }
    if (s.colorType != PNG_COLOR_TYPE_PALETTE && s.colorType != PNG_COLOR_TYPE_GRAY &&
        s.bitDepth < 8) {
        s.bitDepth = 8;
    }
    s.interlace = in.Below(2) == 0 ? PNG_INTERLACE_NONE : PNG_INTERLACE_ADAM7;
    s.paletteEntries = 1 + static_cast<int>(in.Below(256));
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return out;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (info == nullptr || !WritePngBody(png, info, s, in, out, pixels, rows)) {
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG -----------------------------------------------------------------

struct JpegWriteError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] inline void JpegWriteErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1);
}

inline void JpegSilent(j_common_ptr) {}

struct JpegWriteJob {
    jpeg_compress_struct cinfo;
    JpegWriteError error;
    unsigned char* buffer;
    unsigned long size;
    bool created;
};

inline bool RunJpegWrite(JpegWriteJob& job, Reader& in, std::vector<uint8_t>& row) {
    job.cinfo.err = jpeg_std_error(&job.error.pub);
    job.error.pub.error_exit = JpegWriteErrorExit;
    job.error.pub.output_message = JpegSilent;
    if (setjmp(job.error.jump) != 0) {
        return false;
    }
    jpeg_create_compress(&job.cinfo);
    job.created = true;
    jpeg_mem_dest(&job.cinfo, &job.buffer, &job.size);
    job.cinfo.image_width = 1 + in.Below(48);
    job.cinfo.image_height = 1 + in.Below(48);
    const bool grey = in.Below(4) == 0;
    job.cinfo.input_components = grey ? 1 : 3;
    job.cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&job.cinfo);
    jpeg_set_quality(&job.cinfo, 10 + static_cast<int>(in.Below(90)), TRUE);
    if (in.Below(2) == 0) {
        jpeg_simple_progression(&job.cinfo);
    }
    job.cinfo.restart_in_rows = static_cast<int>(in.Below(3));
    jpeg_start_compress(&job.cinfo, TRUE);
    row.resize(size_t{job.cinfo.image_width} * 3);
    while (job.cinfo.next_scanline < job.cinfo.image_height) {
        for (uint8_t& p : row) {
            p = in.Byte();
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&job.cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&job.cinfo);
    return true;
}

// A well-formed JPEG of an input-chosen shape (baseline or progressive,
// colour or grey, with or without restarts).
inline std::vector<uint8_t> BuildJpeg(Reader& in) {
    auto* job = new JpegWriteJob{};
    std::vector<uint8_t> row;
    std::vector<uint8_t> out;
    if (RunJpegWrite(*job, in, row) && job->buffer != nullptr) {
        out.assign(job->buffer, job->buffer + job->size);
    }
    if (job->created) {
        jpeg_destroy_compress(&job->cinfo);
    }
    std::free(job->buffer);
    delete job;
    return out;
}

}  // namespace picture_fuzz
