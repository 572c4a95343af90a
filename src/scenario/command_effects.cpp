/*
 * Carries out scenario commands as changes to GameState and SystemRecord, and hands back a
 * CommandOutcome whose flags tell the caller what follows: a value to push, a service request, a
 * yield, a stop, or whether something changed. Stage commands work in two phases: backgrounds,
 * characters, layout and speaking flags are edited in pending copies, and CommitCharacters or
 * ApplyStage then moves them to the current copies. Sound positions are one-shot, set by a
 * position command and used up by the next play command of that channel or voice. Unlock commands
 * leave SystemRecord untouched during a replay but return the same outcome. Commands that check
 * their arguments do so before writing, so a rejected one leaves the state as it was.
 */
#include "scenario/command_effects.h"

#include <algorithm>
#include <cstring>

#include "scenario/stage_char_list.h"

namespace cmdeffect {

namespace {

// Unsigned range check: negative numbers are out of every range.
bool Below(int32_t n, uint32_t count) {
    // The cast turns -1 into 4294967295, so one comparison rejects both ends. This holds for
    // counts up to 2^31.
    return static_cast<uint32_t>(n) < count;
}

// Takes 64 bits so that callers can pass a sum or difference of two 32-bit numbers without
// overflowing first: 300 becomes 255 and -5 becomes 0.
int32_t ClampPower(int64_t power) {
    return static_cast<int32_t>(std::clamp<int64_t>(power, 0, 255));
}

// The CG-seen bit of a picture or background id: (id mod 1000) - 500 with
// C's remainder, when it lies in 0..399.
void SetCgSeenOfId(SystemRecord& system, int32_t id) {
    // Id 12730 leaves 730 and sets bit 230. A remainder under 500, or that of a negative id, gives
    // a negative bit, which Below rejects, so such ids mark nothing.
    const int32_t bit = id % 1000 - 500;
    if (Below(bit, SystemRecord::kCgSeenBits)) {
        SetFlagBit(system.cgSeen, sizeof system.cgSeen, bit, true);
    }
}

// The endings use the bits right after this one (380 + n). All of them lie in the same range as
// the picture bits, so an id with remainder 880 sets the same bit as the opening.
constexpr int32_t kCgSeenOpening = 380;

// The push flag, not the value, marks a result, so a pushed 0 differs from an outcome without one.
CommandOutcome Pushed(int32_t value) {
    CommandOutcome out;
    out.value = value;
    out.push = true;
    return out;
}

// A service request alone: yields and stops keep their defaults.
CommandOutcome Service() {
    CommandOutcome out;
    out.service = true;
    return out;
}

// The outcome of commands that must also give up control after their service request, such as
// waits and stage changes.
CommandOutcome ServiceAndYield() {
    CommandOutcome out;
    out.service = true;
    out.yields = true;
    return out;
}

// Reports an edit without asking for service or a yield; the pending-stage and position setters
// use it.
CommandOutcome Changed(bool changed) {
    CommandOutcome out;
    out.changed = changed;
    return out;
}

// INT32_MAX becomes INT32_MIN, where a signed addition would be undefined behaviour.
int32_t Increment(int32_t n) {
    // Wraps like the machine's arithmetic instead of overflowing.
    return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
}

// Step 1 of applying the stage, without the background.
void TakePendingCharacters(GameState& state) {
    // Copies and does not move: the pending side keeps its moves until SettlePendingCharacters
    // clears them, so a host step run in between sees them in both tables. The memcpy takes its
    // size from the current array, so both speaking arrays must stay the same size.
    state.charsCurrent.Assign(state.charsPending);
    std::memcpy(state.speakingCurrent, state.speakingPending, sizeof state.speakingCurrent);
    state.layoutCurrent = state.layoutPending;
}

// Step 4: the pending table keeps its shown characters, without moves.
void SettlePendingCharacters(GameState& state) {
    // showId is left alone on purpose, so the next edits start from the characters now on stage.
    // The origins, leavers and change marks must go, or the next commit would carry the same moves
    // over again.
    StageCharTable& t = state.charsPending;
    for (int i = 0; i < StageCharTable::kSlots; ++i) {
        t.showFrom[i] = StageCharTable::kNoCode;
        t.showChanged[i] = 0;
        t.leaveId[i] = StageCharTable::kNoChar;
        t.leaveTo[i] = StageCharTable::kNoCode;
        t.leaveChanged[i] = 0;
    }
}

// Built on the pending flags, to go with the pending table that the character commands receive
// beside it.
StageSpeakFlags PendingSpeaking(GameState& state) {
    return StageSpeakFlags(state.speakingPending);
}

// The commit runs even when the edit was refused, because earlier Set... commands may have left
// pending changes. `changed` therefore speaks only of this command's own edit.
CommandOutcome Committed(GameState& state, bool edited, const StageHostStep& hostStep) {
    CommandOutcome out = CommitCharacters(state, hostStep);
    out.changed = edited;
    return out;
}

// Like Committed, but through ApplyStage, so the pending background goes live as well.
CommandOutcome Applied(GameState& state, SystemRecord& system, bool replay, bool edited,
                       const StageHostStep& hostStep) {
    CommandOutcome out = ApplyStage(state, system, replay, hostStep);
    out.changed = edited;
    return out;
}

// Writes both copies, because the next commit copies the pending flags over the current ones and
// would undo a change made to the current side only. The slot is not checked here; callers keep it
// below kCharSlots.
void SetSpeaking(GameState& state, int slot, bool on) {
    state.speakingCurrent[slot] = on ? 1 : 0;
    state.speakingPending[slot] = on ? 1 : 0;
}

// -1 is the stored form of "no music". Both the BGM and the Song stop commands end here.
CommandOutcome StopBgm(GameState& state) {
    state.bgmId = -1;
    return Service();
}

// Every negative track is stored as -1, so bgmId has a single value for silence. Service is
// requested in that case too.
CommandOutcome PlayBgm(GameState& state, int32_t track) {
    state.bgmId = track < 0 ? -1 : track;
    return Service();
}

// Accepts 0 to 100. Anything else keeps the old volume and requests no service.
CommandOutcome BgmVolume(GameState& state, int32_t percent) {
    if (!Below(percent, 101)) {
        return {};
    }
    state.bgmVolume = percent;
    return Service();
}

// Moves the position set by EnvPos into the channel's playing position, then zeroes the waiting
// one, so a later play without a new EnvPos starts at 0, 0. The move must come before the zeroing.
// The outcome carries the position used; the sound number is stored unchecked.
CommandOutcome PlayEnv(GameState& state, int32_t channel, int32_t sound) {
    if (!Below(channel, GameState::kChannels)) {
        return {};
    }
    state.envIds[channel] = sound;
    state.envPositions[channel][0] = state.envNextPositions[channel][0];
    state.envPositions[channel][1] = state.envNextPositions[channel][1];
    state.envNextPositions[channel][0] = 0;
    state.envNextPositions[channel][1] = 0;
    CommandOutcome out = Service();
    out.x = state.envPositions[channel][0];
    out.y = state.envPositions[channel][1];
    return out;
}

// Clears only the sound id; the channel's playing position and a position waiting for the next
// play both stay.
CommandOutcome StopEnv(GameState& state, int32_t channel) {
    if (!Below(channel, GameState::kChannels)) {
        return {};
    }
    state.envIds[channel] = -1;
    return Service();
}

// Also ends a SkipDisable: the ban on skipping lasts until the next click wait. The mark kind is 0
// for KeyWait and 1 for PageWait.
CommandOutcome ClickWait(GameState& state, int32_t markKind) {
    state.skipDisabled = 0;
    state.waitMarkKind = markKind;
    state.waitKind = GameState::kWaitClick;
    return ServiceAndYield();
}

// Yields even when the window already has the wanted state; only `changed` tells the two cases
// apart, so it has to be computed before the flag is overwritten.
CommandOutcome MarkTextWindow(GameState& state, bool shown) {
    CommandOutcome out = ServiceAndYield();
    out.changed = (state.textWindowShown != 0) != shown;
    state.textWindowShown = shown ? 1 : 0;
    return out;
}

// Same pattern as MarkTextWindow, but without a yield.
CommandOutcome SetCursor(GameState& state, bool shown) {
    CommandOutcome out = Service();
    out.changed = (state.cursorShown != 0) != shown;
    state.cursorShown = shown ? 1 : 0;
    return out;
}

// The power must be stored first, since the sound level is worked out from it. An unchanged power
// passes through as well, and the outcome asks for nothing.
CommandOutcome RainChanged(GameState& state, int32_t power) {
    state.rainPower = power;
    UpdateRainSoundLevel(state);
    return {};
}

}  // namespace

// Helpers -------------------------------------------------------------------

int32_t MillisecondsToPulses(int64_t milliseconds) {
    // |ms| below 2^58 keeps ms x 30 inside 64 bits; beyond that the result is
    // decided by the sign alone.
    constexpr int64_t kLimit = int64_t{1} << 58;
    // 2^58 x 30 is about 8.6 x 10^18, still under the 64-bit limit of about 9.2 x 10^18. Times
    // this long exceed INT32_MAX pulses anyway, so the answer is the same as after clamping.
    if (milliseconds >= kLimit) {
        return INT32_MAX;
    }
    if (milliseconds <= -kLimit) {
        return 1;
    }
    // 30 pulses a second, rounded down: 1000 ms give 30 and 100 ms give 3. Since 33 ms would give
    // 0, the lower clamp makes it 1; zero and negative times also become 1.
    const int64_t pulses = milliseconds * 30 / 1000;
    return static_cast<int32_t>(std::clamp<int64_t>(pulses, 1, INT32_MAX));
}

// Steps of 50: 0-49 is level 0, 50-99 level 1, and 200 upwards level 4. The cap matters at
// 250-255, where the division gives 5.
int32_t RainLevelOf(int32_t power) {
    return power < 0 ? 0 : std::min(power / 50, 4);
}

// The result is -1 for no rain sound, 0-4 for one set of levels and 5-9 for the other. Call it
// after the weather, the rain power or the current background changes, since it reads all three.
void UpdateRainSoundLevel(GameState& state) {
    constexpr int32_t kRain = 2;
    // Going to -1 also forgets which of the two sets was in use, so after the rain returns a white
    // or black background cannot bring it back; a real one must be applied first.
    if (state.weather != kRain) {
        state.rainSoundLevel = -1;
        return;
    }
    const int32_t level = RainLevelOf(state.rainPower);
    const int32_t background = state.backgroundCurrent;
    // White and black are recognised by the last three digits, whatever the thousands say.
    const int32_t plain = background % 1000;
    if (plain == GameState::kBackgroundWhite || plain == GameState::kBackgroundBlack) {
        // White and black keep the indoor or outdoor choice of the last real
        // background.
        if (state.rainSoundLevel < 0) {
            state.rainSoundLevel = -1;
        } else if (state.rainSoundLevel <= 4) {
            // The old value is read only to tell the sets apart; the level itself follows the
            // present power. At power 120 an old 4 becomes 2, and an old 9 becomes 7 in the branch
            // below.
            state.rainSoundLevel = level;
        } else {
            state.rainSoundLevel = level + 5;
        }
        return;
    }
    // The thousands digit picks the set: at power 120 (level 2) background 1200 gives 7 and
    // background 2200 gives 2.
    state.rainSoundLevel = background / 1000 == 1 ? level + 5 : level;
}

CommandOutcome ApplyStage(GameState& state, SystemRecord& system, bool replay,
                          const StageHostStep& hostStep) {
    // The background goes first because both the CG-seen bit and the rain sound level below read
    // the current one.
    state.backgroundCurrent = state.backgroundPending;
    TakePendingCharacters(state);
    if (!replay) {
        SetCgSeenOfId(system, state.backgroundCurrent);
    }
    // Runs between taking and settling, so the host finds the new stage in place with its moves
    // and the fade speed still set. An empty function is skipped.
    if (hostStep) {
        hostStep();
    }
    SettlePendingCharacters(state);
    // A FadeSpeed command therefore counts for one stage change only. The reset has to wait until
    // the host step has run.
    state.fadeSpeed = 100;
    UpdateRainSoundLevel(state);
    return ServiceAndYield();
}

// The characters-only form of ApplyStage: a pending background stays pending, no CG-seen bit is
// set, and the fade speed and rain sound level are kept.
CommandOutcome CommitCharacters(GameState& state, const StageHostStep& hostStep) {
    TakePendingCharacters(state);
    if (hostStep) {
        hostStep();
    }
    SettlePendingCharacters(state);
    return ServiceAndYield();
}

// Text ----------------------------------------------------------------------

CommandOutcome Text(GameState& state, const char* expandedText, int32_t messageId) {
    // The message is stored before the window test, so it is kept whether or not the window has to
    // be opened.
    state.SetMessage(expandedText, messageId);
    // With the window already open nothing more is asked of the caller; otherwise this command
    // opens it and yields, as TextShow would.
    if (state.textWindowShown != 0) {
        return {};
    }
    state.textWindowShown = 1;
    CommandOutcome out = ServiceAndYield();
    out.changed = true;
    return out;
}

// Moves the page and the backlog on together, as Select does, so their lines stay in step.
CommandOutcome NewLine(GameState& state) {
    state.pageLine = Increment(state.pageLine);
    state.BacklogNewLine();
    return Service();
}

// FlushPage does all the work on the page and its counters; no yield follows.
CommandOutcome NewPage(GameState& state) {
    state.FlushPage();
    return Service();
}

CommandOutcome TextShow(GameState& state) {
    return MarkTextWindow(state, true);
}

CommandOutcome TextHide(GameState& state) {
    return MarkTextWindow(state, false);
}

// Accepts 0 to 3000 and the single value 10000; 3001 or 9999 leaves the old speed.
CommandOutcome TextSpeed(GameState& state, int32_t speed) {
    if (!Below(speed, 3001) && speed != 10000) {
        return {};
    }
    state.textSpeed = speed;
    return Changed(true);
}

// Both sides are reduced to on or off before comparing, so 2 counts as the same mode as 1.
// Repeating the present mode does nothing and, above all, does not flush the page.
CommandOutcome NovelMode(GameState& state, int32_t on) {
    const bool novel = on != 0;
    if (novel == (state.novelMode != 0)) {
        return {};
    }
    // Flushed while novelMode still holds the old mode, so FlushPage sees the mode the page was
    // written in.
    state.FlushPage();
    state.novelMode = novel ? 1 : 0;
    CommandOutcome out = ServiceAndYield();
    out.changed = true;
    return out;
}

// Both coordinates are checked before the state is touched; a column of kLineBytes or a line of
// kPageLines is already too large.
CommandOutcome Locate(GameState& state, int32_t column, int32_t line) {
    if (!Below(column, GameState::kLineBytes) || !Below(line, GameState::kPageLines)) {
        return {};
    }
    state.Locate(column, line);
    return Service();
}

// A negative number from AddRuby means nothing was added, and the command has no effect. Otherwise
// the number travels in `value` without the push flag, so it is not a result for the machine's
// stack.
CommandOutcome Ruby(GameState& state, const char* expandedText, int32_t baseLength) {
    const int32_t number = state.AddRuby(expandedText, baseLength);
    if (number < 0) {
        return {};
    }
    CommandOutcome out = ServiceAndYield();
    out.value = number;
    out.changed = true;
    return out;
}

CommandOutcome TextSize(GameState& state, int32_t size) {
    state.textSize = size;
    return {};
}

CommandOutcome TextColor(GameState& state, int32_t colour) {
    state.textColour = colour;
    return {};
}

// Waits, flow and choices ---------------------------------------------------

CommandOutcome KeyWait(GameState& state) {
    return ClickWait(state, 0);
}

CommandOutcome PageWait(GameState& state) {
    return ClickWait(state, 1);
}

// Only raises the flag: the outcome neither yields nor stops.
CommandOutcome GoTitle(GameState& state) {
    state.endFlag = 1;
    return {};
}

// The argument goes into flowArg, which ShowEnding also writes, so it holds only the latest of the
// two. stopFlag in the state and `stops` in the outcome are set together, as in Select.
CommandOutcome GoBattle(GameState& state, int32_t n) {
    state.flowArg = n;
    state.waitKind = GameState::kWaitBattle;
    state.stopFlag = 1;
    CommandOutcome out = ServiceAndYield();
    out.stops = true;
    return out;
}

// Stores the four choices and stops until one is made. The caller must pass texts that are already
// expanded; a null entry becomes an empty choice.
CommandOutcome Select(GameState& state, std::span<const char* const, 4> expandedTexts) {
    CommandOutcome out = ServiceAndYield();
    out.stops = true;
    // In novel mode the choices must not run on from written text, so a line with something on it
    // is closed first. An empty line, whose first byte is 0, is used as it is.
    if (state.novelMode != 0 && state.GetPageLine(state.pageLine)[0] != 0) {
        state.pageLine = Increment(state.pageLine);
        state.BacklogNewLine();
        out.changed = true;
    }
    for (int i = 0; i < GameState::kChoices; ++i) {
        state.SetChoiceText(i, "");
    }
    // Indexes the span up to kChoices, so that constant must not exceed the span's four entries.
    for (int i = 0; i < GameState::kChoices; ++i) {
        const char* text = expandedTexts[static_cast<size_t>(i)];
        state.SetChoiceText(i, text != nullptr ? text : "");
    }
    state.waitKind = GameState::kWaitChoice;
    state.stopFlag = 1;
    return out;
}

// Keeps the argument and pushes 0 whatever it is, so a script that takes the result finds one.
CommandOutcome ExSelect(GameState& state, int32_t n) {
    state.exSelectArg = n;
    return Pushed(0);
}

CommandOutcome SkipDisable(GameState& state, int32_t on) {
    state.skipDisabled = on != 0 ? 1 : 0;
    return {};
}

CommandOutcome SetStage(GameState& state, int32_t n) {
    state.stageNumber = n;
    return {};
}

CommandOutcome Random(int32_t n, JnRandom& rng) {
    // Answers 0 without drawing, so the generator's sequence does not advance. The test also keeps
    // a negative n from becoming a huge unsigned bound below.
    if (n <= 0) {
        return Pushed(0);
    }
    // NextBelow draws 16 bits: n above 65536 is taken as 65536.
    return Pushed(static_cast<int32_t>(rng.NextBelow(static_cast<uint32_t>(n))));
}

// Unlocks -------------------------------------------------------------------

CommandOutcome SetAlbum(SystemRecord& system, bool replay, int32_t pictureId) {
    // Checked here as well as in SetCgSeenOfId, because the outcome must be known during a replay
    // too, when nothing is stored. Id 1750 gives bit 250; id 1300 gives -200 and is refused.
    const int32_t bit = pictureId % 1000 - 500;
    if (!Below(bit, SystemRecord::kCgSeenBits)) {
        return {};
    }
    if (!replay) {
        SetCgSeenOfId(system, pictureId);
    }
    return Changed(true);
}

CommandOutcome ShowOpening(SystemRecord& system, bool replay) {
    if (!replay) {
        SetFlagBit(system.cgSeen, sizeof system.cgSeen, kCgSeenOpening, true);
    }
    return ServiceAndYield();
}

// Endings 1 to 6 use bits 381 to 386. flowArg is set during a replay as well, since it is state
// for showing the ending and not an unlock.
CommandOutcome ShowEnding(GameState& state, SystemRecord& system, bool replay, int32_t n) {
    if (n < 1 || n > 6) {
        return {};
    }
    state.flowArg = n;
    if (!replay) {
        SetFlagBit(system.cgSeen, sizeof system.cgSeen, kCgSeenOpening + n, true);
    }
    return ServiceAndYield();
}

// `changed` means the number was accepted: it is true during a replay and for an achievement
// already held.
CommandOutcome SetAchievement(SystemRecord& system, bool replay, int32_t n) {
    if (!Below(n, SystemRecord::kAchievementBits)) {
        return {};
    }
    if (!replay) {
        SetFlagBit(system.achievements, sizeof system.achievements, n, true);
    }
    return Changed(true);
}

// Cursor, backlog, place ----------------------------------------------------

CommandOutcome ShowCursor(GameState& state) {
    return SetCursor(state, true);
}

CommandOutcome HideCursor(GameState& state) {
    return SetCursor(state, false);
}

// The voices are filled with -1 because zero bytes would read as voice number 0.
CommandOutcome BacklogClear(GameState& state) {
    std::memset(state.backlogLines, 0, sizeof state.backlogLines);
    state.backlogOldest = 0;
    state.backlogNewest = 0;
    std::fill(std::begin(state.backlogVoices), std::end(state.backlogVoices), -1);
    return {};
}

CommandOutcome ShowPlace(GameState& state, int32_t place) {
    state.placeId = place;
    return Service();
}

// Weather and calendar ------------------------------------------------------

CommandOutcome SetWeather(GameState& state, int32_t kind) {
    // Kinds 0 to 5, of which 2 is rain. The rain sound level is not worked out here; ApplyStage
    // and the rain-power commands do that.
    if (!Below(kind, 6)) {
        return {};
    }
    state.weather = kind;
    return Changed(true);
}

CommandOutcome GetWeather(const GameState& state) {
    return Pushed(state.weather);
}

CommandOutcome SetDate(GameState& state, int32_t mmdd) {
    state.SetDate(mmdd);
    return Service();
}

CommandOutcome SetTime(GameState& state, int32_t hhmm) {
    state.SetTime(hhmm);
    return Service();
}

CommandOutcome AddDay(GameState& state, int32_t n) {
    state.AddDays(n);
    return Service();
}

CommandOutcome AddMin(GameState& state, int32_t n) {
    state.AddMinutes(n);
    return Service();
}

// Month and day as one decimal number: 15 July gives 715.
CommandOutcome GetDate(const GameState& state) {
    return Pushed(state.month * 100 + state.day);
}

CommandOutcome GetMonth(const GameState& state) {
    return Pushed(state.month);
}

CommandOutcome GetDay(const GameState& state) {
    return Pushed(state.day);
}

// The days since 1 January, modulo 7, so 0 is the weekday on which 1 January falls. The table is
// that of a common year: 3 March gives 59 + 3 - 1 = 61, which is 5, and 29 February gives the same
// answer as 1 March.
CommandOutcome GetWeek(const GameState& state) {
    static constexpr int32_t kDaysBefore[12] = {0,   31,  59,  90,  120, 151,
                                                181, 212, 243, 273, 304, 334};
    // A month outside 1 to 12 counts no days before it, so the table is never read out of bounds.
    const int32_t before = Below(state.month - 1, 12) ? kDaysBefore[state.month - 1] : 0;
    const int32_t days = before + state.day - 1;
    // C's remainder keeps the sign; adding 7 and reducing again turns -1 into 6.
    return Pushed((days % 7 + 7) % 7);
}

// Hour and minute as one decimal number: 9:05 gives 905.
CommandOutcome GetTime(const GameState& state) {
    return Pushed(state.hour * 100 + state.minute);
}

CommandOutcome GetHour(const GameState& state) {
    return Pushed(state.hour);
}

CommandOutcome GetMin(const GameState& state) {
    return Pushed(state.minute);
}

// Does nothing in novel mode; TimeShow follows the same rule by calling this.
CommandOutcome DateShow(const GameState& state) {
    return state.novelMode != 0 ? CommandOutcome{} : Service();
}

CommandOutcome TimeShow(const GameState& state) {
    return DateShow(state);
}

// Voice, music, sound effects, environment ----------------------------------

CommandOutcome Voice(GameState& state, int32_t voiceNumber) {
    CommandOutcome out = Service();
    // The voice is tied to the message that holds the newest backlog line. Several lines share one
    // entry, hence the division, and a second voice for the same message replaces the first.
    if (Below(state.backlogNewest, GameState::kBacklogLines)) {
        state.backlogVoices[state.backlogNewest / GameState::kBacklogLinesPerMessage] = voiceNumber;
        out.changed = true;
    }
    // The position from VoicePos is handed over and then zeroed, so it serves this voice only.
    out.x = state.voicePosition[0];
    out.y = state.voicePosition[1];
    state.voicePosition[0] = 0;
    state.voicePosition[1] = 0;
    return out;
}

CommandOutcome VoiceVol(GameState& state, int32_t percent) {
    if (!Below(percent, 101)) {
        return {};
    }
    state.voiceVolume = percent;
    return Service();
}

// Waits for the next Voice command; a second call before that replaces it.
CommandOutcome VoicePos(GameState& state, int32_t x, int32_t y) {
    state.voicePosition[0] = x;
    state.voicePosition[1] = y;
    return {};
}

CommandOutcome BGMPlay(GameState& state, int32_t track) {
    return PlayBgm(state, track);
}

// Leaves the same state as BGMPlay, so the state alone does not tell which of the two was used.
CommandOutcome BGMPlayQ(GameState& state, int32_t track) {
    return PlayBgm(state, track);
}

CommandOutcome BGMStop(GameState& state) {
    return StopBgm(state);
}

CommandOutcome BGMStopQ(GameState& state) {
    return StopBgm(state);
}

CommandOutcome SongStop(GameState& state) {
    return StopBgm(state);
}

CommandOutcome SongStopQ(GameState& state) {
    return StopBgm(state);
}

CommandOutcome BGMVol(GameState& state, int32_t percent) {
    return BgmVolume(state, percent);
}

// Songs and background music share one stored volume, so this also changes what BGMVol set.
CommandOutcome SongVol(GameState& state, int32_t percent) {
    return BgmVolume(state, percent);
}

// Clears bgmId, so music that was playing before the song is forgotten as well. The track is not
// used here; the caller has to take it from the command itself.
CommandOutcome SongPlay(GameState& state, int32_t /*track*/) {
    // A song is not restored after loading.
    return StopBgm(state);
}

CommandOutcome SongPlayQ(GameState& state, int32_t track) {
    return SongPlay(state, track);
}

// The sound number is not recorded, so the state does not show which effects are playing. Only the
// waiting position is used up, and it goes out in x and y.
CommandOutcome SEPlay(GameState& state, int32_t channel, int32_t /*sound*/) {
    if (!Below(channel, GameState::kChannels)) {
        return {};
    }
    CommandOutcome out = Service();
    out.x = state.sePositions[channel][0];
    out.y = state.sePositions[channel][1];
    state.sePositions[channel][0] = 0;
    state.sePositions[channel][1] = 0;
    return out;
}

// Only the channel is checked; there is no stored effect to clear.
CommandOutcome SEStop(int32_t channel) {
    return Below(channel, GameState::kChannels) ? Service() : CommandOutcome{};
}

CommandOutcome SEVol(GameState& state, int32_t channel, int32_t percent) {
    // Both arguments must be in range before anything is stored: the channel because it indexes
    // the array, the percentage because 0 to 100 is the volume's range.
    if (!Below(channel, GameState::kChannels) || !Below(percent, 101)) {
        return {};
    }
    state.seVolumes[channel] = percent;
    return Service();
}

// Kept for the next SEPlay on this channel, which resets it to 0, 0.
CommandOutcome SEPos(GameState& state, int32_t channel, int32_t x, int32_t y) {
    if (!Below(channel, GameState::kChannels)) {
        return {};
    }
    state.sePositions[channel][0] = x;
    state.sePositions[channel][1] = y;
    return Changed(true);
}

CommandOutcome EnvPlay(GameState& state, int32_t channel, int32_t sound) {
    return PlayEnv(state, channel, sound);
}

CommandOutcome EnvPlayF(GameState& state, int32_t channel, int32_t sound) {
    return PlayEnv(state, channel, sound);
}

CommandOutcome EnvStop(GameState& state, int32_t channel) {
    return StopEnv(state, channel);
}

CommandOutcome EnvStopF(GameState& state, int32_t channel) {
    return StopEnv(state, channel);
}

CommandOutcome EnvVol(GameState& state, int32_t channel, int32_t percent) {
    if (!Below(channel, GameState::kChannels) || !Below(percent, 101)) {
        return {};
    }
    state.envVolumes[channel] = percent;
    return Service();
}

// Writes the waiting position, not the one in use: a sound already playing on the channel keeps
// its own until PlayEnv takes this one over.
CommandOutcome EnvPos(GameState& state, int32_t channel, int32_t x, int32_t y) {
    if (!Below(channel, GameState::kChannels)) {
        return {};
    }
    state.envNextPositions[channel][0] = x;
    state.envNextPositions[channel][1] = y;
    return Changed(true);
}

// Rain ----------------------------------------------------------------------

CommandOutcome RainVol(GameState& state, int32_t percent) {
    // The volume is separate from the rain's power and does not touch the sound level.
    if (!Below(percent, 101)) {
        return {};
    }
    state.rainVolume = percent;
    return Service();
}

CommandOutcome SetRainPower(GameState& state, int32_t power) {
    return RainChanged(state, ClampPower(power));
}

CommandOutcome GetRainPower(const GameState& state) {
    return Pushed(state.rainPower);
}

CommandOutcome GetRainLevel(const GameState& state) {
    return Pushed(RainLevelOf(state.rainPower));
}

// Takes 0 to 3 and stores the lowest power of that level: 0, 50, 100 or 150.
CommandOutcome SetRainLevel(GameState& state, int32_t level) {
    if (!Below(level, 4)) {
        return {};
    }
    return RainChanged(state, level * 50);
}

// Adds in 64 bits, so a huge n meets the clamp and does not wrap round. A negative n lowers the
// power.
CommandOutcome AddRainPower(GameState& state, int32_t n) {
    return RainChanged(state, ClampPower(int64_t{state.rainPower} + n));
}

CommandOutcome SubRainPower(GameState& state, int32_t n) {
    return RainChanged(state, ClampPower(int64_t{state.rainPower} - n));
}

// Adds n but always climbs at least one level until the top. From 60, n = 10 gives 70, still level
// 1, so the power is raised to 100; n = 60 gives 120, which is kept. Even n = 0 climbs.
CommandOutcome AddRainPowLv(GameState& state, int32_t n) {
    if (n < 0) {
        return {};
    }
    const int32_t level = RainLevelOf(state.rainPower);
    // No level is left to climb to, so the power goes straight to its maximum whatever n is.
    if (level >= 4) {
        return RainChanged(state, 255);
    }
    int32_t power = ClampPower(int64_t{state.rainPower} + n);
    if (RainLevelOf(power) == level) {
        power = std::min((level + 1) * 50, 255);
    }
    return RainChanged(state, power);
}

// The mirror of AddRainPowLv: it falls at least one level. From 120, n = 10 gives 110, still level
// 2, so the power drops to 99, the top of level 1; n = 50 gives 70, which is kept. Level 0 goes to
// 0.
CommandOutcome SubRainPowLv(GameState& state, int32_t n) {
    if (n < 0) {
        return {};
    }
    const int32_t level = RainLevelOf(state.rainPower);
    if (level == 0) {
        return RainChanged(state, 0);
    }
    int32_t power = ClampPower(int64_t{state.rainPower} - n);
    if (RainLevelOf(power) == level) {
        power = level * 50 - 1;
    }
    return RainChanged(state, power);
}

// Backgrounds and the stage -------------------------------------------------

CommandOutcome SetBG(GameState& state, int32_t background) {
    // Nothing shows until an ApplyStage command runs; CommitCharacters does not take it over.
    state.backgroundPending = background;
    return {};
}

CommandOutcome SetWhite(GameState& state) {
    return SetBG(state, GameState::kBackgroundWhite);
}

CommandOutcome SetBlack(GameState& state) {
    return SetBG(state, GameState::kBackgroundBlack);
}

CommandOutcome Fade(GameState& state, SystemRecord& system, bool replay,
                    const StageHostStep& hostStep) {
    return ApplyStage(state, system, replay, hostStep);
}

CommandOutcome FadeBG(GameState& state, SystemRecord& system, bool replay, int32_t background,
                      const StageHostStep& hostStep) {
    state.backgroundPending = background;
    return ApplyStage(state, system, replay, hostStep);
}

CommandOutcome WhiteOut(GameState& state, SystemRecord& system, bool replay,
                        const StageHostStep& hostStep) {
    return FadeBG(state, system, replay, GameState::kBackgroundWhite, hostStep);
}

CommandOutcome BlackOut(GameState& state, SystemRecord& system, bool replay,
                        const StageHostStep& hostStep) {
    return FadeBG(state, system, replay, GameState::kBackgroundBlack, hostStep);
}

// The floor of 1 keeps zero and negative speeds out of the state. The value holds until the next
// ApplyStage puts 100 back.
CommandOutcome FadeSpeed(GameState& state, int32_t speed) {
    state.fadeSpeed = std::max(speed, 1);
    return {};
}

// Layouts 0 to 3. Pending like the characters, it takes effect with the next commit or stage
// change.
CommandOutcome SetPriority(GameState& state, int32_t layout) {
    if (!Below(layout, 4)) {
        return {};
    }
    state.layoutPending = layout;
    return Changed(true);
}

// Characters ----------------------------------------------------------------

CommandOutcome ActionChar(GameState& state, const StageHostStep& hostStep) {
    // Makes no edit of its own, hence `false`: it shows what the Set... commands have gathered.
    return Committed(state, false, hostStep);
}

// Edits the pending table only, so several of these can be gathered and shown together by one
// ActionChar or Fade.
CommandOutcome SetShowChar(GameState& state, int32_t character, int32_t slotCode, int32_t effect,
                           int32_t lock) {
    return Changed(charcmd::SetShowChar(state.charsPending, PendingSpeaking(state), character,
                                        slotCode, effect, lock));
}

// Edits and commits in one go, which also shows any changes still pending from earlier Set...
// commands.
CommandOutcome ShowCharLK(GameState& state, int32_t character, int32_t slotCode,
                          const StageHostStep& hostStep) {
    const bool edited =
        charcmd::ShowCharLK(state.charsPending, PendingSpeaking(state), character, slotCode);
    return Committed(state, edited, hostStep);
}

CommandOutcome ShowCharUL(GameState& state, int32_t character, int32_t slotCode,
                          const StageHostStep& hostStep) {
    const bool edited =
        charcmd::ShowCharUL(state.charsPending, PendingSpeaking(state), character, slotCode);
    return Committed(state, edited, hostStep);
}

CommandOutcome SetHideChar(GameState& state, int32_t slotCode, int32_t effect, int32_t lock) {
    return Changed(
        charcmd::SetHideChar(state.charsPending, PendingSpeaking(state), slotCode, effect, lock));
}

CommandOutcome HideCharLK(GameState& state, int32_t slotCode, const StageHostStep& hostStep) {
    const bool edited = charcmd::HideCharLK(state.charsPending, PendingSpeaking(state), slotCode);
    return Committed(state, edited, hostStep);
}

CommandOutcome HideCharUL(GameState& state, int32_t slotCode, const StageHostStep& hostStep) {
    const bool edited = charcmd::HideCharUL(state.charsPending, PendingSpeaking(state), slotCode);
    return Committed(state, edited, hostStep);
}

CommandOutcome SetMoveChar(GameState& state, int32_t slotCode, int32_t effect, int32_t lock) {
    return Changed(
        charcmd::SetMoveChar(state.charsPending, PendingSpeaking(state), slotCode, effect, lock));
}

CommandOutcome MoveCharLK(GameState& state, int32_t slotCode, int32_t effect,
                          const StageHostStep& hostStep) {
    const bool edited =
        charcmd::MoveCharLK(state.charsPending, PendingSpeaking(state), slotCode, effect);
    return Committed(state, edited, hostStep);
}

CommandOutcome MoveCharUL(GameState& state, int32_t slotCode, int32_t effect,
                          const StageHostStep& hostStep) {
    const bool edited =
        charcmd::MoveCharUL(state.charsPending, PendingSpeaking(state), slotCode, effect);
    return Committed(state, edited, hostStep);
}

// One edit over the whole pending table followed by a single commit, so all the moves happen in
// the same step.
CommandOutcome AllMoveChar(GameState& state, int32_t effect, const StageHostStep& hostStep) {
    const bool edited = charcmd::AllMoveChar(state.charsPending, PendingSpeaking(state), effect);
    return Committed(state, edited, hostStep);
}

CommandOutcome AllHideChar(GameState& state, const StageHostStep& hostStep) {
    const bool edited = charcmd::AllHideChar(state.charsPending, PendingSpeaking(state));
    return Committed(state, edited, hostStep);
}

CommandOutcome SetChangeChar(GameState& state, int32_t slotCode, int32_t character) {
    return Changed(
        charcmd::SetChangeChar(state.charsPending, PendingSpeaking(state), slotCode, character));
}

// Goes through ApplyStage, unlike the show, hide and move commands: a background waiting from
// SetBG appears with it, and the fade speed returns to 100.
CommandOutcome ChangeChar(GameState& state, SystemRecord& system, bool replay, int32_t slotCode,
                          int32_t character, const StageHostStep& hostStep) {
    const bool edited =
        charcmd::ChangeChar(state.charsPending, PendingSpeaking(state), slotCode, character);
    return Applied(state, system, replay, edited, hostStep);
}

// Hides through a full stage change, while AllHideChar commits the characters alone.
CommandOutcome AllHideCharFade(GameState& state, SystemRecord& system, bool replay,
                               const StageHostStep& hostStep) {
    const bool edited = charcmd::AllHideCharFade(state.charsPending, PendingSpeaking(state));
    return Applied(state, system, replay, edited, hostStep);
}

CommandOutcome SetAllHideChar(GameState& state) {
    return Changed(charcmd::SetAllHideChar(state.charsPending, PendingSpeaking(state)));
}

// Speaking ------------------------------------------------------------------

CommandOutcome SpeakPos(GameState& state, int32_t slot) {
    // Only the low four bits count, so 0x12 means slot 2. The mask also rules out negative
    // indexes, which leaves just the upper bound to check.
    const int32_t index = slot & 0x0F;
    if (index >= GameState::kCharSlots) {
        return {};
    }
    // Exactly one slot ends up speaking; the others are switched off in the same pass.
    for (int i = 0; i < GameState::kCharSlots; ++i) {
        SetSpeaking(state, i, i == index);
    }
    return Service();
}

CommandOutcome SpeakPosAll(GameState& state) {
    for (int i = 0; i < GameState::kCharSlots; ++i) {
        SetSpeaking(state, i, true);
    }
    return Service();
}

CommandOutcome SpeakClear(GameState& state) {
    for (int i = 0; i < GameState::kCharSlots; ++i) {
        SetSpeaking(state, i, false);
    }
    return Service();
}

// Looks at the characters on stage now, not the pending ones. `speakers` is indexed by character
// id and gives that character's speaker number, so several slots may speak at once.
CommandOutcome SpeakChar(GameState& state, int32_t speaker, SpeakerTable speakers) {
    for (int i = 0; i < GameState::kCharSlots; ++i) {
        const int32_t id = state.charsCurrent.showId[i];
        // A negative speaker silences every slot. The range check on the id must come before the
        // lookup, since a slot may hold an id that the table does not cover.
        const bool speaks = speaker >= 0 && Below(id, static_cast<uint32_t>(speakers.size())) &&
                            speakers[static_cast<size_t>(id)] == speaker;
        SetSpeaking(state, i, speaks);
    }
    return Service();
}

// Message box ---------------------------------------------------------------

CommandOutcome ChangeMesBox(GameState& state, int32_t style) {
    if (style == state.messageBoxStyle) {
        return {};
    }
    CommandOutcome out = Service();
    // The old style is saved before it is overwritten. A new style outside 0 to 5 leaves both
    // stored styles alone, though the service request still goes out.
    if (Below(style, 6)) {
        state.previousMessageBoxStyle = state.messageBoxStyle;
        state.messageBoxStyle = style;
        out.changed = true;
    }
    return out;
}

}  // namespace cmdeffect
