// Resizing created storage, across the four storage classes: a refused resize
// leaves everything as it was (size, pixels, address, pitch, lock and dirty
// state, an open device context); an accepted one makes new storage with the
// class's start value and resets the lock and dirty state.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "graphics/alpha.h"
#include "graphics/dib_alpha.h"
#include "graphics/dib_image.h"
#include "graphics/image.h"
#include "graphics/image_size.h"
#include "platform/device_context.h"
#include "support/rect_print.h"

namespace {

constexpr int32_t kWidth = 7;
constexpr int32_t kHeight = 5;

enum class Refusal {
    kLocked,
    kSizeFixed,  // images only
    kZeroSide,
    kSideOverCap,
    kTotalOverCap,  // images only: each side accepted, the product not
};

struct RefusalRow {
    const char* name;
    Refusal why;
    int32_t width;
    int32_t height;
};

const RefusalRow kRefusals[] = {
    {"locked", Refusal::kLocked, 9, 9},
    {"size-fixed", Refusal::kSizeFixed, 9, 9},
    {"zero width", Refusal::kZeroSide, 0, 9},
    {"negative height", Refusal::kZeroSide, 9, -1},
    {"side over the cap", Refusal::kSideOverCap, kMaxImageSide + 1, 2},
    {"total over the cap", Refusal::kTotalOverCap, kMaxImageSide, kMaxImageSide},
};

template <class Storage>
constexpr bool kIsImage = std::is_base_of_v<JnBaseImage, Storage>;

// The storage's open context when it has one (DIB classes), else null.
template <class Storage>
platform::DeviceContext* OpenContext(Storage& s) {
    platform::DeviceContext* dc = nullptr;
    if (s.HasDC() && !s.GetDC(dc)) {
        return nullptr;
    }
    return dc;
}

template <class Storage>
void ExpectRefusedResizesKeepEverything(Storage& s, const std::string& kind) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(s.SetSize(kWidth, kHeight));
    ASSERT_TRUE(s.Create());
    s.RowAt(kHeight - 1)[1] = 0x5A;
    platform::DeviceContext* dc = OpenContext(s);
    const platform::DibSection* drawn = dc != nullptr ? dc->GetBitmap() : nullptr;
    if constexpr (kIsImage<Storage>) {
        s.SetDirtyMode(0);
        s.AddDirtyRect(JnRect{1, 1, 3, 3});
        ASSERT_TRUE(s.IsDirtyPending());
    }
    uint8_t* const bits = s.GetBits();
    const int32_t pitch = s.GetPitch();

    for (const RefusalRow& r : kRefusals) {
        SCOPED_TRACE(r.name);
        if (!kIsImage<Storage> &&
            (r.why == Refusal::kSizeFixed || r.why == Refusal::kTotalOverCap)) {
            continue;  // masks have no size-fixing and no product beyond the cap
        }
        int32_t locks = 0;
        if (r.why == Refusal::kLocked) {
            ASSERT_TRUE(s.Lock());
            ASSERT_TRUE(s.Lock());
            locks = 2;
        }
        if constexpr (kIsImage<Storage>) {
            s.SetSizeFixed(r.why == Refusal::kSizeFixed);
        }
        EXPECT_FALSE(s.SetSize(r.width, r.height));
        EXPECT_TRUE(s.IsCreated());
        EXPECT_EQ(s.GetWidth(), kWidth);
        EXPECT_EQ(s.GetHeight(), kHeight);
        EXPECT_EQ(s.GetBits(), bits);
        EXPECT_EQ(s.GetPitch(), pitch);
        EXPECT_EQ(s.GetLockCount(), locks);
        EXPECT_EQ(s.RowAt(kHeight - 1)[1], 0x5A);
        if (dc != nullptr) {
            EXPECT_EQ(dc->GetBitmap(), drawn);
        }
        if constexpr (kIsImage<Storage>) {
            EXPECT_TRUE(s.IsDirtyPending());
            EXPECT_EQ(s.GetDirtyRect(), (JnRect{1, 1, 3, 3}));
            EXPECT_EQ(s.IsSizeFixed(), r.why == Refusal::kSizeFixed);
            s.SetSizeFixed(false);
        }
        for (; locks > 0; --locks) {
            ASSERT_TRUE(s.Unlock());
        }
    }

    // Accepted: new storage of the new size with the start value, the open
    // context showing it, the dirty state reset.
    ASSERT_TRUE(s.SetSize(kWidth + 4, kHeight + 2));
    EXPECT_EQ(s.GetWidth(), kWidth + 4);
    EXPECT_EQ(s.GetHeight(), kHeight + 2);
    EXPECT_EQ(s.GetLockCount(), 0);
    EXPECT_FALSE(s.IsLocked());
    const uint8_t start = std::is_same_v<Storage, JnAlpha> ? 255 : 0;
    for (int32_t y = 0; y < kHeight + 2; ++y) {
        for (int32_t i = 0; i < (kWidth + 4); ++i) {
            ASSERT_EQ(s.RowAt(y)[i], start) << "row " << y << " byte " << i;
        }
    }
    if (dc != nullptr) {
        ASSERT_NE(dc->GetBitmap(), nullptr);
        EXPECT_EQ(dc->GetBitmap()->Width(), kWidth + 4);
        EXPECT_EQ(dc->GetBitmap()->Row(0), s.GetBits());
        EXPECT_TRUE(s.ReleaseDC(dc));
    }
    if constexpr (kIsImage<Storage>) {
        EXPECT_FALSE(s.IsDirtyPending());
        EXPECT_EQ(s.GetDirtyMode(), JnBaseImage::kDirtyImmediate);
    }
}

TEST(StorageResize, RefusedResizesKeepEverythingAcceptedOnesStartAfresh) {
    {
        JnImage img;
        ExpectRefusedResizesKeepEverything(img, "heap image");
    }
    for (bool topDown : {false, true}) {
        for (int32_t format : {kFormatR5G6B5, kFormatR8G8B8, kFormatA8R8G8B8}) {
            JnDibImage img;
            img.SetFormat(format);
            img.SetTopDown(topDown);
            ExpectRefusedResizesKeepEverything(img, "DIB image, format " + std::to_string(format) +
                                                        (topDown ? ", top-down" : ", bottom-up"));
        }
    }
    {
        JnAlpha mask;
        ExpectRefusedResizesKeepEverything(mask, "heap mask");
    }
    for (bool topDown : {false, true}) {
        JnDibAlpha mask;
        mask.SetTopDown(topDown);
        ExpectRefusedResizesKeepEverything(mask,
                                           topDown ? "DIB mask, top-down" : "DIB mask, bottom-up");
    }
}

// FlushDirty is a virtual slot: an immediate-mode add reaches an override.
class CountingImage : public JnImage {
public:
    void FlushDirty() override {
        seen.push_back(GetDirtyRect());
        JnImage::FlushDirty();
    }
    std::vector<JnRect> seen;
};

TEST(StorageResize, ImmediateDirtyAddsReachAnOverriddenFlush) {
    CountingImage img;
    ASSERT_TRUE(img.Create());
    img.AddDirtyArea(3, 4, 1, 2);
    img.AddDirtyAll();
    ASSERT_EQ(img.seen.size(), 2u);
    EXPECT_EQ(img.seen[0], (JnRect{1, 2, 4, 5}));
    EXPECT_EQ(img.seen[1], (JnRect{0, 0, 16, 16}));
    EXPECT_EQ(img.GetDirtyRect(), JnRect{});
}

}  // namespace
