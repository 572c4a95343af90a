/*
 * Exercises a string-to-integer table that keeps its records packed in one byte buffer and reaches
 * them by slot number. ReserveSlots must run before the first Add; a name then hashes to a chain,
 * Find looks the name up and gives its slot, and ValueAt reads the value there. Removing a record
 * closes the gap in the buffer but leaves the other slot numbers as they were.
 */
#include "engine/hash_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(JnHashTableA, HashAndChainOfSceneLabel) {
    EXPECT_EQ(JnHashTableA::HashName("10101"), 205974755u);
    // The chain is not simply the low byte of the hash, which is 227 here.
    EXPECT_EQ(JnHashTableA::ChainOf("10101"), 139);
}

TEST(JnHashTableA, AddNeedsReservedSlots) {
    JnHashTableA t;
    EXPECT_EQ(t.SlotCount(), 0);
    EXPECT_EQ(t.Capacity(), 256);
    EXPECT_EQ(t.Add("a", 1), -1);
    EXPECT_EQ(t.Find("a"), -1);
    t.ReserveSlots();
    EXPECT_EQ(t.SlotCount(), 1024);
    EXPECT_EQ(t.Add("a", 1), 0);
}

TEST(JnHashTableA, RecordLayoutIsPacked) {
    JnHashTableA t;
    t.ReserveSlots();
    ASSERT_EQ(t.Add("10101", -2), 0);
    // length 5 rounds down to 4, plus 16
    EXPECT_EQ(t.UsedBytes(), 20);
    const auto& b = t.Buffer();
    EXPECT_EQ(b[0] | (b[1] << 8), 0);       // slot
    // All ones marks the end of the chain, as this is its single record.
    EXPECT_EQ(b[2] | (b[3] << 8), 0xFFFF);  // next
    EXPECT_EQ(b[4], 0xFE);                  // value -2, little-endian
    EXPECT_EQ(b[7], 0xFF);
    EXPECT_EQ(b[8] | (b[9] << 8), 5);  // name length
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[12])), "10101");
    // Rounding down still leaves room for the terminator: 12 + 5 + 1 = 18 of 20 bytes, and a name
    // of length 7 would fill the 20 exactly.
    EXPECT_EQ(b[17], 0);
    EXPECT_EQ(t.ChainHead(139), 0);
    EXPECT_EQ(t.ValueAt(0), -2);
}

TEST(JnHashTableA, DuplicatesGetTheirOwnSlotAndFindReturnsTheFirst) {
    JnHashTableA t;
    t.ReserveSlots();
    EXPECT_EQ(t.Add("10101", 1), 0);
    EXPECT_EQ(t.Add("10101", 2), 1);
    EXPECT_EQ(t.Find("10101"), 0);
    t.Remove(0);
    EXPECT_EQ(t.Find("10101"), 1);
    EXPECT_EQ(t.ValueAt(1), 2);
    EXPECT_EQ(t.Add("x", 3), 0);  // lowest free slot is reused
}

TEST(JnHashTableA, CaseMatters) {
    JnHashTableA t;
    t.ReserveSlots();
    t.Add("Label", 1);
    EXPECT_EQ(t.Find("label"), -1);
    EXPECT_EQ(t.Find("Label"), 0);
}

TEST(JnHashTableA, RemovingTheMiddleCompactsTheBuffer) {
    JnHashTableA t;
    t.ReserveSlots();
    t.Add("first", 10);        // 5 -> 20 bytes
    t.Add("second-name", 20);  // 11 -> 24 bytes
    t.Add("third", 30);        // 20 bytes
    EXPECT_EQ(t.UsedBytes(), 64);
    t.Remove(1);
    // 64 - 24 = 40. The third record moves from offset 44 to 20, yet it is still slot 2.
    EXPECT_EQ(t.UsedBytes(), 40);
    EXPECT_EQ(t.SlotOffset(1), -1);
    EXPECT_EQ(t.SlotOffset(2), 20);
    EXPECT_EQ(t.Find("first"), 0);
    EXPECT_EQ(t.Find("third"), 2);
    EXPECT_EQ(t.ValueAt(2), 30);
    EXPECT_EQ(t.Find("second-name"), -1);
    t.Remove(1);     // already free: nothing
    t.Remove(-1);    // out of range: nothing
    t.Remove(5000);  // out of range: nothing
    EXPECT_EQ(t.UsedBytes(), 40);
}

TEST(JnHashTableA, SameChainUnlinkKeepsTheRest) {
    // Find three names in one chain so that unlinking walks the chain.
    JnHashTableA t;
    t.ReserveSlots();
    std::vector<std::string> names;
    for (int i = 0; names.size() < 3; ++i) {
        std::string n = "n" + std::to_string(i);
        if (JnHashTableA::ChainOf(n) == 17) {
            names.push_back(n);
        }
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(t.Add(names[i], i), i);
    }
    t.Remove(1);
    EXPECT_EQ(t.Find(names[0]), 0);
    EXPECT_EQ(t.Find(names[2]), 2);
    t.Remove(0);
    // With slots 1 and 0 gone, the head must now be the last survivor.
    EXPECT_EQ(t.ChainHead(17), 2);
    EXPECT_EQ(t.Find(names[2]), 2);
}

TEST(JnHashTableA, FullTableAndGrowth) {
    JnHashTableA t;
    t.ReserveSlots();
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(t.Add("name" + std::to_string(i), i), i);
    }
    // All 1024 slots are taken; the buffer grows on demand, the number of slots does not.
    EXPECT_EQ(t.Add("one-more", 0), -1);
    EXPECT_EQ(t.Capacity() % 256, 0);
    EXPECT_GE(t.Capacity(), t.UsedBytes());
    for (int i = 0; i < 1024; i += 97) {
        EXPECT_EQ(t.Find("name" + std::to_string(i)), i);
    }
    t.Clear();
    // Clear keeps the reserved slots, so the Add below works without another ReserveSlots.
    EXPECT_EQ(t.SlotCount(), 1024);
    EXPECT_EQ(t.UsedBytes(), 0);
    EXPECT_EQ(t.Capacity(), 256);
    EXPECT_EQ(t.Find("name5"), -1);
    EXPECT_EQ(t.Add("again", 1), 0);
}

}  // namespace
