/*
 * Pins the 112-byte stored form of SystemRecord and the behaviour of the flag helpers. The layout
 * is compared with a hand-written table, and real bytes are inspected after Clear.
 */
#include "scenario/system_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<SystemRecord>);

namespace {

TEST(SystemRecord, FieldTableMatchesTheStoredLayout) {
    struct Expected {
        const char* name;
        uint32_t offset;
        uint32_t size;
    };
    // Each offset is the previous one plus its size: 0x5A + 8 = 0x62, where six pad bytes bring
    // playTimeMs to the 8-byte boundary 0x68.
    constexpr Expected kLayout[] = {
        {"systemFlags", 0x00, 8},  {"systemValues", 0x08, 32}, {"cgSeen", 0x28, 50},
        {"achievements", 0x5A, 8}, {"pad0", 0x62, 6},          {"playTimeMs", 0x68, 8},
    };
    EXPECT_EQ(sizeof(SystemRecord), 112u);
    const auto fields = SystemRecordFields();
    // ASSERT stops the test on a count mismatch, since the loop indexes both tables with one
    // counter.
    ASSERT_EQ(fields.size(), std::size(kLayout));
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(kLayout[i].name);
        EXPECT_STREQ(fields[i].name, kLayout[i].name);
        EXPECT_EQ(fields[i].offset, kLayout[i].offset);
        EXPECT_EQ(fields[i].size, kLayout[i].size);
    }
}

TEST(SystemRecord, PlayTimeIsStoredLittleEndianAfterThePadding) {
    SystemRecord r;
    std::memset(&r, 0xEE, sizeof r);
    r.Clear();
    r.playTimeMs = 0x0102030405060708ull;
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    for (int i = 0x62; i < 0x68; ++i) {
        EXPECT_EQ(b[i], 0) << i;
    }
    EXPECT_EQ(b[0x68], 0x08);
    EXPECT_EQ(b[0x6F], 0x01);
}

TEST(SystemRecord, TestSystemFlag) {
    SystemRecord r;
    r.Clear();
    // Flag n sits in byte n / 8 at bit n % 8: 15 gives byte 1, bit 7, which is 0x80.
    r.systemFlags[0] = 0x01;  // flag 0
    r.systemFlags[1] = 0x80;  // flag 15
    r.systemFlags[7] = 0x80;  // flag 63
    struct Case {
        int32_t n;
        bool set;
    };
    // Numbers outside 0 to 63 read as false, the int32_t extremes included.
    constexpr Case kCases[] = {{0, true},   {1, false},  {15, true},        {16, false},
                               {63, true},  {64, false}, {-1, false},       {INT32_MIN, false},
                               {62, false}, {8, false},  {INT32_MAX, false}};
    for (const Case& c : kCases) {
        EXPECT_EQ(r.TestSystemFlag(c.n), c.set) << c.n;
    }
    // The global record starts all zero.
    for (int n = -1; n <= 64; ++n) {
        EXPECT_FALSE(TestSystemFlag(n)) << n;
    }
}

TEST(SystemRecord, FlagBitsIgnoreNumbersOutsideTheArray) {
    uint8_t bits[2] = {0, 0};
    SetFlagBit(bits, 2, 9, true);
    // Two bytes hold flags 0 to 15, so 16 and -1 change nothing; 9 sets byte 1, bit 1.
    SetFlagBit(bits, 2, 16, true);
    SetFlagBit(bits, 2, -1, true);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[1], 0x02);
    EXPECT_TRUE(TestFlagBit(bits, 2, 9));
    SetFlagBit(bits, 2, 9, false);
    EXPECT_EQ(bits[1], 0);
}

}  // namespace
