/*
 * Turns a blue-green-red snapshot into an RGB PNG and passes the bytes to a JnStream. One
 * PngWriteJob travels through the whole write: RunWrite fills it with a channel-swapped copy of
 * the picture and a table of row pointers, and libpng hands it back to the write callback.
 * SavePngFile runs the same path over an atomic file writer and commits only once SavePng has
 * succeeded.
 */
#include "graphics/png_write.h"

#include <csetjmp>
#include <new>

#include <png.h>

#include "engine/stream.h"
#include "platform/files.h"

namespace {

// Everything one write holds, kept outside the frame that calls setjmp so
// that it survives the jump back. Only trivially destructible members.
struct PngWriteJob {
    JnStream* stream;
    png_structp png;
    png_infop info;
    uint8_t* rgb;
    png_bytep* rows;
};

// libpng requires an error handler that does not return, so this jumps to the setjmp in RunWrite.
// The text is dropped there; callers only see false.
void PngWriteErrorCallback(png_structp png, png_const_charp /*text*/) {
    png_longjmp(png, 1);
}

void PngWriteWarningCallback(png_structp /*png*/, png_const_charp /*text*/) {}

void PngWriteCallback(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    // The stream counts in int32_t, so a longer block is refused before the cast could change its
    // value.
    if (length > 0x7FFFFFFF ||
        job->stream->Write(data, static_cast<int32_t>(length)) != static_cast<int32_t>(length)) {
        png_error(png, "Png Error. Write Error.");
    }
}

// Passed as an empty function because, given null, libpng would install its default flush, which
// treats the I/O pointer as a FILE*.
void PngFlushCallback(png_structp /*png*/) {}

// Works on a partly filled job, since delete[] accepts null and the libpng structures are only
// destroyed once made. Clearing the pointers makes a repeated call do nothing.
void Finish(PngWriteJob& job) {
    delete[] job.rgb;
    delete[] job.rows;
    job.rgb = nullptr;
    job.rows = nullptr;
    if (job.png != nullptr) {
        png_destroy_write_struct(&job.png, job.info != nullptr ? &job.info : nullptr);
        job.png = nullptr;
        job.info = nullptr;
    }
}

bool RunWrite(PngWriteJob& job, const uint8_t* pixels) {
    // "SavePng MemoryAllocError" cases: nothing was written yet.
    job.rgb = new (std::nothrow) uint8_t[static_cast<size_t>(kSnapshotBytes)];
    job.rows = new (std::nothrow) png_bytep[kSnapshotHeight];
    if (job.rgb == nullptr || job.rows == nullptr) {
        Finish(job);
        return false;
    }
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, PngWriteErrorCallback,
                                      PngWriteWarningCallback);
    if (job.png != nullptr) {
        job.info = png_create_info_struct(job.png);
    }
    if (job.png == nullptr || job.info == nullptr) {
        Finish(job);
        return false;
    }
    // Returns 0 when first called and non-zero after the error callback jumps here. It has to come
    // before the write calls below, which may raise errors.
    if (setjmp(png_jmpbuf(job.png)) != 0) {
        Finish(job);
        return false;
    }
    png_set_write_fn(job.png, &job, PngWriteCallback, PngFlushCallback);
    png_set_IHDR(job.png, job.info, kSnapshotWidth, kSnapshotHeight, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    const size_t pitch = size_t{kSnapshotWidth} * 3;
    for (int32_t y = 0; y < kSnapshotHeight; ++y) {
        const uint8_t* src = pixels + pitch * static_cast<size_t>(y);
        uint8_t* dst = job.rgb + pitch * static_cast<size_t>(y);
        for (size_t x = 0; x < pitch; x += 3) {
            // Blue, green, red 10, 20, 30 becomes red, green, blue 30, 20, 10; the caller's pixels
            // stay untouched.
            dst[x] = src[x + 2];
            dst[x + 1] = src[x + 1];
            dst[x + 2] = src[x];
        }
        job.rows[y] = dst;
    }
    png_write_image(job.png, job.rows);
    png_write_end(job.png, nullptr);
    Finish(job);
    return true;
}

}  // namespace

bool SavePng(JnStream& stream, const uint8_t* pixels) {
    if (pixels == nullptr) {
        return false;
    }
    PngWriteJob job{};
    job.stream = &stream;
    return RunWrite(job, pixels);
}

namespace {

// A write-only stream into an atomic save.
class AtomicSaveStream : public JnStream {
public:
    explicit AtomicSaveStream(platform::AtomicFileWriter& writer) : writer_(writer) {}

    bool IsOpen() const override { return writer_.IsOpen(); }
    bool CanSeek() const override { return false; }
    int32_t Read(void* /*buffer*/, int32_t /*count*/) override { return 0; }
    // Failure is reported as 0 bytes, which PngWriteCallback sees as a short write. A zero count
    // also gives 0, but that equals the requested length and raises no error.
    int32_t Write(const void* buffer, int32_t count) override {
        if (count <= 0 || !writer_.Write(buffer, static_cast<size_t>(count))) {
            return 0;
        }
        size_ += count;
        return count;
    }
    int64_t Seek(int64_t /*offset*/, int /*origin*/) override { return size_; }
    int64_t GetSize() override { return size_; }
    bool SetSize(int64_t /*size*/) override { return false; }
    int64_t GetPosition() override { return size_; }
    bool Rewind() override { return false; }

private:
    platform::AtomicFileWriter& writer_;
    int64_t size_ = 0;
};

}  // namespace

bool SavePngFile(std::string_view path, const uint8_t* pixels) {
    platform::AtomicFileWriter writer;
    if (pixels == nullptr || !writer.Open(path)) {
        return false;
    }
    AtomicSaveStream stream(writer);
    if (!SavePng(stream, pixels)) {
        writer.Abandon();
        return false;
    }
    return writer.Commit();
}
