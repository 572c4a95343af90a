#pragma once

// What the game window's frame side works on besides the device, the input,
// the root panel and its own transition: small interfaces for the sound
// fades, the input queue, the window's messages and the game thread. The
// window and its units fill them with the real pieces (`SoundBankFades` for
// the sound bank, `WindowFrameMessages` for the window); tests fill them with fakes, so the frame
// clock, the update and the drawing run without a window or SDL.
//
// Thread rule: each is called on the thread that runs the frame (inside
// `CGameWnd::Frame`), under the window lock named at the call; the window
// messages and the game-thread calls may come from any thread.

#include <cstdint>

class SoundBank;

namespace platform {
class Window;
}

// The sound bank's per-frame step (under SoundMutex).
class FrameSound {
public:
    virtual ~FrameSound() = default;
    // Advances the fades and volume ramps by `ticks` pulses.
    virtual void UpdateFades(int32_t ticks) = 0;
};

// The sound bank's fades as the frame steps them.
class SoundBankFades final : public FrameSound {
public:
    explicit SoundBankFades(SoundBank& bank) : bank_(bank) {}
    void UpdateFades(int32_t ticks) override;

private:
    SoundBank& bank_;
};

// The window's input queue.
class FrameInputQueue {
public:
    virtual ~FrameInputQueue() = default;
    // Hands the queued input events to the root panel.
    virtual void DispatchInputEvents() = 0;
    // Queues a mouse-entered (4) or mouse-left (5) event at (x, y).
    virtual void QueueMouseEvent(int32_t kind, int32_t x, int32_t y) = 0;
};

// Messages to the window's message loop (any thread).
class FrameWindowMessages {
public:
    virtual ~FrameWindowMessages() = default;
    // Posts the close message to the window.
    virtual void PostClose() = 0;
    // Posts the quit message that ends the message loop.
    virtual void PostQuit() = 0;
};

// The game window's message loop: the close message is `kWmClose`, the quit
// message the loop's own quit.
class WindowFrameMessages final : public FrameWindowMessages {
public:
    explicit WindowFrameMessages(platform::Window& window) : window_(window) {}
    void PostClose() override;
    void PostQuit() override;

private:
    platform::Window& window_;
};

// The game thread, while it exists.
class FrameGameThread {
public:
    virtual ~FrameGameThread() = default;
    // Sets its terminated flag: it ends at its next frame wait.
    virtual void Terminate() = 0;
    // Stores the request code and sets the wake flag (the window sets its
    // interrupt flag itself).
    virtual void PostRequest(int32_t code) = 0;
    // Waits up to `timeoutMs` for the thread to end; true when it has ended
    // (the window thread, at the end of the logon). A thread without its
    // own wait counts as ended.
    virtual bool WaitForEnd(uint32_t timeoutMs) {
        (void)timeoutMs;
        return true;
    }
};
