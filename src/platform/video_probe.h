#pragma once

// The video capability probe the game window makes before it chooses a
// display mode: SDL video started and a renderer made on a hidden window,
// then both closed again.
//
// Thread rule: main thread only (it starts SDL video, so the caller becomes
// the recorded main thread).

namespace platform {

// True when SDL video starts and a renderer (accelerated or software) can be
// made; the reason of a failure goes to the debug output.
bool ProbeVideo();

}  // namespace platform
