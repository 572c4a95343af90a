/*
 * Computes the effects' tables and pictures from formulas, so the same arguments give the same
 * bytes. The water tables are returned as raw bytes with no header, while the masks and halos pass
 * through the BMP writers of the picture helpers. Nothing here touches the disk; callers get
 * buffers, with names attached for the halos.
 */
#include "effect_files.h"

#include <algorithm>
#include <cmath>

namespace tools {

// Entries are 16 bits, low byte first, so 460800 bytes make 640 x 360 entries.
Bytes WaterDistanceConstant(uint16_t value) {
    Bytes out(kWaterDistanceBytes);
    for (size_t i = 0; i < out.size(); i += 2) {
        out[i] = static_cast<uint8_t>(value);
        out[i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return out;
}

Bytes WaterDistanceRings() {
    Bytes out(kWaterDistanceBytes);
    for (int32_t r = 0; r < 360; ++r) {
        for (int32_t c = 0; c < 640; ++c) {
            // Distances are measured from entry (0, 0), the corner, so the rings are quarter
            // circles. Row 3, column 4 gives 5, and row 0, column 64 wraps back to 0.
            const auto d = static_cast<uint16_t>(
                std::lround(std::sqrt(static_cast<double>(r) * r + static_cast<double>(c) * c)) %
                64);
            const size_t at = (static_cast<size_t>(r) * 640 + c) * 2;
            out[at] = static_cast<uint8_t>(d);
            out[at + 1] = static_cast<uint8_t>(d >> 8);
        }
    }
    return out;
}

Bytes WaterBytes(size_t bytes, uint8_t value) {
    return Bytes(bytes, value);
}

Bytes WaterSineWave() {
    Bytes out(kWaterSineBytes);
    for (int32_t k = 0; k < 256; ++k) {
        // An amplitude of 127 keeps the sum within a byte: phase 0 gives 127, phase 64 gives 254
        // and phase 192 gives 0.
        out[k] = static_cast<uint8_t>(127 + std::lround(127 * std::sin(k * 2 * M_PI / 256)));
    }
    return out;
}

Bytes WaterAmplitudes() {
    Bytes out(kWaterAmplitudeBytes);
    for (int32_t a = 0; a < 32; ++a) {
        for (int32_t s = 0; s < 255; ++s) {
            // Multiplied before dividing, so small offsets aren't lost early. Row 0 is 127
            // throughout; row 31 runs from 66 at s = 0 to 188 at s = 254, as division truncates
            // towards zero.
            out[static_cast<size_t>(a) * 255 + s] = static_cast<uint8_t>(127 + (s - 127) * a / 64);
        }
    }
    return out;
}

Bytes MakeGreyBmp(int32_t width, int32_t height, const std::vector<uint8_t>& levels) {
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) {
        // The same value in all three channels, so a pixel's index is also its grey level.
        palette[i] = i << 16 | i << 8 | i;
    }
    return MakeBmp8Raw(width, height, levels, palette);
}

Bytes MakeWipeMask(WipeShape shape, uint8_t value) {
    std::vector<uint8_t> levels(static_cast<size_t>(1280) * 720);
    const double corner = std::sqrt(640.0 * 640.0 + 360.0 * 360.0);
    for (int32_t y = 0; y < 720; ++y) {
        for (int32_t x = 0; x < 1280; ++x) {
            // `value` survives only for kConstant; the other shapes overwrite it.
            uint8_t v = value;
            if (shape == WipeShape::kRamp) {
                // Integer division: x = 0 gives 0, x = 640 gives 127 and only x = 1279 reaches
                // 255.
                v = static_cast<uint8_t>(x * 255 / 1279);
            } else if (shape == WipeShape::kRadial) {
                // The centre lies between the middle pixels, hence the halves. Dividing by the
                // half diagonal brings the corner pixels to just under 1, which rounds to level 0,
                // while the middle ones round to 255.
                const double d = std::hypot(x - 639.5, y - 359.5) / corner;
                v = static_cast<uint8_t>(std::lround(255 * std::max(0.0, 1.0 - d)));
            }
            levels[static_cast<size_t>(y) * 1280 + x] = v;
        }
    }
    return MakeGreyBmp(1280, 720, levels);
}

std::vector<std::pair<std::string, Bytes>> MakeHaloPictures() {
    struct Halo {
        const char* name;
        int32_t size;
        uint32_t color;
    };
    const Halo halos[] = {
        {"HaloBlueB.bmp", 96, 0xFF2040C0},   {"HaloYellowB.bmp", 80, 0xFFC0A020},
        {"HaloYellowS.bmp", 40, 0xFFA08010}, {"HaloBlueS.bmp", 48, 0xFF1030A0},
        {"HaloGreen.bmp", 64, 0xFF20A040},
    };
    std::vector<std::pair<std::string, Bytes>> out;
    // The background comes first and the others follow in table order. Each picture is a single
    // block of one colour.
    BlockPicture back{1280, 720, 1, 1, {0xFF101830}};
    out.emplace_back("HaloBack.bmp", MakeBmp24(back));
    for (const Halo& h : halos) {
        BlockPicture p{h.size, h.size, 1, 1, {h.color}};
        out.emplace_back(h.name, MakeBmp24(p));
    }
    return out;
}

}  // namespace tools
