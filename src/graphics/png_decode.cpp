/*
 * Decodes a PNG stream into a pixel block and, on request, a separate 8-bit alpha plane, or just
 * probes its colour type. DecodePng and ProbePng check the signature, then pass a PngJob to
 * RunPng, which drives libpng and sends the rows through ConvertRow. The job is the shared state:
 * libpng's callbacks get it as their user pointer, and it owns the buffers. libpng errors jump
 * back into RunPng, and each way out of it goes through Finish, so cleanup sits in one place.
 */
#include "graphics/png_decode.h"

#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

#include "engine/stream.h"
#include "graphics/image_size.h"
#include "graphics/pixel_format.h"
#include "graphics/pixel_kernels.h"

namespace {

constexpr int kSignatureBytes = 8;
// An 8-bit index cannot exceed 255, so a table of this size lets ConvertRow look up colours
// without a bounds check.
constexpr int kPaletteEntries = 256;

// Everything one decode holds, kept outside the frame that calls setjmp so
// that it survives the jump back. Only trivially destructible members.
struct PngJob {
    JnStream* stream;
    int32_t format;
    JnDecodeParts parts;
    // Borrowed from the caller; null means the decoder allocates its own block and, if wanted,
    // plane.
    const JnDecodeTarget* target;
    bool probeOnly;
    png_structp png;
    png_infop info;
    uint8_t* image;          // the whole image of an interlaced file
    png_bytep* rowPointers;  // into `image`
    uint8_t* row;            // one file row of a file read row by row
    uint8_t* block;          // the decoder's own block and plane, when there is no target
    uint8_t* alpha;
    uint8_t* base;  // row 0 of the block or the target, and the step between rows
    int64_t pitch;
    uint8_t* alphaBase;
    int64_t alphaPitch;
    uint8_t* work;
    int32_t width;
    int32_t height;
    // Stays valid after Finish, since ProbePng reads it once libpng's structures are gone.
    int colorType;
    const char* failure;  // a fixed text, or `message`
    char message[256];
};

// Must not return to libpng. The text is copied into the job first because it may live in a stack
// frame that the jump discards.
void PngErrorCallback(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::strncpy(job->message, text != nullptr ? text : "libpng error", sizeof job->message - 1);
    // strncpy writes no terminator when the text fills the space it was given.
    job->message[sizeof job->message - 1] = '\0';
    job->failure = job->message;
    png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on.
void PngWarningCallback(png_structp /*png*/, png_const_charp /*text*/) {}

void PngReadCallback(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // The stream takes a signed 32-bit count, so larger requests are refused before the cast. A
    // short read counts as an error too; png_error does not return.
    if (length > 0x7FFFFFFF ||
        job->stream->Read(data, static_cast<int32_t>(length)) != static_cast<int32_t>(length)) {
        png_error(png, "Png Error. Read Error.");
    }
}

// Frees the scratch buffers but leaves block and alpha, which are the result. Pointers are cleared
// so a second call does no harm.
void FreeBuffers(PngJob& job) {
    delete[] job.image;
    delete[] job.rowPointers;
    delete[] job.row;
    delete[] job.work;
    job.image = nullptr;
    job.rowPointers = nullptr;
    job.row = nullptr;
    job.work = nullptr;
}

// With ok set, block and alpha stay in the job for DecodePng to hand over; otherwise they are
// freed as well. A caller's target is reached just through base and alphaBase, so it is never
// freed here.
void Finish(PngJob& job, bool ok) {
    FreeBuffers(job);
    if (!ok) {
        delete[] job.block;
        delete[] job.alpha;
        job.block = nullptr;
        job.alpha = nullptr;
    }
    if (job.png != nullptr) {
        png_destroy_read_struct(&job.png, job.info != nullptr ? &job.info : nullptr, nullptr);
        job.png = nullptr;
        job.info = nullptr;
    }
}

// The text is kept by pointer, so pass a string literal. Returns false so that RunPng can refuse
// and leave in one statement.
bool Refuse(PngJob& job, const char* text) {
    job.failure = text;
    Finish(job, false);
    return false;
}

// Turns one file row (palette indexes, or blue, green, red (and alpha)
// bytes: libpng swaps them into that order) into the row of the block and
// the row of the alpha plane.
void ConvertRow(const PngJob& job, const uint8_t (&palette)[kPaletteEntries * 3],
                const uint8_t* src, int32_t y) {
    const size_t w = static_cast<size_t>(job.width);
    const bool direct = job.format == kFormatX8R8G8B8 || job.format == kFormatA8R8G8B8;
    const bool keepAlpha = job.format == kFormatA8R8G8B8 || job.format == kFormatA4R4G4B4;
    const uint8_t fill = keepAlpha ? 255 : 0;
    const pixel_kernels::RowKernels& rows = pixel_kernels::Rows();
    uint8_t* dst = job.base + y * job.pitch;
    // Four-byte formats are built in place in the destination; the others are built as 4-byte
    // pixels in job.work and packed at the end.
    uint8_t* work = direct ? dst : job.work;
    uint8_t* alphaRow = job.alphaBase != nullptr ? job.alphaBase + y * job.alphaPitch : nullptr;
    switch (job.colorType) {
        case PNG_COLOR_TYPE_PALETTE:
            for (size_t x = 0; x < w; ++x) {
                // The table holds red, green, blue, while pixels are stored blue first. Index 2
                // reads bytes 6 to 8 and writes them in reverse order.
                const uint8_t* e = palette + 3 * size_t{src[x]};
                work[4 * x] = e[2];
                work[4 * x + 1] = e[1];
                work[4 * x + 2] = e[0];
                work[4 * x + 3] = fill;
            }
            break;
        case PNG_COLOR_TYPE_RGB:
            if (!keepAlpha) {
                // The fourth byte is 0: the same as the R8G8B8 converter.
                rows.fromR8G8B8[job.format](dst, src, job.width);
                // A null work pointer tells the end of the function that the destination row is
                // already complete.
                work = nullptr;
                break;
            }
            for (size_t x = 0; x < w; ++x) {
                std::memcpy(work + 4 * x, src + 3 * x, 3);
                work[4 * x + 3] = fill;
            }
            break;
        default:  // RGBA
            if (keepAlpha) {
                if (job.format == kFormatA8R8G8B8) {
                    std::memcpy(dst, src, 4 * w);
                } else {
                    rows.fromX8R8G8B8[job.format](dst, src, job.width);
                }
                work = nullptr;
            } else {
                for (size_t x = 0; x < w; ++x) {
                    uint32_t v;
                    std::memcpy(&v, src + 4 * x, 4);
                    // Clears the alpha byte for formats that do not keep it: 0x80112233 becomes
                    // 0x00112233. The alpha plane below still gets its value from src.
                    v &= 0x00FFFFFFu;
                    std::memcpy(work + 4 * x, &v, 4);
                }
            }
            if (alphaRow != nullptr) {
                for (size_t x = 0; x < w; ++x) {
                    alphaRow[x] = src[4 * x + 3];
                }
                // Marks the plane row as filled, so the opaque fill below does not overwrite it.
                alphaRow = nullptr;
            }
            break;
    }
    // Palette and RGB rows bring no alpha of their own here, so their plane is fully opaque.
    if (alphaRow != nullptr) {
        std::memset(alphaRow, 255, w);
    }
    if (work != nullptr && !direct) {
        rows.fromX8R8G8B8[job.format](dst, work, job.width);
    }
}

// The libpng part of a decode (or a probe). Only trivially destructible
// objects live in this frame, so the long jump back is well defined.
bool RunPng(PngJob& job) {
    job.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngErrorCallback, PngWarningCallback);
    if (job.png == nullptr) {
        return Refuse(job, "LoadPng MemoryAllocError");
    }
    job.info = png_create_info_struct(job.png);
    if (job.info == nullptr) {
        return Refuse(job, "LoadPng MemoryAllocError");
    }
    // Errors raised by the libpng calls below land here, with job.failure already set by the
    // callback. Anything that needs freeing must therefore be stored in the job, not in a local.
    if (setjmp(png_jmpbuf(job.png)) != 0) {
        Finish(job, false);
        return false;
    }
    png_set_read_fn(job.png, &job, PngReadCallback);
    // ReadSignature has already consumed these bytes, so libpng must not expect them again.
    png_set_sig_bytes(job.png, kSignatureBytes);
    png_read_info(job.png, job.info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int interlace = 0;
    png_get_IHDR(job.png, job.info, &width, &height, &bitDepth, &job.colorType, &interlace, nullptr,
                 nullptr);
    // A probe stops before the colour type checks, so a greyscale file succeeds here and ProbePng
    // turns it into 0.
    if (job.probeOnly) {
        Finish(job, true);
        return true;
    }
    if (job.colorType == PNG_COLOR_TYPE_GRAY || job.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        return Refuse(job, "LoadPng Error:GrayScale.Not Support");
    }
    uint8_t palette[kPaletteEntries * 3];
    // Entries missing from a short palette stay black, so an index past the file's count still
    // reads defined bytes.
    std::memset(palette, 0, sizeof palette);
    if (job.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        // ConvertRow reads one byte per index, so palettes with packed 1, 2 or 4-bit indexes are
        // refused.
        if (bitDepth != 8 || png_get_PLTE(job.png, job.info, &entries, &count) == 0 ||
            entries == nullptr) {
            return Refuse(job, "LoadPng Error:Bit Depth.Not Support");
        }
        for (int i = 0; i < count && i < kPaletteEntries; ++i) {
            palette[3 * i] = entries[i].red;
            palette[3 * i + 1] = entries[i].green;
            palette[3 * i + 2] = entries[i].blue;
        }
    } else if (job.colorType != PNG_COLOR_TYPE_RGB && job.colorType != PNG_COLOR_TYPE_RGBA) {
        return Refuse(job, "LoadPng Error:Color type not supported");
    }
    const int bytes = GetFormatBytes(job.format);
    // Checked while the sizes are still unsigned, before they are narrowed to int32_t and used for
    // allocations.
    const int64_t total = ImageStorageBytes(width, height, bytes);
    if (total < 0) {
        return Refuse(job, "LoadPng Error:Size out of range");
    }
    job.width = static_cast<int32_t>(width);
    job.height = static_cast<int32_t>(height);
    if (job.parts == JnDecodeParts::kSize) {
        Finish(job, true);
        return true;
    }

    if (job.target != nullptr &&
        (job.target->width != job.width || job.target->height != job.height ||
         job.target->pixels == nullptr)) {
        return Refuse(job, "LoadPng Error:Target size differs");
    }
    if (bitDepth == 16) {
        png_set_strip_16(job.png);
    }
    if (job.colorType != PNG_COLOR_TYPE_PALETTE) {
        png_set_bgr(job.png);
    }
    // The transforms must be requested before png_read_update_info, which makes png_get_rowbytes
    // report the converted layout. The result is 1 for a plain file and more for an interlaced
    // one.
    const int passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    const int64_t channels = job.colorType == PNG_COLOR_TYPE_PALETTE ? 1
                             : job.colorType == PNG_COLOR_TYPE_RGB   ? 3
                                                                     : 4;
    const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(job.png, job.info));
    // ConvertRow steps by 1, 3 or 4 bytes per pixel, so the row must match exactly: an RGB file
    // 100 pixels wide needs 300 bytes.
    if (rowBytes != channels * job.width) {
        return Refuse(job, "LoadPng Error:Row layout");
    }
    const size_t pixelCount = size_t{width} * size_t{height};
    const bool wantAlpha = job.parts == JnDecodeParts::kPixelsAndAlpha;
    if (job.target != nullptr) {
        job.base = job.target->pixels;
        job.pitch = job.target->pitch;
        job.alphaBase = wantAlpha ? job.target->alpha : nullptr;
        job.alphaPitch = job.target->alphaPitch;
        if (wantAlpha && job.alphaBase == nullptr) {
            return Refuse(job, "LoadPng Error:Target size differs");
        }
    } else {
        job.block = new (std::nothrow) uint8_t[static_cast<size_t>(total)];
        job.base = job.block;
        job.pitch = int64_t{job.width} * bytes;
        if (wantAlpha) {
            job.alpha = new (std::nothrow) uint8_t[pixelCount];
            job.alphaBase = job.alpha;
            job.alphaPitch = job.width;
        }
    }
    job.work = new (std::nothrow) uint8_t[size_t{width} * 4];
    // One test covers the allocations above, since the nothrow forms return null on failure.
    if (job.base == nullptr || job.work == nullptr || (wantAlpha && job.alphaBase == nullptr)) {
        return Refuse(job, "LoadPng MemoryAllocError");
    }
    if (passes > 1) {
        // An interlaced file is read whole; its rows are complete only after
        // the last pass.
        if (rowBytes * job.height > kMaxImageBytes) {
            return Refuse(job, "LoadPng Error:Size out of range");
        }
        job.image = new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes * job.height)];
        job.rowPointers = new (std::nothrow) png_bytep[height];
        if (job.image == nullptr || job.rowPointers == nullptr) {
            return Refuse(job, "LoadPng MemoryAllocError");
        }
        for (png_uint_32 y = 0; y < height; ++y) {
            job.rowPointers[y] = job.image + static_cast<size_t>(rowBytes) * y;
        }
        png_read_image(job.png, job.rowPointers);
        for (int32_t y = 0; y < job.height; ++y) {
            ConvertRow(job, palette, job.rowPointers[y], y);
        }
    } else {
        job.row = new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes)];
        if (job.row == nullptr) {
            return Refuse(job, "LoadPng MemoryAllocError");
        }
        for (int32_t y = 0; y < job.height; ++y) {
            png_read_row(job.png, job.row, nullptr);
            ConvertRow(job, palette, job.row, y);
        }
    }
    // Reads on to the end of the file, so a stream cut off after the last pixel row still fails
    // the decode.
    png_read_end(job.png, nullptr);
    Finish(job, true);
    return true;
}

bool ReadSignature(JnStream& stream) {
    png_byte signature[kSignatureBytes];
    return stream.Read(signature, kSignatureBytes) == kSignatureBytes &&
           png_sig_cmp(signature, 0, kSignatureBytes) == 0;
}

}  // namespace

// On failure out carries a text and no pixels, but a caller's target may already hold some
// converted rows. The stream must stand at the PNG signature.
bool DecodePng(JnStream& stream, int32_t format, JnDecodedImage& out, JnDecodeParts parts,
               const JnDecodeTarget* target) {
    out.Reset();
    // The range test comes first because format indexes the converter table; a null entry means
    // there is no converter for it.
    if (format < 1 || format > 7 || pixel_kernels::Rows().fromX8R8G8B8[format] == nullptr) {
        out.failure = "LoadPng Error:Pixel format not supported";
        return false;
    }
    if (!ReadSignature(stream)) {
        out.failure = "LoadPng Error:Not a PNG";
        return false;
    }
    // Value initialisation makes the pointers null, so Finish can run however early RunPng gives
    // up.
    auto* job = new (std::nothrow) PngJob{};
    if (job == nullptr) {
        out.failure = "LoadPng MemoryAllocError";
        return false;
    }
    job->stream = &stream;
    job->format = format;
    job->parts = parts;
    job->target = target;
    const bool ok = RunPng(*job);
    if (ok) {
        out.width = job->width;
        out.height = job->height;
        // Ownership passes to out. Both pointers are null after a size-only call or when the rows
        // went into a target.
        out.pixels.reset(job->block);
        out.alpha.reset(job->alpha);
    } else {
        out.failure = job->failure != nullptr ? job->failure : "LoadPng Error";
    }
    delete job;
    return ok;
}

// Returns the channel count (1 for a palette), or 0 for a non-PNG, an unreadable header or another
// colour type. The stream is not rewound, so a caller must reposition it before decoding.
int ProbePng(JnStream& stream) {
    if (!ReadSignature(stream)) {
        return 0;
    }
    PngJob job{};
    job.stream = &stream;
    job.format = kFormatX8R8G8B8;
    job.probeOnly = true;
    if (!RunPng(job)) {
        return 0;
    }
    switch (job.colorType) {
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGBA:
            return 4;
        default:
            return 0;
    }
}
