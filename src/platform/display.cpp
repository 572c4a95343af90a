/*
 * Answers display queries through SDL for display 0 and translates SDL's pixel formats into the
 * program's own. Each query checks the thread, makes sure video is running, then asks SDL; a
 * failure yields a zeroed value or an empty list, not an error code.
 */
#include "platform/display.h"

#include <SDL.h>

#include "platform/main_thread.h"

namespace platform {

namespace {

// Starts SDL's video subsystem when nothing has (main thread).
bool EnsureVideo() {
    // SDL counts subsystem starts, so an already running one is left without an extra count.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        return true;
    }
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

DisplayMode ModeOf(const SDL_DisplayMode& mode) {
    return DisplayMode{mode.w, mode.h, mode.refresh_rate, PixelFormatOfSdl(mode.format)};
}

class SdlDisplayImpl final : public Display {
public:
    DisplayMode DesktopMode() override {
        CheckMainThread("SdlDisplay::DesktopMode");
        SDL_DisplayMode mode{};
        if (!EnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
            return DisplayMode{};
        }
        return ModeOf(mode);
    }

    MonitorSize PrimaryMonitorSize() override {
        CheckMainThread("SdlDisplay::PrimaryMonitorSize");
        SDL_Rect bounds{};
        if (!EnsureVideo() || SDL_GetDisplayBounds(0, &bounds) != 0) {
            return MonitorSize{};
        }
        return MonitorSize{bounds.w, bounds.h};
    }

    std::vector<DisplayMode> Modes() override {
        CheckMainThread("SdlDisplay::Modes");
        std::vector<DisplayMode> modes;
        if (!EnsureVideo()) {
            return modes;
        }
        const int count = SDL_GetNumDisplayModes(0);
        // A negative count, SDL's error result, skips the loop; a mode that cannot be read is left
        // out.
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode{};
            if (SDL_GetDisplayMode(0, i, &mode) == 0) {
                modes.push_back(ModeOf(mode));
            }
        }
        return modes;
    }
};

}  // namespace

PixelFormat PixelFormatOfSdl(uint32_t sdlFormat) {
    // FOURCC values do not hold the bit fields read below, so they must be ruled out first.
    if (SDL_ISPIXELFORMAT_FOURCC(sdlFormat) || SDL_ISPIXELFORMAT_INDEXED(sdlFormat)) {
        return PixelFormat::kUnknown;
    }
    // This counts the significant bits, not the storage size: XRGB8888 reports 24 and ARGB8888
    // reports 32.
    switch (SDL_BITSPERPIXEL(sdlFormat)) {
        case 24:
        case 32:
            return PixelFormat::kX8R8G8B8;
        case 16:
            return SDL_PIXELLAYOUT(sdlFormat) == SDL_PACKEDLAYOUT_565 ? PixelFormat::kR5G6B5
                                                                      : PixelFormat::kUnknown;
        case 15:
            return PixelFormat::kX1R5G5B5;
        default:
            return PixelFormat::kUnknown;
    }
}

Display& SdlDisplay() {
    static SdlDisplayImpl display;
    return display;
}

}  // namespace platform
