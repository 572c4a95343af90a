// The game window under SDL's dummy video driver (the suites set it).

#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/message_translator.h"
#include "platform/sdl_presenter.h"
#include "support/other_thread.h"

namespace {

using platform::Message;
using platform::Window;

// Each test gets a created but still hidden window whose messages are recorded in arrival order.
// Since the handler runs inside RunModalLoop or HandleEvent, a test steers the loop by setting
// onMessage before starting it.
class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.Create(platform::WindowMode{}));
        // The message is stored before onMessage runs, so a callback that ends the loop still
        // leaves its own message in seen. Tests count on this when they compare the full list.
        window.SetMessageHandler([this](const Message& m) {
            seen.push_back(m);
            // Calling an empty std::function throws, so tests that set no callback depend on this
            // check.
            if (onMessage) {
                onMessage(m);
            }
        });
    }

    uint32_t Id() const { return SDL_GetWindowID(window.Native()); }

    // Queues the event instead of handling it, so nothing changes until a loop takes it out.
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on error.
    void PushWindowEvent(uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.windowID = Id();
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const Message& m : seen) {
            ids.push_back(m.id);
        }
        return ids;
    }

    Window window;
    std::vector<Message> seen;
    std::function<void(const Message&)> onMessage;
};

// Create must leave the window hidden, 1280x720, with a border and not resizable. Text input is
// off and the mouse cursor is disabled from the start.
TEST_F(WindowTest, OpensHiddenAsTheGameWindowAndShows) {
    SDL_Window* w = window.Native();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(window.IsShown());
    const uint32_t flags = SDL_GetWindowFlags(w);
    EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
    EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(flags & SDL_WINDOW_ALWAYS_ON_TOP);
    EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "Lumivane");
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    EXPECT_EQ(ww, 1280);
    EXPECT_EQ(wh, 720);
    // With this hint at "0" SDL adds no SDL_QUIT when the last window closes. The close box test
    // below needs that to see kWmClose alone.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE), "0");
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    window.Show();
    EXPECT_TRUE(window.IsShown());
}

TEST_F(WindowTest, FullScreenIsDesktopFullScreenAndMapsTheBackBuffer) {
    window.Show();
    platform::WindowMode full;
    full.fullScreen = true;
    full.backBufferHeight = 720;
    ASSERT_TRUE(window.SetMode(full));
    // SDL_WINDOW_FULLSCREEN_DESKTOP holds the SDL_WINDOW_FULLSCREEN bit plus another one. A
    // non-zero test would therefore also accept exclusive full screen, so the masked value is
    // compared with the whole constant.
    EXPECT_EQ(SDL_GetWindowFlags(window.Native()) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    // The dummy desktop is 1024x768: the 1280x720 picture is scaled by 0.8
    // with 96 rows above it.
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    ASSERT_EQ(desktop.w, 1024);
    ASSERT_EQ(desktop.h, 768);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = Id();
    // Back to picture coordinates: 1023 / 0.8 = 1278.75, cut to 1278, and row 96 minus the 96 rows
    // above the picture gives 0. The height scales to 576, and (768 - 576) / 2 = 96.
    e.motion.x = 1023;
    e.motion.y = 96;
    // HandleEvent is called directly, without the queue or a loop, so the message is in seen as
    // soon as it returns.
    window.HandleEvent(e);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(platform::MessageX(seen[0].second), 1278);
    EXPECT_EQ(platform::MessageY(seen[0].second), 0);

    ASSERT_TRUE(window.SetMode(platform::WindowMode{}));
    EXPECT_FALSE(SDL_GetWindowFlags(window.Native()) & SDL_WINDOW_FULLSCREEN);
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(window.Native(), &ww, &wh);
    EXPECT_EQ(ww, 1280);
    EXPECT_EQ(wh, 720);
    // The same event again, now in a window: the scale and the offset must be gone, so 1023 and 96
    // come through unchanged.
    window.HandleEvent(e);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(platform::MessageX(seen[1].second), 1023);
    EXPECT_EQ(platform::MessageY(seen[1].second), 96);
}

// Even numbers go through PostMessage and odd ones through SDL's own queue. Both kinds must come
// out in the one order in which the sender made them.
TEST_F(WindowTest, MessagesPostedFromAnotherThreadArriveInOrderWithPushedInput) {
    constexpr int kCount = 200;
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i) {
            if (i % 2 == 0) {
                EXPECT_TRUE(
                    window.PostMessage(platform::kWmApp + 1, static_cast<uintptr_t>(i), -i));
            } else {
                SDL_Event e{};
                e.type = SDL_MOUSEMOTION;
                e.motion.windowID = Id();
                e.motion.x = i;
                e.motion.y = 1;
                EXPECT_EQ(SDL_PushEvent(&e), 1);
            }
        }
        // Posted last, so the loop ends after the 200 messages before it and not while the sender
        // is still at work.
        window.PostQuit();
    });
    // The loop runs on the main thread while the sender is still posting, so it also has to wake
    // up for messages that arrive late. A posted quit makes it return -1.
    EXPECT_EQ(window.RunModalLoop(), -1);
    sender.join();
    // 200 messages plus the quit: mouse moves may not be merged or dropped, even though several
    // can be waiting at once.
    ASSERT_EQ(seen.size(), static_cast<size_t>(kCount + 1));
    for (int i = 0; i < kCount; ++i) {
        const Message& m = seen[i];
        if (i % 2 == 0) {
            EXPECT_EQ(m.id, platform::kWmApp + 1) << i;
            EXPECT_EQ(m.first, static_cast<uintptr_t>(i));
            EXPECT_EQ(m.second, -i);
        } else {
            EXPECT_EQ(m.id, platform::kWmMouseMove) << i;
            EXPECT_EQ(platform::MessageX(m.second), i);
        }
    }
    EXPECT_EQ(seen.back().id, platform::kWmQuit);
}

// A quit takes its place in the queue and does not cut ahead of earlier messages. It also reaches
// the handler as a message of its own before the loop returns.
TEST_F(WindowTest, QuitPostedBeforeTheLoopEndsItAfterWhatWasPostedFirst) {
    ASSERT_TRUE(window.PostMessage(platform::kWmApp, 1, 2));
    window.PostQuit();
    EXPECT_EQ(window.RunModalLoop(), -1);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{platform::kWmApp, platform::kWmQuit}));
}

TEST(WindowQuit, QuitPostedBeforeTheWindowExistsEndsTheLoop) {
    Window window;
    // A quit is remembered even when there is no window yet, and the first loop after Create finds
    // it. An ordinary message gets no such treatment: PostMessage on the uncreated window below
    // returns false.
    window.PostQuit();
    ASSERT_TRUE(window.Create(platform::WindowMode{}));
    std::vector<uint32_t> ids;
    window.SetMessageHandler([&](const Message& m) { ids.push_back(m.id); });
    EXPECT_EQ(window.RunModalLoop(), -1);
    EXPECT_EQ(ids, (std::vector<uint32_t>{platform::kWmQuit}));
    Window none;  // never created
    EXPECT_FALSE(none.PostMessage(platform::kWmApp));
    // Without a window the loop returns -1 at once, the same result as for a quit, so a caller
    // cannot hang here.
    EXPECT_EQ(none.RunModalLoop(), -1);
}

// EndModalLoop lets the running handler finish, takes no further message and hands its argument to
// RunModalLoop as the result.
TEST_F(WindowTest, EndModalLoopEndsAfterTheMessageBeingHandled) {
    onMessage = [&](const Message& m) {
        if (m.id == platform::kWmApp) {
            window.EndModalLoop(7);
        }
    };
    ASSERT_TRUE(window.PostMessage(platform::kWmApp));
    ASSERT_TRUE(window.PostMessage(platform::kWmApp + 1));
    EXPECT_EQ(window.RunModalLoop(), 7);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{platform::kWmApp}));
    // What came after stays queued for the next loop.
    window.PostQuit();
    // The earlier end request must be used up by now, or this loop would return 7 before
    // delivering kWmApp + 1.
    EXPECT_EQ(window.RunModalLoop(), -1);
    EXPECT_EQ(Ids(),
              (std::vector<uint32_t>{platform::kWmApp, platform::kWmApp + 1, platform::kWmQuit}));
}

TEST_F(WindowTest, TheCloseBoxGivesTheCloseMessageAndNoEndOfLogon) {
    window.Show();
    onMessage = [&](const Message& m) {
        // The close message by itself does not end the loop; the handler decides that by posting a
        // quit.
        if (m.id == platform::kWmClose) {
            window.PostQuit();
        }
    };
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(window.RunModalLoop(), -1);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{platform::kWmClose, platform::kWmQuit}));
    // SDL_PEEKEVENT with a null buffer counts matching events without removing them, so 0 means no
    // SDL_QUIT is left waiting.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 0);
}

// Both signals are tried on one window, so the first must leave the handlers in place for the
// second. The loop result is the signal number, which shows that the callback of this round ended
// it.
TEST_F(WindowTest, TerminationSignalsGiveTheEndOfTheLogon) {
    for (int signal : {SIGTERM, SIGINT}) {
        seen.clear();
        onMessage = [&](const Message& m) {
            if (m.id == platform::kWmEndSession) {
                window.EndModalLoop(signal);
            }
        };
        // raise returns after the signal handler has run, so the request is already noted when the
        // loop starts. With the default action the process would end here.
        ASSERT_EQ(raise(signal), 0);
        EXPECT_EQ(window.RunModalLoop(), signal);
        ASSERT_EQ(seen.size(), 1u) << signal;
        EXPECT_EQ(seen[0].id, platform::kWmEndSession);
        EXPECT_EQ(seen[0].first, 1u);
    }
}

TEST(WindowSignals, HandlersAreGivenBackWithTheWindow) {
    struct sigaction before {};
    // A null new action makes sigaction a plain read, so these calls do not disturb the handlers
    // they compare. The inner block ends the window's life before the last read.
    sigaction(SIGTERM, nullptr, &before);
    {
        Window window;
        ASSERT_TRUE(window.Create(platform::WindowMode{}));
        struct sigaction during {};
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(WindowTest, FocusAndMinimiseAreReported) {
    // The two queued events take effect when the loop handles them, which is why HasFocus is still
    // true just before the loop starts.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    window.PostMessage(platform::kWmApp);
    onMessage = [&](const Message& m) {
        if (m.id == platform::kWmApp) {
            EXPECT_FALSE(window.HasFocus());
            EXPECT_TRUE(window.IsMinimized());
            // Queued from inside the handler and ahead of the quit, so both are still delivered.
            // The six messages are focus lost, minimized, kWmApp, restored, focus gained and quit.
            PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
            PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
            window.PostQuit();
        }
    };
    EXPECT_TRUE(window.HasFocus());  // until an event says otherwise
    EXPECT_EQ(window.RunModalLoop(), -1);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].id, platform::kWmActivateApp);
    EXPECT_EQ(seen[0].first, 0u);
    EXPECT_EQ(seen[1].id, platform::kWmSize);
    EXPECT_EQ(seen[1].first, platform::kSizeMinimized);
    EXPECT_EQ(seen[3].id, platform::kWmSize);
    EXPECT_EQ(seen[3].first, platform::kSizeRestored);
    EXPECT_EQ(seen[4].id, platform::kWmActivateApp);
    EXPECT_EQ(seen[4].first, 1u);
    EXPECT_TRUE(window.HasFocus());
    EXPECT_FALSE(window.IsMinimized());
}

TEST_F(WindowTest, TheLoopPresentsEachTurnAndExposeOrResizeShowTheFrameAgain) {
    int pending = 0;
    int again = 0;
    onMessage = [&](const Message& m) {
        if (m.id == platform::kWmApp) {
            // Both window events were queued before the loop and this message is posted during it,
            // so the repeat hook must have run twice by now.
            EXPECT_EQ(again, 2);
            window.PostQuit();
        }
    };
    // The first present of the loop posts the message that ends it.
    window.SetPresentHooks({[&] {
                                // Posting on the first call alone keeps the queue from gaining
                                // another message on each later turn.
                                if (++pending == 1) {
                                    window.PostMessage(platform::kWmApp);
                                }
                            },
                            [&] { ++again; }});
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_EQ(window.RunModalLoop(), -1);
    EXPECT_EQ(again, 2);
    EXPECT_GE(pending, 1);
}

TEST_F(WindowTest, AFrameFromAWorkerIsShownByTheLoopThroughTheSdlPresenter) {
    window.Show();
    auto presenter = platform::SdlPresenter::Create(window.Native());
    ASSERT_NE(presenter, nullptr);
    window.SetPresentHooks({[&] {
                                // PresentPending gives false until the worker has submitted a
                                // frame, so the loop keeps turning and quits once one was shown.
                                if (presenter->PresentPending()) {
                                    window.PostQuit();
                                }
                            },
                            [&] { presenter->Represent(); }});
    std::thread worker([&] {
        platform::PixelBuffer frame;
        frame.Allocate(platform::kBackBufferWidth, platform::kWindowedHeight);
        for (int32_t y = 0; y < frame.height; ++y) {
            std::fill(frame.Row(y), frame.Row(y) + frame.width, 0xFF2040C0u);
        }
        // The pixels are moved into the presenter, so the worker must not touch frame after this
        // call.
        presenter->Submit(std::move(frame));
    });
    EXPECT_EQ(window.RunModalLoop(), -1);
    worker.join();
    const platform::PixelBuffer shown = presenter->ReadPixels();
    ASSERT_EQ(shown.width, platform::kBackBufferWidth);
    ASSERT_EQ(shown.height, platform::kWindowedHeight);
    EXPECT_EQ(shown.At(0, 0), 0xFF2040C0u);
    // The last pixel of the 1280x720 frame. Together with the first one it shows that the picture
    // was neither shifted nor cut short.
    EXPECT_EQ(shown.At(1279, 719), 0xFF2040C0u);
}

TEST_F(WindowTest, KeysGoThroughTheHotKeyTableAndReachTheInput) {
    // Alt with Return must arrive as kWmHotKey in place of a key message, and it must not mark
    // Return as held in the input table.
    ASSERT_TRUE(window.RegisterHotKey(2, platform::kModAlt, platform::vk::kReturn));
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = Id();
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.sym = SDLK_RETURN;
    e.key.keysym.mod = KMOD_LALT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    // SDL_PushEvent copies the event, so the same variable can be changed for the next key. Q
    // without a modifier gives a key message and then a character.
    e.key.keysym.scancode = SDL_SCANCODE_Q;
    e.key.keysym.sym = SDLK_q;
    e.key.keysym.mod = 0;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    window.PostQuit();
    EXPECT_EQ(window.RunModalLoop(), -1);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{platform::kWmHotKey, platform::kWmKeyDown,
                                            platform::kWmChar, platform::kWmQuit}));
    platform::KeyTable keys{};
    platform::SystemInput().ReadKeys(keys);
    EXPECT_TRUE(keys['Q'] & platform::kKeyDown);
    EXPECT_FALSE(keys[platform::vk::kReturn] & platform::kKeyDown);
    // The key state is shared by the whole process, so Q would stay down for later tests without
    // this.
    platform::SystemInput().ClearKeys();
}

#ifndef NDEBUG
// Posting is free on any thread; the loop and the message boxes are not.
TEST(WindowDeathTest, LoopAndBoxesOffTheMainThreadFailTheDebugCheck) {
    // This style starts the test program afresh for each death check instead of only forking,
    // which matters because these checks start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Window window;
            if (!window.Create(platform::WindowMode{})) {
                // Leaving without the expected text makes the death check fail, so a window that
                // could not be created is not mistaken for a caught call.
                std::exit(2);
            }
            EXPECT_EQ(testsupport::OnOtherThread([&] { return window.PostMessage(1); }), 1);
            window.PostQuit();  // without the check the loop would end at once
            testsupport::OnOtherThread([&] { return window.RunModalLoop(); });
        },
        "Window::RunModalLoop called off the main thread");
    EXPECT_DEATH(
        {
            Window window;
            if (!window.Create(platform::WindowMode{})) {
                std::exit(2);
            }
            platform::ScriptedMessageBoxes script;
            testsupport::OnOtherThread([] {
                return platform::MessageBox("text", "caption", platform::MessageBoxButtons::kOk) ==
                       platform::MessageBoxAnswer::kOk;
            });
        },
        "MessageBox called off the main thread");
}
#endif

}  // namespace
