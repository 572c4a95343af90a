#pragma once

// The game window's system window for the program: `platform::Window` with
// the SDL presenter on it, as the start-up's `GameWindowHost`, with the frame
// side's messages (`WindowFrameMessages`) and the message side's shell
// (`PlatformWindowShell`) on the same window.
//
// Thread rule: main thread only (platform/window.h), except `PostMessage`
// and the messages' posts, which any thread may call.

#include <memory>

#include "app/frame_services.h"
#include "app/game_window_input.h"
#include "app/game_window_startup.h"
#include "platform/window.h"

namespace platform {
class SdlPresenter;
}

class SystemWindowHost final : public GameWindowHost {
public:
    SystemWindowHost();
    ~SystemWindowHost() override;
    SystemWindowHost(const SystemWindowHost&) = delete;
    SystemWindowHost& operator=(const SystemWindowHost&) = delete;

    bool ProbeVideo() override;
    // The window and its presenter; false when either cannot be made.
    bool CreateWindow(int32_t windowMode, int32_t height) override;
    bool ApplyMode(int32_t windowMode, int32_t height) override;
    void Show() override;
    void Destroy() override;
    void* Handle() override;
    platform::Presenter* Presenter() override;
    bool RegisterHotKey(int32_t id, uint32_t modifiers, uint8_t virtualKey) override;
    bool UnregisterHotKey(int32_t id) override;
    bool PostMessage(uint32_t id, uintptr_t first, intptr_t second) override;
    GameWindowShell* Shell() override { return &shell_; }

    FrameWindowMessages& Messages() { return messages_; }
    platform::Window& Window() { return window_; }
    platform::SdlPresenter* SdlPresenter() const { return presenter_.get(); }

private:
    static platform::WindowMode ModeOf(int32_t windowMode, int32_t height);

    platform::Window window_;
    std::unique_ptr<platform::SdlPresenter> presenter_;
    WindowFrameMessages messages_{window_};
    PlatformWindowShell shell_{window_};
};
