// The character commands' table edits, as (starting table, command) ->
// resulting table.
//
// Tables are written in a short notation, one token per entry:
//   "10@3"      character 10 shown at slot 3, not moving
//   "10@3<23*"  shown at 3, coming from code 23, changed flag set
//   "10@3^"     shown at 3 with its speaking flag set
//   "10@3>-1*"  character 10 leaving slot 3 for code -1, changed flag set
//   "^4"        speaking flag of slot 4 set with nobody shown there
// Slots are the position codes 0..6, 51 and 52.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "scenario/game_state.h"
#include "scenario/stage_char_list.h"

namespace {

// Table and flags stay together because the commands edit both. The flags start at zero; the table
// is given no value here, so Parse resets it before filling it.
struct Stage {
    StageCharTable table;
    std::array<uint8_t, StageCharTable::kSlots> speaking{};
};

// Reads a signed number at pos and moves pos just past it. stoi stops at the first character that
// is not a digit and reports how many it used, counted from the start of the substring, so used is
// added and not assigned. With no digits it throws std::invalid_argument, which makes a token such
// as "10@" fail instead of reading as 0.
int32_t ReadNumber(const std::string& token, size_t& pos) {
    size_t used = 0;
    const int32_t value = std::stoi(token.substr(pos), &used);
    pos += used;
    return value;
}

// Turns a slot into an array index, 51 into 7 and 52 into 8. A position code that is no slot, such
// as 9 or 23, gives -1, which would write before the arrays, so it throws and names the token that
// held it.
int IndexOrThrow(int32_t slot, const std::string& token) {
    const int i = StageIndexOfSlot(slot);
    if (i < 0) {
        throw std::invalid_argument("not a slot in '" + token + "'");
    }
    return i;
}

// Trace of "10@3<23*": the id 10 leaves pos at the '@', 3 becomes index 3, '<' reads 23 as the
// code to come from and '*' sets the flag, giving showId[3] = 10, showFrom[3] = 23 and
// showChanged[3] = 1. A malformed entry throws, so a typing slip fails the test instead of passing
// for another table. An empty string gives the empty stage.
Stage Parse(const std::string& text) {
    Stage s;
    // Every entry must be empty before the tokens fill some of them; Format would otherwise report
    // leftovers as characters or stray entries.
    s.table.Reset();
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        size_t pos = 0;
        if (token[0] == '^') {
            ++pos;
            // No character is involved here, which is the one way to put a flag on a slot that
            // shows nobody. A shown entry for the same slot later in the text overwrites it.
            s.speaking[IndexOrThrow(ReadNumber(token, pos), token)] = 1;
            continue;
        }
        const int32_t id = ReadNumber(token, pos);
        if (pos >= token.size() || token[pos] != '@') {
            throw std::invalid_argument("missing '@' in '" + token + "'");
        }
        ++pos;
        const int i = IndexOrThrow(ReadNumber(token, pos), token);
        bool leaving = false;
        // Without '<' the code stays kNoCode, which is how the table says that a shown character
        // is not moving.
        int32_t code = StageCharTable::kNoCode;
        bool changed = false;
        bool speaking = false;
        // Marks may come in either order after the slot. '<' and '>' consume the number behind
        // them, so the minus sign of a code such as -1 is never taken for a mark.
        while (pos < token.size()) {
            const char c = token[pos++];
            if (c == '<' || c == '>') {
                leaving = c == '>';
                code = ReadNumber(token, pos);
            } else if (c == '*') {
                changed = true;
            } else if (c == '^') {
                speaking = true;
            } else {
                throw std::invalid_argument("bad mark in '" + token + "'");
            }
        }
        // Shown and leaving entries live in separate arrays, so one slot can have both: "90@3<23*
        // 11@3>23*" puts 90 and 11 at index 3. The speaking flag belongs to the shown half, and a
        // leaving entry does not touch it.
        if (leaving) {
            s.table.leaveId[i] = id;
            s.table.leaveTo[i] = code;
            s.table.leaveChanged[i] = changed ? 1 : 0;
        } else {
            s.table.showId[i] = id;
            s.table.showFrom[i] = code;
            s.table.showChanged[i] = changed ? 1 : 0;
            s.speaking[i] = speaking ? 1 : 0;
        }
    }
    return s;
}

// The canonical notation of a table: shown entries, lone speaking flags and
// leaving entries, each in slot order. Raw values that the notation cannot
// hold (flags other than 0 and 1, stray fields of empty entries) are shown
// in brackets so that no difference is hidden.
std::string Format(const Stage& s) {
    std::ostringstream out;
    // Writes a space before every token but the first. The state lives inside the lambda, which is
    // why it is mutable; the loops below share this one object, so the spacing carries over from
    // one to the next.
    auto sep = [&out, first = true]() mutable {
        if (!first) {
            out << ' ';
        }
        first = false;
    };
    // 0 prints nothing and 1 prints the bare mark; other values are spelled out, so 255 after '*'
    // gives *[255]. The conversion to int matters, because a uint8_t sent to a stream comes out as
    // a character.
    auto flag = [&out](uint8_t value, char mark) {
        if (value == 1) {
            out << mark;
        } else if (value != 0) {
            out << mark << '[' << int{value} << ']';
        }
    };
    const StageCharTable& t = s.table;
    for (int i = 0; i < StageCharTable::kSlots; ++i) {
        if (t.showId[i] < 0) {
            continue;
        }
        sep();
        out << t.showId[i] << '@' << StageSlotOfIndex(i);
        // A standing character prints without a code, so "10@3" survives a pass through Parse and
        // back. The fixed order of '*' before '^' serves the same end.
        if (t.showFrom[i] != StageCharTable::kNoCode) {
            out << '<' << t.showFrom[i];
        }
        flag(t.showChanged[i], '*');
        flag(s.speaking[i], '^');
    }
    // The loop above prints flags only beside a character, so a lone flag needs a token of its
    // own. It matters even in cases about pushing: after a speaking character goes from 2 to 1,
    // the old flag of slot 2 shows up as ^2.
    for (int i = 0; i < StageCharTable::kSlots; ++i) {
        if (t.showId[i] < 0 && s.speaking[i] != 0) {
            sep();
            out << '^' << StageSlotOfIndex(i);
        }
    }
    // The leaving half prints its code even when that is kNoCode, since '>' is what tells Parse
    // that the entry is leaving.
    for (int i = 0; i < StageCharTable::kSlots; ++i) {
        if (t.leaveId[i] < 0) {
            continue;
        }
        sep();
        out << t.leaveId[i] << '@' << StageSlotOfIndex(i) << '>' << t.leaveTo[i];
        flag(t.leaveChanged[i], '*');
    }
    for (int i = 0; i < StageCharTable::kSlots; ++i) {
        // An empty entry is exactly id -1, code kNoCode and flag 0. An id of -5, or a changed flag
        // left behind after a character went, makes it stray. The expected tables of the cases
        // have no stray entries, so such leftovers fail the comparison.
        const bool strayShow =
            t.showId[i] < 0 && (t.showId[i] != -1 || t.showFrom[i] != StageCharTable::kNoCode ||
                                t.showChanged[i] != 0);
        const bool strayLeave =
            t.leaveId[i] < 0 && (t.leaveId[i] != -1 || t.leaveTo[i] != StageCharTable::kNoCode ||
                                 t.leaveChanged[i] != 0);
        if (strayShow || strayLeave) {
            sep();
            // This is the array index and not the slot code: entry 7 is slot 51.
            out << "[stray entry " << i << ']';
        }
    }
    return out.str();
}

using Command = std::function<bool(StageCharTable&, StageSpeakFlags)>;

// One row of the table test: command runs on the table parsed from start, made is the return value
// expected and result the table expected afterwards. The command takes its StageSpeakFlags by
// value, yet edits through it reach the caller's array, and the cases about speaking rely on that.
struct Case {
    const char* name;
    const char* start;
    Command command;
    bool made;
    const char* result;  // the starting table again when the edit fails
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failures then show the name of the case; without it they would show the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The fixture only ties the parameter type to the test. It holds no state, so the cases do not
// depend on each other or on their order.
class StageCharCommandTable : public ::testing::TestWithParam<Case> {};

TEST_P(StageCharCommandTable, TurnsTheStartingTableIntoTheResult) {
    const Case& c = GetParam();
    Stage stage = Parse(c.start);
    // The command edits stage in place, so the copy has to be taken first; a failed edit is
    // compared with it below.
    const Stage before = stage;
    const bool made = c.command(stage.table, stage.speaking);
    EXPECT_EQ(made, c.made);
    // Both sides go through Format, so a case may list its tokens in any order and a mismatch
    // prints as two readable strings. Comparing the whole text also catches a change to a
    // character the command was not aimed at.
    EXPECT_EQ(Format(stage), Format(Parse(c.result)));
    if (!c.made) {
        // A failed edit leaves every byte as it was.
        EXPECT_TRUE(stage.table == before.table);
        EXPECT_EQ(stage.speaking, before.speaking);
    }
}

using namespace charcmd;

// A show reads its slot from the low nibble of a code below 0x100, while hide, move and change
// find a shown character with 0x1xx codes. Lock 0x1000 rearranges slots 0 to 6 and 0x1001 leaves
// bystanders alone: hiding 0x101 from "10@1 11@3 12@5" brings 11 from 3 to 1 under the first and
// leaves it at 3 under the second. Pushes chain: in "10@0 11@2 12@5", moving 12 to slot 2 pushes
// 11 to 0, and that sends 10 off to -1.
const Case kCases[] = {
    // Showing with the entering placement (lock 0x1000).
    {"ShowCharLK at free slot 3 pushes 2 to 1 and 4 to 5", "10@2 11@4",
     [](auto& t, auto s) { return ShowCharLK(t, s, 90, 0x03); }, true, "10@1<2 90@3<23* 11@5<4"},
    {"show 0x220 at an occupied slot: occupant vanishes, neighbours step aside", "10@2 11@3 12@4",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x220, 0x1000); }, true,
     "10@1<2 90@3<23* 12@5<4 11@3>23*"},
    {"show 0x240 at an occupied slot: occupant sinks where the newcomer rises", "10@2 11@3 12@4",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x240, 0x1000); }, true,
     "10@1<2 90@3<43* 12@5<4 11@3>43*"},
    {"show 0x250 at an occupied slot: newcomer comes down, occupant goes up", "11@3",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x250, 0x1000); }, true,
     "90@3<33* 11@3>33*"},
    {"entering from the right pushes the occupant and the left side two slots", "10@2 11@3 12@4",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x200, 0x1000); }, true,
     "10@0<2 11@1<3 90@3<7* 12@5<4"},
    {"entering from the right with the slot free pushes the left side one slot", "10@2 12@4",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x201, 0x1000); }, true,
     "10@1<2 90@3<4* 12@5<4"},
    {"entering from the left pushes the occupant and the right side two slots", "10@2 11@3 12@4",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x210, 0x1000); }, true,
     "10@1<2 90@3<-1* 11@5<3 12@6<4"},
    {"entering from the left with the slot free pushes the right side one slot", "12@4",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x212, 0x1000); }, true,
     "90@3<1* 12@5<4"},
    {"neighbours two slots away are not pushed", "10@1 12@5",
     [](auto& t, auto s) { return ShowCharLK(t, s, 90, 0x03); }, true, "10@1 90@3<23* 12@5"},
    {"ShowCharLK at slot 1 enters from the left and pushes slot 0 off the left edge", "10@0 11@1",
     [](auto& t, auto s) { return ShowCharLK(t, s, 90, 0x01); }, true, "90@1<-1* 11@3<1 10@0>-1*"},
    {"pushed past slot 6 goes to 7", "10@5 11@6",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x05, 0x210, 0x1000); }, true,
     "90@5<-1* 10@5>7* 11@6>7*"},
    {"ShowCharLK at slot 6 enters from the right", "10@5 11@6",
     [](auto& t, auto s) { return ShowCharLK(t, s, 90, 0x06); }, true, "10@3<5 11@4<6 90@6<7*"},
    {"the occupant is sent away along the newcomer's path (lock 0x1001)", "10@2 11@3 12@4",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x220, 0x1001); }, true,
     "10@2 90@3<23* 12@4 11@3>23*"},
    {"ShowCharUL at slot 5 sends the occupant off to the right", "10@4 11@5",
     [](auto& t, auto s) { return ShowCharUL(t, s, 90, 0x05); }, true, "10@4 90@5<7* 11@5>7*"},
    {"an occupant sent along an on-screen path keeps its changed flag", "10@0",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x00, 0x202, 0x1001); }, true,
     "90@0<2* 10@2<0"},
    {"ShowCharLK at 51 comes from 50 and arranges nobody", "10@1 11@2",
     [](auto& t, auto s) { return ShowCharLK(t, s, 90, 0x07); }, true, "10@1 11@2 90@51<50*"},
    {"show at 51 with another effect comes up in place at 54", "",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x07, 0x201, 0x1000); }, true, "90@51<54*"},
    {"show at 52 with 0x200 comes from 53", "",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x08, 0x200, 0x1000); }, true, "90@52<53*"},
    {"show at an occupied 52 with lock 0x1000 behaves as 0x1001", "10@4 11@52 12@5",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x08, 0x220, 0x1000); }, true,
     "10@4 12@5 90@52<55* 11@52>55*"},
    {"show only reads the low nibble of its slot code", "",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0xF3, 0x220, 0x1001); }, true, "90@3<23*"},
    {"a slot whose leaving character is pending takes a newcomer", "11@3>23*",
     [](auto& t, auto s) { return ShowCharLK(t, s, 90, 0x03); }, true, "90@3<23* 11@3>23*"},

    // The mend: a low nibble of 9 to 15 names no slot, so the show fails.
    {"show at slot code 0x0A fails and leaves the table", "10@1",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x0A, 0x220, 0x1001); }, false, "10@1"},
    {"show at 0x0A entering from an on-screen slot never puts the newcomer in the leaving set",
     "10@1", [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x0A, 0x217, 0x1001); }, false,
     "10@1"},
    {"ShowCharLK at 0x09 fails", "10@2 11@4",
     [](auto& t, auto s) { return ShowCharLK(t, s, 90, 0x09); }, false, "10@2 11@4"},
    {"ShowCharUL at 0x1F fails", "10@6", [](auto& t, auto s) { return ShowCharUL(t, s, 90, 0x1F); },
     false, "10@6"},

    // Failed shows.
    {"show of a negative character fails", "10@1",
     [](auto& t, auto s) { return SetShowChar(t, s, -1, 0x03, 0x220, 0x1000); }, false, "10@1"},
    {"show with a slot code of 0x100 fails", "10@1",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x103, 0x220, 0x1000); }, false, "10@1"},
    {"show with a negative slot code fails", "10@1",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, -1, 0x220, 0x1000); }, false, "10@1"},
    {"show with a leaving effect fails", "10@1",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x230, 0x1000); }, false, "10@1"},
    {"show with a destination code fails", "10@1",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x003, 0x1000); }, false, "10@1"},
    {"show with another lock fails", "10@1",
     [](auto& t, auto s) { return SetShowChar(t, s, 90, 0x03, 0x220, 0x1002); }, false, "10@1"},

    // Hiding.
    {"hiding the middle one of three with lock 0x1000 leaves 1 and 5", "10@1 11@3 12@5",
     [](auto& t, auto s) { return HideCharLK(t, s, 0x103); }, true, "10@1 12@5 11@3>23*"},
    {"hiding the left one of three with lock 0x1000 spreads 3 and 5 to 1 and 5", "10@1 11@3 12@5",
     [](auto& t, auto s) { return HideCharLK(t, s, 0x101); }, true, "11@1<3 12@5 10@1>-1*"},
    {"hiding with lock 0x1001 leaves the others", "10@1 11@3 12@5",
     [](auto& t, auto s) { return HideCharUL(t, s, 0x101); }, true, "11@3 12@5 10@1>-1*"},
    {"a hide that would end on a slot vanishes there", "10@3",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x103, 0x201, 0x1001); }, true, "10@3>22*"},
    {"a hide with an unlisted effect vanishes in place", "10@3",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x103, 0x2A0, 0x1001); }, true, "10@3>23*"},
    {"hide 0x240 rises out above", "10@3",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x103, 0x240, 0x1001); }, true, "10@3>33*"},
    {"hiding from 51 with 0x210 vanishes at 54", "10@51",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x107, 0x210, 0x1000); }, true, "10@51>54*"},
    {"hiding from 52 with 0x218 goes to 53", "10@52",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x108, 0x218, 0x1000); }, true, "10@52>53*"},
    {"HideCharLK from 52 (k-th from the right) does not arrange the others",
     "10@0 11@51 12@3 13@52 14@6", [](auto& t, auto s) { return HideCharLK(t, s, 0x121); }, true,
     "10@0 12@3 14@6 11@51 13@52>53*"},
    {"0x130 picks the second of four", "10@0 11@2 12@4 13@6",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x130, 0x230, 0x1001); }, true,
     "10@0 12@4 13@6 11@2>22*"},
    {"a newcomer hidden before it was committed is dropped", "10@1 90@3<23*",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x103, 0x230, 0x1001); }, true, "10@1"},
    {"a moved character hidden before the commit leaves from where it was", "10@4<2",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x104, 0x230, 0x1001); }, true, "10@2>24*"},
    {"hide at an empty slot fails", "10@1", [](auto& t, auto s) { return HideCharLK(t, s, 0x103); },
     false, "10@1"},
    {"hide beyond the count from the left fails", "10@1 11@2 12@3",
     [](auto& t, auto s) { return HideCharLK(t, s, 0x113); }, false, "10@1 11@2 12@3"},
    {"hide with a slot code below 0x100 fails", "10@1",
     [](auto& t, auto s) { return HideCharLK(t, s, 0x001); }, false, "10@1"},
    {"hide with 0x220 fails", "10@1",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x101, 0x220, 0x1000); }, false, "10@1"},
    {"hide with 0x260 fails", "10@1",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x101, 0x260, 0x1000); }, false, "10@1"},
    {"hide with a destination slot fails", "10@1",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x101, 0x003, 0x1000); }, false, "10@1"},
    {"hide with another lock fails", "10@1",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x101, 0x270, 0); }, false, "10@1"},

    // Spreading after a hide with lock 0x1000: one to seven remaining.
    {"one remaining goes to 3", "10@0 11@6",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x106, 0x230, 0x1000); }, true,
     "10@3<0 11@6>26*"},
    {"two remaining go to 1 and 5", "10@0 11@2 12@6",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x102, 0x230, 0x1000); }, true,
     "10@1<0 12@5<6 11@2>22*"},
    {"three remaining go to 1, 3 and 5", "10@0 11@1 12@2 13@6",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x101, 0x230, 0x1000); }, true,
     "10@1<0 12@3<2 13@5<6 11@1>21*"},
    {"four remaining go to 0, 2, 4 and 6", "10@1 11@2 12@3 13@4 14@5",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x103, 0x230, 0x1000); }, true,
     "10@0<1 11@2 13@4 14@6<5 12@3>23*"},
    {"five remaining go to 1 to 5", "10@0 11@1 12@2 13@3 14@5 15@6",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x100, 0x230, 0x1000); }, true,
     "11@1 12@2 13@3 14@4<5 15@5<6 10@0>20*"},
    {"six remaining go to 0, 1, 2, 4, 5 and 6", "10@0 11@1 12@2 13@3 14@4 15@5 16@6",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x100, 0x230, 0x1000); }, true,
     "11@0<1 12@1<2 13@2<3 14@4 15@5 16@6 10@0>20*"},
    {"the extra slots take no part in the spreading", "10@0 11@51 12@6 13@3",
     [](auto& t, auto s) { return SetHideChar(t, s, 0x103, 0x230, 0x1000); }, true,
     "10@1<0 12@5<6 11@51 13@3>23*"},

    // Moving with lock 0x1001.
    {"MoveCharUL to slot 6 swaps with the character there", "10@2 11@6",
     [](auto& t, auto s) { return MoveCharUL(t, s, 0x102, 0x006); }, true, "11@2<6 10@6<2"},
    {"MoveCharUL to a free slot leaves the others", "10@2 11@3",
     [](auto& t, auto s) { return MoveCharUL(t, s, 0x102, 0x005); }, true, "11@3 10@5<2"},
    {"a move from slot 0 with 0x202 ends at -2 and leaves the stage", "10@0 11@3",
     [](auto& t, auto s) { return SetMoveChar(t, s, 0x100, 0x202, 0x1001); }, true,
     "11@3 10@0>-2*"},
    {"a move to its own slot changes nothing", "10@3",
     [](auto& t, auto s) { return MoveCharUL(t, s, 0x103, 0x003); }, true, "10@3"},
    {"a move with an unlisted effect stays", "10@3 11@4",
     [](auto& t, auto s) { return MoveCharUL(t, s, 0x103, 0x2A0); }, true, "10@3 11@4"},
    {"a move from 52 with 0x200 swaps with 51, whatever the lock", "10@51 11@52",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x108, 0x200); }, true, "11@51<52 10@52<51"},
    {"a move from 51 with 0x270 leaves to 50", "10@51",
     [](auto& t, auto s) { return MoveCharUL(t, s, 0x107, 0x270); }, true, "10@51>50*"},
    {"a move from 51 to slot 3 by destination code", "10@51 11@3",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x107, 0x003); }, true, "11@51<3 10@3<51"},
    {"a swap carries the speaking flags", "10@2^ 11@4",
     [](auto& t, auto s) { return MoveCharUL(t, s, 0x102, 0x004); }, true, "11@2<4 10@4<2^"},

    // Moving with lock 0x1000.
    {"MoveCharLK left onto an occupied slot makes room from the right", "10@0 11@2 12@5",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x105, 0x002); }, true,
     "11@0<2 12@2<5 10@0>-1*"},
    {"MoveCharLK right onto an occupied slot makes room from the left", "10@1 11@4 12@5",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x101, 0x004); }, true, "10@4<1 11@6<4 12@5>7*"},
    {"MoveCharLK with 0x211 pushes the occupant two slots right", "10@1 11@2 12@5",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x101, 0x211); }, true, "10@2<1 11@4<2 12@5>7*"},
    {"MoveCharLK to its own slot spreads the neighbours", "10@2 11@3 12@4",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x103, 0x003); }, true, "10@1<2 11@3 12@5<4"},
    {"MoveCharLK off screen spreads the others", "10@0 11@2 12@4",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x102, 0x240); }, true,
     "10@1<0 12@5<4 11@2>32*"},
    {"MoveCharLK to 51 sets changed and spreads the others", "10@0 11@3 12@6",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x100, 0x007); }, true,
     "11@1<3 12@5<6 10@51<0*"},
    {"MoveCharLK to a destination beyond the slots leaves the stage", "10@2 11@4",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x102, 0x00C); }, true, "11@3<4 10@2>12*"},
    {"move of nobody fails", "10@2", [](auto& t, auto s) { return MoveCharLK(t, s, 0x104, 0x002); },
     false, "10@2"},
    {"move with 0x220 fails", "10@2",
     [](auto& t, auto s) { return MoveCharLK(t, s, 0x102, 0x220); }, false, "10@2"},
    {"move with 0x260 fails", "10@2",
     [](auto& t, auto s) { return MoveCharUL(t, s, 0x102, 0x260); }, false, "10@2"},
    {"move with group 0x01 fails", "10@2",
     [](auto& t, auto s) { return MoveCharUL(t, s, 0x102, 0x103); }, false, "10@2"},
    {"move with a show slot code fails", "10@2",
     [](auto& t, auto s) { return MoveCharUL(t, s, 0x002, 0x003); }, false, "10@2"},
    {"move with another lock fails", "10@2",
     [](auto& t, auto s) { return SetMoveChar(t, s, 0x102, 0x003, 0x1100); }, false, "10@2"},

    // Everyone.
    {"AllMoveChar 0x270 sends 0..6 off and leaves the extra slots", "10@0 11@3 12@51 13@52 14@6",
     [](auto& t, auto s) { return AllMoveChar(t, s, 0x270); }, true,
     "12@51 13@52 10@0>-1* 11@3>23* 14@6>7*"},
    {"AllMoveChar 0x210 moves everyone right", "10@0 11@3 12@51 13@52",
     [](auto& t, auto s) { return AllMoveChar(t, s, 0x210); }, true,
     "10@2<0 11@5<3 12@52<51 13@52>53*"},
    {"AllMoveChar with 0x220 fails", "10@0",
     [](auto& t, auto s) { return AllMoveChar(t, s, 0x220); }, false, "10@0"},
    {"AllMoveChar with a destination code fails", "10@0",
     [](auto& t, auto s) { return AllMoveChar(t, s, 0x003); }, false, "10@0"},
    {"AllHideChar: 0 and 1 left, 2 to 4 in place, 5 and 6 right, 51 to 50, 52 to 53",
     "10@0 11@1 12@51 13@3 14@52 15@5 16@6", [](auto& t, auto s) { return AllHideChar(t, s); },
     true, "10@0>-1* 11@1>-1* 12@51>50* 13@3>23* 14@52>53* 15@5>7* 16@6>7*"},
    {"SetAllHideChar drops newcomers and keeps earlier leavers", "10@2<22* 11@4 12@5>7*",
     [](auto& t, auto s) { return SetAllHideChar(t, s); }, true, "11@4>24* 12@5>7*"},
    {"AllHideCharFade on an empty stage succeeds", "",
     [](auto& t, auto s) { return AllHideCharFade(t, s); }, true, ""},

    // Changing the character.
    {"SetChangeChar keeps positions, flags and speaking", "10@2<0*^",
     [](auto& t, auto s) { return SetChangeChar(t, s, 0x102, 55); }, true, "55@2<0*^"},
    {"ChangeChar by the middle rule with the extra slots in the order",
     "10@0 11@51 12@3 13@52 14@6", [](auto& t, auto s) { return ChangeChar(t, s, 0x130, 77); },
     true, "10@0 77@3 14@6 11@51 13@52"},
    {"ChangeChar to a negative character fails", "10@2",
     [](auto& t, auto s) { return ChangeChar(t, s, 0x102, -1); }, false, "10@2"},
    {"ChangeChar of nobody fails", "10@2",
     [](auto& t, auto s) { return SetChangeChar(t, s, 0x103, 5); }, false, "10@2"},
    {"ChangeChar with a slot code above 0x1FF fails", "10@2",
     [](auto& t, auto s) { return SetChangeChar(t, s, 0x202, 5); }, false, "10@2"},

    // Speaking flags travel with the shown characters.
    {"a pushed character carries its speaking flag", "10@2^ 11@4",
     [](auto& t, auto s) { return ShowCharLK(t, s, 90, 0x03); }, true,
     "10@1<2^ 90@3<23* 11@5<4 ^2"},
};

// Makes one test per row. The generated test names end in the position of the row, so a row put in
// the middle renumbers those after it; the name printed by PrintTo is the steadier way to find a
// case. The rows are copied from kCases, which therefore has to be defined above.
INSTANTIATE_TEST_SUITE_P(Commands, StageCharCommandTable, ::testing::ValuesIn(kCases));

// Checks the helpers themselves, since a mistake shared by Parse and Format could let wrong tables
// compare equal. The fields are therefore read straight from the arrays before the text is
// compared.
TEST(StageCharNotation, ParsesAndFormatsEveryMark) {
    const Stage s = Parse("10@3<23*^ 11@52 12@0>-1* ^4");
    EXPECT_EQ(s.table.showId[3], 10);
    EXPECT_EQ(s.table.showFrom[3], 23);
    EXPECT_EQ(s.table.showChanged[3], 1);
    EXPECT_EQ(s.speaking[3], 1);
    EXPECT_EQ(s.table.showId[8], 11);
    EXPECT_EQ(s.table.showFrom[8], -100);
    EXPECT_EQ(s.table.leaveId[0], 12);
    EXPECT_EQ(s.table.leaveTo[0], -1);
    EXPECT_EQ(s.table.leaveChanged[0], 1);
    EXPECT_EQ(s.speaking[4], 1);
    // The output differs from the input on purpose: ^4 moves ahead of the leaving entry, because
    // Format prints shown entries, lone flags and leavers in that order.
    EXPECT_EQ(Format(s), "10@3<23*^ 11@52 ^4 12@0>-1*");
    // 9 can occur as a position code but is no slot, so IndexOrThrow refuses it.
    EXPECT_THROW(Parse("10@9"), std::invalid_argument);
}

// A failed edit on a table holding raw values leaves every byte, padding
// and stale speaking flags included.
TEST(StageCharCommands, FailedEditLeavesRawBytes) {
    StageCharTable t;
    // Each id becomes 0x7F7F7F7F, a large positive number, so every slot counts as taken, and the
    // changed flags become 0x7F, neither 0 nor 1. An edit that tidied flags or emptied entries
    // before failing would show up.
    std::memset(&t, 0x7F, sizeof t);
    t.showId[2] = 10;
    // Nine different values, so that swapping two flags or reducing them to 0 and 1 would be
    // noticed.
    std::array<uint8_t, 9> speaking{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const StageCharTable before = t;
    const auto spokeBefore = speaking;
    // Each call is refused for a single reason: nibble 0x0C names no slot, 0x10A finds nobody,
    // 0x260 is an entering effect, and 0x1002 is neither of the two locks. One table serves all
    // four calls, since none of them may change it.
    EXPECT_FALSE(charcmd::SetShowChar(t, speaking, 90, 0x0C, 0x220, 0x1000));
    EXPECT_FALSE(charcmd::HideCharLK(t, speaking, 0x10A));
    EXPECT_FALSE(charcmd::AllMoveChar(t, speaking, 0x260));
    EXPECT_FALSE(charcmd::SetMoveChar(t, speaking, 0x106, 0x003, 0x1002));
    EXPECT_TRUE(t == before);
    EXPECT_EQ(speaking, spokeBefore);
}

// Speaking flags of slots left without a shown character are not touched by
// the write-back; only shown slots take the flag their character carries.
TEST(StageCharCommands, WriteBackSetsSpeakingOnlyForShownSlots) {
    Stage s = Parse("10@2^ 11@4^");
    ASSERT_TRUE(charcmd::MoveCharUL(s.table, s.speaking, 0x102, 0x005));
    // 10 left slot 2 and nobody took its place, so index 2 keeps its old 1 and prints as ^2. Slot
    // 5 now shows 10 and takes the flag that 10 carried, and 11 keeps its own.
    EXPECT_EQ(Format(s), "11@4^ 10@5<2^ ^2");
}

// The entry points work on the pending table and speaking flags of the game
// state as they stand; the current table is not touched.
TEST(StageCharCommands, EditThePendingTableOfTheGameState) {
    auto gs = std::make_unique<GameState>();
    gs->Reset();
    // Taken after Reset and before the two shows, so the last check catches a command that writes
    // to the current table.
    const StageCharTable current = gs->charsCurrent;
    ASSERT_TRUE(charcmd::ShowCharLK(gs->charsPending, gs->speakingPending, 12, 0x02));
    // 13 enters slot 3 next to 12, which is still pending at 2, and pushes it to 1. 12 has not
    // been committed yet, so it keeps the start the first call gave it, 20 + 2 = 22, and ends as
    // 12@1<22* and not as 12@1<2.
    ASSERT_TRUE(charcmd::ShowCharLK(gs->charsPending, gs->speakingPending, 13, 0x03));
    Stage pending;
    pending.table = gs->charsPending;
    // Format reads the flags together with the table, so the pending flags are copied in as well;
    // a flag set by mistake would otherwise go unseen.
    std::copy(std::begin(gs->speakingPending), std::end(gs->speakingPending),
              pending.speaking.begin());
    EXPECT_EQ(Format(pending), "12@1<22* 13@3<23*");
    EXPECT_TRUE(gs->charsCurrent == current);
}

}  // namespace
