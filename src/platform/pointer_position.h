#pragma once

// Where the pointer is relative to an SDL window, read from the system
// rather than from events, so it is known while the pointer is outside the
// window (no events come then).
//
// On X11 the server is asked directly (SDL's own global state is refreshed
// only by the input extension's raw motion, which a warped or remote pointer
// does not send); elsewhere SDL's global pointer state less the window's
// position.
//
// Thread rule: main thread only (SDL video and its X11 connection).

struct SDL_Window;

namespace platform {

// The pointer in `window`'s client coordinates (outside: negative or past
// the size). False when it cannot be read.
bool PointerInWindow(SDL_Window* window, int& x, int& y);

}  // namespace platform
