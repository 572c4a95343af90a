#pragma once

// Input for tests without a window: a `platform::Input` on the injected
// backend (no SDL call) with the events a player would make, built as SDL
// events and fed through the same path as the window's pump.

#include <SDL.h>

#include <cstdint>

#include "platform/input.h"

namespace testsupport {

// A key event as SDL reports it on a US layout: letters, digits, Space and
// punctuation get their character's key code, other keys the scan code's.
SDL_Event KeyEvent(SDL_Scancode scancode, bool down, uint16_t mod = KMOD_NUM);

class FakeInput {
public:
    // `joystick`: whether the backend starts with joystick support.
    explicit FakeInput(bool joystick = true);

    platform::Input& Backend() { return input_; }

    // Keys (Num Lock on unless `mod` says otherwise).
    void KeyDown(SDL_Scancode scancode, uint16_t mod = KMOD_NUM);
    void KeyUp(SDL_Scancode scancode, uint16_t mod = KMOD_NUM);

    // The pointer: a motion to (x, y) and the window's enter or leave.
    void MoveMouse(int32_t x, int32_t y);
    void SetMouseInside(bool inside);

    // The joypad: attached with a GUID whose bytes are `seed`, `seed + 1`, ...
    // Axes take SDL's raw values (-32768..32767).
    int32_t AttachJoypad(uint8_t seed = 1);
    void SetAxis(int axis, int32_t raw);
    void SetButton(int button, bool down);
    void DetachJoypad();
    static platform::JoypadGuid Guid(uint8_t seed);

private:
    platform::Input input_{platform::Input::Backend::kInjected};
    int32_t nextId_ = 100;
    int32_t joypadId_ = -1;
};

}  // namespace testsupport
