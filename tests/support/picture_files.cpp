/*
 * Builds test pictures in memory and encodes them as BMP, PNG or JPEG bytes, so that a decoder's
 * result can be held against known colours. A picture is a grid of ARGB blocks, and the encoders
 * ask it for the colour at a pixel, so one picture can go through several formats. BMP files are
 * put together by hand, which lets the options write header fields that disagree with the pixels,
 * while PNG and JPEG go through libpng and libjpeg. The finished bytes can then be cut or patched
 * in place and wrapped in a stream, and a colour distance serves lossy results.
 */
#include "support/picture_files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "engine/stream.h"

namespace testsupport {

// Scales the pixel to a column and a row with floor division, then numbers the blocks row by row.
// With width 10 and 3 columns, x = 3 gives 9 / 10 = 0 and x = 4 gives 12 / 10 = 1, so the first
// block is 4 pixels wide. The clamp keeps an x or y past the far edge in the last block.
int32_t BlockPicture::BlockAt(int32_t x, int32_t y) const {
    const int32_t c = std::min<int32_t>(x * columns / width, columns - 1);
    const int32_t r = std::min<int32_t>(y * rows / height, rows - 1);
    return r * columns + c;
}

int32_t BlockPicture::CenterX(int32_t block) const {
    const int32_t c = block % columns;
    // The middle of block c is (c + 1/2) * width / columns, doubled above and below to stay in
    // integers. With width 100, 4 columns and c = 1 this is 300 / 8 = 37, inside that block's
    // pixels 25 to 49.
    return static_cast<int32_t>((int64_t{2 * c + 1} * width) / (2 * columns));
}

int32_t BlockPicture::CenterY(int32_t block) const {
    const int32_t r = block / columns;
    return static_cast<int32_t>((int64_t{2 * r + 1} * height) / (2 * rows));
}

BlockPicture MakeBlockPicture(int32_t width, int32_t height, int32_t columns, int32_t rows,
                              uint32_t seed, bool varyAlpha) {
    BlockPicture p;
    p.width = width;
    p.height = height;
    p.columns = columns;
    p.rows = rows;
    const int32_t count = columns * rows;
    for (int32_t b = 0; b < count; ++b) {
        // Picks one of 216 colours, six levels for each of red, green and blue. The step 7 shares
        // no factor with 216, so up to 216 neighbouring blocks get different colours. Seed 1,
        // block 0 gives index 64, which splits into levels 1, 4 and 4, that is 0x33CCCC.
        const uint32_t index = (seed * 53u + static_cast<uint32_t>(b) * 7u + 11u) % 216u;
        const uint32_t r = (index / 36) * 0x33;
        const uint32_t g = ((index / 6) % 6) * 0x33;
        const uint32_t bl = (index % 6) * 0x33;
        // The step 37 is odd, so the alpha repeats only after 256 blocks, later than the colours
        // do. Seed 1, block 0 gives 51.
        const uint32_t a =
            varyAlpha ? (static_cast<uint32_t>(b) * 37u + seed * 11u + 40u) % 256u : 255u;
        p.colors.push_back((a << 24) | (r << 16) | (g << 8) | bl);
    }
    return p;
}

// Makes one block per pixel, so BlockAt and the encoders work on it unchanged. The colours are
// gradients with noise from a generator that depends only on the seed, so the same arguments give
// the same picture.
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
            const uint32_t noise = (state >> 24) & 0x1F;
            // The gradient reaches at most 254 and the noise 31, so the sum can pass 255. The mask
            // lets it wrap, for example 254 + 31 = 285 becomes 29, and keeps it out of the
            // neighbouring channel.
            const uint32_t r = (static_cast<uint32_t>(x) * 255 / width + noise) & 0xFF;
            const uint32_t g = (static_cast<uint32_t>(y) * 255 / height + noise) & 0xFF;
            const uint32_t b = ((static_cast<uint32_t>(x + y) / 4) + noise * 2) & 0xFF;
            // Alpha stays between 0x80 and 0xFF, so no pixel is fully transparent.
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

// Writes the 14-byte file header, the info header, the palette, an optional gap and the rows. An
// override in the options changes only the header field it names: the rows written still follow
// the real height and rowBytes, so header and data can be made to disagree.
Bytes BmpFile(int32_t width, int32_t height, int bitCount, const std::vector<uint32_t>& palette,
              const Bytes& rowsTopFirst, int64_t rowBytes, const BmpOptions& o) {
    const uint32_t paletteBytes = static_cast<uint32_t>(palette.size() * 4);
    // Where the pixels start: with a 40-byte info header and no palette or gap this is 54, and
    // with 256 palette entries 14 + 40 + 1024 = 1078.
    const uint32_t offset =
        14 + o.infoSize + paletteBytes + static_cast<uint32_t>(o.gapBeforePixels);
    Bytes out;
    out.push_back(static_cast<uint8_t>(o.magic[0]));
    out.push_back(static_cast<uint8_t>(o.magic[1]));
    Append32(out, offset + static_cast<uint32_t>(rowBytes * height));
    Append32(out, 0);
    Append32(out, offset);
    Append32(out, o.infoSize);
    Append32(out, static_cast<uint32_t>(o.widthField != 0 ? o.widthField : width));
    // A negative height marks rows stored from the top down. An override of 0 means none, so a
    // height of zero can't be asked for this way.
    const int32_t h = o.heightField != 0 ? o.heightField : (o.topDown ? -height : height);
    Append32(out, static_cast<uint32_t>(h));
    Append16(out, 1);
    Append16(out, static_cast<uint16_t>(o.bitCountField >= 0 ? o.bitCountField : bitCount));
    Append32(out, o.compression);
    Append32(out, static_cast<uint32_t>(rowBytes * height));
    Append32(out, 2835);
    Append32(out, 2835);
    const int32_t used =
        o.colorsUsedField >= 0 ? o.colorsUsedField : static_cast<int32_t>(palette.size());
    Append32(out, bitCount == 8 ? static_cast<uint32_t>(used) : 0);
    Append32(out, 0);
    // The fields above come to 14 + 40 bytes. A larger infoSize is filled up with zeros here and a
    // smaller one cuts the last fields off, so the palette starts where the header says.
    out.resize(14 + o.infoSize, 0);
    for (uint32_t c : palette) {
        Append32(out, c & 0xFFFFFF);
    }
    // A reader that ignored the pixel offset and went on right after the palette would take these
    // 0xEE bytes for pixels.
    out.resize(out.size() + static_cast<size_t>(o.gapBeforePixels), 0xEE);
    for (int32_t i = 0; i < height; ++i) {
        // BMP rows normally run from the bottom up: with height 3 the rows are stored as 2, 1, 0.
        const int32_t row = o.topDown ? i : height - 1 - i;
        out.insert(out.end(), rowsTopFirst.begin() + row * rowBytes,
                   rowsTopFirst.begin() + (row + 1) * rowBytes);
    }
    return out;
}

}  // namespace

Bytes MakeBmp8Raw(int32_t width, int32_t height, const std::vector<uint8_t>& indexes,
                  const std::vector<uint32_t>& palette, const BmpOptions& options) {
    // Rows are padded to a multiple of 4 bytes, so width 5 takes 8. The padding stays zero.
    const int64_t rowBytes = (width + 3) / 4 * 4;
    Bytes rows(static_cast<size_t>(rowBytes * height), 0);
    for (int32_t y = 0; y < height; ++y) {
        std::copy(indexes.begin() + y * width, indexes.begin() + (y + 1) * width,
                  rows.begin() + y * rowBytes);
    }
    std::vector<uint32_t> pal = palette;
    // Cuts the palette or fills it up with black without touching the indexes, so pixels may name
    // entries that the file doesn't hold.
    if (options.paletteEntries >= 0) {
        pal.resize(static_cast<size_t>(options.paletteEntries), 0);
    }
    return BmpFile(width, height, 8, pal, rows, rowBytes, options);
}

Bytes MakeBmp8(const BlockPicture& picture, const BmpOptions& options) {
    std::vector<uint32_t> palette;
    std::map<uint32_t, uint8_t> index;
    for (uint32_t c : picture.colors) {
        // The size is read before the push, so a new colour gets the number of the entry about to
        // be added, and a repeated one keeps its first number. Indexes are one byte, so the
        // picture may have at most 256 different colours; MakeBlockPicture stays within 216.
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
            // BMP stores blue, green, red; the alpha is dropped.
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
    }
    return BmpFile(picture.width, picture.height, 24, {}, rows, rowBytes, options);
}

// ---- PNG -------------------------------------------------------------------

uint8_t GreyOf(uint32_t argb) {
    // The plain mean without weights: 0x33CCCC gives (51 + 204 + 204) / 3 = 153. The PNG and JPEG
    // writers share it, so their grey pictures start from the same values.
    return static_cast<uint8_t>((((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF)) / 3);
}

namespace {

void PngWriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Must be given although it does nothing: with a null flush function libpng falls back to its own,
// which takes the io pointer for a FILE.
void PngFlushNothing(png_structp) {}

// libpng's messages are not shown; an error jumps back into WritePng.
void PngWriteError(png_structp png, png_const_charp) {
    // libpng requires its error handler not to return.
    png_longjmp(png, 1);
}

void PngWriteWarning(png_structp, png_const_charp) {}

// The libpng structures and every object with a destructor that lives while
// libpng runs: libpng's errors long-jump back into WritePng, so none of them
// may be a local of its frame.
struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<Bytes> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> trans;
    std::map<uint32_t, int> index;
    std::vector<png_bytep> pointers;
};

void WritePng(PngWriteState& s, Bytes& out, const BlockPicture& picture, PngKind kind,
              const PngOptions& o) {
    std::vector<Bytes>& rows = s.rows;
    std::vector<png_color>& palette = s.palette;
    std::vector<png_byte>& trans = s.trans;
    std::map<uint32_t, int>& index = s.index;
    std::vector<png_bytep>& pointers = s.pointers;
    // The first pass gives 0 and goes on; a libpng error comes back here with 1. The partial file
    // is then dropped, so a failure reaches the caller of MakePng as empty bytes.
    if (setjmp(png_jmpbuf(s.png)) != 0) {
        out.clear();
        return;
    }
    png_set_write_fn(s.png, &out, PngWriteBytes, PngFlushNothing);
#ifdef PNG_CHECK_FOR_INVALID_INDEX_SUPPORTED
    // With a small paletteEntries the pixels keep indexes past the end of the palette. Turning off
    // libpng's own check lets such a file be written.
    png_set_check_for_invalid_index(s.png, 0);
#endif
    int colorType = PNG_COLOR_TYPE_RGB;
    switch (kind) {
        case PngKind::kPalette:
            colorType = PNG_COLOR_TYPE_PALETTE;
            break;
        case PngKind::kRgb:
            colorType = PNG_COLOR_TYPE_RGB;
            break;
        case PngKind::kRgba:
            colorType = PNG_COLOR_TYPE_RGBA;
            break;
        case PngKind::kGrey:
            colorType = PNG_COLOR_TYPE_GRAY;
            break;
        case PngKind::kGreyAlpha:
            colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
            break;
    }
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), o.bitDepth, colorType,
                 o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (kind == PngKind::kPalette) {
        for (uint32_t c : picture.colors) {
            // Entries are keyed by RGB alone, so when a colour occurs with several alphas, the
            // first one goes into the transparency table.
            if (index.emplace(c & 0xFFFFFF, static_cast<int>(index.size())).second) {
                palette.push_back(png_color{static_cast<png_byte>(c >> 16),
                                            static_cast<png_byte>(c >> 8),
                                            static_cast<png_byte>(c)});
                trans.push_back(static_cast<png_byte>(c >> 24));
            }
        }
        if (o.paletteEntries >= 0) {
            // Added entries are black and, in the transparency table, fully transparent.
            palette.resize(static_cast<size_t>(o.paletteEntries));
            trans.resize(palette.size());
        }
        png_set_PLTE(s.png, s.info, palette.data(), static_cast<int>(palette.size()));
        if (o.withTransparency && !trans.empty()) {
            png_set_tRNS(s.png, s.info, trans.data(), static_cast<int>(trans.size()), nullptr);
        }
    }
    png_write_info(s.png, s.info);
    const int channels = kind == PngKind::kRgb         ? 3
                         : kind == PngKind::kRgba      ? 4
                         : kind == PngKind::kGreyAlpha ? 2
                                                       : 1;
    const int sampleBytes = o.bitDepth == 16 ? 2 : 1;
    for (int32_t y = 0; y < picture.height; ++y) {
        // This local has a destructor, but no libpng call runs before it is moved into the state,
        // so a long jump can't skip it.
        Bytes row(static_cast<size_t>(picture.width) * channels * sampleBytes + 1, 0);
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.ColorAt(x, y);
            if (kind == PngKind::kPalette) {
                const int i = index[c & 0xFFFFFF];
                if (o.bitDepth == 8) {
                    row[static_cast<size_t>(x)] = static_cast<uint8_t>(i);
                } else {
                    const int perByte = 8 / o.bitDepth;
                    // Packs the leftmost pixel into the highest bits. At depth 2, x = 5 goes to
                    // byte 1 with shift 8 - 2 * 2 = 4. The index has to fit in bitDepth bits, or
                    // it would spill into its neighbour.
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
                // PNG stores 16-bit samples high byte first. A sample of 0x00 becomes 00 A5:
                // dropping the low byte gives 0, rounding gives 1.
                const size_t at = (static_cast<size_t>(x) * channels + k) * sampleBytes;
                row[at] = samples[k];
                if (sampleBytes == 2) {
                    // The low byte differs from the high one, so a reduction
                    // that rounds instead of dropping it would show.
                    row[at + 1] = static_cast<uint8_t>(samples[k] ^ 0xA5);
                }
            }
        }
        rows.push_back(std::move(row));
    }
    for (Bytes& row : rows) {
        pointers.push_back(row.data());
    }
    // Goes through the Adam7 passes by itself when interlacing is on, which is why the full set of
    // rows is gathered first.
    png_write_image(s.png, pointers.data());
    png_write_end(s.png, nullptr);
}

}  // namespace

Bytes MakePng(const BlockPicture& picture, PngKind kind, const PngOptions& options) {
    Bytes out;
    PngWriteState s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
    if (s.png == nullptr) {
        return out;
    }
    s.info = png_create_info_struct(s.png);
    WritePng(s, out, picture, kind, options);
    // Reached after success and failure alike, since WritePng catches the jump in its own frame
    // and returns normally.
    png_destroy_write_struct(&s.png, &s.info);
    return out;
}

// ---- JPEG ------------------------------------------------------------------

Bytes MakeJpeg(const BlockPicture& picture, const JpegOptions& options) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard handler ends the process on a libjpeg error, so unlike MakePng there is no
    // empty result to check for.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes libjpeg allocate the memory itself and leave it to the
    // caller to free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = options.grey ? 1 : 3;
    cinfo.in_color_space = options.grey ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space set above, and would overwrite the quality and progression
    // settings if it came after them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    cinfo.restart_in_rows = options.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(picture.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int32_t y = static_cast<int32_t>(cinfo.next_scanline);
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.ColorAt(x, y);
            if (options.grey) {
                row[static_cast<size_t>(x)] = GreyOf(c);
            } else {
                row[static_cast<size_t>(x) * 3] = static_cast<JSAMPLE>(c >> 16);
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<JSAMPLE>(c >> 8);
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<JSAMPLE>(c);
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer and size are final only after jpeg_finish_compress, because the destination may
    // move to a larger block while it grows.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// ---- Damage and streams ----------------------------------------------------

Bytes Truncated(const Bytes& bytes, size_t length) {
    return Bytes(bytes.begin(),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size())));
}

void PutLe16(Bytes& bytes, size_t offset, uint16_t value) {
    // The checked access throws std::out_of_range for an offset past the end, so a patch can't
    // lengthen the data. The other Put functions do the same.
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

// Changes the size in the header and leaves the compressed pixels as they were. The IHDR type
// starts at byte 12, width and height at 16 and 20, and the checksum at 29. It covers the 4 type
// bytes and 13 data bytes, so it is computed after both writes; with a stale one a reader could
// reject the file before looking at the size.
void SetPngSize(Bytes& png, uint32_t width, uint32_t height) {
    PutBe32(png, 16, width);
    PutBe32(png, 20, height);
    const uLong crc = crc32(0, png.data() + 12, 17);
    PutBe32(png, 29, static_cast<uint32_t>(crc));
}

void SetJpegSize(Bytes& jpeg, uint16_t width, uint16_t height) {
    // Starts after the two-byte start marker and takes the first baseline, extended or progressive
    // frame header. After the marker come 2 length bytes and 1 precision byte, so height is at i +
    // 5 and width at i + 7. The bound keeps i + 8 inside the data.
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
        // Writing leaves the position at the end, so without this a reader would start after the
        // data.
        stream->Rewind();
    }
    return stream;
}

std::string AsString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

int ColorDistance(uint32_t a, uint32_t b) {
    int d = 0;
    // Takes the largest difference of the three colour channels and ignores alpha: 0x102030
    // against 0x122A30 differs by 2, 10 and 0, so the result is 10.
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        d = std::max(d, ca > cb ? ca - cb : cb - ca);
    }
    return d;
}

}  // namespace testsupport
