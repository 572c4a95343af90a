/*
 * Puts pictures on a panel, takes them off again and draws from one block of the strip they hold.
 * Loading and creating leave plain pointers in the panel, and ReleasePanelImage passes them to the
 * shared count, which decides whether they are released. Both drawing functions cut the request to
 * a single block before they move the source down to the current one.
 */
#include "ui/panel_image.h"

#include <algorithm>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/image_load.h"
#include "ui/shared_pictures.h"
#include "ui/std_panel.h"

namespace {

// The part of (s, length) inside 0..limit, from s (nothing when s is outside).
int32_t CutLength(int32_t s, int32_t length, int32_t limit) {
    if (s < 0 || s >= limit) {
        return 0;
    }
    // With s 30, length 50 and limit 64 the result is 34. A negative length comes back unchanged,
    // which is why the callers test for 0 or less.
    return static_cast<int32_t>(std::min<int64_t>(length, int64_t{limit} - s));
}

}  // namespace

bool LoadPanelImage(const char* name, JnStdPanel& panel, JnFileSystem& files) {
    JnImage* image = nullptr;
    JnAlpha* mask = nullptr;
    if (!CreateImageFromFile(name, files, image, &mask)) {
        return false;
    }
    // Reached only after a successful load, so a failed one leaves the panel as it was.
    panel.SetImage(image);
    panel.SetDrawMode(mask != nullptr ? kDrawMasked : kDrawOpaque);
    // Also called with null, so that the mask of an earlier picture does not stay on the panel.
    panel.SetAlpha(mask);
    return true;
}

bool CreatePanelImage(int32_t width, int32_t height, JnStdPanel& panel) {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    JnImage* image = tracker != nullptr ? tracker->CreateImage() : nullptr;
    if (image == nullptr) {
        return false;
    }
    image->SetBytesPerPixel(DefaultImagePixelSize());
    if (!image->SetSize(width, height) || !image->Create()) {
        // The tracker cannot be null here, since the image came from it.
        tracker->ReleaseImage(image);
        return false;
    }
    panel.SetImage(image);
    panel.SetDrawMode(kDrawOpaque);
    return true;
}

void ReleasePanelImage(JnStdPanel& panel) {
    // Each pointer is read before the panel is cleared, and the panel is cleared before the object
    // may be released, so it is not left pointing at a released picture.
    JnBaseImage* image = panel.Image();
    panel.SetImage(nullptr);
    JnBaseAlpha* mask = panel.Alpha();
    panel.SetAlpha(nullptr);
    // A picture other panels still share stays until the last one lets go.
    shared_pictures::LetImage(image, true);
    shared_pictures::LetAlpha(mask, true);
}

bool DrawPanelFrame(JnStdPanel& panel, JnBaseImage& target, int32_t x, int32_t y, int32_t sx,
                    int32_t sy, int32_t width, int32_t height, int32_t opacity) {
    JnBaseImage* image = panel.Image();
    if (image == nullptr) {
        return false;
    }
    if (opacity <= 0) {
        return true;
    }
    // A block count of 0 or less is taken as 1, which avoids a division by zero.
    const int32_t blockHeight = image->GetHeight() / std::max(panel.NumBlock(), 1);
    width = CutLength(sx, width, image->GetWidth());
    height = CutLength(sy, height, blockHeight);
    if (width <= 0 || height <= 0) {
        return true;
    }
    // Moved only after the cut, which is relative to the block. In a strip 96 high with 4 blocks,
    // each is 24 high: sy 5 with height 30 is cut to 19, and block 2 then makes sy 53.
    sy += panel.BlockIndex() * blockHeight;
    if (JnBaseAlpha* mask = panel.Alpha()) {
        return opacity >= 128
                   ? target.MaskedBlit(x, y, image, sx, sy, width, height, mask)
                   : target.MaskedBlendBlit(x, y, image, sx, sy, width, height, mask, opacity);
    }
    return opacity >= 128 ? target.Blit(x, y, image, sx, sy, width, height)
                          : target.BlendBlit(x, y, image, sx, sy, width, height, opacity);
}

bool DrawPanelMaskColor(JnStdPanel& panel, JnBaseImage& target, int32_t x, int32_t y, int32_t sx,
                        int32_t sy, int32_t width, int32_t height, uint32_t pixel,
                        int32_t opacity) {
    JnBaseAlpha* mask = panel.Alpha();
    if (mask == nullptr) {
        return false;
    }
    // The sizes come from the mask, so this works on a panel without an image.
    const int32_t blockHeight = mask->GetHeight() / std::max(panel.NumBlock(), 1);
    width = CutLength(sx, width, mask->GetWidth());
    height = CutLength(sy, height, blockHeight);
    if (width <= 0 || height <= 0) {
        return true;
    }
    // The opacity is passed on without a test here, so 0 or less reaches FillThroughMask too.
    return target.FillThroughMask(x, y, pixel, sx, sy + panel.BlockIndex() * blockHeight, width,
                                  height, mask, opacity);
}
