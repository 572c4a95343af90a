#pragma once

// Animation players: one pattern of an animation program (ui/anime_data.h)
// at a time, one step per clock tick.
//
// `JnCustomAnimeStat` holds the playing state and the stepping rules over
// four abstract lookups; `JnAnimeStat` answers them from a `JnAnimeData`
// (not owned; several players may share it) and draws random waits from
// `EngineRandom()`.
//
// One tick (`Update`) adds 1 to the counter and then repeats, only after a
// step that used up ticks (a wait above 0; the counter a new pattern clears
// does not count): rest when the frame is a stop of wait 0;
// when the counter has reached the wait, take the wait off and act by the
// frame's type (0 stop, 1/2 next frame or stop after the last, 3 back to
// the first frame, 4 the next pattern or stop after pattern 15); stop when
// the counter is below the (new) wait. So leftover ticks carry over, a
// timed frame's end also passes one following frame of wait 0, and a run of
// frames of wait 0 advances one per tick.
//
// Thread rule: a player is used by one thread at a time (the one that ticks
// the panels).

#include <cstdint>

#include "ui/anime_data.h"

class JnCustomAnimeStat {
public:
    JnCustomAnimeStat() = default;
    virtual ~JnCustomAnimeStat() = default;
    JnCustomAnimeStat(const JnCustomAnimeStat&) = delete;
    JnCustomAnimeStat& operator=(const JnCustomAnimeStat&) = delete;

    // Record n of the current pattern; null when out of range.
    virtual const JnAnimeFrame* GetFrame(int32_t n) const = 0;
    // A random number from 0 to n - 1; -1 when n <= 0.
    virtual int32_t Random(int32_t n) = 0;
    // Back to the first frame of pattern 0, counter 0.
    virtual void Reset();
    virtual int32_t GetPatternCount() const = 0;
    virtual bool HasData() const = 0;
    virtual int32_t GetPatternLength(int32_t n) const = 0;

    // Starts pattern n; false (nothing changed) when n is not a pattern.
    bool SetPattern(int32_t n);
    // Enters frame n of the current pattern (only with data; false
    // without). A missing frame gives type, image and wait 0 and true;
    // otherwise true when the image changed.
    bool LoadFrame(int32_t n);
    // One tick; true when the image changed.
    bool Update();

    uint8_t Pattern() const { return pattern_; }
    int32_t Frame() const { return frame_; }
    uint8_t Type() const { return type_; }
    uint8_t Image() const { return image_; }
    uint16_t Wait() const { return wait_; }
    int32_t Counter() const { return counter_; }

private:
    void ClearFrame() {
        type_ = 0;
        image_ = 0;
        wait_ = 0;
    }

    uint8_t pattern_ = 0;
    int32_t frame_ = 0;  // as wide as a pattern's length (up to 65535 frames)
    uint8_t type_ = 0;
    uint8_t image_ = 0;
    uint16_t wait_ = 0;
    int32_t counter_ = 0;
};

class JnAnimeStat : public JnCustomAnimeStat {
public:
    // Empty, without data; steps `EngineRandom()` (tick count mod 4096) + 1
    // times, the tick count read from the program clock, so random waits
    // differ from run to run.
    JnAnimeStat();

    const JnAnimeFrame* GetFrame(int32_t n) const override;
    int32_t Random(int32_t n) override;
    int32_t GetPatternCount() const override { return JnAnimeData::kPatterns; }
    bool HasData() const override { return data_ != nullptr; }
    // 0 without loaded data or for n outside 0..15.
    int32_t GetPatternLength(int32_t n) const override;

    // Attaches (or with null detaches) the program; not owned. The playing
    // state is left as it is: the owner calls `SetPattern` or `Reset`.
    void SetData(const JnAnimeData* data) { data_ = data; }
    const JnAnimeData* Data() const { return data_; }

private:
    const JnAnimeData* data_ = nullptr;
};
