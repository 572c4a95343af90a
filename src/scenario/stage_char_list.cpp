/*
 * Keeps the characters of a stage as a list of moves, each with a start code and an end code, and
 * applies edits such as show, hide and move to it. The per-slot table is unpacked into a list, one
 * edit adds a move or changes existing ones, moves that are off the screen at both ends are
 * dropped, and the list is packed back. Edits find a character by its end code, so each one builds
 * on the positions that earlier queued edits gave. A refused edit leaves the table as it was.
 */
#include "scenario/stage_char_list.h"

#include <algorithm>
#include <array>

namespace {

constexpr int32_t kExtraLeft = 51;   // between slots 1 and 2
constexpr int32_t kExtraRight = 52;  // between slots 4 and 5
// Codes other than 0 to 6, 51 and 52 lie off the screen. -1 and 7 are just past the two ends.
constexpr int32_t kBeyondLeft = -1;
constexpr int32_t kBeyondRight = 7;
constexpr int32_t kExtraLeftOff = 50;
constexpr int32_t kExtraRightOff = 53;
constexpr int32_t kExtraLeftInPlace = 54;
constexpr int32_t kExtraRightInPlace = 55;
// Added to a slot 0 to 6, so slot 3 gives 23, 33 or 43. The three ranges overlap neither each
// other nor the codes 50 to 55.
constexpr int32_t kInPlace = 20;
constexpr int32_t kAbove = 30;
constexpr int32_t kBelow = 40;

// The stage order left to right, extra slots included.
constexpr std::array<int32_t, 9> kLeftToRight = {0, 1, kExtraLeft, 2, 3, 4, kExtraRight, 5, 6};

// The group of an effect code (its second byte); codes above 0xFFFF or
// negative ones belong to no group.
int32_t EffectGroup(int32_t effect) {
    return static_cast<int32_t>(static_cast<uint32_t>(effect) >> 8);
}

// 0x260 and 0x270 resolve by the slot: 0 and 1 from or to the left, 2 to 4 in
// place, 5 and 6 from or to the right.
int32_t ResolveAutoShow(int32_t slot) {
    return slot <= 1 ? 0x210 : (slot <= 4 ? 0x220 : 0x200);
}
int32_t ResolveAutoLeave(int32_t slot) {
    return slot <= 1 ? 0x208 : (slot <= 4 ? 0x230 : 0x218);
}

// Horizontal order of the codes a move compares: slot x 2, 51 between 1 and
// 2, 52 between 4 and 5.
int32_t Column(int32_t code) {
    if (code == kExtraLeft) {
        return 3;
    }
    if (code == kExtraRight) {
        return 9;
    }
    return code * 2;
}

bool IsValidLock(int32_t lock) {
    return lock == kStageLockArrange || lock == kStageLockKeep;
}

// Slot codes of the hide, move and change edits.
bool IsCharSlotCode(int32_t slotCode) {
    return slotCode >= 0x100 && slotCode <= 0x1FF;
}

// The set of positions for 1 to 6 characters on slots 0..6.
constexpr std::array<std::array<int32_t, 6>, 7> kArrangement = {{
    {},
    {3},
    {1, 5},
    {1, 3, 5},
    {0, 2, 4, 6},
    {1, 2, 3, 4, 5},
    {0, 1, 2, 4, 5, 6},
}};

}  // namespace

int32_t StageSlotOfIndex(int index) {
    if (index == 7) {
        return kExtraLeft;
    }
    if (index == 8) {
        return kExtraRight;
    }
    return index;
}

// Code 7 gives -1, since as a code it means past the right end, while index 7 belongs to code 51.
// The two number sets must not be mixed.
int StageIndexOfSlot(int32_t code) {
    if (code >= 0 && code <= 6) {
        return static_cast<int>(code);
    }
    if (code == kExtraLeft) {
        return 7;
    }
    if (code == kExtraRight) {
        return 8;
    }
    return -1;
}

bool IsStageOnScreen(int32_t code) {
    return StageIndexOfSlot(code) >= 0;
}

bool IsStageMainSlot(int32_t code) {
    return code >= 0 && code <= 6;
}

// Nibbles 9 to 15 come back unchanged and are off-screen codes, so a caller that needs a slot has
// to rule them out first, as AddShow does.
int32_t StageSlotOfNibble(int32_t nibble) {
    if (nibble == 7) {
        return kExtraLeft;
    }
    if (nibble == 8) {
        return kExtraRight;
    }
    return nibble;
}

// The whole 0x2xx group counts except the four leaving codes, so an unlisted one such as 0x2FF
// passes and later acts as in place.
bool IsStageShowEffect(int32_t effect) {
    return EffectGroup(effect) == 0x02 && effect != 0x208 && effect != 0x218 && effect != 0x230 &&
           effect != 0x270;
}

bool IsStageHideEffect(int32_t effect) {
    return EffectGroup(effect) == 0x02 && effect != 0x220 && effect != 0x260;
}

bool IsStageMoveEffect(int32_t effect) {
    const int32_t group = EffectGroup(effect);
    return (group == 0x00 || group == 0x02) && effect != 0x220 && effect != 0x260;
}

// Group 0 is left out: it would send each character to the same slot.
bool IsStageMoveAllEffect(int32_t effect) {
    return IsStageHideEffect(effect);
}

// Gives the code where a newcomer starts on its way to slot, or nothing when the effect or slot
// does not fit. An extra slot is entered only from its own side or in place.
std::optional<int32_t> StageShowFromCode(int32_t effect, int32_t slot) {
    if (!IsStageShowEffect(effect) || !IsStageOnScreen(slot)) {
        return std::nullopt;
    }
    if (slot == kExtraLeft) {
        return (effect == 0x210 || effect == 0x260) ? kExtraLeftOff : kExtraLeftInPlace;
    }
    if (slot == kExtraRight) {
        return (effect == 0x200 || effect == 0x260) ? kExtraRightOff : kExtraRightInPlace;
    }
    const int32_t e = effect == 0x260 ? ResolveAutoShow(slot) : effect;
    // The low three bits are the distance: at slot 2, 0x203 starts at 5 and 0x213 at -1. The start
    // may thus be another slot or off the screen.
    const int32_t k = e & 7;
    if (e == 0x200) {
        return kBeyondRight;
    }
    if (e >= 0x201 && e <= 0x207) {
        return slot + k;
    }
    if (e == 0x210) {
        return kBeyondLeft;
    }
    if (e >= 0x211 && e <= 0x217) {
        return slot - k;
    }
    if (e == 0x240) {
        return slot + kBelow;
    }
    if (e == 0x250) {
        return slot + kAbove;
    }
    return slot + kInPlace;  // 0x220 and every code not listed
}

// Gives the end code of a move. For slots 0 to 6, 0x200 to 0x208 run to the left and 0x210 to
// 0x218 to the right. allMove matters only for 0x270 on an extra slot, which then stays put.
std::optional<int32_t> StageMoveToCode(int32_t effect, int32_t slot, bool allMove) {
    if (!IsStageMoveEffect(effect) || !IsStageOnScreen(slot)) {
        return std::nullopt;
    }
    if (EffectGroup(effect) == 0x00) {
        // The low nibble is the destination whatever the current slot: 0x04 leads to slot 4 and
        // 0x07 to 51.
        return StageSlotOfNibble(effect & 0xF);
    }
    if (slot == kExtraLeft) {
        switch (effect) {
            case 0x200:
            case 0x208:
                return kExtraLeftOff;
            case 0x210:
                return kExtraRight;
            case 0x230:
                return kExtraLeftInPlace;
            case 0x270:
                return allMove ? slot : kExtraLeftOff;
            default:
                return slot;
        }
    }
    if (slot == kExtraRight) {
        switch (effect) {
            case 0x200:
                return kExtraLeft;
            case 0x210:
            case 0x218:
                return kExtraRightOff;
            case 0x230:
                return kExtraRightInPlace;
            case 0x270:
                return allMove ? slot : kExtraRightOff;
            default:
                return slot;
        }
    }
    const int32_t e = effect == 0x270 ? ResolveAutoLeave(slot) : effect;
    const int32_t k = e & 7;
    if (e == 0x200) {
        // Not clamped: slot 1 gives -1 and slot 0 gives -2, and both count as off the screen.
        return slot - 2;
    }
    if (e >= 0x201 && e <= 0x207) {
        return slot - k;
    }
    if (e == 0x208) {
        return kBeyondLeft;
    }
    if (e == 0x210) {
        return slot + 2;
    }
    if (e >= 0x211 && e <= 0x217) {
        return slot + k;
    }
    if (e == 0x218) {
        return kBeyondRight;
    }
    if (e == 0x230) {
        return slot + kInPlace;
    }
    if (e == 0x240) {
        return slot + kAbove;
    }
    if (e == 0x250) {
        return slot + kBelow;
    }
    return slot;  // every code not listed stays
}

std::optional<int32_t> StageHideToCode(int32_t effect, int32_t slot) {
    if (!IsStageHideEffect(effect) || !IsStageOnScreen(slot)) {
        return std::nullopt;
    }
    if (slot == kExtraLeft) {
        return (effect == 0x200 || effect == 0x208 || effect == 0x270) ? kExtraLeftOff
                                                                       : kExtraLeftInPlace;
    }
    if (slot == kExtraRight) {
        return (effect == 0x210 || effect == 0x218 || effect == 0x270) ? kExtraRightOff
                                                                       : kExtraRightInPlace;
    }
    // Has a value here, since each hide effect is also a move effect and the slot is on screen.
    // 0x202 on slot 5 gives 3, which the next step turns into 23.
    const int32_t to = *StageMoveToCode(effect, slot);
    // A hide never ends on a slot: the character vanishes there instead.
    return IsStageMainSlot(to) ? to + kInPlace : to;
}

void StageCharList::Add(const StageCharMove& move) {
    // Grows by half with a floor of 8, so the capacities asked for run 8, 12, 18.
    if (moves_.size() == moves_.capacity()) {
        const size_t cap = moves_.capacity();
        moves_.reserve(std::max<size_t>(8, cap + cap / 2));
    }
    moves_.push_back(move);
}

// Drops moves such as that of a character queued to enter and then hidden again. One that starts
// on a slot is kept as a leaving move. Indices and references into moves_ may not survive this
// call, so the edits make it last.
void StageCharList::Compact() {
    std::erase_if(moves_, [](const StageCharMove& m) {
        return !IsStageOnScreen(m.from) && !IsStageOnScreen(m.to);
    });
}

// Searches by end code, so a character is found where the queued moves put it, not where it
// started. The first match wins.
int StageCharList::FindByTarget(int32_t code) const {
    for (size_t i = 0; i < moves_.size(); ++i) {
        if (moves_[i].to == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The low byte picks by position or by rank: 0 to 8 is a position, 0x10 + k counts from the left,
// 0x20 + k from the right, both from 0, and 0x30 is the middle one. 0x111 is the second from the
// left. Returns an index into moves_, or -1.
int StageCharList::FindBySlotCode(int32_t slotCode) const {
    const int32_t low = slotCode & 0xFF;
    if (low <= 8) {
        return FindByTarget(StageSlotOfNibble(low));
    }
    std::array<int, 9> found{};
    int count = 0;
    for (int32_t slot : kLeftToRight) {
        const int i = FindByTarget(slot);
        if (i >= 0) {
            found[count++] = i;
        }
    }
    const int k = low & 0xF;
    switch (low >> 4) {
        case 1:
            return k < count ? found[k] : -1;
        case 2:
            return k < count ? found[count - 1 - k] : -1;
        default:
            break;
    }
    if (low == 0x30 && count > 0) {
        // An even count takes the left one of the middle pair: with four characters, rank 1.
        return found[(count - 1) / 2];
    }
    return -1;
}

// Says from which side a character arrives at t, which tells MakeRoom where to push the others.
// Codes outside the listed ranges count as in place.
StageCharList::Mode StageCharList::ModeOfEffect(int32_t effect, int32_t t) {
    const int32_t e = effect == 0x260 ? ResolveAutoShow(t) : effect;
    if (e >= 0x200 && e <= 0x20F) {
        return Mode::kFromRight;
    }
    if (e >= 0x210 && e <= 0x21F) {
        return Mode::kFromLeft;
    }
    if (e == 0x240) {
        return Mode::kFromBelow;
    }
    if (e == 0x250) {
        return Mode::kFromAbove;
    }
    return Mode::kInPlace;
}

void StageCharList::PlaceEntering(int32_t t, int32_t effect) {
    if (!IsStageMainSlot(t) || !IsStageShowEffect(effect)) {
        return;
    }
    MakeRoom(t, ModeOfEffect(effect, t));
}

// Moves the end codes from first to last by delta. A character pushed past an end gets -1 or 7
// however far it would have gone, and is flagged as changed. Each move is visited once, so none is
// shifted twice.
void StageCharList::ShiftFrom(int32_t first, int32_t last, int32_t delta) {
    for (StageCharMove& m : moves_) {
        if (m.to < first || m.to > last || !IsStageMainSlot(m.to)) {
            continue;
        }
        const int32_t to = m.to + delta;
        if (to < 0) {
            m.to = kBeyondLeft;
            m.changed = 1;
        } else if (to > 6) {
            m.to = kBeyondRight;
            m.changed = 1;
        } else {
            m.to = to;
        }
    }
}

// Clears slot t and keeps the slots next to it free. Example for t = 3, arriving from the right,
// with 2, 3 and 4 taken: 3 goes to 1, 2 to 0 and 4 to 5.
void StageCharList::MakeRoom(int32_t t, Mode mode) {
    // The occupant leaves the way the newcomer arrives, unless it is pushed.
    if (mode != Mode::kFromRight && mode != Mode::kFromLeft) {
        const int32_t away = mode == Mode::kFromBelow
                                 ? t + kBelow
                                 : (mode == Mode::kFromAbove ? t + kAbove : t + kInPlace);
        for (StageCharMove& m : moves_) {
            if (m.to == t) {
                m.to = away;
                m.changed = 1;
            }
        }
    }
    // Left side: the nearest neighbour (the occupant itself when entering
    // from the right) and everyone left of it step left.
    const int32_t u = mode == Mode::kFromRight ? t : t - 1;
    int32_t uFound = -1;
    if (u >= 0 && FindByTarget(u) >= 0) {
        uFound = u;
    } else if (t - 1 >= 0 && FindByTarget(t - 1) >= 0) {
        uFound = t - 1;
    }
    if (uFound >= 0) {
        // Brings the nearest one to t - 2: a shift of 2 from t itself, of 1 from t - 1. Those
        // further left shift by the same amount and keep their order.
        ShiftFrom(0, uFound, -(uFound - t + 2));
    }
    // Right side: the nearest neighbour (the occupant itself when entering
    // from the left) and everyone right of it step right.
    for (int32_t v = mode == Mode::kFromLeft ? t : t + 1; v <= t + 1 && v <= 6; ++v) {
        if (FindByTarget(v) >= 0) {
            // The mirror image: the nearest one ends at t + 2.
            ShiftFrom(v, 6, t - v + 2);
            break;
        }
    }
}

// Spreads the characters on slots 0 to 6 over the fixed positions for their number and keeps their
// order: slots 0, 2 and 3 become 1, 3 and 5. With none or all seven taken nothing moves.
void StageCharList::Arrange() {
    std::array<bool, 7> used{};
    for (const StageCharMove& m : moves_) {
        if (IsStageMainSlot(m.to)) {
            used[m.to] = true;
        }
    }
    const int count = static_cast<int>(std::count(used.begin(), used.end(), true));
    if (count < 1 || count > 6) {
        return;
    }
    std::array<int32_t, 7> target{};
    int n = 0;
    for (int32_t slot = 0; slot <= 6; ++slot) {
        if (used[slot]) {
            target[slot] = kArrangement[count][n++];
        }
    }
    for (StageCharMove& m : moves_) {
        if (IsStageMainSlot(m.to)) {
            m.to = target[m.to];
        }
    }
}

// Queues a newcomer. Only the low nibble of slotCode counts, so 0x13 means slot 3 too. With the
// arrange lock the others make room; with the keep lock only an occupant of the slot is moved.
bool StageCharList::AddShow(int32_t character, int32_t slotCode, int32_t effect, int32_t lock) {
    if (character < 0 || slotCode < 0 || slotCode >= 0x100 || !IsStageShowEffect(effect) ||
        !IsValidLock(lock)) {
        return false;
    }
    // Only slots 0..6, 51 and 52 can take a newcomer: a low nibble of 9 to
    // 15 names no slot.
    const int32_t nibble = slotCode & 0xF;
    if (nibble > 8) {
        return false;
    }
    const int32_t t = StageSlotOfNibble(nibble);
    const int32_t from = *StageShowFromCode(effect, t);
    // The extra slots never arrange the others.
    if (lock == kStageLockArrange && IsStageMainSlot(t)) {
        PlaceEntering(t, effect);
    }
    // After PlaceEntering nobody is left on t. Otherwise the occupant takes the newcomer's start
    // code: with 0x202 at slot 3 it moves to 5. The newcomer is added after this loop, or it would
    // be moved as well.
    for (StageCharMove& m : moves_) {
        if (m.to == t) {
            m.to = from;
            if (!IsStageOnScreen(from)) {
                m.changed = 1;
            }
        }
    }
    Add({character, from, t, 1, 0});
    Compact();
    return true;
}

bool StageCharList::AddHide(int32_t slotCode, int32_t effect, int32_t lock) {
    if (!IsCharSlotCode(slotCode) || !IsStageHideEffect(effect) || !IsValidLock(lock)) {
        return false;
    }
    const int i = FindBySlotCode(slotCode);
    if (i < 0) {
        return false;
    }
    StageCharMove& m = moves_[i];
    const int32_t slot = m.to;
    // FindBySlotCode returns only characters on the screen, so a code comes back. It must be
    // stored before Arrange runs, or Arrange would still count this character as holding its slot.
    m.to = *StageHideToCode(effect, slot);
    m.changed = 1;
    if (lock == kStageLockArrange && IsStageMainSlot(slot)) {
        Arrange();
    }
    Compact();
    return true;
}

// Moves one character. The keep lock swaps it with the occupant of the target; the arrange lock
// pushes the others aside. With characters on 2 and 4, 0x212 on the first gives 4 and 2 under
// keep, but 4 and 6 under arrange.
bool StageCharList::AddMove(int32_t slotCode, int32_t effect, int32_t lock) {
    if (!IsCharSlotCode(slotCode) || !IsStageMoveEffect(effect) || !IsValidLock(lock)) {
        return false;
    }
    const int i = FindBySlotCode(slotCode);
    if (i < 0) {
        return false;
    }
    const int32_t slot = moves_[i].to;
    const int32_t dest = *StageMoveToCode(effect, slot);
    // A character at an extra slot never arranges the others.
    const int32_t effectiveLock = IsStageMainSlot(slot) ? lock : kStageLockKeep;

    if (effectiveLock == kStageLockKeep) {
        if (dest == slot) {
            return true;
        }
        if (IsStageOnScreen(dest)) {
            // The one on the target takes the vacated slot, so the two change places.
            for (size_t j = 0; j < moves_.size(); ++j) {
                if (static_cast<int>(j) != i && moves_[j].to == dest) {
                    moves_[j].to = slot;
                }
            }
            moves_[i].to = dest;
        } else {
            moves_[i].to = dest;
            moves_[i].changed = 1;
        }
        Compact();
        return true;
    }

    // The character leaves the row, for off the screen or for an extra slot, and Arrange spreads
    // the rest anew.
    if (!IsStageMainSlot(dest)) {
        moves_[i].to = dest;
        moves_[i].changed = 1;
        Arrange();
        Compact();
        return true;
    }
    Mode mode;
    if (EffectGroup(effect) == 0x00) {
        // A group 0 effect carries no direction, so it is taken from the positions: going from 5
        // to 2 means arriving from the right.
        const int32_t to = Column(dest);
        const int32_t at = Column(slot);
        mode = to < at ? Mode::kFromRight : (to > at ? Mode::kFromLeft : Mode::kInPlace);
    } else {
        mode = ModeOfEffect(effect, dest);
    }
    StageCharMove mover = moves_[i];
    // Taken out while the others make room, or MakeRoom could push the mover too. MakeRoom neither
    // adds nor removes moves, so index i still fits when it goes back in.
    moves_.erase(moves_.begin() + i);
    MakeRoom(dest, mode);
    mover.to = dest;
    moves_.insert(moves_.begin() + i, mover);
    Compact();
    return true;
}

bool StageCharList::MoveAll(int32_t effect) {
    if (!IsStageMoveAllEffect(effect)) {
        return false;
    }
    // Each move is worked out from its own end code alone, so the order does not matter. Those
    // already leaving keep their exit.
    for (StageCharMove& m : moves_) {
        if (!IsStageOnScreen(m.to)) {
            continue;
        }
        m.to = *StageMoveToCode(effect, m.to, true);
        if (!IsStageOnScreen(m.to)) {
            m.changed = 1;
        }
    }
    Compact();
    return true;
}

// Slots 0 and 1 leave to the left, 2 to 4 vanish in place, 5 and 6 leave to the right, and 51 and
// 52 go to 50 and 53. An empty list succeeds as well.
bool StageCharList::HideAll() {
    for (StageCharMove& m : moves_) {
        if (IsStageMainSlot(m.to)) {
            m.to = *StageHideToCode(0x270, m.to);
            m.changed = 1;
        }
    }
    for (StageCharMove& m : moves_) {
        if (m.to == kExtraLeft || m.to == kExtraRight) {
            m.to = *StageHideToCode(0x270, m.to);
            m.changed = 1;
        }
    }
    Compact();
    return true;
}

// Replaces the id only; path, changed and speaking stay, so the new character takes over the
// queued move.
bool StageCharList::ChangeChar(int32_t slotCode, int32_t character) {
    if (!IsCharSlotCode(slotCode) || character < 0) {
        return false;
    }
    const int i = FindBySlotCode(slotCode);
    if (i < 0) {
        return false;
    }
    moves_[i].character = character;
    Compact();
    return true;
}

void BuildStageCharList(StageCharList& list, const StageCharTable& table,
                        StageSpeakFlagsConst speaking) {
    // A negative id means an empty entry. A slot can have a shown and a leaving character at once:
    // one going out while another comes in.
    list.Clear();
    for (int i = 0; i < StageCharTable::kSlots; ++i) {
        if (table.showId[i] >= 0) {
            const int32_t slot = StageSlotOfIndex(i);
            // kNoCode stands for a character that does not move, so start and end are the same
            // slot.
            const int32_t from =
                table.showFrom[i] == StageCharTable::kNoCode ? slot : table.showFrom[i];
            list.Add({table.showId[i], from, slot, table.showChanged[i], speaking[i]});
        }
    }
    for (int i = 0; i < StageCharTable::kSlots; ++i) {
        if (table.leaveId[i] >= 0) {
            list.Add({table.leaveId[i], StageSlotOfIndex(i), table.leaveTo[i],
                      table.leaveChanged[i], 0});
        }
    }
}

void ApplyStageCharList(const StageCharList& list, StageCharTable& table,
                        StageSpeakFlags speaking) {
    // A move is filed by its end slot if that is on the screen, else by the slot it leaves. One
    // from 1 to 4 goes to index 4 with showFrom 1. If two moves claim one entry, the later one
    // wins.
    table.Reset();
    for (const StageCharMove& m : list.Moves()) {
        const int shown = StageIndexOfSlot(m.to);
        if (shown >= 0) {
            table.showId[shown] = m.character;
            table.showFrom[shown] = m.from == m.to ? StageCharTable::kNoCode : m.from;
            table.showChanged[shown] = m.changed;
            speaking[shown] = m.speaking;
            continue;
        }
        const int leaving = StageIndexOfSlot(m.from);
        if (leaving >= 0) {
            table.leaveId[leaving] = m.character;
            table.leaveTo[leaving] = m.to;
            table.leaveChanged[leaving] = m.changed;
        }
    }
}

namespace {

// Builds the list, runs one edit and writes the list back when it succeeds.
template <class Edit>
bool QueueEdit(StageCharTable& table, StageSpeakFlags speaking, Edit edit) {
    StageCharList list;
    BuildStageCharList(list, table, speaking);
    if (!edit(list)) {
        return false;
    }
    ApplyStageCharList(list, table, speaking);
    return true;
}

}  // namespace

// One call is one complete edit: the table is already repacked on return, so the next Queue call
// sees its result.
bool QueueShowChar(StageCharTable& table, StageSpeakFlags speaking, int32_t character,
                   int32_t slotCode, int32_t effect, int32_t lock) {
    return QueueEdit(table, speaking, [&](StageCharList& list) {
        return list.AddShow(character, slotCode, effect, lock);
    });
}

bool QueueHideChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                   int32_t effect, int32_t lock) {
    return QueueEdit(table, speaking,
                     [&](StageCharList& list) { return list.AddHide(slotCode, effect, lock); });
}

bool QueueMoveChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                   int32_t effect, int32_t lock) {
    return QueueEdit(table, speaking,
                     [&](StageCharList& list) { return list.AddMove(slotCode, effect, lock); });
}

bool QueueMoveAll(StageCharTable& table, StageSpeakFlags speaking, int32_t effect) {
    return QueueEdit(table, speaking, [&](StageCharList& list) { return list.MoveAll(effect); });
}

bool QueueHideAll(StageCharTable& table, StageSpeakFlags speaking) {
    return QueueEdit(table, speaking, [](StageCharList& list) { return list.HideAll(); });
}

bool QueueChangeChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                     int32_t character) {
    return QueueEdit(table, speaking,
                     [&](StageCharList& list) { return list.ChangeChar(slotCode, character); });
}

namespace charcmd {

bool SetShowChar(StageCharTable& table, StageSpeakFlags speaking, int32_t character,
                 int32_t slotCode, int32_t effect, int32_t lock) {
    return QueueShowChar(table, speaking, character, slotCode, effect, lock);
}

// 0x260 lets the slot choose the way in, so no effect is asked for. The others make room.
bool ShowCharLK(StageCharTable& table, StageSpeakFlags speaking, int32_t character,
                int32_t slotCode) {
    return QueueShowChar(table, speaking, character, slotCode, 0x260, kStageLockArrange);
}

// As ShowCharLK, but the others keep their slots, except an occupant, which is sent to the
// newcomer's start code.
bool ShowCharUL(StageCharTable& table, StageSpeakFlags speaking, int32_t character,
                int32_t slotCode) {
    return QueueShowChar(table, speaking, character, slotCode, 0x260, kStageLockKeep);
}

bool SetHideChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode, int32_t effect,
                 int32_t lock) {
    return QueueHideChar(table, speaking, slotCode, effect, lock);
}

// 0x270 lets the slot choose the way out. If the character stood on 0 to 6, those left there are
// then spread again.
bool HideCharLK(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode) {
    return QueueHideChar(table, speaking, slotCode, 0x270, kStageLockArrange);
}

// Leaves a gap where the character stood.
bool HideCharUL(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode) {
    return QueueHideChar(table, speaking, slotCode, 0x270, kStageLockKeep);
}

bool SetMoveChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode, int32_t effect,
                 int32_t lock) {
    return QueueMoveChar(table, speaking, slotCode, effect, lock);
}

bool MoveCharLK(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode, int32_t effect) {
    return QueueMoveChar(table, speaking, slotCode, effect, kStageLockArrange);
}

// An occupant of the target changes places with the mover instead of being pushed aside.
bool MoveCharUL(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode, int32_t effect) {
    return QueueMoveChar(table, speaking, slotCode, effect, kStageLockKeep);
}

bool AllMoveChar(StageCharTable& table, StageSpeakFlags speaking, int32_t effect) {
    return QueueMoveAll(table, speaking, effect);
}

bool AllHideChar(StageCharTable& table, StageSpeakFlags speaking) {
    return QueueHideAll(table, speaking);
}

bool SetChangeChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                   int32_t character) {
    return QueueChangeChar(table, speaking, slotCode, character);
}

bool ChangeChar(StageCharTable& table, StageSpeakFlags speaking, int32_t slotCode,
                int32_t character) {
    return QueueChangeChar(table, speaking, slotCode, character);
}

// Queues the same edit as AllHideChar; no fade is set here.
bool AllHideCharFade(StageCharTable& table, StageSpeakFlags speaking) {
    return QueueHideAll(table, speaking);
}

bool SetAllHideChar(StageCharTable& table, StageSpeakFlags speaking) {
    return QueueHideAll(table, speaking);
}

}  // namespace charcmd
