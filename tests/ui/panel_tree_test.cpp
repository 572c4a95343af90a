// The panel tree's structure and state: open, close, show and hide event
// sequences, the front chain, ticking, blocks, invalidation and the input
// state of removed subtrees.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/object_tracker.h"
#include "panel_log.h"
#include "support/rect_print.h"

namespace {

using paneltest::PanelLog;
using paneltest::Place;
using paneltest::TestPanel;
using Lines = std::vector<std::string>;

// The leave is included because Hide sends one as part of its sequence.
constexpr std::initializer_list<int32_t> kStateKinds = {
    evOpened, evClosed, evShown, evHidden, evActivated, evDeactivated, evMouseLeave};

// root (active) with p (closed) holding p1 and p2 (closed).
struct StateTree {
    PanelLog log;  // outlives the panels, whose teardown still sends events
    TestPanel root, p, p1, p2;
    StateTree() {
        Place(root, nullptr, 0, 0, 100, 100);
        // Without an active root no panel below would become active, and the activated lines
        // expected in the cases would be missing.
        root.ForceActive(true);
        Place(p, &root, 10, 10, 50, 50, false);
        Place(p1, &p, 0, 0, 10, 10, false);
        // Added after p1, so p2 is the front child once both are open.
        Place(p2, &p, 20, 0, 10, 10, false);
        log.Watch(p, "p", kStateKinds);
        log.Watch(p1, "p1", kStateKinds);
        log.Watch(p2, "p2", kStateKinds);
    }
};

TEST(PanelState, EventSequences) {
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to a plain function pointer.
        void (*act)(StateTree&);
        Lines expected;
    };
    // OpenAll shows how the front chain follows each step. p opens first, then p1, which is the
    // front child for the moment and becomes active before its parent. Then p2 opens in front of
    // it, so p1 is deactivated and p2 takes over, while p stays active and gets no further line.
    const Case cases[] = {
        {"Open", [](StateTree& t) { t.p.Open(); }, {"p opened", "p shown", "p activated"}},
        {"OpenHidden",
         [](StateTree& t) {
             // Hidden before it opens, p is opened but neither shown nor activated.
             t.p.Hide();
             t.p.Open();
         },
         {"p opened"}},
        {"Close",
         [](StateTree& t) {
             t.p.Open();
             t.log.Take();
             // Close sends hidden before closed, without a leave or a deactivated line.
             t.p.Close();
         },
         {"p hidden", "p closed"}},
        {"HideSendsTheLeaveWithoutTheMouseOverIt",
         [](StateTree& t) {
             t.p.Open();
             t.log.Take();
             t.p.Hide();
         },
         {"p leave", "p hidden"}},
        {"ShowOfAnOpenedPanel",
         [](StateTree& t) {
             t.p.Open();
             t.p.Hide();
             t.log.Take();
             t.p.Show();
             // The second Show finds the panel visible and sends nothing. Neither Hide nor Show
             // changes the active state here, so no activated line follows.
             t.p.Show();
         },
         {"p shown"}},
        {"HideAndShowOfAClosedPanelSendNothing",
         [](StateTree& t) {
             t.p.Hide();
             // Visibility changes on a closed panel are kept silently; shown and hidden are sent
             // while it is open.
             t.p.Show();
         },
         {}},
        {"OpenAll",
         [](StateTree& t) { t.p.OpenAll(); },
         {"p opened", "p shown", "p1 opened", "p1 shown", "p1 activated", "p activated",
          "p2 opened", "p2 shown", "p1 deactivated", "p2 activated"}},
        {"CloseAll",
         [](StateTree& t) {
             t.p.OpenAll();
             t.log.Take();
             // CloseAll works the other way round from OpenAll: the children close in index order,
             // and the parent comes last.
             t.p.CloseAll();
         },
         {"p1 hidden", "p1 closed", "p2 hidden", "p2 closed", "p hidden", "p closed"}},
        {"BringChildToFrontMovesTheChain",
         [](StateTree& t) {
             t.p.OpenAll();
             t.log.Take();
             // p1 moves in front of p2. The old front panel is deactivated first, and p is not
             // touched because it stays on the chain.
             t.p.BringChildToFront(&t.p1);
         },
         {"p2 deactivated", "p1 activated"}},
    };
    for (const Case& c : cases) {
        // A new tree per case, so the open, hidden and active states of one case cannot reach the
        // next.
        StateTree tree;
        tree.log.Take();
        c.act(tree);
        EXPECT_EQ(tree.log.lines, c.expected) << c.name;
    }
}

TEST(PanelState, TheRootIsLeftInactive) {
    PanelLog log;
    TestPanel root, a;
    Place(root, nullptr, 0, 0, 10, 10);
    // Watched before it is placed, so the events of its opening are recorded.
    log.Watch(a, "a", kStateKinds);
    Place(a, &root, 0, 0, 10, 10);
    EXPECT_FALSE(root.IsActive());
    EXPECT_FALSE(a.IsActive());
    // a is the front child, but the chain starts at an inactive root, so no activated line
    // appears.
    EXPECT_EQ(log.lines, (Lines{"a opened", "a shown"}));
}

TEST(PanelState, CloseEndsWithReset) {
    StateTree tree;
    tree.p.OpenAll();
    // p1 covers 10 to 20 on both axes in root coordinates, so 15,15 hovers it and the press below
    // gives it the capture.
    tree.root.OnMouseMove(0, 15, 15);
    EXPECT_EQ(tree.p.Hover(), &tree.p1);
    tree.root.OnMouseDown(0, 0, 15, 15);
    // Drops the earlier rectangles, so the root area checked at the end comes from the Close.
    tree.root.ClearDirty();
    tree.p.Close();
    EXPECT_EQ(tree.p.Hover(), nullptr);
    EXPECT_EQ(tree.p.Capture(), nullptr);
    EXPECT_EQ(tree.p1.Capture(), nullptr);
    // The reset marks the whole panel dirty in its own coordinates. p1 gets the same treatment
    // although Close was called on p alone.
    ASSERT_EQ(tree.p.DirtyRects().GetCount(), 1u);
    EXPECT_EQ(tree.p.DirtyRects().Get(0), (JnRect{0, 0, 50, 50}));
    EXPECT_EQ(tree.p1.DirtyRects().Get(0), (JnRect{0, 0, 10, 10}));
    // The closed panel's area is dirty in the root, and nothing is collected
    // from the closed subtree.
    JnRectSet out;
    tree.root.CollectDirtyRects(out);
    ASSERT_EQ(out.GetCount(), 1u);
    // p lies at (10,10) and measures 50x50, so its area in the root ends at 60,60.
    EXPECT_EQ(out.Get(0), (JnRect{10, 10, 60, 60}));
}

TEST(PanelState, TickAllTicksChildrenBeforeTheParentAndSkipsClosedBranches) {
    PanelLog log;
    TestPanel root, c1, g, c2, g2;
    Place(root, nullptr, 0, 0, 10, 10);
    Place(c1, &root, 0, 0, 10, 10);
    Place(g, &c1, 0, 0, 10, 10);
    Place(c2, &root, 0, 0, 10, 10, false);
    // Open itself but inside the closed c2, so it must not tick: a closed panel cuts off its whole
    // branch.
    Place(g2, &c2, 0, 0, 10, 10);
    c1.Hide();  // visibility does not matter
    for (auto [p, n] :
         {std::pair{&root, "root"}, {&c1, "c1"}, {&g, "g"}, {&c2, "c2"}, {&g2, "g2"}}) {
        log.Watch(*p, n, {evTick});
    }
    root.TickAll();
    // The deepest panel comes first and the root last. c1 ticks although it is hidden, while c2
    // and g2 are missing.
    EXPECT_EQ(log.Take(), (Lines{"g tick", "c1 tick", "root tick"}));
    root.Close();
    root.TickAll();
    // A closed root stops the walk at once, even though c1 and g are still open.
    EXPECT_TRUE(log.lines.empty());
}

TEST(PanelState, TickHandlersMayOpenAndRemovePanels) {
    // A tick handler of the first child removes and destroys the second and
    // opens a third: the walk must not touch the destroyed panel.
    JnObjTracker tracker;
    TestPanel root, third;
    Place(root, nullptr, 0, 0, 10, 10);
    JnStdPanel* first = tracker.CreateStdPanel();
    JnStdPanel* second = tracker.CreateStdPanel();
    Place(*first, &root, 0, 0, 5, 5);
    Place(*second, &root, 5, 5, 5, 5);
    // Last in index order and closed, so it can tick in this walk if first's handler opens it in
    // time.
    Place(third, &root, 0, 5, 5, 5, false);
    struct Owner {
        JnObjTracker* tracker;
        // Points at the test's own pointer, because ReleasePanel sets that pointer to null and the
        // check below reads it.
        JnStdPanel** second;
        TestPanel* third;
        int ticks = 0;
        void OnFirst(JnEvent*, bool*) {
            // Keeps a repeated tick from releasing the panel a second time.
            if (*second != nullptr) {
                tracker->ReleasePanel(*second);
            }
            third->Open();
        }
        void OnThird(JnEvent*, bool*) { ++ticks; }
    } owner{&tracker, &second, &third};
    JnAddEventListener(*first, evTick, &owner, &Owner::OnFirst);
    JnAddEventListener(third, evTick, &owner, &Owner::OnThird);
    root.TickAll();
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(owner.ticks, 1);  // opened before its turn came
    // first and third remain; the destroyed panel has taken itself out of the root's list.
    EXPECT_EQ(root.Children().size(), 2u);
    // Given back before the count is checked, since the tracker made it.
    EXPECT_TRUE(tracker.ReleasePanel(first));
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(PanelState, BlocksAndSizes) {
    TestPanel p;
    Place(p, nullptr, 0, 0, 10, 10);
    p.SetNumBlock(4);
    p.SetBlockIndex(3);
    p.ClearDirty();
    // 4 is one past the last index, -1 is negative and 3 is the current index. None of them may
    // change the index or mark the panel dirty.
    for (int32_t bad : {4, -1, 3}) {
        p.SetBlockIndex(bad);
    }
    EXPECT_EQ(p.BlockIndex(), 3);
    EXPECT_FALSE(p.IsDirty());
    // A block count below 1 is ignored, so the 4 stays.
    p.SetNumBlock(0);
    p.SetNumBlock(-3);
    EXPECT_EQ(p.NumBlock(), 4);
    EXPECT_FALSE(p.IsDirty());
    // Index 3 no longer exists with two blocks, so it drops to the last one, 1, and the panel
    // needs a redraw.
    p.SetNumBlock(2);  // the index follows into range
    EXPECT_EQ(p.BlockIndex(), 1);
    EXPECT_TRUE(p.IsDirty());
    // Without an image the size stays as set.
    EXPECT_EQ(p.Width(), 10);
    // The reported image size does not follow the panel's 10x10: without an image it is 1 wide
    // and, with two blocks, 2 high.
    EXPECT_EQ(p.GetImageWidth(), 1);
    EXPECT_EQ(p.GetImageHeight(), 2);
}

TEST(PanelInvalidation, AChildsRectangleReachesEveryLevelOnce) {
    // root 200x100; p (50,20) 100x60; c (80,10) 30x30 in p (reaching past
    // p's right edge); g (5,5) 10x10 in c; s (70,0) 20x20 in p.
    PanelLog log;
    TestPanel root, p, c, g, s, closed;
    Place(root, nullptr, 0, 0, 200, 100);
    Place(p, &root, 50, 20, 100, 60);
    Place(s, &p, 70, 0, 20, 20);
    Place(c, &p, 80, 10, 30, 30);
    Place(g, &c, 5, 5, 10, 10);
    Place(closed, &p, 80, 10, 30, 30, false);
    // Drops what placing and opening left behind, so the single rectangles counted below come from
    // InvalidateRect.
    root.ClearDirty();
    for (auto [panel, n] : {std::pair{&root, "root"},
                            {&p, "p"},
                            {&c, "c"},
                            {&g, "g"},
                            {&s, "s"},
                            {&closed, "closed"}}) {
        log.Watch(*panel, n, {evInvalidated});
    }
    c.InvalidateRect({0, 0, 30, 30});
    // Sorted because the order between panels does not matter here; a duplicate or missing event
    // still fails the comparison.
    std::sort(log.lines.begin(), log.lines.end());
    EXPECT_EQ(log.lines, (Lines{"c invalidated", "g invalidated", "p invalidated",
                                "root invalidated", "s invalidated"}));
    // In p, c covers 80 to 110 across and is cut at p's width of 100, giving {80,10,100,40}.
    // Adding p's position (50,20) gives {130,30,150,60} in the root. The sibling s covers 70 to 90
    // by 0 to 20 in p, so the overlap of 80 to 90 by 10 to 20 becomes {10,10,20,20} in its own
    // coordinates. g lies wholly inside c and is dirty all over.
    const std::pair<TestPanel*, JnRect> expected[] = {
        {&c, {0, 0, 30, 30}},   {&g, {0, 0, 10, 10}},        {&p, {80, 10, 100, 40}},
        {&s, {10, 10, 20, 20}}, {&root, {130, 30, 150, 60}},
    };
    for (const auto& [panel, rect] : expected) {
        ASSERT_EQ(panel->DirtyRects().GetCount(), 1u);
        EXPECT_EQ(panel->DirtyRects().Get(0), rect);
    }
    // It has the same place and size as c, but a closed panel takes no part in the invalidation.
    EXPECT_TRUE(closed.DirtyRects().IsEmpty());
    JnRectSet out;
    root.CollectDirtyRects(out);
    // All five panels hold a rectangle, yet the collected set has one, since the others lie inside
    // the root's.
    ASSERT_EQ(out.GetCount(), 1u);
    EXPECT_EQ(out.Get(0), (JnRect{130, 30, 150, 60}));
    root.ClearDirty();
    EXPECT_FALSE(root.IsDirty());
}

TEST(PanelInvalidation, CollectOnAClosedOrHiddenPanelEmptiesTheOutput) {
    TestPanel p;
    Place(p, nullptr, 0, 0, 10, 10);
    JnRectSet out;
    // An old entry shows that the call empties the set instead of just adding nothing to it.
    out.Add({1, 1, 5, 5});
    p.Hide();
    p.CollectDirtyRects(out);
    EXPECT_TRUE(out.IsEmpty());
    out.Add({1, 1, 5, 5});
    // Made visible again, so the second check depends on the closed state alone.
    p.Show();
    p.Close();
    p.CollectDirtyRects(out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(PanelStructure, ResettingThePanelsAroundTheCaptureReleasesItInTheWholeTree) {
    // A reset ends the capture of a panel it resets: the tree must not keep
    // pointing at that panel once it is destroyed (run under AddressSanitizer).
    for (bool resetTheCapturePanel : {false, true}) {
        JnObjTracker tracker;
        TestPanel root, sub;
        Place(root, nullptr, 0, 0, 100, 100);
        Place(sub, &root, 0, 0, 50, 50);
        // Made by the tracker so that it can be destroyed while root and sub live on.
        JnStdPanel* capture = tracker.CreateStdPanel();
        Place(*capture, &sub, 10, 10, 20, 20);
        // capture covers 10 to 30 in the root, so the press lands on it.
        root.OnMouseDown(0, 0, 15, 15);
        ASSERT_EQ(root.Capture(), capture);
        if (resetTheCapturePanel) {
            capture->Reset();
        } else {
            // Resetting the parent has to end the capture of the panel inside it as well, and
            // root, which lies above the reset, must learn of it.
            sub.Reset();
        }
        EXPECT_EQ(root.Capture(), nullptr) << resetTheCapturePanel;
        ASSERT_TRUE(tracker.ReleasePanel(capture));
        // With capture destroyed, a pointer left in the tree would be followed by this move or by
        // the release after it.
        root.OnMouseMove(0, 80, 80);
        root.OnMouseUp(0, 0, 80, 80);
        EXPECT_EQ(root.Capture(), nullptr);
    }
}

TEST(PanelStructure, RemovingASubtreeClearsItsInputState) {
    // The capture lies outside the removed subtree; the subtree must not
    // keep pointing at it once it is destroyed (run under AddressSanitizer).
    JnObjTracker tracker;
    TestPanel root, sub, subChild;
    Place(root, nullptr, 0, 0, 100, 100);
    Place(sub, &root, 0, 0, 50, 50);
    Place(subChild, &sub, 0, 0, 10, 10);
    JnStdPanel* capture = tracker.CreateStdPanel();
    Place(*capture, &root, 60, 60, 20, 20);
    // Sets the hover inside sub, so there is something to clear when sub is removed.
    root.OnMouseMove(0, 5, 5);
    root.OnMouseDown(0, 0, 70, 70);
    // The capture is known in the whole tree, so sub points at a panel outside itself. This is the
    // pointer that the removal has to clear.
    ASSERT_EQ(sub.Capture(), capture);
    root.RemoveChild(&sub);
    EXPECT_EQ(sub.Capture(), nullptr);
    EXPECT_EQ(subChild.Capture(), nullptr);
    EXPECT_EQ(sub.Hover(), nullptr);
    EXPECT_EQ(root.Capture(), capture);  // the old tree keeps its capture
    ASSERT_TRUE(tracker.ReleasePanel(capture));
    // Destroying the capturing panel clears the pointer in the tree it still belongs to.
    EXPECT_EQ(root.Capture(), nullptr);
    // These calls run on the detached panels after capture is destroyed, so a pointer kept by them
    // would be used here.
    sub.Hide();
    sub.Close();
    subChild.Close();
    // Attached again, a subtree takes the new tree's capture.
    root.OnMouseDown(0, 0, 5, 5);
    TestPanel other;
    Place(other, nullptr, 0, 0, 10, 10);
    other.AddChild(&sub);
    EXPECT_EQ(sub.Capture(), nullptr);
    // A panel cannot be its own child. The next line tries a loop through two levels, since other
    // is by now above subChild, and is refused as well.
    EXPECT_FALSE(root.AddChild(&root));
    EXPECT_FALSE(subChild.AddChild(&other));
}

TEST(PanelStructure, DestroyingAParentLeavesTheChildrenClean) {
    JnObjTracker tracker;
    // On the stack, so the parent must let go of it without deleting it. It is also the panel
    // under the mouse and the one that takes the press.
    TestPanel child;
    JnStdPanel* root = tracker.CreateStdPanel();
    Place(*root, nullptr, 0, 0, 50, 50);
    Place(child, root, 0, 0, 10, 10);
    root->OnMouseMove(0, 5, 5);
    root->OnMouseDown(0, 0, 5, 5);
    ASSERT_EQ(child.Capture(), &child);
    // The root goes in the middle of a press. The child has to come out without parent, capture or
    // pressed state, as no release will reach it through the old tree.
    ASSERT_TRUE(tracker.ReleasePanel(root));
    EXPECT_EQ(child.Parent(), nullptr);
    EXPECT_EQ(child.Capture(), nullptr);
    EXPECT_FALSE(child.IsPressed());
    // Closing must also work without a parent to inform.
    child.Close();
}

TEST(PanelStructure, CoordinatesAndLookups) {
    TestPanel root, a, b;
    Place(root, nullptr, 5, 5, 100, 100);
    Place(a, &root, 10, 20, 50, 50);
    Place(b, &a, 3, 4, 10, 10);
    int32_t x = 1, y = 2;
    // Adds the position of each level, the root's included: 1 + 3 + 10 + 5 = 19 and 2 + 4 + 20 + 5
    // = 31. StageToLocal takes the same offsets off again.
    b.LocalToStage(x, y);
    EXPECT_EQ(x, 19);
    EXPECT_EQ(y, 31);
    b.StageToLocal(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(root.ChildPanelAt(0), &a);
    // An index past the end or below zero gives null, so a caller can test the result instead of
    // the range.
    EXPECT_EQ(root.ChildPanelAt(1), nullptr);
    EXPECT_EQ(root.ChildPanelAt(-1), nullptr);
    EXPECT_TRUE(b.IsWithin(&root));
    // A panel counts as being within itself; the reverse question, root within b, is false.
    EXPECT_TRUE(b.IsWithin(&b));
    EXPECT_FALSE(root.IsWithin(&b));
    EXPECT_EQ(root.FrontChild(), &a);
    a.Hide();
    // A hidden child cannot be the front child, and a was the only one.
    EXPECT_EQ(root.FrontChild(), nullptr);
}

}  // namespace
