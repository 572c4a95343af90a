/*
 * Checks that StageCharTable can be handled as raw stored bytes: a fixed layout, fully defined
 * contents after Reset, and an Assign that agrees with operator==.
 */
#include "scenario/stage_char_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<StageCharTable>);
static_assert(std::is_standard_layout_v<StageCharTable>);

TEST(StageCharTable, ResetSetsNoCharactersAndNoCodes) {
    StageCharTable t;
    // Filling with 0x5A first exposes a field that Reset skips, padding included.
    std::memset(&t, 0x5A, sizeof t);
    t.Reset();
    for (int i = 0; i < StageCharTable::kSlots; ++i) {
        EXPECT_EQ(t.showId[i], -1);
        EXPECT_EQ(t.showFrom[i], -100);
        EXPECT_EQ(t.showChanged[i], 0);
        EXPECT_EQ(t.leaveId[i], -1);
        EXPECT_EQ(t.leaveTo[i], -100);
        EXPECT_EQ(t.leaveChanged[i], 0);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.pad0[i], 0);
        EXPECT_EQ(t.pad1[i], 0);
    }
}

TEST(StageCharTable, StoredBytesAreLittleEndianAtTheirOffsets) {
    StageCharTable t;
    t.Reset();
    t.showId[8] = 0x01020304;
    t.leaveTo[0] = 51;
    t.leaveChanged[8] = 1;
    unsigned char bytes[sizeof t];
    std::memcpy(bytes, &t, sizeof t);
    // showId[8] starts at 8 * 4 = 32, so its high byte 0x01 is at 35.
    EXPECT_EQ(bytes[32], 0x04);
    EXPECT_EQ(bytes[35], 0x01);
    EXPECT_EQ(bytes[120], 51);
    // leaveChanged holds single bytes from 156, so slot 8 lands at 164.
    EXPECT_EQ(bytes[164], 1);
}

TEST(StageCharTable, AssignCopiesEveryField) {
    StageCharTable a;
    a.Reset();
    a.showId[3] = 7;
    a.showFrom[3] = 23;
    a.showChanged[3] = 1;
    a.leaveId[7] = 2;
    a.leaveTo[7] = 50;
    StageCharTable b;
    b.Reset();
    b.Assign(a);
    EXPECT_TRUE(b == a);
}
