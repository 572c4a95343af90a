#pragma once

// Listeners and the dispatcher that owns them.
//
// A listener names one event kind and one phase (capture or not) and calls
// one member function of its owner. A dispatcher keeps at most one listener
// per kind and phase: a new one replaces (and frees) the first of the same
// kind and capture flag and goes to the end. Units add their listeners
// through `JnAddEventListener`, always with capture false.
//
// Thread rule: as for events (ui/event.h), no locks.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/debug_output.h"
#include "ui/event.h"

class JnEventListenerBase {
public:
    JnEventListenerBase(int32_t kind, bool capture) : kind(kind), capture(capture) {}
    virtual ~JnEventListenerBase() = default;
    JnEventListenerBase(const JnEventListenerBase&) = delete;
    JnEventListenerBase& operator=(const JnEventListenerBase&) = delete;

    // Runs the listener for `event`; handlers may set `*out`.
    virtual void Handle(JnEvent* event, bool* out) = 0;

    int32_t kind;
    bool capture;  // runs in the capture phase; false: at the target and while bubbling
};

inline constexpr const char* kEventMismatchWarning =
    "Event Warning: Event object does not match.\n";

// Calls `(owner->*handler)(event, out)` with the event converted to
// `EventClass` by its run-time type. A mismatch writes the warning line to
// the debug output and calls nothing (the dispatch still counts as handled).
// For `EventClass` = `JnEvent` any event passes.
template <class Owner, class EventClass>
class JnEventListener : public JnEventListenerBase {
public:
    using Handler = void (Owner::*)(EventClass* event, bool* out);

    JnEventListener(int32_t kind, bool capture, Owner* owner, Handler handler)
        : JnEventListenerBase(kind, capture), owner_(owner), handler_(handler) {}

    void Handle(JnEvent* event, bool* out) override {
        if constexpr (std::is_same_v<EventClass, JnEvent>) {
            (owner_->*handler_)(event, out);
        } else {
            auto* converted = dynamic_cast<EventClass*>(event);
            if (converted == nullptr) {
                platform::DebugOutput(kEventMismatchWarning);
                return;
            }
            (owner_->*handler_)(converted, out);
        }
    }

private:
    Owner* owner_;  // not owned
    Handler handler_;
};

class JnDispatcherWatch;

class JnEventDispatcher {
public:
    JnEventDispatcher();
    // Deletes the listeners, last to first.
    virtual ~JnEventDispatcher();
    JnEventDispatcher(const JnEventDispatcher&) = delete;
    JnEventDispatcher& operator=(const JnEventDispatcher&) = delete;

    // Sets the target to this object and phase 2, and runs the listener of
    // the event's kind with capture false. True when one was found.
    virtual bool Dispatch(JnEvent& event);

    // Takes ownership. The first listener of the same kind and capture flag
    // is removed and freed; the new one goes to the end. Null is ignored. A
    // listener replaced while one of this dispatcher's handlers runs is freed
    // when that handler has returned.
    void AddEventListener(std::unique_ptr<JnEventListenerBase> listener);

    // Runs the first listener of the event's kind with this capture flag,
    // after setting the event's current object to this dispatcher. True when
    // one was found.
    bool InvokeListener(JnEvent& event, bool* out, bool capture);

    // Whether a listener of this kind and capture flag is present.
    bool HasListener(int32_t kind, bool capture) const;
    std::size_t ListenerCount() const { return listeners_.size(); }

private:
    friend class JnDispatcherWatch;

    std::vector<std::unique_ptr<JnEventListenerBase>> listeners_;
    // Listeners replaced while a handler of this dispatcher ran.
    std::vector<std::unique_ptr<JnEventListenerBase>> retired_;
    int32_t running_ = 0;                   // handlers of this dispatcher now running
    JnDispatcherWatch* watches_ = nullptr;  // the innermost watch on this dispatcher
};

// Tells whether a dispatcher was destroyed while the watch stood: a handler
// may release the very object it was called on (a close button's click
// releasing its dialog), and the code that called the handler must then not
// touch that object again. Watches live on the stack, nested.
class JnDispatcherWatch {
public:
    explicit JnDispatcherWatch(JnEventDispatcher& dispatcher);
    ~JnDispatcherWatch();
    JnDispatcherWatch(const JnDispatcherWatch&) = delete;
    JnDispatcherWatch& operator=(const JnDispatcherWatch&) = delete;

    bool Destroyed() const { return dispatcher_ == nullptr; }

private:
    friend class JnEventDispatcher;

    JnEventDispatcher* dispatcher_;  // null once destroyed
    JnDispatcherWatch* outer_;
};

// The one way units add listeners: a listener of `kind`, capture false,
// calling `owner->*handler`.
template <class Owner, class EventClass>
void JnAddEventListener(JnEventDispatcher& target, int32_t kind, Owner* owner,
                        void (Owner::*handler)(EventClass*, bool*)) {
    target.AddEventListener(
        std::make_unique<JnEventListener<Owner, EventClass>>(kind, false, owner, handler));
}
