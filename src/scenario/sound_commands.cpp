// The voice, music, sound-effect, environment and rain commands (the
// handler shape is described in script_commands.cpp).
//
// The music commands take the host's sound mutex around the music player
// call; every other sound service takes it inside the controller or window.

#include "scenario/command_effects.h"
#include "scenario/command_handler.h"
#include "scenario/game_state.h"
#include "scenario/script_engine.h"
#include "scenario/script_host.h"

using cmdeffect::CommandOutcome;
using cmdhandler::Serve;

namespace {

// Holds the sound mutex for one music player call.
class SoundLock {
public:
    // Takes the sound mutex on construction and gives it back in the destructor, so the mutex is
    // released on every way out of the scope, an exception included. The wait has no limit, so the
    // thread must not already be stuck behind a holder that needs it to go on.
    explicit SoundLock(ScriptHost& host) : host_(host) { host_.LockSound(); }
    ~SoundLock() { host_.UnlockSound(); }
    // A copy would call `UnlockSound` a second time for a single `LockSound`, so copying is ruled
    // out.
    SoundLock(const SoundLock&) = delete;
    SoundLock& operator=(const SoundLock&) = delete;

private:
    // Held by reference and used again in the destructor, so the host must outlive the lock.
    ScriptHost& host_;
};

// Shared path of the four play commands. The lock is taken inside the callable given to `Serve`,
// not before it, so the mutex is touched only when a host is really being called. The callable
// captures by reference, so it is valid only until this function returns.
void PlayMusic(ScriptHost* host, const CommandOutcome& outcome, int32_t track, bool loop,
               bool crossfade) {
    Serve(host, outcome, [&](ScriptHost& h) {
        // The lock needs a name: an unnamed temporary would be destroyed at the end of this
        // statement and release the mutex before `PlayBgm` runs.
        const SoundLock lock(h);
        h.PlayBgm(track, loop, crossfade);
    });
}

// Stop counterpart of `PlayMusic`, with the same rule: lock, one player call, unlock, all within
// the callable.
void StopMusic(ScriptHost* host, const CommandOutcome& outcome, bool fade) {
    Serve(host, outcome, [&](ScriptHost& h) {
        const SoundLock lock(h);
        h.StopBgm(fade);
    });
}

}  // namespace

// Voice -------------------------------------------------------------------------------

void ScriptEngine::CmdVoice() {
    // The operand is popped even when no host is served, because the pop is part of the game
    // state's change and later commands read what is left.
    const int32_t voice = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::Voice(*ctx_.state, voice);
    // The position comes from the outcome of `cmdeffect::Voice`, not from the script's operands,
    // which hold only the voice number.
    Serve(Services(), o, [&](ScriptHost& h) { h.PlayVoice(voice, o.x, o.y); });
    Finish(o);
}

void ScriptEngine::CmdVoiceVol() {
    const int32_t percent = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::VoiceVol(*ctx_.state, percent);
    // No volume is passed: the host reads it from the game state, so the effect must have run
    // first.
    Serve(Services(), o, [](ScriptHost& h) { h.ApplyVoiceVolume(); });
    Finish(o);
}

void ScriptEngine::CmdVoicePos() {
    GameState& s = *ctx_.state;
    // Operands come off in reverse order: a script that pushes 100 and then 40 gives y = 40 here
    // and x = 100 below. Swapping the two pops would swap the coordinates.
    const int32_t y = s.PopValue();
    const int32_t x = s.PopValue();
    // State only, with no host call: this command does not itself move a voice that is already
    // playing.
    Finish(cmdeffect::VoicePos(s, x, y));
}

// Music -------------------------------------------------------------------------------

void ScriptEngine::CmdBGMPlay() {
    const int32_t track = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::BGMPlay(*ctx_.state, track);
    // Loops and crossfades. The four play commands differ here only in these two flags: BGM loops
    // and a song does not, and the Q forms drop the crossfade.
    PlayMusic(Services(), o, track, true, true);
    Finish(o);
}

void ScriptEngine::CmdBGMStop() {
    const CommandOutcome o = cmdeffect::BGMStop(*ctx_.state);
    StopMusic(Services(), o, true);
    Finish(o);
}

void ScriptEngine::CmdBGMPlayQ() {
    const int32_t track = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::BGMPlayQ(*ctx_.state, track);
    PlayMusic(Services(), o, track, true, false);
    Finish(o);
}

void ScriptEngine::CmdBGMStopQ() {
    const CommandOutcome o = cmdeffect::BGMStopQ(*ctx_.state);
    // The Q form stops without the fade that `CmdBGMStop` asks for.
    StopMusic(Services(), o, false);
    Finish(o);
}

void ScriptEngine::CmdBGMVol() {
    const int32_t percent = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::BGMVol(*ctx_.state, percent);
    Serve(Services(), o, [](ScriptHost& h) { h.ApplyBgmVolume(); });
    Finish(o);
}

void ScriptEngine::CmdSongPlay() {
    const int32_t track = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::SongPlay(*ctx_.state, track);
    // Played once, through the same `PlayBgm` call and mutex as the BGM commands.
    PlayMusic(Services(), o, track, false, true);
    Finish(o);
}

void ScriptEngine::CmdSongStop() {
    const CommandOutcome o = cmdeffect::SongStop(*ctx_.state);
    StopMusic(Services(), o, true);
    Finish(o);
}

void ScriptEngine::CmdSongPlayQ() {
    const int32_t track = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::SongPlayQ(*ctx_.state, track);
    PlayMusic(Services(), o, track, false, false);
    Finish(o);
}

void ScriptEngine::CmdSongStopQ() {
    const CommandOutcome o = cmdeffect::SongStopQ(*ctx_.state);
    StopMusic(Services(), o, false);
    Finish(o);
}

void ScriptEngine::CmdSongVol() {
    const int32_t percent = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::SongVol(*ctx_.state, percent);
    // Songs share the music player with BGM, so this makes the same host call as `CmdBGMVol`; only
    // the effect before it differs.
    Serve(Services(), o, [](ScriptHost& h) { h.ApplyBgmVolume(); });
    Finish(o);
}

// Sound effects ---------------------------------------------------------------------------

void ScriptEngine::CmdSEPlay() {
    GameState& s = *ctx_.state;
    // The sound was pushed last, so it comes off first: pushing 2 and then 15 plays sound 15 on
    // channel 2.
    const int32_t sound = s.PopValue();
    const int32_t channel = s.PopValue();
    const CommandOutcome o = cmdeffect::SEPlay(s, channel, sound);
    Serve(Services(), o, [&](ScriptHost& h) { h.PlaySE(channel, sound, o.x, o.y); });
    Finish(o);
}

void ScriptEngine::CmdSEStop() {
    const int32_t channel = ctx_.state->PopValue();
    // Unlike the other effects here, this one gets only the channel, so it cannot change the game
    // state.
    const CommandOutcome o = cmdeffect::SEStop(channel);
    Serve(Services(), o, [channel](ScriptHost& h) { h.StopSE(channel); });
    Finish(o);
}

void ScriptEngine::CmdSEVol() {
    GameState& s = *ctx_.state;
    const int32_t percent = s.PopValue();
    const int32_t channel = s.PopValue();
    const CommandOutcome o = cmdeffect::SEVol(s, channel, percent);
    // The host receives the popped percentage itself, whereas `CmdEnvVol` passes only the channel
    // and lets the host read the volume from the state.
    Serve(Services(), o, [&](ScriptHost& h) { h.SetSEVolume(channel, percent); });
    Finish(o);
}

void ScriptEngine::CmdSEPos() {
    GameState& s = *ctx_.state;
    // Three operands, last pushed first: channel, x, y in the script are popped as y, x, channel.
    const int32_t y = s.PopValue();
    const int32_t x = s.PopValue();
    const int32_t channel = s.PopValue();
    Finish(cmdeffect::SEPos(s, channel, x, y));
}

// Environment -------------------------------------------------------------------------------

void ScriptEngine::CmdEnvPlay() {
    GameState& s = *ctx_.state;
    const int32_t sound = s.PopValue();
    const int32_t channel = s.PopValue();
    const CommandOutcome o = cmdeffect::EnvPlay(s, channel, sound);
    // The `false` is the fade flag; `CmdEnvPlayF` makes the same call with `true`. The position
    // again comes from the outcome.
    Serve(Services(), o, [&](ScriptHost& h) { h.PlayEnv(channel, sound, false, o.x, o.y); });
    Finish(o);
}

void ScriptEngine::CmdEnvStop() {
    const int32_t channel = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::EnvStop(*ctx_.state, channel);
    Serve(Services(), o, [channel](ScriptHost& h) { h.StopEnv(channel, false); });
    Finish(o);
}

void ScriptEngine::CmdEnvPlayF() {
    GameState& s = *ctx_.state;
    const int32_t sound = s.PopValue();
    const int32_t channel = s.PopValue();
    const CommandOutcome o = cmdeffect::EnvPlayF(s, channel, sound);
    Serve(Services(), o, [&](ScriptHost& h) { h.PlayEnv(channel, sound, true, o.x, o.y); });
    Finish(o);
}

void ScriptEngine::CmdEnvStopF() {
    const int32_t channel = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::EnvStopF(*ctx_.state, channel);
    Serve(Services(), o, [channel](ScriptHost& h) { h.StopEnv(channel, true); });
    Finish(o);
}

void ScriptEngine::CmdEnvVol() {
    GameState& s = *ctx_.state;
    const int32_t percent = s.PopValue();
    const int32_t channel = s.PopValue();
    const CommandOutcome o = cmdeffect::EnvVol(s, channel, percent);
    // Only the channel is handed over, so `EnvVol` has to record the new volume before this call.
    Serve(Services(), o, [channel](ScriptHost& h) { h.ApplyEnvVolume(channel); });
    Finish(o);
}

void ScriptEngine::CmdEnvPos() {
    GameState& s = *ctx_.state;
    const int32_t y = s.PopValue();
    const int32_t x = s.PopValue();
    const int32_t channel = s.PopValue();
    Finish(cmdeffect::EnvPos(s, channel, x, y));
}

// Rain ----------------------------------------------------------------------------------------

void ScriptEngine::CmdRainVol() {
    const int32_t percent = ctx_.state->PopValue();
    const CommandOutcome o = cmdeffect::RainVol(*ctx_.state, percent);
    // The percentage goes to the host directly from the operand, not by way of the state.
    Serve(Services(), o, [percent](ScriptHost& h) { h.SetRainVolume(percent); });
    Finish(o);
}

void ScriptEngine::CmdSetRainPower() {
    const int32_t power = ctx_.state->PopValue();
    // From here on the rain commands work on the game state alone and make no host call, so they
    // act the same with or without a screen.
    Finish(cmdeffect::SetRainPower(*ctx_.state, power));
}

void ScriptEngine::CmdGetRainPower() {
    // Pops no operand; the effect works from the game state alone.
    Finish(cmdeffect::GetRainPower(*ctx_.state));
}

void ScriptEngine::CmdSetRainLevel() {
    const int32_t level = ctx_.state->PopValue();
    Finish(cmdeffect::SetRainLevel(*ctx_.state, level));
}

void ScriptEngine::CmdGetRainLevel() {
    Finish(cmdeffect::GetRainLevel(*ctx_.state));
}

void ScriptEngine::CmdAddRainPower() {
    const int32_t n = ctx_.state->PopValue();
    Finish(cmdeffect::AddRainPower(*ctx_.state, n));
}

void ScriptEngine::CmdSubRainPower() {
    const int32_t n = ctx_.state->PopValue();
    Finish(cmdeffect::SubRainPower(*ctx_.state, n));
}

void ScriptEngine::CmdAddRainPowLv() {
    const int32_t n = ctx_.state->PopValue();
    Finish(cmdeffect::AddRainPowLv(*ctx_.state, n));
}

void ScriptEngine::CmdSubRainPowLv() {
    const int32_t n = ctx_.state->PopValue();
    Finish(cmdeffect::SubRainPowLv(*ctx_.state, n));
}
