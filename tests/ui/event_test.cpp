// Events, listeners and the layered tree: dispatch phases, replacement of
// listeners, broadcast, the mismatch warning, attaching and detaching,
// refused cycles and the order of destruction.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "ui/layered_object.h"

namespace {

using Log = std::vector<std::string>;

// Goes through unsigned because %x expects it, and writes lowercase digits without a 0x prefix, so
// kind 0x777 appears as "777" in the expected logs.
std::string Hex(int32_t kind) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(kind));
    return text;
}

// The names of the nodes, for the records (a node may be half destroyed
// when its last events arrive, so records never read it).
std::map<const JnEventDispatcher*, std::string>& Names() {
    // Entries outlive their nodes, which is what lets a record name a node during its destruction.
    // A later node at the same address overwrites the old entry in its constructor.
    static std::map<const JnEventDispatcher*, std::string> names;
    return names;
}

// Leaves out the target when the node itself is the target. When parent handles a bubbling 0x777
// sent to child, the text is "parent 777 p3 @child".
std::string Record(const std::string& name, const JnEventDispatcher* self, const JnEvent& event) {
    std::string line = name + " " + Hex(event.kind) + " p" + std::to_string(event.phase);
    if (event.target != self) {
        line += " @" + Names()[event.target];
    }
    return line;
}

// Records "<name> <kind> p<phase>" (and "@<target>" when the target is
// another node) for every event it receives.
class RecordingListener : public JnEventListenerBase {
public:
    // Copies the name at construction, so the node has to be in Names() already; the Node
    // constructor sees to that before Listen can run.
    RecordingListener(int32_t kind, bool capture, const JnEventDispatcher* self, Log& log)
        : JnEventListenerBase(kind, capture), self_(self), name_(Names()[self]), log_(log) {}
    void Handle(JnEvent* event, bool*) override {
        // Holds in every phase: during capture or bubbling, current has to be the node whose
        // listener runs, while target stays the node the event was sent to.
        EXPECT_EQ(event->current, self_);
        log_.push_back(Record(name_, self_, *event));
    }

private:
    const JnEventDispatcher* self_;
    std::string name_;
    Log& log_;
};

// Nodes join the tree by raw pointer and live as test locals or in unique_ptrs, so the tree does
// not own them. The log must be declared before the nodes, because their destruction can still
// send events that write to it.
class Node : public JnLayeredObject {
public:
    // The parameter hides the member and has been moved from by the time the body runs, hence
    // this->name.
    Node(std::string name, Log& log) : name(std::move(name)), log(log) {
        Names()[this] = this->name;
    }
    // A member handler, for listeners owned by the node itself.
    void On(JnEvent* event, bool*) { log.push_back(Record(name, this, *event)); }
    void OnClick(JnMouseClickEvent* event, bool* out) { On(event, out); }
    void Listen(int32_t kind, bool capture = false) {
        AddEventListener(std::make_unique<RecordingListener>(kind, capture, this, log));
    }
    std::string name;
    Log& log;
};

// A listener that records its own destruction.
class TracedListener : public JnEventListener<Node, JnEvent> {
public:
    // Keeps its own name and log reference, because listeners are freed while the owner is being
    // destroyed and the Node members are gone by then.
    TracedListener(Node* owner, int32_t kind, std::string name)
        : JnEventListener(kind, false, owner, &Node::On),
          name_(std::move(name)),
          log_(owner->log) {}
    ~TracedListener() override { log_.push_back("~" + name_); }

private:
    std::string name_;
    Log& log_;
};

struct EventCase {
    const char* name;
    std::function<bool(Log&)> run;  // the dispatch result
    bool result;
    Log expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

class EventCases : public testing::TestWithParam<EventCase> {};

// Checks the dispatch result and the log separately, so a case can tell an event nobody handled
// from one handled by the wrong node. In a case without a "|" mark, find returns end() and the
// erase removes nothing.
TEST_P(EventCases, RecordsTheExpectedCalls) {
    Log log;
    const bool result = GetParam().run(log);
    // What the nodes record while the case's locals are destroyed is not the case's.
    log.erase(std::find(log.begin(), log.end(), "|"), log.end());
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(log, GetParam().expected);
}

const EventCase kEventCases[] = {
    {"SecondClickListenerReplacesAndFreesTheFirst",
     [](Log& log) {
         // Both listeners have the same kind and the same capture flag, which makes the second a
         // replacement. "~first" comes before the click record because the old listener is freed
         // during the second add, not at dispatch.
         Node a("a", log);
         a.AddEventListener(std::make_unique<TracedListener>(&a, evMouseClick, "first"));
         JnAddEventListener(a, evMouseClick, &a, &Node::OnClick);
         EXPECT_EQ(a.ListenerCount(), 1u);
         JnMouseClickEvent click;
         return a.Dispatch(click);
     },
     true,
     {"~first", "a 1011 p2"}},
    {"CaptureListenerOnParentTakesTheChildsPressFirst",
     [](Log& log) {
         // The child listens too, yet the log holds one entry: once the capture listener on root
         // has handled the press, the dispatch ends before it reaches the target.
         Node root("root", log), parent("parent", log), child("child", log);
         root.AddChild(&parent);
         parent.AddChild(&child);
         root.Listen(evMouseDown, true);
         child.Listen(evMouseDown);
         JnMouseDownEvent down(0, 0, 1, 2, 3, 4);
         return child.Dispatch(down);
     },
     true,
     {"root 1013 p1 @child"}},
    {"MouseEventsDoNotBubbleToTheParent",
     [](Log& log) {
         // The parent has a matching listener, so the empty log and the false result come from the
         // press not bubbling, not from a missing handler.
         Node parent("parent", log), child("child", log);
         parent.AddChild(&child);
         parent.Listen(evMouseDown);
         JnMouseDownEvent down(0, 0, 1, 2, 3, 4);
         return child.Dispatch(down);
     },
     false,
     {}},
    {"ABubblingEventReachesTheNearestAncestorInPhase3",
     [](Log& log) {
         // Both ancestors listen, but parent is nearer and handles the event, so root gets no
         // call.
         Node root("root", log), parent("parent", log), child("child", log);
         root.AddChild(&parent);
         parent.AddChild(&child);
         root.Listen(0x777);
         parent.Listen(0x777);
         JnEvent event(0x777, false, true);
         return child.Dispatch(event);
     },
     true,
     {"parent 777 p3 @child"}},
    {"BroadcastReachesAGrandchild",
     [](Log& log) {
         // The grandchild sees phase 2 although the target is root, hence "@root". The child
         // between them has no listener and does not stop the walk.
         Node root("root", log), child("child", log), grandchild("grandchild", log);
         root.AddChild(&child);
         child.AddChild(&grandchild);
         grandchild.Listen(evTick);
         JnEvent tick(evTick, false, false);
         return root.Broadcast(tick);
     },
     true,
     {"grandchild 1025 p2 @root"}},
    {"BroadcastWithoutListenerIsFalse",
     [](Log& log) {
         Node root("root", log), child("child", log);
         root.AddChild(&child);
         child.Listen(evTick, true);  // capture listeners take no part
         JnEvent tick(evTick, false, false);
         return root.Broadcast(tick);
     },
     false,
     {}},
    {"BroadcastIsPreOrderInIndexOrder",
     [](Log& log) {
         // The whole branch of a is walked before b, so a1 handles the event first and the
         // broadcast stops there. Adding b's listener first shows that the order of registration
         // plays no part.
         Node root("root", log), a("a", log), b("b", log), a1("a1", log);
         root.AddChild(&a);
         root.AddChild(&b);
         a.AddChild(&a1);
         b.Listen(0x779);
         a1.Listen(0x779);
         JnEvent event(0x779, false, true);
         return root.Broadcast(event);
     },
     true,
     {"a1 779 p2 @root"}},
    {"ReparentingSendsDetachedThenAttachedAndTwiceNothing",
     [](Log& log) {
         // The listeners are added after the first AddChild, so that attachment is not recorded.
         // Moving c to b without removing it first gives 24 (detached), then 23 (attached). The
         // repeated AddChild returns true but sends nothing.
         Node a("a", log), b("b", log), c("c", log);
         a.AddChild(&c);
         c.Listen(evAttached);
         c.Listen(evDetached);
         EXPECT_TRUE(b.AddChild(&c));
         EXPECT_TRUE(b.AddChild(&c));
         EXPECT_TRUE(a.Children().empty());
         log.push_back("|");
         return c.Parent() == &b && b.Children().size() == 1;
     },
     true,
     {"c 24 p2", "c 23 p2"}},
    {"AHandlerThatReplacesItsOwnListenerRunsToTheEnd",
     [](Log& log) {
         struct Replacer : Node {
             using Node::Node;
             void Swap(JnEvent* event, bool* out) {
                 // The cast gives the object argument the same class as &Node::On. The first
                 // dispatch runs Swap and the second runs On directly; both write the same text,
                 // so two equal lines are expected. The replaced listener has to stay usable until
                 // its handler returns.
                 JnAddEventListener(*this, evTick, static_cast<Node*>(this), &Node::On);
                 On(event, out);  // still running after its listener was replaced
             }
         } a("a", log);
         a.AddEventListener(std::make_unique<JnEventListener<Replacer, JnEvent>>(evTick, false, &a,
                                                                                 &Replacer::Swap));
         JnEvent tick(evTick, false, false);
         a.Dispatch(tick);
         return a.Dispatch(tick);
     },
     true,
     {"a 1025 p2", "a 1025 p2"}},
};

// GoogleTest accepts letters, digits and underscores in these names and requires them to be unique
// within the suite, so case names must keep to that.
INSTANTIATE_TEST_SUITE_P(Events, EventCases, testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The press reaches a listener whose handler takes a click event. The type check fails, the
// warning is written and the handler is not run, hence the empty log, yet Dispatch reports the
// event as handled.
TEST(EventListener, MismatchWritesTheWarningAndStillCountsAsHandled) {
    Log log;
    Node a("a", log);
    // A click handler registered for presses.
    JnAddEventListener(a, evMouseDown, &a, &Node::OnClick);
    platform::DebugCapture capture;
    JnMouseDownEvent down(0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(a.Dispatch(down));
    EXPECT_EQ(capture.Text(), "Event Warning: Event object does not match.\n");
    EXPECT_TRUE(log.empty());
}

// With no ancestors there is no capture phase to run. The capture listener is therefore skipped
// and the first dispatch is false; adding a target listener for the same kind makes the second one
// true, with exactly one call.
TEST(EventDispatcher, BareDispatcherRunsTheTargetListenerOnly) {
    struct Owner {
        int calls = 0;
        void On(JnEvent* event, bool*) {
            ++calls;
            EXPECT_EQ(event->phase, kPhaseTarget);
        }
    } owner;
    JnEventDispatcher dispatcher;
    dispatcher.AddEventListener(
        std::make_unique<JnEventListener<Owner, JnEvent>>(evOpened, true, &owner, &Owner::On));
    JnEvent opened(evOpened, false, false);
    EXPECT_FALSE(dispatcher.Dispatch(opened));  // a capture listener is not the target's
    JnAddEventListener(dispatcher, evOpened, &owner, &Owner::On);
    EXPECT_TRUE(dispatcher.Dispatch(opened));
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(opened.target, &dispatcher);
    EXPECT_EQ(dispatcher.ListenerCount(), 2u);  // same kind, other capture flag
}

// Builds the chain a > b > c, then tries to put nodes under themselves or their descendants. The
// checks afterwards show that a refused call leaves parents and child lists as they were.
TEST(LayeredObject, RefusesCycles) {
    Log log;
    Node a("a", log), b("b", log), c("c", log);
    ASSERT_TRUE(a.AddChild(&b));
    ASSERT_TRUE(b.AddChild(&c));
    EXPECT_FALSE(a.AddChild(&a));
    EXPECT_FALSE(c.AddChild(&a));
    EXPECT_FALSE(c.AddChild(&b));
    EXPECT_FALSE(c.AddChild(&c));
    EXPECT_FALSE(a.AddChild(nullptr));
    EXPECT_EQ(a.Parent(), nullptr);
    EXPECT_EQ(b.Parent(), &a);
    EXPECT_EQ(c.Parent(), &b);
    EXPECT_EQ(a.Children().size(), 1u);
    EXPECT_EQ(b.Children().size(), 1u);
    EXPECT_TRUE(c.Children().empty());
    // Moving a node lower in its own branch is still allowed.
    EXPECT_FALSE(b.AddChild(&a));
    // Allowed because a is not below c: the node moves from b to a directly and no loop arises.
    EXPECT_TRUE(a.AddChild(&c));
    EXPECT_EQ(c.Parent(), &a);
}

// The parent lives on the heap so that it can be destroyed while root and the children still
// exist. Its detached event comes first, then those of the children from last to first, then the
// listeners go from last to first. Kinds 0x500 and 0x501 are not dispatched; those listeners are
// there for their destructors.
TEST(LayeredObject, DestructionLeavesTheParentDetachesChildrenAndFreesListenersInReverse) {
    Log log;
    Node root("root", log), c1("c1", log), c2("c2", log), c3("c3", log);
    auto parent = std::make_unique<Node>("parent", log);
    root.AddChild(parent.get());
    for (Node* c : {&c1, &c2, &c3}) {
        parent->AddChild(c);
        c->Listen(evDetached);
    }
    parent->Listen(evDetached);
    parent->AddEventListener(std::make_unique<TracedListener>(parent.get(), 0x500, "l1"));
    parent->AddEventListener(std::make_unique<TracedListener>(parent.get(), 0x501, "l2"));
    parent.reset();
    EXPECT_EQ(log, (Log{"parent 24 p2", "c3 24 p2", "c2 24 p2", "c1 24 p2", "~l2", "~l1"}));
    EXPECT_TRUE(root.Children().empty());
    for (Node* c : {&c1, &c2, &c3}) {
        EXPECT_EQ(c->Parent(), nullptr);
    }
}

// The index counts places after the child has been taken out: moving a to 2 leaves "bc" and
// inserts at the end, giving "bca", not "bac". Both -1 and an index past the end mean the last
// place.
TEST(LayeredObject, SetChildIndex) {
    struct Case {
        int32_t child;
        int32_t index;
        const char* order;
    };
    const Case cases[] = {
        {0, 2, "bca"}, {0, 99, "bca"}, {0, -1, "bca"}, {2, 0, "cab"}, {1, 1, "abc"}, {2, 1, "acb"},
    };
    for (const Case& c : cases) {
        Log log;
        Node p("p", log), a("a", log), b("b", log), x("c", log);
        Node* kids[] = {&a, &b, &x};
        for (Node* k : kids) {
            p.AddChild(k);
        }
        p.SetChildIndex(kids[c.child], c.index);
        p.SetChildIndex(&p, 0);  // not a child: nothing
        std::string order;
        for (JnLayeredObject* k : p.Children()) {
            order += static_cast<Node*>(k)->name;
        }
        EXPECT_EQ(order, c.order) << c.child << " to " << c.index;
    }
}

// The walk keeps the child order from its construction. Removing kids[1] turns its slot into null,
// while moving kids[2] to the front changes nothing, so it is still found at 2. Indexes outside
// the range give null at both ends.
TEST(ChildWalk, SkipsChildrenThatLeftTheListWithoutTouchingThem) {
    for (int count : {3, 200}) {  // 200: past the inline capacity
        Log log;
        Node p("p", log);
        std::vector<std::unique_ptr<Node>> kids;
        for (int i = 0; i < count; ++i) {
            kids.push_back(std::make_unique<Node>(std::to_string(i), log));
            p.AddChild(kids.back().get());
        }
        JnChildWalk walk(p);
        EXPECT_EQ(walk.Count(), count);
        p.RemoveChild(kids[1].get());
        kids[1].reset();  // destroyed: the walk must not read it
        p.SetChildIndex(kids[2].get(), 0);
        EXPECT_EQ(walk.At(0), kids[0].get());
        EXPECT_EQ(walk.At(1), nullptr);
        EXPECT_EQ(walk.At(2), kids[2].get());
        EXPECT_EQ(walk.At(count), nullptr);
        EXPECT_EQ(walk.At(-1), nullptr);
    }
}

}  // namespace
