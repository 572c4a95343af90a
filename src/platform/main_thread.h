#pragma once

// The SDL thread rule and its Debug check.
//
// SDL video, windows, renderers, event pumping, joysticks and message boxes
// belong to the main thread only: the thread that started SDL video, which
// records itself here with `RecordMainThread` (by its `CurrentThreadId`).
// `SDL_PushEvent` may be called from any thread; the audio callback runs on
// SDL's own thread. Every SDL-backed header states which of its operations
// fall under the rule, and their wrappers call `CheckMainThread` first.
//
// Until a main thread is recorded no SDL video runs, so there is no rule to
// break: `IsMainThread` is true on every thread and the check stays silent
// (tests that never start video see no check). A later record replaces an
// earlier one.
//
// Thread rule: every operation may be called from any thread.

namespace platform {

// Records the calling thread as the main thread.
void RecordMainThread();

// True on the recorded main thread, and on every thread while none is recorded.
bool IsMainThread();

// Debug builds: writes "<what> called off the main thread" to stderr and
// aborts when the caller is not the main thread. Release builds (NDEBUG):
// does nothing.
#ifdef NDEBUG
inline void CheckMainThread(const char* /*what*/) {}
#else
void CheckMainThread(const char* what);
#endif

}  // namespace platform
