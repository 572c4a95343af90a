/*
 * Keeps a tree of rectangular panels that can be opened, shown, moved and sent input. Mouse and
 * key input travels down to the child that takes it, with mouse coordinates made local at each
 * step; repaint areas spread down to children and up to parents until CollectDirtyRects gathers
 * them. The capture is stored in the panels themselves, and SetCapture writes it to the whole tree
 * from the root. Loops that can run handlers use JnChildWalk, and where a handler may release the
 * panel, a JnDispatcherWatch is asked before its members are used again.
 */
#include "ui/display_panel.h"

namespace {

// Children are held as layered objects, and one that is no panel gives null, which the loops below
// skip.
JnDisplayPanel* AsPanel(JnLayeredObject* node) {
    return dynamic_cast<JnDisplayPanel*>(node);
}

void Send(JnDisplayPanel& panel, int32_t kind) {
    JnEvent event(kind, false, false);
    panel.Dispatch(event);
}

}  // namespace

JnDisplayPanel::JnDisplayPanel() = default;

// Ends the capture when its holder is the given panel or lies below it; a holder elsewhere in the
// tree keeps it.
void JnDisplayPanel::ReleaseCaptureWithin(const JnDisplayPanel* panel) {
    if (capture_ != nullptr && capture_->IsWithin(panel)) {
        SetCapture(nullptr);
    }
}

// Goes through the parent because a panel that is already closed or hidden ignores its own
// InvalidateRect.
void JnDisplayPanel::InvalidateBoundsInParent() {
    if (JnDisplayPanel* parent = ParentPanel()) {
        parent->InvalidateRect(Bounds());
    }
}

JnDisplayPanel::~JnDisplayPanel() {
    if (JnDisplayPanel* parent = ParentPanel()) {
        parent->RemoveChild(this);
    }
    // The children outlive this panel: nothing in them may point here.
    for (JnLayeredObject* child : Children()) {
        if (JnDisplayPanel* panel = AsPanel(child)) {
            panel->ForgetInputState();
        }
    }
}

// --- Slots -------------------------------------------------------------

void JnDisplayPanel::Click() {
    JnMouseClickEvent event;
    Dispatch(event);
}

void JnDisplayPanel::MouseDown(int32_t button, int32_t flags, int32_t x, int32_t y) {
    FireMouseDown(button, flags, x, y);
}

void JnDisplayPanel::MouseUp(int32_t button, int32_t flags, int32_t x, int32_t y) {
    FireMouseUp(button, flags, x, y);
}

void JnDisplayPanel::MouseEnter() {
    JnMouseEnterEvent event;
    Dispatch(event);
}

void JnDisplayPanel::MouseLeave() {
    JnMouseLeaveEvent event;
    Dispatch(event);
}

void JnDisplayPanel::Tick() {
    Send(*this, evTick);
}

bool JnDisplayPanel::Open() {
    if (opened_) {
        return true;
    }
    // Set before the events, so a handler that calls Open again returns at once and one that
    // invalidates is not ignored.
    opened_ = true;
    Send(*this, evOpened);
    // The shown event means open and visible together, so it comes from here or from Show,
    // whichever completes the pair. Close and Hide send the hidden event on the same terms.
    if (visible_) {
        Send(*this, evShown);
    }
    Invalidate();
    // Under OpenAll the active states are worked out after the children have been opened too.
    if (!batch_) {
        RefreshRoot();
    }
    hover_ = nullptr;
    return true;
}

void JnDisplayPanel::Close() {
    if (!opened_) {
        return;
    }
    ReleaseCaptureWithin(this);
    opened_ = false;
    if (visible_) {
        Send(*this, evHidden);
    }
    Send(*this, evClosed);
    // The panel no longer counts as open at this point, so the area it covered is repainted by way
    // of the parent.
    InvalidateBoundsInParent();
    if (!batch_) {
        RefreshRoot();
    }
    Reset();
}

bool JnDisplayPanel::Show() {
    if (visible_) {
        return true;
    }
    visible_ = true;
    if (opened_) {
        Send(*this, evShown);
        Invalidate();
    }
    return true;
}

void JnDisplayPanel::Hide() {
    if (!visible_) {
        return;
    }
    ReleaseCaptureWithin(this);
    // Opened, still visible and without a capture: the leave chain runs.
    LeaveChain();
    visible_ = false;
    if (opened_) {
        Send(*this, evHidden);
        InvalidateBoundsInParent();
    }
    Reset();
}

void JnDisplayPanel::SetPosition(int32_t x, int32_t y) {
    SetBounds(x, y, w_, h_);
}

void JnDisplayPanel::SetSize(int32_t w, int32_t h) {
    SetBounds(x_, y_, w, h);
}

void JnDisplayPanel::SetBounds(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (x == x_ && y == y_ && w == w_ && h == h_) {
        return;
    }
    // The old area is invalidated before the move and the new one after it, so the parent repaints
    // both.
    InvalidateBoundsInParent();
    x_ = x;
    y_ = y;
    w_ = w;
    h_ = h;
    Invalidate();
}

int32_t JnDisplayPanel::GetSourceX() const {
    return HasSourceRect() ? srcX_ : 0;
}

int32_t JnDisplayPanel::GetSourceY() const {
    return HasSourceRect() ? srcY_ : 0;
}

int32_t JnDisplayPanel::GetImageWidth() const {
    return HasSourceRect() ? srcW_ : 1;
}

int32_t JnDisplayPanel::GetImageHeight() const {
    // Without a source rectangle each block counts as 1 high: 5 blocks give 5, and 5 / 5 makes a
    // panel of height 1.
    return HasSourceRect() ? srcH_ : numBlock_;
}

void JnDisplayPanel::SizeFromImage() {
    if (HasImage()) {
        w_ = GetImageWidth();
        // A picture 120 high with 4 blocks gives a panel 30 high; a remainder is dropped, so 122
        // gives 30 as well.
        h_ = GetImageHeight() / numBlock_;
    }
}

void JnDisplayPanel::SetNumBlock(int32_t n) {
    if (n < 1) {
        return;
    }
    // Stored before the index is corrected, as SetBlockIndex checks against it. Going from 6
    // blocks to 4 while block 5 shows moves the index to 3.
    numBlock_ = n;
    if (blockIndex_ >= n) {
        SetBlockIndex(n - 1);
    }
    if (autoSize_) {
        SizeFromImage();
    }
    Invalidate();
}

void JnDisplayPanel::SetBlockIndex(int32_t i) {
    // An index out of range is ignored and not clamped, so the block count must be set first. An
    // equal index costs no repaint.
    if (i < 0 || i >= numBlock_ || i == blockIndex_) {
        return;
    }
    blockIndex_ = i;
    Invalidate();
}

void JnDisplayPanel::SetAutoSize(bool on) {
    if (on == autoSize_) {
        return;
    }
    autoSize_ = on;
    if (on) {
        SizeFromImage();
    }
}

void JnDisplayPanel::Reset() {
    // A reset ends the capture of a panel it resets, in the whole tree.
    ReleaseCaptureWithin(this);
    hover_ = nullptr;
    capture_ = nullptr;
    pressed_ = false;
    // The whole area is marked directly instead of through Invalidate, so it works on a closed or
    // hidden panel and sends no event.
    dirty_.Clear();
    dirty_.Add(LocalBounds());
    JnChildWalk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i) {
        if (JnDisplayPanel* child = AsPanel(walk.At(i))) {
            child->Reset();
        }
    }
}

bool JnDisplayPanel::HitTest(int32_t x, int32_t y, bool deep) {
    // The shallow test looks at the rectangle alone. The deep one also needs mouse control, and a
    // panel without it hides its children from the test as well.
    if (!opened_ || !visible_ || (deep && !mouseControl_)) {
        return false;
    }
    // The right and bottom edges lie outside: a width of 10 accepts x from 0 to 9.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) {
        return false;
    }
    if (!deep) {
        return true;
    }
    // A child under the point counts even where this panel itself is transparent.
    if (ChildAt(x, y) != nullptr) {
        return true;
    }
    return !IsTransparentAt(x, y);
}

// --- Structure ----------------------------------------------------------

bool JnDisplayPanel::AddChild(JnDisplayPanel* panel) {
    // Refused: null, or this panel lies within the new child (is it or below it).
    if (panel == nullptr || IsWithin(panel)) {
        return false;
    }
    // A panel coming from another parent is taken out through RemoveChild, so that the old tree
    // drops its hover and capture of it.
    JnDisplayPanel* old = panel->ParentPanel();
    if (old != nullptr && old != this) {
        old->RemoveChild(panel);
    }
    // The parent is read back, since the steps below are right only for a child that really sits
    // here.
    if (!JnLayeredObject::AddChild(panel) || panel->Parent() != this) {
        return false;
    }
    UpdateActive();
    // The new branch takes over this tree's capture; otherwise its panels would route the mouse by
    // the one they brought along.
    panel->SetCaptureInSubtree(capture_);
    InvalidateRect(panel->Bounds());
    return true;
}

void JnDisplayPanel::RemoveChild(JnDisplayPanel* panel) {
    if (panel == nullptr || panel->Parent() != this) {
        return;
    }
    InvalidateRect(panel->Bounds());
    JnLayeredObject::RemoveChild(panel);
    if (panel->Parent() == this) {
        return;  // a handler of 0x24 kept it
    }
    if (hover_ == panel) {
        hover_ = nullptr;
    }
    ReleaseCaptureWithin(panel);
    // The removed branch is no longer reached from this root, so the capture release above passes
    // it by and its own copies are cleared here.
    panel->ForgetInputState();
    UpdateActive();
}

void JnDisplayPanel::BringChildToFront(JnDisplayPanel* panel) {
    if (panel == nullptr || panel->Parent() != this) {
        return;
    }
    // The end of the list is the front, and the child placed there may become the active one.
    SetChildIndex(panel, static_cast<int32_t>(Children().size()));
    UpdateActive();
}

JnDisplayPanel* JnDisplayPanel::ChildPanelAt(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(Children().size())) {
        return nullptr;
    }
    return AsPanel(Children()[index]);
}

// Searches from the end of the list, where the front is, and skips closed and hidden panels. The
// result decides which child is active and which one is offered the keys.
JnDisplayPanel* JnDisplayPanel::FrontChild() const {
    const auto& children = Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        JnDisplayPanel* panel = AsPanel(*it);
        if (panel != nullptr && panel->opened_ && panel->visible_) {
            return panel;
        }
    }
    return nullptr;
}

JnDisplayPanel* JnDisplayPanel::ChildAt(int32_t x, int32_t y) {
    const auto& children = Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        JnDisplayPanel* panel = AsPanel(*it);
        // The point is turned into the child's coordinates: (50, 40) is (20, 30) in a child placed
        // at (30, 10).
        if (panel != nullptr && panel->HitTest(x - panel->x_, y - panel->y_, true)) {
            return panel;
        }
    }
    return nullptr;
}

bool JnDisplayPanel::IsWithin(const JnDisplayPanel* panel) const {
    return panel != nullptr && panel->Contains(this);
}

JnDisplayPanel* JnDisplayPanel::ParentPanel() const {
    return AsPanel(Parent());
}

JnDisplayPanel* JnDisplayPanel::RootPanel() {
    JnDisplayPanel* root = this;
    while (JnDisplayPanel* parent = root->ParentPanel()) {
        root = parent;
    }
    return root;
}

// Clears the whole branch without sending leave events, for use when it is cut off from its tree.
void JnDisplayPanel::ForgetInputState() {
    capture_ = nullptr;
    hover_ = nullptr;
    pressed_ = false;
    for (JnLayeredObject* child : Children()) {
        if (JnDisplayPanel* panel = AsPanel(child)) {
            panel->ForgetInputState();
        }
    }
}

// --- State --------------------------------------------------------------

bool JnDisplayPanel::OpenAll() {
    batch_ = true;
    bool ok = Open();
    JnChildWalk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i) {
        if (JnDisplayPanel* child = AsPanel(walk.At(i))) {
            // The child's call stands first, so the remaining children are still opened after one
            // of them has failed.
            ok = child->OpenAll() && ok;
        }
    }
    if (ParentPanel() != nullptr) {
        RefreshRoot();
    } else {
        UpdateActive();
    }
    batch_ = false;
    return ok;
}

void JnDisplayPanel::CloseAll() {
    batch_ = true;
    // Children close before this panel, because their repaint requests go to the parent and are
    // ignored once it is closed.
    JnChildWalk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i) {
        if (JnDisplayPanel* child = AsPanel(walk.At(i))) {
            child->CloseAll();
        }
    }
    Close();
    if (ParentPanel() != nullptr) {
        RefreshRoot();
    } else {
        UpdateActive();
    }
    batch_ = false;
}

// Passes the active state down from parent to front child and clears it in the other open, visible
// children, so the active panels form one chain. This panel's own state is taken as given.
void JnDisplayPanel::UpdateActive() {
    if (!opened_) {
        return;
    }
    JnDisplayPanel* front = FrontChild();
    JnChildWalk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i) {
        JnDisplayPanel* child = AsPanel(walk.At(i));
        if (child == nullptr || !child->opened_ || !child->visible_) {
            continue;
        }
        const bool active = child == front ? active_ : false;
        const bool changed = child->active_ != active;
        child->active_ = active;
        // The new state is stored and the branch below is settled before this child's event, so
        // its handlers find the child up to date, and deeper panels are told first.
        child->UpdateActive();
        if (changed) {
            if (active) {
                child->FireActivate();
            } else {
                child->FireDeactivate();
            }
        }
    }
}

void JnDisplayPanel::RefreshRoot() {
    RootPanel()->UpdateActive();
}

// --- Coordinates ----------------------------------------------------------

void JnDisplayPanel::LocalToStage(int32_t& x, int32_t& y) const {
    for (const JnDisplayPanel* p = this; p != nullptr; p = p->ParentPanel()) {
        x += p->x_;
        y += p->y_;
    }
}

void JnDisplayPanel::StageToLocal(int32_t& x, int32_t& y) const {
    for (const JnDisplayPanel* p = this; p != nullptr; p = p->ParentPanel()) {
        x -= p->x_;
        y -= p->y_;
    }
}

// --- Input ----------------------------------------------------------------

bool JnDisplayPanel::OnMouseMove(int32_t flags, int32_t x, int32_t y) {
    if (!opened_ || !visible_) {
        return false;
    }
    if (capture_ != nullptr && capture_ != this) {
        JnDisplayPanel* capture = capture_;
        // The capturing panel may be in another branch, so the point goes up to the stage and down
        // again. That panel finds itself as the capture and fires the move without looking at its
        // children.
        LocalToStage(x, y);
        capture->StageToLocal(x, y);
        return capture->OnMouseMove(flags, x, y);
    }
    if (capture_ == nullptr) {
        JnDisplayPanel* p = ChildAt(x, y);
        if (p != hover_) {
            // The old child is left before the new one is entered, so handlers see the leave
            // events first.
            if (hover_ != nullptr) {
                hover_->LeaveChain();
            }
            // The leave handlers may have taken p out of this panel.
            if (p != nullptr && IndexOfChild(p) < 0) {
                p = nullptr;
            }
            hover_ = p;
            if (p != nullptr) {
                p->EnterChain(x - p->x_, y - p->y_);
            }
        }
        // Looked up again because the enter handlers may have removed the child. Should it not
        // take the move, this panel gets it.
        if (p != nullptr && IndexOfChild(p) >= 0 && p->OnMouseMove(flags, x - p->x_, y - p->y_)) {
            return true;
        }
    }
    if (mouseControl_) {
        FireMouseMove(flags, x, y);
        return true;
    }
    return false;
}

// Follows the point down one child at a time, sending enter events from the outside in and noting
// each child in its parent's hover_. The walk ends at a child that is already hovered.
void JnDisplayPanel::EnterChain(int32_t x, int32_t y) {
    if (!opened_) {
        return;
    }
    JnDisplayPanel* panel = this;
    for (;;) {
        if (!panel->visible_ || panel->capture_ != nullptr) {
            return;
        }
        if (panel->mouseControl_) {
            JnDispatcherWatch watch(*panel);
            panel->MouseEnter();
            if (watch.Destroyed()) {
                return;
            }
        }
        JnDisplayPanel* p = panel->ChildAt(x, y);
        if (p == nullptr || p == panel->hover_) {
            return;
        }
        panel->hover_ = p;
        if (!p->mouseControl_) {
            return;
        }
        // The point has to be in the child's coordinates before the next round searches that
        // child.
        x -= p->x_;
        y -= p->y_;
        if (!p->opened_) {
            return;
        }
        panel = p;
    }
}

void JnDisplayPanel::LeaveChain() {
    if (!opened_ || !visible_ || capture_ != nullptr) {
        return;
    }
    JnDispatcherWatch watch(*this);  // a leave handler may release this panel
    if (mouseControl_) {
        MouseLeave();
        if (watch.Destroyed()) {
            return;
        }
    }
    // This panel has had its leave event by now, so the chain is left from the outside in, like it
    // was entered.
    if (JnDisplayPanel* hover = hover_) {
        if (hover->mouseControl_) {
            hover->LeaveChain();
            if (watch.Destroyed()) {
                return;
            }
        }
        hover_ = nullptr;
    }
}

// Offers the event to the children from front to back, testing only their rectangles. A child that
// answers false, for instance because it is transparent there, lets the one behind it try.
template <class Pass>
bool JnDisplayPanel::PassToChildAt(int32_t x, int32_t y, Pass pass) {
    JnChildWalk walk(*this);
    for (int32_t i = walk.Count() - 1; i >= 0; --i) {
        JnDisplayPanel* child = AsPanel(walk.At(i));
        if (child != nullptr && child->opened_ && child->visible_ &&
            child->Bounds().Contains(x, y) && pass(*child, x - child->x_, y - child->y_)) {
            return true;
        }
    }
    return false;
}

bool JnDisplayPanel::OnMouseDown(int32_t button, int32_t flags, int32_t x, int32_t y) {
    if (!opened_ || !visible_) {
        return false;
    }
    if (PassToChildAt(x, y, [&](JnDisplayPanel& child, int32_t cx, int32_t cy) {
            return child.OnMouseDown(button, flags, cx, cy);
        })) {
        return true;
    }
    if (!mouseControl_ || IsTransparentAt(x, y)) {
        return false;
    }
    // Only button 0 prepares a click; the others capture the mouse and send their events without
    // one.
    if (button == 0) {
        pressed_ = true;
    }
    // Clears the pressed flag of every panel but the new holder, so the flag set above survives.
    // The capture is in place before the handlers run, and they may change it.
    SetCapture(this);
    MouseDown(button, flags, x, y);
    return true;
}

bool JnDisplayPanel::OnMouseUp(int32_t button, int32_t flags, int32_t x, int32_t y) {
    bool wasPressed = false;
    JnDispatcherWatch watch(*this);
    if (capture_ != nullptr && capture_ != this) {
        JnDisplayPanel* capture = capture_;
        if (!capture->opened_) {
            SetCapture(nullptr);
            return false;
        }
        // Copies are converted, because the original point is needed again for the move below.
        int32_t cx = x, cy = y;
        LocalToStage(cx, cy);
        capture->StageToLocal(cx, cy);
        const bool handled = capture->OnMouseUp(button, flags, cx, cy);
        if (!watch.Destroyed() && opened_ && visible_) {
            // Moves during a capture went past the hover handling, so one is replayed here to
            // enter the panel now under the mouse.
            OnMouseMove(flags, x, y);
        }
        return handled;
    }
    if (capture_ == this) {
        // Saved first, as releasing the capture clears the pressed flags in the whole tree. The
        // capture is gone before MouseUp, so its handlers may set a new one.
        wasPressed = pressed_;
        pressed_ = false;
        SetCapture(nullptr);
        if (!opened_ || !visible_ || !mouseControl_) {
            return false;
        }
        MouseUp(button, flags, x, y);
    } else {
        if (PassToChildAt(x, y, [&](JnDisplayPanel& child, int32_t cx, int32_t cy) {
                return child.OnMouseUp(button, flags, cx, cy);
            })) {
            return true;
        }
        wasPressed = pressed_;
        pressed_ = false;
        if (!opened_ || !visible_ || !mouseControl_ || IsTransparentAt(x, y)) {
            return false;
        }
        MouseUp(button, flags, x, y);
    }
    if (watch.Destroyed()) {
        return true;  // released by its own handler
    }
    // A click needs both the press and the release on the panel: at size 80 by 20, (79, 19) clicks
    // and (80, 10) does not. Transparency is not asked here.
    if (wasPressed && x >= 0 && x < w_ && y >= 0 && y < h_) {
        Click();
    }
    return true;
}

// Unlike a button press, the wheel is offered to open and visible children wherever the mouse is,
// from front to back, until a handler sets the shared flag.
bool JnDisplayPanel::OnMouseWheel(int32_t flags, int32_t delta, int32_t x, int32_t y,
                                  bool* handled) {
    bool own = false;
    if (handled == nullptr) {
        // A caller that passes null still needs a flag to stop the walk, so a local one stands in.
        handled = &own;
    }
    JnDispatcherWatch watch(*this);
    JnChildWalk walk(*this);
    for (int32_t i = walk.Count() - 1; i >= 0 && !*handled; --i) {
        JnDisplayPanel* child = AsPanel(walk.At(i));
        if (child != nullptr && child->opened_ && child->visible_) {
            child->OnMouseWheel(flags, delta, x - child->x_, y - child->y_, handled);
            if (watch.Destroyed()) {
                return *handled;  // a handler released this panel
            }
        }
    }
    if (!*handled && opened_ && visible_ && mouseControl_) {
        FireMouseWheel(flags, delta, handled, x, y);
    }
    return *handled;
}

// The key goes down the chain of front children first, and the deepest panel with key control
// takes it. Firing counts as taken whatever the handlers do with it.
template <class ToChild, class Fire>
bool JnDisplayPanel::RouteKey(ToChild toChild, Fire fire) {
    JnDisplayPanel* front = FrontChild();
    const bool taken = front != nullptr && toChild(*front);
    if (!taken && keyControl_) {
        fire();
        return true;
    }
    return taken;
}

bool JnDisplayPanel::OnKeyDown(uint16_t key, int32_t flags) {
    return RouteKey([&](JnDisplayPanel& child) { return child.OnKeyDown(key, flags); },
                    [&] { FireKeyDown(key, flags); });
}

bool JnDisplayPanel::OnKeyUp(uint16_t key, int32_t flags) {
    return RouteKey([&](JnDisplayPanel& child) { return child.OnKeyUp(key, flags); },
                    [&] { FireKeyUp(key, flags); });
}

bool JnDisplayPanel::OnKeyPress(uint8_t character) {
    return RouteKey([&](JnDisplayPanel& child) { return child.OnKeyPress(character); },
                    [&] { FireKeyPress(character); });
}

void JnDisplayPanel::SetCapture(JnDisplayPanel* panel) {
    RootPanel()->SetCaptureInSubtree(panel);
}

// Every panel of the branch gets the same pointer and can test it without asking the root. Only
// the holder keeps its pressed flag, so a press elsewhere can no longer become a click.
void JnDisplayPanel::SetCaptureInSubtree(JnDisplayPanel* panel) {
    capture_ = panel;
    if (this != panel) {
        pressed_ = false;
    }
    for (JnLayeredObject* child : Children()) {
        if (JnDisplayPanel* p = AsPanel(child)) {
            p->SetCaptureInSubtree(panel);
        }
    }
}

// --- Senders --------------------------------------------------------------

template <class Event, class... Args>
bool JnDisplayPanel::FireAtPoint(int32_t x, int32_t y, Args... args) {
    int32_t sx = x, sy = y;
    LocalToStage(sx, sy);
    Event event(args..., x, y, sx, sy);
    return Dispatch(event);
}

bool JnDisplayPanel::FireMouseMove(int32_t flags, int32_t x, int32_t y) {
    return FireAtPoint<JnMouseMoveEvent>(x, y, flags);
}

bool JnDisplayPanel::FireMouseDown(int32_t button, int32_t flags, int32_t x, int32_t y) {
    return FireAtPoint<JnMouseDownEvent>(x, y, button, flags);
}

bool JnDisplayPanel::FireMouseUp(int32_t button, int32_t flags, int32_t x, int32_t y) {
    return FireAtPoint<JnMouseUpEvent>(x, y, button, flags);
}

bool JnDisplayPanel::FireMouseWheel(int32_t flags, int32_t delta, bool* handled, int32_t x,
                                    int32_t y) {
    JnMouseWheelEvent event(flags, delta, x, y, handled);
    return Dispatch(event);
}

bool JnDisplayPanel::FireKeyPress(uint8_t character) {
    JnKeyPressEvent event(character);
    return Dispatch(event);
}

bool JnDisplayPanel::FireKeyDown(uint16_t key, int32_t flags) {
    JnKeyDownEvent event(key, flags);
    return Dispatch(event);
}

bool JnDisplayPanel::FireKeyUp(uint16_t key, int32_t flags) {
    JnKeyUpEvent event(key, flags);
    return Dispatch(event);
}

bool JnDisplayPanel::FireActivate() {
    JnEvent event(evActivated, false, false);
    return Dispatch(event);
}

bool JnDisplayPanel::FireDeactivate() {
    JnEvent event(evDeactivated, false, false);
    return Dispatch(event);
}

// --- Invalidation -----------------------------------------------------------

void JnDisplayPanel::InvalidateRect(const JnRect& r) {
    if (!opened_ || !visible_) {
        return;
    }
    dirty_.Add(r);
    // The children lie on top of the area and have to be repainted with it, so no child is left
    // out.
    InvalidateChildren(nullptr, r);
    Send(*this, evInvalidated);
    InvalidateRectInParent(r);
}

void JnDisplayPanel::Invalidate() {
    InvalidateRect(LocalBounds());
}

// Only goes downward. The parent that passes the area on has already marked it, so sending it back
// up would repeat the work.
void JnDisplayPanel::AddDirtyRect(const JnRect& r) {
    if (!opened_ || !visible_) {
        return;
    }
    dirty_.Add(r);
    InvalidateChildren(nullptr, r);
    Send(*this, evInvalidated);
}

void JnDisplayPanel::InvalidateChildren(const JnDisplayPanel* excluded, const JnRect& r) {
    JnChildWalk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i) {
        JnDisplayPanel* child = AsPanel(walk.At(i));
        if (child == nullptr || child == excluded) {
            continue;
        }
        JnRect local;
        // An area from (0, 0) to (50, 50) becomes (-30, -40) to (20, 10) for a child at (30, 40),
        // and clipping leaves (0, 0) to (20, 10).
        if (IntersectRectsNonEmpty(local, OffsetRect(r, -child->x_, -child->y_),
                                   child->LocalBounds())) {
            child->AddDirtyRect(local);
        }
    }
}

void JnDisplayPanel::InvalidateRectInParent(const JnRect& r) {
    JnDisplayPanel* parent = ParentPanel();
    if (parent == nullptr) {
        return;
    }
    JnRect moved;
    // The part outside the parent is cut off and rises no further; if nothing is left, the parents
    // are not told.
    if (IntersectRectsNonEmpty(moved, OffsetRect(r, x_, y_), parent->LocalBounds())) {
        parent->AddDirtyRectFromChild(this, moved);
    }
}

void JnDisplayPanel::AddDirtyRectFromChild(const JnDisplayPanel* child, const JnRect& r) {
    if (!opened_ || !visible_) {
        return;
    }
    dirty_.Add(r);
    // Siblings may overlap the changed child and are marked too. The child itself is left out,
    // because it has marked the area already.
    InvalidateChildren(child, r);
    Send(*this, evInvalidated);
    InvalidateRectInParent(r);
}

void JnDisplayPanel::CollectInto(JnRectSet& out, int32_t dx, int32_t dy, const JnRect& clip) const {
    // `clip` and (dx, dy) take this panel's coordinates into those of `out`.
    const auto& children = Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const JnDisplayPanel* child = AsPanel(*it);
        if (child == nullptr || !child->opened_ || !child->visible_) {
            continue;
        }
        JnRect childClip;
        // The clip shrinks at each level, so a child's area outside one of its parents is not
        // reported.
        if (IntersectRectsNonEmpty(childClip, OffsetRect(child->Bounds(), dx, dy), clip)) {
            child->CollectInto(out, dx + child->x_, dy + child->y_, childClip);
        }
    }
    for (const JnRect& r : dirty_) {
        JnRect moved;
        // An area from (0, 0) to (20, 10) in a child at (30, 40) is added as (30, 40) to (50, 50).
        if (IntersectRectsNonEmpty(moved, OffsetRect(r, dx, dy), clip)) {
            out.Add(moved);
        }
    }
}

void JnDisplayPanel::CollectDirtyRects(JnRectSet& out) const {
    out.Clear();
    if (!opened_ || !visible_) {
        return;
    }
    // Starting without an offset gives the result in this panel's own coordinates, not the
    // stage's.
    CollectInto(out, 0, 0, LocalBounds());
}

// Closed and hidden panels count here, whereas CollectDirtyRects skips them, so this can be true
// while the collected set is empty.
bool JnDisplayPanel::IsDirty() const {
    if (!dirty_.IsEmpty()) {
        return true;
    }
    for (const JnLayeredObject* child : Children()) {
        const auto* panel = dynamic_cast<const JnDisplayPanel*>(child);
        if (panel != nullptr && panel->IsDirty()) {
            return true;
        }
    }
    return false;
}

void JnDisplayPanel::ClearDirty() {
    dirty_.Clear();
    for (JnLayeredObject* child : Children()) {
        if (JnDisplayPanel* panel = AsPanel(child)) {
            panel->ClearDirty();
        }
    }
}

// Children tick before their parent. A closed panel holds back the ticks of its whole branch, but
// a hidden one still gets them and decides in Tick what to do.
void JnDisplayPanel::TickAll() {
    if (!opened_) {
        return;
    }
    JnDispatcherWatch watch(*this);
    JnChildWalk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i) {
        if (JnDisplayPanel* child = AsPanel(walk.At(i))) {
            child->TickAll();
            if (watch.Destroyed()) {
                return;  // a handler below released this panel
            }
        }
    }
    Tick();
}
