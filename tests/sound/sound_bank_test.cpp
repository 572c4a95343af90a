/*
 * Exercises SoundBank with generated files in a temporary folder and measures the output it
 * produces. Each test starts sounds, advances fades with UpdateFades and playback with Step, then
 * compares channel state, heard level and SoundLog entries. The two clocks are separate:
 * UpdateFades moves a fading volume by 2 percent an update, while Step produces output at 48000
 * frames a second. A test that needs both has to call both.
 */
#include "sound/sound_bank.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file_system.h"
#include "engine/globals.h"
#include "ogg_writer.h"
#include "platform/audio.h"
#include "sound/sound_globals.h"
#include "sound/sound_stream.h"
#include "sound_fixture.h"
#include "support/sound_measure.h"
#include "support/temp_dir.h"

namespace {

using Event = SoundLog::Event;

std::string Ogg(int channels, int rate, double seconds, double hz = 440) {
    tools::SignalSpec spec;
    spec.channels = channels;
    spec.rate = rate;
    spec.frames = static_cast<int64_t>(seconds * rate);
    spec.hz = hz;
    const auto bytes = tools::WriteOggClip(spec);
    return std::string(bytes.begin(), bytes.end());
}

JnFileSystem* FolderFiles(JnObjTracker& tracker, const std::filesystem::path& folder) {
    JnFileSystem* files = tracker.CreateFileSystem();
    const std::string path = folder.string();
    // Each byte is widened to one UTF-16 unit, so the folder path has to be ASCII.
    const std::u16string wide(path.begin(), path.end());
    // EXPECT is used because ASSERT works only in functions that return void.
    EXPECT_TRUE(files->SetFolder(JnStringW(wide.c_str())));
    return files;
}

class SoundBankTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        GetEngineGlobals().tracker = &tracker_;
        ASSERT_TRUE(InstallSoundDevice(sound_));
        // Music is asked for by number, so 1 means Track01.bgm; the other sounds are asked for by
        // name without .ogg.
        dir_.WriteFile("bgm/Track01.bgm", Ogg(2, 44100, 3.0, 440));
        dir_.WriteFile("bgm/Track02.bgm", Ogg(2, 44100, 3.0, 660));
        dir_.WriteFile("se/se001.ogg", Ogg(1, 44100, 1.0));
        dir_.WriteFile("se/se002.ogg", Ogg(2, 22050, 0.5));
        dir_.WriteFile("se/rain.ogg", Ogg(2, 44100, 1.0));
        bgmFiles_ = FolderFiles(tracker_, dir_ / "bgm");
        files_ = FolderFiles(tracker_, dir_ / "se");
        GetEngineGlobals().bgmFiles = bgmFiles_;
        bank_.SetLog(&log_);
    }
    void TearDown() override {
        // The bank goes first, while the files and the device its sounds use still exist. The
        // silent buffer is released before the device is removed, and the global tracker is
        // cleared after both.
        bank_.ReleaseAll();
        GetEngineGlobals().bgmFiles = nullptr;
        tracker_.ReleaseFileSystem(bgmFiles_);
        tracker_.ReleaseFileSystem(files_);
        TDSoundBuffer* silent = GlobalSilentBuffer();
        tracker_.ReleaseSoundBuffer(silent);
        InstallSoundDevice(nullptr);
        GetEngineGlobals().tracker = nullptr;
        SoundFixture::TearDown();
    }

    // The volume entries of `who`, in order.
    std::vector<int32_t> Volumes(const std::string& who) const {
        // Starting volumes are in kPlay entries and are left out, so a sound that never fades
        // gives an empty list.
        std::vector<int32_t> out;
        for (const auto& e : log_.Entries()) {
            if (e.event == Event::kVolume && e.who == who) {
                out.push_back(e.percent);
            }
        }
        return out;
    }
    bool Released(const std::string& who) const {
        for (const auto& e : log_.Entries()) {
            if (e.event == Event::kRelease && e.who == who) {
                return true;
            }
        }
        return false;
    }

    testsupport::TempDir dir_;
    JnFileSystem* bgmFiles_ = nullptr;
    JnFileSystem* files_ = nullptr;
    // Declared before bank_, which is given a pointer to it, so it is destroyed after bank_.
    SoundLog log_;
    SoundBank bank_;
};

TEST_F(SoundBankTest, MusicPlaysAtTheBgmVolume) {
    BgmPlayer& bgm = bank_.Bgm(0);
    ASSERT_TRUE(bgm.Play(1, true, false, bank_.BgmVolume()));
    TDSoundStream* s = bgm.Stream(bgm.CurrentSlot());
    ASSERT_NE(s, nullptr);
    // Buffer volumes are hundredths of a decibel: -1737 is a gain of 10^(-17.37 / 20), about
    // 0.1355, the factor expected in the heard level below.
    EXPECT_EQ(s->Buffer()->GetVolume(), -1737) << "30 percent";
    EXPECT_TRUE(tracker_.IsTracked(static_cast<TCustomDSoundBuffer*>(s)));
    const auto out = Step(48000);
    EXPECT_NEAR(testsupport::Rms(out, 0, 1000, 47000), 11585 * 0.1355, 100);
    bank_.SetBgmVolume(50);
    EXPECT_EQ(s->Buffer()->GetVolume(), -1000);
    EXPECT_FALSE(bgm.Play(9, true, false, 30)) << "no such track";
    // The failed request still ends track 1 as the current track: the number is 0 afterwards, not
    // 1.
    EXPECT_EQ(bgm.CurrentTrack(), 0);
}

TEST_F(SoundBankTest, TheSameTrackChangesNothingAndAnotherLoopFlagRestarts) {
    BgmPlayer& bgm = bank_.Bgm(0);
    ASSERT_TRUE(bgm.Play(1, true, false, 30));
    const int slot = bgm.CurrentSlot();
    TDSoundStream* first = bgm.Stream(slot);
    log_.Clear();
    ASSERT_TRUE(bgm.Play(1, true, false, 30));
    EXPECT_EQ(bgm.CurrentSlot(), slot);
    EXPECT_EQ(bgm.Stream(slot), first);
    EXPECT_TRUE(log_.Entries().empty());
    ASSERT_TRUE(bgm.Play(1, false, false, 30));
    // A restart moves to the other of the two slots even without a crossfade, and the log shows
    // the old slot released before the new one plays.
    EXPECT_EQ(bgm.CurrentSlot(), 1 - slot);
    EXPECT_EQ(bgm.Stream(slot), nullptr) << "the old slot is released";
    EXPECT_FALSE(bgm.IsLooping());
    const std::vector<SoundLog::Entry> want = {
        {Event::kRelease, "bgm0." + std::to_string(slot), "Track01.bgm", 0, 0, 0},
        {Event::kPlay, "bgm0." + std::to_string(1 - slot), "Track01.bgm", 30, 0, 0},
    };
    EXPECT_EQ(log_.Entries(), want);
}

TEST_F(SoundBankTest, ACrossfadeFadesTheOldTrackOutInFifteenUpdates) {
    BgmPlayer& bgm = bank_.Bgm(0);
    ASSERT_TRUE(bgm.Play(1, true, false, 30));
    const std::string oldSlot = "bgm0." + std::to_string(bgm.CurrentSlot());
    ASSERT_TRUE(bgm.Play(2, true, true, 30));
    const std::string newSlot = "bgm0." + std::to_string(bgm.CurrentSlot());
    EXPECT_EQ(log_.Entries().back(),
              (SoundLog::Entry{Event::kPlay, newSlot, "Track02.bgm", 30, 0, 0}));
    EXPECT_EQ(bgm.FadingVolume(), 30);
    // At 2 percent an update, 30 takes 15 updates. The first 14 log 28 down to 2; the last reaches
    // 0 and releases the slot without logging a volume, so the list has 14 entries.
    for (int update = 0; update < 15; ++update) {
        EXPECT_FALSE(Released(oldSlot)) << update;
        bank_.UpdateFades(1);
        Step(1600);  // one frame at 30 per second
    }
    EXPECT_TRUE(Released(oldSlot));
    EXPECT_EQ(Volumes(oldSlot),
              (std::vector<int32_t>{28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2}));
    EXPECT_TRUE(Volumes(newSlot).empty()) << "the new track is at its volume from the start";
    EXPECT_EQ(bgm.FadingVolume(), 0);
    EXPECT_EQ(bgm.CurrentTrack(), 2);
}

TEST_F(SoundBankTest, StoppingMusicWithAndWithoutFade) {
    BgmPlayer& bgm = bank_.Bgm(0);
    ASSERT_TRUE(bgm.Play(1, true, false, 30));
    const int slot = bgm.CurrentSlot();
    bgm.Stop(true);
    // A fading stop clears the track number at once, while the stream stays in its slot until the
    // fade ends.
    EXPECT_EQ(bgm.CurrentTrack(), 0);
    EXPECT_NE(bgm.Stream(slot), nullptr) << "fading out";
    EXPECT_EQ(bgm.FadingVolume(), 30);
    // Updates after the stop skip the empty current slot.
    for (int i = 0; i < 14; ++i) {
        bank_.UpdateFades(1);
    }
    // After 14 updates 30 - 28 = 2 percent is left, so the stream is still there; one more update
    // releases it.
    EXPECT_NE(bgm.Stream(slot), nullptr);
    bank_.UpdateFades(1);
    EXPECT_EQ(bgm.Stream(slot), nullptr);
    bank_.SetBgmVolume(60);  // nothing plays: nothing to set
    bank_.UpdateFades(3);

    ASSERT_TRUE(bgm.Play(2, false, false, 30));
    bank_.StopAllBgm();
    EXPECT_EQ(bgm.Stream(0), nullptr);
    EXPECT_EQ(bgm.Stream(1), nullptr);
    // A missing track asked for with a crossfade while both slots are empty must leave a state
    // that updates and volume changes can still handle.
    EXPECT_FALSE(bgm.Play(7, false, true, 30));
    bank_.UpdateFades(1);
    bank_.SetBgmVolume(30);
    EXPECT_EQ(bgm.GetPositionMs(), 0u);
}

TEST_F(SoundBankTest, TheMusicPositionCountsWhatWasPlayed) {
    BgmPlayer& bgm = bank_.Bgm(0);
    ASSERT_TRUE(bgm.Play(1, false, false, 30));
    EXPECT_EQ(bgm.GetPositionMs(), 0u) << "two seconds decoded, nothing played";
    // 48000 frames are 1 s of output and the next 24000 another half, so the position follows
    // frames played, not data read ahead.
    Step(48000);
    EXPECT_NEAR(static_cast<double>(bgm.GetPositionMs()), 1000.0, 1.0);
    Step(24000);
    EXPECT_NEAR(static_cast<double>(bgm.GetPositionMs()), 1500.0, 1.0);
}

TEST_F(SoundBankTest, PlacementsAndTheRearVolume) {
    bank_.SetRearVolume(50);
    // Coordinates are divided by 100. A nonzero x closer than 12 moves out to 12 on its own side,
    // so 5 gives 0.12 and -3 gives -0.12, while 0 stays centred. The case with positive z takes
    // the rear volume, 50 percent or -1000; the others give -152.
    struct Case {
        int32_t x, z;
        float px, pz;
        int32_t volume;
    } cases[] = {
        {5, 0, 0.12f, 0.0f, -152}, {50, 0, 0.5f, 0.0f, -152},   {-3, 20, -0.12f, 0.2f, -1000},
        {0, 0, 0.0f, 0.0f, -152},  {0, -30, 0.0f, -0.3f, -152},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(bank_.PlaySe(0, "se001", files_, c.x, c.z));
        TDSoundBuffer* b = bank_.Se(0).Buffer();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Buffer()->GetVolume(), c.volume) << c.x << "," << c.z;
        // Only a sound at exactly 0, 0 stays a plain buffer, and it skips the gain check.
        EXPECT_EQ(b->Buffer()->Is3D(), c.x != 0 || c.z != 0);
        if (b->Buffer()->Is3D()) {
            const auto want = platform::PositionGains(c.px, 0, c.pz);
            EXPECT_FLOAT_EQ(b->Buffer()->Gains3D().left, want.left) << c.x << "," << c.z;
            EXPECT_FLOAT_EQ(b->Buffer()->Gains3D().right, want.right) << c.x << "," << c.z;
        }
    }
    // Bad channel numbers are refused by returning false, and a missing file leaves channel 1
    // without a buffer.
    EXPECT_FALSE(bank_.PlaySe(4, "se001", files_, 0, 0));
    EXPECT_FALSE(bank_.PlaySe(-1, "se001", files_, 0, 0));
    EXPECT_FALSE(bank_.PlayVoice(2, "se001", files_, 0, 0));
    EXPECT_FALSE(bank_.PlayEnv(4, "se001", files_, false, 0, 0));
    EXPECT_FALSE(bank_.PlaySe(1, "missing", files_, 0, 0));
    EXPECT_EQ(bank_.Se(1).Buffer(), nullptr);
}

TEST_F(SoundBankTest, TheSameSoundAtTheSamePlaceRestartsWithoutLoading) {
    ASSERT_TRUE(bank_.PlaySe(0, "se001", files_, 5, 0));
    TDSoundBuffer* b = bank_.Se(0).Buffer();
    // Plays 0.1 s so that position 0 afterwards shows a real restart.
    Step(4800);
    ASSERT_TRUE(bank_.PlaySe(0, "se001", files_, 5, 0));
    EXPECT_EQ(bank_.Se(0).Buffer(), b);
    EXPECT_EQ(b->GetPosition(), 0u);
    // Places are compared after the move out to 12, so 5 and 6 count as the same and the buffer is
    // kept; 40 is a new place.
    ASSERT_TRUE(bank_.PlaySe(0, "se001", files_, 6, 0)) << "6 also moves out to 12";
    EXPECT_EQ(bank_.Se(0).Buffer(), b);
    ASSERT_TRUE(bank_.PlaySe(0, "se001", files_, 40, 0));
    EXPECT_NE(bank_.Se(0).X(), 12);
    ASSERT_TRUE(bank_.PlaySe(0, "se002", files_, 40, 0));
    EXPECT_EQ(bank_.Se(0).Name(), "se002");
    EXPECT_TRUE(bank_.IsSePlaying());
    bank_.StopAllSe();
    EXPECT_FALSE(bank_.IsSePlaying());
    EXPECT_EQ(bank_.Se(0).Buffer(), nullptr);
}

TEST_F(SoundBankTest, AFadeInKeepsRunningThroughAnSeVolumeChange) {
    ASSERT_TRUE(bank_.PlayEnv(0, "rain", files_, true, 0, 0));
    SoundChannel& env = bank_.Env(0);
    // A fade-in starts silent, at -10000, and rises 2 percent an update: 6 after three.
    EXPECT_EQ(env.CurrentVolume(), 0);
    EXPECT_EQ(env.Buffer()->Buffer()->GetVolume(), -10000);
    for (int i = 0; i < 3; ++i) {
        bank_.UpdateFades(1);
    }
    EXPECT_EQ(env.CurrentVolume(), 6);
    // Only the target drops to 10. The fade goes on through 8 to 10 and then holds, without
    // overshooting.
    bank_.SetSeVolume(10);
    EXPECT_EQ(env.CurrentVolume(), 6) << "no jump to the new volume";
    bank_.UpdateFades(1);
    EXPECT_EQ(env.CurrentVolume(), 8);
    bank_.UpdateFades(1);
    EXPECT_EQ(env.CurrentVolume(), 10);
    bank_.UpdateFades(1);
    EXPECT_EQ(env.CurrentVolume(), 10);
    bank_.SetSeVolume(40);
    EXPECT_EQ(env.CurrentVolume(), 40) << "settled: the change applies at once";
    // Fading out, a volume change does not bring it back.
    env.Stop(true);
    // The argument counts updates: five take 40 down to 30, and 15 more take 30 to 0 and release
    // the buffer.
    bank_.UpdateFades(5);
    EXPECT_EQ(env.CurrentVolume(), 30);
    bank_.SetSeVolume(90);
    EXPECT_EQ(env.CurrentVolume(), 30);
    bank_.UpdateFades(15);
    EXPECT_EQ(env.Buffer(), nullptr);
}

TEST_F(SoundBankTest, StoppingASilentChannelWithFadeReleasesItAtOnce) {
    ASSERT_TRUE(bank_.PlayEnv(1, "rain", files_, true, 0, 0));
    // The fade-in has had no update, so the volume is still 0 and there is nothing to fade; the
    // release needs no UpdateFades call.
    bank_.Env(1).Stop(true);
    EXPECT_EQ(bank_.Env(1).Buffer(), nullptr);
    EXPECT_TRUE(Released("env1"));
}

TEST_F(SoundBankTest, VoicesAndAMissingSilentBuffer) {
    ASSERT_TRUE(bank_.PlayVoice(1, "se002", files_, 0, 0));
    EXPECT_EQ(bank_.Voice(1).Buffer()->Buffer()->GetVolume(), VolumeToDecibels(70));
    EXPECT_TRUE(bank_.IsVoicePlaying());
    Step(48000);
    EXPECT_FALSE(bank_.IsVoicePlaying()) << "half a second, played once";
    // Without the global silent buffer a release still works.
    TDSoundBuffer* silent = GlobalSilentBuffer();
    ASSERT_TRUE(tracker_.ReleaseSoundBuffer(silent));
    // ReleaseSoundBuffer was handed only the local pointer, so the registry slot is cleared
    // separately to make the silent buffer absent for the bank.
    GetUnitRegistry().ClearSlot(UnitSlot::kSilentBuffer);
    bank_.Voice(1).Stop(false);
    EXPECT_EQ(bank_.Voice(1).Buffer(), nullptr);
    bank_.ReleaseAll();
    EXPECT_TRUE(sound_->Buffers().empty());
}

}  // namespace
