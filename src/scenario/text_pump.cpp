// Message expansion, the text pump and the text commands.
//
// Marks inside message text: backslash "n" is a line mark, backslash "p" a
// page mark. A chunk beginning with the full-width left bracket U+3010 is a
// speaker name and is shown at once.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/text_conversion.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/script_engine.h"
#include "scenario/script_host.h"

namespace {

constexpr char kSpeakerBracket[] = "\xE3\x80\x90";  // U+3010
constexpr int64_t kNoNumber = -1;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The run of decimal digits at `at` (its length in `length`) as a number;
// -1 without digits. Values past 64 bits' reach are held at a large value:
// every reference above 63 reads the same.
int64_t DigitRun(std::string_view text, size_t at, size_t& length) {
    int64_t value = 0;
    length = 0;
    while (at + length < text.size() && IsDigit(text[at + length])) {
        if (value < (int64_t{1} << 40)) {
            value = value * 10 + (text[at + length] - '0');
        }
        ++length;
    }
    return length == 0 ? kNoNumber : value;
}

// Length of the UTF-8 sequence a lead byte starts.
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xFC) {
        return 6;
    }
    if (lead >= 0xF8) {
        return 5;
    }
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

}  // namespace

// One pass over the input: what stays or is inserted goes to `out`, what is
// removed is skipped. Inserted text is never scanned again and every rule
// looks ahead only into input not yet scanned, so this gives the same text
// as editing in place, in time linear in the input and output.
JnStringA ScriptEngine::ExpandText(const char* text) const {
    const GameState& s = *ctx_.state;
    const std::string_view t = text ? text : "";
    workDone_ += static_cast<int64_t>(t.size());
    std::string out;
    out.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '%') {
            if (i + 1 >= t.size()) {
                break;  // a "%" as the last byte goes
            }
            const char kind = t[i + 1];
            if (kind == 'r') {
                out += ToFullWidthDigits(s.resultReg).CStr();
                i += 2;
                continue;
            }
            if ((kind == 'v' || kind == 's') && i + 2 < t.size()) {
                size_t length = 0;
                const int64_t k = DigitRun(t, i + 2, length);
                if (k != kNoNumber) {
                    if (kind == 'v') {
                        const int32_t value = k < GameState::kGameValues ? s.gameValues[k] : 0;
                        out += ToFullWidthDigits(value).CStr();
                    } else {
                        out +=
                            s.GetStringSlot(k < GameState::kStringSlots ? static_cast<int32_t>(k)
                                                                        : GameState::kStringSlots);
                    }
                }
                i += 2 + length;
                continue;
            }
            i += 1;  // the "%" only; the next byte is read as usual
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= t.size()) {
                break;  // a backslash as the last byte goes
            }
            const unsigned char next = static_cast<unsigned char>(t[i + 1]);
            if (next == 'n' || next == 'p' || next < 0x20 || next >= 0x7F) {
                out += '\\';  // marks and multi-byte characters keep their backslash
                i += 1;
                continue;
            }
            out += static_cast<char>(next);  // the escaped byte stays literally
            i += 2;
            continue;
        }
        const size_t sequence = SequenceLength(c);
        const size_t length = std::min(sequence, t.size() - i);
        if (sequence >= 4) {
            // removed whole
        } else if (sequence >= 2) {
            out.append(t.substr(i, length));
        } else if (c != '\t' && c != '\n' && c != '\r') {
            out += static_cast<char>(c);
        }
        i += length;
    }
    return JnStringA(out.c_str());
}

void ScriptEngine::StoreMessage(const char* text, int32_t id) {
    GameState& s = *ctx_.state;
    s.SetMessageText(text);
    s.messageId = id;
    const auto key = MessageReadKey(s.scriptNumber, id);
    s.messageRead = key && ctx_.readDb->IsRead(*key) ? 1 : 0;
}

int32_t ScriptEngine::ChunkSpeed(const char* chunk) const {
    const int32_t speed = ctx_.state->textSpeed;
    if (std::string_view(chunk).starts_with(kSpeakerBracket) || speed == 0 || speed >= 10000) {
        return 0;
    }
    return 30000 / speed;
}

void ScriptEngine::TextNewLine() {
    GameState& s = *ctx_.state;
    // Wraps like the machine's arithmetic (a damaged record may hold INT32_MAX).
    s.pageLine = static_cast<int32_t>(static_cast<uint32_t>(s.pageLine) + 1u);
    s.BacklogNewLine();
    if (!stateOnly_ && ctx_.host != nullptr) {
        if (s.novelMode != 0) {
            ctx_.host->NovelNewLine();
        } else {
            ctx_.host->MesNewLine();
        }
    }
}

void ScriptEngine::ClearTextPage() {
    GameState& s = *ctx_.state;
    s.FlushPage();
    if (!stateOnly_ && ctx_.host != nullptr) {
        if (s.novelMode != 0) {
            ctx_.host->ClearNovelPage();
        } else {
            ctx_.host->ClearMesPage();
        }
    }
}

void ScriptEngine::PumpText() {
    GameState& s = *ctx_.state;
    const void* zero = std::memchr(s.messageText, 0, sizeof s.messageText);
    const size_t length = zero ? static_cast<const char*>(zero) - s.messageText : 0;
    const std::string text(s.messageText, length);
    const size_t line = text.find("\\n");
    const size_t page = text.find("\\p");
    std::string rest;
    if (line == 0) {
        rest = text.substr(2);
        TextNewLine();
    } else if (page == 0) {
        rest = text.substr(2);
        ClearTextPage();
    } else {
        const size_t end = std::min(line, page);  // npos: the whole text
        const std::string chunk = text.substr(0, end);
        rest = end == std::string::npos ? std::string() : text.substr(end);
        s.AppendPageText(chunk.c_str());
        const int32_t speed = ChunkSpeed(chunk.c_str());
        if (!stateOnly_ && ctx_.host != nullptr) {
            ctx_.host->ShowText(chunk.c_str(), speed);
        }
        s.textWindowShown = 1;
        waitFlag_ = true;
    }
    s.SetMessageText(rest.c_str());
}

// Commands ------------------------------------------------------------------------

void ScriptEngine::CmdText() {
    GameState& s = *ctx_.state;
    const int32_t v = s.PopValue();
    const JnStringA text = ExpandText(GetStringOperand(v).CStr());
    StoreMessage(text.CStr(), v);
    if (s.textWindowShown == 0) {
        s.textWindowShown = 1;
        waitFlag_ = true;
        if (!stateOnly_ && ctx_.host != nullptr) {
            ctx_.host->SyncTextWindow();
        }
    }
}

void ScriptEngine::CmdNewLine() {
    TextNewLine();
}

void ScriptEngine::CmdNewPage() {
    ClearTextPage();
}
