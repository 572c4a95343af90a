#include "graphics/jpeg_decode.h"

// libjpeg's header needs the C standard types declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include <jpeglib.h>
// After jpeglib.h: the message codes and WARNMS.
#include <jerror.h>

#include "engine/stream.h"
#include "graphics/image_size.h"
#include "graphics/pixel_format.h"
#include "graphics/pixel_kernels.h"
#include "platform/debug_output.h"

namespace {

constexpr int kSourceBufferBytes = 4096;

#ifdef JCS_EXTENSIONS
constexpr bool kBgrOutput = true;
constexpr J_COLOR_SPACE kOutputSpace = JCS_EXT_BGR;
#else
constexpr bool kBgrOutput = false;
constexpr J_COLOR_SPACE kOutputSpace = JCS_RGB;
#endif

// The error manager: libjpeg's record, the jump back into the decoder and
// the text the decoder fails with.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    const char* text;
    char message[JMSG_LENGTH_MAX + 1];  // room for the line end
};

// The source manager over an engine stream.
struct JpegStreamSource {
    jpeg_source_mgr pub;
    JnStream* stream;
    JOCTET* buffer;
    bool startOfFile;
};

// Everything one decode holds, kept outside the frame that calls setjmp so
// that it survives the jump back.
struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    JnStream* stream;
    int32_t format;
    JnDecodeParts parts;
    const JnDecodeTarget* target;
    bool created;
    uint8_t* block;  // the decoder's own block, when there is no target
    uint8_t* base;   // row 0 of the block or the target
    int64_t pitch;
    uint8_t* work;
    int32_t width;
    int32_t height;
    const char* failure;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo, const char* text) {
    auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    error->text = text;
    std::longjmp(error->jump, 1);
}

// Called from inside libjpeg (warnings, and the error exit before its jump),
// so nothing may leave it by an exception: the line is built in the error
// manager's own buffer, and a failing debug output (memory exhaustion in a
// capture) only loses the message.
void JpegOutputMessage(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    const size_t length = std::strlen(error->message);
    error->message[length] = '\n';
    try {
        platform::DebugOutput(std::string_view(error->message, length + 1));
    } catch (...) {
    }
    error->message[length] = '\0';
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    JumpBack(cinfo, "LoadJpeg Error");
}

void JpegInitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegStreamSource*>(cinfo->src)->startOfFile = true;
}

boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    int32_t got = src->stream->Read(src->buffer, kSourceBufferBytes);
    if (got <= 0) {
        if (src->startOfFile) {
            JumpBack(reinterpret_cast<j_common_ptr>(cinfo), "Jpeg Error. Imput empty.");
        }
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(got);
    src->startOfFile = false;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    if (count <= 0) {
        return;
    }
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        (*src->pub.fill_input_buffer)(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void JpegTermSource(j_decompress_ptr /*cinfo*/) {}

void JpegSetStreamSource(j_decompress_ptr cinfo, JnStream* stream) {
    auto* src = static_cast<JpegStreamSource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegStreamSource)));
    src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferBytes));
    src->stream = stream;
    src->startOfFile = true;
    src->pub.init_source = JpegInitSource;
    src->pub.fill_input_buffer = JpegFillInputBuffer;
    src->pub.skip_input_data = JpegSkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegTermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    cinfo->src = &src->pub;
}

void Cleanup(JpegJob& job) {
    delete[] job.work;
    job.work = nullptr;
    if (job.created) {
        jpeg_destroy_decompress(&job.cinfo);
        job.created = false;
    }
}

// The libjpeg part of a decode. Only trivially destructible objects live in
// this frame and in the job, so the error exit's jump back is well defined.
bool RunJpeg(JpegJob& job) {
    job.cinfo.err = jpeg_std_error(&job.error.pub);
    job.error.pub.error_exit = JpegErrorExit;
    job.error.pub.output_message = JpegOutputMessage;
    job.error.text = nullptr;
    if (setjmp(job.error.jump) != 0) {
        job.failure = job.error.text;
        Cleanup(job);
        delete[] job.block;
        job.block = nullptr;
        return false;
    }
    jpeg_create_decompress(&job.cinfo);
    job.created = true;
    JpegSetStreamSource(&job.cinfo, job.stream);
    jpeg_read_header(&job.cinfo, TRUE);

    const int bytes = GetFormatBytes(job.format);
    if (job.target != nullptr &&
        (job.target->width != static_cast<int64_t>(job.cinfo.image_width) ||
         job.target->height != static_cast<int64_t>(job.cinfo.image_height) ||
         job.target->pixels == nullptr)) {
        job.failure = "LoadJpeg Error:Target size differs";
        Cleanup(job);
        return false;
    }
    const int64_t total = ImageStorageBytes(job.cinfo.image_width, job.cinfo.image_height, bytes);
    if (total < 0) {
        job.failure = "LoadJpeg Error:Size out of range";
        Cleanup(job);
        return false;
    }
    if (job.parts != JnDecodeParts::kSize) {
        const pixel_kernels::ConvertRowFn convert = pixel_kernels::Rows().fromR8G8B8[job.format];
        // RGB output; libjpeg-turbo delivers it in the blue, green, red order
        // of R8G8B8 itself, which saves the swap.
        job.cinfo.out_color_space = kBgrOutput ? kOutputSpace : JCS_RGB;
        jpeg_start_decompress(&job.cinfo);
        const JDIMENSION width = job.cinfo.output_width;
        const JDIMENSION height = job.cinfo.output_height;
        if (job.cinfo.output_components != 3 || ImageStorageBytes(width, height, bytes) != total) {
            job.failure = "LoadJpeg Error:Output shape";
            Cleanup(job);
            return false;
        }
        JSAMPARRAY line = (*job.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&job.cinfo),
                                                         JPOOL_IMAGE, width * 3, 1);
        if (line == nullptr) {
            job.failure = "LoadJpeg MemoryAllocError";
            Cleanup(job);
            return false;
        }
        if (job.target != nullptr) {
            job.base = job.target->pixels;
            job.pitch = job.target->pitch;
        } else {
            job.block = new (std::nothrow) uint8_t[static_cast<size_t>(total)];
            job.base = job.block;
            job.pitch = int64_t{width} * bytes;
        }
#ifndef JCS_EXTENSIONS
        job.work = new (std::nothrow) uint8_t[size_t{width} * 3];
#endif
        if (job.base == nullptr || (!kBgrOutput && job.work == nullptr)) {
            job.failure = "LoadJpeg32 MemoryAllocError";
            Cleanup(job);
            delete[] job.block;
            job.block = nullptr;
            return false;
        }
        while (job.cinfo.output_scanline < height) {
            const JDIMENSION y = job.cinfo.output_scanline;
            if (jpeg_read_scanlines(&job.cinfo, line, 1) != 1) {
                // The source never suspends, so no line means a broken state.
                job.failure = "LoadJpeg Error";
                Cleanup(job);
                delete[] job.block;
                job.block = nullptr;
                return false;
            }
            const JSAMPLE* work = line[0];
            if (!kBgrOutput) {
                // RGB to the blue, green, red order of R8G8B8.
                for (JDIMENSION x = 0; x < width; ++x) {
                    job.work[3 * x] = work[3 * x + 2];
                    job.work[3 * x + 1] = work[3 * x + 1];
                    job.work[3 * x + 2] = work[3 * x];
                }
                work = job.work;
            }
            convert(job.base + static_cast<int64_t>(y) * job.pitch, work, static_cast<int>(width));
        }
    }
    job.width = static_cast<int32_t>(job.cinfo.image_width);
    job.height = static_cast<int32_t>(job.cinfo.image_height);
    if (job.parts != JnDecodeParts::kSize) {
        jpeg_finish_decompress(&job.cinfo);
    }
    Cleanup(job);
    return true;
}

}  // namespace

bool DecodeJpeg(JnStream& stream, int32_t format, JnDecodedImage& out, JnDecodeParts parts,
                const JnDecodeTarget* target) {
    out.Reset();
    if (format < 1 || format > 7 || pixel_kernels::Rows().fromR8G8B8[format] == nullptr) {
        out.failure = "LoadJpeg Error:Pixel format not supported";
        return false;
    }
    auto* job = new (std::nothrow) JpegJob{};
    if (job == nullptr) {
        out.failure = "LoadJpeg MemoryAllocError";
        return false;
    }
    job->stream = &stream;
    job->format = format;
    job->parts = parts;
    job->target = target;
    const bool ok = RunJpeg(*job);
    if (ok) {
        out.width = job->width;
        out.height = job->height;
        out.pixels.reset(job->block);
    } else {
        out.failure = job->failure != nullptr ? job->failure : "LoadJpeg Error";
    }
    delete job;
    return ok;
}
