#pragma once

// The display the benchmarks make their devices on: a 1920x1080 desktop at
// 60 Hz with that one mode.

#include <vector>

#include "platform/display.h"

namespace benchsupport {

class BenchDisplay final : public platform::Display {
public:
    platform::DisplayMode DesktopMode() override {
        return {1920, 1080, 60, platform::PixelFormat::kX8R8G8B8};
    }
    platform::MonitorSize PrimaryMonitorSize() override { return {1920, 1080}; }
    std::vector<platform::DisplayMode> Modes() override { return {DesktopMode()}; }
};

}  // namespace benchsupport
