/*
 * Turns a BMP on a stream into rows of a chosen pixel format, or into a one-byte-per-pixel mask.
 * Both entry points run their decoder inside Guarded, so helpers report trouble by throwing and
 * the caller sees false plus a text. A decoder checks the headers, publishes the size, may stop
 * there, then reads the palette, seeks to the pixel data and converts one file row at a time
 * through a scratch buffer. That order matters because each read moves the stream. New memory
 * stays in a unique_ptr until the last row is done, so a failure frees it.
 */
#include "graphics/bmp_decode.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/stream.h"
#include "graphics/image_size.h"
#include "graphics/pixel_format.h"
#include "graphics/pixel_kernels.h"

namespace {

constexpr int64_t kFileHeaderBytes = 14;
constexpr int64_t kInfoHeaderBytes = 40;
constexpr int kPaletteEntries = 256;

// Builds the value byte by byte, so neither host byte order nor alignment matters: bytes 0x18,
// 0x00 give 24.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; a promoted int shifted by 24 could run
    // into the sign bit.
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

[[noreturn]] void Fail(const char* text) {
    throw std::runtime_error(text);
}

// A zero count touches nothing; a read that returns fewer bytes than asked throws, so callers may
// use the whole buffer afterwards.
void ReadExact(JnStream& stream, void* buffer, int64_t count) {
    if (count > 0 && stream.Read(buffer, static_cast<int32_t>(count)) != count) {
        ThrowReadError();
    }
}

// The checked headers of a file, with the stream placed at the first pixel
// row once the palette has been read.
struct BmpHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;
    int64_t rowBytes = 0;     // one file row, padded to 4 bytes
    int64_t paletteUsed = 0;  // entries to read (8-bit files)
    int64_t start = 0;        // stream position of the file header
    int64_t infoBytes = 0;    // size of the information header
    int64_t pixelOffset = 0;  // from the file header, relative to `start`
};

// Consumes exactly 54 bytes and returns only values that passed the checks. Later positions are
// computed from `start`, so the bitmap need not begin at position zero of the stream.
BmpHeader ReadHeader(JnStream& stream) {
    BmpHeader h;
    h.start = stream.GetPosition();
    uint8_t file[kFileHeaderBytes];
    uint8_t info[kInfoHeaderBytes];
    ReadExact(stream, file, kFileHeaderBytes);
    ReadExact(stream, info, kInfoHeaderBytes);
    if (file[0] != 'B' || file[1] != 'M') {
        Fail("Bmp Error. Not a bitmap.");
    }
    // Both values go into 64-bit fields, so adding header sizes or the start position to a large
    // 32-bit value does not wrap.
    h.infoBytes = Le32(info);
    h.pixelOffset = Le32(file + 10);
    if (h.infoBytes < kInfoHeaderBytes) {
        Fail("Bmp Error. Header too short.");
    }
    if (h.pixelOffset < kFileHeaderBytes + h.infoBytes) {
        Fail("Bmp Error. Pixel offset inside the headers.");
    }
    // The cast to int32_t comes before the widening so that the sign survives: 0xFFFFFFFF becomes
    // -1, not 4294967295, and the side check below sees a negative size.
    const int64_t width = static_cast<int32_t>(Le32(info + 4));
    const int64_t height = static_cast<int32_t>(Le32(info + 8));
    h.bitCount = Le16(info + 14);
    const uint32_t compression = Le32(info + 16);
    const uint32_t colorsUsed = Le32(info + 32);
    if (compression != 0) {
        Fail("Bmp Error. Compressed.");
    }
    if (h.bitCount != 8 && h.bitCount != 24) {
        Fail("Bmp Error. Bit count not supported.");
    }
    if (!IsImageSideAccepted(width) || !IsImageSideAccepted(height)) {
        Fail("Bmp Error. Size out of range.");
    }
    h.width = static_cast<int32_t>(width);
    h.height = static_cast<int32_t>(height);
    // A 24-bit row 5 pixels wide holds 15 bytes and takes 16 in the file.
    h.rowBytes = ImageRowBytes(width, h.bitCount / 8, 4);
    // A stored count of 0 means a full palette, and larger counts are cut to the array size: 0 and
    // 300 both give 256, while 16 stays 16. 24-bit files keep 0.
    if (h.bitCount == 8) {
        h.paletteUsed =
            colorsUsed == 0 || colorsUsed > kPaletteEntries ? kPaletteEntries : int64_t{colorsUsed};
    }
    return h;
}

// Moves from the end of the 40-byte information header to the palette.
void SeekTo(JnStream& stream, int64_t position) {
    // After a 40-byte information header the stream already stands at the palette, so no seek is
    // made. A seek that lands elsewhere counts as a read error.
    if (stream.GetPosition() != position && stream.Seek(position, 0) != position) {
        ThrowReadError();
    }
}

// The 256 palette entries as blue, green, red, reserved; entries past the
// ones the file holds stay zero.
void ReadPalette(JnStream& stream, const BmpHeader& h, uint8_t (&palette)[kPaletteEntries * 4]) {
    // Callers convert all 256 entries, not just those read, so the rest must hold defined values.
    std::memset(palette, 0, sizeof palette);
    SeekTo(stream, h.start + kFileHeaderBytes + h.infoBytes);
    ReadExact(stream, palette, h.paletteUsed * 4);
}

uint8_t* NewBlock(int64_t bytes, const char* allocText) {
    // The non-throwing form lets the failure carry the caller's own text instead of that of
    // std::bad_alloc. The bytes are not initialised, and the caller takes ownership.
    uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (block == nullptr) {
        Fail(allocText);
    }
    return block;
}

// The palette must be packed at the same entry size as the output: with Bytes 2, index 7 copies
// palette bytes 14 and 15.
template <int Bytes>
void ExpandIndexes(uint8_t* dst, const uint8_t* indexes, int32_t count, const uint8_t* palette) {
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(dst + Bytes * i, palette + Bytes * indexes[i], Bytes);
    }
}

void ExpandRow(uint8_t* dst, const uint8_t* indexes, int32_t count, const uint8_t* palette,
               int bytes) {
    // The size is chosen once per row, which keeps the pixel loop free of branches. Sizes other
    // than 2 and 3 are handled as 4.
    switch (bytes) {
        case 2:
            ExpandIndexes<2>(dst, indexes, count, palette);
            break;
        case 3:
            ExpandIndexes<3>(dst, indexes, count, palette);
            break;
        default:
            ExpandIndexes<4>(dst, indexes, count, palette);
            break;
    }
}

// Where the rows go: the caller's target or a new block.
struct RowStore {
    // Stays empty when the rows go to a caller's target; `base` then points to memory that is not
    // owned here.
    std::unique_ptr<uint8_t[]> block;
    uint8_t* base = nullptr;
    int64_t pitch = 0;

    uint8_t* Row(int32_t y) const { return base + y * pitch; }
};

RowStore MakeStore(int64_t total, int64_t rowBytes, uint8_t* target, int64_t targetPitch,
                   bool useTarget, const char* allocText) {
    RowStore store;
    if (useTarget) {
        store.base = target;
        store.pitch = targetPitch;
    } else {
        store.block.reset(NewBlock(total, allocText));
        store.base = store.block.get();
        store.pitch = rowBytes;
    }
    return store;
}

// A null target passes, since a new block will be used. Only the plane about to be written has to
// be present.
void CheckTarget(const BmpHeader& h, const JnDecodeTarget* target, bool alpha) {
    if (target != nullptr && (target->width != h.width || target->height != h.height ||
                              (alpha ? target->alpha : target->pixels) == nullptr)) {
        Fail("Bmp Error. Target size differs.");
    }
}

void DecodePixels(JnStream& stream, int32_t format, JnDecodedImage& out, JnDecodeParts parts,
                  const JnDecodeTarget* target) {
    const pixel_kernels::RowKernels& rows = pixel_kernels::Rows();
    const int bytes = GetFormatBytes(format);
    // The range test comes first because it guards the table lookup after it. All this happens
    // before the stream is touched, so a refused format consumes no input.
    if (format < 1 || format > 7 || rows.fromX8R8G8B8[format] == nullptr) {
        Fail("Bmp Error. Pixel format not supported.");
    }
    const BmpHeader h = ReadHeader(stream);
    const int64_t total = ImageStorageBytes(h.width, h.height, bytes);
    if (total < 0) {
        Fail("Bmp Error. Size out of range.");
    }
    // Set before the early return so that a size query gets its answer without any palette or
    // pixel read.
    out.width = h.width;
    out.height = h.height;
    if (parts == JnDecodeParts::kSize) {
        return;
    }
    CheckTarget(h, target, false);
    uint8_t palette[kPaletteEntries * 4];
    uint8_t converted[kPaletteEntries * 4];
    if (h.bitCount == 8) {
        ReadPalette(stream, h, palette);
        // The palette is converted once, 256 entries, so each 8-bit pixel afterwards costs only a
        // copy in the final format.
        rows.fromX8R8G8B8[format](converted, palette, kPaletteEntries);
    }
    // The palette end and the pixel data need not meet, so the header's offset decides where rows
    // begin.
    SeekTo(stream, h.start + h.pixelOffset);
    RowStore store =
        MakeStore(total, int64_t{h.width} * bytes, target ? target->pixels : nullptr,
                  target ? target->pitch : 0, target != nullptr, "LoadBmp MemoryAllocError");
    // Holds a row with its padding; the conversions take only `width` pixels from it, so padding
    // never reaches the output.
    std::unique_ptr<uint8_t[]> fileRow(NewBlock(h.rowBytes, "LoadBmp MemoryAllocError"));
    for (int32_t i = 0; i < h.height; ++i) {
        ReadExact(stream, fileRow.get(), h.rowBytes);
        // The file's first row is the bottom of the picture: with height 3, file rows 0, 1, 2 land
        // in rows 2, 1, 0.
        uint8_t* dst = store.Row(h.height - 1 - i);
        if (h.bitCount == 8) {
            ExpandRow(dst, fileRow.get(), h.width, converted, bytes);
        } else {
            rows.fromR8G8B8[format](dst, fileRow.get(), h.width);
        }
    }
    // With a caller's target this moves a null pointer, and the pixels are found only in the
    // target.
    out.pixels = std::move(store.block);
}

void DecodeMask(JnStream& stream, JnDecodedImage& out, JnDecodeParts parts,
                const JnDecodeTarget* target) {
    const BmpHeader h = ReadHeader(stream);
    if (h.bitCount != 8) {
        Fail("Bmp Error. Mask is not 8-bit.");
    }
    const int64_t total = ImageStorageBytes(h.width, h.height, 1);
    if (total < 0) {
        Fail("Bmp Error. Size out of range.");
    }
    out.width = h.width;
    out.height = h.height;
    if (parts == JnDecodeParts::kSize) {
        return;
    }
    CheckTarget(h, target, true);
    uint8_t palette[kPaletteEntries * 4];
    ReadPalette(stream, h, palette);
    uint8_t grey[kPaletteEntries];
    for (int i = 0; i < kPaletteEntries; ++i) {
        const uint8_t* e = palette + 4 * i;
        // The sum is done in int and reaches at most 765, which gives 255. Entry (10, 20, 31)
        // gives 61 / 3 = 20; the reserved byte is ignored.
        grey[i] = static_cast<uint8_t>((e[0] + e[1] + e[2]) / 3);
    }
    SeekTo(stream, h.start + h.pixelOffset);
    RowStore store =
        MakeStore(total, h.width, target ? target->alpha : nullptr, target ? target->alphaPitch : 0,
                  target != nullptr, "LoadAlpha MemoryAllocError");
    std::unique_ptr<uint8_t[]> fileRow(NewBlock(h.rowBytes, "LoadAlpha MemoryAllocError"));
    for (int32_t i = 0; i < h.height; ++i) {
        ReadExact(stream, fileRow.get(), h.rowBytes);
        uint8_t* dst = store.Row(h.height - 1 - i);
        for (int32_t x = 0; x < h.width; ++x) {
            // An index is one byte, so it cannot pass the end of the 256-entry table.
            dst[x] = grey[fileRow[x]];
        }
    }
    out.alpha = std::move(store.block);
}

// Resets the result first, so nothing from an earlier decode remains, and again on failure, to
// drop a size published before the error. The text is stored after that second reset. Only
// exceptions derived from std::exception are turned into false.
template <class Body>
bool Guarded(JnDecodedImage& out, Body body) {
    out.Reset();
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        out.Reset();
        out.failure = e.what();
    }
    return false;
}

}  // namespace

bool DecodeBmp(JnStream& stream, int32_t format, JnDecodedImage& out, JnDecodeParts parts,
               const JnDecodeTarget* target) {
    return Guarded(out, [&] { DecodePixels(stream, format, out, parts, target); });
}

bool DecodeBmpAlpha(JnStream& stream, JnDecodedImage& out, JnDecodeParts parts,
                    const JnDecodeTarget* target) {
    return Guarded(out, [&] { DecodeMask(stream, out, parts, target); });
}
