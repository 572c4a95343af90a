/*
 * Draws a StandInScreen into an in-memory image and feeds mouse calls to its root panel, then
 * checks pixels and click reports. The fixture owns the tracker and the screen; both tests create
 * the screen with that tracker and release it before they end, because teardown demands a tracker
 * count of zero. One test walks the button through hover, press and release, the other samples the
 * background and creates it twice.
 */
#include "menus/stand_in_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/pixel_format.h"
#include "graphics/png_write.h"
#include "support/installed_tracker.h"
#include "support/pixel_test_image.h"
#include "ui/display_anime.h"
#include "ui/std_panel.h"

namespace {

// Saves the drawn screen for a person to look at when LUMIVANE_FRAME_DIR is set.
void SaveForViewing(pixtest::TestImage& screen, const std::string& name) {
    // An unset or empty variable ends the function here, so an ordinary run writes no pictures.
    const char* folder = std::getenv("LUMIVANE_FRAME_DIR");
    if (!folder || !*folder) {
        return;
    }
    std::vector<uint8_t> bgr(static_cast<size_t>(kSnapshotBytes));
    for (int32_t y = 0; y < kSnapshotHeight; ++y) {
        for (int32_t x = 0; x < kSnapshotWidth; ++x) {
            const uint32_t p = screen.At(x, y);
            // Rows are packed with no padding, so pixel (2, 1) starts at (kSnapshotWidth + 2) * 3.
            // Blue goes out first: 0x00112233 is stored as 33, 22, 11.
            uint8_t* out = &bgr[(static_cast<size_t>(y) * kSnapshotWidth + x) * 3];
            out[0] = static_cast<uint8_t>(p);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p >> 16);
        }
    }
    SavePngFile(std::string(folder) + "/" + name + ".png", bgr.data());
}

class StandInScreenTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the test body has to call Release itself; the
    // screen's destructor would come too late for this count.
    void TearDown() override { EXPECT_EQ(tracker_.Count(), 0u) << "tracked objects left behind"; }

    // Masks off the unused top byte of the X8 format so the result compares directly with
    // kButtonFill. GoogleTest's fatal assertions need a void function, hence EXPECT here.
    uint32_t Draw(const std::string& name = "") {
        pixtest::TestImage screen(kFormatX8R8G8B8, StandInScreen::kWidth, StandInScreen::kHeight);
        EXPECT_TRUE(screen_.Panel()->DrawAll(&screen));
        if (!name.empty()) {
            SaveForViewing(screen, name);
        }
        // The button's fill left of its mark.
        return screen.At(StandInScreen::kButtonX + 40, StandInScreen::kButtonY + 20) & 0xFFFFFF;
    }

    // Declared before the screen so that it is destroyed after it.
    testsupport::InstalledTracker tracker_;
    StandInScreen screen_;
};

TEST_F(StandInScreenTest, ButtonShowsItsStateAndReportsOneClick) {
    ASSERT_TRUE(screen_.Create(tracker_.Tracker()));
    JnStdPanel* root = screen_.Panel();
    EXPECT_EQ(root->Width(), StandInScreen::kWidth);
    EXPECT_EQ(root->Height(), StandInScreen::kHeight);
    EXPECT_EQ(screen_.Button()->Width(), StandInScreen::kButtonWidth);
    EXPECT_EQ(screen_.Button()->Height(), StandInScreen::kButtonHeight);

    const int32_t x = StandInScreen::kButtonX + 100;
    const int32_t y = StandInScreen::kButtonY + 30;
    struct Step {
        const char* name;
        int action;  // 0 none, 1 move over, 2 down, 3 up, 4 move away, 5 up away
        uint32_t fill;
        bool clicked;
    };
    // The rows share one screen and build on each other, so their order matters. In the eighth the
    // pointer is away, but the held button keeps its pressed fill.
    const Step steps[] = {
        {"stand_in_normal", 0, StandInScreen::kButtonFill[0], false},
        {"stand_in_hover", 1, StandInScreen::kButtonFill[1], false},
        {"stand_in_pressed", 2, StandInScreen::kButtonFill[2], false},
        {"", 3, StandInScreen::kButtonFill[1], true},
        {"", 4, StandInScreen::kButtonFill[0], false},
        // A press that leaves the button before it is let go is no click.
        {"", 1, StandInScreen::kButtonFill[1], false},
        {"", 2, StandInScreen::kButtonFill[2], false},
        {"", 4, StandInScreen::kButtonFill[2], false},
        {"", 5, StandInScreen::kButtonFill[0], false},
    };
    for (const Step& s : steps) {
        switch (s.action) {
            case 1:
                root->OnMouseMove(0, x, y);
                break;
            case 2:
                root->OnMouseDown(0, 0, x, y);
                break;
            case 3:
                root->OnMouseUp(0, 0, x, y);
                break;
            case 4:
                root->OnMouseMove(0, 20, 20);
                break;
            case 5:
                root->OnMouseUp(0, 0, 20, 20);
                break;
            default:
                break;
        }
        EXPECT_EQ(Draw(s.name), s.fill) << s.action;
        // Taking the click consumes it: the fourth row gets true, and the fifth must already find
        // false.
        EXPECT_EQ(screen_.TakeClick(), s.clicked) << s.action;
    }
    screen_.Release();
    EXPECT_EQ(screen_.Panel(), nullptr);
}

TEST_F(StandInScreenTest, BackgroundIsAnEveningSkyOverDarkHills) {
    ASSERT_TRUE(screen_.Create(tracker_.Tracker()));
    pixtest::TestImage screen(kFormatX8R8G8B8, StandInScreen::kWidth, StandInScreen::kHeight);
    ASSERT_TRUE(screen_.Panel()->DrawAll(&screen));
    const auto blue = [&](int32_t px, int32_t py) { return screen.At(px, py) & 0xFF; };
    const auto red = [&](int32_t px, int32_t py) { return (screen.At(px, py) >> 16) & 0xFF; };
    // Bluer than red at the top, brightest in the glow, dark in the hills.
    EXPECT_GT(blue(10, 10), red(10, 10));
    EXPECT_GT(red(640, 440), red(10, 10) + 100);
    EXPECT_LT(red(20, 710), 40u);
    // Making it again gives the same picture.
    const uint32_t probe = screen.At(333, 222);
    screen_.Release();
    ASSERT_TRUE(screen_.Create(tracker_.Tracker()));
    pixtest::TestImage again(kFormatX8R8G8B8, StandInScreen::kWidth, StandInScreen::kHeight);
    ASSERT_TRUE(screen_.Panel()->DrawAll(&again));
    EXPECT_EQ(again.At(333, 222), probe);
    screen_.Release();
}

}  // namespace
