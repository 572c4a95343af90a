#include "platform/video_probe.h"

#include <SDL.h>

#include <string>

#include "platform/debug_output.h"
#include "platform/main_thread.h"

namespace platform {

namespace {

void Report(const char* what) {
    DebugOutput(std::string("ProbeVideo - ") + what + ": " + SDL_GetError() + "\n");
}

}  // namespace

bool ProbeVideo() {
    // SIGINT and SIGTERM belong to the window (platform/window.h): SDL's own
    // handlers, gone again with the probe, would swallow them meanwhile.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Report("SDL_InitSubSystem");
        return false;
    }
    RecordMainThread();
    bool ok = false;
    SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1,
                                          1, SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        Report("SDL_CreateWindow");
    } else {
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr) {
            Report("SDL_CreateRenderer");
        } else {
            ok = true;
            SDL_DestroyRenderer(renderer);
        }
        SDL_DestroyWindow(window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

}  // namespace platform
