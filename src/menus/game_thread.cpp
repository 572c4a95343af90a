/*
 * Runs the game thread's flow: a timed loading screen, then a menu screen that stays until it is
 * clicked, confirmed or cancelled. The flow installs a callback and waits; the callback decides on
 * the frame's thread when the stage is over and posts a request code. Guards clear the callbacks
 * and release the screen on every exit, exceptions included. The last function gives the window
 * start-up its factories for both threads.
 */
#include "menus/game_thread.h"

#include <memory>

#include "app/game_window.h"
#include "app/game_window_startup.h"
#include "app/settings.h"
#include "engine/callbacks.h"
#include "engine/game_exceptions.h"
#include "engine/globals.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "scenario/save_files.h"
#include "ui/input_unit.h"
#include "ui/std_panel.h"

namespace {

// The virtual buttons of the input unit the screen answers.
constexpr int32_t kConfirmButton = 0;
constexpr int32_t kCancelButton = 1;
constexpr int32_t kMenuTrack = 1;
constexpr int32_t kClickSound = 0;

}  // namespace

TGameThread::TGameThread(CGameWnd& window) : TCommonThread(window) {
    LoadConfig();
    LoadSystemData();
}

TGameThread::~TGameThread() = default;

namespace {

// Clears the flow's callbacks when a wait ends, however it ends.
class CallbacksCleared {
public:
    // Declare it after the callback locals: it is then destroyed before them, so the flow drops
    // its callbacks first.
    explicit CallbacksCleared(TMainThread& thread) : thread_(thread) {}
    ~CallbacksCleared() {
        thread_.SetFrameCallback(nullptr);
        thread_.SetInputCallback(nullptr);
    }
    CallbacksCleared(const CallbacksCleared&) = delete;
    CallbacksCleared& operator=(const CallbacksCleared&) = delete;

private:
    TMainThread& thread_;
};

}  // namespace

void TGameThread::Run() {
    SetRequestCode(0);
    window_.SetCursorType(0);
    // The screen goes on every way out, also when the end of the game or a
    // fault passes through.
    struct ScreenReleased {
        TGameThread& flow;
        ~ScreenReleased() { flow.ReleaseScreen(); }
    } released{*this};
    ShowLoading();
    ShowStandInScreen();
}

void TGameThread::ShowLoading() {
    if (!Quitting()) {
        // The flow holds FrameMutex here, gives it up for the call and has it again before going
        // on.
        window_.FrameMutex.Unlock();
        window_.EnterLoadingState();
        window_.FrameMutex.Lock();
    }
    // Zero means the animation has not been seen yet. It is stored before the callback is
    // installed, so an earlier end time cannot cut the stage short.
    loadingEndsMs_.store(0);
    auto frame = MakeCallback(this, &TGameThread::OnLoadingFrame);
    SetFrameCallback(frame.Clone());
    CallbacksCleared cleared(*this);
    WaitFrame();
}

void TGameThread::ShowStandInScreen() {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (!tracker || !screen_.Create(*tracker)) {
        // EGameEnd leaves through Run, whose guard still calls ReleaseScreen; `screenAttached_` is
        // false then, so no panel is removed from the window.
        Terminate();
        throw EGameEnd();
    }
    TransitionToPanel(0, screen_.Panel());
    window_.AddPanel(screen_.Panel());
    screenAttached_ = true;
    PlayBgm(kMenuTrack);
    // Both resets come before the callbacks are installed, so a click made during the fade does
    // not end the screen at once.
    ending_.store(false);
    screen_.TakeClick();
    {
        auto frame = MakeCallback(this, &TGameThread::OnScreenFrame);
        SetFrameCallback(frame.Clone());
        auto input = MakeCallback(this, &TGameThread::OnScreenInput);
        SetInputCallback(input.Clone());
        CallbacksCleared cleared(*this);
        if (!Quitting()) {
            EnterMenuState();
            platform::DebugOutput("TGameThread: stand-in screen shown\n");
        }
        // Only kRequestEnd leaves the loop; a wait that returns with another code is simply
        // repeated. The enclosing block then clears the callbacks, so no input is answered during
        // the closing fade.
        while (RequestCode() != kRequestEnd) {
            WaitFrame();
        }
    }
    StopBgm(true);
    FadeToBlack(0);
}

void TGameThread::ReleaseScreen() {
    // RemovePanel takes FrameMutex itself; the detached screen is this
    // thread's alone.
    if (screenAttached_) {
        // The panel must leave the window before Release frees it, or the window would still hold
        // a released panel.
        window_.RemovePanel(screen_.Panel());
        screenAttached_ = false;
    }
    screen_.Release();
}

void TGameThread::OnLoadingFrame(int) {
    const uint64_t now = platform::ProgramClock().NowMs();
    // The first frame with a visible loading level sets the end time: seen at 5000 ms, it ends on
    // the first frame at or after 7000 ms.
    if (loadingEndsMs_.load() == 0) {
        if (window_.LoadingLevel() > 0) {
            loadingEndsMs_.store(now + kLoadingMs);
        }
    } else if (now >= loadingEndsMs_.load()) {
        RequestGameMode(kRequestLoaded);
    }
}

void TGameThread::OnScreenFrame(int) {
    if (screen_.TakeClick()) {
        EndScreen(true);
    }
}

void TGameThread::OnScreenInput(int, TDInputUnit* input) {
    if (!input) {
        return;
    }
    if (input->IsButtonPushed(kConfirmButton)) {
        EndScreen(true);
    } else if (input->IsButtonPushed(kCancelButton)) {
        EndScreen(false);
    }
}

void TGameThread::EndScreen(bool withSound) {
    // The exchange lets one caller through, so a click and a confirm in the same frame give one
    // sound and one request.
    if (ending_.exchange(true)) {
        return;  // one end only
    }
    if (withSound) {
        window_.PlaySysSE(kClickSound);
    }
    RequestGameMode(kRequestEnd);
}

void SetProgramThreads(GameWindowStartup& startup) {
    // Nothing is made here: each factory runs when the start-up calls it, and the returned handle
    // owns its thread object.
    startup.makeLoadingThread = [](CGameWnd& window) -> std::unique_ptr<WindowThread> {
        return std::make_unique<LoadingThreadHandle>(std::make_unique<TWaitThread>(window));
    };
    startup.makeGameThread = [](CGameWnd& window) -> std::unique_ptr<WindowGameThread> {
        return std::make_unique<GameThreadHandle>(std::make_unique<TGameThread>(window));
    };
}
