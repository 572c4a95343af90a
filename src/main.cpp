// lumivane: the game program.
#include <memory>

#include "app/game_app.h"
#include "app/program_window.h"
#include "engine/path_helpers.h"
#include "menus/game_thread.h"

int main(int argc, char** argv) {
    SetCommandLine(argc, argv);
    GameAppOptions options;
    // The window is made only when this factory is called; the thread factories enter its start-up
    // first, because the window takes the start-up over on construction.
    options.makeWindow = [] {
        GameWindowStartup startup;
        SetProgramThreads(startup);
        return std::make_unique<ProgramGameWindow>(std::move(startup));
    };
    CGameApp app(std::move(options));
    app.InitInstance();
    return app.ExitInstance();
}
