/*
 * Runs the settings loaders and writers against a real ini file in a temporary user data folder. A
 * loader test writes a small text, presets the target to a known start value, loads, and compares,
 * which shows whether a bad value is kept out or replaced. Writer tests read the file back through
 * Text or a loader, and also cover failed saves and a folder in the file's place. The window
 * settings live in process-wide globals, so TearDown puts those back for the next test.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/globals.h"
#include "platform/files.h"
#include "sound/sound_bank.h"
#include "support/save_failure_hook.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

namespace {

using testsupport::TempDir;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.GameFolder());
        path_ = folder_ / "DaskTrial.ini";
        // Every test writes to path_ directly, so the code under test must resolve to the same
        // file or the results would mean nothing.
        ASSERT_EQ(SettingsPath(), path_.string());
    }
    void TearDown() override {
        // These globals outlive the fixture. WindowSettings also calls this before each case, so
        // 2, -1 and false are the start values its table counts on.
        DisplayModeGlobals& d = GetDisplayModeGlobals();
        d.windowMode = 2;
        d.userHeight = -1;
        GetEngineGlobals().showFps = false;
        GetEngineGlobals().capEnable = false;
    }
    void Write(const std::string& text) {
        // Truncating leaves only the new text from case to case, and binary mode keeps "\n" as
        // written. The stream closes on return, so the text is complete before a loader opens the
        // file.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // The file's text with its line ends as "\n" (the ini writer ends lines with CR LF).
    std::string Text() const {
        std::string text = TempDir::ReadFile(path_);
        std::erase(text, '\r');
        return text;
    }

    testsupport::ScopedUserDataFolder folder_;
    std::filesystem::path path_;
};

TEST_F(SettingsTest, ConfigurationValuesAsTheyAreRead) {
    // `start` is set before the load and `want` expected after it. MesBoxTrans=150 is out of
    // range, so the start of 20 stays, while 70 replaces it. SkipMode words match in any case:
    // Read is 0, all is 1, off is 2, and an unknown word keeps the start. RightClickType=5 does
    // not keep its start of 3 but falls to 0, whereas SysSoundType=9 is taken as it is.
    struct Case {
        const char* line;
        int32_t ConfigRecord::*field;
        int32_t start;
        int32_t want;
    } cases[] = {
        {"MesBoxTrans=150", &ConfigRecord::mesBoxTrans, 20, 20},
        {"MesBoxTrans=abc", &ConfigRecord::mesBoxTrans, 20, 20},
        {"MesBoxTrans=", &ConfigRecord::mesBoxTrans, 55, 55},
        {"MesBoxTrans=70", &ConfigRecord::mesBoxTrans, 20, 70},
        {"UserTextSpeed=1001", &ConfigRecord::userTextSpeed, 100, 100},
        {"AutoPlayWait=5000", &ConfigRecord::autoPlayWait, 1250, 5000},
        {"SkipMode=all", &ConfigRecord::skipMode, 0, 1},
        {"SkipMode=off", &ConfigRecord::skipMode, 0, 2},
        {"SkipMode=Read", &ConfigRecord::skipMode, 2, 0},
        {"SkipMode=fast", &ConfigRecord::skipMode, 1, 1},
        {"RightClickType=5", &ConfigRecord::rightClickType, 3, 0},
        {"LastSavePos=-7", &ConfigRecord::lastSavePos, 0, -7},
        {"LastSavePos=2147483647", &ConfigRecord::lastSavePos, 0, 2147483647},
        {"SysSoundType=9", &ConfigRecord::sysSoundType, 0, 9},
        {"SysSoundType=-1", &ConfigRecord::sysSoundType, 0, 0},
    };
    for (const Case& c : cases) {
        Write(std::string("[Game]\n") + c.line + "\n");
        ConfigRecord config;
        config.*c.field = c.start;
        LoadConfig(config);
        EXPECT_EQ(config.*c.field, c.want) << c.line;
    }
    // Only on and off, in any case, are shown to change a flag. LoadConfirm=1 leaves false in
    // place, so digits do not count as on.
    const struct {
        const char* line;
        bool ConfigRecord::*field;
        bool start, want;
    } flags[] = {
        {"SimpleDisplay=on", &ConfigRecord::simpleDisplay, false, true},
        {"EffectCanSkip=Off", &ConfigRecord::effectCanSkip, true, false},
        {"ExitConfirm=yes", &ConfigRecord::exitConfirm, true, true},
        {"LoadConfirm=1", &ConfigRecord::loadConfirm, false, false},
        {"AvgClickSound=", &ConfigRecord::avgClickSound, false, false},
    };
    for (const auto& c : flags) {
        Write(std::string("[Game]\n") + c.line + "\n");
        ConfigRecord config;
        config.*c.field = c.start;
        LoadConfig(config);
        EXPECT_EQ(config.*c.field, c.want) << c.line;
    }
    // The keys count from 1 and the array from 0: VoiceEnable3 clears index 2 and VoiceEnable10
    // index 9. VoiceEnable11 has no slot among the ten and must not disturb them.
    Write("[Game]\nVoiceEnable3=OFF\nVoiceEnable10=off\nVoiceEnable11=OFF\n");
    ConfigRecord config;
    LoadConfig(config);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(config.voiceEnable[i], i != 2 && i != 9) << i;
    }
}

TEST_F(SettingsTest, WindowSettings) {
    // WindowMode=OFF gives 0. UserHeight=700 is refused and leaves -1, while 1024 is taken.
    // ShowFPS counts only under [Game Debug]; the same key under [Game] is ignored.
    struct Case {
        const char* text;
        int32_t mode, height;
        bool fps;
    } cases[] = {
        {"[Game]\nWindowMode=on\n", 2, -1, false},
        {"[Game]\nWindowMode=OFF\n", 0, -1, false},
        {"[Game]\nWindowMode=yes\n", 2, -1, false},
        {"[Fullscreen]\nUserHeight=700\n", 2, -1, false},
        {"[Fullscreen]\nUserHeight=1024\n", 2, 1024, false},
        {"[Fullscreen]\nUserHeight=tall\n", 2, -1, false},
        {"[Game Debug]\nShowFPS=On\n", 2, -1, true},
        {"[Game]\nShowFPS=ON\n", 2, -1, false},
    };
    for (const Case& c : cases) {
        TearDown();
        Write(c.text);
        LoadWindowSettings();
        EXPECT_EQ(GetDisplayModeGlobals().windowMode.load(), c.mode) << c.text;
        EXPECT_EQ(GetDisplayModeGlobals().userHeight, c.height) << c.text;
        EXPECT_EQ(GetEngineGlobals().showFps.load(), c.fps) << c.text;
    }
    GetDisplayModeGlobals().windowMode = 0;
    ASSERT_TRUE(SaveWindowMode());
    EXPECT_NE(Text().find("WindowMode=OFF"), std::string::npos);
}

TEST_F(SettingsTest, FrameSettingsAndTheVolumes) {
    Write("[Game]\nFPSMode=30fps\nVolumeBGM=101\nVolumeSE=50\nVolumeVoice=x\nVolumeSys=\n");
    FrameSettings frame;
    SoundBank bank;
    // Start values that differ from the expected fallbacks tell "kept" from "replaced": an empty
    // VolumeSys keeps 77, but the unreadable VolumeVoice turns 10 into 70.
    bank.SetSystemVolume(77);
    bank.SetVoiceVolume(10);
    LoadFrameSettings(frame, bank);
    EXPECT_EQ(frame.fpsMode, 1);
    EXPECT_EQ(bank.BgmVolume(), 30) << "101 is out of range";
    EXPECT_EQ(bank.SeVolume(), 50);
    EXPECT_EQ(bank.VoiceVolume(), 70) << "not a number";
    EXPECT_EQ(bank.SystemVolume(), 77) << "empty keeps it";
    // Saved from the same bank that was loaded, so the fallback values reach the file:
    // VolumeBGM=101 comes back as 30.
    ASSERT_TRUE(SaveFrameSettings(frame, bank));
    EXPECT_NE(Text().find("FPSMode=30fps"), std::string::npos);
    frame.fpsMode = 2;
    ASSERT_TRUE(SaveFrameSettings(frame, bank));
    const std::string text = Text();
    EXPECT_NE(text.find("FPSMode=Full"), std::string::npos);
    EXPECT_NE(text.find("VolumeBGM=30"), std::string::npos);
    EXPECT_NE(text.find("VolumeSE=50"), std::string::npos);
    EXPECT_NE(text.find("VolumeSys=77"), std::string::npos);
    // The file now holds an unknown mode only, so fpsMode must stay at the 2 set above.
    Write("[Game]\nFPSMode=turbo\n");
    LoadFrameSettings(frame, bank);
    EXPECT_EQ(frame.fpsMode, 2);
}

TEST_F(SettingsTest, WritersCreateTheFileAndKeepWhatElseItHolds) {
    ConfigRecord config;
    config.skipMode = 1;
    config.lastSavePos = -7;
    // Without this the test could not show that SaveConfig creates the file itself.
    ASSERT_FALSE(std::filesystem::exists(path_));
    ASSERT_TRUE(SaveConfig(config));
    ASSERT_TRUE(std::filesystem::exists(path_));
    ConfigRecord back;
    LoadConfig(back);
    EXPECT_EQ(back.skipMode, 1);
    EXPECT_EQ(back.lastSavePos, -7);
    EXPECT_NE(Text().find("SkipMode=ALL"), std::string::npos);

    Write("; pad map\n[Joypad]\nButton1=3\nButton2=4\n");
    ASSERT_TRUE(SaveConfig(config));
    const std::string text = Text();
    // rfind with position 0 can match only at the start, so this demands that the comment and the
    // [Joypad] section stay first and unchanged, with the new section after them.
    EXPECT_EQ(text.rfind("; pad map\n[Joypad]\nButton1=3\nButton2=4\n", 0), 0u) << text;
    EXPECT_NE(text.find("[Game]"), std::string::npos);
    EXPECT_NE(text.find("VoiceEnable10=ON"), std::string::npos);
}

TEST_F(SettingsTest, AFailedSaveLeavesTheOldFile) {
    const std::string old = "[Game]\nMesBoxTrans=33\n[Joypad]\nButton1=2\n";
    Write(old);  // Text() of this file is `old` as long as nothing rewrites it
    for (platform::SaveStep step : {platform::SaveStep::kCreate, platform::SaveStep::kWrite,
                                    platform::SaveStep::kSync, platform::SaveStep::kRename}) {
        // The predicate picks the step that fails. The hook lasts for one pass of the loop, so
        // each step is tried on its own against both writers.
        testsupport::ScopedSaveFailureHook hook([step](platform::SaveStep s) { return s == step; });
        EXPECT_FALSE(SaveConfig(ConfigRecord{}));
        EXPECT_FALSE(SaveWindowMode());
        EXPECT_EQ(Text(), old);
    }
}

TEST_F(SettingsTest, NoFileOrAFolderChangesNothing) {
    ConfigRecord config;
    config.mesBoxTrans = 150;  // out of range, but no file: nothing is read
    LoadConfig(config);
    EXPECT_EQ(config.mesBoxTrans, 150);
    // A folder now has the settings file's name: loading must leave the values alone, and saving
    // must fail without removing the folder.
    std::filesystem::create_directories(path_);
    LoadConfig(config);
    LoadWindowSettings();
    EXPECT_EQ(config.mesBoxTrans, 150);
    EXPECT_FALSE(SaveConfig(config));
    EXPECT_TRUE(std::filesystem::is_directory(path_));
}

}  // namespace
