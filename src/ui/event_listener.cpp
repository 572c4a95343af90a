/*
 * Events reach a dispatcher's listeners by a linear search on kind and capture flag, and the first
 * match runs. A handler may replace listeners or destroy its own dispatcher, so InvokeListener
 * guards each call in two ways: a count of running handlers delays the freeing of replaced
 * listeners, and a stack watch reports destruction.
 */
#include "ui/event_listener.h"

#include <algorithm>
#include <utility>

JnDispatcherWatch::JnDispatcherWatch(JnEventDispatcher& dispatcher)
    : dispatcher_(&dispatcher), outer_(dispatcher.watches_) {
    // The new watch becomes the head of a chain through outer_. The destructor puts the outer one
    // back, which works because nested stack objects end in reverse order.
    dispatcher.watches_ = this;
}

JnDispatcherWatch::~JnDispatcherWatch() {
    if (dispatcher_ != nullptr) {
        dispatcher_->watches_ = outer_;
    }
}

JnEventDispatcher::JnEventDispatcher() {
    listeners_.reserve(8);
}

JnEventDispatcher::~JnEventDispatcher() {
    // Every standing watch is told, since nested handler calls may each have one.
    for (JnDispatcherWatch* watch = watches_; watch != nullptr; watch = watch->outer_) {
        watch->dispatcher_ = nullptr;
    }
    while (!listeners_.empty()) {
        listeners_.pop_back();
    }
    while (!retired_.empty()) {
        retired_.pop_back();
    }
}

bool JnEventDispatcher::Dispatch(JnEvent& event) {
    event.target = this;
    event.phase = kPhaseTarget;
    bool out = false;
    return InvokeListener(event, &out, false);
}

void JnEventDispatcher::AddEventListener(std::unique_ptr<JnEventListenerBase> listener) {
    if (!listener) {
        return;
    }
    auto same = std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& l) {
        return l->kind == listener->kind && l->capture == listener->capture;
    });
    if (same != listeners_.end()) {
        std::unique_ptr<JnEventListenerBase> old = std::move(*same);
        listeners_.erase(same);
        // The replaced listener may be the one whose Handle is still on the stack, so it is parked
        // until the count returns to 0.
        if (running_ > 0) {
            retired_.push_back(std::move(old));
        }
    }
    listeners_.push_back(std::move(listener));
}

bool JnEventDispatcher::InvokeListener(JnEvent& event, bool* out, bool capture) {
    for (const auto& listener : listeners_) {
        if (listener->kind == event.kind && listener->capture == capture) {
            event.current = this;
            // The handler may change listeners_ and so invalidate the loop's reference. The raw
            // pointer is taken first, and the loop is left after the call.
            JnEventListenerBase* running = listener.get();
            JnDispatcherWatch watch(*this);
            ++running_;
            running->Handle(&event, out);
            if (watch.Destroyed()) {
                return true;  // the handler released this object
            }
            if (--running_ == 0) {
                retired_.clear();
            }
            return true;
        }
    }
    return false;
}

bool JnEventDispatcher::HasListener(int32_t kind, bool capture) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const auto& l) { return l->kind == kind && l->capture == capture; });
}
