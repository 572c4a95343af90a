#pragma once

// The frame-rate display's counter: five slots of a quarter second each; the
// rate is the frames of the four slots before the current one (the last
// second), at most 999.
//
// Thread rule: one caller at a time (the drawing, under the window's draw
// lock).

#include <array>
#include <cstdint>

class FpsCounter {
public:
    static constexpr int32_t kSlots = 5;
    static constexpr uint32_t kSlotMs = 250;
    static constexpr uint32_t kGapMs = 1000;
    static constexpr int32_t kMaxValue = 999;

    // Every field 0.
    void Reset();
    // Counts one presented frame at the program clock's time; the rate.
    int32_t Update();
    // The same at `timeMs` (the 32-bit wrapping millisecond count).
    int32_t UpdateAt(uint32_t timeMs);
    int32_t Value() const { return value_; }

private:
    std::array<uint32_t, kSlots> start_{};
    std::array<int32_t, kSlots> count_{};
    int32_t current_ = 0;
    int32_t value_ = 0;
};
