// The snapshot hot key: `TakeSnapshot` to a PNG file beside a bare libpng
// write of the same picture with the same settings and the same atomic file
// steps (goal: within 1.1x), the clipboard bitmap, and a window message
// through the input queue to the root panel (goal: no allocation per event
// beyond the queue's own blocks).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "app/game_window.h"
#include "bench_display.h"
#include "engine/globals.h"
#include "graphics/d3d.h"
#include "graphics/image.h"
#include "platform/capture_presenter.h"
#include "platform/clipboard.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/window_messages.h"
#include "ui/std_panel.h"

namespace {

using benchsupport::BenchDisplay;

class NullClipboard final : public platform::Clipboard {
public:
    bool SetBitmap(const uint8_t*, size_t size) override {
        bytes += size;
        return true;
    }
    size_t bytes = 0;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench_snapshot: %s\n", what);
    std::abort();
}

// A photo-like screen: smooth gradients with a little noise, so the PNG
// filters and deflate work as on a game screen.
std::unique_ptr<JnImage> Screen() {
    auto image = std::make_unique<JnImage>();
    image->SetBytesPerPixel(4);
    image->SetFormat(kFormatA8R8G8B8);
    if (!image->SetSize(1280, 720) || !image->Create()) {
        Fail("no image");
    }
    std::mt19937 gen(7);
    for (int32_t y = 0; y < 720; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image->RowAt(y));
        for (int32_t x = 0; x < 1280; ++x) {
            const uint32_t n = gen() & 7;
            row[x] = 0xFF000000u | ((x / 5 + n) & 0xFF) << 16 | ((y / 3 + n) & 0xFF) << 8 |
                     ((x + y) / 8 & 0xFF);
        }
    }
    return image;
}

struct Rig {
    BenchDisplay display;
    platform::CapturePresenter presenter;
    std::unique_ptr<TD3d> d3d;
    std::unique_ptr<JnImage> picture = Screen();
    JnStdPanel root;
    NullClipboard clipboard;
    std::unique_ptr<CGameWnd> window;
    std::string folder;

    Rig() {
        char dir[] = "/tmp/bench_snapshot_XXXXXX";
        if (!mkdtemp(dir)) {
            Fail("no temporary folder");
        }
        setenv("XDG_DATA_HOME", dir, 1);
        folder = platform::UserDataFolder();
        d3d = std::make_unique<TD3d>(&presenter, display);
        d3d->SetVSync(0);
        if (!d3d->Reset()) {
            Fail("no device");
        }
        root.SetImage(picture.get());
        root.SetSize(1280, 720);
        root.Open();
        GameWindowServices services;
        services.d3d = d3d.get();
        services.root = &root;
        window = std::make_unique<CGameWnd>(services);
        if (!window->CreateFrameImages()) {
            Fail("no frame images");
        }
        window->SetClipboard(&clipboard);
        window->SetState(kScreenPlay);
        window->SetInterruptFlag(false);
        window->SetCursorType(-1);
        window->DrawFull();
    }
    ~Rig() {
        window.reset();
        std::filesystem::remove_all(std::filesystem::path(folder).parent_path().parent_path());
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

void BM_TakeSnapshotPng(benchmark::State& state) {
    Rig& rig = TheRig();
    GetEngineGlobals().capEnable.store(true);
    const std::string path = rig.folder + "/Snap000.png";
    for (auto _ : state) {
        rig.window->TakeSnapshot();
        state.PauseTiming();
        if (std::remove(path.c_str()) != 0) {
            Fail("no snapshot written");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TakeSnapshotPng)->Unit(benchmark::kMillisecond);

// libpng alone: the screen's bytes as B, G, R rows, default compression and
// filters, into a temporary file that is synced and renamed as the program's
// saves are.
void BM_BareLibpng(benchmark::State& state) {
    Rig& rig = TheRig();
    std::vector<uint8_t> bgr(static_cast<size_t>(1280) * 720 * 3);
    JnBaseImage& screen = *rig.window->ScreenImage();
    for (int32_t y = 0; y < 720; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(screen.RowAt(y));
        for (int32_t x = 0; x < 1280; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * 1280 + x) * 3];
            p[0] = static_cast<uint8_t>(row[x]);
            p[1] = static_cast<uint8_t>(row[x] >> 8);
            p[2] = static_cast<uint8_t>(row[x] >> 16);
        }
    }
    const std::string temp = rig.folder + "/bare.tmp";
    const std::string path = rig.folder + "/bare.png";
    for (auto _ : state) {
        FILE* file = std::fopen(temp.c_str(), "wb");
        if (!file) {
            Fail("no file");
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            Fail("libpng");
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, 1280, 720, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_set_bgr(png);
        for (int32_t y = 0; y < 720; ++y) {
            png_write_row(png, &bgr[static_cast<size_t>(y) * 1280 * 3]);
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fflush(file);
        fsync(fileno(file));
        std::fclose(file);
        std::rename(temp.c_str(), path.c_str());
        const int dir = open(rig.folder.c_str(), O_RDONLY | O_DIRECTORY);
        fsync(dir);
        close(dir);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_BareLibpng)->Unit(benchmark::kMillisecond);

void BM_TakeSnapshotClipboard(benchmark::State& state) {
    Rig& rig = TheRig();
    GetEngineGlobals().capEnable.store(false);
    for (auto _ : state) {
        rig.window->TakeSnapshot();
    }
    benchmark::DoNotOptimize(rig.clipboard.bytes);
}
BENCHMARK(BM_TakeSnapshotClipboard)->Unit(benchmark::kMillisecond);

// One click's two messages through the queue to the root panel.
void BM_MessageThroughQueue(benchmark::State& state) {
    Rig& rig = TheRig();
    const intptr_t at = platform::MakePositionParam(100, 200);
    const uint64_t before = benchsupport::heapAllocations.load();
    for (auto _ : state) {
        rig.window->HandleMessage({platform::kWmLButtonDown, platform::kMkLButton, at});
        rig.window->HandleMessage({platform::kWmLButtonUp, 0, at});
        rig.window->DispatchInputEvents();
    }
    const double events = static_cast<double>(state.iterations()) * 2;
    state.SetItemsProcessed(state.iterations() * 2);
    // The queue's own blocks (one per block of events) and the panels' events.
    state.counters["allocs_per_event"] =
        static_cast<double>(benchsupport::heapAllocations.load() - before) / events;
}
BENCHMARK(BM_MessageThroughQueue);

}  // namespace
