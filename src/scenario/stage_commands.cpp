// The background, stage, character, speaking and message-box commands, and
// `ApplyStage` / `CommitCharacters` (the handler shape is described in
// script_commands.cpp).
//
// The stage transition (or the stage command) runs in the middle of the
// state effect: after the pending stage became current and the CG-seen bit
// was set, before the pending moves are settled and the fade speed reset,
// because the transition reads that fade speed. The effect functions take it
// as a host step, empty in state-only mode.

#include <algorithm>
#include <array>

#include "scenario/command_effects.h"
#include "scenario/command_handler.h"
#include "scenario/game_state.h"
#include "scenario/script_engine.h"
#include "scenario/script_host.h"

using cmdeffect::CommandOutcome;
using cmdeffect::StageHostStep;
using cmdhandler::Serve;

namespace {

// The returned step holds the host as a raw pointer and the kind by value, so it doesn't depend on
// the calling handler's locals, but the host must outlive it. Building the step calls nothing on
// the host; the transition starts only when the effect function runs the step.
StageHostStep TransitionStep(ScriptHost* host, int32_t kind) {
    if (host == nullptr) {
        return {};
    }
    return [host, kind] { host->StageTransition(kind); };
}

// Follows the same null and lifetime rules as TransitionStep, for the stage command, which takes
// no kind.
StageHostStep CommandStep(ScriptHost* host) {
    if (host == nullptr) {
        return {};
    }
    return [host] { host->StageCommand(); };
}

// The speaker table before the scene table gave one: nobody speaks.
const std::array<int32_t, ScriptEngine::kSpeakerCount>& NoSpeakers() {
    // Built once on first use and kept for the rest of the run, so the pointer CmdSpeakChar takes
    // from it stays valid after this function returns.
    static const std::array<int32_t, ScriptEngine::kSpeakerCount> table = [] {
        std::array<int32_t, ScriptEngine::kSpeakerCount> t{};
        // The braces above leave zeros, so the fill is needed to turn each entry into -1.
        t.fill(-1);
        return t;
    }();
    return table;
}

// CmdChangeChar pops only a slot code and a character, so its transition is fixed here.
constexpr int32_t kChangeCharTransition = 2;

}  // namespace

// Applying and committing ------------------------------------------------------------

void ScriptEngine::ApplyStage(int32_t transition) {
    // The transition comes from the caller and nothing is popped, so engine code can apply the
    // stage without a script argument. CmdFade makes the effect call in the same form with a
    // popped value.
    Finish(cmdeffect::ApplyStage(*ctx_.state, *ctx_.system, replay_,
                                 TransitionStep(Services(), transition)));
}

// Uses the stage command as its host step, so unlike ApplyStage it needs no transition, system
// record or replay flag.
void ScriptEngine::CommitCharacters() {
    Finish(cmdeffect::CommitCharacters(*ctx_.state, CommandStep(Services())));
}

// Backgrounds ---------------------------------------------------------------------------

void ScriptEngine::CmdSetBG() {
    // The argument is popped before the effect call, so the effect function receives plain values
    // and needn't know how the script passed them.
    const int32_t background = ctx_.state->PopValue();
    Finish(cmdeffect::SetBG(*ctx_.state, background));
}

void ScriptEngine::CmdSetWhite() {
    Finish(cmdeffect::SetWhite(*ctx_.state));
}

void ScriptEngine::CmdSetBlack() {
    Finish(cmdeffect::SetBlack(*ctx_.state));
}

// The popped transition reaches only the host step; the effect function gets no copy of it.
void ScriptEngine::CmdFade() {
    const int32_t transition = ctx_.state->PopValue();
    Finish(cmdeffect::Fade(*ctx_.state, *ctx_.system, replay_,
                           TransitionStep(Services(), transition)));
}

void ScriptEngine::CmdFadeBG() {
    GameState& s = *ctx_.state;
    // The pops run opposite to the argument order: transition first, then background. They stay
    // separate statements because C++ doesn't fix the order in which function arguments are
    // evaluated, so two pops inside one call could swap the values.
    const int32_t transition = s.PopValue();
    const int32_t background = s.PopValue();
    Finish(cmdeffect::FadeBG(s, *ctx_.system, replay_, background,
                             TransitionStep(Services(), transition)));
}

// Pops a transition, which CmdSetWhite does not, because this command also hands the effect a host
// step to run.
void ScriptEngine::CmdWhiteOut() {
    const int32_t transition = ctx_.state->PopValue();
    Finish(cmdeffect::WhiteOut(*ctx_.state, *ctx_.system, replay_,
                               TransitionStep(Services(), transition)));
}

void ScriptEngine::CmdBlackOut() {
    const int32_t transition = ctx_.state->PopValue();
    Finish(cmdeffect::BlackOut(*ctx_.state, *ctx_.system, replay_,
                               TransitionStep(Services(), transition)));
}

void ScriptEngine::CmdFadeSpeed() {
    const int32_t speed = ctx_.state->PopValue();
    Finish(cmdeffect::FadeSpeed(*ctx_.state, speed));
}

void ScriptEngine::CmdSetPriority() {
    const int32_t layout = ctx_.state->PopValue();
    Finish(cmdeffect::SetPriority(*ctx_.state, layout));
}

// Goes straight to the host, with no effect function and no outcome for Finish.
void ScriptEngine::CmdEffect() {
    const int32_t effect = ctx_.state->PopValue();
    if (ScriptHost* h = Services()) {
        h->StageEffect(effect);
    }
    // Set with or without a host, so the engine's own state comes out the same in both modes.
    waitFlag_ = true;
}

// Characters ------------------------------------------------------------------------------

void ScriptEngine::CmdActionChar() {
    Finish(cmdeffect::ActionChar(*ctx_.state, CommandStep(Services())));
}

// Only queues the edit, so no host step is passed. The four pops run from lock back to character,
// and changing their order would hand a lock to the effect parameter or a slot code to the
// character.
void ScriptEngine::CmdSetShowChar() {
    GameState& s = *ctx_.state;
    const int32_t lock = s.PopValue();
    const int32_t effect = s.PopValue();
    const int32_t slotCode = s.PopValue();
    const int32_t character = s.PopValue();
    Finish(cmdeffect::SetShowChar(s, character, slotCode, effect, lock));
}

// The script gives only slot and character here; no effect or lock is popped. The stage command
// step is passed along because this form also commits, unlike CmdSetShowChar.
void ScriptEngine::CmdShowCharLK() {
    GameState& s = *ctx_.state;
    const int32_t slotCode = s.PopValue();
    const int32_t character = s.PopValue();
    Finish(cmdeffect::ShowCharLK(s, character, slotCode, CommandStep(Services())));
}

void ScriptEngine::CmdShowCharUL() {
    GameState& s = *ctx_.state;
    const int32_t slotCode = s.PopValue();
    const int32_t character = s.PopValue();
    Finish(cmdeffect::ShowCharUL(s, character, slotCode, CommandStep(Services())));
}

// Queues only, like CmdSetShowChar, but with three pops, since the slot code already names who
// leaves.
void ScriptEngine::CmdSetHideChar() {
    GameState& s = *ctx_.state;
    const int32_t lock = s.PopValue();
    const int32_t effect = s.PopValue();
    const int32_t slotCode = s.PopValue();
    Finish(cmdeffect::SetHideChar(s, slotCode, effect, lock));
}

void ScriptEngine::CmdHideCharLK() {
    const int32_t slotCode = ctx_.state->PopValue();
    Finish(cmdeffect::HideCharLK(*ctx_.state, slotCode, CommandStep(Services())));
}

void ScriptEngine::CmdHideCharUL() {
    const int32_t slotCode = ctx_.state->PopValue();
    Finish(cmdeffect::HideCharUL(*ctx_.state, slotCode, CommandStep(Services())));
}

void ScriptEngine::CmdSetMoveChar() {
    GameState& s = *ctx_.state;
    const int32_t lock = s.PopValue();
    const int32_t effect = s.PopValue();
    const int32_t slotCode = s.PopValue();
    Finish(cmdeffect::SetMoveChar(s, slotCode, effect, lock));
}

// The effect still comes from the script, while the lock does not, so there are two pops against
// three in CmdSetMoveChar.
void ScriptEngine::CmdMoveCharLK() {
    GameState& s = *ctx_.state;
    const int32_t effect = s.PopValue();
    const int32_t slotCode = s.PopValue();
    Finish(cmdeffect::MoveCharLK(s, slotCode, effect, CommandStep(Services())));
}

void ScriptEngine::CmdMoveCharUL() {
    GameState& s = *ctx_.state;
    const int32_t effect = s.PopValue();
    const int32_t slotCode = s.PopValue();
    Finish(cmdeffect::MoveCharUL(s, slotCode, effect, CommandStep(Services())));
}

// Applies to the whole stage, so an effect is popped but no slot code.
void ScriptEngine::CmdAllMoveChar() {
    const int32_t effect = ctx_.state->PopValue();
    Finish(cmdeffect::AllMoveChar(*ctx_.state, effect, CommandStep(Services())));
}

void ScriptEngine::CmdAllHideChar() {
    Finish(cmdeffect::AllHideChar(*ctx_.state, CommandStep(Services())));
}

// The character is on top here and the slot code below it, the reverse of the show commands, where
// the slot code is popped first.
void ScriptEngine::CmdSetChangeChar() {
    GameState& s = *ctx_.state;
    const int32_t character = s.PopValue();
    const int32_t slotCode = s.PopValue();
    Finish(cmdeffect::SetChangeChar(s, slotCode, character));
}

void ScriptEngine::CmdChangeChar() {
    GameState& s = *ctx_.state;
    const int32_t character = s.PopValue();
    const int32_t slotCode = s.PopValue();
    // Takes a transition step, where the other committing character commands above take the stage
    // command, and therefore also needs the system record and the replay flag.
    Finish(cmdeffect::ChangeChar(s, *ctx_.system, replay_, slotCode, character,
                                 TransitionStep(Services(), kChangeCharTransition)));
}

// The popped value is the transition for the host step, not a hide effect.
void ScriptEngine::CmdAllHideCharFade() {
    const int32_t transition = ctx_.state->PopValue();
    Finish(cmdeffect::AllHideCharFade(*ctx_.state, *ctx_.system, replay_,
                                      TransitionStep(Services(), transition)));
}

void ScriptEngine::CmdSetAllHideChar() {
    Finish(cmdeffect::SetAllHideChar(*ctx_.state));
}

// Speaking ---------------------------------------------------------------------------------

void ScriptEngine::CmdSpeakPos() {
    // The slot is the argument's low four bits; 9..15 name no slot and the
    // command then does nothing (never an index from the raw value).
    const int32_t slot = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::SpeakPos(*ctx_.state, slot);
    // The host request is handed to Serve before Finish receives the same outcome; the other
    // speaking commands that return an outcome keep this order.
    Serve(Services(), o, [](ScriptHost& h) { h.StopLipSync(); });
    Finish(o);
}

void ScriptEngine::CmdSpeakPosAll() {
    const CommandOutcome o = cmdeffect::SpeakPosAll(*ctx_.state);
    Serve(Services(), o, [](ScriptHost& h) { h.StopLipSync(); });
    Finish(o);
}

void ScriptEngine::CmdSpeakClear() {
    const CommandOutcome o = cmdeffect::SpeakClear(*ctx_.state);
    Serve(Services(), o, [](ScriptHost& h) { h.StopLipSync(); });
    Finish(o);
}

void ScriptEngine::CmdSpeakOn() {
    // Popped outside the host check, so the argument is consumed even when there is no host and
    // later pops still line up.
    const int32_t milliseconds = ctx_.state->PopValue();
    if (ScriptHost* h = Services()) {
        // A negative duration becomes 0: -5 is sent as 0, while 300 passes unchanged.
        h->StartSpeaking(std::max(milliseconds, 0));
    }
}

void ScriptEngine::CmdSpeakOff() {
    if (ScriptHost* h = Services()) {
        // The speaking update runs only when StopLipSync returns true. Nothing is popped and no
        // outcome is made, so without a host this command does nothing.
        if (h->StopLipSync()) {
            h->UpdateSpeaking();
        }
    }
}

void ScriptEngine::CmdSpeakChar() {
    const int32_t speaker = ctx_.state->PopValue();
    // A non-null table must hold at least kSpeakerCount 32-bit entries, because the view built
    // below is given that length.
    const int32_t* table = static_cast<const int32_t*>(speakers_.Data());
    if (table == nullptr) {
        table = NoSpeakers().data();
    }
    const CommandOutcome o =
        cmdeffect::SpeakChar(*ctx_.state, speaker, cmdeffect::SpeakerTable(table, kSpeakerCount));
    Serve(Services(), o, [](ScriptHost& h) { h.StopLipSync(); });
    Finish(o);
}

// Message box ------------------------------------------------------------------------------

void ScriptEngine::CmdChangeMesBox() {
    // A style outside 0..5 (7, say) is passed to the window but not stored.
    const int32_t style = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::ChangeMesBox(*ctx_.state, style);
    // The style is captured by value, so the host gets the number the script gave, not one
    // adjusted by the effect.
    Serve(Services(), o, [style](ScriptHost& h) { h.ChangeMesBox(style); });
    Finish(o);
}
