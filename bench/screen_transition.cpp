// Kinds 7 to 14 of the screen transitions run frame by frame beside the
// kernels one frame calls (Crossfade, MaskWipe, the smear, the scale, the
// ripple's rows, the mask levels, AddBlit), the same number of times on the
// same images, in one run. "ours" is a whole transition (every drawn frame);
// the counter max_step_ms is its most expensive step. The last case steps
// with unchanged progress, which draws nothing.
// Goals: every step under 10 ms; ours within 1.1x of its kernels; an
// unchanged step at no cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "effect_files.h"
#include "engine/file_system.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/image_helpers.h"
#include "graphics/screen_transition.h"
#include "ratio_reporter.h"

namespace {

// Ours drives a ScreenTransition from Setup until it ends by itself, while Kernels makes by hand,
// for a fixed number of frames, the image calls that one frame of that kind needs. Both draw into
// the pictures of a single Rig, built at first use and kept for the whole process, and both get
// their effects through LoadEffects, which writes the files once. The two are comparable only
// while the frame counts in main equal the number of timed steps the transition takes.
constexpr int32_t W = 1280;
constexpr int32_t H = 720;

// Kernels loops frames times, but Ours stops when the transition does, so a change of a
// transition's length must be entered in main too. One frame too many in 35 shifts the ratio by
// about 3%, a good part of the 10% the goal allows. For kind -1, frames counts the idle steps of
// Ours, and Kernels draws one frame.
struct Case {
    std::string name;
    int32_t kind;    // -1: unchanged progress
    int32_t frames;  // drawn frames between the first step and the end
};

// Noise from a linear congruential generator, the same on every run for the same seed. Unsigned
// overflow wraps by definition, so v needs no masking.
std::unique_ptr<JnImage> Picture(uint32_t seed) {
    auto img = std::make_unique<JnImage>();
    img->SetFormat(kFormatX8R8G8B8);
    img->SetSize(W, H);
    img->Create();
    uint32_t v = seed;
    for (int32_t y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img->RowAt(y));
        for (int32_t x = 0; x < W; ++x) {
            v = v * 1664525u + 1013904223u;
            // The shift drops the generator's low bits, which repeat after short periods, and
            // leaves the unused top byte of the pixel at zero.
            row[x] = v >> 8;
        }
    }
    return img;
}

// Pictures, a ramp mask and a halo picture for the kernel runs.
struct Rig {
    Rig() {
        old = Picture(1);
        fresh = Picture(2);
        target = Picture(3);
        mask = std::make_unique<JnAlpha>();
        work = std::make_unique<JnAlpha>();
        mask->SetSize(W, H);
        mask->Create();
        work->SetSize(W, H);
        work->Create();
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                // Dividing by W - 1 rather than W lets the last column reach full level: x = 0
                // gives 0, x = 640 gives 127 and x = 1279 gives 255.
                mask->RowAt(y)[x] = static_cast<uint8_t>(x * 255 / (W - 1));
            }
        }
        halo = std::make_unique<JnImage>();
        halo->SetFormat(kFormatX8R8G8B8);
        halo->SetSize(96, 96);
        halo->Create();
    }
    std::unique_ptr<JnImage> old, fresh, target, halo;
    std::unique_ptr<JnAlpha> mask, work;
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

// Loads the effects into a transition from files in a temporary folder.
bool LoadEffects(ScreenTransition& t) {
    // A static initialised by a lambda, so the files are written on the first call only; later
    // transitions load from the same folder.
    static const std::string folder = [] {
        std::string dir = "/tmp/lumivane_bench_transition";
        auto files = tools::MakeHaloPictures();
        files.emplace_back("Ramp.bmp", tools::MakeWipeMask(tools::WipeShape::kRamp));
        files.emplace_back("WaterDistTbl.bin", tools::WaterDistanceRings());
        files.emplace_back("WaterSinTbl.bin", tools::WaterSineWave());
        files.emplace_back("WaterMultiTbl.bin", tools::WaterAmplitudes());
        std::filesystem::create_directories(dir);
        for (const auto& [name, bytes] : files) {
            std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return dir;
    }();
    static JnFileSystem fs;
    // Must come after folder, whose value it reads. Widening char by char is enough because the
    // path is plain ASCII.
    static const bool mounted = [] {
        std::u16string wide(folder.begin(), folder.end());
        return fs.SetFolder(JnStringW(wide.c_str()));
    }();
    return mounted && t.Water().Load(fs) && t.Halo().Load(fs) && t.Wipe().Load(fs, "Ramp.bmp");
}

void Ours(benchmark::State& state, const Case& c) {
    Rig& rig = TheRig();
    ScreenTransition t;
    LoadEffects(t);
    double maxStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Setup and the first step are left out of the timing; the pulse added after that step
        // gives the first timed step new progress to draw.
        t.Setup(c.kind < 0 ? 0 : c.kind, rig.old.get(), rig.fresh.get(), 100);
        t.Step(rig.target.get(), 0, nullptr);
        t.AddPulses(1);
        state.ResumeTiming();
        if (c.kind < 0) {
            t.Step(rig.target.get(), 0, nullptr);  // progress 1, drawn
            // No pulse is added between these steps, so progress stays where the drawn step left
            // it.
            for (int32_t i = 0; i < c.frames; ++i) {
                t.Step(rig.target.get(), 0, nullptr);  // unchanged: nothing
            }
            continue;
        }
        // The transition sets its own kind below zero when it is finished, which ends the loop;
        // without the pulse after each step progress would stand still and the loop would never
        // end.
        while (t.Kind() >= 0) {
            const auto start = std::chrono::steady_clock::now();
            t.Step(rig.target.get(), 0, nullptr);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            // The maximum is kept over all iterations of the run, so a single slow step among them
            // is what the counter shows.
            maxStep = std::max(maxStep, ms);
            t.AddPulses(1);
        }
    }
    state.counters["max_step_ms"] = maxStep;
}

void Kernels(benchmark::State& state, const Case& c) {
    Rig& rig = TheRig();
    JnImage* o = rig.old.get();
    JnImage* n = rig.fresh.get();
    JnImage* t = rig.target.get();
    // Enlarges the middle of one picture to the full size of another. Leaving out 8 pixels on each
    // side (8 * 4 bytes along the row) gives a source of 1264x704 stretched to 1280x720, a slight
    // zoom in about the centre.
    auto smear = [&](JnImage* from, JnImage* to) {
        from->Lock();
        to->Lock();
        SmearScaleImage(from->RowAt(8) + 8 * 4, W - 16, H - 16, from->GetPitch(), to->GetBits(), W,
                        H, to->GetPitch());
        to->Unlock();
        from->Unlock();
    };
    ScreenTransition holder;
    LoadEffects(holder);
    for (auto _ : state) {
        // The frames run inside one iteration, so an iteration of Kernels covers as much work as a
        // whole transition in Ours.
        for (int32_t f = 0; f < (c.kind < 0 ? 1 : c.frames); ++f) {
            switch (c.kind) {
                case 7:
                    // The blend goes back into o, so the next frame enlarges the result of this
                    // one.
                    smear(o, t);
                    o->Crossfade(0, 0, t, 0, 0, n, 0, 0, W, H, 64);
                    break;
                case 8:
                    smear(t, o);
                    // The new picture shrinks to 1024x576 and sits centred at (128, 72), as 128 +
                    // 1024 + 128 = 1280 and 72 + 576 + 72 = 720. Here o is only scratch: t is
                    // enlarged into it, and the blend then returns to t.
                    ScaleImageNearest(n->GetBits(), n->GetPitch(), o->RowAt(72) + 128 * 4, W - 256,
                                      H - 144, o->GetPitch());
                    t->Crossfade(0, 0, t, 0, 0, o, 0, 0, W, H, 64);
                    break;
                case 9:  // the whole old picture smeared into the centre
                    t->Crossfade(0, 0, t, 0, 0, n, 0, 0, W, H, 32);
                    o->Lock();
                    t->Lock();
                    // The target area is 992x558 at (144, 81), again centred and in the screen's
                    // 16:9 shape. The copy that follows makes this frame's result the old picture
                    // of the next.
                    SmearScaleImage(o->GetBits(), W, H, o->GetPitch(), t->RowAt(81) + 144 * 4,
                                    W - 288, H - 162, t->GetPitch());
                    t->Unlock();
                    o->Unlock();
                    o->Blit(0, 0, t, 0, 0, W, H);
                    break;
                case 10:
                    smear(n, o);
                    t->Crossfade(0, 0, t, 0, 0, o, 0, 0, W, H, 32);
                    o->Blit(0, 0, t, 0, 0, W, H);
                    break;
                case 11:
                    // The moving argument runs 0, 8, 16 and so on with the frame, so successive
                    // frames do not repeat the same call.
                    holder.Water().Ripple(o->GetBits(), o->GetPitch(), t->GetBits(), t->GetPitch(),
                                          f * 8, 20);
                    break;
                case 12:
                    t->Crossfade(0, 0, o, 0, 0, n, 0, 0, W, H, 64);
                    // Five halos from (0, 0) to (400, 200), all wholly inside the picture, so none
                    // is cut short by clipping.
                    for (int i = 0; i < 5; ++i) {
                        t->AddBlit(100 * i, 50 * i, rig.halo.get(), 0, 0, 96, 96);
                    }
                    break;
                case 13:
                    // The levels go into work and the mask stays as it was, so each frame starts
                    // from the full ramp.
                    rig.work->SubFrom(rig.mask.get(), W, H, 100);
                    t->MaskWipe(0, o, n, rig.work.get());
                    break;
                case 14:
                    rig.work->ThresholdFrom(rig.mask.get(), W, H, 100);
                    t->MaskWipe(0, o, n, rig.work.get());
                    break;
                default:  // the one drawn step of the unchanged case
                    t->Crossfade(0, 0, o, 0, 0, n, 0, 0, W, H, 4);
                    break;
            }
        }
        // Keeps the compiler from treating the drawn pixels as unused.
        benchmark::DoNotOptimize(t->GetBits());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Case> cases = {
        {"kind 7 zoom in", 7, 35},
        {"kind 8 zoom through", 8, 19},
        {"kind 9 zoom out", 9, 35},
        {"kind 10 zoom out new", 10, 19},
        {"kind 11 water", 11, 69},
        {"kind 12 halo", 12, 36},
        {"kind 13 soft wipe", 13, 31},
        {"kind 14 threshold wipe", 14, 31},
        {"unchanged progress x100", -1, 100},
    };
    return benchsupport::RunRatioBenchmarks<Case>(argc, argv, cases, 26, Ours,
                                                  {{"kernels", Kernels}});
}
