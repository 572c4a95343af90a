// The game window's frame clock, update and drawing.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/game_window.h"
#include "engine/globals.h"
#include "graphics/d3d.h"
#include "graphics/d3d_font.h"
#include "graphics/d3d_image.h"
#include "graphics/image.h"
#include "graphics/rect_set.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/input.h"
#include "platform/periodic_timer.h"
#include "scenario/system_record.h"
#include "ui/input_unit.h"
#include "ui/std_panel.h"

namespace {

// Runs the game window's frames: a timer counts pulses and milliseconds, and a paced frame
// consumes them, updates input, panels and sound, then draws and presents. Frame decides whether a
// frame is due and hands the new pulses to RunFrame, which calls Update and then DrawFull or
// DrawDirty. Drawing composes into screen_, copies it to backTexture_ and shows that through the
// device with the frame rate text and cursor on top. DrawScope guards the shared picture and
// cursor state with locks taken in a fixed order. CreateFrameImages has to run before these draws
// have a picture to show.
constexpr int32_t kMsCutBack = 100000000;
constexpr int32_t kPulseCutBack = 1000000;
// Milliseconds are still consumed when a gap reaches this limit, but they are not added to play
// time. A frame 9999 ms after the last one counts in full, one 10000 ms after adds nothing.
constexpr int32_t kPlayTimeGapMs = 10000;
constexpr int32_t kLoadingDelayFrames = 60;
constexpr int32_t kLoadingCellFrames = 3;
constexpr int32_t kMouseEntered = 4;
constexpr int32_t kMouseLeft = 5;
constexpr int32_t kDirtyCapacity = 16;
// Alpha 0x7F with black, so with blending on the backing dims the picture under the text to about
// half.
constexpr uint32_t kFpsBacking = 0x7F000000u;
constexpr int32_t kFpsWidth = 104;
constexpr int32_t kFpsHeight = 26;

bool IsLetterboxed() {
    return GetDisplayModeGlobals().windowMode.load() == 1;
}

bool IsWindowed() {
    return GetDisplayModeGlobals().windowMode.load() == 2;
}

// Call this only inside a catch block: the bare throw rethrows the exception being handled to
// learn its type, and with none in flight it would end the program.
void ReportDropped(const char* where) {
    std::string line = where;
    try {
        throw;
    } catch (const std::exception& e) {
        line += " - ";
        line += e.what();
    } catch (...) {
        line += " - unknown exception";
    }
    line += "\n";
    platform::DebugOutput(line);
}

}  // namespace

// The draw-lock protocol: DrawLock tried, then FrameMutex (not in the loading
// and busy states) and ScreenLock, released in reverse on every exit. A
// waiting scope takes the last two without limit; a non-waiting one (movie
// frames) gives up when either is busy. Entered is false when the draw is to
// be skipped (a lock busy, or the closing state).
class CGameWnd::DrawScope {
public:
    DrawScope(CGameWnd& window, bool wait) : window_(window) {
        if (!window.DrawLock.TryLock()) {
            return;
        }
        drawLocked_ = true;
        // Read once, so the choice to take FrameMutex rests on a single value even if the state
        // changes while this scope waits.
        const int32_t state = window.state_.load();
        if (state != kScreenLoading && state != kScreenBusy) {
            if (wait) {
                window.FrameMutex.Lock();
            } else if (!window.FrameMutex.TryLock()) {
                // The constructor returns normally here, so the destructor still runs and releases
                // exactly the locks whose flags were set, in this case DrawLock alone.
                return;
            }
            frameLocked_ = true;
        }
        if (wait) {
            window.ScreenLock.Lock();
        } else if (!window.ScreenLock.TryLock()) {
            return;
        }
        screenLocked_ = true;
        // Read again after the locks are held, because Quit can set the closing state while this
        // scope waits for them.
        entered_ = window.state_.load() != kScreenClosing;
    }
    ~DrawScope() {
        if (screenLocked_) {
            window_.ScreenLock.Unlock();
        }
        if (frameLocked_) {
            window_.FrameMutex.Unlock();
        }
        if (drawLocked_) {
            window_.DrawLock.Unlock();
        }
    }
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;

    bool Entered() const { return entered_; }

private:
    CGameWnd& window_;
    bool drawLocked_ = false;
    bool frameLocked_ = false;
    bool screenLocked_ = false;
    bool entered_ = false;
};

CGameWnd::CGameWnd(const GameWindowServices& services)
    : services_(services),
      timer_(services.timerDevice ? *services.timerDevice : platform::DefaultTimerDevice()) {
    // Without a supplied counter, play time goes to the system record, so Frame can use the
    // pointer without a null test.
    if (!services_.playTimeMs) {
        services_.playTimeMs = &GetSystemRecord().playTimeMs;
    }
    if (!services_.inputQueue) {
        services_.inputQueue = &ownInputQueue_;
    }
}

CGameWnd::~CGameWnd() {
    // The timer's callback points at this object, so the timer is turned off before any member is
    // destroyed.
    StopFrameTimer();
}

bool CGameWnd::CreateFrameImages() {
    bool ok = true;
    screen_ = std::make_unique<JnImage>();
    screen_->SetBytesPerPixel(4);
    screen_->SetFormat(kFormatA8R8G8B8);
    // The calls stand to the left of ok, so they run even after an earlier failure while the
    // result stays false. Create is reached only when SetSize succeeded.
    ok = screen_->SetSize(kScreenWidth, kScreenHeight) && screen_->Create() && ok;
    auto makeTexture = [&](std::unique_ptr<JnD3dTexture>& texture, int32_t w, int32_t h) {
        texture = std::make_unique<JnD3dTexture>(services_.d3d);
        ok = texture->SetSize(w, h) && texture->Create() && ok;
    };
    makeTexture(backTexture_, kScreenWidth, kScreenHeight);
    makeTexture(cursorTexture_, kCursorCells * kCursorCell, kCursorCell);
    makeTexture(fpsTexture_, kFpsWidth, kFpsHeight);
    // The font is made once here and reused for each frame rate text. If Create fails,
    // fpsFontMade_ stays false and DrawFrameRateText leaves the letters out.
    fpsFont_.SetFaceName("Courier New");
    fpsFont_.SetHeight(24);
    fpsFont_.SetCharset(0);
    fpsFont_.SetPitch(kFontPitchFixed);
    fpsFontMade_ = fpsFont_.Create();
    return ok && fpsFontMade_;
}

bool CGameWnd::SetCursorPicture(JnBaseImage& picture) {
    if (!cursorTexture_ || !cursorTexture_->IsCreated() || !picture.IsCreated()) {
        return false;
    }
    // A picture larger than the cursor texture is cropped to it, and a smaller one fills just part
    // of it. DrawCursor uses the stored size to avoid drawing texels that no picture filled.
    const int32_t w = std::min(picture.GetWidth(), cursorTexture_->GetWidth());
    const int32_t h = std::min(picture.GetHeight(), cursorTexture_->GetHeight());
    if (!cursorTexture_->Blit(0, 0, &picture, 0, 0, w, h)) {
        return false;
    }
    ScreenLock.Lock();
    cursorPictureWidth_ = w;
    cursorPictureHeight_ = h;
    ScreenLock.Unlock();
    return true;
}

// Takes ownership of the picture. The swap is under ScreenLock because BlendLoadingCell reads
// loadingImage_ inside a draw that holds the same lock. A null picture is accepted, and then no
// cell is blended.
void CGameWnd::SetLoadingPicture(std::unique_ptr<JnImage> picture) {
    ScreenLock.Lock();
    loadingImage_ = std::move(picture);
    ScreenLock.Unlock();
}

// The window keeps ownership. The result is null until CreateFrameImages has run, and calling that
// again replaces the image and leaves older pointers dangling.
JnBaseImage* CGameWnd::ScreenImage() const {
    return screen_.get();
}

// ---------------------------------------------------------------------------
// The timer and the frame.

void CGameWnd::OnTimerCallback(void*) {
    OnTimerTick();
}

void CGameWnd::StartFrameTimer(int32_t periodMs) {
    // The period is stored before the timer is enabled, so the first tick already adds the right
    // number of milliseconds and picks the right pulse pattern.
    SetTimerPeriod(periodMs);
    auto callback = MakeCallback(this, &CGameWnd::OnTimerCallback);
    timer_.SetCallback(JnCallback<JnTimerCB>(&callback));
    timer_.SetInterval(timerPeriod_.load());
    timer_.SetEnabled(true);
}

void CGameWnd::StopFrameTimer() {
    // The destructor calls this, and an exception leaving a destructor would end the program, so a
    // failure is only reported.
    try {
        timer_.SetEnabled(false);
    } catch (...) {
        ReportDropped("CGameWnd::StopFrameTimer");
    }
}

// Turns timer ticks into pulses, three for each full round of ticks. Outside the range from
// kScreenStopped to kScreenTransition nothing is counted, so neither pulses nor play time build up
// there.
void CGameWnd::OnTimerTick() {
    const int32_t state = state_.load();
    if (state < kScreenStopped || state > kScreenTransition) {
        return;
    }
    const int32_t period = timerPeriod_.load();
    const int32_t ticks = tickCount_.fetch_add(1) + 1;
    // Adds the nominal period rather than a measured time, so the millisecond clock moves with the
    // number of callbacks.
    msCounter_.fetch_add(period);
    bool due = false;
    bool wrap = false;
    if (period == 5) {
        // At 5 ms the pulses fall on ticks 6, 13 and 20, that is at 30, 65 and 100 ms. Three
        // pulses in 100 ms make 30 a second, with the uneven gaps evened out over the round.
        wrap = ticks >= 20;
        due = ticks == 6 || ticks == 13 || wrap;
    } else {
        // With a 10 ms period, ticks 3, 6 and 10 fall at 30, 60 and 100 ms, again 30 pulses a
        // second.
        wrap = ticks >= 10;
        due = ticks == 3 || ticks == 6 || wrap;
    }
    if (wrap) {
        tickCount_.store(0);
    }
    if (due) {
        // The counter rises before the event is pulsed, so a frame woken by the event finds the
        // new pulse. A pulse that nobody waits for is not lost either, since Frame works from the
        // counter.
        pulseCounter_.fetch_add(1);
        frameEvent_.Pulse();
    }
}

void CGameWnd::Frame() {
    if (state_.load() == kScreenClosing) {
        return;
    }
    // Held for the whole call, waiting included, so two threads that call Frame run their frames
    // one after the other and never consume the same pulses twice.
    PacingMutex.Lock();
    const auto* observer = services_.startup && services_.startup->frameObserver
                               ? &services_.startup->frameObserver
                               : nullptr;
    try {
        // An observer that returns false leaves out both the wait and the frame. Pulses and
        // milliseconds then stay unconsumed for a later call, and kAfter is reported only for a
        // frame that ran.
        const bool go = !observer || (*observer)(*this, GameWindowStartup::FramePoint::kBefore);
        const int32_t mode = frameRateMode_.load();
        if (!go) {
        } else if (mode == kFrameRate15 || mode == kFrameRate30) {
            // The wait is bounded by kFrameWaitMs, so the loop goes on even when the timer is
            // stopped. Waking does not make the frame due: the pulse count below decides that.
            frameEvent_.Wait(kFrameWaitMs);
        } else if (IsWindowed()) {
            platform::ProgramClock().SleepFor(1);
        }
        // Read after the wait, since the state may have changed to closing in the meantime.
        const int32_t state = state_.load();
        if (go && state != kScreenClosing) {
            // Cut back by subtracting, so an increment of the timer between
            // the read and the write is kept.
            const int32_t msDone = msConsumed_.load();
            // Keeps the counters far from int32_t overflow without changing the difference between
            // them. With 100000005 consumed and 100000015 counted, the subtraction leaves 0 and
            // 10, still 10 ms to consume.
            if (msDone > kMsCutBack) {
                msCounter_.fetch_sub(msDone);
                msConsumed_.store(0);
            }
            const int32_t pulsesDone = pulsesConsumed_.load();
            if (pulsesDone > kPulseCutBack) {
                pulseCounter_.fetch_sub(pulsesDone);
                pulsesConsumed_.store(0);
            }
            const int32_t pulses = pulseCounter_.load();
            const int32_t ms = msCounter_.load();
            // Clamped because a reset of the counters from another thread can be seen half done,
            // with pulseCounter_ already 0 and pulsesConsumed_ not yet.
            const int32_t newPulses = std::max(0, pulses - pulsesConsumed_.load());
            const int32_t elapsed = ms - msConsumed_.load();
            bool due = true;
            if (mode == kFrameRate15) {
                // Pulses that are not due are kept. With 5 consumed and 6 counted the frame is
                // skipped, at 7 it runs and gets both pulses, so 30 pulses a second give 15
                // frames.
                due = newPulses >= 2;
            } else if (mode == kFrameRate30) {
                due = newPulses >= 1;
            }
            // A movie frame counts as due at any rate. RunFrame draws nothing in that state, so
            // this keeps the updates and counters moving while PresentMovieFrame shows the
            // pictures.
            if (due || state == kScreenMovie) {
                pulsesConsumed_.store(pulses);
                msConsumed_.store(ms);
                // Play time moves with the consumed milliseconds, so a call
                // that is not due adds nothing and the interval counts once.
                if (elapsed > 0 && elapsed < kPlayTimeGapMs) {
                    // The play time is a plain integer, so the addition goes through an atomic
                    // reference to keep it whole against other atomic access.
                    std::atomic_ref<uint64_t>(*services_.playTimeMs)
                        .fetch_add(static_cast<uint64_t>(elapsed));
                }
                RunFrame(newPulses);
                if (observer) {
                    (*observer)(*this, GameWindowStartup::FramePoint::kAfter);
                }
            }
        }
    } catch (...) {
        ReportDropped("CGameWnd::Frame");
    }
    PacingMutex.Unlock();
}

void CGameWnd::RunFrame(int32_t pulses) {
    if (state_.load() == kScreenClosing) {
        return;
    }
    try {
        // Hover comes first, so an enter or leave event queued here can be dispatched by the
        // Update of the same frame.
        TrackMouseHover();
        Update(pulses);
        if (state_.load() != kScreenMovie) {
            if (fullRedraw_.load()) {
                DrawFull();
            } else {
                DrawDirty(pulses);
            }
        }
    } catch (...) {
        ReportDropped("CGameWnd::Frame");
        // An exception that gets this far asks the game to end, unless it is already closing.
        // Panel ticks, hooks and composing catch their own exceptions, so those are reported and
        // the game goes on.
        if (state_.load() != kScreenClosing) {
            RequestQuit();
        }
    }
    // Counts a failed frame too, so code that watches this number sees progress after an
    // exception. Only a frame that found the closing state at entry is left out.
    completedFrames_.fetch_add(1);
}

void CGameWnd::Update(int32_t pulses) {
    const int32_t state = state_.load();
    // While the interrupt flag is set (a request is on its way to the game
    // thread) queued input waits for the next screen.
    if (state != kScreenTransition && !interrupt_.load() && services_.inputQueue) {
        services_.inputQueue->DispatchInputEvents();
    }
    // The interrupt flag is read again because the input events just dispatched may have led to a
    // request.
    if ((state == kScreenMenu || state == kScreenPlay) && !interrupt_.load() && pulses > 0 &&
        services_.root) {
        FrameMutex.Lock();
        try {
            // One tick for each pulse, so game speed does not depend on the drawing rate: a frame
            // that arrives three pulses late ticks the panels three times and draws once.
            for (int32_t i = 0; i < pulses; ++i) {
                services_.root->TickAll();
            }
        } catch (...) {
            ReportDropped("CGameWnd::Update");
        }
        FrameMutex.Unlock();
    }
    if (state != kScreenTransition && !interrupt_.load()) {
        UpdateInputAndHooks(pulses);
    }
    if (state == kScreenTransition && !interrupt_.load()) {
        if (transition_.Kind() == -1) {
            // Finished or released: the game thread wakes as from a posted
            // request code 0.
            if (FrameGameThread* thread = gameThread_.load()) {
                thread->PostRequest(0);
                interrupt_.store(true);
            }
        } else {
            // Summed in 64 bits and capped at INT32_MAX, so a long transition stops counting at
            // the top rather than wrapping to a negative number.
            const int64_t counter = int64_t{transition_.Pulses()} + pulses;
            transition_.SetPulses(static_cast<int32_t>(std::min<int64_t>(counter, INT32_MAX)));
        }
    }
    if (pulses > 0 && services_.sound) {
        SoundMutex.Lock();
        try {
            services_.sound->UpdateFades(pulses);
        } catch (...) {
            SoundMutex.Unlock();
            // The lock is released before the exception goes on to RunFrame, which reports it and
            // asks the game to end. SoundMutex would otherwise stay locked.
            throw;
        }
        SoundMutex.Unlock();
    }
}

void CGameWnd::UpdateInputAndHooks(int32_t pulses) {
    // In the loading and busy states the loading thread runs the frames while
    // the game thread may be running logic under FrameMutex: the hooks (which
    // reach the game thread's callbacks) run only when FrameMutex can be had
    // at once, and hold it for the call.
    const int32_t state = state_.load();
    const bool guarded = state == kScreenLoading || state == kScreenBusy;
    bool locked = false;
    try {
        if (services_.inputUnit) {
            services_.inputUnit->Update(pulses);
        }
        if (guarded) {
            locked = FrameMutex.TryLock();
            if (!locked) {
                // Leaving here skips both hooks for this frame. Nothing was locked, so there is
                // nothing to release, and the input unit has already had its update.
                return;
            }
        }
        if (const auto hook = LoadHook(inputHook_); hook && hook->IsSet()) {
            InvokeInputHook(*hook, pulses, services_.inputUnit);
        }
        // The input hook may have raised the interrupt flag, and the tick hook must not run on a
        // screen that is about to change.
        if (!interrupt_.load()) {
            if (const auto hook = LoadHook(tickHook_); hook && hook->IsSet()) {
                InvokeCallback(*hook, pulses);
            }
        }
    } catch (...) {
        ReportDropped("CGameWnd::Update");
    }
    if (locked) {
        FrameMutex.Unlock();
    }
}

// The counted and the consumed values go to zero together, so the next frame sees no backlog.
// Clearing only one side would give a burst of pulses or hold frames back.
void CGameWnd::ResetFrameCounters() {
    tickCount_.store(0);
    pulseCounter_.store(0);
    pulsesConsumed_.store(0);
    msCounter_.store(0);
    msConsumed_.store(0);
}

void CGameWnd::SetCounters(int32_t pulses, int32_t pulsesConsumed, int32_t ms, int32_t msConsumed) {
    pulseCounter_.store(pulses);
    pulsesConsumed_.store(pulsesConsumed);
    msCounter_.store(ms);
    msConsumed_.store(msConsumed);
}

// Level 0 means that nothing is shown yet, so this starts the full delay again before the loading
// picture fades in.
void CGameWnd::ResetLoadingAnimation() {
    loadingLevel_.store(0);
    loadingFrames_.store(0);
    loadingCell_.store(0);
}

// ---------------------------------------------------------------------------
// Drawing.

int32_t CGameWnd::LetterboxOffset() const {
    return IsLetterboxed() ? GetEngineGlobals().letterboxOffset : 0;
}

int32_t CGameWnd::LoadingOpacity(int32_t level) {
    // Opacity rises by 4 a level, so level 10 gives 40. From kLoadingFadeMax on it is 128, the
    // value that ComposeDirty treats as full opacity.
    return level >= kLoadingFadeMax ? 128 : 4 * level;
}

void CGameWnd::DrawFull() {
    DrawScope scope(*this, true);
    if (!scope.Entered()) {
        return;
    }
    fps_.Update();
    if (screen_ && screen_->IsCreated()) {
        screen_->Lock();
        try {
            // A failure while composing is only reported. The copy and the present still run with
            // whatever screen_ holds, and the lock on screen_ is released as usual.
            ComposeFull();
        } catch (...) {
            ReportDropped("CGameWnd::DrawFull");
        }
        if (backTexture_ && backTexture_->IsCreated() && backTexture_->Lock()) {
            backTexture_->Blit(0, 0, screen_.get(), 0, 0, kScreenWidth, kScreenHeight);
            backTexture_->Unlock();
        }
        screen_->Unlock();
    }
    BeginScreenScene(true);
    DrawFrameRateText();
    DrawCursor();
    EndScreenScene();
    presentedIntact_ = true;
    // Cleared only after the present. A draw that DrawScope refused returns earlier and leaves the
    // request standing for the next frame.
    fullRedraw_.store(false);
}

void CGameWnd::ComposeFull() {
    JnBaseImage* screen = screen_.get();
    // A draw hook replaces the drawing of every state, so the panels are not drawn and their dirty
    // marks are not cleared here.
    if (const auto hook = LoadHook(drawHook_); hook && hook->IsSet()) {
        InvokeDrawHook(*hook, screen);
        return;
    }
    switch (state_.load()) {
        case kScreenMenu:
        case kScreenPlay:
            if (services_.root) {
                services_.root->DrawRect(screen, 0, 0, services_.root->LocalBounds());
                // The whole tree was just drawn, so older dirty marks would only make the next
                // DrawDirty repeat the work.
                services_.root->ClearDirty();
            }
            break;
        case kScreenLoading:
            screen->Clear();
            if (loadingLevel_.load() >= 1) {
                BlendLoadingCell(std::max(0, loadingCell_.load()));
            }
            break;
        case kScreenTransition:
            transition_.Step(screen, 0, nullptr);
            break;
        default:
            break;
    }
}

void CGameWnd::BlendLoadingCell(int32_t cell) {
    if (!loadingImage_ || !loadingImage_->IsCreated() || cell < 0 || cell >= kLoadingCells) {
        return;
    }
    // Only the part of the cell the picture has.
    const JnRect wanted =
        MakeRectXYWH(0, cell * kLoadingCellHeight, kLoadingCellWidth, kLoadingCellHeight);
    const JnRect have = IntersectRects(wanted, loadingImage_->GetBounds());
    if (!have.HasArea()) {
        return;
    }
    // Subtracting wanted.top takes the cell's place in the stack out again, so every cell lands on
    // the same spot of the screen. A picture that ends inside a cell gives a shorter blit.
    screen_->BlendBlit(kLoadingX + have.left, kLoadingY + (have.top - wanted.top),
                       loadingImage_.get(), have.left, have.top, static_cast<int32_t>(have.Width()),
                       static_cast<int32_t>(have.Height()), LoadingOpacity(loadingLevel_.load()));
}

void CGameWnd::DrawDirty(int32_t pulses) {
    bool animationChanged = false;
    // The animation moves before the locks are tried, so it keeps its pace when a draw is skipped.
    // Frames without a new pulse do not count.
    if (state_.load() == kScreenLoading && pulses > 0) {
        int32_t frames = loadingFrames_.load() + 1;
        int32_t level = loadingLevel_.load();
        if (level == 0) {
            // The count must pass 60, so the picture starts on the 61st counted frame and a short
            // load never shows it.
            if (frames > kLoadingDelayFrames) {
                level = 1;
                animationChanged = true;
                frames = 0;
            }
        } else {
            if (level < kLoadingFadeMax) {
                ++level;
            }
            // The cell moves on every fourth counted frame. The level rises on each one, but
            // animationChanged is set only with a new cell, so the fade becomes visible in steps
            // of several levels.
            if (frames > kLoadingCellFrames) {
                // Wrapped here, where it moves, so a skipped draw never
                // leaves an index past the last cell.
                const int32_t cell = loadingCell_.load() + 1;
                loadingCell_.store(cell >= kLoadingCells ? 0 : cell);
                animationChanged = true;
                frames = 0;
            }
        }
        loadingFrames_.store(frames);
        loadingLevel_.store(level);
    }

    DrawScope scope(*this, true);
    if (!scope.Entered()) {
        return;
    }
    fps_.Update();
    JnRectSet dirty(kDirtyCapacity);
    // The position is still the one of the last drawn cursor, because DrawCursor moves it later in
    // the frame. The bounds leave out a cursor that lies wholly off the screen.
    if (cursorX_ >= -31 && cursorX_ <= kScreenWidth - 1 && cursorY_ >= -31 &&
        cursorY_ <= kScreenHeight - 1) {
        dirty.Add(MakeRectXYWH(cursorX_, cursorY_, kCursorCell, kCursorCell));
    }
    bool composed = false;
    if (screen_ && screen_->IsCreated()) {
        screen_->Lock();
        try {
            composed = ComposeDirty(pulses, animationChanged, dirty);
        } catch (...) {
            ReportDropped("CGameWnd::DrawDirty");
            // The picture may be partly changed after a failure, so the frame is presented rather
            // than skipped.
            composed = true;
        }
        if (backTexture_ && backTexture_->IsCreated() && backTexture_->Lock()) {
            // Hooks, panels and transitions can add rectangles that reach past the screen, and the
            // cursor's own can too. Clipping keeps each blit within both images.
            dirty.Clip(JnRect{0, 0, kScreenWidth, kScreenHeight});
            for (const JnRect& r : dirty) {
                backTexture_->Blit(r.left, r.top, screen_.get(), r.left, r.top,
                                   static_cast<int32_t>(r.Width()),
                                   static_cast<int32_t>(r.Height()));
            }
            backTexture_->Unlock();
        }
        screen_->Unlock();
    } else {
        composed = true;
    }
    // With no new picture and an unchanged cursor, presenting would show the same thing again.
    // Leaving before BeginScreenScene means no scene is left open.
    if (!composed && PresentedPictureStands()) {
        return;
    }
    BeginScreenScene(false);
    DrawFrameRateText();
    DrawCursor();
    EndScreenScene();
    presentedIntact_ = true;
}

bool CGameWnd::PresentedPictureStands() const {
    // Paced modes only: "FULL" paces itself on the present.
    const int32_t mode = frameRateMode_.load();
    // A visible frame rate text rules the shortcut out, since its number can change while the
    // picture does not.
    if (!presentedIntact_ || (mode != kFrameRate15 && mode != kFrameRate30) ||
        GetEngineGlobals().showFps.load()) {
        return false;
    }
    int32_t x = 0;
    int32_t y = 0;
    GetCursorClientPos(x, y);
    const int32_t type = cursorType_.load();
    const int32_t hotSpot = CursorHotSpot(type);
    // Compares against what DrawCursor stored for the last presented frame. The hot spot is taken
    // off first because the stored position is the cell's corner, not the point it marks.
    return type == drawnCursorType_ && x - hotSpot == cursorX_ && y - hotSpot == cursorY_;
}

// Returns whether screen_ may have changed, which decides if DrawDirty has to present. The areas
// to copy to backTexture_ are added to dirty.
bool CGameWnd::ComposeDirty(int32_t pulses, bool animationChanged, JnRectSet& dirty) {
    JnBaseImage* screen = screen_.get();
    if (const auto hook = LoadHook(dirtyDrawHook_); hook && hook->IsSet()) {
        InvokeDirtyDrawHook(*hook, screen, &dirty);
        // What the hook drew is not known here, so the frame counts as changed even if it added no
        // rectangle.
        return true;
    }
    bool composed = false;
    switch (state_.load()) {
        case kScreenMenu:
        case kScreenPlay:
            if (services_.root) {
                // A separate set, because dirty may already hold the cursor's rectangle. Testing
                // dirty itself would make an idle panel tree look changed on nearly every frame.
                JnRectSet panelDirty(kDirtyCapacity);
                services_.root->CollectDirtyRects(panelDirty);
                if (!panelDirty.IsEmpty()) {
                    services_.root->DrawDirty(screen, 0, 0);
                    composed = true;
                }
                dirty.AddSet(panelDirty);
            }
            break;
        case kScreenLoading: {
            if (pulses <= 0 || !animationChanged) {
                break;
            }
            int32_t cell = loadingCell_.load();
            if (cell >= kLoadingCells) {
                cell = 0;
                loadingCell_.store(0);
            }
            if (cell < 0) {
                break;
            }
            // While the cell is still partly transparent, the one drawn before it would show
            // through and build up, so the screen is cleared first.
            if (LoadingOpacity(loadingLevel_.load()) < 128) {
                screen->Clear();
            }
            BlendLoadingCell(cell);
            // The clear touches the whole screen, so the whole screen is copied and not just the
            // cell.
            dirty.Add(JnRect{0, 0, kScreenWidth, kScreenHeight});
            composed = true;
            break;
        }
        case kScreenTransition:
            transition_.Step(screen, 0, &dirty);
            composed = true;
            break;
        default:
            break;
    }
    return composed;
}

// Device states last until they are changed, so each scene sets them again. Source alpha blending
// weighs the new pixel by its alpha and the old one by the rest. Point filtering keeps pixels
// sharp, and modulating multiplies each texel by the vertex colour, so white leaves it as it is.
// The caller has checked that a device exists.
void CGameWnd::SetRenderStates() {
    platform::Device* device = services_.d3d->GetDevice();
    using platform::RenderState;
    using platform::TextureStageState;
    device->SetRenderState(RenderState::kAlphaTestEnable, 0);
    device->SetRenderState(RenderState::kAlphaFunc, platform::kCmpGreater);
    device->SetRenderState(RenderState::kAlphaBlendEnable, 1);
    device->SetRenderState(RenderState::kSrcBlend, platform::kBlendSrcAlpha);
    device->SetRenderState(RenderState::kDestBlend, platform::kBlendInvSrcAlpha);
    device->SetRenderState(RenderState::kCullMode, platform::kCullCcw);
    device->SetSamplerState(0, platform::SamplerState::kMagFilter, platform::kFilterPoint);
    device->SetSamplerState(0, platform::SamplerState::kMinFilter, platform::kFilterPoint);
    device->SetTextureStageState(0, TextureStageState::kColorOp, platform::kTopModulate);
    device->SetTextureStageState(0, TextureStageState::kColorArg1, platform::kTaTexture);
    device->SetTextureStageState(0, TextureStageState::kColorArg2, platform::kTaDiffuse);
    device->SetTextureStageState(0, TextureStageState::kAlphaOp, platform::kTopModulate);
    device->SetTextureStageState(0, TextureStageState::kAlphaArg1, platform::kTaTexture);
    device->SetTextureStageState(0, TextureStageState::kAlphaArg2, platform::kTaDiffuse);
}

// Leaves the scene open with blending on, as the frame rate text and cursor need it. The caller
// must finish with EndScreenScene. Both make the same device test, so without a device neither
// call does anything.
void CGameWnd::BeginScreenScene(bool bars) {
    if (!services_.d3d || !services_.d3d->GetDevice()) {
        return;
    }
    platform::Device* device = services_.d3d->GetDevice();
    device->BeginScene();
    SetRenderStates();
    // The screen picture must replace what is below it whatever its alpha bytes hold, so blending
    // is off until it and the bars are drawn.
    device->SetRenderState(platform::RenderState::kAlphaBlendEnable, 0);
    // The screen picture, drawn opaque at the top of a target of its size,
    // leaves nothing of the clear: it is needed only around the picture.
    const bool pictureCovers = [&] {
        const std::shared_ptr<platform::DeviceSurface> target = device->GetRenderTarget(0);
        return backTexture_ && backTexture_->IsCreated() && LetterboxOffset() == 0 && target &&
               target->Width() == kScreenWidth && target->Height() == kScreenHeight;
    }();
    if (!pictureCovers) {
        device->Clear(0, 1.0f);
    }
    if (backTexture_ && backTexture_->IsCreated()) {
        services_.d3d->DrawTexturedQuad(backTexture_->GetTexture(), kScreenWidth, kScreenHeight, 0,
                                        static_cast<float>(LetterboxOffset()), kScreenWidth,
                                        kScreenHeight, 0, 0, kScreenWidth, kScreenHeight);
    }
    if (bars && IsLetterboxed()) {
        DrawLetterboxBars();
    }
    device->SetRenderState(platform::RenderState::kAlphaBlendEnable, 1);
}

void CGameWnd::DrawLetterboxBars() {
    // Blending is off: colour 0 paints opaque black.
    const int32_t offset = GetEngineGlobals().letterboxOffset;
    const int32_t height = GetDisplayModeGlobals().chosenHeight;
    if (offset > 0) {
        services_.d3d->FillRect(0, 0, kScreenWidth, static_cast<float>(offset), 0, 0, 0, 0);
    }
    // With an offset of 60 the upper bar covers rows 0 to 59, the picture the next kScreenHeight
    // rows, and the lower bar whatever is left of the display height.
    const int32_t below = offset + kScreenHeight;
    if (height > below) {
        services_.d3d->FillRect(0, static_cast<float>(below), kScreenWidth,
                                static_cast<float>(height - below), 0, 0, 0, 0);
    }
}

void CGameWnd::DrawFrameRateText() {
    if (!services_.d3d || !services_.d3d->GetDevice() || state_.load() == kScreenLoading ||
        !GetEngineGlobals().showFps.load()) {
        return;
    }
    services_.d3d->FillRect(kFpsRect.left, kFpsRect.top, kFpsWidth, kFpsHeight, kFpsBacking,
                            kFpsBacking, kFpsBacking, kFpsBacking);
    char text[16];
    // The number is padded to two places, so 5 and 60 both give six characters and the text keeps
    // its width in a fixed pitch font.
    std::snprintf(text, sizeof text, "%2d FPS", static_cast<int>(fps_.Value()));
    if (!fpsTexture_ || !fpsTexture_->IsCreated() || !fpsTexture_->Lock()) {
        return;
    }
    fpsTexture_->Clear();
    if (fpsFontMade_) {
        JnD3dFont font(&fpsFont_);
        if (font.BeginDraw(fpsTexture_.get())) {
            const JnStringA line(text);
            int32_t width = 0;
            int32_t height = 0;
            font.MeasureText(line, width, height);
            width = std::min(width, kFpsWidth);
            font.SetColor(0);
            // The text is drawn twice: black first, then white one pixel further left and up,
            // which leaves a shadow. Both are placed from the right: a width of 84 puts the black
            // copy at 15 and the white one at 14.
            font.DrawText(99 - width, 1, line);
            font.SetAlpha(255);
            font.SetColor(0xFFFFFF);
            font.DrawText(98 - width, 0, line);
            font.EndDraw();
        }
    }
    // Direct3D cannot draw from a texture that is locked, so the lock ends before the quad is
    // drawn.
    fpsTexture_->Unlock();
    services_.d3d->DrawTexturedQuad(fpsTexture_->GetTexture(), kFpsWidth, kFpsHeight, kFpsRect.left,
                                    kFpsRect.top, kFpsWidth, kFpsHeight, 0, 0, kFpsWidth,
                                    kFpsHeight);
}

void CGameWnd::DrawCursor() {
    int32_t x = 0;
    int32_t y = 0;
    GetCursorClientPos(x, y);
    const int32_t type = cursorType_.load();
    const int32_t hotSpot = CursorHotSpot(type);
    // Stored even when nothing is drawn below, so PresentedPictureStands also works for a hidden
    // cursor. Without this, a negative type would look like a change on each frame.
    cursorX_ = x - hotSpot;
    cursorY_ = y - hotSpot;
    drawnCursorType_ = type;
    if (type < 0 || type >= kCursorCells || !cursorTexture_ || !cursorTexture_->IsCreated() ||
        !services_.d3d || !services_.d3d->GetDevice()) {
        return;
    }
    // Only the part of the cell that the cursor picture filled.
    const int32_t sx = kCursorCell * type;
    // For a picture narrower than all the cells, the last one is cut to what remains, and a cell
    // wholly past the picture gives zero or less and is skipped.
    const int32_t sw = std::min(kCursorCell, cursorPictureWidth_ - sx);
    const int32_t sh = std::min(kCursorCell, cursorPictureHeight_);
    if (sw <= 0 || sh <= 0) {
        return;
    }
    services_.d3d->DrawTexturedQuad(
        cursorTexture_->GetTexture(), cursorTexture_->GetWidth(), cursorTexture_->GetHeight(),
        static_cast<float>(cursorX_), static_cast<float>(cursorY_ + LetterboxOffset()),
        static_cast<float>(sw), static_cast<float>(sh), static_cast<float>(sx), 0,
        static_cast<float>(sw), static_cast<float>(sh));
}

void CGameWnd::EndScreenScene() {
    if (!services_.d3d || !services_.d3d->GetDevice()) {
        return;
    }
    platform::Device* device = services_.d3d->GetDevice();
    device->EndScene();
    device->Present();  // a lost device shows until the display mode is rebuilt
}

void CGameWnd::PresentMovieFrame(JnD3dTexture* texture, int32_t width, int32_t height) {
    // The movie thread never waits here: a game thread that stops the movie
    // while it holds FrameMutex would otherwise wait for this thread.
    DrawScope scope(*this, false);
    if (!scope.Entered() || !texture || !texture->IsCreated() || !services_.d3d ||
        !services_.d3d->GetDevice()) {
        return;
    }
    fps_.Update();
    float sy = 0;
    float sh = static_cast<float>(height);
    // For this one height only a band of kMovieCropRows rows, starting at kMovieCropTop, is
    // stretched over the screen. Other heights are shown whole.
    if (height == kMovieCropHeight) {
        sy = kMovieCropTop;
        sh = kMovieCropRows;
    }
    platform::Device* device = services_.d3d->GetDevice();
    device->SetRenderTarget(0, services_.d3d->GetBackBuffer());
    device->BeginScene();
    SetRenderStates();
    device->SetRenderState(platform::RenderState::kAlphaBlendEnable, 0);
    device->Clear(0, 1.0f);
    services_.d3d->DrawTexturedQuad(texture->GetTexture(), texture->GetWidth(),
                                    texture->GetHeight(), 0, static_cast<float>(LetterboxOffset()),
                                    kScreenWidth, kScreenHeight, 0, sy, static_cast<float>(width),
                                    sh);
    if (IsLetterboxed()) {
        DrawLetterboxBars();
    }
    device->SetRenderState(platform::RenderState::kAlphaBlendEnable, 1);
    EndScreenScene();
    // The display now shows the movie rather than screen_, so the next DrawDirty must present even
    // if nothing else changed.
    presentedIntact_ = false;
}

// ---------------------------------------------------------------------------
// Cursor, hover and the close requests.

void CGameWnd::GetCursorClientPos(int32_t& x, int32_t& y) const {
    platform::Cursor cursor;
    if (services_.input) {
        cursor = services_.input->CursorState();
    }
    x = cursor.x;
    y = cursor.y;
    const int32_t mode = GetDisplayModeGlobals().windowMode.load();
    if (mode == 1) {
        y -= GetEngineGlobals().letterboxOffset;
    }
    if (mode != 2) {
        x = std::clamp(x, 0, kScreenWidth - 1);
        y = std::clamp(y, 0, kScreenHeight - 1);
    }
}

void CGameWnd::TrackMouseHover() {
    if (!services_.input) {
        return;
    }
    const platform::Cursor cursor = services_.input->CursorState();
    // The position is taken from the input directly, because the clamped one from
    // GetCursorClientPos would never count as outside. A cursor on a letterbox bar is outside the
    // picture.
    const int32_t y = cursor.y - LetterboxOffset();
    const bool inside =
        cursor.inside && cursor.x >= 0 && cursor.x < kScreenWidth && y >= 0 && y < kScreenHeight;
    // Only a crossing queues an event, so a cursor that rests inside does not send one with each
    // frame.
    if (inside == mouseInside_) {
        return;
    }
    mouseInside_ = inside;
    if (services_.inputQueue) {
        int32_t cx = 0;
        int32_t cy = 0;
        GetCursorClientPos(cx, cy);
        services_.inputQueue->QueueMouseEvent(inside ? kMouseEntered : kMouseLeft, cx, cy);
    }
}

void CGameWnd::SetCursorType(int32_t type) {
    ScreenLock.Lock();
    // A type outside -2 to 7 is ignored and the current cursor stays. Negative types are valid and
    // make DrawCursor draw nothing.
    if (type >= -2 && type <= 7) {
        cursorType_.store(type);
    }
    ScreenLock.Unlock();
}

bool CGameWnd::PushCursor() {
    ScreenLock.Lock();
    const bool stored = cursorDepth_ < kCursorStackSize;
    if (stored) {
        cursorStack_[cursorDepth_] = cursorType_.load();
    }
    // The depth goes on counting past the end of the stack, so each push still pairs with one pop.
    // The push that finds the stack full returns false, and its pop lowers the depth without
    // touching the cursor.
    if (cursorDepth_ < INT32_MAX) {
        ++cursorDepth_;
    }
    ScreenLock.Unlock();
    return stored;
}

bool CGameWnd::PopCursor() {
    ScreenLock.Lock();
    bool restored = false;
    if (cursorDepth_ >= 1) {
        --cursorDepth_;
        // Only a level that was really stored is restored. For pushes beyond the stack the cursor
        // stays as it is and the result is false.
        if (cursorDepth_ < kCursorStackSize) {
            cursorType_.store(cursorStack_[cursorDepth_]);
            restored = true;
        }
    }
    ScreenLock.Unlock();
    return restored;
}

int32_t CGameWnd::CursorDepth() const {
    ScreenLock.Lock();
    const int32_t depth = cursorDepth_;
    ScreenLock.Unlock();
    return depth;
}

void CGameWnd::CursorDrawnPos(int32_t& x, int32_t& y) const {
    ScreenLock.Lock();
    x = cursorX_;
    y = cursorY_;
    ScreenLock.Unlock();
}

// With a game thread attached the end goes through that thread. Without one the window closes
// itself at once through Quit.
void CGameWnd::RequestQuit() {
    if (FrameGameThread* thread = gameThread_.load()) {
        thread->Terminate();
        return;
    }
    Quit();
}

void CGameWnd::Quit() {
    // Setting the state under FrameMutex waits for a panel tick or a draw that holds it, so the
    // closing state does not appear in the middle of one. The close message is posted after the
    // lock is released.
    FrameMutex.Lock();
    state_.store(kScreenClosing);
    FrameMutex.Unlock();
    if (services_.messages) {
        services_.messages->PostClose();
    }
}

void CGameWnd::RequestClose() {
    int32_t created = kScreenCreated;
    // Only a window still in the created state moves to stopped. In any other state the exchange
    // fails and leaves the state alone, while the quit message is posted either way.
    state_.compare_exchange_strong(created, kScreenStopped);
    if (services_.messages) {
        services_.messages->PostQuit();
    }
}

// ---------------------------------------------------------------------------
// Hooks.

template <class Base>
void CGameWnd::StoreHook(Hook<Base>& slot, Base* callback) {
    Hook<Base> fresh;
    if (callback) {
        fresh = std::make_shared<JnCallback<Base>>(callback);
        delete callback;
    }
    Hook<Base> old;
    {
        std::lock_guard<std::mutex> lock(hookMutex_);
        // The old hook is moved out so that its destructor runs after the lock is released. Code
        // in that destructor can then set or load hooks without blocking on hookMutex_.
        old = std::move(slot);
        slot = std::move(fresh);
    }
    // `old` is freed here, or by the frame still calling it once that call
    // returns.
}

template <class Base>
CGameWnd::Hook<Base> CGameWnd::LoadHook(const Hook<Base>& slot) const {
    std::lock_guard<std::mutex> lock(hookMutex_);
    return slot;
}

void CGameWnd::SetTickHook(JnFrameCB* callback) {
    StoreHook(tickHook_, callback);
}

void CGameWnd::SetInputHook(JnInputCB* callback) {
    StoreHook(inputHook_, callback);
}

void CGameWnd::SetDrawHook(JnDrawHookCB* callback) {
    StoreHook(drawHook_, callback);
}

void CGameWnd::SetDirtyDrawHook(JnDirtyDrawHookCB* callback) {
    StoreHook(dirtyDrawHook_, callback);
}
