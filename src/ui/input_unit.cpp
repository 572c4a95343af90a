/*
 * Each Update samples the keyboard and joypad, merges them into one direction and one set of
 * buttons, and compares these with the previous update to drive auto-repeat. Directions run
 * clockwise from 0 for up to 7 for up-left, with -1 for none. The query methods only read the
 * result, so they describe the latest Update and give the same answer until the next one. A
 * backend that was started stays in use until Finalize stops it, while a joypad may come and go in
 * between.
 */
#include "ui/input_unit.h"

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/text_readers.h"

namespace {

// From the horizontal index x (0 left, 1 neither, 2 right) and the vertical
// index y (0 up, 1 neither, 2 down): the direction at x + 3y.
constexpr int32_t kDirections[9] = {7, 0, 1, 6, -1, 2, 5, 4, 3};

// The keys the unit reads, by virtual-key code and by DirectInput key code.
struct KeyCodes {
    uint8_t left, right, up, down;
    // The keypad's 2, 4, 6 and 8 act like the arrows, while 1, 3, 7 and 9 each give a diagonal
    // alone.
    uint8_t pad1, pad2, pad3, pad4, pad6, pad7, pad8, pad9;
};

// Both tables are filled by position, so their order must follow the fields of KeyCodes exactly.
constexpr KeyCodes kVirtualKeys = {
    platform::vk::kLeft,        platform::vk::kRight,       platform::vk::kUp,
    platform::vk::kDown,        platform::vk::kNumpad0 + 1, platform::vk::kNumpad0 + 2,
    platform::vk::kNumpad0 + 3, platform::vk::kNumpad0 + 4, platform::vk::kNumpad0 + 6,
    platform::vk::kNumpad0 + 7, platform::vk::kNumpad0 + 8, platform::vk::kNumpad0 + 9,
};

constexpr KeyCodes kDeviceKeys = {
    0xCB, 0xCD, 0xC8, 0xD0,                          // arrows
    0x4F, 0x50, 0x51, 0x4B, 0x4D, 0x47, 0x48, 0x49,  // numeric pad
};

struct KeyMapEntry {
    int32_t button;
    uint8_t virtualKey;
    uint8_t deviceKey;
};

// A button may have several rows, and any one of its keys presses it. Each row gives the same key
// in both code sets, as Update uses one column or the other.
constexpr KeyMapEntry kKeyMap[] = {
    {0, 'X', 0x2D},
    {0, platform::vk::kSpace, 0x39},
    {0, platform::vk::kReturn, 0x1C},
    {0, platform::vk::kReturn, 0x9C},  // the device tells the keypad's Enter apart
    {1, 'Z', 0x2C},
    {1, platform::vk::kEscape, 0x01},
    {2, 'S', 0x1F},
    {3, 'A', 0x1E},
    {4, 'Q', 0x10},
    {4, platform::vk::kPrior, 0xC9},
    {4, platform::vk::kF1, 0x3B},
    {5, 'W', 0x11},
    {5, platform::vk::kNext, 0xD1},
    {5, platform::vk::kF1 + 1, 0x3C},
    {6, platform::vk::kF1 + 2, 0x3D},
    {7, platform::vk::kF1 + 3, 0x3E},
    {8, platform::vk::kF1 + 4, 0x3F},
    {9, platform::vk::kF1 + 5, 0x40},
    {10, platform::vk::kF1 + 6, 0x41},
    {11, platform::vk::kF1 + 7, 0x42},
    {12, platform::vk::kF1 + 8, 0x43},
    {13, platform::vk::kF1 + 9, 0x44},
    {14, platform::vk::kF1 + 10, 0x57},
    {15, platform::vk::kF1 + 11, 0x58},
    {16, platform::vk::kOem2, 0x35},
};

bool Down(uint8_t value) {
    return (value & platform::kKeyDown) != 0;
}

bool ApplicationActive() {
    AppInfo* app = GetAppInfo();
    // Without application info the program counts as active, so keys are still read.
    return app == nullptr || app->active.load();
}

}  // namespace

TDInputUnit::TDInputUnit() {
    for (int32_t i = 0; i < kButtonCount; ++i) {
        // The first ten buttons start on the joypad button of the same index. The rest get -1,
        // which Update skips, so only keys can press them.
        padMap[i] = i < 10 ? i : -1;
    }
    buttonStates.fill(-1);
}

TDInputUnit::~TDInputUnit() {
    if (backend != nullptr) {
        Finalize();
    }
}

bool TDInputUnit::Initialize(void* windowHandle) {
    return Initialize(windowHandle, platform::SystemInput());
}

bool TDInputUnit::Initialize(void* windowHandle, platform::Input& input) {
    window = windowHandle;
    if (backend != nullptr) {
        return true;
    }
    if (!input.Start()) {
        return false;
    }
    backend = &input;
    if (keyboardOpen && keyboardDevice == nullptr && !OpenKeyboard()) {
        backend->Stop();
        backend = nullptr;
        return false;
    }
    // A missing joypad is no reason to fail: it is switched off and the unit still starts.
    if (joypadOpen && joypadDevice.session == 0 && !OpenJoypad()) {
        joypadOpen = false;
    }
    return true;
}

bool TDInputUnit::ResetKeyboard() {
    if (backend != nullptr) {
        if (keyboardDevice == nullptr) {
            OpenKeyboard();
        }
    } else {
        keyboardOpen = true;
    }
    keyboardDirection = -1;
    deviceKeyState.fill(0);
    keyState.fill(0);
    return keyboardOpen;
}

bool TDInputUnit::OpenKeyboard() {
    // There is no exclusive keyboard device: the keys are always read from
    // the window's key table.
    return keyboardDevice != nullptr;
}

bool TDInputUnit::EnableJoypad(bool on) {
    if (backend != nullptr) {
        if (on && joypadDevice.session == 0) {
            if (!OpenJoypad()) {
                joypadDirection = -1;
                joypadButtons.fill(0);
                return false;
            }
        } else if (!on) {
            CloseJoypad();
        }
    } else {
        // Before Initialize there is nothing to search with, so the wish is only recorded and
        // Initialize acts on it.
        joypadOpen = on;
    }
    joypadDirection = -1;
    joypadButtons.fill(0);
    return joypadOpen;
}

bool TDInputUnit::OpenJoypad() {
    if (joypadDevice.session != 0) {
        return true;
    }
    if (backend == nullptr) {
        return false;
    }
    platform::JoypadGuid guid;
    if (!backend->FindJoypad(joypadDevice, guid)) {
        return false;
    }
    EngineGlobals& globals = GetEngineGlobals();
    globals.joypadGuid = guid;
    // The flag is raised after the id is in place.
    globals.joypadFound.store(true);
    joypadOpen = true;
    return true;
}

void TDInputUnit::CloseJoypad() {
    joypadDevice = platform::JoypadLink{};
    joypadOpen = false;
    // Cleared so that a direction or button held when the joypad went away does not stay held.
    joypadDirection = -1;
    joypadButtons.fill(0);
}

void TDInputUnit::LoadJoypadConfig(const JnStringW& settingsPath) {
    // The reader only reads a path that is a file.
    JnIniFile ini(settingsPath);
    // Key names count from 1 but values count from 0: Button3=5 sets padMap[2] to 5. An empty
    // value keeps the present entry, and a value out of range puts entry 2 back to 2.
    for (int32_t i = 0; i < 10; ++i) {
        JnStringA key;
        key.Format("Button%d", i + 1);
        JnStringA value = ini.GetString("Joypad", key.CStr(), "");
        if (value.Length() == 0) {
            continue;
        }
        // The file is the user's to edit: only a button the joypad has counts.
        int32_t index = value.ToIntDef(-1);
        padMap[i] = index >= 0 && index < kPadButtonCount ? index : i;
    }
}

void TDInputUnit::ReadKeyboard() {
    const KeyCodes* codes = &kVirtualKeys;
    const uint8_t* state = keyState.data();
    if (keyboardOpen) {
        // The exclusive device never exists, so its state reads as cleared.
        deviceKeyState.fill(0);
        codes = &kDeviceKeys;
        state = deviceKeyState.data();
    } else if (backend != nullptr && ApplicationActive()) {
        backend->ReadKeys(keyState);
    } else {
        // Clearing the table makes held keys count as released while the window is inactive, so no
        // key sticks.
        keyState.fill(0);
    }
    auto down = [state](uint8_t code) { return Down(state[code]); };
    // Left wins when left and right are both held, and down wins over up. Right with up gives x =
    // 2 and y = 0, so index 2 and direction 1. Down with left gives index 6 and direction 5.
    int32_t x = 1;
    if (down(codes->left) || down(codes->pad4)) {
        x = 0;
    } else if (down(codes->right) || down(codes->pad6)) {
        x = 2;
    }
    int32_t y = 0;
    if (down(codes->down) || down(codes->pad2)) {
        y = 2;
    } else if (!down(codes->up) && !down(codes->pad8)) {
        y = 1;
    }
    // Index 4 is the centre, with no arrow in effect. Only then do the keypad corners count, so
    // the right arrow held with keypad 7 still gives 2.
    if (x + 3 * y != 4) {
        keyboardDirection = kDirections[x + 3 * y];
    } else if (down(codes->pad7)) {
        keyboardDirection = 7;
    } else if (down(codes->pad9)) {
        keyboardDirection = 1;
    } else if (down(codes->pad1)) {
        keyboardDirection = 5;
    } else if (down(codes->pad3)) {
        keyboardDirection = 3;
    } else {
        keyboardDirection = -1;
    }
}

void TDInputUnit::PollJoypad() {
    if (!joypadOpen || backend == nullptr || joypadDevice.session == 0) {
        return;
    }
    platform::JoypadState state;
    // A lost joypad is closed, which also ends polling until it is opened again.
    if (backend->PollJoypad(joypadDevice, state) == platform::JoypadPoll::kLost) {
        CloseJoypad();
        return;
    }
    // Values from -10 to 10 count as centred on both axes. A stick at x = 11, y = -11 gives index
    // 2, which is direction 1.
    int32_t x = state.x < -10 ? 0 : (state.x > 10 ? 2 : 1);
    int32_t y = state.y > 10 ? 2 : (state.y >= -10 ? 1 : 0);
    joypadDirection = kDirections[x + 3 * y];
    joypadButtons = state.buttons;
}

// State 0 is a fresh press, 1 waits for the first repeat, 2 is a repeat due in this update and 3
// waits for the next. With a delay of 30, an interval of 5 and 10 ticks per update, a held key
// counts 10, 20, 30, reaching state 2 on the third step, and then repeats on each update. Both
// periods must be above zero, as they are divisors.
void TDInputUnit::StepState(int32_t& state, int32_t& counter) const {
    if (state == 0) {
        state = 1;
    }
    if (state == 1) {
        if (counter >= repeatDelay) {
            state = 2;
            // The remainder carries over, so a late update does not shift the rhythm: 34 against a
            // delay of 30 leaves 4. Several periods passing at once still give a single repeat.
            counter %= repeatDelay;
        }
        // Leaving here keeps state 2 visible for this update; falling through would turn it into 3
        // before anyone could read it.
        return;
    }
    if (state == 2) {
        state = 3;
    }
    if (state == 3 && counter >= repeatInterval) {
        state = 2;
        counter %= repeatInterval;
    }
}

void TDInputUnit::Update(int32_t ticks) {
    ReadKeyboard();
    PollJoypad();

    // The old values are saved before new ones are worked out, since the press and repeat tests
    // below compare the two.
    previousDirection = direction;
    previousButtons = buttons;
    buttons.fill(0);

    // The joypad wins whenever it points somewhere, and the keyboard counts only while the stick
    // is centred.
    direction = joypadDirection != -1 ? joypadDirection : keyboardDirection;
    if (direction == -1) {
        directionState = -1;
    } else if (direction == previousDirection) {
        directionCounter += ticks;
        StepState(directionState, directionCounter);
    } else {
        // A changed direction triggers at once and restarts the delay, even when no neutral update
        // lay between.
        directionState = 0;
        directionCounter = 0;
    }

    if (joypadOpen) {
        for (int32_t i = 0; i < kButtonCount; ++i) {
            int32_t pad = padMap[i];
            if (pad >= 0 && pad < kPadButtonCount && Down(joypadButtons[pad])) {
                buttons[i] = platform::kKeyDown;
            }
        }
    }
    const uint8_t* state = keyboardOpen ? deviceKeyState.data() : keyState.data();
    for (const KeyMapEntry& entry : kKeyMap) {
        if (Down(state[keyboardOpen ? entry.deviceKey : entry.virtualKey])) {
            // Keys only add to what the joypad pressed, so either source can hold a button and
            // moving from one to the other is no new press.
            buttons[entry.button] = platform::kKeyDown;
        }
    }

    for (int32_t i = 0; i < kButtonCount; ++i) {
        if (Down(buttons[i])) {
            if (Down(previousButtons[i])) {
                buttonCounters[i] += ticks;
                StepState(buttonStates[i], buttonCounters[i]);
            } else {
                buttonStates[i] = 0;
                buttonCounters[i] = 0;
            }
        } else {
            buttonStates[i] = -1;
        }
    }
}

int32_t TDInputUnit::GetDirectionTrigger() const {
    // Reports the direction on the first update and on each repeat, and -1 in between.
    return directionState == 0 || directionState == 2 ? direction : -1;
}

bool TDInputUnit::IsButtonPushed(int32_t n) const {
    if (n < 0 || n >= kButtonCount) {
        return false;
    }
    // True only on the update of the press itself, unlike IsButtonRepeat, which is also true on
    // later repeats.
    return Down(buttons[n]) && !Down(previousButtons[n]);
}

bool TDInputUnit::IsButtonRepeat(int32_t n) const {
    if (n < 0 || n >= kButtonCount) {
        return false;
    }
    return buttonStates[n] == 0 || buttonStates[n] == 2;
}

void TDInputUnit::Finalize() {
    // The joypad link is dropped before the backend stops. The open flags are cleared too, so a
    // later Initialize does not reopen the devices unless they are enabled again.
    CloseJoypad();
    keyboardDevice = nullptr;
    keyboardOpen = false;
    if (backend != nullptr) {
        backend->Stop();
        backend = nullptr;
    }
}

TDInputUnit* JnObjTracker::CreateInput() {
    // The return address is taken here so that it points to this method's caller; taken deeper, it
    // would point into this method.
    return CreateAt<TDInputUnit>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseInput(TDInputUnit*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}
