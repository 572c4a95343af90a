#pragma once

// The table of the nine character slots of the stage: the characters shown
// in each slot (with where they come from) and the characters leaving each
// slot (with where they go). `GameState` keeps two of them (current and
// pending) inside its stored image, and the stage keeps one; the layout is
// part of the save format.
//
// Entry i is character slot i: 0..6 are the on-screen slots, entry 7 is
// slot 51 and entry 8 is slot 52.

#include <cstddef>
#include <cstdint>
#include <cstring>

struct StageCharTable {
    static constexpr int kSlots = 9;
    static constexpr int32_t kNoChar = -1;
    static constexpr int32_t kNoCode = -100;

    // Shown set: per slot the character shown there (-1 none), the position
    // code it comes from (-100 when it does not move) and its changed flag.
    int32_t showId[kSlots];
    int32_t showFrom[kSlots];
    uint8_t showChanged[kSlots];
    uint8_t pad0[3];
    // Leaving set: per slot the character leaving from there (-1 none), the
    // position code it goes to and its changed flag.
    int32_t leaveId[kSlots];
    int32_t leaveTo[kSlots];
    uint8_t leaveChanged[kSlots];
    uint8_t pad1[3];

    // All ids -1, all codes -100, all flags and the padding 0.
    void Reset() {
        for (int i = 0; i < kSlots; ++i) {
            showId[i] = kNoChar;
            showFrom[i] = kNoCode;
            showChanged[i] = 0;
            leaveId[i] = kNoChar;
            leaveTo[i] = kNoCode;
            leaveChanged[i] = 0;
        }
        std::memset(pad0, 0, sizeof pad0);
        std::memset(pad1, 0, sizeof pad1);
    }
    // Copies every field of `other`.
    void Assign(const StageCharTable& other) { std::memcpy(this, &other, sizeof *this); }

    bool operator==(const StageCharTable& other) const {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }
};

static_assert(sizeof(StageCharTable) == 168);
static_assert(offsetof(StageCharTable, showId) == 0);
static_assert(offsetof(StageCharTable, showFrom) == 36);
static_assert(offsetof(StageCharTable, showChanged) == 72);
static_assert(offsetof(StageCharTable, pad0) == 81);
static_assert(offsetof(StageCharTable, leaveId) == 84);
static_assert(offsetof(StageCharTable, leaveTo) == 120);
static_assert(offsetof(StageCharTable, leaveChanged) == 156);
static_assert(offsetof(StageCharTable, pad1) == 165);
