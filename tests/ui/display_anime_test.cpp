// Animated panels and buttons: stepping of the simple kinds, the button
// group table and its refresh rules, program panels on their player, the
// animated-panel load and release functions and shared pictures.

#include "ui/display_anime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anm_file.h"
#include "engine/file_system.h"
#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "graphics/image.h"
#include "graphics/pixel_format.h"
#include "support/anime_strip.h"
#include "support/installed_tracker.h"
#include "support/pixel_test_image.h"
#include "support/string_helpers.h"
#include "support/temp_dir.h"
#include "ui/anime_data.h"
#include "ui/event.h"
#include "ui/event_listener.h"
#include "ui/panel_image.h"
#include "ui/shared_pictures.h"
#include "view_png.h"

namespace {

using tools::AnmPattern;
using tools::AnmProgram;

// Counts the events of one kind that reach a panel.
struct EventCounter {
    int count = 0;
    void On(JnEvent*, bool*) { ++count; }
    // Registers this counter's own address with the panel, so the counter has to stay in place for
    // as long as the panel can send events.
    void Attach(JnDisplayPanel& panel, int32_t kind) {
        JnAddEventListener(panel, kind, this, &EventCounter::On);
    }
};

class AnimeTest : public ::testing::Test {
protected:
    // Runs after each test and fails it if a panel, picture or program is still tracked, so each
    // test has to release what it creates, including pictures that a failed load leaves on a
    // panel.
    void TearDown() override { EXPECT_EQ(tracker_.Count(), 0u) << "tracked objects left behind"; }

    JnObjTracker& Tracker() { return tracker_.Tracker(); }

    // A simple panel with the given group counts (groups 1..8), opened.
    JnDisplaySimple* Simple(std::vector<int32_t> counts, int32_t wait, int32_t type) {
        JnDisplaySimple* p = Tracker().CreateDisplaySimple();
        // SetGroupFrameCount numbers groups from 1, while SetGroupIndex, GetGroupFrameCount and
        // HasGroup number them from 0. So counts[0] sets group 1 here, which is group index 0
        // elsewhere in these tests.
        for (std::size_t g = 0; g < counts.size(); ++g) {
            p->SetGroupFrameCount(static_cast<int32_t>(g) + 1, counts[g]);
        }
        p->SetAnimeWait(wait);
        p->SetAnimeType(type);
        // Opening comes last, with the groups, wait and type in place. A panel that is not open
        // does not get ticks.
        p->Open();
        return p;
    }

    // The folder file system over files written to a temporary folder.
    JnFileSystem& Files(const std::vector<std::pair<std::string, tools::Bytes>>& files) {
        for (const auto& [name, bytes] : files) {
            dir_.WriteFile(name, tools::AsString(bytes));
        }
        // Setting the folder is checked with EXPECT, as a function that returns a value cannot use
        // ASSERT. The result refers to the fixture's own member and is good for the length of the
        // test.
        EXPECT_TRUE(fs_.SetFolder(testsupport::Wide(dir_.Path().string())));
        return fs_;
    }

    testsupport::InstalledTracker tracker_;
    testsupport::TempDir dir_;
    JnFileSystem fs_;
};

// The block shown after each of `ticks` ticks.
std::vector<int32_t> Ticks(JnDisplayPanel& panel, int ticks) {
    std::vector<int32_t> blocks;
    for (int i = 0; i < ticks; ++i) {
        // The tick comes before the reading, so the first entry is the block after one tick and
        // the starting block is not in the list.
        panel.TickAll();
        blocks.push_back(panel.BlockIndex());
    }
    return blocks;
}

}  // namespace

TEST_F(AnimeTest, SimpleSteppingTable) {
    struct Case {
        const char* what;
        std::vector<int32_t> counts;  // groups 1..8
        int32_t group;
        int32_t wait;
        int32_t type;
        std::vector<int32_t> blocks;  // after each tick
    };
    // The starting block counts towards its wait: with wait 3, block 0 stays for two more ticks
    // and the third brings block 1. Turn shows each end frame once, as in 2, 3, 2. For counts {2,
    // 3} and group 1, the strip offset is 2, so the panel starts on block 2 and the ticks give 3,
    // 4, 2, 3.
    const Case cases[] = {
        {"loop", {4}, 0, 1, patLoop, {1, 2, 3, 0, 1}},
        {"turn", {4}, 0, 1, patTurn, {1, 2, 3, 2, 1, 0, 1, 2, 3}},
        {"stop rests on the last frame", {4}, 0, 1, patStop, {1, 2, 3, 3, 3}},
        {"wait 3 shows each frame three ticks", {4}, 0, 3, patLoop, {0, 0, 1, 1, 1, 2, 2, 2, 3}},
        {"wait 0 steps every tick", {3}, 0, 0, patLoop, {1, 2, 0}},
        {"one frame stops at once", {1}, 0, 1, patLoop, {0, 0, 0}},
        {"second group follows the first in the strip", {2, 3}, 1, 1, patLoop, {3, 4, 2, 3}},
        {"turn of two frames", {2}, 0, 1, patTurn, {1, 0, 1, 0}},
        {"missing group shows block 0", {2}, 3, 1, patLoop, {0, 0}},
    };
    for (const Case& c : cases) {
        JnDisplaySimple* p = Simple(c.counts, c.wait, c.type);
        p->SetGroupIndex(c.group);
        // The length of the expected list sets the number of ticks, so a row is extended by adding
        // blocks to it.
        EXPECT_EQ(Ticks(*p, static_cast<int>(c.blocks.size())), c.blocks) << c.what;
        Tracker().ReleaseDisplaySimple(p);
    }
}

TEST_F(AnimeTest, TickEventsInEveryCaseAndHiddenPanelsRest) {
    JnDisplaySimple* p = Simple({1}, 1, patLoop);
    EventCounter ticks;
    ticks.Attach(*p, evTick);
    Ticks(*p, 3);
    EXPECT_EQ(ticks.count, 3) << "a one-frame group still sends tick events";
    // A group of one frame has nowhere to step, so the first ticks leave its direction stopped
    // even though its type is loop.
    EXPECT_EQ(p->Direction(), JnDisplaySimple::kStopped);

    JnDisplaySimple* q = Simple({4}, 1, patLoop);
    EventCounter qTicks;
    qTicks.Attach(*q, evTick);
    // Hiding halts the stepping but not the tick events, while closing ends both. The event count
    // is therefore 3 from the hidden ticks plus 1 after Show, and the two ticks after Close add
    // nothing to the 4.
    q->Hide();
    EXPECT_EQ(Ticks(*q, 3), (std::vector<int32_t>{0, 0, 0})) << "a hidden panel does not step";
    EXPECT_EQ(qTicks.count, 3);
    q->Show();
    EXPECT_EQ(Ticks(*q, 1), (std::vector<int32_t>{1}));
    q->Close();
    EXPECT_EQ(Ticks(*q, 2), (std::vector<int32_t>{1, 1})) << "a closed panel is not ticked";
    EXPECT_EQ(qTicks.count, 4);
    Tracker().ReleaseDisplaySimple(p);
    Tracker().ReleaseDisplaySimple(q);
}

TEST_F(AnimeTest, GroupCountsAndTypeChanges) {
    JnDisplaySimple* p = Simple({3, 2}, 1, patLoop);
    EXPECT_EQ(p->NumBlock(), 5);
    // Group 1 must keep at least one frame, so this zero is ignored. For a later group, zero is a
    // valid count that removes it, as the call for group 2 below does.
    p->SetGroupFrameCount(1, 0);
    EXPECT_EQ(p->GetGroupFrameCount(0), 3) << "group 1 needs a frame";
    // Group numbers outside 1 to 8 and negative counts are ignored, and the total stays at 3 + 2 =
    // 5.
    p->SetGroupFrameCount(9, 2);
    p->SetGroupFrameCount(0, 2);
    p->SetGroupFrameCount(3, -1);
    EXPECT_EQ(p->NumBlock(), 5);
    p->SetGroupFrameCount(2, 0);
    EXPECT_EQ(p->NumBlock(), 3) << "group 2's frames removed and the blocks recounted";
    EXPECT_FALSE(p->HasGroup(1));

    // Changing the type: only turn makes a stopped direction backward.
    JnDisplaySimple* s = Simple({3}, 1, patStop);
    // The first two ticks bring blocks 1 and 2. The third finds no next frame and leaves the
    // direction stopped, which is the state the type change needs. Turning back from block 2 then
    // gives 1, 0, 1.
    Ticks(*s, 3);
    ASSERT_EQ(s->Direction(), JnDisplaySimple::kStopped);
    s->SetAnimeType(patTurn);
    EXPECT_EQ(s->Direction(), JnDisplaySimple::kBackward);
    EXPECT_EQ(Ticks(*s, 3), (std::vector<int32_t>{1, 0, 1}));
    s->SetAnimeType(patStop);
    EXPECT_EQ(s->Direction(), JnDisplaySimple::kForward);
    // An unknown type and a negative wait are both ignored, and the earlier values stay in force.
    s->SetAnimeType(7);
    EXPECT_EQ(s->AnimeType(), patStop);
    s->SetAnimeWait(-1);
    EXPECT_EQ(s->AnimeWait(), 1);

    // A reset leaves one group of one frame and goes back to the loop type, whatever was set
    // before.
    s->ResetGroups();
    EXPECT_EQ(s->GetGroupFrameCount(0), 1);
    EXPECT_EQ(s->AnimeType(), patLoop);
    Tracker().ReleaseDisplaySimple(p);
    Tracker().ReleaseDisplaySimple(s);
}

TEST_F(AnimeTest, ButtonGroupTable) {
    struct Case {
        bool enabled, selected, pressed, hovered;
        std::vector<int32_t> groups;  // groups that exist
        int32_t shown;
    };
    const std::vector<int32_t> all = {0, 1, 2, 3, 4, 5, 6};
    // With group 4 present, a disabled button shows it whatever else is true. A selected one tries
    // 6 if pressed, 5 if hovered, then 2, 3 and 0, and does not fall back to 1. An unselected one
    // tries 3 if pressed, 1 if hovered, then 0. So pressed and selected with {0, 2, 3, 5} gives 5
    // when hovered and 2 when not.
    const Case cases[] = {
        {false, false, false, false, all, 4},       {false, true, true, true, all, 4},
        {false, false, false, true, {0, 1}, 1},  // disabled without group 4: as enabled
        {true, true, true, false, all, 6},          {true, true, true, true, {0, 2, 3, 5}, 5},
        {true, true, true, false, {0, 2, 3, 5}, 2}, {true, true, true, false, {0, 3}, 3},
        {true, true, true, false, {0}, 0},          {true, true, false, true, all, 5},
        {true, true, false, true, {0, 2, 3}, 2},    {true, true, false, true, {0, 3}, 3},
        {true, true, false, true, {0, 1}, 0},       {true, true, false, false, all, 2},
        {true, true, false, false, {0, 3, 5}, 3},   {true, true, false, false, {0, 1, 5, 6}, 0},
        {true, true, true, true, {0, 2}, 2},  // only 0 and 2: 2 whether hovered or pressed
        {true, true, false, true, {0, 2}, 2},       {true, false, true, true, all, 3},
        {true, false, true, true, {0, 1}, 1},       {true, false, true, false, {0, 1}, 0},
        {true, false, false, true, all, 1},         {true, false, false, true, {0, 2, 3}, 0},
        {true, false, false, false, all, 0},
    };
    for (const Case& c : cases) {
        JnDisplaySimple* p = Tracker().CreateDisplaySimple();
        for (int32_t g : c.groups) {
            p->SetGroupFrameCount(g + 1, 1);
        }
        // The third member stays true in all rows, and the pressed state is not part of the
        // structure but goes in as its own argument.
        JnButtonState state{c.enabled, c.selected, true, c.hovered};
        EXPECT_EQ(ChooseButtonGroup(state, c.pressed, *p), c.shown)
            << c.enabled << c.selected << c.pressed << c.hovered;
        Tracker().ReleaseDisplaySimple(p);
    }
}

namespace {

// A simple button in an opened root, groups 1..7 with one frame each where
// `groups` says so (group n of the strip is block n when all exist).
struct ButtonRig {
    JnObjTracker& tracker;
    JnStdPanel* root = nullptr;
    JnDisplaySBtn* button = nullptr;
    EventCounter clicks, enters;

    // Builds the tree in the order the tests need: groups and size first, then the child is added,
    // then the whole tree is opened. The counters are attached last, so they start at zero for the
    // test's own input.
    ButtonRig(JnObjTracker& t, std::vector<int32_t> groups) : tracker(t) {
        root = tracker.CreateStdPanel();
        root->SetSize(100, 100);
        button = tracker.CreateDisplaySBtn();
        for (int32_t g : groups) {
            button->SetGroupFrameCount(g + 1, 1);
        }
        // Auto-size is switched off so that the 20 by 20 size holds. The button then covers 10 to
        // 29 both ways: the point (15, 15) used by Press, Release and Enter is inside it, and
        // Leave's (90, 90) is inside the root but off the button.
        button->SetAutoSize(false);
        button->SetPosition(10, 10);
        button->SetSize(20, 20);
        root->AddChild(button);
        root->OpenAll();
        clicks.Attach(*button, evMouseClick);
        enters.Attach(*button, evMouseEnter);
    }
    // The body runs before the members are destroyed, so the counters still exist while the button
    // and the root are released. The child goes before its parent.
    ~ButtonRig() {
        tracker.ReleaseDisplaySBtn(button);
        tracker.ReleasePanel(root);
    }
    // Sends a button press without a move before it, so a test can press a button that has not
    // been entered.
    void Press() { root->OnMouseDown(0, 0, 15, 15); }
    void Release() { root->OnMouseUp(0, 0, 15, 15); }
    void Enter() { root->OnMouseMove(0, 15, 15); }
    void Leave() { root->OnMouseMove(0, 90, 90); }
};

}  // namespace

TEST_F(AnimeTest, ButtonsFollowTheirStateThroughTheTree) {
    {
        ButtonRig rig(Tracker(), {0, 1, 3});
        rig.Enter();
        EXPECT_EQ(rig.button->Group(), 1);
        rig.Press();
        EXPECT_EQ(rig.button->Group(), 3);
        // The pointer is still over the button when the press ends, so the look falls back to
        // hovered and not to normal.
        rig.Release();
        EXPECT_EQ(rig.button->Group(), 1);
        EXPECT_EQ(rig.clicks.count, 1);
        rig.Leave();
        EXPECT_EQ(rig.button->Group(), 0);
    }
    {
        // Disabled without group 4: the normal look, and no click.
        ButtonRig rig(Tracker(), {0, 1});
        rig.button->SetEnabled(false);
        // Hovering is followed while the button is disabled, and without group 4 the hover look
        // shows. Clicks are what the disabled state holds back.
        rig.Enter();
        EXPECT_EQ(rig.button->Group(), 1);
        rig.Press();
        rig.Release();
        EXPECT_EQ(rig.clicks.count, 0);
        rig.button->SetEnabled(true);
        // The pointer has not moved since the button was disabled. Enabling it is enough for the
        // next press and release to count as a click.
        rig.Press();
        rig.Release();
        EXPECT_EQ(rig.clicks.count, 1);
    }
    {
        // Disabled with group 4 shows it at once.
        ButtonRig rig(Tracker(), {0, 1, 4});
        rig.button->SetEnabled(false);
        EXPECT_EQ(rig.button->Group(), 4);
        // Group numbers and block numbers part ways when groups are left out. With one frame each
        // in groups 0, 1 and 4, the strip holds three blocks and group 4 is the third, block 2.
        EXPECT_EQ(rig.button->BlockIndex(), 2);
    }
    {
        // Selected with only groups 0 and 2 shows 2 hovered or pressed.
        ButtonRig rig(Tracker(), {0, 2});
        rig.button->SetSelected(true);
        EXPECT_EQ(rig.button->Group(), 2);
        rig.Enter();
        EXPECT_EQ(rig.button->Group(), 2);
        rig.Press();
        EXPECT_EQ(rig.button->Group(), 2);
        rig.Release();
        EXPECT_EQ(rig.button->Group(), 2);
    }
    {
        // AutoFocus off: the enter event arrives, the look stays.
        ButtonRig rig(Tracker(), {0, 1});
        rig.button->SetAutoFocus(false);
        rig.Enter();
        EXPECT_EQ(rig.enters.count, 1);
        EXPECT_FALSE(rig.button->Hovered());
        EXPECT_EQ(rig.button->Group(), 0);
    }
    {
        // Reset clears the hover look.
        ButtonRig rig(Tracker(), {0, 1});
        rig.Enter();
        ASSERT_EQ(rig.button->Group(), 1);
        // The reset is given to the root and reaches the button through the tree, without any
        // mouse move that leaves it.
        rig.root->Reset();
        EXPECT_EQ(rig.button->Group(), 0);
        EXPECT_FALSE(rig.button->Hovered());
    }
}

TEST_F(AnimeTest, PressAndReleaseRefreshOnlyWithAPressedLook) {
    struct Case {
        std::vector<int32_t> groups;
        bool selected;
        bool refreshes;
    };
    // A press repaints if the button has a pressed look for its present state. Group 3 serves an
    // unselected button, and group 6 counts once the button is selected, so {0, 6} appears with
    // both answers. Group 5 is the hover look of a selected button and causes no repaint on a
    // press.
    const Case cases[] = {
        {{0, 1}, false, false}, {{0, 3}, false, true},    {{0, 6}, false, false},
        {{0, 6}, true, true},   {{0, 2, 5}, true, false},
    };
    for (const Case& c : cases) {
        ButtonRig rig(Tracker(), c.groups);
        rig.button->SetSelected(c.selected);
        rig.button->SetAutoFocus(false);  // no hover refresh on the way in
        // Setting up the button may have marked it dirty, so the marks are cleared here. They are
        // cleared again between press and release, so that each step is judged by itself.
        rig.root->ClearDirty();
        rig.Press();
        EXPECT_EQ(rig.button->IsDirty(), c.refreshes) << "press, groups " << c.groups.size();
        rig.root->ClearDirty();
        rig.Release();
        EXPECT_EQ(rig.button->IsDirty(), c.refreshes) << "release, groups " << c.groups.size();
    }
}

namespace {

// The tracker keeps the data it creates, and the caller has to hand it back with ReleaseAnimeData.
// The stream is not rewound after the write, since the loader starts from the beginning by itself.
JnAnimeData* LoadData(JnObjTracker& tracker, const tools::Bytes& bytes) {
    JnAnimeData* data = tracker.CreateAnimeData();
    JnMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(data->Load(&stream));
    return data;
}

}  // namespace

TEST_F(AnimeTest, ProgramPanelShowsThePlayersBlockPerTick) {
    AnmProgram program;
    program.blocks = 6;
    program.patterns[0] = AnmPattern("1:0:1 1:1:2 3:2:1");
    program.patterns[1] = AnmPattern("1:4:1 0:5:0");
    JnAnimeData* data = LoadData(Tracker(), tools::MakeAnm(program));
    JnDisplayPBtn* p = Tracker().CreateDisplayPBtn();
    p->SetAnimeData(data);
    // A panel put together by hand needs its block count set and its group restarted here.
    // LoadAnimePanel does both for panels loaded from files.
    p->SetNumBlock(6);
    p->RestartGroup();
    p->Open();

    JnCustomAnimeStat* reference = nullptr;
    // A second player runs the same data beside the panel. Pattern 0 waits 1, 2 and 1 ticks, a
    // cycle of four, so from block 0 the ticks give 1, 1, 2, 0 and then the same again.
    JnAnimeStat player;
    player.SetData(data);
    player.SetPattern(0);
    reference = &player;
    std::vector<int32_t> shown, expected;
    for (int i = 0; i < 8; ++i) {
        p->TickAll();
        reference->Update();
        shown.push_back(p->BlockIndex());
        expected.push_back(reference->Image());
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 1, 2, 0, 1, 1, 2, 0}));
    // For a program panel the groups are the patterns: 0 and 1 have frames, 2 is empty and so does
    // not exist, and the frame count of group 0 is the length of pattern 0.
    EXPECT_TRUE(p->HasGroup(1));
    EXPECT_FALSE(p->HasGroup(2));
    EXPECT_EQ(p->GetGroupFrameCount(0), 3);

    // Changing the group shows its first frame at once, without a tick. One tick later the stop
    // frame brings block 5, and it stays there.
    p->SetGroupIndex(1);
    EXPECT_EQ(p->BlockIndex(), 4);
    EXPECT_EQ(Ticks(*p, 2), (std::vector<int32_t>{5, 5}));
    p->Hide();
    // The new group's first block appears even while the panel is hidden, but the ticks that
    // follow do not move it on.
    p->SetGroupIndex(0);
    EXPECT_EQ(Ticks(*p, 3), (std::vector<int32_t>{0, 0, 0})) << "a hidden program panel rests";
    Tracker().ReleaseDisplayPBtn(p);
    Tracker().ReleaseAnimeData(data);
}

TEST_F(AnimeTest, LoadAnimePanelAndRelease) {
    AnmProgram program;
    program.patterns[0] = AnmPattern("1:2:1 3:3:1");
    const testsupport::AnimeStrip strip = testsupport::MakeAnimeStrip(4, program);
    // NoPic has a program without a picture. Bad has a good picture with a program of three bytes,
    // too short for the header. Each thus fails at a different step of the load.
    JnFileSystem& files = Files({{"Btn.png", strip.png},
                                 {"Btn.anm", strip.anm},
                                 {"NoPic.anm", strip.anm},
                                 {"Bad.png", strip.png},
                                 {"Bad.anm", {1, 2, 3}}});

    JnDisplayProgram* p = Tracker().CreateDisplayProgram();
    // The name is given without an extension, and both files are found from it. LoadAnime, used
    // further down, takes the full file name.
    ASSERT_TRUE(LoadAnimePanel("Btn", p, files));
    ASSERT_NE(p->Image(), nullptr);
    ASSERT_NE(p->AnimeData(), nullptr);
    EXPECT_NE(p->Alpha(), nullptr) << "an RGBA picture brings its mask";
    EXPECT_EQ(p->DrawMode(), kDrawMasked);
    EXPECT_EQ(p->NumBlock(), 4) << "the block count comes from the program";
    EXPECT_EQ(p->Height(), 16);
    EXPECT_EQ(p->BlockIndex(), 2) << "restarted on the pattern's first frame";
    // Gives up picture, mask and program together, but not the panel, which can be loaded again.
    // The count of 1 is that panel.
    ReleaseAnimePanel(p);
    EXPECT_EQ(p->Image(), nullptr);
    EXPECT_EQ(p->AnimeData(), nullptr);
    EXPECT_EQ(Tracker().Count(), 1u) << "only the panel is left";

    EXPECT_FALSE(LoadAnimePanel("NoPic", p, files));
    EXPECT_EQ(p->AnimeData(), nullptr) << "a missing picture skips the program";
    EXPECT_EQ(Tracker().Count(), 1u);

    EXPECT_FALSE(LoadAnimePanel("Bad", p, files));
    EXPECT_NE(p->Image(), nullptr) << "the picture stays when the program fails";
    EXPECT_EQ(p->AnimeData(), nullptr);
    // Needed after the failed load, because the picture it left on the panel is still tracked.
    ReleaseAnimePanel(p);

    JnAnimeData* data = nullptr;
    // On failure the pointer stays null. On success it holds tracked data that belongs to no
    // panel, so the test releases it itself.
    EXPECT_FALSE(LoadAnime("Missing.anm", files, data));
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(LoadAnime("Btn.anm", files, data));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->BlockCount(), 4);
    Tracker().ReleaseAnimeData(data);
    Tracker().ReleaseDisplayProgram(p);
}

namespace {

// Draws `panel` alone into a fresh X8R8G8B8 image and gives the colour at (x, y).
uint32_t Probe(JnStdPanel& panel, int32_t x, int32_t y) {
    // Format and size are set before Create makes the pixels. The target is 64 by 64, and the
    // point asked for is relative to the panel, so the panel's position plus the point must stay
    // below 64.
    JnImage target;
    target.SetFormat(kFormatX8R8G8B8);
    target.SetSize(64, 64);
    EXPECT_TRUE(target.Create());
    EXPECT_TRUE(panel.DrawAll(&target));
    return target.GetPixel(panel.X() + x, panel.Y() + y);
}

}  // namespace

TEST_F(AnimeTest, SharedPicturesSurviveEitherReleaseOrder) {
    AnmProgram program;
    program.patterns[0] = AnmPattern("1:1:1 1:2:1 3:3:1");
    const testsupport::AnimeStrip strip = testsupport::MakeAnimeStrip(4, program);
    JnFileSystem& files = Files({{"Cur.png", strip.png}, {"Cur.anm", strip.anm}});

    // Both rounds use new panels and end with the same count, so the order in which the holders
    // let go must not matter.
    for (bool sourceFirst : {true, false}) {
        JnDisplayProgram* source = Tracker().CreateDisplayProgram();
        JnDisplayPBtn* a = Tracker().CreateDisplayPBtn();
        JnDisplayProgram* b = Tracker().CreateDisplayProgram();
        ASSERT_TRUE(LoadAnimePanel("Cur", source, files));
        JnDisplayProgram::ShareImage(a, source);
        JnDisplayProgram::ShareImage(b, source);
        EXPECT_EQ(a->NumBlock(), 4);
        // The source counts as a holder too, beside the two panels that share from it.
        EXPECT_EQ(shared_pictures::Holders(source->Image()), 3);
        // The cast gives the three pointers one type, without which the list in the loop would not
        // compile.
        for (JnDisplayProgram* p : {source, static_cast<JnDisplayProgram*>(a), b}) {
            p->Open();
        }
        // Only one panel is ticked: it moves to block 2 while the other sharer stays on block 1.
        // The picture and the program are shared, the playing position is not.
        b->TickAll();
        EXPECT_EQ(strip.BlockOfColor(Probe(*b, 8, 8)), 2);
        EXPECT_EQ(strip.BlockOfColor(Probe(*a, 8, 8)), 1);

        if (sourceFirst) {
            ReleaseAnimePanel(source);
            // The sharers still show the picture and play the program.
            a->TickAll();
            EXPECT_EQ(strip.BlockOfColor(Probe(*a, 8, 8)), 2);
            EXPECT_EQ(strip.BlockOfColor(Probe(*b, 8, 8)), 2);
            JnDisplayProgram::ClearImage(a);
            EXPECT_EQ(strip.BlockOfColor(Probe(*b, 8, 8)), 2);
            JnDisplayProgram::ClearImage(b);
        } else {
            JnDisplayProgram::ClearImage(a);
            JnDisplayProgram::ClearImage(b);
            EXPECT_EQ(strip.BlockOfColor(Probe(*source, 8, 8)), 1);
            ReleaseAnimePanel(source);
        }
        // The three tracked objects left are the panels themselves. The picture, mask and program
        // went with the last holder, whichever that was.
        EXPECT_EQ(Tracker().Count(), 3u) << "picture, mask and program released";
        EXPECT_EQ(a->Image(), nullptr);
        EXPECT_EQ(a->AnimeData(), nullptr);
        Tracker().ReleaseDisplayProgram(source);
        Tracker().ReleaseDisplayPBtn(a);
        Tracker().ReleaseDisplayProgram(b);
    }
}

TEST_F(AnimeTest, StandardPanelsShareAndClearImages) {
    const testsupport::AnimeStrip strip = testsupport::MakeAnimeStrip(2);
    JnFileSystem& files = Files({{"Two.png", strip.png}, {"Two.anm", strip.anm}});
    JnDisplayProgram* source = Tracker().CreateDisplayProgram();
    ASSERT_TRUE(LoadAnimePanel("Two", source, files));
    JnStdPanel* plain = Tracker().CreateStdPanel();
    ShareImage(plain, source);
    EXPECT_EQ(plain->Image(), source->Image());
    EXPECT_EQ(plain->Alpha(), source->Alpha());
    EXPECT_EQ(plain->DrawMode(), kDrawMasked);
    EXPECT_EQ(plain->Width(), 16);
    // The strip has two blocks of 16 rows. A standard panel does not take over the source's block
    // count, so it is as high as the whole picture, 32.
    EXPECT_EQ(plain->Height(), 32) << "a standard panel sizes itself by its own block count";
    ReleaseAnimePanel(source);
    plain->Open();
    // Row 20 lies in the second block, rows 16 to 31. Finding block 1 there shows that the whole
    // strip is drawn and that it outlived its source.
    EXPECT_EQ(strip.BlockOfColor(Probe(*plain, 4, 20)), 1);
    ClearImage(plain);
    EXPECT_EQ(plain->Image(), nullptr);
    EXPECT_EQ(plain->DrawMode(), kDrawOpaque);
    EXPECT_EQ(plain->Width(), 1) << "auto-size follows the no-picture values";
    EXPECT_EQ(plain->Height(), 1);
    EXPECT_EQ(Tracker().Count(), 2u);

    // A standard source released with ReleasePanelImage while shared.
    JnStdPanel* digits = Tracker().CreateStdPanel();
    ASSERT_TRUE(LoadPanelImage("Two.png", *digits, files));
    ShareImage(plain, digits);
    // Releasing an image that another panel shares detaches this panel and leaves the picture
    // alive. The same call on the last holder frees it, which leaves the two standard panels and
    // the program panel tracked.
    ReleasePanelImage(*digits);
    EXPECT_EQ(digits->Image(), nullptr);
    EXPECT_EQ(strip.BlockOfColor(Probe(*plain, 4, 20)), 1) << "the sharer still shows it";
    ReleasePanelImage(*plain);
    EXPECT_EQ(Tracker().Count(), 3u) << "released with the last panel";
    Tracker().ReleasePanel(digits);
    Tracker().ReleasePanel(plain);
    Tracker().ReleaseDisplayProgram(source);
}

TEST_F(AnimeTest, AButtonRowAsAPlayerSeesIt) {
    // Five simple buttons share one eight-block strip; each shows the block
    // of the group its state chooses.
    const testsupport::AnimeStrip strip = testsupport::MakeAnimeStrip(8, {}, 3, 24, 24);
    JnFileSystem& files = Files({{"Row.png", strip.png}});
    JnStdPanel* root = Tracker().CreateStdPanel();
    root->SetAutoSize(false);
    root->SetSize(200, 32);
    // This panel carries the picture for the buttons and is not added to the root, so it is
    // neither drawn nor hit by the mouse.
    JnStdPanel* source = Tracker().CreateStdPanel();
    ASSERT_TRUE(LoadPanelImage("Row.png", *source, files));
    std::vector<JnDisplaySBtn*> buttons;
    for (int i = 0; i < 5; ++i) {
        JnDisplaySBtn* b = Tracker().CreateDisplaySBtn();
        // With one frame in each of the eight groups, a group's index equals its block number, so
        // the colours on the screen tell the group directly.
        for (int g = 1; g <= 8; ++g) {
            b->SetGroupFrameCount(g, 1);
        }
        ShareImage(b, source);
        // The buttons are 24 wide and 38 apart, starting at 4, 42, 80, 118 and 156. The last ends
        // at 180, inside the root's 200.
        b->SetPosition(4 + i * 38, 4);
        root->AddChild(b);
        buttons.push_back(b);
    }
    root->OpenAll();
    buttons[1]->SetSelected(true);
    buttons[2]->SetEnabled(false);
    // The x values are 123 and 161, five pixels into the fourth and fifth buttons. The second move
    // leaves the fourth, which has to return to its normal look.
    root->OnMouseMove(0, 4 + 3 * 38 + 5, 10);  // hover the fourth
    root->OnMouseMove(0, 4 + 4 * 38 + 5, 10);  // then the fifth, and press it
    root->OnMouseDown(0, 0, 4 + 4 * 38 + 5, 10);

    pixtest::TestImage screen(kFormatX8R8G8B8, 200, 32);
    ASSERT_TRUE(root->DrawAll(&screen));
    paneltest::SaveForViewing(screen, "button_row");
    const std::vector<int32_t> shown = {0, 2, 4, 0,
                                        3};  // normal, selected, disabled, left, pressed
    for (int i = 0; i < 5; ++i) {
        // Samples the middle of each button: 12 pixels in from its left edge, and row 16, which is
        // 12 below its top at 4.
        EXPECT_EQ(strip.BlockOfColor(screen.GetPixel(4 + i * 38 + 12, 16)), shown[i]) << i;
    }

    // Ends the press away from the buttons before they are released.
    root->OnMouseUp(0, 0, 0, 0);
    ReleasePanelImage(*source);
    EXPECT_EQ(strip.BlockOfColor(Probe(*buttons[0], 12, 12)), 0) << "still shown by the sharers";
    for (JnDisplaySBtn* b : buttons) {
        // Each button lets go of the shared picture before it is released itself. The last one to
        // do so frees the picture, as the source gave up its hold above.
        ClearImage(b);
        Tracker().ReleaseDisplaySBtn(b);
    }
    Tracker().ReleasePanel(source);
    Tracker().ReleasePanel(root);
}
