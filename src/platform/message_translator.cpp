/*
 * Turns SDL events into window messages in a caller-owned buffer and feeds the optional input
 * along the way. `Translate` sorts by event type, handles the mouse itself and hands keys and
 * window events to `TranslateKey` and `TranslateWindowEvent`. State carries over between events:
 * keys leave `mod_`, the mouse leaves `buttons_` and `lastPosition_`, and later messages are built
 * from them, so events must arrive in the order they happened. A key event is tested first against
 * keys already claimed by a hot key, then against the hot-key table, and only then gives ordinary
 * key and character messages.
 */
#include "platform/message_translator.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/input.h"

namespace platform {
namespace {

// Keys whose Windows key data has the extended bit.
bool IsExtendedKey(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
        case SDL_SCANCODE_APPLICATION:
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_KP_DIVIDE:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_NUMLOCKCLEAR:
        case SDL_SCANCODE_PRINTSCREEN:
            return true;
        default:
            return false;
    }
}

// The shifted character of a US-layout key, 0 for none.
char ShiftedUs(char c) {
    // The two strings pair up by index, so they must keep the same order and length: '1' at index
    // 0 gives '!', '/' at index 19 gives '?'.
    static constexpr char kPlain[] = "1234567890-=[]\\;',./`";
    static constexpr char kShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
    for (int i = 0; kPlain[i] != '\0'; ++i) {
        if (kPlain[i] == c) {
            return kShifted[i];
        }
    }
    return 0;
}

}  // namespace

uint32_t PostedEventType() {
    // SDL hands out user event numbers from a process-wide counter that needs
    // no initialisation.
    static const uint32_t type = SDL_RegisterEvents(1);
    return type;
}

PointMapping FitMapping(int windowWidth, int windowHeight, int backWidth, int backHeight) {
    PointMapping m;
    // A window or back buffer without area keeps the identity mapping; a scale of zero would make
    // `MapPosition` divide by zero.
    if (windowWidth <= 0 || windowHeight <= 0 || backWidth <= 0 || backHeight <= 0) {
        return m;
    }
    // The smaller ratio makes the whole picture fit. An 800x600 back buffer in a 1920x1080 window
    // has ratios 2.4 and 1.8, so the scale is 1.8, the picture is 1440 wide, and offsetX is (1920
    // - 1440) / 2 = 240 with offsetY 0.
    const double scale = std::min(static_cast<double>(windowWidth) / backWidth,
                                  static_cast<double>(windowHeight) / backHeight);
    m.scaleX = scale;
    m.scaleY = scale;
    m.offsetX = (windowWidth - backWidth * scale) / 2.0;
    m.offsetY = (windowHeight - backHeight * scale) / 2.0;
    return m;
}

void MessageTranslator::Messages::Add(uint32_t id, uintptr_t first, intptr_t second) {
    // A full buffer drops further messages silently. `count` is not reset here, so a caller that
    // reuses a buffer has to clear it.
    if (count < kMaxMessages) {
        items[count++] = Message{id, first, second};
    }
}

MessageTranslator::MessageTranslator(Input* input) : input_(input) {}

uint32_t MessageTranslator::HotKeyModifiers(uint16_t sdlMod) {
    uint32_t m = 0;
    if (sdlMod & KMOD_ALT) {
        m |= kModAlt;
    }
    if (sdlMod & KMOD_CTRL) {
        m |= kModControl;
    }
    if (sdlMod & KMOD_SHIFT) {
        m |= kModShift;
    }
    if (sdlMod & KMOD_GUI) {
        m |= kModWin;
    }
    return m;
}

uint16_t MessageTranslator::CharacterOf(int32_t sdlKeycode, uint16_t sdlMod) {
    const bool shift = (sdlMod & KMOD_SHIFT) != 0;
    const bool ctrl = (sdlMod & KMOD_CTRL) != 0;
    const bool caps = (sdlMod & KMOD_CAPS) != 0;
    const bool numLock = (sdlMod & KMOD_NUM) != 0;
    if (sdlMod & KMOD_ALT) {
        return 0;
    }
    if (sdlKeycode == SDLK_ESCAPE) {
        return 27;
    }
    // Letters come before the general Ctrl test because Ctrl turns them into control codes: Ctrl+C
    // gives 'c' - 'a' + 1 = 3. Without Ctrl, Shift and Caps Lock cancel each other, so with both
    // on the letter stays lower case.
    if (sdlKeycode >= 'a' && sdlKeycode <= 'z') {
        if (ctrl) {
            return static_cast<uint16_t>(sdlKeycode - 'a' + 1);
        }
        return static_cast<uint16_t>((shift != caps) ? sdlKeycode - 'a' + 'A' : sdlKeycode);
    }
    // From here on Ctrl suppresses the character, including those of Backspace, Tab and Enter;
    // Escape was answered earlier.
    if (ctrl) {
        return 0;
    }
    switch (sdlKeycode) {
        case SDLK_BACKSPACE:
            return 8;
        case SDLK_TAB:
            return 9;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER:
            return 13;
        case SDLK_KP_DIVIDE:
            return '/';
        case SDLK_KP_MULTIPLY:
            return '*';
        case SDLK_KP_MINUS:
            return '-';
        case SDLK_KP_PLUS:
            return '+';
        default:
            break;
    }
    // SDL numbers the keypad digits 1 to 9 in a row with 0 after them, so 0 needs its own test.
    // With Num Lock off or Shift held, these keys give no character.
    if (numLock && !shift) {
        if (sdlKeycode == SDLK_KP_0) {
            return '0';
        }
        if (sdlKeycode >= SDLK_KP_1 && sdlKeycode <= SDLK_KP_9) {
            return static_cast<uint16_t>('1' + (sdlKeycode - SDLK_KP_1));
        }
        if (sdlKeycode == SDLK_KP_PERIOD) {
            return '.';
        }
    }
    if (sdlKeycode >= 0x20 && sdlKeycode < 0x7F) {
        const char c = static_cast<char>(sdlKeycode);
        if (shift) {
            const char shifted = ShiftedUs(c);
            return static_cast<uint16_t>(shifted != 0 ? shifted : c);
        }
        return static_cast<uint16_t>(c);
    }
    return 0;
}

bool MessageTranslator::RegisterHotKey(int32_t id, uint32_t modifiers, uint8_t virtualKey) {
    HotKey* free = nullptr;
    // The scan goes on after the first free slot, because unregistering leaves gaps and a clash
    // may sit behind one.
    for (HotKey& h : hotKeys_) {
        if (!h.used) {
            if (free == nullptr) {
                free = &h;
            }
            continue;
        }
        if (h.id == id || (h.modifiers == modifiers && h.virtualKey == virtualKey)) {
            return false;
        }
    }
    if (free == nullptr || virtualKey == 0) {
        return false;
    }
    *free = HotKey{id, modifiers, virtualKey, true};
    return true;
}

bool MessageTranslator::UnregisterHotKey(int32_t id) {
    for (HotKey& h : hotKeys_) {
        if (h.used && h.id == id) {
            h = HotKey{};
            return true;
        }
    }
    return false;
}

uint32_t MessageTranslator::MouseKeyState() const {
    uint32_t state = buttons_;
    if (mod_ & KMOD_SHIFT) {
        state |= kMkShift;
    }
    if (mod_ & KMOD_CTRL) {
        state |= kMkControl;
    }
    return state;
}

intptr_t MessageTranslator::MapPosition(int32_t x, int32_t y) const {
    // Rounds down rather than toward zero, so a point just left of the picture stays outside it.
    // With scale 1.8 and offset 240, x = 239 gives -0.56 and thus -1, where a plain cast would
    // give 0 and hit the first column.
    const int bx = static_cast<int>(std::floor((x - mapping_.offsetX) / mapping_.scaleX));
    const int by = static_cast<int>(std::floor((y - mapping_.offsetY) / mapping_.scaleY));
    return MakePositionParam(bx, by);
}

void MessageTranslator::Translate(const SDL_Event& event, Messages& out) {
    static const uint32_t posted = PostedEventType();
    const uint32_t type = event.type;
    // A posted event carries the message id in `code` and its two parameters in the data pointers,
    // and is not tested for its window.
    if (type == posted) {
        const auto id = static_cast<uint32_t>(event.user.code);
        if (id != kWmNull) {
            out.Add(id, reinterpret_cast<uintptr_t>(event.user.data1),
                    reinterpret_cast<intptr_t>(event.user.data2));
        }
        return;
    }
    switch (type) {
        case SDL_MOUSEMOTION: {
            if (OtherWindow(event.motion.windowID)) {
                return;
            }
            // The motion event carries the full button state, so the bits are rebuilt from it and
            // a press or release that went unseen is corrected.
            buttons_ = 0;
            if (event.motion.state & SDL_BUTTON_LMASK) {
                buttons_ |= kMkLButton;
            }
            if (event.motion.state & SDL_BUTTON_RMASK) {
                buttons_ |= kMkRButton;
            }
            if (event.motion.state & SDL_BUTTON_MMASK) {
                buttons_ |= kMkMButton;
            }
            lastPosition_ = MapPosition(event.motion.x, event.motion.y);
            if (input_ != nullptr) {
                SDL_Event mapped = event;
                mapped.motion.x = MessageX(lastPosition_);
                mapped.motion.y = MessageY(lastPosition_);
                input_->HandleEvent(mapped);
            }
            out.Add(kWmMouseMove, MouseKeyState(), lastPosition_);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (OtherWindow(event.button.windowID)) {
                return;
            }
            const bool down = type == SDL_MOUSEBUTTONDOWN;
            uint32_t bit = 0;
            uint32_t message = 0;
            switch (event.button.button) {
                case SDL_BUTTON_LEFT:
                    bit = kMkLButton;
                    message = down ? kWmLButtonDown : kWmLButtonUp;
                    break;
                case SDL_BUTTON_RIGHT:
                    bit = kMkRButton;
                    message = down ? kWmRButtonDown : kWmRButtonUp;
                    break;
                case SDL_BUTTON_MIDDLE:
                    bit = kMkMButton;
                    message = down ? kWmMButtonDown : kWmMButtonUp;
                    break;
                default:
                    break;
            }
            const intptr_t position = MapPosition(event.button.x, event.button.y);
            if (input_ != nullptr) {
                SDL_Event mapped = event;
                mapped.button.x = MessageX(position);
                mapped.button.y = MessageY(position);
                input_->HandleEvent(mapped);
            }
            // Other buttons reach the input but give no message and leave `buttons_` and
            // `lastPosition_` alone.
            if (message == 0) {
                return;
            }
            // Updated before the message is built, so a press includes its own button in the key
            // state and a release no longer does.
            buttons_ = down ? (buttons_ | bit) : (buttons_ & ~bit);
            lastPosition_ = position;
            out.Add(message, MouseKeyState(), position);
            return;
        }
        case SDL_MOUSEWHEEL: {
            if (OtherWindow(event.wheel.windowID)) {
                return;
            }
            if (input_ != nullptr) {
                input_->HandleEvent(event);
            }
            double notches = event.wheel.preciseY;
            if (notches == 0.0) {
                notches = event.wheel.y;
            }
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                notches = -notches;
            }
            // A fraction of a notch still counts: 0.5 gives 60, and only what rounds to 0 is
            // dropped. The clamp keeps the amount within a signed 16-bit value, since the packing
            // below keeps just those bits.
            const long delta = std::lround(std::clamp(notches * 120.0, -32768.0, 32767.0));
            if (delta == 0) {
                return;
            }
            // The signed amount sits in the high word. One notch toward the user is -120, which
            // becomes 0xFF88 and then 0xFF880000; the unsigned casts keep the sign from spreading
            // into other bits.
            const uintptr_t first = (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16) |
                                    (MouseKeyState() & 0xFFFF);
            out.Add(kWmMouseWheel, first, lastPosition_);
            return;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (OtherWindow(event.key.windowID)) {
                return;
            }
            TranslateKey(event, out);
            return;
        case SDL_WINDOWEVENT:
            if (OtherWindow(event.window.windowID)) {
                return;
            }
            TranslateWindowEvent(event, out);
            return;
        case SDL_QUIT:
            out.Add(kWmEndSession, 1, 0);
            return;
        default:
            if (input_ != nullptr) {
                input_->HandleEvent(event);
            }
            return;
    }
}

void MessageTranslator::TranslateKey(const SDL_Event& event, Messages& out) {
    const SDL_Keysym& key = event.key.keysym;
    const bool down = event.type == SDL_KEYDOWN;
    const bool repeat = event.key.repeat != 0;
    const int sc = static_cast<int>(key.scancode);
    const bool inTable = sc >= 0 && sc < static_cast<int>(consumed_.size());
    // Stored ahead of the early returns, so keys taken by a hot key still update the Shift and
    // Ctrl state used for mouse messages.
    mod_ = key.mod;
    const uint8_t vk = VirtualKeyOf(key);

    if (inTable && consumed_[sc]) {
        if (down && !repeat) {
            // Its release was never seen: this is a new press.
            consumed_[sc] = false;
        } else {
            if (!down) {
                consumed_[sc] = false;
            }
            if (input_ != nullptr) {
                input_->HandleEvent(event, Input::KeyUse::kKeepOut);
            }
            return;
        }
    }
    if (down && !repeat && focus_ && vk != 0) {
        const uint32_t modifiers = HotKeyModifiers(key.mod);
        for (const HotKey& h : hotKeys_) {
            if (h.used && h.virtualKey == vk && h.modifiers == modifiers) {
                // Marks the physical key, so its repeats and release are kept out even if the
                // modifiers have changed by then.
                if (inTable) {
                    consumed_[sc] = true;
                }
                if (input_ != nullptr) {
                    input_->HandleEvent(event, Input::KeyUse::kKeepOut);
                }
                // The id goes through uint32_t so that a negative one isn't sign-extended: -1
                // gives 0xFFFFFFFF. The second value has the virtual key in the high word, above
                // the modifiers.
                out.Add(kWmHotKey, static_cast<uintptr_t>(static_cast<uint32_t>(h.id)),
                        static_cast<intptr_t>(modifiers | (static_cast<uint32_t>(vk) << 16)));
                return;
            }
        }
    }
    if (input_ != nullptr) {
        input_->HandleEvent(event);
    }
    if (vk == 0) {
        return;
    }
    // After Alt is released the modifier state may no longer contain it, so the key itself is
    // tested too; without Ctrl its release then stays a system key.
    const bool alt = (key.mod & KMOD_ALT) != 0 || vk == vk::kMenu;
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    const bool system = (alt && !ctrl) || vk == vk::kF1 + 9;
    uint32_t flags = (sc > 0 && sc < 256) ? static_cast<uint32_t>(sc) : 0xFFu;
    if (IsExtendedKey(key.scancode)) {
        flags |= kKfExtended;
    }
    if (alt) {
        flags |= kKfAltDown;
    }
    if (!down || repeat) {
        flags |= kKfRepeat;
    }
    if (!down) {
        flags |= kKfUp;
    }
    // The low word is a repeat count, fixed at 1; scan code and flags go above it. Scan code 4
    // pressed with no flags gives 0x00040001.
    const auto keyData = static_cast<intptr_t>(1u | (flags << 16));
    const uint32_t message =
        down ? (system ? kWmSysKeyDown : kWmKeyDown) : (system ? kWmSysKeyUp : kWmKeyUp);
    out.Add(message, vk, keyData);
    // Auto-repeats pass here too, so a held key goes on giving characters. The character follows
    // its key message and shares its key data.
    if (down) {
        const uint16_t ch = CharacterOf(key.sym, key.mod);
        if (ch != 0) {
            out.Add(kWmChar, ch, keyData);
        }
    }
}

void MessageTranslator::TranslateWindowEvent(const SDL_Event& event, Messages& out) {
    if (input_ != nullptr) {
        input_->HandleEvent(event);
    }
    switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out.Add(kWmClose);
            return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // Only a change gives a message. `focus_` starts true, so a first gain without an
            // earlier loss gives none.
            if (!focus_) {
                focus_ = true;
                out.Add(kWmActivateApp, 1, 0);
            }
            return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (focus_) {
                focus_ = false;
                // A release that happens while another window has the focus may never arrive here,
                // so all claims are dropped.
                consumed_.fill(false);
                out.Add(kWmActivateApp, 0, 0);
            }
            return;
        case SDL_WINDOWEVENT_MINIMIZED:
            if (!minimized_) {
                minimized_ = true;
                out.Add(kWmSize, kSizeMinimized, 0);
            }
            return;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            // Maximising a window that was not minimised gives no message.
            if (minimized_) {
                minimized_ = false;
                out.Add(kWmSize, kSizeRestored, 0);
            }
            return;
        case SDL_WINDOWEVENT_ENTER:
            pointerInside_ = true;
            return;
        case SDL_WINDOWEVENT_LEAVE:
            pointerInside_ = false;
            return;
        default:
            return;
    }
}

}  // namespace platform
