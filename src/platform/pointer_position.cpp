/*
 * Finds the pointer's place relative to a window, asking the X server when the window lives on X11
 * and otherwise subtracting the window's position from the global pointer position.
 */
#include "platform/pointer_position.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/main_thread.h"

namespace platform {

bool PointerInWindow(SDL_Window* window, int& x, int& y) {
    CheckMainThread("PointerInWindow");
    if (window == nullptr) {
        return false;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL checks this version before filling the struct, so it must be set ahead of the query.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        ::Window root = 0;
        ::Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int winX = 0;
        int winY = 0;
        unsigned int mask = 0;
        if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX,
                          &rootY, &winX, &winY, &mask)) {
            x = winX;
            y = winY;
            return true;
        }
        // The pointer is on another X screen; x and y stay untouched.
        return false;
    }
#endif
    int gx = 0;
    int gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    int wx = 0;
    int wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    // A global 90 with the window at 100 gives -10, left of the window.
    x = gx - wx;
    y = gy - wy;
    return true;
}

}  // namespace platform
