// The game window's frames on the software device: a dirty frame with
// nothing dirty, with a 1280x200 text window and with 16 small panels dirty,
// and a full frame of the whole tree, each over 1000 frames with p50 and p99
// beside the kernels and device copies the frame calls (the panel blits,
// the texture copy and the device frame); goals: a typical dirty frame under
// 2 ms, a full frame under 8 ms, within 1.1x of its kernels. On the real
// clock: 300 pulses in 10 s (within 0.1 %, as bench_timer_accuracy), and
// "FULL" with vertical sync near the refresh rate without spinning a core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/game_window.h"
#include "bench_display.h"
#include "engine/globals.h"
#include "game_frame_rig.h"
#include "graphics/d3d.h"
#include "graphics/d3d_image.h"
#include "graphics/image.h"
#include "platform/capture_presenter.h"
#include "platform/display.h"
#include "ratio_reporter.h"
#include "ui/std_panel.h"

namespace {

using Steady = std::chrono::steady_clock;

using benchsupport::BenchDisplay;

using Rig = benchsupport::GameFrameRig;
using benchsupport::FailBench;

Rig& TheRig() {
    static Rig rig;
    return rig;
}

enum Case { kNothingDirty, kTextWindow, kSixteenIcons, kFullFrame };
const char* const kCaseNames[] = {"dirty_nothing", "dirty_text_window", "dirty_16_rects",
                                  "full_frame"};

void Percentiles(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) {
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void Ours(benchmark::State& state, const Case& c) {
    Rig& rig = TheRig();
    std::vector<double> ms;
    ms.reserve(1000);
    for (auto _ : state) {
        const auto start = Steady::now();
        switch (c) {
            case kNothingDirty:
                rig.window->DrawDirty(1);
                break;
            case kTextWindow:
                rig.text.Invalidate();
                rig.window->DrawDirty(1);
                break;
            case kSixteenIcons:
                for (JnStdPanel& icon : rig.icons) {
                    icon.Invalidate();
                }
                rig.window->DrawDirty(1);
                break;
            case kFullFrame:
                rig.window->DrawFull();
                break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    Percentiles(state, ms);
}

void Kernels(benchmark::State& state, const Case& c) {
    Rig& rig = TheRig();
    std::vector<double> ms;
    ms.reserve(1000);
    for (auto _ : state) {
        const auto start = Steady::now();
        switch (c) {
            case kNothingDirty:
                break;
            case kTextWindow:
                rig.Copies(JnRect{0, 520, 1280, 720}, *rig.textPicture, 0, 0);
                break;
            case kSixteenIcons:
                for (JnStdPanel& icon : rig.icons) {
                    rig.Copies(icon.Bounds(), *rig.iconPicture, 0, 0);
                }
                break;
            case kFullFrame:
                rig.Copies(JnRect{0, 0, 1280, 720}, *rig.background, 0, 0);
                break;
        }
        rig.DeviceFrame();
        ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    Percentiles(state, ms);
}

// 300 pulses in 10 s on the system clock, at both periods.
void BM_FramePulses(benchmark::State& state) {
    const auto period = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        GameWindowServices services;
        CGameWnd window(services);
        window.SetState(kScreenBlank);
        const auto start = Steady::now();
        window.StartFrameTimer(period);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10000) +
                                      std::chrono::milliseconds(period / 2));
        window.StopFrameTimer();
        const double pulses = window.PulseCounter();
        const double error = std::fabs(pulses - 300.0) / 300.0;
        state.counters["pulses"] = pulses;
        state.counters["error_pct"] = error * 100.0;
        if (error > 0.001) {
            state.SkipWithError("pulse count off by more than 0.1 %");
        }
    }
}
BENCHMARK(BM_FramePulses)->Arg(10)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// "FULL" with vertical sync for 3 s: frames a second near the refresh rate
// (60 Hz) and the share of a core the frame loop used.
void BM_FullWithVerticalSync(benchmark::State& state) {
    for (auto _ : state) {
        BenchDisplay display;
        platform::CapturePresenter presenter;
        TD3d d3d(&presenter, display);
        d3d.SetVSync(1);
        d3d.SetWindowed(0);
        if (!d3d.Reset()) {
            FailBench("no device");
        }
        GameWindowServices services;
        services.d3d = &d3d;
        CGameWnd window(services);
        window.CreateFrameImages();
        window.SetFrameRateMode(kFrameRateFull);
        window.SetState(kScreenBlank);
        const int32_t previousMode = GetDisplayModeGlobals().windowMode.load();
        GetDisplayModeGlobals().windowMode.store(0);
        window.StartFrameTimer(10);
        const std::clock_t cpuStart = std::clock();
        const auto start = Steady::now();
        int64_t frames = 0;
        while (Steady::now() - start < std::chrono::seconds(3)) {
            window.Frame();
            ++frames;
        }
        const double wall = std::chrono::duration<double>(Steady::now() - start).count();
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        window.StopFrameTimer();
        GetDisplayModeGlobals().windowMode.store(previousMode);
        state.counters["frames_per_s"] = static_cast<double>(frames) / wall;
        state.counters["cpu_share"] = cpu / wall;
    }
}
BENCHMARK(BM_FullWithVerticalSync)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> names;
    for (int c = kNothingDirty; c <= kFullFrame; ++c) {
        const std::string name = std::string("BM_GameFrame/") + kCaseNames[c];
        names.push_back(name);
        const Case which = static_cast<Case>(c);
        benchmark::RegisterBenchmark((name + "/ours").c_str(),
                                     [which](benchmark::State& s) { Ours(s, which); })
            ->Iterations(1000)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "/kernels").c_str(),
                                     [which](benchmark::State& s) { Kernels(s, which); })
            ->Iterations(1000)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(names, {"kernels"}, 32);
    benchmark::Shutdown();
    return 0;
}
