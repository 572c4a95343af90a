/*
 * StartRig connects the fakes to a real CGameWnd through its services and start-up structures,
 * then drives it with Start and Stop. As the window works, the fakes and factories append lines to
 * the shared Log, which lets a test check the order of steps taken on different threads and which
 * locks were held at the time. The stub threads take part in the real frame event and FrameMutex,
 * so a stop in the wrong order shows in the log or hangs. The scopes and the rig's destructor put
 * back the process-wide settings that were changed.
 */
#pragma once

// The game window's creation and start-up on fakes: a fake display and host
// window, a capture presenter, a virtual program clock with a timer device
// of chosen capabilities, a fake input, recording stubs of the loading and
// game threads and of the sound bank, and a temporary program folder as the
// current directory. Every stub writes what it was asked into one log.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_services.h"
#include "app/game_window.h"
#include "app/game_window_startup.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "platform/audio.h"
#include "platform/capture_presenter.h"
#include "platform/clock.h"
#include "platform/periodic_timer.h"
#include "support/fake_display.h"
#include "support/fake_input.h"
#include "support/program_clock_scope.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

namespace starttest {

// A log several threads write.
class Log {
public:
    void Add(std::string line) {
        // The order of lines is the order in which threads got this mutex, which is what lets
        // tests compare steps across threads.
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> Lines() const {
        // A copy is returned because other threads may go on adding lines once the lock is
        // released.
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Index of the first line equal to `line`, or -1.
    int IndexOf(const std::string& line) const {
        // A missing line gives -1, which sorts before every real index, so a test comparing two
        // positions should also check that the earlier line is there.
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i] == line) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Whether another thread than the caller finds `mutex` free.
inline bool FreeForOthers(JnMutex& mutex) {
    // The try runs on a thread of its own so that a lock held by the caller counts as taken. That
    // thread also does the unlocking, and the join makes its result readable here without an
    // atomic.
    bool free = false;
    std::thread t([&] {
        free = mutex.TryLock();
        if (free) {
            mutex.Unlock();
        }
    });
    t.join();
    return free;
}

class FakeHost final : public GameWindowHost {
public:
    explicit FakeHost(Log& log) : log_(log) {}

    bool ProbeVideo() override { return probe; }
    bool CreateWindow(int32_t mode, int32_t height) override {
        // Logged before the outcome is known, so a refused creation leaves its line too. With
        // `createOk` false, `made` stays false and Handle gives null.
        log_.Add("window " + std::to_string(mode) + " " + std::to_string(height));
        made = createOk;
        return createOk;
    }
    bool ApplyMode(int32_t mode, int32_t height) override {
        log_.Add("mode " + std::to_string(mode) + " " + std::to_string(height));
        // Runs in the middle of the mode change, after its log line, so a test can look at the
        // window's state or locks at that moment.
        if (onApplyMode) {
            onApplyMode();
        }
        return true;
    }
    void Show() override { log_.Add("show"); }
    void Destroy() override {
        log_.Add("destroy");
        made = false;
    }
    // The window needs something non-null to stand for a live handle, and the fake's own address
    // serves until Destroy.
    void* Handle() override { return made ? this : nullptr; }
    bool RegisterHotKey(int32_t id, uint32_t modifiers, uint8_t key) override {
        log_.Add("hotkey " + std::to_string(id) + " " + std::to_string(modifiers) + " " +
                 std::to_string(key));
        return true;
    }
    bool UnregisterHotKey(int32_t id) override {
        log_.Add("unhotkey " + std::to_string(id));
        return true;
    }
    bool PostMessage(uint32_t id, uintptr_t first, intptr_t) override {
        log_.Add("post " + std::to_string(id) + " " + std::to_string(first));
        return true;
    }

    bool probe = true;
    bool createOk = true;
    bool made = false;
    std::function<void()> onApplyMode;

private:
    Log& log_;
};

class FakeMessages final : public FrameWindowMessages {
public:
    explicit FakeMessages(Log& log) : log_(log) {}
    void PostClose() override { log_.Add("close"); }
    void PostQuit() override { log_.Add("quit"); }

private:
    Log& log_;
};

// A thread stub: a real thread started by Resume that waits on the window's
// frame event until terminated and then, like the real thread's last wait,
// takes FrameMutex once before it ends.
class StubThread : public WindowGameThread, public FrameGameThread {
public:
    StubThread(std::string name, CGameWnd& window, Log& log)
        : name_(std::move(name)), window_(window), log_(log) {
        log_.Add(name_ + " made");
    }
    ~StubThread() override {
        // Destroying a std::thread that is still joinable ends the program, so it is joined here
        // if WaitFor was never called. The "deleted" line therefore comes after the thread's last
        // action.
        if (thread_.joinable()) {
            thread_.join();
        }
        log_.Add(name_ + " deleted");
    }

    void Terminate() override {
        // A stub that was never resumed has no thread to bring into the wait, so it is just marked
        // as terminated.
        if (!suspended_.load()) {
            // Into the frame-event wait first (only one stub waits there at
            // a time: an auto event's pulse releases one waiter), so the
            // stop's pulse is what wakes it.
            {
                // Changed under the mutex that the waiting thread uses for its check, so the
                // notification can't slip in between that check and its sleep.
                std::lock_guard<std::mutex> lock(gateMutex_);
                armed_ = true;
            }
            gate_.notify_all();
            while (window_.FrameEvent().Waiters() != 1) {
                std::this_thread::yield();
            }
        }
        // Set after the thread is known to be waiting. Set any earlier, it could let the thread
        // skip the wait, and the pulse would have nobody to wake.
        terminated_.store(true);
        log_.Add(name_ + " terminate");
    }
    void PostRequest(int32_t) override {}
    bool IsSuspended() const override { return suspended_.load(); }
    void Resume() override {
        log_.Add(name_ + " resume");
        // Must be cleared before the thread starts, since Terminate uses it to decide whether
        // there is a thread to wait for. Call Resume once per stub: assigning over a std::thread
        // that is still joinable ends the program.
        suspended_.store(false);
        thread_ = std::thread([this] {
            {
                std::unique_lock<std::mutex> lock(gateMutex_);
                // Keeps the stub away from the frame event until Terminate calls it there. If it
                // was terminated while still suspended, a later Resume passes the gate at once,
                // skips the loop and goes straight to FrameMutex.
                gate_.wait(lock, [this] { return armed_ || terminated_.load(); });
            }
            while (!terminated_.load()) {
                // Pulses that arrive before termination just send it round the loop. "woken" is
                // noted when a pulse arrives with the flag already set, which shows that the stop
                // itself released the thread.
                if (window_.FrameEvent().Wait(platform::kInfinite) && terminated_.load()) {
                    woken_.store(true);
                }
            }
            // If the stopping side joined while holding FrameMutex, the thread would block here
            // and the join would never return. WaitFor logs that situation before it joins, so the
            // cause can be read from the log.
            window_.FrameMutex.Lock();
            window_.FrameMutex.Unlock();
        });
    }
    void WaitFor() override {
        log_.Add(name_ + " wait" + (FreeForOthers(window_.FrameMutex) ? "" : " under FrameMutex"));
        if (thread_.joinable()) {
            thread_.join();
        }
        log_.Add(name_ + " ended" + (woken_.load() ? " woken" : ""));
    }
    FrameGameThread* FrameSide() override { return this; }

private:
    std::string name_;
    CGameWnd& window_;
    Log& log_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> suspended_{true};
    std::atomic<bool> woken_{false};
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool armed_ = false;
    std::thread thread_;
};

class FakeBank final : public WindowSoundBank {
public:
    // Takes a reference to the pointer because the bank is built before the window. The rig fills
    // the pointer in afterwards, and it must be set before the bank's first call, which reads the
    // window's locks.
    FakeBank(Log& log, CGameWnd*& window) : log_(log), window_(window) {}
    void ReleaseAll() override { log_.Add(std::string("bank release") + Held()); }
    void StopAllBgm() override { log_.Add(std::string("bank stop bgm") + Held()); }

private:
    std::string Held() const {
        // Gives a suffix for the log line: with both locks held the entry reads "bank release
        // ScreenLock SoundMutex", and with both free it is just "bank release".
        std::string held;
        if (!FreeForOthers(window_->ScreenLock)) {
            held += " ScreenLock";
        }
        if (!FreeForOthers(window_->SoundMutex)) {
            held += " SoundMutex";
        }
        return held;
    }
    Log& log_;
    CGameWnd*& window_;
};

// Sets every display-mode global for one test and puts them back.
class ModeGlobalsScope {
public:
    ModeGlobalsScope(int32_t windowMode, int32_t userHeight) {
        DisplayModeGlobals& g = GetDisplayModeGlobals();
        // The values are matched to the fields of Saved by position, so the two lists must be kept
        // in the same order. They are read before anything below overwrites them.
        saved_ = {g.windowMode.load(),
                  g.resolutionIndex,
                  g.chosenHeight,
                  g.userHeight,
                  g.letterboxAvailable.load(),
                  g.fullScreen720Available.load(),
                  GetEngineGlobals().letterboxOffset};
        g.windowMode.store(windowMode);
        g.resolutionIndex = 6;
        g.chosenHeight = 720;
        g.userHeight = userHeight;
        g.letterboxAvailable.store(true);
        g.fullScreen720Available.store(true);
        GetEngineGlobals().letterboxOffset = 0;
    }
    ~ModeGlobalsScope() {
        DisplayModeGlobals& g = GetDisplayModeGlobals();
        g.windowMode.store(saved_.mode);
        g.resolutionIndex = saved_.index;
        g.chosenHeight = saved_.height;
        g.userHeight = saved_.user;
        g.letterboxAvailable.store(saved_.letterbox);
        g.fullScreen720Available.store(saved_.full720);
        GetEngineGlobals().letterboxOffset = saved_.offset;
    }
    // A copy would restore the globals a second time when destroyed, possibly over values set
    // since, so copying is ruled out.
    ModeGlobalsScope(const ModeGlobalsScope&) = delete;
    ModeGlobalsScope& operator=(const ModeGlobalsScope&) = delete;

private:
    struct Saved {
        int32_t mode, index, height, user;
        bool letterbox, full720;
        int32_t offset;
    } saved_{};
};

// The X8R8G8B8 modes of these sizes at 60 Hz, and the same in 16 bits.
inline std::vector<platform::DisplayMode> Modes(std::vector<std::pair<int, int>> sizes) {
    std::vector<platform::DisplayMode> list;
    for (const auto& [w, h] : sizes) {
        // Two entries per size, so the default single 1280 by 720 becomes a list of two modes that
        // differ just in pixel format.
        list.push_back({w, h, 60, platform::PixelFormat::kX8R8G8B8});
        list.push_back({w, h, 60, platform::PixelFormat::kR5G6B5});
    }
    return list;
}

struct StartOptions {
    int32_t windowMode = 2;
    int32_t userHeight = -1;
    platform::MonitorSize monitor{1280, 720};
    std::vector<std::pair<int, int>> modes{{1280, 720}};
    platform::TimerCaps timerCaps{};
    int32_t frameRateMode = 3;  // "NOSYNC": presents never wait
};

struct StartRig {
    explicit StartRig(StartOptions options = {})
        : globalsScope(options.windowMode, options.userHeight),
          timerDevice(clock, options.timerCaps),
          frameRateMode(options.frameRateMode) {
        // Remembered before the window exists, since its start-up moves into the program folder
        // and the destructor has to find the way back.
        previousCwd = std::filesystem::current_path();
        platform::SetDefaultAudioOutput(platform::Audio::Output::kNone);
        display.monitor = options.monitor;
        display.modes = Modes(options.modes);
        startup.display = &display;
        startup.presenter = &presenter;
        startup.host = &host;
        startup.soundBank = &bank;
        startup.programFolder = JnStringA(dir.Path().string().c_str()).Utf8ToWide();
        startup.makeLoadingThread = [this](CGameWnd& w) -> std::unique_ptr<WindowThread> {
            // Records whether the frame timer was already running when the window asked for this
            // thread, which fixes the order of the two steps in the log.
            log.Add(std::string("loading factory timer ") + (w.Timer().IsEnabled() ? "on" : "off"));
            return std::make_unique<StubThread>("loading", w, log);
        };
        startup.makeGameThread = [this](CGameWnd& w) -> std::unique_ptr<WindowGameThread> {
            log.Add("game factory after " + std::to_string(presenter.FrameCount()) + " frame");
            // Checked after the log line, so a test of the failing start can still see when the
            // factory was called.
            if (gameFactoryThrows) {
                throw std::runtime_error("no thread");
            }
            return std::make_unique<StubThread>("game", w, log);
        };
        startup.beforeTrackerDeleted = [this](const JnObjTracker& tracker) {
            // Called while the tracker still exists, so the count shows how many objects the
            // shutdown left unreleased.
            log.Add("tracker delete with " + std::to_string(tracker.Count()) + " left");
        };
        GameWindowServices services;
        services.timerDevice = &timerDevice;
        services.input = &input.Backend();
        services.messages = &messages;
        services.playTimeMs = &playTime;
        services.startup = &startup;
        window = std::make_unique<CGameWnd>(services);
        windowPtr = window.get();
    }
    ~StartRig() {
        // The window goes first, while the fakes, the log and the clock it may still use are
        // alive. The current directory is put back here too, before `dir` is destroyed with the
        // members.
        window.reset();
        platform::SetDefaultAudioOutput(platform::Audio::Output::kSdl);
        std::filesystem::current_path(previousCwd);
    }

    // Create, InitGame, Show, StartGame as the application runs them.
    bool Start() {
        window->Create(u"Game", u"Script");
        window->SetFrameRateMode(frameRateMode);
        // The result is kept but doesn't stop the sequence: Show and StartGame run even after a
        // failed InitGame, so tests can see how the window behaves then.
        const bool ok = window->InitGame();
        window->Show();
        window->StartGame();
        return ok;
    }
    void Stop() {
        window->StopGame();
        window->Shutdown();
    }

    // Declared first because `timerDevice` is constructed with it and `clockScope` refers to it.
    // Members are built in the order written here, whatever order the initialiser list uses.
    platform::VirtualClock clock{1000};
    testsupport::ProgramClockScope clockScope{clock};
    ModeGlobalsScope globalsScope;
    platform::TimerDevice timerDevice;
    int32_t frameRateMode;
    testsupport::ScopedUserDataFolder userData;
    testsupport::TempDir dir;
    std::filesystem::path previousCwd;
    testsupport::FakeDisplay display;
    platform::CapturePresenter presenter;
    testsupport::FakeInput input;
    Log log;
    FakeHost host{log};
    FakeMessages messages{log};
    // Null until the end of the constructor. It stands before `bank`, which keeps a reference to
    // it.
    CGameWnd* windowPtr = nullptr;
    FakeBank bank{log, windowPtr};
    bool gameFactoryThrows = false;
    uint64_t playTime = 0;
    GameWindowStartup startup;
    std::unique_ptr<CGameWnd> window;
};

}  // namespace starttest
