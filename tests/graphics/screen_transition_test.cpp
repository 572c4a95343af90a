/*
 * Drives ScreenTransition through its life and checks the pixels it leaves in a target image. A
 * test loads any effect files it needs, calls Setup with a kind and two pictures, and takes an
 * opening Step that normally shows the old picture. It then alternates AddPulses or SetPulses with
 * Step until Kind() becomes -1. The rectangle set passed to Step tells whether something was
 * drawn. The fixture supplies the pictures, a temporary folder of effect files and an object
 * tracker that must be empty after each test.
 */
#include "graphics/screen_transition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect_files.h"
#include "engine/file_system.h"
#include "engine/game_exceptions.h"
#include "engine/globals.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/rect_set.h"
#include "support/installed_tracker.h"
#include "support/string_helpers.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t W = 1280;
constexpr int32_t H = 720;

// FillRect takes inclusive right and bottom edges, hence the - 1 terms: at height 720 the top
// colour fills rows 0 to 359 and the bottom colour rows 360 to 719. EXPECT is used because ASSERT
// cannot leave a function that returns a value.
std::unique_ptr<JnImage> Picture(uint32_t top, uint32_t bottom, int32_t h = H) {
    auto img = std::make_unique<JnImage>();
    img->SetFormat(kFormatX8R8G8B8);
    EXPECT_TRUE(img->SetSize(W, h) && img->Create());
    img->FillRect(0, 0, W - 1, h / 2 - 1, top);
    img->FillRect(0, h / 2, W - 1, h - 1, bottom);
    return img;
}

// A picture whose pixel (x, y) is y << 12 | x.
std::unique_ptr<JnImage> Coordinates() {
    // Both coordinates fit in 12 bits, so the value stays within the 24 bits that Px keeps. Pixel
    // (644, 364) holds 0x16C284, which lets a test read off where a displaced pixel came from.
    auto img = Picture(0, 0);
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t v = static_cast<uint32_t>(y) << 12 | static_cast<uint32_t>(x);
            std::memcpy(img->RowAt(y) + x * 4, &v, 4);
        }
    }
    return img;
}

// The top byte of this format carries no colour, so it is masked off before a comparison.
uint32_t Px(JnImage& img, int32_t x, int32_t y) {
    return img.GetPixel(x, y) & 0x00FFFFFF;
}

class TransitionTest : public testing::Test {
protected:
    // Runs after the test's local transitions are destroyed but while the fixture's pictures still
    // live. Those are owned by unique_ptr and do not count; a tracked object that an effect or a
    // test failed to give back does.
    void TearDown() override { EXPECT_EQ(tracker_.Count(), 0u); }

    // Serves the files from a folder.
    JnFileSystem& Files(const std::vector<std::pair<std::string, tools::Bytes>>& files) {
        // Further calls in one test write into the same folder and return the same file system.
        // Files from earlier calls stay, so a test can replace one table and keep the others.
        for (const auto& [name, bytes] : files) {
            dir_.WriteFile(name, tools::AsString(bytes));
        }
        EXPECT_TRUE(fs_.SetFolder(testsupport::Wide(dir_.Path().string())));
        return fs_;
    }

    // Steps once per pulse count until the transition ends; the number of
    // steps that drew.
    int32_t RunToEnd(ScreenTransition& t, JnImage& target, int32_t pulsesPerStep,
                     int32_t maxSteps = 1000) {
        // Step comes before AddPulses so that the opening step runs at progress 0. The step limit
        // ends the loop if the transition does not finish.
        int32_t drawn = 0;
        for (int32_t i = 0; i < maxSteps && t.Kind() >= 0; ++i) {
            JnRectSet set;
            t.Step(&target, 0, &set);
            drawn += set.GetCount() > 0;
            t.AddPulses(pulsesPerStep);
        }
        return drawn;
    }

    // Members are destroyed in reverse order, so the tracker outlives the file system and the
    // pictures.
    testsupport::InstalledTracker tracker_;
    testsupport::TempDir dir_;
    JnFileSystem fs_;
    // Four different greys make one pixel enough to tell which half of which picture it came from.
    std::unique_ptr<JnImage> old_ = Picture(0x111111, 0x222222);
    std::unique_ptr<JnImage> new_ = Picture(0x333333, 0x444444);
    std::unique_ptr<JnImage> target_ = Picture(0, 0);
};

TEST_F(TransitionTest, CrossfadeEndsAfterItsPulses) {
    // The parameter acts as a speed in percent: pulses times parameter is 3200 in each row, so 200
    // halves the 32 pulses of 100 and 50 doubles them.
    const std::pair<int32_t, int32_t> rows[] = {{100, 32}, {200, 16}, {50, 64}};
    for (auto [parameter, pulses] : rows) {
        SCOPED_TRACE(parameter);
        ScreenTransition t;
        ASSERT_TRUE(t.Setup(0, old_.get(), new_.get(), parameter));
        // The rectangle set is optional; null means the caller does not want the drawn area.
        t.Step(target_.get(), 0, nullptr);
        EXPECT_EQ(Px(*target_, 5, 5), 0x111111u);  // the first step shows old
        int32_t n = 0;
        while (t.Kind() >= 0) {
            t.AddPulses(1);
            ++n;
            t.Step(target_.get(), 0, nullptr);
        }
        EXPECT_EQ(n, pulses);
        EXPECT_EQ(Px(*target_, 5, 5), 0x333333u);
    }
}

TEST_F(TransitionTest, PushesAtHalfWay) {
    struct Row {
        int32_t kind;
        int32_t x, y;
        uint32_t want;
    };
    // old: top 11, bottom 22; new: top 33, bottom 44; progress 80 of 160.
    const Row rows[] = {
        {3, 10, 100, 0x222222}, {3, 10, 600, 0x333333},  // up: old's lower half on top
        {4, 10, 100, 0x444444}, {4, 10, 600, 0x111111},  // down
        {5, 10, 100, 0x333333}, {5, 700, 100, 0x111111}, {5, 700, 600, 0x222222},  // right
        {6, 10, 100, 0x111111}, {6, 700, 600, 0x444444},                           // left
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " at " << r.x << "," << r.y);
        ScreenTransition t;
        ASSERT_TRUE(t.Setup(r.kind, old_.get(), new_.get(), 100));
        // The opening step is spent on the old picture, so the position at half way has to come
        // from a second step. At 80 of 160 the pictures have moved by 360 rows or 640 columns. For
        // kind 3, y = 100 then shows old row 460, and y = 600 shows new row 240.
        t.Step(target_.get(), 0, nullptr);
        t.SetPulses(80);
        JnRectSet set;
        t.Step(target_.get(), 0, &set);
        EXPECT_EQ(Px(*target_, r.x, r.y), r.want);
        EXPECT_EQ(set.GetCount(), 1u);
        // Unchanged progress draws nothing.
        JnRectSet again;
        t.Step(target_.get(), 0, &again);
        EXPECT_EQ(again.GetCount(), 0u);
        // Progress 160 is the end: the step that reaches it also sets the kind to -1.
        t.SetPulses(160);
        t.Step(target_.get(), 0, nullptr);
        EXPECT_EQ(t.Kind(), -1);
    }
}

TEST_F(TransitionTest, FrameCountedKindsDrawEveryFrameOnce) {
    struct Row {
        int32_t kind;
        int32_t frames;  // intermediate frames
    };
    for (const Row& r : {Row{7, 35}, Row{8, 19}, Row{9, 35}, Row{10, 19}}) {
        SCOPED_TRACE(r.kind);
        // The number of drawn steps must not depend on the pulses between them. Kind 7 draws 1 +
        // 35 + 1 = 37 times at both speeds, so a large pulse count skips no frame.
        for (int32_t speed : {1, 50}) {
            // A new old picture is made for each run because these kinds may draw into it, as the
            // zoom test below shows for kind 7. The new picture can be shared.
            auto oldPic = Picture(0x102030, 0x405060);
            ScreenTransition t;
            ASSERT_TRUE(t.Setup(r.kind, oldPic.get(), new_.get(), 100));
            // The first step shows old, then one frame per step, then the end.
            EXPECT_EQ(RunToEnd(t, *target_, speed), 1 + r.frames + 1);
            EXPECT_EQ(Px(*target_, 640, 360), 0x444444u);
        }
    }
}

TEST_F(TransitionTest, ZoomInLeavesTheOldPictureFromFrame33) {
    auto oldPic = Coordinates();
    ScreenTransition t;
    ASSERT_TRUE(t.Setup(7, oldPic.get(), new_.get(), 100));
    t.Step(target_.get(), 0, nullptr);
    std::vector<uint32_t> at32;
    for (int32_t n = 1; n <= 35; ++n) {
        t.AddPulses(1);
        t.Step(target_.get(), 0, nullptr);
        if (n == 32) {
            // 4n = 128: the old picture became the new one.
            EXPECT_EQ(Px(*oldPic, 100, 100), 0x333333u);
            EXPECT_EQ(Px(*oldPic, 100, 600), 0x444444u);
        }
    }
    // Frame 35 is the last intermediate one, so the transition is still running here; it would
    // take a further step to end it.
    EXPECT_EQ(t.Frame(), 35);
    EXPECT_EQ(Px(*oldPic, 100, 600), 0x444444u);
    EXPECT_GE(t.Kind(), 0);
}

TEST_F(TransitionTest, RefusedPicturesLeaveTheRunningTransition) {
    ScreenTransition t;
    ASSERT_TRUE(t.Setup(0, old_.get(), new_.get(), 100));
    // Kind 0 at progress 5 is the state that the refused calls must leave alone, so Setup has to
    // check its pictures before it changes anything. The three refusals are a wrong height, a
    // wrong pixel format and an image that was neither sized nor created.
    t.SetPulses(5);
    auto tall = Picture(0, 0, 768);
    EXPECT_FALSE(t.Setup(1, tall.get(), new_.get(), 100));
    auto rgb = std::make_unique<JnImage>();
    rgb->SetFormat(kFormatR8G8B8);
    ASSERT_TRUE(rgb->SetSize(W, H) && rgb->Create());
    EXPECT_FALSE(t.Setup(1, old_.get(), rgb.get(), 100));
    JnImage idle;
    EXPECT_FALSE(t.Setup(1, &idle, new_.get(), 100));
    EXPECT_EQ(t.Kind(), 0);
    EXPECT_EQ(t.Progress(), 5);
}

TEST_F(TransitionTest, NothingIsDrawnWithoutATransitionOrIntoAShortTarget) {
    ScreenTransition t;
    JnRectSet set;
    t.Step(target_.get(), 0, &set);  // kind -1 after Init
    EXPECT_EQ(set.GetCount(), 0u);
    ASSERT_TRUE(t.Setup(0, old_.get(), new_.get(), 100));
    t.Step(target_.get(), 1, &set);  // (0, 1, 1280, 721) does not fit
    auto rgb = std::make_unique<JnImage>();
    rgb->SetFormat(kFormatR8G8B8);
    ASSERT_TRUE(rgb->SetSize(W, H) && rgb->Create());
    t.Step(rgb.get(), 0, &set);
    EXPECT_EQ(set.GetCount(), 0u);
    auto tall = Picture(0, 0, 800);
    // 80 + 720 = 800 fits exactly. The refused steps did not use up the opening one, so this step
    // still draws the old picture, with its first row at y = 80.
    t.Step(tall.get(), 80, &set);  // fits at y 80
    EXPECT_EQ(set.GetCount(), 1u);
    EXPECT_EQ(Px(*tall, 3, 80), 0x111111u);
    // After this call the transition has nothing to draw from, and even moved progress must leave
    // the rectangle set empty.
    t.DropPictures();
    JnRectSet after;
    t.AddPulses(3);
    t.Step(tall.get(), 80, &after);
    EXPECT_EQ(after.GetCount(), 0u);
}

TEST_F(TransitionTest, UnknownKindsShowTheNewPictureAtOnce) {
    ScreenTransition t;
    // Kind 15 is one past the last kind covered by the checksum test. Setup accepts it, and the
    // first step both draws the new picture and ends the transition, without showing the old one.
    ASSERT_TRUE(t.Setup(15, old_.get(), new_.get(), 100));
    t.Step(target_.get(), 0, nullptr);
    EXPECT_EQ(Px(*target_, 3, 3), 0x333333u);
    EXPECT_EQ(t.Kind(), -1);
}

// The cut does not wait for the progress to move, whatever the kind.
TEST_F(TransitionTest, MissingEffectsCutOnTheSecondStep) {
    for (int32_t kind : {11, 12, 13, 14}) {
        for (int32_t pulses : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " pulses " << pulses);
            ScreenTransition t;
            // Setup succeeds although no effect was loaded; the lack shows only in the second
            // step. With 0 pulses that step must still draw, unlike a push kind, which draws
            // nothing while its progress stands still.
            ASSERT_TRUE(t.Setup(kind, old_.get(), new_.get(), 100));
            t.Step(target_.get(), 0, nullptr);
            EXPECT_EQ(Px(*target_, 3, 3), 0x111111u);
            t.AddPulses(pulses);
            t.Step(target_.get(), 0, nullptr);
            EXPECT_EQ(Px(*target_, 3, 3), 0x333333u);
            EXPECT_EQ(t.Kind(), -1);
        }
    }
}

TEST_F(TransitionTest, EffectLoadsFailCleanly) {
    // The files cover different failures: one table of the wrong length among good ones, a bitmap
    // cut off after four bytes, and names that are not in the folder at all. After each failure
    // the effect must report that it is not loaded, and its pictures must be null.
    JnFileSystem& files = Files({
        {"WaterDistTbl.bin", tools::WaterDistanceRings()},
        {"WaterSinTbl.bin", tools::WaterBytes(100, 1)},  // short
        {"WaterMultiTbl.bin", tools::WaterAmplitudes()},
        {"Broken.bmp", tools::Bytes{'B', 'M', 1, 2}},
    });
    ScreenTransition t;
    EXPECT_FALSE(t.Water().Load(files));
    EXPECT_FALSE(t.Water().IsLoaded());
    EXPECT_FALSE(t.Wipe().Load(files, "FadeMask00_BlindR.bmp"));
    EXPECT_FALSE(t.Wipe().Load(files, "Broken.bmp"));
    EXPECT_FALSE(t.Wipe().IsLoaded());
    EXPECT_EQ(t.Wipe().Mask(), nullptr);
    EXPECT_FALSE(t.Halo().Load(files));
    EXPECT_FALSE(t.Halo().IsLoaded());
    EXPECT_EQ(t.Halo().Picture(0), nullptr);
}

TEST_F(TransitionTest, EffectsLoad) {
    auto files = tools::MakeHaloPictures();
    files.emplace_back("FadeMask01.bmp", tools::MakeWipeMask(tools::WipeShape::kRamp));
    files.emplace_back("WaterDistTbl.bin", tools::WaterDistanceRings());
    files.emplace_back("WaterSinTbl.bin", tools::WaterSineWave());
    files.emplace_back("WaterMultiTbl.bin", tools::WaterAmplitudes());
    JnFileSystem& fs = Files(files);
    ScreenTransition t;
    EXPECT_TRUE(t.Water().Load(fs));
    ASSERT_TRUE(t.Wipe().Load(fs, "FadeMask01.bmp"));
    EXPECT_EQ(t.Wipe().Mask()->GetWidth(), W);
    EXPECT_EQ(t.Wipe().Work()->GetAlpha(640, 360), 255);  // the work mask starts at 255
    EXPECT_EQ(t.Wipe().Mask()->GetAlpha(1279, 0), 255);
    ASSERT_TRUE(t.Halo().Load(fs));
    // Loading again replaces the pictures of an effect that is already loaded, and the getters
    // below must return the new ones.
    ASSERT_TRUE(t.Halo().Load(fs));  // the first set is freed (AddressSanitizer)
    EXPECT_EQ(t.Halo().Picture(1)->GetWidth(), 96);
    EXPECT_EQ(t.Halo().Picture(0)->GetWidth(), W);
}

TEST_F(TransitionTest, SoftWipeAtProgress16ComposesThroughTheMaskItself) {
    JnFileSystem& fs = Files({{"Ramp.bmp", tools::MakeWipeMask(tools::WipeShape::kRamp)}});
    ScreenTransition t;
    ASSERT_TRUE(t.Wipe().Load(fs, "Ramp.bmp"));
    ASSERT_TRUE(t.Setup(13, old_.get(), new_.get(), 100));
    t.Step(target_.get(), 0, nullptr);
    // The soft wipe moves by 16 mask levels per pulse. From progress 16 on it adds 16 x progress -
    // 256 to the mask, which is 0 here, so the loaded mask itself gives the expected picture.
    t.SetPulses(16);
    t.Step(target_.get(), 0, nullptr);
    auto want = Picture(0, 0);
    ASSERT_TRUE(want->MaskWipe(0, old_.get(), new_.get(), t.Wipe().Mask()));
    for (int32_t x : {0, 300, 640, 1000, 1279}) {
        EXPECT_EQ(target_->GetPixel(x, 10), want->GetPixel(x, 10)) << x;
    }
    // The two ends are also compared with fixed colours, so the test does not rest on MaskWipe
    // alone.
    EXPECT_EQ(Px(*target_, 0, 10), 0x111111u);
    EXPECT_EQ(Px(*target_, 1279, 10), 0x333333u);
}

TEST_F(TransitionTest, RippleReadsTheMirroredQuarter) {
    // Distance 0 everywhere but entry (0, 0) = 1 and (359, 639) = 2; the
    // sine at phases 0, 4, 8 gives 127, 132, 124; amplitude entries give the
    // sine value back, so the displacement is sine - 127.
    tools::Bytes dist = tools::WaterDistanceConstant(0);
    dist[0] = 1;
    // Entries are two bytes wide and little endian. The table covers one quarter of the screen,
    // 360 rows of 640, so this is its last entry, at byte 460798.
    dist[(359 * 640 + 639) * 2] = 2;
    tools::Bytes sine = tools::WaterBytes(256, 127);
    sine[4] = 132;
    sine[8] = 124;
    tools::Bytes amp(tools::kWaterAmplitudeBytes);
    for (size_t i = 0; i < amp.size(); ++i) {
        // An amplitude row is 255 entries long, so i % 255 gives the sine value back in any row,
        // for values up to 254.
        amp[i] = static_cast<uint8_t>(i % 255);
    }
    // Sine 255 in row 31 gives index 31 x 255 + 255 = 8160, one past the last entry. The fill left
    // 254 in entry 8159; 130 makes a read of the limited index visible as a shift of 130 - 127 =
    // 3.
    amp[8159] = 130;
    JnFileSystem& fs =
        Files({{"WaterDistTbl.bin", dist}, {"WaterSinTbl.bin", sine}, {"WaterMultiTbl.bin", amp}});
    WaterEffect water;
    ASSERT_TRUE(water.Load(fs));
    auto src = Coordinates();
    auto out = Picture(0, 0);
    auto at = [&](int32_t x, int32_t y) { return out->GetPixel(x, y) & 0x00FFFFFF; };
    auto coord = [](int32_t x, int32_t y) { return static_cast<uint32_t>(y) << 12 | x; };
    // The last two arguments are the phase and the amplitude row. Entry (0, 0) serves the pixels
    // around the centre and the last entry the corners, so both (639, 359) and (640, 360) move by
    // 5.
    water.Ripple(src->GetBits(), src->GetPitch(), out->GetBits(), out->GetPitch(), 0, 0);
    EXPECT_EQ(at(639, 359), coord(644, 364));  // entry (0, 0): +5
    EXPECT_EQ(at(640, 360), coord(645, 365));
    EXPECT_EQ(at(0, 0), coord(0, 0));  // entry (359, 639): -3, clamped
    EXPECT_EQ(at(1279, 719), coord(1276, 716));
    EXPECT_EQ(at(100, 100), coord(100, 100));  // sine 127: no move
    // Row 31 with sine 255 would read entry 8160: limited to 8159 (+3).
    tools::Bytes high = tools::WaterBytes(256, 255);
    WaterEffect water2;
    // Only the sine table is replaced; the distance and amplitude files written above are still in
    // the folder and are loaded with it.
    JnFileSystem& fs2 = Files({{"WaterSinTbl.bin", high}});
    ASSERT_TRUE(water2.Load(fs2));
    water2.Ripple(src->GetBits(), src->GetPitch(), out->GetBits(), out->GetPitch(), 0, 31);
    EXPECT_EQ(at(100, 100), coord(103, 103));
    EXPECT_EQ(at(1279, 719), coord(1279, 719));  // clamped
}

TEST_F(TransitionTest, ZeroDistanceAndConstantSineShiftEveryPixel) {
    JnFileSystem& fs = Files({{"WaterDistTbl.bin", tools::WaterDistanceConstant(0)},
                              {"WaterSinTbl.bin", tools::WaterBytes(256, 200)},
                              {"WaterMultiTbl.bin", tools::WaterAmplitudes()}});
    WaterEffect water;
    ASSERT_TRUE(water.Load(fs));
    auto src = Coordinates();
    auto out = Picture(0, 0);
    const int32_t a = 20;
    // 73 x 20 / 64 is 22 after truncation. Pixel (1257, 697) is then the last one that reads an
    // unlimited source, (1279, 719); beyond it the source coordinates are held at the edge.
    const int32_t e = (200 - 127) * a / 64;  // amplitude(a, 200) - 127
    // With a constant sine table the phase cannot matter, so 77 stands for any value.
    water.Ripple(src->GetBits(), src->GetPitch(), out->GetBits(), out->GetPitch(), 77, a);
    const std::pair<int32_t, int32_t> spots[] = {
        {0, 0}, {500, 300}, {1279 - e, 719 - e}, {1279, 719}};
    for (auto [x, y] : spots) {
        const int32_t sx = std::min(1279, x + e);
        const int32_t sy = std::min(719, y + e);
        EXPECT_EQ(out->GetPixel(x, y) & 0x00FFFFFF, static_cast<uint32_t>(sy) << 12 | sx)
            << x << "," << y;
    }
}

TEST_F(TransitionTest, CreateScreenImage) {
    JnImage* img = CreateScreenImage();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetWidth(), W);
    EXPECT_EQ(img->GetHeight(), H);
    EXPECT_EQ(img->GetBytesPerPixel(), 4);
    // The image belongs to the tracker, and a true result shows that it was registered there.
    // Without the release the check in TearDown would fail.
    EXPECT_TRUE(tracker_.Tracker().ReleaseImage(img));
    JnObjTracker* saved = GetEngineGlobals().tracker;
    GetEngineGlobals().tracker = nullptr;
    EXPECT_THROW(CreateScreenImage(), EGameErr);
    // The tracker has to be back before TearDown and later tests use it. EXPECT_THROW does not
    // leave the test on failure, so this line is still reached.
    GetEngineGlobals().tracker = saved;
}

}  // namespace

namespace {

// The Crossfade rule on one pixel, through the image operation itself.
uint32_t Faded(uint32_t a, uint32_t b, int32_t ratio) {
    // The expected colour comes from JnImage::Crossfade itself, so these tests check which ratios
    // are applied in which frame and not how a blend is rounded.
    JnImage x, y, out;
    for (JnImage* img : {&x, &y, &out}) {
        img->SetFormat(kFormatX8R8G8B8);
        EXPECT_TRUE(img->SetSize(1, 1) && img->Create());
    }
    // Edges are inclusive, so (0, 0, 0, 0) fills the single pixel.
    x.FillRect(0, 0, 0, 0, a);
    y.FillRect(0, 0, 0, 0, b);
    EXPECT_TRUE(out.Crossfade(0, 0, &x, 0, 0, &y, 0, 0, 1, 1, ratio));
    return out.GetPixel(0, 0) & 0x00FFFFFF;
}

TEST_F(TransitionTest, ZoomThroughBlendsTheCentreAtItsRatios) {
    // Kind 8: the centre of the old picture is always the scaled new one, so
    // the target's centre pixel is blended toward it by max(16, 8n - 32).
    auto oldPic = Picture(0x102030, 0x102030);
    auto newPic = Picture(0xC0A080, 0xC0A080);
    ScreenTransition t;
    ASSERT_TRUE(t.Setup(8, oldPic.get(), newPic.get(), 100));
    t.Step(target_.get(), 0, nullptr);
    uint32_t centre = 0x102030;
    for (int32_t n = 1; n <= 19; ++n) {
        SCOPED_TRACE(n);
        t.AddPulses(1);
        t.Step(target_.get(), 0, nullptr);
        // Frame 1 leaves the centre unchanged. Each later blend starts from the previous result,
        // so the expected value is carried along. The ratio stays at 16 up to frame 6, where 8 x 6
        // - 32 = 16, then grows to 24 at frame 7 and 120 at frame 19.
        if (n >= 2) {
            centre = Faded(centre, 0xC0A080, std::max(16, 8 * n - 32));
        }
        EXPECT_EQ(Px(*target_, 640, 360), centre);
    }
}

TEST_F(TransitionTest, WaterCrossfadesByItsRatioTable) {
    // A ripple that moves nothing (distance 0, sine 127, amplitude entry =
    // sine): the target is the old picture, blended toward the new one from
    // frame 32 to 38 by 16, 18, 21, 26, 32, 43, 64; then the new picture.
    tools::Bytes amp(tools::kWaterAmplitudeBytes);
    for (size_t i = 0; i < amp.size(); ++i) {
        amp[i] = static_cast<uint8_t>(i % 255);
    }
    JnFileSystem& fs = Files({{"WaterDistTbl.bin", tools::WaterDistanceConstant(0)},
                              {"WaterSinTbl.bin", tools::WaterBytes(256, 127)},
                              {"WaterMultiTbl.bin", amp}});
    auto oldPic = Picture(0x102030, 0x102030);
    auto newPic = Picture(0xC0A080, 0xC0A080);
    ScreenTransition t;
    // The tables must be loaded before the second step; otherwise the transition would cut
    // straight to the new picture.
    ASSERT_TRUE(t.Water().Load(fs));
    ASSERT_TRUE(t.Setup(11, oldPic.get(), newPic.get(), 100));
    t.Step(target_.get(), 0, nullptr);
    const int32_t ratios[] = {16, 18, 21, 26, 32, 43, 64};
    uint32_t old = 0x102030;
    for (int32_t n = 1; n <= 69; ++n) {
        SCOPED_TRACE(n);
        t.AddPulses(1);
        t.Step(target_.get(), 0, nullptr);
        if (n >= 32 && n <= 38) {
            // The blends build on each other, so a wrong ratio in one frame also shows in the
            // following ones. Frame 32 uses index 0 and frame 38 index 6.
            old = Faded(old, 0xC0A080, ratios[n - 32]);
        }
        EXPECT_EQ(Px(*target_, 100, 100), n <= 38 ? old : 0xC0A080u);
    }
    // Frame 69 still belongs to the transition and shows the new picture; the 70th pulse ends it.
    t.AddPulses(1);
    t.Step(target_.get(), 0, nullptr);
    EXPECT_EQ(t.Kind(), -1);
}

TEST_F(TransitionTest, HalosTravelAtTheirSpeeds) {
    // Black pictures and background; 2 x 2 halos of their own colour land at
    // (4k / 3 - 1, k - 1), k = (n - 5) x speed / 32.
    const uint32_t colours[] = {0x000001, 0x000100, 0x010000, 0x000002, 0x000200};
    std::vector<std::pair<std::string, tools::Bytes>> files;
    files.emplace_back("HaloBack.bmp", tools::MakeBmp24(tools::BlockPicture{8, 8, 1, 1, {0}}));
    for (int i = 0; i < 5; ++i) {
        files.emplace_back(HaloEffect::kFiles[i + 1],
                           tools::MakeBmp24(tools::BlockPicture{2, 2, 1, 1, {colours[i]}}));
    }
    JnFileSystem& fs = Files(files);
    auto black = Picture(0, 0);
    auto black2 = Picture(0, 0);
    ScreenTransition t;
    ASSERT_TRUE(t.Halo().Load(fs));
    ASSERT_TRUE(t.Setup(12, black.get(), black2.get(), 100));
    t.Step(target_.get(), 0, nullptr);
    const int32_t speeds[] = {240, 84, 366, 160, 292};
    for (int32_t n = 1; n <= 36; ++n) {
        t.AddPulses(1);
        t.Step(target_.get(), 0, nullptr);
        if (n == 20 || n == 33) {
            SCOPED_TRACE(n);
            for (int i = 0; i < 5; ++i) {
                // Both divisions truncate. The first halo at n = 20 has k = 15 x 240 / 32 = 112,
                // so x = 448 / 3 - 1 = 148 and y = 111.
                const int32_t k = (n - 5) * speeds[i] / 32;
                const int32_t x = 4 * k / 3 - 1;
                const int32_t y = k - 1;
                if (x + 1 < W && y + 1 < H) {
                    EXPECT_EQ(Px(*target_, x, y), colours[i]) << i;
                    EXPECT_EQ(Px(*target_, x + 1, y + 1), colours[i]) << i;
                    // One step past the lower right corner must be black again, which limits the
                    // halo to 2 x 2.
                    EXPECT_EQ(Px(*target_, x + 2, y + 2), 0u) << i;
                }
            }
        }
    }
}

TEST_F(TransitionTest, WipesComposeThroughTheWorkMask) {
    JnFileSystem& fs = Files({{"Ramp.bmp", tools::MakeWipeMask(tools::WipeShape::kRamp)}});
    // kind, progress, how the mask the wipe composes through is made
    struct Row {
        int32_t kind;
        int32_t progress;
        int op;  // 0 SubFrom, 1 AddFrom, 2 ThresholdFrom
        int32_t level;
    };
    // Kind 13 moves 16 levels per pulse: below progress 16 it subtracts 255 - 16 x progress from
    // the mask, 127 at progress 8, and above it adds 16 x progress - 256, 64 at progress 20. Kind
    // 14 uses a threshold of 8 x progress, so 3 gives 24 and 16 gives 128.
    const Row rows[] = {
        {13, 8, 0, 255 - 128},  {13, 1, 0, 255 - 16}, {13, 20, 1, 320 - 256},
        {13, 31, 1, 496 - 256}, {14, 16, 2, 128},     {14, 3, 2, 24},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " progress " << r.progress);
        ScreenTransition t;
        ASSERT_TRUE(t.Wipe().Load(fs, "Ramp.bmp"));
        ASSERT_TRUE(t.Setup(r.kind, old_.get(), new_.get(), 100));
        t.Step(target_.get(), 0, nullptr);
        t.SetPulses(r.progress);
        t.Step(target_.get(), 0, nullptr);
        // The reference is derived from the loaded mask after the step, so the wipe must have
        // composed through its separate work mask and left this one unchanged.
        JnAlpha* mask = t.Wipe().Mask();
        JnAlpha ref;
        ASSERT_TRUE(ref.SetSize(W, H) && ref.Create());
        if (r.op == 0) {
            ref.SubFrom(mask, W, H, r.level);
        } else if (r.op == 1) {
            ref.AddFrom(mask, W, H, r.level);
        } else {
            ref.ThresholdFrom(mask, W, H, r.level);
        }
        auto want = Picture(0, 0);
        ASSERT_TRUE(want->MaskWipe(0, old_.get(), new_.get(), &ref));
        for (int32_t x = 0; x < W; x += 7) {
            ASSERT_EQ(target_->GetPixel(x, 100), want->GetPixel(x, 100)) << x;
        }
    }
    // The threshold wipe's edge spans 16 mask levels: at level 128, mask
    // values up to 111 show old, from 127 new.
    ScreenTransition t;
    ASSERT_TRUE(t.Wipe().Load(fs, "Ramp.bmp"));
    ASSERT_TRUE(t.Setup(14, old_.get(), new_.get(), 100));
    t.Step(target_.get(), 0, nullptr);
    t.SetPulses(16);
    t.Step(target_.get(), 0, nullptr);
    // Rounds up to the first column whose mask value x * 255 / 1279 reaches the level. Level 127
    // gives x = 637, where the value is 127, while column 636 still has 126. Level 119, used
    // below, lies midway between 111 and 127 and must therefore show a mix.
    auto xOf = [](int32_t level) { return (level * 1279 + 254) / 255; };  // first x of a level
    EXPECT_EQ(Px(*target_, xOf(111), 10), 0x111111u);
    EXPECT_EQ(Px(*target_, xOf(127), 10), 0x333333u);
    const uint32_t mid = Px(*target_, xOf(119), 10);
    EXPECT_NE(mid, 0x111111u);
    EXPECT_NE(mid, 0x333333u);
}

}  // namespace

namespace {

// A regression guard: a checksum of every drawn frame of every kind over
// generated pictures and effects (sampled pixels, FNV-1a), run at 3 pulses
// a step. A change of any composition changes its kind's value.
TEST_F(TransitionTest, FrameChecksumsOfEveryKind) {
    auto files = tools::MakeHaloPictures();
    files.emplace_back("Radial.bmp", tools::MakeWipeMask(tools::WipeShape::kRadial));
    files.emplace_back("WaterDistTbl.bin", tools::WaterDistanceRings());
    files.emplace_back("WaterSinTbl.bin", tools::WaterSineWave());
    files.emplace_back("WaterMultiTbl.bin", tools::WaterAmplitudes());
    JnFileSystem& fs = Files(files);
    // Indexed by kind.
    const uint32_t want[15] = {
        0xE65046D2, 0x0192443B, 0xC23F39ED, 0x6E9825A8, 0x18CE48F2,
        0x7BA64E28, 0xDEAE01C2, 0x3DA140BE, 0x0557AF88, 0x6C55DB97,
        0xF0CD6CC5, 0x67BCB3A4, 0x56779528, 0x9E29CA58, 0xFC516A6C,
    };
    for (int32_t kind = 0; kind <= 14; ++kind) {
        SCOPED_TRACE(kind);
        // The pictures are made again for each kind because a transition may draw into them, which
        // would change the checksum of the next kind.
        auto oldPic = Coordinates();
        auto newPic = Picture(0x3060C0, 0xC06030);
        auto target = Picture(0, 0);
        ScreenTransition t;
        // The effects are loaded for every kind, so those that need one draw their real frames and
        // do not cut to the new picture.
        ASSERT_TRUE(t.Water().Load(fs));
        ASSERT_TRUE(t.Halo().Load(fs));
        ASSERT_TRUE(t.Wipe().Load(fs, "Radial.bmp"));
        ASSERT_TRUE(t.Setup(kind, oldPic.get(), newPic.get(), 100));
        uint32_t hash = 2166136261u;
        for (int32_t step = 0; step < 200 && t.Kind() >= 0; ++step) {
            JnRectSet set;
            t.Step(target.get(), 0, &set);
            // A step that draws nothing adds nothing, so the checksum depends on the drawn frames
            // alone.
            if (set.GetCount() > 0) {
                for (int32_t y = 0; y < H; y += 5) {
                    // The first column shifts by one with each sampled row, so seven sampled rows
                    // together touch every column while only one pixel in 35 is read.
                    for (int32_t x = (y / 5) % 7; x < W; x += 7) {
                        // Each round takes in a whole 24-bit pixel, and the unsigned product wraps
                        // by definition. The order of pixels and frames is part of the value.
                        hash = (hash ^ (target->GetPixel(x, y) & 0x00FFFFFF)) * 16777619u;
                    }
                }
            }
            t.AddPulses(3);
        }
        // Tells a transition that stopped at the limit of 200 steps from one that ended by itself.
        EXPECT_EQ(t.Kind(), -1);
        EXPECT_EQ(hash, want[kind]);
    }
}

}  // namespace
