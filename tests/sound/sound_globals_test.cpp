/*
 * Checks the program-wide sound helpers: two pure conversions through tables of numbers, then the
 * installed device, its silent buffer and the loading of Ogg files. The later tests need the
 * fixture's tracker published in the engine globals before anything is installed, and both taken
 * back before the device is released.
 */
#include "sound/sound_globals.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/file_system.h"
#include "engine/globals.h"
#include "ogg_writer.h"
#include "sound/sound_stream.h"
#include "sound_fixture.h"
#include "support/temp_dir.h"

namespace {

TEST(VolumeCurveTest, PercentToHundredthsOfADecibel) {
    const struct {
        int32_t percent, want;
    } cases[] = {{100, 0}, {50, -1000}, {45, -1161}, {5, -4983},  {0, -10000}, {-5, -10000},
                 {120, 0}, {90, -152},  {30, -1737}, {10, -3322}, {1, -6311},  {99, -15}};
    // The results are in hundredths of a decibel: 50 percent gives -1000, which is -10 dB. Values
    // outside 0 to 100 act like the nearer end, so 120 gives 0 and -5 gives -10000.
    for (const auto& c : cases) {
        EXPECT_EQ(VolumeToDecibels(c.percent), c.want) << c.percent;
    }
}

TEST(SoundPositionTest, NearCoordinatesMoveOutToTwelve) {
    const struct {
        int32_t x, z, wantX, wantZ;
    } cases[] = {{5, 0, 12, 0},      {50, 0, 50, 0}, {-3, 20, -12, 20}, {11, -11, 12, -12},
                 {12, -12, 12, -12}, {0, 1, 0, 12},  {-1, 0, -12, 0}};
    // Each axis is handled by itself: a value other than 0 that is closer than 12 moves to 12 with
    // its sign kept, and 0 stays. So (-3, 20) becomes (-12, 20).
    for (const auto& c : cases) {
        // Copies, because the function changes its arguments in place.
        int32_t x = c.x;
        int32_t z = c.z;
        AdjustSoundPosition(x, z);
        EXPECT_EQ(x, c.wantX) << c.x;
        EXPECT_EQ(z, c.wantZ) << c.z;
    }
}

class SoundGlobalsTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        GetEngineGlobals().tracker = &tracker_;
    }
    void TearDown() override {
        // Uninstalled first, while the device and the tracker still exist, so that no global is
        // left pointing at either of them.
        InstallSoundDevice(nullptr);
        GetEngineGlobals().tracker = nullptr;
        SoundFixture::TearDown();
    }
};

TEST_F(SoundGlobalsTest, InstallingTheDeviceMakesTheTrackedSilentBuffer) {
    EXPECT_EQ(CreatePositionedBuffer(nullptr, 0, 0), nullptr);
    ASSERT_TRUE(InstallSoundDevice(sound_));
    EXPECT_EQ(SoundDevice(), sound_);
    TDSoundBuffer* silent = GlobalSilentBuffer();
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->Size(), 192000u);
    EXPECT_TRUE(tracker_.IsTracked(static_cast<TCustomDSoundBuffer*>(silent)));
    // A successful release also sets the caller's pointer to null.
    EXPECT_TRUE(tracker_.ReleaseSoundBuffer(silent));
    EXPECT_EQ(silent, nullptr);
    EXPECT_TRUE(sound_->Buffers().empty());
    // Made directly on the device, so the tracker has no record of it; the refusal leaves the
    // pointer as it was.
    TDSoundBuffer* untracked = sound_->CreateSilentBuffer();
    EXPECT_FALSE(tracker_.ReleaseSoundBuffer(untracked)) << "not known to the tracker";
    EXPECT_NE(untracked, nullptr);
    TDSoundStream* none = nullptr;
    EXPECT_FALSE(tracker_.ReleaseSoundStream(none));
}

TEST_F(SoundGlobalsTest, PositionedBuffersFromOggFiles) {
    ASSERT_TRUE(InstallSoundDevice(sound_));
    testsupport::TempDir dir;
    tools::SignalSpec spec;
    spec.channels = 2;
    spec.rate = 44100;
    // Half a second at 44100 Hz, or 88200 bytes once decoded to 16-bit stereo.
    spec.frames = 22050;
    const auto ogg = tools::WriteOggClip(spec);
    dir.WriteFile("data/se001.ogg", std::string(ogg.begin(), ogg.end()));
    JnFileSystem* files = tracker_.CreateFileSystem();
    ASSERT_NE(files, nullptr);
    const std::string folder = (dir.Path() / "data").string();
    const std::u16string wide(folder.begin(), folder.end());
    ASSERT_TRUE(files->SetFolder(JnStringW(wide.c_str())));
    // The name is given without its extension. Position 0, 0 asks for a plain buffer; the x of 12
    // further down gives a 3D one.
    TDSoundBuffer* plain = LoadOggSound("se001", files, 0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Size(), 22050u * 4);
    EXPECT_FALSE(plain->Buffer()->Is3D());
    TDSoundBuffer* placed = LoadOggSound("se001", files, 12, 0);
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->Buffer()->Is3D());
    // At (0.12, 0, 0): hard right, nearer than 1 so at full level.
    EXPECT_NEAR(placed->Buffer()->Gains3D().left, 0.0, 1e-6);
    EXPECT_NEAR(placed->Buffer()->Gains3D().right, 1.0, 1e-6);
    EXPECT_EQ(LoadOggSound("missing", files, 0, 0), nullptr);
    EXPECT_EQ(LoadOggSound("../data/se001", files, 0, 0), nullptr)
        << "names from scripts stay inside the folder";
    // The file system came from the tracker, so it is given back through it.
    tracker_.ReleaseFileSystem(files);
}

}  // namespace
