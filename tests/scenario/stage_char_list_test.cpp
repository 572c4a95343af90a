/*
 * Pins down the position codes of stage characters and the list of moves that stands between
 * reading a StageCharTable and writing it back. Free functions turn an effect and a slot into the
 * code a character comes from or goes to; the list then finds characters, spreads them out and
 * drops moves with no end on screen. BuildStageCharList and ApplyStageCharList must agree on the
 * -100 marker of a standing character and on the speaking flags. Slots are 0 to 6, 51 and 52, at
 * indices 0 to 8.
 */
#include "scenario/stage_char_list.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr int32_t kNone = INT32_MIN;  // "invalid" in the tables below

// Maps kNone to an empty optional. Negative codes such as -1 or -4 are real results, so a small
// negative number could not mark the invalid rows.
std::optional<int32_t> Opt(int32_t v) {
    return v == kNone ? std::nullopt : std::optional<int32_t>(v);
}

struct EffectRow {
    int32_t effect;
    int32_t slot;
    int32_t expected;
};

// The last digit of 0x20x counts to the right of the slot and that of 0x21x to the left: at slot
// 3, 0x201 gives 3 + 1 = 4 and 0x217 gives 3 - 7 = -4. Digit 0 starts beyond the edge, at 7 or -1.
// Effects in range without a rule of their own, such as 0x209, fall back to 20 plus the slot.
TEST(StageEffectTables, ShowFrom) {
    const EffectRow rows[] = {
        {0x200, 3, 7},     {0x201, 3, 4},      {0x207, 0, 7},      {0x203, 6, 9},
        {0x210, 3, -1},    {0x211, 3, 2},      {0x217, 3, -4},     {0x220, 3, 23},
        {0x240, 3, 43},    {0x250, 3, 33},     {0x260, 0, -1},     {0x260, 1, -1},
        {0x260, 2, 22},    {0x260, 4, 24},     {0x260, 5, 7},      {0x260, 6, 7},
        {0x209, 3, 23},    {0x2FF, 2, 22},     {0x280, 6, 26},     {0x210, 51, 50},
        {0x260, 51, 50},   {0x200, 51, 54},    {0x220, 51, 54},    {0x200, 52, 53},
        {0x260, 52, 53},   {0x210, 52, 55},    {0x240, 52, 55},    {0x208, 3, kNone},
        {0x218, 3, kNone}, {0x230, 3, kNone},  {0x270, 3, kNone},  {0x003, 3, kNone},
        {0x100, 3, kNone}, {0x300, 3, kNone},  {-1, 3, kNone},     {0x10200, 3, kNone},
        {0x220, 7, kNone}, {0x220, 10, kNone}, {0x220, -1, kNone}, {0x220, 50, kNone},
    };
    for (const EffectRow& r : rows) {
        EXPECT_EQ(StageShowFromCode(r.effect, r.slot), Opt(r.expected))
            << std::hex << "effect 0x" << r.effect << std::dec << " slot " << r.slot;
    }
}

// Here digit 0 means two steps: 0x200 at slot 3 gives 1 and 0x210 gives 5. Results may leave the
// stage, as 0 - 2 = -2 does. Below 0x100 the effect is itself a destination read from its low
// nibble, so 0x0F3 gives 3 and 7 gives 51.
TEST(StageEffectTables, MoveTo) {
    const EffectRow rows[] = {
        {0x200, 3, 1},     {0x200, 0, -2},  {0x202, 0, -2},    {0x201, 3, 2},
        {0x207, 6, -1},    {0x208, 3, -1},  {0x210, 3, 5},     {0x211, 3, 4},
        {0x216, 3, 9},     {0x218, 3, 7},   {0x230, 3, 23},    {0x240, 3, 33},
        {0x250, 3, 43},    {0x270, 0, -1},  {0x270, 1, -1},    {0x270, 2, 22},
        {0x270, 4, 24},    {0x270, 5, 7},   {0x270, 6, 7},     {0x2A0, 3, 3},
        {0x209, 4, 4},     {0x000, 4, 0},   {0x006, 2, 6},     {0x007, 2, 51},
        {0x008, 2, 52},    {0x009, 2, 9},   {0x0F3, 5, 3},     {0x003, 51, 3},
        {0x200, 51, 50},   {0x208, 51, 50}, {0x210, 51, 52},   {0x230, 51, 54},
        {0x270, 51, 50},   {0x218, 51, 51}, {0x240, 51, 51},   {0x200, 52, 51},
        {0x210, 52, 53},   {0x218, 52, 53}, {0x230, 52, 55},   {0x270, 52, 53},
        {0x208, 52, 52},   {0x250, 52, 52}, {0x220, 3, kNone}, {0x260, 3, kNone},
        {0x103, 3, kNone}, {-2, 3, kNone},  {0x200, 7, kNone}, {0x200, 23, kNone},
    };
    for (const EffectRow& r : rows) {
        EXPECT_EQ(StageMoveToCode(r.effect, r.slot), Opt(r.expected))
            << std::hex << "effect 0x" << r.effect << std::dec << " slot " << r.slot;
    }
    // Everyone moving: 0x270 leaves the extra slots alone, the rest is unchanged.
    EXPECT_EQ(StageMoveToCode(0x270, 51, true), Opt(51));
    EXPECT_EQ(StageMoveToCode(0x270, 52, true), Opt(52));
    EXPECT_EQ(StageMoveToCode(0x270, 1, true), Opt(-1));
    EXPECT_EQ(StageMoveToCode(0x210, 51, true), Opt(52));
}

// Hiding must end off screen, so a target that a move would place on 0 to 6 becomes 20 plus that
// slot: 0x200 at 3 aims for 1 and gives 21. Targets already outside keep their code, as 5 + 2 = 7
// does.
TEST(StageEffectTables, HideTo) {
    const EffectRow rows[] = {
        {0x200, 3, 21},    {0x200, 1, -1},  {0x200, 0, -2},    {0x201, 3, 22},    {0x208, 3, -1},
        {0x210, 3, 25},    {0x210, 5, 7},   {0x212, 5, 7},     {0x211, 6, 7},     {0x218, 0, 7},
        {0x230, 3, 23},    {0x240, 3, 33},  {0x250, 3, 43},    {0x270, 1, -1},    {0x270, 3, 23},
        {0x270, 5, 7},     {0x2A0, 3, 23},  {0x200, 51, 50},   {0x208, 51, 50},   {0x270, 51, 50},
        {0x210, 51, 54},   {0x230, 51, 54}, {0x210, 52, 53},   {0x218, 52, 53},   {0x270, 52, 53},
        {0x200, 52, 55},   {0x230, 52, 55}, {0x220, 3, kNone}, {0x260, 3, kNone}, {0x003, 3, kNone},
        {0x200, 9, kNone},
    };
    for (const EffectRow& r : rows) {
        EXPECT_EQ(StageHideToCode(r.effect, r.slot), Opt(r.expected))
            << std::hex << "effect 0x" << r.effect << std::dec << " slot " << r.slot;
    }
}

TEST(StageEffectTables, Validity) {
    EXPECT_TRUE(IsStageShowEffect(0x200));
    EXPECT_TRUE(IsStageShowEffect(0x2FF));
    EXPECT_FALSE(IsStageShowEffect(0x1FF));
    EXPECT_FALSE(IsStageShowEffect(0x300));
    for (int32_t e : {0x208, 0x218, 0x230, 0x270}) {
        EXPECT_FALSE(IsStageShowEffect(e)) << e;
        EXPECT_TRUE(IsStageHideEffect(e)) << e;
        EXPECT_TRUE(IsStageMoveEffect(e)) << e;
        EXPECT_TRUE(IsStageMoveAllEffect(e)) << e;
    }
    for (int32_t e : {0x220, 0x260}) {
        EXPECT_TRUE(IsStageShowEffect(e)) << e;
        EXPECT_FALSE(IsStageHideEffect(e)) << e;
        EXPECT_FALSE(IsStageMoveEffect(e)) << e;
        EXPECT_FALSE(IsStageMoveAllEffect(e)) << e;
    }
    EXPECT_TRUE(IsStageMoveEffect(0x000));
    EXPECT_TRUE(IsStageMoveEffect(0x0FF));
    EXPECT_FALSE(IsStageHideEffect(0x003));
    EXPECT_FALSE(IsStageMoveAllEffect(0x003));
    EXPECT_FALSE(IsStageMoveEffect(-1));
    // High bits are not masked off, so 0x10003 does not pass as 0x003.
    EXPECT_FALSE(IsStageMoveEffect(0x10003));
}

TEST(StageSlots, IndexAndCodes) {
    const std::array<int32_t, 9> slots = {0, 1, 2, 3, 4, 5, 6, 51, 52};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(StageSlotOfIndex(i), slots[i]);
        EXPECT_EQ(StageIndexOfSlot(slots[i]), i);
        EXPECT_TRUE(IsStageOnScreen(slots[i]));
    }
    for (int32_t code : {-100, -1, 7, 8, 20, 23, 33, 43, 50, 53, 54, 55, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(StageIndexOfSlot(code), -1) << code;
        EXPECT_FALSE(IsStageOnScreen(code)) << code;
    }
    EXPECT_TRUE(IsStageMainSlot(6));
    EXPECT_FALSE(IsStageMainSlot(51));
    EXPECT_EQ(StageSlotOfNibble(7), 51);
    EXPECT_EQ(StageSlotOfNibble(8), 52);
    // A nibble that names no slot comes back unchanged, so the result still needs a check before
    // it is used as a slot.
    EXPECT_EQ(StageSlotOfNibble(9), 9);
}

// Builds characters that stand still, with ids counting from 10. At(k) is the k-th target given,
// not the k-th from the left.
StageCharList ListAt(std::initializer_list<int32_t> targets) {
    StageCharList list;
    int32_t id = 10;
    for (int32_t to : targets) {
        list.Add({id++, to, to, 0, 0});
    }
    return list;
}

// Codes 0x10n name a slot, 0x11k counts from the left, 0x12k from the right, and 0x130 takes the
// middle. Counting follows the order 0, 51, 3, 52, 6, so 0x111 finds the character at 51 (index 4)
// and 0x121 the one at 52 (index 2). A bare 0x003 works here too, although the hide command
// refuses codes below 0x100.
TEST(StageCharListFind, BySlotCode) {
    // Characters at 0, 51, 3, 52 and 6, added out of stage order.
    const StageCharList list = ListAt({6, 3, 52, 0, 51});
    struct Row {
        int32_t slotCode;
        int expected;  // index into the list, -1 nobody
    };
    const Row rows[] = {
        {0x100, 3},  {0x106, 0},  {0x107, 4},  {0x108, 2},  {0x101, -1}, {0x109, -1},
        {0x10F, -1}, {0x110, 3},  {0x111, 4},  {0x112, 1},  {0x113, 2},  {0x114, 0},
        {0x115, -1}, {0x11F, -1}, {0x120, 0},  {0x121, 2},  {0x124, 3},  {0x125, -1},
        {0x130, 1},  {0x131, -1}, {0x140, -1}, {0x1FF, -1}, {0x003, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(list.FindBySlotCode(r.slotCode), r.expected) << std::hex << r.slotCode;
    }
}

TEST(StageCharListFind, MiddleOfEachCount) {
    // j characters at 0..j-1: the middle is the ((j - 1) / 2)-th from the left.
    EXPECT_EQ(StageCharList().FindBySlotCode(0x130), -1);
    // Indexed by j - 1. An even count picks the left one of the central pair: four characters give
    // (4 - 1) / 2 = 1, the second.
    const std::array<int, 8> middle = {0, 0, 1, 1, 2, 2, 3, 3};
    for (int j = 1; j <= 7; ++j) {
        StageCharList list;
        for (int32_t slot = 0; slot < j; ++slot) {
            list.Add({slot, slot, slot, 0, 0});
        }
        EXPECT_EQ(list.FindBySlotCode(0x130), middle[j - 1]) << j;
    }
}

TEST(StageCharListFind, ByTargetTakesTheFirst) {
    StageCharList list = ListAt({3, 5, 3});
    EXPECT_EQ(list.FindByTarget(3), 0);
    EXPECT_EQ(list.FindByTarget(5), 1);
    EXPECT_EQ(list.FindByTarget(4), -1);
}

TEST(StageCharListArrange, EveryCount) {
    const std::vector<std::vector<int32_t>> expected = {
        {},
        {3},
        {1, 5},
        {1, 3, 5},
        {0, 2, 4, 6},
        {1, 2, 3, 4, 5},
        {0, 1, 2, 4, 5, 6},
        {0, 1, 2, 3, 4, 5, 6},
    };
    for (int n = 1; n <= 7; ++n) {
        // n characters packed to the right (7 - n .. 6), plus one at 51 and a leaver.
        StageCharList list;
        for (int32_t k = 0; k < n; ++k) {
            list.Add({k, 7 - n + k, 7 - n + k, 0, 0});
        }
        // Neither 51 nor the target 22 lies in 0 to 6, so these two do not count towards n and
        // must keep their targets.
        list.Add({100, 51, 51, 0, 0});
        list.Add({101, 2, 22, 1, 0});
        list.Arrange();
        for (int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(list.At(k).to, expected[n][k]) << n << " characters, #" << k;
            EXPECT_EQ(list.At(k).from, 7 - n + k);
        }
        EXPECT_EQ(list.At(n).to, 51);
        EXPECT_EQ(list.At(n + 1).to, 22);
    }
}

// Spreading counts distinct target slots, not characters: {2, 2, 6} holds two slots, which go to 1
// and 5, and the pair at 2 stays together.
TEST(StageCharListArrange, SharedSlotCountsOnce) {
    StageCharList list = ListAt({2, 2, 6});
    list.Arrange();
    EXPECT_EQ(list.At(0).to, 1);
    EXPECT_EQ(list.At(1).to, 1);
    EXPECT_EQ(list.At(2).to, 5);
}

TEST(StageCharListPlaceEntering, IgnoresOtherSlotsAndEffects) {
    StageCharList list = ListAt({2, 3, 4});
    const auto before = list.Moves();
    // Each of these four calls is ignored for one reason: 51 and 7 are not main slots, 0x230 is a
    // leaving effect and 0x003 is a destination code. The call after them does act: 2 steps aside
    // to 1, 4 to 5, and the occupant of 3 goes to 23 with its changed flag set.
    list.PlaceEntering(51, 0x220);
    list.PlaceEntering(7, 0x220);
    list.PlaceEntering(3, 0x230);
    list.PlaceEntering(3, 0x003);
    EXPECT_EQ(list.Moves(), before);
    list.PlaceEntering(3, 0x220);
    EXPECT_EQ(list.At(0).to, 1);
    EXPECT_EQ(list.At(1).to, 23);
    EXPECT_EQ(list.At(1).changed, 1);
    EXPECT_EQ(list.At(2).to, 5);
}

TEST(StageCharListCompact, DropsMovesWithBothEndsOffScreen) {
    StageCharList list;
    list.Add({1, 23, 3, 1, 0});     // entering: kept
    list.Add({2, 3, 23, 1, 0});     // leaving: kept
    list.Add({3, 23, 33, 1, 0});    // never on screen: dropped
    list.Add({4, -1, 7, 1, 0});     // dropped
    list.Add({5, 51, 52, 0, 0});    // kept
    list.Add({6, -100, 50, 0, 0});  // dropped
    // One end on a slot is enough to keep a move. 51 and 52 count as slots, 50 and -100 do not,
    // and the survivors keep their order.
    list.Compact();
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.At(0).character, 1);
    EXPECT_EQ(list.At(1).character, 2);
    EXPECT_EQ(list.At(2).character, 5);
}

TEST(StageCharListAdd, GrowsByHalf) {
    StageCharList list;
    for (int i = 0; i < 100; ++i) {
        list.Add({i, 0, 0, 0, 0});
    }
    ASSERT_EQ(list.Count(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(list.At(i).character, i);
    }
}

TEST(StageCharListBuild, ShownThenLeavingWithSpeaking) {
    StageCharTable t;
    t.Reset();
    t.showId[4] = 7;  // stands still
    t.showId[7] = 8;  // at 51, came from 2
    t.showFrom[7] = 2;
    t.showChanged[7] = 1;
    t.leaveId[1] = 9;
    t.leaveTo[1] = -1;
    t.leaveChanged[1] = 1;
    // Index 1 has a flag but only a leaving character, whose move below still gets 0: speaking is
    // taken for shown characters alone.
    const std::array<uint8_t, 9> speaking = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    StageCharList list;
    list.Add({99, 0, 0, 0, 0});  // emptied first
    BuildStageCharList(list, t, speaking);
    ASSERT_EQ(list.Count(), 3u);
    // Reset left showFrom at -100, so the move starts where it ends, 4 to 4.
    EXPECT_EQ(list.At(0), (StageCharMove{7, 4, 4, 0, 1}));
    EXPECT_EQ(list.At(1), (StageCharMove{8, 2, 51, 1, 1}));
    EXPECT_EQ(list.At(2), (StageCharMove{9, 1, -1, 1, 0}));
}

TEST(StageCharListApply, RoundTripAndDroppedMoves) {
    StageCharList list;
    list.Add({7, 4, 4, 0, 1});     // shown, not moving: from -100
    list.Add({8, 2, 52, 1, 0});    // shown at 52 from 2
    list.Add({9, 1, -1, 1, 0});    // leaving slot 1
    list.Add({10, 23, 33, 1, 1});  // neither end on screen: dropped
    StageCharTable t;
    t.Reset();
    // The flag at index 8 is stale. Character 8 lands there without speaking, so applying the list
    // clears it, while index 4 is set.
    std::array<uint8_t, 9> speaking = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    ApplyStageCharList(list, t, speaking);
    StageCharTable want;
    want.Reset();
    want.showId[4] = 7;
    want.showId[8] = 8;
    want.showFrom[8] = 2;
    want.showChanged[8] = 1;
    want.leaveId[1] = 9;
    want.leaveTo[1] = -1;
    want.leaveChanged[1] = 1;
    EXPECT_TRUE(t == want);
    EXPECT_EQ(speaking, (std::array<uint8_t, 9>{0, 0, 0, 0, 1, 0, 0, 0, 0}));

    // Going through the list once more must lose nothing: a standing character comes out as 4 to 4
    // and goes back in as -100.
    StageCharList again;
    BuildStageCharList(again, t, speaking);
    StageCharTable back;
    back.Reset();
    ApplyStageCharList(again, back, speaking);
    EXPECT_TRUE(back == t);
}

// Tables from a loaded save can hold any values; building and editing them
// stays within the nine entries.
TEST(StageCharListBuild, ArbitraryCodesStayInBounds) {
    StageCharTable t;
    for (int i = 0; i < 9; ++i) {
        t.showId[i] = i;
        // These codes sit next to the INT32 limits, where arithmetic without a range check could
        // overflow or lead outside the arrays.
        t.showFrom[i] = INT32_MIN + i;
        t.showChanged[i] = 0xFF;
        t.leaveId[i] = 100 + i;
        t.leaveTo[i] = INT32_MAX - i;
        t.leaveChanged[i] = 0xFE;
    }
    std::array<uint8_t, 9> speaking = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(QueueHideAll(t, speaking));
    EXPECT_TRUE(QueueShowChar(t, speaking, 5, 0x03, 0x260, kStageLockArrange));
    EXPECT_TRUE(QueueMoveAll(t, speaking, 0x211));
    for (int i = 0; i < 9; ++i) {
        EXPECT_GE(t.showId[i], -1);
    }
}

}  // namespace
