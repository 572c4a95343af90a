// Number panels over a strip of ten flat-colour digits: the places drawn,
// zero fill, the column limits, short pictures, negative numbers, and
// invalidation on change.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/object_tracker.h"
#include "panel_log.h"
#include "support/pixel_test_image.h"
#include "ui/std_num.h"

namespace {

using pixtest::TestImage;

// Lies above the brightest digit colour, 0xA141E0 for 9, so an untouched pixel cannot pass for a
// digit.
constexpr uint32_t kSentinel = 0x00ABCDEF;
constexpr int32_t kDigitW = 4, kDigitH = 6;

uint32_t DigitColor(int32_t d) {
    // Counting from d + 1 keeps digit 0 from being black. All ten values fit in 24 bits, so
    // masking off the top byte loses nothing.
    return 0x102030u * static_cast<uint32_t>(d + 1);
}

// Ten digits of 4x6 stacked vertically, each one flat colour.
std::unique_ptr<TestImage> DigitStrip(int32_t digitHeight = kDigitH) {
    auto strip = std::make_unique<TestImage>(6, kDigitW, digitHeight * 10);
    for (int32_t y = 0; y < digitHeight * 10; ++y) {
        for (int32_t x = 0; x < kDigitW; ++x) {
            // With six rows per digit, rows 0 to 5 take the colour of 0, rows 6 to 11 that of 1,
            // and so on down to 9.
            strip->Set(x, y, DigitColor(y / digitHeight));
        }
    }
    return strip;
}

// The digits shown in a 4-place panel drawn at (0, 0): one character per
// place, '.' for an untouched place.
std::string Shown(const TestImage& target) {
    std::string out;
    for (int32_t place = 0; place < 4; ++place) {
        // One sample per place, in its second column and at half height: place 2 is read at x = 9,
        // y = 3. A place drawn only in part may therefore still show as '.'.
        const uint32_t v = target.At(place * kDigitW + 1, kDigitH / 2) & 0xFFFFFF;
        // '?' stays when the colour is neither the sentinel nor a digit, so wrong pixels show up
        // in the failure text.
        char c = v == kSentinel ? '.' : '?';
        for (int32_t d = 0; d < 10; ++d) {
            if (v == DigitColor(d)) {
                c = static_cast<char>('0' + d);
            }
        }
        out += c;
    }
    return out;
}

std::unique_ptr<TestImage> Target() {
    auto target = std::make_unique<TestImage>(6, 4 * kDigitW, kDigitH);
    for (int32_t y = 0; y < kDigitH; ++y) {
        for (int32_t x = 0; x < 4 * kDigitW; ++x) {
            target->Set(x, y, kSentinel);
        }
    }
    return target;
}

TEST(StdNum, DigitsAsATable) {
    struct Case {
        int32_t number;
        int32_t column;
        bool zeroFill;
        const char* shown;
    };
    // Digits are right-aligned and the high ones are cut: 1234 in 3 columns gives ".234". Ten
    // columns need 40 pixels, so a 16-pixel panel shows only the last four, "3647". Negative
    // numbers show as 0, and 0 columns draw nothing even with zero fill.
    const Case cases[] = {
        {0, 4, false, "...0"},    {0, 4, true, "0000"},
        {1234, 3, false, ".234"}, {7, 3, true, ".007"},
        {1234, 4, false, "1234"}, {12, 1, false, "...2"},
        {0, 0, true, "...."},     {-5, 4, false, "...0"},
        {-5, 4, true, "0000"},    {2147483647, 10, false, "3647"},
    };
    // The panels keep only a pointer to the strip, so it is created outside the loop and outlives
    // them.
    auto strip = DigitStrip();
    for (const Case& c : cases) {
        JnStdNum panel;
        panel.SetImage(strip.get());
        panel.SetColumn(c.column);
        panel.SetNumber(c.number);
        panel.SetZeroFill(c.zeroFill);
        panel.SetSize(4 * kDigitW, kDigitH);
        panel.Open();
        auto target = Target();
        EXPECT_TRUE(panel.DrawAll(target.get()));
        EXPECT_EQ(Shown(*target), c.shown) << c.number << " in " << c.column;
        // The whole area is reported as drawn.
        EXPECT_TRUE(panel.Draw(target.get(), 0, 0, 0, 0, 4 * kDigitW, kDigitH));
    }
}

TEST(StdNum, PartOfTheAreaDrawsPartOfTheDigits) {
    auto strip = DigitStrip();
    JnStdNum panel;
    panel.SetImage(strip.get());
    panel.SetColumn(4);
    panel.SetNumber(5678);
    panel.SetSize(4 * kDigitW, kDigitH);
    panel.Open();
    auto target = Target();
    // Columns 2..12: the ends of the first and last places, the middle two whole.
    EXPECT_TRUE(panel.DrawRect(target.get(), 0, 0, {2, 0, 13, kDigitH}));
    // The rectangle's right edge, 13, is exclusive. The samples at x = 1 and x = 13 fall just
    // outside it, so the outer places read as untouched although they are partly drawn.
    EXPECT_EQ(Shown(*target), ".67.");
    // These four pixels pin both edges: x = 2 and x = 12 are the first and last columns drawn, and
    // their outer neighbours keep the sentinel.
    EXPECT_EQ(target->At(2, 0) & 0xFFFFFF, DigitColor(5));
    EXPECT_EQ(target->At(1, 0) & 0xFFFFFF, kSentinel);
    EXPECT_EQ(target->At(12, 0) & 0xFFFFFF, DigitColor(8));
    EXPECT_EQ(target->At(13, 0) & 0xFFFFFF, kSentinel);
}

TEST(StdNum, APictureBelowTenPixelsDrawsNothingAndReportsFalse) {
    // Nine rows shared among ten digits leave a digit height of 0.
    auto shortStrip = std::make_unique<TestImage>(6, kDigitW, 9);
    JnStdNum panel;
    panel.SetImage(shortStrip.get());
    panel.SetColumn(4);
    panel.SetSize(4 * kDigitW, kDigitH);
    panel.Open();
    auto target = Target();
    EXPECT_FALSE(panel.Draw(target.get(), 0, 0, 0, 0, 4 * kDigitW, kDigitH));
    // Draw's false does not count as a failure here: DrawAll still succeeds and leaves the target
    // untouched.
    EXPECT_TRUE(panel.DrawAll(target.get()));
    EXPECT_EQ(Shown(*target), "....");
    JnStdNum empty;
    EXPECT_FALSE(empty.Draw(target.get(), 0, 0, 0, 0, 4, 4));
}

TEST(StdNum, ChangesInvalidateAnOpenedVisiblePanelWithAnImage) {
    auto strip = DigitStrip();
    JnStdNum panel;
    // The panel's own starting values. The form's number builder replaces the first two, giving
    // auto size on and one block.
    EXPECT_FALSE(panel.AutoSize());
    EXPECT_EQ(panel.NumBlock(), 10);
    EXPECT_EQ(panel.Column(), 1);
    panel.SetSize(16, 6);
    panel.Open();
    panel.ClearDirty();
    panel.SetNumber(3);  // no image yet
    EXPECT_FALSE(panel.IsDirty());
    panel.SetImage(strip.get());
    panel.ClearDirty();
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // type. The number goes from 3 to 4 and the column from 1 to 3, so both are real changes.
    for (auto change : {+[](JnStdNum& p) { p.SetNumber(4); }, +[](JnStdNum& p) { p.SetColumn(3); },
                        +[](JnStdNum& p) { p.SetZeroFill(true); }}) {
        change(panel);
        EXPECT_TRUE(panel.IsDirty());
        panel.ClearDirty();
    }
    // The setter clamps to 0..10. The form builder differs: there Column="11" leaves the count at
    // 1.
    panel.SetColumn(99);
    EXPECT_EQ(panel.Column(), 10);
    panel.SetColumn(-1);
    EXPECT_EQ(panel.Column(), 0);
    panel.Hide();
    // Comes after Hide, so that whatever hiding marks is not mistaken for the effect of SetNumber.
    panel.ClearDirty();
    panel.SetNumber(5);
    EXPECT_FALSE(panel.IsDirty());
}

TEST(StdNum, TrackerReleasesAndClearsTheOwnersPointer) {
    JnObjTracker tracker;
    JnStdNum* number = tracker.CreateStdNum();
    ASSERT_NE(number, nullptr);
    // The record carries the base type, not JnStdNum, just as for standard panels.
    EXPECT_EQ(*tracker.Records()[0].type, typeid(JnDisplayPanel));
    EXPECT_TRUE(tracker.ReleaseStdNum(number));
    EXPECT_EQ(number, nullptr);
    // The first release cleared the pointer, so a repeated call gets null and returns false.
    EXPECT_FALSE(tracker.ReleaseStdNum(number));
    EXPECT_EQ(tracker.Count(), 0u);
}

}  // namespace
