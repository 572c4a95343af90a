// The mask blends, filters and mask-plane operations on 1280x720 frames (the
// text fill on an 884x154 area), each beside memcpy of the bytes it touches
// (everything it reads plus the target it writes) and beside pixman's closest
// operation, in the same run. Times are milliseconds per call; the table
// printed at the end gives ours / memcpy and ours / pixman.
//
// pixman equivalents: MaskedBlit (onto X8R8G8B8, and onto R5G6B5 through
// working rows), MaskedBlendBlit and FillThroughMask = OVER of an opaque
// source (or a solid colour) through an a8 mask; BlitArgb = OVER
// of an a8r8g8b8 source; TintRect = IN_REVERSE of a solid colour (a product of
// every channel with one value); the mask-plane level functions = IN of an a8
// plane with a solid (threshold, subtract) or ADD of two a8 planes (add); the
// block add and the strip copy = ADD and SRC of a8 blocks of the same size, one
// call per block.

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

#include "graphics/alpha.h"
#include "graphics/image.h"
#include "ratio_reporter.h"

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int32_t kTextWidth = 884;
constexpr int32_t kTextHeight = 154;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "cannot create %s\n", what);
    std::abort();
}

std::unique_ptr<JnImage> MakeFrame(int32_t format, std::uint32_t seed) {
    auto image = std::make_unique<JnImage>();
    image->SetFormat(format);
    image->SetSize(kWidth, kHeight);
    if (!image->Create()) {
        Fail("an image");
    }
    image->SetMmx(true);
    std::mt19937 gen(seed);
    for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image->RowAt(y));
        for (int32_t x = 0; x < kWidth * image->GetBytesPerPixel() / 4; ++x) {
            row[x] = gen();
        }
    }
    return image;
}

enum class MaskKind { kNoise, kZero, kFull, kText };

// A 1280x720 mask: random bytes, all 0, all 255, or text-like (mostly 0, a
// fifth 255, the rest edges).
std::unique_ptr<JnAlpha> MakeMask(MaskKind kind, std::uint32_t seed) {
    auto mask = std::make_unique<JnAlpha>();
    mask->SetSize(kWidth, kHeight);
    if (!mask->Create()) {
        Fail("a mask");
    }
    mask->SetMmx(true);
    std::mt19937 gen(seed);
    for (int32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* row = mask->RowAt(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            const std::uint32_t r = gen();
            switch (kind) {
                case MaskKind::kNoise:
                    row[x] = static_cast<std::uint8_t>(r);
                    break;
                case MaskKind::kZero:
                    row[x] = 0;
                    break;
                case MaskKind::kFull:
                    row[x] = 255;
                    break;
                case MaskKind::kText:
                    row[x] = r % 10 < 7 ? 0 : r % 10 < 9 ? 255 : static_cast<std::uint8_t>(r >> 8);
                    break;
            }
        }
    }
    return mask;
}

pixman_image_t* View(JnImage& image, pixman_format_code_t format) {
    return pixman_image_create_bits(format, image.GetWidth(), image.GetHeight(),
                                    reinterpret_cast<std::uint32_t*>(image.GetBits()),
                                    image.GetPitch());
}

pixman_image_t* View(JnAlpha& mask) {
    // pixman wants rows of whole 32-bit words: 1280 bytes are.
    return pixman_image_create_bits(PIXMAN_a8, mask.GetWidth(), mask.GetHeight(),
                                    reinterpret_cast<std::uint32_t*>(mask.GetBits()),
                                    mask.GetPitch());
}

pixman_image_t* Solid(std::uint16_t a, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    const pixman_color_t colour{r, g, b, a};
    return pixman_image_create_solid_fill(&colour);
}

// Everything one case works on, ours and pixman's views of the same pixels.
struct Frames {
    std::unique_ptr<JnImage> target, source, argb, target565;
    std::unique_ptr<JnAlpha> mask, plane, planeTarget;
    pixman_image_t *pTarget, *pSource, *pArgb, *pTarget565, *pMask, *pPlane, *pPlaneTarget;

    explicit Frames(MaskKind kind)
        : target(MakeFrame(kFormatX8R8G8B8, 3)),
          source(MakeFrame(kFormatX8R8G8B8, 1)),
          argb(MakeFrame(kFormatA8R8G8B8, 2)),
          target565(MakeFrame(kFormatR5G6B5, 7)),
          mask(MakeMask(kind, 4)),
          plane(MakeMask(MaskKind::kNoise, 5)),
          planeTarget(MakeMask(MaskKind::kNoise, 6)) {
        pTarget = View(*target, PIXMAN_x8r8g8b8);
        pSource = View(*source, PIXMAN_x8r8g8b8);
        pArgb = View(*argb, PIXMAN_a8r8g8b8);
        pTarget565 = View(*target565, PIXMAN_r5g6b5);
        pMask = View(*mask);
        pPlane = View(*plane);
        pPlaneTarget = View(*planeTarget);
    }
    ~Frames() {
        for (pixman_image_t* p :
             {pTarget, pSource, pArgb, pTarget565, pMask, pPlane, pPlaneTarget}) {
            pixman_image_unref(p);
        }
    }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
};

void Composite(pixman_op_t op, pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst,
               int32_t w = kWidth, int32_t h = kHeight) {
    pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, w, h);
}

struct Case {
    std::string name;
    MaskKind mask;
    std::size_t bytesTouched;  // read plus written, for the memcpy reference
    std::function<void(Frames&)> ours;
    std::function<void(Frames&)> pixman;
};

constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
constexpr std::size_t kTextPixels = static_cast<std::size_t>(kTextWidth) * kTextHeight;

std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto masked = [](Frames& f) {
        f.target->MaskedBlit(0, 0, f.source.get(), 0, 0, kWidth, kHeight, f.mask.get());
    };
    auto pixmanMasked = [](Frames& f) { Composite(PIXMAN_OP_OVER, f.pSource, f.pMask, f.pTarget); };
    cases.push_back({"MaskedBlitNoise", MaskKind::kNoise, kPixels * 9, masked, pixmanMasked});
    cases.push_back({"MaskedBlit0", MaskKind::kZero, kPixels * 9, masked, pixmanMasked});
    cases.push_back({"MaskedBlit255", MaskKind::kFull, kPixels * 9, masked, pixmanMasked});
    // An R5G6B5 target goes through X8R8G8B8 working rows.
    cases.push_back(
        {"MaskedBlit565", MaskKind::kNoise, kPixels * 7,
         [](Frames& f) {
             f.target565->MaskedBlit(0, 0, f.source.get(), 0, 0, kWidth, kHeight, f.mask.get());
         },
         [](Frames& f) { Composite(PIXMAN_OP_OVER, f.pSource, f.pMask, f.pTarget565); }});
    cases.push_back(
        {"BlitArgb", MaskKind::kNoise, kPixels * 8,
         [](Frames& f) { f.target->BlitArgb(0, 0, f.argb.get(), 0, 0, kWidth, kHeight); },
         [](Frames& f) { Composite(PIXMAN_OP_OVER, f.pArgb, nullptr, f.pTarget); }});
    cases.push_back({"MaskedBlend100", MaskKind::kNoise, kPixels * 9,
                     [](Frames& f) {
                         f.target->MaskedBlendBlit(0, 0, f.source.get(), 0, 0, kWidth, kHeight,
                                                   f.mask.get(), 100);
                     },
                     pixmanMasked});
    cases.push_back({"FillText884x154", MaskKind::kText, kTextPixels * 5,
                     [](Frames& f) {
                         f.target->FillThroughMask(200, 500, 0x00F0E0D0, 0, 0, kTextWidth,
                                                   kTextHeight, f.mask.get(), 128);
                     },
                     [](Frames& f) {
                         pixman_image_t* colour = Solid(0xFFFF, 0xF0F0, 0xE0E0, 0xD0D0);
                         pixman_image_composite32(PIXMAN_OP_OVER, colour, f.pMask, f.pTarget, 0, 0,
                                                  0, 0, 200, 500, kTextWidth, kTextHeight);
                         pixman_image_unref(colour);
                     }});
    cases.push_back(
        {"TintRect", MaskKind::kNoise, kPixels * 4,
         [](Frames& f) { f.target->TintRect(0, 0, kWidth - 1, kHeight - 1, 0x00708090); },
         [](Frames& f) {
             pixman_image_t* colour = Solid(0x8080, 0, 0, 0);
             Composite(PIXMAN_OP_IN_REVERSE, colour, nullptr, f.pTarget);
             pixman_image_unref(colour);
         }});
    auto planeIn = [](Frames& f) {
        pixman_image_t* level = Solid(0x8080, 0, 0, 0);
        Composite(PIXMAN_OP_SRC, f.pPlane, nullptr, f.pPlaneTarget);
        Composite(PIXMAN_OP_IN, level, nullptr, f.pPlaneTarget);
        pixman_image_unref(level);
    };
    auto planeAdd = [](Frames& f) { Composite(PIXMAN_OP_ADD, f.pPlane, nullptr, f.pPlaneTarget); };
    cases.push_back(
        {"ThresholdFrom", MaskKind::kNoise, kPixels * 2,
         [](Frames& f) { f.planeTarget->ThresholdFrom(f.plane.get(), kWidth, kHeight, 40); },
         planeIn});
    cases.push_back({"AddFrom", MaskKind::kNoise, kPixels * 2,
                     [](Frames& f) { f.planeTarget->AddFrom(f.plane.get(), kWidth, kHeight, 40); },
                     planeAdd});
    cases.push_back({"SubFrom", MaskKind::kNoise, kPixels * 2,
                     [](Frames& f) { f.planeTarget->SubFrom(f.plane.get(), kWidth, kHeight, 40); },
                     planeIn});
    // The transitions add 12 x 12 blocks and copy 34-row strips across the
    // screen: one call of each per block or strip position of a frame.
    cases.push_back({"AddBlockScreen", MaskKind::kNoise, kPixels * 2,
                     [](Frames& f) {
                         for (int32_t y = 0; y < kHeight; y += 12) {
                             for (int32_t x = 0; x < kWidth; x += 12) {
                                 f.planeTarget->AddBlock(x, y, f.plane.get());
                             }
                         }
                     },
                     [](Frames& f) {
                         for (int32_t y = 0; y < kHeight; y += 12) {
                             for (int32_t x = 0; x < kWidth; x += 12) {
                                 pixman_image_composite32(PIXMAN_OP_ADD, f.pPlane, nullptr,
                                                          f.pPlaneTarget, 0, 0, 0, 0, x, y, 12,
                                                          std::min(12, kHeight - y));
                             }
                         }
                     }});
    cases.push_back({"CopyStripScreen", MaskKind::kNoise, kPixels * 2,
                     [](Frames& f) {
                         for (int32_t y = 0; y < kHeight; y += 34) {
                             f.planeTarget->CopyStrip(0, y, f.plane.get(), 0, kWidth);
                         }
                     },
                     [](Frames& f) {
                         for (int32_t y = 0; y < kHeight; y += 34) {
                             pixman_image_composite32(PIXMAN_OP_SRC, f.pPlane, nullptr,
                                                      f.pPlaneTarget, 0, 0, 0, 0, 0, y, kWidth,
                                                      std::min(34, kHeight - y));
                         }
                     }});
    return cases;
}

void Finish(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

void RunOurs(benchmark::State& state, const Case& c) {
    Frames f(c.mask);
    for (auto _ : state) {
        c.ours(f);
        benchmark::ClobberMemory();
    }
    Finish(state, c.bytesTouched);
}

void RunPixman(benchmark::State& state, const Case& c) {
    Frames f(c.mask);
    for (auto _ : state) {
        c.pixman(f);
        benchmark::ClobberMemory();
    }
    Finish(state, c.bytesTouched);
}

void Memcpy(benchmark::State& state, std::size_t bytes) {
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    Finish(state, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Case> cases = Cases();
    return benchsupport::RunRatioBenchmarks<Case>(
        argc, argv, cases, 16, [](benchmark::State& s, const Case& c) { RunOurs(s, c); },
        [](benchmark::State& s, const Case& c) { Memcpy(s, c.bytesTouched); },
        [](benchmark::State& s, const Case& c) { RunPixman(s, c); });
}
