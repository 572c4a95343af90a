#pragma once

// What the picture decoders (bmp_decode.h, jpeg_decode.h, png_decode.h) hand
// back: the size, the pixel block and, for PNG, the alpha plane.
//
// A block is width x height pixels of the requested pixel format (1..7),
// rows top to bottom, tightly packed (width x bytes per pixel a row); an
// alpha plane is width x height bytes. Every size comes from a file header,
// so it is checked against the image limits (image_size.h) before anything
// is allocated.

#include <cstdint>
#include <memory>
#include <string>

// How much a decoder is asked for.
enum class JnDecodeParts {
    kSize,            // width and height only; nothing is allocated
    kPixels,          // the pixel block
    kPixelsAndAlpha,  // the pixel block and the alpha plane (PNG)
};

// Storage the caller gives a decoder to write into instead of a block of
// its own: row 0 of the picture at `pixels`, `pitch` bytes from one row to
// the next (negative for bottom-up storage), and the same for the alpha
// plane (PNG; may be null). The picture must be exactly width x height, or
// the decode fails before writing anything. Rows are written top to bottom
// (BMP: bottom to top); a decode that fails part-way leaves the rows it wrote.
struct JnDecodeTarget {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;
    int64_t pitch = 0;
    uint8_t* alpha = nullptr;
    int64_t alphaPitch = 0;
};

struct JnDecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    // null unless pixels were asked for and decoded into a block of the
    // decoder's own (not into a JnDecodeTarget)
    std::unique_ptr<uint8_t[]> pixels;
    std::unique_ptr<uint8_t[]> alpha;  // null unless the alpha plane was asked for
    // Why the last decode failed: one of the system's error texts ("Read
    // Error", "LoadPng Error:GrayScale.Not Support", ...) or a message of the
    // codec library; empty after a success. For tests and diagnostics; the
    // loaders never show it.
    std::string failure;

    void Reset() {
        width = 0;
        height = 0;
        pixels.reset();
        alpha.reset();
        failure.clear();
    }
};
