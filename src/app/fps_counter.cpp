#include "app/fps_counter.h"

#include "platform/clock.h"

void FpsCounter::Reset() {
    start_.fill(0);
    count_.fill(0);
    current_ = 0;
    value_ = 0;
}

int32_t FpsCounter::Update() {
    return UpdateAt(platform::ProgramClock().TimeMs());
}

int32_t FpsCounter::UpdateAt(uint32_t timeMs) {
    const uint32_t sinceStart = timeMs - start_[current_];
    if (sinceStart >= kGapMs) {
        // No frame for a second: every slot is stale, not only the current
        // one, so the rate starts again from nothing.
        start_.fill(0);
        count_.fill(0);
        start_[current_] = timeMs;
        count_[current_] = 1;
        value_ = 0;
        return 0;
    }
    if (sinceStart < kSlotMs) {
        ++count_[current_];
        return value_;
    }
    const int32_t previous = current_;
    current_ = (current_ + 1) % kSlots;
    start_[current_] = start_[previous] + kSlotMs;
    count_[current_] = 1;
    int32_t sum = 0;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (i != current_) {
            sum += count_[i];
        }
    }
    value_ = sum > kMaxValue ? kMaxValue : sum;
    return value_;
}
