/*
 * Runs the game's threads against the window's frame loop. A game thread holds `FrameMutex` while
 * it works and gives it up in `WaitFrame`, where it runs frames until a request or a fault wakes
 * it or it is told to end. Ending is done by throwing `EGameEnd`, which unwinds to `Execute`;
 * `LeaveWindow` then quits the window if needed and releases the mutex. `TCommonThread` adds
 * dialogs, sound and transitions, which drop the mutex around calls that must not hold it, while
 * `TWaitThread` runs frames only in the loading and busy states.
 */
#include "app/game_thread.h"

#include <iterator>
#include <utility>

#include "app/game_window.h"
#include "app/settings.h"
#include "engine/file_system.h"
#include "engine/game_exceptions.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/random.h"
#include "graphics/image.h"
#include "graphics/screen_transition.h"
#include "platform/clock.h"
#include "scenario/save_files.h"
#include "ui/input_unit.h"
#include "ui/std_panel.h"

namespace {

constexpr uint32_t kVoicePollMs = 100;

// One mask-based transition: the mask image and the kind that draws it. The table is indexed by
// type minus 13, so type 22 is entry 9, `FadeMask09_StripesB.bmp` with kind 13.
struct WipeType {
    const char* file;
    int32_t kind;
};

// Types 13 to 31.
constexpr WipeType kWipeTypes[] = {
    {"FadeMask00_BlindR.bmp", 14},    {"FadeMask01_BlindL.bmp", 14},
    {"FadeMask02_DorvelR.bmp", 14},   {"FadeMask03_DorvelL.bmp", 14},
    {"FadeMask04_Circle.bmp", 14},    {"FadeMask05_CircleR.bmp", 14},
    {"FadeMask06_Clock.bmp", 14},     {"FadeMask07_Swirl.bmp", 14},
    {"FadeMask08_Crystal.bmp", 14},   {"FadeMask09_StripesB.bmp", 13},
    {"FadeMask10_StripesN.bmp", 14},  {"FadeMask11_Star.bmp", 14},
    {"FadeMask12_Radiation.bmp", 14}, {"FadeMask13_RadiationR.bmp", 14},
    {"FadeMask14_Windmill.bmp", 14},  {"FadeMask15_Naruto.bmp", 14},
    {"FadeMask16_Noise.bmp", 14},     {"FadeMask17_GhostD.bmp", 13},
    {"FadeMask18_GhostU.bmp", 13},
};
constexpr int32_t kFirstWipeType = 13;
constexpr int32_t kLastWipeType = 31;
// 31 - 13 + 1 gives 19 entries; adding a mask without moving the last type stops the build.
static_assert(std::size(kWipeTypes) == kLastWipeType - kFirstWipeType + 1);

constexpr int32_t kKindWater = 11;
constexpr int32_t kKindHalo = 12;

}  // namespace

void RequestGameMode(int32_t code) {
    auto* window = GetUnitRegistry().Get<CGameWnd>(UnitSlot::kWindow);
    if (!window) {
        return;
    }
    // Without a window or a game thread the request is dropped. The interrupt flag is raised
    // before the thread can wake, since `WaitFrame` clears it on its next entry.
    if (FrameGameThread* thread = window->GameThread()) {
        window->SetInterruptFlag(true);
        thread->PostRequest(code);
    }
}

void RaiseGameEnd() {
    throw EGameEnd();
}

// ---------------------------------------------------------------------------
// TWaitThread

void TWaitThread::Execute() {
    auto runsFrames = [this] {
        const int32_t state = window_.State();
        return state == kScreenLoading || state == kScreenBusy;
    };
    while (!IsTerminated()) {
        if (runsFrames()) {
            window_.Frame();
            const AppInfo* app = GetAppInfo();
            if (app && app->quitting.load()) {
                Terminate();
            }
            continue;
        }
        // Decided under the thread's gate lock: a window that sets the state
        // and then resumes this thread is never missed.
        SuspendSelf([&] {
            if (runsFrames() || IsTerminated()) {
                return false;
            }
            SetSuspended(true);
            return true;
        });
    }
}

// ---------------------------------------------------------------------------
// TMainThread

TMainThread::TMainThread(CGameWnd& window) : window_(window) {
    // Discards 0 to 4095 draws depending on the clock, so the shared generator starts from a
    // varying point. A tick count of 5000 skips 904.
    const uint32_t steps = platform::ProgramClock().TickCount() & 0xFFFu;
    JnRandom& random = GameRandom();
    for (uint32_t i = 0; i < steps; ++i) {
        random.Next();
    }
}

TMainThread::~TMainThread() = default;

void TMainThread::PostRequest(int32_t code) {
    // The code is stored before the wake flag, so a thread that sees the flag also finds the new
    // code.
    requestCode_.store(code);
    wake_.store(true);
}

bool TMainThread::Quitting() {
    const AppInfo* app = GetAppInfo();
    return app && app->quitting.load();
}

// Called with the mutex released. It is taken again before the throw so that the handlers up the
// stack run with it held, as they would for an exception from ordinary game code; only while
// quitting does it stay free.
void TMainThread::EndAfterTermination() {
    if (!Quitting()) {
        window_.FrameMutex.Lock();
    }
    throw EGameEnd();
}

void TMainThread::EndWhileQuitting() {
    // The window is going away: end without the lock.
    Terminate();
    throw EGameEnd();
}

// The caller must hold `FrameMutex`. It is free while the frames run and held again on a normal
// return. A wake counts only if it comes after the flag is cleared here.
void TMainThread::WaitFrame() {
    wake_.store(false);
    window_.ResetFrameCounters();
    window_.SetInterruptFlag(false);
    window_.FrameMutex.Unlock();
    frameWait_.store(true);
    // Clears the waiting mark on every way out, including the throws below.
    struct WaitEnds {
        std::atomic<bool>& flag;
        ~WaitEnds() { flag.store(false); }
    } waitEnds{frameWait_};
    for (;;) {
        // Termination is tested before the wake flag, so a thread that is both woken and
        // terminated ends instead of returning to the game.
        if (IsTerminated()) {
            EndAfterTermination();
        }
        if (wake_.load()) {
            break;
        }
        window_.Frame();
        if (Quitting()) {
            EndWhileQuitting();
        }
    }
    // Quitting may have begun between the last frame and the wake, so it is tested once more
    // before the mutex is taken.
    if (Quitting()) {
        EndWhileQuitting();
    }
    window_.FrameMutex.Lock();
    // Faults kept from callbacks surface here, on the game thread and with the mutex held, so the
    // game code can handle them like its own.
    RethrowKeptFault();
}

// Only the first fault is kept; later ones are dropped until it has been rethrown. Setting the
// wake flag makes `WaitFrame` return and deliver it.
void TMainThread::KeepFault(std::exception_ptr fault) {
    {
        std::lock_guard<std::mutex> lock(faultMutex_);
        if (!fault_) {
            fault_ = std::move(fault);
        }
    }
    wake_.store(true);
}

void TMainThread::RethrowKeptFault() {
    std::exception_ptr fault;
    {
        std::lock_guard<std::mutex> lock(faultMutex_);
        // Emptying the slot makes sure a fault is thrown once, and the lock is released before the
        // throw.
        fault = std::exchange(fault_, nullptr);
    }
    if (fault) {
        std::rethrow_exception(fault);
    }
}

template <class Base>
void TMainThread::StoreCallback(Held<Base>& slot, Base* callback) {
    // Takes ownership of `callback`: the holder is built from it and the original deleted. Null
    // leaves the slot empty. This is done before locking, so the mutex covers only the exchange.
    Held<Base> fresh;
    if (callback) {
        fresh = std::make_shared<JnCallback<Base>>(callback);
        delete callback;
    }
    Held<Base> old;  // freed after the lock, or by a call still using it
    std::lock_guard<std::mutex> lock(callbackMutex_);
    old = std::exchange(slot, std::move(fresh));
}

template <class Base>
TMainThread::Held<Base> TMainThread::LoadCallback(const Held<Base>& slot) const {
    // The returned shared pointer keeps the callback alive even if another thread replaces it
    // during the call.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    return slot;
}

void TMainThread::SetFrameCallback(JnFrameCB* callback) {
    StoreCallback(frameCallback_, callback);
}

void TMainThread::SetInputCallback(JnInputCB* callback) {
    StoreCallback(inputCallback_, callback);
}

JnFrameCB* TMainThread::GetFrameCallback() const {
    const auto held = LoadCallback(frameCallback_);
    // The caller gets its own clone and must free it; null means that no callback is set.
    return held && held->Get() ? held->Get()->Clone() : nullptr;
}

JnInputCB* TMainThread::GetInputCallback() const {
    const auto held = LoadCallback(inputCallback_);
    return held && held->Get() ? held->Get()->Clone() : nullptr;
}

void TMainThread::CallFrameCallback(int pulses) {
    // The callback runs without `callbackMutex_`, so it may itself set or clear a callback. An
    // exception is kept for the game thread and does not escape into the frame code.
    if (const auto callback = LoadCallback(frameCallback_)) {
        try {
            InvokeCallback(*callback, pulses);
        } catch (...) {
            KeepFault(std::current_exception());
        }
    }
}

void TMainThread::CallInputCallback(int pulses, TDInputUnit* input) {
    if (const auto callback = LoadCallback(inputCallback_)) {
        try {
            InvokeInputHook(*callback, pulses, input);
        } catch (...) {
            KeepFault(std::current_exception());
        }
    }
}

void TMainThread::Execute() {
    window_.FrameMutex.Lock();
    requestCode_.store(0);
    try {
        if (!Quitting()) {
            // The state change is made with the mutex released, then the mutex is taken again
            // because `WaitFrame` expects to find it held.
            window_.FrameMutex.Unlock();
            window_.EnterLoadingState();
            window_.FrameMutex.Lock();
        }
        while (!IsTerminated()) {
            WaitFrame();
        }
    } catch (...) {
    }
    LeaveWindow();
}

void TMainThread::LeaveWindow() {
    // Held unless the thread ended while quitting; quitting may also have
    // begun after the lock was taken again, and the lock goes back then too.
    if (!window_.FrameMutex.IsOwnedByCaller()) {
        return;
    }
    // The window is asked to quit while the mutex is still held, and only if it is not already
    // quitting.
    if (!Quitting()) {
        window_.Quit();
    }
    // The mutex can be held more than once by the same thread, so it is unlocked until this thread
    // no longer owns it: a double hold takes two passes.
    while (window_.FrameMutex.IsOwnedByCaller()) {
        window_.FrameMutex.Unlock();
    }
}

// ---------------------------------------------------------------------------
// TCommonThread

TCommonThread::TCommonThread(CGameWnd& window, SharedDialogFactory* dialogs)
    : TMainThread(window), dialogs_(dialogs ? dialogs : &standIn_) {}

void TCommonThread::Execute() {
    CGameWnd& window = window_;
    window.FrameMutex.Lock();
    {
        auto tick = MakeCallback(this, &TCommonThread::OnWindowTick);
        // The window is given a clone, because the local callback goes away at the end of this
        // block.
        window.SetTickHook(tick.Clone());
        auto input = MakeCallback(this, &TCommonThread::OnWindowInput);
        window.SetInputHook(input.Clone());
    }
    if (TDInputUnit* unit = window.InputUnit()) {
        unit->EnableJoypad(true);
    }
    try {
        // The inner handler saves system data and configuration when the game ends through
        // `EGameEnd`, which includes a failed dialog load. The outer one swallows everything else,
        // also an exception from the saving itself, so the hooks are still removed below.
        try {
            if (!dialogs_->CreateAndLoad()) {
                Terminate();
                throw EGameEnd();
            }
            try {
                Run();
            } catch (...) {
                // The dialogs are released before the exception travels on, so they are gone by
                // the time the data is saved.
                dialogs_->UnloadAndRelease();
                throw;
            }
            if (!Quitting()) {
                dialogs_->UnloadAndRelease();
            }
        } catch (const EGameEnd&) {
            SaveSystemData();
            SaveConfig();
        }
    } catch (...) {
        // Any other exception closes the window without writing.
    }
    // The hooks call into this object: they go also when quitting, since
    // the thread object may be deleted before the window.
    window.SetTickHook(nullptr);
    window.SetInputHook(nullptr);
    LeaveWindow();
}

template <class Call>
auto TCommonThread::WithoutFrameMutex(Call call) {
    window_.FrameMutex.Unlock();
    // The destructor takes the mutex back after the call's result has been formed, and also when
    // the call throws, so the caller's hold is restored either way.
    struct Retake {
        JnMutex& mutex;
        ~Retake() { mutex.Lock(); }
    } retake{window_.FrameMutex};
    return call();
}

bool TCommonThread::PlayBgm(int32_t track) {
    if (Quitting()) {
        return false;
    }
    return WithoutFrameMutex([&] { return window_.PlayBgm(0, track, true, true); });
}

void TCommonThread::StopBgm(bool fade) {
    if (Quitting()) {
        return;
    }
    WithoutFrameMutex([&] { window_.StopBgm(0, fade); });
}

void TCommonThread::EnterMenuState() {
    WithoutFrameMutex([&] { window_.EnterMenuState(); });
}

void TCommonThread::WaitVoiceEnd() {
    // The mutex is free for the whole wait. The voice is polled every 100 ms, so its end, a
    // termination or a quit may be noticed that much late. Only the normal return takes the mutex
    // back here; the two ending helpers settle it for themselves.
    window_.FrameMutex.Unlock();
    SetVoiceWait(true);
    struct WaitEnds {
        TCommonThread& thread;
        ~WaitEnds() { thread.SetVoiceWait(false); }
    } waitEnds{*this};
    while (!IsTerminated() && VoicePlaying()) {
        platform::ProgramClock().SleepFor(kVoicePollMs);
        if (Quitting()) {
            EndWhileQuitting();
        }
    }
    if (IsTerminated()) {
        EndAfterTermination();
    }
    if (Quitting()) {
        EndWhileQuitting();
    }
    window_.FrameMutex.Lock();
}

bool TCommonThread::VoicePlaying() {
    return window_.IsAnyVoicePlaying();
}

int32_t TCommonThread::TransitionKind(int32_t type) {
    if (type < kKindWater) {
        return type;
    }
    if (type == kKindWater || type == kKindHalo) {
        return type;
    }
    // Types below 13 have already returned, so the index cannot be negative. Type 30 gives entry
    // 17 and kind 13, while type 32 falls through to kind 0.
    if (type <= kLastWipeType) {
        return kWipeTypes[type - kFirstWipeType].kind;
    }
    return 0;
}

const char* TCommonThread::WipeMaskFile(int32_t type) {
    if (type < kFirstWipeType || type > kLastWipeType) {
        return nullptr;
    }
    return kWipeTypes[type - kFirstWipeType].file;
}

// Takes over both images: they are released here if loading throws or the start is refused, and
// otherwise pass to the window. The caller must not use them afterwards.
void TCommonThread::Transition(int32_t type, JnImage* from, JnImage* to) {
    // `WaitFrame` may be woken by a request that overwrites the code, so the value from before the
    // transition is put back at the end.
    const int32_t savedRequest = RequestCode();
    const int32_t kind = TransitionKind(type);
    ScreenTransition& record = window_.Transition();
    JnFileSystem* files = GetEngineGlobals().dataFiles;
    try {
        if (kind == kKindWater) {
            if (files) {
                record.Water().Load(*files);
            }
        } else if (kind == kKindHalo) {
            if (files) {
                record.Halo().Load(*files);
            }
        } else if (const char* mask = WipeMaskFile(type)) {
            window_.LoadWipeMask(mask);
        }
    } catch (...) {
        ReleaseScreenImage(from);
        ReleaseScreenImage(to);
        throw;
    }
    if (window_.StartTransition(kind, from, to, TransitionParameter())) {
        WaitFrame();
    } else {
        // Refused: the images are still ours.
        ReleaseScreenImage(from);
        ReleaseScreenImage(to);
    }
    window_.EndTransition();
    if (kind == kKindWater) {
        window_.FreeWaterEffect();
    } else if (kind == kKindHalo) {
        record.Halo().Free();
    } else if (kind == 13 || kind == 14) {
        window_.FreeWipeMask();
    }
    // The parameter applies to one transition only and returns to 100 for the next.
    SetTransitionParameter(100);
    SetRequestCode(savedRequest);
}

void TCommonThread::ScreenAndBlank(JnImage*& screen, JnImage*& blank) {
    screen = CreateScreenImage();
    try {
        blank = CreateScreenImage();
    } catch (...) {
        // If the second image cannot be made, the first is released, so the caller is not left
        // owning half a pair.
        ReleaseScreenImage(screen);
        throw;
    }
    window_.CopyScreen(screen);
}

void TCommonThread::TransitionToPanel(int32_t type, JnStdPanel* panel) {
    JnImage* first = nullptr;
    JnImage* second = nullptr;
    ScreenAndBlank(first, second);
    if (panel) {
        // This extra hold must end before `Transition`: `WaitFrame` unlocks once, and a second
        // hold would keep other threads out while it waits. With no panel, the target image stays
        // as it was created.
        JnMutexLock frame(window_.FrameMutex);
        const JnRect bounds = panel->Bounds();
        panel->DrawRect(second, bounds.left, bounds.top, panel->LocalBounds());
        panel->ClearDirty();
    }
    Transition(type, first, second);
}

void TCommonThread::FadeToBlack(int32_t) {
    JnImage* first = nullptr;
    JnImage* second = nullptr;
    ScreenAndBlank(first, second);
    // The last column and row are passed, not the width and height, so the fill covers the whole
    // screen.
    second->FillRect(0, 0, ScreenTransition::kWidth - 1, ScreenTransition::kHeight - 1, 0);
    Transition(0, first, second);
}
