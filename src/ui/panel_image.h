#pragma once

// Pictures on panels: loading a picture file onto a standard panel, making
// a blank picture for one, releasing them, and drawing the current block of
// a panel's strip with an opacity. The panel never owns its picture: these
// functions create and release it (and its mask) through the engine's
// global tracker.
//
// Thread rule: the thread that builds or draws the screen.

#include <cstdint>

class JnBaseImage;
class JnFileSystem;
class JnStdPanel;

// `CreateImageFromFile`; on success the image goes on the panel, with its
// mask (an RGBA PNG's) as the panel's alpha and draw mode 1, or without a
// mask draw mode 0; the panel is invalidated when mode or mask changed.
// The load result; the panel's old picture is the caller's to release.
bool LoadPanelImage(const char* name, JnStdPanel& panel, JnFileSystem& files);
// A blank tracked image of the default pixel size and this size, set on the
// panel with draw mode 0. False (nothing left) when it cannot be made.
bool CreatePanelImage(int32_t width, int32_t height, JnStdPanel& panel);
// Takes the image and mask off the panel and releases them through the
// tracker (only what the tracker made is released); a picture that other
// panels share is released when the last of them lets go of it
// (ui/shared_pictures.h).
void ReleasePanelImage(JnStdPanel& panel);

// Draws (sx, sy, width, height) of the panel's current block at (x, y):
// width and height cut to the picture and the block; with the panel's mask
// MaskedBlit (opacity 128 or more) or MaskedBlendBlit (1..127), without
// Blit or BlendBlit; opacity 0 or less draws nothing (true). False without
// a picture, otherwise the pixel operation's result.
bool DrawPanelFrame(JnStdPanel& panel, JnBaseImage& target, int32_t x, int32_t y, int32_t sx,
                    int32_t sy, int32_t width, int32_t height, int32_t opacity);
// Paints the raw pixel through (sx, sy, width, height) of the current block
// of the panel's mask at (x, y) with the opacity (FillThroughMask). False
// without a mask, otherwise the operation's result.
bool DrawPanelMaskColor(JnStdPanel& panel, JnBaseImage& target, int32_t x, int32_t y, int32_t sx,
                        int32_t sy, int32_t width, int32_t height, uint32_t pixel, int32_t opacity);
