// Pictures on panels: loading onto a panel (mask and draw mode), blank
// pictures, releasing through the tracker, and the opacity routes of
// DrawPanelFrame and DrawPanelMaskColor.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/file_system.h"
#include "engine/globals.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/image_load.h"
#include "picture_files.h"
#include "support/installed_tracker.h"
#include "support/pixel_test_image.h"
#include "support/string_helpers.h"
#include "support/temp_dir.h"
#include "ui/panel_image.h"
#include "ui/std_panel.h"

namespace {

using pixtest::TestImage;
using pixtest::TestMask;

// Fixture for the load tests. SetUp writes three PNGs made from one picture into a temporary
// folder and points files_ at it. Each test must give back what it put on a panel with
// ReleasePanelImage, because TearDown runs after the test's local panel is gone and counts
// whatever the tracker still holds.
class PanelImageTest : public testing::Test {
protected:
    void SetUp() override {
        const tools::BlockPicture picture = tools::MakeBlockPicture(32, 16, 2, 1, 7, true);
        // Kept so that a test can compare the loaded mask with the alpha values that were written.
        rgba_ = picture;
        dir_.WriteFile("rgba.png", tools::AsString(tools::MakePng(picture, tools::PngKind::kRgba)));
        dir_.WriteFile("rgb.png", tools::AsString(tools::MakePng(picture, tools::PngKind::kRgb)));
        dir_.WriteFile("grey.png", tools::AsString(tools::MakePng(picture, tools::PngKind::kGrey)));
        // A fatal failure here makes the framework skip the test body, so no load test runs
        // against a folder that was not set.
        ASSERT_TRUE(files_.SetFolder(testsupport::Wide(dir_.Path().string())));
    }
    void TearDown() override { EXPECT_EQ(tracked_.Count(), 0u) << "tracked objects left"; }

    // Declared first and so destroyed last, after the file system and the folder.
    testsupport::InstalledTracker tracked_;
    testsupport::TempDir dir_;
    JnFileSystem files_;
    tools::BlockPicture rgba_;
};

TEST_F(PanelImageTest, AnRgbaPngBringsItsMaskAndDrawMode1) {
    JnStdPanel panel;
    panel.Open();
    // Opening may leave the panel dirty; clearing it here makes the IsDirty check below speak for
    // the load alone.
    panel.ClearDirty();
    // The file was written as rgba.png, so this also checks that the lookup ignores case.
    ASSERT_TRUE(LoadPanelImage("RGBA.PNG", panel, files_));
    ASSERT_NE(panel.Image(), nullptr);
    ASSERT_NE(panel.Alpha(), nullptr);
    EXPECT_EQ(panel.DrawMode(), kDrawMasked);
    EXPECT_EQ(panel.Width(), 32);
    EXPECT_EQ(panel.Height(), 16);
    EXPECT_TRUE(panel.IsDirty());
    const int32_t b = 1;
    // The top byte of a block colour is its alpha. The mask is read at the centre of block 1,
    // where it must hold exactly that byte.
    const uint8_t alpha = static_cast<uint8_t>(rgba_.colors[b] >> 24);
    EXPECT_EQ(panel.Alpha()->RowAt(rgba_.CenterY(b))[rgba_.CenterX(b)], alpha);
    // The picture and its mask are tracked as two separate objects, and ReleasePanelImage has to
    // give back both.
    EXPECT_EQ(tracked_.Count(), 2u);
    ReleasePanelImage(panel);
    EXPECT_EQ(panel.Image(), nullptr);
    EXPECT_EQ(panel.Alpha(), nullptr);
}

TEST_F(PanelImageTest, AnRgbPngGivesMode0AndNoMask) {
    JnStdPanel panel;
    // Starts in a different mode, so the load has to write kDrawOpaque itself instead of just
    // leaving the mode alone.
    panel.SetDrawMode(kDrawColorKey);
    ASSERT_TRUE(LoadPanelImage("rgb.png", panel, files_));
    EXPECT_NE(panel.Image(), nullptr);
    EXPECT_EQ(panel.Alpha(), nullptr);
    EXPECT_EQ(panel.DrawMode(), kDrawOpaque);
    EXPECT_EQ(tracked_.Count(), 1u);
    ReleasePanelImage(panel);
    EXPECT_EQ(panel.Image(), nullptr);
}

TEST_F(PanelImageTest, AFailedLoadLeavesThePanelAndNothingTracked) {
    JnStdPanel panel;
    // grey.png exists but its format is refused; no file was written under the other two names.
    // The tracked count is checked after each name, so a load that fails halfway must also give
    // back what it had already made.
    for (const char* name : {"grey.png", "missing.png", "rgb.gif"}) {
        EXPECT_FALSE(LoadPanelImage(name, panel, files_)) << name;
        EXPECT_EQ(panel.Image(), nullptr) << name;
        EXPECT_EQ(tracked_.Count(), 0u) << name;
    }
}

TEST_F(PanelImageTest, BlankPictures) {
    JnStdPanel panel;
    // A blank picture has no mask, so CreatePanelImage must put this mode back to kDrawOpaque.
    panel.SetDrawMode(kDrawMasked);
    ASSERT_TRUE(CreatePanelImage(20, 10, panel));
    ASSERT_NE(panel.Image(), nullptr);
    EXPECT_EQ(panel.Image()->GetWidth(), 20);
    EXPECT_EQ(panel.Image()->GetBytesPerPixel(), DefaultImagePixelSize());
    EXPECT_EQ(panel.DrawMode(), kDrawOpaque);
    ReleasePanelImage(panel);
    // A zero width is refused, and the panel, emptied by the release just before, stays without an
    // image.
    EXPECT_FALSE(CreatePanelImage(0, 10, panel));
    EXPECT_EQ(panel.Image(), nullptr);
    // An image the tracker did not make is taken off but not released.
    TestImage own(6, 4, 4);
    // own lives on the stack, so ReleasePanelImage may just detach it; deleting it would corrupt
    // memory.
    panel.SetImage(&own);
    ReleasePanelImage(panel);
    EXPECT_EQ(panel.Image(), nullptr);
}

// A two-block strip of 8x4 blocks: block 0 green, block 1 red; the mask
// takes the left half of each block only.
struct FrameScene {
    TestImage strip{6, 8, 8};
    TestMask mask{8, 8, 0, 0};
    // As large as one block, 8x4, so a full draw of the current block covers it exactly.
    TestImage target{6, 8, 4};
    // Declared after the images it points to, so it is destroyed before them.
    JnStdPanel panel;
    FrameScene() {
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                // Rows 0 to 3 form block 0 and rows 4 to 7 form block 1. The mask has the same
                // layout, so its current block moves along with the picture's.
                strip.Set(x, y, y < 4 ? 0x00FF00 : 0xFF0000);
                mask.Set(x, y, x < 4 ? 255 : 0);
            }
        }
        ResetTarget();
        // Set before the index, since SetBlockIndex ignores an index outside the block count.
        panel.SetNumBlock(2);
        panel.SetImage(&strip);
        panel.SetBlockIndex(1);
    }
    // Fills the target with blue, so a pixel that a draw skipped still reads 0x0000FF.
    void ResetTarget() {
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                target.Set(x, y, 0x0000FF);
            }
        }
    }
};

TEST(DrawPanelFrame, OpacityAndMaskRoutes) {
    struct Case {
        const char* name;
        bool mask;
        int32_t opacity;
        uint32_t left, right;  // expected at (1, 1) and (6, 1); 1 = a blend of red and blue
    };
    // A marker that equals none of the pure colours in the table; the check below then looks at
    // the channels one by one.
    constexpr uint32_t kBlend = 1;
    // 128 is full opacity and larger values act the same. 64 mixes half and half, while zero and
    // negative values draw nothing yet still count as success.
    const Case cases[] = {
        {"masked full", true, 128, 0xFF0000, 0x0000FF},
        {"masked above full", true, 200, 0xFF0000, 0x0000FF},
        {"masked half", true, 64, kBlend, 0x0000FF},
        {"plain full", false, 128, 0xFF0000, 0xFF0000},
        {"plain half", false, 64, kBlend, kBlend},
        {"zero", true, 0, 0x0000FF, 0x0000FF},
        {"negative", false, -5, 0x0000FF, 0x0000FF},
    };
    for (const Case& c : cases) {
        // A fresh scene per case gives a blue target and a panel without a mask.
        FrameScene scene;
        if (c.mask) {
            scene.panel.SetAlpha(&scene.mask);
        }
        // 99, 99 reaches far beyond the 8x4 block and target, so the call has to clip it.
        EXPECT_TRUE(DrawPanelFrame(scene.panel, scene.target, 0, 0, 0, 0, 99, 99, c.opacity))
            << c.name;
        // x = 1 lies in the half that the mask lets through and x = 6 in the half it blocks.
        // Without a mask both are painted.
        for (auto [x, expected] : {std::pair{1, c.left}, {6, c.right}}) {
            const uint32_t got = scene.target.At(x, 1) & 0xFFFFFF;
            if (expected == kBlend) {
                // Half of 255 is 127.5, so red and blue must each land within 2 of 128. Green has
                // to be 0, which also shows that the green block 0 was not used.
                EXPECT_NEAR(static_cast<int>(got >> 16), 128, 2) << c.name;
                EXPECT_NEAR(static_cast<int>(got & 0xFF), 128, 2) << c.name;
                EXPECT_EQ((got >> 8) & 0xFF, 0u) << c.name;
            } else {
                EXPECT_EQ(got, expected) << c.name << " at " << x;
            }
        }
    }
}

TEST(DrawPanelFrame, FailuresAreReported) {
    FrameScene scene;
    JnStdPanel empty;
    // A panel without an image has nothing to draw, and that is reported as a failure, unlike an
    // opacity of zero.
    EXPECT_FALSE(DrawPanelFrame(empty, scene.target, 0, 0, 0, 0, 4, 4, 128));
    // A 16-bit strip is not blit-compatible with the 4-byte target.
    TestImage wrong(4, 8, 8);
    scene.panel.SetImage(&wrong);
    platform::DebugCapture quiet;
    EXPECT_FALSE(DrawPanelFrame(scene.panel, scene.target, 0, 0, 0, 0, 8, 4, 128));
    // Opacity 64 takes the blending route, which must report the mismatch just as the full-opacity
    // route does.
    EXPECT_FALSE(DrawPanelFrame(scene.panel, scene.target, 0, 0, 0, 0, 8, 4, 64));
}

TEST(DrawPanelMaskColor, PaintsThroughTheCurrentBlockOfTheMask) {
    FrameScene scene;
    // The scene owns a mask, but it is not attached to the panel yet, so there is nothing to paint
    // through.
    EXPECT_FALSE(DrawPanelMaskColor(scene.panel, scene.target, 0, 0, 0, 0, 8, 4, 0xFFFFFF, 128));
    for (int32_t x = 0; x < 8; ++x) {
        // Block 1 starts at mask row 4, so row 5 shows up as target row 1.
        scene.mask.Set(x, 5, 0);  // block 1, row 1: nothing there
    }
    scene.panel.SetAlpha(&scene.mask);
    EXPECT_TRUE(DrawPanelMaskColor(scene.panel, scene.target, 0, 0, 0, 0, 99, 99, 0xFFFFFF, 128));
    // Target row 0 reads mask row 4: 255 at x = 1 gives white, and 0 at x = 6 leaves the blue. Row
    // 1 was emptied above, so it stays blue even at x = 1.
    EXPECT_EQ(scene.target.At(1, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(scene.target.At(6, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(scene.target.At(1, 1) & 0xFFFFFF, 0x0000FFu);
    platform::DebugCapture quiet;
    // 129 is just above full opacity and is refused here, whereas DrawPanelFrame accepts 200 and
    // treats it as full.
    EXPECT_FALSE(DrawPanelMaskColor(scene.panel, scene.target, 0, 0, 0, 0, 8, 4, 0, 129));
}

}  // namespace
