// The game window's messages through the real platform window under SDL's
// dummy video driver: SDL events pushed from another thread travel the
// translator, the message handler and the queue to the panels; SIGTERM with a
// running game thread ends the loop once the thread has ended.

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/frame_rig.h"
#include "app/game_window.h"
#include "app/game_window_input.h"
#include "engine/globals.h"
#include "engine/thread.h"
#include "platform/input.h"
#include "platform/message_translator.h"
#include "platform/window.h"
#include "support/fake_input.h"
#include "support/memory_clipboard.h"
#include "support/other_thread.h"
#include "ui/event.h"
#include "ui/event_listener.h"

namespace {

using frametest::FrameRig;
using frametest::RigOptions;

// A game thread that records frames until it is told to end.
class RecordingGameThread final : public JnThread, public FrameGameThread {
public:
    // The window sees the thread through FrameGameThread, while the work is done by JnThread. The
    // qualified name matters: a plain Terminate() would call this method again without end.
    // WaitForEnd forwards in the same way.
    void Terminate() override { JnThread::Terminate(); }
    void PostRequest(int32_t) override {}
    bool WaitForEnd(uint32_t timeoutMs) override { return JnThread::WaitForEnd(timeoutMs); }
    // Atomic, because the game thread counts while the test's thread polls it.
    std::atomic<int> frames{0};

protected:
    void Execute() override {
        // Terminate only asks for the end. The flag is looked at once per pass, so the thread
        // stops after its current sleep of about a millisecond.
        while (!IsTerminated()) {
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

class ModeSwitch final : public ScreenModeSwitch {
public:
    bool IsReady() const override { return true; }
    // Reports success without switching anything and keeps the requested modes for the test to
    // compare.
    bool Toggle(int32_t mode) override {
        toggled.push_back(mode);
        return true;
    }
    std::vector<int32_t> toggled;
};

// Turns each event it gets into a line of text, so one vector comparison checks kinds, values and
// order together. The vector belongs to the test, so no event may be dispatched once it is gone.
class Recorder : public JnEventListenerBase {
public:
    Recorder(int32_t kind, std::vector<std::string>& lines)
        : JnEventListenerBase(kind, false), lines_(lines) {}
    void Handle(JnEvent* event, bool*) override {
        if (const auto* b = dynamic_cast<const JnMouseButtonEvent*>(event)) {
            lines_.push_back("down" + std::to_string(b->button) + " " + std::to_string(b->localX) +
                             "," + std::to_string(b->localY));
        } else if (const auto* k = dynamic_cast<const JnKeyDownEvent*>(event)) {
            lines_.push_back("keydown " + std::to_string(k->key) + " f" + std::to_string(k->flags));
        } else if (const auto* c = dynamic_cast<const JnKeyPressEvent*>(event)) {
            lines_.push_back("char " + std::to_string(c->character));
        }
    }

private:
    std::vector<std::string>& lines_;
};

// Joins a real platform window to a rigged game window. Members are destroyed in reverse order, so
// the rig goes first, while the shell, mode switch and clipboard it was given by pointer still
// exist. The platform window goes last.
class WindowLoopTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.Create(platform::WindowMode{}));
        RigOptions options;
        options.ownQueue = true;
        rig = std::make_unique<FrameRig>(options);
        game().SetWindowShell(&shell);
        game().SetScreenModeSwitch(&modeSwitch);
        game().SetClipboard(&clipboard);
        game().SetState(kScreenMenu);
        game().SetInterruptFlag(false);
        // From here on the modal loop's messages reach the game window; the handler looks up the
        // rig on every call, so the rig must exist while messages are handled.
        window.SetMessageHandler([this](const platform::Message& m) { game().HandleMessage(m); });
    }
    void TearDown() override {
        // rig is still null if creating the window failed in SetUp.
        if (rig) {
            game().SetGameThread(nullptr);
        }
    }
    CGameWnd& game() { return *rig->window; }
    uint32_t Id() const { return SDL_GetWindowID(window.Native()); }

    platform::Window window;
    PlatformWindowShell shell{window};
    ModeSwitch modeSwitch;
    testsupport::MemoryClipboard clipboard;
    std::unique_ptr<FrameRig> rig;
};

TEST_F(WindowLoopTest, PushedEventsReachThePanelsThroughTheRealPath) {
    std::vector<std::string> lines;
    rig->root.SetKeyControl(true);
    for (int32_t kind : {evMouseDown, evKeyDown, evKeyPress}) {
        rig->root.AddEventListener(std::make_unique<Recorder>(kind, lines));
    }
    ASSERT_TRUE(window.RegisterHotKey(kHotKeyScreenMode, platform::kModAlt, platform::vk::kReturn));
    const uint32_t id = Id();
    EXPECT_EQ(testsupport::OnOtherThread([id] {
                  SDL_Event e{};
                  e.type = SDL_MOUSEBUTTONDOWN;
                  // SDL events name their window by id, so the event is marked as belonging to
                  // this one.
                  e.button.windowID = id;
                  e.button.button = SDL_BUTTON_LEFT;
                  e.button.state = SDL_PRESSED;
                  e.button.x = 321;
                  e.button.y = 123;
                  bool ok = SDL_PushEvent(&e) == 1;
                  SDL_Event k = testsupport::KeyEvent(SDL_SCANCODE_B, true);
                  k.key.windowID = id;
                  // The push stands before the &&, so it is made even if an earlier one failed.
                  // The result is true only when all three succeeded.
                  ok = SDL_PushEvent(&k) == 1 && ok;
                  // Alt+Enter: the hot key alone, no Enter for the panels.
                  SDL_Event alt = testsupport::KeyEvent(SDL_SCANCODE_RETURN, true, KMOD_LALT);
                  alt.key.windowID = id;
                  ok = SDL_PushEvent(&alt) == 1 && ok;
                  return ok;
              }),
              1);
    // Posted once the other thread's pushes have been reported, so the input is already waiting
    // when the loop starts.
    ASSERT_TRUE(window.PostMessage(platform::kWmClose));
    // No game thread: the close ends the loop at once.
    EXPECT_EQ(window.RunModalLoop(), 1);
    EXPECT_EQ(game().State(), kScreenClosing);
    // Exactly one toggle, from Alt+Enter.
    EXPECT_EQ(modeSwitch.toggled, std::vector<int32_t>{1});
    // The close left the window in kScreenClosing. It goes back to the menu state before the
    // queued input is dispatched to the panels.
    game().SetState(kScreenMenu);
    game().DispatchInputEvents();
    // The left button arrives as 0 with its coordinates unchanged. The B key gives a key-down with
    // code 66 and then the character 98, a lower-case b. Alt+Enter adds no line.
    EXPECT_EQ(lines, (std::vector<std::string>{"down0 321,123", "keydown 66 f2", "char 98"}));
}

TEST_F(WindowLoopTest, SigtermWithARunningGameThreadEndsTheLoopOnceTheThreadHasEnded) {
    AppInfo info;
    AppInfo* previous = GetAppInfo();
    SetAppInfo(&info);
    RecordingGameThread thread;
    thread.Resume();
    game().SetGameThread(&thread);
    // Waits for the first frame, so the signal surely meets a thread that is running and not one
    // still starting.
    while (thread.frames.load() == 0) {
        std::this_thread::yield();
    }
    // A handler must be in place by now, as the default action of SIGTERM would end the whole test
    // process.
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(window.RunModalLoop(), 1);
    EXPECT_TRUE(info.quitting.load());
    EXPECT_TRUE(thread.IsTerminated());
    // Checked without waiting: when RunModalLoop returns, the thread must have finished already,
    // not just been asked to stop.
    EXPECT_TRUE(thread.IsFinished());
    // Both pointers refer to locals of this test, so the game window and the global let go of them
    // before they are destroyed.
    game().SetGameThread(nullptr);
    SetAppInfo(previous);
}

TEST(JnThreadWait, TheBoundedWaitReportsWhetherTheThreadEnded) {
    RecordingGameThread thread;
    thread.Resume();
    while (thread.frames.load() == 0) {
        std::this_thread::yield();
    }
    // Nothing has asked the thread to stop, so the 20 ms run out and the wait returns false.
    EXPECT_FALSE(thread.WaitForEnd(20)) << "still recording";
    thread.Terminate();
    EXPECT_TRUE(thread.WaitForEnd(platform::kInfinite));
    // A timeout of 0 only asks for the state, and a finished thread must answer true again on a
    // second wait.
    EXPECT_TRUE(thread.WaitForEnd(0)) << "once ended, at once";
}

}  // namespace
