/*
 * Turns the service calls it receives into lines of text kept in call order, so a test can compare
 * a whole sequence with the one it expects. Nothing is drawn, played or waited for; even the waits
 * return at once. Apart from the text call, the overrides pass their arguments to one private
 * formatter, which appends to a public list. Beside the list run public fields: a flag the test
 * sets and the lip-sync stop consumes, and a lock depth the music calls consult to count those
 * made outside the lock.
 */
#pragma once

// A `ScriptHost` that records every service call, with its arguments, as one
// text line: "Name" without arguments, else "Name(a,b,...)" with integers in
// decimal and flags as 0 or 1, e.g. "ShowText(abc,60)", "PlayBgm(3,1,0)".
// The lip-sync stop answers `lipSyncRunning` and clears it.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "scenario/script_host.h"

namespace testsupport {

class RecordingScriptHost : public ScriptHost {
public:
    void ApplyViewState() override { Record("ApplyViewState"); }
    void SyncTextWindow() override { Record("SyncTextWindow"); }
    // Builds its line by hand because Record takes integers only. The chunk must not be null, and
    // it goes in unescaped, so a comma or parenthesis in the text looks just like the line's own
    // punctuation.
    void ShowText(const char* chunk, int32_t speed) override {
        calls.push_back("ShowText(" + std::string(chunk) + "," + std::to_string(speed) + ")");
    }
    void ChangeTextMode() override { Record("ChangeTextMode"); }
    void RedrawPage() override { Record("RedrawPage"); }
    void PlaceRuby(int32_t number) override { Record("PlaceRuby", {number}); }
    void WaitMs(int32_t milliseconds) override { Record("WaitMs", {milliseconds}); }
    void WaitClick() override { Record("WaitClick"); }
    void RequestBattle() override { Record("RequestBattle"); }
    void ShowChoices() override { Record("ShowChoices"); }
    void UpdateCursor() override { Record("UpdateCursor"); }
    void PlayOpeningMovie() override { Record("PlayOpeningMovie"); }
    void PlayEndingMovie() override { Record("PlayEndingMovie"); }
    void PlayVoice(int32_t voiceNumber, int32_t x, int32_t y) override {
        Record("PlayVoice", {voiceNumber, x, y});
    }
    void ApplyVoiceVolume() override { Record("ApplyVoiceVolume"); }
    void ApplyBgmVolume() override { Record("ApplyBgmVolume"); }
    void PlaySE(int32_t channel, int32_t sound, int32_t x, int32_t y) override {
        Record("PlaySE", {channel, sound, x, y});
    }
    void StopSE(int32_t channel) override { Record("StopSE", {channel}); }
    // A bool widens to int64_t as 0 or 1, so a fading stop on channel 2 gives "StopEnv(2,1)".
    void StopEnv(int32_t channel, bool fade) override { Record("StopEnv", {channel, fade}); }
    void ApplyEnvVolume(int32_t channel) override { Record("ApplyEnvVolume", {channel}); }
    void StageTransition(int32_t kind) override { Record("StageTransition", {kind}); }
    void StageCommand() override { Record("StageCommand"); }
    void StageEffect(int32_t effect) override { Record("StageEffect", {effect}); }
    void StartSpeaking(int32_t milliseconds) override { Record("StartSpeaking", {milliseconds}); }
    void UpdateSpeaking() override { Record("UpdateSpeaking"); }
    // With the flag set to true, a first stop returns true and a second returns false; both are
    // recorded.
    bool StopLipSync() override {
        Record("StopLipSync");
        const bool was = lipSyncRunning;
        lipSyncRunning = false;
        return was;
    }
    // Counts the depth without blocking, so nested locks are fine and need as many unlocks.
    void LockSound() override {
        Record("LockSound");
        ++soundLocks;
    }
    void UnlockSound() override {
        Record("UnlockSound");
        --soundLocks;
    }
    void PlayBgm(int32_t track, bool loop, bool crossfade) override {
        Record("PlayBgm", {track, loop, crossfade});
        // The test is for zero or below because the depth can go negative: one unlock too many
        // gives -1, and the next lock brings it only to 0, which still counts as unlocked.
        if (soundLocks <= 0) {
            unlockedMusicCalls += 1;
        }
    }
    void StopBgm(bool fade) override {
        Record("StopBgm", {fade});
        if (soundLocks <= 0) {
            unlockedMusicCalls += 1;
        }
    }
    void SetSEVolume(int32_t channel, int32_t percent) override {
        Record("SetSEVolume", {channel, percent});
    }
    void PlayEnv(int32_t channel, int32_t sound, bool fade, int32_t x, int32_t y) override {
        Record("PlayEnv", {channel, sound, fade, x, y});
    }
    void SetRainVolume(int32_t percent) override { Record("SetRainVolume", {percent}); }
    void MesNewLine() override { Record("MesNewLine"); }
    void NovelNewLine() override { Record("NovelNewLine"); }
    void ClearMesPage() override { Record("ClearMesPage"); }
    void ClearNovelPage() override { Record("ClearNovelPage"); }
    void LoadCalendar() override { Record("LoadCalendar"); }
    void ShowDateWin(bool immediate) override { Record("ShowDateWin", {immediate}); }
    void HideDateWin(bool immediate) override { Record("HideDateWin", {immediate}); }
    void ShowTimeWin(bool immediate) override { Record("ShowTimeWin", {immediate}); }
    void HideTimeWin(bool immediate) override { Record("HideTimeWin", {immediate}); }
    void ShowPlace(int32_t place) override { Record("ShowPlace", {place}); }
    void ChangeMesBox(int32_t style) override { Record("ChangeMesBox", {style}); }

    // Grows by one line per call and is never cleared here; a test that looks at one phase clears
    // it first or remembers its size.
    std::vector<std::string> calls;
    // What the next lip-sync stop reports (then false).
    bool lipSyncRunning = false;
    // Sound mutex depth, and music calls made without it.
    int soundLocks = 0;
    // Raised by PlayBgm and StopBgm alone; sound effect and environment calls do not check the
    // lock.
    int unlockedMusicCalls = 0;

private:
    // The default empty list gives the bare name with no parentheses. "PlaySE" with {2, 15, -1, 0}
    // becomes "PlaySE(2,15,-1,0)".
    void Record(const char* name, std::initializer_list<int64_t> args = {}) {
        std::string line = name;
        if (args.size() != 0) {
            line += '(';
            bool first = true;
            for (int64_t a : args) {
                if (!first) {
                    line += ',';
                }
                line += std::to_string(a);
                first = false;
            }
            line += ')';
        }
        calls.push_back(std::move(line));
    }
};

}  // namespace testsupport
