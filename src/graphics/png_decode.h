#pragma once

// PNG decoding through libpng, reading from an engine stream (normally a
// memory stream holding the whole file).
//
// Accepted: 8-bit palette images (indexes looked up in a 256-entry palette
// that starts zero-filled, so an index past the file's palette gives black;
// transparency entries are ignored), RGB and RGBA with 8 or 16 bits a
// channel (16 bits reduced to 8), interlaced or not. Grey images fail with
// "LoadPng Error:GrayScale.Not Support", palette images of other depths with
// "LoadPng Error:Bit Depth.Not Support"; sizes outside the image limits are
// refused before anything is allocated.
//
// Every pixel becomes blue, green, red and a fourth byte (the alpha of RGBA
// pixels, 255 for the others, but only for the targets with alpha,
// A8R8G8B8 and A4R4G4B4; 0 otherwise), converted into the target format.
// The alpha plane is the RGBA alpha, or 255 everywhere.
//
// Library errors (corrupt data, a short read: "Png Error. Read Error.")
// leave libpng by its long jump back into the decoder, which frees what it
// made and fails with the library's message. No C++ exception ever passes
// through libpng.

#include <cstdint>

#include "graphics/decoded_image.h"

class JnStream;

// Decodes into `out.pixels` (and `out.alpha` for kPixelsAndAlpha) in
// `format` (1..7); with JnDecodeParts::kSize only the header is read.
bool DecodePng(JnStream& stream, int32_t format, JnDecodedImage& out,
               JnDecodeParts parts = JnDecodeParts::kPixels,
               const JnDecodeTarget* target = nullptr);

// The pixel size of a PNG by its colour type: palette 1, RGB 3, RGBA 4,
// any other type 0; 0 too when the stream holds no PNG signature or the
// header cannot be read. Reads the signature and the header; the stream is
// not rewound.
int ProbePng(JnStream& stream);
