#pragma once

// `ScriptHost`: what the scenario engine asks of the screen. The adventure
// controller implements it; tests implement it with recorders, so a scene
// runs headless. The engine never calls the host while it runs state-only,
// and an engine without a host calls nothing at all.
//
// Every call comes from the game thread, inside `ScriptEngine::Run` (or a
// scene start), with the window's frame mutex held. Each method names the
// controller, sub-window, window or sound-bank operation it stands for.
//
// The commands record their effect in the game state first, so a service
// reads the state as the command left it (the stage transition sees the new
// current background and the fade speed before it is reset). Durations are
// handed over in script milliseconds; the controller turns them into clock
// pulses with `cmdeffect::MillisecondsToPulses` (64-bit, clamped), so no
// script operand overflows.
//
// Sound mutex: the music commands call `LockSound`, then `PlayBgm` or
// `StopBgm`, then `UnlockSound` (the window's `SoundMutex`, waited for
// without limit). The other sound services take the mutex inside the
// controller or window themselves.

#include <cstdint>

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // Controller (`TAvgUnit`) ------------------------------------------------

    // Re-applies the whole view from the game state after a scene jump inside
    // a script (`TAvgUnit::ApplyViewState`).
    virtual void ApplyViewState() = 0;
    // Opens or closes the message or novel window to match the game state
    // (`TAvgUnit::SyncTextWindow`).
    virtual void SyncTextWindow() = 0;
    // Types one chunk of message text; `speed` is the typing speed, 0 shows
    // it at once (`TAvgUnit::ShowText`).
    virtual void ShowText(const char* chunk, int32_t speed) = 0;
    // Swaps the message and novel windows after the novel mode changed
    // (`TAvgUnit::ChangeTextMode`).
    virtual void ChangeTextMode() = 0;
    // Rebuilds the current page in the window from the game state
    // (`TAvgUnit::RedrawPage`).
    virtual void RedrawPage() = 0;
    // Shows ruby `number` of the game state over the novel text
    // (`TAvgUnit::PlaceRuby`).
    virtual void PlaceRuby(int32_t number) = 0;
    // Waits `milliseconds` (`TAvgUnit::WaitMs`).
    virtual void WaitMs(int32_t milliseconds) = 0;
    // Waits for a click with the game state's wait mark (`TAvgUnit::WaitClick`).
    virtual void WaitClick() = 0;
    // Wakes the game thread with request 2 (a battle step) and clears the
    // controller's scenario-running flag, as at the end of a script
    // (`GoBattle`'s request).
    virtual void RequestBattle() = 0;
    // Shows the game state's four choice texts (`TAvgUnit::ShowChoices`).
    virtual void ShowChoices() = 0;
    // Sets the cursor type from the game state and the screen
    // (`TAvgUnit::UpdateCursor`).
    virtual void UpdateCursor() = 0;
    // Plays "DaskOP_Ja.wmv" (`TAvgUnit::PlayOpeningMovie`).
    virtual void PlayOpeningMovie() = 0;
    // Plays the ending movie of the game state's flow argument
    // (`TAvgUnit::PlayEndingMovie`).
    virtual void PlayEndingMovie() = 0;
    // Plays a voice at a sound position (`TAvgUnit::PlayVoice`).
    virtual void PlayVoice(int32_t voiceNumber, int32_t x, int32_t y) = 0;
    // The voice channel takes the game state's voice volume
    // (`TAvgUnit::ApplyVoiceVolume`).
    virtual void ApplyVoiceVolume() = 0;
    // The music player takes the game state's BGM volume
    // (`TAvgUnit::ApplyBgmVolume`).
    virtual void ApplyBgmVolume() = 0;
    // Plays a sound effect on channel 0..3 (`TAvgUnit::PlaySE`).
    virtual void PlaySE(int32_t channel, int32_t sound, int32_t x, int32_t y) = 0;
    // Stops sound-effect channel 0..3 (`TAvgUnit::StopSE`).
    virtual void StopSE(int32_t channel) = 0;
    // Stops environment channel 0..3, fading or at once (`TAvgUnit::StopEnv`).
    virtual void StopEnv(int32_t channel, bool fade) = 0;
    // Environment channel 0..3 takes the game state's volume
    // (`TAvgUnit::ApplyEnvVolume`).
    virtual void ApplyEnvVolume(int32_t channel) = 0;
    // Hands the stage state to the stage and runs transition `kind`
    // (`TAvgUnit::StageTransition`).
    virtual void StageTransition(int32_t kind) = 0;
    // Hands the stage state over and starts the character moves
    // (`TAvgUnit::StageCommand`).
    virtual void StageCommand() = 0;
    // Starts a shake or flash effect (`TAvgUnit::StageEffect`).
    virtual void StageEffect(int32_t effect) = 0;
    // Starts the lip-sync for `milliseconds` (0 or more)
    // (`TAvgUnit::StartSpeaking`). Unlike the waits, 0 gives a speaking
    // counter of 0 pulses, not `MillisecondsToPulses`' minimum of 1.
    virtual void StartSpeaking(int32_t milliseconds) = 0;
    // Each slot speaks by the current speaking flags while the lip-sync runs
    // (`TAvgUnit::UpdateSpeaking`).
    virtual void UpdateSpeaking() = 0;
    // The lip-sync stop: speaking request and counter cleared, a running
    // lip-sync stopped with every slot silent. True when it was running.
    virtual bool StopLipSync() = 0;

    // Music player (`BgmPlayer`, called between `LockSound`/`UnlockSound`) ----

    // Takes the window's sound mutex (`SoundMutex`), waiting without limit.
    virtual void LockSound() = 0;
    // Releases the sound mutex.
    virtual void UnlockSound() = 0;
    // Plays a track (`BgmPlayer::Play` with loop and crossfade).
    virtual void PlayBgm(int32_t track, bool loop, bool crossfade) = 0;
    // Stops the music (`BgmPlayer::Stop` with or without fade).
    virtual void StopBgm(bool fade) = 0;

    // Window (`CGameWnd`) ---------------------------------------------------

    // Sound-effect channel 0..3 volume (`CGameWnd::SetSEVolume`).
    virtual void SetSEVolume(int32_t channel, int32_t percent) = 0;
    // Plays an environment sound from the controller's sound-effect file
    // system on channel 0..3 (`CGameWnd::PlayEnv`).
    virtual void PlayEnv(int32_t channel, int32_t sound, bool fade, int32_t x, int32_t y) = 0;
    // The sound bank's rain volume (the window's rain volume).
    virtual void SetRainVolume(int32_t percent) = 0;

    // Text windows (`TSubWinUnit`) -----------------------------------------

    // The message window moves to its next line (`TSubWinUnit::MesNewLine`).
    virtual void MesNewLine() = 0;
    // The novel window moves to its next line (`TSubWinUnit::NovelNewLine`).
    virtual void NovelNewLine() = 0;
    // The message window's page is emptied (`TSubWinUnit::ClearMesPage`).
    virtual void ClearMesPage() = 0;
    // The novel window's page and rubies are emptied (`TSubWinUnit::ClearNovelPage`).
    virtual void ClearNovelPage() = 0;
    // The date and time windows take the game state's calendar
    // (`TSubWinUnit::LoadCalendar`).
    virtual void LoadCalendar() = 0;
    // Shows or hides the date window, at once or fading
    // (`TSubWinUnit::ShowDateWin`, `TSubWinUnit::HideDateWin`).
    virtual void ShowDateWin(bool immediate) = 0;
    virtual void HideDateWin(bool immediate) = 0;
    // The same for the time window (`TSubWinUnit::ShowTimeWin`,
    // `TSubWinUnit::HideTimeWin`).
    virtual void ShowTimeWin(bool immediate) = 0;
    virtual void HideTimeWin(bool immediate) = 0;
    // Shows the name of place `place` when the configuration option
    // "ShowPlaceName" is on (`TSubWinUnit::ShowPlace`).
    virtual void ShowPlace(int32_t place) = 0;
    // The message window takes box style `style` (`TSubWinUnit::ChangeMesBox`).
    virtual void ChangeMesBox(int32_t style) = 0;
};
