#pragma once

// SDL events to the game window's messages (window_messages.h), with the
// hot-key table, and the feed of `platform::Input`.
//
// - Mouse motion and the left, right and middle buttons give the mouse
//   messages at the position in back-buffer coordinates (`SetMapping`; SDL
//   has already converted the events when the presenter's renderer has a
//   logical size, the mapping is then the identity). The key-state word
//   holds the buttons down and Shift and Ctrl as the last key event left
//   them. The wheel gives 120 per notch of SDL's precise amount (its whole
//   notches for events without one), positive away from the user, with the
//   flipped direction turned back, at the last position the mouse reported.
// - Key down and up give the key messages with the virtual key of
//   `VirtualKeyOf` (keys without one give none). Alt held (without Ctrl),
//   the Alt key itself and F10 make them system keys. A key down also gives
//   a character, since SDL's text input is off: printable ASCII from the US
//   layout with Shift and Caps Lock (and the keypad with Num Lock), 8 for
//   Backspace, 9 for Tab, 13 for Enter, 27 for Escape, Ctrl+letter 1 to 26;
//   nothing while Alt is held.
// - Hot keys: a first key down (not an auto-repeat) while the window has the
//   focus whose virtual key and exact modifiers (Alt, Ctrl, Shift, Win; Num
//   Lock and Caps Lock ignored) match an entry gives `kWmHotKey` alone: no
//   key message, no character, and the key stays out of the input table,
//   also for its repeats and its release.
// - The window's close gives `kWmClose`, focus changes `kWmActivateApp`,
//   minimising and restoring `kWmSize`, SDL's quit `kWmEndSession`, a posted
//   message (the user event type `PostedEventType`) itself; a posted
//   `kWmNull` only wakes the loop and gives nothing.
// - Every event also goes to the input (when one is given): the mouse
//   events with the converted position, key events as the hot keys decide.
//
// Events of another window (by window id, when one is set) give nothing.
//
// Thread rule: main thread only (the window's loop and tests); one event
// gives at most `kMaxMessages` messages and no allocation.

#include <array>
#include <cstdint>

#include "platform/window_messages.h"

union SDL_Event;

namespace platform {

class Input;

// The SDL user event type that carries posted messages (registered once).
uint32_t PostedEventType();

// Window coordinates to back-buffer coordinates: back = (window - offset) /
// scale, rounded down.
struct PointMapping {
    double scaleX = 1.0;
    double scaleY = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
};

// The mapping that fits a back buffer into a window keeping its aspect,
// centred (the presenter's letterbox or pillarbox).
PointMapping FitMapping(int windowWidth, int windowHeight, int backWidth, int backHeight);

class MessageTranslator {
public:
    static constexpr int kMaxMessages = 4;
    static constexpr int kMaxHotKeys = 16;

    struct Messages {
        std::array<Message, kMaxMessages> items{};
        int count = 0;
        void Add(uint32_t id, uintptr_t first = 0, intptr_t second = 0);
    };

    // `input` may be null (nothing is fed).
    explicit MessageTranslator(Input* input);

    void SetWindowId(uint32_t id) { windowId_ = id; }
    void SetMapping(const PointMapping& mapping) { mapping_ = mapping; }

    // Appends the messages `event` gives to `out`.
    void Translate(const SDL_Event& event, Messages& out);

    // False when the id or the combination is taken or the table is full.
    bool RegisterHotKey(int32_t id, uint32_t modifiers, uint8_t virtualKey);
    // False when no hot key has the id.
    bool UnregisterHotKey(int32_t id);

    bool HasFocus() const { return focus_; }
    bool IsMinimized() const { return minimized_; }
    // Whether the pointer is over the window (enter and leave events).
    bool PointerInside() const { return pointerInside_; }

    // The modifiers of an SDL key-modifier state as hot keys count them.
    static uint32_t HotKeyModifiers(uint16_t sdlMod);
    // The character a key down gives, 0 for none.
    static uint16_t CharacterOf(int32_t sdlKeycode, uint16_t sdlMod);

private:
    struct HotKey {
        int32_t id = 0;
        uint32_t modifiers = 0;
        uint8_t virtualKey = 0;
        bool used = false;
    };

    void TranslateKey(const SDL_Event& event, Messages& out);
    void TranslateWindowEvent(const SDL_Event& event, Messages& out);
    uint32_t MouseKeyState() const;
    intptr_t MapPosition(int32_t x, int32_t y) const;
    bool OtherWindow(uint32_t id) const { return windowId_ != 0 && id != 0 && id != windowId_; }

    Input* input_;
    uint32_t windowId_ = 0;
    PointMapping mapping_;
    std::array<HotKey, kMaxHotKeys> hotKeys_{};
    // Scan codes whose key down a hot key consumed, until their release.
    std::array<bool, 512> consumed_{};
    uint32_t buttons_ = 0;  // kMk button bits
    uint16_t mod_ = 0;      // SDL modifiers of the last key event
    intptr_t lastPosition_ = 0;
    bool focus_ = true;
    bool minimized_ = false;
    bool pointerInside_ = false;
};

}  // namespace platform
