// Handlers that change the tree while it ticks, opens, updates the front
// chain, invalidates, walks the wheel or draws: a handler of panel "a"
// destroys its sibling "b" and opens "c"; the walk must go on without
// touching "b" (run under AddressSanitizer) and still reach "c". And
// handlers that release the very panel they were called on, or its whole
// dialog (a close button's click): the code that called them must not touch
// either again.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/object_tracker.h"
#include "panel_log.h"
#include "support/pixel_test_image.h"

namespace {

using paneltest::PanelLog;
using paneltest::Place;
using paneltest::TestPanel;

struct Scene {
    JnObjTracker tracker;
    PanelLog log;
    TestPanel root, a, c;
    JnStdPanel* b = nullptr;
    pixtest::TestImage picture{6, 8, 8};
    pixtest::TestImage target{6, 40, 20};

    bool armed = true;  // the handlers act only during the trigger

    // Destroys b (once) and opens c.
    void Strike() {
        if (!armed) {
            return;
        }
        if (b != nullptr) {
            tracker.ReleasePanel(b);
        }
        c.Open();
    }
    void OnEvent(JnEvent*, bool*) { Strike(); }
    bool OnDraw(const JnStdDrawParam*) {
        Strike();
        return false;
    }
};

struct ReentryCase {
    const char* name;
    const char* order;  // the children of root, index order
    int32_t kind;       // the kind a's handler listens to (0: a draw callback)
    std::function<void(Scene&)> prepare;
    std::function<void(Scene&)> trigger;
    int32_t watchedKind;  // c should receive it after the strike (0: nothing to check)
};

void PrintTo(const ReentryCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelReentry : public testing::TestWithParam<ReentryCase> {};

TEST_P(PanelReentry, WalksSkipWhatLeftAndReachTheRest) {
    const ReentryCase& rc = GetParam();
    Scene s;
    Place(s.root, nullptr, 0, 0, 40, 20);
    s.b = s.tracker.CreateStdPanel();
    for (const char* p = rc.order; *p != 0; ++p) {
        JnStdPanel* panel = *p == 'a' ? &s.a : *p == 'b' ? s.b : &s.c;
        panel->SetImage(&s.picture);
        Place(*panel, &s.root, 0, 0, 8, 8, *p != 'c');
    }
    if (rc.prepare) {
        s.armed = false;
        rc.prepare(s);
        s.armed = true;
    }
    if (rc.kind == 0) {
        s.a.SetDrawCallback(new JnCBFunc1<Scene, bool, const JnStdDrawParam*>(&s, &Scene::OnDraw));
    } else {
        JnAddEventListener(s.a, rc.kind, &s, &Scene::OnEvent);
    }
    if (rc.watchedKind != 0) {
        s.log.Watch(s.c, "c", {rc.watchedKind});
    }
    rc.trigger(s);
    s.armed = false;
    EXPECT_EQ(s.b, nullptr);
    EXPECT_EQ(s.root.Children().size(), 2u);
    EXPECT_TRUE(s.c.IsOpened());
    if (rc.watchedKind != 0) {
        EXPECT_FALSE(s.log.lines.empty());
    }
    EXPECT_EQ(s.tracker.Count(), 0u);
}

const ReentryCase kReentryCases[] = {
    {"Tick", "abc", evTick, nullptr, [](Scene& s) { s.root.TickAll(); }, evTick},
    {"OpenAll", "abc", evOpened,
     [](Scene& s) {
         s.a.Close();
         s.root.Close();
     },
     [](Scene& s) { s.root.OpenAll(); }, evShown},
    {"FrontChain", "abc", evDeactivated,
     [](Scene& s) {
         s.root.ForceActive(true);
         s.root.BringChildToFront(&s.a);  // a active
     },
     [](Scene& s) { s.root.BringChildToFront(s.b); }, 0},
    {"Invalidation", "abc", evInvalidated, nullptr, [](Scene& s) { s.root.Invalidate(); },
     evInvalidated},
    {"Wheel", "cba", evMouseWheel, nullptr,
     [](Scene& s) {
         bool handled = false;
         s.root.OnMouseWheel(0, 120, 2, 2, &handled);
     },
     evMouseWheel},
    {"InvalidationFromAChild", "abc", evInvalidated, nullptr, [](Scene& s) { s.a.Invalidate(); },
     0},
    {"Draw", "abc", 0, nullptr, [](Scene& s) { s.root.DrawAll(&s.target); }, 0},
};

INSTANTIATE_TEST_SUITE_P(Panels, PanelReentry, testing::ValuesIn(kReentryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// root 40x20 > dialog (tracked) 30x20 > button (tracked) 10x10 at (2, 2).
struct DialogScene {
    JnObjTracker tracker;
    TestPanel root;
    JnStdPanel* dialog = nullptr;
    JnStdPanel* button = nullptr;
    bool wholeDialog = false;  // the handler releases the dialog too
    int32_t calls = 0;

    void OnEvent(JnEvent*, bool*) {
        ++calls;
        if (wholeDialog && dialog != nullptr) {
            tracker.ReleasePanel(dialog);
        }
        if (button != nullptr) {
            tracker.ReleasePanel(button);
        }
    }
};

struct SelfReleaseCase {
    const char* name;
    int32_t kind;  // the button's handler that releases
    bool wholeDialog;
};

void PrintTo(const SelfReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelSelfRelease : public testing::TestWithParam<SelfReleaseCase> {};

TEST_P(PanelSelfRelease, CallersLeaveTheReleasedPanelsAlone) {
    const SelfReleaseCase& rc = GetParam();
    DialogScene s;
    s.wholeDialog = rc.wholeDialog;
    Place(s.root, nullptr, 0, 0, 40, 20);
    s.dialog = s.tracker.CreateStdPanel();
    Place(*s.dialog, &s.root, 0, 0, 30, 20);
    s.button = s.tracker.CreateStdPanel();
    Place(*s.button, s.dialog, 2, 2, 10, 10);
    s.button->SetKeyControl(true);
    JnAddEventListener(*s.button, rc.kind, &s, &DialogScene::OnEvent);

    s.root.TickAll();
    s.root.OnMouseMove(0, 5, 5);
    bool handled = false;
    s.root.OnMouseWheel(0, 120, 5, 5, &handled);
    s.root.OnMouseDown(0, 0, 5, 5);
    s.root.OnMouseUp(0, 0, 5, 5);
    s.root.OnMouseMove(0, 35, 5);
    s.root.OnKeyDown(0x0D, 0);

    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.button, nullptr);
    EXPECT_EQ(s.dialog == nullptr, rc.wholeDialog);
    EXPECT_EQ(s.root.Capture(), nullptr);
    if (s.dialog != nullptr) {
        s.tracker.ReleasePanel(s.dialog);
    }
    EXPECT_EQ(s.tracker.Count(), 0u);
}

const SelfReleaseCase kSelfReleaseCases[] = {
    {"Tick", evTick, false},        {"TickDialog", evTick, true},
    {"Enter", evMouseEnter, false}, {"EnterDialog", evMouseEnter, true},
    {"Move", evMouseMove, false},   {"MoveDialog", evMouseMove, true},
    {"Leave", evMouseLeave, false}, {"LeaveDialog", evMouseLeave, true},
    {"Wheel", evMouseWheel, false}, {"WheelDialog", evMouseWheel, true},
    {"Down", evMouseDown, false},   {"DownDialog", evMouseDown, true},
    {"Up", evMouseUp, false},       {"UpDialog", evMouseUp, true},
    {"Key", evKeyDown, false},      {"KeyDialog", evKeyDown, true},
    {"Click", evMouseClick, false}, {"ClickDialog", evMouseClick, true},
};

INSTANTIATE_TEST_SUITE_P(Panels, PanelSelfRelease, testing::ValuesIn(kSelfReleaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
