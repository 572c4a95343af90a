// The stack machine: every primitive, jumps, calls, returns, scene jumps,
// replay, faults and the run loop.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/game_exceptions.h"
#include "platform/debug_output.h"
#include "scenario/command_info.h"
#include "scenario/script_engine.h"
#include "script_assembler.h"
#include "script_binary.h"
#include "support/script_world.h"

using testsupport::ScriptWorld;

namespace {

// A script 1 whose scene "s" runs `body` (then OpEnd unless `end` is false).
std::string MainScript(const std::string& body, bool end = true, const std::string& more = "") {
    // `more` goes after the OpEnd, so blocks added there run only when something calls or jumps to
    // them. With `end` false, the code stops at the last instruction of `body`, which lets a test
    // cut an operand short.
    return "script 1\nscene \"s\" label main\nblock main\n" + body + "\n" +
           (end ? "    OpEnd\n" : "") + more;
}

// Copies the half-open range from stackBase to stackTop, lowest value first, so the last element
// is the top of the stack. An empty vector means the top is back at the base.
std::vector<int32_t> Stack(const GameState& s) {
    return std::vector<int32_t>(s.valueStack + s.stackBase, s.valueStack + s.stackTop);
}

// Runs the engine and returns the fault detail, or "" when it ran without one.
std::string RunFault(ScriptEngine& e) {
    try {
        e.Run();
    } catch (const EGameErr& err) {
        // The placeholder keeps a fault with empty detail apart from a run without a fault. An
        // exception of another type is not caught here and fails the test. Run's return value is
        // dropped, so "" also covers a script that merely paused; callers check endFlag where that
        // matters.
        return err.Detail().empty() ? "(no detail)" : err.Detail();
    }
    return "";
}

// One row of the table below: an assembly body and either its final stack or its fault text. Rows
// that leave out `fault` get null, which means that the script must run to its end.
struct MachineCase {
    const char* body;
    // Not compared for rows that expect a fault, so the empty lists in those rows say nothing
    // about what the fault left on the stack.
    std::vector<int32_t> stack;  // after the run, from the base
    const char* fault = nullptr;
};

// The two ends of the 32-bit range. Arithmetic wraps between them: 2147483647 + 1 gives kMin, and
// kMin - 1 gives kMax.
constexpr int32_t kMin = INT_MIN;
constexpr int32_t kMax = INT_MAX;

// Runs each row in a world of its own and checks the stack it leaves. The rows pin down the edge
// results as well as the plain ones, since scripts can depend on either: wrapping, division by
// zero, indexes out of range and operands missing from the stack.
TEST(StackMachine, EveryPrimitive) {
    // Binary operators take the lower value as the left operand, so 2 3 sub gives -1. Division
    // truncates toward zero. Dividing by zero does not fault: it gives -1 for a left operand of 0
    // or more, 0 for a negative one, and the remainder is 0. Out-of-range flag and value indexes
    // ignore writes and read as 0. Numeric jump offsets count from the start of the jump itself:
    // 12 covers the 6-byte jump and one 6-byte push, so 6 lands on the next instruction.
    const std::vector<MachineCase> cases = {
        {"push 1\n nop", {1}},
        {"push -2147483648\n push 2147483647", {kMin, kMax}},
        {"push 1\n push 2\n pop", {1}},
        {"pop", {}, "value stack empty"},
        {"push 5\n dup", {5, 5}},
        {"dup", {}, "value stack empty"},
        {"push 1\n push 2\n swap", {2, 1}},
        {"push 1\n swap", {}, "value stack empty"},
        {"push 1\n push 2\n dupunder", {1, 1, 2}},
        {"push 1\n dupunder", {}, "value stack empty"},
        {"push 1\n push 2\n push 3\n rotate", {2, 1, 3}},
        {"push 9\n push 1\n push 2\n push 3\n rotate", {9, 2, 1, 3}},
        {"push 0\n not", {1}},
        {"push 5\n not", {0}},
        {"push -2147483648\n not", {0}},
        {"push 6\n push 7\n mul", {42}},
        {"push -3\n push 4\n mul", {-12}},
        {"push 65536\n push 65536\n mul", {0}},
        {"push 65537\n push 65537\n mul", {131073}},
        {"push -2147483648\n push -1\n mul", {kMin}},
        {"push 7\n push 2\n div", {3}},
        {"push -7\n push 2\n div", {-3}},
        {"push 7\n push -2\n div", {-3}},
        {"push 7\n push 0\n div", {-1}},
        {"push -7\n push 0\n div", {0}},
        {"push 0\n push 0\n div", {-1}},
        {"push -2147483648\n push -1\n div", {kMin}},
        {"push -2147483648\n push 0\n div", {0}},
        {"push 7\n push 2\n mod", {1}},
        {"push -7\n push 2\n mod", {-1}},
        {"push 7\n push -2\n mod", {1}},
        {"push 7\n push 0\n mod", {0}},
        {"push -7\n push 0\n mod", {0}},
        {"push -2147483648\n push -1\n mod", {0}},
        {"push -2147483648\n push 3\n mod", {-2}},
        {"push 2\n push 3\n add", {5}},
        {"push 2147483647\n push 1\n add", {kMin}},
        {"push 2\n push 3\n sub", {-1}},
        {"push -2147483648\n push 1\n sub", {kMax}},
        {"push 1\n push 2\n less", {1}},
        {"push 2\n push 1\n less", {0}},
        {"push 2\n push 2\n less", {0}},
        {"push -1\n push 1\n less", {1}},
        {"push 2\n push 2\n lessequal", {1}},
        {"push 3\n push 2\n lessequal", {0}},
        {"push -1\n push 1\n greater", {0}},
        {"push 1\n push -2147483648\n greater", {1}},
        {"push 2\n push 2\n greaterequal", {1}},
        {"push 1\n push 2\n greaterequal", {0}},
        {"push 4\n push 4\n equal", {1}},
        {"push 4\n push -4\n equal", {0}},
        {"push 4\n push -4\n notequal", {1}},
        {"push 4\n push 4\n notequal", {0}},
        {"push 2\n push 3\n and", {1}},
        {"push 0\n push 3\n and", {0}},
        {"push 3\n push 0\n and", {0}},
        {"push 0\n push 0\n or", {0}},
        {"push 0\n push -5\n or", {1}},
        {"push -5\n push 0\n or", {1}},
        {"push 1\n add", {}, "value stack empty"},
        {"push -5\n signbit", {kMin}},
        {"push 5\n signbit", {0}},
        {"push 0\n signbit", {0}},
        {"push 9\n setresult\n pushresult\n pushresult", {9, 9}},
        {"pushresult", {0}},
        {"pushaux", {0}},
        {"push 3\n push 1\n setflag\n push 3\n getflag\n push 2\n getflag", {1, 0}},
        {"push 3\n push 7\n setflag\n push 3\n push 0\n setflag\n push 3\n getflag", {0}},
        {"push 511\n push 1\n setflag\n push 511\n getflag", {1}},
        {"push 512\n push 1\n setflag\n push 512\n getflag", {0}},
        {"push -1\n push 1\n setflag\n push -1\n getflag", {0}},
        {"push 63\n push -4\n setvalue\n push 63\n getvalue", {-4}},
        {"push 64\n push 5\n setvalue\n push 64\n getvalue", {0}},
        {"push -1\n push 5\n setvalue\n push -1\n getvalue", {0}},
        {"push 7\n push 3\n setsysvalue\n push 7\n getsysvalue", {3}},
        {"push 8\n push 3\n setsysvalue\n push 8\n getsysvalue", {0}},
        {"push 63\n push 1\n setsysflag\n push 63\n getsysflag\n push 64\n getsysflag", {1, 0}},
        {"push 0\n jumpifzero 12\n push 2\n push 3", {3}},
        {"push 1\n jumpifzero 12\n push 2\n push 3", {2, 3}},
        {"push 1\n jumpifnotzero 12\n push 2\n push 3", {3}},
        {"push 0\n jumpifnotzero 12\n push 2\n push 3", {2, 3}},
        {"jump 12\n push 2\n push 3", {3}},
        {"jump 6\n push 2", {2}},
        {"push 1\n jump .end\n push 2\n .end:\n push 3", {1, 3}},
        {"push 2\n .back:\n push -1\n add\n dup\n jumpifnotzero .back\n push 9", {0, 9}},
        {"jump 100000\n push 2", {}},   // past the code: the script ends
        {"jump -100000\n push 2", {}},  // before it: the program counter is unsigned
        {"jumpifzero 6", {}, "value stack empty"},
    };
    for (const MachineCase& c : cases) {
        SCOPED_TRACE(c.body);
        // A fresh world per row keeps flags, values and registers set by one row from showing up
        // in the next.
        ScriptWorld world;
        std::string errors;
        ASSERT_TRUE(world.Assemble(MainScript(c.body), &errors)) << errors;
        ASSERT_TRUE(world.Start("s"));
        ScriptEngine& e = world.Engine();
        if (c.fault != nullptr) {
            EXPECT_EQ(RunFault(e), c.fault);
            // A fault is not an end: endFlag stays 0, and only the exception tells the caller that
            // the script stopped.
            EXPECT_EQ(world.State().endFlag, 0);
            continue;
        }
        EXPECT_EQ(RunFault(e), "");
        // Shows that the script ended rather than paused, which RunFault alone cannot tell apart.
        EXPECT_EQ(world.State().endFlag, 1);
        EXPECT_EQ(Stack(world.State()), c.stack);
    }
}

// Flag n is bit n % 8 of byte n / 8, counted from the low bit. Flag 9 is bit 1 of byte 1 (0x02)
// and flag 511 is bit 7 of byte 63 (0x80). Flag 0 is set with -1, and the byte is still 0x01: any
// nonzero value sets just the one bit.
TEST(StackMachine, FlagsAreBitsOfBytes) {
    ScriptWorld world;
    ASSERT_TRUE(
        world.Assemble(MainScript("push 9\n push 1\n setflag\n push 0\n push -1\n setflag\n"
                                  "push 511\n push 1\n setflag")));
    ASSERT_TRUE(world.Start("s"));
    world.Engine().Run();
    const GameState& s = world.State();
    EXPECT_EQ(s.gameFlags[0], 0x01);
    EXPECT_EQ(s.gameFlags[1], 0x02);
    EXPECT_EQ(s.gameFlags[63], 0x80);
}

// The same body runs with and without replay. Reads must give the same stack both times, while
// writes to the system record must take effect only outside replay. The start copies are read from
// the game state, and their indexes 8 and 64 are out of range and read as 0.
TEST(StackMachine, SystemRecordIsNotWrittenInReplay) {
    const std::string body =
        "push 5\n push 1\n setsysflag\n push 2\n push 77\n setsysvalue\n"
        "push 6\n getsysflag\n push 3\n getsysvalue\n push 1\n getstartsysflag\n push 2\n "
        "getstartsysvalue\n push 8\n getstartsysvalue\n push 64\n getstartsysflag";
    for (bool replay : {false, true}) {
        SCOPED_TRACE(replay);
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(MainScript(body)));
        ASSERT_TRUE(world.Start("s"));
        // Flag 6 is set beforehand so that the script's write to flag 5 has to keep it: 0x40
        // becomes 0x60, and in replay the byte stays 0x40.
        world.System().systemFlags[0] = 0x40;  // flag 6
        world.System().systemValues[3] = -8;
        world.State().startSystemFlags[0] = 0x02;  // flag 1
        world.State().startSystemValues[2] = 12;
        world.Engine().SetReplay(replay);
        EXPECT_TRUE(world.Engine().Run());
        // Run drops the replay mode when the script ends, so the caller must set it again for
        // another replayed run.
        EXPECT_FALSE(world.Engine().Replay());
        EXPECT_EQ(Stack(world.State()), (std::vector<int32_t>{1, -8, 1, 12, 0, 0}));
        EXPECT_EQ(world.System().systemFlags[0], replay ? 0x40 : 0x60);
        EXPECT_EQ(world.System().systemValues[2], replay ? 0 : 77);
    }
}

// setstring takes a slot number and then a string operand. The operand may be a literal or another
// slot ($2 copies slot 2 into slot 15), and operand 0 empties the slot. Slot 16 is out of range
// and is skipped without a fault. Operand 9 exceeds the script's string count and faults. It comes
// last, so that the slots checked afterwards show that the earlier steps took effect.
TEST(StackMachine, SetStringTakesStringOperands) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MainScript(
        "push 2\n push \"abc\"\n setstring\n push 15\n push $2\n setstring\n push 16\n push "
        "\"x\"\n setstring\n push 3\n push 0\n setstring\n push 4\n push 9\n setstring")));
    ASSERT_TRUE(world.Start("s"));
    // Gives slot 3 a text first; otherwise the empty result below would not show that operand 0
    // clears a slot.
    world.State().SetStringSlot(3, "old");
    EXPECT_EQ(RunFault(world.Engine()), "ScriptEngine: string operand above the string count");
    EXPECT_STREQ(world.State().GetStringSlot(2), "abc");
    EXPECT_STREQ(world.State().GetStringSlot(15), "abc");
    EXPECT_STREQ(world.State().GetStringSlot(3), "");
}

// An opcode the machine does not know must fault with its number instead of being skipped. The set
// joins ten fixed opcodes with those in the command range 0x40 to 0xBB that have no command info.
TEST(StackMachine, OpcodesWithoutAnEntryFault) {
    std::vector<int> opcodes = {0x07, 0x0C, 0x0D, 0x11, 0x12, 0x2F, 0x31, 0x3E, 0xBC, 0xFFFF};
    for (int op = 0x40; op <= 0xBB; ++op) {
        if (CommandInfoFor(op) == nullptr) {
            opcodes.push_back(op);  // the twelve empty command rows
        }
    }
    // Ten listed opcodes plus twelve empty rows. The count fails if a row is added to or removed
    // from the command table, which would otherwise change the coverage unnoticed.
    EXPECT_EQ(opcodes.size(), 22u);
    for (int op : opcodes) {
        SCOPED_TRACE(op);
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(MainScript("push 1\n .word " + std::to_string(op))));
        ASSERT_TRUE(world.Start("s"));
        // The push before the raw word takes 6 bytes, 2 for the opcode and 4 for the operand, so
        // this is the address of the unknown opcode.
        const int32_t at = world.State().programCounter + 6;
        EXPECT_EQ(RunFault(world.Engine()), "ScriptEngine: no instruction " + std::to_string(op));
        EXPECT_EQ(world.State().programCounter, at + 2);  // moved past the instruction
        EXPECT_EQ(world.State().endFlag, 0);
    }
}

// Keeps the handler table in step with the command info. An opcode without info must have no
// handler, and one with info but no handler must fault with the command's name. Rows that do have
// a handler are skipped here.
TEST(StackMachine, CommandsWithoutHandlersFault) {
    for (int op = 0x40; op <= 0xBB; ++op) {
        const CommandInfo* info = CommandInfoFor(op);
        if (info == nullptr) {
            EXPECT_EQ(ScriptEngine::Commands().rows[op - 0x40], nullptr) << op;
            continue;
        }
        if (ScriptEngine::Commands().rows[op - 0x40] != nullptr) {
            continue;
        }
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(MainScript(".word " + std::to_string(op))));
        ASSERT_TRUE(world.Start("s"));
        EXPECT_EQ(RunFault(world.Engine()),
                  std::string("ScriptEngine: command not implemented: ") + info->name);
    }
}

TEST(StackMachine, ReadsPastTheCodeFault) {
    ScriptWorld world;
    // A push whose operand is cut by the end of the code.
    ASSERT_TRUE(
        world.Assemble(MainScript("push 1\n .word 1\n .word 0", false) + "capacity code 256\n"));
    ASSERT_TRUE(world.Start("s"));
    EXPECT_EQ(RunFault(world.Engine()), "ScriptEngine: code read past the code end");
    // A fetch needs all of its bytes inside the code. One byte is left for the 2-byte read here
    // and three for the 4-byte read after it, so both throw; starting 4 bytes before the end is
    // the last position that works for FetchU32.
    EXPECT_THROW(world.Engine().FetchU16(world.Engine().CodeSize() - 1), EGameErr);
    EXPECT_THROW(world.Engine().FetchU32(world.Engine().CodeSize() - 3), EGameErr);
    EXPECT_THROW(world.Engine().FetchU16(-1), EGameErr);
    EXPECT_NO_THROW(world.Engine().FetchU32(world.Engine().CodeSize() - 4));

    // An opcode cut by the end: one byte left.
    std::vector<uint8_t> f = world.ReadFile("scr00001.tvn");
    tools::ScriptBinary b;
    ASSERT_TRUE(tools::ScriptBinary::Parse(f, b));
    b.code.push_back(0);
    // The first four bytes of the code hold its own size. They have to be updated after the extra
    // byte is added, or the stored size would no longer match the code.
    tools::PutU32(b.code, 0, static_cast<uint32_t>(b.code.size()));
    b.Layout(1, 0);
    world.WriteFile("scr00001.tvn", b.Serialize());
    ScriptEngine& e = world.NewEngine();
    e.LoadSceneTable();
    ASSERT_TRUE(e.JumpToScene("s"));
    // Puts the counter on the last byte, where a 2-byte opcode cannot fit.
    world.State().programCounter = static_cast<int32_t>(e.CodeSize() - 1);
    EXPECT_EQ(RunFault(e), "ScriptEngine: code read past the code end");
    EXPECT_THROW(ScriptEngine(world.Context()).FetchU16(0), EGameErr);  // nothing loaded
}

// The loop pushes without popping until the stack holds 256 values. The next push faults, and the
// top stays at 256 instead of moving past the array.
TEST(StackMachine, AFullStackFaults) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MainScript(".l:\n push 1\n jump .l")));
    ASSERT_TRUE(world.Start("s"));
    EXPECT_EQ(RunFault(world.Engine()), "value stack full");
    EXPECT_EQ(world.State().stackTop, 256);
}

TEST(StackMachine, DebugPrintWritesTheScriptNumber) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble("script 42\nscene \"s\" label m\nblock m\n debugprint\n OpEnd\n"));
    ASSERT_TRUE(world.Start("s"));
    // Has to exist before Run, since it collects only the output written during its lifetime.
    platform::DebugCapture capture;
    world.Engine().Run();
    EXPECT_EQ(capture.Text(), "NOTICE: ExecCode_DEBUG (ScriptNum=42)\n");
}

// Calls and returns ---------------------------------------------------------------

TEST(StackMachine, LocalCallsKeepOneResult) {
    struct Case {
        const char* callee;
        std::vector<int32_t> stack;
    };
    const std::vector<Case> cases = {
        {"push 1\n push 2\n push 3\n return", {9, 3}},  // three pushed leave the top
        {"return", {9, 0}},                             // none gives 0
        {"push 4\n return", {9, 4}},
        {"pop\n return", {9, 0}},  // a return restores the caller's top: 9 reappears
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callee);
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(MainScript("push 9\n push 5\n setresult\n call sub\n pushresult",
                                              true, std::string("block sub\n") + c.callee + "\n")));
        ASSERT_TRUE(world.Start("s"));
        EXPECT_TRUE(world.Engine().Run());
        std::vector<int32_t> expected = c.stack;
        expected.push_back(5);  // the result register comes back
        EXPECT_EQ(Stack(world.State()), expected);
        // The return has to release its frame; otherwise repeated calls would fill the frame
        // array.
        EXPECT_EQ(world.State().frameCount, 0);
    }
}

// Stops inside the callee so that the saved frame can still be inspected. The callee pushes both
// registers, and both read 0 although the caller had set one to 5. The caller's 1 is still visible
// below them because a call leaves the stack base where it was.
TEST(StackMachine, ACallSavesAFrameAndClearsTheRegisters) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MainScript("push 5\n setresult\n push 1\n call sub", true,
                                          "block sub\n pushresult\n pushaux\n OpEnd\n")));
    ASSERT_TRUE(world.Start("s"));
    const int32_t start = world.State().programCounter;
    EXPECT_TRUE(world.Engine().Run());
    const GameState& s = world.State();
    ASSERT_EQ(s.frameCount, 1);
    EXPECT_EQ(s.frames[0].scriptNumber, 1);
    EXPECT_EQ(s.frames[0].versionStamp, 1);
    // The return address is the instruction after the call: push 5 (6), setresult (2), push 1 (6),
    // then the call itself, which assembles to a push of the table offset (6) and OpCall (2). That
    // is 22 bytes from the start.
    EXPECT_EQ(s.frames[0].returnPc, start + 6 + 2 + 6 + 6 + 2);
    EXPECT_EQ(s.frames[0].stackBase, 0);
    EXPECT_EQ(s.frames[0].stackTop, 1);
    EXPECT_EQ(s.frames[0].resultReg, 5);
    EXPECT_EQ(s.frames[0].secondReg, 0);
    EXPECT_EQ(Stack(s), (std::vector<int32_t>{1, 0, 0}));
}

// Separates calls that fault from calls that quietly end the script. A target that cannot be found
// ends it, and the frame is already saved by then, hence the count of 1. A bad table offset is
// rejected before a frame is saved, so the count stays 0. A return without a frame simply ends the
// script.
TEST(StackMachine, CallEndsAndFaults) {
    struct Case {
        const char* body;
        const char* fault;  // null: the script ends
        // Frames still in use after the run. The recursive case fills all 64, and the call after
        // that faults without changing the count.
        int32_t frames;
    };
    const std::vector<Case> cases = {
        {"call none\n push 1", nullptr, 1},
        {"return\n push 1", nullptr, 0},
        {"call rec", "call frames full", 64},
        {"push 100000\n OpCall", "ScriptEngine: call-table offset outside the call table", 0},
        {"push -1\n OpCall", "ScriptEngine: call-table offset outside the call table", 0},
        {"call \"scr00001::nowhere\"\n push 1", nullptr, 1},
        {"call \"scr00009::main\"\n push 1", nullptr, 1},
        {"call \"scr1x::main\"\n push 1", nullptr, 1},
        {"call \"main\"\n push 1", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ScriptWorld world;
        std::string errors;
        ASSERT_TRUE(world.Assemble(MainScript(c.body, true, "block rec\n call rec\n"), &errors))
            << errors;
        ASSERT_TRUE(world.Start("s"));
        if (c.fault != nullptr) {
            EXPECT_EQ(RunFault(world.Engine()), c.fault);
        } else {
            EXPECT_TRUE(world.Engine().Run());
            // Each row that ends has a push 1 after the call or return. An empty stack proves that
            // it was not reached.
            EXPECT_TRUE(Stack(world.State()).empty());
        }
        EXPECT_EQ(world.State().frameCount, c.frames);
    }
}

// Replaces the call table of script 1 and points "push X / OpCall" at it.
void PatchCallTable(ScriptWorld& world, const std::vector<uint8_t>& table) {
    // An ASSERT in a helper returns only from the helper, so the calling test would carry on after
    // a failure here. Callers patch after Assemble, which writes the file, and before Start.
    tools::ScriptBinary b;
    ASSERT_TRUE(tools::ScriptBinary::Parse(world.ReadFile("scr00001.tvn"), b));
    b.calls = table;
    b.Layout(b.header[9], b.header[15]);
    world.WriteFile("scr00001.tvn", b.Serialize());
}

// Feeds OpCall hand-made table entries. An entry has two leading bytes, a 16-bit kind with the low
// byte first, and then its data: a 4-byte code address for kind 1, or zero-terminated text for
// kind 2. Each part cut off by the end of the table has to fault, while a complete entry of
// another kind ends the script.
TEST(StackMachine, MalformedCallEntries) {
    struct Case {
        const char* name;
        // Raw bytes that replace the whole call table. The vector's length is the table's end, so
        // dropping trailing bytes is how a row cuts an entry short.
        std::vector<uint8_t> table;
        // Byte offset that the script pushes for OpCall. It counts bytes, not entries.
        uint32_t offset;
        const char* fault;  // null: the script ends
    };
    // The target F0 FF 00 00 is 65520, beyond the code, so the next fetch faults. The last row
    // calls at offset 4, where the kind is 1 and the target is -1, which ends the script instead;
    // the bytes 9, 9 before it belong to an entry that must not be read.
    const std::vector<Case> cases = {
        {"unknown kind", {0, 0, 4, 0, 0, 0, 0, 0}, 0, nullptr},
        {"kind 0", {0, 0, 0, 0}, 0, nullptr},
        {"kind word cut", {0, 0, 1}, 0, "ScriptEngine: call-table offset outside the call table"},
        {"local target cut",
         {0, 0, 1, 0, 0, 0, 0},
         0,
         "ScriptEngine: call-table entry outside the call table"},
        {"far text without terminator",
         {0, 0, 2, 0, 's', 'c', 'r', '1', ':', ':', 'm'},
         0,
         "ScriptEngine: call-table text outside the call table"},
        {"far text missing",
         {0, 0, 2, 0},
         0,
         "ScriptEngine: call-table text outside the call table"},
        {"local target past the code",
         {0, 0, 1, 0, 0xF0, 0xFF, 0, 0},
         0,
         "ScriptEngine: code read past the code end"},
        {"second entry", {0, 0, 9, 9, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptWorld world;
        ASSERT_TRUE(
            world.Assemble(MainScript("push " + std::to_string(c.offset) + "\n OpCall\n push 1") +
                           "capacity calls 64\n"));
        PatchCallTable(world, c.table);
        ASSERT_TRUE(world.Start("s"));
        if (c.fault != nullptr) {
            EXPECT_EQ(RunFault(world.Engine()), c.fault);
        } else {
            EXPECT_TRUE(world.Engine().Run());
            EXPECT_TRUE(Stack(world.State()).empty());
        }
    }
}

// Pushes 7 before the call and adds 1 to the returned value, so the final stack shows both that
// the caller's values survived and that it resumed after the call. The target is written in upper
// case because the prefix is matched without regard to case.
const char* kFarCaller = R"(script 1
version 4
scene "s" label main
block main
    push 7
    call "SCR00002::callee"
    push 1
    add
    OpEnd
)";

// Script 2 has a call table of its own, so that loading it replaces the
// entry the caller's far call was read from.
const char* kFarCallee = R"(script 2
version 6
block pad
    call "scr00001::zzzzzzzzzzzzzzzzzzzzzzzz"
block callee
    push 40
    push 41
    return
)";

// The callee pushes 40 and 41 and only 41 comes back; adding 1 gives 42 above the caller's 7.
// Script number and version stamp have to be those of script 1 again, since the return reloads the
// caller's file.
TEST(StackMachine, FarCallsLoadTheTargetAndReturnsReloadTheCaller) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble({{"a", kFarCaller}, {"b", kFarCallee}}));
    ASSERT_TRUE(world.Start("s"));
    EXPECT_TRUE(world.Engine().Run());
    EXPECT_EQ(Stack(world.State()), (std::vector<int32_t>{7, 42}));
    EXPECT_EQ(world.Engine().CurrentScript(), 1);
    EXPECT_EQ(world.State().scriptNumber, 1);
    EXPECT_EQ(world.State().versionStamp, 4);
    EXPECT_EQ(world.ReadDb().BlockCount(), 2u);
}

// Ends the script inside the callee instead of returning, to look at the state between the two
// loads. The live fields already describe script 2, version 6, while the frame keeps script 1,
// version 4, which the return would need.
TEST(StackMachine, FarCallStateInTheCallee) {
    ScriptWorld world;
    std::string callee = kFarCallee;
    // The count of 10 is the length of the replaced text, including its four leading spaces. It
    // has to change if the indentation of the callee source does.
    callee.replace(callee.find("    return"), 10, "    OpEnd");
    ASSERT_TRUE(world.Assemble({{"a", kFarCaller}, {"b", callee}}));
    ASSERT_TRUE(world.Start("s"));
    EXPECT_TRUE(world.Engine().Run());
    EXPECT_EQ(world.Engine().CurrentScript(), 2);
    EXPECT_EQ(world.State().scriptNumber, 2);
    EXPECT_EQ(world.State().versionStamp, 6);
    ASSERT_EQ(world.State().frameCount, 1);
    EXPECT_EQ(world.State().frames[0].scriptNumber, 1);
    EXPECT_EQ(world.State().frames[0].versionStamp, 4);
}

// The steps of a far call are visible here: the frame is saved, the target script is loaded, and
// only then is the label looked up. A failed lookup ends the script without undoing the first two
// steps.
TEST(StackMachine, AFarCallToAMissingLabelEndsWithTheFrameKept) {
    ScriptWorld world;
    std::string caller = kFarCaller;
    caller.replace(caller.find("::callee"), 8, "::nothing");
    ASSERT_TRUE(world.Assemble({{"a", caller}, {"b", kFarCallee}}));
    ASSERT_TRUE(world.Start("s"));
    EXPECT_TRUE(world.Engine().Run());
    EXPECT_EQ(world.State().frameCount, 1);
    EXPECT_EQ(world.State().scriptNumber, 2);  // loaded before the label was sought
    EXPECT_EQ(Stack(world.State()), (std::vector<int32_t>{7}));
}

TEST(StackMachine, AReturnWhoseCallerCannotBeReloadedEndsTheScript) {
    ScriptWorld world;
    std::string callee = kFarCallee;
    // The callee waits (the window is hidden) before it returns.
    callee.replace(callee.find("    push 40"), 11, "    Text \"wait\"\n    push 40");
    ASSERT_TRUE(world.Assemble({{"a", kFarCaller}, {"b", callee}}));
    ASSERT_TRUE(world.Start("s"));
    // False means that the script is paused and not finished. The pause gives the test a moment,
    // with script 2 loaded, to remove the caller's file.
    EXPECT_FALSE(world.Engine().Run());
    ASSERT_EQ(world.Engine().CurrentScript(), 2);
    world.RemoveFile("scr00001.tvn");
    world.State().SetMessageText("");  // nothing left to show
    EXPECT_TRUE(world.Engine().Run());
    EXPECT_EQ(world.Engine().CurrentScript(), 2);
    // The frame is taken off before the reload is tried, so it is gone even though the return
    // could not complete and script 2 is still the loaded one.
    EXPECT_EQ(world.State().frameCount, 0);
}

// Scene jumps ------------------------------------------------------------------------

const char* kScenes = R"(script 1
scene "s" label main
scene "next" label next script 2
scene "here" label here
block main
    push 3
    jumpscene "next"
    push 99
    OpEnd
block here
    push 5
    OpEnd
)";

const char* kNextScene = R"(script 2
block pad
    jumpscene "zzzzzzzzzzzzzzzzzzzzzzzzz"
block next
    push 77
    OpEnd
)";

// A scene jump drops what the old scene had pushed: the 3 is gone and only the new scene's 77
// remains. The host is asked to apply the view once, or not at all in state-only mode, where only
// the state may change.
TEST(StackMachine, SceneJumpsStartTheSceneAndReapplyTheView) {
    for (bool stateOnly : {false, true}) {
        SCOPED_TRACE(stateOnly);
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble({{"a", kScenes}, {"b", kNextScene}}));
        ASSERT_TRUE(world.Start("s"));
        world.Engine().SetStateOnly(stateOnly);
        EXPECT_TRUE(world.Engine().Run());
        EXPECT_STREQ(world.State().GetSceneName(), "next");
        EXPECT_EQ(world.Engine().CurrentScript(), 2);
        // The new scene ran from its label, with a cleared stack.
        EXPECT_EQ(Stack(world.State()), (std::vector<int32_t>{77}));
        EXPECT_EQ(world.Host().calls, stateOnly ? std::vector<std::string>{}
                                                : std::vector<std::string>{"ApplyViewState"});
        // The scene-start record still names the first scene; the jump inside Run does not replace
        // it.
        EXPECT_STREQ(world.SceneStart().GetSceneName(), "s");
    }
}

// In replay the jump is not carried out. The script ends at the jump with its scene name and stack
// untouched, and the host is not called.
TEST(StackMachine, ASceneJumpInReplayEndsTheScriptAndClearsReplay) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble({{"a", kScenes}, {"b", kNextScene}}));
    ASSERT_TRUE(world.Start("s"));
    world.Engine().SetReplay(true);
    EXPECT_TRUE(world.Engine().Run());
    EXPECT_FALSE(world.Engine().Replay());
    EXPECT_STREQ(world.State().GetSceneName(), "s");
    EXPECT_EQ(Stack(world.State()), (std::vector<int32_t>{3}));
    EXPECT_TRUE(world.Host().calls.empty());
}

// The scene is looked up before anything is cleared, so a failed jump ends the script with the 3
// still on the stack and without a view update.
TEST(StackMachine, AJumpToAMissingSceneEnds) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MainScript("push 3\n jumpscene \"nowhere\"\n push 4")));
    ASSERT_TRUE(world.Start("s"));
    EXPECT_TRUE(world.Engine().Run());
    EXPECT_EQ(Stack(world.State()), (std::vector<int32_t>{3}));
    EXPECT_TRUE(world.Host().calls.empty());
}

// Unlike OpCall, a scene jump ignores the kind in the entry and takes the text after the 4-byte
// header as the scene name. Kind 1, which OpCall would read as a code address, works here too.
TEST(StackMachine, SceneJumpsTakeAnyEntryKind) {
    for (uint8_t kind : {1, 2, 3, 7}) {
        SCOPED_TRACE(kind);
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(
            MainScript("push 0\n OpJumpScene\n push 4", true, "block here\n push 5\n OpEnd\n") +
            "scene \"here\" label here\ncapacity calls 64\n"));
        PatchCallTable(world, {0, 0, kind, 0, 'h', 'e', 'r', 'e', 0});
        ASSERT_TRUE(world.Start("s"));
        EXPECT_TRUE(world.Engine().Run());
        EXPECT_STREQ(world.State().GetSceneName(), "here");
        EXPECT_EQ(Stack(world.State()), (std::vector<int32_t>{5}));
    }
}

// The three tables cut the entry in the kind, right after it, and before the text's terminator.
// Replay is covered as well: the entry must still be read and checked there, even though a valid
// jump would only end the script.
TEST(StackMachine, SceneJumpEntriesAreBounded) {
    const std::vector<std::vector<uint8_t>> tables = {
        {0, 0, 3}, {0, 0, 3, 0}, {0, 0, 3, 0, 'h', 'e', 'r', 'e'}};
    for (bool replay : {false, true}) {
        for (const auto& table : tables) {
            ScriptWorld world;
            ASSERT_TRUE(world.Assemble(MainScript("push 0\n OpJumpScene") + "capacity calls 64\n"));
            PatchCallTable(world, table);
            ASSERT_TRUE(world.Start("s"));
            world.Engine().SetReplay(replay);
            EXPECT_NE(RunFault(world.Engine()), "");
        }
    }
}

// The run loop -------------------------------------------------------------------------

TEST(RunLoop, AStopFlagReturnsAtOnce) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MainScript("push 1")));
    ASSERT_TRUE(world.Start("s"));
    world.State().stopFlag = 1;
    world.State().waitKind = 2;
    const int32_t pc = world.State().programCounter;
    EXPECT_FALSE(world.Engine().Run());
    EXPECT_EQ(world.State().programCounter, pc);
    EXPECT_EQ(world.State().waitKind, 2);
    world.Engine().Step();
    EXPECT_EQ(world.State().programCounter, pc);
}

// Run clears replay both when the script reaches its end during the call and when it had already
// ended before it. The first run also clears the wait kind set beforehand.
TEST(RunLoop, AnEndedScriptClearsReplay) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MainScript("push 1")));
    ASSERT_TRUE(world.Start("s"));
    world.Engine().SetReplay(true);
    world.State().waitKind = 1;
    EXPECT_TRUE(world.Engine().Run());
    EXPECT_FALSE(world.Engine().Replay());
    EXPECT_EQ(world.State().waitKind, 0);
    world.Engine().SetReplay(true);
    EXPECT_TRUE(world.Engine().Run());  // already ended
    EXPECT_FALSE(world.Engine().Replay());
}

// Starting a scene that has no entry succeeds and leaves the program counter at -1. The end shows
// only at the first step, which sets endFlag without a fault.
TEST(RunLoop, ASceneWithoutEntryEndsAtItsFirstStep) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MainScript("push 1") + "scene \"none\" none\n"));
    ASSERT_TRUE(world.Start("none"));
    EXPECT_EQ(world.State().programCounter, -1);
    world.Engine().Step();
    EXPECT_EQ(world.State().endFlag, 1);
    EXPECT_TRUE(world.Engine().Run());
}

// The budget limits the work of a run so that an endless loop returns control as a fault. It stops
// between instructions, which leaves the state consistent enough to continue.
TEST(RunLoop, AStepBudgetStopsALoopBetweenInstructions) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MainScript("push 0\n .l:\n push 1\n add\n jump .l")));
    ASSERT_TRUE(world.Start("s"));
    ScriptEngine& e = world.Engine();
    EXPECT_EQ(e.StepBudget(), ScriptEngine::kDefaultStepBudget);
    e.SetStepBudget(301);  // push 0, then 100 rounds of three
    EXPECT_EQ(RunFault(e), "ScriptEngine: step budget exceeded");
    const GameState& s = world.State();
    EXPECT_EQ(Stack(s), (std::vector<int32_t>{100}));
    EXPECT_EQ(s.endFlag, 0);
    // FindLabel gives the start of the label's block record. Its code begins 10 bytes plus the
    // name with its terminator later (5 for "main"), and the push 0 before the loop takes another
    // 6.
    EXPECT_EQ(s.programCounter, e.FindLabel("main") + 10 + 5 + 6);  // at .l
    // The machine goes on from there.
    e.SetStepBudget(3);
    EXPECT_EQ(RunFault(e), "ScriptEngine: step budget exceeded");
    EXPECT_EQ(Stack(s), (std::vector<int32_t>{101}));
}

TEST(RunLoop, LoadsAndSceneStartsCountAgainstTheBudget) {
    {
        // A scene that starts itself again without a yield.
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(MainScript("jumpscene \"s\"")));
        ASSERT_TRUE(world.Start("s"));
        ScriptEngine& e = world.Engine();
        // Scene starts are charged kSceneCost on top of their instructions. Counted as
        // instructions alone, the same budget would allow far more than 50 restarts.
        e.SetStepBudget(50 * ScriptEngine::kSceneCost);
        EXPECT_EQ(RunFault(e), "ScriptEngine: step budget exceeded");
        EXPECT_GE(e.WorkDone(), e.StepBudget());
        // The charge is added once the work is done, so the total can pass the budget, but by no
        // more than one scene start and a few instructions.
        EXPECT_LT(e.WorkDone(), e.StepBudget() + ScriptEngine::kSceneCost + 10);
        // Main's first instruction, after the 10-byte header and the 5-byte name: the fault comes
        // right after a scene start, before the new scene runs anything.
        EXPECT_EQ(world.State().programCounter, e.FindLabel("main") + 15);
    }
    {
        // Far calls and returns that load a script file each time.
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble({{"a", MainScript(".l:\n call \"scr00002::f\"\n pop\n jump .l")},
                                    {"b", "script 2\nblock f\n return\n"}}));
        ASSERT_TRUE(world.Start("s"));
        ScriptEngine& e = world.Engine();
        e.SetStepBudget(10 * ScriptEngine::kLoadCost);
        EXPECT_EQ(RunFault(e), "ScriptEngine: step budget exceeded");
        EXPECT_LT(e.WorkDone(), e.StepBudget() + ScriptEngine::kLoadCost + 10);
        // The fault can fall inside the callee or in the caller, so either no frame or one frame
        // is in use. More would mean that returns fail to release theirs.
        EXPECT_LE(world.State().frameCount, 1);
        EXPECT_EQ(world.State().endFlag, 0);
    }
}

TEST(RunLoop, LabelSearchesAndEmptyMessagesCountAgainstTheBudget) {
    // Each case loops without a yield; game value 0 counts the rounds. A
    // round is cheap in instructions but walks 2000 label blocks (a far call
    // into the loaded script loads nothing) or expands 30000 bytes to an
    // empty message: without counting that work a round would cost a few
    // units and a budget would allow thousands of rounds.
    std::string blocks;
    for (int i = 0; i < 2000; ++i) {
        blocks += "block b" + std::to_string(i) + "\n OpNop\n";
    }
    blocks += "block last\n return\n";
    // Adds 1 to game value 0. The first push 0 is the index setvalue uses at the end, and the
    // second is the one getvalue consumes, so the stack is level again after each round.
    const std::string count = " push 0\n push 0\n getvalue\n push 1\n add\n setvalue\n";
    struct Case {
        const char* name;
        std::string source;
        int64_t roundCost;  // the work one round adds on top of its instructions
    };
    // The search passes main, the 2000 numbered blocks and "last", which makes 2002. The call
    // leaves one value, so the pop keeps the stack from filling up before the budget runs out.
    const std::vector<Case> cases = {
        {"label search",
         MainScript(".l:\n" + count + " call \"scr00001::last\"\n pop\n jump .l", true, blocks),
         2002},
        {"empty message",
         "script 1\nscene \"s\" label main\nstring 1 " +
             tools::QuoteLiteral(std::string(30000, '\t')) + "\nblock main\n.l:\n" + count +
             " Text #1\n jump .l\n",
         30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptWorld world;
        std::string errors;
        ASSERT_TRUE(world.Assemble(c.source, &errors)) << errors;
        ASSERT_TRUE(world.Start("s"));
        // With the text window hidden, a Text command pauses the script, and the loop would return
        // before it used up its budget.
        world.State().textWindowShown = 1;
        ScriptEngine& e = world.Engine();
        e.SetStepBudget(10 * c.roundCost);
        EXPECT_EQ(RunFault(e), "ScriptEngine: step budget exceeded");
        // The budget is worth ten rounds of the extra work alone. The instructions of each round
        // take a share too, so about ten rounds fit; the bounds leave some room on both sides.
        EXPECT_LE(world.State().gameValues[0], 11);
        EXPECT_GE(world.State().gameValues[0], 5);
        EXPECT_LT(e.WorkDone(), e.StepBudget() + c.roundCost + 10);
        EXPECT_EQ(world.State().endFlag, 0);
    }
}

TEST(RunLoop, ScriptLoadsCountTheirSize) {
    // Far calls into a large script and back: each load counts its bytes too.
    std::string pad;
    // OpNop takes 2 bytes, so this adds 8000 bytes to the file. They sit in a block that is never
    // run, so they affect only the cost of loading.
    for (int i = 0; i < 4000; ++i) {
        pad += " OpNop\n";
    }
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble({{"a", MainScript(".l:\n call \"scr00002::f\"\n pop\n jump .l")},
                                {"b", "script 2\nblock f\n return\nblock pad\n" + pad}}));
    ASSERT_TRUE(world.Start("s"));
    const int64_t big = static_cast<int64_t>(world.ReadFile("scr00002.tvn").size());
    const int64_t small = static_cast<int64_t>(world.ReadFile("scr00001.tvn").size());
    ASSERT_GT(big, 8000);
    ScriptEngine& e = world.Engine();
    // One round loads both files, the large one for the call and the small one for the return.
    // Each load costs a fixed kLoadCost plus its size divided by kLoadBytesPerUnit.
    const int64_t round =
        2 * ScriptEngine::kLoadCost + (big + small) / ScriptEngine::kLoadBytesPerUnit;
    e.SetStepBudget(4 * round);
    EXPECT_EQ(RunFault(e), "ScriptEngine: step budget exceeded");
    EXPECT_GE(e.WorkDone(), e.StepBudget());
    EXPECT_LT(e.WorkDone(), e.StepBudget() + ScriptEngine::kLoadCost +
                                big / ScriptEngine::kLoadBytesPerUnit + 10);
}

// Throws from inside a command: EGameEnd for kind 0, and a standard exception for any other kind.
// The Text command reaches it through SyncTextWindow.
class ThrowingHost : public testsupport::RecordingScriptHost {
public:
    explicit ThrowingHost(int kind) : kind_(kind) {}
    void SyncTextWindow() override {
        if (kind_ == 0) {
            throw EGameEnd();
        }
        throw std::runtime_error("window gone");
    }

private:
    int kind_;
};

// Run turns a standard exception from the host into an EGameErr with its own prefix, so callers
// have one fault type to handle. EGameEnd has to pass unchanged, or ending the game would look
// like a script error.
TEST(RunLoop, HostExceptionsLeaveAsGameErrButTheEndOfTheGamePasses) {
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(MainScript("Text \"a\"\n push 1")));
        // Declared before the engine so that it is destroyed after it; the engine's context holds
        // only a pointer to the host.
        ThrowingHost host(kind);
        ScriptEngineContext c = world.Context();
        c.host = &host;
        ScriptEngine e(c);
        // The scene table has to be loaded before JumpToScene can find "s". This engine is built
        // by hand, so the test takes the steps itself.
        e.LoadSceneTable();
        ASSERT_TRUE(e.JumpToScene("s"));
        // Text assembles to a 6-byte push and a 2-byte command. The counter is moved past the
        // command before the host is called, so it points to the next instruction even when the
        // call throws.
        const int32_t after = world.State().programCounter + 8;
        if (kind == 0) {
            EXPECT_THROW(e.Run(), EGameEnd);
        } else {
            EXPECT_EQ(RunFault(e), "ScriptEngine: window gone");
        }
        EXPECT_EQ(world.State().programCounter, after);
    }
}

// The form is "scr" in any case, decimal digits, "::" and a label. The text is split at the first
// "::", so "SCR12::a::b" gives the label "a::b", and the label may be empty. The limit applies to
// the value and not to the digit count: thirteen digits that make 1 are accepted, while 100000 is
// refused.
TEST(ParseFarTarget, Forms) {
    struct Case {
        const char* text;
        bool ok;
        int32_t script;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"scr00002::label", true, 2, "label"},
        {"SCR12::a::b", true, 12, "a::b"},
        {"Scr99999::", true, 99999, ""},
        {"scr0000000000001::x", true, 1, "x"},
        {"scr100000::x", false, 0, ""},
        {"scr::x", false, 0, ""},
        {"::x", false, 0, ""},
        {"scr1x::x", false, 0, ""},
        {"scr-1::x", false, 0, ""},
        {"src1::x", false, 0, ""},
        {"scr1:x", false, 0, ""},
        {"scr1", false, 0, ""},
        {" scr1::x", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting values that no row produces. They have to be unchanged after a failed parse,
        // which shows that the outputs are written only on success.
        int32_t script = -5;
        std::string label = "kept";
        EXPECT_EQ(ParseFarTarget(c.text, script, label), c.ok);
        EXPECT_EQ(script, c.ok ? c.script : -5);
        EXPECT_EQ(label, c.ok ? c.label : "kept");
    }
}

}  // namespace
