// Drawing of standard panels, pixel-exact on small images: the draw modes,
// the callback, block selection, the opaque-child cut, dirty redraws, the
// transparency test, the tracker, and a randomised tree whose dirty redraw
// must match a full redraw.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/object_tracker.h"
#include "graphics/alpha.h"
#include "panel_log.h"
#include "support/pixel_test_image.h"
#include "support/rect_print.h"
#include "view_png.h"

namespace {

using paneltest::Place;
using paneltest::SaveForViewing;
using paneltest::TestPanel;
using pixtest::TestImage;
using pixtest::TestMask;

constexpr uint32_t kSentinel = 0x00ABCDEF;

// Pixel (x, y) of a picture of `seed`: red from the seed, green and blue
// from the position (unique for pictures up to 64 x 64).
uint32_t PictureValue(uint32_t seed, int32_t x, int32_t y) {
    return ((seed & 0xF) << 20) | 0x00080000 | (static_cast<uint32_t>(y * 4 & 0xFF) << 8) |
           static_cast<uint32_t>(x * 4 & 0xFF);
}

// A picture whose every pixel is its own value (never the sentinel).
std::unique_ptr<TestImage> Picture(int32_t w, int32_t h, uint32_t seed, int32_t format = 6) {
    auto image = std::make_unique<TestImage>(format, w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            image->Set(x, y, PictureValue(seed, x, y));
        }
    }
    return image;
}

// A target filled with the sentinel. The MMX mask rule treats the last
// pixels of a row by the plain rule, so a masked blend depends on where a
// span ends; `mmx` off gives the plain rule everywhere, which a dirty
// redraw of part of a row reproduces exactly.
std::unique_ptr<TestImage> Target(int32_t w, int32_t h, bool mmx = true) {
    auto image = std::make_unique<TestImage>(6, w, h, 1, mmx);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            image->Set(x, y, kSentinel);
        }
    }
    return image;
}

TEST(StdPanelDraw, TheFourDrawModes) {
    // A 4x8 picture of two 4x4 blocks; block 1 is drawn at (2, 3) of a 10x10 target.
    struct Case {
        const char* name;
        int32_t mode;
        int32_t format;
        bool withMask;
        // Whether picture pixel (x, y) of the block is drawn.
        bool (*drawn)(int32_t x, int32_t y);
    };
    auto all = [](int32_t, int32_t) { return true; };
    auto none = [](int32_t, int32_t) { return false; };
    auto oddColumns = [](int32_t x, int32_t) { return x % 2 == 1; };
    auto notKey = [](int32_t x, int32_t y) { return !(x == 1 && y == 2); };
    const Case cases[] = {
        {"opaque", kDrawOpaque, 6, false, all},
        {"masked", kDrawMasked, 6, true, oddColumns},
        {"own alpha", kDrawMasked, 7, false, oddColumns},
        {"masked without any alpha", kDrawMasked, 6, false, none},
        {"colour key", kDrawColorKey, 6, false, notKey},
        {"callback only", kDrawCallbackOnly, 6, false, none},
    };
    for (const Case& c : cases) {
        auto picture = Picture(4, 8, 3, c.format);
        TestMask mask(4, 8, 0, 0);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 4; ++x) {
                const uint8_t a = x % 2 == 1 ? 255 : 0;
                mask.Set(x, y, a);
                if (c.format == 7) {
                    picture->Set(x, y, (picture->At(x, y) & 0xFFFFFF) | uint32_t{a} << 24);
                }
            }
        }
        TestPanel panel;
        panel.SetNumBlock(2);
        panel.SetImage(picture.get());
        if (c.withMask) {
            panel.SetAlpha(&mask);
        }
        panel.SetDrawMode(c.mode);
        panel.SetKeyColor(PictureValue(3, 1, 4 + 2));  // block 1's pixel (1, 2)
        panel.SetBlockIndex(1);
        Place(panel, nullptr, 2, 3, 4, 4);
        EXPECT_EQ(panel.Width(), 4) << c.name;
        EXPECT_EQ(panel.Height(), 4) << c.name;
        auto target = Target(10, 10);
        EXPECT_TRUE(panel.DrawAll(target.get())) << c.name;
        for (int32_t y = 0; y < 10; ++y) {
            for (int32_t x = 0; x < 10; ++x) {
                const int32_t px = x - 2, py = y - 3;
                const bool inside = px >= 0 && px < 4 && py >= 0 && py < 4;
                const uint32_t expected =
                    inside && c.drawn(px, py) ? picture->At(px, py + 4) & 0xFFFFFF : kSentinel;
                ASSERT_EQ(target->At(x, y) & 0xFFFFFF, expected)
                    << c.name << " at " << x << "," << y;
            }
        }
    }
}

struct CallbackOwner {
    std::vector<JnStdDrawParam> calls;
    bool answer = true;
    bool Draw(const JnStdDrawParam* p) {
        calls.push_back(*p);
        p->target->FillRect(p->destX, p->destY, p->destX + p->width - 1, p->destY + p->height - 1,
                            0x123456);
        return answer;
    }
};

using DrawCallback = JnCBFunc1<CallbackOwner, bool, const JnStdDrawParam*>;

TEST(StdPanelDraw, TheCallbackReplacesTheDrawingWhenItAnswersTrue) {
    auto picture = Picture(6, 6, 1);
    CallbackOwner owner;
    TestPanel root;
    root.SetImage(picture.get());
    root.SetDrawCallback(new DrawCallback(&owner, &CallbackOwner::Draw));
    Place(root, nullptr, 0, 0, 6, 6);
    auto target = Target(6, 6);
    ASSERT_TRUE(root.DrawRect(target.get(), 0, 0, {1, 2, 4, 5}));
    ASSERT_EQ(owner.calls.size(), 1u);
    const JnStdDrawParam& p = owner.calls[0];
    EXPECT_EQ(p.panel, &root);
    EXPECT_EQ(p.target, target.get());
    EXPECT_EQ((JnRect{p.srcX, p.srcY, p.srcX + p.width, p.srcY + p.height}), (JnRect{1, 2, 4, 5}));
    EXPECT_EQ(p.destX, 1);
    EXPECT_EQ(p.destY, 2);
    EXPECT_EQ(target->At(1, 2), 0x123456u);
    EXPECT_EQ(target->At(0, 0), kSentinel);
    // Answering false lets the default drawing follow.
    owner.answer = false;
    ASSERT_TRUE(root.DrawRect(target.get(), 0, 0, {1, 2, 4, 5}));
    EXPECT_EQ(target->At(1, 2), picture->At(1, 2));
    root.SetDrawCallback(nullptr);
    EXPECT_FALSE(root.HasDrawCallback());
}

TEST(StdPanelDraw, AnOpaqueChildCoveringASideLeavesThatAreaToTheChild) {
    auto back = Picture(8, 6, 1);
    auto left = Picture(3, 6, 2);
    auto middle = Picture(2, 2, 4);
    CallbackOwner owner;
    owner.answer = false;
    TestPanel root, side, inner;
    root.SetImage(back.get());
    root.SetDrawCallback(new DrawCallback(&owner, &CallbackOwner::Draw));
    Place(root, nullptr, 0, 0, 8, 6);
    side.SetImage(left.get());
    Place(side, &root, 0, 0, 3, 6);  // covers the whole left side
    inner.SetImage(middle.get());
    Place(inner, &root, 5, 2, 2, 2);  // covers no whole side: cuts nothing
    auto target = Target(8, 6);
    ASSERT_TRUE(root.DrawAll(target.get()));
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].srcX, 3);
    EXPECT_EQ(owner.calls[0].width, 5);
    EXPECT_EQ(owner.calls[0].height, 6);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            uint32_t expected = x < 3 ? left->At(x, y) : back->At(x, y);
            if (x >= 5 && x < 7 && y >= 2 && y < 4) {
                expected = middle->At(x - 5, y - 2);
            }
            ASSERT_EQ(target->At(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_FALSE(root.IsDirty());
}

TEST(StdPanelDraw, DirtyRedrawsTouchOnlyDirtyPixels) {
    auto back = Picture(12, 8, 1);
    auto strip = Picture(4, 8, 2);
    TestPanel root, button;
    root.SetImage(back.get());
    Place(root, nullptr, 0, 0, 12, 8);
    button.SetNumBlock(2);
    button.SetImage(strip.get());
    Place(button, &root, 6, 2, 4, 4);
    auto target = Target(12, 8);
    ASSERT_TRUE(root.DrawAll(target.get()));
    // Nothing dirty: nothing drawn.
    auto untouched = Target(12, 8);
    EXPECT_TRUE(root.DrawDirty(untouched.get(), 0, 0));
    EXPECT_EQ(untouched->Pixels(), Target(12, 8)->Pixels());
    // A block change redraws the button's rectangle only.
    button.SetBlockIndex(1);
    auto dirty = Target(12, 8);
    EXPECT_TRUE(root.DrawDirty(dirty.get(), 0, 0));
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            const bool inButton = x >= 6 && x < 10 && y >= 2 && y < 6;
            ASSERT_EQ(dirty->At(x, y), inButton ? strip->At(x - 6, y - 2 + 4) : kSentinel)
                << x << "," << y;
        }
    }
    EXPECT_FALSE(root.IsDirty());
}

TEST(StdPanelDraw, AFailedBlitIsReportedAndTheRestStillDrawn) {
    auto wrongFormat = Picture(4, 4, 1, 4);  // 16-bit: not blit-compatible with the target
    auto good = Picture(4, 4, 2);
    TestPanel root, bad, fine;
    Place(root, nullptr, 0, 0, 8, 4);
    bad.SetImage(wrongFormat.get());
    Place(bad, &root, 0, 0, 4, 4);
    fine.SetImage(good.get());
    Place(fine, &root, 4, 0, 4, 4);
    auto target = Target(8, 4);
    platform::DebugCapture quiet;
    EXPECT_FALSE(root.DrawAll(target.get()));
    EXPECT_EQ(target->At(5, 1), good->At(1, 1));
    EXPECT_FALSE(root.IsDirty());
}

TEST(StdPanelTransparency, Cases) {
    auto picture = Picture(4, 8, 5);
    picture->Set(1, 5, 0);  // black, in block 1
    TestMask mask(4, 8, 0, 255);
    mask.Set(2, 6, 0);  // block 1's (2, 2)
    struct Case {
        const char* name;
        bool mouseTrans;
        bool image;
        int32_t mode;
        bool alpha;
        int32_t x, y;
        bool transparent;
    };
    const Case cases[] = {
        {"MouseTrans off", false, false, kDrawOpaque, false, 0, 0, false},
        {"no image", true, false, kDrawOpaque, false, 0, 0, true},
        {"opaque", true, true, kDrawOpaque, false, 1, 1, false},
        {"black key on black", true, true, kDrawColorKey, false, 1, 1, true},
        {"black key elsewhere", true, true, kDrawColorKey, false, 2, 1, false},
        {"mask 0", true, true, kDrawMasked, true, 2, 2, true},
        {"mask 255", true, true, kDrawMasked, true, 1, 1, false},
        {"callback mode uses the mask", true, true, kDrawCallbackOnly, true, 2, 2, true},
        {"masked without a mask", true, true, kDrawMasked, false, 2, 2, false},
    };
    for (const Case& c : cases) {
        TestPanel panel;
        panel.SetMouseTrans(c.mouseTrans);
        panel.SetNumBlock(2);
        if (c.image) {
            panel.SetImage(picture.get());
        }
        if (c.alpha) {
            panel.SetAlpha(&mask);
        }
        panel.SetDrawMode(c.mode);
        panel.SetKeyColor(0);
        panel.SetBlockIndex(1);
        EXPECT_EQ(panel.IsTransparentAt(c.x, c.y), c.transparent) << c.name;
    }
}

TEST(StdPanelTransparency, HoverLooksThroughTransparentPixels) {
    // A keyed panel over another: hover goes through its black pixels;
    // presses use plain rectangles down to the panel that takes them.
    auto picture = Picture(4, 4, 5);
    picture->Set(1, 1, 0);
    paneltest::PanelLog log;
    TestPanel root, low, top;
    Place(root, nullptr, 0, 0, 10, 10);
    Place(low, &root, 0, 0, 4, 4);
    top.SetImage(picture.get());
    top.SetDrawMode(kDrawColorKey);
    top.SetMouseTrans(true);
    Place(top, &root, 0, 0, 4, 4);
    root.OnMouseMove(0, 1, 1);
    EXPECT_EQ(root.Hover(), &low);
    root.OnMouseMove(0, 2, 1);
    EXPECT_EQ(root.Hover(), &top);
    log.Watch(low, "low", {evMouseDown});
    log.Watch(top, "top", {evMouseDown});
    root.OnMouseDown(0, 0, 1, 1);
    root.OnMouseUp(0, 0, 1, 1);
    root.OnMouseDown(0, 0, 2, 1);
    root.OnMouseUp(0, 0, 2, 1);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"low down0", "top down0"}));
}

TEST(StdPanelTracker, CreatesAndReleasesThroughTheDisplayPanelBase) {
    JnObjTracker tracker;
    JnStdPanel* panel = tracker.CreateStdPanel();
    ASSERT_NE(panel, nullptr);
    const auto records = tracker.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(*records[0].type, typeid(JnDisplayPanel));
    EXPECT_EQ(records[0].size, static_cast<int64_t>(sizeof(JnStdPanel)));
    EXPECT_FALSE(tracker.Release(panel));  // not as its own type
    EXPECT_NE(panel, nullptr);
    TestPanel root;
    Place(root, nullptr, 0, 0, 10, 10);
    Place(*panel, &root, 0, 0, 5, 5);
    EXPECT_TRUE(tracker.ReleasePanel(panel));
    EXPECT_EQ(panel, nullptr);
    EXPECT_TRUE(root.Children().empty());
    EXPECT_FALSE(tracker.ReleasePanel(panel));
}

TEST(StdPanelImage, AutoSizeFollowsTheImage) {
    auto picture = Picture(6, 12, 1);
    TestPanel panel;
    panel.SetNumBlock(3);
    panel.SetImage(picture.get());
    EXPECT_EQ(panel.Width(), 6);
    EXPECT_EQ(panel.Height(), 4);
    panel.SetAutoSize(false);
    panel.SetNumBlock(2);
    EXPECT_EQ(panel.Height(), 4);
    panel.SetAutoSize(true);
    EXPECT_EQ(panel.Height(), 6);
    EXPECT_EQ(panel.GetImageWidth(), 6);
    EXPECT_EQ(panel.GetImageHeight(), 12);
    panel.SetImageName(JnStringA("button.png"));
    EXPECT_STREQ(panel.GetImageName().CStr(), "button.png");
}

// A flat picture of `blocks` blocks of h rows with a one-pixel frame; block
// b is `color` + b x 0x300000 (the frame is white).
std::unique_ptr<TestImage> FlatPicture(int32_t w, int32_t h, int32_t blocks, uint32_t color) {
    auto image = std::make_unique<TestImage>(6, w, h * blocks);
    for (int32_t y = 0; y < h * blocks; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t by = y % h;
            const bool frame = x == 0 || by == 0 || x == w - 1 || by == h - 1;
            image->Set(x, y, frame ? 0xFFFFFF : color + static_cast<uint32_t>(y / h) * 0x300000);
        }
    }
    return image;
}

// A composed tree looked at as a player would: a backdrop, a window with
// a keyed badge, a masked glow and a button of two blocks, one moved and
// its block changed, redrawn through the dirty rectangles.
TEST(StdPanelDraw, AComposedTreeLooksRight) {
    auto back = FlatPicture(160, 90, 1, 0x203040);
    auto window = FlatPicture(100, 60, 1, 0x406080);
    auto button = FlatPicture(30, 14, 2, 0x00A000);
    auto badge = FlatPicture(20, 20, 1, 0xC0C000);
    auto glow = FlatPicture(40, 40, 1, 0xFF4000);
    for (int32_t y = 5; y < 15; ++y) {
        for (int32_t x = 5; x < 15; ++x) {
            badge->Set(x, y, 0);  // a hole through the key colour
        }
    }
    TestMask glowMask(40, 40, 0, 0);
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            const int32_t dx = x - 20, dy = y - 20;
            glowMask.Set(x, y, dx * dx + dy * dy < 400 ? 255 : 0);
        }
    }
    TestPanel root, win, btn, key, halo;
    root.SetImage(back.get());
    Place(root, nullptr, 0, 0, 160, 90);
    win.SetImage(window.get());
    Place(win, &root, 30, 15, 100, 60);
    btn.SetNumBlock(2);
    btn.SetImage(button.get());
    Place(btn, &win, 60, 40, 30, 14);
    key.SetImage(badge.get());
    key.SetDrawMode(kDrawColorKey);
    key.SetKeyColor(0);
    Place(key, &win, 8, 8, 20, 20);
    halo.SetImage(glow.get());
    halo.SetAlpha(&glowMask);
    halo.SetDrawMode(kDrawMasked);
    Place(halo, &root, 110, 50, 40, 40);
    auto target = Target(160, 90);
    ASSERT_TRUE(root.DrawAll(target.get()));
    btn.SetBlockIndex(1);
    btn.SetPosition(50, 40);
    key.SetPosition(12, 10);
    ASSERT_TRUE(root.DrawDirty(target.get(), 0, 0));
    SaveForViewing(*target, "composed_tree");
    const struct {
        int32_t x, y;
        uint32_t color;
    } probes[] = {
        {5, 5, 0x203040},     // backdrop
        {35, 20, 0x406080},   // window
        {85, 60, 0x30A000},   // button, block 1, at its new place
        {112, 57, 0x406080},  // where the button was: window again
        {45, 30, 0xC0C000},   // badge at its new place
        {55, 35, 0x406080},   // through the badge's hole
        {130, 70, 0xFF4000},  // the glow's middle
        {111, 88, 0x203040},  // outside the glow's circle (its corner is masked out)
        {0, 0, 0xFFFFFF},     // the backdrop's frame
    };
    for (const auto& p : probes) {
        EXPECT_EQ(target->At(p.x, p.y) & 0xFFFFFF, p.color) << p.x << "," << p.y;
    }
    auto whole = Target(160, 90);
    ASSERT_TRUE(root.DrawAll(whole.get()));
    EXPECT_EQ(target->Pixels(), whole->Pixels());
}

// Random trees of keyed, masked and opaque panels: after random opens,
// closes, shows, hides, moves, block changes and invalidations, a dirty
// redraw must give the pixels of a full redraw and leave nothing dirty.
TEST(StdPanelDraw, RandomTreesRedrawDirtyAsTheyDrawWhole) {
    constexpr int32_t kW = 64, kH = 48;
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % n); };
        std::vector<std::unique_ptr<TestImage>> images;
        std::vector<std::unique_ptr<TestMask>> masks;
        std::vector<std::unique_ptr<TestPanel>> panels;
        auto root = std::make_unique<TestPanel>();
        images.push_back(Picture(kW, kH, 0));
        root->SetImage(images.back().get());
        Place(*root, nullptr, 0, 0, kW, kH);
        std::vector<TestPanel*> all{root.get()};
        for (int i = 0; i < 14; ++i) {
            auto panel = std::make_unique<TestPanel>();
            const int32_t w = 4 + pick(20), h = 4 + pick(16), blocks = 1 + pick(3);
            images.push_back(Picture(w, h * blocks, seed + i + 1));
            panel->SetNumBlock(blocks);
            panel->SetImage(images.back().get());
            const int32_t mode = pick(3);
            panel->SetDrawMode(mode);
            if (mode == kDrawMasked) {
                masks.push_back(std::make_unique<TestMask>(w, h * blocks, seed * 31 + i));
                panel->SetAlpha(masks.back().get());
            } else if (mode == kDrawColorKey) {
                panel->SetKeyColor(PictureValue(seed + i + 1, pick(w), pick(h)));
            }
            TestPanel* parent = all[pick(static_cast<int32_t>(all.size()))];
            Place(*panel, parent, pick(kW) - 8, pick(kH) - 8, w, h, pick(4) != 0);
            all.push_back(panel.get());
            panels.push_back(std::move(panel));
        }
        auto incremental = Target(kW, kH, false);
        ASSERT_TRUE(root->DrawAll(incremental.get()));
        for (int round = 0; round < 30; ++round) {
            for (int op = 0; op < 3; ++op) {
                TestPanel* p = all[1 + pick(static_cast<int32_t>(all.size()) - 1)];
                switch (pick(7)) {
                    case 0:
                        p->Open();
                        break;
                    case 1:
                        p->Close();
                        break;
                    case 2:
                        pick(2) ? p->Show() : (p->Hide(), true);
                        break;
                    case 3:
                        p->SetPosition(p->X() + pick(9) - 4, p->Y() + pick(9) - 4);
                        break;
                    case 4:
                        p->SetBlockIndex(pick(p->NumBlock()));
                        break;
                    case 5:
                        p->InvalidateRect({pick(8), pick(8), pick(16), pick(16)});
                        break;
                    default:
                        p->OpenAll();
                        break;
                }
            }
            ASSERT_TRUE(root->DrawDirty(incremental.get(), 0, 0));
            ASSERT_FALSE(root->IsDirty());
            auto whole = Target(kW, kH, false);
            // A full redraw of a tree freshly marked dirty everywhere.
            ASSERT_TRUE(root->DrawAll(whole.get()));
            ASSERT_EQ(incremental->Pixels(), whole->Pixels())
                << "seed " << seed << " round " << round;
        }
        if (seed == 1) {
            SaveForViewing(*incremental, "random_tree");
        }
    }
}

}  // namespace
