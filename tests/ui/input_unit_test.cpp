/*
 * Drives TDInputUnit through a fake backend and checks the directions, button states, joypad map
 * and start-up results that come out. The usual path is Initialize, a change to the fake's keys,
 * axes or buttons, then Update with the ticks that passed; the unit's fields show the change only
 * after that Update. Directions count clockwise from 0 for up, through 2 for right, 4 for down and
 * 6 for left, with -1 for none. States are -1 for up, 0 for just pressed, 1 for held before the
 * first repeat, 2 for a repeat and 3 for held between repeats.
 */
#include "ui/input_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "support/fake_input.h"
#include "support/string_helpers.h"
#include "support/temp_dir.h"

using testsupport::FakeInput;

namespace {

// Has to lie outside the real results, and -1 is one of them: no direction, or a button that is
// up.
constexpr int kAny = -9;  // an expectation that is not checked

// Raw axis values that scale to exactly 10 and 11.
constexpr int32_t kRaw10 = 3440;
// One raw step above kRaw10, so the two pin the edge of the centred zone from both sides. As parts
// of 32767 they are about 10.498 and 10.501 percent, which round to 10 and 11.
constexpr int32_t kRaw11 = 3441;
// The lowest value of a signed 16-bit axis. One scenario also uses it on axis 1, where it means
// fully up.
constexpr int32_t kRawLeft = -32768;

// A unit on the fake input with an active application, and the held keys
// and joypad of each update.
class InputUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application info and the engine globals are shared by the process. The old pointer
        // is kept for TearDown, and the joypad fields are cleared because tests check that opening
        // a joypad sets them.
        previousApp_ = GetAppInfo();
        SetAppInfo(&app_);
        GetEngineGlobals().joypadFound = false;
        GetEngineGlobals().joypadGuid = {};
    }
    void TearDown() override {
        // Also runs after tests that never started unit_, so Finalize has to accept a unit without
        // a backend.
        unit_.Finalize();
        // app_ dies with the fixture, so the global pointer must not go on pointing at it.
        SetAppInfo(previousApp_);
    }

    // Starts the unit with a joypad attached and enabled.
    void StartWithJoypad() {
        ASSERT_TRUE(unit_.Initialize(nullptr, fake_.Backend()));
        // The joypad is attached after the start, so EnableJoypad opens it at once instead of
        // leaving a request for Initialize.
        fake_.AttachJoypad();
        ASSERT_TRUE(unit_.EnableJoypad(true));
    }

    // Holds exactly `keys` (pressing and releasing the difference).
    void Hold(const std::vector<SDL_Scancode>& keys, uint16_t mod = KMOD_NUM) {
        // Only differences are sent: with X and Left held, Hold({X}) releases Left and sends
        // nothing for X. Releases go before presses, and the set drops duplicates.
        std::set<SDL_Scancode> wanted(keys.begin(), keys.end());
        for (SDL_Scancode k : held_) {
            if (!wanted.count(k)) {
                fake_.KeyUp(k, mod);
            }
        }
        for (SDL_Scancode k : wanted) {
            if (!held_.count(k)) {
                fake_.KeyDown(k, mod);
            }
        }
        held_ = wanted;
    }

    // unit_ is declared after fake_ and is therefore destroyed before it, while the backend it was
    // given still exists.
    AppInfo app_;
    AppInfo* previousApp_ = nullptr;
    FakeInput fake_;
    TDInputUnit unit_;
    std::set<SDL_Scancode> held_;
};

// One update of a scenario: what is held, the ticks, and what the unit then
// shows (kAny: not checked).
struct Step {
    // The full set of keys held during the step, not a change to the step before; an empty list
    // lets go of everything.
    std::vector<SDL_Scancode> keys{};
    int32_t ticks = 1;
    int32_t padX = 0;  // raw axis values of the joypad, when one is attached
    int32_t padY = 0;
    int32_t direction = kAny;
    int32_t directionState = kAny;
    int32_t confirmState = kAny;  // virtual button 0
    int32_t confirmCounter = kAny;
};

struct Scenario {
    const char* name;
    // When false, no joypad is attached and the padX and padY of the steps are not used.
    bool joypad;
    std::vector<Step> steps;
};

std::vector<Step> ConfirmHeldOneTickPerUpdate() {
    std::vector<Step> steps;
    // The unit first repeats after 15 ticks and then every 2. The press gives state 0, ticks 1 to
    // 14 give 1, tick 15 gives 2, and from there 3 and 2 take turns until the release gives -1.
    steps.push_back({.keys = {SDL_SCANCODE_X}, .confirmState = 0});
    for (int i = 0; i < 14; ++i) {
        steps.push_back({.keys = {SDL_SCANCODE_X}, .confirmState = 1});
    }
    for (int state : {2, 3, 2, 3, 2, 3}) {
        steps.push_back({.keys = {SDL_SCANCODE_X}, .confirmState = state});
    }
    steps.push_back({.keys = {}, .confirmState = -1});
    return steps;
}

TEST_F(InputUnitTest, ScenariosOfKeysPadAndTicks) {
    const SDL_Scancode left = SDL_SCANCODE_LEFT, right = SDL_SCANCODE_RIGHT, up = SDL_SCANCODE_UP;
    // A direction is still at state 1 after 14 ticks, the fifteenth makes it 2, and going from
    // left to left and up (6 to 7) starts again at 0. When Space takes over from keypad Enter
    // within one step, both press button 0, which therefore stays held at 1 instead of being
    // pressed anew. A single update of 40 ticks yields one state 2, and the release leaves the
    // counter at 10. Left beats right, and a joypad off centre beats the keyboard.
    const std::vector<Scenario> scenarios = {
        {"confirm held one tick per update", false, ConfirmHeldOneTickPerUpdate()},
        {"40 ticks after the press",
         false,
         {{.keys = {SDL_SCANCODE_RETURN}, .confirmState = 0, .confirmCounter = 0},
          {.keys = {SDL_SCANCODE_RETURN}, .ticks = 40, .confirmState = 2, .confirmCounter = 10},
          {.keys = {}, .confirmState = -1, .confirmCounter = 10}}},
        {"keypad Enter and Space confirm",
         false,
         {{.keys = {SDL_SCANCODE_KP_ENTER}, .confirmState = 0},
          {.keys = {SDL_SCANCODE_SPACE}, .confirmState = 1}}},
        {"direction held repeats like a button",
         false,
         {{.keys = {left}, .direction = 6, .directionState = 0},
          {.keys = {left}, .ticks = 14, .direction = 6, .directionState = 1},
          {.keys = {left}, .direction = 6, .directionState = 2},
          {.keys = {left, up}, .direction = 7, .directionState = 0},
          {.keys = {}, .direction = -1, .directionState = -1}}},
        {"left and up, left and right",
         false,
         {{.keys = {left, up}, .direction = 7},
          {.keys = {left, right}, .direction = 6},
          {.keys = {SDL_SCANCODE_DOWN, right}, .direction = 3}}},
        {"numeric pad",
         false,
         {{.keys = {SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_8}, .direction = 7},
          {.keys = {SDL_SCANCODE_KP_2}, .direction = 4},
          {.keys = {SDL_SCANCODE_KP_7}, .direction = 7},
          {.keys = {SDL_SCANCODE_KP_9}, .direction = 1},
          {.keys = {SDL_SCANCODE_KP_1}, .direction = 5},
          {.keys = {SDL_SCANCODE_KP_3}, .direction = 3},
          {.keys = {SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_3}, .direction = 7},
          // The diagonal keys count only when nothing else sets a direction.
          {.keys = {right, SDL_SCANCODE_KP_7}, .direction = 2},
          {.keys = {SDL_SCANCODE_KP_5}, .direction = -1}}},
        {"a centred joypad leaves the keyboard's direction",
         true,
         {{.keys = {right}, .direction = 2}, {.keys = {}, .direction = -1}}},
        {"a joypad held left wins over a keyboard held right",
         true,
         {{.keys = {right}, .padX = kRawLeft, .direction = 6},
          {.keys = {right}, .padX = kRawLeft, .padY = kRawLeft, .direction = 7}}},
        {"axis 10 is centred, 11 is past it",
         true,
         {{.padX = kRaw10, .direction = -1},
          {.padX = kRaw11, .direction = 2},
          {.padX = -kRaw10, .padY = kRaw10, .direction = -1},
          {.padX = -kRaw11, .padY = kRaw11, .direction = 5},
          {.padY = -kRaw10, .direction = -1},
          {.padY = -kRaw11, .direction = 0}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A new fake and unit for each scenario, so held keys and counters do not run on into the
        // next. The fixture still provides the active application.
        FakeInput fake;
        TDInputUnit unit;
        ASSERT_TRUE(unit.Initialize(nullptr, fake.Backend()));
        if (s.joypad) {
            fake.AttachJoypad();
            ASSERT_TRUE(unit.EnableJoypad(true));
        }
        std::set<SDL_Scancode> held;
        int n = 0;
        for (const Step& step : s.steps) {
            SCOPED_TRACE("update " + std::to_string(n++));
            std::set<SDL_Scancode> wanted(step.keys.begin(), step.keys.end());
            // Sends the same differences as Hold, but to this scenario's own fake and against its
            // own held set.
            for (SDL_Scancode k : held) {
                if (!wanted.count(k)) {
                    fake.KeyUp(k);
                }
            }
            for (SDL_Scancode k : wanted) {
                if (!held.count(k)) {
                    fake.KeyDown(k);
                }
            }
            held = wanted;
            if (s.joypad) {
                // Set on each step, so a step that gives no axis values centres the stick again.
                fake.SetAxis(0, step.padX);
                fake.SetAxis(1, step.padY);
            }
            unit.Update(step.ticks);
            if (step.direction != kAny) {
                EXPECT_EQ(unit.direction, step.direction);
            }
            if (step.directionState != kAny) {
                EXPECT_EQ(unit.directionState, step.directionState);
            }
            if (step.confirmState != kAny) {
                EXPECT_EQ(unit.buttonStates[0], step.confirmState);
                // States 0 and 2 both count as a repeat, so the press itself is included; only
                // state 0 counts as pushed.
                EXPECT_EQ(unit.IsButtonRepeat(0), step.confirmState == 0 || step.confirmState == 2);
                EXPECT_EQ(unit.IsButtonPushed(0), step.confirmState == 0);
            }
            if (step.confirmCounter != kAny) {
                EXPECT_EQ(unit.buttonCounters[0], step.confirmCounter);
            }
            if (step.directionState != kAny && step.direction != kAny) {
                // The comparisons bind tighter than the ?: operator, so the expected value is the
                // direction in states 0 and 2 and -1 otherwise. A held direction thus triggers on
                // the same ticks as a button's repeat.
                EXPECT_EQ(
                    unit.GetDirectionTrigger(),
                    step.directionState == 0 || step.directionState == 2 ? step.direction : -1);
            }
        }
        unit.Finalize();
    }
}

TEST_F(InputUnitTest, EveryKeyOfTheKeyMapPressesItsButton) {
    struct Case {
        SDL_Scancode key;
        int32_t button;
    };
    std::vector<Case> cases = {
        {SDL_SCANCODE_X, 0},        {SDL_SCANCODE_SPACE, 0}, {SDL_SCANCODE_RETURN, 0},
        {SDL_SCANCODE_KP_ENTER, 0}, {SDL_SCANCODE_Z, 1},     {SDL_SCANCODE_ESCAPE, 1},
        {SDL_SCANCODE_S, 2},        {SDL_SCANCODE_A, 3},     {SDL_SCANCODE_Q, 4},
        {SDL_SCANCODE_PAGEUP, 4},   {SDL_SCANCODE_F1, 4},    {SDL_SCANCODE_W, 5},
        {SDL_SCANCODE_PAGEDOWN, 5}, {SDL_SCANCODE_F2, 5},    {SDL_SCANCODE_SLASH, 16},
    };
    for (int n = 3; n <= 12; ++n) {
        // F3 gives button 6 and F12 gives button 15. SDL numbers F1 to F12 in one unbroken run, so
        // adding n - 1 reaches the right key.
        cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + n - 1), n + 3});
    }
    ASSERT_TRUE(unit_.Initialize(nullptr, fake_.Backend()));
    for (const Case& c : cases) {
        Hold({c.key});
        unit_.Update(1);
        for (int32_t b = 0; b < TDInputUnit::kButtonCount; ++b) {
            // Looks at all the buttons, so a key that pressed a second one as well would fail.
            EXPECT_EQ(unit_.IsButtonPushed(b), b == c.button) << "scan code " << c.key;
        }
        // The key must be seen up before the next case. X and Space share button 0; without this
        // release and update Space would find it already held, in state 1, and it would not count
        // as pushed.
        Hold({});
        unit_.Update(1);
    }
    // Keys outside the map press nothing.
    Hold({SDL_SCANCODE_B, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_TAB});
    unit_.Update(1);
    for (int32_t b = 0; b < TDInputUnit::kButtonCount; ++b) {
        EXPECT_EQ(unit_.buttons[b], 0) << b;
    }
}

TEST_F(InputUnitTest, ButtonQueriesOutsideTheSeventeenButtonsAreFalse) {
    ASSERT_TRUE(unit_.Initialize(nullptr, fake_.Backend()));
    // Holds the first and the last button, 0 and 16, so an index of -1 or 17 that was pulled back
    // into range would read true and fail the test.
    Hold({SDL_SCANCODE_X, SDL_SCANCODE_SLASH});
    unit_.Update(1);
    EXPECT_TRUE(unit_.IsButtonPushed(16));
    EXPECT_TRUE(unit_.IsButtonRepeat(16));
    for (int32_t n : {-1, 17, 18, 1000, -1000}) {
        EXPECT_FALSE(unit_.IsButtonPushed(n)) << n;
        EXPECT_FALSE(unit_.IsButtonRepeat(n)) << n;
    }
}

TEST_F(InputUnitTest, InactiveApplicationReadsEveryKeyUp) {
    ASSERT_TRUE(unit_.Initialize(nullptr, fake_.Backend()));
    Hold({SDL_SCANCODE_X, SDL_SCANCODE_LEFT});
    unit_.Update(1);
    EXPECT_TRUE(unit_.IsButtonPushed(0));
    EXPECT_EQ(unit_.direction, 6);

    // The fake still has both keys down. Only the application's flag changes, and the unit must
    // read zeros in their place.
    app_.active = false;
    unit_.Update(1);
    EXPECT_EQ(unit_.buttonStates[0], -1);
    EXPECT_EQ(unit_.direction, -1);
    EXPECT_TRUE(std::all_of(unit_.keyState.begin(), unit_.keyState.end(),
                            [](uint8_t v) { return v == 0; }));

    app_.active = true;
    unit_.Update(1);
    // The keys never went up, yet they count as a new press, because the inactive update had put
    // the button back to -1.
    EXPECT_TRUE(unit_.IsButtonPushed(0));
}

TEST_F(InputUnitTest, JoypadButtonsThroughThePadMap) {
    StartWithJoypad();
    EXPECT_TRUE(GetEngineGlobals().joypadFound);
    EXPECT_EQ(GetEngineGlobals().joypadGuid, FakeInput::Guid(1));

    fake_.SetButton(9, true);
    fake_.SetButton(10, true);  // no virtual button takes 10 by default
    unit_.Update(1);
    for (int32_t b = 0; b < TDInputUnit::kButtonCount; ++b) {
        EXPECT_EQ(unit_.IsButtonPushed(b), b == 9) << b;
    }
    // The raw state of joypad button 10 is kept even though it presses no virtual button.
    EXPECT_EQ(unit_.joypadButtons[10], platform::kKeyDown);
}

TEST_F(InputUnitTest, JoypadConfigValues) {
    struct Case {
        const char* value;
        int32_t expected;  // pad map entry of virtual button 2, which starts at 7
    };
    const Case cases[] = {
        {"5", 5},  {"0", 0}, {"31", 31}, {"32", 2}, {"40", 2},
        {"-3", 2}, {"x", 2}, {"5x", 2},  {"", 7},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        // Names in the file count from 1, so Button3 is padMap[2].
        auto path =
            dir.WriteFile("DaskTrial.ini", std::string("[Joypad]\r\nButton3=") + c.value + "\r\n");
        TDInputUnit unit;
        // Starting from 7 tells the outcomes apart: a number from 0 to 31 is taken over, while 32,
        // -3 or 5x puts back the default 2, which could not be told from an untouched entry if the
        // start were 2 as well.
        unit.padMap[2] = 7;
        unit.LoadJoypadConfig(testsupport::Wide(path.string()));
        EXPECT_EQ(unit.padMap[2], c.expected) << '"' << c.value << '"';
        EXPECT_EQ(unit.padMap[3], 3);  // the other entries as they were
        EXPECT_EQ(unit.padMap[10], -1);
    }
    // A folder or a missing file leaves the defaults.
    for (const char* name : {"folder", "missing.ini"}) {
        // Only "folder" is created, as a directory, while "missing.ini" stays absent; neither
        // gives the unit a file to read.
        if (std::string(name) == "folder") {
            std::filesystem::create_directory(dir / name);
        }
        TDInputUnit unit;
        unit.LoadJoypadConfig(testsupport::Wide((dir / name).string()));
        for (int32_t b = 0; b < TDInputUnit::kButtonCount; ++b) {
            EXPECT_EQ(unit.padMap[b], b < 10 ? b : -1) << name << " " << b;
        }
    }
}

TEST_F(InputUnitTest, ConfiguredJoypadButtonPressesItsVirtualButton) {
    testsupport::TempDir dir;
    auto path = dir.WriteFile("DaskTrial.ini", "[Joypad]\r\nButton3=5\r\nButton6=9\r\n");
    // The map is loaded before the start and must survive Initialize. Button3=5 sets padMap[2] to
    // 5, and Button6=9 sets padMap[5] to 9.
    unit_.LoadJoypadConfig(testsupport::Wide(path.string()));
    StartWithJoypad();
    fake_.SetButton(5, true);
    unit_.Update(1);
    for (int32_t b = 0; b < TDInputUnit::kButtonCount; ++b) {
        // Joypad button 5 no longer reaches virtual button 5, whose entry is now 9, so just
        // virtual button 2 goes down.
        EXPECT_EQ(unit_.IsButtonPushed(b), b == 2) << b;
    }
    fake_.SetButton(9, true);
    unit_.Update(1);
    // Joypad button 5 is still down, so virtual button 2 has moved on from pressed to held. Joypad
    // button 9 feeds both padMap[5] and padMap[9], and both virtual buttons start at 0.
    EXPECT_EQ(unit_.buttonStates[2], 1);
    EXPECT_EQ(unit_.buttonStates[5], 0);
    EXPECT_EQ(unit_.buttonStates[9], 0);  // its default, joypad button 9, as well
}

TEST_F(InputUnitTest, LostJoypadStaysClosedUntilEnabledAgain) {
    StartWithJoypad();
    fake_.SetAxis(0, kRawLeft);
    unit_.Update(1);
    EXPECT_EQ(unit_.direction, 6);

    fake_.DetachJoypad();
    // The loss takes effect in Update, which closes the joypad and drops the left direction it was
    // giving.
    unit_.Update(1);
    EXPECT_FALSE(unit_.joypadOpen);
    EXPECT_EQ(unit_.joypadDirection, -1);
    EXPECT_EQ(unit_.direction, -1);

    // A new device is not taken up by itself.
    fake_.AttachJoypad(40);
    fake_.SetButton(0, true);
    unit_.Update(1);
    EXPECT_FALSE(unit_.joypadOpen);
    EXPECT_FALSE(unit_.IsButtonPushed(0));

    // Asking again opens the device attached in the meantime, and its GUID replaces that of the
    // lost joypad in the globals.
    EXPECT_TRUE(unit_.EnableJoypad(true));
    EXPECT_EQ(GetEngineGlobals().joypadGuid, FakeInput::Guid(40));
    unit_.Update(1);
    // Button 0 was down before the joypad was opened and still counts as a fresh press, since the
    // unit had not read it until now.
    EXPECT_TRUE(unit_.IsButtonPushed(0));

    // Switching off returns false, and the button that is still held reads as released at the next
    // update.
    EXPECT_FALSE(unit_.EnableJoypad(false));
    unit_.Update(1);
    EXPECT_EQ(unit_.buttonStates[0], -1);
}

TEST_F(InputUnitTest, StartRequestsAndFailures) {
    {
        // No key state can be had: the start fails.
        FakeInput fake;
        fake.Backend().SetInjectedCapabilities(false, true);
        TDInputUnit unit;
        EXPECT_FALSE(unit.Initialize(nullptr, fake.Backend()));
        // A null backend marks a unit that is not started, so a failed start must not leave the
        // pointer set.
        EXPECT_EQ(unit.backend, nullptr);
    }
    {
        // A keyboard requested before the start cannot be opened: the start
        // fails and gives the backend back.
        FakeInput fake;
        TDInputUnit unit;
        // Before a start this only records a request, hence true. On a started unit, as in the
        // next block, the same call returns false.
        EXPECT_TRUE(unit.ResetKeyboard());
        EXPECT_FALSE(unit.Initialize(nullptr, fake.Backend()));
        EXPECT_EQ(unit.backend, nullptr);
        EXPECT_FALSE(fake.Backend().IsStarted());
    }
    {
        // Once started, the keyboard stays closed and the keys still count.
        FakeInput fake;
        TDInputUnit unit;
        ASSERT_TRUE(unit.Initialize(nullptr, fake.Backend()));
        EXPECT_FALSE(unit.ResetKeyboard());
        fake.KeyDown(SDL_SCANCODE_Z);
        unit.Update(1);
        EXPECT_TRUE(unit.IsButtonPushed(1));
        unit.Finalize();
        EXPECT_FALSE(fake.Backend().IsStarted());
        EXPECT_EQ(unit.backend, nullptr);
    }
    {
        // A joypad requested before the start opens with it.
        FakeInput fake;
        fake.AttachJoypad(20);
        TDInputUnit unit;
        // Returns true for the request alone; the globals stay untouched until Initialize opens
        // the joypad.
        EXPECT_TRUE(unit.EnableJoypad(true));
        EXPECT_FALSE(GetEngineGlobals().joypadFound);
        ASSERT_TRUE(unit.Initialize(nullptr, fake.Backend()));
        EXPECT_TRUE(unit.joypadOpen);
        EXPECT_TRUE(GetEngineGlobals().joypadFound);
        EXPECT_EQ(GetEngineGlobals().joypadGuid, FakeInput::Guid(20));
        unit.Finalize();
        EXPECT_FALSE(unit.joypadOpen);
    }
    {
        // Requested but absent: the request is dropped.
        FakeInput fake;
        TDInputUnit unit;
        EXPECT_TRUE(unit.EnableJoypad(true));
        // An absent joypad does not fail the start, unlike the keyboard request above.
        ASSERT_TRUE(unit.Initialize(nullptr, fake.Backend()));
        EXPECT_FALSE(unit.joypadOpen);
        unit.Finalize();
    }
    {
        // Without joystick support the unit starts, and the joypad never opens.
        FakeInput fake(false);
        // A joypad is attached all the same, so the refusal comes from the lack of support and not
        // from a missing device.
        fake.AttachJoypad();
        TDInputUnit unit;
        ASSERT_TRUE(unit.Initialize(nullptr, fake.Backend()));
        EXPECT_FALSE(unit.EnableJoypad(true));
        EXPECT_FALSE(unit.OpenJoypad());
        unit.Finalize();
    }
}

TEST_F(InputUnitTest, NewUnitAndTrackerPair) {
    JnObjTracker tracker;
    TDInputUnit* unit = tracker.CreateInput();
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(tracker.IsTracked(unit));
    EXPECT_EQ(unit->backend, nullptr);
    EXPECT_FALSE(unit->keyboardOpen);
    EXPECT_FALSE(unit->joypadOpen);
    EXPECT_EQ(unit->direction, -1);
    EXPECT_EQ(unit->keyboardDirection, -1);
    EXPECT_EQ(unit->joypadDirection, -1);
    EXPECT_EQ(unit->directionState, -1);
    // This delay and the interval below are the 15 and 2 ticks behind the states in
    // ConfirmHeldOneTickPerUpdate.
    EXPECT_EQ(unit->repeatDelay, 15);
    EXPECT_EQ(unit->repeatInterval, 2);
    for (int32_t b = 0; b < TDInputUnit::kButtonCount; ++b) {
        EXPECT_EQ(unit->padMap[b], b < 10 ? b : -1);
        EXPECT_EQ(unit->buttonStates[b], -1);
        EXPECT_EQ(unit->buttonCounters[b], 0);
    }
    // Before a start the unit reads nothing.
    unit->Update(1);
    EXPECT_EQ(unit->direction, -1);
    // ReleaseInput also sets the caller's pointer to null, and the final count of 0 shows that the
    // tracker has let go of the unit.
    EXPECT_TRUE(tracker.ReleaseInput(unit));
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(tracker.Count(), 0u);
}

}  // namespace
