/*
 * Steps through the frames of an animation pattern by weighing a tick counter against the current
 * frame's wait. SetPattern and Reset choose the pattern and hand frame 0 to LoadFrame, which
 * copies the record into type, image and wait; Update works on those copies and calls the same
 * methods to move on. GetFrame looks records up in the current pattern, so pattern_ has to be set
 * before a frame is loaded.
 */
#include "ui/anime_stat.h"

#include <limits>

#include "engine/random.h"
#include "platform/clock.h"

void JnCustomAnimeStat::Reset() {
    if (GetPatternCount() <= 0) {
        return;
    }
    counter_ = 0;
    pattern_ = 0;
    frame_ = 0;
    if (HasData() && GetPatternLength(0) > 0) {
        LoadFrame(0);
    } else {
        ClearFrame();
    }
}

bool JnCustomAnimeStat::SetPattern(int32_t n) {
    if (n < 0 || n >= GetPatternCount()) {
        return false;
    }
    counter_ = 0;
    pattern_ = static_cast<uint8_t>(n);
    frame_ = 0;
    if (HasData() && GetPatternLength(n) > 0) {
        LoadFrame(0);
    } else {
        ClearFrame();
    }
    return true;
}

bool JnCustomAnimeStat::LoadFrame(int32_t n) {
    if (!HasData()) {
        return false;
    }
    const JnAnimeFrame* record = GetFrame(n);
    if (record == nullptr) {
        ClearFrame();
        return true;
    }
    const uint8_t before = image_;
    frame_ = n;
    type_ = record->type;
    image_ = record->image;
    wait_ = record->wait;
    // A stored wait of 10 becomes 0 to 9 ticks, drawn anew on each entry. Random answers 0 with
    // -1, which the cast would turn into 65535.
    if (type_ == 2) {
        // A stored wait of 0 has no random range: the frame waits 0 ticks.
        wait_ = wait_ == 0 ? 0 : static_cast<uint16_t>(Random(wait_));
    }
    return image_ != before;
}

bool JnCustomAnimeStat::Update() {
    if (!HasData()) {
        return false;
    }
    // The counter also runs while a stop rests, so it is held at the maximum instead of
    // overflowing.
    if (counter_ < std::numeric_limits<int32_t>::max()) {
        ++counter_;
    }
    bool changed = false;
    for (;;) {
        if (type_ == 0 && wait_ == 0) {
            break;
        }
        if (counter_ < wait_) {
            break;
        }
        // Only a step that used up ticks repeats; a new pattern's cleared
        // counter does not count as used.
        const bool consumed = wait_ > 0;
        // With counter 3, wait 3 and a next frame of wait 0, the counter drops to 0, the next
        // frame loads, and the loop passes it in the same tick.
        counter_ -= wait_;
        switch (type_) {
            case 0:
                // A timed stop becomes a resting one, which the first test of the loop catches.
                wait_ = 0;
                break;
            case 1:
            case 2:
                if (frame_ + 1 < GetPatternLength(pattern_)) {
                    changed = LoadFrame(frame_ + 1) || changed;
                } else {
                    type_ = 0;
                }
                break;
            case 3:
                changed = LoadFrame(0) || changed;
                break;
            case 4:
                if (pattern_ + 1 < JnAnimeData::kPatterns) {
                    SetPattern(pattern_ + 1);
                    changed = true;
                } else {
                    type_ = 0;
                }
                break;
            default:
                break;
        }
        if (counter_ < wait_ || !consumed) {
            break;
        }
    }
    return changed;
}

JnAnimeStat::JnAnimeStat() {
    JnRandom& random = EngineRandom();
    const uint32_t steps = platform::ProgramClock().TickCount() % 4096 + 1;
    for (uint32_t i = 0; i < steps; ++i) {
        random.Next();
    }
}

const JnAnimeFrame* JnAnimeStat::GetFrame(int32_t n) const {
    if (data_ == nullptr || !data_->IsLoaded() || Pattern() >= JnAnimeData::kPatterns || n < 0) {
        return nullptr;
    }
    // The ends are cumulative: with ends 4 and 9, pattern 1 starts at record 4 and its frame 2 is
    // record 6.
    const int32_t start = Pattern() == 0 ? 0 : data_->PatternEnd(Pattern() - 1);
    const int32_t length = data_->PatternEnd(Pattern()) - start;
    if (n >= length || start + n >= data_->FrameCount()) {
        return nullptr;
    }
    return data_->Frames() + start + n;
}

int32_t JnAnimeStat::Random(int32_t n) {
    if (n <= 0) {
        return -1;
    }
    return static_cast<int32_t>(EngineRandom().NextBelow(static_cast<uint32_t>(n)));
}

int32_t JnAnimeStat::GetPatternLength(int32_t n) const {
    if (data_ == nullptr || !data_->IsLoaded() || n < 0 || n >= JnAnimeData::kPatterns) {
        return 0;
    }
    return data_->PatternEnd(n) - (n == 0 ? 0 : data_->PatternEnd(n - 1));
}
