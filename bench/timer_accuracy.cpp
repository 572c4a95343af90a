// Accuracy of the multimedia timer on the system clock: over 10 s at the
// game's two periods (10 ms and 5 ms) the tick count must stay within 0.1 %
// of the expected count, and no two callbacks may overlap. Reports the count,
// its error, the worst and mean lateness of a tick against its ideal
// deadline, and overlaps. A run that misses the bounds is marked as an error.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/callbacks.h"
#include "engine/mm_timer.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr auto kRunTime = std::chrono::seconds(10);
constexpr double kMaxCountError = 0.001;  // 0.1 %

struct Probe {
    Steady::time_point start;
    std::chrono::microseconds period{0};
    std::atomic<int64_t> calls{0};
    std::atomic<bool> inCallback{false};
    std::atomic<int64_t> overlaps{0};
    int64_t worstLateUs = 0;  // written by the timer thread only
    int64_t totalLateUs = 0;

    void OnTick(void*) {
        if (inCallback.exchange(true)) {
            ++overlaps;
        }
        const int64_t k = calls.fetch_add(1) + 1;
        const auto ideal = start + period * k;
        const int64_t late =
            std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - ideal).count();
        if (late > worstLateUs) {
            worstLateUs = late;
        }
        totalLateUs += late > 0 ? late : 0;
        inCallback = false;
    }
};

void BM_TimerAccuracy(benchmark::State& state) {
    const int32_t periodMs = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        JnMMTimer timer;
        Probe probe;
        probe.period = std::chrono::milliseconds(periodMs);
        auto cb = MakeCallback(&probe, &Probe::OnTick);
        timer.SetCallback(JnCallback<JnTimerCB>(&cb));
        timer.SetInterval(periodMs);
        probe.start = Steady::now();
        timer.SetEnabled(true);
        std::this_thread::sleep_until(probe.start + kRunTime);
        const auto elapsed = Steady::now() - probe.start;
        timer.SetEnabled(false);  // waits for a running tick

        const double expected =
            std::chrono::duration<double, std::milli>(elapsed).count() / periodMs;
        const auto ticks = static_cast<double>(timer.TickCount());
        const double error = std::fabs(ticks - std::floor(expected)) / expected;
        const int64_t calls = probe.calls.load();
        state.counters["ticks"] = ticks;
        state.counters["expected"] = std::floor(expected);
        state.counters["error_pct"] = error * 100.0;
        state.counters["worst_late_us"] = static_cast<double>(probe.worstLateUs);
        state.counters["mean_late_us"] =
            calls > 0 ? static_cast<double>(probe.totalLateUs) / static_cast<double>(calls) : 0.0;
        state.counters["overlaps"] = static_cast<double>(probe.overlaps.load());
        if (error > kMaxCountError || probe.overlaps.load() != 0) {
            state.SkipWithError(("tick count off by " + std::to_string(error * 100.0) +
                                 " % or overlapping callbacks")
                                    .c_str());
        }
    }
}
BENCHMARK(BM_TimerAccuracy)
    ->Arg(10)
    ->Arg(5)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
