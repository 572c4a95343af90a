/*
 * Turns script source text into binary scripts and one scene table, and turns such binaries back
 * into source text. AddSource parses a source in one pass, writing code and call-table bytes at
 * once and leaving fixups for names that may be placed later. Finish patches those fixups, appends
 * the string data, works out capacities and resolves scene labels across scripts, so it must
 * follow the last AddSource, and WriteTo must follow Finish. Errors gather in one list while
 * parsing goes on. The disassembler rejects a file whose layout differs from what the assembler
 * would produce.
 */
#include "script_assembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "scenario/command_info.h"

namespace tools {

namespace {

// Opcodes that get special treatment here: operands, relative offsets, call-table entries or
// folding. The remaining opcodes are handled generically from the tables in command_info.h.
constexpr uint16_t kOpPushInt = 0x01;
constexpr uint16_t kOpJump = 0x03;
constexpr uint16_t kOpJumpIfZero = 0x04;
constexpr uint16_t kOpJumpIfNotZero = 0x05;
constexpr uint16_t kOpCall = 0x06;
constexpr uint16_t kOpJumpScene = 0x30;

// These numbers are written as they stand into an entry's kind field, and the disassembler
// compares with the same 1, 2 and 3, so renumbering would change the binary format.
enum class EntryKind : uint16_t { kLocal = 1, kFar = 2, kScene = 3 };

// The quoted flag survives tokenizing because it changes meaning: call "x" makes a far entry,
// while call x names a block in this script.
struct Token {
    std::string text;
    bool quoted = false;
};

std::string Lower(std::string s) {
    for (char& c : s) {
        // The cast to unsigned char matters: std::tolower is undefined for a negative char, and
        // names may hold bytes above 0x7F.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Splits a source line into tokens: blanks and commas separate, a ';'
// outside a string starts a comment, "..." is a string with escapes.
bool Tokenize(const std::string& line, std::vector<Token>& out, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ';') {
            break;
        }
        // Separators in a row collapse, so "a,,b" and "a b" both give two tokens and an empty
        // argument cannot be written this way.
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
            continue;
        }
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // Message marks such as \n and \p reach the engine as
                    // written; only \" and \xNN are escapes here.
                    if (i < line.size() && line[i] == '"') {
                        t.text += '"';
                        ++i;
                        continue;
                    }
                    if (i < line.size() && line[i] == 'x') {
                        // Here i stands on the x, so the escape covers i to i + 2. With the x at
                        // index 5 the digits sit at 6 and 7, and the line must hold at least 8
                        // characters.
                        if (i + 3 > line.size() ||
                            !std::isxdigit(static_cast<unsigned char>(line[i + 1])) ||
                            !std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
                            error = "bad \\x escape";
                            return false;
                        }
                        // Exactly two digits are taken, so \x0AB is the byte 0x0A followed by the
                        // letter B. QuoteLiteral relies on this when it writes an escape in front
                        // of ordinary text.
                        t.text += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                        i += 3;
                        continue;
                    }
                    // The backslash is kept and the next character is left for the next turn of
                    // the loop, so two backslashes in the source stay two.
                    t.text += '\\';
                    continue;
                }
                t.text += d;
            }
            if (!closed) {
                error = "unterminated string";
                return false;
            }
        } else {
            // A quote ends a bare token too, so ab"cd" gives the two tokens ab and cd. The first
            // character has already failed these tests above, so the loop takes at least one
            // character and cannot stall.
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) &&
                   line[i] != ',' && line[i] != ';' && line[i] != '"') {
                t.text += line[i++];
            }
        }
        out.push_back(std::move(t));
    }
    return true;
}

// Reads decimal or 0x hexadecimal with an optional sign, and returns nothing for empty text, stray
// characters or a magnitude above 0xFFFFFFFF. Callers narrow the range further for their own use.
std::optional<int64_t> ParseInteger(const std::string& s) {
    if (s.empty()) {
        return std::nullopt;
    }
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        i = 1;
    }
    int base = 10;
    // The prefix counts only if a digit can follow it. A bare "0x" stays in base 10 and then fails
    // on the x.
    if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Testing after each digit keeps value below 2^32 before the next multiplication, so the
        // 64-bit sum cannot overflow however long the text is.
        if (value > 0xFFFFFFFFLL) {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

// A 32-bit value: signed -2^31..2^31-1 or unsigned up to 0xFFFFFFFF.
std::optional<uint32_t> ParseWord(const std::string& s) {
    auto v = ParseInteger(s);
    if (!v || *v < INT32_MIN || *v > 0xFFFFFFFFLL) {
        return std::nullopt;
    }
    // Negative numbers wrap to two's complement, so -1 and 0xFFFFFFFF give the same word. The
    // disassembler depends on this when it prints words as signed numbers.
    return static_cast<uint32_t>(*v);
}

// True when Tokenize would return the name whole as one bare token and its first character does
// not mark a position label, string slot, string number, raw offset or stacked argument.
bool IsPlainName(const std::string& s) {
    if (s.empty()) {
        return false;
    }
    for (unsigned char c : s) {
        if (c <= ' ' || c == ',' || c == ';' || c == '"' || c >= 0x7F) {
            return false;
        }
    }
    return s[0] != '.' && s[0] != '$' && s[0] != '#' && s[0] != '@' && s[0] != '_';
}

std::string NameToken(const std::string& name) {
    return IsPlainName(name) ? name : QuoteLiteral(name);
}

// Returns the opcode, or -1 when the mnemonic is not in the table. The scan ignores case, and the
// first matching row wins.
int FindPrimitive(const std::string& mnemonic) {
    const std::string m = Lower(mnemonic);
    for (int i = 0; i < kPrimitiveCount; ++i) {
        const std::string full = Lower(kPrimitiveInfo[i].name);
        // A name matches in full or without its first two characters. Table names need at least
        // two characters, since substr(2) throws on a shorter string.
        if (m == full || m == full.substr(2)) {
            return kPrimitiveInfo[i].opcode;
        }
    }
    return -1;
}

// A command's opcode is its row number plus kFirstCommandOpcode, so rows cannot be reordered or
// removed. Rows without a name are skipped but still hold their place in the numbering.
int FindCommand(const std::string& mnemonic) {
    const std::string m = Lower(mnemonic);
    for (int i = 0; i < kCommandRowCount; ++i) {
        if (kCommandInfo[i].name && m == Lower(kCommandInfo[i].name)) {
            return kFirstCommandOpcode + i;
        }
    }
    return -1;
}

// Which arguments of a command are string operands.
bool IsStringArgument(int opcode, uint32_t index) {
    // In Command this affects only the wording of an error. In DisassembleScript it decides
    // whether a pushed number may be printed as text, so a command missing here gets plain
    // numbers.
    switch (opcode) {
        case 0x40:  // Text
            return true;
        case 0x48:  // Ruby: string, base length
            return index == 0;
        case 0x51:  // Select: four texts
            return true;
        default:
            return false;
    }
}

// A spot written as zero because its target may come later in the source. File and line are kept
// so that ResolveUnit can still report where the name was used.
struct Fixup {
    enum class Kind { kJump, kCallLocal } kind;
    size_t at;           // where the value goes (code offset, or call-table offset)
    uint32_t base;       // jump: address of the jump instruction
    std::string target;  // label name
    std::string file;
    int line;
};

// One script while it is being built. String n sits at strings[n-1], and stringIndex maps a text
// to the lowest number holding it. Both positions and result.blockOffsets cover the whole script,
// so a jump may reach a label in another block and a position label must be unique across blocks.
struct ScriptUnit {
    AssembledScript result;
    bool hasNumber = false;
    uint32_t version = 1;
    bool versionSet = false;
    std::vector<std::string> strings;  // string i+1
    std::map<std::string, uint32_t> stringIndex;
    struct Entry {
        EntryKind kind;
        std::string target;  // block name, far text, scene name; "@N" raw offset, "none"
        uint16_t tag = 0;
        uint32_t offset = 0;
    };
    // Mirrors the call table already written to result.binary.calls. An entry's offset is its byte
    // position there, which is the value a call pushes.
    std::vector<Entry> entries;
    std::map<std::string, uint32_t> positions;  // .labels -> code offset
    std::vector<Fixup> fixups;
    uint32_t blockCount = 0;
    bool inBlock = false;
    // Code offset of the open block's length field; it has meaning only while inBlock is true.
    size_t blockStart = 0;
    std::set<uint32_t> headerWordsSet;
};

// A scene as declared, with its label still unresolved. The label may belong to a script added by
// a later source, so Finish looks it up and uses file and line for its errors.
struct SceneDecl {
    SceneEntry entry;
    bool byLabel = false;
    std::string label;
    bool scriptGiven = false;
    std::string file;
    int line = 0;
};

}  // namespace

// State gathered over repeated AddSource calls. The capacity slots run code, calls, strings,
// count, the same order as in the capacity directive and in Finish.
struct ScriptAssembler::Impl {
    std::vector<ScriptUnit> units;
    std::vector<SceneDecl> scenes;
    std::optional<uint32_t> capacity[4];
};

// The Impl object is owned through a plain pointer and freed by the destructor.
ScriptAssembler::ScriptAssembler() : impl_(new Impl) {}
ScriptAssembler::~ScriptAssembler() {
    delete impl_;
}

// Searches the results of Finish, so it returns null before Finish has run. The pointer aims into
// scripts_ and dies when the next Finish clears that list.
const AssembledScript* ScriptAssembler::Script(uint32_t number) const {
    for (const auto& s : scripts_) {
        if (s.number == number) {
            return &s;
        }
    }
    return nullptr;
}

namespace {

// Parses one source. It holds references to the assembler's error and scene lists and a pointer to
// its four capacity slots, so it must not outlive them. The line counter is not reset by Parse,
// which is why each source gets its own parser.
class SourceParser {
public:
    SourceParser(const std::string& file, std::vector<std::string>& errors,
                 std::vector<SceneDecl>& scenes, std::optional<uint32_t>* capacity)
        : file_(file), errors_(errors), scenes_(scenes), capacity_(capacity) {}

    // Fills unit line by line and carries on after a bad line, so one run reports as many errors
    // as it can. It returns false if this source added an error; hasScript tells whether a script
    // directive was accepted, which can be true even then.
    bool Parse(const std::string& text, ScriptUnit& unit, bool& hasScript) {
        unit_ = &unit;
        std::istringstream in(text);
        std::string line;
        const size_t errorsBefore = errors_.size();
        while (std::getline(in, line)) {
            ++lineNo_;
            // getline leaves the carriage return of a CRLF ending in place. It is dropped here so
            // that it cannot end up in an error message or a token.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            std::vector<Token> tokens;
            std::string error;
            if (!Tokenize(line, tokens, error)) {
                Error(error);
                continue;
            }
            if (!tokens.empty()) {
                Statement(tokens);
            }
        }
        // A block is otherwise closed by the next block directive. Without this call the last
        // block would keep the length 0.
        EndBlock();
        hasScript = unit.hasNumber;
        if (!unit.hasNumber && (unit.blockCount > 0 || !unit.strings.empty())) {
            lineNo_ = 0;
            Error("code without a 'script' directive");
        }
        return errors_.size() == errorsBefore;
    }

private:
    void Error(const std::string& message) {
        errors_.push_back(file_ + ":" + std::to_string(lineNo_) + ": " + message);
    }

    std::vector<uint8_t>& Code() { return unit_->result.binary.code; }

    void EmitU16(uint16_t v) { AppendU16(Code(), v); }
    void EmitU32(uint32_t v) { AppendU32(Code(), v); }

    // Guards whatever emits code. The code area has to be label blocks back to back from offset 0,
    // because a reader finds the next block by adding the current one's length.
    bool NeedBlock() {
        if (!unit_->inBlock) {
            Error("instruction outside a label block");
            return false;
        }
        return true;
    }

    void EndBlock() {
        if (!unit_->inBlock) {
            return;
        }
        // The length counts from the length field itself, so it covers the block's header and name
        // as well as its instructions.
        const size_t length = Code().size() - unit_->blockStart;
        PutU32(Code(), unit_->blockStart, static_cast<uint32_t>(length));
        unit_->inBlock = false;
    }

    // Returns the number of a text, adding it on first use. Numbers start at 1, and equal texts
    // share one number unless string directives declared them separately.
    uint32_t InternString(const std::string& s) {
        auto it = unit_->stringIndex.find(s);
        if (it != unit_->stringIndex.end()) {
            return it->second;
        }
        unit_->strings.push_back(s);
        const auto index = static_cast<uint32_t>(unit_->strings.size());
        unit_->stringIndex.emplace(s, index);
        return index;
    }

    // Finds the first entry with the same kind and target, or adds one with tag 0. The tag is not
    // compared, so a call reuses an entry that was declared earlier with a tag.
    uint32_t EntryFor(EntryKind kind, const std::string& target) {
        for (const auto& e : unit_->entries) {
            if (e.kind == kind && e.target == target) {
                return e.offset;
            }
        }
        return AddEntry(kind, target, 0);
    }

    // Appends an entry and returns its byte offset. An entry is a 16-bit tag and a 16-bit kind,
    // then either a 32-bit code offset or zero-terminated text. A local entry takes 8 bytes; a far
    // entry "AB" takes 4 + 2 + 1 = 7, so the next one starts 7 bytes later with no padding.
    uint32_t AddEntry(EntryKind kind, const std::string& target, uint16_t tag) {
        auto& calls = unit_->result.binary.calls;
        const auto offset = static_cast<uint32_t>(calls.size());
        AppendU16(calls, tag);
        AppendU16(calls, static_cast<uint16_t>(kind));
        if (kind == EntryKind::kLocal) {
            if (target == "none") {
                AppendU32(calls, 0xFFFFFFFF);
            } else if (!target.empty() && target[0] == '@') {
                auto v = ParseWord(target.substr(1));
                if (!v) {
                    Error("bad raw offset " + target);
                }
                // After a bad offset a zero is still written, so the entry keeps its 8 bytes and
                // parsing can continue.
                AppendU32(calls, v.value_or(0));
            } else {
                // The fixup must be recorded before the placeholder is appended: calls.size() is
                // then the offset of the placeholder itself.
                unit_->fixups.push_back(
                    {Fixup::Kind::kCallLocal, calls.size(), 0, target, file_, lineNo_});
                AppendU32(calls, 0);
            }
        } else {
            calls.insert(calls.end(), target.begin(), target.end());
            calls.push_back(0);
        }
        unit_->entries.push_back({kind, target, tag, offset});
        return offset;
    }

    // One argument of push or a command: integer, "string", $slot, #n.
    std::optional<uint32_t> Operand(const Token& t, bool stringContext) {
        // An empty result from this method means the error has already been reported, so callers
        // just stop. A quoted text is turned into its string number here, even for an argument
        // that is not listed as a string.
        if (t.quoted) {
            return InternString(t.text);
        }
        if (!t.text.empty() && t.text[0] == '$') {
            auto v = ParseInteger(t.text.substr(1));
            if (!v || *v < 0 || *v > 0x7FFFFFFF) {
                Error("bad string slot " + t.text);
                return std::nullopt;
            }
            // The top bit tells a slot from a string number: $5 becomes 0x80000005.
            return 0x80000000u | static_cast<uint32_t>(*v);
        }
        if (!t.text.empty() && t.text[0] == '#') {
            auto v = ParseInteger(t.text.substr(1));
            // Checked against the strings known at this point, so #3 is accepted only after a
            // third string has been declared or used.
            if (!v || *v < 1 || *v > static_cast<int64_t>(unit_->strings.size())) {
                Error("no string " + t.text);
                return std::nullopt;
            }
            return static_cast<uint32_t>(*v);
        }
        auto v = ParseWord(t.text);
        if (!v) {
            Error(std::string("bad ") + (stringContext ? "string operand " : "operand ") + t.text);
            return std::nullopt;
        }
        return *v;
    }

    // Emits 6 bytes, a 16-bit opcode and a 32-bit value. Operands of calls and commands reach the
    // stack this way.
    void Push(uint32_t value) {
        EmitU16(kOpPushInt);
        EmitU32(value);
    }

    // Handles one non-empty token list; tk[0] must exist. Labels are tried first, then directives
    // and the call forms, then the opcode tables, so a directive name hides an equal table
    // mnemonic.
    void Statement(const std::vector<Token>& tk) {
        // A quoted first token gives an empty head, which matches no directive and ends as an
        // unknown instruction.
        const std::string head = tk[0].quoted ? std::string() : Lower(tk[0].text);
        const size_t argc = tk.size() - 1;

        // Position label ".name:".
        if (!tk[0].quoted && tk[0].text.size() > 2 && tk[0].text[0] == '.' &&
            tk[0].text.back() == ':') {
            if (!NeedBlock()) {
                return;
            }
            const std::string name = tk[0].text.substr(1, tk[0].text.size() - 2);
            // The label stands for the address of whatever is emitted next. On a duplicate the
            // first position stays in force.
            if (!unit_->positions.emplace(name, static_cast<uint32_t>(Code().size())).second) {
                Error("label ." + name + " defined twice");
            }
            // The rest of the line is handled as a statement of its own, so ".a: push 1" works,
            // and so do two labels in front of one instruction.
            if (tk.size() > 1) {
                Statement(std::vector<Token>(tk.begin() + 1, tk.end()));
            }
            return;
        }

        if (head == "script") {
            auto v = argc == 1 ? ParseWord(tk[1].text) : std::nullopt;
            if (!v) {
                Error("usage: script NUMBER");
                return;
            }
            if (unit_->hasNumber) {
                Error("one 'script' directive per file");
                return;
            }
            unit_->hasNumber = true;
            unit_->result.number = *v;
            // The number is kept twice: result.number serves lookups and file names, and header
            // word 2 carries it into the binary.
            unit_->result.binary.header[2] = *v;
            return;
        }
        if (head == "version") {
            auto v = argc == 1 ? ParseWord(tk[1].text) : std::nullopt;
            if (!v) {
                Error("usage: version NUMBER");
                return;
            }
            unit_->version = *v;
            unit_->versionSet = true;
            return;
        }
        if (head == "header") {
            auto w = argc == 2 ? ParseWord(tk[1].text) : std::nullopt;
            auto v = argc == 2 ? ParseWord(tk[2].text) : std::nullopt;
            // Words 2 and 3 are not accepted because they come from the script and version
            // directives. The disassembler prints these same six words when they are not zero.
            static const std::set<uint32_t> unread = {0, 1, 4, 5, 6, 12};
            if (!w || !v || !unread.count(*w)) {
                Error("usage: header WORD VALUE (words 0, 1, 4, 5, 6, 12)");
                return;
            }
            unit_->result.binary.header[*w] = *v;
            return;
        }
        if (head == "string") {
            auto n = argc == 2 ? ParseWord(tk[1].text) : std::nullopt;
            if (!n || !tk[2].quoted) {
                Error("usage: string NUMBER \"TEXT\"");
                return;
            }
            // Strings interned by earlier instructions count too. If a push "A" has already taken
            // number 1, the next string directive must say 2.
            if (*n != unit_->strings.size() + 1) {
                Error("string numbers must run 1, 2, 3, ... in order");
                return;
            }
            unit_->strings.push_back(tk[2].text);
            // emplace keeps an existing key. With string 1 "A" and string 2 "A" the index stays at
            // 1, so a later "A" gives 1 and the second copy is reachable only as #2.
            unit_->stringIndex.emplace(tk[2].text, *n);
            return;
        }
        if (head == "entry") {
            Entry(tk);
            return;
        }
        if (head == "scene") {
            Scene(tk);
            return;
        }
        if (head == "capacity") {
            static const char* names[4] = {"code", "calls", "strings", "count"};
            auto v = argc == 2 ? ParseWord(tk[2].text) : std::nullopt;
            int which = -1;
            // The argument count is part of the loop condition because tk[1] may not exist. With
            // any other count, which stays -1 and the usage error follows.
            for (int i = 0; argc == 2 && i < 4; ++i) {
                if (Lower(tk[1].text) == names[i]) {
                    which = i;
                }
            }
            if (!v || which < 0) {
                Error("usage: capacity code|calls|strings|count NUMBER");
                return;
            }
            // The slots are shared by all sources of one assembler, so a later capacity line
            // replaces an earlier one.
            capacity_[which] = *v;
            return;
        }
        if (head == "block") {
            Block(tk);
            return;
        }
        if (head == ".word" || head == ".dword") {
            if (!NeedBlock()) {
                return;
            }
            for (size_t i = 1; i < tk.size(); ++i) {
                auto v = ParseWord(tk[i].text);
                // The range check runs on the unsigned word, so .word -1 is rejected (it becomes
                // 0xFFFFFFFF) and must be written 0xFFFF, while .dword -1 is accepted.
                if (!v || (head == ".word" && *v > 0xFFFF)) {
                    Error("bad value " + tk[i].text);
                    return;
                }
                head == ".word" ? EmitU16(static_cast<uint16_t>(*v)) : EmitU32(*v);
            }
            return;
        }
        if (head == "push") {
            if (!NeedBlock()) {
                return;
            }
            if (argc != 1) {
                Error("push takes one operand");
                return;
            }
            if (auto v = Operand(tk[1], false)) {
                Push(*v);
            }
            return;
        }
        if (head == "call") {
            if (!NeedBlock()) {
                return;
            }
            if (argc != 1) {
                Error("usage: call LABEL | call \"scrNNNNN::LABEL\" | call none");
                return;
            }
            // Quotes alone choose between a far and a local entry. What gets pushed is the entry's
            // offset in the call table, not a code address.
            const uint32_t entry = tk[1].quoted ? EntryFor(EntryKind::kFar, tk[1].text)
                                                : EntryFor(EntryKind::kLocal, tk[1].text);
            Push(entry);
            EmitU16(kOpCall);
            return;
        }
        // With no operand the line is not handled here and goes on to the table lookup, which can
        // emit the opcode alone for an entry offset that is already on the stack.
        if (head == "jumpscene" && argc == 1) {
            if (!NeedBlock()) {
                return;
            }
            if (!tk[1].quoted) {
                Error("usage: jumpscene \"SCENE\"");
                return;
            }
            Push(EntryFor(EntryKind::kScene, tk[1].text));
            EmitU16(kOpJumpScene);
            return;
        }

        // The lookup runs before the quoted check, so a quoted mnemonic may be found but is still
        // refused and falls through to the error.
        const int primitive = FindPrimitive(tk[0].text);
        if (primitive >= 0 && !tk[0].quoted) {
            if (!NeedBlock()) {
                return;
            }
            Primitive(primitive, tk);
            return;
        }
        const int command = FindCommand(tk[0].text);
        if (command >= 0 && !tk[0].quoted) {
            if (!NeedBlock()) {
                return;
            }
            Command(command, tk);
            return;
        }
        Error("unknown instruction or directive '" + tk[0].text + "'");
    }

    // Emits an opcode from the primitive table. Push and the three jumps take one operand written
    // into the code; the others take none.
    void Primitive(int opcode, const std::vector<Token>& tk) {
        const size_t argc = tk.size() - 1;
        const bool isJump =
            opcode == kOpJump || opcode == kOpJumpIfZero || opcode == kOpJumpIfNotZero;
        // Reached when push is written by its full table name; the short form is handled in
        // Statement in the same way.
        if (opcode == kOpPushInt) {
            if (argc != 1) {
                Error("push takes one operand");
                return;
            }
            if (auto v = Operand(tk[1], false)) {
                Push(*v);
            }
            return;
        }
        if (isJump) {
            if (argc != 1) {
                Error(std::string(tk[0].text) + " takes one target");
                return;
            }
            // Taken before the opcode is written, because jump offsets are measured from the start
            // of the jump instruction and not from its end.
            const auto base = static_cast<uint32_t>(Code().size());
            EmitU16(static_cast<uint16_t>(opcode));
            const std::string& t = tk[1].text;
            if (!tk[1].quoted && t.size() > 1 && t[0] == '.') {
                // The operand starts 2 bytes after base, where Code().size() now stands. The
                // leading dot is cut off because positions stores names without it.
                unit_->fixups.push_back(
                    {Fixup::Kind::kJump, Code().size(), base, t.substr(1), file_, lineNo_});
                EmitU32(0);
            } else if (auto v = ParseWord(t)) {
                // A number is the relative offset itself and is written unchanged. The
                // disassembler prints this form for jumps that do not land on an instruction.
                EmitU32(*v);
            } else {
                Error("bad jump target " + t);
            }
            return;
        }
        if (argc != 0) {
            Error(std::string(tk[0].text) + " takes no operand");
            return;
        }
        EmitU16(static_cast<uint16_t>(opcode));
    }

    // Pushes the arguments in source order, so the last one ends on top, then emits the opcode.
    // The opcode comes from FindCommand, which skips unnamed rows, so info and its name are used
    // unchecked.
    void Command(int opcode, const std::vector<Token>& tk) {
        const CommandInfo* info = CommandInfoFor(opcode);
        const size_t argc = tk.size() - 1;
        if (argc != info->argCount) {
            Error(std::string(info->name) + " takes " + std::to_string(info->argCount) +
                  " argument" + (info->argCount == 1 ? "" : "s") + ", got " + std::to_string(argc));
            return;
        }
        // "_" marks an argument already on the stack; those come first.
        size_t onStack = 0;
        // Counts the leading "_" arguments, for which nothing is emitted. For a command with three
        // arguments, "_ 5 6" gives onStack = 1, two pushes and the opcode. A later "_" is an
        // error, since its value would lie above ones pushed after it.
        while (onStack < argc && !tk[1 + onStack].quoted && tk[1 + onStack].text == "_") {
            ++onStack;
        }
        // Values are collected first and pushed afterwards, so a bad operand leaves no
        // half-written instruction in the code.
        std::vector<uint32_t> values;
        for (size_t i = onStack; i < argc; ++i) {
            if (!tk[1 + i].quoted && tk[1 + i].text == "_") {
                Error("'_' (already on the stack) only for the first arguments");
                return;
            }
            auto v = Operand(tk[1 + i], IsStringArgument(opcode, static_cast<uint32_t>(i)));
            if (!v) {
                return;
            }
            values.push_back(*v);
        }
        for (uint32_t v : values) {
            Push(v);
        }
        EmitU16(static_cast<uint16_t>(opcode));
    }

    // Adds a call-table entry explicitly. It bypasses the search in EntryFor, so equal entries
    // stay separate; this lets a disassembled table keep its entries and offsets.
    void Entry(const std::vector<Token>& tk) {
        // entry local TARGET|@N|none [tag T] / entry far "TEXT" / entry scene "NAME"
        if (tk.size() != 3 && tk.size() != 5) {
            Error("usage: entry local|far|scene TARGET [tag N]");
            return;
        }
        uint16_t tag = 0;
        if (tk.size() == 5) {
            auto v = ParseWord(tk[4].text);
            if (Lower(tk[3].text) != "tag" || !v || *v > 0xFFFF) {
                Error("usage: entry KIND TARGET tag NUMBER");
                return;
            }
            tag = static_cast<uint16_t>(*v);
        }
        const std::string kind = Lower(tk[1].text);
        if (kind == "local") {
            AddEntry(EntryKind::kLocal, tk[2].text, tag);
        } else if (kind == "far" && tk[2].quoted) {
            AddEntry(EntryKind::kFar, tk[2].text, tag);
        } else if (kind == "scene" && tk[2].quoted) {
            AddEntry(EntryKind::kScene, tk[2].text, tag);
        } else {
            Error("usage: entry local|far|scene TARGET [tag N]");
        }
    }

    // Closes the open block and starts a new one with a header of 4 bytes length, 2 bytes name
    // field length and 4 bytes reserved, then the name field. For a block Main the field takes 5
    // bytes, so its first instruction is 15 bytes after the block's start.
    void Block(const std::vector<Token>& tk) {
        if (tk.size() < 2) {
            Error("usage: block NAME [fieldlen N] [reserved V]");
            return;
        }
        EndBlock();
        const std::string name = tk[1].text;
        // The default leaves room for the name and one zero byte.
        uint32_t fieldLength = static_cast<uint32_t>(name.size()) + 1;
        uint32_t reserved = 0;
        for (size_t i = 2; i + 1 < tk.size(); i += 2) {
            auto v = ParseWord(tk[i + 1].text);
            const std::string key = Lower(tk[i].text);
            if (!v || (key != "fieldlen" && key != "reserved")) {
                Error("usage: block NAME [fieldlen N] [reserved V]");
                return;
            }
            (key == "fieldlen" ? fieldLength : reserved) = *v;
        }
        // Keyword and value come in pairs after the first two tokens, so an odd count means a
        // keyword without a value, which the loop above does not reach. The upper bound is there
        // because the field length is stored in 16 bits.
        if ((tk.size() % 2) != 0 || fieldLength < name.size() + 1 || fieldLength > 0xFFFF) {
            Error("usage: block NAME [fieldlen N] [reserved V] (fieldlen > name length)");
            return;
        }
        // Calls and scenes refer to this offset, which is that of the block's header and not of
        // its first instruction.
        const auto offset = static_cast<uint32_t>(Code().size());
        // A duplicate name is reported but the block is still opened, so its instructions do not
        // each raise an error for standing outside a block.
        if (!unit_->result.blockOffsets.emplace(name, offset).second) {
            Error("label block " + name + " defined twice");
        }
        unit_->blockStart = Code().size();
        unit_->inBlock = true;
        ++unit_->blockCount;
        EmitU32(0);  // length, set when the block ends
        EmitU16(static_cast<uint16_t>(fieldLength));
        EmitU32(reserved);
        const size_t at = Code().size();
        // Fills the field with zeros, which terminates the name. The field is at least one byte
        // long, so Code()[at] exists even for an empty name.
        Code().resize(at + fieldLength, 0);
        std::memcpy(&Code()[at], name.data(), name.size());
    }

    // Adds the declaration to the list only when the whole line is valid. A label is stored by
    // name; an offset or none is stored at once.
    void Scene(const std::vector<Token>& tk) {
        // scene "NAME" (label L | offset N | none) [script N] [date D] [time T]
        //       [enddate D] [endtime T] [unread V]
        if (tk.size() < 3 || !tk[1].quoted) {
            Error("usage: scene \"NAME\" label L|offset N|none [script N] [date MMDD] ...");
            return;
        }
        SceneDecl d;
        d.file = file_;
        d.line = lineNo_;
        d.entry.name = tk[1].text;
        size_t i = 2;
        const std::string how = Lower(tk[i].text);
        if (how == "none") {
            d.entry.entryOffset = 0xFFFFFFFF;
            i += 1;
        } else if ((how == "label" || how == "offset") && i + 1 < tk.size()) {
            if (how == "label") {
                d.byLabel = true;
                d.label = tk[i + 1].text;
            } else {
                auto v = ParseWord(tk[i + 1].text);
                if (!v) {
                    Error("bad offset " + tk[i + 1].text);
                    return;
                }
                d.entry.entryOffset = *v;
            }
            i += 2;
        } else {
            Error("scene needs label L, offset N or none");
            return;
        }
        for (; i + 1 < tk.size(); i += 2) {
            const std::string key = Lower(tk[i].text);
            auto v = ParseWord(tk[i + 1].text);
            if (!v) {
                Error("bad value " + tk[i + 1].text);
                return;
            }
            // Dates and times are stored in 16 bits. A larger value fails these conditions and
            // ends in the last branch as an error instead of being cut off.
            const bool small = *v <= 0xFFFF;
            if (key == "script") {
                d.entry.script = *v;
                d.scriptGiven = true;
            } else if (key == "unread") {
                d.entry.unread = *v;
            } else if (small && key == "date") {
                d.entry.startDate = static_cast<uint16_t>(*v);
            } else if (small && key == "time") {
                d.entry.startTime = static_cast<uint16_t>(*v);
            } else if (small && key == "enddate") {
                d.entry.endDate = static_cast<uint16_t>(*v);
            } else if (small && key == "endtime") {
                d.entry.endTime = static_cast<uint16_t>(*v);
            } else {
                Error("unknown scene field '" + tk[i].text + "'");
                return;
            }
        }
        // The loop takes pairs, so a leftover keyword stops i one short of the end.
        if (i != tk.size()) {
            Error("scene field without a value");
            return;
        }
        // Without its own script field a scene belongs to the script of this source, so the script
        // directive has to come before it.
        if (!d.scriptGiven) {
            if (!unit_->hasNumber) {
                Error("scene outside a script needs 'script N'");
                return;
            }
            d.entry.script = unit_->result.number;
        }
        scenes_.push_back(std::move(d));
    }

    std::string file_;
    std::vector<std::string>& errors_;
    std::vector<SceneDecl>& scenes_;
    std::optional<uint32_t>* capacity_;
    ScriptUnit* unit_ = nullptr;
    int lineNo_ = 0;
};

// Completes one script after parsing: patches names, builds the string area and lays out the
// header. A missing name is reported and skipped, so the others are still checked.
void ResolveUnit(ScriptUnit& unit, std::vector<std::string>& errors) {
    auto& bin = unit.result.binary;
    for (const Fixup& f : unit.fixups) {
        const auto where = f.file + ":" + std::to_string(f.line) + ": ";
        if (f.kind == Fixup::Kind::kJump) {
            auto it = unit.positions.find(f.target);
            if (it == unit.positions.end()) {
                errors.push_back(where + "no label ." + f.target);
                continue;
            }
            // The offset is relative and may wrap. A jump at 20 to a label at 50 stores 30; a jump
            // at 50 back to 20 stores 0xFFFFFFE2, which is -30 as a signed number.
            PutU32(bin.code, f.at, it->second - f.base);
        } else {
            auto it = unit.result.blockOffsets.find(f.target);
            if (it == unit.result.blockOffsets.end()) {
                errors.push_back(where + "no label block " + f.target);
                continue;
            }
            // Unlike a jump, a call entry holds the absolute code offset of the block.
            PutU32(bin.calls, f.at, it->second);
        }
    }
    for (const std::string& s : unit.strings) {
        // The length counts its own 2 bytes, the text and the zero, so "AB" is stored as 5, A, B,
        // 0. The longest text is 65532 bytes, which gives 65535.
        const size_t length = 2 + s.size() + 1;
        if (length > 0xFFFF) {
            errors.push_back("script " + std::to_string(unit.result.number) +
                             ": a string is longer than 65532 bytes");
            continue;
        }
        AppendU16(bin.strings, static_cast<uint16_t>(length));
        bin.strings.insert(bin.strings.end(), s.begin(), s.end());
        bin.strings.push_back(0);
    }
    bin.header[3] = unit.version;
    // Comes last, when code, calls and strings have their final sizes. Finish reads the header
    // right after this.
    bin.Layout(unit.blockCount, static_cast<uint32_t>(unit.strings.size()));
}

}  // namespace

// Adds one source, whose scenes and capacities go straight into the shared state. A unit with
// errors is still kept if it has a script number, so Finish can report its missing names too.
bool ScriptAssembler::AddSource(const std::string& name, const std::string& text) {
    ScriptUnit unit;
    SourceParser parser(name, errors_, impl_->scenes, impl_->capacity);
    bool hasScript = false;
    const bool ok = parser.Parse(text, unit, hasScript);
    if (hasScript) {
        for (const auto& u : impl_->units) {
            // A second script with the same number is dropped and the first one stays.
            if (u.result.number == unit.result.number) {
                errors_.push_back(name + ": script " + std::to_string(unit.result.number) +
                                  " assembled twice");
                return false;
            }
        }
        impl_->units.push_back(std::move(unit));
    }
    return ok;
}

// Links what AddSource gathered. Scripts must be complete before scenes are handled, because scene
// labels are looked up through Script, which searches scripts_. The result covers only errors
// added here, so callers must also keep the AddSource results.
bool ScriptAssembler::Finish() {
    const size_t errorsBefore = errors_.size();
    scripts_.clear();
    uint32_t caps[4] = {0, 0, 0, 0};
    for (auto& unit : impl_->units) {
        ResolveUnit(unit, errors_);
        const auto& h = unit.result.binary.header;
        // Each capacity is the maximum over all scripts, not the sum.
        caps[0] = std::max(caps[0], h[8]);
        caps[1] = std::max(caps[1], h[11]);
        caps[2] = std::max(caps[2], h[14]);
        caps[3] = std::max(caps[3], h[15]);
        scripts_.push_back(unit.result);
    }
    sceneTable_ = SceneTableBinary();
    uint32_t* fields[4] = {&sceneTable_.codeCapacity, &sceneTable_.callCapacity,
                           &sceneTable_.stringDataCapacity, &sceneTable_.stringCountCapacity};
    // A capacity directive is used as written, without comparing it with the scripts. Otherwise
    // the largest need counts, with 16 as the minimum: 500 stays 500, and 10 becomes 16.
    for (int i = 0; i < 4; ++i) {
        *fields[i] = impl_->capacity[i].value_or(std::max<uint32_t>(caps[i], 16));
    }
    std::set<std::string> names;
    for (const SceneDecl& d : impl_->scenes) {
        SceneEntry e = d.entry;
        const auto where = d.file + ":" + std::to_string(d.line) + ": ";
        if (!names.insert(e.name).second) {
            errors_.push_back(where + "scene \"" + e.name + "\" declared twice");
            continue;
        }
        // Only a scene declared by label needs its script to be present here. One with an offset
        // or none may name a script number that was not assembled.
        if (d.byLabel) {
            const AssembledScript* s = Script(e.script);
            if (!s) {
                errors_.push_back(where + "no script " + std::to_string(e.script));
                continue;
            }
            auto it = s->blockOffsets.find(d.label);
            if (it == s->blockOffsets.end()) {
                errors_.push_back(where + "no label block " + d.label + " in script " +
                                  std::to_string(e.script));
                continue;
            }
            e.entryOffset = it->second;
        }
        sceneTable_.scenes.push_back(std::move(e));
    }
    return errors_.size() == errorsBefore;
}

// Writes one file per script and then Scene.tbl, stopping at the first failure. Files written
// before that stay on disk. The error pointer may be null.
bool ScriptAssembler::WriteTo(const std::string& folder, std::string* error) const {
    std::error_code ec;
    // The error code is not examined: if the folder could not be made, opening the first file
    // fails and is reported there.
    std::filesystem::create_directories(folder, ec);
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = std::filesystem::path(folder) / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing before the test flushes the buffer, so a write that fails late, as on a full
        // disk, is noticed too.
        out.close();
        if (!out) {
            if (error) {
                *error = "cannot write " + path.string();
            }
            return false;
        }
        return true;
    };
    for (const auto& s : scripts_) {
        if (!write(ScriptFileName(s.number), s.Bytes())) {
            return false;
        }
    }
    return write("Scene.tbl", sceneTable_.Serialize());
}

// Runs the whole sequence over (name, text) pairs. Finish runs even after a parse error, so link
// errors are collected in the same pass.
bool AssembleSources(const std::vector<std::pair<std::string, std::string>>& sources,
                     ScriptAssembler& out) {
    bool ok = true;
    for (const auto& [name, text] : sources) {
        // The call stands on the left of && so that it still runs after an earlier source has
        // failed.
        ok = out.AddSource(name, text) && ok;
    }
    return out.Finish() && ok;
}

// Writes text so that Tokenize reads the same bytes back. Quotes and control bytes are escaped;
// bytes above 0x7F pass unchanged.
std::string QuoteLiteral(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A backslash is escaped only where Tokenize would otherwise misread it: before an x,
        // before a quote, or at the end where it would escape the closing quote. A backslash
        // followed by n stays as it is, while one followed by x41 becomes \x5Cx41.
        const bool escapeBackslash =
            c == '\\' && (i + 1 == text.size() || text[i + 1] == '"' || text[i + 1] == 'x');
        if (c == '"') {
            out += "\\\"";
        } else if (c < 0x20 || c == 0x7F || escapeBackslash) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

// One decoded instruction, with at as its code offset. If known is false it is printed as a raw
// .word; operand has meaning only with hasOperand.
struct Decoded {
    uint32_t at;
    uint16_t opcode;
    bool known;
    bool hasOperand;
    uint32_t operand;
};

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%X", v);
    return buf;
}

// Prints the word as a signed number, so 0xFFFFFFFF appears as -1, which ParseWord turns back into
// the same bits.
std::string Signed(uint32_t v) {
    return std::to_string(static_cast<int32_t>(v));
}

}  // namespace

// Checks the file area by area and prints it in the order the assembler expects, with strings and
// entries before the code so that their numbers and offsets are fixed before code refers to them.
// Source is set only on success, and error may be null.
bool DisassembleScript(const std::vector<uint8_t>& bytes, std::string& source, std::string* error) {
    auto fail = [error](const std::string& m) {
        if (error) {
            *error = m;
        }
        return false;
    };
    ScriptBinary bin;
    if (!ScriptBinary::Parse(bytes, bin)) {
        return fail("not a script: too short, or an area lies outside the file");
    }
    // Our layout only: header, code, calls, strings back to back, nothing after.
    ScriptBinary check = bin;
    // Recomputes the layout from the file's own block count (word 9) and string count (word 15).
    // Any difference in header or bytes means reassembly could not give this file back.
    check.Layout(bin.header[9], bin.header[15]);
    if (check.header != bin.header || check.Serialize() != bytes) {
        return fail("the file's layout differs from the assembler's; use a byte-level tool");
    }

    std::ostringstream out;
    out << "; disassembled " << ScriptFileName(bin.header[2]) << "\n";
    out << "script " << bin.header[2] << "\n";
    out << "version " << bin.header[3] << "\n";
    for (int w : {0, 1, 4, 5, 6, 12}) {
        if (bin.header[w] != 0) {
            out << "header " << w << " " << Hex(bin.header[w]) << "\n";
        }
    }

    // Strings.
    std::vector<std::string> strings;
    std::map<std::string, uint32_t> firstIndex;
    for (size_t at = 0; at < bin.strings.size();) {
        const uint16_t length = GetU16(bin.strings, at);
        // The smallest record is 3 bytes, an empty text with its length and zero. This check also
        // makes each turn advance.
        if (length < 3 || at + length > bin.strings.size() || bin.strings[at + length - 1] != 0) {
            return fail("string data is malformed");
        }
        std::string s(reinterpret_cast<const char*>(&bin.strings[at + 2]), length - 3);
        if (s.find('\0') != std::string::npos) {
            return fail("a string holds a zero byte");
        }
        strings.push_back(s);
        // emplace keeps the lowest number for a repeated text, the one InternString would return.
        // This later decides between printing a text and printing #n.
        firstIndex.emplace(s, static_cast<uint32_t>(strings.size()));
        at += length;
    }
    if (strings.size() != bin.header[15]) {
        return fail("string count does not match the string data");
    }
    // Declaring all strings up front, repeated ones included, keeps their numbers. Literals in the
    // code then find an existing number and add nothing.
    for (size_t i = 0; i < strings.size(); ++i) {
        out << "string " << (i + 1) << " " << QuoteLiteral(strings[i]) << "\n";
    }

    // Label blocks.
    struct BlockInfo {
        uint32_t at, length, fieldLength, reserved;
        std::string name;
    };
    std::vector<BlockInfo> blocks;
    std::map<uint32_t, std::string> blockAt;
    uint32_t at = 0;
    for (uint32_t i = 0; i < bin.header[9]; ++i) {
        if (at + kLabelBlockFixedSize > bin.code.size()) {
            return fail("label block " + std::to_string(i) + " lies outside the code");
        }
        BlockInfo b;
        b.at = at;
        b.length = GetU32(bin.code, at);
        b.fieldLength = GetU16(bin.code, at + 4);
        b.reserved = GetU32(bin.code, at + 6);
        // The length must cover the block's own header and name, which also makes each turn move
        // forward. The sum is taken in 64 bits because a large length could wrap in 32.
        if (b.length < kLabelBlockFixedSize + b.fieldLength ||
            static_cast<uint64_t>(at) + b.length > bin.code.size()) {
            return fail("label block " + std::to_string(i) + " has a bad length");
        }
        const char* name = reinterpret_cast<const char*>(&bin.code[at + kLabelBlockFixedSize]);
        b.name.assign(name, strnlen(name, b.fieldLength));
        // strnlen returns the whole field length when it finds no zero byte.
        if (b.name.size() >= b.fieldLength) {
            return fail("label block " + std::to_string(i) + " name is not terminated");
        }
        // The assembler writes the name and zeros after it.
        for (uint32_t k = static_cast<uint32_t>(b.name.size()); k < b.fieldLength; ++k) {
            if (bin.code[at + kLabelBlockFixedSize + k] != 0) {
                return fail("label block " + b.name + " has bytes after its name");
            }
        }
        blockAt.emplace(at, b.name);
        blocks.push_back(b);
        at += b.length;
    }
    // The block count in the header and the chain of lengths must end at the same place, since the
    // assembler has no way to write code outside a block.
    if (at != bin.code.size()) {
        return fail("code continues after the last label block");
    }

    // Call table.
    struct EntryInfo {
        uint32_t at;
        uint16_t tag, kind;
        std::string text;
        uint32_t target;
    };
    std::vector<EntryInfo> entries;
    for (uint32_t e = 0; e < bin.calls.size();) {
        if (e + 4 > bin.calls.size()) {
            return fail("call table is malformed");
        }
        EntryInfo info{e, GetU16(bin.calls, e), GetU16(bin.calls, e + 2), {}, 0};
        if (info.kind == 1) {
            // A local entry is 8 bytes, as AddEntry writes it.
            if (e + 8 > bin.calls.size()) {
                return fail("call table is malformed");
            }
            info.target = GetU32(bin.calls, e + 4);
            e += 8;
        } else if (info.kind == 2 || info.kind == 3) {
            uint32_t end = e + 4;
            while (end < bin.calls.size() && bin.calls[end] != 0) {
                ++end;
            }
            if (end >= bin.calls.size()) {
                return fail("call table text is not terminated");
            }
            info.text.assign(reinterpret_cast<const char*>(&bin.calls[e + 4]), end - e - 4);
            e = end + 1;
        } else {
            return fail("call table entry of unknown kind " + std::to_string(info.kind));
        }
        entries.push_back(info);
    }
    std::map<uint32_t, std::string> callSugar;  // entry offset -> "call X" / "jumpscene X"
    std::set<std::string> seenKeys;
    for (const EntryInfo& e : entries) {
        std::string target, key;
        if (e.kind == 1) {
            if (e.target == 0xFFFFFFFF) {
                target = "none";
            } else if (blockAt.count(e.target) && IsPlainName(blockAt[e.target]) &&
                       blockAt[e.target] != "none") {
                // A block name is usable only if it can be written bare and is not "none", which
                // would be read as no target. Otherwise the raw offset is printed, for example
                // @120, and goes back into the table unchanged.
                target = blockAt[e.target];
            } else {
                target = "@" + std::to_string(e.target);
            }
            out << "entry local " << target;
            key = "1:" + target;
        } else {
            target = QuoteLiteral(e.text);
            out << "entry " << (e.kind == 2 ? "far " : "scene ") << target;
            key = std::to_string(e.kind) + ":" + e.text;
        }
        if (e.tag != 0) {
            out << " tag " << e.tag;
        }
        out << "\n";
        // Sugar only when the assembler would pick this very entry again.
        if (seenKeys.insert(key).second) {
            // The key holds kind and target but no tag, just as EntryFor compares them. With two
            // far entries "A" at offsets 0 and 6, only offset 0 gets the short form; a call using
            // 6 stays a push of 6 and a separate opcode, since call "A" would pick 0.
            callSugar.emplace(e.at, (e.kind == 1   ? "call "
                                     : e.kind == 2 ? "call "
                                                   : "jumpscene ") +
                                        target);
        }
    }

    // Decode every block's instructions, then label the jump targets.
    std::vector<std::vector<Decoded>> code(blocks.size());
    std::set<uint32_t> starts;
    for (size_t bi = 0; bi < blocks.size(); ++bi) {
        const BlockInfo& b = blocks[bi];
        // Instructions start right after the name field.
        uint32_t pc = b.at + kLabelBlockFixedSize + b.fieldLength;
        const uint32_t end = b.at + b.length;
        while (pc < end) {
            Decoded d{pc, 0, false, false, 0};
            if (pc + 2 > end) {
                return fail("label block " + b.name + " ends inside an instruction");
            }
            d.opcode = GetU16(bin.code, pc);
            const PrimitiveInfo* p = PrimitiveInfoFor(d.opcode);
            const CommandInfo* c = CommandInfoFor(d.opcode);
            d.known = p || c;
            d.hasOperand = p && p->hasOperand;
            // When the block ends before the operand does, only the 2 opcode bytes are taken and
            // shown as .word. The bytes after them are decoded on the next turn.
            if (d.hasOperand && pc + 6 > end) {
                d.known = false;
                d.hasOperand = false;
            }
            if (d.hasOperand) {
                d.operand = GetU32(bin.code, pc + 2);
            }
            starts.insert(pc);
            code[bi].push_back(d);
            // Commands take 2 bytes like an unknown opcode, because their arguments are pushed
            // beforehand.
            pc += d.hasOperand ? 6 : 2;
        }
    }
    std::set<uint32_t> targets;
    for (const auto& list : code) {
        for (const Decoded& d : list) {
            if (d.known && (d.opcode == kOpJump || d.opcode == kOpJumpIfZero ||
                            d.opcode == kOpJumpIfNotZero)) {
                // Unsigned addition wraps, so a backward jump works: 50 + 0xFFFFFFE2 gives 20. An
                // address gets a label only if an instruction starts there; other jumps keep their
                // number.
                const uint32_t t = d.at + d.operand;
                if (starts.count(t)) {
                    targets.insert(t);
                }
            }
        }
    }

    for (size_t bi = 0; bi < blocks.size(); ++bi) {
        const BlockInfo& b = blocks[bi];
        out << "\nblock " << NameToken(b.name);
        // The field length is printed only when it differs from the assembler's default of name
        // length plus one.
        if (b.fieldLength != b.name.size() + 1) {
            out << " fieldlen " << b.fieldLength;
        }
        if (b.reserved != 0) {
            out << " reserved " << Hex(b.reserved);
        }
        out << "\n";
        const auto& list = code[bi];
        // Labels are named after their code offset, which makes them unique across the script, as
        // the shared label table requires.
        auto label = [&](size_t idx) {
            if (targets.count(list[idx].at)) {
                out << "  .L" << list[idx].at << ":\n";
            }
        };
        auto isPush = [&](size_t idx) { return list[idx].known && list[idx].opcode == kOpPushInt; };
        auto printOne = [&](const Decoded& d) {
            if (!d.known) {
                out << "    .word " << Hex(d.opcode) << "\n";
            } else if (d.opcode == kOpPushInt) {
                out << "    push " << Signed(d.operand) << "\n";
            } else if (d.opcode == kOpJump || d.opcode == kOpJumpIfZero ||
                       d.opcode == kOpJumpIfNotZero) {
                const uint32_t t = d.at + d.operand;
                // A jump without a label is printed as its raw relative offset, which Primitive
                // writes back unchanged.
                out << "    " << PrimitiveInfoFor(d.opcode)->name << " "
                    << (targets.count(t) ? ".L" + std::to_string(t) : Signed(d.operand)) << "\n";
            } else if (const PrimitiveInfo* p = PrimitiveInfoFor(d.opcode)) {
                out << "    " << p->name << "\n";
            } else {
                const CommandInfo* c = CommandInfoFor(d.opcode);
                out << "    " << c->name;
                // Printed alone, a command takes all its arguments from the stack, so each one is
                // shown as "_" to satisfy the argument count check.
                for (uint32_t k = 0; k < c->argCount; ++k) {
                    out << " _";
                }
                out << "\n";
            }
        };
        size_t i = 0;
        while (i < list.size()) {
            if (!isPush(i)) {
                label(i);
                printOne(list[i]);
                ++i;
                continue;
            }
            // A run of pushes: fold the last ones into the instruction using them.
            size_t user = i;
            // After this loop user is the first instruction that is not a push, or the end of the
            // block. At least one push lies before it, so list[user - 1] is valid below.
            while (user < list.size() && isPush(user)) {
                ++user;
            }
            size_t want = 0;
            const CommandInfo* command = nullptr;
            std::string sugar;
            // An instruction that is itself a jump target is not folded. The pushes would end up
            // on the same line behind its label, and a jump there would then run them as well.
            if (user < list.size() && list[user].known && !targets.count(list[user].at)) {
                const uint16_t op = list[user].opcode;
                if (op == kOpCall || op == kOpJumpScene) {
                    auto it = callSugar.find(list[user - 1].operand);
                    const char* prefix = op == kOpCall ? "call " : "jumpscene ";
                    // The entry's kind must suit the opcode: a call opcode with a scene entry has
                    // no short form and is printed as push and opcode.
                    if (it != callSugar.end() && it->second.rfind(prefix, 0) == 0) {
                        want = 1;
                        sugar = it->second;
                    }
                } else if ((command = CommandInfoFor(op))) {
                    want = command->argCount;
                }
            }
            size_t folded = 0;
            // Folding goes backwards from the instruction and stops once the earliest folded push
            // is a jump target, since a line can carry a label only at its start. With three
            // arguments pushed at 100, 106 and 112 and a label at 106, the last two are folded and
            // the push at 100 is printed on its own line.
            while (folded < want && folded < user - i &&
                   (folded == 0 || !targets.count(list[user - folded].at))) {
                ++folded;
            }
            const size_t first = user - folded;
            for (; i < first; ++i) {
                label(i);
                printOne(list[i]);
            }
            if (folded == 0) {
                continue;  // the user instruction prints on its own
            }
            // The label belongs to the first folded push, because the line's code starts there.
            label(first);
            if (!sugar.empty()) {
                out << "    " << sugar << "\n";
            } else {
                out << "    " << command->name;
                // Arguments whose pushes were not folded are shown as "_". They come first, as
                // Command requires.
                for (size_t k = 0; k < command->argCount - folded; ++k) {
                    out << " _";
                }
                for (size_t k = 0; k < folded; ++k) {
                    const uint32_t v = list[first + k].operand;
                    const auto index = static_cast<uint32_t>(command->argCount - folded + k);
                    const bool str = IsStringArgument(list[user].opcode, index);
                    if (str && v >= 1 && v <= strings.size()) {
                        // With strings 1 and 2 both "A", operand 2 must be printed as #2, because
                        // the literal "A" would assemble to 1.
                        if (firstIndex[strings[v - 1]] == v) {
                            out << " " << QuoteLiteral(strings[v - 1]);
                        } else {
                            out << " #" << v;
                        }
                    } else if (str && (v & 0x80000000u) && v != 0x80000000u) {
                        // The value 0x80000000 is left to the branch below, which prints
                        // -2147483648, and ParseWord reads that back to the same bits.
                        out << " $" << (v & 0x7FFFFFFF);
                    } else {
                        // Also used for a string argument that is 0 or beyond the last string, so
                        // the operand keeps its value.
                        out << " " << Signed(v);
                    }
                }
                out << "\n";
            }
            // The instruction using the pushes was printed on the same line, so it is skipped as
            // well.
            i = user + 1;
        }
    }
    source = out.str();
    return true;
}

bool DisassembleSceneTable(const std::vector<uint8_t>& bytes, std::string& source,
                           std::string* error) {
    SceneTableBinary t;
    // The parsed table is written again and compared with the input, so a file the assembler would
    // lay out differently is refused. Source is then left unchanged.
    if (!SceneTableBinary::Parse(bytes, t) || t.Serialize() != bytes) {
        if (error) {
            *error = "not a scene table in the assembler's layout";
        }
        return false;
    }
    std::ostringstream out;
    out << "; disassembled Scene.tbl\n";
    // All four capacities are printed so that reassembly takes them as given and does not compute
    // them from whichever scripts are present.
    out << "capacity code " << t.codeCapacity << "\n";
    out << "capacity calls " << t.callCapacity << "\n";
    out << "capacity strings " << t.stringDataCapacity << "\n";
    out << "capacity count " << t.stringCountCapacity << "\n";
    for (const SceneEntry& e : t.scenes) {
        out << "scene " << QuoteLiteral(e.name);
        if (e.entryOffset == 0xFFFFFFFF) {
            out << " none";
        } else {
            // Block names are not part of the table, so entry points come out as offsets even if
            // the source used labels. This also lets the text assemble without the scripts.
            out << " offset " << e.entryOffset;
        }
        // The script number is always printed, because this source has no script directive to
        // supply a default.
        out << " script " << e.script;
        if (e.startDate)
            out << " date " << e.startDate;
        if (e.startTime)
            out << " time " << e.startTime;
        if (e.endDate)
            out << " enddate " << e.endDate;
        if (e.endTime)
            out << " endtime " << e.endTime;
        if (e.unread)
            out << " unread " << e.unread;
        out << "\n";
    }
    source = out.str();
    return true;
}

}  // namespace tools
