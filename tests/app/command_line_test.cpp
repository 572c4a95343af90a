/*
 * Checks how command line arguments become the window and frame-rate options, seen in the returned
 * options, the engine globals and the debug output. The globals and the stored command line
 * outlive a test, so the fixture sets them before each test and resets them afterwards. One test
 * runs a table of argument lists; the other goes through loading the settings file, applying the
 * options and saving, in that order.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/globals.h"
#include "engine/path_helpers.h"
#include "platform/debug_output.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

namespace {

// "ビ" in UTF-8 and in code page 932, whose second byte is the letter 'r'.
const char kBiUtf8[] = "\xe3\x83\x93";
// Upper-casing byte by byte would turn 0x72 into 0x52 and so make another character.
const char kBiSjis[] = "\x83\x72";

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetDisplayModeGlobals().windowMode = 0;
        GetEngineGlobals().showFps = false;
    }
    void TearDown() override {
        SetCommandLine(0, nullptr);
        GetDisplayModeGlobals().windowMode = 2;
        GetEngineGlobals().showFps = false;
    }
    // The argument pointers lead into `args`, and the pointer array itself lives only until this
    // call returns.
    static void SetArgs(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        for (const auto& a : args) {
            argv.push_back(a.c_str());
        }
        SetCommandLine(static_cast<int>(argv.size()), argv.data());
    }
};

TEST_F(CommandLineTest, OptionsAsTheyAreRead) {
    struct Case {
        std::vector<std::string> args;  // after the program name
        bool window;
        bool fps;
        std::string debug;  // what the debug output receives
    };
    const std::vector<Case> cases = {
        {{"-window", "/fps"}, true, true, "WINDOW\nFPS\n"},
        {{"-WiNdOw"}, true, false, "WINDOW\n"},
        {{"/FPS"}, false, true, "FPS\n"},
        {{"-Windowx"}, false, false, "WINDOWX\n"},
        {{"window", "fps"}, false, false, ""},  // no leading "-" or "/"
        {{"-", "/"}, false, false, ""},         // one character
        {{"-w"}, false, false, "W\n"},
        {{"--window"}, false, false, "-WINDOW\n"},
        {{"-win dow"}, false, false, "WIN DOW\n"},
        {{""}, false, false, ""},
        // Double-byte characters are stepped over whole: the second byte of
        // "ビ" stays lower case.
        {{std::string("/") + kBiUtf8 + "fps"}, false, false, std::string(kBiSjis) + "FPS\n"},
        {{"x", "-fps", "y", "-window"}, true, true, "FPS\nWINDOW\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        // Were the first entry read as an option, each row expecting no window mode would fail.
        std::vector<std::string> args = {"-window"};  // the program's name is never an option
        args.insert(args.end(), c.args.begin(), c.args.end());
        SetArgs(args);
        // `SetUp` runs once per test, not per row, so what the previous row switched on is cleared
        // here.
        GetDisplayModeGlobals().windowMode = 0;
        GetEngineGlobals().showFps = false;
        // Started after the arguments are set, so only the output of applying them is compared.
        platform::DebugCapture capture;
        const CommandLineOptions options = ApplyCommandLineOptions();
        EXPECT_EQ(options.window, c.window);
        EXPECT_EQ(options.fps, c.fps);
        EXPECT_EQ(GetDisplayModeGlobals().windowMode.load(), c.window ? 2 : 0);
        EXPECT_EQ(GetEngineGlobals().showFps.load(), c.fps);
        EXPECT_EQ(capture.Text(), c.debug);
    }
}

TEST_F(CommandLineTest, WindowOptionOverridesTheSettingsFileAndIsWrittenBack) {
    testsupport::ScopedUserDataFolder folder;
    std::filesystem::create_directories(folder.GameFolder());
    {
        // Binary mode keeps the "\r\n" as written, and the inner block closes the file before it
        // is loaded.
        std::ofstream out(folder / "DaskTrial.ini", std::ios::binary);
        out << "[Game]\r\nWindowMode=OFF\r\n[Game Debug]\r\nShowFPS=OFF\r\n";
    }
    LoadWindowSettings();
    ASSERT_EQ(GetDisplayModeGlobals().windowMode.load(), 0);
    // Applied after loading, so that the option has the file's OFF to override.
    SetArgs({"lumivane", "-window", "/fps"});
    platform::DebugCapture capture;
    ApplyCommandLineOptions();
    EXPECT_EQ(GetEngineGlobals().showFps.load(), true);
    ASSERT_TRUE(SaveWindowMode());
    const std::string text = testsupport::TempDir::ReadFile(folder / "DaskTrial.ini");
    EXPECT_NE(text.find("WindowMode=ON"), std::string::npos) << text;
    // The frame-rate option holds for the run only.
    EXPECT_NE(text.find("ShowFPS=OFF"), std::string::npos) << text;
}

}  // namespace
