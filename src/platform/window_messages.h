#pragma once

// The game window's messages: numbers and parameters as the Windows window
// messages have them, so the window's handlers read the same words.
//
// Parameters:
// - mouse move and buttons: `first` is the key-state word (`kMk...`), `second`
//   the position in back-buffer coordinates, x in the low 16 bits and y in
//   the next 16, both signed (`MessageX`, `MessageY`);
// - wheel: `first` holds the key-state word in its low 16 bits and the signed
//   distance in its high 16 bits (120 per notch, positive away from the
//   user); `second` the cursor position as for the other mouse messages;
// - key down and up (plain and system): `first` the virtual-key code,
//   `second` the key-data word: repeat count (bits 0-15, always 1), scan byte
//   (16-23, never 0 for a real key), extended key (24), Alt held (29), key
//   was down before (30), key is being released (31). Its high 16 bits are
//   the key-flag word (`KeyFlagWord`);
// - character: `first` the character code, `second` the key data of the key
//   down it came from;
// - hot key: `first` the hot key's id, `second` its modifiers in the low 16
//   bits and its virtual key in the high 16;
// - activation: `first` 1 when the application becomes active, 0 when it
//   loses the focus;
// - size: `first` `kSizeMinimized` when the window was minimised,
//   `kSizeRestored` when it was restored;
// - end of the logon: `first` 1 (the logon really ends);
// - close and quit: no parameters;
// - posted messages: what the sender gave.
//
// Thread rule: plain data and constants, usable on any thread.

#include <cstdint>

namespace platform {

struct Message {
    uint32_t id = 0;
    uintptr_t first = 0;
    intptr_t second = 0;
};

inline constexpr uint32_t kWmNull = 0x0000;
inline constexpr uint32_t kWmSize = 0x0005;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmQuit = 0x0012;
inline constexpr uint32_t kWmEndSession = 0x0016;
inline constexpr uint32_t kWmActivateApp = 0x001C;
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmChar = 0x0102;
inline constexpr uint32_t kWmSysKeyDown = 0x0104;
inline constexpr uint32_t kWmSysKeyUp = 0x0105;
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmRButtonDown = 0x0204;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kWmMButtonDown = 0x0207;
inline constexpr uint32_t kWmMButtonUp = 0x0208;
inline constexpr uint32_t kWmMouseWheel = 0x020A;
inline constexpr uint32_t kWmHotKey = 0x0312;
// The first number free for the application's own messages.
inline constexpr uint32_t kWmApp = 0x8000;

// Key-state word of the mouse messages.
inline constexpr uint32_t kMkLButton = 0x0001;
inline constexpr uint32_t kMkRButton = 0x0002;
inline constexpr uint32_t kMkShift = 0x0004;
inline constexpr uint32_t kMkControl = 0x0008;
inline constexpr uint32_t kMkMButton = 0x0010;

// Hot-key modifiers.
inline constexpr uint32_t kModAlt = 0x0001;
inline constexpr uint32_t kModControl = 0x0002;
inline constexpr uint32_t kModShift = 0x0004;
inline constexpr uint32_t kModWin = 0x0008;

// Bits of the key-flag word (the high half of a key message's key data).
inline constexpr uint32_t kKfExtended = 0x0100;
inline constexpr uint32_t kKfAltDown = 0x2000;
inline constexpr uint32_t kKfRepeat = 0x4000;
inline constexpr uint32_t kKfUp = 0x8000;

// `first` of the size message.
inline constexpr uintptr_t kSizeRestored = 0;
inline constexpr uintptr_t kSizeMinimized = 1;

// A position packed as the mouse messages carry it.
inline constexpr intptr_t MakePositionParam(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(x))) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
inline constexpr int MessageX(intptr_t second) {
    return static_cast<int16_t>(static_cast<uint32_t>(second) & 0xFFFF);
}
inline constexpr int MessageY(intptr_t second) {
    return static_cast<int16_t>((static_cast<uint32_t>(second) >> 16) & 0xFFFF);
}

// The signed wheel distance and the key-state word of a wheel message.
inline constexpr int WheelDelta(uintptr_t first) {
    return static_cast<int16_t>((static_cast<uint32_t>(first) >> 16) & 0xFFFF);
}
inline constexpr uint32_t WheelKeyState(uintptr_t first) {
    return static_cast<uint32_t>(first) & 0xFFFF;
}

// The key-flag word of a key message (scan byte, extended, Alt, repeat, up).
inline constexpr uint32_t KeyFlagWord(intptr_t second) {
    return (static_cast<uint32_t>(second) >> 16) & 0xFFFF;
}

}  // namespace platform
