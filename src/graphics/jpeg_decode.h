#pragma once

// JPEG decoding through libjpeg: the stream is read through a source manager
// in 4096-byte steps; the picture is decompressed to RGB one scanline at a
// time and converted into a block of the requested pixel format.
//
// A stream that ends early gets a synthetic end-of-image marker, so a
// truncated file loads what was decoded (the rest is what libjpeg fills in);
// an empty stream fails ("Jpeg Error. Imput empty."). Library errors leave
// libjpeg by its error exit, which sends the library's message to the debug
// output and jumps back into the decoder; the decoder then destroys the
// decompressor, frees what it allocated and fails with "LoadJpeg Error". No
// C++ exception ever passes through libjpeg. Sizes outside the image limits
// are refused before the decompression starts.

#include <cstdint>

#include "graphics/decoded_image.h"

class JnStream;

// Decodes into `out.pixels` in `format` (1..7); with JnDecodeParts::kSize
// only the header is read.
bool DecodeJpeg(JnStream& stream, int32_t format, JnDecodedImage& out,
                JnDecodeParts parts = JnDecodeParts::kPixels,
                const JnDecodeTarget* target = nullptr);
