// The game window's message side on the frame rig: window messages to queued
// input events and to the panels, the queue's states and interrupt, the hot
// keys, the display-mode message, the close decision and the end of the
// logon.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_rig.h"
#include "app/game_window.h"
#include "app/game_window_input.h"
#include "engine/globals.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "ui/event.h"
#include "ui/event_listener.h"

namespace {

using frametest::FrameRig;
using frametest::RigOptions;
using platform::Message;
using platform::MessageBoxAnswer;
using platform::ScriptedMessageBoxes;

// Records what the root panel receives, one line per event.
class InputLog {
public:
    // Adds one listener per kind and hands each to the panel, which owns it from then on. The
    // listeners keep a reference to this log, so it must still exist whenever the panel dispatches
    // an event. Further calls add to what is already watched.
    void Watch(JnDisplayPanel& panel, std::initializer_list<int32_t> kinds) {
        for (int32_t kind : kinds) {
            panel.AddEventListener(std::make_unique<Listener>(kind, *this));
        }
    }
    void WatchAll(JnDisplayPanel& panel) {
        Watch(panel,
              {evMouseDown, evMouseUp, evMouseMove, evMouseWheel, evKeyDown, evKeyUp, evKeyPress});
    }
    // Swapping with an empty vector hands the lines over and clears the log in one step, so a
    // second call returns just what arrived since the first.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    std::vector<std::string> lines;
    // Runs inside the dispatch, after the event's line is stored. A test can use it to change the
    // window while later events are still queued.
    std::function<void(const JnEvent&)> onEvent;

private:
    class Listener : public JnEventListenerBase {
    public:
        Listener(int32_t kind, InputLog& log) : JnEventListenerBase(kind, false), log_(log) {}
        // The second parameter has no name and is left alone, so recording an event never writes
        // to the caller's flag.
        void Handle(JnEvent* event, bool*) override {
            log_.lines.push_back(Describe(*event));
            if (log_.onEvent) {
                log_.onEvent(*event);
            }
        }

    private:
        InputLog& log_;
    };

    // Picks the format by the event's dynamic type, then writes its fields in a fixed order.
    // Button 0 pressed with flags 61 at local position 10,20 becomes "down0 f61 10,20". The tests
    // compare these strings exactly, so a change to the format changes every expectation.
    static std::string Describe(const JnEvent& event) {
        auto s = [](auto v) { return std::to_string(v); };
        if (const auto* b = dynamic_cast<const JnMouseButtonEvent*>(&event)) {
            // Press and release share one event class, so the kind tells them apart; anything but
            // evMouseDown is written as "up".
            return std::string(event.kind == evMouseDown ? "down" : "up") + s(b->button) + " f" +
                   s(b->flags) + " " + s(b->localX) + "," + s(b->localY);
        }
        if (const auto* m = dynamic_cast<const JnMouseMoveEvent*>(&event)) {
            return "move f" + s(m->flags) + " " + s(m->localX) + "," + s(m->localY);
        }
        if (const auto* w = dynamic_cast<const JnMouseWheelEvent*>(&event)) {
            return "wheel f" + s(w->flags) + " " + s(w->delta) + " " + s(w->localX) + "," +
                   s(w->localY);
        }
        if (const auto* k = dynamic_cast<const JnKeyDownEvent*>(&event)) {
            return "keydown " + s(k->key) + " f" + s(k->flags);
        }
        if (const auto* k = dynamic_cast<const JnKeyUpEvent*>(&event)) {
            return "keyup " + s(k->key) + " f" + s(k->flags);
        }
        if (const auto* c = dynamic_cast<const JnKeyPressEvent*>(&event)) {
            return "char " + s(c->character);
        }
        // Kinds without a branch of their own end here with just their number, which is how the
        // hover test recognises enter and leave.
        return "event " + s(event.kind);
    }
};

class FakeShell final : public GameWindowShell {
public:
    // Stores the result instead of ending a loop, so a test can check both how often the end was
    // asked for and with which code.
    void EndModalLoop(int result) override { ended.push_back(result); }
    bool IsMinimized() const override { return minimized; }
    std::vector<int> ended;
    bool minimized = false;
};

class FakeModeSwitch final : public ScreenModeSwitch {
public:
    bool IsReady() const override { return ready; }
    // The mode is recorded before the outcome is returned, so a failed switch still shows up in
    // the list. The "failed switch" cases rely on this: they expect {1} and a terminated thread.
    bool Toggle(int32_t mode) override {
        toggled.push_back(mode);
        return succeed;
    }
    bool ready = true;
    bool succeed = true;
    std::vector<int32_t> toggled;
};

class RecordingThread final : public FrameGameThread {
public:
    void Terminate() override { terminated = true; }
    void PostRequest(int32_t code) override { requests.push_back(code); }
    // Returns at once and reports that the thread has not ended. The end-of-logon test therefore
    // takes the path where the wait runs out, without spending the time.
    bool WaitForEnd(uint32_t timeoutMs) override {
        waits.push_back(timeoutMs);
        return false;
    }
    std::atomic<bool> terminated{false};
    std::vector<int32_t> requests;
    std::vector<uint32_t> waits;
};

// AppInfo for one test, active.
class AppInfoScope {
public:
    // The earlier pointer is read in the initialiser list, before the body installs this object's
    // info; the other way round the destructor would put back a pointer to itself.
    AppInfoScope() : previous_(GetAppInfo()) { SetAppInfo(&info); }
    ~AppInfoScope() { SetAppInfo(previous_); }
    AppInfo info;

private:
    AppInfo* previous_;
};

// The availability of the full-screen modes for one test.
class ModesAvailable {
public:
    // Saves both flags before overwriting them. They are process-wide, so without the destructor's
    // restore one table row would decide the modes for the tests that follow.
    ModesAvailable(bool letterbox, bool full720)
        : letterbox_(GetDisplayModeGlobals().letterboxAvailable.load()),
          full720_(GetDisplayModeGlobals().fullScreen720Available.load()) {
        GetDisplayModeGlobals().letterboxAvailable.store(letterbox);
        GetDisplayModeGlobals().fullScreen720Available.store(full720);
    }
    ~ModesAvailable() {
        GetDisplayModeGlobals().letterboxAvailable.store(letterbox_);
        GetDisplayModeGlobals().fullScreen720Available.store(full720_);
    }

private:
    bool letterbox_;
    bool full720_;
};

struct MessageRig {
    // Brings the window to a state in which input is taken: a menu state, no interrupt, and the
    // root panel accepting keys and being logged. Tests that need another state set it after this
    // constructor has run.
    explicit MessageRig(RigOptions options = {}) : rig(WithOwnQueue(options)) {
        window().SetWindowShell(&shell);
        window().SetScreenModeSwitch(&modeSwitch);
        rig.root.SetKeyControl(true);
        log.WatchAll(rig.root);
        window().SetState(kScreenMenu);
        window().SetInterruptFlag(false);
    }
    // Works on a copy and forces just this one option, so a case can choose its window mode and
    // sizes but cannot turn the own queue off.
    static RigOptions WithOwnQueue(RigOptions options) {
        options.ownQueue = true;
        return options;
    }
    CGameWnd& window() { return *rig.window; }
    // Takes the route of an ordinary message and drops any outcome. Tests that need to know
    // whether a message was handled, or its result value, call OnWndMsg directly.
    void Send(uint32_t id, uintptr_t first = 0, intptr_t second = 0) {
        window().HandleMessage(Message{id, first, second});
    }
    // Sends the press alone, with no release after it, so one click is exactly one queued event.
    void Click(int x, int y) {
        Send(platform::kWmLButtonDown, platform::kMkLButton, platform::MakePositionParam(x, y));
    }
    // Empties the queue into the panels first and reads the log second. The result holds
    // everything logged since the last Take, not just this dispatch.
    std::vector<std::string> Dispatched() {
        window().DispatchInputEvents();
        return log.Take();
    }

    // Declared before the rig, so the test's AppInfo is installed before the window is built and
    // is put back after the window is destroyed.
    AppInfoScope app;
    FrameRig rig;
    FakeShell shell;
    FakeModeSwitch modeSwitch;
    InputLog log;
};

// Key data of a real key: repeat 1, the scan byte in bits 16-23.
constexpr intptr_t kKeyData = (30 << 16) | 1;

using Strings = std::vector<std::string>;

// Each row sends one message through a fresh rig and compares the log line it ends up as. Mouse
// flags come from the message's first parameter together with a held Alt; key flags come from the
// key data together with the held modifiers.
TEST(WindowMessages, MessagesBecomeEventsWithTheirFlags) {
    struct Case {
        const char* name;
        Message message;
        int letterbox;      // the letterbox offset in mode 1, 0 windowed
        SDL_Scancode held;  // a modifier held in the input, or UNKNOWN
        Strings expected;
    };
    using namespace platform;
    const intptr_t at = MakePositionParam(100, 60);
    // The wheel distance travels in the upper 16 bits of the first parameter and the button and
    // modifier bits in the lower 16.
    const uintptr_t wheelUp = static_cast<uintptr_t>(120) << 16;
    // The cast to uint16_t keeps the sign from spreading into higher bits: -120 becomes 65416
    // before the shift. The handler must read it back as a signed 16-bit value to arrive at -120.
    const uintptr_t wheelDown =
        (static_cast<uintptr_t>(static_cast<uint16_t>(-120)) << 16) | kMkShift;
    // Alt adds 2 to the mouse flags, so 61 with a button turns into 63, and Alt alone gives 2. For
    // keys, the key data alone gives 2, Shift makes it 3 and Ctrl 6, while a key up with zero key
    // data gives 0. In the letterboxed row the offset is subtracted from y, 30 - 40 = -10, and the
    // negative value is passed on.
    const Case cases[] = {
        {"move", {kWmMouseMove, 0, at}, 0, SDL_SCANCODE_UNKNOWN, {"move f0 100,60"}},
        {"left down",
         {kWmLButtonDown, kMkLButton, at},
         0,
         SDL_SCANCODE_UNKNOWN,
         {"down0 f61 100,60"}},
        {"right up", {kWmRButtonUp, 0, at}, 0, SDL_SCANCODE_UNKNOWN, {"up1 f0 100,60"}},
        {"middle down with Alt",
         {kWmMButtonDown, kMkMButton, at},
         0,
         SDL_SCANCODE_LALT,
         {"down2 f63 100,60"}},
        {"move with Alt alone", {kWmMouseMove, 0, at}, 0, SDL_SCANCODE_LALT, {"move f2 100,60"}},
        {"letterboxed, not clamped",
         {kWmLButtonDown, 0, MakePositionParam(5, 30)},
         40,
         SDL_SCANCODE_UNKNOWN,
         {"down0 f0 5,-10"}},
        {"wheel away",
         {kWmMouseWheel, wheelUp, 0},
         0,
         SDL_SCANCODE_UNKNOWN,
         {"wheel f0 120 300,200"}},
        {"wheel toward with Shift",
         {kWmMouseWheel, wheelDown, 0},
         0,
         SDL_SCANCODE_UNKNOWN,
         {"wheel f61 -120 300,200"}},
        {"key down", {kWmKeyDown, 0x41, kKeyData}, 0, SDL_SCANCODE_UNKNOWN, {"keydown 65 f2"}},
        {"key down with Shift",
         {kWmKeyDown, 0x41, kKeyData},
         0,
         SDL_SCANCODE_LSHIFT,
         {"keydown 65 f3"}},
        {"system key down with Ctrl",
         {kWmSysKeyDown, 0x79, kKeyData},
         0,
         SDL_SCANCODE_RCTRL,
         {"keydown 121 f6"}},
        {"key up, no key flags", {kWmKeyUp, 0x0D, 0}, 0, SDL_SCANCODE_UNKNOWN, {"keyup 13 f0"}},
        {"system key up", {kWmSysKeyUp, 0x12, kKeyData}, 0, SDL_SCANCODE_UNKNOWN, {"keyup 18 f2"}},
        {"character", {kWmChar, 'a', kKeyData}, 0, SDL_SCANCODE_LSHIFT, {"char 97"}},
        {"activation is no input", {kWmActivateApp, 1, 0}, 0, SDL_SCANCODE_UNKNOWN, {}},
    };
    for (const Case& c : cases) {
        RigOptions options;
        // Mode 1 needs a back buffer with a bar above and below the 720-line picture: an offset of
        // 40 gives 720 + 2 * 40 = 800 lines.
        if (c.letterbox > 0) {
            options.windowMode = 1;
            options.letterboxOffset = c.letterbox;
            options.backBufferHeight = 720 + 2 * c.letterbox;
        }
        MessageRig m(options);
        // The wheel rows send no position, yet expect 300,200: a wheel event takes its place from
        // the pointer in the input, which is set here. The letterbox offset is added so that the
        // pointer would sit at the same picture position in mode 1.
        m.rig.input.MoveMouse(300, 200 + c.letterbox);
        // The modifier is held in the input and not in the message, since Alt and the key
        // modifiers are looked up there.
        if (c.held != SDL_SCANCODE_UNKNOWN) {
            m.rig.input.KeyDown(c.held);
        }
        m.window().HandleMessage(c.message);
        Strings got = m.Dispatched();
        // The pointer's own moves are no part of the case.
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The state is tested when the message arrives. In the other states the click is dropped at once
// and is not kept for later.
TEST(WindowMessages, OnlyTheMenuPlayAndMovieStatesTakeInput) {
    struct Case {
        int32_t state;
        bool reaches;
    };
    const Case cases[] = {
        {kScreenBlank, false},      {kScreenMenu, true},     {kScreenPlay, true},
        {kScreenMovie, true},       {kScreenLoading, false}, {kScreenBusy, false},
        {kScreenTransition, false}, {kScreenClosing, false},
    };
    for (const Case& c : cases) {
        MessageRig m;
        m.window().SetState(c.state);
        m.Click(10, 20);
        // Counted before any dispatch, which separates "never queued" from "queued but not
        // delivered".
        EXPECT_EQ(m.window().QueuedInputEvents(), c.reaches ? 1u : 0u) << c.state;
        // Dispatched in the state itself where it counts, else once the menu is back.
        if (!c.reaches) {
            // Going back to a state that takes input shows that nothing was held over: a click
            // made while loading must not press something in the menu.
            m.window().SetState(kScreenMenu);
        }
        EXPECT_EQ(m.Dispatched(), c.reaches ? Strings{"down0 f61 10,20"} : Strings{}) << c.state;
    }
}

// Covers both ways out of an interrupted dispatch: the remaining events are delivered once the
// interrupt is cleared, or they are discarded when the queue is emptied first.
TEST(WindowMessages, DispatchStopsAtTheInterruptAndWaitsForTheNextFrame) {
    MessageRig m;
    RecordingThread thread;
    m.window().SetGameThread(&thread);
    // The first click makes its unit post a request, as a button does.
    m.log.onEvent = [&](const JnEvent& event) {
        // The check for an empty request list makes the hook act on the first press alone; without
        // it the second click would set the interrupt again when it is finally delivered.
        if (event.kind == evMouseDown && thread.requests.empty()) {
            thread.PostRequest(3);
            m.window().SetInterruptFlag(true);
        }
    };
    m.Click(10, 10);
    m.Click(20, 20);
    // The flag is set from inside the first event's handler, so the dispatch has to look at it
    // between events, not just once at the start.
    EXPECT_EQ(m.Dispatched(), Strings{"down0 f61 10,10"});
    EXPECT_EQ(m.window().QueuedInputEvents(), 1u);
    // The frames of the request's handling leave it queued...
    m.window().Frame();
    EXPECT_EQ(m.log.Take(), Strings{});
    // ... until the next wait clears the interrupt: its first frame hands it on.
    m.window().SetInterruptFlag(false);
    m.window().Frame();
    EXPECT_EQ(m.log.Take(), Strings{"down0 f61 20,20"});

    // Unless the next screen comes first, which empties the queue.
    thread.requests.clear();
    m.Click(10, 10);
    m.Click(20, 20);
    EXPECT_EQ(m.Dispatched(), Strings{"down0 f61 10,10"});
    // The order matters: the queue is emptied while the interrupt is still set, so the second
    // click has no chance to reach the panels.
    m.window().ClearInputEvents();
    m.window().SetInterruptFlag(false);
    EXPECT_EQ(m.Dispatched(), Strings{});
    // The thread object is declared after the rig and is destroyed before it, so the window must
    // let go of the pointer first. The other tests with a game thread end the same way.
    m.window().SetGameThread(nullptr);
}

TEST(WindowMessages, CursorTypeMinusTwoStopsMouseInputButNotKeys) {
    // -1 and 0 are the neighbours on the other side of the limit: type -1 still takes the mouse,
    // so a test for "negative" would be wrong here.
    for (int32_t type : {-2, -1, 0}) {
        MessageRig m;
        m.window().SetCursorType(type);
        m.Click(10, 20);
        m.Send(platform::kWmKeyDown, 0x20, kKeyData);
        m.Send(platform::kWmChar, ' ', kKeyData);
        const Strings keys{"keydown 32 f2", "char 32"};
        Strings expected = keys;
        if (type >= -1) {
            // The click was sent ahead of the keys, and mouse and key events share one queue, so
            // it has to come out first.
            expected.insert(expected.begin(), "down0 f61 10,20");
        }
        EXPECT_EQ(m.Dispatched(), expected) << type;
    }
}

// Enter and leave are not sent as messages; Frame derives them from the pointer. They must still
// be delivered within the frame even though the rig uses its own queue.
TEST(WindowMessages, HoverEventsTravelTheOwnQueue) {
    MessageRig m;
    m.log.Watch(m.rig.root, {evMouseEnter, evMouseLeave});
    m.rig.input.MoveMouse(40, 50);
    m.rig.input.SetMouseInside(true);
    m.window().Frame();
    m.rig.input.SetMouseInside(false);
    m.window().Frame();
    const Strings got = m.log.Take();
    // Searched for instead of compared as a whole list, because the frames may log pointer moves
    // as well.
    EXPECT_NE(std::find(got.begin(), got.end(), "event " + std::to_string(evMouseEnter)),
              got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "event " + std::to_string(evMouseLeave)),
              got.end());
}

// A running game thread is asked to terminate and the loop goes on; without one, or when the
// window is already closing or stopped, the modal loop ends with 1. The question appears in window
// mode 2 only, and Cancel leaves everything as it was.
TEST(WindowMessages, CloseDecision) {
    struct Case {
        const char* name;
        int32_t windowMode;
        int32_t state;
        bool gameThread;
        std::vector<MessageBoxAnswer> answers;
        size_t boxes;
        bool terminated;
        bool ended;
        int32_t stateAfter;
    };
    // The last two rows have a thread and are windowed, but neither asks nor terminates: the state
    // is looked at before both. Otherwise a second close could wait on the user again.
    const Case cases[] = {
        {"full screen: no question", 0, kScreenPlay, true, {}, 0, true, false, kScreenPlay},
        {"letterboxed: no question", 1, kScreenPlay, true, {}, 0, true, false, kScreenPlay},
        {"windowed, Cancel",
         2,
         kScreenPlay,
         true,
         {MessageBoxAnswer::kCancel},
         1,
         false,
         false,
         kScreenPlay},
        {"windowed, OK",
         2,
         kScreenMenu,
         true,
         {MessageBoxAnswer::kOk},
         1,
         true,
         false,
         kScreenMenu},
        {"no game thread", 2, kScreenMenu, false, {}, 0, false, true, kScreenClosing},
        {"second close", 2, kScreenClosing, true, {}, 0, false, true, kScreenClosing},
        {"stopped", 2, kScreenStopped, true, {}, 0, false, true, kScreenStopped},
    };
    for (const Case& c : cases) {
        RigOptions options;
        options.windowMode = c.windowMode;
        MessageRig m(options);
        RecordingThread thread;
        if (c.gameThread) {
            m.window().SetGameThread(&thread);
        }
        m.window().SetState(c.state);
        ScriptedMessageBoxes boxes(c.answers);
        intptr_t result = -1;
        // The message counts as handled in every row, Cancel included, so it does not go on to any
        // default treatment that would close the window.
        EXPECT_TRUE(m.window().OnWndMsg(platform::kWmClose, 0, 0, result)) << c.name;
        const auto records = boxes.Records();
        // An ASSERT, because the lines below read records[0], which does not exist when the count
        // is wrong.
        ASSERT_EQ(records.size(), c.boxes) << c.name;
        if (c.boxes > 0) {
            EXPECT_EQ(records[0].text, "ゲームを終了しますか？");
            EXPECT_EQ(records[0].caption, "Lumivane");
            EXPECT_EQ(records[0].buttons, platform::MessageBoxButtons::kOkCancel);
        }
        EXPECT_EQ(thread.terminated.load(), c.terminated) << c.name;
        // In each row at most one of the two happens: the thread is terminated or the loop is
        // ended.
        EXPECT_EQ(m.shell.ended, c.ended ? std::vector<int>{1} : std::vector<int>{}) << c.name;
        EXPECT_EQ(m.window().State(), c.stateAfter) << c.name;
        m.window().SetGameThread(nullptr);
    }
}

// From windowed the key prefers the letterboxed mode 1, falls back to mode 0 and does nothing when
// neither is available. From either full-screen mode it goes back to 2.
TEST(WindowMessages, ScreenModeHotKey) {
    struct Case {
        const char* name;
        int32_t windowMode;
        bool letterbox;
        bool full720;
        bool ready;
        bool active;
        bool minimized;
        bool succeed;
        std::vector<int32_t> toggled;
        bool quit;
    };
    const Case cases[] = {
        {"windowed to letterboxed", 2, true, true, true, true, false, true, {1}, false},
        {"windowed to 1280x720", 2, false, true, true, true, false, true, {0}, false},
        {"windowed, no full screen", 2, false, false, true, true, false, true, {}, false},
        {"full screen to windowed", 0, true, true, true, true, false, true, {2}, false},
        {"letterboxed to windowed", 1, true, true, true, true, false, true, {2}, false},
        {"ready flag clear", 2, true, true, false, true, false, true, {}, false},
        {"inactive", 2, true, true, true, false, false, true, {}, false},
        {"minimised", 2, true, true, true, true, true, true, {}, false},
        {"failed switch ends the game", 2, true, true, true, true, false, false, {1}, true},
    };
    for (const Case& c : cases) {
        RigOptions options;
        options.windowMode = c.windowMode;
        MessageRig m(options);
        // Created after the rig, so these values replace whatever is set by then, and they are
        // undone before the rig is destroyed.
        ModesAvailable modes(c.letterbox, c.full720);
        RecordingThread thread;
        m.window().SetGameThread(&thread);
        m.modeSwitch.ready = c.ready;
        m.modeSwitch.succeed = c.succeed;
        m.app.info.active.store(c.active);
        m.shell.minimized = c.minimized;
        intptr_t result = -1;
        // The key is reported as handled even where the switch is refused, so only the toggle list
        // tells the rows apart.
        EXPECT_TRUE(m.window().OnWndMsg(platform::kWmHotKey, kHotKeyScreenMode, 0, result))
            << c.name;
        EXPECT_EQ(m.modeSwitch.toggled, c.toggled) << c.name;
        // A refused switch leaves the game running; only one that was tried and failed terminates
        // the thread.
        EXPECT_EQ(thread.terminated.load(), c.quit) << c.name;
        m.window().SetGameThread(nullptr);
    }
}

// Here the sender names the mode in the first parameter. An unavailable mode is ignored without
// falling back to the other one, which is where this differs from the hot key.
TEST(WindowMessages, DisplayModeMessage) {
    struct Case {
        const char* name;
        int32_t current;
        uintptr_t wanted;
        bool letterbox;
        bool full720;
        bool ready;
        bool succeed;
        std::vector<int32_t> toggled;
        bool quit;
    };
    const Case cases[] = {
        {"to 1280x720", 2, 0, true, true, true, true, {0}, false},
        {"to letterboxed", 0, 1, true, true, true, true, {1}, false},
        {"to windowed", 1, 2, true, true, true, true, {2}, false},
        {"the current mode", 2, 2, true, true, true, true, {}, false},
        {"1280x720 unavailable", 2, 0, true, false, true, true, {}, false},
        {"letterbox unavailable", 2, 1, false, true, true, true, {}, false},
        {"ready flag clear", 2, 0, true, true, false, true, {}, false},
        {"no such mode", 2, 3, true, true, true, true, {}, false},
        {"failed switch ends the game", 2, 1, true, true, true, false, {1}, true},
    };
    for (const Case& c : cases) {
        RigOptions options;
        options.windowMode = c.current;
        MessageRig m(options);
        ModesAvailable modes(c.letterbox, c.full720);
        RecordingThread thread;
        m.window().SetGameThread(&thread);
        m.modeSwitch.ready = c.ready;
        m.modeSwitch.succeed = c.succeed;
        // Starts at -1 so that the 0 expected below can only have been written by the handler.
        intptr_t result = -1;
        EXPECT_TRUE(m.window().OnWndMsg(kWmDisplayMode, c.wanted, 0, result)) << c.name;
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(m.modeSwitch.toggled, c.toggled) << c.name;
        EXPECT_EQ(thread.terminated.load(), c.quit) << c.name;
        m.window().SetGameThread(nullptr);
    }
}

TEST(WindowMessages, ActivationQuitAndOtherHotKeys) {
    MessageRig m;
    m.Send(platform::kWmActivateApp, 0);
    EXPECT_FALSE(m.app.info.active.load());
    m.Send(platform::kWmActivateApp, 1);
    EXPECT_TRUE(m.app.info.active.load());

    intptr_t result = 0;
    // An unknown hot key is left unhandled and changes nothing. The quit message is also reported
    // as unhandled, but it does set the quitting flag.
    EXPECT_FALSE(m.window().OnWndMsg(platform::kWmHotKey, 7, 0, result));
    EXPECT_FALSE(m.app.info.quitting.load());
    EXPECT_FALSE(m.window().OnWndMsg(platform::kWmQuit, 0, 0, result));
    EXPECT_TRUE(m.app.info.quitting.load());
    m.Send(platform::kWmActivateApp, 0);
    EXPECT_TRUE(m.app.info.quitting.load()) << "quitting stays set";
}

TEST(WindowMessages, EndOfTheLogon) {
    {
        // With a game thread: its terminated flag, a bounded wait, then the
        // loop ends here (the quitting thread would not close the window).
        MessageRig m;
        RecordingThread thread;
        m.window().SetGameThread(&thread);
        m.Send(platform::kWmEndSession, 1);
        EXPECT_TRUE(m.app.info.quitting.load());
        EXPECT_TRUE(thread.terminated.load());
        // The wait happens exactly once and with the fixed limit. The fake reports that the thread
        // is still running, and the loop is ended all the same.
        EXPECT_EQ(thread.waits, std::vector<uint32_t>{CGameWnd::kLogonEndWaitMs});
        EXPECT_EQ(m.shell.ended, std::vector<int>{1});
        EXPECT_EQ(m.window().State(), kScreenMenu);
        m.window().SetGameThread(nullptr);
    }
    {
        // Without one: the closing state and a close message.
        MessageRig m;
        m.Send(platform::kWmEndSession, 1);
        EXPECT_TRUE(m.app.info.quitting.load());
        EXPECT_EQ(m.window().State(), kScreenClosing);
        // The close is only posted, so the loop has not been ended yet; that is left to the
        // handling of the close message, which finds the state already set to closing.
        EXPECT_EQ(m.rig.messages.closes.load(), 1);
        EXPECT_TRUE(m.shell.ended.empty());
    }
    {
        // A logon that does not end changes nothing.
        MessageRig m;
        m.Send(platform::kWmEndSession, 0);
        EXPECT_FALSE(m.app.info.quitting.load());
        EXPECT_EQ(m.window().State(), kScreenMenu);
    }
}

}  // namespace

namespace {

// Each event carries a serial number in its key, so a lost, doubled or swapped entry shows up at
// the first wrong number.
TEST(InputEventQueueTest, KeepsTheOrderAcrossWrapsAndGrowth) {
    InputEventQueue queue;
    uint16_t next = 0;
    uint16_t expected = 0;
    // An ASSERT inside a lambda leaves only the lambda, so the test body goes on after a failure
    // here.
    auto push = [&](int n) {
        for (int i = 0; i < n; ++i) {
            InputEvent event;
            event.key = next++;
            ASSERT_TRUE(queue.Push(event));
        }
    };
    auto take = [&](int n) {
        for (int i = 0; i < n; ++i) {
            InputEvent event;
            ASSERT_TRUE(queue.Take(event));
            ASSERT_EQ(event.key, expected++);
        }
    };
    // 50 pushed and 30 taken leave 20 with the read position well inside the ring; 40 more make 60
    // and another 100 make 160. Growing has to copy the entries in queue order, not in storage
    // order.
    push(50);
    take(30);
    push(40);   // wraps the first ring
    push(100);  // grows while wrapped
    EXPECT_EQ(queue.Size(), 160u);
    take(160);
    InputEvent event;
    EXPECT_FALSE(queue.Take(event));
    // Filled again after being drained, so Clear has something to drop. The failed Take afterwards
    // also shows that an empty queue returns false.
    push(3);
    queue.Clear();
    EXPECT_FALSE(queue.Take(event));
    EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
