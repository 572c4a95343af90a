// The command dispatch table (one row per opcode from 0x40 to 0xBB) and the
// handlers of the text, wait, flow, choice, unlock and calendar commands.
//
// Every handler has one shape:
//   1. pop the arguments, the last one first;
//   2. call the command's state effect, `cmdeffect::<Command>` (arguments in
//      push order): it changes the game state, and the system record unless
//      `replay_`, and says what is due in a `CommandOutcome`;
//   3. when `service` is set and `Services()` gives a host (not state-only),
//      call the command's `ScriptHost` service;
//   4. `Finish`: push `value` when `push`, set the wait flag when `yields`.
// Stop commands (`Select`, `GoBattle`) have set the stop flag and wait kind
// in step 2. Commands without a state effect (`Wait`, `ShowMovie`,
// `DateHide`, `TimeHide`, `Effect`, `SpeakOn`, `SpeakOff`) skip it. The
// sound commands are in sound_commands.cpp, the stage, character and
// speaking commands in stage_commands.cpp, `Text`, `NewLine` and `NewPage`
// with the text pump in text_pump.cpp.
//
// Adding a command: declare `void CmdName();` in script_engine.h (the name
// from `kCommandInfo`), define it with its topic and put it in its row
// below. A row left empty faults with `EGameErr`; the twelve rows without a
// name in `kCommandInfo` stay empty.

#include <array>

#include "scenario/command_effects.h"
#include "scenario/command_handler.h"
#include "scenario/command_info.h"
#include "scenario/game_state.h"
#include "scenario/script_engine.h"
#include "scenario/script_host.h"

using cmdeffect::CommandOutcome;
using cmdhandler::Serve;

// The table must have a slot for each opcode from 0x40 to 0xBB, which is 0xBB - 0x40 + 1 = 124.
static_assert(sizeof(ScriptEngine::CommandTable::rows) / sizeof(ScriptEngine::CommandHandler) ==
              kCommandRowCount);

// The table is built once, by a lambda run on the first call, and each later call returns a
// reference to the same object. Callers can therefore keep the reference for the life of the
// program.
const ScriptEngine::CommandTable& ScriptEngine::Commands() {
    static const CommandTable table = [] {
        CommandTable t;
        // Turns an opcode into its index by taking off the first opcode: 0x57 lands in row 0x17,
        // which is 23. The index is not checked, so an opcode added here must lie within 0x40 to
        // 0xBB.
        const auto row = [&t](int opcode, CommandHandler handler) {
            t.rows[opcode - kFirstCommandOpcode] = handler;
        };
        row(0x40, &ScriptEngine::CmdText);
        row(0x41, &ScriptEngine::CmdNewLine);
        row(0x42, &ScriptEngine::CmdNewPage);
        row(0x43, &ScriptEngine::CmdTextShow);
        row(0x44, &ScriptEngine::CmdTextHide);
        row(0x45, &ScriptEngine::CmdTextSpeed);
        row(0x46, &ScriptEngine::CmdNovelMode);
        row(0x47, &ScriptEngine::CmdLocate);
        row(0x48, &ScriptEngine::CmdRuby);
        row(0x49, &ScriptEngine::CmdTextSize);
        row(0x4A, &ScriptEngine::CmdTextColor);
        // Opcode 0x4B is skipped on purpose of the numbering: the rows not assigned in this list
        // are 0x4B, 0x53, 0x54, 0x72 to 0x74, 0x95 to 0x98, 0xB3 and 0xB4, twelve in all, leaving
        // 112 handlers.
        row(0x4C, &ScriptEngine::CmdWait);
        row(0x4D, &ScriptEngine::CmdKeyWait);
        row(0x4E, &ScriptEngine::CmdPageWait);
        row(0x4F, &ScriptEngine::CmdGoTitle);
        row(0x50, &ScriptEngine::CmdGoBattle);
        row(0x51, &ScriptEngine::CmdSelect);
        row(0x52, &ScriptEngine::CmdExSelect);
        row(0x55, &ScriptEngine::CmdSkipDisable);
        row(0x56, &ScriptEngine::CmdSetStage);
        row(0x57, &ScriptEngine::CmdRandom);
        row(0x58, &ScriptEngine::CmdSetAlbum);
        row(0x59, &ScriptEngine::CmdShowCursor);
        row(0x5A, &ScriptEngine::CmdHideCursor);
        row(0x5B, &ScriptEngine::CmdShowMovie);
        row(0x5C, &ScriptEngine::CmdShowOpening);
        row(0x5D, &ScriptEngine::CmdShowEnding);
        row(0x5E, &ScriptEngine::CmdBacklogClear);
        row(0x5F, &ScriptEngine::CmdSetWeather);
        row(0x60, &ScriptEngine::CmdGetWeather);
        row(0x61, &ScriptEngine::CmdSetDate);
        row(0x62, &ScriptEngine::CmdGetDate);
        row(0x63, &ScriptEngine::CmdGetMonth);
        row(0x64, &ScriptEngine::CmdGetDay);
        row(0x65, &ScriptEngine::CmdGetWeek);
        row(0x66, &ScriptEngine::CmdSetTime);
        row(0x67, &ScriptEngine::CmdGetTime);
        row(0x68, &ScriptEngine::CmdGetHour);
        row(0x69, &ScriptEngine::CmdGetMin);
        row(0x6A, &ScriptEngine::CmdAddDay);
        row(0x6B, &ScriptEngine::CmdAddMin);
        row(0x6C, &ScriptEngine::CmdDateShow);
        row(0x6D, &ScriptEngine::CmdDateHide);
        row(0x6E, &ScriptEngine::CmdTimeShow);
        row(0x6F, &ScriptEngine::CmdTimeHide);
        row(0x70, &ScriptEngine::CmdShowPlace);
        row(0x71, &ScriptEngine::CmdSetAchievement);
        row(0x75, &ScriptEngine::CmdVoice);
        row(0x76, &ScriptEngine::CmdVoiceVol);
        row(0x77, &ScriptEngine::CmdVoicePos);
        row(0x78, &ScriptEngine::CmdBGMPlay);
        row(0x79, &ScriptEngine::CmdBGMStop);
        row(0x7A, &ScriptEngine::CmdBGMPlayQ);
        row(0x7B, &ScriptEngine::CmdBGMStopQ);
        row(0x7C, &ScriptEngine::CmdBGMVol);
        row(0x7D, &ScriptEngine::CmdSongPlay);
        row(0x7E, &ScriptEngine::CmdSongStop);
        row(0x7F, &ScriptEngine::CmdSongPlayQ);
        row(0x80, &ScriptEngine::CmdSongStopQ);
        row(0x81, &ScriptEngine::CmdSongVol);
        row(0x82, &ScriptEngine::CmdSEPlay);
        row(0x83, &ScriptEngine::CmdSEStop);
        row(0x84, &ScriptEngine::CmdSEVol);
        row(0x85, &ScriptEngine::CmdSEPos);
        row(0x86, &ScriptEngine::CmdEnvPlay);
        row(0x87, &ScriptEngine::CmdEnvStop);
        row(0x88, &ScriptEngine::CmdEnvPlayF);
        row(0x89, &ScriptEngine::CmdEnvStopF);
        row(0x8A, &ScriptEngine::CmdEnvVol);
        row(0x8B, &ScriptEngine::CmdEnvPos);
        row(0x8C, &ScriptEngine::CmdRainVol);
        row(0x8D, &ScriptEngine::CmdSetRainPower);
        row(0x8E, &ScriptEngine::CmdGetRainPower);
        row(0x8F, &ScriptEngine::CmdSetRainLevel);
        row(0x90, &ScriptEngine::CmdGetRainLevel);
        row(0x91, &ScriptEngine::CmdAddRainPower);
        row(0x92, &ScriptEngine::CmdSubRainPower);
        row(0x93, &ScriptEngine::CmdAddRainPowLv);
        row(0x94, &ScriptEngine::CmdSubRainPowLv);
        row(0x99, &ScriptEngine::CmdSetBG);
        row(0x9A, &ScriptEngine::CmdSetWhite);
        row(0x9B, &ScriptEngine::CmdSetBlack);
        row(0x9C, &ScriptEngine::CmdFade);
        row(0x9D, &ScriptEngine::CmdFadeBG);
        row(0x9E, &ScriptEngine::CmdWhiteOut);
        row(0x9F, &ScriptEngine::CmdBlackOut);
        row(0xA0, &ScriptEngine::CmdFadeSpeed);
        row(0xA1, &ScriptEngine::CmdActionChar);
        row(0xA2, &ScriptEngine::CmdSetShowChar);
        row(0xA3, &ScriptEngine::CmdShowCharLK);
        row(0xA4, &ScriptEngine::CmdShowCharUL);
        row(0xA5, &ScriptEngine::CmdSetHideChar);
        row(0xA6, &ScriptEngine::CmdHideCharLK);
        row(0xA7, &ScriptEngine::CmdHideCharUL);
        row(0xA8, &ScriptEngine::CmdSetMoveChar);
        row(0xA9, &ScriptEngine::CmdMoveCharLK);
        row(0xAA, &ScriptEngine::CmdMoveCharUL);
        row(0xAB, &ScriptEngine::CmdAllMoveChar);
        row(0xAC, &ScriptEngine::CmdAllHideChar);
        row(0xAD, &ScriptEngine::CmdSetChangeChar);
        row(0xAE, &ScriptEngine::CmdChangeChar);
        row(0xAF, &ScriptEngine::CmdSetPriority);
        row(0xB0, &ScriptEngine::CmdEffect);
        row(0xB1, &ScriptEngine::CmdAllHideCharFade);
        row(0xB2, &ScriptEngine::CmdSetAllHideChar);
        row(0xB5, &ScriptEngine::CmdSpeakPos);
        row(0xB6, &ScriptEngine::CmdSpeakPosAll);
        row(0xB7, &ScriptEngine::CmdSpeakClear);
        row(0xB8, &ScriptEngine::CmdSpeakOn);
        row(0xB9, &ScriptEngine::CmdSpeakOff);
        row(0xBA, &ScriptEngine::CmdSpeakChar);
        row(0xBB, &ScriptEngine::CmdChangeMesBox);
        return t;
    }();
    return table;
}

// The common end of a handler, run after the host service. The result goes onto the same value
// stack the arguments came from, so a handler must have popped all its arguments before it gets
// here.
void ScriptEngine::Finish(const CommandOutcome& outcome) {
    if (outcome.push) {
        ctx_.state->PushValue(outcome.value);
    }
    // The flag is only raised here, never lowered; an outcome that does not yield leaves it as it
    // was.
    if (outcome.yields) {
        waitFlag_ = true;
    }
}

// Text ----------------------------------------------------------------------------

void ScriptEngine::CmdTextShow() {
    // The effect comes first because `SyncTextWindow` is passed no value: whatever the window is
    // to follow must already be in the state.
    const CommandOutcome o = cmdeffect::TextShow(*ctx_.state);
    Serve(Services(), o, [](ScriptHost& h) { h.SyncTextWindow(); });
    Finish(o);
}

void ScriptEngine::CmdTextHide() {
    const CommandOutcome o = cmdeffect::TextHide(*ctx_.state);
    Serve(Services(), o, [](ScriptHost& h) { h.SyncTextWindow(); });
    Finish(o);
}

void ScriptEngine::CmdTextSpeed() {
    const int32_t speed = ctx_.state->PopValue();
    // No host call: the speed goes into the game state, and the outcome passes straight to
    // `Finish`.
    Finish(cmdeffect::TextSpeed(*ctx_.state, speed));
}

void ScriptEngine::CmdNovelMode() {
    const int32_t on = ctx_.state->PopValue();
    // The new mode is given to the effect alone; `ChangeTextMode` carries no argument, so the
    // order of these two calls matters.
    const CommandOutcome o = cmdeffect::NovelMode(*ctx_.state, on);
    Serve(Services(), o, [](ScriptHost& h) { h.ChangeTextMode(); });
    Finish(o);
}

void ScriptEngine::CmdLocate() {
    GameState& s = *ctx_.state;
    // The script pushes the column and then the line, so the line comes off first. After pushes of
    // 5 and 2, line is 2 and column is 5; swapping these two statements would exchange them.
    const int32_t line = s.PopValue();
    const int32_t column = s.PopValue();
    const CommandOutcome o = cmdeffect::Locate(s, column, line);
    Serve(Services(), o, [](ScriptHost& h) { h.RedrawPage(); });
    Finish(o);
}

void ScriptEngine::CmdRuby() {
    GameState& s = *ctx_.state;
    // The length was pushed last and lies on top of the text operand.
    const int32_t baseLength = s.PopValue();
    const int32_t v = s.PopValue();
    // The popped number is an operand, not text: it is resolved to a string and then expanded. The
    // result is kept in a local because the effect gets only a pointer into it, which must stay
    // valid through the call.
    const JnStringA text = ExpandText(GetStringOperand(v).CStr());
    const CommandOutcome o = cmdeffect::Ruby(s, text.CStr(), baseLength);
    // `value` is the ruby number for the window; nothing is pushed.
    Serve(Services(), o, [&o](ScriptHost& h) { h.PlaceRuby(o.value); });
    Finish(o);
}

void ScriptEngine::CmdTextSize() {
    const int32_t size = ctx_.state->PopValue();
    Finish(cmdeffect::TextSize(*ctx_.state, size));
}

void ScriptEngine::CmdTextColor() {
    const int32_t colour = ctx_.state->PopValue();
    Finish(cmdeffect::TextColor(*ctx_.state, colour));
}

// Waits, flow and choices -----------------------------------------------------------

void ScriptEngine::CmdWait() {
    const int32_t milliseconds = ctx_.state->PopValue();
    // The host is null in a state-only run; the pop above has already happened, so the stack ends
    // up the same either way.
    if (ScriptHost* h = Services()) {
        h->WaitMs(milliseconds);
    }
    // With no effect there is no outcome to carry `yields`, so the flag is raised by hand. It
    // stands outside the host test, so the script yields at this command with or without a host.
    waitFlag_ = true;
}

void ScriptEngine::CmdKeyWait() {
    // This and `CmdPageWait` ask the host for the same click; what sets them apart lies in their
    // effects. Whether the script pauses comes from the outcome through `Finish`, not from the
    // host call.
    const CommandOutcome o = cmdeffect::KeyWait(*ctx_.state);
    Serve(Services(), o, [](ScriptHost& h) { h.WaitClick(); });
    Finish(o);
}

void ScriptEngine::CmdPageWait() {
    const CommandOutcome o = cmdeffect::PageWait(*ctx_.state);
    Serve(Services(), o, [](ScriptHost& h) { h.WaitClick(); });
    Finish(o);
}

void ScriptEngine::CmdGoTitle() {
    // The handler itself calls no host service here; all it does is pass on what the effect
    // decided.
    Finish(cmdeffect::GoTitle(*ctx_.state));
}

void ScriptEngine::CmdGoBattle() {
    const int32_t n = ctx_.state->PopValue();
    // The number reaches the effect only. `RequestBattle` takes no argument, so the effect has to
    // come before it.
    const CommandOutcome o = cmdeffect::GoBattle(*ctx_.state, n);
    Serve(Services(), o, [](ScriptHost& h) { h.RequestBattle(); });
    Finish(o);
}

void ScriptEngine::CmdSelect() {
    GameState& s = *ctx_.state;
    std::array<int32_t, GameState::kChoices> operands{};
    // Counts down because the last operand is on top, which puts the first one pushed at index 0.
    // All `kChoices` operands are popped on each call, so a script must push that many even when
    // it offers fewer choices.
    for (int i = GameState::kChoices - 1; i >= 0; --i) {
        operands[static_cast<size_t>(i)] = s.PopValue();
    }
    // These strings own the expanded text, and `pointers` only borrows from them. The array has a
    // fixed size, so filling a later entry does not move an earlier one, and it must outlive the
    // effect call.
    std::array<JnStringA, GameState::kChoices> texts;
    std::array<const char*, GameState::kChoices> pointers{};
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = ExpandText(GetStringOperand(operands[i]).CStr());
        pointers[i] = texts[i].CStr();
    }
    const CommandOutcome o = cmdeffect::Select(s, pointers);
    Serve(Services(), o, [&o](ScriptHost& h) {
        // The line break has to reach the host before the choices are shown, since both concern
        // the same page.
        if (o.changed) {
            h.NovelNewLine();  // the novel page moved to its next line first
        }
        h.ShowChoices();
    });
    // Still called although the effect has already set the stop: a stop command leaves through the
    // same end as the others.
    Finish(o);
}

void ScriptEngine::CmdExSelect() {
    const int32_t n = ctx_.state->PopValue();
    // Takes one number and no texts, unlike `CmdSelect`, and calls no host service.
    Finish(cmdeffect::ExSelect(*ctx_.state, n));
}

void ScriptEngine::CmdSkipDisable() {
    const int32_t on = ctx_.state->PopValue();
    // The popped number is passed on as it is, not reduced to 0 or 1 here.
    Finish(cmdeffect::SkipDisable(*ctx_.state, on));
}

void ScriptEngine::CmdSetStage() {
    const int32_t n = ctx_.state->PopValue();
    Finish(cmdeffect::SetStage(*ctx_.state, n));
}

void ScriptEngine::CmdRandom() {
    // The generator draws 16 bits: n above 65536 still gives only 0..65535.
    const int32_t n = ctx_.state->PopValue();
    // The effect is given the generator but not the game state, so the drawn number can reach the
    // stack only through the outcome and `Finish`. Taking the generator from the context keeps the
    // source of the numbers in the hands of whoever set up the engine.
    Finish(cmdeffect::Random(n, *ctx_.random));
}

// Unlocks, cursor, movies, backlog --------------------------------------------------

void ScriptEngine::CmdSetAlbum() {
    // The unlock goes to the system record, which is not part of a save slot, so loading an older
    // slot does not take it back. `replay_` is handed over so that the effect can leave the record
    // alone during a replay.
    const int32_t id = ctx_.state->PopValue();
    Finish(cmdeffect::SetAlbum(*ctx_.system, replay_, id));
}

void ScriptEngine::CmdShowCursor() {
    // Showing and hiding share the service `UpdateCursor`, which is not told which of the two is
    // meant; the effect must have changed the state before it is called.
    const CommandOutcome o = cmdeffect::ShowCursor(*ctx_.state);
    Serve(Services(), o, [](ScriptHost& h) { h.UpdateCursor(); });
    Finish(o);
}

void ScriptEngine::CmdHideCursor() {
    const CommandOutcome o = cmdeffect::HideCursor(*ctx_.state);
    Serve(Services(), o, [](ScriptHost& h) { h.UpdateCursor(); });
    Finish(o);
}

void ScriptEngine::CmdShowMovie() {
    // The argument must come off even though nothing uses it; left on the stack, it would be taken
    // by a later command as its own.
    ctx_.state->PopValue();  // dropped
}

void ScriptEngine::CmdShowOpening() {
    // Needs no argument and no game state: the effect works on the system record, under the same
    // replay rule as the other unlocks.
    const CommandOutcome o = cmdeffect::ShowOpening(*ctx_.system, replay_);
    Serve(Services(), o, [](ScriptHost& h) { h.PlayOpeningMovie(); });
    Finish(o);
}

void ScriptEngine::CmdShowEnding() {
    const int32_t n = ctx_.state->PopValue();
    // The only handler here whose effect takes both the game state and the system record. The
    // ending number goes to the effect and is not passed to `PlayEndingMovie`.
    const CommandOutcome o = cmdeffect::ShowEnding(*ctx_.state, *ctx_.system, replay_, n);
    Serve(Services(), o, [](ScriptHost& h) { h.PlayEndingMovie(); });
    Finish(o);
}

void ScriptEngine::CmdBacklogClear() {
    // Changes the game state without telling the host.
    Finish(cmdeffect::BacklogClear(*ctx_.state));
}

void ScriptEngine::CmdShowPlace() {
    const int32_t place = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::ShowPlace(*ctx_.state, place);
    // The place is captured by value and goes to the host directly, while the effect gets the same
    // number for the state; the two cannot differ.
    Serve(Services(), o, [place](ScriptHost& h) { h.ShowPlace(place); });
    Finish(o);
}

void ScriptEngine::CmdSetAchievement() {
    const int32_t n = ctx_.state->PopValue();
    // Like the album, it works on the system record and is given `replay_`, so the game state is
    // not involved.
    Finish(cmdeffect::SetAchievement(*ctx_.system, replay_, n));
}

// Weather and calendar ----------------------------------------------------------------

void ScriptEngine::CmdSetWeather() {
    const int32_t kind = ctx_.state->PopValue();
    Finish(cmdeffect::SetWeather(*ctx_.state, kind));
}

void ScriptEngine::CmdGetWeather() {
    // Pops nothing; the value travels in the outcome and `Finish` pushes it for the script to use.
    Finish(cmdeffect::GetWeather(*ctx_.state));
}

void ScriptEngine::CmdSetDate() {
    const int32_t mmdd = ctx_.state->PopValue();
    // The date must be in the state before `LoadCalendar`, which is called without one.
    // `CmdSetTime`, `CmdAddDay` and `CmdAddMin` follow the same order for the same reason.
    const CommandOutcome o = cmdeffect::SetDate(*ctx_.state, mmdd);
    Serve(Services(), o, [](ScriptHost& h) { h.LoadCalendar(); });
    Finish(o);
}

void ScriptEngine::CmdGetDate() {
    // The calendar getters from here on differ only in the effect they call. None of them pops an
    // argument or calls the host, so reading the calendar works the same in a state-only run.
    Finish(cmdeffect::GetDate(*ctx_.state));
}

void ScriptEngine::CmdGetMonth() {
    Finish(cmdeffect::GetMonth(*ctx_.state));
}

void ScriptEngine::CmdGetDay() {
    Finish(cmdeffect::GetDay(*ctx_.state));
}

void ScriptEngine::CmdGetWeek() {
    Finish(cmdeffect::GetWeek(*ctx_.state));
}

void ScriptEngine::CmdSetTime() {
    const int32_t hhmm = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::SetTime(*ctx_.state, hhmm);
    Serve(Services(), o, [](ScriptHost& h) { h.LoadCalendar(); });
    Finish(o);
}

void ScriptEngine::CmdGetTime() {
    Finish(cmdeffect::GetTime(*ctx_.state));
}

void ScriptEngine::CmdGetHour() {
    Finish(cmdeffect::GetHour(*ctx_.state));
}

void ScriptEngine::CmdGetMin() {
    Finish(cmdeffect::GetMin(*ctx_.state));
}

void ScriptEngine::CmdAddDay() {
    // The count is passed on unchecked, sign included, so any limit on it is up to the effect.
    const int32_t n = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::AddDay(*ctx_.state, n);
    Serve(Services(), o, [](ScriptHost& h) { h.LoadCalendar(); });
    Finish(o);
}

void ScriptEngine::CmdAddMin() {
    const int32_t n = ctx_.state->PopValue();
    // Uses the same calendar service as a change of the date, not one of its own for the time.
    const CommandOutcome o = cmdeffect::AddMin(*ctx_.state, n);
    Serve(Services(), o, [](ScriptHost& h) { h.LoadCalendar(); });
    Finish(o);
}

void ScriptEngine::CmdDateShow() {
    // Anything but 0 counts as true, negative numbers included. The flag concerns the window only:
    // the effect is not given it, and a state-only run pops it and drops it.
    const bool immediate = ctx_.state->PopValue() != 0;
    const CommandOutcome o = cmdeffect::DateShow(*ctx_.state);
    Serve(Services(), o, [immediate](ScriptHost& h) { h.ShowDateWin(immediate); });
    Finish(o);
}

void ScriptEngine::CmdDateHide() {
    const bool immediate = ctx_.state->PopValue() != 0;
    // Hiding has no effect and so no outcome, which is why the host is called directly and there
    // is no `Finish`; this command neither pushes a value nor raises the wait flag. The pop stands
    // before the host test so that the stack stays the same without a host.
    if (ScriptHost* h = Services()) {
        h->HideDateWin(immediate);
    }
}

void ScriptEngine::CmdTimeShow() {
    const bool immediate = ctx_.state->PopValue() != 0;
    // The state learns that the time is shown, while the host alone learns whether to do it at
    // once.
    const CommandOutcome o = cmdeffect::TimeShow(*ctx_.state);
    Serve(Services(), o, [immediate](ScriptHost& h) { h.ShowTimeWin(immediate); });
    Finish(o);
}

void ScriptEngine::CmdTimeHide() {
    const bool immediate = ctx_.state->PopValue() != 0;
    // Same shape as `CmdDateHide`: the game state is changed only by the pop.
    if (ScriptHost* h = Services()) {
        h->HideTimeWin(immediate);
    }
}
