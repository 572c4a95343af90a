/*
 * Runs the whole program in this process on a virtual clock and drives it with scripted steps
 * between frames. `Run` prepares the settings, command line, clock and silent audio, then starts
 * the application with a wrapper window that records its calls. Around each frame the observer may
 * hold back a competing thread, then records the frame and fires at most one step. The step's
 * input goes through SDL's event queue, and a marker message posted after it lets the frame thread
 * wait until the window thread has caught up. `stopping_` turns the observer off before the game
 * thread is deleted.
 */
#include "harness/program_run.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/game_app.h"
#include "app/game_thread.h"
#include "app/game_window.h"
#include "app/program_window.h"
#include "engine/file_system.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/path_helpers.h"
#include "menus/game_thread.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/sdl_presenter.h"
#include "platform/window_messages.h"
#include "support/fake_input.h"
#include "support/program_clock_scope.h"
#include "support/string_helpers.h"
#include "ui/std_panel.h"

namespace testsupport {

namespace {

// The message that marks the end of what a step posted.
constexpr uint32_t kMarkerMessage = platform::kWmApp + 0x3F0;
// The InitGame step that makes the tracker and the file systems.
constexpr int32_t kInitStepGlobals = 5;

// Null while no game thread is registered, so callers check the result.
TCommonThread* GameThreadOf() {
    return GetUnitRegistry().Get<TCommonThread>(UnitSlot::kGameThread);
}

}  // namespace

// The program's window with the application's calls recorded and the
// harness's message filter in front of the window's own handler.
class ProgramRun::Window final : public GameAppWindow {
public:
    Window(ProgramRun& run, GameWindowStartup startup) : run_(run), window_(std::move(startup)) {
        // This takes the place of the window's own handler, so every message that `OnMessage` does
        // not claim has to be passed on here.
        window_.Host().Window().SetMessageHandler([this](const platform::Message& message) {
            if (!run_.OnMessage(message.id)) {
                window_.Window().HandleMessage(message);
            }
        });
        run_.window_ = &window_;
    }
    ~Window() override { run_.window_ = nullptr; }

    bool Create(const JnStringW& mainBase, const JnStringW& scriptBase) override {
        Call("Create");
        const bool made = window_.Create(mainBase, scriptBase);
        if (made) {
            if (SDL_Window* native = window_.Host().Window().Native()) {
                // The events made by `RunActions` carry this id, so it has to be known before the
                // first step sends input.
                run_.windowId_ = SDL_GetWindowID(native);
            }
            window_.Window().Parts().bank.SetLog(&run_.soundLog_);
        }
        return made;
    }
    void* Handle() override { return window_.Handle(); }
    bool InitGame() override {
        Call("InitGame");
        return window_.InitGame();
    }
    void Show() override {
        Call("Show");
        window_.Show();
    }
    void StartGame() override {
        Call("StartGame");
        window_.StartGame();
    }
    void Update() override {
        Call("Update");
        window_.Update();
    }
    int RunModalLoop() override {
        Call("RunModalLoop");
        return window_.RunModalLoop();
    }
    void StopGame() override {
        Call("StopGame");
        // The observers stand aside from here on; one that is inside a
        // frame (PacingMutex held) is waited out, since the stop deletes
        // the game thread they look at.
        run_.stopping_.store(true);
        // The lock must come after the flag is set: an observer already in a frame is waited out,
        // and one that starts later sees the flag. With the order reversed, a frame could slip in
        // between.
        window_.Window().PacingMutex.Lock();
        window_.Window().PacingMutex.Unlock();
        window_.StopGame();
        if (platform::SdlPresenter* presenter = window_.Host().SdlPresenter()) {
            run_.lastPresented_ = presenter->LastFrame();
        }
    }
    void Shutdown() override {
        Call("Shutdown");
        window_.Shutdown();
        // If the data file system is still there after the shutdown, the recorder is taken off it,
        // so that it holds no callback into a run that may end first.
        if (JnFileSystem* files = GetEngineGlobals().dataFiles) {
            FileLogRecorder::Remove(*files);
        }
    }
    void Destroy() override {
        Call("Destroy");
        if (window_.Window().PartsIfMade()) {
            // The log belongs to the run, so the bank lets go of it before the window is torn
            // down.
            window_.Window().Parts().bank.SetLog(nullptr);
        }
        window_.Destroy();
    }
    void* RegistryObject() override { return window_.RegistryObject(); }

private:
    void Call(const char* name) { run_.calls_.emplace_back(name); }

    ProgramRun& run_;
    ProgramGameWindow window_;
};

// ---------------------------------------------------------------------------

void RunActions::MouseMove(int32_t x, int32_t y) {
    // SDL copies a pushed event into its own thread-safe queue, so the local may go out of scope
    // at once and a step may run on a thread other than the one that handles the event.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = run_.WindowId();
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void RunActions::MouseButton(int32_t x, int32_t y, bool down, int button) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = run_.WindowId();
    e.button.button = static_cast<uint8_t>(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void RunActions::Key(int scancode, bool down) {
    SDL_Event e = KeyEvent(static_cast<SDL_Scancode>(scancode), down);
    e.key.windowID = run_.WindowId();
    SDL_PushEvent(&e);
}

void RunActions::CloseBox() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = run_.WindowId();
    SDL_PushEvent(&e);
}

void RunActions::EndSession() {
    // A quit event names no window, unlike the close event above, which is addressed to the
    // program's window by its id.
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

void RunActions::DumpScreen(const std::string& name) {
    const std::filesystem::path path = run_.options_.dumpFolder / (name + ".png");
    // Only a dump that succeeded is listed.
    if (Window().DumpScreen(path.string())) {
        run_.dumps_.push_back(path);
    }
}

// Nothing runs here. The work waits in the queue until `OnMessage` handles a marker, normally the
// one posted right after the current step, and it is dropped if that marker cannot be posted.
void RunActions::OnWindowThread(std::function<void(SystemWindowHost& host)> what) {
    std::lock_guard<std::mutex> lock(run_.markerMutex_);
    run_.windowWork_.push_back(std::move(what));
}

CGameWnd& RunActions::Window() {
    return run_.window_->Window();
}

// ---------------------------------------------------------------------------

ProgramRun::ProgramRun(Options options)
    : options_(std::move(options)), folder_(options_.sampleData, options_.boxAnswers) {
    if (options_.dumpFolder.empty()) {
        // A person who asks for the frames (LUMIVANE_FRAME_DIR) gets the
        // dumps there too.
        const char* frames = std::getenv("LUMIVANE_FRAME_DIR");
        // A variable that is set but empty counts as unset, and the dumps then go to the scratch
        // folder.
        options_.dumpFolder = frames && *frames ? std::filesystem::path(frames) : scratch_.Path();
    }
}

ProgramRun::~ProgramRun() = default;

// Steps fire once each and in the order they were added; a condition is not tested until the step
// before it has fired.
void ProgramRun::Then(Condition when, Action what) {
    steps_.push_back({std::move(when), std::move(what)});
}

// Makes three steps, so the move, the press and the release fall after three different frames and
// each is settled before the next. If `when` first holds at one recorded frame, the press follows
// the next frame and the release the one after that.
void ProgramRun::ClickWhen(Condition when, int32_t x, int32_t y) {
    Then(std::move(when), [x, y](RunActions& act) { act.MouseMove(x, y); });
    Then([](const FrameRecord&) { return true; },
         [x, y](RunActions& act) { act.MouseButton(x, y, true); });
    Then([](const FrameRecord&) { return true; },
         [x, y](RunActions& act) { act.MouseButton(x, y, false); });
}

bool ProgramRun::InState(const FrameRecord& frame, int32_t state) {
    // The state alone is not enough: the game thread may still be at work in it, so the frame
    // counts only when that thread is waiting.
    return frame.state == state && frame.gameWaiting;
}

bool OnStandInScreen(const FrameRecord& frame) {
    return ProgramRun::InState(frame, kScreenMenu) && frame.panels > 0;
}

std::vector<SoundLog::Entry> ProgramRun::Sounds() const {
    return soundLog_.Entries();
}

void ProgramRun::OnMix(void* self, const int16_t* samples, int frames) {
    auto* run = static_cast<ProgramRun*>(self);
    std::lock_guard<std::mutex> lock(run->mixMutex_);
    if (run->mix_.empty()) {
        // The tick of virtual millisecond t renders the frames up to t.
        run->mixStartMs_ = platform::ProgramClock().NowMs() - 1;
    }
    // `frames` counts stereo pairs, so 480 frames append 960 samples.
    run->mix_.insert(run->mix_.end(), samples, samples + 2 * static_cast<size_t>(frames));
}

// Turns virtual milliseconds into sample positions at 48 stereo frames, or 96 samples, per
// millisecond. With a mix that starts at 100, the span from 110 to 120 gives samples 960 to 1920.
// Times before the start map to 0, times past the end are cut to the size, and a `toMs` below
// `fromMs` gives an empty result.
std::vector<int16_t> ProgramRun::MixBetween(uint64_t fromMs, uint64_t toMs) const {
    constexpr uint64_t kPerMs = 2 * 48;
    const auto index = [&](uint64_t ms) {
        const uint64_t at = ms < mixStartMs_ ? 0 : (ms - mixStartMs_) * kPerMs;
        return static_cast<size_t>(std::min<uint64_t>(at, mix_.size()));
    };
    return {mix_.begin() + static_cast<std::ptrdiff_t>(index(fromMs)),
            mix_.begin() + static_cast<std::ptrdiff_t>(index(std::max(fromMs, toMs)))};
}

uint32_t ProgramRun::WindowId() const {
    return windowId_;
}

int ProgramRun::Run() {
    if (!options_.settings.empty()) {
        std::filesystem::create_directories(folder_.User().GameFolder());
        // The temporary stream is closed at the end of this statement, so the settings are on disk
        // before the program starts.
        std::ofstream(folder_.User() / "DaskTrial.ini") << options_.settings;
    }
    std::vector<std::string> args = options_.args;
    args.insert(args.begin(), (folder_.Path() / "lumivane").string());
    // `argv` points into the strings of `args`, so the program name is inserted first and `args`
    // must not change from here on.
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    SetCommandLine(static_cast<int>(argv.size()), argv.data());

    platform::VirtualClock clock;
    ProgramClockScope clockScope(clock);
    const platform::Audio::Output savedOutput = platform::DefaultAudioOutput();
    // The silent output gets the same virtual clock as the program, and the tap hands its samples
    // to `OnMix`. Both are set before the application exists.
    platform::SetDefaultAudioOutput(platform::Audio::Output::kNull, &clock);
    platform::SetNullOutputTap(&ProgramRun::OnMix, this);

    GameAppOptions appOptions = folder_.Options([this] {
        GameWindowStartup startup;
        SetProgramThreads(startup);
        startup.programFolder = Wide(folder_.Path().string());
        startup.frameObserver = [this](CGameWnd& window, GameWindowStartup::FramePoint point) {
            return OnFrame(window, point);
        };
        startup.afterInitStep = [this](int32_t step) { AfterInitStep(step); };
        startup.beforeTrackerDeleted = [this](const JnObjTracker& tracker) {
            trackedAtShutdown_ = tracker.Count();
        };
        return std::make_unique<Window>(*this, std::move(startup));
    });
    int code = 0;
    {
        // The inner scope destroys the application before the tap and the default output are put
        // back. `ExitInstance` is called whatever `InitInstance` did, and its result is the exit
        // code.
        CGameApp app(std::move(appOptions));
        app.InitInstance();
        code = app.ExitInstance();
    }
    platform::SetNullOutputTap(nullptr, nullptr);
    platform::SetDefaultAudioOutput(savedOutput);
    return code;
}

// Installs the recorders as soon as their targets can exist, so reports from the later init steps
// are caught too.
void ProgramRun::AfterInitStep(int32_t step) {
    if (step != kInitStepGlobals) {
        return;
    }
    EngineGlobals& globals = GetEngineGlobals();
    if (globals.dataFiles) {
        fileLog_.Install(*globals.dataFiles);
    }
    if (globals.tracker) {
        trackerLog_.Install(*globals.tracker);
    }
}

bool ProgramRun::OnFrame(CGameWnd& window, GameWindowStartup::FramePoint point) {
    // Answers before anything touches the game thread, which `StopGame` is about to delete.
    if (stopping_.load()) {
        return true;
    }
    if (point == GameWindowStartup::FramePoint::kBefore) {
        return BeforeFrame(window);
    }
    AfterFrame(window);
    return true;
}

bool ProgramRun::BeforeFrame(CGameWnd& window) {
    TCommonThread* game = GameThreadOf();
    // With no game thread, with a finished one, or on the game thread itself, there is no one to
    // race, so the frame may run.
    if (!game || game->IsCurrentThread() || game->IsFinished()) {
        return true;
    }
    // Another frame thread (the loading thread) runs a frame only while the
    // game thread is in a wait that runs none itself: beside the game
    // thread's frame wait it would race it for the frames, and beside its
    // logic it would run frames that a lockstep run does not have (logic
    // takes no virtual time). Giving up the call lets the game thread have
    // PacingMutex.
    const AppInfo* app = GetAppInfo();
    const int32_t state = window.State();
    if ((game->IsWaiting() && !game->InFrameWait()) || (app && app->quitting.load()) ||
        state == kScreenClosing || state == kScreenStopped) {
        return true;
    }
    // A short real-time sleep keeps the refused thread from spinning; it does not move the virtual
    // clock.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return false;
}

void ProgramRun::AfterFrame(CGameWnd& window) {
    TCommonThread* game = GameThreadOf();
    FrameRecord record;
    record.frame = window.CompletedFrames();
    record.timeMs = platform::ProgramClock().NowMs();
    record.state = window.State();
    record.onGameThread = game && game->IsCurrentThread();
    record.gameWaiting = game && game->IsWaiting();
    record.request = game ? game->RequestCode() : 0;
    const UnitRegistry& registry = GetUnitRegistry();
    for (int slot = 0; slot < UnitRegistry::kSlotCount; ++slot) {
        if (registry.Get(static_cast<UnitSlot>(slot))) {
            // One bit per filled slot: slots 0 and 3 filled give 9.
            record.slots |= 1u << slot;
        }
    }
    if (JnStdPanel* root = window.Parts().root) {
        // Child indexes are probed upward, and the first one without a panel ends the count.
        while (root->ChildPanelAt(record.panels)) {
            ++record.panels;
        }
    }
    frames_.push_back(record);

    // Past the limit, the end of the session is posted once. Frames that still follow are
    // recorded, but no step fires any more: with a limit of 100, frame 101 posts the message.
    if (record.frame > options_.frameLimit) {
        if (!timedOut_) {
            timedOut_ = true;
            window_->Host().PostMessage(platform::kWmEndSession, 1, 0);
        }
        return;
    }
    // Fires at most one step per frame, even when the next condition would hold for the same
    // record.
    if (nextStep_ < steps_.size() && steps_[nextStep_].when(record)) {
        RunActions actions(*this);
        steps_[nextStep_++].what(actions);
        SettleWindowThread();
    }
}

void ProgramRun::SettleWindowThread() {
    uint64_t marker = 0;
    {
        std::lock_guard<std::mutex> lock(markerMutex_);
        // Each wait has its own number, so a marker left over from an abandoned wait cannot end a
        // later one: if marker 3 was given up and is handled late, the wait for marker 4 goes on.
        marker = ++markersPosted_;
    }
    if (!window_ || !window_->Host().PostMessage(kMarkerMessage, 0, 0)) {
        std::lock_guard<std::mutex> lock(markerMutex_);
        // Work queued by this step is dropped, so that it cannot run under a later step's marker.
        windowWork_.clear();
        return;
    }
    // The window thread may stop dispatching: the game is stopping, or the
    // end of the logon waits there for the game thread, which may be this
    // thread. Then the frame goes on without the marker.
    const auto windowThreadHeld = [&] {
        const AppInfo* app = GetAppInfo();
        const TCommonThread* game = GameThreadOf();
        return stopping_.load() || (app && app->quitting.load()) || (game && game->IsTerminated());
    };
    std::unique_lock<std::mutex> lock(markerMutex_);
    // Waits in slices of 5 real milliseconds, because a held window thread sends no notification
    // and the check below has to run again. The predicate is tested before sleeping, so a marker
    // that was handled already ends the wait at once.
    while (!markerSeen_.wait_for(lock, std::chrono::milliseconds(5),
                                 [&] { return markersSeen_ >= marker; })) {
        if (windowThreadHeld()) {
            break;
        }
    }
}

bool ProgramRun::OnMessage(uint32_t id) {
    if (id != kMarkerMessage) {
        return false;
    }
    std::vector<std::function<void(SystemWindowHost&)>> work;
    {
        std::lock_guard<std::mutex> lock(markerMutex_);
        // The queue is swapped out under the lock and run without it, so queued work may itself
        // call `OnWindowThread`, which takes the same mutex.
        work.swap(windowWork_);
    }
    for (const auto& what : work) {
        if (window_) {
            what(window_->Host());
        }
    }
    {
        std::lock_guard<std::mutex> lock(markerMutex_);
        // Counted only after the work is done, so a frame thread that sees the marker also sees
        // the work's effects.
        ++markersSeen_;
    }
    markerSeen_.notify_all();
    return true;
}

}  // namespace testsupport
