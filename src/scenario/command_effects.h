#pragma once

// The state effects of the script commands, one function per command, as
// plain functions over the records.
//
// A command handler pops its arguments, calls the function of its command
// with them (in push order), pushes `CommandOutcome::value` when `push` is
// set, calls its host service when `service` is set and the engine is not
// state-only, and sets the engine's wait flag when `yields` is set. The
// functions never call a host; they only change the `GameState` (and the
// `SystemRecord` where a command writes it) and report what the handler needs
// to know.
//
// Common rules kept here:
// - Range checks are unsigned: a negative number is out of every range, and
//   a command whose number is out of range is ignored as a whole (no state
//   change, no service, no yield) unless its comment says otherwise.
// - With `replay` set nothing writes the `SystemRecord` (CG-seen bits,
//   achievements); the game state changes the same either way.
// - A command that stops (`Select`, `GoBattle`) sets the stop flag and its
//   wait kind itself and reports `stops` and `yields`.
// - Indexes taken from the record (channel, backlog position, month,
//   character id) are checked before use, so a damaged record cannot make a
//   function reach outside its arrays.
//
// The stage commands have a host step in the middle: the stage transition
// reads the fade speed that the application resets afterwards. Those
// functions take the host step as a callable (`StageHostStep`) and run it in
// its place; an empty callable (state-only) skips it.

#include <cstdint>
#include <functional>
#include <span>

#include "engine/random.h"
#include "scenario/game_state.h"
#include "scenario/system_record.h"

namespace cmdeffect {

struct CommandOutcome {
    int32_t value = 0;  // the result pushed when `push`; for `Ruby` the ruby number for the service
    bool push = false;  // the handler pushes `value`
    bool changed = false;  // the command's state change took place (meaning per command)
    bool service = false;  // the host service of the command is due (skipped when state-only)
    bool yields = false;   // the engine's wait flag is to be set
    bool stops = false;    // the stop flag and a wait kind were set
    int32_t x = 0;         // sound position handed to the service (`Voice`, `SEPlay`, `EnvPlay`)
    int32_t y = 0;

    bool operator==(const CommandOutcome&) const = default;
};

// The host step inside the stage commands: `TAvgUnit::StageTransition` for
// the applying commands, `TAvgUnit::StageCommand` for the committing ones.
using StageHostStep = std::function<void()>;

// The speaker table of `SpeakChar`: the speaker number of each character id.
using SpeakerTable = std::span<const int32_t, 1000>;

// Helpers -------------------------------------------------------------------

// Script milliseconds as clock pulses: n x 30 / 1000 (truncated), at least 1.
// Computed in 64 bits and clamped to INT32_MAX, so no operand overflows.
int32_t MillisecondsToPulses(int64_t milliseconds);
// The rain level of a power: power / 50, at most 4 (levels 0 to 4). A power
// below 0 (only in a damaged record) counts as level 0.
int32_t RainLevelOf(int32_t power);
// `ScriptEngine::UpdateRainSoundLevel`: the rain sound level (-1 none, 0..4
// outdoors, 5..9 indoors) from the weather, the rain power and the current
// background.
void UpdateRainSoundLevel(GameState& state);

// Applying the stage (`ScriptEngine::ApplyStage`): 1. current background,
// character table, speaking flags and layout from the pending ones; 2. unless
// replay the CG-seen bit of the current background (when (id mod 1000) - 500
// lies in 0..399); 3. `hostStep`; 4. the pending table's positions -100,
// changed flags 0 and leaving ids -1; 5. fade speed 100 and the rain sound
// level updated. Yields; `service` is set (the transition is the host step).
CommandOutcome ApplyStage(GameState& state, SystemRecord& system, bool replay,
                          const StageHostStep& hostStep);
// Committing characters (`ScriptEngine::CommitCharacters`): step 1 without
// the background, `hostStep`, step 4. No CG-seen bit, fade speed or rain
// sound level. Yields; `service` is set.
CommandOutcome CommitCharacters(GameState& state, const StageHostStep& hostStep);

// Text ----------------------------------------------------------------------

// 0x40: stores the expanded text, its id and read flag (`GameState::SetMessage`);
// when the text window was hidden it is marked shown, `changed`, `service`
// (`SyncTextWindow`) and `yields`.
CommandOutcome Text(GameState& state, const char* expandedText, int32_t messageId);
// 0x41: page line + 1 and a new backlog line. `service` (`NovelNewLine` in
// novel mode, else `MesNewLine`).
CommandOutcome NewLine(GameState& state);
// 0x42: the page flushed into the backlog. `service` (`ClearNovelPage` or
// `ClearMesPage` by the novel mode).
CommandOutcome NewPage(GameState& state);
// 0x43 / 0x44: marks the text window shown (hidden); `changed` when it was
// not. `service` (`SyncTextWindow`) and `yields` always.
CommandOutcome TextShow(GameState& state);
CommandOutcome TextHide(GameState& state);
// 0x45: the text speed when 0..3000 or exactly 10000 (`changed`).
CommandOutcome TextSpeed(GameState& state, int32_t speed);
// 0x46: when (on != 0) differs from the novel mode: page flushed, novel mode
// set, `changed`, `service` (`ChangeTextMode`), `yields`. Else nothing.
CommandOutcome NovelMode(GameState& state, int32_t on);
// 0x47: for column 0..87 and line 0..8 `GameState::Locate` and `service`
// (`RedrawPage`).
CommandOutcome Locate(GameState& state, int32_t column, int32_t line);
// 0x48: `GameState::AddRuby` with the expanded text; when it gives a ruby
// number: `value` = the number (for `PlaceRuby`, not pushed), `service`,
// `yields`.
CommandOutcome Ruby(GameState& state, const char* expandedText, int32_t baseLength);
// 0x49, 0x4A: text size and colour, stored as given.
CommandOutcome TextSize(GameState& state, int32_t size);
CommandOutcome TextColor(GameState& state, int32_t colour);

// Waits, flow and choices ---------------------------------------------------

// 0x4D / 0x4E: skip disabled cleared, wait mark kind 0 (1), wait kind 1;
// `service` (`WaitClick`), `yields`.
CommandOutcome KeyWait(GameState& state);
CommandOutcome PageWait(GameState& state);
// 0x4F: the end flag.
CommandOutcome GoTitle(GameState& state);
// 0x50: flow argument n, wait kind 4, stop flag; `service`, `stops`,
// `yields`. The battle result is pushed by the controller on resume.
CommandOutcome GoBattle(GameState& state, int32_t n);
// 0x51: in novel mode, when the current page line holds text, page line + 1
// and a new backlog line (`changed`: the handler moves the novel window to its
// next line too); the four choice texts from the already expanded operands
// (null or empty: no choice); wait kind 2, stop flag; `service`
// (`ShowChoices`), `stops`, `yields`. The chosen index is pushed by the
// controller.
CommandOutcome Select(GameState& state, std::span<const char* const, 4> expandedTexts);
// 0x52: ExSelect argument n; pushes 0.
CommandOutcome ExSelect(GameState& state, int32_t n);
// 0x55: skip disabled = on != 0.
CommandOutcome SkipDisable(GameState& state, int32_t on);
// 0x56: the stage number.
CommandOutcome SetStage(GameState& state, int32_t n);
// 0x57: pushes 0 for n <= 0, else `rng.NextBelow(n)`. The generator draws at
// most 16 bits: every n above 65536 gives a value in 0..65535 only.
CommandOutcome Random(int32_t n, JnRandom& rng = GameRandom());

// Unlocks -------------------------------------------------------------------

// 0x58: unless replay the CG-seen bit (id mod 1000) - 500 (C remainder) when
// it lies in 0..399 (`changed` when the id names a bit, also in replay).
CommandOutcome SetAlbum(SystemRecord& system, bool replay, int32_t pictureId);
// 0x5C: unless replay CG-seen bit 380; `service`, `yields`.
CommandOutcome ShowOpening(SystemRecord& system, bool replay);
// 0x5D: for n 1..6 only: flow argument n, unless replay CG-seen bit 380 + n,
// `service`, `yields`. Other n: nothing at all.
CommandOutcome ShowEnding(GameState& state, SystemRecord& system, bool replay, int32_t n);
// 0x71: for n 0..63, unless replay, achievement bit n (`changed` for 0..63).
CommandOutcome SetAchievement(SystemRecord& system, bool replay, int32_t n);

// Cursor, backlog, place ----------------------------------------------------

// 0x59 / 0x5A: cursor shown set (cleared); `changed` when it flipped;
// `service` (`UpdateCursor`) always.
CommandOutcome ShowCursor(GameState& state);
CommandOutcome HideCursor(GameState& state);
// 0x5E: all 1000 backlog lines zero, oldest and newest 0, all voices -1.
CommandOutcome BacklogClear(GameState& state);
// 0x70: the place id; `service` (`ShowPlace`, which the host gives only when
// "ShowPlaceName" is on).
CommandOutcome ShowPlace(GameState& state, int32_t place);

// Weather and calendar ------------------------------------------------------

// 0x5F: weather = kind for 0..5. 0x60 pushes the weather.
CommandOutcome SetWeather(GameState& state, int32_t kind);
CommandOutcome GetWeather(const GameState& state);
// 0x61, 0x66, 0x6A, 0x6B: `GameState::SetDate`, `SetTime`, `AddDays`,
// `AddMinutes`; `service` (`LoadCalendar`).
CommandOutcome SetDate(GameState& state, int32_t mmdd);
CommandOutcome SetTime(GameState& state, int32_t hhmm);
CommandOutcome AddDay(GameState& state, int32_t n);
CommandOutcome AddMin(GameState& state, int32_t n);
// 0x62..0x65, 0x67..0x69: the calendar getters (pushed). `GetWeek` is
// (days before the month + day - 1) mod 7 over a year of 365 days (0 is the
// weekday of 1 January); a month outside 1..12 (a damaged record) has no days
// before it, and the result is always 0..6.
CommandOutcome GetDate(const GameState& state);
CommandOutcome GetMonth(const GameState& state);
CommandOutcome GetDay(const GameState& state);
CommandOutcome GetWeek(const GameState& state);
CommandOutcome GetTime(const GameState& state);
CommandOutcome GetHour(const GameState& state);
CommandOutcome GetMin(const GameState& state);
// 0x6C / 0x6E: no state; `service` outside novel mode only. (0x6D and 0x6F
// always call their service.)
CommandOutcome DateShow(const GameState& state);
CommandOutcome TimeShow(const GameState& state);

// Voice, music, sound effects, environment ----------------------------------

// 0x75: the voice of the newest backlog message = the number; `x`, `y` the
// voice position, which is then reset to (0, 0); `service` (`PlayVoice`).
CommandOutcome Voice(GameState& state, int32_t voiceNumber);
// 0x76: voice volume for 0..100; `service` (`ApplyVoiceVolume`).
CommandOutcome VoiceVol(GameState& state, int32_t percent);
// 0x77: the voice position for the next `Voice`.
CommandOutcome VoicePos(GameState& state, int32_t x, int32_t y);
// 0x78 / 0x7A: BGM id = track (-1 when negative); `service` (`BgmPlayer::Play`).
CommandOutcome BGMPlay(GameState& state, int32_t track);
CommandOutcome BGMPlayQ(GameState& state, int32_t track);
// 0x79 / 0x7B / 0x7E / 0x80: BGM id -1; `service` (`BgmPlayer::Stop`).
CommandOutcome BGMStop(GameState& state);
CommandOutcome BGMStopQ(GameState& state);
CommandOutcome SongStop(GameState& state);
CommandOutcome SongStopQ(GameState& state);
// 0x7C / 0x81: BGM volume for 0..100; `service` (`ApplyBgmVolume`).
CommandOutcome BGMVol(GameState& state, int32_t percent);
CommandOutcome SongVol(GameState& state, int32_t percent);
// 0x7D / 0x7F: BGM id -1 (a song is not restored after loading); `service`.
CommandOutcome SongPlay(GameState& state, int32_t track);
CommandOutcome SongPlayQ(GameState& state, int32_t track);
// 0x82: for channel 0..3: `x`, `y` the channel's position, which is then
// reset to (0, 0); `service` (`PlaySE`).
CommandOutcome SEPlay(GameState& state, int32_t channel, int32_t sound);
// 0x83: no state; `service` (`StopSE`) for channel 0..3.
CommandOutcome SEStop(int32_t channel);
// 0x84: for channel 0..3 and percent 0..100 the channel volume; `service`.
CommandOutcome SEVol(GameState& state, int32_t channel, int32_t percent);
// 0x85: for channel 0..3 the position for the next `SEPlay`.
CommandOutcome SEPos(GameState& state, int32_t channel, int32_t x, int32_t y);
// 0x86 / 0x88: for channel 0..3: environment id = sound, position = next
// position (`x`, `y`), next position reset to (0, 0); `service` (`PlayEnv`).
CommandOutcome EnvPlay(GameState& state, int32_t channel, int32_t sound);
CommandOutcome EnvPlayF(GameState& state, int32_t channel, int32_t sound);
// 0x87 / 0x89: for channel 0..3 environment id -1; `service` (`StopEnv`).
CommandOutcome EnvStop(GameState& state, int32_t channel);
CommandOutcome EnvStopF(GameState& state, int32_t channel);
// 0x8A: for channel 0..3 and percent 0..100 the environment volume; `service`.
CommandOutcome EnvVol(GameState& state, int32_t channel, int32_t percent);
// 0x8B: for channel 0..3 the next position of the channel.
CommandOutcome EnvPos(GameState& state, int32_t channel, int32_t x, int32_t y);

// Rain ----------------------------------------------------------------------

// 0x8C: rain volume for 0..100; `service` (the sound bank's rain volume).
CommandOutcome RainVol(GameState& state, int32_t percent);
// 0x8D: power clamped to 0..255; rain sound level updated.
CommandOutcome SetRainPower(GameState& state, int32_t power);
// 0x8E: pushes the rain power. 0x90 pushes its level (`RainLevelOf`).
CommandOutcome GetRainPower(const GameState& state);
CommandOutcome GetRainLevel(const GameState& state);
// 0x8F: for level 0..3 power = level x 50; rain sound level updated.
CommandOutcome SetRainLevel(GameState& state, int32_t level);
// 0x91 / 0x92: power + n (- n) clamped to 0..255; rain sound level updated.
CommandOutcome AddRainPower(GameState& state, int32_t n);
CommandOutcome SubRainPower(GameState& state, int32_t n);
// 0x93: for n >= 0: at level 4 the power becomes 255; else power + n
// (clamped), and at least the next level's first power ((L + 1) x 50).
// Rain sound level updated.
CommandOutcome AddRainPowLv(GameState& state, int32_t n);
// 0x94: for n >= 0: at level 0 the power becomes 0; else power - n
// (clamped), and at least into the level below (L x 50 - 1). Rain sound level
// updated.
CommandOutcome SubRainPowLv(GameState& state, int32_t n);

// Backgrounds and the stage -------------------------------------------------

// 0x99 / 0x9A / 0x9B: background pending = background, 998 (white), 999 (black).
CommandOutcome SetBG(GameState& state, int32_t background);
CommandOutcome SetWhite(GameState& state);
CommandOutcome SetBlack(GameState& state);
// 0x9C..0x9F: (the pending background, then) `ApplyStage`. The transition
// kind is the host step's.
CommandOutcome Fade(GameState& state, SystemRecord& system, bool replay,
                    const StageHostStep& hostStep);
CommandOutcome FadeBG(GameState& state, SystemRecord& system, bool replay, int32_t background,
                      const StageHostStep& hostStep);
CommandOutcome WhiteOut(GameState& state, SystemRecord& system, bool replay,
                        const StageHostStep& hostStep);
CommandOutcome BlackOut(GameState& state, SystemRecord& system, bool replay,
                        const StageHostStep& hostStep);
// 0xA0: fade speed = speed, at least 1.
CommandOutcome FadeSpeed(GameState& state, int32_t speed);
// 0xAF: layout pending for 0..3.
CommandOutcome SetPriority(GameState& state, int32_t layout);

// Characters (the table edits are `charcmd::`'s) ----------------------------
// The queue-only commands return `changed` when the edit was made. The
// committing ones commit (`CommitCharacters`) whether or not the edit was
// made, and `ChangeChar` and `AllHideCharFade` apply the stage either way;
// their `changed` says whether the edit was made.

CommandOutcome ActionChar(GameState& state, const StageHostStep& hostStep);
CommandOutcome SetShowChar(GameState& state, int32_t character, int32_t slotCode, int32_t effect,
                           int32_t lock);
CommandOutcome ShowCharLK(GameState& state, int32_t character, int32_t slotCode,
                          const StageHostStep& hostStep);
CommandOutcome ShowCharUL(GameState& state, int32_t character, int32_t slotCode,
                          const StageHostStep& hostStep);
CommandOutcome SetHideChar(GameState& state, int32_t slotCode, int32_t effect, int32_t lock);
CommandOutcome HideCharLK(GameState& state, int32_t slotCode, const StageHostStep& hostStep);
CommandOutcome HideCharUL(GameState& state, int32_t slotCode, const StageHostStep& hostStep);
CommandOutcome SetMoveChar(GameState& state, int32_t slotCode, int32_t effect, int32_t lock);
CommandOutcome MoveCharLK(GameState& state, int32_t slotCode, int32_t effect,
                          const StageHostStep& hostStep);
CommandOutcome MoveCharUL(GameState& state, int32_t slotCode, int32_t effect,
                          const StageHostStep& hostStep);
CommandOutcome AllMoveChar(GameState& state, int32_t effect, const StageHostStep& hostStep);
CommandOutcome AllHideChar(GameState& state, const StageHostStep& hostStep);
CommandOutcome SetChangeChar(GameState& state, int32_t slotCode, int32_t character);
// Applies the stage with transition 2 (the host step's).
CommandOutcome ChangeChar(GameState& state, SystemRecord& system, bool replay, int32_t slotCode,
                          int32_t character, const StageHostStep& hostStep);
CommandOutcome AllHideCharFade(GameState& state, SystemRecord& system, bool replay,
                               const StageHostStep& hostStep);
CommandOutcome SetAllHideChar(GameState& state);

// Speaking ------------------------------------------------------------------
// Each sets the speaking flags current and pending alike and reports
// `service` (the lip-sync stop).

// 0xB5: the slot is the argument's low four bits: for 0..8 that slot's flags
// true and the others false; 9..15 name no slot and the command does nothing
// at all (no flags, no service).
CommandOutcome SpeakPos(GameState& state, int32_t slot);
// 0xB6 / 0xB7: all nine flags true (false).
CommandOutcome SpeakPosAll(GameState& state);
CommandOutcome SpeakClear(GameState& state);
// 0xBA: slot i speaks when speaker >= 0, its current character id is 0..999
// and the speaker table holds the speaker for that id.
CommandOutcome SpeakChar(GameState& state, int32_t speaker, SpeakerTable speakers);

// Message box ---------------------------------------------------------------

// 0xBB: when the style differs from the current one: `service`
// (`ChangeMesBox` with the style), and for 0..5 previous = current, current =
// style (`changed`). A style outside 0..5 (7, say) is still passed on.
CommandOutcome ChangeMesBox(GameState& state, int32_t style);

}  // namespace cmdeffect
