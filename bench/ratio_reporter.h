#pragma once

// Runs three benchmarks per case ("<name>/ours", "<name>/memcpy",
// "<name>/pixman") and prints, after the usual output, each case's times and
// the ratios ours/memcpy and ours/pixman.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios(const std::vector<std::string>& names, int width) const {
        std::printf("\n%-*s %10s %10s %10s %12s %12s\n", width, "operation", "ours ms", "memcpy ms",
                    "pixman ms", "ours/memcpy", "ours/pixman");
        for (const std::string& name : names) {
            const double ours = Find(name + "/ours");
            const double copy = Find(name + "/memcpy");
            const double pix = Find(name + "/pixman");
            if (ours <= 0 || copy <= 0 || pix <= 0) {
                continue;
            }
            std::printf("%-*s %10.3f %10.3f %10.3f %12.2f %12.2f\n", width, name.c_str(), ours,
                        copy, pix, ours / copy, ours / pix);
        }
    }

private:
    double Find(const std::string& name) const {
        for (const auto& [key, value] : times_) {
            if (key.rfind(name, 0) == 0) {
                return value;
            }
        }
        return 0;
    }

    std::map<std::string, double> times_;
};

// The whole main of a ratio benchmark: registers the three runs of every
// case (each case needs a `name`), runs them and prints the ratios.
template <class Case>
int RunRatioBenchmarks(int argc, char** argv, const std::vector<Case>& cases, int width,
                       std::function<void(benchmark::State&, const Case&)> ours,
                       std::function<void(benchmark::State&, const Case&)> memcpy,
                       std::function<void(benchmark::State&, const Case&)> pixman) {
    std::vector<std::string> names;
    for (const Case& c : cases) {
        names.push_back(c.name);
        benchmark::RegisterBenchmark((c.name + "/ours").c_str(), [&c, ours](benchmark::State& s) {
            ours(s, c);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((c.name + "/memcpy").c_str(), [&c,
                                                                    memcpy](benchmark::State& s) {
            memcpy(s, c);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((c.name + "/pixman").c_str(), [&c,
                                                                    pixman](benchmark::State& s) {
            pixman(s, c);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(names, width);
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport
