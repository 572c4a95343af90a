/*
 * Keeps the current state of the keyboard, the mouse and one joystick, fed by SDL events on the
 * main thread and copied out to readers under mutex_. A key is translated to a virtual-key code by
 * layout first and position second, stored by side for the modifiers, and the generic modifier
 * codes are then derived from the sides. An attached joystick opens a numbered session, and
 * changes to its state raise a version; a reader's link holds both numbers, which tells it whether
 * the device is gone or the data is new. The injected backend drives the same state without
 * starting SDL subsystems or opening devices.
 */
#include "platform/input.h"

#include <SDL.h>

#include "platform/main_thread.h"

namespace platform {

namespace {

// Letters, digits and punctuation as the layout names them.
uint8_t CodeOfKeycode(SDL_Keycode key) {
    // SDL's letter keycodes are the small ASCII letters in order, while the virtual-key codes are
    // the capitals: SDLK_c gives 'C'.
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<uint8_t>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<uint8_t>('0' + (key - SDLK_0));
    }
    switch (key) {
        case SDLK_SEMICOLON:
            return vk::kOem1;
        case SDLK_EQUALS:
            return vk::kOemPlus;
        case SDLK_COMMA:
            return vk::kOemComma;
        case SDLK_MINUS:
            return vk::kOemMinus;
        case SDLK_PERIOD:
            return vk::kOemPeriod;
        case SDLK_SLASH:
            return vk::kOem2;
        case SDLK_BACKQUOTE:
            return vk::kOem3;
        case SDLK_LEFTBRACKET:
            return vk::kOem4;
        case SDLK_BACKSLASH:
            return vk::kOem5;
        case SDLK_RIGHTBRACKET:
            return vk::kOem6;
        case SDLK_QUOTE:
            return vk::kOem7;
        default:
            // 0 means "no code from the layout" and sends TableCodeOf on to the key's position.
            return 0;
    }
}

// Keypad digits and point: with Num Lock on the numeric-pad codes, with it
// off the navigation keys printed beside them.
uint8_t CodeOfKeypad(SDL_Scancode sc, bool numLock) {
    // Indexed by the digit on the key: 0 is Insert, 5 is Clear, 9 is Prior.
    static constexpr uint8_t kNavigation[10] = {vk::kInsert, vk::kEnd,   vk::kDown,  vk::kNext,
                                                vk::kLeft,   vk::kClear, vk::kRight, vk::kHome,
                                                vk::kUp,     vk::kPrior};
    // The caller passes only keypad digits and the point; another scancode would index outside the
    // navigation table.
    if (sc == SDL_SCANCODE_KP_PERIOD) {
        return numLock ? vk::kDecimal : vk::kDelete;
    }
    // SDL orders the keypad digits 1..9, 0.
    int digit = sc == SDL_SCANCODE_KP_0 ? 0 : 1 + (sc - SDL_SCANCODE_KP_1);
    // Keypad 7 lies six after keypad 1, so digit is 7: kNumpad0 + 7 with Num Lock on, kHome with
    // it off.
    return numLock ? static_cast<uint8_t>(vk::kNumpad0 + digit) : kNavigation[digit];
}

// Every key by its position; the modifiers by side.
uint8_t CodeOfScancode(SDL_Scancode sc, bool numLock) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        return static_cast<uint8_t>('A' + (sc - SDL_SCANCODE_A));
    }
    // SDL places 0 after 9, so 0 is left to the switch below.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) {
        return static_cast<uint8_t>('1' + (sc - SDL_SCANCODE_1));
    }
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) {
        return static_cast<uint8_t>(vk::kF1 + (sc - SDL_SCANCODE_F1));
    }
    // In SDL, F13 to F24 do not follow F12 directly and need a range of their own; F13 becomes kF1
    // + 12.
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) {
        return static_cast<uint8_t>(vk::kF1 + 12 + (sc - SDL_SCANCODE_F13));
    }
    if ((sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_0) || sc == SDL_SCANCODE_KP_PERIOD) {
        return CodeOfKeypad(sc, numLock);
    }
    switch (sc) {
        case SDL_SCANCODE_0:
            return '0';
        // Both Return keys and the keypad's Enter share one code, so the key table cannot tell
        // them apart.
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_RETURN2:
        case SDL_SCANCODE_KP_ENTER:
            return vk::kReturn;
        case SDL_SCANCODE_ESCAPE:
            return vk::kEscape;
        case SDL_SCANCODE_BACKSPACE:
            return vk::kBack;
        case SDL_SCANCODE_TAB:
            return vk::kTab;
        case SDL_SCANCODE_SPACE:
            return vk::kSpace;
        case SDL_SCANCODE_MINUS:
            return vk::kOemMinus;
        case SDL_SCANCODE_EQUALS:
            return vk::kOemPlus;
        case SDL_SCANCODE_LEFTBRACKET:
            return vk::kOem4;
        case SDL_SCANCODE_RIGHTBRACKET:
            return vk::kOem6;
        case SDL_SCANCODE_BACKSLASH:
        case SDL_SCANCODE_NONUSHASH:
            return vk::kOem5;
        case SDL_SCANCODE_SEMICOLON:
            return vk::kOem1;
        case SDL_SCANCODE_APOSTROPHE:
            return vk::kOem7;
        case SDL_SCANCODE_GRAVE:
            return vk::kOem3;
        case SDL_SCANCODE_COMMA:
            return vk::kOemComma;
        case SDL_SCANCODE_PERIOD:
            return vk::kOemPeriod;
        case SDL_SCANCODE_SLASH:
            return vk::kOem2;
        case SDL_SCANCODE_NONUSBACKSLASH:
        case SDL_SCANCODE_INTERNATIONAL1:
            return vk::kOem102;
        case SDL_SCANCODE_CAPSLOCK:
            return vk::kCapital;
        case SDL_SCANCODE_PRINTSCREEN:
            return vk::kSnapshot;
        case SDL_SCANCODE_SCROLLLOCK:
            return vk::kScroll;
        case SDL_SCANCODE_PAUSE:
            return vk::kPause;
        case SDL_SCANCODE_INSERT:
            return vk::kInsert;
        case SDL_SCANCODE_HOME:
            return vk::kHome;
        case SDL_SCANCODE_PAGEUP:
            return vk::kPrior;
        case SDL_SCANCODE_DELETE:
            return vk::kDelete;
        case SDL_SCANCODE_END:
            return vk::kEnd;
        case SDL_SCANCODE_PAGEDOWN:
            return vk::kNext;
        case SDL_SCANCODE_RIGHT:
            return vk::kRight;
        case SDL_SCANCODE_LEFT:
            return vk::kLeft;
        case SDL_SCANCODE_DOWN:
            return vk::kDown;
        case SDL_SCANCODE_UP:
            return vk::kUp;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return vk::kNumLock;
        case SDL_SCANCODE_KP_DIVIDE:
            return vk::kDivide;
        case SDL_SCANCODE_KP_MULTIPLY:
            return vk::kMultiply;
        case SDL_SCANCODE_KP_MINUS:
            return vk::kSubtract;
        case SDL_SCANCODE_KP_PLUS:
            return vk::kAdd;
        case SDL_SCANCODE_APPLICATION:
            return vk::kApps;
        // Modifiers keep their side here; GenericOf folds the sides together for callers that want
        // a single code.
        case SDL_SCANCODE_LCTRL:
            return vk::kLControl;
        case SDL_SCANCODE_LSHIFT:
            return vk::kLShift;
        case SDL_SCANCODE_LALT:
            return vk::kLMenu;
        case SDL_SCANCODE_LGUI:
            return vk::kLWin;
        case SDL_SCANCODE_RCTRL:
            return vk::kRControl;
        case SDL_SCANCODE_RSHIFT:
            return vk::kRShift;
        case SDL_SCANCODE_RALT:
            return vk::kRMenu;
        case SDL_SCANCODE_RGUI:
            return vk::kRWin;
        default:
            return 0;
    }
}

// The table's code of a key: side-specific for the modifiers.
uint8_t TableCodeOf(const SDL_Keysym& key) {
    // The layout goes first so that letters follow what the user types: on a French keyboard the
    // key in the Q position has the keycode of A and gives 'A'. Keys without such a keycode, such
    // as arrows, modifiers and the keypad, are resolved by position.
    uint8_t code = CodeOfKeycode(key.sym);
    if (code != 0) {
        return code;
    }
    return CodeOfScancode(key.scancode, (key.mod & KMOD_NUM) != 0);
}

// Left and right variants become the common code; other codes, 0 included, pass through.
uint8_t GenericOf(uint8_t code) {
    switch (code) {
        case vk::kLShift:
        case vk::kRShift:
            return vk::kShift;
        case vk::kLControl:
        case vk::kRControl:
            return vk::kControl;
        case vk::kLMenu:
        case vk::kRMenu:
            return vk::kMenu;
        default:
            return code;
    }
}

// 0 stands for a button without a code, which HandleEvent leaves out of the key table.
uint8_t MouseButtonCode(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return vk::kLButton;
        case SDL_BUTTON_RIGHT:
            return vk::kRButton;
        case SDL_BUTTON_MIDDLE:
            return vk::kMButton;
        case SDL_BUTTON_X1:
            return vk::kXButton1;
        case SDL_BUTTON_X2:
            return vk::kXButton2;
        default:
            return 0;
    }
}

}  // namespace

// Gives the generic code, unlike the key table, which is written by side: left Shift is kShift
// here and kLShift there.
uint8_t VirtualKeyOf(const SDL_Keysym& key) {
    return GenericOf(TableCodeOf(key));
}

int32_t ScaleJoypadAxis(int32_t raw) {
    // raw x 100 / 32767 rounded half away from zero, so that the scale is
    // the same both ways from the centre; -32768 lands on -100 too.
    int64_t v = static_cast<int64_t>(raw) * 100;
    // Division truncates towards 0, so the half added takes the sign of the value: raw 500 gives
    // (50000 + 16383) / 32767 = 2, and -500 gives -2.
    v = (v + (v < 0 ? -16383 : 16383)) / 32767;
    // The rounding alone brings -32768 to -100; the limits serve raw values beyond 16 bits, which
    // the parameter type allows.
    return static_cast<int32_t>(v < -100 ? -100 : (v > 100 ? 100 : v));
}

Input::Input(Backend backend) : backend_(backend) {}

Input::~Input() {
    // Each Stop undoes a single Start, so the loop runs until the count is 0. Stop checks for the
    // main thread, so destruction belongs there as well.
    while (IsStarted()) {
        Stop();
    }
}

bool Input::Start() {
    CheckMainThread("Input::Start");
    if (backend_ == Backend::kInjected) {
        std::lock_guard lock(mutex_);
        // The injected capabilities are read at the first start alone; nested starts just count.
        // Without keys the start fails and the count stays 0.
        if (starts_ == 0) {
            if (!injectedKeys_) {
                return false;
            }
            joystickSupport_ = injectedJoystick_;
        }
        ++starts_;
        return true;
    }
    // The count is read here and changed later under a separate lock. That holds together because
    // Start and Stop, which alone change it, are both bound to the main thread.
    bool first = !IsStarted();
    if (!first) {
        // Each start holds its own references to the subsystems, taken as
        // the first start took them (see `Stop`).
        SDL_InitSubSystem(SDL_INIT_EVENTS);
        if (HasJoystick()) {
            SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        }
        std::lock_guard lock(mutex_);
        ++starts_;
        return true;
    }
    // Events are required, the joystick is optional: without it the start still succeeds and
    // HasJoystick reports false.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        return false;
    }
    bool joystick = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (joystick) {
        // Has SDL deliver joystick changes as events, which HandleEvent relies on instead of
        // polling the device.
        SDL_JoystickEventState(SDL_ENABLE);
    }
    {
        // Must be set before OpenFirstJoystick, since JoypadAttached turns a device away while
        // joystickSupport_ is false. The block ends the lock first because the attach functions
        // take mutex_ themselves.
        std::lock_guard lock(mutex_);
        joystickSupport_ = joystick;
        starts_ = 1;
    }
    if (joystick) {
        OpenFirstJoystick();
    }
    return true;
}

void Input::Stop() {
    CheckMainThread("Input::Stop");
    bool last = false;
    bool joystick = false;
    {
        std::lock_guard lock(mutex_);
        // A Stop without a matching Start does nothing, so SDL's reference counts are not lowered
        // too far.
        if (starts_ == 0) {
            return;
        }
        last = --starts_ == 0;
        // Copied before the last stop clears it, because the quit calls below still need to know
        // whether a joystick reference was taken.
        joystick = joystickSupport_;
        if (last) {
            joystickSupport_ = false;
            // An injected device keeps its session across a stop, but links to it report a loss
            // until a start restores joystickSupport_.
            if (backend_ == Backend::kSdl) {
                joypadId_ = -1;
                session_ = 0;
            }
        }
    }
    if (backend_ != Backend::kSdl) {
        return;
    }
    // The device is closed while its subsystem is still running. joystick_ is used on the main
    // thread and is not guarded by mutex_.
    if (last && joystick_ != nullptr) {
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
    }
    // One call each: the joystick's start took a reference to the events of
    // its own, which only its own quit gives back (a combined quit would
    // give back one events reference for two).
    if (joystick) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

bool Input::IsStarted() const {
    std::lock_guard lock(mutex_);
    return starts_ > 0;
}

bool Input::HasJoystick() const {
    std::lock_guard lock(mutex_);
    return joystickSupport_;
}

// For HasJoystick and the polls these values count from the next first start; JoypadAttached reads
// injectedJoystick_ at once.
void Input::SetInjectedCapabilities(bool keys, bool joystick) {
    std::lock_guard lock(mutex_);
    injectedKeys_ = keys;
    injectedJoystick_ = joystick;
}

void Input::HandleEvent(const SDL_Event& event, KeyUse use) {
    CheckMainThread("Input::HandleEvent");
    switch (event.type) {
        case SDL_KEYDOWN:
            // A press counts only when the caller lets it enter the table, while a release below
            // is taken whatever use says, so a key already down cannot get stuck.
            if (use == KeyUse::kEnter) {
                SetKey(event.key.keysym.scancode, TableCodeOf(event.key.keysym), true);
            }
            break;
        case SDL_KEYUP:
            SetKey(event.key.keysym.scancode, TableCodeOf(event.key.keysym), false);
            break;
        case SDL_MOUSEMOTION: {
            std::lock_guard lock(mutex_);
            cursor_.x = event.motion.x;
            cursor_.y = event.motion.y;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            std::lock_guard lock(mutex_);
            // Button events carry a position too, so the cursor is right at a click even without a
            // preceding motion event.
            cursor_.x = event.button.x;
            cursor_.y = event.button.y;
            uint8_t code = MouseButtonCode(event.button.button);
            if (code != 0) {
                // Mouse buttons share the table with the keys, so ReadKeys returns both and
                // ClearKeys releases both.
                keys_[code] = event.type == SDL_MOUSEBUTTONDOWN ? kKeyDown : 0;
            }
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_ENTER) {
                std::lock_guard lock(mutex_);
                cursor_.inside = true;
            } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                std::lock_guard lock(mutex_);
                cursor_.inside = false;
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Releases made while another window has the focus do not arrive here, so
                // everything held is let go now. No lock is held at this point, as ClearKeys takes
                // it.
                ClearKeys();
            }
            break;
        case SDL_JOYDEVICEADDED:
            // One device is open at a time; further ones are ignored, including the added event of
            // a device that Start has already opened.
            if (backend_ == Backend::kSdl && joystick_ == nullptr && HasJoystick()) {
                // For an added device, which is a device index; in the other joystick events it is
                // the instance id.
                OpenJoystick(event.jdevice.which);
            }
            break;
        case SDL_JOYDEVICEREMOVED:
            if (backend_ == Backend::kSdl && joystick_ != nullptr &&
                SDL_JoystickInstanceID(joystick_) == event.jdevice.which) {
                SDL_JoystickClose(joystick_);
                joystick_ = nullptr;
                // The old session must end before another joystick is opened, because
                // JoypadAttached refuses a device while a session is running.
                JoypadRemoved(event.jdevice.which);
                OpenFirstJoystick();
            } else if (backend_ == Backend::kInjected) {
                JoypadRemoved(event.jdevice.which);
            }
            break;
        case SDL_JOYAXISMOTION:
            JoypadAxis(event.jaxis.which, event.jaxis.axis, event.jaxis.value);
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            JoypadButton(event.jbutton.which, event.jbutton.button,
                         event.jbutton.state == SDL_PRESSED);
            break;
        default:
            break;
    }
}

// downCode_ remembers, per scancode, the code a key was pressed with, so that its release clears
// the same entry. Keypad 7 pressed with Num Lock on and released with it off would otherwise clear
// kHome and leave kNumpad0 + 7 down.
void Input::SetKey(int scancode, uint8_t code, bool down) {
    std::lock_guard lock(mutex_);
    // A scancode outside the array still sets and clears its code, but without this memory.
    bool tracked = scancode >= 0 && scancode < static_cast<int>(downCode_.size());
    if (down) {
        if (code == 0) {
            return;
        }
        if (tracked) {
            // A repeat after Num Lock changed moves the key to its new code.
            if (downCode_[scancode] != 0 && downCode_[scancode] != code) {
                keys_[downCode_[scancode]] = 0;
            }
            downCode_[scancode] = code;
        }
        keys_[code] = kKeyDown;
    } else {
        // Without a recorded press, for instance after ClearKeys, the code translated from the
        // release event is used.
        if (tracked && downCode_[scancode] != 0) {
            code = downCode_[scancode];
            downCode_[scancode] = 0;
        }
        if (code == 0) {
            return;
        }
        keys_[code] = 0;
    }
    UpdateGenericKeys();
}

// The caller holds mutex_. Deriving the generic codes from both sides keeps kShift down when left
// Shift is released while right Shift is still held.
void Input::UpdateGenericKeys() {
    auto either = [this](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>((keys_[a] | keys_[b]) & kKeyDown);
    };
    keys_[vk::kShift] = either(vk::kLShift, vk::kRShift);
    keys_[vk::kControl] = either(vk::kLControl, vk::kRControl);
    keys_[vk::kMenu] = either(vk::kLMenu, vk::kRMenu);
}

void Input::ClearKeys() {
    std::lock_guard lock(mutex_);
    keys_.fill(0);
    // The remembered codes go too, or a later press could treat a key already released as a
    // repeat.
    downCode_.fill(0);
}

void Input::JoypadAttached(int32_t id, const JoypadGuid& guid) {
    std::lock_guard lock(mutex_);
    // An injected device may be there before the start, as a real one may.
    bool support = backend_ == Backend::kInjected ? injectedJoystick_ : joystickSupport_;
    // The first device keeps its place; another is ignored until JoypadRemoved or a stop ends the
    // session.
    if (!support || session_ != 0) {
        return;
    }
    joypadId_ = id;
    // sessions_ is not reset by a stop, so a link from an earlier session does not match a newer
    // one. Session 0 means no device.
    session_ = ++sessions_;
    ++version_;
    guid_ = guid;
    joypad_ = JoypadState{};
}

void Input::JoypadAxis(int32_t id, int axis, int32_t raw) {
    std::lock_guard lock(mutex_);
    // Only the first two axes of the attached device count; events from other devices are dropped
    // by their id.
    if (session_ == 0 || id != joypadId_ || axis < 0 || axis > 1) {
        return;
    }
    int32_t value = ScaleJoypadAxis(raw);
    int32_t& slot = axis == 0 ? joypad_.x : joypad_.y;
    // The scaled values are compared, so small jitter is not new data: raw 16384 and 16400 both
    // give 50 and leave version_ alone.
    if (slot != value) {
        slot = value;
        ++version_;
    }
}

void Input::JoypadButton(int32_t id, int button, bool down) {
    std::lock_guard lock(mutex_);
    if (session_ == 0 || id != joypadId_ || button < 0 || button >= kJoypadButtons) {
        return;
    }
    uint8_t value = down ? kKeyDown : 0;
    // A repeated event with the same button state does not raise the version either.
    if (joypad_.buttons[button] != value) {
        joypad_.buttons[button] = value;
        ++version_;
    }
}

void Input::JoypadRemoved(int32_t id) {
    std::lock_guard lock(mutex_);
    // The last state stays in joypad_ but is out of reach without a session, and the next attach
    // resets it.
    if (session_ != 0 && id == joypadId_) {
        session_ = 0;
        joypadId_ = -1;
    }
}

void Input::ReadKeys(KeyTable& out) const {
    std::lock_guard lock(mutex_);
    // Copied as a whole under the lock, so the reader sees a modifier's side and generic codes in
    // agreement.
    out = keys_;
}

Cursor Input::CursorState() const {
    std::lock_guard lock(mutex_);
    return cursor_;
}

bool Input::FindJoypad(JoypadLink& link, JoypadGuid& guid) const {
    std::lock_guard lock(mutex_);
    if (session_ == 0 || !joystickSupport_) {
        // An emptied link makes later polls report a loss; guid is left untouched on this path.
        link = JoypadLink{};
        return false;
    }
    link.session = session_;
    link.seen = 0;  // the first poll reports the state as new
    guid = guid_;
    return true;
}

JoypadPoll Input::PollJoypad(JoypadLink& link, JoypadState& state) const {
    std::lock_guard lock(mutex_);
    // An unplugged device, a replacement and a stopped input all end in kLost, with state
    // unchanged. The reader then needs FindJoypad for a new link.
    if (link.session == 0 || link.session != session_ || !joystickSupport_) {
        return JoypadPoll::kLost;
    }
    // Filled in even when nothing is new, so the caller has the current state for either result.
    state = joypad_;
    if (link.seen == version_) {
        return JoypadPoll::kNoNewData;
    }
    // The version seen is kept in the link, so several readers follow the device independently.
    // Changes between two polls merge into the latest state.
    link.seen = version_;
    return JoypadPoll::kOk;
}

void Input::OpenFirstJoystick() {
    int count = SDL_NumJoysticks();
    // Ends at the first device that opens, since OpenJoystick then sets joystick_; one that fails
    // is passed over.
    for (int i = 0; i < count && joystick_ == nullptr; ++i) {
        OpenJoystick(i);
    }
}

void Input::OpenJoystick(int deviceIndex) {
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (joystick == nullptr) {
        return;
    }
    SDL_JoystickGUID sdlGuid = SDL_JoystickGetGUID(joystick);
    JoypadGuid guid;
    static_assert(sizeof(sdlGuid.data) == sizeof(guid));
    for (size_t i = 0; i < guid.size(); ++i) {
        guid[i] = sdlGuid.data[i];
    }
    // Set before the attach, so HandleEvent can match the device against a later removal.
    joystick_ = joystick;
    // Events name a device by its instance id, not by deviceIndex, which can shift as devices come
    // and go.
    int32_t id = SDL_JoystickInstanceID(joystick);
    // Must precede the reads below: JoypadAxis and JoypadButton drop values for an id that is not
    // attached.
    JoypadAttached(id, guid);
    // The state it has now; later changes come as events.
    int axes = SDL_JoystickNumAxes(joystick);
    // Devices may have fewer than two axes; those missing stay at the 0 set by the attach.
    for (int a = 0; a < axes && a < 2; ++a) {
        JoypadAxis(id, a, SDL_JoystickGetAxis(joystick, a));
    }
    int buttons = SDL_JoystickNumButtons(joystick);
    for (int b = 0; b < buttons && b < kJoypadButtons; ++b) {
        JoypadButton(id, b, SDL_JoystickGetButton(joystick, b) != 0);
    }
}

Input& SystemInput() {
    // Never destroyed: SDL may be gone by the time static objects are.
    static Input* input = new Input;
    return *input;
}

}  // namespace platform
