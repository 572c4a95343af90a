#pragma once

// What the game window's creation, start-up, stop and shutdown work on
// besides the frame services: the display and the presenter the device is
// made on, the system window (`GameWindowHost`), the processor record, the
// factories of the loading and game threads and the sound bank's release
// calls. The program fills them with the SDL window, the SDL display and the
// real threads; tests give fakes and recording stubs.
//
// Thread rule: creation, `InitGame`, `StartGame`, `StopGame`, `Shutdown` and
// `ToggleScreenMode` run on the window (main) thread, and so does every call
// of `GameWindowHost` except `PostMessage` (any thread). The threads' calls
// come from the window thread; what the threads run is their own.
//
// Lock order (the window's): `ToggleScreenMode` takes `FrameMutex`, then
// `ScreenLock`; `StopGame` takes `FrameMutex` alone to wake the game thread
// and releases it before it waits for the thread's end, which takes
// `FrameMutex` again in its last wait.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/frame_services.h"
#include "app/game_window_input.h"
#include "app/settings.h"
#include "engine/cpu_info.h"
#include "engine/strings.h"
#include "sound/sound_bank.h"

class CGameWnd;
class JnMemoryStream;
class JnStdPanel;
class TD3d;
class TDInputUnit;
class TDSound;
class TDSoundBuffer;

namespace platform {
class Display;
class Presenter;
}  // namespace platform

// The system window as the start-up uses it.
class GameWindowHost {
public:
    virtual ~GameWindowHost() = default;
    // The video capability probe: video started and a renderer made.
    virtual bool ProbeVideo() = 0;
    // Makes the hidden window in `windowMode` (0, 1 or 2) with a back buffer
    // 1280 x `height`; false when the system refuses it.
    virtual bool CreateWindow(int32_t windowMode, int32_t height) = 0;
    // Windowed (mode 2: 1280x720, bordered, centred, not on top) or full
    // screen with a back buffer 1280 x `height`.
    virtual bool ApplyMode(int32_t windowMode, int32_t height) = 0;
    virtual void Show() = 0;
    virtual void Destroy() = 0;
    // The window's handle for the sound device and the input unit (null
    // before `CreateWindow`).
    virtual void* Handle() = 0;
    // What the device presents into, once the window exists (null: the
    // start-up's own presenter).
    virtual platform::Presenter* Presenter() { return nullptr; }
    // The loop and minimised state for the message side (null: none).
    virtual GameWindowShell* Shell() { return nullptr; }
    virtual bool RegisterHotKey(int32_t id, uint32_t modifiers, uint8_t virtualKey) = 0;
    virtual bool UnregisterHotKey(int32_t id) = 0;
    // Any thread.
    virtual bool PostMessage(uint32_t id, uintptr_t first, intptr_t second) = 0;
};

// The loading thread and the game thread as the window drives them.
class WindowThread {
public:
    virtual ~WindowThread() = default;
    // Sets the terminated flag: the thread ends at its next wait.
    virtual void Terminate() = 0;
    virtual bool IsSuspended() const = 0;
    // Resumes a suspended thread (clearing its suspended flag).
    virtual void Resume() = 0;
    // Waits until the thread has finished.
    virtual void WaitFor() = 0;
    // What the unit registry slot holds (the thread object itself).
    virtual void* RegistryObject() { return this; }
};

class FrameGameThread;

// The game thread: the window's frame side also asks it to end or passes
// it requests.
class WindowGameThread : public WindowThread {
public:
    virtual FrameGameThread* FrameSide() = 0;
};

// The sound bank's calls at stop and shutdown (each under `SoundMutex`).
class WindowSoundBank {
public:
    virtual ~WindowSoundBank() = default;
    // Releases every buffer and stream of the bank.
    virtual void ReleaseAll() = 0;
    // Stops both music players.
    virtual void StopAllBgm() = 0;
};

// The window's own bank behind those calls.
class OwnSoundBank final : public WindowSoundBank {
public:
    explicit OwnSoundBank(SoundBank& bank) : bank_(bank) {}
    void ReleaseAll() override { bank_.ReleaseAll(); }
    void StopAllBgm() override { bank_.StopAllBgm(); }

private:
    SoundBank& bank_;
};

// The display-mode switch of the message side over the window's own.
class OwnScreenModeSwitch final : public ScreenModeSwitch {
public:
    explicit OwnScreenModeSwitch(CGameWnd& window) : window_(window) {}
    bool IsReady() const override;
    bool Toggle(int32_t mode) override;

private:
    CGameWnd& window_;
};

struct GameWindowStartup {
    platform::Display* display = nullptr;
    // What the device presents into; null: the host's.
    platform::Presenter* presenter = nullptr;
    GameWindowHost* host = nullptr;
    // The processor; null: `JnCpuInfo::Get()`.
    const JnCpuInfo* cpu = nullptr;
    // Made suspended, in the window's start-up (null: no thread).
    std::function<std::unique_ptr<WindowThread>(CGameWnd&)> makeLoadingThread;
    std::function<std::unique_ptr<WindowGameThread>(CGameWnd&)> makeGameThread;
    // Observes the stop's and shutdown's bank calls in place of the window's
    // own bank (tests); null: the window's `SoundBank`.
    WindowSoundBank* soundBank = nullptr;
    // The folder start-up makes the current directory; empty: the program
    // file's folder.
    JnStringW programFolder;
    // Test seams: a step of InitGame (1 to 18) that is made to fail, and a
    // look at the tracker just before the shutdown deletes it.
    int32_t failInitStep = 0;
    std::function<void(const class JnObjTracker&)> beforeTrackerDeleted;
    // Test seams of the lockstep harness: a look after each step of
    // InitGame that succeeded, and the frame's two points (on the frame's
    // thread, PacingMutex held): before it waits for its pulse, where false
    // gives up this call of `Frame` without a frame, and after it ran. An
    // observer may wait there for the window thread, which takes no lock
    // that a frame holds.
    enum class FramePoint { kBefore, kAfter };
    std::function<void(int32_t step)> afterInitStep;
    std::function<bool(CGameWnd&, FramePoint)> frameObserver;
};

// What the start-up made; owned by the window, deleted with it (which also
// destroys the system window when it still exists).
struct GameWindowParts {
    GameWindowParts(CGameWnd& window, const GameWindowStartup& startup)
        : config(startup), modeSwitch(window) {}
    ~GameWindowParts();
    GameWindowParts(const GameWindowParts&) = delete;
    GameWindowParts& operator=(const GameWindowParts&) = delete;

    static constexpr int32_t kSystemSoundCount = 80;

    GameWindowStartup config;
    SoundBank bank;
    OwnSoundBank ownBank{bank};
    SoundBankFades fades{bank};
    OwnScreenModeSwitch modeSwitch;
    FrameSettings frameSettings;
    JnStringW mainBase;
    JnStringW scriptBase;
    bool windowMade = false;
    bool probeFailed = false;
    bool hotKeys = false;
    TDSound* sound = nullptr;
    TDSoundBuffer* silentBuffer = nullptr;
    TD3d* d3d = nullptr;
    TDInputUnit* input = nullptr;
    JnStdPanel* root = nullptr;
    std::array<JnMemoryStream*, kSystemSoundCount> systemSounds{};
    std::unique_ptr<WindowThread> loadingThread;
    std::unique_ptr<WindowGameThread> gameThread;
    std::atomic<bool> modeSwitchReady{false};

    WindowSoundBank& Bank() { return config.soundBank ? *config.soundBank : ownBank; }
};
