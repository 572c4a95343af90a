#pragma once

// One whole run of the program in-process, in lockstep on a virtual clock.
//
// `ProgramRun` runs `CGameApp` with the program's own window, threads and
// flow on the calling (main) thread, in a `ProgramFolder` (sample data, a
// temporary user data folder, scripted message boxes), with a fresh
// `platform::VirtualClock` as the program clock and the null audio output on
// it (48 frames a virtual millisecond). Under SDL's dummy drivers nothing
// reaches the screen or the speakers; with the X11 driver (Xvfb) the window
// is real.
//
// Lockstep. Every frame has two observer points (the window's frame
// observer, PacingMutex held). Before a frame, a frame thread that is not
// the game thread (the loading thread) gives up its call unless the game
// thread is in a wait that runs no frames itself (the voice wait): beside
// the frame wait it would race the game thread for the frames, and beside
// game logic, which takes no virtual time, it would run frames a lockstep
// run does not have. After a frame, the harness records what it observes and
// runs the script: each step waits for its condition, then acts (input as
// SDL events, the close box, screen dumps, work for the window thread); the
// frame thread then waits until the window thread has handled everything the
// step posted, so the input reaches the next frame (unless the window thread
// is held elsewhere: the game stopping, or the end of the logon waiting for
// the game thread). Virtual time stands still meanwhile, so a run repeats
// frame for frame. Once the game stops, the observers stand aside.
//
// A run that goes on past `Options::frameLimit` frames is ended as by the end
// of the logon and marked `TimedOut`.
//
// Thread rule: construct, `Run` and read the results on the test's main
// thread; steps run on the frame's thread (game or loading thread), and the
// work they give `RunActions::OnWindowThread` on the main thread, which is
// the window thread of the run.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/game_window_startup.h"
#include "harness/program_folder.h"
#include "harness/program_logs.h"
#include "menus/stand_in_screen.h"
#include "platform/device.h"
#include "platform/message_box.h"
#include "sound/sound_bank.h"

class CGameWnd;
class ProgramGameWindow;
class SystemWindowHost;

namespace testsupport {

// What one frame left, recorded after it ran.
struct FrameRecord {
    uint64_t frame = 0;   // completed frames so far
    uint64_t timeMs = 0;  // virtual time
    int32_t state = 0;    // the window's screen state
    bool onGameThread = false;
    bool gameWaiting = false;
    int32_t request = 0;  // the game thread's request code
    uint32_t slots = 0;   // registry slots in use, bit n for slot n
    int32_t panels = 0;   // children of the root panel
};

// The stand-in screen as scripts see it: up (the menu state with a panel on
// the root, the game thread waiting) and the centre of its button.
bool OnStandInScreen(const FrameRecord& frame);
inline constexpr int32_t kStandInButtonCentreX =
    StandInScreen::kButtonX + StandInScreen::kButtonWidth / 2;
inline constexpr int32_t kStandInButtonCentreY =
    StandInScreen::kButtonY + StandInScreen::kButtonHeight / 2;

class ProgramRun;

// What a step may do, on the frame's thread.
class RunActions {
public:
    explicit RunActions(ProgramRun& run) : run_(run) {}
    // Input as the window system would give it, in window coordinates.
    void MouseMove(int32_t x, int32_t y);
    void MouseButton(int32_t x, int32_t y, bool down, int button = 1);
    void Key(int scancode, bool down);
    // The window's close box.
    void CloseBox();
    // The end of the logon (what SIGTERM gives the window).
    void EndSession();
    // The composed screen image to "<dump folder>/<name>.png" (listed in
    // `ScreenDumps`).
    void DumpScreen(const std::string& name);
    // Work for the window (main) thread, which alone may use SDL's window
    // and renderer: `what` runs there when the step's marker arrives, after
    // the events the step pushed were handled, before the frame thread goes
    // on. Dropped when the window no longer takes messages. Messages it
    // posts are handled after the frame thread went on.
    void OnWindowThread(std::function<void(SystemWindowHost& host)> what);
    CGameWnd& Window();

private:
    ProgramRun& run_;
};

class ProgramRun {
public:
    struct Options {
        std::vector<std::string> args = {};
        // Written as "DaskTrial.ini" before the run (empty: none).
        std::string settings = "[Game]\nWindowMode=ON\nFPSMode=30FPS\n";
        bool sampleData = true;
        std::vector<platform::MessageBoxAnswer> boxAnswers = {};
        uint64_t frameLimit = 1200;
        // Where screen dumps go; empty: LUMIVANE_FRAME_DIR when set, else a
        // folder of the run.
        std::filesystem::path dumpFolder;
    };

    using Condition = std::function<bool(const FrameRecord&)>;
    using Action = std::function<void(RunActions&)>;

    explicit ProgramRun(Options options);
    ProgramRun() : ProgramRun(Options{}) {}
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Adds a step: after the first frame (after the previous step's) at which
    // `when` holds, `what` runs.
    void Then(Condition when, Action what);
    // A click as move, frame, down, frame, up, frame, once `when` holds.
    void ClickWhen(Condition when, int32_t x, int32_t y);

    // Runs the program; the exit code.
    int Run();

    ProgramFolder& Folder() { return folder_; }
    const std::vector<FrameRecord>& Frames() const { return frames_; }
    std::vector<SoundLog::Entry> Sounds() const;
    // The mix the null output rendered (stereo, 48 frames a virtual
    // millisecond at 48000 Hz), from virtual time `MixStartMs` on.
    const std::vector<int16_t>& Mix() const { return mix_; }
    uint64_t MixStartMs() const { return mixStartMs_; }
    // The mix between two virtual times (clipped to what was rendered).
    std::vector<int16_t> MixBetween(uint64_t fromMs, uint64_t toMs) const;
    const FileLogRecorder& FileLog() const { return fileLog_; }
    const TrackerLogRecorder& TrackerLog() const { return trackerLog_; }
    // The dumps in the order they were made.
    const std::vector<std::filesystem::path>& ScreenDumps() const { return dumps_; }
    // The last frame the presenter was given, taken when the game stopped.
    const platform::PixelBuffer& LastPresented() const { return lastPresented_; }
    // The window's calls in order as the application made them ("Create",
    // "InitGame", ... "Destroy").
    const std::vector<std::string>& Calls() const { return calls_; }
    bool TimedOut() const { return timedOut_; }
    size_t StepsDone() const { return nextStep_; }
    size_t StepCount() const { return steps_.size(); }
    // Objects the tracker still held when the game shut down.
    size_t TrackedAtShutdown() const { return trackedAtShutdown_; }

    // True when `frame` shows the state and holds no request in flight.
    static bool InState(const FrameRecord& frame, int32_t state);

private:
    friend class RunActions;
    class Window;
    struct Step {
        Condition when;
        Action what;
    };

    bool OnFrame(CGameWnd& window, GameWindowStartup::FramePoint point);
    bool BeforeFrame(CGameWnd& window);
    void AfterFrame(CGameWnd& window);
    void AfterInitStep(int32_t step);
    // Posts the marker behind what a step pushed and waits until the window
    // thread has handled it.
    void SettleWindowThread();
    // Called on the window thread for each message; true for the marker.
    bool OnMessage(uint32_t id);
    uint32_t WindowId() const;
    static void OnMix(void* self, const int16_t* samples, int frames);

    Options options_;
    ProgramFolder folder_;
    TempDir scratch_;
    std::vector<Step> steps_;
    size_t nextStep_ = 0;
    std::vector<FrameRecord> frames_;
    std::vector<std::filesystem::path> dumps_;
    std::vector<std::string> calls_;
    platform::PixelBuffer lastPresented_;
    SoundLog soundLog_;
    std::mutex mixMutex_;  // the tick may run on either frame thread
    std::vector<int16_t> mix_;
    uint64_t mixStartMs_ = 0;
    FileLogRecorder fileLog_;
    TrackerLogRecorder trackerLog_;
    ProgramGameWindow* window_ = nullptr;
    uint32_t windowId_ = 0;
    bool timedOut_ = false;
    size_t trackedAtShutdown_ = 0;

    std::atomic<bool> stopping_{false};  // the game stops: observers stand aside
    std::mutex markerMutex_;             // guards the markers and windowWork_
    std::condition_variable markerSeen_;
    uint64_t markersPosted_ = 0;
    uint64_t markersSeen_ = 0;
    // The current step's work for the window thread, run at its marker.
    std::vector<std::function<void(SystemWindowHost&)>> windowWork_;
};

}  // namespace testsupport
