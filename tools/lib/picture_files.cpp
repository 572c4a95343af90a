/*
 * Generates test pictures, writes them as BMP, PNG or JPEG bytes in memory, and has helpers that
 * damage such bytes or wrap them in a stream. A BlockPicture is the common source: each Make
 * function asks it for the colour of each pixel, lays out rows in the order of its format and
 * passes them to a lower writer. BMP headers are put together by hand, so on request they can
 * disagree with the pixels, while PNG and JPEG go through libpng and libjpeg. Those two report
 * errors by long jump, so their state lives outside the function that is jumped into.
 */
#include "picture_files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "engine/stream.h"

namespace tools {

int32_t BlockPicture::BlockAt(int32_t x, int32_t y) const {
    // Rounding down makes columns of uneven width: with width 10 and 3 columns, x 0 to 3 fall in
    // column 0, 4 to 6 in 1 and 7 to 9 in 2. The min keeps x = width in the last column.
    const int32_t c = std::min<int32_t>(x * columns / width, columns - 1);
    const int32_t r = std::min<int32_t>(y * rows / height, rows - 1);
    return r * columns + c;
}

int32_t BlockPicture::CenterX(int32_t block) const {
    const int32_t c = block % columns;
    // The middle of a column lies at (2c + 1) / (2 * columns) of the width: for width 10, 3
    // columns and c = 1 that is 30 / 6 = 5. The product is taken in 64 bits before the division.
    return static_cast<int32_t>((int64_t{2 * c + 1} * width) / (2 * columns));
}

int32_t BlockPicture::CenterY(int32_t block) const {
    const int32_t r = block / columns;
    return static_cast<int32_t>((int64_t{2 * r + 1} * height) / (2 * rows));
}

// Colours come from a cube with 6 levels per channel in steps of 0x33 and are appended row by row,
// the order BlockAt counts in. At most 216 RGB values occur, so a palette of 256 holds them.
BlockPicture MakeBlockPicture(int32_t width, int32_t height, int32_t columns, int32_t rows,
                              uint32_t seed, bool varyAlpha) {
    BlockPicture p;
    p.width = width;
    p.height = height;
    p.columns = columns;
    p.rows = rows;
    const int32_t count = columns * rows;
    for (int32_t b = 0; b < count; ++b) {
        // 7 shares no factor with 216, so 216 blocks in a row differ in colour as long as the sum
        // does not wrap. Seed 1 and block 0 give 64, which splits into 1, 4 and 4 and so into
        // 0x33CCCC; block 1 gives 71, or 0x33FFFF.
        const uint32_t index = (seed * 53u + static_cast<uint32_t>(b) * 7u + 11u) % 216u;
        const uint32_t r = (index / 36) * 0x33;
        const uint32_t g = ((index / 6) % 6) * 0x33;
        const uint32_t bl = (index % 6) * 0x33;
        const uint32_t a =
            varyAlpha ? (static_cast<uint32_t>(b) * 37u + seed * 11u + 40u) % 256u : 255u;
        p.colors.push_back((a << 24) | (r << 16) | (g << 8) | bl);
    }
    return p;
}

BlockPicture MakeNoisePicture(int32_t width, int32_t height, uint32_t seed) {
    BlockPicture p;
    p.width = width;
    p.height = height;
    p.columns = width;
    p.rows = height;
    p.colors.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // High bits of the state supply 0 to 31 of noise. With seed 0 the first state is
            // 1015568748, giving noise 28 and alpha 0x88, so the pixel at 0, 0 is 0x881C1C38.
            // Channel sums above 255 wrap through the mask.
            const uint32_t noise = (state >> 24) & 0x1F;
            const uint32_t r = (static_cast<uint32_t>(x) * 255 / width + noise) & 0xFF;
            const uint32_t g = (static_cast<uint32_t>(y) * 255 / height + noise) & 0xFF;
            const uint32_t b = ((static_cast<uint32_t>(x + y) / 4) + noise * 2) & 0xFF;
            const uint32_t a = (0x80 + (state >> 16) % 0x80) & 0xFF;
            p.colors[static_cast<size_t>(y) * width + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return p;
}

// ---- BMP -------------------------------------------------------------------

namespace {

void Append16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Append32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Joins headers, palette, gap and rows. Fields set in the options replace only what the header
// says, while palette and pixel data keep their real size. For width and height 0 means no
// override, for bit count and colour count a negative value does.
Bytes BmpFile(int32_t width, int32_t height, int bitCount, const std::vector<uint32_t>& palette,
              const Bytes& rowsTopFirst, int64_t rowBytes, const BmpOptions& o) {
    const uint32_t paletteBytes = static_cast<uint32_t>(palette.size() * 4);
    const uint32_t offset =
        14 + o.infoSize + paletteBytes + static_cast<uint32_t>(o.gapBeforePixels);
    BmpHeaders h;
    h.magic[0] = o.magic[0];
    h.magic[1] = o.magic[1];
    h.fileSize = offset + static_cast<uint32_t>(rowBytes * height);
    h.pixelOffset = offset;
    h.infoSize = o.infoSize;
    h.width = o.widthField != 0 ? o.widthField : width;
    h.height = o.heightField != 0 ? o.heightField : (o.topDown ? -height : height);
    h.bitCount = static_cast<uint16_t>(o.bitCountField >= 0 ? o.bitCountField : bitCount);
    h.compression = o.compression;
    h.imageSize = static_cast<uint32_t>(rowBytes * height);
    h.xPixelsPerMeter = 2835;
    h.yPixelsPerMeter = 2835;
    const int32_t used =
        o.colorsUsedField >= 0 ? o.colorsUsedField : static_cast<int32_t>(palette.size());
    h.colorsUsed = bitCount == 8 ? static_cast<uint32_t>(used) : 0;
    Bytes out = WriteBmpHeaders(h);
    for (uint32_t c : palette) {
        // Low byte first gives the order blue, green, red, 0 that a BMP palette uses: 0x112233
        // becomes 33 22 11 00.
        Append32(out, c & 0xFFFFFF);
    }
    out.resize(out.size() + static_cast<size_t>(o.gapBeforePixels), 0xEE);
    for (int32_t i = 0; i < height; ++i) {
        // BMP stores the bottom row first unless the height is negative, so the top-first input is
        // walked backwards: with height 3 the rows go out as 2, 1, 0.
        const int32_t row = o.topDown ? i : height - 1 - i;
        out.insert(out.end(), rowsTopFirst.begin() + row * rowBytes,
                   rowsTopFirst.begin() + (row + 1) * rowBytes);
    }
    return out;
}

}  // namespace

Bytes WriteBmpHeaders(const BmpHeaders& h) {
    Bytes out;
    out.push_back(static_cast<uint8_t>(h.magic[0]));
    out.push_back(static_cast<uint8_t>(h.magic[1]));
    Append32(out, h.fileSize);
    Append32(out, 0);
    Append32(out, h.pixelOffset);
    Append32(out, h.infoSize);
    Append32(out, static_cast<uint32_t>(h.width));
    Append32(out, static_cast<uint32_t>(h.height));
    Append16(out, h.planes);
    Append16(out, h.bitCount);
    Append32(out, h.compression);
    Append32(out, h.imageSize);
    Append32(out, static_cast<uint32_t>(h.xPixelsPerMeter));
    Append32(out, static_cast<uint32_t>(h.yPixelsPerMeter));
    Append32(out, h.colorsUsed);
    Append32(out, h.colorsImportant);
    // The fields above make 54 bytes, 14 plus a 40-byte info header. An infoSize of 12 cuts them
    // to 26 bytes and 108 pads them to 122, so the pixel offset worked out in BmpFile holds for
    // other sizes too.
    out.resize(14 + size_t{h.infoSize}, 0);
    return out;
}

Bytes MakeBmp8Raw(int32_t width, int32_t height, const std::vector<uint8_t>& indexes,
                  const std::vector<uint32_t>& palette, const BmpOptions& options) {
    // BMP rows are padded to a multiple of 4: width 5 takes 8 bytes.
    const int64_t rowBytes = (width + 3) / 4 * 4;
    Bytes rows(static_cast<size_t>(rowBytes * height), 0);
    for (int32_t y = 0; y < height; ++y) {
        std::copy(indexes.begin() + y * width, indexes.begin() + (y + 1) * width,
                  rows.begin() + y * rowBytes);
    }
    std::vector<uint32_t> pal = palette;
    // Cuts the palette or fills it up with black. The indexes are left alone, so after a cut they
    // can point past its end.
    if (options.paletteEntries >= 0) {
        pal.resize(static_cast<size_t>(options.paletteEntries), 0);
    }
    return BmpFile(width, height, 8, pal, rows, rowBytes, options);
}

// Gives each RGB value an index in the order of first appearance, ignoring alpha. Indexes are one
// byte, so the picture may hold at most 256 different RGB values, which MakeBlockPicture keeps to
// and MakeNoisePicture need not.
Bytes MakeBmp8(const BlockPicture& picture, const BmpOptions& options) {
    std::vector<uint32_t> palette;
    std::map<uint32_t, uint8_t> index;
    for (uint32_t c : picture.colors) {
        if (index.emplace(c & 0xFFFFFF, static_cast<uint8_t>(palette.size())).second) {
            palette.push_back(c & 0xFFFFFF);
        }
    }
    std::vector<uint8_t> indexes(static_cast<size_t>(picture.width) * picture.height);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            indexes[static_cast<size_t>(y) * picture.width + x] =
                index[picture.ColorAt(x, y) & 0xFFFFFF];
        }
    }
    return MakeBmp8Raw(picture.width, picture.height, indexes, palette, options);
}

Bytes MakeBmp24(const BlockPicture& picture, const BmpOptions& options) {
    const int64_t rowBytes = (int64_t{picture.width} * 3 + 3) / 4 * 4;
    Bytes rows(static_cast<size_t>(rowBytes * picture.height), 0);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.ColorAt(x, y);
            uint8_t* p = rows.data() + y * rowBytes + x * 3;
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
    }
    return BmpFile(picture.width, picture.height, 24, {}, rows, rowBytes, options);
}

// ---- PNG -------------------------------------------------------------------

uint8_t GreyOf(uint32_t argb) {
    // A plain average, not a luminance weighting: 0x33CCCC gives (51 + 204 + 204) / 3 = 153. Grey
    // PNG and grey JPEG both start from this value.
    return static_cast<uint8_t>((((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF)) / 3);
}

namespace {

int ChannelsOf(PngKind kind) {
    switch (kind) {
        case PngKind::kRgb:
            return 3;
        case PngKind::kRgba:
            return 4;
        case PngKind::kGreyAlpha:
            return 2;
        case PngKind::kPalette:
        case PngKind::kGrey:
            break;
    }
    return 1;
}

int ColorTypeOf(PngKind kind) {
    switch (kind) {
        case PngKind::kPalette:
            return PNG_COLOR_TYPE_PALETTE;
        case PngKind::kRgb:
            return PNG_COLOR_TYPE_RGB;
        case PngKind::kRgba:
            return PNG_COLOR_TYPE_RGBA;
        case PngKind::kGrey:
            return PNG_COLOR_TYPE_GRAY;
        case PngKind::kGreyAlpha:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
    }
    return PNG_COLOR_TYPE_RGB;
}

void PngWriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PngFlushNothing(png_structp) {}

// libpng's messages are not shown; an error jumps back into WriteRows.
void PngWriteError(png_structp png, png_const_charp) {
    // libpng requires that its error handler does not return.
    png_longjmp(png, 1);
}

void PngWriteWarning(png_structp, png_const_charp) {}

// The libpng structures and every object with a destructor that lives while
// libpng runs: libpng's errors long-jump back into WriteRows, so none of them
// may be a local of its frame.
struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_color> palette;
    std::vector<png_bytep> pointers;
    Bytes rows;  // a writable copy: libpng takes non-const row pointers
};

// After a libpng error control comes back at setjmp and the result is false; out may then hold
// part of a file, which WritePngRows throws away. Size, palette and transparency have to be set
// before png_write_info, since that call writes their chunks.
bool WriteRows(PngWriteState& s, Bytes& out, const PngRows& image) {
    if (setjmp(png_jmpbuf(s.png)) != 0) {
        return false;
    }
    png_set_write_fn(s.png, &out, PngWriteBytes, PngFlushNothing);
#ifdef PNG_CHECK_FOR_INVALID_INDEX_SUPPORTED
    // Turns off libpng's check for pixels whose index lies past the palette, which a
    // paletteEntries below the number of used colours produces.
    png_set_check_for_invalid_index(s.png, 0);
#endif
    png_set_IHDR(s.png, s.info, image.width, image.height, image.bitDepth, ColorTypeOf(image.kind),
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.kind == PngKind::kPalette) {
        for (uint32_t c : image.palette) {
            s.palette.push_back(png_color{static_cast<png_byte>(c >> 16),
                                          static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
        }
        png_set_PLTE(s.png, s.info, s.palette.data(), static_cast<int>(s.palette.size()));
        if (!image.alphas.empty()) {
            png_set_tRNS(s.png, s.info, image.alphas.data(), static_cast<int>(image.alphas.size()),
                         nullptr);
        }
    }
    png_write_info(s.png, s.info);
    const size_t rowBytes = PngRowBytes(image.width, image.kind, image.bitDepth);
    s.rows = image.rows;
    for (uint32_t y = 0; y < image.height; ++y) {
        s.pointers.push_back(s.rows.data() + rowBytes * y);
    }
    png_write_image(s.png, s.pointers.data());
    png_write_end(s.png, nullptr);
    return true;
}

}  // namespace

size_t PngRowBytes(uint32_t width, PngKind kind, int bitDepth) {
    // Samples are packed and the row is rounded up to whole bytes: 5 palette pixels of 2 bits make
    // 10 bits, so 2 bytes.
    const uint64_t bits =
        uint64_t{width} * static_cast<uint64_t>(ChannelsOf(kind)) * static_cast<uint64_t>(bitDepth);
    return static_cast<size_t>((bits + 7) / 8);
}

Bytes WritePngRows(const PngRows& image) {
    Bytes out;
    // Too little data gives an empty result here, because WriteRows computes its row pointers from
    // the sizes alone and would read past the end.
    if (image.rows.size() <
        PngRowBytes(image.width, image.kind, image.bitDepth) * size_t{image.height}) {
        return out;
    }
    PngWriteState s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
    if (s.png == nullptr) {
        return out;
    }
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr || !WriteRows(s, out, image)) {
        out.clear();
    }
    png_destroy_write_struct(&s.png, &s.info);
    return out;
}

// Converts each pixel to the samples of the kind and packs them into rows for WritePngRows. A
// palette picture takes a depth of 1, 2, 4 or 8 that its number of colours fits; the other kinds
// fill whole bytes and need 8 or 16.
Bytes MakePng(const BlockPicture& picture, PngKind kind, const PngOptions& o) {
    PngRows image;
    image.width = static_cast<uint32_t>(picture.width);
    image.height = static_cast<uint32_t>(picture.height);
    image.kind = kind;
    image.bitDepth = o.bitDepth;
    image.interlaced = o.interlaced;
    std::map<uint32_t, int> index;
    if (kind == PngKind::kPalette) {
        std::vector<uint8_t> alphas;
        for (uint32_t c : picture.colors) {
            // The first block with an RGB value decides its alpha as well, so a later block of the
            // same RGB but another alpha is drawn with the first one's.
            if (index.emplace(c & 0xFFFFFF, static_cast<int>(index.size())).second) {
                image.palette.push_back(c & 0xFFFFFF);
                alphas.push_back(static_cast<uint8_t>(c >> 24));
            }
        }
        if (o.paletteEntries >= 0) {
            image.palette.resize(static_cast<size_t>(o.paletteEntries));
            alphas.resize(image.palette.size());
        }
        if (o.withTransparency) {
            image.alphas = alphas;
        }
    }
    const int channels = ChannelsOf(kind);
    const int sampleBytes = o.bitDepth == 16 ? 2 : 1;
    const size_t rowBytes = PngRowBytes(image.width, kind, o.bitDepth);
    image.rows.assign(rowBytes * image.height, 0);
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* row = image.rows.data() + rowBytes * static_cast<size_t>(y);
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.ColorAt(x, y);
            if (kind == PngKind::kPalette) {
                const int i = index[c & 0xFFFFFF];
                if (o.bitDepth == 8) {
                    row[static_cast<size_t>(x)] = static_cast<uint8_t>(i);
                } else {
                    const int perByte = 8 / o.bitDepth;
                    // The leftmost pixel takes the highest bits: with 2 bits per pixel, x = 5
                    // lands in byte 1 with shift 8 - 2 * 2 = 4. The |= below relies on the rows
                    // having been zeroed.
                    const int shift = 8 - o.bitDepth * (x % perByte + 1);
                    row[static_cast<size_t>(x / perByte)] |= static_cast<uint8_t>(i << shift);
                }
                continue;
            }
            uint8_t samples[4];
            int n = 0;
            if (kind == PngKind::kGrey || kind == PngKind::kGreyAlpha) {
                samples[n++] = GreyOf(c);
            } else {
                samples[n++] = static_cast<uint8_t>(c >> 16);
                samples[n++] = static_cast<uint8_t>(c >> 8);
                samples[n++] = static_cast<uint8_t>(c);
            }
            if (kind == PngKind::kRgba || kind == PngKind::kGreyAlpha) {
                samples[n++] = static_cast<uint8_t>(c >> 24);
            }
            for (int k = 0; k < n; ++k) {
                const size_t at = (static_cast<size_t>(x) * channels + k) * sampleBytes;
                row[at] = samples[k];
                if (sampleBytes == 2) {
                    // The low byte differs from the high one, so a reduction
                    // that rounds instead of dropping it would show.
                    row[at + 1] = static_cast<uint8_t>(samples[k] ^ 0xA5);
                }
            }
        }
    }
    return WritePngRows(image);
}

// ---- JPEG ------------------------------------------------------------------

namespace {

// libjpeg's errors long-jump back into RunJpegWrite; its messages are not shown.
struct JpegWriteError {
    // Must stay the first member: libjpeg only knows the address of pub, and JpegWriteErrorExit
    // casts it back to the whole struct to reach jump.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void JpegWriteErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1);
}

void JpegSilent(j_common_ptr) {}

// Everything libjpeg touches lives here, outside the frame it jumps into.
struct JpegWriteJob {
    jpeg_compress_struct cinfo;
    JpegWriteError error;
    unsigned char* buffer;
    unsigned long size;
    // Set once jpeg_create_compress has returned, so an error inside it does not lead to
    // destroying an object that was never set up.
    bool created;
};

bool RunJpegWrite(JpegWriteJob& job, uint32_t width, uint32_t height, const JpegOptions& o,
                  const Bytes& samples) {
    job.cinfo.err = jpeg_std_error(&job.error.pub);
    job.error.pub.error_exit = JpegWriteErrorExit;
    job.error.pub.output_message = JpegSilent;
    if (setjmp(job.error.jump) != 0) {
        return false;
    }
    jpeg_create_compress(&job.cinfo);
    job.created = true;
    jpeg_mem_dest(&job.cinfo, &job.buffer, &job.size);
    job.cinfo.image_width = width;
    job.cinfo.image_height = height;
    job.cinfo.input_components = o.grey ? 1 : 3;
    job.cinfo.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so the colour fields come first, and resets quality, progression and
    // restart settings, so those have to follow.
    jpeg_set_defaults(&job.cinfo);
    jpeg_set_quality(&job.cinfo, o.quality, TRUE);
    if (o.progressive) {
        jpeg_simple_progression(&job.cinfo);
    }
    job.cinfo.restart_in_rows = o.restartRows;
    jpeg_start_compress(&job.cinfo, TRUE);
    const size_t rowBytes = size_t{width} * (o.grey ? 1u : 3u);
    while (job.cinfo.next_scanline < job.cinfo.image_height) {
        // libjpeg only reads the row; its interface takes it non-const.
        auto* row = const_cast<JSAMPLE*>(samples.data() + rowBytes * job.cinfo.next_scanline);
        jpeg_write_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_compress(&job.cinfo);
    return true;
}

}  // namespace

Bytes WriteJpegRows(uint32_t width, uint32_t height, const JpegOptions& options,
                    const Bytes& samples) {
    Bytes out;
    if (samples.size() < size_t{width} * (options.grey ? 1u : 3u) * height) {
        return out;
    }
    // The parentheses zero the whole job. libjpeg allocates the output buffer itself because
    // pointer and size start at zero, and created must start as false.
    auto job = std::make_unique<JpegWriteJob>();
    if (RunJpegWrite(*job, width, height, options, samples) && job->buffer != nullptr) {
        out.assign(job->buffer, job->buffer + job->size);
    }
    if (job->created) {
        jpeg_destroy_compress(&job->cinfo);
    }
    // libjpeg's memory destination allocates with malloc and leaves the buffer to the caller;
    // jpeg_destroy_compress does not release it.
    std::free(job->buffer);
    return out;
}

Bytes MakeJpeg(const BlockPicture& picture, const JpegOptions& options) {
    const size_t channels = options.grey ? 1 : 3;
    Bytes samples(static_cast<size_t>(picture.width) * picture.height * channels);
    size_t at = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.ColorAt(x, y);
            if (options.grey) {
                samples[at++] = GreyOf(c);
            } else {
                samples[at++] = static_cast<uint8_t>(c >> 16);
                samples[at++] = static_cast<uint8_t>(c >> 8);
                samples[at++] = static_cast<uint8_t>(c);
            }
        }
    }
    return WriteJpegRows(static_cast<uint32_t>(picture.width),
                         static_cast<uint32_t>(picture.height), options, samples);
}

// ---- Damage and streams ----------------------------------------------------

Bytes Truncated(const Bytes& bytes, size_t length) {
    return Bytes(bytes.begin(),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size())));
}

void PutLe16(Bytes& bytes, size_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void PutLe32(Bytes& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutBe32(Bytes& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// Rewrites the size in the IHDR chunk of a finished PNG, which must be at least 33 bytes long.
// Signature, chunk length and type take 16 bytes, so width sits at 16 and height at 20. The CRC at
// 29 covers 4 bytes of type and 13 of data, hence 17 from 12, and has to be computed after both
// writes.
void SetPngSize(Bytes& png, uint32_t width, uint32_t height) {
    PutBe32(png, 16, width);
    PutBe32(png, 20, height);
    const uLong crc = crc32(0, png.data() + 12, 17);
    PutBe32(png, 29, static_cast<uint32_t>(crc));
}

void SetJpegSize(Bytes& jpeg, uint16_t width, uint16_t height) {
    // Looks byte by byte for the first baseline, extended or progressive frame marker, starting
    // after the 2-byte file marker. Two bytes of length and one of precision follow it, which puts
    // the height at i + 5 and the width at i + 7, both high byte first.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF &&
            (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return;
        }
    }
    throw std::runtime_error("no frame header");
}

std::unique_ptr<JnMemoryStream> StreamOf(const Bytes& bytes) {
    auto stream = std::make_unique<JnMemoryStream>();
    if (!bytes.empty()) {
        stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Writing leaves the position at the end; a reader needs it at the start.
        stream->Rewind();
    }
    return stream;
}

std::string AsString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The largest difference in a single channel, with alpha left out: 0xFF102030 and 0x0013203A
// differ by 3, 0 and 10, so the result is 10.
int ColorDistance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        d = std::max(d, ca > cb ? ca - cb : cb - ca);
    }
    return d;
}

}  // namespace tools
