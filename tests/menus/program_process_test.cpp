// The real lumivane program as its own process under SDL's dummy drivers:
// it starts, reaches the stand-in screen, refuses a second instance on the
// same user data folder, and ends cleanly on SIGTERM (the end of the logon)
// with its settings and system data written. Under an X server it shows a
// window titled "Lumivane".

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scenario/read_message_db.h"
#include "scenario/save_files.h"
#include "scenario/system_record.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// What the program writes to its debug output (stderr) on the way.
constexpr char kFirstFrameLine[] = "SdlPresenter: first frame presented\n";
constexpr char kStandInLine[] = "TGameThread: stand-in screen shown\n";

// Reaching the stand-in screen takes the two seconds of the loading screen
// and the fade; a sanitizer build on a busy machine takes far longer.
constexpr std::chrono::seconds kScreenWait{90};

std::string ReadText(const std::filesystem::path& path) {
    return testsupport::TempDir::ReadFile(path);
}

// One run of the program with its user data in `xdg`; its message-box log
// and its debug output go to `<name>.boxes` and `<name>.err` there.
class Program {
public:
    Program(const std::filesystem::path& xdg, const std::string& name,
            std::vector<std::string> args = {}, const std::string& videoDriver = "dummy")
        : boxLog_(xdg / (name + ".boxes")), errorLog_(xdg / (name + ".err")) {
        std::vector<std::string> env = {"XDG_DATA_HOME=" + xdg.string(),
                                        "SDL_VIDEODRIVER=" + videoDriver,
                                        "SDL_AUDIODRIVER=dummy",
                                        "LUMIVANE_MESSAGE_BOXES=",
                                        "LUMIVANE_MESSAGE_BOX_LOG=" + boxLog_.string(),
                                        "HOME=" + xdg.string()};
        // The sanitizer settings of the run reach the program too (the X11
        // runs switch leak checking off for what X11 and D-Bus keep to the end).
        for (const char* variable : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS",
                                     "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(variable)) {
                env.push_back(std::string(variable) + "=" + value);
            }
        }
        args.insert(args.begin(), LUMIVANE_PROGRAM);
        const int errorFd =
            ::open(errorLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errorFd < 0) {
            return;
        }
        pid_ = testsupport::SpawnChild(LUMIVANE_PROGRAM, std::move(args), std::move(env), errorFd);
        ::close(errorFd);
        spawned_ = pid_ > 0;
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
    // What it wrote to its debug output so far.
    std::string Output() const { return ReadText(errorLog_); }
    bool Wrote(const std::string& line) const { return Output().find(line) != std::string::npos; }
    // The message boxes it showed.
    std::string Boxes() const { return ReadText(boxLog_); }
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
    std::filesystem::path boxLog_;
    std::filesystem::path errorLog_;
    pid_t pid_ = -1;
    bool spawned_ = false;
};

// The user data files of the game in `xdg`.
std::filesystem::path SettingsFile(const testsupport::TempDir& xdg) {
    return xdg / "TOVANE/DaskTrial/DaskTrial.ini";
}
std::filesystem::path SystemDataFile(const testsupport::TempDir& xdg) {
    return xdg / ("TOVANE/DaskTrial/" + std::string(savefiles::kSystemFileName));
}

// A system data file that a first run wrote: a sound file whose payload is
// the record and the empty read-message blob.
void ExpectFreshSystemData(const std::filesystem::path& path) {
    const std::string image = ReadText(path);
    ASSERT_GE(image.size(), 12u) << path;
    uint32_t payload = 0;
    std::memcpy(&payload, image.data() + 8, 4);
    EXPECT_EQ(payload, 120u);
    SystemRecord record{};
    ReadMessageDb db;
    std::string why;
    EXPECT_TRUE(ParseSystemImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                 record, db, &why))
        << why;
}

TEST(ProgramProcess, SecondInstanceEndsAtOnceAndTheFirstEndsOnSigtermFromTheStandInScreen) {
    testsupport::TempDir dir;
    Program first(dir.Path(), "first");
    ASSERT_TRUE(first.Spawned());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return first.Wrote(kStandInLine); }, kScreenWait))
        << first.Output();
    EXPECT_TRUE(first.Wrote(kFirstFrameLine)) << first.Output();

    Program second(dir.Path(), "second");
    ASSERT_TRUE(second.Spawned());
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(second.Boxes(), "");                             // no message
    EXPECT_FALSE(second.Wrote(kFirstFrameLine));               // no window shown
    EXPECT_FALSE(std::filesystem::exists(SettingsFile(dir)));  // nor anything written
    EXPECT_FALSE(std::filesystem::exists(SystemDataFile(dir)));

    first.Terminate();
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(first.Boxes(), "");
    const std::string text = ReadText(SettingsFile(dir));
    EXPECT_NE(text.find("WindowMode="), std::string::npos) << text;
    EXPECT_NE(text.find("FPSMode="), std::string::npos) << text;
    ExpectFreshSystemData(SystemDataFile(dir));
}

TEST(ProgramProcess, WindowOptionIsWrittenBackAtExit) {
    testsupport::TempDir dir;
    dir.WriteFile("TOVANE/DaskTrial/DaskTrial.ini", "[Game]\r\nWindowMode=OFF\r\n");
    Program run(dir.Path(), "run", {"-WiNdOw"});
    ASSERT_TRUE(run.Spawned());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return run.CatchesTerm(); }));
    run.Terminate();
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_NE(ReadText(SettingsFile(dir)).find("WindowMode=ON"), std::string::npos)
        << ReadText(SettingsFile(dir));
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
    Program run(dir.Path(), "run", {}, "x11");
    ASSERT_TRUE(run.Spawned());
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return HasWindowTitled(display, DefaultRootWindow(display), "Lumivane");
    })) << run.Output();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return run.Wrote(kStandInLine); }, kScreenWait))
        << run.Output();
    run.Terminate();
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(run.Boxes(), "");
    EXPECT_FALSE(HasWindowTitled(display, DefaultRootWindow(display), "Lumivane"));
    EXPECT_NE(ReadText(SettingsFile(dir)).find("WindowMode=ON"), std::string::npos);
    ExpectFreshSystemData(SystemDataFile(dir));
    XCloseDisplay(display);
    XSetErrorHandler(previousHandler);
}

}  // namespace
