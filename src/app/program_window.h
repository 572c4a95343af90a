#pragma once

// The program's game window as the application drives it: `CGameWnd` on the
// SDL system window (`SystemWindowHost`) and the SDL display, with the
// window's message side as the loop's message handler. The loading and game
// threads come from the factories given here (none: the game starts without
// them).
//
// Thread rule: the main thread only (game_app.h).

#include <functional>
#include <memory>

#include "app/game_app.h"
#include "app/game_window.h"
#include "app/game_window_startup.h"
#include "app/system_window_host.h"

class ProgramGameWindow final : public GameAppWindow {
public:
    // `startup` gives the factories and the processor record; the display
    // and host are the program's own.
    explicit ProgramGameWindow(GameWindowStartup startup = {});
    ~ProgramGameWindow() override;
    ProgramGameWindow(const ProgramGameWindow&) = delete;
    ProgramGameWindow& operator=(const ProgramGameWindow&) = delete;

    bool Create(const JnStringW& mainBase, const JnStringW& scriptBase) override;
    void* Handle() override;
    bool InitGame() override;
    void Show() override;
    void StartGame() override;
    void Update() override;
    int RunModalLoop() override;
    void StopGame() override;
    void Shutdown() override;
    void Destroy() override;
    void* RegistryObject() override;

    CGameWnd& Window() { return *window_; }
    SystemWindowHost& Host() { return host_; }

private:
    SystemWindowHost host_;
    GameWindowStartup startup_;
    std::unique_ptr<CGameWnd> window_;
};
