// lumivane: the game program.
#include <memory>

#include "app/game_app.h"
#include "app/program_window.h"
#include "engine/path_helpers.h"

int main(int argc, char** argv) {
    SetCommandLine(argc, argv);
    GameAppOptions options;
    options.makeWindow = [] { return std::make_unique<ProgramGameWindow>(); };
    CGameApp app(std::move(options));
    app.InitInstance();
    return app.ExitInstance();
}
