/*
 * Checks how platform::Input turns SDL events into polled state: virtual-key codes, the 256-entry
 * key table, the cursor and the joypad sessions. Most tests drive the Input behind a FakeInput, so
 * they need no real device, and read the outcome back as a snapshot through ReadKeys, CursorState
 * or PollJoypad. Steps within a test share that one Input, so their order matters: a key left down
 * by one step is still in the table at the next. The InputSdl tests use SDL's own event queue and
 * subsystem reference counts instead, and the last test reads snapshots on a second thread while
 * the first feeds events.
 */
#include "platform/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "support/fake_input.h"

namespace vk = platform::vk;
using testsupport::FakeInput;
using testsupport::KeyEvent;

namespace {

// Position, character and modifiers are set independently, so a case can pair a scan code with the
// character another layout gives it.
SDL_Keysym Keysym(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod) {
    SDL_Keysym key{};
    key.scancode = scancode;
    key.sym = sym;
    key.mod = mod;
    return key;
}

// Looks at one code and masks the down bit, so it suits steps where other keys are still held.
// DownCodes compares the whole table.
bool IsDown(const platform::Input& input, uint8_t code) {
    platform::KeyTable keys;
    input.ReadKeys(keys);
    return (keys[code] & platform::kKeyDown) != 0;
}

// Gives the held codes in ascending order, so expected lists must be written in ascending code
// order too, generic codes such as kShift before the sided kLShift and kRShift.
std::vector<int> DownCodes(const platform::Input& input) {
    platform::KeyTable keys;
    input.ReadKeys(keys);
    std::vector<int> down;
    for (int i = 0; i < 256; ++i) {
        // Tests for any non-zero value rather than the down bit, so an entry with a stray bit is
        // listed and also fails the equality check.
        if (keys[i] != 0) {
            EXPECT_EQ(keys[i], platform::kKeyDown) << "code " << i;
            down.push_back(i);
        }
    }
    return down;
}

}  // namespace

// Every key the key map and the direction keys read, and the layout rules.
TEST(InputKeyMapping, SdlKeysGiveTheirVirtualKeys) {
    struct Case {
        const char* name;
        SDL_Scancode scancode;
        SDL_Keycode sym;
        uint16_t mod;
        uint8_t expected;
    };
    // Rows outside the keypad that carry this modifier show that Num Lock leaves their codes
    // alone.
    const uint16_t num = KMOD_NUM;
    std::vector<Case> cases = {
        {"X", SDL_SCANCODE_X, SDLK_x, num, 'X'},
        {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, num, vk::kSpace},
        {"Return", SDL_SCANCODE_RETURN, SDLK_RETURN, num, vk::kReturn},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, num, vk::kReturn},
        {"Z", SDL_SCANCODE_Z, SDLK_z, 0, 'Z'},
        {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, vk::kEscape},
        {"S", SDL_SCANCODE_S, SDLK_s, 0, 'S'},
        {"A", SDL_SCANCODE_A, SDLK_a, 0, 'A'},
        {"Q", SDL_SCANCODE_Q, SDLK_q, 0, 'Q'},
        {"W", SDL_SCANCODE_W, SDLK_w, 0, 'W'},
        {"Page Up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, vk::kPrior},
        {"Page Down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, vk::kNext},
        {"slash", SDL_SCANCODE_SLASH, SDLK_SLASH, 0, vk::kOem2},
        {"left", SDL_SCANCODE_LEFT, SDLK_LEFT, num, vk::kLeft},
        {"right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, num, vk::kRight},
        {"up", SDL_SCANCODE_UP, SDLK_UP, num, vk::kUp},
        {"down", SDL_SCANCODE_DOWN, SDLK_DOWN, num, vk::kDown},
        {"left Shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, vk::kShift},
        {"right Shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, vk::kShift},
        {"left Ctrl", SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, vk::kControl},
        {"right Ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, vk::kControl},
        {"left Alt", SDL_SCANCODE_LALT, SDLK_LALT, 0, vk::kMenu},
        {"right Alt", SDL_SCANCODE_RALT, SDLK_RALT, 0, vk::kMenu},
        {"digit 0", SDL_SCANCODE_0, SDLK_0, 0, '0'},
        {"Print Screen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, vk::kSnapshot},
        // The layout decides letters: the key left of S on a French layout is Q.
        {"AZERTY Q", SDL_SCANCODE_A, SDLK_q, 0, 'Q'},
        // A character without a code of its own keeps the key's position.
        {"e acute on the 2 key", SDL_SCANCODE_2, 0xE9, 0, '2'},
        {"unknown key", SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0, 0},
    };
    // SDL numbers F1 to F12 consecutively, as the expected codes are taken to be: n = 12 pairs
    // SDL_SCANCODE_F12 with kF1 + 11.
    for (int n = 1; n <= 12; ++n) {
        auto sc = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + n - 1);
        cases.push_back(
            {"F key", sc, SDL_SCANCODE_TO_KEYCODE(sc), 0, static_cast<uint8_t>(vk::kF1 + n - 1)});
    }
    // Keypad 1..9: the numeric-pad codes with Num Lock, the navigation keys without.
    const uint8_t withoutNumLock[9] = {vk::kEnd,   vk::kDown, vk::kNext, vk::kLeft, vk::kClear,
                                       vk::kRight, vk::kHome, vk::kUp,   vk::kPrior};
    // SDL places keypad 1 to 9 in a row with keypad 0 after them, so the loop leaves 0 out. For n
    // = 4 the scan code is KP_4, expected as kNumpad0 + 4 with Num Lock and as withoutNumLock[3],
    // kLeft, without.
    for (int n = 1; n <= 9; ++n) {
        auto sc = static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + n - 1);
        SDL_Keycode sym = SDL_SCANCODE_TO_KEYCODE(sc);
        cases.push_back(
            {"keypad, Num Lock on", sc, sym, num, static_cast<uint8_t>(vk::kNumpad0 + n)});
        cases.push_back({"keypad, Num Lock off", sc, sym, 0, withoutNumLock[n - 1]});
    }
    // The generated rows share their names, so the scan code in the failure text tells them apart.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::VirtualKeyOf(Keysym(c.scancode, c.sym, c.mod)), c.expected)
            << c.name << " (scan code " << c.scancode << ")";
    }
}

// One table runs through all the steps. The first two end with it empty; the Alt pressed in the
// third stays down until the focus loss in the last.
TEST(InputKeyTable, KeyEventsKeepTheTable) {
    FakeInput fake;
    platform::Input& input = fake.Backend();

    // Both Shift keys: the generic code stays down until both are up.
    fake.KeyDown(SDL_SCANCODE_LSHIFT);
    fake.KeyDown(SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(DownCodes(input), (std::vector<int>{vk::kShift, vk::kLShift, vk::kRShift}));
    fake.KeyUp(SDL_SCANCODE_LSHIFT);
    // Releasing the left side removes its own code, while kShift stays because the right side
    // still holds it.
    EXPECT_EQ(DownCodes(input), (std::vector<int>{vk::kShift, vk::kRShift}));
    fake.KeyUp(SDL_SCANCODE_RSHIFT);
    EXPECT_TRUE(DownCodes(input).empty());

    // Num Lock switched off while keypad 4 is held: its key up still
    // releases the code its key down entered.
    fake.KeyDown(SDL_SCANCODE_KP_4, KMOD_NUM);
    EXPECT_EQ(DownCodes(input), (std::vector<int>{vk::kNumpad0 + 4}));
    // The modifier is now 0, which would map this key to kLeft. Releasing by that fresh mapping
    // would leave kNumpad0 + 4 stuck down.
    fake.KeyUp(SDL_SCANCODE_KP_4, 0);
    EXPECT_TRUE(DownCodes(input).empty());

    // A key down a hot key consumed stays out; its key up changes nothing.
    fake.KeyDown(SDL_SCANCODE_LALT);
    // Goes to HandleEvent directly in order to pass kKeepOut; the Return press must then leave no
    // trace beside the held Alt.
    input.HandleEvent(KeyEvent(SDL_SCANCODE_RETURN, true), platform::Input::KeyUse::kKeepOut);
    EXPECT_EQ(DownCodes(input), (std::vector<int>{vk::kMenu, vk::kLMenu}));
    fake.KeyUp(SDL_SCANCODE_RETURN);
    EXPECT_EQ(DownCodes(input), (std::vector<int>{vk::kMenu, vk::kLMenu}));

    // Auto-repeated key downs leave one entry; losing the focus lifts every key.
    fake.KeyDown(SDL_SCANCODE_X);
    fake.KeyDown(SDL_SCANCODE_X);
    // Alt is still held from the step before, so only the X entry is asked about here.
    EXPECT_TRUE(IsDown(input, 'X'));
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    input.HandleEvent(focus);
    // Alt and X are both gone although neither had a key up, since the window may not receive
    // releases once the focus is elsewhere.
    EXPECT_TRUE(DownCodes(input).empty());
    // A release that arrives after the table was cleared must be harmless and must not bring an
    // entry back.
    fake.KeyUp(SDL_SCANCODE_X);
    EXPECT_TRUE(DownCodes(input).empty());
}

TEST(InputKeyTable, PointerEventsKeepCursorAndButtons) {
    FakeInput fake;
    platform::Input& input = fake.Backend();
    EXPECT_FALSE(input.CursorState().inside);

    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_ENTER;
    input.HandleEvent(event);
    // SDL_Event is a union, so it is zeroed before another event kind is filled in; otherwise
    // bytes of the window event would show through the motion fields.
    event = SDL_Event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = 640;
    event.motion.y = 360;
    input.HandleEvent(event);
    platform::Cursor cursor = input.CursorState();
    EXPECT_EQ(cursor.x, 640);
    EXPECT_EQ(cursor.y, 360);
    EXPECT_TRUE(cursor.inside);

    event = SDL_Event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_RIGHT;
    event.button.x = 10;
    event.button.y = 20;
    input.HandleEvent(event);
    EXPECT_EQ(DownCodes(input), (std::vector<int>{vk::kRButton}));
    // The press carries its own position, so the cursor jumps from (640, 360) to (10, 20) without
    // a motion event.
    EXPECT_EQ(input.CursorState().x, 10);
    EXPECT_EQ(input.CursorState().y, 20);
    // Button and position are kept from the press; changing the type alone makes the matching
    // release.
    event.type = SDL_MOUSEBUTTONUP;
    input.HandleEvent(event);
    EXPECT_TRUE(DownCodes(input).empty());

    event = SDL_Event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_LEAVE;
    input.HandleEvent(event);
    EXPECT_FALSE(input.CursorState().inside);
}

TEST(InputJoypad, AxesScaleToPlusMinusHundred) {
    struct Case {
        int32_t raw;
        int32_t expected;
    };
    // The expected values fit rounding to the nearest step with clamping: 3440 * 100 / 32767 is
    // about 10.498 and gives 10, 3441 gives about 10.501 and so 11, and -40000 stops at -100.
    const Case cases[] = {{-32768, -100}, {32767, 100},   {0, 0},      {-1, 0},
                          {3276, 10},     {3440, 10},     {3441, 11},  {-3441, -11},
                          {16384, 50},    {-40000, -100}, {40000, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ScaleJoypadAxis(c.raw), c.expected) << c.raw;
    }
}

// A link stands for one session with one device. FindJoypad opens it, and PollJoypad then tells
// new data, no change and loss apart.
TEST(InputJoypad, SessionsReportOkNoNewDataAndLost) {
    FakeInput fake;
    platform::Input& input = fake.Backend();
    ASSERT_TRUE(input.Start());
    platform::JoypadLink link;
    platform::JoypadGuid guid{};
    platform::JoypadState state;
    EXPECT_FALSE(input.FindJoypad(link, guid));
    // A link that no FindJoypad call has filled polls as lost rather than as idle.
    EXPECT_EQ(input.PollJoypad(link, state), platform::JoypadPoll::kLost);

    int32_t id = fake.AttachJoypad(7);
    ASSERT_TRUE(input.FindJoypad(link, guid));
    EXPECT_EQ(guid, FakeInput::Guid(7));
    // The first poll of a session counts as new data even though nothing was moved; the second has
    // nothing to add.
    EXPECT_EQ(input.PollJoypad(link, state), platform::JoypadPoll::kOk);
    EXPECT_EQ(input.PollJoypad(link, state), platform::JoypadPoll::kNoNewData);

    fake.SetAxis(0, -32768);
    fake.SetAxis(1, 32767);
    fake.SetButton(31, true);
    fake.SetButton(32, true);  // beyond the 32 kept buttons: ignored
    // A second device while one is open is not taken, and its events are ignored.
    input.JoypadAttached(id + 50, FakeInput::Guid(9));
    input.JoypadButton(id + 50, 0, true);
    // A single poll collects both axes and the button, and the next one finds nothing new.
    // buttons[0] stays 0 because that press came from the other device's id.
    EXPECT_EQ(input.PollJoypad(link, state), platform::JoypadPoll::kOk);
    EXPECT_EQ(state.x, -100);
    EXPECT_EQ(state.y, 100);
    EXPECT_EQ(state.buttons[31], platform::kKeyDown);
    EXPECT_EQ(state.buttons[0], 0);
    EXPECT_EQ(input.PollJoypad(link, state), platform::JoypadPoll::kNoNewData);

    // Removed: lost, the state left as it was; a new device is a new session.
    fake.DetachJoypad();
    EXPECT_EQ(input.PollJoypad(link, state), platform::JoypadPoll::kLost);
    EXPECT_EQ(state.x, -100);
    fake.AttachJoypad(3);
    // The old link does not pick up the newly attached device. The caller has to find it again
    // with a fresh link.
    EXPECT_EQ(input.PollJoypad(link, state), platform::JoypadPoll::kLost);
    platform::JoypadLink fresh;
    ASSERT_TRUE(input.FindJoypad(fresh, guid));
    EXPECT_EQ(guid, FakeInput::Guid(3));
    EXPECT_EQ(input.PollJoypad(fresh, state), platform::JoypadPoll::kOk);
    // The new session starts with a centred axis; the -100 of the removed device does not carry
    // over.
    EXPECT_EQ(state.x, 0);
    input.Stop();
}

// Start succeeds without joystick support, so callers learn about it from HasJoystick. An attached
// device is then not offered.
TEST(InputJoypad, WithoutJoystickSupportNoJoypadIsFound) {
    FakeInput fake(false);
    platform::Input& input = fake.Backend();
    ASSERT_TRUE(input.Start());
    EXPECT_FALSE(input.HasJoystick());
    fake.AttachJoypad();
    platform::JoypadLink link;
    platform::JoypadGuid guid{};
    EXPECT_FALSE(input.FindJoypad(link, guid));
    input.Stop();
}

TEST(InputStart, StartsAreCounted) {
    FakeInput fake;
    platform::Input& input = fake.Backend();
    ASSERT_TRUE(input.Start());
    ASSERT_TRUE(input.Start());
    input.Stop();
    // Two starts need two stops, so the first stop must leave the input running for the other
    // user.
    EXPECT_TRUE(input.IsStarted());
    input.Stop();
    EXPECT_FALSE(input.IsStarted());
    EXPECT_FALSE(input.HasJoystick());
    input.Stop();  // one too many: nothing happens
    EXPECT_FALSE(input.IsStarted());

    // Set while the input is stopped, so the next Start has to take them into account; its failure
    // must not count as a start.
    input.SetInjectedCapabilities(false, true);
    EXPECT_FALSE(input.Start());
    EXPECT_FALSE(input.IsStarted());
}

// SDL's dummy video driver: events pushed from the program travel SDL's queue
// into the table, which SDL's own key state never sees.
TEST(InputSdl, PushedKeyEventsReachTheTable) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        // The inner scope destroys the Input before SDL_Quit shuts down the library it uses.
        platform::Input input;
        ASSERT_TRUE(input.Start());
        // Empties the queue of whatever start-up put there, so the loops below handle the pushed
        // events.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

        SDL_Event down = KeyEvent(SDL_SCANCODE_KP_8, true, KMOD_NUM);
        SDL_Event alt = KeyEvent(SDL_SCANCODE_LALT, true, 0);
        // SDL_PushEvent copies the event and returns 1 when it was queued; 0 would mean that a
        // filter dropped it.
        ASSERT_EQ(SDL_PushEvent(&down), 1);
        ASSERT_EQ(SDL_PushEvent(&alt), 1);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            input.HandleEvent(event);
        }
        EXPECT_EQ(DownCodes(input), (std::vector<int>{vk::kMenu, vk::kNumpad0 + 8, vk::kLMenu}));
        EXPECT_EQ(SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_KP_8], 0);

        SDL_Event up = KeyEvent(SDL_SCANCODE_KP_8, false, KMOD_NUM);
        ASSERT_EQ(SDL_PushEvent(&up), 1);
        while (SDL_PollEvent(&event)) {
            input.HandleEvent(event);
        }
        EXPECT_EQ(DownCodes(input), (std::vector<int>{vk::kMenu, vk::kLMenu}));
        input.Stop();
    }
    SDL_Quit();
}

// The last stop gives back every SDL subsystem the starts took, however many
// starts there were.
TEST(InputSdl, TheLastStopGivesTheSubsystemsBack) {
    SDL_Quit();  // whatever an earlier test of this process left running
    // SDL_WasInit returns the running subsystems among those asked for, so 0 means that neither is
    // up.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK), 0u);
    {
        platform::Input input;
        ASSERT_TRUE(input.Start());
        ASSERT_TRUE(input.HasJoystick()) << SDL_GetError();
        ASSERT_TRUE(input.Start());
        input.Stop();
        // One start is still outstanding, so both subsystems must remain up after the first stop.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK),
                  static_cast<Uint32>(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK));
        input.Stop();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK), 0u);

        // Another subsystem's own reference is left alone.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        // SDL counts references per subsystem. Events now have the test's reference as well as the
        // input's, and Stop may drop just its own: events stay up while the joystick goes down.
        ASSERT_TRUE(input.Start());
        input.Stop();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), static_cast<Uint32>(SDL_INIT_EVENTS));
        EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        // Dropping the test's one reference reaches zero, which shows that the input left no extra
        // reference behind.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
    }
    SDL_Quit();
}

// A frame thread reads whole snapshots while the main thread feeds events:
// the generic Shift code always agrees with the two sides it follows.
TEST(InputThreads, SnapshotsAreWhole) {
    FakeInput fake;
    platform::Input& input = fake.Backend();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // The lambda captures locals by reference, so the thread has to be waited for before the test
    // returns.
    auto reader = platform::Thread::Create([&] {
        platform::KeyTable keys;
        while (!done.load()) {
            input.ReadKeys(keys);
            // A snapshot taken between the side entry and the generic entry of one event would
            // show them disagreeing, for example kLShift down with kShift still up.
            bool sides = ((keys[vk::kLShift] | keys[vk::kRShift]) & platform::kKeyDown) != 0;
            if (sides != ((keys[vk::kShift] & platform::kKeyDown) != 0)) {
                ++torn;
            }
        }
        return 0;
    });
    ASSERT_TRUE(reader);
    reader->Resume();
    for (int i = 0; i < 2000; ++i) {
        // Odd rounds use the left key and even rounds the right, so both sides are toggled against
        // the generic code.
        fake.KeyDown(i % 2 ? SDL_SCANCODE_LSHIFT : SDL_SCANCODE_RSHIFT);
        fake.KeyUp(i % 2 ? SDL_SCANCODE_LSHIFT : SDL_SCANCODE_RSHIFT);
    }
    // Must come before the wait: the reader loops until it sees the flag, and the wait has no time
    // limit.
    done = true;
    reader->Wait(platform::kInfinite);
    EXPECT_EQ(torn.load(), 0);
}
