/*
 * Keeps the scenario's whole state in one flat record and provides the operations the script
 * commands need on it: texts, calendar, value stack, call frames, page, backlog, ruby and choices.
 * The record is plain bytes, so it can be cleared and described by offset, and a compile-time
 * table lists its fields in memory order. Text put on the page is mirrored into a ring of backlog
 * lines, and flushing the page closes the current backlog message. Date and time changes funnel
 * through a few helpers that carry minutes into hours and days. A record whose contents come from
 * elsewhere must pass `Validate` before the text getters can rely on it. Two global records are
 * reset during static initialisation.
 */
#include "scenario/game_state.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/game_exceptions.h"
#include "engine/text_conversion.h"
#include "scenario/read_message_db.h"
#include "scenario/system_record.h"

// `Clear` writes the record through raw bytes, which needs a trivially copyable type.
static_assert(std::is_trivially_copyable_v<GameState>);
// Standard layout is what makes `offsetof` valid for the field table and for the frame range in
// `Clear`.
static_assert(std::is_standard_layout_v<GameState>);
static_assert(std::is_trivially_copyable_v<CallFrame>);

namespace {

// Takes name, offset and size from one spelling of the member, so the three cannot disagree.
#define GAME_STATE_FIELD(f)                                                       \
    RecordField {                                                                 \
#f, static_cast < uint32_t>(offsetof(GameState, f)), sizeof(GameState::f) \
    }

// Rows follow the order of the members in memory, and the pad members have rows too; a skipped or
// swapped row breaks the tiling check below.
constexpr RecordField kGameStateFields[] = {
    GAME_STATE_FIELD(waitKind),
    GAME_STATE_FIELD(gameFlags),
    GAME_STATE_FIELD(startSystemFlags),
    GAME_STATE_FIELD(gameValues),
    GAME_STATE_FIELD(startSystemValues),
    GAME_STATE_FIELD(stringSlots),
    GAME_STATE_FIELD(resultReg),
    GAME_STATE_FIELD(secondReg),
    GAME_STATE_FIELD(stageNumber),
    GAME_STATE_FIELD(month),
    GAME_STATE_FIELD(day),
    GAME_STATE_FIELD(hour),
    GAME_STATE_FIELD(minute),
    GAME_STATE_FIELD(clockFraction),
    GAME_STATE_FIELD(dayPhase),
    GAME_STATE_FIELD(endMonth),
    GAME_STATE_FIELD(endDay),
    GAME_STATE_FIELD(endHour),
    GAME_STATE_FIELD(endMinute),
    GAME_STATE_FIELD(rainPower),
    GAME_STATE_FIELD(sceneName),
    GAME_STATE_FIELD(valueStack),
    GAME_STATE_FIELD(stackBase),
    GAME_STATE_FIELD(stackTop),
    GAME_STATE_FIELD(scriptNumber),
    GAME_STATE_FIELD(versionStamp),
    GAME_STATE_FIELD(programCounter),
    GAME_STATE_FIELD(endFlag),
    GAME_STATE_FIELD(stopFlag),
    GAME_STATE_FIELD(pad0),
    GAME_STATE_FIELD(frames),
    GAME_STATE_FIELD(frameCount),
    GAME_STATE_FIELD(weather),
    GAME_STATE_FIELD(backgroundCurrent),
    GAME_STATE_FIELD(backgroundPending),
    GAME_STATE_FIELD(fadeSpeed),
    GAME_STATE_FIELD(charsCurrent),
    GAME_STATE_FIELD(charsPending),
    GAME_STATE_FIELD(speakingCurrent),
    GAME_STATE_FIELD(speakingPending),
    GAME_STATE_FIELD(pad1),
    GAME_STATE_FIELD(layoutCurrent),
    GAME_STATE_FIELD(layoutPending),
    GAME_STATE_FIELD(novelMode),
    GAME_STATE_FIELD(textWindowShown),
    GAME_STATE_FIELD(sceneMarkA),
    GAME_STATE_FIELD(sceneMarkB),
    GAME_STATE_FIELD(cursorShown),
    GAME_STATE_FIELD(skipDisabled),
    GAME_STATE_FIELD(pad2),
    GAME_STATE_FIELD(placeId),
    GAME_STATE_FIELD(waitMarkKind),
    GAME_STATE_FIELD(messageText),
    GAME_STATE_FIELD(messageId),
    GAME_STATE_FIELD(messageRead),
    GAME_STATE_FIELD(pageText),
    GAME_STATE_FIELD(pageTextSizes),
    GAME_STATE_FIELD(pad3),
    GAME_STATE_FIELD(pageTextColours),
    GAME_STATE_FIELD(pageLine),
    GAME_STATE_FIELD(textSpeed),
    GAME_STATE_FIELD(textSize),
    GAME_STATE_FIELD(textColour),
    GAME_STATE_FIELD(rubyTexts),
    GAME_STATE_FIELD(rubyCount),
    GAME_STATE_FIELD(rubyColumns),
    GAME_STATE_FIELD(rubyLines),
    GAME_STATE_FIELD(rubyBaseLengths),
    GAME_STATE_FIELD(backlogLines),
    GAME_STATE_FIELD(backlogOldest),
    GAME_STATE_FIELD(backlogNewest),
    GAME_STATE_FIELD(backlogVoices),
    GAME_STATE_FIELD(choiceTexts),
    GAME_STATE_FIELD(bgmId),
    GAME_STATE_FIELD(bgmVolume),
    GAME_STATE_FIELD(voiceVolume),
    GAME_STATE_FIELD(voicePosition),
    GAME_STATE_FIELD(seVolumes),
    GAME_STATE_FIELD(sePositions),
    GAME_STATE_FIELD(envIds),
    GAME_STATE_FIELD(envVolumes),
    GAME_STATE_FIELD(envPositions),
    GAME_STATE_FIELD(envNextPositions),
    GAME_STATE_FIELD(rainSoundLevel),
    GAME_STATE_FIELD(rainVolume),
    GAME_STATE_FIELD(exSelectArg),
    GAME_STATE_FIELD(messageBoxStyle),
    GAME_STATE_FIELD(previousMessageBoxStyle),
    GAME_STATE_FIELD(flowArg),
    GAME_STATE_FIELD(battleResult),
};

#undef GAME_STATE_FIELD

// The table must tile the record: each field starts where the one before it
// ends and the last one ends at the record's size.
constexpr bool FieldsTileRecord() {
    // `next` is the offset where the coming field has to start: a field at offset 8 with 4 bytes
    // makes it 12, and a field at 16 would then reveal a 4-byte hole.
    uint32_t next = 0;
    for (const RecordField& f : kGameStateFields) {
        if (f.offset != next) {
            return false;
        }
        next = f.offset + f.size;
    }
    // Catches padding or unlisted members after the last row.
    return next == sizeof(GameState);
}
// Stops the build when a member is added, moved or resized without the table still covering each
// byte exactly once.
static_assert(FieldsTileRecord());

// T is deduced from both arguments, so the element type and the type of the value have to be
// identical.
template <class T, size_t N>
void Fill(T (&array)[N], T value) {
    for (T& v : array) {
        v = value;
    }
}

// Two-dimensional arrays land here, since a row's type cannot match the value's type in the
// overload above; each row is then passed to that overload.
template <class T, size_t N, size_t M>
void Fill(T (&array)[N][M], T value) {
    for (auto& row : array) {
        Fill(row, value);
    }
}

// The search is bounded by the field size, so a field without a terminator is detected without
// reading beyond it.
bool Terminated(const char* field, size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

// Stops at the first bad element and names it, for example "pageText[3] is not terminated". `why`
// may be null when the caller wants just the verdict.
template <size_t N, size_t M>
bool AllTerminated(const char (&fields)[N][M], const char* name, std::string* why) {
    for (size_t i = 0; i < N; ++i) {
        if (!Terminated(fields[i], M)) {
            if (why) {
                *why = std::string(name) + "[" + std::to_string(i) + "] is not terminated";
            }
            return false;
        }
    }
    return true;
}

// Returns false so that a check can store its reason and leave in one statement.
bool Fail(std::string* why, const char* text) {
    if (why) {
        *why = text;
    }
    return false;
}

// Both ends may equal the stack size, because the top is one past the last value. Base equal to
// top is an empty stack.
bool StackRangeValid(int32_t base, int32_t top) {
    return base >= 0 && base <= GameState::kStackSize && top >= 0 && top <= GameState::kStackSize &&
           base <= top;
}

// UTF-8 ------------------------------------------------------------------

// How many bytes of `text` (`length` bytes) to keep within `limit`: all of
// them when they fit, else up to the start of the character holding byte
// `limit`. Reads lead bytes at positions up to `limit` only.
size_t CutLength(const char* text, size_t length, size_t limit) {
    if (length <= limit) {
        return length;
    }
    // Walks whole characters from the start. With "a" followed by a two-byte character and a limit
    // of 2, `pos` goes to 1, the next step would reach 3, and 1 byte is kept. The walk relies on
    // each sequence length being at least 1.
    size_t pos = 0;
    for (;;) {
        const size_t next =
            pos + static_cast<size_t>(Utf8SequenceLength(static_cast<unsigned char>(text[pos])));
        if (next > limit) {
            return pos;
        }
        pos = next;
    }
}

// A null text counts as empty, which lets the text setters accept null.
size_t TextLength(const char* text) {
    return text ? std::strlen(text) : 0;
}

// Length of the text in a field, never reading past the field.
size_t FieldLength(const char* field, size_t size) {
    const void* end = std::memchr(field, 0, size);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - field) : size;
}

// Writes `head` followed by `tail` into a field of `limit` + 1 bytes, cut at
// a character start to at most `limit` bytes; the rest of the field is zeroed.
// Either part may lie inside the field itself.
void StoreJoined(char* field, size_t limit, const char* head, size_t headLength, const char* tail,
                 size_t tailLength) {
    // Both parts are gathered here first, as copying directly could overlap when one of them lies
    // in the field. The buffer has to hold `limit` + 1 bytes, so a field written this way must not
    // be larger than `kMessageBytes`.
    char joined[GameState::kMessageBytes];
    const size_t total = headLength + tailLength;
    // One byte beyond the limit is gathered so that `CutLength` can tell a full text from one that
    // is too long: with limit 4, a total of 4 is kept whole, while a total of 10 gathers 5 and is
    // cut.
    const size_t gathered = std::min(total, limit + 1);
    const size_t fromHead = std::min(headLength, gathered);
    if (fromHead > 0) {
        std::memcpy(joined, head, fromHead);
    }
    if (gathered > fromHead) {
        std::memcpy(joined + fromHead, tail, gathered - fromHead);
    }
    const size_t keep = CutLength(joined, gathered, limit);
    std::memcpy(field, joined, keep);
    // Supplies the terminator and wipes what a longer earlier text left behind. At least one byte
    // is written, as `keep` is at most `limit`.
    std::memset(field + keep, 0, limit + 1 - keep);
}

// The field's capacity comes from its array type. A text that is too long is shortened, not
// refused.
template <size_t N>
void StoreText(char (&field)[N], const char* text) {
    StoreJoined(field, N - 1, nullptr, 0, text, TextLength(text));
}

// The present content is passed as the head, which points into the field itself; the gathering
// buffer in `StoreJoined` makes that valid.
template <size_t N>
void AppendText(char (&field)[N], const char* text) {
    StoreJoined(field, N - 1, field, FieldLength(field, N), text, TextLength(text));
}

bool InRange(int32_t n, int32_t count) {
    return n >= 0 && n < count;
}

// Characters on the current page line; 0 when the page line is off the page.
int32_t PageLineCells(const GameState& s) {
    if (!InRange(s.pageLine, GameState::kPageLines)) {
        return 0;
    }
    // Every stored line is terminated inside its field (`Validate`).
    return Utf8CharCount(s.pageText[s.pageLine]);
}

// Calendar ---------------------------------------------------------------

constexpr int32_t kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Has to equal the sum of the table above, since `MoveDays` wraps by it. There is no leap day.
constexpr int32_t kDaysPerYear = 365;

// C++ division rounds toward zero, so -5 / 60 gives 0; rounding down gives -1, which leaves a
// remainder of 55 for the minute.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Each test relies on the earlier ones having failed: 0 to 5, 6 to 9, 10 to 16, 17 to 18, then 19
// and later.
int32_t PhaseOfHour(int32_t h) {
    if (h <= 5) {
        return GameState::kPhaseLateNight;
    }
    if (h <= 9) {
        return GameState::kPhaseMorning;
    }
    if (h <= 16) {
        return GameState::kPhaseDay;
    }
    if (h <= 18) {
        return GameState::kPhaseEvening;
    }
    return GameState::kPhaseNight;
}

// Moves the date by n days, with the same result as n single steps: a step
// forward is day + 1, past the month's length day 1 of the next month (after
// 12 comes 1); a step back is day - 1, below 1 the last day of the month
// before (before 1 comes 12). A date off the regular calendar (a day past its
// month such as 2/31, or values from elsewhere) is first stepped singly until
// it is regular, which takes at most a few hundred steps for any byte values;
// the rest is one step around the 365-day year.
void MoveDays(GameState& s, int64_t n) {
    int32_t m = s.month;
    int32_t d = s.day;
    auto regular = [&] { return m >= 1 && m <= 12 && d >= 1 && d <= kDaysPerMonth[m - 1]; };
    // From 2/31 with n = 3, the first step passes the 28 days of February and gives 3/1 with n =
    // 2. That date is regular, so the part below moves the remaining two days to 3/3.
    while (n != 0 && !regular()) {
        if (n > 0) {
            // `DaysInMonth` gives 0 for a month outside 1..12, so a positive day there moves
            // straight on to the next month.
            if (++d > GameState::DaysInMonth(m)) {
                d = 1;
                m = m + 1 > 12 ? 1 : m + 1;
            }
            --n;
        } else {
            if (--d < 1) {
                m = m - 1 < 1 ? 12 : m - 1;
                d = GameState::DaysInMonth(m);
            }
            ++n;
        }
    }
    if (n != 0) {
        int64_t dayOfYear = d - 1;
        for (int32_t i = 0; i < m - 1; ++i) {
            dayOfYear += kDaysPerMonth[i];
        }
        // The second remainder brings negative results back into 0..364. From 1/1 with n = -1 the
        // sum is -1, which becomes 364, and that is 12/31.
        dayOfYear = ((dayOfYear + n) % kDaysPerYear + kDaysPerYear) % kDaysPerYear;
        m = 1;
        // Takes off whole months until the rest fits in month m. As the value is below the year's
        // length, m stops at 12 or earlier.
        while (dayOfYear >= kDaysPerMonth[m - 1]) {
            dayOfYear -= kDaysPerMonth[m - 1];
            ++m;
        }
        d = static_cast<int32_t>(dayOfYear) + 1;
    }
    s.month = static_cast<int8_t>(m);
    s.day = static_cast<int8_t>(d);
}

// Hour + n with whole days carried into the date, the hour then set through
// `SetHour`; the same result as carrying one day per 24 hours.
void MoveHours(GameState& s, int64_t n) {
    // Hour 22 plus 5 is 27, which is one day and hour 3; hour 2 minus 5 is -3, which is minus one
    // day and hour 21.
    const int64_t total = s.hour + n;
    const int64_t days = FloorDiv(total, 24);
    MoveDays(s, days);
    // The remainder lies in 0..23, so `SetHour` accepts it and refreshes the day phase with it.
    s.SetHour(static_cast<int32_t>(total - days * 24));
}

// A moment past the end becomes the end.
void ClampToEnd(GameState& s) {
    // The end moment itself passes this test, as does a state with no end set.
    if (s.IsBeforeEndDate()) {
        return;
    }
    s.month = s.endMonth;
    s.day = s.endDay;
    s.hour = s.endHour;
    s.minute = s.endMinute;
    // The hour was assigned without `SetHour`, so the phase must be derived here to stay in step
    // with it.
    s.dayPhase = PhaseOfHour(s.hour);
    s.clockFraction = 0;
}

}  // namespace

// The span refers to a static table, so it stays valid for the whole run.
std::span<const RecordField> GameStateFields() {
    return kGameStateFields;
}

void GameState::Reset() {
    // `Clear` sets just four members of each call frame, so the frame array is zeroed whole first
    // and its other bytes have a defined value too.
    std::memset(frames, 0, sizeof frames);
    charsCurrent.Reset();
    charsPending.Reset();
    Clear();
}

void GameState::Clear() {
    // Every byte outside the call frames to 0, then the start values that
    // differ from it.
    constexpr size_t kFramesBegin = offsetof(GameState, frames);
    // The frame array sits in the middle of the record; the two fills cover the bytes before and
    // after it. `frameCount` lies outside, so it becomes 0 and the call stack is empty.
    constexpr size_t kFramesEnd = kFramesBegin + sizeof(frames);
    auto* bytes = reinterpret_cast<unsigned char*>(this);
    std::memset(bytes, 0, kFramesBegin);
    std::memset(bytes + kFramesEnd, 0, sizeof(GameState) - kFramesEnd);
    // Writes these members one by one; other bytes in the frames keep what they held, unless the
    // caller was `Reset`.
    for (CallFrame& f : frames) {
        f.scriptNumber = 0;
        f.returnPc = 0;
        f.stackBase = 0;
        f.stackTop = 0;
    }

    // The end month stays 0 from the fill above, which means no end date. Hour 10 and the day
    // phase agree with `PhaseOfHour`.
    month = 1;
    day = 1;
    hour = 10;
    dayPhase = kPhaseDay;
    rainPower = 100;
    endFlag = 1;
    backgroundCurrent = kBackgroundBlack;
    backgroundPending = kBackgroundBlack;
    Fill(pageTextColours, kWhite);
    // -1 is what `GetBacklogVoice` returns for no voice, so the zero fill is not enough here.
    Fill(backlogVoices, -1);
    previousMessageBoxStyle = -1;

    // The page is empty here, so the scene reset sends nothing to the backlog.
    ResetScene();
    ResetSound();
}

// Covers characters, message, page and text settings. Calendar, flags, values, stack, backgrounds
// and sound settings are left as they are.
void GameState::ResetScene() {
    fadeSpeed = 100;
    charsCurrent.Reset();
    charsPending.Reset();
    std::memset(speakingCurrent, 0, sizeof speakingCurrent);
    std::memset(speakingPending, 0, sizeof speakingPending);
    layoutCurrent = 0;
    layoutPending = 0;
    novelMode = 0;
    textWindowShown = 0;
    sceneMarkA = 1;
    sceneMarkB = 1;
    cursorShown = 1;
    skipDisabled = 0;
    placeId = 0;
    waitMarkKind = 0;
    std::memset(messageText, 0, sizeof messageText);
    messageId = -1;
    messageRead = 0;
    // Empties the page and, when it held text, moves the backlog on to a new message.
    FlushPage();
    textSpeed = kDefaultTextSpeed;
    textSize = kDefaultTextSize;
    textColour = kWhite;
    exSelectArg = 0;
    flowArg = -1;
    battleResult = 0;
}

// Changes the stored settings alone; no sound is started or stopped from here.
void GameState::ResetSound() {
    bgmId = -1;
    bgmVolume = 100;
    voiceVolume = 100;
    Fill(voicePosition, 0);
    Fill(seVolumes, 100);
    Fill(sePositions, 0);
    Fill(envIds, -1);
    Fill(envVolumes, 100);
    Fill(envPositions, 0);
    Fill(envNextPositions, 0);
    rainSoundLevel = -1;
    rainVolume = 100;
}

// Texts ------------------------------------------------------------------

void GameState::SetStringSlot(int32_t n, const char* text) {
    if (!InRange(n, kStringSlots)) {
        return;
    }
    // The slot is emptied before the text is measured. An over-long text therefore leaves it empty
    // when the exception is thrown, and `text` must not point into the same slot.
    std::memset(stringSlots[n], 0, kStringSlotBytes);
    const size_t length = TextLength(text);
    if (length == 0) {
        return;
    }
    // One byte is reserved for the terminator. Unlike the page and message texts, a slot text is
    // refused rather than cut.
    if (length > kStringSlotBytes - 1) {
        throw EGameErr("string slot text longer than 191 bytes");
    }
    std::memcpy(stringSlots[n], text, length);
}

const char* GameState::GetStringSlot(int32_t n) const {
    return InRange(n, kStringSlots) ? stringSlots[n] : "";
}

void GameState::SetSceneName(const char* text) {
    const size_t length = TextLength(text);
    // Checked before the field is touched, so a refused name leaves the old one in place.
    if (length > kSceneNameBytes - 1) {
        throw EGameErr("scene name longer than 63 bytes");
    }
    std::memset(sceneName, 0, sizeof sceneName);
    if (length > 0) {
        std::memcpy(sceneName, text, length);
    }
}

const char* GameState::GetSceneName() const {
    return sceneName;
}

// Calendar ----------------------------------------------------------------

int32_t GameState::DaysInMonth(int32_t m) {
    // The 0 for an invalid month makes the date setters reject every day for it.
    return m >= 1 && m <= 12 ? kDaysPerMonth[m - 1] : 0;
}

// Reads month and day from the decimal digits: 1231 is 12/31. Each part is applied on its own, and
// one out of range keeps its old value. Digits above the lowest four are dropped.
void GameState::SetDate(int32_t mmdd) {
    const int32_t v = mmdd % 10000;
    const int32_t m = v / 100;
    const int32_t d = v % 100;
    if (m >= 1 && m <= 12) {
        month = static_cast<int8_t>(m);
    }
    // Tested against the month just stored, so the month has to be set first. For 230 the month
    // becomes 2 and the day stays, as February has 28 days.
    if (d >= 1 && d <= DaysInMonth(month)) {
        day = static_cast<int8_t>(d);
    }
}

// 1830 gives hour 18 and minute 30. With 1875 the hour is still taken while the minute keeps its
// old value.
void GameState::SetTime(int32_t hhmm) {
    SetHour((hhmm % 10000) / 100);
    clockFraction = 0;
    const int32_t m = hhmm % 100;
    if (m >= 0 && m <= 59) {
        minute = static_cast<int8_t>(m);
    }
}

void GameState::SetHour(int32_t h) {
    if (h >= 0 && h <= 23) {
        hour = static_cast<int8_t>(h);
    }
    // Derived from the stored hour, so a refused argument still leaves hour and phase consistent.
    dayPhase = PhaseOfHour(hour);
}

// A valid month here also switches the end limit on, since `endMonth` 0 stands for none. While it
// is 0, no day is accepted.
void GameState::SetEndDate(int32_t mmdd) {
    const int32_t v = mmdd % 10000;
    const int32_t m = v / 100;
    const int32_t d = v % 100;
    if (m >= 1 && m <= 12) {
        endMonth = static_cast<int8_t>(m);
    }
    if (d >= 1 && d <= DaysInMonth(endMonth)) {
        endDay = static_cast<int8_t>(d);
    }
}

void GameState::SetEndTime(int32_t hhmm) {
    const int32_t h = (hhmm % 10000) / 100;
    if (h >= 0 && h <= 23) {
        endHour = static_cast<int8_t>(h);
    }
    const int32_t m = hhmm % 100;
    if (m >= 0 && m <= 59) {
        endMinute = static_cast<int8_t>(m);
    }
}

bool GameState::IsBeforeEndDate() const {
    // Without an end month each moment counts as before the end, so the limit has no effect.
    if (endMonth == 0) {
        return true;
    }
    auto key = [](int32_t m, int32_t d, int32_t h, int32_t mi) {
        // Packs the moment into one number with the month weighing most. Adding 128 shifts signed
        // byte values into 0..255, so a negative part cannot borrow from the part above it. Month
        // 0 ranks as 12. There is no year, so January ranks below December.
        return ((static_cast<int64_t>(m == 0 ? 12 : m) * 256 + d + 128) * 256 + h + 128) * 256 +
               mi + 128;
    };
    // Equality counts as before the end: with the end at 7/20 12:00, that minute passes and 12:01
    // does not.
    return key(month, day, hour, minute) <= key(endMonth, endDay, endHour, endMinute);
}

void GameState::AddDays(int32_t n) {
    // A moment already past the end is left alone, even for a negative n. At the end itself, a
    // step back still works and a step forward is clamped.
    if (!IsBeforeEndDate()) {
        return;
    }
    MoveDays(*this, n);
    ClampToEnd(*this);
}

void GameState::AddHours(int32_t n) {
    // No end limit is applied on this path, and minute and `clockFraction` keep their values.
    MoveHours(*this, n);
}

void GameState::AddMinutes(int32_t n) {
    if (!IsBeforeEndDate()) {
        return;
    }
    // 10:50 plus 75 gives 125, so 2 hours are carried and the minute is 5: 12:05. At 0:10 minus 15
    // the total is -5, which carries -1 hour and gives 23:55 on the day before.
    const int64_t total = static_cast<int64_t>(minute) + n;
    const int64_t hours = FloorDiv(total, 60);
    if (hours != 0) {
        MoveHours(*this, hours);
    }
    minute = static_cast<int8_t>(total - hours * 60);
    // Has to come last, because the comparison with the end includes the new minute.
    ClampToEnd(*this);
}

// Stack machine -----------------------------------------------------------

void GameState::PushValue(int32_t value) {
    // `stackTop` is the index of the next free entry. A negative top is caught as well, so the
    // write stays inside the array.
    if (stackTop < 0 || stackTop >= kStackSize) {
        throw EGameErr("value stack full");
    }
    valueStack[stackTop++] = value;
}

int32_t GameState::PopValue() {
    // The base is the floor: values below it stay out of reach, and a pop at the base throws even
    // though the array holds entries beneath it.
    if (stackTop <= stackBase || stackTop > kStackSize || stackTop <= 0) {
        throw EGameErr("value stack empty");
    }
    return valueStack[--stackTop];
}

int32_t GameState::PeekValue() const {
    if (stackTop <= stackBase || stackTop > kStackSize || stackTop <= 0) {
        throw EGameErr("value stack empty");
    }
    return valueStack[stackTop - 1];
}

void GameState::ClearFrames() {
    // Dropping the count is enough; the old entries stay in the array until a push overwrites
    // them.
    frameCount = 0;
}

void GameState::PushFrame(const CallFrame& frame) {
    if (frameCount < 0 || frameCount >= kMaxFrames) {
        throw EGameErr("call frames full");
    }
    frames[frameCount++] = frame;
}

CallFrame GameState::PopFrame() {
    if (frameCount <= 0 || frameCount > kMaxFrames) {
        throw EGameErr("no call frame");
    }
    // Hands back a copy and changes nothing but the count. Applying its position and stack range
    // is left to the caller.
    return frames[--frameCount];
}

// Message, page and ruby --------------------------------------------------

void GameState::SetMessage(const char* text, int32_t id) {
    SetMessageText(text);
    messageId = id;
    // The key is built from the current script number, so that must be set before the message.
    // Without a key the message counts as unread.
    const auto key = MessageReadKey(scriptNumber, id);
    messageRead = key && GetReadMessageDb().IsRead(*key) ? 1 : 0;
}

void GameState::SetMessageText(const char* text) {
    StoreText(messageText, text);
}

const char* GameState::GetMessageText() const {
    return messageText;
}

void GameState::SetPageLine(int32_t n, const char* text) {
    // Replaces the text alone; sizes, colours, `pageLine` and the backlog are not changed.
    if (InRange(n, kPageLines)) {
        StoreText(pageText[n], text);
    }
}

const char* GameState::GetPageLine(int32_t n) const {
    return InRange(n, kPageLines) ? pageText[n] : "";
}

void GameState::AppendPageText(const char* text) {
    if (InRange(pageLine, kPageLines)) {
        // The start is measured before the text is appended, since afterwards the old end of the
        // line would be lost.
        const size_t from = FieldLength(pageText[pageLine], kLineBytes + 1);
        // Sizes and colours are kept per byte, not per character, so a three-byte character fills
        // three entries. The cap keeps the range inside the line.
        const size_t to = std::min<size_t>(from + TextLength(text), kLineBytes);
        for (size_t i = from; i < to; ++i) {
            pageTextSizes[pageLine][i] = static_cast<uint8_t>(textSize);
            pageTextColours[pageLine][i] = textColour;
        }
        AppendText(pageText[pageLine], text);
    }
    // The backlog receives the text even when `pageLine` is off the page.
    AppendBacklogText(text);
}

void GameState::Locate(int32_t column, int32_t line) {
    // A column below `kLineBytes` guarantees that the run of spaces and its terminator fit in the
    // line.
    if (!InRange(column, kLineBytes) || !InRange(line, kPageLines)) {
        return;
    }
    if (pageLine > line || (pageLine == line && PageLineCells(*this) > column)) {
        FlushPage();
    } else if (pageLine > 0 || pageText[0][0] != 0) {
        BacklogNewLine();
        BacklogNewMessage();
    }
    // Set after the possible flush, which puts the page line back to 0.
    pageLine = line;
    char spaces[kLineBytes + 1] = {};
    std::memset(spaces, ' ', static_cast<size_t>(column));
    // The line becomes `column` spaces, so the text appended next starts at that column.
    StoreText(pageText[line], spaces);
    for (int32_t i = 0; i < column; ++i) {
        pageTextSizes[line][i] = static_cast<uint8_t>(textSize);
        pageTextColours[line][i] = textColour;
    }
    // Gives the backlog the same indentation, on the line that was just opened when the page held
    // text.
    AppendBacklogText(spaces);
}

void GameState::SetRuby(int32_t i, const char* text, int32_t column, int32_t line,
                        int32_t baseLength) {
    if (!InRange(i, kRubies)) {
        return;
    }
    // Fills an entry without touching `rubyCount`; `AddRuby` does the counting.
    StoreText(rubyTexts[i], text);
    rubyColumns[i] = column;
    rubyLines[i] = line;
    rubyBaseLengths[i] = baseLength;
}

const char* GameState::GetRubyText(int32_t i) const {
    return InRange(i, kRubies) ? rubyTexts[i] : "";
}

int32_t GameState::AddRuby(const char* text, int32_t baseLength) {
    // Also refuses a negative count, so the new entry's index is inside the arrays.
    if (!InRange(rubyCount, kRubies)) {
        return -1;
    }
    // One cell per character: the line's text is UTF-8.
    const int64_t cells = PageLineCells(*this);
    // The ruby belongs to the last `baseLength` characters of the line, so the base text must be
    // appended first. With 10 characters and a base of 3 the column is 7; a base longer than the
    // line gives 0. The 64-bit subtraction cannot overflow.
    const int64_t column = std::clamp<int64_t>(cells - baseLength, 0, INT32_MAX);
    const int32_t number = rubyCount;
    SetRuby(number, text, static_cast<int32_t>(column), pageLine, baseLength);
    ++rubyCount;
    return number;
}

// Backlog -------------------------------------------------------------------

void GameState::BacklogNewLine() {
    if (backlogOldest < 0 || backlogOldest >= kBacklogLines || backlogNewest < 0 ||
        backlogNewest >= kBacklogLines) {
        return;  // refused by Validate; never indexes out of the ring
    }
    if ((backlogNewest + 1) % kBacklogLines == backlogOldest) {
        for (int i = 0; i < kBacklogLinesPerMessage; ++i) {
            std::memset(backlogLines[(backlogOldest + i) % kBacklogLines], 0, kLineBytes + 1);
        }
        backlogOldest = (backlogOldest + kBacklogLinesPerMessage) % kBacklogLines;
    }
    backlogNewest = (backlogNewest + 1) % kBacklogLines;
    // The first line of a group starts a new message, whose voice entry may still hold the id of
    // the message that used it before.
    if (backlogNewest % kBacklogLinesPerMessage == 0) {
        backlogVoices[backlogNewest / kBacklogLinesPerMessage] = -1;
    }
}

void GameState::BacklogNewMessage() {
    // At most three steps for an index inside the ring.
    for (int i = 0; i < kBacklogLinesPerMessage && backlogNewest % kBacklogLinesPerMessage != 0;
         ++i) {
        // Each step goes through `BacklogNewLine`, so dropping old messages and resetting voices
        // also happen here. At a message start nothing is added.
        BacklogNewLine();
    }
}

int32_t GameState::BacklogLineCount() const {
    const int32_t kept = backlogNewest - backlogOldest + 1;
    // After a wrap the difference is negative: oldest 4 and newest 0 give -3, plus 1000 is 997
    // lines. Equal indices give 1, so the current line counts even when empty.
    return backlogNewest < backlogOldest ? kept + kBacklogLines : kept;
}

namespace {

// Ring index of kept line n, or -1.
int32_t BacklogIndex(const GameState& s, int32_t n) {
    // The line count is evaluated last, after both ring indices have been found in range.
    if (!InRange(s.backlogOldest, GameState::kBacklogLines) ||
        !InRange(s.backlogNewest, GameState::kBacklogLines) || !InRange(n, s.BacklogLineCount())) {
        return -1;
    }
    return (s.backlogOldest + n) % GameState::kBacklogLines;
}

}  // namespace

void GameState::SetBacklogLine(int32_t n, const char* text) {
    const int32_t at = BacklogIndex(*this, n);
    if (at >= 0) {
        StoreText(backlogLines[at], text);
    }
}

const char* GameState::GetBacklogLine(int32_t n) const {
    const int32_t at = BacklogIndex(*this, n);
    return at >= 0 ? backlogLines[at] : "";
}

void GameState::AppendBacklogText(const char* text) {
    // Text goes to the newest line without opening another one; what exceeds the line is cut.
    if (InRange(backlogNewest, kBacklogLines)) {
        AppendText(backlogLines[backlogNewest], text);
    }
}

int32_t GameState::GetBacklogVoice(int32_t n) const {
    const int32_t at = BacklogIndex(*this, n);
    // Voices are stored per message, so the lines of one group share the same id.
    return at >= 0 ? backlogVoices[at / kBacklogLinesPerMessage] : -1;
}

// Choices -------------------------------------------------------------------

void GameState::SetChoiceText(int32_t i, const char* text) {
    if (InRange(i, kChoices)) {
        StoreText(choiceTexts[i], text);
    }
}

const char* GameState::GetChoiceText(int32_t i) const {
    return InRange(i, kChoices) ? choiceTexts[i] : "";
}

void GameState::FlushPage() {
    // An untouched page adds nothing, so repeated flushes leave no blank messages.
    if (pageLine > 0 || pageText[0][0] != 0) {
        // The new line comes first because `BacklogNewMessage` does nothing at a message start.
        // From newest 5 the calls go to 6, then through 7 to 8; from 7 the first call reaches 8
        // and the second adds nothing.
        BacklogNewLine();
        BacklogNewMessage();
    }
    // Sizes and colours are not wiped; `AppendPageText` writes them again for the bytes it adds.
    std::memset(pageText, 0, sizeof pageText);
    std::memset(rubyTexts, 0, sizeof rubyTexts);
    std::memset(rubyColumns, 0, sizeof rubyColumns);
    std::memset(rubyLines, 0, sizeof rubyLines);
    std::memset(rubyBaseLengths, 0, sizeof rubyBaseLengths);
    pageLine = 0;
    rubyCount = 0;
}

// Reports the first rule that fails and changes nothing in the record. `pageLine` is not tested
// here; the code that indexes with it checks it each time.
bool GameState::Validate(std::string* why) const {
    if (waitKind < 0 || waitKind > 4) {
        return Fail(why, "wait kind outside 0..4");
    }
    if (!StackRangeValid(stackBase, stackTop)) {
        return Fail(why, "stack base and top outside 0..256 or out of order");
    }
    // Must precede the loop below, which uses the count as its bound. A count equal to the maximum
    // is a full call stack and is valid.
    if (frameCount < 0 || frameCount > kMaxFrames) {
        return Fail(why, "frame count outside 0..64");
    }
    // Frames at or above the count are not in use and are not looked at.
    for (int32_t i = 0; i < frameCount; ++i) {
        if (!StackRangeValid(frames[i].stackBase, frames[i].stackTop)) {
            if (why) {
                *why = "call frame " + std::to_string(i) +
                       ": stack base and top outside 0..256 or out of order";
            }
            return false;
        }
    }
    if (backlogOldest < 0 || backlogOldest >= kBacklogLines || backlogNewest < 0 ||
        backlogNewest >= kBacklogLines) {
        return Fail(why, "backlog index outside 0..999");
    }
    if (rubyCount < 0 || rubyCount > kRubies) {
        return Fail(why, "ruby count outside 0..16");
    }
    // The getters return pointers straight into these fields, so a missing terminator would let
    // readers run into the next field.
    if (!Terminated(sceneName, sizeof sceneName)) {
        return Fail(why, "sceneName is not terminated");
    }
    if (!Terminated(messageText, sizeof messageText)) {
        return Fail(why, "messageText is not terminated");
    }
    // Evaluation stops at the first array that fails, so `why` names that one.
    return AllTerminated(stringSlots, "stringSlots", why) &&
           AllTerminated(pageText, "pageText", why) && AllTerminated(rubyTexts, "rubyTexts", why) &&
           AllTerminated(backlogLines, "backlogLines", why) &&
           AllTerminated(choiceTexts, "choiceTexts", why);
}

namespace {

// Both records are reset before anything can reach them.
struct GlobalStates {
    GameState current;
    GameState sceneStart;
    GlobalStates() {
        current.Reset();
        sceneStart.Reset();
    }
};

GlobalStates& States() {
    // Built on first use, so code running in another source's static initialisation also gets
    // records that are already reset.
    static GlobalStates states;
    return states;
}

// Resets the records during static initialisation, as the program starts.
[[maybe_unused]] const GlobalStates& kStatesAtStart = States();

}  // namespace

GameState& GetGameState() {
    return States().current;
}

GameState& GetSceneStartState() {
    return States().sceneStart;
}

void CopySystemFlagsToGameState(GameState& state, const SystemRecord& system) {
    // The copy takes its length from the destination; equal sizes make sure it does not read past
    // the source or leave part of the target stale.
    static_assert(sizeof state.startSystemFlags == sizeof system.systemFlags);
    // This is a snapshot: later changes to the system record do not show in the state until it is
    // copied again.
    std::memcpy(state.startSystemFlags, system.systemFlags, sizeof state.startSystemFlags);
}

void CopySystemValuesToGameState(GameState& state, const SystemRecord& system) {
    static_assert(sizeof state.startSystemValues == sizeof system.systemValues);
    std::memcpy(state.startSystemValues, system.systemValues, sizeof state.startSystemValues);
}

void CopySystemFlagsToGameState() {
    // Updates the current state alone; the scene start state keeps its own copy.
    CopySystemFlagsToGameState(GetGameState(), GetSystemRecord());
}

void CopySystemValuesToGameState() {
    CopySystemValuesToGameState(GetGameState(), GetSystemRecord());
}
