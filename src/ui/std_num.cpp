/*
 * Draws an integer digit by digit from a vertical strip of pictures. The setters store a value
 * and, through Changed, ask for a repaint just when the panel has something to show. Draw then
 * reads the stored values and works leftwards from the units digit at the right edge, clipping
 * each digit to the requested area.
 */
#include "ui/std_num.h"

#include <algorithm>

#include "engine/object_tracker.h"
#include "graphics/image.h"

JnStdNum* JnObjTracker::CreateStdNum() {
    return CreateAt<JnStdNum, JnDisplayPanel>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseStdNum(JnStdNum*& panel) {
    return ReleaseAt<JnStdNum, JnDisplayPanel>(panel, CallSite(__builtin_return_address(0)));
}

JnStdNum::JnStdNum() {
    autoSize_ = false;
    // The block count matches the ten digits, but Draw divides the strip by 10 itself and does not
    // read this field.
    numBlock_ = 10;
}

void JnStdNum::Changed() {
    if (opened_ && visible_ && HasImage()) {
        Invalidate();
    }
}

void JnStdNum::SetColumn(int32_t column) {
    column = std::clamp(column, 0, kMaxColumn);
    if (column != column_) {
        column_ = column;
        Changed();
    }
}

void JnStdNum::SetNumber(int32_t number) {
    if (number != number_) {
        number_ = number;
        Changed();
    }
}

void JnStdNum::SetZeroFill(bool on) {
    if (on != zeroFill_) {
        zeroFill_ = on;
        Changed();
    }
}

bool JnStdNum::Draw(JnBaseImage* target, int32_t destX, int32_t destY, int32_t srcX, int32_t srcY,
                    int32_t width, int32_t height) {
    if (JnStdPanel::Draw(target, destX, destY, srcX, srcY, width, height)) {
        return true;
    }
    // Below 10 pixels the division by 10 would give digits of height 0.
    if (image_ == nullptr || !image_->IsCreated() || image_->GetHeight() < 10) {
        return false;
    }
    const int32_t digitWidth = GetImageWidth();
    const int32_t digitHeight = GetImageHeight() / 10;
    // Returning true with no columns stops DrawContent from painting the strip itself.
    if (column_ <= 0) {
        return true;
    }
    const JnRect area = MakeRectXYWH(srcX, srcY, width, height);
    // A negative number shows 0: no digit outside 0..9 reaches the strip.
    uint32_t value = number_ < 0 ? 0 : static_cast<uint32_t>(number_);
    int32_t place = 0;
    // The body runs before the test, so the number 0 still shows one digit. 305 in five columns
    // draws 5, 0, 3 and stops, or continues to 00305 with zero fill; in two columns it shows 05.
    do {
        const int32_t digit = static_cast<int32_t>(value % 10);
        value /= 10;
        // With a panel 50 wide and digits 10 wide, the units digit covers 40 to 50 and the tens
        // digit 30 to 40.
        const int64_t right = int64_t{w_} - int64_t{place} * digitWidth;
        const JnRect cell =
            MakeRectXYWH(static_cast<int32_t>(right - digitWidth), 0, digitWidth, digitHeight);
        JnRect cut;
        if (IntersectRectsNonEmpty(cut, cell, area)) {
            const int32_t dx = destX + (cut.left - srcX), dy = destY + (cut.top - srcY);
            const int32_t sx = GetSourceX() + (cut.left - cell.left);
            // The digit picks its picture in the strip, and the amount clipped off the cell's top
            // is skipped in the source too.
            const int32_t sy = GetSourceY() + digit * digitHeight + (cut.top - cell.top);
            const auto cw = static_cast<int32_t>(cut.Width());
            const auto ch = static_cast<int32_t>(cut.Height());
            switch (drawMode_) {
                case kDrawOpaque:
                    target->Blit(dx, dy, image_, sx, sy, cw, ch);
                    break;
                case kDrawMasked:
                    if (alpha_ != nullptr) {
                        target->MaskedBlit(dx, dy, image_, sx, sy, cw, ch, alpha_);
                    }
                    break;
                case kDrawColorKey:
                    target->BlitColorKey(dx, dy, image_, sx, sy, cw, ch, keyColor_);
                    break;
                default:
                    break;
            }
        }
        ++place;
    } while (place < column_ && (zeroFill_ || value != 0));
    return true;
}
