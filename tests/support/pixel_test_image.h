#pragma once

// Test images and masks for the pixel-operation suites: created memory
// images and masks with seeded random contents, read and written as pixel
// values.

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/pixel_reference.h"

namespace pixtest {

// A created memory image with random pixels and pending dirty mode (so the
// dirty rectangle collects what the operations record).
class TestImage : public JnImage {
public:
    TestImage(int32_t format, int32_t width, int32_t height, std::uint32_t seed = 1,
              bool mmx = true) {
        SetFormat(format);
        SetSize(width, height);
        EXPECT_TRUE(Create());
        SetMmx(mmx);
        SetDirtyMode(0);
        std::mt19937 gen(seed);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width * GetBytesPerPixel(); ++x) {
                RowAt(y)[x] = static_cast<std::uint8_t>(gen());
            }
        }
    }

    std::uint32_t At(int32_t x, int32_t y) const {
        return pixref::ReadPixel(RowAt(y) + x * GetBytesPerPixel(), GetBytesPerPixel());
    }
    void Set(int32_t x, int32_t y, std::uint32_t v) {
        pixref::WritePixel(RowAt(y) + x * GetBytesPerPixel(), GetBytesPerPixel(), v);
    }

    // The pixels as values, row by row.
    std::vector<std::uint32_t> Pixels() const {
        std::vector<std::uint32_t> out;
        for (int32_t y = 0; y < GetHeight(); ++y) {
            for (int32_t x = 0; x < GetWidth(); ++x) {
                out.push_back(At(x, y));
            }
        }
        return out;
    }
};

// A created heap mask with random bytes (seed 0: every byte `fill`).
class TestMask : public JnAlpha {
public:
    TestMask(int32_t width, int32_t height, std::uint32_t seed = 1, std::uint8_t fill = 0,
             bool mmx = true) {
        SetSize(width, height);
        EXPECT_TRUE(Create());
        SetMmx(mmx);
        std::mt19937 gen(seed);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                RowAt(y)[x] = seed == 0 ? fill : static_cast<std::uint8_t>(gen());
            }
        }
    }

    std::uint8_t At(int32_t x, int32_t y) const { return RowAt(y)[x]; }
    void Set(int32_t x, int32_t y, std::uint8_t v) { RowAt(y)[x] = v; }

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> out;
        for (int32_t y = 0; y < GetHeight(); ++y) {
            out.insert(out.end(), RowAt(y), RowAt(y) + GetWidth());
        }
        return out;
    }
};

}  // namespace pixtest
