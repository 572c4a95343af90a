// The game window's services for screen units: panels, screen states, the
// screen image and the transition record.

#include "app/game_window.h"
#include "app/game_window_startup.h"
#include "engine/file_system.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/image.h"
#include "ui/std_panel.h"

// ---------------------------------------------------------------------------
// Panels and screen states.

void CGameWnd::AddPanel(JnDisplayPanel* panel) {
    // The panel tree is changed under FrameMutex, the lock `RenderPanelsTo` holds while it draws
    // the same tree.
    JnMutexLock frame(FrameMutex);
    if (services_.root && panel) {
        services_.root->AddChild(panel);
    }
}

void CGameWnd::RemovePanel(JnDisplayPanel* panel) {
    JnMutexLock frame(FrameMutex);
    if (services_.root && panel) {
        services_.root->RemoveChild(panel);
    }
}

void CGameWnd::RefreshMenuState() {
    // Does nothing outside the menu state, so the hover chain of another state is not disturbed.
    if (state_.load() != kScreenMenu || !services_.root) {
        return;
    }
    int32_t x = 0;
    int32_t y = 0;
    CursorDrawnPos(x, y);
    const int32_t hotSpot = CursorHotSpot(cursorType_.load());
    // Leaves the old hover chain before entering the one under the cursor's hot spot, so panels
    // that have moved or changed are found afresh.
    services_.root->Reset();
    services_.root->EnterChain(x + hotSpot, y + hotSpot);
}

// Returns true only when the state really changes; the Enter methods use this to skip their redraw
// and thread resume on a repeated call. A hidden root panel is shown even when the state stays the
// same.
bool CGameWnd::SwitchState(int32_t state) {
    JnStdPanel* root = services_.root;
    if (root && !root->IsVisible()) {
        JnMutexLock frame(FrameMutex);
        root->Show();
    }
    if (state_.load() == state) {
        return false;
    }
    if (root) {
        // The hover chain enters where the cursor points: the drawn cell's
        // corner moved by the type's hot spot.
        int32_t x = 0;
        int32_t y = 0;
        CursorDrawnPos(x, y);
        const int32_t hotSpot = CursorHotSpot(cursorType_.load());
        JnMutexLock frame(FrameMutex);
        root->Reset();
        root->EnterChain(x + hotSpot, y + hotSpot);
    }
    // Input and frame counts of the old state are dropped before the new state is stored, so they
    // do not carry over into it.
    ClearInputEvents();
    ResetFrameCounters();
    // Stored under FrameMutex, so code holding that lock does not see this change halfway through
    // its work.
    JnMutexLock frame(FrameMutex);
    state_.store(state);
    return true;
}

void CGameWnd::EnterMenuState() {
    if (SwitchState(kScreenMenu)) {
        DrawFull();
    }
}

void CGameWnd::EnterPlayState() {
    if (SwitchState(kScreenPlay)) {
        DrawFull();
    }
}

void CGameWnd::EnterMovieState() {
    SwitchState(kScreenMovie);
}

// The animation is reset and the screen cleared and drawn before the loading thread resumes, so
// the thread starts from a fresh picture.
void CGameWnd::EnterLoadingState() {
    if (!SwitchState(kScreenLoading)) {
        return;
    }
    ResetLoadingAnimation();
    {
        // The inner block gives ScreenLock back before `DrawFull` runs.
        JnMutexLock screen(ScreenLock);
        if (screen_ && screen_->IsCreated()) {
            screen_->Clear();
        }
    }
    DrawFull();
    ResumeLoadingThread();
}

// Unlike the loading state, this neither clears nor redraws the screen.
void CGameWnd::EnterBusyState() {
    if (SwitchState(kScreenBusy)) {
        ResumeLoadingThread();
    }
}

void CGameWnd::ResumeLoadingThread() {
    // The state is set before the resume, and the thread decides to suspend
    // under its gate lock, so this resume is never lost; `Resume` clears the
    // suspended flag when the thread had been suspended once.
    if (parts_ && parts_->loadingThread) {
        parts_->loadingThread->Resume();
    }
}

bool CGameWnd::CopyScreen(JnBaseImage* image) {
    // FrameMutex comes before ScreenLock, as in `ClearToBlack`. Taking them in the opposite order
    // elsewhere could deadlock.
    JnMutexLock frame(FrameMutex);
    JnMutexLock screen(ScreenLock);
    if (!image || !screen_ || !screen_->IsCreated()) {
        return false;
    }
    return image->Blit(0, 0, screen_.get(), 0, 0, kScreenWidth, kScreenHeight);
}

// Draws the panel tree anew into `image`, whereas `CopyScreen` copies the finished screen image.
bool CGameWnd::RenderPanelsTo(JnBaseImage* image) {
    JnMutexLock frame(FrameMutex);
    if (!image || !services_.root) {
        return false;
    }
    return services_.root->DrawAll(image);
}

bool CGameWnd::ClearToBlack(JnBaseImage* image) {
    JnMutexLock frame(FrameMutex);
    JnMutexLock screen(ScreenLock);
    return image && image->Clear();
}

// ---------------------------------------------------------------------------
// Transitions.

void CGameWnd::ReleaseTransitionImages() {
    // The transition record lets go of its pictures before the images are released, so it is not
    // left pointing at them.
    transition_.DropPictures();
    ReleaseScreenImage(transitionFrom_);
    ReleaseScreenImage(transitionTo_);
}

// On success the window keeps both images and releases them at the next setup or end. On failure
// they are not stored, the previous pair is already gone and the state is blank.
bool CGameWnd::StartTransition(int32_t kind, JnImage* from, JnImage* to, int32_t parameter) {
    {
        JnMutexLock frame(FrameMutex);
        state_.store(kScreenTransition);
        ReleaseTransitionImages();
        if (!transition_.Setup(kind, from, to, parameter)) {
            state_.store(kScreenBlank);
            return false;
        }
        transitionFrom_ = from;
        transitionTo_ = to;
    }
    // Outside the block above, so FrameMutex is not held here by this method while the first frame
    // is drawn.
    ResetFrameCounters();
    DrawFull();
    return true;
}

void CGameWnd::EndTransition() {
    JnMutexLock frame(FrameMutex);
    ReleaseTransitionImages();
    transition_.End();
    state_.store(kScreenBlank);
}

bool CGameWnd::SetupTransition(int32_t kind, JnImage* from, JnImage* to) {
    return SetupTransitionEx(kind, from, to, 100);
}

// Prepares the record without touching the screen state or drawing. `from` and `to` must not be
// the images already held, because those are released before `Setup` sees the new ones.
bool CGameWnd::SetupTransitionEx(int32_t kind, JnImage* from, JnImage* to, int32_t parameter) {
    JnMutexLock frame(FrameMutex);
    ReleaseTransitionImages();
    if (!transition_.Setup(kind, from, to, parameter)) {
        return false;
    }
    transitionFrom_ = from;
    transitionTo_ = to;
    return true;
}

int32_t CGameWnd::AdvanceTransition(int32_t pulses) {
    // Kind -1 means that no transition is set up; the progress is then 0 and the pulses are
    // dropped.
    if (transition_.Kind() == -1) {
        return 0;
    }
    transition_.AddPulses(pulses);
    return transition_.Progress();
}

// Like `EndTransition` but leaves the screen state as it is.
void CGameWnd::ReleaseTransition() {
    ReleaseTransitionImages();
    transition_.End();
}

bool CGameWnd::LoadWipeMask(const char* name) {
    JnFileSystem* files = GetEngineGlobals().dataFiles;
    // Stops at the first missing part: without data files or a name nothing is loaded and the
    // result is false.
    return files && name && transition_.Wipe().Load(*files, name);
}

void CGameWnd::FreeWipeMask() {
    if (transition_.Wipe().IsLoaded()) {
        transition_.Wipe().Free();
    }
}

void CGameWnd::FreeWaterEffect() {
    if (transition_.Water().IsLoaded()) {
        transition_.Water().Free();
    }
}
