#pragma once

// `TGameThread`, the game's screen flow on the game thread base
// (app/game_thread.h). Until the title and its screens exist it runs a short
// stand-in flow: the loading screen until its animation (which the window
// shows only once loading has taken two seconds) has been up for two
// seconds, a plain fade (type 0) to a menu screen made in code
// (`StandInScreen`) with track 1 looping when it is there, and the end of
// the program on a click on the screen's button or the confirm button (both
// play system sound 0) or on cancel. Once the
// screen is up it writes "TGameThread: stand-in screen shown" to the debug
// output, for a maintainer watching the program from outside.
//
// `SetProgramThreads` fills a window start-up with the factories of the
// program's two threads: the loading thread and this flow.
//
// Thread rule: constructed by the window's start-up on the main thread; the
// flow runs on the game thread with the window's `FrameMutex` held, as every
// flow does. The frame and input callbacks run on the frame's thread while
// the game thread waits; they only read and set this object's atomics and
// the screen's click flag, and post the request.

#include <atomic>
#include <cstdint>

#include "app/game_thread.h"
#include "menus/stand_in_screen.h"

struct GameWindowStartup;

class TGameThread final : public TCommonThread {
public:
    // How long the loading animation shows, in program-clock milliseconds.
    static constexpr uint64_t kLoadingMs = 2000;
    // The request codes the stand-in screen posts.
    static constexpr int32_t kRequestLoaded = 0;
    static constexpr int32_t kRequestEnd = 9;

    // Reads the configuration keys and the system data file.
    explicit TGameThread(CGameWnd& window);
    ~TGameThread() override;

protected:
    void Run() override;

private:
    void ShowLoading();
    void ShowStandInScreen();
    void ReleaseScreen();
    void OnLoadingFrame(int pulses);
    void OnScreenFrame(int pulses);
    void OnScreenInput(int pulses, TDInputUnit* input);
    // The screen's end, once: system sound 0 when asked, then the request.
    void EndScreen(bool withSound);

    StandInScreen screen_;
    bool screenAttached_ = false;
    std::atomic<uint64_t> loadingEndsMs_{0};
    std::atomic<bool> ending_{false};
};

// The program's loading thread and game thread, made suspended by the
// window's start-up.
void SetProgramThreads(GameWindowStartup& startup);
