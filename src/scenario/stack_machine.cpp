// The stack machine: the run loop, one step, the primitive instructions,
// calls, returns and scene jumps.

#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "engine/game_exceptions.h"
#include "engine/text_conversion.h"
#include "platform/debug_output.h"
#include "scenario/command_info.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/script_engine.h"
#include "scenario/script_host.h"
#include "scenario/system_record.h"

namespace {

constexpr int32_t kInt32Min = INT32_MIN;

// Arithmetic is done on uint32_t and brought back here, so an overflow wraps round instead of
// being undefined signed overflow: 0x7FFFFFFF + 1 becomes kInt32Min.
int32_t Wrap(uint32_t v) {
    return static_cast<int32_t>(v);
}

int32_t Bool(bool b) {
    return b ? 1 : 0;
}

// b is the dividend. A zero divisor yields a value instead of a trap: 7 / 0 gives -1 and -7 / 0
// gives 0. Otherwise the quotient is cut towards zero, so -7 / 2 is -3.
int32_t Divide(int32_t b, int32_t a) {
    if (a == 0) {
        return b < 0 ? 0 : -1;
    }
    if (b == kInt32Min && a == -1) {
        return kInt32Min;
    }
    return b / a;
}

// The sign follows the dividend b, so -7 % 3 is -1. The two cases that C++ leaves undefined both
// give 0.
int32_t Modulo(int32_t b, int32_t a) {
    if (a == 0 || (b == kInt32Min && a == -1)) {
        return 0;
    }
    return b % a;
}

// Flag, value and slot numbers are unsigned: negative ones are out of range.
int64_t Unsigned(int32_t n) {
    // -1 becomes 4294967295 here, so a single upper-bound test in the caller also rejects negative
    // numbers.
    return static_cast<uint32_t>(n);
}

}  // namespace

// Accepts the letters scr in either case, then digits, then two colons and a label: SCR012::start
// gives script 12 and label start. The outputs are written only after the whole head has passed,
// so on false both keep their old values.
bool ParseFarTarget(std::string_view text, int32_t& script, std::string& label) {
    const size_t sep = text.find("::");
    if (sep == std::string_view::npos) {
        return false;
    }
    const std::string_view head = text.substr(0, sep);
    if (head.size() < 4) {
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        const char c = static_cast<char>(head[i] | 0x20);
        if (c != "scr"[i]) {
            return false;
        }
    }
    int64_t number = 0;
    for (size_t i = 3; i < head.size(); ++i) {
        if (head[i] < '0' || head[i] > '9') {
            return false;
        }
        number = number * 10 + (head[i] - '0');
        // Tested after each digit, so number cannot overflow however long the digit run is.
        // Leading zeros are accepted, but 100000 is refused.
        if (number > 99999) {
            return false;
        }
    }
    script = static_cast<int32_t>(number);
    label.assign(text.substr(sep + 2));
    return true;
}

// Fetches -------------------------------------------------------------------------

uint16_t ScriptEngine::FetchU16(int64_t offset) const {
    // A negative currentScript_ means that there is no code to read. The last byte needed is
    // offset + 1, and the 64-bit sum cannot wrap for offsets built from 32-bit addresses, such as
    // pc + 2.
    if (currentScript_ < 0 || offset < 0 || offset + 1 >= int64_t{CodeSize()}) {
        throw EGameErr("ScriptEngine: code read past the code end");
    }
    const uint8_t* p = code_.Bytes() + offset;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ScriptEngine::FetchU32(int64_t offset) const {
    if (currentScript_ < 0 || offset < 0 || offset + 3 >= int64_t{CodeSize()}) {
        throw EGameErr("ScriptEngine: code read past the code end");
    }
    const uint8_t* p = code_.Bytes() + offset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Run and step ----------------------------------------------------------------------

void ScriptEngine::MarkMessageRead() {
    // Run calls this when a message's text is used up or the script ends. A message whose
    // messageRead is already set is not recorded again, and one without a key is skipped;
    // messageId goes back to -1 in each case.
    GameState& s = *ctx_.state;
    if (s.messageRead == 0) {
        if (const auto key = MessageReadKey(s.scriptNumber, s.messageId)) {
            ctx_.readDb->MarkRead(*key);
        }
    }
    s.messageId = -1;
}

// Executes instructions until the script ends (true) or a stop or wait hands control back (false).
// While messageText is empty it steps; once the text is filled, PumpText gets the turns until it
// is empty again.
bool ScriptEngine::Run() {
    GameState& s = *ctx_.state;
    if (s.stopFlag != 0) {
        return false;
    }
    s.waitKind = 0;
    waitFlag_ = false;
    // Counted afresh in each Run, so stepBudget_ limits the instructions of one call, not of the
    // whole script.
    workDone_ = 0;
    try {
        for (;;) {
            if (s.endFlag != 0) {  // a
                replay_ = false;
                return true;
            }
            bool markRead = false;
            for (;;) {
                // Step has already stored the next address in programCounter, so a later Run goes
                // on after the instruction that raised the wait.
                if (s.stopFlag != 0 || waitFlag_) {  // b
                    return s.endFlag != 0;
                }
                if (s.messageText[0] == 0) {  // c
                    if (workDone_ >= stepBudget_) {
                        throw EGameErr("ScriptEngine: step budget exceeded");
                    }
                    ++workDone_;
                    Step();
                    if (s.endFlag == 0) {
                        continue;
                    }
                    // The script ended in this step: close the current message too, then let the
                    // outer loop return true.
                    markRead = true;
                    break;
                }
                PumpText();  // d
                markRead = s.messageText[0] == 0;
                break;
            }
            if (markRead) {  // e
                MarkMessageRead();
            }
        }
    } catch (const EGameErr&) {
        // Both game exceptions are caught ahead of std::exception so that they leave with their
        // own type and text; the rest becomes an EGameErr.
        throw;
    } catch (const EGameEnd&) {
        throw;  // the end of the game unwinds on its own way
    } catch (const std::exception& e) {
        throw EGameErr(std::string("ScriptEngine: ") + e.what());
    } catch (...) {
        throw EGameErr("ScriptEngine: unknown exception");
    }
}

void ScriptEngine::Step() {
    // Runs one instruction. nextPC_ is preset to the following address, instructions overwrite it
    // to branch, and programCounter takes it over at the end. Writing programCounter alone inside
    // an instruction therefore does not redirect the flow.
    GameState& s = *ctx_.state;
    if (s.endFlag != 0 || s.stopFlag != 0) {
        return;
    }
    // As unsigned, an address of -1 becomes 0xFFFFFFFF and fails the size test, so one comparison
    // covers both ends. OpCall uses this to end a script through nextPC_ = -1.
    const uint32_t pc = static_cast<uint32_t>(s.programCounter);
    if (currentScript_ < 0 || pc >= CodeSize()) {
        s.endFlag = 1;
        return;
    }
    const uint16_t opcode = FetchU16(pc);
    nextPC_ = static_cast<int32_t>(pc + static_cast<uint32_t>(InstructionLength(opcode)));
    try {
        if (opcode < kFirstCommandOpcode) {
            ExecPrimitive(opcode, static_cast<int32_t>(pc));
        } else {
            ExecCommand(opcode);
        }
    } catch (const EGameEnd&) {
        // On a throw the address still moves on, so that continuing after an error does not run
        // the same instruction again.
        s.programCounter = nextPC_;
        throw;
    } catch (const EGameErr&) {
        s.programCounter = nextPC_;
        throw;
    } catch (const std::exception& e) {
        s.programCounter = nextPC_;
        throw EGameErr(std::string("ScriptEngine: ") + e.what());
    } catch (...) {
        s.programCounter = nextPC_;
        throw EGameErr("ScriptEngine: unknown exception");
    }
    s.programCounter = nextPC_;
}

void ScriptEngine::ExecCommand(uint16_t opcode) {
    // Step sends only opcodes from kFirstCommandOpcode up, so row counts from 0. Rows past the
    // table and empty rows both end up as a null handler.
    const int row = opcode - kFirstCommandOpcode;
    const CommandHandler handler =
        row >= 0 && row < kCommandRowCount ? Commands().rows[row] : nullptr;
    if (handler == nullptr) {
        const CommandInfo* info = CommandInfoFor(opcode);
        throw EGameErr(info != nullptr
                           ? std::string("ScriptEngine: command not implemented: ") + info->name
                           : "ScriptEngine: no instruction " + std::to_string(opcode));
    }
    (this->*handler)();
}

// Primitives ------------------------------------------------------------------------

void ScriptEngine::ExecPrimitive(uint16_t opcode, int32_t pc) {
    // The three switches are tried in turn: stack, flow and register instructions, then reads of
    // flags and values, then instructions that take two values. A handled case returns, so
    // reaching the end means that the opcode is unknown.
    GameState& s = *ctx_.state;
    SystemRecord& sys = *ctx_.system;
    const auto pop = [&s] { return s.PopValue(); };
    const auto push = [&s](int32_t v) { s.PushValue(v); };
    const auto operand = [&] { return static_cast<int32_t>(FetchU32(int64_t{pc} + 2)); };
    const auto jump = [&](int32_t offset) {
        // Offsets count from the jump's own first byte, not from the next instruction: at pc 100,
        // 8 leads to 108 and -20 to 80. A result outside the code ends the script at the next
        // Step.
        nextPC_ = Wrap(static_cast<uint32_t>(pc) + static_cast<uint32_t>(offset));
    };
    switch (opcode) {
        case 0x00:  // OpNop
            return;
        case 0x01:  // OpPushInt
            push(operand());
            return;
        case 0x02:  // OpPop
            pop();
            return;
        case 0x03:  // OpJump
            jump(operand());
            return;
        case 0x04: {  // OpJumpIfZero
            // The operand is read before the pop, so a truncated instruction throws with the stack
            // unchanged. The tested value is consumed whether or not the jump is taken.
            const int32_t offset = operand();
            if (pop() == 0) {
                jump(offset);
            }
            return;
        }
        case 0x05: {  // OpJumpIfNotZero
            const int32_t offset = operand();
            if (pop() != 0) {
                jump(offset);
            }
            return;
        }
        case 0x06:
            OpCall();
            return;
        case 0x08:  // OpDup
            push(s.PeekValue());
            return;
        case 0x09: {  // OpSwap
            const int32_t a = pop();
            const int32_t b = pop();
            push(a);
            push(b);
            return;
        }
        case 0x0A: {  // OpDupUnder
            // b a becomes b b a: the value under the top is doubled and the top stays on top.
            const int32_t a = pop();
            push(s.PeekValue());
            push(a);
            return;
        }
        case 0x0B: {  // OpRotate
            // c b a becomes b c a: the top stays and the two values under it change places.
            const int32_t a = pop();
            const int32_t b = pop();
            const int32_t c = pop();
            push(b);
            push(c);
            push(a);
            return;
        }
        case 0x0E:
            OpReturn();
            return;
        case 0x0F:  // OpEnd
            s.endFlag = 1;
            return;
        case 0x10:  // OpNot
            push(Bool(pop() == 0));
            return;
        case 0x29:  // OpSignBit
            // A negative value gives 0x80000000 rather than 1, which the conditional jumps still
            // take as non-zero.
            push(Wrap(static_cast<uint32_t>(pop()) & 0x80000000u));
            return;
        case 0x2A:  // OpSetResult
            s.resultReg = pop();
            return;
        case 0x2B:  // OpPushResult
            push(s.resultReg);
            return;
        case 0x2E:  // OpPushAux
            push(s.secondReg);
            return;
        case 0x30:
            OpJumpScene();
            return;
        case 0x3F:
            OpDebugPrint();
            return;
        default:
            break;
    }

    // One value.
    switch (opcode) {
        case 0x21: {  // OpGetFlag
            const int32_t n = pop();
            push(Bool(TestFlagBit(s.gameFlags, sizeof s.gameFlags, Unsigned(n))));
            return;
        }
        case 0x23: {  // OpGetSysFlag
            const int32_t n = pop();
            push(Bool(TestFlagBit(sys.systemFlags, sizeof sys.systemFlags, Unsigned(n))));
            return;
        }
        case 0x25: {  // OpGetValue
            const int64_t n = Unsigned(pop());
            // A number past the array reads as 0 instead of raising an error.
            push(n < GameState::kGameValues ? s.gameValues[n] : 0);
            return;
        }
        case 0x27: {  // OpGetSysValue
            const int64_t n = Unsigned(pop());
            push(n < SystemRecord::kValueCount ? sys.systemValues[n] : 0);
            return;
        }
        case 0x2C: {  // OpGetStartSysFlag
            const int32_t n = pop();
            push(Bool(TestFlagBit(s.startSystemFlags, sizeof s.startSystemFlags, Unsigned(n))));
            return;
        }
        case 0x2D: {  // OpGetStartSysValue
            const int64_t n = Unsigned(pop());
            push(n < 8 ? s.startSystemValues[n] : 0);
            return;
        }
        default:
            break;
    }

    // Two values: a is the top, b under it.
    const auto binary = [&](auto f) {
        // The pops must stand in this order: after push 10, push 3, a is 3 and b is 10, so OpSub
        // gives 7.
        const int32_t a = pop();
        const int32_t b = pop();
        f(b, a);
    };
    switch (opcode) {
        case 0x13:  // OpMul
            binary([&](int32_t b, int32_t a) {
                push(Wrap(static_cast<uint32_t>(b) * static_cast<uint32_t>(a)));
            });
            return;
        case 0x14:  // OpDiv
            binary([&](int32_t b, int32_t a) { push(Divide(b, a)); });
            return;
        case 0x15:  // OpMod
            binary([&](int32_t b, int32_t a) { push(Modulo(b, a)); });
            return;
        case 0x16:  // OpAdd
            binary([&](int32_t b, int32_t a) {
                push(Wrap(static_cast<uint32_t>(b) + static_cast<uint32_t>(a)));
            });
            return;
        case 0x17:  // OpSub
            binary([&](int32_t b, int32_t a) {
                push(Wrap(static_cast<uint32_t>(b) - static_cast<uint32_t>(a)));
            });
            return;
        case 0x18:  // OpLess
            binary([&](int32_t b, int32_t a) { push(Bool(b < a)); });
            return;
        case 0x19:  // OpLessEqual
            binary([&](int32_t b, int32_t a) { push(Bool(b <= a)); });
            return;
        case 0x1A:  // OpGreater
            binary([&](int32_t b, int32_t a) { push(Bool(b > a)); });
            return;
        case 0x1B:  // OpGreaterEqual
            binary([&](int32_t b, int32_t a) { push(Bool(b >= a)); });
            return;
        case 0x1C:  // OpEqual
            binary([&](int32_t b, int32_t a) { push(Bool(b == a)); });
            return;
        case 0x1D:  // OpNotEqual
            binary([&](int32_t b, int32_t a) { push(Bool(b != a)); });
            return;
        case 0x1E:  // OpAnd
            binary([&](int32_t b, int32_t a) { push(Bool(b != 0 && a != 0)); });
            return;
        case 0x1F:  // OpOr
            binary([&](int32_t b, int32_t a) { push(Bool(b != 0 || a != 0)); });
            return;
        case 0x20:  // OpSetFlag
            binary([&](int32_t b, int32_t a) {
                // The number was pushed first and the new state last; a non-zero state sets the
                // flag. Nothing is pushed back.
                SetFlagBit(s.gameFlags, sizeof s.gameFlags, Unsigned(b), a != 0);
            });
            return;
        case 0x22:  // OpSetSysFlag
            binary([&](int32_t b, int32_t a) {
                // During a replay both values are still popped, which keeps the stack level right,
                // but the system record stays as it is. Game flags and values are written either
                // way.
                if (!replay_) {
                    SetFlagBit(sys.systemFlags, sizeof sys.systemFlags, Unsigned(b), a != 0);
                }
            });
            return;
        case 0x24:  // OpSetValue
            binary([&](int32_t b, int32_t a) {
                if (Unsigned(b) < GameState::kGameValues) {
                    s.gameValues[b] = a;
                }
            });
            return;
        case 0x26:  // OpSetSysValue
            binary([&](int32_t b, int32_t a) {
                if (!replay_ && Unsigned(b) < SystemRecord::kValueCount) {
                    sys.systemValues[b] = a;
                }
            });
            return;
        case 0x28:  // OpSetString
            binary([&](int32_t b, int32_t a) {
                const JnStringA text = GetStringOperand(a);
                s.SetStringSlot(b, text.CStr());
            });
            return;
        default:
            break;
    }
    throw EGameErr("ScriptEngine: no instruction " + std::to_string(opcode));
}

// Calls, returns and scene jumps ------------------------------------------------------

CallFrame ScriptEngine::MakeFrame() const {
    // Has to run before the call changes anything: nextPC_ is still the address after the call,
    // and both registers hold the caller's values. The call-table offset is already popped, so the
    // saved stackTop does not include it.
    const GameState& s = *ctx_.state;
    return CallFrame{s.scriptNumber, s.versionStamp, nextPC_,    s.stackBase,
                     s.stackTop,     s.resultReg,    s.secondReg};
}

uint32_t ScriptEngine::PopCallEntry(uint16_t& kind) {
    // An entry has its kind in bytes 2 and 3, low byte first, and its data from byte 4. The 64-bit
    // sum keeps an offset such as 0xFFFFFFFE from wrapping past the bounds test, so a negative
    // offset fails as a huge one.
    const uint32_t o = static_cast<uint32_t>(ctx_.state->PopValue());
    if (currentScript_ < 0 || uint64_t{o} + 4 > CallTableSize()) {
        throw EGameErr("ScriptEngine: call-table offset outside the call table");
    }
    const uint8_t* p = calls_.Bytes() + o;
    kind = static_cast<uint16_t>(p[2] | (p[3] << 8));
    return o;
}

std::string ScriptEngine::CallTableText(uint64_t at) const {
    // The terminating zero must lie inside the table, or building the string would read beyond it.
    // at is compared first because size - at would wrap round for a larger at.
    const uint64_t size = CallTableSize();
    const void* zero =
        at < size ? std::memchr(calls_.Bytes() + at, 0, static_cast<size_t>(size - at)) : nullptr;
    if (zero == nullptr) {
        throw EGameErr("ScriptEngine: call-table text outside the call table");
    }
    return std::string(reinterpret_cast<const char*>(calls_.Bytes() + at));
}

void ScriptEngine::OpCall() {
    // Kind 1 calls into the loaded script by address, kind 2 into a script and label named by
    // text; another kind ends the script. The caller's frame is pushed before nextPC_ and the
    // registers change, and the callee starts with both registers at 0.
    GameState& s = *ctx_.state;
    uint16_t kind = 0;
    const uint32_t o = PopCallEntry(kind);
    if (kind == 1) {
        if (uint64_t{o} + 8 > CallTableSize()) {
            throw EGameErr("ScriptEngine: call-table entry outside the call table");
        }
        const uint8_t* p = calls_.Bytes() + o + 4;
        const uint32_t target = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24);
        s.PushFrame(MakeFrame());
        s.resultReg = 0;
        s.secondReg = 0;
        if (target == kNoEntry) {
            // The next Step finds this address outside the code and sets endFlag.
            nextPC_ = -1;
            return;
        }
        // target is the start of a label block, and the 16-bit length at +4 is part of the
        // distance to its code. A block at 200 with length 6 starts running at 206 +
        // kLabelBlockFixed.
        const uint16_t fieldLength = FetchU16(int64_t{target} + 4);
        nextPC_ = static_cast<int32_t>(int64_t{target} + kLabelBlockFixed + fieldLength);
        return;
    }
    if (kind == 2) {
        // Copied out: loading the target script overwrites the call table.
        const std::string text = CallTableText(uint64_t{o} + 4);
        s.PushFrame(MakeFrame());
        s.resultReg = 0;
        s.secondReg = 0;
        int32_t script = 0;
        std::string label;
        if (!ParseFarTarget(text, script, label) || !LoadScript(script)) {
            s.endFlag = 1;
            return;
        }
        // MakeFrame and MarkMessageRead read the script number from the state, so it must follow a
        // successful load.
        s.scriptNumber = currentScript_;
        s.versionStamp = static_cast<int32_t>(header_.words[ScriptHeader::kVersion]);
        const int32_t block = FindLabel(label);
        if (block < 0) {
            s.endFlag = 1;
            return;
        }
        nextPC_ = static_cast<int32_t>(LabelEntry(static_cast<uint32_t>(block)));
        return;
    }
    s.endFlag = 1;
}

void ScriptEngine::OpReturn() {
    GameState& s = *ctx_.state;
    if (s.frameCount <= 0) {
        s.endFlag = 1;
        return;
    }
    const CallFrame f = s.PopFrame();
    // The callee's top value counts as its result only if it lies above the level saved at the
    // call; otherwise the result is 0. With level 3 saved and 5 now, the top is taken, the level
    // goes back to 3 and the result is pushed there.
    const int32_t r = s.stackTop > f.stackTop ? s.PopValue() : 0;
    if (!LoadScript(f.scriptNumber)) {
        // The caller's code is gone: running on at its address in whatever
        // is loaded would execute another script.
        s.endFlag = 1;
        return;
    }
    s.scriptNumber = currentScript_;
    s.versionStamp = static_cast<int32_t>(header_.words[ScriptHeader::kVersion]);
    nextPC_ = f.returnPc;
    s.stackBase = f.stackBase;
    // Resetting the level drops whatever else the callee left, so the result must be pushed after
    // it.
    s.stackTop = f.stackTop;
    s.resultReg = f.resultReg;
    s.secondReg = f.secondReg;
    s.PushValue(r);
}

void ScriptEngine::OpJumpScene() {
    GameState& s = *ctx_.state;
    uint16_t kind = 0;
    const uint32_t o = PopCallEntry(kind);
    // Copied out: the scene's script may replace the call table.
    const std::string name = CallTableText(uint64_t{o} + 4);
    if (replay_) {
        s.endFlag = 1;
        return;
    }
    if (!JumpToScene(name.c_str())) {
        s.endFlag = 1;
        return;
    }
    if (!stateOnly_ && ctx_.host != nullptr) {
        ctx_.host->ApplyViewState();
    }
    // Step overwrites programCounter with nextPC_ afterwards, so the address that the jump left
    // there must be copied or it would be lost.
    nextPC_ = s.programCounter;
}

void ScriptEngine::OpDebugPrint() {
    // Leaves the script's stack untouched; the notice gets its closing bracket here.
    JnStringA notice = MakeExecCodeNotice(IntToStr(ctx_.state->scriptNumber).CStr());
    notice += ")\n";
    platform::DebugOutput(notice.CStr());
}
