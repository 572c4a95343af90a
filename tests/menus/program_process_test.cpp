// The real lumivane program as its own process under SDL's dummy drivers:
// it starts, refuses a second instance on the same user data folder, and
// ends cleanly on SIGTERM (the end of the logon) with its settings written.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

class Program {
public:
    Program(const std::filesystem::path& xdg, const std::filesystem::path& boxLog,
            std::vector<std::string> args = {}, const std::string& videoDriver = "dummy") {
        std::vector<std::string> env = {"XDG_DATA_HOME=" + xdg.string(),
                                        "SDL_VIDEODRIVER=" + videoDriver,
                                        "SDL_AUDIODRIVER=dummy",
                                        "LUMIVANE_MESSAGE_BOXES=",
                                        "LUMIVANE_MESSAGE_BOX_LOG=" + boxLog.string(),
                                        "HOME=" + xdg.string()};
        // The sanitizer settings of the run reach the program too (the X11
        // runs switch leak checking off for what X11 and D-Bus keep to the end).
        for (const char* name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS",
                                 "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                env.push_back(std::string(name) + "=" + value);
            }
        }
        args.insert(args.begin(), LUMIVANE_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        spawned_ =
            posix_spawn(&pid_, LUMIVANE_PROGRAM, nullptr, nullptr, argv.data(), envp.data()) == 0;
    }
    ~Program() {
        if (spawned_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }

    bool Spawned() const { return spawned_; }
    // True once the process catches SIGTERM (the window exists then).
    bool CatchesTerm() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) == 0) {
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                return (mask >> (SIGTERM - 1)) & 1;
            }
        }
        return false;
    }
    void Terminate() const { ::kill(pid_, SIGTERM); }
    // The exit status; -1 when it ended by a signal.
    int Wait() {
        if (!spawned_) {
            return -1;
        }
        spawned_ = false;
        return testsupport::WaitExitStatus(pid_);
    }

private:
    pid_t pid_ = -1;
    bool spawned_ = false;
};

std::string ReadText(const std::filesystem::path& path) {
    return testsupport::TempDir::ReadFile(path);
}

TEST(ProgramProcess, SecondInstanceEndsAtOnceAndTheFirstEndsCleanlyOnSigterm) {
    testsupport::TempDir dir;
    const auto settings = dir / "TOVANE/DaskTrial/DaskTrial.ini";
    Program first(dir.Path(), dir / "boxes1.log");
    ASSERT_TRUE(first.Spawned());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return first.CatchesTerm(); }));

    Program second(dir.Path(), dir / "boxes2.log");
    ASSERT_TRUE(second.Spawned());
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(ReadText(dir / "boxes2.log"), "");      // no message
    EXPECT_FALSE(std::filesystem::exists(settings));  // nor anything written

    first.Terminate();
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(ReadText(dir / "boxes1.log"), "");
    const std::string text = ReadText(settings);
    EXPECT_NE(text.find("WindowMode="), std::string::npos) << text;
    EXPECT_NE(text.find("FPSMode="), std::string::npos) << text;
}

TEST(ProgramProcess, WindowOptionIsWrittenBackAtExit) {
    testsupport::TempDir dir;
    const auto settings = dir / "TOVANE/DaskTrial/DaskTrial.ini";
    dir.WriteFile("TOVANE/DaskTrial/DaskTrial.ini", "[Game]\r\nWindowMode=OFF\r\n");
    Program run(dir.Path(), dir / "boxes.log", {"-WiNdOw"});
    ASSERT_TRUE(run.Spawned());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return run.CatchesTerm(); }));
    run.Terminate();
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_NE(ReadText(settings).find("WindowMode=ON"), std::string::npos) << ReadText(settings);
}

// Windows come and go while the tree is walked: a window gone meanwhile is
// no failure.
int IgnoreXErrors(::Display*, XErrorEvent*) {
    return 0;
}

// Whether a window of the X server (searched from the root down) is
// called `title`.
bool HasWindowTitled(::Display* display, ::Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) {
            return true;
        }
    }
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
        return false;
    }
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        found = HasWindowTitled(display, children[i], title);
    }
    if (children) {
        XFree(children);
    }
    return found;
}

TEST(ProgramProcessDisplay, OpensAWindowTitledLumivaneAndEndsOnSigterm) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) {
        GTEST_SKIP() << "no X display";
    }
    const auto previousHandler = XSetErrorHandler(IgnoreXErrors);
    testsupport::TempDir dir;
    Program run(dir.Path(), dir / "boxes.log", {}, "x11");
    ASSERT_TRUE(run.Spawned());
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return HasWindowTitled(display, DefaultRootWindow(display), "Lumivane"); }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return run.CatchesTerm(); }));
    run.Terminate();
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_FALSE(HasWindowTitled(display, DefaultRootWindow(display), "Lumivane"));
    EXPECT_NE(ReadText(dir / "TOVANE/DaskTrial/DaskTrial.ini").find("WindowMode=ON"),
              std::string::npos);
    XCloseDisplay(display);
    XSetErrorHandler(previousHandler);
}

}  // namespace
