// The game window on the program's system window under SDL's dummy video
// driver: created hidden and shown, a start-up that fails ends the loop
// that has not begun yet, and a started game presents its first frame and
// closes through the loop.

#include <gtest/gtest.h>

#include <memory>

#include "app/game_window.h"
#include "app/system_window_host.h"
#include "engine/globals.h"
#include "game_window_start_rig.h"
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/sdl_presenter.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

namespace starttest {
namespace {

struct SystemRig {
    SystemRig() : globals(2, -1) {
        previousCwd = std::filesystem::current_path();
        platform::SetDefaultAudioOutput(platform::Audio::Output::kNone);
        startup.display = &platform::SdlDisplay();
        startup.host = &host;
        startup.programFolder = JnStringA(dir.Path().string().c_str()).Utf8ToWide();
        GameWindowServices services;
        services.input = &platform::SystemInput();
        services.messages = &host.Messages();
        services.startup = &startup;
        window = std::make_unique<CGameWnd>(services);
    }
    ~SystemRig() {
        window.reset();
        platform::SetDefaultAudioOutput(platform::Audio::Output::kSdl);
        std::filesystem::current_path(previousCwd);
    }

    ModeGlobalsScope globals;
    testsupport::ScopedUserDataFolder userData;
    testsupport::TempDir dir;
    std::filesystem::path previousCwd;
    SystemWindowHost host;
    GameWindowStartup startup;
    std::unique_ptr<CGameWnd> window;
};

TEST(GameWindowSystem, OpensHiddenShowsPresentsTheFirstFrameAndClosesThroughTheLoop) {
    SystemRig rig;
    platform::ScriptedMessageBoxes boxes;
    ASSERT_TRUE(rig.window->Create(u"Game", u"Script"));
    ASSERT_TRUE(rig.host.Window().Exists());
    EXPECT_FALSE(rig.host.Window().IsShown());
    ASSERT_TRUE(rig.window->InitGame());
    rig.window->Show();
    EXPECT_TRUE(rig.host.Window().IsShown());
    rig.window->StartGame();
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_EQ(rig.window->State(), kScreenBlank);

    // The first frame (StartGame's full redraw) is presented by the loop's
    // first turn; the close message posted from the frame side ends it.
    bool presented = false;
    rig.host.Window().SetMessageHandler([&](const platform::Message& m) {
        if (m.id == platform::kWmClose) {
            rig.host.Window().EndModalLoop(7);
        }
    });
    auto hooks = platform::PresentHooks{[&] {
                                            presented = rig.host.SdlPresenter()->PresentPending() ||
                                                        presented;
                                            rig.host.Messages().PostClose();
                                        },
                                        {}};
    rig.host.Window().SetPresentHooks(hooks);
    EXPECT_EQ(rig.host.Window().RunModalLoop(), 7);
    EXPECT_TRUE(presented);

    rig.window->StopGame();
    rig.window->Shutdown();
    EXPECT_EQ(GetEngineGlobals().tracker, nullptr);
    // Shutdown's own quit is queued behind everything else.
    EXPECT_EQ(rig.host.Window().RunModalLoop(), -1);
    rig.window.reset();
    EXPECT_FALSE(rig.host.Window().Exists());
}

TEST(GameWindowSystem, FailedStartUpEndsTheLoopBeforeItRuns) {
    SystemRig rig;
    rig.startup.failInitStep = 12;
    platform::ScriptedMessageBoxes boxes;
    ASSERT_TRUE(rig.window->Create(u"Game", u"Script"));
    EXPECT_FALSE(rig.window->InitGame());
    rig.window->Show();
    rig.window->StartGame();
    const auto records = boxes.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "Initialization failed.");
    EXPECT_EQ(records[0].caption, "Game Error");
    EXPECT_EQ(rig.host.Window().RunModalLoop(), -1);
    rig.window->StopGame();
    rig.window->Shutdown();
    EXPECT_EQ(GetEngineGlobals().tracker, nullptr);
    EXPECT_EQ(rig.host.Window().RunModalLoop(), -1);
}

}  // namespace
}  // namespace starttest
