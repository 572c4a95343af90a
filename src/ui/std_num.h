#pragma once

// A number drawn right-aligned from a strip of the ten digit pictures 0 to
// 9 stacked vertically (each a tenth of the picture's height), `Column`
// places wide, with or without leading zeros. A negative number shows 0.
//
// Made through `JnObjTracker::CreateStdNum` and released by
// `ReleaseStdNum` (or `ReleasePanel`).
// Thread rule: as for the panel tree (ui/display_panel.h).

#include <cstdint>

#include "ui/std_panel.h"

class JnStdNum : public JnStdPanel {
public:
    static constexpr int32_t kMaxColumn = 10;

    // Auto-size off, NumBlock 10.
    JnStdNum();

    // Each change invalidates the panel when it is opened, visible and has
    // an image. The column count is kept within 0..10.
    void SetColumn(int32_t column);
    void SetNumber(int32_t number);
    void SetZeroFill(bool on);
    int32_t Column() const { return column_; }
    int32_t Number() const { return number_; }
    bool ZeroFill() const { return zeroFill_; }

    // The draw callback first; false without an image or below 10 pixels of
    // height (the default drawing then shows nothing either); otherwise the
    // digits of the area, true.
    bool Draw(JnBaseImage* target, int32_t destX, int32_t destY, int32_t srcX, int32_t srcY,
              int32_t width, int32_t height) override;

private:
    void Changed();

    int32_t column_ = 1;
    int32_t number_ = 0;
    bool zeroFill_ = false;
};
