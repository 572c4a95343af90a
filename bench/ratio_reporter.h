#pragma once

// Runs "<name>/ours" and one benchmark per reference ("<name>/memcpy",
// "<name>/pixman", "<name>/freetype", ...) for every case and prints, after
// the usual output, each case's times and the ratios of ours to each
// reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchsupport {

// A reference run beside "ours": its label names the run ("<name>/<label>")
// and the column of the ratio table.
template <class Case>
struct RatioReference {
    std::string label;
    std::function<void(benchmark::State&, const Case&)> run;
};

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

    // One row per case: the time of ours and of each reference, then ours
    // divided by each reference. A case missing a run is left out.
    void PrintRatios(const std::vector<std::string>& names, const std::vector<std::string>& labels,
                     int width) const {
        std::printf("\n%-*s %10s", width, "operation", "ours ms");
        for (const std::string& label : labels) {
            std::printf(" %12s", (label + " ms").c_str());
        }
        for (const std::string& label : labels) {
            std::printf(" %14s", ("ours/" + label).c_str());
        }
        std::printf("\n");
        for (const std::string& name : names) {
            const double ours = Find(name + "/ours");
            std::vector<double> refs;
            for (const std::string& label : labels) {
                refs.push_back(Find(name + "/" + label));
            }
            if (ours <= 0 ||
                std::any_of(refs.begin(), refs.end(), [](double t) { return t <= 0; })) {
                continue;
            }
            std::printf("%-*s %10.4f", width, name.c_str(), ours);
            for (double t : refs) {
                std::printf(" %12.4f", t);
            }
            for (double t : refs) {
                std::printf(" %14.2f", ours / t);
            }
            std::printf("\n");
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

// The whole main of a ratio benchmark: registers "ours" and every reference
// of each case (each case needs a `name`), runs them and prints the ratios.
template <class Case>
int RunRatioBenchmarks(int argc, char** argv, const std::vector<Case>& cases, int width,
                       std::function<void(benchmark::State&, const Case&)> ours,
                       std::vector<RatioReference<Case>> references) {
    std::vector<std::string> names;
    std::vector<std::string> labels;
    for (const RatioReference<Case>& r : references) {
        labels.push_back(r.label);
    }
    for (const Case& c : cases) {
        names.push_back(c.name);
        benchmark::RegisterBenchmark((c.name + "/ours").c_str(), [&c, ours](benchmark::State& s) {
            ours(s, c);
        })->Unit(benchmark::kMillisecond);
        for (const RatioReference<Case>& r : references) {
            auto run = r.run;
            benchmark::RegisterBenchmark((c.name + "/" + r.label).c_str(),
                                         [&c, run](benchmark::State& s) { run(s, c); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(names, labels, width);
    benchmark::Shutdown();
    return 0;
}

// Ours beside memcpy and pixman.
template <class Case>
int RunRatioBenchmarks(int argc, char** argv, const std::vector<Case>& cases, int width,
                       std::function<void(benchmark::State&, const Case&)> ours,
                       std::function<void(benchmark::State&, const Case&)> memcpy,
                       std::function<void(benchmark::State&, const Case&)> pixman) {
    return RunRatioBenchmarks<Case>(argc, argv, cases, width, std::move(ours),
                                    {{"memcpy", std::move(memcpy)}, {"pixman", std::move(pixman)}});
}

}  // namespace benchsupport
