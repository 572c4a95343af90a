#pragma once

// The game window: one SDL window and its modal message loop.
//
// `Create` starts SDL's video and events (and records the calling thread as
// the main thread), sets the icon and the caption "Lumivane" and makes the
// window hidden; `Show` shows it. Windowed, the client area is 1280x720,
// bordered, not resizable, centred, not on top. Full screen is desktop full
// screen: the presenter scales the 1280 x H back buffer to fill it keeping
// its aspect; a real mode change to 1280 x H happens only when the mode asks
// for it.
//
// The loop (`RunModalLoop`) waits up to 10 ms for an event, turns it into
// window messages (message_translator.h) and hands each to the message
// handler, keeps `platform::Input` current, refreshes the cursor position
// while the pointer is outside the window, and then lets the presenter show
// the newest frame (`PresentHooks::presentPending`). An exposed or resized
// window is presented again (`PresentHooks::presentAgain`). The loop ends when
// `EndModalLoop` is called (it returns that result) or when a quit message is
// due (it returns -1): `PostQuit` is queued like a posted message and is
// delivered, as `kWmQuit`, once every message posted before it is handled; a
// quit posted before the loop starts still ends it.
//
// `PostMessage` queues a message as an SDL user event, so posted messages
// and input reach the handler in the order they were queued. Closing the last
// window does not quit: the close box gives `kWmClose`. SIGINT and SIGTERM
// (while a window exists) and SDL's own quit event give `kWmEndSession`.
// Focus gives `kWmActivateApp`, minimising and restoring `kWmSize`. The
// system cursor is hidden over the window and SDL's text input is off
// (characters are made from key downs).
//
// Thread rule: everything here on the main thread only (the thread that
// called `Create`; checked in the Debug build), except `PostMessage` and
// `PostQuit`, which any thread may call while the window exists. The message
// handler and the present hooks run on the main thread, inside the loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/window_messages.h"

struct SDL_Window;
union SDL_Event;

namespace platform {

class MessageTranslator;

inline constexpr int kBackBufferWidth = 1280;
inline constexpr int kWindowedHeight = 720;

struct WindowMode {
    bool fullScreen = false;
    // The back buffer is 1280 x this (720 when windowed).
    int backBufferHeight = kWindowedHeight;
    // Full screen through a real display-mode change to 1280 x height instead
    // of desktop full screen.
    bool changeDisplayMode = false;
};

// What the loop calls to show frames; the device's SDL presenter provides
// them. Either may be empty.
struct PresentHooks {
    // Shows the newest finished frame, if one came since the last call.
    std::function<void()> presentPending;
    // Shows the last frame again (the window was exposed).
    std::function<void()> presentAgain;
};

using MessageHandler = std::function<void(const Message&)>;

class Window {
public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Starts SDL video and events and makes the hidden window in `mode`.
    // False when SDL or the window cannot be started (the reason goes to the
    // debug output). A window that exists is not made again.
    bool Create(const WindowMode& mode);
    // Closes the window (the destructor does it too); SDL video stops, and
    // what was still queued is dropped. A presenter's renderer on the window
    // goes first.
    void Destroy();
    bool Exists() const { return window_ != nullptr; }

    void Show();
    bool IsShown() const;

    // Switches between windowed and full screen and sets the back buffer's
    // height. False when SDL refuses the change.
    bool SetMode(const WindowMode& mode);
    const WindowMode& Mode() const { return mode_; }

    void SetMessageHandler(MessageHandler handler);
    void SetPresentHooks(PresentHooks hooks);

    // Runs the loop until `EndModalLoop` or a quit (see above); -1 at once
    // without a window.
    int RunModalLoop();
    // Ends the running loop after the message being handled; a call while no
    // loop runs ends the next loop at once.
    void EndModalLoop(int result);

    // Any thread. False when no window exists or SDL's queue is full.
    bool PostMessage(uint32_t id, uintptr_t first = 0, intptr_t second = 0);
    // Any thread, also before `Create`.
    void PostQuit();

    // The window's hot keys (message_translator.h): false when the id or the
    // combination is taken, or, for unregistering, when no hot key has the id.
    bool RegisterHotKey(int32_t id, uint32_t modifiers, uint8_t virtualKey);
    bool UnregisterHotKey(int32_t id);

    // The translator: the hot-key table, focus and the back-buffer mapping.
    MessageTranslator& Translator() { return *translator_; }

    // Focus and minimise as the window's events last reported them; focus
    // counts as held until an event says otherwise.
    bool HasFocus() const;
    bool IsMinimized() const;

    // The SDL window for the presenter (null before `Create`).
    SDL_Window* Native() const { return window_; }

    // Handles one SDL event as the loop does (tests drive it without a loop).
    void HandleEvent(const SDL_Event& event);

private:
    bool ApplyMode(const WindowMode& mode);
    void Dispatch(const Message& message);
    void UpdateMapping();
    void RefreshOutsideCursor();

    SDL_Window* window_ = nullptr;
    bool sdlStarted_ = false;
    WindowMode mode_;
    MessageHandler handler_;
    PresentHooks hooks_;
    std::unique_ptr<MessageTranslator> translator_;
    bool endRequested_ = false;
    int endResult_ = 0;
    bool quitSeen_ = false;
    // The last global pointer position the cursor was refreshed from.
    bool haveOutside_ = false;
    int outsideX_ = 0;
    int outsideY_ = 0;
    // Quits that found no queue to go into.
    std::atomic<int> quitsPending_{0};
    // SDL's queue is there for `PostMessage`.
    std::atomic<bool> postable_{false};
};

}  // namespace platform
