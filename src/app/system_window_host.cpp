/*
 * Joins the platform window and the SDL presenter into one host for the game window.
 * `CreateWindow` makes the window first, builds the presenter on its native handle and then
 * connects the two through present hooks; `Destroy` undoes this in reverse. The remaining calls go
 * on to the window.
 */
#include "app/system_window_host.h"

#include "platform/sdl_presenter.h"
#include "platform/video_probe.h"

SystemWindowHost::SystemWindowHost() = default;

SystemWindowHost::~SystemWindowHost() {
    Destroy();
}

// Only mode 2 is windowed, and it ignores `height` in favour of the fixed windowed height.
platform::WindowMode SystemWindowHost::ModeOf(int32_t windowMode, int32_t height) {
    platform::WindowMode mode;
    mode.fullScreen = windowMode != 2;
    mode.backBufferHeight = mode.fullScreen ? height : platform::kWindowedHeight;
    return mode;
}

bool SystemWindowHost::ProbeVideo() {
    return platform::ProbeVideo();
}

bool SystemWindowHost::CreateWindow(int32_t windowMode, int32_t height) {
    if (!window_.Create(ModeOf(windowMode, height))) {
        return false;
    }
    presenter_ = platform::SdlPresenter::Create(window_.Native());
    if (!presenter_) {
        // Without a presenter the window is taken down again, so a failed call leaves no
        // half-built pair.
        window_.Destroy();
        return false;
    }
    platform::SdlPresenter* presenter = presenter_.get();
    window_.SetPresentHooks(
        {[presenter] { presenter->PresentPending(); }, [presenter] { presenter->Represent(); }});
    return true;
}

bool SystemWindowHost::ApplyMode(int32_t windowMode, int32_t height) {
    return window_.SetMode(ModeOf(windowMode, height));
}

void SystemWindowHost::Show() {
    window_.Show();
}

void SystemWindowHost::Destroy() {
    // The hooks hold a raw presenter pointer, so they must go before the presenter is deleted.
    window_.SetPresentHooks({});
    presenter_.reset();  // the renderer goes before the window
    window_.Destroy();
}

void* SystemWindowHost::Handle() {
    return window_.Native();
}

platform::Presenter* SystemWindowHost::Presenter() {
    return presenter_.get();
}

bool SystemWindowHost::RegisterHotKey(int32_t id, uint32_t modifiers, uint8_t virtualKey) {
    return window_.RegisterHotKey(id, modifiers, virtualKey);
}

bool SystemWindowHost::UnregisterHotKey(int32_t id) {
    return window_.UnregisterHotKey(id);
}

bool SystemWindowHost::PostMessage(uint32_t id, uintptr_t first, intptr_t second) {
    return window_.PostMessage(id, first, second);
}
