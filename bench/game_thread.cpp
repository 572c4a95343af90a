// The game thread's frame hand-over and a state switch, each beside one frame
// of the same play screen (bench_game_frame's, with its 1280x200 text window
// redrawn every frame), on the real clock:
// - handover: a screen flow on the game thread waits in `WaitFrame`; the
//   frame's per-frame callback redraws the text window and calls
//   `RequestGameMode`; timed from that request to `WaitFrame` returning on
//   the game thread (the rest of the frame, its draw and present, and
//   `FrameMutex` taken again). Counters: p50/p99 and the whole wait.
// - state_switch: `EnterMenuState` and `EnterPlayState` by turns, called by
//   the flow on the game thread with `FrameMutex` held, as units call the
//   window's services (each switch redraws the whole screen).
// - the reference "frame": one `CGameWnd::Frame` on the benchmark thread
//   with the text window redrawn.
// These run in "NOSYNC" with the full-screen window mode, where a frame
// does not wait for the frame event nor sleep, so they measure the work.
// handover_30fps does the same in "30FPS" with the frame timer running:
// the request comes after the frame's pacing wait, so the hand-over stays
// the rest of the frame while the paced frame is about 33 ms.
// Goal (reported): the hand-over within one frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/game_thread.h"
#include "app/game_window.h"
#include "engine/callbacks.h"
#include "engine/globals.h"
#include "game_frame_rig.h"
#include "ratio_reporter.h"

namespace {

using Steady = std::chrono::steady_clock;
using Rig = benchsupport::GameFrameRig;

constexpr int kSamples = 500;
constexpr int kPacedSamples = 30;  // about a second at 30 frames a second

Rig& TheRig() {
    static Rig rig;
    return rig;
}

double Ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A screen flow that runs `body` on the game thread.
class BenchFlow final : public TCommonThread {
public:
    BenchFlow(CGameWnd& window, std::function<void(BenchFlow&)> body)
        : TCommonThread(window), body_(std::move(body)) {}

protected:
    void Run() override { body_(*this); }

private:
    std::function<void(BenchFlow&)> body_;
};

// Runs `body` as the window's game thread until it returns; the flow's end
// closes the window, which is put back into the play state.
void RunFlow(Rig& rig, std::function<void(BenchFlow&)> body) {
    CGameWnd& window = *rig.window;
    BenchFlow flow(window, std::move(body));
    GetUnitRegistry().Set(UnitSlot::kWindow, &window);
    window.SetGameThread(&flow);
    flow.Resume();
    flow.WaitFor();
    window.SetGameThread(nullptr);
    GetUnitRegistry().ClearSlot(UnitSlot::kWindow);
    window.SetState(kScreenPlay);
}

// The frame rate mode of one benchmark, with the frame timer running for
// the paced modes.
class FrameRateScope {
public:
    FrameRateScope(CGameWnd& window, int32_t mode) : window_(window) {
        window_.SetFrameRateMode(mode);
        paced_ = mode == kFrameRate15 || mode == kFrameRate30;
        if (paced_) {
            window_.StartFrameTimer(10);
        }
    }
    ~FrameRateScope() {
        if (paced_) {
            window_.StopFrameTimer();
        }
        window_.SetFrameRateMode(kFrameRateNoSync);
    }
    FrameRateScope(const FrameRateScope&) = delete;
    FrameRateScope& operator=(const FrameRateScope&) = delete;

private:
    CGameWnd& window_;
    bool paced_ = false;
};

void Report(benchmark::State& state, std::vector<double> ms, const std::string& prefix) {
    std::sort(ms.begin(), ms.end());
    state.counters[prefix + "p50_ms"] = ms[ms.size() / 2];
    state.counters[prefix + "p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// The manual times of `ms`, one a iteration.
void Replay(benchmark::State& state, const std::vector<double>& ms) {
    size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(ms[i++ % ms.size()] / 1000.0);
    }
    Report(state, ms, "");
}

// One frame on the benchmark thread with the text window redrawn.
void OneFrame(benchmark::State& state, int32_t mode) {
    Rig& rig = TheRig();
    FrameRateScope rate(*rig.window, mode);
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = Steady::now();
        rig.text.Invalidate();
        rig.window->Frame();
        const double took = Ms(Steady::now() - start);
        state.SetIterationTime(took / 1000.0);
        ms.push_back(took);
    }
    Report(state, ms, "");
}

// The per-frame callback of the hand-over: redraws the text window and
// ends the wait.
struct HandOverProbe {
    JnStdPanel* text = nullptr;
    Steady::time_point posted;
    void OnFrame(int) {
        text->Invalidate();
        posted = Steady::now();
        RequestGameMode(1);
    }
};

void HandOver(benchmark::State& state, int32_t mode) {
    Rig& rig = TheRig();
    FrameRateScope rate(*rig.window, mode);
    const auto samples = static_cast<size_t>(state.max_iterations);
    std::vector<double> handOver(samples);
    std::vector<double> wait(samples);
    int32_t lastCode = 0;
    HandOverProbe probe;
    probe.text = &rig.text;
    RunFlow(rig, [&](BenchFlow& flow) {
        auto callback = MakeCallback(&probe, &HandOverProbe::OnFrame);
        flow.SetFrameCallback(callback.Clone());
        for (size_t i = 0; i < samples; ++i) {
            flow.SetRequestCode(0);
            const auto start = Steady::now();
            flow.WaitFrame();
            const auto end = Steady::now();
            handOver[i] = Ms(end - probe.posted);
            wait[i] = Ms(end - start);
            lastCode = flow.RequestCode();
        }
        flow.SetFrameCallback(nullptr);
    });
    if (lastCode != 1) {
        state.SkipWithError("the request did not reach the game thread");
        return;
    }
    Replay(state, handOver);
    Report(state, wait, "wait_");
}

void StateSwitch(benchmark::State& state, int32_t mode) {
    Rig& rig = TheRig();
    FrameRateScope rate(*rig.window, mode);
    const auto samples = static_cast<size_t>(state.max_iterations);
    std::vector<double> ms(samples);
    bool held = true;
    RunFlow(rig, [&](BenchFlow& flow) {
        CGameWnd& window = flow.Window();
        for (size_t i = 0; i < samples; ++i) {
            held = held && window.FrameMutex.IsOwnedByCaller();
            const auto start = Steady::now();
            if (i % 2 == 0) {
                window.EnterMenuState();
            } else {
                window.EnterPlayState();
            }
            ms[i] = Ms(Steady::now() - start);
        }
    });
    if (!held) {
        state.SkipWithError("the game thread did not hold FrameMutex");
        return;
    }
    Replay(state, ms);
}

struct Case {
    std::string name;
    int32_t mode;
    int iterations;
    std::function<void(benchmark::State&, int32_t)> ours;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The full-screen window mode: "NOSYNC" frames do not sleep.
    const int32_t previousMode = GetDisplayModeGlobals().windowMode.load();
    GetDisplayModeGlobals().windowMode.store(0);
    const std::vector<Case> cases = {
        {"BM_GameThread/handover", kFrameRateNoSync, kSamples, HandOver},
        {"BM_GameThread/state_switch", kFrameRateNoSync, kSamples, StateSwitch},
        {"BM_GameThread/handover_30fps", kFrameRate30, kPacedSamples, HandOver},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        names.push_back(c.name);
        const int32_t mode = c.mode;
        auto ours = c.ours;
        benchmark::RegisterBenchmark((c.name + "/ours").c_str(),
                                     [ours, mode](benchmark::State& s) { ours(s, mode); })
            ->Iterations(c.iterations)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark((c.name + "/frame").c_str(),
                                     [mode](benchmark::State& s) { OneFrame(s, mode); })
            ->Iterations(c.iterations)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(names, {"frame"}, 32);
    benchmark::Shutdown();
    GetDisplayModeGlobals().windowMode.store(previousMode);
    return 0;
}
