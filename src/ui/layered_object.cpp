/*
 * Keeps a tree of nodes that do not own each other and carries events through it. AddChild and
 * RemoveChild change the child list and the child's parent pointer together, raise the version
 * number and dispatch an event to the child, whose handler may rearrange the tree again. Dispatch
 * climbs the parent pointers from its target, while Broadcast descends through the child lists. A
 * JnChildWalk copies one list and uses the version number to tell whether its copy may be out of
 * date.
 */
#include "ui/layered_object.h"

#include <algorithm>

JnLayeredObject::JnLayeredObject() {
    children_.reserve(8);
}

JnLayeredObject::~JnLayeredObject() {
    if (parent_ != nullptr) {
        parent_->RemoveChild(this);
    }
    // Last to first; a handler of event 0x24 may change the list meanwhile.
    for (;;) {
        JnLayeredObject* last = nullptr;
        // The search starts afresh on each pass, because a handler run by RemoveChild may have
        // invalidated every iterator into the list.
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            if ((*it)->parent_ == this) {
                last = *it;
                break;
            }
        }
        if (last == nullptr) {
            break;
        }
        RemoveChild(last);
        // A handler that kept the child here cannot stop the teardown.
        auto it = std::find(children_.begin(), children_.end(), last);
        if (it != children_.end()) {
            children_.erase(it);
            last->parent_ = nullptr;
        }
    }
    children_.clear();
}

// The recursion reaches the root before any listener is asked. With root R above P above the
// target, R is asked first and then P; a listener found at R returns true through each level and P
// is not asked.
bool JnLayeredObject::CaptureFrom(JnLayeredObject* node, JnEvent& event, bool* out) {
    if (node->parent_ != nullptr && CaptureFrom(node->parent_, event, out)) {
        return true;
    }
    return node->InvokeListener(event, out, true);
}

bool JnLayeredObject::Dispatch(JnEvent& event) {
    event.target = this;
    // The listeners may write here, but the value is not read afterwards: the result tells only
    // whether a listener was found.
    bool out = false;
    bool handled = false;
    if (event.capture && parent_ != nullptr) {
        event.phase = kPhaseCapture;
        handled = CaptureFrom(parent_, event, &out);
    }
    event.phase = kPhaseTarget;
    if (!handled) {
        handled = InvokeListener(event, &out, false);
    }
    if (event.bubbles && !handled) {
        // The path as it stands now: nothing ran if nothing was found.
        event.phase = kPhaseBubble;
        for (JnLayeredObject* node = parent_; node != nullptr && !handled; node = node->parent_) {
            handled = node->InvokeListener(event, &out, false);
        }
    }
    return handled;
}

bool JnLayeredObject::BroadcastPre(JnEvent& event, bool* out) {
    if (InvokeListener(event, out, false)) {
        return true;
    }
    for (JnLayeredObject* child : children_) {
        if (child->BroadcastPre(event, out)) {
            return true;
        }
    }
    return false;
}

// Asks the node itself last. For A with children B and C the order is B, C, A, where BroadcastPre
// asks A, B, C.
bool JnLayeredObject::BroadcastPost(JnEvent& event, bool* out) {
    for (JnLayeredObject* child : children_) {
        if (child->BroadcastPost(event, out)) {
            return true;
        }
    }
    return InvokeListener(event, out, false);
}

bool JnLayeredObject::Broadcast(JnEvent& event) {
    // Only the one listener found runs, so the walks see the tree unchanged.
    event.target = this;
    event.phase = kPhaseTarget;
    bool out = false;
    if (BroadcastPre(event, &out)) {
        return true;
    }
    if (event.bubbles) {
        event.phase = kPhaseBubble;
        return BroadcastPost(event, &out);
    }
    return false;
}

void JnLayeredObject::SetChildIndex(JnLayeredObject* child, int32_t index) {
    const int32_t from = IndexOfChild(child);
    if (from < 0) {
        return;
    }
    const int32_t count = static_cast<int32_t>(children_.size());
    // The index is the child's place in the finished list. Moving A to 2 in A B C D first leaves B
    // C D, then gives B C A D. The highest value, 3 here, equals the list's size after the erase,
    // so the insert then appends.
    const int32_t to = (index < 0 || index >= count) ? count - 1 : index;
    if (to == from) {
        return;
    }
    children_.erase(children_.begin() + from);
    children_.insert(children_.begin() + to, child);
    ++childListVersion_;
}

bool JnLayeredObject::AddChild(JnLayeredObject* child) {
    // Contains climbs from this object itself, so one test refuses both this object and its
    // ancestors.
    if (child == nullptr || child->Contains(this)) {
        return false;
    }
    if (child->parent_ != nullptr && child->parent_ != this) {
        child->parent_->RemoveChild(child);
        if (child->parent_ != nullptr) {
            return false;  // a handler of event 0x24 hung it elsewhere
        }
    }
    // A child added again keeps its place in the order and gets no event; SetChildIndex is the way
    // to move it.
    if (IndexOfChild(child) >= 0) {
        return true;
    }
    children_.push_back(child);
    ++childListVersion_;
    child->parent_ = this;
    // The event goes out last, so its handler finds the child listed and its parent set. The
    // result stays true even if that handler takes the child away again.
    JnEvent attached(evAttached, true, false);
    child->Dispatch(attached);
    return true;
}

void JnLayeredObject::RemoveChild(JnLayeredObject* child) {
    if (child == nullptr || child->parent_ != this || IndexOfChild(child) < 0) {
        return;
    }
    JnEvent detached(evDetached, true, false);
    child->Dispatch(detached);
    // The handler may have moved the child already.
    const int32_t index = IndexOfChild(child);
    // The parent is tested again so that a pointer the handler has set to a new parent is not
    // cleared.
    if (index >= 0 && child->parent_ == this) {
        children_.erase(children_.begin() + index);
        ++childListVersion_;
        child->parent_ = nullptr;
    }
}

int32_t JnLayeredObject::IndexOfChild(const JnLayeredObject* child) const {
    auto it = std::find(children_.begin(), children_.end(), child);
    return it == children_.end() ? -1 : static_cast<int32_t>(it - children_.begin());
}

bool JnLayeredObject::Contains(const JnLayeredObject* node) const {
    for (; node != nullptr; node = node->parent_) {
        if (node == this) {
            return true;
        }
    }
    return false;
}

JnChildWalk::JnChildWalk(const JnLayeredObject& node)
    : node_(node),
      version_(node.ChildListVersion()),
      count_(static_cast<int32_t>(node.Children().size())) {
    const auto& children = node.Children();
    // 128 children still fit in the inline array; 129 go entirely into the vector. At makes the
    // same test on the count to choose where to read, so the two must agree.
    if (count_ <= kInline) {
        std::copy(children.begin(), children.end(), inline_.begin());
    } else {
        spill_ = children;
    }
}

JnLayeredObject* JnChildWalk::At(int32_t i) const {
    if (i < 0 || i >= count_) {
        return nullptr;
    }
    JnLayeredObject* child = count_ <= kInline ? inline_[i] : spill_[i];
    // An equal version skips the linear search. A child that was only reordered since is still
    // returned at its old index. The node is held by reference and must outlive the walk.
    if (node_.ChildListVersion() != version_ && node_.IndexOfChild(child) < 0) {
        return nullptr;
    }
    return child;
}
