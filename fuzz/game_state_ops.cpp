// Game state operations on a record patched with arbitrary bytes (as a
// loaded save can hold). A record that `Validate` accepts must stand every
// operation with any arguments without reaching outside the record, and stay
// valid afterwards; a record it refuses is never used.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/game_exceptions.h"
#include "fuzz_input.h"
#include "scenario/game_state.h"

namespace {

using fuzz_input::Check;

// The shared reader with the arguments the operations take.
struct Reader : fuzz_input::Reader {
    // A small number most of the time, any number sometimes.
    int32_t Arg() {
        const uint8_t b = Byte();
        return (b & 0x80) ? Int() : static_cast<int32_t>(b & 0x7F) - 20;
    }
    std::string Text() {
        const size_t n = Byte() % 120;
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            const char c = static_cast<char>(Byte());
            s += c == 0 ? 'z' : c;
        }
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{{data, size}};
    auto s = std::make_unique<GameState>();
    s->Reset();

    // Patches: offset, length, bytes; aimed at the registers and indexes.
    const int patches = in.Byte() % 8;
    auto* bytes = reinterpret_cast<uint8_t*>(s.get());
    for (int p = 0; p < patches; ++p) {
        const uint32_t offset = static_cast<uint32_t>(in.Int()) % sizeof(GameState);
        const uint32_t length = in.Byte() % 9;
        for (uint32_t i = 0; i < length && offset + i < sizeof(GameState); ++i) {
            bytes[offset + i] = in.Byte();
        }
    }
    if (!s->Validate()) {
        return 0;
    }

    for (int op = 0; op < 200 && in.size > 0; ++op) {
        try {
            switch (in.Byte() % 24) {
                case 0:
                    s->SetStringSlot(in.Arg(), in.Text().c_str());
                    break;
                case 1:
                    s->SetSceneName(in.Text().c_str());
                    break;
                case 2:
                    s->SetDate(in.Arg());
                    break;
                case 3:
                    s->SetTime(in.Arg());
                    break;
                case 4:
                    s->SetEndDate(in.Arg());
                    s->SetEndTime(in.Arg());
                    break;
                case 5:
                    s->AddDays(in.Arg());
                    break;
                case 6:
                    s->AddHours(in.Arg());
                    break;
                case 7:
                    s->AddMinutes(in.Arg());
                    break;
                case 8:
                    s->PushValue(in.Arg());
                    break;
                case 9:
                    s->PopValue();
                    s->PeekValue();
                    break;
                case 10:
                    s->PushFrame(CallFrame{in.Arg(), 0, 0, s->stackBase, s->stackTop, 0, 0});
                    break;
                case 11:
                    s->PopFrame();
                    break;
                case 12:
                    s->SetMessage(in.Text().c_str(), in.Arg());
                    break;
                case 13:
                    s->SetPageLine(in.Arg(), in.Text().c_str());
                    break;
                case 14:
                    s->AppendPageText(in.Text().c_str());
                    break;
                case 15:
                    s->Locate(in.Arg(), in.Arg());
                    break;
                case 16:
                    s->SetRuby(in.Arg(), in.Text().c_str(), in.Arg(), in.Arg(), in.Arg());
                    break;
                case 17:
                    s->AddRuby(in.Text().c_str(), in.Arg());
                    break;
                case 18:
                    s->BacklogNewLine();
                    break;
                case 19:
                    s->BacklogNewMessage();
                    break;
                case 20:
                    s->SetBacklogLine(in.Arg(), in.Text().c_str());
                    s->GetBacklogVoice(in.Arg());
                    break;
                case 21:
                    s->FlushPage();
                    break;
                case 22:
                    s->pageLine = in.Arg();  // as the pump moves it
                    break;
                default:
                    s->SetChoiceText(in.Arg(), in.Text().c_str());
                    break;
            }
        } catch (const EGameErr&) {
        }
        // Reads of every text stay inside their fields.
        for (int i = -1; i <= 16; ++i) {
            Check(std::strlen(s->GetStringSlot(i)) < GameState::kStringSlotBytes);
            Check(std::strlen(s->GetPageLine(i)) <= GameState::kLineBytes);
            Check(std::strlen(s->GetRubyText(i)) <= GameState::kRubyBytes);
            Check(std::strlen(s->GetChoiceText(i)) <= GameState::kLineBytes);
        }
        Check(std::strlen(s->GetBacklogLine(in.Arg())) <= GameState::kLineBytes);
    }
    // The ring, the stack, the frames and the texts stay in shape; a patched
    // stack base may stand above what a push left, which pops then refuse.
    std::string why;
    Check(s->Validate(&why));
    return 0;
}
