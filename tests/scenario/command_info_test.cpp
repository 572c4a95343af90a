/*
 * Checks the two opcode tables of the scenario script: commands, which fill one contiguous opcode
 * range, and primitives, whose opcodes lie below 0x40. The tests look rows up by opcode and by
 * name and expect both ways to lead back to the same entry. They also pin row counts, argument and
 * result counts and instruction lengths, so adding or moving an entry means updating the numbers
 * here.
 */
#include "scenario/command_info.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(CommandInfo, TwelveEmptyRowsAndOneHundredTwelveCommands) {
    const std::set<int> empty = {0x4B, 0x53, 0x54, 0x72, 0x73, 0x74,
                                 0x95, 0x96, 0x97, 0x98, 0xB3, 0xB4};
    int named = 0;
    std::set<std::string> names;
    // The range 0x40 to 0xBB holds 124 rows, 112 named and 12 empty, and a row's index is its
    // opcode minus the first, so 0x51 sits at index 17.
    for (int op = kFirstCommandOpcode; op <= kLastCommandOpcode; ++op) {
        const CommandInfo& row = kCommandInfo[op - kFirstCommandOpcode];
        if (empty.count(op)) {
            EXPECT_EQ(row.name, nullptr) << std::hex << op;
            EXPECT_EQ(CommandInfoFor(op), nullptr);
            continue;
        }
        ASSERT_NE(row.name, nullptr) << std::hex << op;
        ++named;
        EXPECT_TRUE(names.insert(row.name).second) << "duplicate " << row.name;
        EXPECT_EQ(CommandOpcodeByName(row.name), op);
        EXPECT_LE(row.resultCount, 1u);
    }
    EXPECT_EQ(named, 112);
    EXPECT_EQ(CommandInfoFor(0x3F), nullptr);
    EXPECT_EQ(CommandInfoFor(0xBC), nullptr);
    EXPECT_EQ(CommandOpcodeByName("NoSuchCommand"), -1);
}

TEST(CommandInfo, CountsOfSomeCommands) {
    struct Case {
        const char* name;
        int opcode;
        uint32_t args;
        uint32_t results;
    };
    const Case cases[] = {
        {"Text", 0x40, 1, 0},         {"Select", 0x51, 4, 1},     {"GoBattle", 0x50, 1, 1},
        {"Random", 0x57, 1, 1},       {"SEPos", 0x85, 3, 0},      {"SetShowChar", 0xA2, 4, 0},
        {"ChangeMesBox", 0xBB, 1, 0}, {"GetWeather", 0x60, 0, 1}, {"AllHideChar", 0xAC, 0, 0},
    };
    for (const Case& c : cases) {
        const CommandInfo* row = CommandInfoFor(c.opcode);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->argCount, c.args) << c.name;
        EXPECT_EQ(row->resultCount, c.results) << c.name;
    }
}

TEST(PrimitiveInfo, FortyFourPrimitivesWithOperandsOnFour) {
    EXPECT_EQ(kPrimitiveCount, 44);
    int withOperand = 0;
    for (int i = 0; i < kPrimitiveCount; ++i) {
        const PrimitiveInfo& p = kPrimitiveInfo[i];
        EXPECT_LT(p.opcode, 0x40);
        // Comparing addresses also catches a repeated opcode, because one lookup cannot return two
        // different rows.
        EXPECT_EQ(PrimitiveInfoFor(p.opcode), &p);
        EXPECT_EQ(PrimitiveOpcodeByName(p.name), p.opcode);
        EXPECT_EQ(InstructionLength(p.opcode), p.hasOperand ? 6 : 2);
        withOperand += p.hasOperand;
    }
    EXPECT_EQ(withOperand, 4);
    for (int gap : {0x07, 0x0C, 0x0D, 0x11, 0x12, 0x2F, 0x31, 0x3E}) {
        EXPECT_EQ(PrimitiveInfoFor(gap), nullptr) << gap;
    }
}

}  // namespace
