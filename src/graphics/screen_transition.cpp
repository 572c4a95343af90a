/*
 * Plays a transition between two full-screen pictures, one Step at a time. Setup borrows the
 * pictures and resets the counters, SetPulses turns pulses into progress, and Step calls Draw,
 * which shows the old picture first and then either draws from the progress or counts a frame for
 * DrawFrame. Step remembers the progress it drew, and that is how the next call knows whether
 * anything moved. Ending a transition makes the kind negative, which stops Step until another
 * Setup. The functions at the end obtain and return screen-sized pictures through the engine's
 * tracker.
 */
#include "graphics/screen_transition.h"

#include <algorithm>

#include "engine/game_exceptions.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/image_helpers.h"
#include "graphics/image_load.h"
#include "graphics/rect_set.h"

namespace {

constexpr int32_t W = ScreenTransition::kWidth;
constexpr int32_t H = ScreenTransition::kHeight;

bool IsScreenPicture(const JnBaseImage* p) {
    return p && p->IsCreated() && p->GetWidth() == W && p->GetHeight() == H &&
           p->GetBytesPerPixel() == 4;
}

bool FrameCounted(int32_t kind) {
    return kind >= 7 && kind <= 12;
}

// The frame that ends a frame-counted kind.
int32_t EndFrame(int32_t kind) {
    switch (kind) {
        case 7:
        case 9:
            return 36;
        case 8:
        case 10:
            return 20;
        case 11:
            return 70;
        default:
            return 37;
    }
}

// Whole 1280 x 720 pictures copied and blended into an image at (0, y).
bool Copy(JnBaseImage* to, int32_t y, JnBaseImage* from, int32_t fromY = 0) {
    return to->Blit(0, y, from, 0, fromY, W, H);
}

// The ratio is b's share out of 128, capped there so that a larger value still means b alone.
bool Blend(JnBaseImage* to, int32_t y, JnBaseImage* a, int32_t ay, JnBaseImage* b, int32_t by,
           int32_t ratio) {
    return to->Crossfade(0, y, a, 0, ay, b, 0, by, W, H, std::min(ratio, 128));
}

// Raw access to 4-byte pixels while both images are locked.
class RawPair {
public:
    // The same image given twice is locked once, and the destructor mirrors that. Each flag
    // records its own lock, so a failure of one still releases the other.
    RawPair(JnBaseImage* a, JnBaseImage* b) : a_(a), b_(b) {
        okA_ = a_->Lock();
        okB_ = b_ == a_ || b_->Lock();
    }
    ~RawPair() {
        if (okB_ && b_ != a_) {
            b_->Unlock();
        }
        if (okA_) {
            a_->Unlock();
        }
    }
    RawPair(const RawPair&) = delete;
    RawPair& operator=(const RawPair&) = delete;
    bool Ok() const { return okA_ && okB_; }

private:
    JnBaseImage* a_;
    JnBaseImage* b_;
    bool okA_ = false;
    bool okB_ = false;
};

uint8_t* At(JnBaseImage* img, int32_t x, int32_t y) {
    return img->RowAt(y) + static_cast<intptr_t>(x) * 4;
}

// Smears the (x, y, w, h) part of `from` over the (tx, ty, tw, th) part of `to`.
bool SmearPart(JnBaseImage* from, int32_t x, int32_t y, int32_t w, int32_t h, JnBaseImage* to,
               int32_t tx, int32_t ty, int32_t tw, int32_t th) {
    RawPair locks(from, to);
    if (!locks.Ok()) {
        return false;
    }
    SmearScaleImage(At(from, x, y), w, h, from->GetPitch(), At(to, tx, ty), tw, th, to->GetPitch());
    return true;
}

// The halos' speeds: HaloBlueB, HaloYellowB, HaloYellowS, HaloBlueS, HaloGreen.
constexpr int32_t kHaloSpeed[5] = {240, 84, 366, 160, 292};
// Each ratio is about 128 divided by 8, 7, 6 down to 2. Since every blend works on the result of
// the last, the old picture loses an equal eighth each time and one eighth is left after seven
// frames.
constexpr int32_t kWaterRatio[7] = {16, 18, 21, 26, 32, 43, 64};

}  // namespace

ScreenTransition::~ScreenTransition() {
    water_.Free();
    wipe_.Free();
    halo_.Free();
}

void ScreenTransition::Init() {
    water_.Free();
    wipe_.Free();
    halo_.Free();
    old_ = nullptr;
    new_ = nullptr;
    kind_ = -1;
}

bool ScreenTransition::Setup(int32_t kind, JnBaseImage* oldPicture, JnBaseImage* newPicture,
                             int32_t parameter) {
    if (!IsScreenPicture(oldPicture) || !IsScreenPicture(newPicture)) {
        return false;
    }
    old_ = oldPicture;
    new_ = newPicture;
    kind_ = kind;
    parameter_ = parameter;
    pulses_ = 0;
    progress_ = 0;
    // Marks that nothing has been drawn yet; Draw answers by showing the old picture, whatever the
    // progress already is.
    lastProgress_ = -1;
    frame_ = 0;
    return true;
}

void ScreenTransition::SetPulses(int32_t pulses) {
    pulses_ = pulses;
    // The product is formed in 64 bits. With parameter 50, 7 pulses give 350 / 100 = 3.
    progress_ = static_cast<int32_t>(int64_t{parameter_} * pulses_ / 100);
}

// Setup keeps bare pointers, so this must run before the owner releases pictures that a later Step
// would still use.
void ScreenTransition::DropPictures() {
    old_ = nullptr;
    new_ = nullptr;
}

void ScreenTransition::Step(JnBaseImage* target, int32_t y, JnRectSet* changed) {
    if (kind_ < 0 || !old_ || !new_ || !target || !target->IsCreated() ||
        target->GetBytesPerPixel() != 4 || target->GetWidth() < W || y < 0 ||
        int64_t{y} + H > target->GetHeight()) {
        return;
    }
    const bool drew = Draw(target, y);
    if (drew && changed) {
        changed->Add(JnRect{0, y, W, y + H});
    }
    // Stored after Draw, which compares the new progress with that of the previous step.
    lastProgress_ = progress_;
}

bool ScreenTransition::Draw(JnBaseImage* target, int32_t y) {
    const int32_t p = progress_;
    // Besides cutting at once, this keeps the kind within the bounds of the ends table below.
    if (kind_ > 14) {
        Copy(target, y, new_);
        End();
        return true;
    }
    if (lastProgress_ < 0) {
        frame_ = 0;
        Copy(target, y, old_);
        return true;
    }
    auto cut = [&] {
        Copy(target, y, new_);
        End();
        return true;
    };
    if (FrameCounted(kind_)) {
        // A missing effect cuts at once, as for the wipes below.
        if ((kind_ == 11 && !water_.IsLoaded()) || (kind_ == 12 && !halo_.IsLoaded())) {
            return cut();
        }
        if (p == lastProgress_) {
            return false;
        }
        // Progress only acts as a clock here: a jump from 3 to 8 still counts as one frame.
        ++frame_;
        if (frame_ >= EndFrame(kind_)) {
            return cut();
        }
        DrawFrame(target, y);
        return true;
    }
    // Progress-driven kinds.
    const int32_t ends[] = {32, 16, 64, 160, 160, 160, 160, 0, 0, 0, 0, 0, 0, 32, 32};
    if (p >= ends[kind_] || ((kind_ == 13 || kind_ == 14) && !wipe_.IsLoaded())) {
        return cut();
    }
    if (p == lastProgress_) {
        return false;
    }
    switch (kind_) {
        case 0:
        case 1:
        case 2: {
            // The steps reach the full ratio of 128 exactly at the ends in the table: 4 x 32, 8 x
            // 16 and 2 x 64.
            const int32_t step = kind_ == 0 ? 4 : kind_ == 1 ? 8 : 2;
            if (step * p >= 128) {
                return cut();
            }
            Blend(target, y, old_, 0, new_, 0, step * p);
            return true;
        }
        case 3: {
            // At p = 40, dy is 180: the old picture moves up 180 rows and the first 180 rows of
            // the new one fill the bottom.
            const int32_t dy = p * H / 160;
            target->Blit(0, y, old_, 0, dy, W, H - dy);
            if (dy > 0) {
                target->Blit(0, y + H - dy, new_, 0, 0, W, dy);
            }
            return true;
        }
        case 4: {
            const int32_t dy = p * H / 160;
            target->Blit(0, y + dy, old_, 0, 0, W, H - dy);
            if (dy > 0) {
                target->Blit(0, y, new_, 0, H - dy, W, dy);
            }
            return true;
        }
        case 5: {
            // At p = 40, dx is 320: the old picture moves right and the new one's last 320 columns
            // enter at the left.
            const int32_t dx = p * W / 160;
            target->Blit(dx, y, old_, 0, 0, W - dx, H);
            if (dx > 0) {
                target->Blit(0, y, new_, W - dx, 0, dx, H);
            }
            return true;
        }
        case 6: {
            const int32_t dx = p * W / 160;
            target->Blit(0, y, old_, dx, 0, W - dx, H);
            if (dx > 0) {
                target->Blit(W - dx, y, new_, 0, 0, dx, H);
            }
            return true;
        }
        case 13: {
            JnAlpha* mask = wipe_.Mask();
            JnAlpha* work = wipe_.Work();
            // At p = 8, v is 128 and the mask is used less 127; at p = 16, v is 256 and it is used
            // as it is; at p = 24 it is used plus 128. Each step starts from the mask again, not
            // from the previous work plane.
            const int32_t v = 16 * p;
            if (v > 510) {
                return cut();
            }
            JnAlpha* through = mask;
            if (v <= 254) {
                work->SubFrom(mask, mask->GetWidth(), mask->GetHeight(), 255 - v);
                through = work;
            } else if (v >= 257) {
                work->AddFrom(mask, mask->GetWidth(), mask->GetHeight(), v - 256);
                through = work;
            }
            target->MaskWipe(y, old_, new_, through);
            return true;
        }
        case 14: {
            JnAlpha* mask = wipe_.Mask();
            JnAlpha* work = wipe_.Work();
            // The threshold climbs from 8 at p = 1 to 248 at p = 31, the last progress before the
            // cut.
            work->ThresholdFrom(mask, mask->GetWidth(), mask->GetHeight(), 8 * p);
            target->MaskWipe(y, old_, new_, work);
            return true;
        }
        default:
            return false;
    }
}

bool ScreenTransition::DrawFrame(JnBaseImage* target, int32_t y) {
    const int32_t n = frame_;
    // The insets grow by one 160th of the screen per frame, which keeps its proportions: at n = 10
    // they are 80 and 45, leaving a centre of 1120 x 630.
    const int32_t e = n * W / 160;
    const int32_t f = n * H / 160;
    switch (kind_) {
        case 7:
            // The centre of old_ is enlarged onto the target, then old_ is replaced by that frame
            // mixed with the new picture. The zoom thus feeds on its own output, and from frame 32
            // old_ holds only the new picture's content.
            SmearPart(old_, e, f, W - 2 * e, H - 2 * f, target, 0, y, W, H);
            if (4 * n <= 128) {
                Blend(old_, 0, target, y, new_, 0, 4 * n);
            }
            return true;
        case 8: {
            if (n == 1) {
                return Copy(target, y, old_);
            }
            // The previous frame, still in the target, is enlarged into old_ as a backdrop. The
            // new picture is then scaled over its centre, from 992 x 558 at n = 2 to 1264 x 712 at
            // n = 19.
            SmearPart(target, e, y + f, W - 2 * e, H - 2 * f, old_, 0, 0, W, H);
            const int32_t g = (20 - n) * W / 160;
            const int32_t h = (20 - n) * H / 160;
            {
                RawPair locks(new_, old_);
                if (locks.Ok()) {
                    ScaleImageNearest(new_->GetBits(), new_->GetPitch(), At(old_, g, h), W - 2 * g,
                                      H - 2 * h, old_->GetPitch());
                }
            }
            // The ratio stays at 16 up to n = 6, then rises by 8 a frame to 120 at n = 19.
            return Blend(target, y, target, y, old_, 0, std::max(16, 8 * n - 32));
        }
        case 9:
            Blend(target, y, target, y, new_, 0, 32);
            SmearPart(old_, 0, 0, W, H, target, e, y + f, W - 2 * e, H - 2 * f);
            // Keeps the finished frame as the source that the next one shrinks further, which
            // builds up the trail.
            return old_->Blit(0, 0, target, 0, y, W, H);
        case 10: {
            if (n >= 16) {
                return Blend(target, y, target, y, new_, 0, 32);
            }
            const int32_t g = (16 - n) * W / 160;
            const int32_t h = (16 - n) * H / 160;
            // old_ is only scratch space here: it takes an enlarged centre of the new picture,
            // whose insets fall from 120 and 67 at n = 1 to 8 and 4 at n = 15.
            SmearPart(new_, g, h, W - 2 * g, H - 2 * h, old_, 0, 0, W, H);
            Blend(target, y, target, y, old_, 0, 32);
            return old_->Blit(0, 0, target, 0, y, W, H);
        }
        case 11: {
            const int32_t phase = (8 * n) % 256;
            JnBaseImage* from = n <= 38 ? old_ : new_;
            // Rises to 31, holds there while old_ is mixed towards the new picture, then falls
            // from 31 at n = 39 to 1 at n = 69.
            const int32_t row = n <= 31 ? n : n <= 38 ? 31 : 70 - n;
            if (n >= 32 && n <= 38) {
                Blend(old_, 0, old_, 0, new_, 0, kWaterRatio[n - 32]);
            }
            RawPair locks(from, target);
            if (locks.Ok()) {
                water_.Ripple(from->GetBits(), from->GetPitch(), target->RowAt(y),
                              target->GetPitch(), phase, row);
            }
            return true;
        }
        case 12: {
            if (n == 1) {
                // old_ is changed for good into the tinted picture with the halo background added;
                // frames 1 to 4 fade the target towards it.
                old_->TintRect(0, 0, W - 1, H - 1, 0x404040);
                JnImage* back = halo_.Picture(0);
                old_->AddBlit(0, 0, back, 0, 0, back->GetWidth(), back->GetHeight());
                return Blend(target, y, target, y, old_, 0, 32);
            }
            if (n <= 4) {
                // Together with the 32 of frame 1, these take away about a quarter of the original
                // picture per frame, as each blend acts on what the last one left.
                const int32_t ratios[] = {43, 64, 128};
                return Blend(target, y, target, y, old_, 0, ratios[n - 2]);
            }
            // Redraws the whole picture, which also removes the halos of the previous frame. The
            // ratio runs from 0 at n = 5 to 124 at n = 36.
            Blend(target, y, old_, 0, new_, 0, 4 * n - 20);
            for (int i = 0; i < 5; ++i) {
                JnImage* halo = halo_.Picture(i + 1);
                // Each halo's centre leaves the top left corner along a 4:3 line. At n = 21 and
                // speed 240, k is 120 and the centre lies at (160, y + 120).
                const int32_t k = (n - 5) * kHaloSpeed[i] / 32;
                const int32_t w = halo->GetWidth();
                const int32_t h = halo->GetHeight();
                target->AddBlit(4 * k / 3 - w / 2, y + k - h / 2, halo, 0, 0, w, h);
            }
            return true;
        }
        default:
            return false;
    }
}

JnImage* CreateScreenImage() {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (!tracker) {
        throw EGameErr("CreateScreenImage: no tracker");
    }
    JnImage* image = tracker->CreateImage();
    if (!image) {
        throw EGameErr("CreateScreenImage: image not made");
    }
    image->SetBytesPerPixel(DefaultImagePixelSize());
    if (!image->SetSize(ScreenTransition::kWidth, ScreenTransition::kHeight) || !image->Create()) {
        // Hands the unfinished image back before throwing, since the caller gets no pointer to
        // release.
        tracker->ReleaseImage(image);
        throw EGameErr("CreateScreenImage: storage not made");
    }
    return image;
}

void ReleaseScreenImage(JnImage*& image) {
    if (!image) {
        return;
    }
    if (JnObjTracker* tracker = GetEngineGlobals().tracker) {
        tracker->ReleaseImage(image);
    }
    // Cleared even when the engine has no tracker, so the caller's pointer does not linger.
    image = nullptr;
}
