// The game window's input queue, its window messages with the hot keys, and
// the close decision.

#include "app/game_window.h"
#include "engine/globals.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "ui/std_panel.h"

namespace {

// Gates both ends of the queue. In another state PushInputEvent drops new events, while events
// already queued stay there until the state accepts input again or ClearInputEvents runs.
bool AcceptsInput(int32_t state) {
    return state == kScreenMenu || state == kScreenPlay || state == kScreenMovie;
}

// A range test over kinds 0 to 5, so it depends on the order of the enum: a new mouse kind has to
// sit between these two, and the key kinds from 6 up stay outside.
bool IsMouseKind(int32_t kind) {
    return kind >= InputEvent::kMouseMove && kind <= InputEvent::kMouseLeft;
}

// A missing application record counts as active, so the hot keys work without one.
bool AppActive() {
    const AppInfo* info = GetAppInfo();
    return !info || info->active.load();
}

void SetQuitting() {
    if (AppInfo* info = GetAppInfo()) {
        info->quitting.store(true);
    }
}

// Without an input unit the key counts as released, so mouse events can still be queued, just
// without the Alt flag.
bool KeyHeld(const platform::Input* input, uint8_t key) {
    if (!input) {
        return false;
    }
    platform::KeyTable keys;
    input->ReadKeys(keys);
    return (keys[key] & platform::kKeyDown) != 0;
}

}  // namespace

void PlatformWindowShell::EndModalLoop(int result) {
    window_.EndModalLoop(result);
}

bool PlatformWindowShell::IsMinimized() const {
    return window_.IsMinimized();
}

bool InputEventQueue::Push(const InputEvent& event) {
    // Also true for the first push, when count and size are both 0. The ring therefore has storage
    // before the modulo below divides by its size.
    if (count_ == ring_.size()) {
        // Grow: the events in order at the front of a ring twice the size.
        std::vector<InputEvent> bigger;
        try {
            // Sizes run 64, 128, 256 and so on. The new ring is a local until the swap, so a
            // failed allocation leaves the old events and indices as they were.
            bigger.resize(ring_.empty() ? 64 : ring_.size() * 2);
        } catch (...) {
            return false;
        }
        // Undoes the wrap: with size 64 and head 60, i = 4 reads old slot 0 and writes new slot 4.
        // The head must then restart at 0, because the old position means nothing in the new ring.
        for (size_t i = 0; i < count_; ++i) {
            bigger[i] = ring_[(head_ + i) % ring_.size()];
        }
        ring_.swap(bigger);
        head_ = 0;
    }
    // The tail is derived, not stored: head 62 with 3 events in a ring of 64 writes slot 65 % 64 =
    // 1.
    ring_[(head_ + count_) % ring_.size()] = event;
    ++count_;
    return true;
}

bool InputEventQueue::Take(InputEvent& out) {
    if (count_ == 0) {
        return false;
    }
    out = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return true;
}

// Button and flags keep their default 0, and the coordinates are taken as given, with no letterbox
// offset removed as QueueMouseMessage does.
void CGameWnd::OwnInputQueue::QueueMouseEvent(int32_t kind, int32_t x, int32_t y) {
    InputEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    window_.PushInputEvent(event);
}

// ---------------------------------------------------------------------------
// The queue.

void CGameWnd::PushInputEvent(const InputEvent& event) {
    if (!AcceptsInput(state_.load())) {
        return;
    }
    InputQueueMutex.Lock();
    inputEvents_.Push(event);  // out of memory: the event is lost
    InputQueueMutex.Unlock();
}

void CGameWnd::DispatchInputEvents() {
    if (!AcceptsInput(state_.load())) {
        return;
    }
    // The interrupt is tested before each take, so a raised interrupt leaves the remaining events
    // in the queue instead of losing them.
    while (!interrupt_.load()) {
        InputEvent event;
        // The lock covers the take alone. The panel handlers run without it, so other threads can
        // go on pushing and a handler may itself queue or clear events.
        InputQueueMutex.Lock();
        const bool taken = inputEvents_.Take(event);
        InputQueueMutex.Unlock();
        if (!taken) {
            return;
        }

        JnStdPanel* root = services_.root;
        // With no root panel the events are still taken and discarded, so old input does not build
        // up and reach a panel set later.
        if (!root) {
            continue;
        }
        // A cursor type of -2 or lower discards the mouse kinds only; keys and characters still
        // reach the panels.
        if (IsMouseKind(event.kind) && cursorType_.load() < -1) {
            continue;
        }
        switch (event.kind) {
            case InputEvent::kMouseMove:
                root->OnMouseMove(event.flags, event.x, event.y);
                break;
            case InputEvent::kButtonDown:
                root->OnMouseDown(event.button, event.flags, event.x, event.y);
                break;
            case InputEvent::kButtonUp:
                root->OnMouseUp(event.button, event.flags, event.x, event.y);
                break;
            case InputEvent::kWheel: {
                bool handled = false;
                root->OnMouseWheel(event.flags, event.wheelDelta, event.x, event.y, &handled);
                break;
            }
            case InputEvent::kMouseEntered:
                root->EnterChain(event.x, event.y);
                break;
            case InputEvent::kMouseLeft:
                root->LeaveChain();
                break;
            case InputEvent::kKeyDown:
                root->OnKeyDown(event.key, event.flags);
                break;
            case InputEvent::kKeyUp:
                root->OnKeyUp(event.key, event.flags);
                break;
            case InputEvent::kCharacter:
                root->OnKeyPress(static_cast<uint8_t>(event.key));
                break;
            default:
                break;
        }
    }
}

void CGameWnd::ClearInputEvents() {
    InputQueueMutex.Lock();
    inputEvents_.Clear();
    InputQueueMutex.Unlock();
}

// The count is exact only while the lock is held; another thread may push or take before the
// caller uses it.
size_t CGameWnd::QueuedInputEvents() const {
    InputQueueMutex.Lock();
    const size_t count = inputEvents_.Size();
    InputQueueMutex.Unlock();
    return count;
}

// The state is atomic, so readers here load it without a lock. Writing it under FrameMutex keeps
// it from changing while another thread holds that mutex.
void CGameWnd::SetScreenState(int32_t state) {
    FrameMutex.Lock();
    state_.store(state);
    FrameMutex.Unlock();
}

// ---------------------------------------------------------------------------
// Messages.

bool CGameWnd::OnWndMsg(uint32_t message, uintptr_t first, intptr_t second, intptr_t& result) {
    (void)second;
    // The result is 0 for each message. The return value is what matters: true means consumed,
    // false lets HandleMessage try its own cases.
    result = 0;
    switch (message) {
        case platform::kWmClose: {
            bool closeNow = false;
            AskExit(closeNow);
            if (closeNow && shell_) {
                shell_->EndModalLoop(1);
            }
            // Always consumed: nothing destroys the window behind our back.
            return true;
        }
        case platform::kWmHotKey: {
            // A missing shell counts as not minimised. An unusable snapshot key is returned as not
            // consumed, while the screen-mode key is consumed either way.
            const bool usable = AppActive() && !(shell_ && shell_->IsMinimized());
            if (first == kHotKeySnapshot || first == kHotKeySnapshotAlt) {
                if (!usable) {
                    return false;
                }
                TakeSnapshot();
                return true;
            }
            if (first == kHotKeyScreenMode) {
                if (usable) {
                    OnScreenModeHotKey();
                }
                return true;
            }
            return false;
        }
        case platform::kWmQuit:
            SetQuitting();
            return false;
        case kWmDisplayMode:
            // Consumed even when the requested mode is refused.
            OnDisplayModeMessage(first);
            return true;
        default:
            return false;
    }
}

void CGameWnd::HandleMessage(const platform::Message& message) {
    intptr_t result = 0;
    // OnWndMsg goes first, so a message it consumes never reaches the cases below.
    if (OnWndMsg(message.id, message.first, message.second, result)) {
        return;
    }
    using namespace platform;
    switch (message.id) {
        case kWmActivateApp:
            // This is the flag AppActive reads when a hot key arrives.
            if (AppInfo* info = GetAppInfo()) {
                info->active.store(message.first != 0);
            }
            break;
        case kWmEndSession:
            // A zero first parameter means the session is not ending after all, so the game goes
            // on.
            if (message.first != 0) {
                OnEndSession();
            }
            break;
        case kWmMouseMove:
            QueueMouseMessage(InputEvent::kMouseMove, 0, message.first, message.second);
            break;
        case kWmLButtonDown:
            QueueMouseMessage(InputEvent::kButtonDown, 0, message.first, message.second);
            break;
        case kWmRButtonDown:
            QueueMouseMessage(InputEvent::kButtonDown, 1, message.first, message.second);
            break;
        case kWmMButtonDown:
            QueueMouseMessage(InputEvent::kButtonDown, 2, message.first, message.second);
            break;
        case kWmLButtonUp:
            QueueMouseMessage(InputEvent::kButtonUp, 0, message.first, message.second);
            break;
        case kWmRButtonUp:
            QueueMouseMessage(InputEvent::kButtonUp, 1, message.first, message.second);
            break;
        case kWmMButtonUp:
            QueueMouseMessage(InputEvent::kButtonUp, 2, message.first, message.second);
            break;
        case kWmMouseWheel: {
            InputEvent event;
            event.kind = InputEvent::kWheel;
            // The wheel takes its position from the cursor, not from message.second as the other
            // mouse messages do.
            GetCursorClientPos(event.x, event.y);
            event.flags = (WheelKeyState(message.first) != 0 ? kMouseKeyState : 0) |
                          (KeyHeld(services_.input, vk::kMenu) ? kAltFlag : 0);
            event.wheelDelta = WheelDelta(message.first);
            PushInputEvent(event);
            break;
        }
        // Keys pressed together with Alt arrive as system key messages; sharing one path brings
        // them to the panels like other keys.
        case kWmKeyDown:
        case kWmSysKeyDown:
            QueueKeyMessage(InputEvent::kKeyDown, message.first, message.second);
            break;
        case kWmKeyUp:
        case kWmSysKeyUp:
            QueueKeyMessage(InputEvent::kKeyUp, message.first, message.second);
            break;
        case kWmChar: {
            InputEvent event;
            event.kind = InputEvent::kCharacter;
            event.key = static_cast<uint16_t>(message.first);
            PushInputEvent(event);
            break;
        }
        default:
            break;
    }
}

void CGameWnd::QueueMouseMessage(int32_t kind, int32_t button, uintptr_t keyState,
                                 intptr_t position) {
    InputEvent event;
    event.kind = kind;
    event.button = button;
    event.x = platform::MessageX(position);
    // Moves y to the picture's top: with an offset of 40, y = 100 becomes 60, and a click at y =
    // 10 in the upper bar becomes -30. Events above the picture are queued too.
    event.y = platform::MessageY(position) - LetterboxOffset();
    // 0x3D leaves bit 0x02 free for Alt, so both together give 0x3F. It includes the Shift and
    // Ctrl bits, so a held button alone sets those as well; mouse handlers cannot tell them apart.
    event.flags = ((keyState & 0xFFFF) != 0 ? kMouseKeyState : 0) |
                  (KeyHeld(services_.input, platform::vk::kMenu) ? kAltFlag : 0);
    PushInputEvent(event);
}

void CGameWnd::QueueKeyMessage(int32_t kind, uintptr_t key, intptr_t keyData) {
    InputEvent event;
    event.kind = kind;
    event.key = static_cast<uint16_t>(key);
    int32_t flags = platform::KeyFlagWord(keyData) != 0 ? kAltFlag : 0;
    // The modifiers are read when the message is queued, not when it is dispatched, so they belong
    // to the key press itself. Shift and Ctrl with a nonzero flag word give 0x01 | 0x04 | 0x02 =
    // 0x07.
    if (services_.input) {
        platform::KeyTable keys;
        services_.input->ReadKeys(keys);
        if (keys[platform::vk::kShift] & platform::kKeyDown) {
            flags |= kShiftFlag;
        }
        if (keys[platform::vk::kControl] & platform::kKeyDown) {
            flags |= kCtrlFlag;
        }
    }
    event.flags = flags;
    PushInputEvent(event);
}

void CGameWnd::OnEndSession() {
    // Has to come before Terminate, since the game thread's skipping of its own close depends on
    // this flag.
    SetQuitting();
    if (FrameGameThread* thread = gameThread_.load()) {
        thread->Terminate();
        // A quitting game thread skips its own close, so nothing else would
        // end the loop: wait for it (bounded) and end the loop here.
        thread->WaitForEnd(kLogonEndWaitMs);
        if (shell_) {
            shell_->EndModalLoop(1);
        }
        return;
    }
    // Without a game thread the closing state is set before the close is posted, so AskExit finds
    // it and agrees at once, without a question.
    SetScreenState(kScreenClosing);
    if (services_.messages) {
        services_.messages->PostClose();
    }
}

void CGameWnd::OnScreenModeHotKey() {
    if (!modeSwitch_ || !modeSwitch_->IsReady()) {
        return;
    }
    const DisplayModeGlobals& modes = GetDisplayModeGlobals();
    // Any mode but 2 goes back to the window. From mode 2 the letterbox mode is preferred, then
    // full screen; with neither available the key does nothing.
    int32_t target = 2;
    if (modes.windowMode.load() == 2) {
        if (modes.letterboxAvailable.load()) {
            target = 1;
        } else if (modes.fullScreen720Available.load()) {
            target = 0;
        } else {
            return;
        }
    }
    // A failed switch is treated as fatal and asks the program to quit.
    if (!modeSwitch_->Toggle(target)) {
        RequestQuit();
    }
}

void CGameWnd::OnDisplayModeMessage(uintptr_t mode) {
    const DisplayModeGlobals& modes = GetDisplayModeGlobals();
    // The range test comes first and, the parameter being unsigned, also rejects negative values
    // sent as huge ones. Mode 2 needs no availability flag, and asking for the current mode does
    // nothing.
    if (mode > 2 || (mode == 0 && !modes.fullScreen720Available.load()) ||
        (mode == 1 && !modes.letterboxAvailable.load()) || !modeSwitch_ ||
        !modeSwitch_->IsReady() || static_cast<int32_t>(mode) == modes.windowMode.load()) {
        return;
    }
    if (!modeSwitch_->Toggle(static_cast<int32_t>(mode))) {
        RequestQuit();
    }
}

// A running game thread makes closing take two passes: the first ends the thread and leaves
// closeNow false, the second finds the closing or stopped state and sets it true.
void CGameWnd::AskExit(bool& closeNow) {
    closeNow = false;
    const int32_t state = state_.load();
    if (state == kScreenStopped || state == kScreenClosing) {
        closeNow = true;
        return;
    }
    if (FrameGameThread* thread = gameThread_.load()) {
        // Only windowed mode asks the player; the other modes go straight on to end the thread.
        // Any answer but OK leaves everything running.
        if (GetDisplayModeGlobals().windowMode.load() == 2 &&
            platform::MessageBox("ゲームを終了しますか？", "Lumivane",
                                 platform::MessageBoxButtons::kOkCancel) !=
                platform::MessageBoxAnswer::kOk) {
            return;
        }
        // The thread ends at its next wait and posts the second close, which
        // finds the closing state.
        thread->Terminate();
        return;
    }
    // No thread is there to post a second close, so this call sets the state and agrees at once.
    SetScreenState(kScreenClosing);
    closeNow = true;
}
