#include "platform/window_icon.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Paints `top` over `base` (straight alpha).
Rgba Over(const Rgba& top, const Rgba& base) {
    const double a = top.a + base.a * (1.0 - top.a);
    if (a <= 0.0) {
        return {};
    }
    auto mix = [&](double t, double b) { return (t * top.a + b * base.a * (1.0 - top.a)) / a; };
    return {mix(top.r, base.r), mix(top.g, base.g), mix(top.b, base.b), a};
}

// Coverage of a rounded square of half-size 1 and corner radius `r`, at
// (x, y) in -1..1.
bool InRoundedSquare(double x, double y, double r) {
    const double dx = std::max(std::fabs(x) - (1.0 - r), 0.0);
    const double dy = std::max(std::fabs(y) - (1.0 - r), 0.0);
    return dx * dx + dy * dy <= r * r;
}

// Distance from (x, y) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
    const double vx = bx - ax;
    const double vy = by - ay;
    const double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    const double px = ax + t * vx - x;
    const double py = ay + t * vy - y;
    return std::sqrt(px * px + py * py);
}

// The colour of one point of the icon, in -1..1 coordinates (y down).
Rgba PointColour(double x, double y) {
    Rgba c;
    if (!InRoundedSquare(x, y, 0.35)) {
        return c;
    }
    // Night-blue tile, lighter towards the top.
    const double t = (y + 1.0) / 2.0;
    c = {0.10 + 0.08 * (1.0 - t), 0.12 + 0.10 * (1.0 - t), 0.32 + 0.18 * (1.0 - t), 1.0};
    // The light: a glow around a golden disc, slightly above the centre.
    const double lx = x;
    const double ly = y + 0.12;
    const double d = std::sqrt(lx * lx + ly * ly);
    const double glow = std::clamp(1.0 - d / 0.85, 0.0, 1.0);
    c = Over({1.0, 0.80, 0.35, 0.55 * glow * glow}, c);
    if (d <= 0.36) {
        const double shade = 1.0 - 0.35 * (d / 0.36);
        c = Over({1.0, 0.86 * shade + 0.1, 0.30 * shade, 1.0}, c);
    }
    // The vane: a shaft across the light, an arrow head on the right and a
    // tail on the left.
    const double shaftY = 0.42;
    bool vane = SegmentDistance(x, y, -0.62, shaftY, 0.58, shaftY) <= 0.055;
    // Arrow head.
    const double hx = x - 0.40;
    if (hx >= 0.0 && hx <= 0.30 && std::fabs(y - shaftY) <= 0.20 * (1.0 - hx / 0.30)) {
        vane = true;
    }
    // Tail feathers.
    if (SegmentDistance(x, y, -0.62, shaftY, -0.78, shaftY - 0.18) <= 0.05 ||
        SegmentDistance(x, y, -0.62, shaftY, -0.78, shaftY + 0.18) <= 0.05 ||
        SegmentDistance(x, y, -0.48, shaftY, -0.64, shaftY - 0.18) <= 0.05 ||
        SegmentDistance(x, y, -0.48, shaftY, -0.64, shaftY + 0.18) <= 0.05) {
        vane = true;
    }
    // The post under the light.
    if (std::fabs(x) <= 0.045 && y >= 0.0 && y <= 0.80) {
        vane = true;
    }
    if (vane) {
        c = Over({0.97, 0.97, 1.0, 1.0}, c);
    }
    return c;
}

uint32_t Channel(double v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

std::vector<uint32_t> DrawWindowIcon(int size) {
    std::vector<uint32_t> pixels;
    if (size < 8 || size > 512) {
        return pixels;
    }
    pixels.resize(static_cast<size_t>(size) * size);
    constexpr int kSamples = 4;  // per axis, for smooth edges
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = ((px + (sx + 0.5) / kSamples) / size) * 2.0 - 1.0;
                    const double y = ((py + (sy + 0.5) / kSamples) / size) * 2.0 - 1.0;
                    const Rgba c = PointColour(x, y);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            constexpr double kCount = kSamples * kSamples;
            uint32_t argb = 0;
            if (a > 0.0) {
                argb = (Channel(a / kCount) << 24) | (Channel(r / a) << 16) |
                       (Channel(g / a) << 8) | Channel(b / a);
            }
            pixels[static_cast<size_t>(py) * size + px] = argb;
        }
    }
    return pixels;
}

}  // namespace platform
