#pragma once

// Picture files made in code for the loader tests, fuzz targets and benches:
// BMP (8-bit with a chosen colour count, 24-bit), PNG through libpng (palette,
// RGB, RGBA, grey, 8 or 16 bits, interlaced) and JPEG through libjpeg's
// compressor, plus helpers that damage them. The raw writers (`WritePngRows`,
// `WriteJpegRows`) take rows as they are stored, for callers that choose
// every byte themselves (the fuzz targets).
//
// Pictures are made of flat-colour blocks (`BlockPicture`): every picture
// made from another seed has other colours, and every block of one picture
// its own, so one probed pixel tells which picture and which block is shown.
// Blocks are 16 pixels or more so JPEG keeps their centres flat.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JnMemoryStream;

namespace tools {

using Bytes = std::vector<uint8_t>;

struct BlockPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t columns = 1;
    int32_t rows = 1;
    std::vector<uint32_t> colors;  // 0xAARRGGBB per block, row by row

    int32_t BlockAt(int32_t x, int32_t y) const;
    uint32_t ColorAt(int32_t x, int32_t y) const { return colors[BlockAt(x, y)]; }
    // The centre pixel of block b.
    int32_t CenterX(int32_t block) const;
    int32_t CenterY(int32_t block) const;
};

// width x height in columns x rows blocks; the colours depend on `seed` and
// the block, with channels spread far apart (multiples of 0x33 offset by the
// seed) so lossy coding cannot turn one into another. Alpha is 255 unless
// `varyAlpha`, which gives every block its own alpha.
BlockPicture MakeBlockPicture(int32_t width, int32_t height, int32_t columns, int32_t rows,
                              uint32_t seed, bool varyAlpha = false);

// A picture whose every pixel differs (gradients and noise), for benches.
BlockPicture MakeNoisePicture(int32_t width, int32_t height, uint32_t seed);
// Colour of pixel (x, y) of a noise picture (its `colors` hold one entry a
// pixel, so BlockAt is the pixel index).

// ---- BMP -----------------------------------------------------------------

struct BmpOptions {
    int32_t colorsUsedField = -1;  // 8-bit: the header's colours-used field; -1 = entries written
    int32_t paletteEntries = -1;   // 8-bit: entries written; -1 = the picture's colour count
    bool topDown = false;          // negative height, rows top first
    uint32_t infoSize = 40;        // a larger header is padded with zeros
    int32_t gapBeforePixels = 0;   // bytes between palette and pixels (the offset says so)
    uint32_t compression = 0;
    char magic[2] = {'B', 'M'};
    int32_t bitCountField = -1;  // -1 = the real bit count
    int32_t widthField = 0;      // 0 = the picture's
    int32_t heightField = 0;     // 0 = the picture's (negated for topDown)
};

// The 14-byte file header and the information header as stored: 40 bytes
// of fields, cut short or padded with zeros to `infoSize`.
struct BmpHeaders {
    char magic[2] = {'B', 'M'};
    uint32_t fileSize = 0;
    uint32_t pixelOffset = 0;
    uint32_t infoSize = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPixelsPerMeter = 0;
    int32_t yPixelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
};
Bytes WriteBmpHeaders(const BmpHeaders& headers);

// An 8-bit file: the palette is the picture's distinct colours in block
// order (blue, green, red, 0), every pixel its block's index.
Bytes MakeBmp8(const BlockPicture& picture, const BmpOptions& options = {});
// An 8-bit file from raw indexes (width x height, top row first) and palette.
Bytes MakeBmp8Raw(int32_t width, int32_t height, const std::vector<uint8_t>& indexes,
                  const std::vector<uint32_t>& palette, const BmpOptions& options = {});
// A 24-bit file (rows of width x 3 bytes padded to 4).
Bytes MakeBmp24(const BlockPicture& picture, const BmpOptions& options = {});

// ---- PNG -----------------------------------------------------------------

enum class PngKind { kPalette, kRgb, kRgba, kGrey, kGreyAlpha };

struct PngOptions {
    int bitDepth = 8;  // 8 or 16 (RGB, RGBA, grey); 1, 2, 4 or 8 (palette)
    bool interlaced = false;
    // Palette: PLTE entries written (-1 = every colour); indexes past them
    // are kept as they are.
    int32_t paletteEntries = -1;
    bool withTransparency = false;  // palette: a tRNS chunk
};

Bytes MakePng(const BlockPicture& picture, PngKind kind, const PngOptions& options = {});

// A PNG of stored rows: `rows` holds height rows of PngRowBytes bytes each
// (samples packed as PNG stores them, big-endian at 16 bits), top row first.
struct PngRows {
    uint32_t width = 0;
    uint32_t height = 0;
    PngKind kind = PngKind::kRgb;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint32_t> palette;  // 0xRRGGBB per PLTE entry (palette kind)
    std::vector<uint8_t> alphas;    // a tRNS chunk of these entries when not empty
    Bytes rows;
};
size_t PngRowBytes(uint32_t width, PngKind kind, int bitDepth);
// Empty when libpng refuses the shape or `rows` is too short.
Bytes WritePngRows(const PngRows& image);
// A grey level of a colour (the one a grey PNG stores).
uint8_t GreyOf(uint32_t argb);

// ---- JPEG ----------------------------------------------------------------

struct JpegOptions {
    int quality = 95;
    bool progressive = false;
    bool grey = false;
    int restartRows = 0;  // restart interval in MCU rows (0 = none)
};

Bytes MakeJpeg(const BlockPicture& picture, const JpegOptions& options = {});
// A JPEG of `samples`: height rows of width x 1 (grey) or width x 3 (RGB)
// bytes, top row first. Empty when libjpeg refuses or `samples` is short.
Bytes WriteJpegRows(uint32_t width, uint32_t height, const JpegOptions& options,
                    const Bytes& samples);

// ---- Damage and streams --------------------------------------------------

Bytes Truncated(const Bytes& bytes, size_t length);
void PutLe16(Bytes& bytes, size_t offset, uint16_t value);
void PutLe32(Bytes& bytes, size_t offset, uint32_t value);
void PutBe32(Bytes& bytes, size_t offset, uint32_t value);
// Rewrites the IHDR width and height of a PNG (and its CRC).
void SetPngSize(Bytes& png, uint32_t width, uint32_t height);
// Sets the JPEG frame header's (SOF) height and width.
void SetJpegSize(Bytes& jpeg, uint16_t width, uint16_t height);

// A memory stream at position 0 holding the bytes.
std::unique_ptr<JnMemoryStream> StreamOf(const Bytes& bytes);
std::string AsString(const Bytes& bytes);

// Channel distance: the largest difference of red, green or blue.
int ColorDistance(uint32_t a, uint32_t b);

}  // namespace tools
