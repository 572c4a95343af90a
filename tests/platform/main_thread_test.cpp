#include "platform/main_thread.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/thread.h"
#include "support/other_thread.h"

namespace {

using testsupport::OnOtherThread;

// A video call as the SDL-backed services wrap it: the check comes first.
SDL_Window* CreateHiddenWindow() {
    platform::CheckMainThread("SDL_CreateWindow");
    return SDL_CreateWindow("check", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
}

// Starts SDL video (the dummy driver the test environment selects) and
// records the calling thread as the main thread, as the window does.
bool StartVideo() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return false;
    }
    platform::RecordMainThread();
    return true;
}

class MainThread : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each case runs in a fresh process (the record is process-wide).
TEST_F(MainThread, EveryThreadCountsAsMainUntilOneIsRecorded) {
    EXPECT_EXIT(
        {
            const bool before = platform::IsMainThread() && OnOtherThread([] {
                                    platform::CheckMainThread("SDL_PumpEvents");  // silent
                                    return platform::IsMainThread();
                                });
            platform::RecordMainThread();
            const bool after =
                platform::IsMainThread() && !OnOtherThread([] { return platform::IsMainThread(); });
            std::exit(before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MainThread, VideoCallOffTheMainThreadFailsTheDebugCheck) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check exists in Debug builds only";
#else
    EXPECT_DEATH(
        {
            if (!StartVideo()) {
                std::exit(2);
            }
            OnOtherThread([] { return CreateHiddenWindow() != nullptr; });
        },
        "SDL_CreateWindow called off the main thread");
#endif
}

TEST_F(MainThread, PushEventFromAWorkerIsAllowed) {
    EXPECT_EXIT(
        {
            if (!StartVideo()) {
                std::exit(2);
            }
            SDL_Window* window = CreateHiddenWindow();  // on the main thread: silent
            const Uint32 type = SDL_RegisterEvents(1);
            const bool pushed = OnOtherThread([type] {
                SDL_Event e{};
                e.type = type;
                e.user.code = 42;
                return SDL_PushEvent(&e) == 1;
            });
            bool received = false;
            SDL_Event e{};
            while (SDL_PollEvent(&e)) {
                received = received || (e.type == type && e.user.code == 42);
            }
            SDL_DestroyWindow(window);
            SDL_Quit();
            std::exit(window && pushed && received ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
