#pragma once

// The scenario vocabulary: the names and counts of the script commands
// (opcodes 0x40 to 0xBB) and of the stack-machine primitives (0x00 to 0x3F).
// The engine dispatches by opcode and never reads these names; the script
// assembler and disassembler share the tables with it.

#include <cstdint>
#include <string_view>

// One row per command opcode from 0x40 to 0xBB (row = opcode - 0x40). Rows
// without a name are opcodes that have no handler and fault.
struct CommandInfo {
    const char* name;      // null for an empty row
    uint32_t argCount;     // values the script pushes, in the listed order
    uint32_t resultCount;  // values the command pushes back (0 or 1)
};

constexpr int kFirstCommandOpcode = 0x40;
constexpr int kLastCommandOpcode = 0xBB;
constexpr int kCommandRowCount = kLastCommandOpcode - kFirstCommandOpcode + 1;  // 124

extern const CommandInfo kCommandInfo[kCommandRowCount];

// Row of a command opcode, or null outside 0x40..0xBB or for an empty row.
const CommandInfo* CommandInfoFor(int opcode);
// Opcode of the command with that exact name, or -1.
int CommandOpcodeByName(std::string_view name);

// The primitive instructions of the stack machine.
struct PrimitiveInfo {
    uint16_t opcode;
    const char* name;
    bool hasOperand;  // followed by a signed 32-bit little-endian operand
};

extern const PrimitiveInfo kPrimitiveInfo[];
extern const int kPrimitiveCount;  // 44

// Row of a primitive opcode (0x00..0x3F), or null when it has none.
const PrimitiveInfo* PrimitiveInfoFor(int opcode);
// Opcode of the primitive with that exact name, or -1.
int PrimitiveOpcodeByName(std::string_view name);

// Length in bytes of the instruction with this opcode: 6 for the primitives
// with an operand (0x01, 0x03, 0x04, 0x05), else 2.
inline int InstructionLength(int opcode) {
    return (opcode == 0x01 || opcode == 0x03 || opcode == 0x04 || opcode == 0x05) ? 6 : 2;
}
