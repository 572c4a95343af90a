#pragma once

// Display queries: the desktop mode, the primary monitor's size and the list
// of display modes of display 0, each with its pixel format.
//
// `Display` is the interface the device and the game window read;
// `SdlDisplay()` is the real one over SDL's video subsystem, and tests use a
// fake with a monitor and mode list of their own (tests/support).
//
// Thread rule: the SDL display is an SDL video service, so every call runs on
// the main thread (checked in the Debug build); it starts SDL's video
// subsystem on first use when nothing has. Other implementations state their
// own rule.

#include <cstdint>
#include <vector>

namespace platform {

// Pixel formats of display modes, back buffers and device images. Stored
// nowhere: the numbers are this program's own.
enum class PixelFormat : int32_t {
    kUnknown = 0,
    kX8R8G8B8,  // 32-bit colour, bytes B, G, R and an unused one
    kA8R8G8B8,  // bytes B, G, R, A
    kR5G6B5,
    kX1R5G5B5,
    kD16,  // depth formats, named only by the presentation parameters
    kD24X8,
};

struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshHz = 0;  // 0 when the display does not say
    PixelFormat format = PixelFormat::kUnknown;

    bool operator==(const DisplayMode&) const = default;
};

struct MonitorSize {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const MonitorSize&) const = default;
};

class Display {
public:
    virtual ~Display() = default;

    // The desktop's current mode on display 0.
    virtual DisplayMode DesktopMode() = 0;
    // The primary monitor's size in pixels.
    virtual MonitorSize PrimaryMonitorSize() = 0;
    // Every mode of display 0 in the display's order (refresh duplicates and
    // every format included).
    virtual std::vector<DisplayMode> Modes() = 0;
};

// The SDL display (main thread only).
Display& SdlDisplay();

// The format of an SDL pixel format value (SDL_PixelFormatEnum): 24- and
// 32-bit RGB formats are X8R8G8B8, 16-bit 5-6-5 is R5G6B5, 15-bit X1R5G5B5,
// anything else (palettes, YUV, 16-bit with alpha) unknown.
PixelFormat PixelFormatOfSdl(uint32_t sdlFormat);

}  // namespace platform
