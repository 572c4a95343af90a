// The command dispatch table: one row per opcode from 0x40 to 0xBB.
//
// Adding a command handler:
//   1. Declare a private member `void CmdName();` in script_engine.h (the
//      command's name from `kCommandInfo`), next to the other commands.
//   2. Define it in the source file of its topic (text commands in
//      text_pump.cpp, and so on). It pops its arguments last first
//      (`ctx_.state->PopValue()`), pushes its result when `kCommandInfo`
//      says it has one, records its effect in the game state (or, unless
//      `replay_`, the system record), calls the host only when
//      `!stateOnly_ && ctx_.host`, and sets `waitFlag_` to yield.
//   3. Put `&ScriptEngine::CmdName` in its row below.
// A row left empty faults with `EGameErr` when the script reaches it
// ("command not implemented: Name"); the twelve rows without a name in
// `kCommandInfo` must stay empty.

#include "scenario/command_info.h"
#include "scenario/script_engine.h"

static_assert(sizeof(ScriptEngine::CommandTable::rows) / sizeof(ScriptEngine::CommandHandler) ==
              kCommandRowCount);

const ScriptEngine::CommandTable& ScriptEngine::Commands() {
    static const CommandTable table = [] {
        CommandTable t;
        const auto row = [&t](int opcode, CommandHandler handler) {
            t.rows[opcode - kFirstCommandOpcode] = handler;
        };
        row(0x40, &ScriptEngine::CmdText);
        row(0x41, &ScriptEngine::CmdNewLine);
        row(0x42, &ScriptEngine::CmdNewPage);
        return t;
    }();
    return table;
}
