#pragma once

// BMP decoding: uncompressed 8-bit palette and 24-bit bottom-up files, into
// a block of any pixel format or, for 8-bit files, into a grey mask plane.
//
// The headers are checked before use: the "BM" magic, an information header
// of at least 40 bytes (a longer one is skipped), the pixel-data offset of the
// file header (honoured, and not inside the headers), no compression, bit
// count 8 or 24, a positive width and height within the image limits (a
// top-down file, whose height is negative, is refused). At most 256 palette
// entries are read into a 256-entry palette that starts zero-filled, so an
// index past the entries read gives black.
//
// Rows are padded to a multiple of 4 bytes in the file and stored in the
// block bottom row first. Failures give false with the reason in
// `out.failure` ("Read Error" for a short read, "LoadBmp MemoryAllocError",
// "LoadAlpha MemoryAllocError", or a header fault) and leave no block.

#include <cstdint>

#include "graphics/decoded_image.h"

class JnStream;

// Decodes into `out.pixels` (or the target's pixels) in `format` (1..7);
// with JnDecodeParts::kSize only the header is read.
bool DecodeBmp(JnStream& stream, int32_t format, JnDecodedImage& out,
               JnDecodeParts parts = JnDecodeParts::kPixels,
               const JnDecodeTarget* target = nullptr);

// Decodes an 8-bit file into `out.alpha` (or the target's alpha plane): every palette entry becomes
// the grey level (blue + green + red) / 3 and every pixel its entry's level. Files of any other bit
// count are refused.
bool DecodeBmpAlpha(JnStream& stream, JnDecodedImage& out,
                    JnDecodeParts parts = JnDecodeParts::kPixels,
                    const JnDecodeTarget* target = nullptr);
