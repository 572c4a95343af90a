/*
 * Turns simple test calls into SDL events and passes each to the backend's HandleEvent. Attaching
 * a joypad is the exception: it calls JoypadAttached directly with an id and a GUID. Later axis,
 * button and removal events carry the id of the latest attach, so attach first; a second attach
 * redirects them to the new pad.
 */
#include "support/fake_input.h"

namespace testsupport {

namespace {

SDL_Keycode UsKeycode(SDL_Scancode sc) {
    // SDL numbers the letter scan codes in alphabetical order, as it does their key codes, so the
    // distance from A carries over: C is 2 past A and yields SDLK_c. The digits 1 to 9 work alike.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        return SDLK_a + (sc - SDL_SCANCODE_A);
    }
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) {
        return SDLK_1 + (sc - SDL_SCANCODE_1);
    }
    switch (sc) {
        // Zero needs its own case because its scan code follows 9 while its key code precedes 1;
        // the offset rule would yield a colon.
        case SDL_SCANCODE_0:
            return SDLK_0;
        case SDL_SCANCODE_SPACE:
            return SDLK_SPACE;
        case SDL_SCANCODE_RETURN:
            return SDLK_RETURN;
        case SDL_SCANCODE_ESCAPE:
            return SDLK_ESCAPE;
        case SDL_SCANCODE_MINUS:
            return SDLK_MINUS;
        case SDL_SCANCODE_EQUALS:
            return SDLK_EQUALS;
        case SDL_SCANCODE_LEFTBRACKET:
            return SDLK_LEFTBRACKET;
        case SDL_SCANCODE_RIGHTBRACKET:
            return SDLK_RIGHTBRACKET;
        case SDL_SCANCODE_BACKSLASH:
            return SDLK_BACKSLASH;
        case SDL_SCANCODE_SEMICOLON:
            return SDLK_SEMICOLON;
        case SDL_SCANCODE_APOSTROPHE:
            return SDLK_QUOTE;
        case SDL_SCANCODE_GRAVE:
            return SDLK_BACKQUOTE;
        case SDL_SCANCODE_COMMA:
            return SDLK_COMMA;
        case SDL_SCANCODE_PERIOD:
            return SDLK_PERIOD;
        case SDL_SCANCODE_SLASH:
            return SDLK_SLASH;
        default:
            return SDL_SCANCODE_TO_KEYCODE(sc);
    }
}

}  // namespace

SDL_Event KeyEvent(SDL_Scancode scancode, bool down, uint16_t mod) {
    // Zeroing leaves the repeat count at 0, so a key-down reads as a fresh press and not as
    // auto-repeat.
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = UsKeycode(scancode);
    event.key.keysym.mod = mod;
    return event;
}

FakeInput::FakeInput(bool joystick) {
    input_.SetInjectedCapabilities(true, joystick);
}

void FakeInput::KeyDown(SDL_Scancode scancode, uint16_t mod) {
    input_.HandleEvent(KeyEvent(scancode, true, mod));
}

void FakeInput::KeyUp(SDL_Scancode scancode, uint16_t mod) {
    input_.HandleEvent(KeyEvent(scancode, false, mod));
}

void FakeInput::MoveMouse(int32_t x, int32_t y) {
    // Only the absolute position is filled in; the relative motion stays 0.
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    input_.HandleEvent(event);
}

void FakeInput::SetMouseInside(bool inside) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = inside ? SDL_WINDOWEVENT_ENTER : SDL_WINDOWEVENT_LEAVE;
    input_.HandleEvent(event);
}

platform::JoypadGuid FakeInput::Guid(uint8_t seed) {
    platform::JoypadGuid guid;
    for (size_t i = 0; i < guid.size(); ++i) {
        // The sum wraps at 256, so a seed of 250 runs up to 255 and continues with 0. Equal seeds
        // give equal GUIDs, which lets a test attach the same device again.
        guid[i] = static_cast<uint8_t>(seed + i);
    }
    return guid;
}

int32_t FakeInput::AttachJoypad(uint8_t seed) {
    // Ids count up from 100 and are not reused, so a pad attached again with the same seed keeps
    // its GUID but gets a new id.
    joypadId_ = nextId_++;
    input_.JoypadAttached(joypadId_, Guid(seed));
    return joypadId_;
}

void FakeInput::SetAxis(int axis, int32_t raw) {
    SDL_Event event{};
    event.type = SDL_JOYAXISMOTION;
    event.jaxis.which = joypadId_;
    event.jaxis.axis = static_cast<uint8_t>(axis);
    // The cast does not clamp: 32768 would arrive as -32768.
    event.jaxis.value = static_cast<int16_t>(raw);
    input_.HandleEvent(event);
}

void FakeInput::SetButton(int button, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    event.jbutton.which = joypadId_;
    event.jbutton.button = static_cast<uint8_t>(button);
    event.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    input_.HandleEvent(event);
}

void FakeInput::DetachJoypad() {
    SDL_Event event{};
    event.type = SDL_JOYDEVICEREMOVED;
    event.jdevice.which = joypadId_;
    input_.HandleEvent(event);
    // Cleared only after the removal event, which still needs the id. Axis and button events sent
    // before the next attach carry -1.
    joypadId_ = -1;
}

}  // namespace testsupport
