// Loading a 1280x720 PNG (RGB and RGBA) and JPEG into a new X8R8G8B8 image
// (the RGBA PNG with its mask), beside the bare library decode of the same
// file into a buffer of the library's own output (RGB or RGBA rows), fresh
// or reused. The files are made by the tools picture writers from a
// picture of gradients and noise, so the codecs do real work.
//
// Goal: each load at most 10 % over its bare decode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "engine/stream.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "picture_files.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

using tools::Bytes;
using tools::StreamOf;

// Smooth gradients with a little noise and varied alpha, as a painted picture.
const tools::BlockPicture& Picture() {
    static const tools::BlockPicture picture = tools::MakeNoisePicture(kWidth, kHeight, 12345);
    return picture;
}

const Bytes& PngFile(bool alpha) {
    static const Bytes rgb = tools::MakePng(Picture(), tools::PngKind::kRgb);
    static const Bytes rgba = tools::MakePng(Picture(), tools::PngKind::kRgba);
    return alpha ? rgba : rgb;
}

const Bytes& JpegFile() {
    tools::JpegOptions options;
    options.quality = 90;
    static const Bytes jpeg = tools::MakeJpeg(Picture(), options);
    return jpeg;
}

// ---- Bare library decodes ----------------------------------------------------

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void PngReadMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->size - r->pos < length) {
        png_error(png, "short");
    }
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

// range(1) = 1 decodes every time into the same buffer: the library's work
// alone, without the first touch of fresh output memory that every load
// into a new picture pays.
void BM_PngBareDecode(benchmark::State& state) {
    const Bytes& file = PngFile(state.range(0) != 0);
    std::unique_ptr<uint8_t[]> reused(new uint8_t[size_t{kWidth} * kHeight * 4]);
    for (auto _ : state) {
        MemoryReader reader{file.data(), file.size(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &reader, PngReadMemory);
        png_read_info(png, info);
        png_read_update_info(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        std::unique_ptr<uint8_t[]> fresh;
        uint8_t* pixels = reused.get();
        if (state.range(1) == 0) {
            fresh.reset(new uint8_t[rowBytes * kHeight]);
            pixels = fresh.get();
        }
        for (int y = 0; y < kHeight; ++y) {
            png_read_row(png, pixels + rowBytes * y, nullptr);
        }
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_PngBareDecode)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"rgba", "reused"})
    ->Unit(benchmark::kMillisecond);

void BM_PngLoadIntoImage(benchmark::State& state) {
    const bool alpha = state.range(0) != 0;
    auto stream = StreamOf(PngFile(alpha));
    for (auto _ : state) {
        stream->Rewind();
        JnImage image;
        image.SetBytesPerPixel(4);
        JnAlpha mask;
        const bool ok = image.LoadPngWithAlpha(*stream, 0, 0, alpha ? &mask : nullptr);
        if (!ok) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(image.GetBits());
    }
}
BENCHMARK(BM_PngLoadIntoImage)->Arg(0)->Arg(1)->ArgName("rgba")->Unit(benchmark::kMillisecond);

void BM_JpegBareDecode(benchmark::State& state) {
    const Bytes& file = JpegFile();
    std::unique_ptr<uint8_t[]> reused(new uint8_t[size_t{kWidth} * kHeight * 3]);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const size_t rowBytes = size_t{cinfo.output_width} * 3;
        std::unique_ptr<uint8_t[]> fresh;
        uint8_t* pixels = reused.get();
        if (state.range(0) == 0) {
            fresh.reset(new uint8_t[rowBytes * cinfo.output_height]);
            pixels = fresh.get();
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels + rowBytes * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_JpegBareDecode)->Arg(0)->Arg(1)->ArgName("reused")->Unit(benchmark::kMillisecond);

void BM_JpegLoadIntoImage(benchmark::State& state) {
    auto stream = StreamOf(JpegFile());
    for (auto _ : state) {
        stream->Rewind();
        JnImage image;
        image.SetBytesPerPixel(4);
        if (!image.LoadJpeg(*stream, 0, 0)) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(image.GetBits());
    }
}
BENCHMARK(BM_JpegLoadIntoImage)->Unit(benchmark::kMillisecond);

}  // namespace
