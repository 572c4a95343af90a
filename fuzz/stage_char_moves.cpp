// Character commands on an arbitrary pending table (as a loaded save can
// hold) with arbitrary arguments. Checks that a refused edit leaves every
// byte, and that a made edit leaves a table that writes back to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "scenario/stage_char_list.h"

namespace {

using fuzz_input::Check;

// The shared reader with the arguments the operations take.
struct Reader : fuzz_input::Reader {
    // Mostly values near the meaningful ranges, sometimes anything.
    int32_t SlotCode() {
        // A byte under 96 (three in eight) gives 0 to 255, one from 96 to 223 (half) gives 0x100
        // to 0x1FF, and the remaining eighth gives an unrestricted value. The bytes 100, 5 thus
        // become 0x105.
        const uint8_t kind = Byte();
        return kind < 96 ? Byte() : (kind < 224 ? 0x100 + Byte() : Int());
    }
    int32_t Effect() {
        // Five selector values in eight give 0x200 to 0x2FF, a quarter give 0 to 255 and an eighth
        // are unrestricted.
        const uint8_t kind = Byte();
        return kind < 160 ? 0x200 + Byte() : (kind < 224 ? Byte() : Int());
    }
    int32_t Lock() {
        // Each of the two named locks gets 112 of the 256 selector values; the other 32 send an
        // arbitrary integer, so unknown lock codes are tried too.
        const uint8_t kind = Byte();
        return kind < 112 ? kStageLockArrange : (kind < 224 ? kStageLockKeep : Int());
    }
    int32_t Character() {
        const uint8_t kind = Byte();
        return kind < 224 ? Byte() : Int();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{{data, size}};
    StageCharTable table;
    uint8_t raw[sizeof table];
    for (uint8_t& b : raw) {
        b = in.Byte();
    }
    // The bytes are copied in without regard to the fields, so the first command may meet
    // duplicate characters, odd negative ids and non-zero padding.
    std::memcpy(&table, raw, sizeof table);
    uint8_t speaking[StageCharTable::kSlots];
    for (uint8_t& b : speaking) {
        b = in.Byte();
    }

    // Table and speaking flags carry over from step to step, so later commands work on what
    // earlier ones left. The cap of 32 bounds the time spent on a long input.
    for (int step = 0; step < 32 && in.size > 0; ++step) {
        StageCharTable before = table;
        uint8_t spokeBefore[StageCharTable::kSlots];
        std::memcpy(spokeBefore, speaking, sizeof speaking);
        bool made = false;
        // The remainder is 0 to 14, so `default` stands for 14 alone.
        switch (in.Byte() % 15) {
            case 0: {
                // The arguments are read in separate statements because C++ leaves the evaluation
                // order of call arguments open. With at most one read inside each call, the same
                // input means the same command under every compiler.
                const int32_t c = in.Character();
                const int32_t s = in.SlotCode();
                const int32_t e = in.Effect();
                made = charcmd::SetShowChar(table, speaking, c, s, e, in.Lock());
                break;
            }
            case 1: {
                const int32_t c = in.Character();
                made = charcmd::ShowCharLK(table, speaking, c, in.SlotCode());
                break;
            }
            case 2: {
                const int32_t c = in.Character();
                made = charcmd::ShowCharUL(table, speaking, c, in.SlotCode());
                break;
            }
            case 3: {
                const int32_t s = in.SlotCode();
                const int32_t e = in.Effect();
                made = charcmd::SetHideChar(table, speaking, s, e, in.Lock());
                break;
            }
            case 4:
                made = charcmd::HideCharLK(table, speaking, in.SlotCode());
                break;
            case 5:
                made = charcmd::HideCharUL(table, speaking, in.SlotCode());
                break;
            case 6: {
                const int32_t s = in.SlotCode();
                const int32_t e = in.Effect();
                made = charcmd::SetMoveChar(table, speaking, s, e, in.Lock());
                break;
            }
            case 7: {
                const int32_t s = in.SlotCode();
                made = charcmd::MoveCharLK(table, speaking, s, in.Effect());
                break;
            }
            case 8: {
                const int32_t s = in.SlotCode();
                made = charcmd::MoveCharUL(table, speaking, s, in.Effect());
                break;
            }
            case 9:
                made = charcmd::AllMoveChar(table, speaking, in.Effect());
                break;
            case 10:
                made = charcmd::AllHideChar(table, speaking);
                break;
            case 11: {
                const int32_t s = in.SlotCode();
                made = charcmd::SetChangeChar(table, speaking, s, in.Character());
                break;
            }
            case 12: {
                const int32_t s = in.SlotCode();
                made = charcmd::ChangeChar(table, speaking, s, in.Character());
                break;
            }
            case 13:
                made = charcmd::AllHideCharFade(table, speaking);
                break;
            default:
                made = charcmd::SetAllHideChar(table, speaking);
                break;
        }
        if (!made) {
            // The shape checks further down are skipped after a refusal: the table may still be
            // the arbitrary starting one, which need not meet them until an edit has been made.
            Check(table == before);
            Check(std::memcmp(speaking, spokeBefore, sizeof speaking) == 0);
            continue;
        }
        // A written-back table holds each character once per set, with no
        // stray fields, and building and writing it again changes nothing.
        for (int i = 0; i < StageCharTable::kSlots; ++i) {
            if (table.showId[i] < 0) {
                // A negative id marks an empty entry. After a made edit it has to be exactly -1,
                // with no code and no changed flag left behind; an id of -7 from the raw bytes
                // must not survive.
                Check(table.showId[i] == -1 && table.showFrom[i] == StageCharTable::kNoCode &&
                      table.showChanged[i] == 0);
            } else {
                // A character shown in slot i may not be recorded as coming from that same slot.
                Check(table.showFrom[i] != StageSlotOfIndex(i));
            }
            if (table.leaveId[i] < 0) {
                Check(table.leaveId[i] == -1 && table.leaveTo[i] == StageCharTable::kNoCode &&
                      table.leaveChanged[i] == 0);
            } else {
                // A leaving character's target must lie off the screen.
                Check(!IsStageOnScreen(table.leaveTo[i]));
            }
        }
        // The padding came from the raw input too, so a made edit has to clear it.
        Check(table.pad0[0] == 0 && table.pad0[1] == 0 && table.pad0[2] == 0);
        Check(table.pad1[0] == 0 && table.pad1[1] == 0 && table.pad1[2] == 0);
        StageCharList list;
        BuildStageCharList(list, table, speaking);
        StageCharTable again;
        // `again` does not start as a copy of the table, so equality has to come from what the
        // list carries. The speaking flags do start as a copy, and applying the list must leave
        // them as they are.
        uint8_t spokeAgain[StageCharTable::kSlots];
        std::memcpy(spokeAgain, speaking, sizeof speaking);
        ApplyStageCharList(list, again, spokeAgain);
        Check(again == table);
        Check(std::memcmp(spokeAgain, speaking, sizeof speaking) == 0);
    }
    return 0;
}
