// A real X11 window through SDL, for the display step of scripts/test (under
// Xvfb with SDL_VIDEODRIVER=x11). Suites ending in "Display" run only there.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/main_thread.h"

namespace {

// Display tests need an X server and SDL's X11 driver; elsewhere they skip.
bool UnderX11() {
    // getenv returns null for an unset variable, so both pointers are tested before they are read.
    // An empty DISPLAY counts as no display.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    return driver != nullptr && std::strcmp(driver, "x11") == 0 && display != nullptr &&
           display[0] != '\0';
}

TEST(SdlWindowDisplay, DrawsIntoAnX11Window) {
    if (!UnderX11()) {
        // The skip returns from the test here, before SDL is started.
        GTEST_SKIP() << "no X display with SDL_VIDEODRIVER=x11: display tests run in the "
                        "display step of scripts/test (xvfb-run)";
    }
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    platform::RecordMainThread();
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");

    SDL_Window* window = SDL_CreateWindow("display test", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 96, 64, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 64);

    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_SetRenderDrawColor(renderer, 0x20, 0x80, 0xE0, 0xFF);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 0xFF, 0x10, 0x00, 0xFF);
    // Covers the right half, columns 48 to 95 over the full height, leaving the clear colour on
    // the left.
    const SDL_Rect box{48, 0, 48, 64};
    SDL_RenderFillRect(renderer, &box);

    std::vector<uint32_t> pixels(96 * 64);
    // Read before SDL_RenderPresent, because the back buffer's contents are not dependable after
    // presenting. The pitch is in bytes: 96 pixels of 4 bytes make 384 per row.
    ASSERT_EQ(
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), 96 * 4), 0)
        << SDL_GetError();
    // The index is row * 96 + column, so (10, 10) is element 970, in the cleared half. The mask
    // drops the alpha byte, leaving only the colour to compare.
    EXPECT_EQ(pixels[10 * 96 + 10] & 0xFFFFFF, 0x2080E0u);
    EXPECT_EQ(pixels[50 * 96 + 90] & 0xFFFFFF, 0xFF1000u);
    SDL_RenderPresent(renderer);

    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    // The renderer draws into the window, so it is destroyed first, and SDL_Quit comes last.
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
