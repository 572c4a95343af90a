// The game window as a real X11 window (the display step of scripts/test runs
// suites ending in "Display" under Xvfb with SDL_VIDEODRIVER=x11; elsewhere
// they skip).

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/input.h"
#include "platform/message_translator.h"
#include "platform/window.h"
#include "platform/window_icon.h"

// Xlib's macros (None, Bool, Status, ...) clash with GoogleTest's names: its
// headers come last.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using platform::Message;
using platform::Window;

// Both variables are needed: SDL must be told to use x11, and an empty DISPLAY counts as none.
bool UnderX11() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    return driver != nullptr && std::strcmp(driver, "x11") == 0 && display != nullptr &&
           display[0] != '\0';
}

// Creates a window for each test and gets its X11 handles from SDL, so a test can act on the
// window from the X side and watch which messages come out of the platform side. A skip or a
// failed assertion in SetUp keeps the test body from running.
class WindowDisplay : public testing::Test {
protected:
    void SetUp() override {
        if (!UnderX11()) {
            GTEST_SKIP() << "no X display with SDL_VIDEODRIVER=x11: display tests run in the "
                            "display step of scripts/test (xvfb-run)";
        }
        ASSERT_TRUE(window.Create(platform::WindowMode{}));
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo needs the caller's SDL version in the struct and fails without it.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window.Native(), &info));
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        display = info.info.x11.display;
        xwindow = info.info.x11.window;
        window.SetMessageHandler([this](const Message& m) {
            // The id is recorded before the test's own handler runs, so `seen` also holds the
            // message on which a handler ends the loop.
            seen.push_back(m.id);
            if (onMessage) {
                onMessage(m);
            }
        });
    }

    // A failed ASSERT leaves a test before its own StopWatchdog, and destroying a thread that is
    // still joinable would end the process.
    void TearDown() override { StopWatchdog(); }

    // Ends a loop that waits for something that never comes (a broken test),
    // so the run reports instead of hanging. A passing test never comes near it.
    void StartWatchdog() {
        // `stop` must be false here and the previous watchdog joined, since assigning to a
        // joinable std::thread calls std::terminate. The short sleeps let StopWatchdog return
        // within a few milliseconds instead of after the full 20 seconds.
        watchdog = std::thread([this] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop.load() && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!stop.load()) {
                timedOut = true;
                window.PostQuit();
            }
        });
    }
    void StopWatchdog() {
        // Stays true afterwards, so a test that starts a second watchdog must clear it first. A
        // repeated call, such as the one from TearDown, does nothing more.
        stop = true;
        if (watchdog.joinable()) {
            watchdog.join();
        }
    }

    // The window's origin on the root window.
    void RootPosition(int& x, int& y) {
        ::Window child = 0;
        // Translates the window's own point (0, 0) into root coordinates, which also holds when a
        // window manager has put the window inside a frame.
        XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    }

    // Plain `Window` is platform::Window in this namespace; `::Window` is Xlib's window id.
    Window window;
    // SDL's own connection, only borrowed here: the fixture must not close it.
    Display* display = nullptr;
    ::Window xwindow = 0;
    std::vector<uint32_t> seen;
    std::function<void(const Message&)> onMessage;
    std::thread watchdog;
    std::atomic<bool> stop{false};
    // Set only when the watchdog ended the loop. RunModalLoop returns -1 in that case too, so its
    // result alone does not show a timeout.
    std::atomic<bool> timedOut{false};
};

TEST_F(WindowDisplay, OpensHiddenThenShowsCentredWithCaptionAndIcon) {
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, xwindow, &attributes));
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    window.Show();
    ASSERT_TRUE(XGetWindowAttributes(display, xwindow, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, 1280);
    EXPECT_EQ(attributes.height, 720);
    SDL_Rect bounds{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    int x = 0;
    int y = 0;
    RootPosition(x, y);
    // On a 1920 by 1080 display, for example, the origin must be (320, 180).
    EXPECT_EQ(x, (bounds.w - 1280) / 2);
    EXPECT_EQ(y, (bounds.h - 720) / 2);

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(display, xwindow, &name));
    EXPECT_STREQ(name, "Lumivane");
    // Xlib allocated the name, as it does the property data below, so both go back through XFree.
    XFree(name);

    // _NET_WM_ICON: width, height, then the pixels as 0xAARRGGBB.
    const Atom iconAtom = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length limit counts 32-bit items, not bytes: 1 << 20 is room for over a million, so the
    // whole icon comes in one call.
    ASSERT_EQ(XGetWindowProperty(display, xwindow, iconAtom, 0, 1 << 20, False, XA_CARDINAL, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Xlib hands out format-32 data as an array of longs, 8 bytes each on 64-bit Linux, so reading
    // it as uint32_t would mix halves of neighbouring items.
    const auto* words = reinterpret_cast<const unsigned long*>(data);
    ASSERT_GE(count, 2u);
    const auto size = static_cast<int>(words[0]);
    EXPECT_EQ(words[1], words[0]);
    // Drawn again at the size the property reports. A 32 by 32 icon, for example, must give 2 +
    // 1024 = 1026 items.
    const std::vector<uint32_t> expected = platform::DrawWindowIcon(size);
    ASSERT_EQ(count, 2 + expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // The comparison adds 0 or 1, so a wrong icon gives one failure with a pixel count and not
        // one for each pixel.
        differing += static_cast<uint32_t>(words[2 + i]) != expected[i];
    }
    EXPECT_EQ(differing, 0u);
    XFree(data);
}

TEST_F(WindowDisplay, TheWindowManagersCloseGivesTheCloseMessageAndNoQuit) {
    window.Show();
    // The test itself answers the close message with PostQuit, which ends the loop below.
    onMessage = [&](const Message& m) {
        if (m.id == platform::kWmClose) {
            window.PostQuit();
        }
    };
    // What a window manager sends for the close box.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = xwindow;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    // In a WM_PROTOCOLS message the first item names the protocol and the second carries the
    // timestamp.
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, here SDL's connection.
    ASSERT_NE(XSendEvent(display, xwindow, False, NoEventMask, &close), 0);
    // Xlib only queues the request; the flush sends it to the server before the loop starts.
    XFlush(display);
    StartWatchdog();
    EXPECT_EQ(window.RunModalLoop(), -1);
    StopWatchdog();
    EXPECT_FALSE(timedOut.load());
    EXPECT_NE(std::find(seen.begin(), seen.end(), platform::kWmClose), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), platform::kWmEndSession), seen.end());
    // SDL can queue an SDL_QUIT of its own when the last window is closed, so none may be left
    // over. Peeking with a null buffer counts the events without removing them.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 0);
}

TEST_F(WindowDisplay, ThePointerIsFollowedInsideAndOutsideTheWindow) {
    window.Show();
    int wx = 0;
    int wy = 0;
    RootPosition(wx, wy);
    const ::Window root = DefaultRootWindow(display);
    // Inside: the pointer's own motion gives the mouse message.
    XWarpPointer(display, None, root, 0, 0, 0, 0, wx + 100, wy + 200);
    XFlush(display);
    bool inside = false;
    // The warp goes to root position (wx + 100, wy + 200), so the message, relative to the window,
    // must carry 100 and 200. Other motion may come first, so the handler waits for exactly this
    // pair.
    onMessage = [&](const Message& m) {
        if (m.id == platform::kWmMouseMove && platform::MessageX(m.second) == 100 &&
            platform::MessageY(m.second) == 200) {
            inside = true;
            window.PostQuit();
        }
    };
    StartWatchdog();
    EXPECT_EQ(window.RunModalLoop(), -1);
    StopWatchdog();
    ASSERT_TRUE(inside);

    // Outside (above the window): no motion reaches it, the loop reads the
    // pointer itself.
    stop = false;
    onMessage = nullptr;
    // The window is centred, so 20 pixels above it is still on the display only if that is at
    // least 760 high: (760 - 720) / 2 = 20.
    XWarpPointer(display, None, root, 0, 0, 0, 0, wx + 7, wy - 20);
    XFlush(display);
    bool followed = false;
    // The first hook runs while the loop does and looks at the cursor state each time, as no
    // message can be relied on out here. Root position (wx + 7, wy - 20) must read as (7, -20)
    // with `inside` false, so coordinates outside the window are not clamped to its edge.
    window.SetPresentHooks({[&] {
                                const platform::Cursor c = platform::SystemInput().CursorState();
                                if (!followed && c.x == 7 && c.y == -20 && !c.inside) {
                                    followed = true;
                                    window.PostQuit();
                                }
                            },
                            nullptr});
    StartWatchdog();
    EXPECT_EQ(window.RunModalLoop(), -1);
    StopWatchdog();
    // Read again after the loop so that a failure reports where the cursor was last seen.
    const platform::Cursor c = platform::SystemInput().CursorState();
    EXPECT_TRUE(followed) << c.x << "," << c.y << " inside " << c.inside << " translator inside "
                          << window.Translator().PointerInside();
}

}  // namespace
