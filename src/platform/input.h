#pragma once

// The keyboard, pointer and joypad state that the game reads, kept from the
// window's events (in place of the Windows key state and DirectInput).
//
// `Input` keeps:
// - a 256-byte table by Windows virtual-key code, bit 7 set while the key is
//   down (keys, the mouse buttons, and Shift, Ctrl and Alt both by side and
//   as their generic codes), cleared when the window loses the keyboard
//   focus;
// - the cursor position (in the coordinates of the events it is fed) and
//   whether the pointer is over the window;
// - the first joypad: the main thread opens it through SDL's joystick
//   interface when it is attached (or at `Start` when it is already there),
//   keeps its two axes scaled to -100..100 and its first 32 buttons by their
//   raw numbers, and closes it when it is removed, opening the next attached
//   one. Each opened device is a new session; a reader holding an older
//   session reads it as lost.
//
// The window's event pump feeds it: every SDL event goes to `HandleEvent` on
// the main thread (the window's message translator keeps a key that a hot key
// consumed out of the table with `KeyUse::kKeepOut`). Events pushed with
// `SDL_PushEvent` count like real ones, since the table is built from events,
// not from SDL's own key state. Tests feed events by hand, on an `Input` with
// the injected backend, where the joypad comes from the `Joypad*` calls.
//
// Thread rule: `Start`, `Stop`, `HandleEvent`, the `Joypad*` feed calls,
// `ClearKeys` and the destructor run on the main thread (they make SDL calls
// with the SDL backend; checked in the Debug build). `ReadKeys`, `Cursor`,
// `FindJoypad`, `PollJoypad`, `IsStarted` and `HasJoystick` may be called
// from any thread: they copy the state under the object's one lock, which is
// never held while any other lock is taken or any SDL call is made.

#include <array>
#include <cstdint>
#include <mutex>

union SDL_Event;
struct SDL_Keysym;
struct _SDL_Joystick;

namespace platform {

// Windows virtual-key codes.
namespace vk {
inline constexpr uint8_t kLButton = 0x01;
inline constexpr uint8_t kRButton = 0x02;
inline constexpr uint8_t kMButton = 0x04;
inline constexpr uint8_t kXButton1 = 0x05;
inline constexpr uint8_t kXButton2 = 0x06;
inline constexpr uint8_t kBack = 0x08;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kClear = 0x0C;
inline constexpr uint8_t kReturn = 0x0D;
inline constexpr uint8_t kShift = 0x10;
inline constexpr uint8_t kControl = 0x11;
inline constexpr uint8_t kMenu = 0x12;  // Alt
inline constexpr uint8_t kPause = 0x13;
inline constexpr uint8_t kCapital = 0x14;  // Caps Lock
inline constexpr uint8_t kEscape = 0x1B;
inline constexpr uint8_t kSpace = 0x20;
inline constexpr uint8_t kPrior = 0x21;  // Page Up
inline constexpr uint8_t kNext = 0x22;   // Page Down
inline constexpr uint8_t kEnd = 0x23;
inline constexpr uint8_t kHome = 0x24;
inline constexpr uint8_t kLeft = 0x25;
inline constexpr uint8_t kUp = 0x26;
inline constexpr uint8_t kRight = 0x27;
inline constexpr uint8_t kDown = 0x28;
inline constexpr uint8_t kSnapshot = 0x2C;  // Print Screen
inline constexpr uint8_t kInsert = 0x2D;
inline constexpr uint8_t kDelete = 0x2E;
// '0'..'9' and 'A'..'Z' are their own codes.
inline constexpr uint8_t kLWin = 0x5B;
inline constexpr uint8_t kRWin = 0x5C;
inline constexpr uint8_t kApps = 0x5D;
inline constexpr uint8_t kNumpad0 = 0x60;  // kNumpad0 + n for the digit n
inline constexpr uint8_t kMultiply = 0x6A;
inline constexpr uint8_t kAdd = 0x6B;
inline constexpr uint8_t kSubtract = 0x6D;
inline constexpr uint8_t kDecimal = 0x6E;
inline constexpr uint8_t kDivide = 0x6F;
inline constexpr uint8_t kF1 = 0x70;  // kF1 + n - 1 for Fn, up to F24
inline constexpr uint8_t kNumLock = 0x90;
inline constexpr uint8_t kScroll = 0x91;
inline constexpr uint8_t kLShift = 0xA0;
inline constexpr uint8_t kRShift = 0xA1;
inline constexpr uint8_t kLControl = 0xA2;
inline constexpr uint8_t kRControl = 0xA3;
inline constexpr uint8_t kLMenu = 0xA4;
inline constexpr uint8_t kRMenu = 0xA5;
inline constexpr uint8_t kOem1 = 0xBA;       // ;
inline constexpr uint8_t kOemPlus = 0xBB;    // =
inline constexpr uint8_t kOemComma = 0xBC;   // ,
inline constexpr uint8_t kOemMinus = 0xBD;   // -
inline constexpr uint8_t kOemPeriod = 0xBE;  // .
inline constexpr uint8_t kOem2 = 0xBF;       // /
inline constexpr uint8_t kOem3 = 0xC0;       // `
inline constexpr uint8_t kOem4 = 0xDB;       // [
inline constexpr uint8_t kOem5 = 0xDC;       // backslash
inline constexpr uint8_t kOem6 = 0xDD;       // ]
inline constexpr uint8_t kOem7 = 0xDE;       // '
inline constexpr uint8_t kOem102 = 0xE2;     // the extra key beside the left Shift
}  // namespace vk

// Bit 7 of a key table entry: the key is down.
inline constexpr uint8_t kKeyDown = 0x80;

using KeyTable = std::array<uint8_t, 256>;

// The virtual key of an SDL key: letters, digits and punctuation by the
// layout's key code, every other key (function, navigation, keypad, the
// modifiers) by its scan code. Keypad digits and the keypad point give the
// numeric-pad codes with Num Lock on (in `key.mod`) and the navigation keys
// with it off; keypad Enter is Return. Shift, Ctrl and Alt give their generic
// codes (kShift, kControl, kMenu). 0 for a key without a code.
uint8_t VirtualKeyOf(const SDL_Keysym& key);

struct Cursor {
    int32_t x = 0;
    int32_t y = 0;
    bool inside = false;  // the pointer is over the window
};

inline constexpr int kJoypadButtons = 32;
using JoypadGuid = std::array<uint8_t, 16>;

// What a reader of the joypad holds: the session it opened and how much of
// it it has seen. Zero: nothing open.
struct JoypadLink {
    uint64_t session = 0;
    uint64_t seen = 0;
};

struct JoypadState {
    int32_t x = 0;  // axes, -100 (left, up) to 100 (right, down)
    int32_t y = 0;
    std::array<uint8_t, kJoypadButtons> buttons{};  // bit 7 set while down
};

enum class JoypadPoll {
    kOk,         // new data since the last poll
    kNoNewData,  // the state is unchanged
    kLost,       // the device of the link is gone (or the link is empty)
};

// -32768..32767 to -100..100: raw x 100 / 32767 to nearest, the same on
// both sides of 0 (values beyond the range are clamped).
int32_t ScaleJoypadAxis(int32_t raw);

class Input {
public:
    enum class Backend {
        kSdl,       // SDL's event and joystick subsystems
        kInjected,  // no SDL call at all: everything is fed by hand (tests)
    };
    enum class KeyUse {
        kEnter,    // a key event changes the table
        kKeepOut,  // a key down that a hot key consumed: the table is left as it is
    };

    explicit Input(Backend backend = Backend::kSdl);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Counted: each successful `Start` is matched by one `Stop`. The first
    // start of the SDL backend initialises SDL's events (false when that
    // fails: no key state can be had) and its joysticks (a failure leaves the
    // input without joystick support, so no joypad is ever found) and opens
    // the first attached joypad. The last stop closes the joypad and gives
    // the subsystems back. The key table, cursor and the feeding work without
    // a start; only a start makes `IsStarted` true.
    bool Start();
    void Stop();
    bool IsStarted() const;
    bool HasJoystick() const;

    // Test seams of the injected backend: whether `Start` succeeds and
    // whether it gives joystick support (both true by default).
    void SetInjectedCapabilities(bool keys, bool joystick);

    // Feeds one SDL event: key down and up (repeats too), mouse motion and
    // buttons (cursor and the button codes), the window's enter, leave and
    // focus loss (which clears the table), joystick devices added and
    // removed, axis motion and buttons. Other events are ignored.
    void HandleEvent(const SDL_Event& event, KeyUse use = KeyUse::kEnter);

    // The joypad feed in SDL-free terms (`id` is the device's instance id);
    // `HandleEvent` calls them, tests may call them directly. A device is
    // only taken while none is open; calls naming another id are ignored.
    // Without joystick support `JoypadAttached` takes nothing (the injected
    // backend goes by its capability, so a device may be there before the
    // start, as with SDL).
    void JoypadAttached(int32_t id, const JoypadGuid& guid);
    void JoypadAxis(int32_t id, int axis, int32_t raw);
    void JoypadButton(int32_t id, int button, bool down);
    void JoypadRemoved(int32_t id);

    // Every key up.
    void ClearKeys();

    // Copies of the state.
    void ReadKeys(KeyTable& out) const;
    Cursor CursorState() const;
    // Links to the joypad now open: false (link cleared) when there is none
    // or the input is not started with joystick support.
    bool FindJoypad(JoypadLink& link, JoypadGuid& guid) const;
    // The state of the link's joypad, unless it is lost (removed, or the
    // input stopped; `state` is then left as it was).
    JoypadPoll PollJoypad(JoypadLink& link, JoypadState& state) const;

private:
    void SetKey(int scancode, uint8_t code, bool down);
    void UpdateGenericKeys();  // under the lock
    void OpenFirstJoystick();  // SDL backend, main thread
    void OpenJoystick(int deviceIndex);

    const Backend backend_;
    mutable std::mutex mutex_;
    int starts_ = 0;
    bool joystickSupport_ = false;
    bool injectedKeys_ = true;
    bool injectedJoystick_ = true;
    KeyTable keys_{};
    // The code each scan code entered at its key down, so the key up
    // releases that code even when Num Lock changed in between.
    std::array<uint8_t, 512> downCode_{};
    Cursor cursor_;
    // The open joypad.
    int32_t joypadId_ = -1;
    uint64_t session_ = 0;  // of the open joypad, 0 when none; sessions count from 1
    uint64_t sessions_ = 0;
    uint64_t version_ = 0;  // bumped by every change of the open joypad's state
    JoypadGuid guid_{};
    JoypadState joypad_;
    _SDL_Joystick* joystick_ = nullptr;  // SDL backend; main thread only
};

// The input of the program's window.
Input& SystemInput();

}  // namespace platform
