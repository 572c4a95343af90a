#pragma once

// Stage character moves: how the character commands rewrite the pending
// `StageCharTable`.
//
// A command never edits the table directly. It turns the table (and the
// pending speaking flags, which travel with the shown characters) into a
// `StageCharList` of moves (character, from code, to code, changed flag,
// speaking flag), applies one list edit (show, hide, move, move all, hide
// all, change) and, only when the edit succeeds, writes the list back. A
// failed edit leaves table and flags untouched.
//
// Position codes: 0..6 the seven slots, 51 and 52 the extra slots, -1 and 7
// one step beyond the edges, slot + 20 in place, slot + 30 above, slot + 40
// below, 50 and 53 beyond the edges for the extra slots, 54 and 55 their
// in-place codes. A code is on screen when it is 0..6, 51 or 52.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scenario/stage_char_table.h"

// Locks of the show, hide and move edits.
inline constexpr int32_t kStageLockArrange = 0x1000;  // arrange the others around the change
inline constexpr int32_t kStageLockKeep = 0x1001;     // leave everyone else where they are

// The pending speaking flags, one per table entry.
using StageSpeakFlags = std::span<uint8_t, StageCharTable::kSlots>;
using StageSpeakFlagsConst = std::span<const uint8_t, StageCharTable::kSlots>;

// Slot and code helpers.
// The slot code of table entry 0..8 (0..6, 51, 52).
int32_t StageSlotOfIndex(int index);
// The table entry of an on-screen code, or -1.
int StageIndexOfSlot(int32_t code);
// True for 0..6, 51 and 52.
bool IsStageOnScreen(int32_t code);
// True for 0..6.
bool IsStageMainSlot(int32_t code);
// The slot a 4-bit slot number names: 7 is 51, 8 is 52, any other the number itself.
int32_t StageSlotOfNibble(int32_t nibble);

// Effect validity per edit.
bool IsStageShowEffect(int32_t effect);
bool IsStageHideEffect(int32_t effect);
bool IsStageMoveEffect(int32_t effect);
bool IsStageMoveAllEffect(int32_t effect);

// The effect tables. `slot` is an on-screen code; each returns nothing for an
// effect that is invalid for that use.
// Where a newcomer shown at `slot` comes from.
std::optional<int32_t> StageShowFromCode(int32_t effect, int32_t slot);
// Where a character standing at `slot` goes when moved. `allMove` is the
// everyone-moves variant, in which 0x270 leaves the extra slots alone.
std::optional<int32_t> StageMoveToCode(int32_t effect, int32_t slot, bool allMove = false);
// Where a character standing at `slot` goes when hidden; never a slot 0..6.
std::optional<int32_t> StageHideToCode(int32_t effect, int32_t slot);

struct StageCharMove {
    int32_t character = -1;
    int32_t from = StageCharTable::kNoCode;
    int32_t to = StageCharTable::kNoCode;
    uint8_t changed = 0;   // 1 when the move is animated (faded in or out)
    uint8_t speaking = 0;  // the pending speaking flag the character carries

    bool operator==(const StageCharMove&) const = default;
};

class StageCharList {
public:
    size_t Count() const { return moves_.size(); }
    const StageCharMove& At(size_t i) const { return moves_.at(i); }
    StageCharMove& At(size_t i) { return moves_.at(i); }
    const std::vector<StageCharMove>& Moves() const { return moves_; }

    void Clear() { moves_.clear(); }
    // Appends a move; the capacity grows by half when full.
    void Add(const StageCharMove& move);

    // Removes every move whose from and to codes are both off screen.
    void Compact();

    // Index of the first move ending at `code`, or -1.
    int FindByTarget(int32_t code) const;
    // Index of the move a slot code names (its low byte: 0x00..0x08 the move
    // ending at that slot, 0x1k the k-th from the left and 0x2k the k-th from
    // the right in the order 0, 1, 51, 2, 3, 4, 52, 5, 6, 0x30 the middle
    // one), or -1.
    int FindBySlotCode(int32_t slotCode) const;

    // Makes room for a character entering slot `t` (0..6) by the show effect
    // `effect`: the occupant leaves or is pushed aside, the neighbours step
    // aside. Nothing for other slots or effects.
    void PlaceEntering(int32_t t, int32_t effect);
    // Spreads the characters ending at slots 0..6 over the positions of
    // their count (1 to 6); seven keep their slots.
    void Arrange();

    // The edits. Each returns true on success and then ends with `Compact`;
    // a failed edit changes nothing.
    bool AddShow(int32_t character, int32_t slotCode, int32_t effect, int32_t lock);
    bool AddHide(int32_t slotCode, int32_t effect, int32_t lock);
    bool AddMove(int32_t slotCode, int32_t effect, int32_t lock);
    bool MoveAll(int32_t effect);
    bool HideAll();
    bool ChangeChar(int32_t slotCode, int32_t character);

private:
    enum class Mode { kFromRight, kFromLeft, kInPlace, kFromBelow, kFromAbove };
    static Mode ModeOfEffect(int32_t effect, int32_t t);
    void MakeRoom(int32_t t, Mode mode);
    void ShiftFrom(int32_t first, int32_t last, int32_t delta);

    std::vector<StageCharMove> moves_;
};

// Fills `list` from the pending table and speaking flags.
void BuildStageCharList(StageCharList& list, const StageCharTable& table,
                        StageSpeakFlagsConst speaking);
// Writes `list` back: the table is reset and every move lands in the shown
// set of its on-screen end slot, or in the leaving set of its on-screen start
// slot; the speaking flag of each shown slot is set from its move.
void ApplyStageCharList(const StageCharList& list, StageCharTable& table, StageSpeakFlags speaking);

// The queue operations of the script engine: build, edit, write back on
// success. Each returns whether the edit was made.
bool QueueShowChar(StageCharTable& table, StageSpeakFlags speaking, int32_t character,
                   int32_t slotCode, int32_t effect, int32_t lock);
bool QueueHideChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                   int32_t effect, int32_t lock);
bool QueueMoveChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                   int32_t effect, int32_t lock);
bool QueueMoveAll(StageCharTable& table, StageSpeakFlags speaking, int32_t effect);
bool QueueHideAll(StageCharTable& table, StageSpeakFlags speaking);
bool QueueChangeChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                     int32_t character);

// The table edits of the character commands, one per command, with the
// command's arguments. They only queue: committing (`ActionChar` and the
// committing commands) and applying the stage are the caller's. Each returns
// whether the edit was made; the committing commands commit either way.
namespace charcmd {

bool SetShowChar(StageCharTable& table, StageSpeakFlags speaking, int32_t character,
                 int32_t slotCode, int32_t effect, int32_t lock);
bool ShowCharLK(StageCharTable& table, StageSpeakFlags speaking, int32_t character,
                int32_t slotCode);
bool ShowCharUL(StageCharTable& table, StageSpeakFlags speaking, int32_t character,
                int32_t slotCode);
bool SetHideChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode, int32_t effect,
                 int32_t lock);
bool HideCharLK(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode);
bool HideCharUL(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode);
bool SetMoveChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode, int32_t effect,
                 int32_t lock);
bool MoveCharLK(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode, int32_t effect);
bool MoveCharUL(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode, int32_t effect);
bool AllMoveChar(StageCharTable& table, StageSpeakFlags speaking, int32_t effect);
bool AllHideChar(StageCharTable& table, StageSpeakFlags speaking);
bool SetChangeChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                   int32_t character);
bool ChangeChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                int32_t character);
// `AllHideCharFade`'s transition goes to the stage application, not to the table.
bool AllHideCharFade(StageCharTable& table, StageSpeakFlags speaking);
bool SetAllHideChar(StageCharTable& table, StageSpeakFlags speaking);

}  // namespace charcmd
