#pragma once

// The display panel tree: every screen is a tree of panels under one root
// that the window owns. A panel is a rectangle at an integer position in
// its parent with an opened and a visible state; the tree routes mouse and
// key input to the right panel, records dirty rectangles at every level up
// to the root, draws (ui/std_panel.h) and ticks every opened panel.
//
// Coordinates: every panel works in its own (0, 0 its top-left corner); a
// child's position is in its parent's coordinates; the stage is the root's.
// Index order of the children is drawing order (the last child on top);
// hit tests and key routing walk from the last child to the first.
//
// Input (called on the root by the window, each true when a panel took it):
// moves go to the capture panel when one is set, else down the deep hit
// test, keeping one hover child per level (enter and leave chains); presses
// and releases go down by plain rectangle tests, and the panel that takes a
// press holds the capture until the next release; a click needs a left
// press and a release inside the same panel; the wheel walks children
// first, topmost first, until a listener sets the handled flag; keys go
// down the front chain (the last opened visible child at each level) to the
// deepest panel with `KeyControl`.
//
// Invalidation leaves an area in the dirty set of every opened visible
// panel it touches, from the root down, each sending event 0x34 once;
// `CollectDirtyRects` gathers them in a panel's coordinates.
//
// Listener handlers may change the tree while it ticks, opens, routes input
// or draws: the walks use `JnChildWalk` and never touch a panel that has
// left the list. A panel taken out of a tree (or whose parent is destroyed)
// forgets capture, hover and pressed state in its whole subtree, so nothing
// in it points into the old tree.
//
// Panels are made and released through the object tracker
// (`CreateStdPanel`, `ReleasePanel`); releasing one that still hangs in a
// tree first removes it from its parent.
//
// Thread rule: no lock; the frame mutex and the frame hand-over keep the
// game-logic thread and the frame thread apart.

#include <cstdint>

#include "engine/strings.h"
#include "graphics/rect.h"
#include "graphics/rect_set.h"
#include "ui/layered_object.h"

class JnDisplayPanel : public JnLayeredObject {
public:
    JnDisplayPanel();
    // Leaves a parent panel through its `RemoveChild`; the children are
    // detached (not destroyed) with their input state cleared.
    ~JnDisplayPanel() override;

    // Slots 4 to 26, in order.
    virtual void Click();  // dispatches a JnMouseClickEvent
    virtual void MouseDown(int32_t button, int32_t flags, int32_t x, int32_t y);
    virtual void MouseUp(int32_t button, int32_t flags, int32_t x, int32_t y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void Tick();  // dispatches the tick event 0x1025
    virtual bool Open();
    virtual void Close();
    virtual bool Show();
    virtual void Hide();
    virtual void SetPosition(int32_t x, int32_t y);
    virtual void SetSize(int32_t w, int32_t h);
    virtual bool HasImage() const { return false; }
    virtual int32_t GetSourceX() const;
    virtual int32_t GetSourceY() const;
    virtual int32_t GetImageWidth() const;   // source width when set, else 1
    virtual int32_t GetImageHeight() const;  // source height when set, else NumBlock
    virtual void SetNumBlock(int32_t n);
    virtual void SetBlockIndex(int32_t i);
    virtual void SetAutoSize(bool on);
    // Clears hover, capture and pressed, makes the whole panel dirty, and
    // resets every child panel; no event, nothing passed to the parent. A
    // capture that lies within the panel is released in the whole tree.
    virtual void Reset();
    virtual bool IsTransparentAt(int32_t /*x*/, int32_t /*y*/) { return false; }
    // Opened, visible, (deep: MouseControl on) and inside; deep also asks
    // the children, last first, and then the panel's own transparency.
    virtual bool HitTest(int32_t x, int32_t y, bool deep);

    // Structure. `AddChild` detaches the panel from an old parent (through
    // that parent's `RemoveChild`), appends it on top unless already a
    // child, sends it 0x23, updates the front chain from this panel, gives
    // the subtree this tree's capture and invalidates the child's rectangle
    // here. False when refused (null, this panel or an ancestor of it).
    bool AddChild(JnDisplayPanel* panel);
    // For a child: invalidates its rectangle here, sends it 0x24 and
    // detaches it, clears the hover when it was this child, releases the
    // capture when it lies within the child, clears capture, hover and
    // pressed in the child's subtree and updates the front chain.
    void RemoveChild(JnDisplayPanel* panel);
    void BringChildToFront(JnDisplayPanel* panel);
    // The child at an index as a panel; null past the end or for a non-panel.
    JnDisplayPanel* ChildPanelAt(int32_t index) const;
    // The last child that is opened and visible, or null.
    JnDisplayPanel* FrontChild() const;
    // The last child whose deep hit test accepts the point, or null.
    JnDisplayPanel* ChildAt(int32_t x, int32_t y);
    // This panel is `panel` or lies below it.
    bool IsWithin(const JnDisplayPanel* panel) const;
    JnDisplayPanel* ParentPanel() const;
    JnDisplayPanel* RootPanel();

    // Opens this panel and then every child panel in index order (batch
    // mode: the front chain is updated once at the end). True when every
    // Open succeeded.
    bool OpenAll();
    // Closes every child panel in index order, then this panel.
    void CloseAll();

    // Front chain: along the front children from an opened panel, each takes
    // its parent's active flag and every other opened visible child turns
    // inactive; a changed child gets 0x1023 or 0x1024 after its subtree.
    void UpdateActive();
    // `UpdateActive` on the root of this panel's tree.
    void RefreshRoot();

    // Coordinates through the positions of the panel and all its ancestors.
    void LocalToStage(int32_t& x, int32_t& y) const;
    void StageToLocal(int32_t& x, int32_t& y) const;

    // Input entries.
    bool OnMouseMove(int32_t flags, int32_t x, int32_t y);
    bool OnMouseDown(int32_t button, int32_t flags, int32_t x, int32_t y);
    bool OnMouseUp(int32_t button, int32_t flags, int32_t x, int32_t y);
    // The caller's flag starts false; the result is the flag.
    bool OnMouseWheel(int32_t flags, int32_t delta, int32_t x, int32_t y, bool* handled);
    void EnterChain(int32_t x, int32_t y);
    void LeaveChain();
    bool OnKeyDown(uint16_t key, int32_t flags);
    bool OnKeyUp(uint16_t key, int32_t flags);
    bool OnKeyPress(uint8_t character);
    // Stores the capture (or null) in every panel of the tree and clears the
    // pressed flag of every panel other than the new capture panel.
    void SetCapture(JnDisplayPanel* panel);

    // Senders: each builds its event on the stack and dispatches it here.
    bool FireMouseMove(int32_t flags, int32_t x, int32_t y);
    bool FireMouseDown(int32_t button, int32_t flags, int32_t x, int32_t y);
    bool FireMouseUp(int32_t button, int32_t flags, int32_t x, int32_t y);
    bool FireMouseWheel(int32_t flags, int32_t delta, bool* handled, int32_t x, int32_t y);
    bool FireKeyPress(uint8_t character);
    bool FireKeyDown(uint16_t key, int32_t flags);
    bool FireKeyUp(uint16_t key, int32_t flags);
    bool FireActivate();
    bool FireDeactivate();

    // Invalidation, in this panel's coordinates; nothing unless opened and
    // visible. `InvalidateRect` records here, in the children and up to the
    // root; `AddDirtyRect` (for children) does not pass up.
    void InvalidateRect(const JnRect& r);
    void Invalidate();  // the whole panel
    void AddDirtyRect(const JnRect& r);
    void InvalidateChildren(const JnDisplayPanel* excluded, const JnRect& r);
    void InvalidateRectInParent(const JnRect& r);
    void AddDirtyRectFromChild(const JnDisplayPanel* child, const JnRect& r);
    // Empties `out`, then (when opened and visible) gathers the dirty areas
    // of this panel and its opened visible descendants in this panel's
    // coordinates, clipped to it.
    void CollectDirtyRects(JnRectSet& out) const;
    bool IsDirty() const;
    void ClearDirty();

    // Ticks the opened subtree: children (index order) before the parent.
    void TickAll();

    // State.
    bool IsOpened() const { return opened_; }
    bool IsVisible() const { return visible_; }
    bool KeyControl() const { return keyControl_; }
    void SetKeyControl(bool on) { keyControl_ = on; }
    bool MouseControl() const { return mouseControl_; }
    void SetMouseControl(bool on) { mouseControl_ = on; }
    bool MouseTrans() const { return mouseTrans_; }
    void SetMouseTrans(bool on) { mouseTrans_ = on; }
    bool IsActive() const { return active_; }
    bool IsPressed() const { return pressed_; }
    int32_t X() const { return x_; }
    int32_t Y() const { return y_; }
    int32_t Width() const { return w_; }
    int32_t Height() const { return h_; }
    // The panel's rectangle in its parent's coordinates.
    JnRect Bounds() const { return MakeRectXYWH(x_, y_, w_, h_); }
    // The panel's rectangle in its own coordinates.
    JnRect LocalBounds() const { return MakeRectXYWH(0, 0, w_, h_); }
    int32_t NumBlock() const { return numBlock_; }
    int32_t BlockIndex() const { return blockIndex_; }
    bool AutoSize() const { return autoSize_; }
    JnDisplayPanel* Capture() const { return capture_; }
    JnDisplayPanel* Hover() const { return hover_; }
    const JnRectSet& DirtyRects() const { return dirty_; }
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag) { tag_ = tag; }

protected:
    // Sets w and h from the image (width, height / NumBlock) when it has one.
    void SizeFromImage();
    void ClearSourceRect() { srcX_ = srcY_ = srcW_ = srcH_ = 0; }
    bool HasSourceRect() const { return srcW_ > 0 && srcH_ > 0; }

    bool opened_ = false;
    bool visible_ = true;
    bool keyControl_ = false;
    bool mouseControl_ = true;
    bool mouseTrans_ = false;
    bool active_ = false;
    bool pressed_ = false;
    int32_t x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    int32_t srcX_ = 0, srcY_ = 0, srcW_ = 0, srcH_ = 0;  // no setter: stays empty
    int32_t numBlock_ = 1;
    int32_t blockIndex_ = 0;
    bool autoSize_ = true;
    JnDisplayPanel* capture_ = nullptr;
    JnDisplayPanel* hover_ = nullptr;
    bool batch_ = false;
    JnRectSet dirty_{16};
    JnStringA text_;  // the image name the form gives
    int32_t tag_ = 0;

private:
    // Releases the capture when it lies within `panel`.
    void ReleaseCaptureWithin(const JnDisplayPanel* panel);
    // Invalidates this panel's rectangle in a parent panel.
    void InvalidateBoundsInParent();
    void SetBounds(int32_t x, int32_t y, int32_t w, int32_t h);
    // Offers a press or release to the opened visible children whose
    // rectangle holds the point, topmost first: pass(child, child x, child y).
    template <class Pass>
    bool PassToChildAt(int32_t x, int32_t y, Pass pass);
    template <class ToChild, class Fire>
    bool RouteKey(ToChild toChild, Fire fire);
    // Dispatches Event(args..., x, y, stage x, stage y).
    template <class Event, class... Args>
    bool FireAtPoint(int32_t x, int32_t y, Args... args);
    void SetCaptureInSubtree(JnDisplayPanel* panel);
    void ForgetInputState();
    void CollectInto(JnRectSet& out, int32_t dx, int32_t dy, const JnRect& clip) const;
};
