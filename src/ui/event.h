#pragma once

// Panel events: a small record with a kind code, built on the stack by the
// panel that sends it and dispatched from the root of the tree down to the
// target (ui/layered_object.h). Every kind that needs no data of its own
// travels as a plain `JnEvent`; the mouse and key kinds have subclasses.
//
// Thread rule: events are made and dispatched on the thread that runs the
// game logic or the current frame; they never leave it.

#include <cstdint>

class JnEventDispatcher;

// The kind codes, with the capture flag their senders set (no sender in
// this system sets bubbles).
enum JnEventKind : int32_t {
    evOpened = 0x21,         // Open, after the panel became opened
    evClosed = 0x22,         // Close
    evAttached = 0x23,       // AddChild, to the new child (capture)
    evDetached = 0x24,       // RemoveChild, to the child before it leaves (capture)
    evInvalidated = 0x34,    // a panel recorded a dirty rectangle
    evKeyPress = 0x1001,     // capture
    evKeyDown = 0x1002,      // capture
    evKeyUp = 0x1003,        // capture
    evMouseClick = 0x1011,   // capture
    evMouseMove = 0x1012,    // capture
    evMouseDown = 0x1013,    // capture
    evMouseUp = 0x1014,      // capture
    evMouseWheel = 0x1015,   // capture
    evMouseEnter = 0x1016,   // capture
    evMouseLeave = 0x1017,   // capture
    evShown = 0x1021,        // Open of a visible panel, Show of an opened one
    evHidden = 0x1022,       // Close of a visible panel, Hide of an opened one
    evActivated = 0x1023,    // the panel joined the front chain
    evDeactivated = 0x1024,  // the panel left the front chain
    evTick = 0x1025,         // Tick
};

// Dispatch phases.
inline constexpr int32_t kPhaseNone = 0;
inline constexpr int32_t kPhaseCapture = 1;
inline constexpr int32_t kPhaseTarget = 2;
inline constexpr int32_t kPhaseBubble = 3;

class JnEvent {
public:
    JnEvent(int32_t kind, bool capture, bool bubbles)
        : kind(kind), capture(capture), bubbles(bubbles) {}
    virtual ~JnEvent() = default;

    int32_t kind;
    JnEventDispatcher* target = nullptr;   // set by dispatch
    JnEventDispatcher* current = nullptr;  // whose listener runs; set before each call
    bool capture;                          // runs a capture phase (root down to the parent)
    bool bubbles;                          // runs a bubble phase (parent up to the root)
    int32_t phase = kPhaseNone;
};

class JnKeyPressEvent : public JnEvent {
public:
    explicit JnKeyPressEvent(uint8_t character)
        : JnEvent(evKeyPress, true, false), character(character) {}
    uint8_t character;
};

class JnKeyDownEvent : public JnEvent {
public:
    JnKeyDownEvent(uint16_t key, int32_t flags)
        : JnEvent(evKeyDown, true, false), key(key), flags(flags) {}
    uint16_t key;  // virtual-key code
    int32_t flags;
};

class JnKeyUpEvent : public JnEvent {
public:
    JnKeyUpEvent(uint16_t key, int32_t flags)
        : JnEvent(evKeyUp, true, false), key(key), flags(flags) {}
    uint16_t key;
    int32_t flags;
};

class JnMouseClickEvent : public JnEvent {
public:
    JnMouseClickEvent() : JnEvent(evMouseClick, true, false) {}
};

class JnMouseMoveEvent : public JnEvent {
public:
    JnMouseMoveEvent(int32_t flags, int32_t localX, int32_t localY, int32_t stageX, int32_t stageY)
        : JnEvent(evMouseMove, true, false),
          flags(flags),
          localX(localX),
          localY(localY),
          stageX(stageX),
          stageY(stageY) {}
    int32_t flags;
    int32_t localX, localY;  // in the target's coordinates
    int32_t stageX, stageY;  // in the root's coordinates
};

// The common shape of presses and releases.
class JnMouseButtonEvent : public JnEvent {
public:
    JnMouseButtonEvent(int32_t kind, int32_t button, int32_t flags, int32_t localX, int32_t localY,
                       int32_t stageX, int32_t stageY)
        : JnEvent(kind, true, false),
          button(button),
          flags(flags),
          localX(localX),
          localY(localY),
          stageX(stageX),
          stageY(stageY) {}
    int32_t button;  // 0 left, 1 right, 2 middle
    int32_t flags;
    int32_t localX, localY;
    int32_t stageX, stageY;
};

class JnMouseDownEvent : public JnMouseButtonEvent {
public:
    JnMouseDownEvent(int32_t button, int32_t flags, int32_t localX, int32_t localY, int32_t stageX,
                     int32_t stageY)
        : JnMouseButtonEvent(evMouseDown, button, flags, localX, localY, stageX, stageY) {}
};

class JnMouseUpEvent : public JnMouseButtonEvent {
public:
    JnMouseUpEvent(int32_t button, int32_t flags, int32_t localX, int32_t localY, int32_t stageX,
                   int32_t stageY)
        : JnMouseButtonEvent(evMouseUp, button, flags, localX, localY, stageX, stageY) {}
};

class JnMouseWheelEvent : public JnEvent {
public:
    JnMouseWheelEvent(int32_t flags, int32_t delta, int32_t localX, int32_t localY, bool* handled)
        : JnEvent(evMouseWheel, true, false),
          flags(flags),
          delta(delta),
          localX(localX),
          localY(localY),
          handled(handled) {}
    int32_t flags;
    int32_t delta;  // the wheel turn as the window reports it
    int32_t localX, localY;
    bool* handled;  // the caller's flag; a listener sets it to end the wheel walk
};

class JnMouseEnterEvent : public JnEvent {
public:
    JnMouseEnterEvent() : JnEvent(evMouseEnter, true, false) {}
};

class JnMouseLeaveEvent : public JnEvent {
public:
    JnMouseLeaveEvent() : JnEvent(evMouseLeave, true, false) {}
};
