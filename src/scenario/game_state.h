#pragma once

// The game state record: everything the running story is. The stack
// machine's registers and stacks, the flags and values the scripts keep, the
// calendar, the stage and text-window state, the message page, the backlog,
// the choice texts and the sound state, in one fixed-size record of 103348
// bytes without pointers.
//
// The struct is the stored image: a save slot holds two of these records
// byte for byte. Every field is fixed-width little-endian, one-byte flags are
// `uint8_t`, padding is explicit and every offset is pinned by a
// `static_assert`. Texts are zero-terminated inside their fields. The type is
// trivially copyable and has no constructor: a fresh record must be given
// `Reset` (or `Clear`) before use, and a record read from a file must pass
// `Validate` before it is used.
//
// Two global records exist: the current one (`GetGameState`) and the copy
// taken at each scene start (`GetSceneStartState`). Nothing here locks: the
// game state is touched only on the game thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "scenario/record_field.h"
#include "scenario/stage_char_table.h"

static_assert(std::endian::native == std::endian::little,
              "stored records are copied as the host's bytes: little-endian hosts only");

struct SystemRecord;

// One saved call of the stack machine, 28 bytes.
struct CallFrame {
    int32_t scriptNumber;
    int32_t versionStamp;
    int32_t returnPc;
    int32_t stackBase;
    int32_t stackTop;
    int32_t resultReg;
    int32_t secondReg;
};

static_assert(sizeof(CallFrame) == 28);
static_assert(offsetof(CallFrame, scriptNumber) == 0);
static_assert(offsetof(CallFrame, versionStamp) == 4);
static_assert(offsetof(CallFrame, returnPc) == 8);
static_assert(offsetof(CallFrame, stackBase) == 12);
static_assert(offsetof(CallFrame, stackTop) == 16);
static_assert(offsetof(CallFrame, resultReg) == 20);
static_assert(offsetof(CallFrame, secondReg) == 24);

struct GameState {
    // Sizes and limits of the record.
    static constexpr int kGameFlagBytes = 64;  // 512 flags
    static constexpr int kGameValues = 64;
    static constexpr int kStringSlots = 16;
    static constexpr int kStringSlotBytes = 192;  // at most 191 text bytes
    static constexpr int kSceneNameBytes = 64;    // at most 63 text bytes
    static constexpr int kStackSize = 256;
    static constexpr int kMaxFrames = 64;
    static constexpr int kCharSlots = 9;
    static constexpr int kMessageBytes = 256;  // at most 255 text bytes
    static constexpr int kPageLines = 9;
    static constexpr int kLineBytes = 88;  // text bytes of a page, backlog or choice line
    static constexpr int kRubies = 16;
    static constexpr int kRubyBytes = 48;  // text bytes of a ruby
    static constexpr int kBacklogLines = 1000;
    static constexpr int kBacklogLinesPerMessage = 4;
    static constexpr int kBacklogMessages = kBacklogLines / kBacklogLinesPerMessage;
    static constexpr int kChoices = 4;
    static constexpr int kChannels = 4;

    // Wait kinds.
    static constexpr int32_t kWaitRunning = 0;
    static constexpr int32_t kWaitClick = 1;
    static constexpr int32_t kWaitChoice = 2;
    static constexpr int32_t kWaitBattle = 4;

    // Day phases.
    static constexpr int32_t kPhaseDay = 0;
    static constexpr int32_t kPhaseEvening = 1;
    static constexpr int32_t kPhaseNight = 2;
    static constexpr int32_t kPhaseLateNight = 3;
    static constexpr int32_t kPhaseMorning = 4;

    // Start values that differ from 0.
    static constexpr int32_t kBackgroundBlack = 999;
    static constexpr int32_t kBackgroundWhite = 998;
    static constexpr int32_t kWhite = 0x00FFFFFF;
    static constexpr int32_t kDefaultTextSpeed = 500;
    static constexpr int32_t kDefaultTextSize = 2;

    int32_t waitKind;                   // 0 running, 1 click, 2 choice, 4 battle (3 as 2)
    uint8_t gameFlags[kGameFlagBytes];  // flag n = bit n mod 8 of byte n / 8
    uint8_t startSystemFlags[8];        // system flags as they stood when the game began
    int32_t gameValues[kGameValues];    //
    int32_t startSystemValues[8];       // system values as they stood when the game began
    char stringSlots[kStringSlots][kStringSlotBytes];
    int32_t resultReg;      // `OpSetResult`; the result reference of message texts
    int32_t secondReg;      // saved and cleared by calls
    int32_t stageNumber;    // `SetStage`; titles a save slot
    int8_t month;           // 1..12
    int8_t day;             // 1..days of the month (a day past it can stand after `SetDate`)
    int8_t hour;            // 0..23
    int8_t minute;          // 0..59
    int32_t clockFraction;  // sub-minute clock value; 0 whenever the time is set or clamped
    int32_t dayPhase;       // follows the hour
    int8_t endMonth;        // 0: no end date
    int8_t endDay;
    int8_t endHour;
    int8_t endMinute;
    int32_t rainPower;  // 0..255; level = power / 50, at most 4
    char sceneName[kSceneNameBytes];
    int32_t valueStack[kStackSize];
    int32_t stackBase;
    int32_t stackTop;  // entries in use
    int32_t scriptNumber;
    int32_t versionStamp;  // of the running script
    int32_t programCounter;
    uint8_t endFlag;
    uint8_t stopFlag;
    uint8_t pad0[2];
    CallFrame frames[kMaxFrames];
    int32_t frameCount;
    int32_t weather;            // 0..5; 2 is rain
    int32_t backgroundCurrent;  // 998 white, 999 black
    int32_t backgroundPending;
    int32_t fadeSpeed;  // of the next stage transition
    StageCharTable charsCurrent;
    StageCharTable charsPending;  // edited by the character commands
    uint8_t speakingCurrent[kCharSlots];
    uint8_t speakingPending[kCharSlots];
    uint8_t pad1[2];
    int32_t layoutCurrent;  // z-order layout 0..3
    int32_t layoutPending;
    uint8_t novelMode;        // text goes to the novel window
    uint8_t textWindowShown;  //
    uint8_t sceneMarkA;       // set to 1 at every scene reset; not read
    uint8_t sceneMarkB;       // set to 1 at every scene reset; not read
    uint8_t cursorShown;      // the script wants the mouse cursor
    uint8_t skipDisabled;     // `SkipDisable` until the next click wait
    uint8_t pad2[2];
    int32_t placeId;                  // last `ShowPlace`
    int32_t waitMarkKind;             // 0 line-end mark, 1 page-end mark
    char messageText[kMessageBytes];  // pending message text
    int32_t messageId;                // -1 none
    uint8_t messageRead;              // the message was read before
    char pageText[kPageLines][kLineBytes + 1];
    uint8_t pageTextSizes[kPageLines][kLineBytes];  // text size per byte position
    uint8_t pad3[2];
    int32_t pageTextColours[kPageLines][kLineBytes];  // 0xRRGGBB per byte position
    int32_t pageLine;                                 // index of the current page line
    int32_t textSpeed;                                // 0..3000 or 10000
    int32_t textSize;
    int32_t textColour;  // 0xRRGGBB
    char rubyTexts[kRubies][kRubyBytes + 1];
    int32_t rubyCount;  // rubies on the page, at most 16
    int32_t rubyColumns[kRubies];
    int32_t rubyLines[kRubies];
    int32_t rubyBaseLengths[kRubies];
    char backlogLines[kBacklogLines][kLineBytes + 1];  // ring of 1000 lines
    int32_t backlogOldest;                             // index of the oldest kept line
    int32_t backlogNewest;                             // index of the line being written
    int32_t backlogVoices[kBacklogMessages];           // per message of 4 lines, -1 none
    char choiceTexts[kChoices][kLineBytes + 1];
    int32_t bgmId;  // -1 none
    int32_t bgmVolume;
    int32_t voiceVolume;
    int32_t voicePosition[2];  // x, y for the next voice
    int32_t seVolumes[kChannels];
    int32_t sePositions[kChannels][2];  // for the next `SEPlay`
    int32_t envIds[kChannels];          // -1 silent
    int32_t envVolumes[kChannels];
    int32_t envPositions[kChannels][2];
    int32_t envNextPositions[kChannels][2];  // for the next `EnvPlay`
    int32_t rainSoundLevel;                  // -1 none, 0..4 outdoors, 5..9 indoors
    int32_t rainVolume;
    int32_t exSelectArg;
    int32_t messageBoxStyle;  // 0..5
    int32_t previousMessageBoxStyle;
    int32_t flowArg;  // ending number of `ShowEnding`, argument of `GoBattle`
    int32_t battleResult;

    // Whole record --------------------------------------------------------

    // All call frames zeroed, both character tables reset, then `Clear`.
    void Reset();
    // Every field to its start value, scene and sound state included. Of the
    // call frames only script number, return counter, stack base and stack
    // top are zeroed.
    void Clear();
    // The stage and text-window state of a new scene; the page goes into the
    // backlog first when it holds anything.
    void ResetScene();
    // Music, voice, effect, environment and rain sound to their start values.
    void ResetSound();

    // Texts ---------------------------------------------------------------
    // Texts are zero-terminated UTF-8 (null reads as empty). Getters return
    // the text inside the record, valid while the record is unchanged. Where
    // a setter cuts a text to a field, it cuts at the start of the UTF-8
    // character that holds the first byte beyond the field's limit.

    // For n 0..15: the slot is emptied, then the text stored; a text of more
    // than 191 bytes raises `EGameErr` (the slot stays empty). Other n: nothing.
    void SetStringSlot(int32_t n, const char* text);
    // Empty for n outside 0..15.
    const char* GetStringSlot(int32_t n) const;
    // A name of more than 63 bytes raises `EGameErr`.
    void SetSceneName(const char* text);
    const char* GetSceneName() const;

    // Calendar ------------------------------------------------------------
    // 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 days; no leap years.
    // Arguments are split with C's truncating division and remainder, so a
    // negative argument gives negative parts, which are out of range.

    // Days of month m (1..12); 0 for other m.
    static int32_t DaysInMonth(int32_t m);
    // Month (MMDD mod 10000) / 100 when 1..12, then day MMDD mod 100 when it
    // fits the (possibly new) month.
    void SetDate(int32_t mmdd);
    // Hour (HHMM mod 10000) / 100 through `SetHour`, clock fraction 0, minute
    // HHMM mod 100 when 0..59.
    void SetTime(int32_t hhmm);
    // The hour when h is 0..23; the day phase then follows the (kept) hour.
    void SetHour(int32_t h);
    // As `SetDate` and `SetTime` for the end fields (no day phase).
    void SetEndDate(int32_t mmdd);
    void SetEndTime(int32_t hhmm);
    // True without an end date or when the current moment is not past it.
    bool IsBeforeEndDate() const;
    // n days forward or back; nothing when past the end; afterwards a moment
    // past the end becomes the end (clock fraction 0).
    void AddDays(int32_t n);
    // Hour + n, carrying whole days into the date (no end check).
    void AddHours(int32_t n);
    // Minute + n, carrying whole hours through `AddHours`; nothing when past
    // the end; afterwards the end clamp as in `AddDays`.
    void AddMinutes(int32_t n);

    // Stack machine -------------------------------------------------------
    // Each limit raises `EGameErr`: a push onto a full stack (256 entries), a
    // pop or peek at or below the stack base, a 65th frame, a pop of a frame
    // when none is in use.
    void PushValue(int32_t value);
    int32_t PopValue();
    int32_t PeekValue() const;
    void ClearFrames();
    void PushFrame(const CallFrame& frame);
    CallFrame PopFrame();

    // Message, page and ruby ---------------------------------------------

    // Stores the text (255 bytes at most), the id and whether the message was
    // read before (its read key, when the id and script number make one, is
    // read in the global read-message database).
    void SetMessage(const char* text, int32_t id);
    // Stores the pending text only (255 bytes at most).
    void SetMessageText(const char* text);
    const char* GetMessageText() const;
    // For n 0..8 line n becomes the text (88 bytes at most).
    void SetPageLine(int32_t n, const char* text);
    // Empty outside 0..8.
    const char* GetPageLine(int32_t n) const;
    // Appends to the current page line (when it is 0..8), giving each byte
    // position it covers below 88 the current text size and colour, and
    // always to the newest backlog line.
    void AppendPageText(const char* text);
    // For column 0..87 and line 0..8: moves the writing position, beginning
    // a new page when the target lies before the current position and a new
    // backlog message otherwise when the page holds anything; the line
    // becomes `column` spaces, which the backlog receives as well.
    void Locate(int32_t column, int32_t line);
    // For i 0..15: ruby i (text cut to 48 bytes) and its numbers.
    void SetRuby(int32_t i, const char* text, int32_t column, int32_t line, int32_t baseLength);
    // Empty outside 0..15.
    const char* GetRubyText(int32_t i) const;
    // The next ruby on the current page line, ending where the line ends:
    // column = characters of the line - base length (not below 0). Returns
    // its number, or -1 when the page already has 16 rubies.
    int32_t AddRuby(const char* text, int32_t baseLength);

    // Backlog ------------------------------------------------------------
    // A ring of 1000 lines in 250 messages of 4 lines; the newest index is
    // the line being written, line n of the getters counts from the oldest
    // kept line.

    // Moves to a new line; when the ring is full the four oldest lines are
    // dropped first. Reaching a message boundary clears that message's voice.
    void BacklogNewLine();
    // Moves on to the next message boundary (nothing when already on one).
    void BacklogNewMessage();
    // Number of kept lines, 1..1000.
    int32_t BacklogLineCount() const;
    // Line n (0 the oldest kept) becomes the text (88 bytes at most); nothing
    // outside the kept lines.
    void SetBacklogLine(int32_t n, const char* text);
    // Empty outside the kept lines.
    const char* GetBacklogLine(int32_t n) const;
    // Appends to the newest line (88 bytes at most).
    void AppendBacklogText(const char* text);
    // Voice of the message holding line n; -1 outside the kept lines.
    int32_t GetBacklogVoice(int32_t n) const;

    // Choices -------------------------------------------------------------
    // For i 0..3 choice i becomes the text (88 bytes at most).
    void SetChoiceText(int32_t i, const char* text);
    // Empty outside 0..3.
    const char* GetChoiceText(int32_t i) const;

    // Page ---------------------------------------------------------------

    // When the page holds anything the backlog moves to a new line and to the
    // next message boundary; then the page text and rubies are emptied.
    void FlushPage();

    // Whether the record is safe to use: stack base and top within 0..256
    // and ordered, frame count 0..64 with each frame's stack base and top
    // likewise, backlog indexes 0..999, ruby count 0..16, wait kind 0..4 and
    // every text field terminated inside its field. On failure `why` (when
    // given) names the first fault.
    bool Validate(std::string* why = nullptr) const;
};

static_assert(sizeof(GameState) == 103348);
static_assert(offsetof(GameState, waitKind) == 0x0000);
static_assert(offsetof(GameState, gameFlags) == 0x0004);
static_assert(offsetof(GameState, startSystemFlags) == 0x0044);
static_assert(offsetof(GameState, gameValues) == 0x004C);
static_assert(offsetof(GameState, startSystemValues) == 0x014C);
static_assert(offsetof(GameState, stringSlots) == 0x016C);
static_assert(offsetof(GameState, resultReg) == 0x0D6C);
static_assert(offsetof(GameState, secondReg) == 0x0D70);
static_assert(offsetof(GameState, stageNumber) == 0x0D74);
static_assert(offsetof(GameState, month) == 0x0D78);
static_assert(offsetof(GameState, day) == 0x0D79);
static_assert(offsetof(GameState, hour) == 0x0D7A);
static_assert(offsetof(GameState, minute) == 0x0D7B);
static_assert(offsetof(GameState, clockFraction) == 0x0D7C);
static_assert(offsetof(GameState, dayPhase) == 0x0D80);
static_assert(offsetof(GameState, endMonth) == 0x0D84);
static_assert(offsetof(GameState, endDay) == 0x0D85);
static_assert(offsetof(GameState, endHour) == 0x0D86);
static_assert(offsetof(GameState, endMinute) == 0x0D87);
static_assert(offsetof(GameState, rainPower) == 0x0D88);
static_assert(offsetof(GameState, sceneName) == 0x0D8C);
static_assert(offsetof(GameState, valueStack) == 0x0DCC);
static_assert(offsetof(GameState, stackBase) == 0x11CC);
static_assert(offsetof(GameState, stackTop) == 0x11D0);
static_assert(offsetof(GameState, scriptNumber) == 0x11D4);
static_assert(offsetof(GameState, versionStamp) == 0x11D8);
static_assert(offsetof(GameState, programCounter) == 0x11DC);
static_assert(offsetof(GameState, endFlag) == 0x11E0);
static_assert(offsetof(GameState, stopFlag) == 0x11E1);
static_assert(offsetof(GameState, pad0) == 0x11E2);
static_assert(offsetof(GameState, frames) == 0x11E4);
static_assert(offsetof(GameState, frameCount) == 0x18E4);
static_assert(offsetof(GameState, weather) == 0x18E8);
static_assert(offsetof(GameState, backgroundCurrent) == 0x18EC);
static_assert(offsetof(GameState, backgroundPending) == 0x18F0);
static_assert(offsetof(GameState, fadeSpeed) == 0x18F4);
static_assert(offsetof(GameState, charsCurrent) == 0x18F8);
static_assert(offsetof(GameState, charsPending) == 0x19A0);
static_assert(offsetof(GameState, speakingCurrent) == 0x1A48);
static_assert(offsetof(GameState, speakingPending) == 0x1A51);
static_assert(offsetof(GameState, pad1) == 0x1A5A);
static_assert(offsetof(GameState, layoutCurrent) == 0x1A5C);
static_assert(offsetof(GameState, layoutPending) == 0x1A60);
static_assert(offsetof(GameState, novelMode) == 0x1A64);
static_assert(offsetof(GameState, textWindowShown) == 0x1A65);
static_assert(offsetof(GameState, sceneMarkA) == 0x1A66);
static_assert(offsetof(GameState, sceneMarkB) == 0x1A67);
static_assert(offsetof(GameState, cursorShown) == 0x1A68);
static_assert(offsetof(GameState, skipDisabled) == 0x1A69);
static_assert(offsetof(GameState, pad2) == 0x1A6A);
static_assert(offsetof(GameState, placeId) == 0x1A6C);
static_assert(offsetof(GameState, waitMarkKind) == 0x1A70);
static_assert(offsetof(GameState, messageText) == 0x1A74);
static_assert(offsetof(GameState, messageId) == 0x1B74);
static_assert(offsetof(GameState, messageRead) == 0x1B78);
static_assert(offsetof(GameState, pageText) == 0x1B79);
static_assert(offsetof(GameState, pageTextSizes) == 0x1E9A);
static_assert(offsetof(GameState, pad3) == 0x21B2);
static_assert(offsetof(GameState, pageTextColours) == 0x21B4);
static_assert(offsetof(GameState, pageLine) == 0x2E14);
static_assert(offsetof(GameState, textSpeed) == 0x2E18);
static_assert(offsetof(GameState, textSize) == 0x2E1C);
static_assert(offsetof(GameState, textColour) == 0x2E20);
static_assert(offsetof(GameState, rubyTexts) == 0x2E24);
static_assert(offsetof(GameState, rubyCount) == 0x3134);
static_assert(offsetof(GameState, rubyColumns) == 0x3138);
static_assert(offsetof(GameState, rubyLines) == 0x3178);
static_assert(offsetof(GameState, rubyBaseLengths) == 0x31B8);
static_assert(offsetof(GameState, backlogLines) == 0x31F8);
static_assert(offsetof(GameState, backlogOldest) == 0x18DA0);
static_assert(offsetof(GameState, backlogNewest) == 0x18DA4);
static_assert(offsetof(GameState, backlogVoices) == 0x18DA8);
static_assert(offsetof(GameState, choiceTexts) == 0x19190);
static_assert(offsetof(GameState, bgmId) == 0x192F4);
static_assert(offsetof(GameState, bgmVolume) == 0x192F8);
static_assert(offsetof(GameState, voiceVolume) == 0x192FC);
static_assert(offsetof(GameState, voicePosition) == 0x19300);
static_assert(offsetof(GameState, seVolumes) == 0x19308);
static_assert(offsetof(GameState, sePositions) == 0x19318);
static_assert(offsetof(GameState, envIds) == 0x19338);
static_assert(offsetof(GameState, envVolumes) == 0x19348);
static_assert(offsetof(GameState, envPositions) == 0x19358);
static_assert(offsetof(GameState, envNextPositions) == 0x19378);
static_assert(offsetof(GameState, rainSoundLevel) == 0x19398);
static_assert(offsetof(GameState, rainVolume) == 0x1939C);
static_assert(offsetof(GameState, exSelectArg) == 0x193A0);
static_assert(offsetof(GameState, messageBoxStyle) == 0x193A4);
static_assert(offsetof(GameState, previousMessageBoxStyle) == 0x193A8);
static_assert(offsetof(GameState, flowArg) == 0x193AC);
static_assert(offsetof(GameState, battleResult) == 0x193B0);

// The fields of `GameState` in offset order, tiling the record.
std::span<const RecordField> GameStateFields();

// The current game state and the copy taken at the scene start; both are
// reset before first use.
GameState& GetGameState();
GameState& GetSceneStartState();

// Copy the system flags (8 bytes) or the 8 system values of `system` into
// the start copies of `state`. Without arguments: the global records.
void CopySystemFlagsToGameState(GameState& state, const SystemRecord& system);
void CopySystemValuesToGameState(GameState& state, const SystemRecord& system);
void CopySystemFlagsToGameState();
void CopySystemValuesToGameState();
