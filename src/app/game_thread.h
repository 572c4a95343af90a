#pragma once

// The game thread base and the frame hand-over.
//
// All game logic runs on one game thread in three layers: `TMainThread` (the
// request code, the wake flag, the per-frame and input callbacks, the frame
// wait), `TCommonThread` (the thread body, screen transitions and the calls
// that hand the window its frame lock while they work) and the screen flow,
// a subclass that supplies `Run`. `TWaitThread`, the loading thread, runs
// frames while the window is in the loading or busy state.
//
// The hand-over: the game thread holds the window's `FrameMutex` whenever it
// runs logic and gives it up only inside its waits, during which it runs the
// window's frames itself. A unit ends a wait by posting a request code from
// inside a frame (`RequestGameMode`); the wait returns after that frame. The
// end of the game is `EGameEnd` thrown out of a wait once the terminated
// flag is set; the body then writes the system data file and the
// configuration and closes the window. A wait that finds the application
// quitting also throws `EGameEnd`, but without taking `FrameMutex` again
// (the window is going away and nobody waits for the lock).
//
// A fault raised by the game thread's per-frame or input callback inside a
// frame is kept and rethrown by the frame wait on the game thread, once
// `FrameMutex` is held again, so the screen flow sees it.
//
// Threads: the request code, the wake flag and the kept fault are written
// by the thread that runs the frame and read by the game thread between
// frames; the terminated flag is set by other threads. All are atomics (the
// fault is kept under a leaf mutex). The callbacks may be swapped from any
// thread: a callback replaced while it runs stays alive until that call
// returns. Locks: the window's (game_window.h); `PlayBgm`, `StopBgm`,
// `EnterMenuState` and `WaitVoiceEnd` release `FrameMutex` first, so the
// game thread never waits for `SoundMutex` or draws while holding it.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "app/frame_services.h"
#include "app/game_window_startup.h"
#include "engine/callbacks.h"
#include "engine/thread.h"

class CGameWnd;
class JnImage;
class JnStdPanel;
class TDInputUnit;

// Posts `code` to the game thread (registry slot 10) from inside a frame:
// its request code and wake flag, and the window's interrupt flag (slot 2).
// Nothing when either does not exist.
void RequestGameMode(int32_t code);
// Throws EGameEnd.
[[noreturn]] void RaiseGameEnd();

// The shared confirmation dialog as the game thread's body makes and ends it.
class SharedDialogFactory {
public:
    virtual ~SharedDialogFactory() = default;
    // Creates the dialog into registry slot 4 and loads it; false when either
    // fails.
    virtual bool CreateAndLoad() = 0;
    // Unloads and releases the dialog, clearing slot 4; nothing when none.
    virtual void UnloadAndRelease() = 0;
};

// Stands in for the dialog until it exists: loads and unloads nothing.
class StandInDialogFactory final : public SharedDialogFactory {
public:
    bool CreateAndLoad() override { return true; }
    void UnloadAndRelease() override {}
};

// The loading thread: runs frames while the window is in the loading (7) or
// busy (8) state and suspends itself otherwise; the window resumes it when
// it enters one of them. Ends when terminated or when the application quits.
class TWaitThread final : public JnThread {
public:
    explicit TWaitThread(CGameWnd& window) : window_(window) {}

protected:
    void Execute() override;

private:
    CGameWnd& window_;
};

class TMainThread : public JnThread, public FrameGameThread {
public:
    // Created suspended; steps the game's random generator (the program
    // clock's tick count AND 0xFFF) times.
    explicit TMainThread(CGameWnd& window);
    ~TMainThread() override;

    // FrameGameThread: the terminated flag; a request (code and wake flag);
    // the bounded wait for the end.
    void Terminate() override { JnThread::Terminate(); }
    void PostRequest(int32_t code) override;
    bool WaitForEnd(uint32_t timeoutMs) override { return JnThread::WaitForEnd(timeoutMs); }

    // The frame wait, entered and left with FrameMutex held: runs frames
    // until a request wakes it. Throws EGameEnd when terminated (FrameMutex
    // taken again) or when the application quits (not taken again);
    // rethrows a fault the callbacks raised in a frame.
    void WaitFrame();

    // The thread is inside a wait that no request has ended yet (a frame
    // wait or the voice wait): it runs no logic until one does. For
    // observers of a lockstep run.
    bool IsWaiting() const { return (frameWait_.load() && !wake_.load()) || voiceWait_.load(); }
    // Inside the frame wait, which runs the frames itself.
    bool InFrameWait() const { return frameWait_.load(); }

    int32_t RequestCode() const { return requestCode_.load(); }
    void SetRequestCode(int32_t code) { requestCode_.store(code); }
    bool WakeFlag() const { return wake_.load(); }
    int32_t TransitionParameter() const { return transitionParameter_.load(); }
    void SetTransitionParameter(int32_t parameter) { transitionParameter_.store(parameter); }
    CGameWnd& Window() const { return window_; }

    // Each deletes the callback held, stores a clone of `callback` (none for
    // null) and deletes `callback`.
    void SetFrameCallback(JnFrameCB* callback);
    void SetInputCallback(JnInputCB* callback);
    // A new clone of the callback held (null when none); the caller owns it.
    JnFrameCB* GetFrameCallback() const;
    JnInputCB* GetInputCallback() const;

protected:
    // The base body: the loading state and frame waits until terminated.
    void Execute() override;
    // Calls the callbacks (with "Invalid Callback" for an empty holder);
    // what they raise is kept for WaitFrame and wakes it.
    void CallFrameCallback(int pulses);
    void CallInputCallback(int pulses, TDInputUnit* input);
    static bool Quitting();
    void SetVoiceWait(bool on) { voiceWait_.store(on); }
    // The ends of a wait: terminated (FrameMutex taken again unless
    // quitting), and quitting (the terminated flag set, the lock not taken).
    [[noreturn]] void EndAfterTermination();
    [[noreturn]] void EndWhileQuitting();
    // The end of the body: the window is told to close unless the
    // application quits, and FrameMutex goes back whenever this thread still
    // holds it.
    void LeaveWindow();

    CGameWnd& window_;

private:
    template <class Base>
    using Held = std::shared_ptr<JnCallback<Base>>;

    template <class Base>
    void StoreCallback(Held<Base>& slot, Base* callback);
    template <class Base>
    Held<Base> LoadCallback(const Held<Base>& slot) const;
    void KeepFault(std::exception_ptr fault);
    void RethrowKeptFault();

    std::atomic<int32_t> requestCode_{0};
    std::atomic<bool> wake_{false};
    std::atomic<bool> frameWait_{false};
    std::atomic<bool> voiceWait_{false};
    std::atomic<int32_t> transitionParameter_{100};
    mutable std::mutex callbackMutex_;  // leaf: swaps and copies only
    Held<JnFrameCB> frameCallback_;
    Held<JnInputCB> inputCallback_;
    std::mutex faultMutex_;  // leaf
    std::exception_ptr fault_;
};

class TCommonThread : public TMainThread {
public:
    // `dialogs` makes the shared dialog (null: the stand-in); not owned.
    explicit TCommonThread(CGameWnd& window, SharedDialogFactory* dialogs = nullptr);

    // The window's tick and input hooks while the body runs.
    void OnWindowTick(int pulses) { CallFrameCallback(pulses); }
    void OnWindowInput(int pulses, TDInputUnit* input) { CallInputCallback(pulses, input); }

    // The window's music calls with FrameMutex released around them (and
    // taken again also when they throw); nothing while quitting.
    bool PlayBgm(int32_t track);
    void StopBgm(bool fade);
    // The window's menu state with FrameMutex released around it.
    void EnterMenuState();
    // Waits, FrameMutex released, while a voice plays, looking every 100 ms;
    // throws EGameEnd as WaitFrame does.
    void WaitVoiceEnd();

    // One window-driven transition from `from` to `to` (tracked screen
    // images, the window's from then on: released when it ends, also when
    // the window refuses it). Returns when it has ended, with the transition
    // parameter back at 100 and the request code as before.
    void Transition(int32_t type, JnImage* from, JnImage* to);
    // From the current screen to `panel` drawn over an empty image.
    void TransitionToPanel(int32_t type, JnStdPanel* panel);
    // Type 0 from the current screen to black.
    void FadeToBlack(int32_t ignored);

    // The transition kind of a type, and the wipe mask it loads (null for
    // types outside 13 to 31).
    static int32_t TransitionKind(int32_t type);
    static const char* WipeMaskFile(int32_t type);

protected:
    // The body: FrameMutex, the hooks, the joypad, the dialog, the screen
    // flow, the saves on EGameEnd and the close.
    void Execute() override;
    // The screen flow.
    virtual void Run() = 0;
    // Whether a voice plays (the window's voice channels).
    virtual bool VoicePlaying();

private:
    // Runs `call` with FrameMutex released, taking it again afterwards (also
    // when the call throws).
    template <class Call>
    auto WithoutFrameMutex(Call call);
    // Two new screen images: the current screen copied into the first, the
    // second empty.
    void ScreenAndBlank(JnImage*& screen, JnImage*& blank);

    SharedDialogFactory* dialogs_;
    StandInDialogFactory standIn_;
};

// The window's handles on the two threads its start-up makes (the factories
// of `GameWindowStartup`): they own the thread.
class LoadingThreadHandle final : public WindowThread {
public:
    explicit LoadingThreadHandle(std::unique_ptr<TWaitThread> thread)
        : thread_(std::move(thread)) {}
    void Terminate() override { thread_->Terminate(); }
    bool IsSuspended() const override { return thread_->IsSuspended(); }
    // The state is set before this resume and the thread suspends under its
    // gate lock, so no resume is lost.
    void Resume() override { thread_->Resume(); }
    void WaitFor() override { thread_->WaitFor(); }
    void* RegistryObject() override { return thread_.get(); }
    TWaitThread& Thread() { return *thread_; }

private:
    std::unique_ptr<TWaitThread> thread_;
};

class GameThreadHandle final : public WindowGameThread {
public:
    explicit GameThreadHandle(std::unique_ptr<TCommonThread> thread) : thread_(std::move(thread)) {}
    void Terminate() override { thread_->Terminate(); }
    bool IsSuspended() const override { return thread_->IsSuspended(); }
    void Resume() override { thread_->Resume(); }
    void WaitFor() override { thread_->WaitFor(); }
    void* RegistryObject() override { return thread_.get(); }
    FrameGameThread* FrameSide() override { return thread_.get(); }
    TCommonThread& Thread() { return *thread_; }

private:
    std::unique_ptr<TCommonThread> thread_;
};
