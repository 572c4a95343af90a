/*
 * Paints panels and their children onto a target image and decides where the mouse passes through
 * them. DrawAll and DrawDirty hand rectangles to DrawRect, which paints a panel's own part through
 * DrawContent and then recurses into the children. DrawContent asks the virtual Draw first and
 * otherwise copies a block of the image according to the draw mode. Changing the image, mask or
 * mode invalidates the panel, which is what a later DrawDirty relies on.
 */
#include "ui/std_panel.h"

#include <algorithm>

#include "engine/object_tracker.h"
#include "graphics/alpha.h"
#include "graphics/image.h"

JnStdPanel* JnObjTracker::CreateStdPanel() {
    // The return address is taken here, in the function the outside code calls, so that it points
    // at that caller; taken deeper down it would point into the tracker.
    return CreateAt<JnStdPanel, JnDisplayPanel>(CallSite(__builtin_return_address(0)));
}

void JnStdPanel::SetImage(JnBaseImage* image) {
    if (image == image_) {
        return;
    }
    image_ = image;
    // The source rectangle belonged to the old image, and the image size getters prefer it, so it
    // is cleared before the panel is sized.
    ClearSourceRect();
    if (autoSize_ && image_ != nullptr) {
        SizeFromImage();
    }
    Invalidate();
}

void JnStdPanel::SetAlpha(JnBaseAlpha* alpha) {
    if (alpha == alpha_) {
        return;
    }
    alpha_ = alpha;
    Invalidate();
}

void JnStdPanel::SetDrawMode(int32_t mode) {
    if (mode == drawMode_) {
        return;
    }
    drawMode_ = mode;
    Invalidate();
}

void JnStdPanel::SetDrawCallback(JnStdDrawCB* callback) {
    // The argument must come from `new`, and the caller must not use it afterwards. Null is
    // allowed, as deleting null does nothing.
    callback_.AssignCallback(callback);
    delete callback;
}

int32_t JnStdPanel::GetImageWidth() const {
    if (HasSourceRect()) {
        return srcW_;
    }
    return image_ != nullptr && image_->IsCreated() ? image_->GetWidth() : 1;
}

int32_t JnStdPanel::GetImageHeight() const {
    if (HasSourceRect()) {
        return srcH_;
    }
    // Without a usable image the height equals the block count, so dividing it by that count gives
    // a block 1 pixel high, not 0.
    return image_ != nullptr && image_->IsCreated() ? image_->GetHeight() : numBlock_;
}

bool JnStdPanel::IsTransparentAt(int32_t x, int32_t y) {
    if (!mouseTrans_) {
        return false;
    }
    if (image_ == nullptr) {
        return true;
    }
    const int32_t px = x + GetSourceX();
    // Moves the point into the shown block: an image 96 high in 4 blocks has blocks of 24, so y 5
    // in block 2 reads row 53.
    const int32_t py = y + GetSourceY() + (GetImageHeight() / numBlock_) * blockIndex_;
    switch (drawMode_) {
        case kDrawMasked:
        case kDrawCallbackOnly: {
            if (alpha_ == nullptr) {
                return false;
            }
            // Outside the mask (or without storage) nothing is drawn either.
            if (!alpha_->IsCreated() || px < 0 || py < 0 || px >= alpha_->GetWidth() ||
                py >= alpha_->GetHeight() || !alpha_->Lock()) {
                return true;
            }
            // Lock is the last test in the condition above, so the mask is locked only when this
            // line is reached, and the single Unlock balances it.
            const uint8_t value = alpha_->RowAt(py)[px];
            alpha_->Unlock();
            return value == 0;
        }
        case kDrawColorKey:
            return image_->GetPixel(px, py) == keyColor_;
        default:
            return false;
    }
}

bool JnStdPanel::Draw(JnBaseImage* target, int32_t destX, int32_t destY, int32_t srcX, int32_t srcY,
                      int32_t width, int32_t height) {
    JnStdDrawCB* callback = callback_.Get();
    if (callback == nullptr) {
        return false;
    }
    // The parameter block lives on the stack, so a callback must not keep its address after
    // returning.
    const JnStdDrawParam param{this, target, destX, destY, srcX, srcY, width, height};
    return callback->Invoke(&param);
}

bool JnStdPanel::DrawContent(JnBaseImage* target, int32_t destX, int32_t destY, int32_t srcX,
                             int32_t srcY, int32_t width, int32_t height) {
    if (Draw(target, destX, destY, srcX, srcY, width, height)) {
        return true;
    }
    if (drawMode_ == kDrawCallbackOnly || image_ == nullptr || !image_->IsCreated()) {
        return true;
    }
    const int32_t blockWidth = GetImageWidth();
    const int32_t blockHeight = GetImageHeight() / numBlock_;
    const int64_t blockTop = int64_t{blockHeight} * blockIndex_;
    // The area is cut to the block first, then to the image: a block 24 high asked for 10 rows
    // from row 20 gives 4. The sums are 64-bit so that large offsets cannot wrap.
    int64_t w = std::min<int64_t>(width, int64_t{blockWidth} - srcX);
    int64_t h = std::min<int64_t>(height, int64_t{blockHeight} - srcY);
    const int64_t ix = int64_t{GetSourceX()} + srcX;
    const int64_t iy = int64_t{GetSourceY()} + blockTop + srcY;
    w = std::min<int64_t>(w, image_->GetWidth() - ix);
    h = std::min<int64_t>(h, image_->GetHeight() - iy);
    // Nothing left to draw counts as success; false is kept for a failed pixel operation.
    if (w <= 0 || h <= 0 || ix < 0 || iy < 0) {
        return true;
    }
    const auto sx = static_cast<int32_t>(ix), sy = static_cast<int32_t>(iy);
    const auto cw = static_cast<int32_t>(w), ch = static_cast<int32_t>(h);
    switch (drawMode_) {
        case kDrawOpaque:
            return target->Blit(destX, destY, image_, sx, sy, cw, ch);
        case kDrawMasked:
            if (alpha_ != nullptr) {
                return target->MaskedBlit(destX, destY, image_, sx, sy, cw, ch, alpha_);
            }
            // Without a mask, an image of format 7 goes to BlitArgb and any other format draws
            // nothing.
            if (image_->GetFormat() == 7) {
                return target->BlitArgb(destX, destY, image_, sx, sy, cw, ch);
            }
            return true;
        case kDrawColorKey:
            return target->BlitColorKey(destX, destY, image_, sx, sy, cw, ch, keyColor_);
        default:
            return true;
    }
}

bool JnStdPanel::DrawRect(JnBaseImage* target, int32_t ox, int32_t oy, const JnRect& rect) {
    if (!opened_ || !visible_) {
        return true;
    }
    JnRect area;
    if (!IntersectRectsNonEmpty(area, rect, LocalBounds())) {
        return true;
    }
    JnRect own = area;
    for (JnLayeredObject* node : Children()) {
        const auto* child = dynamic_cast<const JnStdPanel*>(node);
        // Only opaque children may be taken out of the parent's area; through the other modes the
        // parent can still be seen.
        if (child != nullptr && child->opened_ && child->visible_ && child->HasImage() &&
            child->drawMode_ == kDrawOpaque) {
            own = SubtractRects(own, child->Bounds());
        }
    }
    bool ok = true;
    if (own.HasArea()) {
        ok = DrawContent(target, ox + own.left, oy + own.top, own.left, own.top,
                         static_cast<int32_t>(own.Width()), static_cast<int32_t>(own.Height()));
    }
    dirty_.Subtract(area);
    JnChildWalk walk(*this);
    for (int32_t i = 0; i < walk.Count(); ++i) {
        auto* child = dynamic_cast<JnStdPanel*>(walk.At(i));
        if (child != nullptr && child->opened_ && child->visible_) {
            // The child is drawn before `ok` is tested, so an earlier failure does not skip it.
            // The area moves into the child's coordinates: 10 to 30 with the child at 15 becomes
            // -5 to 15, which the child cuts to its own bounds.
            ok = child->DrawRect(target, ox + child->x_, oy + child->y_,
                                 OffsetRect(area, -child->x_, -child->y_)) &&
                 ok;
        }
    }
    return ok;
}

bool JnStdPanel::DrawAll(JnBaseImage* target) {
    const bool ok = DrawRect(target, x_, y_, LocalBounds());
    ClearDirty();
    return ok;
}

bool JnStdPanel::DrawDirty(JnBaseImage* target, int32_t ox, int32_t oy) {
    JnRectSet rects(16);
    // The rectangles are copied out first because DrawRect takes what it draws out of the dirty
    // sets.
    CollectDirtyRects(rects);
    bool ok = true;
    for (const JnRect& r : rects) {
        ok = DrawRect(target, ox, oy, r) && ok;
    }
    ClearDirty();
    return ok;
}
