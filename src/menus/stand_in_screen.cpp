/*
 * Builds the menu screen from tracker objects and paints its two pictures pixel by pixel. Create
 * makes the panels and the button, draws while both pictures are locked, then lends the strip's
 * picture to the button and opens the panel. A click sets a flag, which TakeClick hands on and
 * clears. Release undoes all this and also serves as the clean-up of a failed Create.
 */
#include "menus/stand_in_screen.h"

#include <algorithm>
#include <cmath>

#include "engine/object_tracker.h"
#include "graphics/image.h"
#include "ui/display_anime.h"
#include "ui/event.h"
#include "ui/event_listener.h"
#include "ui/panel_image.h"
#include "ui/std_panel.h"

namespace {

uint32_t Rgb(double r, double g, double b) {
    const auto c = [](double v) {
        // The clamp keeps a channel from spilling into its neighbour's byte: 211.4 becomes 211,
        // and 300 would become 255.
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

// A deep blue to violet evening sky with a pale glow low in the middle and
// a darker band of hills below it.
void DrawBackground(JnBaseImage& image) {
    const int32_t w = image.GetWidth();
    const int32_t h = image.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.RowAt(y));
        // Runs from 0 on the top row to 1 on the bottom row, so the picture needs at least two
        // rows.
        const double t = static_cast<double>(y) / (h - 1);
        for (int32_t x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / w;
            const double dy = (y - h * 0.62) / h;
            // The glow is 1 at the middle column, 62% down, and fades faster vertically than
            // sideways: at the left edge of that height it is exp(-1.5), about 0.22.
            const double glow = std::exp(-(dx * dx * 6 + dy * dy * 18));
            double r = 18 + 70 * t + 150 * glow;
            double g = 22 + 30 * t + 120 * glow;
            double b = 70 + 60 * t + 90 * glow;
            // Two waves of different length make the ridge uneven; it stays between 0.70 and 0.86
            // of the height, rows 504 to 619 of 720.
            const double hill =
                h * (0.78 + 0.05 * std::sin(x * 0.006) + 0.03 * std::sin(x * 0.017));
            if (y > hill) {
                // Blue is dimmed least, which keeps the hills bluish.
                r *= 0.25;
                g *= 0.3;
                b *= 0.45;
            }
            row[x] = Rgb(r, g, b);
        }
    }
}

// Three blocks stacked: a bar with a light border and a right-pointing
// triangle, in the normal, hovered and pressed fills.
void DrawButtonStrip(JnBaseImage& image) {
    const int32_t w = StandInScreen::kButtonWidth;
    const int32_t h = StandInScreen::kButtonHeight;
    for (int32_t block = 0; block < 3; ++block) {
        const uint32_t fill = StandInScreen::kButtonFill[block];
        const uint32_t border = block == 1 ? 0xE8F4FF : 0xA8C8DC;
        // The pressed block draws its triangle two pixels right and down, so the button seems to
        // sink.
        const int32_t shift = block == 2 ? 2 : 0;
        for (int32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(image.RowAt(block * h + y));
            for (int32_t x = 0; x < w; ++x) {
                const bool edge = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
                // The triangle: centred, 24 pixels high.
                const int32_t tx = x - (w / 2 - 10 + shift);
                const int32_t ty = y - (h / 2 + shift);
                // The half-height shrinks from 12 at the left side to 0 at the tip: at tx = 10 the
                // test allows |ty| up to 6.
                const bool mark = tx >= 0 && tx <= 20 && std::abs(ty) * 20 <= (20 - tx) * 12;
                row[x] = edge ? border : mark ? 0xF4F8FF : fill;
            }
        }
    }
}

}  // namespace

StandInScreen::~StandInScreen() {
    Release();
}

bool StandInScreen::Create(JnObjTracker& tracker) {
    Release();
    // Set before anything is made, because Release does nothing without a tracker and could not
    // clean up a partial Create.
    tracker_ = &tracker;
    panel_ = tracker.CreateStdPanel();
    strip_ = tracker.CreateStdPanel();
    button_ = tracker.CreateDisplaySBtn();
    if (!panel_ || !strip_ || !button_ || !CreatePanelImage(kWidth, kHeight, *panel_) ||
        !CreatePanelImage(kButtonWidth, 3 * kButtonHeight, *strip_)) {
        Release();
        return false;
    }
    JnBaseImage* background = panel_->Image();
    JnBaseImage* strip = strip_->Image();
    if (!background->Lock() || !strip->Lock()) {
        Release();
        return false;
    }
    DrawBackground(*background);
    DrawButtonStrip(*strip);
    strip->Unlock();
    background->Unlock();

    // Groups: 1 normal, 2 hovered, 4 pressed (selected falls back to normal).
    button_->SetGroupFrameCount(1, 1);
    button_->SetGroupFrameCount(2, 1);
    button_->SetGroupFrameCount(4, 1);
    // The button draws from the strip's picture, so the strip must outlive this link; Release
    // clears the button's image before it frees the strip.
    ShareImage(button_, strip_);
    button_->SetPosition(kButtonX, kButtonY);
    panel_->AddChild(button_);
    // The listener keeps a pointer to this object, so the object must stay at its address while
    // the button lives.
    JnAddEventListener(*button_, evMouseClick, this, &StandInScreen::OnClick);
    panel_->OpenAll();
    clicked_ = false;
    return true;
}

void StandInScreen::Release() {
    if (!tracker_) {
        return;
    }
    if (button_) {
        ClearImage(button_);
        tracker_->ReleaseDisplaySBtn(button_);
    }
    if (strip_) {
        ReleasePanelImage(*strip_);
        tracker_->ReleasePanel(strip_);
    }
    if (panel_) {
        ReleasePanelImage(*panel_);
        tracker_->ReleasePanel(panel_);
    }
    tracker_ = nullptr;
    clicked_ = false;
}

bool StandInScreen::TakeClick() {
    // Clicks are not counted: two clicks before one call give a single true.
    const bool was = clicked_;
    clicked_ = false;
    return was;
}

void StandInScreen::OnClick(JnEvent*, bool*) {
    clicked_ = true;
}
