/*
 * Runs images and alpha masks through JnObjTracker, which constructs them, records them and
 * releases only what it made. Pixel storage stays a separate step, the object's own Create. A
 * successful release nulls the caller's pointer, while a refused one leaves it alone. The later
 * tests release through the globally registered tracker and compare the MMX flag with the
 * processor.
 */
#include <gtest/gtest.h>

#include "engine/cpu_info.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/alpha.h"
#include "graphics/dib_alpha.h"
#include "graphics/dib_image.h"
#include "graphics/image.h"

namespace {

TEST(ImageTracking, CreateOnlyConstructsWithTheDefaultShape) {
    JnObjTracker tracker;
    JnImage* img = tracker.CreateImage();
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(tracker.IsTracked(img));
    EXPECT_FALSE(img->IsCreated());
    EXPECT_EQ(img->GetWidth(), 16);
    EXPECT_EQ(img->GetHeight(), 16);
    EXPECT_EQ(img->GetBytesPerPixel(), 3);
    EXPECT_EQ(img->GetFormat(), kFormatR8G8B8);
    // The recorded size is that of the object alone, without any pixel storage.
    EXPECT_EQ(tracker.Records().back().size, static_cast<int64_t>(sizeof(JnImage)));
    ASSERT_TRUE(img->Create());  // storage is the image's own business

    // The release nulls img, so the address is kept here for the lookup; this test does not
    // dereference it afterwards.
    JnImage* copy = img;
    EXPECT_TRUE(tracker.ReleaseImage(img));
    EXPECT_EQ(img, nullptr);
    EXPECT_FALSE(tracker.IsTracked(copy));
    EXPECT_FALSE(tracker.ReleaseImage(img));  // already null

    JnAlpha* mask = tracker.CreateAlpha();
    ASSERT_NE(mask, nullptr);
    EXPECT_FALSE(mask->IsCreated());
    EXPECT_EQ(mask->GetWidth(), 640);
    EXPECT_EQ(mask->GetHeight(), 480);
    EXPECT_TRUE(tracker.ReleaseAlpha(mask));
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(ImageTracking, ReleaseRefusesWhatTheTrackerDidNotMake) {
    JnObjTracker tracker;
    JnImage local;
    // A named pointer is needed because the release may write to it.
    JnImage* p = &local;
    EXPECT_FALSE(tracker.ReleaseImage(p));
    EXPECT_EQ(p, &local);  // left alone
}

TEST(ImageTracking, DerivedClassesThroughTheTemplate) {
    JnObjTracker tracker;
    JnDibImage* dib = tracker.Create<JnDibImage>();
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(dib->SetSize(4, 4));
    EXPECT_TRUE(dib->Create());
    EXPECT_TRUE(tracker.Release(dib));
    JnDibAlpha* mask = tracker.Create<JnDibAlpha>();
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(tracker.Release(mask));
}

TEST(ImageTracking, ReleaseTrackedImageUsesTheGlobalTracker) {
    EngineGlobals& globals = GetEngineGlobals();
    // The global pointer is borrowed for this test and put back at the end, since the local
    // tracker dies with the function.
    JnObjTracker* saved = globals.tracker;
    JnObjTracker tracker;
    globals.tracker = &tracker;
    JnImage* img = nullptr;
    EXPECT_FALSE(ReleaseTrackedImage(img));  // nothing set
    img = tracker.CreateImage();
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(ReleaseTrackedImage(img));
    EXPECT_EQ(img, nullptr);
    globals.tracker = nullptr;
    JnImage local;
    JnImage* p = &local;
    EXPECT_FALSE(ReleaseTrackedImage(p));  // no tracker
    EXPECT_EQ(p, &local);
    globals.tracker = saved;
}

TEST(ImageTracking, MmxFlagComesFromTheProcessor) {
    const bool mmx = JnCpuInfo::Get().HasMmx();
    JnImage img;
    EXPECT_EQ(img.HasMmx(), mmx);
    JnDibAlpha mask;
    EXPECT_EQ(mask.HasMmx(), mmx);
    // Setting the opposite value shows a change on processors with and without MMX.
    img.SetMmx(!mmx);
    EXPECT_EQ(img.HasMmx(), !mmx);
}

}  // namespace
