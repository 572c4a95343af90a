#pragma once

// The move from one 1280 x 720 picture (the old one) to another (the new
// one) in one of 15 kinds: crossfades (0-2), push slides (3-6), zooms with
// smears (7-10), the water ripple (11), the halo flash (12) and two wipes
// through a grey mask (13, 14).
//
// The owner sets a transition up, adds the frame pulses (progress =
// parameter x pulses / 100, truncated) and calls Step from the frame's
// drawing; Step draws the current state into the target at (0, y), reports
// that rectangle and sets the kind to -1 once the transition has ended.
// Progress-driven kinds (0-6, 13, 14) draw nothing while the progress stays;
// frame-counted kinds (7-12) draw one frame per step in which it moved, up
// to their end frame (36, 20, 36, 20, 70, 37). Kinds 7 to 10 and 12 use the
// old picture as their work image. A water, halo or wipe transition whose
// effect record is not loaded cuts to the new picture on its second step.
//
// Thread rule: set-up, progress and steps happen under the owner's frame
// mutex, one at a time.

#include <cstdint>

#include "graphics/transition_effects.h"

class JnBaseImage;
class JnImage;
class JnRectSet;

class ScreenTransition {
public:
    static constexpr int32_t kWidth = 1280;
    static constexpr int32_t kHeight = 720;

    ScreenTransition() { Init(); }
    ~ScreenTransition();
    ScreenTransition(const ScreenTransition&) = delete;
    ScreenTransition& operator=(const ScreenTransition&) = delete;

    // Frees the effect records; no pictures, kind -1.
    void Init();
    // False, with the running transition left as it was, unless both
    // pictures are created, exactly 1280 x 720 and of 4 bytes per pixel.
    // The kind is not checked (one outside 0..14 shows the new picture).
    bool Setup(int32_t kind, JnBaseImage* oldPicture, JnBaseImage* newPicture, int32_t parameter);
    // Nothing without a transition (kind -1 or no pictures) or into a target
    // that is not of 4 bytes per pixel or cannot hold (0, y, 1280, y + 720).
    void Step(JnBaseImage* target, int32_t y, JnRectSet* changed);

    // The pulses since Setup; the progress follows them.
    void SetPulses(int32_t pulses);
    void AddPulses(int32_t pulses) { SetPulses(pulses_ + pulses); }
    // Forgets the pictures (their owner releases them); a later Step draws nothing.
    void DropPictures();
    // Ends the transition at once (kind -1).
    void End() { kind_ = -1; }

    int32_t Kind() const { return kind_; }
    int32_t Parameter() const { return parameter_; }
    int32_t Pulses() const { return pulses_; }
    int32_t Progress() const { return progress_; }
    int32_t LastProgress() const { return lastProgress_; }
    int32_t Frame() const { return frame_; }
    WaterEffect& Water() { return water_; }
    WipeMask& Wipe() { return wipe_; }
    HaloEffect& Halo() { return halo_; }

private:
    // Draws the current state; true when something was drawn.
    bool Draw(JnBaseImage* target, int32_t y);
    bool DrawFrame(JnBaseImage* target, int32_t y);

    JnBaseImage* old_ = nullptr;
    JnBaseImage* new_ = nullptr;
    int32_t kind_ = -1;
    int32_t parameter_ = 100;
    int32_t pulses_ = 0;
    int32_t progress_ = 0;
    int32_t lastProgress_ = -1;
    int32_t frame_ = 0;
    WaterEffect water_;
    WipeMask wipe_;
    HaloEffect halo_;
};

// A tracked JnImage of the engine's default pixel size, 1280 x 720,
// created; raises EGameErr (detail naming the case) when it cannot be made.
JnImage* CreateScreenImage();
// Releases a tracked image through the engine's tracker and clears the
// pointer (nothing for null; an image the tracker does not hold stays).
void ReleaseScreenImage(JnImage*& image);
