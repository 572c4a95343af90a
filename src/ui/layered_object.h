#pragma once

// A node of the panel tree: a dispatcher with a parent and ordered children
// (index 0 first, the last child on top), the three-phase dispatch and the
// subtree broadcast.
//
// Dispatch (`Dispatch`): phase 1 runs the capture listeners from the root
// down to the target's parent, when the event captures; phase 2 the
// target's own listener; phase 3, when the event bubbles, the non-capture
// listeners from the parent up to the root. The first object found with a
// matching listener ends the dispatch.
//
// Pointers between nodes are never owning. A node refuses a child that is
// itself or one of its ancestors, so the tree never holds a cycle.
// Destroying a node takes it out of its parent, detaches its children last
// to first (they are not destroyed) and then deletes its listeners last to
// first.
//
// Handlers may change the tree while an event runs. Walks over a child list
// that call out to handlers take a `JnChildWalk`, which visits the children
// as they stood when the walk began and skips any that have left the list
// since, without touching them.
//
// Thread rule: as for events (ui/event.h), no locks.

#include <array>
#include <cstdint>
#include <vector>

#include "ui/event.h"
#include "ui/event_listener.h"

class JnLayeredObject : public JnEventDispatcher {
public:
    JnLayeredObject();
    ~JnLayeredObject() override;

    // The three-phase dispatch described above; true when a listener was found.
    bool Dispatch(JnEvent& event) override;
    // Moves a child to `index` (past the end or negative: the last place).
    // Nothing when it is not a child or already stands there.
    virtual void SetChildIndex(JnLayeredObject* child, int32_t index);
    // Delivers the event in this subtree: phase 2 in pre-order (a node
    // before its children, children in index order), then, when it bubbles
    // and nothing was found, phase 3 in post-order; the first non-capture
    // listener found ends it. True when one was found.
    virtual bool Broadcast(JnEvent& event);

    // Detaches `child` from another parent first; appends it and sends it
    // event 0x23 unless it is already a child. Refuses (false) null, this
    // object and any ancestor of it.
    bool AddChild(JnLayeredObject* child);
    // For a child of this object: sends it event 0x24 while still attached,
    // then takes it out of the list and clears its parent.
    void RemoveChild(JnLayeredObject* child);

    JnLayeredObject* Parent() const { return parent_; }
    const std::vector<JnLayeredObject*>& Children() const { return children_; }
    // The index of `child` in the list, or -1.
    int32_t IndexOfChild(const JnLayeredObject* child) const;
    // Whether `node` is this object or lies below it.
    bool Contains(const JnLayeredObject* node) const;
    // Changes whenever the child list changes.
    uint32_t ChildListVersion() const { return childListVersion_; }

private:
    bool CaptureFrom(JnLayeredObject* node, JnEvent& event, bool* out);
    bool BroadcastPre(JnEvent& event, bool* out);
    bool BroadcastPost(JnEvent& event, bool* out);

    JnLayeredObject* parent_ = nullptr;
    std::vector<JnLayeredObject*> children_;
    uint32_t childListVersion_ = 0;
};

// The children of `node` as they stood when the walk was made. `At(i)`
// gives child i of that view, or null when it has left the list since
// (checked against the list, never through the child itself). Short lists
// are kept without allocation.
class JnChildWalk {
public:
    explicit JnChildWalk(const JnLayeredObject& node);
    JnChildWalk(const JnChildWalk&) = delete;
    JnChildWalk& operator=(const JnChildWalk&) = delete;

    int32_t Count() const { return count_; }
    JnLayeredObject* At(int32_t i) const;

private:
    static constexpr int32_t kInline = 128;
    const JnLayeredObject& node_;
    uint32_t version_;
    int32_t count_;
    std::array<JnLayeredObject*, kInline> inline_;  // only the first count_ are set
    std::vector<JnLayeredObject*> spill_;
};
