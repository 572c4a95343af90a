#pragma once

// A PNG file decoded by the graphics layer's reader, for comparing written
// pictures with what a test expects. Header-only: it uses the graphics layer,
// which only the suites that include it link.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "graphics/image.h"
#include "graphics/pixel_format.h"
#include "support/temp_dir.h"

namespace testsupport {

// The picture as 0xRRGGBB words, row after row; with `alpha` as 0xAARRGGBB
// (the PNG's alpha, 255 where it has none). Empty, with a failure added,
// when the file is not a PNG the reader takes.
inline std::vector<uint32_t> DecodePngFile(const std::filesystem::path& path, int32_t& width,
                                           int32_t& height, bool alpha = false) {
    width = 0;
    height = 0;
    const std::string bytes = TempDir::ReadFile(path.string());
    JnMemoryStream stream;
    EXPECT_EQ(stream.Write(bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(stream.Rewind());
    JnImage image;
    if (alpha) {
        image.SetBytesPerPixel(4);
        image.SetFormat(kFormatA8R8G8B8);
    } else {
        image.SetFormat(kFormatR8G8B8);
    }
    if (!image.LoadPng(stream)) {
        ADD_FAILURE() << "not a PNG: " << path;
        return {};
    }
    width = image.GetWidth();
    height = image.GetHeight();
    const int32_t bytesPerPixel = alpha ? 4 : 3;
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    image.Lock();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = image.RowAt(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * bytesPerPixel;
            uint32_t word = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
            if (alpha) {
                word |= uint32_t{p[3]} << 24;
            }
            out[static_cast<size_t>(y) * width + x] = word;
        }
    }
    image.Unlock();
    return out;
}

}  // namespace testsupport
