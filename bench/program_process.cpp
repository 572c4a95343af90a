// The real lumivane program as its own process under SDL's dummy drivers,
// each run on a fresh user data folder: the time from starting it to its
// first presented frame (the presenter's debug line), the time from SIGTERM
// on the stand-in screen to its exit, and the CPU time of the idle stand-in
// screen over 10 s as a share of one core, in "30FPS" and, for reference,
// in the default "FULL". Goals: start-up under 0.5 s; idle in "30FPS" under
// 5 % of one core.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr char kFirstFrameLine[] = "SdlPresenter: first frame presented\n";
constexpr char kStandInLine[] = "TGameThread: stand-in screen shown\n";
// Only keeps a broken program from hanging the benchmark.
constexpr std::chrono::seconds kLineLimit{60};

// One run of the program with its own user data folder (and, when given,
// its settings file) and its debug output read through a pipe.
class ProgramRun {
public:
    explicit ProgramRun(const std::string& settings = {}) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumivane_bench_program_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            return;
        }
        dir_ = pattern;
        if (!settings.empty()) {
            std::filesystem::create_directories(dir_ / "TOVANE/DaskTrial");
            std::ofstream(dir_ / "TOVANE/DaskTrial/DaskTrial.ini", std::ios::binary) << settings;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        output_ = fds[0];
        pid_ = testsupport::SpawnChild(
            LUMIVANE_PROGRAM, {LUMIVANE_PROGRAM},
            {"XDG_DATA_HOME=" + dir_.string(), "HOME=" + dir_.string(), "SDL_VIDEODRIVER=dummy",
             "SDL_AUDIODRIVER=dummy", "LUMIVANE_MESSAGE_BOXES="},
            fds[1]);
        ::close(fds[1]);
    }
    ~ProgramRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            testsupport::WaitExitStatus(pid_);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Started() const { return pid_ > 0; }

    // Reads the debug output until it holds `line`; false at its end or
    // after the limit.
    bool WaitForLine(const std::string& line) {
        const auto end = Steady::now() + kLineLimit;
        while (text_.find(line) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
                return false;
            }
        }
        return true;
    }

    // User and system time of all its threads so far, in seconds.
    double CpuSeconds() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t name = stat.rfind(')');
        if (name == std::string::npos) {
            return -1;
        }
        // After the name: field 3 (state) onwards; utime and stime are 14, 15.
        std::istringstream fields(stat.substr(name + 1));
        std::string field;
        double ticks = 0;
        for (int n = 3; n <= 15 && fields >> field; ++n) {
            if (n >= 14) {
                ticks += std::stod(field);
            }
        }
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    // Sends SIGTERM and waits for the end (reading its output meanwhile,
    // so it never blocks on a full pipe); the exit status, -1 for a signal.
    int Terminate() {
        ::kill(pid_, SIGTERM);
        while (ReadSome(-1)) {
        }
        const int status = testsupport::WaitExitStatus(pid_);
        pid_ = -1;
        return status;
    }

private:
    // Waits up to `ms` (-1: without limit) for output; false at its end or
    // when nothing came.
    bool ReadSome(int ms) {
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        text_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
};

double SecondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

void BM_StartToFirstPresentedFrame(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Steady::now();
        ProgramRun run;
        if (!run.Started() || !run.WaitForLine(kFirstFrameLine)) {
            state.SkipWithError("the program showed no frame");
            break;
        }
        state.SetIterationTime(SecondsSince(start));
        if (run.Terminate() != 0) {
            state.SkipWithError("the program did not end with 0");
            break;
        }
    }
}
BENCHMARK(BM_StartToFirstPresentedFrame)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SigtermOnStandInScreenToExit(benchmark::State& state) {
    for (auto _ : state) {
        ProgramRun run;
        if (!run.Started() || !run.WaitForLine(kStandInLine)) {
            state.SkipWithError("the program did not reach the stand-in screen");
            break;
        }
        const auto start = Steady::now();
        const int status = run.Terminate();
        state.SetIterationTime(SecondsSince(start));
        if (status != 0) {
            state.SkipWithError("the program did not end with 0");
            break;
        }
    }
}
BENCHMARK(BM_SigtermOnStandInScreenToExit)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: the idle window in seconds and the frame-rate mode (1
// "30FPS", 2 "FULL").
void BM_IdleStandInScreenCpu(benchmark::State& state) {
    const auto window = std::chrono::seconds(state.range(0));
    const char* mode = state.range(1) == 1 ? "30FPS" : "FULL";
    for (auto _ : state) {
        ProgramRun run(std::string("[Game]\r\nFPSMode=") + mode + "\r\n");
        if (!run.Started() || !run.WaitForLine(kStandInLine)) {
            state.SkipWithError("the program did not reach the stand-in screen");
            break;
        }
        const double cpuStart = run.CpuSeconds();
        const auto start = Steady::now();
        // The measured window itself: the program idles meanwhile.
        std::this_thread::sleep_for(window);
        const double cpu = run.CpuSeconds() - cpuStart;
        const double wall = SecondsSince(start);
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
        if (run.Terminate() != 0) {
            state.SkipWithError("the program did not end with 0");
            break;
        }
    }
}
BENCHMARK(BM_IdleStandInScreenCpu)
    ->Args({10, 1})
    ->Args({10, 2})
    ->ArgNames({"seconds", "fps_mode"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
