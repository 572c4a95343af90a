/*
 * Draws two PNG sheets and synthesises a set of Ogg clips in memory, then stores them below a
 * folder. The sheets are painted pixel by pixel on a Canvas and encoded by WritePngRows, while the
 * clips are described by a SignalSpec and encoded by WriteOggClip. An encoder failure travels as
 * an empty byte vector, which MakeSampleData turns into an empty list. WriteSampleData builds the
 * whole list before it touches the disk, so such a failure leaves the folder as it was.
 */
#include "sample_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ogg_writer.h"
#include "picture_files.h"
#include "sound_signal.h"

namespace tools {
namespace {

struct Point {
    double x, y;
};

// Even-odd test of a point against a closed polygon.
bool Inside(const std::vector<Point>& poly, double x, double y) {
    bool inside = false;
    // j trails i and starts at the last point, which brings in the closing edge.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point& a = poly[i];
        const Point& b = poly[j];
        // The first test skips horizontal edges, so the division never meets zero. Pixel centre
        // (2.5, 2.5) of the cursor arrow lies left of the slanted edge at x = 2.53 but not of the
        // edge at x = 2: one flip, so it is inside.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            inside = true != inside;
        }
    }
    return inside;
}

// An RGBA canvas written as a PNG.
struct Canvas {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> rgba;

    // The vector starts zeroed, so pixels that are never put stay fully transparent.
    Canvas(uint32_t w, uint32_t h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4) {}
    // Overwrites without blending; x and y must lie within the canvas, as the index is not
    // checked.
    void Put(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    std::vector<uint8_t> Png() const {
        PngRows rows;
        rows.width = width;
        rows.height = height;
        rows.kind = PngKind::kRgba;
        rows.rows = rgba;
        return WritePngRows(rows);
    }
};

// An arrow pointer per cell, its fill pulsing from white to pale blue and
// back over the eight cells, with a dark outline.
std::vector<uint8_t> MakeCursorPng() {
    const std::vector<Point> arrow = {{2, 2},   {2, 26},  {8, 20}, {12.5, 29.5},
                                      {16, 28}, {12, 19}, {20, 19}};
    Canvas canvas(kCursorCells * kCursorCellSize, kCursorCellSize);
    for (int32_t cell = 0; cell < kCursorCells; ++cell) {
        // Cell 0 gives pulse 0 and tint 255, cell 4 gives pulse 1 and tint 165. The cosine
        // completes one period over the cells, so the last leads smoothly back to the first.
        const double pulse = 0.5 - 0.5 * std::cos(cell * 2.0 * M_PI / kCursorCells);
        const auto tint = static_cast<uint8_t>(255 - std::lround(pulse * 90));
        for (int32_t y = 0; y < kCursorCellSize; ++y) {
            for (int32_t x = 0; x < kCursorCellSize; ++x) {
                const double cx = x + 0.5;
                const double cy = y + 0.5;
                const uint32_t px = static_cast<uint32_t>(cell * kCursorCellSize + x);
                if (Inside(arrow, cx, cy)) {
                    canvas.Put(px, static_cast<uint32_t>(y), tint, tint, 255, 255);
                    continue;
                }
                // An outside pixel becomes outline when a sample one pixel away, diagonals
                // included, falls inside the arrow; the rest stay clear.
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy) {
                    for (int dx = -1; dx <= 1 && !edge; ++dx) {
                        edge = Inside(arrow, cx + dx, cy + dy);
                    }
                }
                if (edge) {
                    canvas.Put(px, static_cast<uint32_t>(y), 16, 24, 48, 255);
                }
            }
        }
    }
    return canvas.Png();
}

// Seven dots in a row; in cell k dot k is lit and its neighbours glow less.
std::vector<uint8_t> MakeLoadingPng() {
    Canvas canvas(kLoadingCellWidth, kLoadingCells * kLoadingCellHeight);
    const double spacing = 36.0;
    // Centres the row: 144 - 36 * 6 / 2 = 36, so the dots sit at x = 36 to 252.
    const double firstX = kLoadingCellWidth / 2.0 - spacing * (kLoadingCells - 1) / 2.0;
    const double radius = 9.0;
    for (int32_t cell = 0; cell < kLoadingCells; ++cell) {
        for (int32_t dot = 0; dot < kLoadingCells; ++dot) {
            // Distance around a ring, so the glow wraps: in cell 0, dot 6 gets min(6, 1) = 1 and
            // counts as a neighbour of dot 0.
            const int32_t distance = std::min((dot - cell + kLoadingCells) % kLoadingCells,
                                              (cell - dot + kLoadingCells) % kLoadingCells);
            const double level = distance == 0 ? 1.0 : distance == 1 ? 0.55 : 0.25;
            const double centerX = firstX + dot * spacing;
            const double centerY = cell * kLoadingCellHeight + kLoadingCellHeight / 2.0;
            // The box reaches past the soft rim (x = 26 to 46 for the first dot). With dots 36
            // apart the boxes do not overlap, so no dot overwrites another.
            for (int32_t y = static_cast<int32_t>(centerY - radius) - 1;
                 y <= static_cast<int32_t>(centerY + radius) + 1; ++y) {
                for (int32_t x = static_cast<int32_t>(centerX - radius) - 1;
                     x <= static_cast<int32_t>(centerX + radius) + 1; ++x) {
                    const double d = std::hypot(x + 0.5 - centerX, y + 0.5 - centerY);
                    // Coverage falls from 1 at d = 8.5 to 0 at d = 9.5, giving a rim one pixel
                    // wide. At d = 9 the lit dot gets alpha 128 and its neighbours 70.
                    const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
                    if (cover <= 0.0) {
                        continue;
                    }
                    const auto alpha = static_cast<uint8_t>(std::lround(cover * level * 255));
                    canvas.Put(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 200, 225, 255,
                               alpha);
                }
            }
        }
    }
    return canvas.Png();
}

// Short tones a step apart for the eight system sounds.
std::vector<uint8_t> MakeSystemSound(int32_t index) {
    // Raising kSystemSounds without adding a frequency here would leave the new entries at 0.
    static const double kHz[kSystemSounds] = {880, 440, 220, 1320, 660, 990, 1175, 784};
    SignalSpec spec;
    spec.kind = SignalKind::kTone;
    spec.channels = 2;
    spec.rate = 48000;
    // 5760 frames, or 0.12 seconds at this rate.
    spec.frames = 48000 * 12 / 100;
    spec.hz = kHz[index];
    spec.amplitude = 0.3;
    return WriteOggClip(spec, 0.3f, 100 + index);
}

// Four seconds rising through four tones, quiet enough to loop behind the
// screen.
std::vector<uint8_t> MakeTrack() {
    SignalSpec spec;
    spec.kind = SignalKind::kTonePerSecond;
    spec.channels = 2;
    spec.rate = 48000;
    spec.frames = 48000 * 4;
    spec.hz = 220;
    spec.amplitude = 0.15;
    return WriteOggClip(spec, 0.3f, 200);
}

}  // namespace

std::vector<SampleFile> MakeSampleData() {
    std::vector<SampleFile> files;
    files.push_back({"Game_Pak/Cursor.png", MakeCursorPng()});
    files.push_back({"Game_Pak/Loading.png", MakeLoadingPng()});
    for (int32_t i = 0; i < kSystemSounds; ++i) {
        char name[64];
        // File numbers start at 01 while i starts at 0.
        std::snprintf(name, sizeof(name), "Game_Pak/SysSE_00_%02d.ogg", i + 1);
        files.push_back({name, MakeSystemSound(i)});
    }
    files.push_back({"BGM/Track01.bgm", MakeTrack()});
    // One empty file discards the whole list, so callers get either the full set or nothing.
    for (const SampleFile& file : files) {
        if (file.bytes.empty()) {
            return {};
        }
    }
    return files;
}

bool WriteSampleData(const std::string& folder, std::string* error) {
    const std::vector<SampleFile> files = MakeSampleData();
    if (files.empty()) {
        if (error) {
            *error = "an encoder refused the sample data";
        }
        return false;
    }
    for (const SampleFile& file : files) {
        const std::filesystem::path path = std::filesystem::path(folder) / file.name;
        std::error_code ec;
        // A failure here is not tested on its own: ec keeps it from throwing, and the stream below
        // then fails to open.
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        // Closing before the test flushes the buffer, so a late write error is also caught. Files
        // written before a failure stay on disk.
        out.close();
        if (!out) {
            if (error) {
                *error = "cannot write " + path.string();
            }
            return false;
        }
    }
    return true;
}

}  // namespace tools
