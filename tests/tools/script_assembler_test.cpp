/*
 * Checks the script assembler against exact bytes, against its own disassembler and against
 * expected error messages. Assemble turns named source texts into a ScriptAssembler, from which
 * the tests read errors, scripts and the scene table. The layout test walks one script section by
 * section, each offset following from the sizes before it. The round trips assemble, disassemble
 * and assemble again, then compare bytes, not source text. The last test compares the two
 * instruction name tables, which share one namespace in the sources.
 */
#include "script_assembler.h"

#include "scenario/command_info.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

#include <string>
#include <vector>

using tools::GetU16;
using tools::GetU32;

namespace {

// The caller owns the result and has to wrap it in a unique_ptr. Errors do not stop it: the
// assembler comes back with its error list filled, which the error test relies on.
tools::ScriptAssembler* Assemble(const std::vector<std::pair<std::string, std::string>>& src) {
    auto* a = new tools::ScriptAssembler;
    tools::AssembleSources(src, *a);
    return a;
}

// Not complete as it stands: sub_a is called but not defined, and the last line is a placeholder.
// The layout test fills in both before assembling.
const char* kStory = R"(; a small script
script 7
version 42

scene "10101" label 10101 date 401 time 830 enddate 405 endtime 2359
scene "ending" none

block 10101
    Text "hello"          ; pushes string 1, then the command
    push 3
  .loop:
    OpDup
    jumpifzero .done
    push 1
    sub
    jump .loop
  .done:
    call sub_a
    call "scr00008::far"
    Select "yes" "no" 0 0
    SetFlag_placeholder
)";

TEST(ScriptAssembler, LayoutByteByByte) {
    // The scene jump gives the call table its third kind of entry. The added sub_a resolves the
    // local call and uses "hello" a second time, which must not add a string.
    std::string src = kStory;
    src.replace(src.find("    SetFlag_placeholder\n"), 25, "    jumpscene \"ending\"\n");
    src += "block sub_a\n    Text \"hello\"\n    return\n";
    std::unique_ptr<tools::ScriptAssembler> a(Assemble({{"story.lvs", src}}));
    ASSERT_TRUE(a->Errors().empty()) << a->Errors()[0];
    const tools::AssembledScript* s = a->Script(7);
    ASSERT_NE(s, nullptr);
    const std::vector<uint8_t> f = s->Bytes();

    // Header words.
    EXPECT_EQ(GetU32(f, 8), 7u);    // own number
    EXPECT_EQ(GetU32(f, 12), 42u);  // version stamp
    EXPECT_EQ(GetU32(f, 28), 64u);  // code offset
    // Section sizes are read from the header and checked by adding up: code from 64, then the call
    // table, then the strings, which end the file.
    const uint32_t codeSize = GetU32(f, 32);
    EXPECT_EQ(GetU32(f, 36), 2u);  // label blocks
    EXPECT_EQ(GetU32(f, 40), 64u + codeSize);
    const uint32_t callsSize = GetU32(f, 44);
    EXPECT_EQ(GetU32(f, 52), 64u + codeSize + callsSize);
    const uint32_t stringsSize = GetU32(f, 56);
    EXPECT_EQ(GetU32(f, 60), 3u);  // "hello", "yes", "no"
    EXPECT_EQ(f.size(), 64u + codeSize + callsSize + stringsSize);

    // First label block: length, name field, instructions.
    const size_t b = 64;
    EXPECT_EQ(GetU16(f, b + 4), 6u);  // "10101" + zero
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[b + 10])), "10101");
    // The name starts 10 bytes into the block and takes 6, so the first instruction is at 64 + 10
    // + 6 = 80. From here an instruction is a 2-byte opcode, with 4 more bytes if it has an
    // operand.
    size_t pc = b + 10 + 6;
    EXPECT_EQ(GetU16(f, pc), 0x01);  // OpPushInt 1 (string "hello")
    EXPECT_EQ(GetU32(f, pc + 2), 1u);
    EXPECT_EQ(GetU16(f, pc + 6), 0x40);  // Text
    pc += 8;
    EXPECT_EQ(GetU16(f, pc), 0x01);  // push 3
    pc += 6;
    // The push and Text took 80 to 87 and push 3 took 88 to 93, so .loop is at 94.
    const size_t loop = pc;
    EXPECT_EQ(GetU16(f, pc), 0x08);      // OpDup
    EXPECT_EQ(GetU16(f, pc + 2), 0x04);  // OpJumpIfZero .done
    const int32_t toDone = static_cast<int32_t>(GetU32(f, pc + 4));
    EXPECT_EQ(GetU16(f, pc + 8), 0x01);   // push 1
    EXPECT_EQ(GetU16(f, pc + 14), 0x17);  // OpSub
    EXPECT_EQ(GetU16(f, pc + 16), 0x03);  // OpJump .loop, relative to itself
    // The distance counts from the jump's own opcode, not from the next instruction: 94 - 110 =
    // -16.
    EXPECT_EQ(static_cast<int32_t>(GetU32(f, pc + 18)),
              static_cast<int32_t>(loop) - static_cast<int32_t>(pc + 16));
    const size_t done = pc + 22;
    // The forward jump follows the same rule: it sits at 96 and .done is at 116, so its operand is
    // 20.
    EXPECT_EQ(static_cast<size_t>(pc + 2 + toDone), done);
    // call sub_a: push the call-table offset 0, then OpCall.
    EXPECT_EQ(GetU16(f, done), 0x01);
    EXPECT_EQ(GetU32(f, done + 2), 0u);
    EXPECT_EQ(GetU16(f, done + 6), 0x06);

    // Call table: a local entry to block sub_a, a far entry, a scene entry.
    const size_t ct = 64 + codeSize;
    // The second 16-bit word of an entry is its kind: 1 local, 2 far, 3 scene. A local entry holds
    // a code offset, the other two a zero-terminated name.
    EXPECT_EQ(GetU16(f, ct + 2), 1u);
    EXPECT_EQ(GetU32(f, ct + 4), s->blockOffsets.at("sub_a"));
    EXPECT_EQ(GetU16(f, ct + 10), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[ct + 12])), "scr00008::far");
    EXPECT_EQ(GetU16(f, ct + 28), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[ct + 30])), "ending");
    // 4 bytes come before each entry's content: 4 + 4 for the offset, 4 + 14 for "scr00008::far"
    // and its zero, 4 + 7 for "ending" and its zero.
    EXPECT_EQ(callsSize, 8u + 18u + 11u);

    // Strings: length (field included), text, zero; "hello" appears once.
    const size_t st = ct + callsSize;
    EXPECT_EQ(GetU16(f, st), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[st + 2])), "hello");
    EXPECT_EQ(GetU16(f, st + 8), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[st + 10])), "yes");
    // Each string costs its text plus 3 bytes, two for the length and one for the zero: 5 + 3, 3 +
    // 3 and 2 + 3.
    EXPECT_EQ(stringsSize, 8u + 6u + 5u);

    // Scene table: capacities from the script, records with dates.
    const std::vector<uint8_t> t = a->SceneTable().Serialize();
    EXPECT_EQ(std::string(t.begin(), t.begin() + 4), "DHVT");
    EXPECT_EQ(GetU32(t, 8), 2u);
    EXPECT_EQ(GetU32(t, 12), codeSize);
    EXPECT_EQ(GetU32(t, 16), callsSize);
    EXPECT_EQ(GetU32(t, 20), stringsSize);
    EXPECT_EQ(GetU32(t, 24), 16u);  // 3 strings, raised to 16
    const size_t r = 28;
    // A record has 22 fixed bytes and then the name with its zero, here 6. The next record
    // therefore starts at r + 28.
    EXPECT_EQ(GetU16(t, r), 22u + 6u);
    EXPECT_EQ(GetU32(t, r + 2), 7u);
    EXPECT_EQ(GetU32(t, r + 10), 0u);  // block 10101 is at code offset 0
    EXPECT_EQ(GetU16(t, r + 14), 401u);
    EXPECT_EQ(GetU16(t, r + 16), 830u);
    EXPECT_EQ(GetU16(t, r + 18), 405u);
    EXPECT_EQ(GetU16(t, r + 20), 2359u);
    EXPECT_EQ(GetU32(t, r + 28 + 10), 0xFFFFFFFFu);  // "ending" has no entry
    // The size field leaves out the table's own 28-byte header.
    EXPECT_EQ(GetU32(t, 4), t.size() - 28);
}

TEST(ScriptAssembler, DisassembleThenAssembleGivesTheSameBytes) {
    // The first source mixes the ways of writing operands, calls and block options. The second has
    // an empty block. The third sets two equal strings by number, which plain literals would
    // merge, and a call entry that no instruction uses; the disassembler must keep both for the
    // bytes to match.
    const char* sources[] = {
        R"(script 3
version 9
header 0 0x1234
block main
    Text "first\nline \\ \"quoted\""
    Text "first\nline \\ \"quoted\""
    Ruby "kanji" 2
    push 5
    Random _
    OpSetResult
    Select "a" $3 0 #1
  .again:
    push 0
    jumpifnotzero .again
    push 1
    push 2
  .mid:
    push 3
    Locate _ _
    call none
    call helper
    call "scr00004::x"
    jumpscene "10101"
    push 0
    OpCall
    GetWeather
    SEPos 1 2 3
    .word 0x7
    OpEnd
block helper fieldlen 12 reserved 5
    OpPushResult
    OpReturn
block "name with space"
    OpNop
)",
        "script 4\nblock x\n",
        "script 5\nstring 1 \"dup\"\nstring 2 \"dup\"\nentry local @0\nblock b\n    Text #2\n",
    };
    for (const char* text : sources) {
        std::unique_ptr<tools::ScriptAssembler> a(Assemble({{"in.lvs", text}}));
        ASSERT_TRUE(a->Errors().empty()) << a->Errors()[0];
        const std::vector<uint8_t> bytes = a->Scripts().at(0).Bytes();
        std::string source, error;
        ASSERT_TRUE(tools::DisassembleScript(bytes, source, &error)) << error;
        std::unique_ptr<tools::ScriptAssembler> again(Assemble({{"out.lvs", source}}));
        ASSERT_TRUE(again->Errors().empty()) << again->Errors()[0] << "\n" << source;
        EXPECT_EQ(again->Scripts().at(0).Bytes(), bytes) << source;
    }
}

TEST(ScriptAssembler, StringLiteralsKeepMessageMarks) {
    // \n and \p stay the two-byte marks the engine reads; \" and \xNN are
    // the only escapes; a trailing backslash is written as \x5C.
    std::unique_ptr<tools::ScriptAssembler> a(Assemble({{"s.lvs", R"(script 1
block b
    Text "a\nb\p\"q\x41\x5C")"}}));
    ASSERT_TRUE(a->Errors().empty()) << a->Errors()[0];
    const auto& strings = a->Scripts().at(0).binary.strings;
    // Skips the 2-byte length; the terminating zero ends the std::string.
    const std::string text(reinterpret_cast<const char*>(&strings[2]));
    EXPECT_EQ(text, "a\\nb\\p\"qA\\");
    EXPECT_EQ(tools::QuoteLiteral(text), R"("a\nb\p\"qA\x5C")");
    // The input is three bytes: a backslash, a quote and a real line feed. The backslash becomes
    // \x5C, so that it cannot join the quote behind it, and the line feed becomes \x0A, since \n
    // means the two-byte mark.
    EXPECT_EQ(tools::QuoteLiteral("\\\"\x0A"), R"("\x5C\"\x0A")");
}

TEST(ScriptAssembler, SceneTableRoundTrip) {
    // One scene has only a start date and time, the other only an end date, so unset fields go
    // through the round trip too.
    std::unique_ptr<tools::ScriptAssembler> a(
        Assemble({{"a.lvs", "script 1\nblock s\nscene \"s1\" label s date 1231 time 2300\n"},
                  {"b.lvs", "script 2\nblock t\n.word 1\nscene \"s2\" label t enddate 102\n"}}));
    ASSERT_TRUE(a->Errors().empty()) << a->Errors()[0];
    const auto bytes = a->SceneTable().Serialize();
    std::string source, error;
    ASSERT_TRUE(tools::DisassembleSceneTable(bytes, source, &error)) << error;
    // Only the table's source is assembled here, without the scripts, so it has to carry the
    // offsets and capacities itself.
    std::unique_ptr<tools::ScriptAssembler> again(Assemble({{"t.lvs", source}}));
    ASSERT_TRUE(again->Errors().empty()) << again->Errors()[0];
    EXPECT_EQ(again->SceneTable().Serialize(), bytes);
}

TEST(ScriptAssembler, ErrorsNameTheLine) {
    struct Case {
        const char* source;
        const char* expected;
    };
    // Lines count from 1 and blank lines count too, as the second case shows. The last operand,
    // 4294967296, is 2^32, one more than 32 bits can hold.
    const Case cases[] = {
        {"script 1\nblock a\n    Text\n", "e.lvs:3: Text takes 1 argument, got 0"},
        {"script 1\nblock a\n\n    Locate 1\n", "e.lvs:4: Locate takes 2 arguments, got 1"},
        {"script 1\nblock a\n    Select \"a\" \"b\"\n", "e.lvs:3: Select takes 4 arguments, got 2"},
        {"script 1\nblock a\n    NoSuchThing\n", "e.lvs:3: unknown instruction"},
        {"script 1\nblock a\n    OpAdd 3\n", "e.lvs:3: OpAdd takes no operand"},
        {"script 1\nblock a\n    jump .nowhere\n", "e.lvs:3: no label .nowhere"},
        {"script 1\nblock a\n    call missing\n", "e.lvs:3: no label block missing"},
        {"script 1\n    OpNop\n", "e.lvs:2: instruction outside a label block"},
        {"script 1\nblock a\n    Text \"open\n", "e.lvs:3: unterminated string"},
        {"script 1\nblock a\nblock a\n", "e.lvs:3: label block a defined twice"},
        {"script 1\nblock a\nscene \"x\" label b\n", "e.lvs:3: no label block b in script 1"},
        {"script 1\nblock a\n    Locate 1 _\n", "e.lvs:3: '_' (already on the stack)"},
        {"script 1\nblock a\n    push 4294967296\n", "e.lvs:3: bad operand"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<tools::ScriptAssembler> a(Assemble({{"e.lvs", c.source}}));
        ASSERT_FALSE(a->Errors().empty()) << c.source;
        // rfind with position 0 matches only at the start, so this is a prefix test: the message
        // may go on after the expected text. Only the first error is compared.
        EXPECT_EQ(a->Errors()[0].rfind(c.expected, 0), 0u)
            << "got: " << a->Errors()[0] << "\nwant: " << c.expected;
    }
}

TEST(ScriptAssembler, NoMnemonicIsBothPrimitiveAndCommand) {
    for (int i = 0; i < kPrimitiveCount; ++i) {
        // Drops the "Op" prefix, as sources may write sub for OpSub.
        std::string shortName = std::string(kPrimitiveInfo[i].name).substr(2);
        for (int op = kFirstCommandOpcode; op <= kLastCommandOpcode; ++op) {
            // Opcodes in the range without a command give null and are skipped.
            if (const CommandInfo* c = CommandInfoFor(op)) {
                std::string a = shortName, b = c->name;
                for (auto& ch : a)
                    ch = static_cast<char>(std::tolower(ch));
                for (auto& ch : b)
                    ch = static_cast<char>(std::tolower(ch));
                // Compared in lower case, so names differing only in case count as a clash.
                EXPECT_NE(a, b) << c->name;
            }
        }
    }
}

}  // namespace
