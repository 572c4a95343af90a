/*
 * Checks JnImage and its base class through three linked states: the shape (size, bytes per pixel,
 * format), the pixel storage made from it, and the dirty rectangle collected over it. The shape
 * setters work until Create allocates the rows; after that SetSize can still change the image, by
 * replacing its storage, unless a lock or the fixed-size flag blocks it. The dirty tests pass
 * areas to a FlushLog callback, either at once or joined until FlushDirty. Release drops the
 * storage and makes the setters and Create usable again.
 */
#include "graphics/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/image_size.h"
#include "support/rect_print.h"

namespace {

TEST(Image, DefaultShape) {
    JnImage img;
    EXPECT_FALSE(img.IsCreated());
    EXPECT_EQ(img.GetWidth(), 16);
    EXPECT_EQ(img.GetHeight(), 16);
    EXPECT_EQ(img.GetBytesPerPixel(), 3);
    EXPECT_EQ(img.GetFormat(), kFormatR8G8B8);
    EXPECT_FALSE(img.IsMirror());
    EXPECT_FALSE(img.IsSizeFixed());
    EXPECT_EQ(img.GetDirtyRect(), JnRect{});
    EXPECT_EQ(img.GetBits(), nullptr);
}

// Shape setters on a fresh image: the value set, then the shape that results.
TEST(Image, ShapeSetterCoupling) {
    // Each row starts from a pair of bytes and format, changes one of the two, and names the pair
    // expected afterwards. The setter that is called wins: its value is stored, and the other
    // field moves only if it no longer fits.
    struct Row {
        const char* name;
        int32_t startBytes;
        int32_t startFormat;
        bool setBytes;  // else set the format
        int32_t value;
        int32_t bytes;
        int32_t format;
    };
    const Row rows[] = {
        {"2 bytes move format 5 to 1", 3, 5, true, 2, 2, 1},
        {"4 bytes move format 5 to 6", 3, 5, true, 4, 4, 6},
        {"1 byte moves format 5 to 0", 3, 5, true, 1, 1, 0},
        {"3 bytes keep format 5", 3, 5, true, 3, 3, 5},
        {"4 bytes keep format 7", 4, 7, true, 4, 4, 7},
        {"2 bytes keep format 3", 2, 3, true, 2, 2, 3},
        {"3 bytes move format 7 to 5", 4, 7, true, 3, 3, 5},
        {"5 bytes move the format to 0", 3, 5, true, 5, 5, 0},
        {"format 7 moves 3 bytes to 4", 3, 5, false, 7, 4, 7},
        {"format 6 moves 3 bytes to 4", 3, 5, false, 6, 4, 6},
        {"format 1 moves 3 bytes to 2", 3, 5, false, 1, 2, 1},
        {"format 4 moves 4 bytes to 2", 4, 6, false, 4, 2, 4},
        {"format 5 moves 2 bytes to 3", 2, 1, false, 5, 3, 5},
        {"format 2 keeps 2 bytes", 2, 1, false, 2, 2, 2},
        {"format 0 keeps 3 bytes", 3, 5, false, 0, 3, 0},
        {"format 9 keeps 3 bytes", 3, 5, false, 9, 3, 9},
        {"format 0 fits 3 bytes and stays", 1, 0, true, 3, 3, 0},
        {"format 0 fits 4 bytes and stays", 1, 0, true, 4, 4, 0},
        {"format 5 moves 1 byte to 3", 1, 0, false, 5, 3, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JnImage img;
        img.SetFormat(r.startFormat);
        img.SetBytesPerPixel(r.startBytes);
        // Both setters can move the other field, so the start pair is confirmed first; otherwise a
        // setup that drifted would look like a fault in the step under test.
        ASSERT_EQ(img.GetBytesPerPixel(), r.startBytes);
        ASSERT_EQ(img.GetFormat(), r.startFormat);
        if (r.setBytes) {
            img.SetBytesPerPixel(r.value);
        } else {
            img.SetFormat(r.value);
        }
        EXPECT_EQ(img.GetBytesPerPixel(), r.bytes);
        EXPECT_EQ(img.GetFormat(), r.format);
    }
}

TEST(Image, ShapeSettersAreIgnoredWhileCreated) {
    JnImage img;
    ASSERT_TRUE(img.Create());
    img.SetBytesPerPixel(4);
    // Before creation these two calls would end at 2 bytes and format 1, so the unchanged 3 bytes
    // and format 5 show that both were ignored.
    img.SetFormat(kFormatR5G6B5);
    EXPECT_EQ(img.GetBytesPerPixel(), 3);
    EXPECT_EQ(img.GetFormat(), kFormatR8G8B8);
}

TEST(Image, CreateAcceptsOnlyFittingShapes) {
    struct Row {
        int32_t bytes;
        int32_t format;
        bool ok;
    };
    // Set through the fields' own coupling, the pairs below are reached by
    // setting the format first and the bytes last.
    const Row rows[] = {
        {3, 0, false},  // format 0 is outside 1..7
        {1, 0, false}, {2, 1, true}, {2, 2, true}, {2, 3, true},  {2, 4, true},
        {3, 5, true},  {4, 6, true}, {4, 7, true}, {5, 0, false}, {0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bytes << " bytes, format " << r.format);
        JnImage img;
        img.SetFormat(r.format);
        img.SetBytesPerPixel(r.bytes);
        // A pair that the coupling had altered would test another row's case, so the test stops
        // unless the exact pair was reached.
        ASSERT_EQ(img.GetFormat(), r.format);
        ASSERT_EQ(img.GetBytesPerPixel(), r.bytes);
        EXPECT_EQ(img.Create(), r.ok);
        EXPECT_EQ(img.IsCreated(), r.ok);
        if (r.ok) {
            // The width is the default 16, so 3 bytes per pixel give a pitch of 48 and 4 bytes
            // give 64.
            EXPECT_EQ(img.GetPitch(), 16 * r.bytes);
        }
    }
}

TEST(Image, CreateMakesZeroedTopDownRows) {
    JnImage img;
    // This also moves the bytes per pixel from 3 to 4, which makes the pitch below 5 * 4 = 20.
    img.SetFormat(kFormatA8R8G8B8);
    ASSERT_TRUE(img.SetSize(5, 3));
    ASSERT_TRUE(img.Create());
    EXPECT_FALSE(img.Create());  // already created
    EXPECT_EQ(img.GetPitch(), 20);
    ASSERT_NE(img.GetBits(), nullptr);
    for (int32_t y = 0; y < 3; ++y) {
        const uint8_t* row = img.RowAt(y);
        for (int32_t i = 0; i < 20; ++i) {
            EXPECT_EQ(row[i], 0);
        }
    }
    // Row 2 starts two pitches of 20 bytes after the first byte, so row 0 is the lowest in memory
    // and the pitch is positive.
    EXPECT_EQ(img.RowAt(2), img.GetBits() + 40);
    EXPECT_EQ(img.GetDirtyMode(), JnBaseImage::kDirtyImmediate);
    EXPECT_FALSE(img.IsDirtyPending());
}

// Sizes are checked in 64 bits: no side below 1 or above the cap, no total
// above the byte cap, both before and after creation.
TEST(Image, SizesAreRefusedOutsideTheLimits) {
    struct Row {
        int32_t w, h;
        bool stored;
    };
    const Row rows[] = {
        {0, 10, false},
        {10, 0, false},
        {-1, 10, false},
        {10, -5, false},
        {INT32_MIN, 1, false},
        {kMaxImageSide + 1, 1, false},
        {1, kMaxImageSide + 1, false},
        {65536, 65536, false},  // wraps to 0 in 32 bits
        {kMaxImageSide, 1, true},
        {1, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h);
        JnImage img;
        EXPECT_EQ(img.SetSize(r.w, r.h), r.stored);
        // A refused size leaves the old one in place, here the default width of 16.
        EXPECT_EQ(img.GetWidth(), r.stored ? r.w : 16);
        ASSERT_TRUE((JnImage{}).IsCreated() == false);
        // The same sizes are tried on an image that already has storage, where an accepted size
        // must also allocate new rows.
        JnImage created;
        ASSERT_TRUE(created.Create());
        EXPECT_EQ(created.SetSize(r.w, r.h), r.stored);
        EXPECT_EQ(created.GetWidth(), r.stored ? r.w : 16);
    }
    // Each side is accepted but the total is not: 16384 x 16384 x 4 bytes.
    JnImage big;
    big.SetFormat(kFormatX8R8G8B8);
    // Before creation the sides alone decide, so this size is stored; the byte total is refused
    // later, when Create needs it.
    ASSERT_TRUE(big.SetSize(kMaxImageSide, kMaxImageSide));
    EXPECT_FALSE(big.Create());
    EXPECT_FALSE(big.IsCreated());
    EXPECT_EQ(ImageStorageBytes(kMaxImageSide, kMaxImageSide, 4), -1);
    // 8192 * 8192 * 4 is 2^28 and still allowed, while the line above asks for 2^30 and gets -1
    // instead of a size.
    EXPECT_EQ(ImageStorageBytes(8192, 8192, 4), int64_t{1} << 28);
    // With a fourth argument of 4, a row of 3 * 3 = 9 bytes is rounded up to 12, and two rows make
    // 24.
    EXPECT_EQ(ImageStorageBytes(3, 2, 3, 4), 24);
}

TEST(Image, NestedLocks) {
    JnImage img;
    EXPECT_FALSE(img.Lock());  // not created
    EXPECT_FALSE(img.Unlock());
    ASSERT_TRUE(img.Create());
    EXPECT_FALSE(img.Unlock());  // not locked
    ASSERT_TRUE(img.Lock());
    // Locks are counted, so a second one succeeds and needs its own Unlock; the image stays locked
    // until the count is back at 0.
    ASSERT_TRUE(img.Lock());
    EXPECT_EQ(img.GetLockCount(), 2);
    EXPECT_TRUE(img.Unlock());
    EXPECT_TRUE(img.IsLocked());
    EXPECT_EQ(img.GetLockCount(), 1);
    EXPECT_TRUE(img.Unlock());
    EXPECT_FALSE(img.IsLocked());
    EXPECT_EQ(img.GetLockCount(), 0);
    EXPECT_FALSE(img.Unlock());
}

TEST(Image, ReleaseUnlocksFullyAndAllowsANewCreate) {
    JnImage img;
    EXPECT_FALSE(img.Release());
    ASSERT_TRUE(img.Create());
    // Three locks are left open on purpose: Release must clear the whole count, not take off just
    // one.
    img.Lock();
    img.Lock();
    img.Lock();
    EXPECT_TRUE(img.Release());
    EXPECT_FALSE(img.IsCreated());
    EXPECT_FALSE(img.IsLocked());
    EXPECT_EQ(img.GetLockCount(), 0);
    EXPECT_EQ(img.GetBits(), nullptr);
    EXPECT_FALSE(img.Release());
    img.SetBytesPerPixel(2);  // shape setters work again
    EXPECT_EQ(img.GetFormat(), kFormatR5G6B5);
    EXPECT_TRUE(img.Create());
    // The new storage follows the changed shape: 16 pixels of 2 bytes make a pitch of 32.
    EXPECT_EQ(img.GetPitch(), 32);
}

TEST(Image, ResizeWhileLockedFailsAndKeepsPixels) {
    JnImage img;
    ASSERT_TRUE(img.SetSize(4, 4));
    ASSERT_TRUE(img.Create());
    // A marker byte away from the start of the storage, to show later that the pixels survived the
    // refused resize.
    img.RowAt(1)[2] = 0x5A;
    ASSERT_TRUE(img.Lock());
    // Code that holds a lock may keep this pointer, so a refused resize has to leave the storage
    // at the same address, not merely with equal contents.
    uint8_t* bits = img.GetBits();
    EXPECT_FALSE(img.SetSize(8, 8));
    EXPECT_EQ(img.GetWidth(), 4);
    EXPECT_EQ(img.GetHeight(), 4);
    EXPECT_EQ(img.GetBits(), bits);
    EXPECT_EQ(img.RowAt(1)[2], 0x5A);
    img.Unlock();

    // The lock is gone by now, so only the fixed-size flag can cause the next refusal.
    img.SetSizeFixed(true);
    EXPECT_FALSE(img.SetSize(8, 8));
    EXPECT_EQ(img.GetWidth(), 4);
    img.SetSizeFixed(false);
}

TEST(Image, ResizeMakesNewZeroedStorageAndResetsTheDirtyState) {
    JnImage img;
    img.SetFormat(kFormatX8R8G8B8);
    ASSERT_TRUE(img.SetSize(4, 4));
    ASSERT_TRUE(img.Create());
    // Fills all 64 bytes with a nonzero value, so that old pixels carried into the new storage
    // would show up in the zero check.
    std::memset(img.GetBits(), 0xEE, 4 * 4 * 4);
    img.SetDirtyMode(0);
    img.AddDirtyAll();
    ASSERT_TRUE(img.IsDirtyPending());
    ASSERT_TRUE(img.SetSize(6, 3));
    EXPECT_EQ(img.GetWidth(), 6);
    EXPECT_EQ(img.GetHeight(), 3);
    EXPECT_EQ(img.GetPitch(), 24);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t i = 0; i < 24; ++i) {
            ASSERT_EQ(img.RowAt(y)[i], 0);
        }
    }
    EXPECT_FALSE(img.IsDirtyPending());
    // The mode goes back to immediate as well, so a caller that collects areas must set mode 0
    // again after a resize.
    EXPECT_EQ(img.GetDirtyMode(), JnBaseImage::kDirtyImmediate);
    EXPECT_TRUE(img.IsCreated());
}

TEST(Image, MemoryImagesHaveNoDeviceContext) {
    JnImage img;
    ASSERT_TRUE(img.Create());
    EXPECT_FALSE(img.HasDC());
    // A non-null start value proves that GetDC itself writes null on failure. The pointer is not a
    // real device context and must not be used as one.
    platform::DeviceContext* dc = reinterpret_cast<platform::DeviceContext*>(&img);
    EXPECT_FALSE(img.GetDC(dc));
    EXPECT_EQ(dc, nullptr);
    EXPECT_TRUE(img.ReleaseDC(nullptr));
}

TEST(Image, ConvertColorFollowsTheFormat) {
    JnImage img;
    img.SetFormat(kFormatA1R5G5B5);
    // White fills the 15 colour bits, but the top bit stays clear although the input alpha is
    // 0xFF; the 32-bit case below drops the alpha byte too.
    EXPECT_EQ(img.ConvertColor(0xFFFFFFFF), 0x7FFFu);
    img.SetFormat(kFormatR5G6B5);
    EXPECT_EQ(img.ConvertColor(0xFFFFFFFF), 0xFFFFu);
    img.SetFormat(kFormatA8R8G8B8);
    EXPECT_EQ(img.ConvertColor(0xFF102030), 0x00102030u);
}

// Records every flush: the dirty rectangle the callback saw.
struct FlushLog {
    std::vector<JnRect> seen;
    JnBaseImage* image = nullptr;
    void OnFlush(JnBaseImage* img) {
        image = img;
        // The rectangle is copied during the callback because the image empties it once the flush
        // is done.
        seen.push_back(img->GetDirtyRect());
    }
};

TEST(ImageDirty, AreasAreInclusiveCornersInAnyOrder) {
    struct Row {
        int32_t x1, y1, x2, y2;
        JnRect expected;
    };
    // The corners are sorted, then 1 is added to right and bottom: 10,10 to 5,5 becomes {5, 5, 11,
    // 11}. With INT32_MAX that addition must not overflow; the right side is cut to 16.
    const Row rows[] = {
        {10, 10, 5, 5, {5, 5, 11, 11}},       {5, 5, 10, 10, {5, 5, 11, 11}},
        {10, 5, 5, 10, {5, 5, 11, 11}},       {3, 3, 3, 3, {3, 3, 4, 4}},  // one pixel
        {-5, -5, 2, 2, {0, 0, 3, 3}},                                      // clipped to the image
        {14, 14, 100, 100, {14, 14, 16, 16}}, {20, 20, 30, 30, {}},        // outside: empty
        {INT32_MAX, 0, 0, 0, {0, 0, 16, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2);
        JnImage img;  // 16 x 16
        ASSERT_TRUE(img.Create());
        FlushLog log;
        auto cb = MakeCallback(&log, &FlushLog::OnFlush);
        img.SetDirtyCallback(&cb);
        img.AddDirtyArea(r.x1, r.y1, r.x2, r.y2);
        // An area wholly outside still causes one flush, so a callback must be ready for an empty
        // rectangle.
        ASSERT_EQ(log.seen.size(), 1u);  // mode 1 flushes at once
        EXPECT_EQ(log.seen[0], r.expected);
        EXPECT_EQ(log.image, &img);
        EXPECT_EQ(img.GetDirtyRect(), JnRect{});  // emptied after the flush
        EXPECT_FALSE(img.IsDirtyPending());
    }
}

TEST(ImageDirty, NothingIsRecordedBeforeCreation) {
    JnImage img;
    FlushLog log;
    auto cb = MakeCallback(&log, &FlushLog::OnFlush);
    img.SetDirtyCallback(&cb);
    // With no storage the call is dropped: the callback does not run and nothing is left for a
    // later flush.
    img.AddDirtyAll();
    EXPECT_TRUE(log.seen.empty());
    EXPECT_FALSE(img.IsDirtyPending());
}

TEST(ImageDirty, PendingModeCollectsTheUnion) {
    JnImage img;
    ASSERT_TRUE(img.SetSize(100, 100));
    ASSERT_TRUE(img.Create());
    FlushLog log;
    auto cb = MakeCallback(&log, &FlushLog::OnFlush);
    img.SetDirtyCallback(&cb);
    // Set after Create, because a newly created image is in immediate mode.
    img.SetDirtyMode(0);
    img.AddDirtyRect(JnRect{10, 10, 20, 20});
    EXPECT_TRUE(img.IsDirtyPending());
    EXPECT_EQ(img.GetDirtyRect(), (JnRect{10, 10, 20, 20}));
    // The union takes the smallest left and top and the largest right and bottom, so it also
    // covers the untouched gap between the two rectangles.
    img.AddDirtyRect(JnRect{50, 40, 60, 45});
    EXPECT_EQ(img.GetDirtyRect(), (JnRect{10, 10, 60, 45}));
    img.AddDirtyRect(JnRect{0, 0, 0, 0});  // an empty rectangle adds nothing
    EXPECT_EQ(img.GetDirtyRect(), (JnRect{10, 10, 60, 45}));
    EXPECT_TRUE(log.seen.empty());
    img.FlushDirty();
    // Three additions lead to a single callback, which receives the joined rectangle.
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.seen[0], (JnRect{10, 10, 60, 45}));
    EXPECT_FALSE(img.IsDirtyPending());
    EXPECT_EQ(img.GetDirtyRect(), JnRect{});
}

// The first area after a pending area that was clipped away must not be
// joined with the empty rectangle at the origin.
TEST(ImageDirty, AnEmptyCurrentRectangleDoesNotDragInTheOrigin) {
    JnImage img;
    ASSERT_TRUE(img.SetSize(100, 100));
    ASSERT_TRUE(img.Create());
    img.SetDirtyMode(0);
    img.AddDirtyRect(JnRect{200, 200, 300, 300});  // outside: clipped to empty, still pending
    // Pending is kept apart from the rectangle, so an empty rectangle does not mean that nothing
    // is pending.
    ASSERT_TRUE(img.IsDirtyPending());
    EXPECT_EQ(img.GetDirtyRect(), JnRect{});
    img.AddDirtyRect(JnRect{40, 50, 60, 70});
    // A plain union with the empty rectangle would have given {0, 0, 60, 70}.
    EXPECT_EQ(img.GetDirtyRect(), (JnRect{40, 50, 60, 70}));
}

TEST(ImageDirty, AFlushWithoutCallbackOnlyEmpties) {
    JnImage img;
    ASSERT_TRUE(img.Create());
    img.SetDirtyMode(0);
    img.AddDirtyAll();
    EXPECT_EQ(img.GetDirtyRect(), (JnRect{0, 0, 16, 16}));
    img.FlushDirty();
    EXPECT_EQ(img.GetDirtyRect(), JnRect{});
    EXPECT_FALSE(img.IsDirtyPending());
    // Removing the callback works too.
    FlushLog log;
    auto cb = MakeCallback(&log, &FlushLog::OnFlush);
    img.SetDirtyCallback(&cb);
    EXPECT_TRUE(img.HasDirtyCallback());
    img.SetDirtyCallback(nullptr);
    EXPECT_FALSE(img.HasDirtyCallback());
    // Immediate mode would call a registered callback on the next addition, so an empty log shows
    // that the removal took effect.
    img.SetDirtyMode(JnBaseImage::kDirtyImmediate);
    img.AddDirtyAll();
    EXPECT_TRUE(log.seen.empty());
}

TEST(ImageDirty, ANewCreateStartsANewCollection) {
    JnImage img;
    ASSERT_TRUE(img.SetSize(100, 100));
    ASSERT_TRUE(img.Create());
    img.SetDirtyMode(0);
    img.AddDirtyRect(JnRect{0, 0, 10, 10});
    ASSERT_TRUE(img.Release());
    ASSERT_TRUE(img.Create());
    img.SetDirtyMode(0);
    img.AddDirtyRect(JnRect{50, 50, 60, 60});
    // Had the area from before the release survived, the union would be {0, 0, 60, 60}.
    EXPECT_EQ(img.GetDirtyRect(), (JnRect{50, 50, 60, 60}));
}

}  // namespace
