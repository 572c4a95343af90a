/*
 * Checks how MessageTranslator turns SDL events into window messages in the Win32 manner, and how
 * the same call updates the Input it was given. Small builders make the events, Feed passes one
 * event through Translate and returns the messages, and ShowAll turns expected and actual lists
 * into text for comparison. The translator remembers held buttons, modifiers, last position, focus
 * and hot keys between events, so the case tables are sequences: moving a row can change what
 * later rows should give. The HotKeys fixture adds three registered combinations on top of the
 * plain one.
 */
#include "platform/message_translator.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input.h"

namespace {

using platform::Message;
using platform::MessageTranslator;
namespace vk = platform::vk;

// The modifiers travel in the event itself, so a case can claim Shift or Num Lock without first
// pressing it. The window id stays 0 unless a test sets it afterwards.
SDL_Event Key(bool down, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

// The state argument is SDL's mask of held buttons, which motion events carry themselves.
SDL_Event Motion(int x, int y, uint32_t state = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = state;
    return e;
}

// Unlike a motion, a button event names one button and not the others held, so the translator has
// to remember those from earlier events.
SDL_Event Button(bool down, uint8_t button, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// SDL reports the amount twice, as whole notches and as a fraction. Passing them separately lets a
// case leave one at 0.
SDL_Event Wheel(float precise, int whole, bool flipped) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = whole;
    e.wheel.preciseY = precise;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

SDL_Event WindowEvent(uint8_t what, uint32_t windowId = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = windowId;
    return e;
}

// Printed as hex so that a mismatch shows packed fields. The signed second parameter goes through
// uint64_t, so -7 appears as 0xFFFFFFFFFFFFFFF9.
std::string Show(const Message& m) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{0x%04X, 0x%llX, 0x%llX}", m.id,
                  static_cast<unsigned long long>(m.first),
                  static_cast<unsigned long long>(static_cast<uint64_t>(m.second)));
    return buf;
}

// Translate fills a fixed store and a count; entries from count onwards are not messages, so just
// the first count are copied out.
std::vector<Message> Feed(MessageTranslator& t, const SDL_Event& e) {
    MessageTranslator::Messages out;
    t.Translate(e, out);
    return {out.items.begin(), out.items.begin() + out.count};
}

// An empty list gives an empty string, so an event that should produce nothing compares against
// "".
std::string ShowAll(const std::vector<Message>& ms) {
    std::string s;
    for (const Message& m : ms) {
        s += Show(m);
    }
    return s;
}

Message M(uint32_t id, uintptr_t first, intptr_t second) {
    return Message{id, first, second};
}

// Key data: repeat count 1 and the key-flag word in the high half.
intptr_t KeyData(uint32_t flags) {
    // For the A key, scan code 4, this gives 0x00040001. The shift is done in unsigned 32-bit
    // arithmetic, so a set top bit does not become a negative value when widened to a 64-bit
    // intptr_t.
    return static_cast<intptr_t>(1u | (flags << 16));
}

// A release carries the repeat flag as well as the up flag, because the key was down before it.
constexpr uint32_t kUp = platform::kKfUp | platform::kKfRepeat;

class Translator : public testing::Test {
protected:
    // Declared before the translator, which keeps its address: members are built in this order and
    // destroyed in reverse, so the Input outlives its user.
    platform::Input input{platform::Input::Backend::kInjected};
    MessageTranslator t{&input};

    // Reads the Input's table rather than the translator's messages, to check the second effect of
    // Translate.
    bool KeyDown(uint8_t code) {
        platform::KeyTable keys{};
        input.ReadKeys(keys);
        return (keys[code] & platform::kKeyDown) != 0;
    }
};

TEST_F(Translator, MouseEventsGiveMouseMessages) {
    using namespace platform;
    struct Case {
        const char* name;
        SDL_Event event;
        std::vector<Message> messages;
    };
    // Rows run in order on one translator. Right down reports the left button too, because no
    // release came between, and left up then leaves just the right one. The side button at (16,
    // 26) gives no message and does not move the wheel position from (15, 25).
    const Case cases[] = {
        {"move", Motion(100, 200), {M(kWmMouseMove, 0, MakePositionParam(100, 200))}},
        {"move, left held",
         Motion(5, 6, SDL_BUTTON_LMASK),
         {M(kWmMouseMove, kMkLButton, MakePositionParam(5, 6))}},
        {"move off the left top", Motion(-3, -4), {M(kWmMouseMove, 0, MakePositionParam(-3, -4))}},
        {"left down",
         Button(true, SDL_BUTTON_LEFT, 10, 20),
         {M(kWmLButtonDown, kMkLButton, MakePositionParam(10, 20))}},
        {"right down, left still held",
         Button(true, SDL_BUTTON_RIGHT, 11, 21),
         {M(kWmRButtonDown, kMkLButton | kMkRButton, MakePositionParam(11, 21))}},
        {"left up",
         Button(false, SDL_BUTTON_LEFT, 12, 22),
         {M(kWmLButtonUp, kMkRButton, MakePositionParam(12, 22))}},
        {"right up",
         Button(false, SDL_BUTTON_RIGHT, 13, 23),
         {M(kWmRButtonUp, 0, MakePositionParam(13, 23))}},
        {"middle down",
         Button(true, SDL_BUTTON_MIDDLE, 14, 24),
         {M(kWmMButtonDown, kMkMButton, MakePositionParam(14, 24))}},
        {"middle up",
         Button(false, SDL_BUTTON_MIDDLE, 15, 25),
         {M(kWmMButtonUp, 0, MakePositionParam(15, 25))}},
        {"side button", Button(true, SDL_BUTTON_X1, 16, 26), {}},
        // The wheel reports at the last mouse position (15, 25).
        {"wheel away",
         Wheel(1.0f, 1, false),
         {M(kWmMouseWheel, 120u << 16, MakePositionParam(15, 25))}},
        {"wheel towards",
         Wheel(-1.0f, -1, false),
         {M(kWmMouseWheel, 0xFF88u << 16, MakePositionParam(15, 25))}},
        {"flipped wheel away",
         Wheel(1.0f, 1, true),
         {M(kWmMouseWheel, 0xFF88u << 16, MakePositionParam(15, 25))}},
        {"flipped wheel towards",
         Wheel(-1.0f, -1, true),
         {M(kWmMouseWheel, 120u << 16, MakePositionParam(15, 25))}},
        {"half a notch",
         Wheel(0.5f, 0, false),
         {M(kWmMouseWheel, 60u << 16, MakePositionParam(15, 25))}},
        {"two notches without a precise amount",
         Wheel(0.0f, 2, false),
         {M(kWmMouseWheel, 240u << 16, MakePositionParam(15, 25))}},
        {"sideways only", Wheel(0.0f, 0, false), {}},
    };
    // One wheel notch is 120 in the high half of the first parameter: 0.5 gives 60 and two whole
    // notches give 240. Towards the user it is -120, stored in 16 bits as 0xFF88, and a flipped
    // wheel reverses the sign.
    for (const Case& c : cases) {
        EXPECT_EQ(ShowAll(Feed(t, c.event)), ShowAll(c.messages)) << c.name;
    }
    // The high half must be read back as signed: 0xFF88 is 65416, and 65416 - 65536 is -120.
    EXPECT_EQ(platform::WheelDelta(0xFF88u << 16), -120);
}

// SDL's mouse events hold no modifiers, so the translator takes Shift and Ctrl from the key event
// before them.
TEST_F(Translator, MouseKeyStateCarriesShiftAndCtrlOfTheLastKeyEvent) {
    using namespace platform;
    Feed(t, Key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
    EXPECT_EQ(ShowAll(Feed(t, Motion(1, 2))),
              ShowAll({M(kWmMouseMove, kMkShift, MakePositionParam(1, 2))}));
    // Shift is still held, so the event lists both modifiers; the state is replaced by what this
    // event says.
    Feed(t, Key(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LSHIFT | KMOD_LCTRL));
    // The wheel shares its first parameter: delta 120 in the high half, key flags in the low half.
    // The position (1, 2) comes from the motion above.
    EXPECT_EQ(
        ShowAll(Feed(t, Wheel(1.0f, 1, false))),
        ShowAll({M(kWmMouseWheel, (120u << 16) | kMkShift | kMkControl, MakePositionParam(1, 2))}));
}

TEST_F(Translator, PositionsMapIntoTheBackBuffer) {
    // 1280x720 shown in a 1024x768 desktop: scale 0.8, 96 rows above.
    t.SetMapping(platform::FitMapping(1024, 768, 1280, 720));
    // Mapping subtracts the offset and divides by the scale: (512 - 0) / 0.8 is 640 and (96 - 96)
    // / 0.8 is 0, the first row of the picture.
    auto ms = Feed(t, Motion(512, 96));
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(platform::MessageX(ms[0].second), 640);
    EXPECT_EQ(platform::MessageY(ms[0].second), 0);
    // The input's cursor follows the mapped position.
    EXPECT_EQ(input.CursorState().x, 640);
    EXPECT_EQ(input.CursorState().y, 0);
    // Row 40 lies in the bar above the picture: (40 - 96) / 0.8 is -70. It is not clamped to 0, so
    // a click outside the picture can be told from one on its edge.
    ms = Feed(t, Button(true, SDL_BUTTON_LEFT, 0, 40));
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(platform::MessageX(ms[0].second), 0);
    EXPECT_EQ(platform::MessageY(ms[0].second), -70);
    EXPECT_EQ(input.CursorState().y, -70);
}

TEST(FitMapping, FitsKeepingTheAspect) {
    struct Case {
        int ww, wh, bw, bh;
        double scale, offsetX, offsetY;
    };
    // The smaller of the two ratios wins and the rest is split evenly. For 2560x1080 they are 2.0
    // and 1.5, so the picture is 1920 wide and (2560 - 1920) / 2 = 320 is left on either side. A
    // window of size 0 gives scale 1, so later divisions by the scale stay valid.
    const Case cases[] = {
        {1280, 720, 1280, 720, 1.0, 0, 0},    {1920, 1080, 1280, 720, 1.5, 0, 0},
        {1024, 768, 1280, 720, 0.8, 0, 96},   {1280, 1024, 1280, 1024, 1.0, 0, 0},
        {2560, 1080, 1280, 720, 1.5, 320, 0}, {1920, 1200, 1280, 800, 1.5, 0, 0},
        {0, 0, 1280, 720, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto m = platform::FitMapping(c.ww, c.wh, c.bw, c.bh);
        // Both axes must have the same scale, or the picture would be stretched.
        EXPECT_DOUBLE_EQ(m.scaleX, c.scale) << c.ww << "x" << c.wh;
        EXPECT_DOUBLE_EQ(m.scaleY, c.scale) << c.ww << "x" << c.wh;
        EXPECT_DOUBLE_EQ(m.offsetX, c.offsetX) << c.ww << "x" << c.wh;
        EXPECT_DOUBLE_EQ(m.offsetY, c.offsetY) << c.ww << "x" << c.wh;
    }
}

TEST_F(Translator, KeyEventsGiveKeyMessagesAndCharacters) {
    using namespace platform;
    const uint32_t a = SDL_SCANCODE_A;
    struct Case {
        const char* name;
        SDL_Event event;
        std::vector<Message> messages;
    };
    // A press that types something gives the key message first and then the character, with the
    // same key data. Caps Lock and Shift cancel each other out for letters, and Ctrl turns letters
    // into 1 to 26. Alt alone gives the system messages without a character, while Ctrl+Alt gives
    // an ordinary key message with the Alt flag. Several rows press A again without a release and
    // expect no repeat flag, so that flag follows the event's own repeat field, not the key table.
    const Case cases[] = {
        {"a",
         Key(true, SDL_SCANCODE_A, SDLK_a),
         {M(kWmKeyDown, 'A', KeyData(a)), M(kWmChar, 'a', KeyData(a))}},
        {"a repeated",
         Key(true, SDL_SCANCODE_A, SDLK_a, 0, true),
         {M(kWmKeyDown, 'A', KeyData(a | kKfRepeat)), M(kWmChar, 'a', KeyData(a | kKfRepeat))}},
        {"a released", Key(false, SDL_SCANCODE_A, SDLK_a), {M(kWmKeyUp, 'A', KeyData(a | kUp))}},
        {"Shift+a",
         Key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT),
         {M(kWmKeyDown, 'A', KeyData(a)), M(kWmChar, 'A', KeyData(a))}},
        {"Caps Lock a",
         Key(true, SDL_SCANCODE_A, SDLK_a, KMOD_CAPS),
         {M(kWmKeyDown, 'A', KeyData(a)), M(kWmChar, 'A', KeyData(a))}},
        {"Caps Lock Shift+a",
         Key(true, SDL_SCANCODE_A, SDLK_a, KMOD_CAPS | KMOD_RSHIFT),
         {M(kWmKeyDown, 'A', KeyData(a)), M(kWmChar, 'a', KeyData(a))}},
        {"Ctrl+a",
         Key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL),
         {M(kWmKeyDown, 'A', KeyData(a)), M(kWmChar, 1, KeyData(a))}},
        {"Ctrl+z",
         Key(true, SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL),
         {M(kWmKeyDown, 'Z', KeyData(SDL_SCANCODE_Z)), M(kWmChar, 26, KeyData(SDL_SCANCODE_Z))}},
        {"Alt+a",
         Key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LALT),
         {M(kWmSysKeyDown, 'A', KeyData(a | kKfAltDown))}},
        {"Alt+a released",
         Key(false, SDL_SCANCODE_A, SDLK_a, KMOD_LALT),
         {M(kWmSysKeyUp, 'A', KeyData(a | kKfAltDown | kUp))}},
        {"Ctrl+Alt+a",
         Key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LALT | KMOD_LCTRL),
         {M(kWmKeyDown, 'A', KeyData(a | kKfAltDown))}},
        {"Alt",
         Key(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT),
         {M(kWmSysKeyDown, vk::kMenu, KeyData(SDL_SCANCODE_LALT | kKfAltDown))}},
        {"Alt released",
         Key(false, SDL_SCANCODE_LALT, SDLK_LALT, 0),
         {M(kWmSysKeyUp, vk::kMenu, KeyData(SDL_SCANCODE_LALT | kKfAltDown | kUp))}},
        {"F10",
         Key(true, SDL_SCANCODE_F10, SDLK_F10),
         {M(kWmSysKeyDown, vk::kF1 + 9, KeyData(SDL_SCANCODE_F10))}},
        {"F9",
         Key(true, SDL_SCANCODE_F9, SDLK_F9),
         {M(kWmKeyDown, vk::kF1 + 8, KeyData(SDL_SCANCODE_F9))}},
        {"1",
         Key(true, SDL_SCANCODE_1, SDLK_1),
         {M(kWmKeyDown, '1', KeyData(SDL_SCANCODE_1)), M(kWmChar, '1', KeyData(SDL_SCANCODE_1))}},
        {"Shift+1",
         Key(true, SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT),
         {M(kWmKeyDown, '1', KeyData(SDL_SCANCODE_1)), M(kWmChar, '!', KeyData(SDL_SCANCODE_1))}},
        {"Shift+slash",
         Key(true, SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_LSHIFT),
         {M(kWmKeyDown, vk::kOem2, KeyData(SDL_SCANCODE_SLASH)),
          M(kWmChar, '?', KeyData(SDL_SCANCODE_SLASH))}},
        {"Space",
         Key(true, SDL_SCANCODE_SPACE, SDLK_SPACE),
         {M(kWmKeyDown, vk::kSpace, KeyData(SDL_SCANCODE_SPACE)),
          M(kWmChar, ' ', KeyData(SDL_SCANCODE_SPACE))}},
        {"Return",
         Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN),
         {M(kWmKeyDown, vk::kReturn, KeyData(SDL_SCANCODE_RETURN)),
          M(kWmChar, 13, KeyData(SDL_SCANCODE_RETURN))}},
        {"keypad Enter",
         Key(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER),
         {M(kWmKeyDown, vk::kReturn, KeyData(SDL_SCANCODE_KP_ENTER | kKfExtended)),
          M(kWmChar, 13, KeyData(SDL_SCANCODE_KP_ENTER | kKfExtended))}},
        {"Escape",
         Key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
         {M(kWmKeyDown, vk::kEscape, KeyData(SDL_SCANCODE_ESCAPE)),
          M(kWmChar, 27, KeyData(SDL_SCANCODE_ESCAPE))}},
        {"Backspace",
         Key(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE),
         {M(kWmKeyDown, vk::kBack, KeyData(SDL_SCANCODE_BACKSPACE)),
          M(kWmChar, 8, KeyData(SDL_SCANCODE_BACKSPACE))}},
        {"Tab",
         Key(true, SDL_SCANCODE_TAB, SDLK_TAB),
         {M(kWmKeyDown, vk::kTab, KeyData(SDL_SCANCODE_TAB)),
          M(kWmChar, 9, KeyData(SDL_SCANCODE_TAB))}},
        {"keypad 5, Num Lock",
         Key(true, SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM),
         {M(kWmKeyDown, vk::kNumpad0 + 5, KeyData(SDL_SCANCODE_KP_5)),
          M(kWmChar, '5', KeyData(SDL_SCANCODE_KP_5))}},
        {"keypad 8, no Num Lock",
         Key(true, SDL_SCANCODE_KP_8, SDLK_KP_8),
         {M(kWmKeyDown, vk::kUp, KeyData(SDL_SCANCODE_KP_8))}},
        {"Left",
         Key(true, SDL_SCANCODE_LEFT, SDLK_LEFT),
         {M(kWmKeyDown, vk::kLeft, KeyData(SDL_SCANCODE_LEFT | kKfExtended))}},
        {"Page Down released",
         Key(false, SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN),
         {M(kWmKeyUp, vk::kNext, KeyData(SDL_SCANCODE_PAGEDOWN | kKfExtended | kUp))}},
        {"a key without a code", Key(true, SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN), {}},
    };
    for (const Case& c : cases) {
        const auto ms = Feed(t, c.event);
        EXPECT_EQ(ShowAll(ms), ShowAll(c.messages)) << c.name;
        for (const Message& m : ms) {
            // Characters are left out; the other messages hold the scan code in their flag word,
            // so it must not be 0.
            if (m.id != kWmChar) {
                EXPECT_NE(KeyFlagWord(m.second), 0u) << c.name;
            }
        }
    }
}

// The caller feeds the translator alone; the table follows because Translate passes the key on to
// the Input.
TEST_F(Translator, KeysReachTheInputTable) {
    Feed(t, Key(true, SDL_SCANCODE_X, SDLK_x));
    EXPECT_TRUE(KeyDown('X'));
    Feed(t, Key(false, SDL_SCANCODE_X, SDLK_x));
    EXPECT_FALSE(KeyDown('X'));
}

// Adds three hot keys to the fresh translator of each test: PrintScreen alone, Alt+PrintScreen and
// Alt+Enter. The tests refer to them by the ids 0, 1 and 2.
class HotKeys : public Translator {
protected:
    void SetUp() override {
        // Two ids may share a key as long as their modifiers differ, as this one and the next do.
        ASSERT_TRUE(t.RegisterHotKey(0, 0, vk::kSnapshot));
        ASSERT_TRUE(t.RegisterHotKey(1, platform::kModAlt, vk::kSnapshot));
        ASSERT_TRUE(t.RegisterHotKey(2, platform::kModAlt, vk::kReturn));
    }

    // Builds the expected message: the id as first parameter, and in the second the modifiers in
    // the low half with the key code above them.
    static Message Hot(int id, uint32_t mods, uint8_t code) {
        return M(platform::kWmHotKey, static_cast<uintptr_t>(id),
                 static_cast<intptr_t>(mods | (static_cast<uint32_t>(code) << 16)));
    }
};

TEST_F(HotKeys, AltEnterGivesHotKeyTwoAndNoEnter) {
    using namespace platform;
    Feed(t, Key(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT));
    // The hot key message replaces both the key message and the character that Enter would
    // otherwise give.
    EXPECT_EQ(ShowAll(Feed(t, Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT))),
              ShowAll({Hot(2, kModAlt, vk::kReturn)}));
    // A consumed press must stay out of the table too, or code that polls keys would act on the
    // same Enter. Alt was no hot key itself, so it remains down.
    EXPECT_FALSE(KeyDown(vk::kReturn));
    EXPECT_TRUE(KeyDown(vk::kMenu));
    // Its repeats and its release stay away too.
    EXPECT_TRUE(Feed(t, Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, true)).empty());
    EXPECT_FALSE(KeyDown(vk::kReturn));
    // The release is swallowed because its press was; a lone key up would reach a receiver that
    // saw no key down.
    EXPECT_TRUE(Feed(t, Key(false, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)).empty());
    // The next Enter, without Alt, is a key again.
    Feed(t, Key(false, SDL_SCANCODE_LALT, SDLK_LALT, 0));
    const auto ms = Feed(t, Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN));
    // Key down and character are both back, so nothing of the earlier match sticks to the key.
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].id, kWmKeyDown);
    EXPECT_TRUE(KeyDown(vk::kReturn));
}

TEST_F(HotKeys, MatchOnExactModifiersFirstPressAndFocus) {
    using namespace platform;
    const SDL_Scancode ps = SDL_SCANCODE_PRINTSCREEN;
    const SDL_Keycode psk = SDLK_PRINTSCREEN;
    // PrintScreen counts as an extended key, so its ordinary messages carry that flag.
    const intptr_t psData = KeyData(ps | kKfExtended);
    struct Step {
        const char* name;
        SDL_Event event;
        std::vector<Message> messages;
    };
    // The steps depend on each other. Auto-repeats of a fired hot key stay silent, and its release
    // ends that state. An extra Shift or Ctrl prevents the match, while the lock keys do not
    // count. Without focus the combination is an ordinary key. Losing the focus also forgets a
    // held hot key, so the last press fires although the release before it was lost.
    const Step steps[] = {
        {"PrintScreen", Key(true, ps, psk), {Hot(0, 0, vk::kSnapshot)}},
        {"auto-repeat", Key(true, ps, psk, 0, true), {}},
        {"again auto-repeat", Key(true, ps, psk, 0, true), {}},
        {"release", Key(false, ps, psk), {}},
        {"Num Lock and Caps Lock ignored",
         Key(true, ps, psk, KMOD_NUM | KMOD_CAPS),
         {Hot(0, 0, vk::kSnapshot)}},
        {"release", Key(false, ps, psk, KMOD_NUM | KMOD_CAPS), {}},
        {"Alt+PrintScreen", Key(true, ps, psk, KMOD_RALT), {Hot(1, kModAlt, vk::kSnapshot)}},
        {"release", Key(false, ps, psk, KMOD_RALT), {}},
        {"Shift+PrintScreen is a key",
         Key(true, ps, psk, KMOD_LSHIFT),
         {M(kWmKeyDown, vk::kSnapshot, psData)}},
        {"release",
         Key(false, ps, psk, KMOD_LSHIFT),
         {M(kWmKeyUp, vk::kSnapshot, KeyData(ps | kKfExtended | kUp))}},
        {"Ctrl+Alt+Enter is a key",
         Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_ALT | KMOD_CTRL),
         {M(kWmKeyDown, vk::kReturn, KeyData(SDL_SCANCODE_RETURN | kKfAltDown))}},
        {"focus lost", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), {M(kWmActivateApp, 0, 0)}},
        {"PrintScreen without focus is a key",
         Key(true, ps, psk),
         {M(kWmKeyDown, vk::kSnapshot, psData)}},
        {"release",
         Key(false, ps, psk),
         {M(kWmKeyUp, vk::kSnapshot, KeyData(ps | kKfExtended | kUp))}},
        {"focus back", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), {M(kWmActivateApp, 1, 0)}},
        {"a press after a lost release", Key(true, ps, psk), {Hot(0, 0, vk::kSnapshot)}},
        {"its release lost with the focus",
         WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
         {M(kWmActivateApp, 0, 0)}},
        {"focus back", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), {M(kWmActivateApp, 1, 0)}},
        {"the next press fires", Key(true, ps, psk), {Hot(0, 0, vk::kSnapshot)}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(ShowAll(Feed(t, s.event)), ShowAll(s.messages)) << s.name;
    }
    // The last press was taken as a hot key, so the table must not show it although no release
    // followed.
    EXPECT_FALSE(KeyDown(vk::kSnapshot));
}

TEST_F(HotKeys, TableRefusesTakenIdsAndCombinations) {
    EXPECT_FALSE(t.RegisterHotKey(0, platform::kModShift, vk::kSnapshot));  // id taken
    EXPECT_FALSE(t.RegisterHotKey(7, platform::kModAlt, vk::kReturn));      // combination taken
    EXPECT_FALSE(t.RegisterHotKey(8, 0, 0));                                // no key
    EXPECT_TRUE(t.UnregisterHotKey(0));
    // The id is already free, so a second removal reports failure.
    EXPECT_FALSE(t.UnregisterHotKey(0));
    // With id 0 gone the key is ordinary again: one key down, and no character since PrintScreen
    // types none.
    const auto ms = Feed(t, Key(true, SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN));
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].id, platform::kWmKeyDown);
    // Both the id and the combination can be used again after the removal.
    EXPECT_TRUE(t.RegisterHotKey(0, 0, vk::kSnapshot));
    // Ids 0 to 2 are in use, so this fills the remaining places, each with a key of its own: id 3
    // takes 'D'.
    for (int id = 3; id < MessageTranslator::kMaxHotKeys; ++id) {
        EXPECT_TRUE(t.RegisterHotKey(id, 0, static_cast<uint8_t>('A' + id)));
    }
    // The refusal shows a full table as long as 'Z', which is 'A' + 25, was not taken by the loop;
    // that needs kMaxHotKeys to be at most 25.
    EXPECT_FALSE(t.RegisterHotKey(99, 0, 'Z'));  // full
}

TEST_F(Translator, WindowAndPostedEventsGiveTheirMessages) {
    using namespace platform;
    // From here on, window and key events that name another window are dropped.
    t.SetWindowId(5);
    SDL_Event posted{};
    // A posted message travels in an SDL user event: the message id in code and the two parameters
    // in the data pointers.
    posted.type = PostedEventType();
    posted.user.code = static_cast<int32_t>(kWmApp);
    // The pointer fields carry plain integers and do not point at anything. The -7 below checks
    // that a negative value survives the trip.
    posted.user.data1 = reinterpret_cast<void*>(uintptr_t{2});
    posted.user.data2 = reinterpret_cast<void*>(intptr_t{-7});
    // The same event with kWmNull as its message: it can wake a waiting loop but must not reach
    // the receiver as a message.
    SDL_Event wake = posted;
    wake.user.code = kWmNull;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event otherKey = Key(true, SDL_SCANCODE_A, SDLK_a);
    otherKey.key.windowID = 6;
    struct Case {
        const char* name;
        SDL_Event event;
        std::vector<Message> messages;
    };
    // Focus and size messages report changes. The translator starts out as having the focus, so
    // the first gain is silent, and so is the second restore. The posted event has window id 0 and
    // still passes, so the window filter does not apply to it. SDL's quit becomes kWmEndSession,
    // not the kWmClose that closing the window gives.
    const Case cases[] = {
        {"close", WindowEvent(SDL_WINDOWEVENT_CLOSE, 5), {M(kWmClose, 0, 0)}},
        {"close of another window", WindowEvent(SDL_WINDOWEVENT_CLOSE, 6), {}},
        {"key of another window", otherKey, {}},
        {"focus gained while held", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 5), {}},
        {"focus lost", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 5), {M(kWmActivateApp, 0, 0)}},
        {"focus gained", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 5), {M(kWmActivateApp, 1, 0)}},
        {"minimised", WindowEvent(SDL_WINDOWEVENT_MINIMIZED, 5), {M(kWmSize, kSizeMinimized, 0)}},
        {"restored", WindowEvent(SDL_WINDOWEVENT_RESTORED, 5), {M(kWmSize, kSizeRestored, 0)}},
        {"restored again", WindowEvent(SDL_WINDOWEVENT_RESTORED, 5), {}},
        {"exposed", WindowEvent(SDL_WINDOWEVENT_EXPOSED, 5), {}},
        {"posted", posted, {M(kWmApp, 2, -7)}},
        {"wake-up", wake, {}},
        {"SDL quit", quit, {M(kWmEndSession, 1, 0)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowAll(Feed(t, c.event)), ShowAll(c.messages)) << c.name;
    }
    Feed(t, WindowEvent(SDL_WINDOWEVENT_ENTER, 5));
    // Both the translator and the Input keep track of the pointer, so one enter event must set
    // both.
    EXPECT_TRUE(t.PointerInside());
    EXPECT_TRUE(input.CursorState().inside);
    Feed(t, WindowEvent(SDL_WINDOWEVENT_LEAVE, 5));
    EXPECT_FALSE(t.PointerInside());
}

}  // namespace
