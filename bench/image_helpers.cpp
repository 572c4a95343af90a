// The scaling copies and the area resample beside memcpy of the target's
// bytes and pixman's nearest-filter scaled copy to the same target, in one
// run: SmearScaleImage 1264x712 to 1280x720, ScaleImageNearest 1280x720 to
// 640x360, ResampleImageArea and MakeThumbnail 1280x720 to 228x128.
// Goals: both scalings at least as fast as pixman; a thumbnail under 3 ms.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/image.h"
#include "graphics/image_helpers.h"
#include "ratio_reporter.h"

namespace {

enum class Kind { kSmear, kNearest, kResample, kThumbnail };

struct Case {
    std::string name;
    Kind kind;
    // Source size, then target size. The thumbnail case does not pass tw and th to MakeThumbnail;
    // there they only size the buffers and the reference runs.
    int32_t sw, sh, tw, th;
};

// A tightly packed buffer of 4-byte pixels, so the pitch is exactly width * 4 with no padding
// between rows.
struct Pixels {
    Pixels(int32_t w, int32_t h) : width(w), height(h), data(static_cast<size_t>(w) * h) {
        // The seed comes from the size alone, 1280x720 giving 40400, so each run sees the same
        // pixels. The unsigned arithmetic below wraps modulo 2^32, which is well defined.
        uint32_t seed = static_cast<uint32_t>(w * 31 + h);
        for (uint32_t& v : data) {
            seed = seed * 1664525u + 1013904223u;
            v = seed;
        }
    }
    uint8_t* Bits() { return reinterpret_cast<uint8_t*>(data.data()); }
    int32_t Pitch() const { return width * 4; }
    int32_t width;
    int32_t height;
    std::vector<uint32_t> data;
};

void Ours(benchmark::State& state, const Case& c) {
    JnObjTracker tracker;
    // The engine globals point at this local tracker only for the length of the run; the pointer
    // is cleared at the end, before the tracker is destroyed.
    GetEngineGlobals().tracker = &tracker;
    Pixels src(c.sw, c.sh);
    Pixels dst(c.tw, c.th);
    // Prepared for every kind but read only by the thumbnail case. It is created outside the loop,
    // so its cost is not timed.
    JnImage screen;
    screen.SetFormat(kFormatX8R8G8B8);
    screen.SetSize(c.sw, c.sh);
    screen.Create();
    for (auto _ : state) {
        switch (c.kind) {
            case Kind::kSmear:
                SmearScaleImage(src.Bits(), c.sw, c.sh, src.Pitch(), dst.Bits(), c.tw, c.th,
                                dst.Pitch());
                break;
            case Kind::kNearest:
                ScaleImageNearest(src.Bits(), src.Pitch(), dst.Bits(), c.tw, c.th, dst.Pitch());
                break;
            case Kind::kResample:
                ResampleImageArea(c.sw, src.Bits(), c.sh, src.Pitch(), dst.Bits(), c.tw, c.th,
                                  dst.Pitch());
                break;
            case Kind::kThumbnail: {
                JnImage* thumb = MakeThumbnail(&screen);
                // Releasing inside the loop keeps thumbnails from piling up over the iterations,
                // and makes the measured time cover both creation and release.
                tracker.ReleaseImage(thumb);
                break;
            }
        }
        benchmark::DoNotOptimize(dst.data.data());
    }
    GetEngineGlobals().tracker = nullptr;
}

void Memcpy(benchmark::State& state, const Case& c) {
    // Both buffers have the target's size, so the copy moves exactly the bytes a scaler has to
    // write: 640x360 gives 921,600 bytes.
    Pixels src(c.tw, c.th);
    Pixels dst(c.tw, c.th);
    for (auto _ : state) {
        std::memcpy(dst.Bits(), src.Bits(), dst.data.size() * 4);
        benchmark::DoNotOptimize(dst.data.data());
    }
}

void Pixman(benchmark::State& state, const Case& c) {
    Pixels src(c.sw, c.sh);
    Pixels dst(c.tw, c.th);
    // The pixman images wrap the vectors' memory without owning it, so src and dst must outlive
    // them. The stride is given in bytes.
    pixman_image_t* s =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, c.sw, c.sh, src.data.data(), src.Pitch());
    pixman_image_t* d =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, c.tw, c.th, dst.data.data(), dst.Pitch());
    pixman_transform_t scale;
    // Pixman's transform maps target coordinates back to the source, hence source divided by
    // target: 1280 / 640 gives 2.0 when halving, and 1264 / 1280 gives 0.9875 when enlarging.
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(c.sw) / c.tw),
                                pixman_double_to_fixed(double(c.sh) / c.th));
    pixman_image_set_transform(s, &scale);
    // Nearest is used for the area resample and thumbnail cases too, so there it is a reference
    // for speed and not for an equal picture.
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, c.tw, c.th);
        benchmark::DoNotOptimize(dst.data.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Case> cases = {
        {"smear 1264x712 to 1280x720", Kind::kSmear, 1264, 712, 1280, 720},
        {"nearest 1280x720 to 640x360", Kind::kNearest, 1280, 720, 640, 360},
        {"resample 1280x720 to 228x128", Kind::kResample, 1280, 720, 228, 128},
        {"thumbnail 1280x720", Kind::kThumbnail, 1280, 720, 228, 128},
    };
    return benchsupport::RunRatioBenchmarks<Case>(argc, argv, cases, 30, Ours, Memcpy, Pixman);
}
