// Input routing through the panel tree: mouse scripts to the events they
// give, keys down the front chain, and the wheel walk.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panel_log.h"

namespace {

using paneltest::PanelLog;
using paneltest::Place;
using paneltest::TestPanel;
using Lines = std::vector<std::string>;

// root 200x100
//   under (60,10) 40x40
//   b     (60,10) 40x40, MouseControl off
//     b1  (5,5) 10x10 in b
//   a     (10,10) 40x40
//     a1  (25,25) 10x10 in a
struct MouseTree {
    PanelLog log;  // outlives the panels, whose teardown still sends events
    // Destroyed in reverse order, so children go before their parents.
    TestPanel root, under, b, b1, a, a1;
    std::map<std::string, JnDisplayPanel*> byName;

    MouseTree() {
        // Later children lie in front of earlier ones. b therefore covers under completely, and a
        // is the topmost child of root.
        Place(root, nullptr, 0, 0, 200, 100);
        Place(under, &root, 60, 10, 40, 40);
        Place(b, &root, 60, 10, 40, 40);
        // b itself takes no presses, but its child b1 still does. Several scripts depend on this
        // difference.
        b.SetMouseControl(false);
        Place(b1, &b, 5, 5, 10, 10);
        Place(a, &root, 10, 10, 40, 40);
        Place(a1, &a, 25, 25, 10, 10);
        byName = {{"root", &root}, {"under", &under}, {"b", &b},
                  {"b1", &b1},     {"a", &a},         {"a1", &a1}};
        for (const auto& [name, panel] : byName) {
            // Attached after the tree is built, so the setup calls above leave no lines.
            log.WatchMouse(*panel, name);
        }
    }

    // Runs "m x y" (move), "d x y" / "r x y" (left / right press), "u x y" /
    // "U x y" (left / right release), "w x y" (wheel), "close p", "hide p".
    void Run(const std::string& script) {
        // Steps are split at semicolons; the extraction operator skips the blank that follows each
        // one.
        std::istringstream in(script);
        std::string step;
        while (std::getline(in, step, ';')) {
            std::istringstream s(step);
            std::string op;
            s >> op;
            if (op == "close" || op == "hide") {
                std::string name;
                s >> name;
                // at() throws on an unknown name, so a typing error in a script cannot pass
                // unnoticed.
                op == "close" ? byName.at(name)->Close() : byName.at(name)->Hide();
                continue;
            }
            // Coordinates are those of root, since each mouse step enters through root and is
            // routed from there.
            int32_t x = 0, y = 0;
            s >> x >> y;
            if (op == "m") {
                root.OnMouseMove(0, x, y);
            } else if (op == "d" || op == "r") {
                root.OnMouseDown(op == "d" ? 0 : 1, 0, x, y);
            } else if (op == "u" || op == "U") {
                root.OnMouseUp(op == "u" ? 0 : 1, 0, x, y);
            } else if (op == "w") {
                // Starts false for each wheel step; a listener named in wheelStoppers sets it to
                // end the walk.
                bool handled = false;
                root.OnMouseWheel(0, 120, x, y, &handled);
            } else {
                ADD_FAILURE() << "unknown step " << step;
            }
        }
    }
};

// One script with the exact lines it must produce. wheelStopper names the panel whose wheel
// listener reports the event as handled.
struct MouseCase {
    const char* name;
    const char* script;
    Lines expected;
    const char* wheelStopper = "";
};

// The framework finds this by argument-dependent lookup and prints the case name instead of the
// raw bytes.
void PrintTo(const MouseCase& c, std::ostream* os) {
    *os << c.name;
}

class MouseScripts : public testing::TestWithParam<MouseCase> {};

TEST_P(MouseScripts, GiveTheExpectedEvents) {
    MouseTree tree;
    tree.log.Take();
    tree.log.wheelStoppers.insert(GetParam().wheelStopper);
    tree.Run(GetParam().script);
    EXPECT_EQ(tree.log.lines, GetParam().expected);
    // Each script that presses also releases or closes the capturing panel, so no capture may be
    // left at the end.
    EXPECT_EQ(tree.root.Capture(), nullptr);
}

// Lines carry coordinates local to the receiving panel: with a at (10,10), a drag to 150,80 reads
// 140,70. After a release the order is up, click, then the hover update with enter and move. Going
// from a into its child a1 sends a no leave; leaving both sends a's leave first. The wheel ignores
// the position: at 15,15 it still reaches a1 and b1, which do not lie there.
const MouseCase kMouseCases[] = {
    {"APressOnAPanelWithoutMouseControlGoesBelowIt",
     "d 90 40; u 90 40",
     {"under down0", "under up0", "under click", "under enter", "under move 30,30"}},
    {"PressDragOutReleaseGivesNoClick",
     "d 15 15; m 150 80; u 150 80",
     {"a down0", "a move 140,70", "a up0", "root move 150,80"}},
    {"ReleaseInsideClicksAfterTheUp",
     "d 15 15; u 16 16",
     {"a down0", "a up0", "a click", "a enter", "a move 6,6"}},
    {"TheRightButtonNeverClicks",
     "r 15 15; U 15 15",
     {"a down1", "a up1", "a enter", "a move 5,5"}},
    {"WithACaptureMovesReachItAndNoEnterOrLeaveIsSent",
     "m 15 15; d 15 15; m 70 20; m 20 20; u 70 20",
     {"a enter", "a move 5,5", "a down0", "a move 60,10", "a move 10,10", "a up0", "a leave",
      "under enter", "under move 10,10"}},
    {"ClosingTheCapturePanelReleasesItAndTheNextReleaseIsNoClick",
     "d 15 15; close a; u 15 15",
     {"a down0", "root up0"}},
    {"HidingTheHoverPanelSendsItsLeave",
     "m 15 15; hide a; m 16 16",
     {"a enter", "a move 5,5", "a leave", "root move 16,16"}},
    {"HoverFollowsTheDeepHitTestIntoAndOutOfChildren",
     "m 15 15; m 40 40; m 150 80",
     {"a enter", "a move 5,5", "a1 enter", "a1 move 5,5", "a leave", "a1 leave",
      "root move 150,80"}},
    {"HoverSkipsAMouseControlOffBranchButPressesReachItsChild",
     "m 70 20; d 70 20; u 70 20",
     {"under enter", "under move 10,10", "b1 down0", "b1 up0", "b1 click", "under move 10,10"}},
    {"TheWheelWalksChildrenFirstTopmostFirst",
     "w 15 15",
     {"a1 wheel", "a wheel", "b1 wheel", "under wheel", "root wheel"}},
    {"TheHandledFlagEndsTheWheelWalk", "w 15 15", {"a1 wheel", "a wheel"}, "a"},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Panels, MouseScripts, testing::ValuesIn(kMouseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelInput, ACaptureReleasedByCloseLeavesNoPressedPanel) {
    MouseTree tree;
    // No release follows, so a keeps the capture until Close ends it.
    tree.Run("d 15 15");
    EXPECT_EQ(tree.root.Capture(), &tree.a);
    EXPECT_EQ(tree.a1.Capture(), &tree.a);  // every panel of the tree holds it
    EXPECT_TRUE(tree.a.IsPressed());
    tree.a.Close();
    // The capture is stored in each panel, so one that kept the old pointer would go on sending
    // input to a.
    for (const auto& [name, panel] : tree.byName) {
        EXPECT_EQ(panel->Capture(), nullptr) << name;
        EXPECT_FALSE(panel->IsPressed()) << name;
    }
}

TEST(PanelInput, KeysReachTheDeepestKeyControlPanelOfTheFrontChain) {
    PanelLog log;
    TestPanel root, x, x1, y;
    Place(root, nullptr, 0, 0, 100, 100);
    Place(y, &root, 0, 0, 10, 10);
    // Placed after y, so x is in front and the front chain runs root, x, x1.
    Place(x, &root, 0, 0, 10, 10);
    Place(x1, &x, 0, 0, 5, 5);
    for (auto [p, n] : {std::pair{&root, "root"}, {&x, "x"}, {&x1, "x1"}, {&y, "y"}}) {
        log.Watch(*p, n, {evKeyDown, evKeyUp, evKeyPress});
    }
    EXPECT_FALSE(root.OnKeyDown(13, 0));  // nobody has KeyControl
    y.SetKeyControl(true);
    EXPECT_FALSE(root.OnKeyDown(13, 0));  // y is not on the front chain
    x.SetKeyControl(true);
    // x1 is deeper but has no KeyControl yet, so the key stops at x.
    EXPECT_TRUE(root.OnKeyDown(13, 0));
    EXPECT_TRUE(root.OnKeyUp(13, 0));
    EXPECT_TRUE(root.OnKeyPress('a'));
    x1.SetKeyControl(true);
    // Now x1 takes the key, and x does not receive it as well.
    EXPECT_TRUE(root.OnKeyDown(13, 0));
    x.Hide();  // the front chain now runs through y
    EXPECT_TRUE(root.OnKeyDown(13, 0));
    // Five handled calls give five lines: a key goes to a single panel, and the two refused calls
    // at the start log nothing.
    EXPECT_EQ(log.lines, (Lines{"x keydown", "x keyup", "x keypress", "x1 keydown", "y keydown"}));
}

}  // namespace
