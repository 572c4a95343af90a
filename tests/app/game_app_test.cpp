/*
 * Runs CGameApp through whole start-up and shutdown cycles against a fake window and checks the
 * call order, the exit codes, the message boxes and the settings file. The fixture gives each test
 * its own user data and program folders and a log, and its options carry a factory that makes a
 * FakeWindow writing to that log. InitInstance performs the complete run, loop and shutdown
 * included, so the tests read their results after it returns and then call ExitInstance for the
 * code. The display globals, the command line and the current directory are shared by the whole
 * process, so the fixture sets or restores them around each test.
 */
#include "app/game_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/globals.h"
#include "engine/path_helpers.h"
#include "platform/debug_output.h"
#include "platform/instance.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

namespace {

// Records every call and what the application had set up at the time.
class FakeWindow final : public GameAppWindow {
public:
    // Chooses which start-up step reports failure; a default Script lets both succeed.
    struct Script {
        bool createOk = true;
        bool initOk = true;
    };
    FakeWindow(Script script, std::vector<std::string>& log) : script_(script), log_(log) {}
    ~FakeWindow() override { log_.push_back("~"); }

    // The registry check means the window must be registered before Create is called, not after it
    // succeeds.
    bool Create(const JnStringW& mainBase, const JnStringW& scriptBase) override {
        log_.push_back("Create");
        EXPECT_EQ(std::u16string(mainBase.CStr()), u"Game");
        EXPECT_EQ(std::u16string(scriptBase.CStr()), u"Script");
        EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kWindow), this);
        cwd_ = std::filesystem::current_path().string();
        created_ = script_.createOk;
        return created_;
    }
    // The address of a member serves as a unique non-null handle, and it stays null until Create
    // has succeeded.
    void* Handle() override { return created_ ? &handle_ : nullptr; }
    bool InitGame() override {
        log_.push_back("InitGame");
        return script_.initOk;
    }
    void Show() override { log_.push_back("Show"); }
    void StartGame() override { log_.push_back("StartGame"); }
    void Update() override { log_.push_back("Update"); }
    // Returns at once, so InitInstance goes straight on to the shutdown. The checks pin the state
    // the loop may rely on: main window published, application active, not yet quitting.
    int RunModalLoop() override {
        log_.push_back("RunModalLoop");
        const AppInfo* info = GetAppInfo();
        EXPECT_NE(info, nullptr);
        if (info) {
            EXPECT_EQ(info->mainWindow, &handle_);
            EXPECT_TRUE(info->active.load());
            EXPECT_FALSE(info->quitting.load());
        }
        return 0;
    }
    void StopGame() override { log_.push_back("StopGame"); }
    void Shutdown() override { log_.push_back("Shutdown"); }
    // By this point the application info must still exist but no longer point at the window, so
    // nothing can reach a dying handle through it.
    void Destroy() override {
        log_.push_back("Destroy");
        const AppInfo* info = GetAppInfo();
        EXPECT_TRUE(info && info->mainWindow == nullptr);
    }
    void* RegistryObject() override { return this; }

    // Static because the window object is already destroyed when the test body compares the
    // folder.
    static std::string cwd_;

private:
    Script script_;
    std::vector<std::string>& log_;
    bool created_ = false;
    int handle_ = 0;
};
std::string FakeWindow::cwd_;

class GameAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        std::filesystem::create_directories(user_.GameFolder());
        GetDisplayModeGlobals().windowMode = 2;
        GetEngineGlobals().showFps = false;
    }
    // Leaves the temporary program folder before the fixture's members are destroyed, so that
    // folder is not the current directory when it goes away. The last two checks catch a test that
    // left application info or a window registration behind.
    void TearDown() override {
        std::filesystem::current_path(saved_);
        SetCommandLine(0, nullptr);
        GetDisplayModeGlobals().windowMode = 2;
        GetEngineGlobals().showFps = false;
        EXPECT_EQ(GetAppInfo(), nullptr);
        EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kWindow), nullptr);
    }
    // The factory captures the script by value because it runs after this call has returned. With
    // noWindow the factory stays empty, which is how the case without a window object is made.
    GameAppOptions Options(FakeWindow::Script script, bool noWindow = false) {
        GameAppOptions options;
        options.programFolder = program_.Path().string();
        if (!noWindow) {
            options.makeWindow = [this, script]() -> std::unique_ptr<GameAppWindow> {
                return std::make_unique<FakeWindow>(script, log_);
            };
        }
        return options;
    }
    std::string Settings() const { return testsupport::TempDir::ReadFile(user_ / "DaskTrial.ini"); }
    // Binary mode keeps the \r\n line ends exactly as the test wrote them.
    void WriteSettings(const std::string& text) {
        std::ofstream(user_ / "DaskTrial.ini", std::ios::binary) << text;
    }

    testsupport::ScopedUserDataFolder user_;
    testsupport::TempDir program_;
    std::filesystem::path saved_;
    std::vector<std::string> log_;
};

TEST_F(GameAppTest, StartUpAndShutdownInOrder) {
    using Log = std::vector<std::string>;
    const Log full = {"Create",       "InitGame", "Show",     "StartGame", "Update",
                      "RunModalLoop", "StopGame", "Shutdown", "Destroy",   "~"};
    struct Case {
        const char* name;
        FakeWindow::Script script;
        bool noWindow;
        Log calls;
        int exitCode;
        bool initFailedBox;
    };
    const Case cases[] = {
        {"runs", {true, true}, false, full, 0, false},
        // Game initialisation shows its own message; the loop it asked to end
        // still runs once, and the shutdown follows.
        {"init fails", {true, false}, false, full, 1, false},
        // No system window: nothing is started on it, the shutdown still
        // releases what exists.
        {"create fails",
         {false, true},
         false,
         {"Create", "StopGame", "Shutdown", "Destroy", "~"},
         1,
         true},
        {"no window object", {}, true, {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        // Without this, a WindowMode line left by the previous case could satisfy the check at the
        // end of this one.
        std::filesystem::remove(user_ / "DaskTrial.ini");
        platform::ScriptedMessageBoxes boxes;
        CGameApp app(Options(c.script, c.noWindow));
        // False is expected even for a good run, since the run is already over; only the exit code
        // tells success from failure.
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(log_, c.calls);
        EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kWindow), nullptr);
        EXPECT_NE(GetAppInfo(), nullptr);  // until ExitInstance
        EXPECT_EQ(app.ExitInstance(), c.exitCode);
        EXPECT_EQ(GetAppInfo(), nullptr);
        const auto records = boxes.Records();
        if (c.initFailedBox) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].text, "Initialization failed.");
            EXPECT_EQ(records[0].caption, "Game Error");
        } else {
            EXPECT_TRUE(records.empty());
        }
        // With no window made, cwd_ would still hold the folder from an earlier case. Both paths
        // are made canonical so that a symbolic link in the temporary path does not count as a
        // difference.
        if (!c.calls.empty()) {
            EXPECT_EQ(std::filesystem::canonical(FakeWindow::cwd_),
                      std::filesystem::canonical(program_.Path()));
            // The window mode is written back after every ending.
            EXPECT_NE(Settings().find("WindowMode=ON"), std::string::npos);
        }
    }
}

TEST_F(GameAppTest, CommandLineOverridesTheSettingsForTheRunAndIsWrittenBack) {
    WriteSettings("[Game]\r\nWindowMode=OFF\r\n[Game Debug]\r\nShowFPS=OFF\r\n");
    struct Case {
        std::vector<const char*> argv;
        bool windowed;
        bool fps;
    };
    // Switches match in either case and after either "-" or "/", but only as whole names:
    // "-Windowx", a bare "window" and a lone "-" leave the file's OFF values in force.
    const Case cases[] = {
        {{"lumivane"}, false, false},
        {{"lumivane", "-window", "/fps"}, true, true},
        {{"lumivane", "-WiNdOw"}, true, false},
        {{"lumivane", "-Windowx", "w", "window", "-"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.size());
        WriteSettings("[Game]\r\nWindowMode=OFF\r\n[Game Debug]\r\nShowFPS=OFF\r\n");
        // The "/fps" case turns this global on, so it is cleared before each run.
        GetEngineGlobals().showFps = false;
        SetCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        bool fpsDuringRun = false;
        // Neither 0 nor 2, so the mode check fails if the factory is never called.
        int32_t modeDuringRun = -1;
        GameAppOptions options = Options({});
        auto make = options.makeWindow;
        // Samples the globals at the moment the window is made, when the file and the command line
        // must both have been applied. The original factory was copied to make first, so the
        // wrapper can still call it.
        options.makeWindow = [&]() {
            modeDuringRun = GetDisplayModeGlobals().windowMode.load();
            fpsDuringRun = GetEngineGlobals().showFps.load();
            return make();
        };
        CGameApp run(std::move(options));
        platform::DebugCapture debug;  // the options the run writes
        run.InitInstance();
        EXPECT_EQ(run.ExitInstance(), 0);
        EXPECT_EQ(modeDuringRun, c.windowed ? 2 : 0);
        EXPECT_EQ(fpsDuringRun, c.fps);
        const std::string text = Settings();
        EXPECT_NE(text.find(c.windowed ? "WindowMode=ON" : "WindowMode=OFF"), std::string::npos)
            << text;
        // The two switches differ here: "-window" over a file saying OFF ends as WindowMode=ON,
        // while "/fps" shows the rate during the run yet the file keeps ShowFPS=OFF.
        EXPECT_NE(text.find("ShowFPS=OFF"), std::string::npos) << text;
    }
}

TEST_F(GameAppTest, SecondInstanceEndsAtOnceWithoutWindowOrMessage) {
    // Another process's lock on this user data folder.
    platform::InstanceLock other;
    ASSERT_EQ(other.Acquire((user_ / std::string(platform::kInstanceLockName)).string()),
              platform::InstanceLock::Result::kHeld);
    platform::ScriptedMessageBoxes boxes;
    CGameApp app(Options({}));
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), CGameApp::kExitStartFailed);
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(boxes.Records().empty());
    // The missing file shows that the refused instance also skipped writing the settings.
    EXPECT_FALSE(std::filesystem::exists(user_ / "DaskTrial.ini"));
    // The holder keeps its lock.
    EXPECT_TRUE(other.Held());
    // Held() only reports the holder's own view; a fresh attempt on the same path proves the
    // refused instance did not release the lock on its way out.
    platform::InstanceLock third;
    EXPECT_EQ(third.Acquire((user_ / std::string(platform::kInstanceLockName)).string()),
              platform::InstanceLock::Result::kTaken);
}

}  // namespace
