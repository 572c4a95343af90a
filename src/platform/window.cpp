/*
 * Owns an SDL window and runs its event loop, turning SDL events, termination signals and posted
 * requests into messages for one handler. Create has to come first: it starts SDL video, makes the
 * window hidden and opens it for posting, and Show then reveals it. RunModalLoop sends events
 * through HandleEvent and the translator to Dispatch, then delivers counted signals and pending
 * quits, and finally calls the present hook. It stops after EndModalLoop or a quit message.
 * Destroy closes posting before it takes down the window and its share of SDL.
 */
#include "platform/window.h"

#include <SDL.h>
#include <signal.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/input.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "platform/message_translator.h"
#include "platform/pointer_position.h"
#include "platform/window_icon.h"

namespace platform {
namespace {

constexpr const char* kCaption = "Lumivane";
// The longest wait for an event in one turn, so signals, pending quits and the present hook get
// their turn even when no input arrives.
constexpr uint32_t kWaitMs = 10;
// Events handled per turn of the loop before the frame is presented, so a
// flood of input never starves the picture.
constexpr int kEventsPerTurn = 256;

// SIGINT and SIGTERM, counted by the handler and turned into messages by the
// loop (the handler itself may only touch a lock-free atomic).
std::atomic<int> g_signals{0};
// A signal can interrupt a thread that holds a lock, so an atomic built on a lock could deadlock
// in the handler.
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int) {
    g_signals.fetch_add(1, std::memory_order_relaxed);
}

// The signal actions found at installation, kept for the whole process. The flag stops a second
// installation from saving OnSignal as the action to restore.
struct SavedSignals {
    struct sigaction interrupt {};
    struct sigaction terminate {};
    bool saved = false;
};
SavedSignals g_saved;

void InstallSignalHandlers() {
    if (g_saved.saved) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are restarted where the system allows it, instead of
    // failing with EINTR in unrelated code.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_saved.interrupt);
    sigaction(SIGTERM, &action, &g_saved.terminate);
    g_saved.saved = true;
}

void RestoreSignalHandlers() {
    if (!g_saved.saved) {
        return;
    }
    sigaction(SIGINT, &g_saved.interrupt, nullptr);
    sigaction(SIGTERM, &g_saved.terminate, nullptr);
    g_saved.saved = false;
}

void SetIcon(SDL_Window* window) {
    constexpr int kSize = 64;
    std::vector<uint32_t> pixels = DrawWindowIcon(kSize);
    // The surface borrows the vector's memory (a row is 64 * 4 = 256 bytes), so the vector must
    // live until the surface is freed.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSize, kSize, 32,
                                                              kSize * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}

void ReportSdlFailure(const char* what) {
    DebugOutput(std::string("Window: ") + what + " failed: " + SDL_GetError() + "\n");
}

}  // namespace

Window::Window() : translator_(std::make_unique<MessageTranslator>(&SystemInput())) {}

Window::~Window() {
    Destroy();
}

// On an existing window this returns true without applying `mode`; SetMode is the way to change
// it. If the window cannot be made, the SDL start is undone, so a later call begins afresh.
bool Window::Create(const WindowMode& mode) {
    if (window_ != nullptr) {
        return true;
    }
    // Closing the window must not quit on its own, and the loop answers the
    // termination signals itself.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        ReportSdlFailure("SDL_InitSubSystem");
        return false;
    }
    sdlStarted_ = true;
    RecordMainThread();
    PostedEventType();

    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (mode.fullScreen) {
        flags |= mode.changeDisplayMode ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    window_ = SDL_CreateWindow(kCaption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kBackBufferWidth, kWindowedHeight, flags);
    if (window_ == nullptr) {
        ReportSdlFailure("SDL_CreateWindow");
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        sdlStarted_ = false;
        return false;
    }
    SetIcon(window_);
    translator_->SetWindowId(SDL_GetWindowID(window_));
    if (mode.fullScreen && mode.changeDisplayMode) {
        // Size is the only request here; the zeroed pixel format and refresh rate leave those to
        // SDL.
        SDL_DisplayMode wanted{};
        wanted.w = kBackBufferWidth;
        wanted.h = mode.backBufferHeight;
        SDL_SetWindowDisplayMode(window_, &wanted);
    }
    mode_ = mode;
    // A windowed mode has a fixed back buffer height whatever the caller asked for, and the
    // pointer mapping later relies on the stored value.
    if (!mode_.fullScreen) {
        mode_.backBufferHeight = kWindowedHeight;
    }
    // The game draws its own cursor and makes its own characters.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput();
    SetMessageBoxOwner(window_);
    InstallSignalHandlers();
    // Comes last, and its release pairs with the acquire in PostMessage: a thread that sees true
    // also sees the setup done above.
    postable_.store(true, std::memory_order_release);
    return true;
}

void Window::Destroy() {
    // Comes first, so posts that begin after this are refused before the queue is flushed. The
    // checks below let Destroy run again harmlessly, as when the destructor follows an explicit
    // call.
    postable_.store(false, std::memory_order_release);
    if (window_ != nullptr) {
        CheckMainThread("Window::Destroy");
        SetMessageBoxOwner(nullptr);
        RestoreSignalHandlers();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (sdlStarted_) {
        // Another holder (the input state, the audio output) may keep SDL's
        // event queue alive past this window: what was posted to this window
        // must not reach the next one.
        SDL_FlushEvent(PostedEventType());
        // Counted quits bypass the queue, so the flush does not reach them and they need clearing
        // too.
        quitsPending_.store(0);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        sdlStarted_ = false;
    }
}

void Window::Show() {
    CheckMainThread("Window::Show");
    if (window_ == nullptr) {
        return;
    }
    SDL_ShowWindow(window_);
    RefreshOutsideCursor();
}

bool Window::IsShown() const {
    return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}

// Changes the SDL window but not mode_, which SetMode stores after success. After a failure mode_
// still describes the previous mode.
bool Window::ApplyMode(const WindowMode& mode) {
    if (!mode.fullScreen) {
        // Full screen is left first because SDL does not change the border of a full-screen
        // window.
        if (SDL_SetWindowFullscreen(window_, 0) != 0) {
            ReportSdlFailure("SDL_SetWindowFullscreen");
            return false;
        }
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowResizable(window_, SDL_FALSE);
        SDL_SetWindowAlwaysOnTop(window_, SDL_FALSE);
        SDL_SetWindowSize(window_, kBackBufferWidth, kWindowedHeight);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return true;
    }
    if (mode.changeDisplayMode) {
        SDL_DisplayMode wanted{};
        wanted.w = kBackBufferWidth;
        wanted.h = mode.backBufferHeight;
        // The display mode is set before the switch because it tells SDL which resolution to
        // switch to; a failure there skips the switch.
        if (SDL_SetWindowDisplayMode(window_, &wanted) != 0 ||
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
            ReportSdlFailure("full-screen mode change");
            return false;
        }
        return true;
    }
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        ReportSdlFailure("SDL_SetWindowFullscreen");
        return false;
    }
    return true;
}

bool Window::SetMode(const WindowMode& mode) {
    CheckMainThread("Window::SetMode");
    if (window_ == nullptr) {
        return false;
    }
    if (!ApplyMode(mode)) {
        return false;
    }
    mode_ = mode;
    if (!mode_.fullScreen) {
        mode_.backBufferHeight = kWindowedHeight;
    }
    return true;
}

void Window::SetMessageHandler(MessageHandler handler) {
    CheckMainThread("Window::SetMessageHandler");
    handler_ = std::move(handler);
}

void Window::SetPresentHooks(PresentHooks hooks) {
    CheckMainThread("Window::SetPresentHooks");
    hooks_ = std::move(hooks);
}

bool Window::RegisterHotKey(int32_t id, uint32_t modifiers, uint8_t virtualKey) {
    CheckMainThread("Window::RegisterHotKey");
    return translator_->RegisterHotKey(id, modifiers, virtualKey);
}

bool Window::UnregisterHotKey(int32_t id) {
    CheckMainThread("Window::UnregisterHotKey");
    return translator_->UnregisterHotKey(id);
}

bool Window::HasFocus() const {
    return translator_->HasFocus();
}

bool Window::IsMinimized() const {
    return translator_->IsMinimized();
}

void Window::Dispatch(const Message& message) {
    // Noted before the handler runs, so a quit message ends the loop even when no handler is set.
    if (message.id == kWmQuit) {
        quitSeen_ = true;
    }
    if (handler_) {
        handler_(message);
    }
}

// Run before mouse events are translated, because the window size or the renderer may have changed
// since the last one.
void Window::UpdateMapping() {
    // With a logical size on the presenter's renderer SDL converts the mouse
    // events itself; otherwise the back buffer is fitted into the window.
    SDL_Renderer* renderer = SDL_GetRenderer(window_);
    int lw = 0;
    int lh = 0;
    if (renderer != nullptr) {
        SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    }
    // With a logical size the event coordinates are already converted, and fitting them as well
    // would convert them twice.
    if (lw != 0 || window_ == nullptr) {
        translator_->SetMapping(PointMapping{});
        return;
    }
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    translator_->SetMapping(FitMapping(ww, wh, kBackBufferWidth, mode_.backBufferHeight));
}

void Window::HandleEvent(const SDL_Event& event) {
    CheckMainThread("Window::HandleEvent");
    switch (event.type) {
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            UpdateMapping();
            break;
        case SDL_WINDOWEVENT:
            if ((event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
                window_ != nullptr && event.window.windowID == SDL_GetWindowID(window_) &&
                hooks_.presentAgain) {
                hooks_.presentAgain();
            }
            break;
        default:
            break;
    }
    MessageTranslator::Messages out;
    translator_->Translate(event, out);
    // One event can give several messages. They are delivered in order, even when an earlier one
    // asks for the loop's end, which the loop tests afterwards.
    for (int i = 0; i < out.count; ++i) {
        Dispatch(out.items[i]);
    }
}

// SDL sends no ordinary motion events while the pointer is outside the window, so the loop asks
// for its position and feeds changes to the input.
void Window::RefreshOutsideCursor() {
    if (window_ == nullptr || translator_->PointerInside()) {
        return;
    }
    int px = 0;
    int py = 0;
    if (!PointerInWindow(window_, px, py)) {
        return;
    }
    // Compared in window coordinates before conversion, so a resting pointer gives no repeated
    // motion. The flag is needed because the stored position means nothing before the first pass.
    if (haveOutside_ && px == outsideX_ && py == outsideY_) {
        return;
    }
    haveOutside_ = true;
    outsideX_ = px;
    outsideY_ = py;
    float x = static_cast<float>(px);
    float y = static_cast<float>(py);
    SDL_Renderer* renderer = SDL_GetRenderer(window_);
    int lw = 0;
    int lh = 0;
    if (renderer != nullptr) {
        SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    }
    if (lw != 0) {
        SDL_RenderWindowToLogical(renderer, px, py, &x, &y);
    } else {
        int ww = 0;
        int wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        const PointMapping m = FitMapping(ww, wh, kBackBufferWidth, mode_.backBufferHeight);
        // Undoes the fit: with an offset of 100 and a scale of 2, window x 300 becomes (300 - 100)
        // / 2 = 100 in the back buffer.
        x = static_cast<float>((x - m.offsetX) / m.scaleX);
        y = static_cast<float>((y - m.offsetY) / m.scaleY);
    }
    // The input keeps the cursor from motion events: give it one that only
    // it sees.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(window_);
    // Floor keeps a pointer just left of or above the picture outside it: -0.5 becomes -1, while a
    // plain cast would give 0, the first column.
    motion.motion.x = static_cast<int32_t>(std::floor(x));
    motion.motion.y = static_cast<int32_t>(std::floor(y));
    SystemInput().HandleEvent(motion);
}

int Window::RunModalLoop() {
    CheckMainThread("Window::RunModalLoop");
    if (window_ == nullptr) {
        return -1;
    }
    // An old quit is forgotten here, but an end request is not: EndModalLoop called before the
    // loop makes it return at once with that result.
    quitSeen_ = false;
    while (!endRequested_ && !quitSeen_) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(kWaitMs)) != 0) {
            HandleEvent(event);
            // Starts at 1 because the event from the wait counts towards the limit of 256. The
            // flags are tested between events, so those behind an ending one stay queued.
            for (int n = 1; n < kEventsPerTurn && !endRequested_ && !quitSeen_; ++n) {
                if (SDL_PollEvent(&event) == 0) {
                    break;
                }
                HandleEvent(event);
            }
        }
        if (endRequested_ || quitSeen_) {
            break;
        }
        // Reading and zeroing are one step, so a signal that arrives during the dispatches is
        // counted for a later turn. Two signals give two messages unless the first one ends the
        // loop.
        for (int n = g_signals.exchange(0); n > 0 && !endRequested_; --n) {
            Dispatch(Message{kWmEndSession, 1, 0});
        }
        if (!endRequested_ && quitsPending_.load() > 0) {
            // One pending quit is taken per turn. As a quit ends the loop, the second of two stays
            // counted for the next run.
            quitsPending_.fetch_sub(1);
            Dispatch(Message{kWmQuit, 0, 0});
        }
        if (endRequested_ || quitSeen_) {
            break;
        }
        RefreshOutsideCursor();
        if (hooks_.presentPending) {
            hooks_.presentPending();
        }
    }
    const bool ended = endRequested_;
    endRequested_ = false;
    quitSeen_ = false;
    // An end request wins over a quit: EndModalLoop(3) called while a quit is handled returns 3,
    // and a quit alone returns -1.
    return ended ? endResult_ : -1;
}

// Only records the request. The loop returns after the running dispatch has come back and the flag
// is tested.
void Window::EndModalLoop(int result) {
    CheckMainThread("Window::EndModalLoop");
    endRequested_ = true;
    endResult_ = result;
}

// Has no main thread check, unlike most methods here: it touches just the atomic flag and SDL's
// queue, which accepts events from other threads.
bool Window::PostMessage(uint32_t id, uintptr_t first, intptr_t second) {
    if (!postable_.load(std::memory_order_acquire)) {
        return false;
    }
    SDL_Event event{};
    event.type = PostedEventType();
    event.user.code = static_cast<int32_t>(id);
    // The pointer fields carry plain integers through the queue; nothing here dereferences them.
    event.user.data1 = reinterpret_cast<void*>(first);
    event.user.data2 = reinterpret_cast<void*>(second);
    // SDL returns 1 for a queued event, 0 for a filtered one and a negative value on failure, so
    // the last two both report false.
    return SDL_PushEvent(&event) == 1;
}

void Window::PostQuit() {
    // In the queue it keeps its place behind what was posted before it; with
    // no queue yet (or a full one) the loop finds it on its next turn.
    if (!PostMessage(kWmQuit)) {
        quitsPending_.fetch_add(1);
    }
}

}  // namespace platform
