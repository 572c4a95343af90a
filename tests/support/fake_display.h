#pragma once

// A display whose desktop mode, monitor and mode list the test sets: the
// device, TD3d and the game window's display-mode choice read it instead of
// SDL's. Any thread (tests set it up before use).

#include <vector>

#include "platform/display.h"

namespace testsupport {

class FakeDisplay final : public platform::Display {
public:
    platform::DisplayMode desktop{1920, 1080, 60, platform::PixelFormat::kX8R8G8B8};
    platform::MonitorSize monitor{1920, 1080};
    std::vector<platform::DisplayMode> modes;

    platform::DisplayMode DesktopMode() override { return desktop; }
    platform::MonitorSize PrimaryMonitorSize() override { return monitor; }
    std::vector<platform::DisplayMode> Modes() override { return modes; }

    // A typical list: each size at 60 and 75 Hz in 32 bits, then again in
    // 16 bits (refresh duplicates and 16-bit modes, as real lists have).
    static std::vector<platform::DisplayMode> TypicalModes() {
        using platform::PixelFormat;
        std::vector<platform::DisplayMode> list;
        const int sizes[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                                {1280, 1024}, {1366, 768}, {1920, 1080}};
        for (PixelFormat format : {PixelFormat::kX8R8G8B8, PixelFormat::kR5G6B5}) {
            for (const auto& size : sizes) {
                for (int hz : {60, 75}) {
                    list.push_back({size[0], size[1], hz, format});
                }
            }
        }
        return list;
    }
};

}  // namespace testsupport
