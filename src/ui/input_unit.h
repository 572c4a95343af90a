#pragma once

// The polled view of the keyboard and the joypad that every screen reads:
// seventeen virtual buttons and an eight-way direction, each with a state
// that tells a fresh press from a held key and gives key-repeat ticks.
//
// States of the direction and of each button: -1 up, 0 went down in this
// update, 1 held, 2 repeat tick (held, and a repeat falls in this update),
// 3 held after a repeat. A held key gives its press, a repeat tick
// `repeatDelay` (15) ticks later, then one every `repeatInterval` (2) ticks;
// the ticks of one update are added at once and give at most one repeat.
//
// Directions: 0 up, then clockwise to 7 up-left; -1 none.
//
// Virtual buttons by key: 0 X, Space, Enter; 1 Z, Escape; 2 S; 3 A; 4 Q,
// Page Up, F1; 5 W, Page Down, F2; 6 to 15 F3 to F12; 16 the slash key. By
// joypad: the pad map (`padMap`), buttons 0 to 9 by default taking joypad
// buttons 0 to 9, from the "Joypad" section's "Button1" to "Button10".
//
// The keys come from the window's key table (`platform::Input`), read as all
// up while the application is inactive; the joypad is the one that input
// opened, linked by `OpenJoypad` and lost when it is removed. The exclusive
// keyboard device is not available here: `ResetKeyboard` keeps its request
// logic, but the device never opens.
//
// Thread rule: `Initialize` and `Finalize` run on the main thread (they
// start and stop the input backend). `Update` and the reads run on the
// thread that runs the frame, one thread at a time; the unit takes no lock of
// its own (the input's state is copied under the input's lock).

#include <array>
#include <cstdint>

#include "engine/strings.h"
#include "platform/input.h"

class TDInputUnit {
public:
    static constexpr int kButtonCount = 17;
    static constexpr int kPadButtonCount = platform::kJoypadButtons;

    TDInputUnit();
    ~TDInputUnit();
    TDInputUnit(const TDInputUnit&) = delete;
    TDInputUnit& operator=(const TDInputUnit&) = delete;

    // Stores the window and starts the input backend (the program's
    // `platform::SystemInput()`, or `backend`): false only when no key state
    // can be had. A backend without joystick support starts too; the joypad
    // then never opens. Then opens what was requested before: a requested
    // keyboard fails the start (the backend is stopped again, false); a
    // requested joypad that cannot be opened is no longer requested.
    bool Initialize(void* window);
    bool Initialize(void* window, platform::Input& backend);
    // Opens the exclusive keyboard when the backend runs (it never opens),
    // else requests it for `Initialize`. Clears the keyboard direction and
    // both key states; returns the keyboard flag.
    bool ResetKeyboard();
    // With the backend running: on opens a closed joypad (false, with the
    // joypad's direction and buttons cleared, when none is found), off
    // closes it. Without: only requests it. Clears the joypad's direction
    // and buttons; returns the joypad flag.
    bool EnableJoypad(bool on);
    // The exclusive keyboard: never opens (false) unless already open.
    bool OpenKeyboard();
    // Links the first attached joypad; its identifier and the found flag go
    // into `EngineGlobals`. True when already open; false without a backend
    // or a joypad.
    bool OpenJoypad();
    // Reads the pad map from the "Joypad" section of the settings file when
    // it is a file (not a folder). "Button1" to "Button10" name the joypad
    // button (0 to 31) of virtual buttons 0 to 9: a key that is missing or
    // empty leaves the entry, any other value outside 0 to 31 gives the
    // virtual button's own number.
    void LoadJoypadConfig(const JnStringW& settingsPath);
    // One frame's update with the clock ticks since the last one.
    void Update(int32_t ticks);
    // The direction when its state is 0 or 2, else -1.
    int32_t GetDirectionTrigger() const;
    // Button n went down in the last update (false for n outside 0 to 16).
    bool IsButtonPushed(int32_t n) const;
    // Button n's state is 0 or 2 (false for n outside 0 to 16).
    bool IsButtonRepeat(int32_t n) const;
    // Closes the joypad and the keyboard and stops the backend; both flags false.
    void Finalize();

    // The state, in the order the screens know it; they read it directly.
    platform::Input* backend = nullptr;  // started by `Initialize`; null when not running
    void* keyboardDevice = nullptr;      // the exclusive keyboard: never opened
    platform::JoypadLink joypadDevice;   // the linked joypad; empty when none
    void* window = nullptr;
    bool keyboardOpen = false;
    bool joypadOpen = false;
    int32_t keyboardDirection = -1;
    std::array<uint8_t, 256> deviceKeyState{};  // by DirectInput key code
    platform::KeyTable keyState{};              // by virtual-key code, bit 7 = down
    int32_t joypadDirection = -1;
    std::array<uint8_t, kPadButtonCount> joypadButtons{};  // bit 7 = down
    int32_t direction = -1;
    int32_t previousDirection = -1;
    int32_t directionCounter = 0;
    int32_t directionState = -1;
    std::array<int32_t, kButtonCount> padMap{};   // joypad button per virtual button, or -1
    std::array<uint8_t, kButtonCount> buttons{};  // bit 7 = down in this update
    std::array<uint8_t, kButtonCount> previousButtons{};
    std::array<int32_t, kButtonCount> buttonCounters{};
    std::array<int32_t, kButtonCount> buttonStates{};
    int32_t repeatDelay = 15;
    int32_t repeatInterval = 2;

private:
    void ReadKeyboard();
    void PollJoypad();
    void CloseJoypad();
    void StepState(int32_t& state, int32_t& counter) const;
};
