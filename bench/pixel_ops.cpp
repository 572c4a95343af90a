// The pixel operations on a whole 1280x720 frame, each beside memcpy of the
// bytes it writes (one target frame) and beside pixman's nearest operation,
// in the same run. Times are milliseconds per frame; the table printed at the
// end gives ours / memcpy and ours / pixman.
//
// pixman equivalents: Blit = SRC; Crossfade = SRC of the first picture then
// OVER of the second through a constant mask (pixman has no three-operand
// blend); BlendBlit = OVER through a constant mask; AddBlit = ADD; FillRect =
// pixman_fill; the converters = SRC between the two formats.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "ratio_reporter.h"

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// The same seed gives the same pixels, so our run and the pixman run of a case start from
// identical pictures. Stops the program if the image cannot be created, since no figure would mean
// anything without it.
std::unique_ptr<JnImage> MakeFrame(int32_t format, std::uint32_t seed) {
    auto image = std::make_unique<JnImage>();
    image->SetFormat(format);
    image->SetSize(kWidth, kHeight);
    if (!image->Create()) {
        std::fprintf(stderr, "cannot create a %dx%d image\n", kWidth, kHeight);
        std::abort();
    }
    image->SetMmx(true);
    std::mt19937 gen(seed);
    for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image->RowAt(y));
        // Random data is written in 32-bit words: 640 per row for a 16-bit format and 1280 for a
        // 32-bit one.
        const int32_t words = kWidth * image->GetBytesPerPixel() / 4;
        for (int32_t x = 0; x < words; ++x) {
            row[x] = gen();
        }
    }
    return image;
}

// A pixman view of an image's pixels (no copy).
pixman_image_t* View(JnImage& image, pixman_format_code_t format) {
    // pixman works directly on the image's memory, so the image has to outlive the view. It takes
    // the row stride in bytes and needs it to be a multiple of 4.
    return pixman_image_create_bits(format, image.GetWidth(), image.GetHeight(),
                                    reinterpret_cast<std::uint32_t*>(image.GetBits()),
                                    image.GetPitch());
}

pixman_format_code_t PixmanFormat(int32_t format) {
    switch (format) {
        case kFormatR5G6B5:
            return PIXMAN_r5g6b5;
        case kFormatA8R8G8B8:
            return PIXMAN_a8r8g8b8;
        default:
            return PIXMAN_x8r8g8b8;
    }
}

// Maps a ratio on a scale of 128 to pixman's 16-bit alpha: 64 gives 32767 and 37 gives 18943. The
// caller releases the returned image.
pixman_image_t* ConstantMask(int32_t ratio) {
    const auto alpha = static_cast<std::uint16_t>(ratio * 0xFFFF / 128);
    const pixman_color_t colour{0, 0, 0, alpha};
    return pixman_image_create_solid_fill(&colour);
}

// Counts only the bytes written to the target, so an operation with two sources reports on the
// same basis as a plain copy.
void Finish(benchmark::State& state, std::size_t bytesWritten) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytesWritten));
}

// 1280 x 720 pixels make 1843200 bytes at 16 bits and 3686400 at 32 bits. Row padding is not
// counted.
std::size_t FrameBytes(int32_t format) {
    return static_cast<std::size_t>(kWidth) * kHeight * (format == kFormatR5G6B5 ? 2 : 4);
}

void Memcpy(benchmark::State& state, int32_t format) {
    const std::size_t bytes = FrameBytes(format);
    // Filling both buffers also touches their memory before the timing starts.
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler assume that memory is read here, so the copy cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    Finish(state, bytes);
}

// One operation: ours, memcpy of the target frame, and pixman.
struct Case {
    // Both functions take the target first and then the two sources; operations with a single
    // source ignore b. The formats decide how the frames are made and, for the target, how many
    // bytes are counted.
    std::string name;
    int32_t sourceFormat;
    int32_t targetFormat;
    std::function<void(JnImage& target, JnImage& a, JnImage& b)> ours;
    std::function<void(pixman_image_t* target, pixman_image_t* a, pixman_image_t* b)> pixman;
};

// The target is not refilled between iterations, so operations that read it, such as BlendBlit,
// continue from the previous result.
void RunOurs(benchmark::State& state, const Case& c) {
    auto a = MakeFrame(c.sourceFormat, 1);
    auto b = MakeFrame(c.sourceFormat, 2);
    auto target = MakeFrame(c.targetFormat, 3);
    for (auto _ : state) {
        c.ours(*target, *a, *b);
        benchmark::ClobberMemory();
    }
    Finish(state, FrameBytes(c.targetFormat));
}

// Uses the same seeds as RunOurs. The views are released before the frames they point into, which
// are freed when the function returns.
void RunPixman(benchmark::State& state, const Case& c) {
    auto a = MakeFrame(c.sourceFormat, 1);
    auto b = MakeFrame(c.sourceFormat, 2);
    auto target = MakeFrame(c.targetFormat, 3);
    pixman_image_t* pa = View(*a, PixmanFormat(c.sourceFormat));
    pixman_image_t* pb = View(*b, PixmanFormat(c.sourceFormat));
    pixman_image_t* pt = View(*target, PixmanFormat(c.targetFormat));
    for (auto _ : state) {
        c.pixman(pt, pa, pb);
        benchmark::ClobberMemory();
    }
    Finish(state, FrameBytes(c.targetFormat));
    pixman_image_unref(pa);
    pixman_image_unref(pb);
    pixman_image_unref(pt);
}

// Covers the whole frame with all offsets at zero; a null mask means the source is applied at full
// strength.
void Composite(pixman_op_t op, pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst) {
    pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back(
        {"Blit", kFormatX8R8G8B8, kFormatX8R8G8B8,
         [](JnImage& t, JnImage& a, JnImage&) { t.Blit(0, 0, &a, 0, 0, kWidth, kHeight); },
         [](pixman_image_t* t, pixman_image_t* a, pixman_image_t*) {
             Composite(PIXMAN_OP_SRC, a, nullptr, t);
         }});
    // On the scale of 128, 64 is an even mix and 37 takes about 29% of the second picture.
    for (int32_t ratio : {37, 64}) {
        // ratio is captured by value because the functions are called long after this loop
        // variable is gone.
        cases.push_back({"Crossfade" + std::to_string(ratio), kFormatX8R8G8B8, kFormatX8R8G8B8,
                         [ratio](JnImage& t, JnImage& a, JnImage& b) {
                             t.Crossfade(0, 0, &a, 0, 0, &b, 0, 0, kWidth, kHeight, ratio);
                         },
                         [ratio](pixman_image_t* t, pixman_image_t* a, pixman_image_t* b) {
                             // The mask is created and released on each call, so that cost is part
                             // of pixman's time.
                             pixman_image_t* mask = ConstantMask(ratio);
                             Composite(PIXMAN_OP_SRC, a, nullptr, t);
                             // The second picture is opaque, so OVER through the mask leaves a *
                             // (1 - m) + b * m, with m the mask's alpha.
                             Composite(PIXMAN_OP_OVER, b, mask, t);
                             pixman_image_unref(mask);
                         }});
    }
    cases.push_back(
        {"BlendBlit37", kFormatX8R8G8B8, kFormatX8R8G8B8,
         [](JnImage& t, JnImage& a, JnImage&) { t.BlendBlit(0, 0, &a, 0, 0, kWidth, kHeight, 37); },
         [](pixman_image_t* t, pixman_image_t* a, pixman_image_t*) {
             pixman_image_t* mask = ConstantMask(37);
             // The target is the other operand here, so it moves closer to the source with each
             // iteration.
             Composite(PIXMAN_OP_OVER, a, mask, t);
             pixman_image_unref(mask);
         }});
    // This case uses the format with alpha, so pixman's ADD sums the alpha channel as well as the
    // colours, each limited to its maximum.
    cases.push_back(
        {"AddBlit", kFormatA8R8G8B8, kFormatA8R8G8B8,
         [](JnImage& t, JnImage& a, JnImage&) { t.AddBlit(0, 0, &a, 0, 0, kWidth, kHeight); },
         [](pixman_image_t* t, pixman_image_t* a, pixman_image_t*) {
             Composite(PIXMAN_OP_ADD, a, nullptr, t);
         }});
    cases.push_back({"FillRect", kFormatX8R8G8B8, kFormatX8R8G8B8,
                     [](JnImage& t, JnImage&, JnImage&) {
                         // The corners are inclusive, so this covers the same area as pixman_fill,
                         // which takes a width and a height.
                         t.FillRect(0, 0, kWidth - 1, kHeight - 1, 0x00336699);
                     },
                     [](pixman_image_t* t, pixman_image_t*, pixman_image_t*) {
                         // pixman_fill wants the stride in 32-bit words, while the getter returns
                         // bytes, hence the division by 4. The 32 is the number of bits per pixel.
                         pixman_fill(pixman_image_get_data(t), pixman_image_get_stride(t) / 4, 32,
                                     0, 0, kWidth, kHeight, 0x00336699);
                     }});
    // The source is passed as raw bits with its own format and pitch, because it differs from the
    // target's. The throughput counts the 16-bit target, half the size of the source.
    cases.push_back({"Convert6to1", kFormatX8R8G8B8, kFormatR5G6B5,
                     [](JnImage& t, JnImage& a, JnImage&) {
                         t.PutConverted(0, 0, kWidth, kHeight, a.GetBits(), kFormatX8R8G8B8,
                                        a.GetPitch());
                     },
                     [](pixman_image_t* t, pixman_image_t* a, pixman_image_t*) {
                         Composite(PIXMAN_OP_SRC, a, nullptr, t);
                     }});
    // The opposite direction: the target is 32-bit, so twice as many bytes are counted as for
    // Convert6to1.
    cases.push_back({"Convert1to6", kFormatR5G6B5, kFormatX8R8G8B8,
                     [](JnImage& t, JnImage& a, JnImage&) {
                         t.PutConverted(0, 0, kWidth, kHeight, a.GetBits(), kFormatR5G6B5,
                                        a.GetPitch());
                     },
                     [](pixman_image_t* t, pixman_image_t* a, pixman_image_t*) {
                         Composite(PIXMAN_OP_SRC, a, nullptr, t);
                     }});
    return cases;
}

}  // namespace

// The list stays alive for the whole run, as the benchmarks receive their cases by reference. The
// three functions are passed in the order ours, memcpy, pixman.
int main(int argc, char** argv) {
    const std::vector<Case> cases = Cases();
    return benchsupport::RunRatioBenchmarks<Case>(
        argc, argv, cases, 14, [](benchmark::State& s, const Case& c) { RunOurs(s, c); },
        [](benchmark::State& s, const Case& c) { Memcpy(s, c.targetFormat); },
        [](benchmark::State& s, const Case& c) { RunPixman(s, c); });
}
