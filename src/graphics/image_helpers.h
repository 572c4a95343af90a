#pragma once

// Free functions beside the pixel operations for particular uses: the two
// scaling copies of the zoom transitions, the area resample of the save
// thumbnails, and the clipped lines of the stage's rain. All of them work on
// 4-byte pixels unless said otherwise.
//
// Thread rule: none; each call works on the images it is given, which one
// thread uses at a time.

#include <cstdint>

#include "graphics/rect.h"

class JnBaseAlpha;
class JnBaseImage;
class JnImage;

// Both scaling copies step the two sizes S (source) and T (target) of an
// axis together: the loop runs max(S, T) times; each time the pixel (row) is
// written, then the target and source accumulators (from 0) add T and S and
// each pointer moves on by one when its accumulator reaches max(S, T), which
// is then taken off. Shrinking thus writes a target pixel several times (the
// last source wins), enlarging writes a source pixel to several targets.
//
// The whole 1280 x 720 source picture to a target of the given size; whole
// 4-byte pixels are copied.
void ScaleImageNearest(const uint8_t* source, int32_t sourcePitch, uint8_t* target,
                       int32_t targetWidth, int32_t targetHeight, int32_t targetPitch);
// Each visit makes a target pixel (source + 3 x target) / 4 in blue, green
// and red, and its fourth byte 255.
void SmearScaleImage(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t sourcePitch, uint8_t* target, int32_t targetWidth,
                     int32_t targetHeight, int32_t targetPitch);

// Area-weighted resampling: each target pixel is the average (truncated) of
// the source pixels it covers, each weighted by the part covered in whole
// units of 1 / (target size) of a source pixel; blue, green and red are
// averaged and the fourth byte is 0, except that a target pixel lying within
// one source pixel copies it whole. Sides are at most 16384 (kMaxImageSide);
// beyond, nothing is written.
void ResampleRowArea(const uint8_t* source, int32_t sourceWidth, uint8_t* target,
                     int32_t targetWidth);
// Rows first (ResampleRowArea), then rows combined the same way with one row
// of 32-bit accumulators per channel; the working row and the accumulators
// come from the global tracker and go back to it. False (nothing written)
// for a side below 1 or above 16384 or when the tracker has no memory.
bool ResampleImageArea(int32_t sourceWidth, const uint8_t* source, int32_t sourceHeight,
                       int32_t sourcePitch, uint8_t* target, int32_t targetWidth,
                       int32_t targetHeight, int32_t targetPitch);

inline constexpr int32_t kThumbnailWidth = 228;
inline constexpr int32_t kThumbnailHeight = 128;

// A tracked 228 x 128 X8R8G8B8 image resampled from the whole surface (any
// image), which the caller releases through the tracker; null, with nothing
// left tracked, without a surface or when an image cannot be made or filled.
JnImage* MakeThumbnail(JnBaseImage* surface);

// Lines on images of 3 or 4 bytes per pixel (otherwise false): end points
// clamped to -32768..32768, both drawn; the clip rectangle is first cut to
// the image; blue, green and red alone are written. The pixels are those of
// the whole line (from the end with the smaller x, the major axis stepping
// by one, the other at the rounded position, halves rounded up), and drawing
// starts at the first step inside the clip. True when nothing is in it.
// They run in the pixel-operation frame (pixel_op_frame.h).
bool DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, const JnRect& clip,
              JnBaseImage* image);
// With a created mask at least as large as the image: each pixel whose mask
// value m is not 0 gets m / 8 added (saturating); else DrawLine of 0x202020.
bool DrawLineAddMask(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const JnRect& clip,
                     JnBaseAlpha* mask, JnBaseImage* image);
// The line (xTop, 0)-(xBottom, 719), each pixel darkened by 32 (saturating at
// 0); nothing for a clip rectangle below row 719 or without height.
bool DrawLineDarken(int32_t xTop, int32_t xBottom, const JnRect& clip, JnBaseImage* image);
