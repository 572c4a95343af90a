#pragma once

// What the game window's message side works with: the queued input event,
// the window-thread services its handlers reach (the modal loop and the
// minimised state of the platform window) and the display-mode switch of the
// window's creation side.
//
// Thread rule: `InputEvent` is plain data; `GameWindowShell` and
// `ScreenModeSwitch` are called on the window thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
class Window;
}  // namespace platform

// One queued input event.
struct InputEvent {
    enum Kind : int32_t {
        kMouseMove = 0,
        kButtonDown = 1,
        kButtonUp = 2,
        kWheel = 3,
        kMouseEntered = 4,
        kMouseLeft = 5,
        kKeyDown = 6,
        kKeyUp = 7,
        kCharacter = 8,
    };

    int32_t kind = kMouseMove;
    int32_t x = 0;  // screen-image coordinates (mouse kinds)
    int32_t y = 0;
    int32_t flags = 0;       // modifier flags (see below)
    int32_t button = 0;      // 0 left, 1 right, 2 middle
    int32_t wheelDelta = 0;  // 120 per notch, positive away from the user
    uint16_t key = 0;        // virtual key (kinds 6, 7) or character (kind 8)
};

// First in, first out, on a ring that keeps its storage: once it has held
// its most events, pushing and taking allocate nothing. No lock of its own.
class InputEventQueue {
public:
    // False (the queue unchanged) when it cannot grow.
    bool Push(const InputEvent& event);
    // False when empty.
    bool Take(InputEvent& out);
    void Clear() {
        head_ = 0;
        count_ = 0;
    }
    size_t Size() const { return count_; }

private:
    std::vector<InputEvent> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
};

// Modifier flags of the queued events. Mouse kinds: kMouseKeyState when any
// button, Shift or Ctrl came with the message, plus kAltFlag while Alt is
// held. Key kinds: kShiftFlag, kCtrlFlag, and kAltFlag when the key-flag word
// is not 0 (always, for a real key).
inline constexpr int32_t kShiftFlag = 0x01;
inline constexpr int32_t kAltFlag = 0x02;
inline constexpr int32_t kCtrlFlag = 0x04;
inline constexpr int32_t kMouseKeyState = 0x3D;

// The application message that asks for a window mode (first parameter 0,
// 1 or 2).
inline constexpr uint32_t kWmDisplayMode = 0x8000;

// The hot-key ids the window registers.
inline constexpr int32_t kHotKeySnapshot = 0;     // PrintScreen
inline constexpr int32_t kHotKeySnapshotAlt = 1;  // Alt+PrintScreen
inline constexpr int32_t kHotKeyScreenMode = 2;   // Alt+Enter

class GameWindowShell {
public:
    virtual ~GameWindowShell() = default;
    // Ends the window's modal loop with `result`.
    virtual void EndModalLoop(int result) = 0;
    virtual bool IsMinimized() const = 0;
};

// The shell over the platform window.
class PlatformWindowShell final : public GameWindowShell {
public:
    explicit PlatformWindowShell(platform::Window& window) : window_(window) {}
    void EndModalLoop(int result) override;
    bool IsMinimized() const override;

private:
    platform::Window& window_;
};

// The display-mode switch: whether a switch may start now (the mode-switch
// ready flag) and the switch itself (false when it failed).
class ScreenModeSwitch {
public:
    virtual ~ScreenModeSwitch() = default;
    virtual bool IsReady() const = 0;
    virtual bool Toggle(int32_t mode) = 0;
};
