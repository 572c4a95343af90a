#pragma once

// `ScriptHost`: what the scenario engine asks of the screen. The adventure
// controller implements it; tests implement it with recorders, so a scene
// runs headless. The engine never calls the host while it runs state-only,
// and an engine without a host calls nothing at all.
//
// Every call comes from the game thread, inside `ScriptEngine::Run` (or a
// scene start), with the window's frame mutex held. The commands add their
// services here as they are built; each method names the controller or
// window operation it stands for.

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

    // Text windows (`TSubWinUnit`) -----------------------------------------

    // The message window moves to its next line (`TSubWinUnit::MesNewLine`).
    virtual void MesNewLine() = 0;
    // The novel window moves to its next line (`TSubWinUnit::NovelNewLine`).
    virtual void NovelNewLine() = 0;
    // The message window's page is emptied (`TSubWinUnit::ClearMesPage`).
    virtual void ClearMesPage() = 0;
    // The novel window's page and rubies are emptied (`TSubWinUnit::ClearNovelPage`).
    virtual void ClearNovelPage() = 0;
};
