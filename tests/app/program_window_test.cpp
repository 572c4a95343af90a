// The application on the program's real game window under SDL's dummy
// drivers, with the sample data in the program folder: the whole start-up,
// the first frame on the SDL renderer, a close through the loop and the
// shutdown, with no message box and nothing left tracked.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/game_app.h"
#include "app/program_window.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "game_window_start_rig.h"
#include "platform/audio.h"
#include "platform/message_box.h"
#include "platform/sdl_presenter.h"
#include "platform/window_messages.h"
#include "sample_data.h"
#include "support/frame_png.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

namespace starttest {
namespace {

// The program window, closing itself once the game has started and the
// first frame is up; it keeps what the renderer showed.
class ClosingWindow final : public GameAppWindow {
public:
    ClosingWindow(GameWindowStartup startup, int32_t& state, platform::PixelBuffer& shown)
        : state(state), shown(shown), window_(std::move(startup)) {}

    bool Create(const JnStringW& m, const JnStringW& s) override { return window_.Create(m, s); }
    void* Handle() override { return window_.Handle(); }
    bool InitGame() override { return window_.InitGame(); }
    void Show() override { window_.Show(); }
    void StartGame() override {
        window_.StartGame();
        state = window_.Window().State();
    }
    void Update() override {
        window_.Update();
        if (platform::SdlPresenter* presenter = window_.Host().SdlPresenter()) {
            shown = presenter->ReadPixels();
        }
        window_.Host().PostMessage(platform::kWmClose, 0, 0);
    }
    int RunModalLoop() override { return window_.RunModalLoop(); }
    void StopGame() override { window_.StopGame(); }
    void Shutdown() override { window_.Shutdown(); }
    void Destroy() override { window_.Destroy(); }
    void* RegistryObject() override { return window_.RegistryObject(); }

    int32_t& state;
    platform::PixelBuffer& shown;

private:
    ProgramGameWindow window_;
};

TEST(ProgramWindow, TheApplicationStartsShowsTheFirstFrameClosesAndShutsDown) {
    ModeGlobalsScope globals(2, -1);
    testsupport::ScopedUserDataFolder user;
    testsupport::TempDir program;
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::string error;
    ASSERT_TRUE(tools::WriteSampleData(program.Path().string(), &error)) << error;
    platform::SetDefaultAudioOutput(platform::Audio::Output::kNone);
    platform::ScriptedMessageBoxes boxes;

    size_t leftTracked = ~size_t{0};
    int32_t state = -1;
    platform::PixelBuffer shown;
    GameAppOptions options;
    options.programFolder = program.Path().string();
    options.makeWindow = [&]() -> std::unique_ptr<GameAppWindow> {
        GameWindowStartup startup;
        startup.programFolder = JnStringA(program.Path().string().c_str()).Utf8ToWide();
        startup.beforeTrackerDeleted = [&](const JnObjTracker& t) { leftTracked = t.Count(); };
        return std::make_unique<ClosingWindow>(std::move(startup), state, shown);
    };
    {
        CGameApp app(options);
        EXPECT_FALSE(app.InitInstance());
        EXPECT_FALSE(app.StartFailed());
        EXPECT_EQ(app.ExitInstance(), CGameApp::kExitOk);
    }
    std::filesystem::current_path(cwd);
    platform::SetDefaultAudioOutput(platform::Audio::Output::kSdl);
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_EQ(leftTracked, 0u);
    EXPECT_EQ(GetEngineGlobals().tracker, nullptr);
    EXPECT_EQ(GetUnitRegistry().Get(UnitSlot::kWindow), nullptr);
    EXPECT_EQ(state, kScreenBlank);
    ASSERT_EQ(shown.width, 1280);
    ASSERT_EQ(shown.height, 720);
    testsupport::SaveFramePngIfAsked(shown, "program_first_frame");
}

}  // namespace
}  // namespace starttest
