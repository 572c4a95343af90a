// The window's services for screen units: state switches, the screen image,
// the transition record's ownership of its images, the system-sound ring,
// and the lock order the window's locks are checked against.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_rig.h"
#include "app/game_window.h"
#include "app/settings.h"
#include "engine/locks.h"
#include "engine/stream.h"
#include "graphics/image.h"
#include "graphics/screen_transition.h"
#include "ogg_writer.h"
#include "platform/audio.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/sound_globals.h"
#include "support/installed_tracker.h"

namespace {

using frametest::FrameRig;

class WindowServicesTest : public testing::Test {
protected:
    CGameWnd& window() { return *rig_.window; }

    // Declared before the rig, so the tracker is installed before the window creates anything and
    // outlives all that the rig releases.
    testsupport::InstalledTracker tracker_;
    FrameRig rig_;
};

TEST_F(WindowServicesTest, MenuStateTwiceRedrawsOnce) {
    // Leaves the menu state first, so the next call is a real switch. Frames are then counted
    // relative to this point, whatever was presented before.
    window().SetState(kScreenBlank);
    const uint64_t before = rig_.presenter.FrameCount();
    window().EnterMenuState();
    EXPECT_EQ(window().State(), kScreenMenu);
    EXPECT_EQ(rig_.presenter.FrameCount(), before + 1);
    // The second call only shows a hidden root.
    rig_.root.Hide();
    window().EnterMenuState();
    EXPECT_EQ(rig_.presenter.FrameCount(), before + 1);
    EXPECT_TRUE(rig_.root.IsVisible());
}

// Each row calls one switch through a member pointer, starting from the blank state with counters
// that are not zero, so a reset can be told from a value that was never touched.
TEST_F(WindowServicesTest, StateSwitchesResetCountersAndRunTheirStep) {
    struct Case {
        void (CGameWnd::*enter)();
        int32_t state;
        bool redraws;
    };
    const Case cases[] = {
        {&CGameWnd::EnterMenuState, kScreenMenu, true},
        {&CGameWnd::EnterPlayState, kScreenPlay, true},
        {&CGameWnd::EnterMovieState, kScreenMovie, false},
        {&CGameWnd::EnterLoadingState, kScreenLoading, true},
        {&CGameWnd::EnterBusyState, kScreenBusy, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        window().SetState(kScreenBlank);
        window().SetCounters(40, 30, 900, 800);
        window().SetLoadingCell(5);
        const uint64_t before = rig_.presenter.FrameCount();
        (window().*c.enter)();
        EXPECT_EQ(window().State(), c.state);
        EXPECT_EQ(window().PulseCounter(), 0);
        EXPECT_EQ(window().MsCounter(), 0);
        // The count must match exactly: a switch that redraws presents one frame, and the movie
        // and busy switches present none.
        EXPECT_EQ(rig_.presenter.FrameCount(), before + (c.redraws ? 1 : 0));
        if (c.state == kScreenLoading) {
            EXPECT_EQ(window().LoadingCell(), 0);
            EXPECT_EQ(rig_.Pixel(100, 100), 0u);  // the screen cleared
        }
    }
}

// The hover chain enters at the cursor's hot spot: 15 pixels into the cell
// for the centred cursor types.
TEST_F(WindowServicesTest, StateSwitchHoversThePanelUnderTheHotSpot) {
    struct HoverPanel final : public JnStdPanel {
        int entered = 0;
        // Counts and then passes the call on, so the panel otherwise behaves like a standard one.
        void MouseEnter() override {
            ++entered;
            JnStdPanel::MouseEnter();
        }
    } panel;
    // The panel covers 100 to 109 on both axes. The cell is drawn at 105 - 15 = 90, outside the
    // panel, and its hot spot at 90 + 15 = 105 lies inside, so using the cell's corner would enter
    // nothing.
    panel.SetPosition(100, 100);
    panel.SetSize(10, 10);
    panel.Open();
    window().AddPanel(&panel);
    rig_.input.MoveMouse(105, 105);
    window().SetCursorType(4);
    window().SetState(kScreenPlay);
    // Must come before the switch, because the hover uses the position at which the cursor cell
    // was last drawn.
    window().DrawFull();  // draws the cell at (90, 90)
    window().EnterMenuState();
    EXPECT_EQ(panel.entered, 1);
    // The panel is local to this test while the window belongs to the fixture, so it has to be
    // taken out before it goes out of scope.
    window().RemovePanel(&panel);
}

// Creates the image through the tracker, so it is included in Count and can be released there. The
// caller owns it until a transition accepts it. The pixel size is set before the dimensions and
// the allocation.
JnImage* TrackedImage(int32_t w, int32_t h) {
    JnImage* image = GetEngineGlobals().tracker->CreateImage();
    image->SetBytesPerPixel(4);
    EXPECT_TRUE(image->SetSize(w, h) && image->Create());
    return image;
}

TEST_F(WindowServicesTest, TransitionImagesBelongToTheRecordOnlyWhenAccepted) {
    // The leak check works on differences: two images in use mean base + 2, and back at base
    // everything has been released.
    const size_t base = tracker_.Count();
    // Refused: blank state, false, the images stay the caller's.
    JnImage* small = TrackedImage(64, 64);
    JnImage* screen = CreateScreenImage();
    // The 64x64 source is what differs from the accepted call below, which uses two screen images.
    EXPECT_FALSE(window().StartTransition(0, small, screen, 100));
    EXPECT_EQ(window().State(), kScreenBlank);
    EXPECT_EQ(window().TransitionFrom(), nullptr);
    EXPECT_EQ(tracker_.Count(), base + 2);
    EXPECT_TRUE(tracker_.Tracker().ReleaseImage(small));
    // Accepted: the record holds them; the next set-up releases them.
    EXPECT_TRUE(window().StartTransition(0, screen, CreateScreenImage(), 100));
    EXPECT_EQ(window().State(), kScreenTransition);
    EXPECT_EQ(window().TransitionFrom(), screen);
    EXPECT_TRUE(window().SetupTransitionEx(2, CreateScreenImage(), CreateScreenImage(), 300));
    EXPECT_EQ(window().State(), kScreenTransition);  // a unit-driven set-up keeps the state
    // Two images went in and the two earlier ones were released, so the count stays the same.
    EXPECT_EQ(tracker_.Count(), base + 2);
    // Progress adds up over the calls: 5 pulses give 15, and 2 more give 21 for 7 in total, which
    // is 3 per pulse with this set-up.
    EXPECT_EQ(window().AdvanceTransition(5), 15);
    EXPECT_EQ(window().AdvanceTransition(2), 21);
    window().EndTransition();
    EXPECT_EQ(window().State(), kScreenBlank);
    EXPECT_EQ(window().Transition().Kind(), -1);
    EXPECT_EQ(tracker_.Count(), base);
    // Nothing set up: no progress, nothing changed.
    const int32_t pulses = window().Transition().Pulses();
    EXPECT_EQ(window().AdvanceTransition(50), 0);
    EXPECT_EQ(window().Transition().Pulses(), pulses);
    EXPECT_TRUE(window().SetupTransition(1, CreateScreenImage(), CreateScreenImage()));
    // The short form takes no parameter and uses 100.
    EXPECT_EQ(window().Transition().Parameter(), 100);
    window().ReleaseTransition();
    EXPECT_EQ(window().State(), kScreenBlank);
    EXPECT_EQ(tracker_.Count(), base);
}

TEST_F(WindowServicesTest, ScreenImageServices) {
    // Each pixel depends on both coordinates, so a swapped axis or a shifted copy would show. The
    // root panel shows this picture, and the switch from blank to menu draws it to the screen.
    auto picture = frametest::MakePicture(
        1280, 720, [](int32_t x, int32_t y) { return 0xFF000000u | (x ^ y); });
    rig_.root.ShowPicture(picture.get());
    window().SetState(kScreenBlank);
    window().EnterMenuState();
    auto copy = frametest::MakePicture(1280, 720, [](int32_t, int32_t) { return 0u; });
    EXPECT_TRUE(window().CopyScreen(copy.get()));
    // The mask drops the alpha byte, leaving the colour alone: 300 ^ 7 is 299.
    EXPECT_EQ(copy->GetPixel(300, 7) & 0xFFFFFF, (300u ^ 7u));
    EXPECT_TRUE(window().ClearToBlack(copy.get()));
    EXPECT_EQ(copy->GetPixel(300, 7) & 0xFFFFFF, 0u);
    // Drawn into the image that was just cleared, so the value can only come from the panels: 1000
    // ^ 600 is 432.
    EXPECT_TRUE(window().RenderPanelsTo(copy.get()));
    EXPECT_EQ(copy->GetPixel(1000, 600) & 0xFFFFFF, (1000u ^ 600u));
}

// ---------------------------------------------------------------------------
// System sounds.

std::vector<uint8_t> Tone(double seconds, double hz) {
    tools::SignalSpec spec;
    spec.channels = 1;
    spec.rate = 48000;
    // Length in frames: 0.2 s at 48000 per second gives 9600.
    spec.frames = static_cast<int64_t>(seconds * 48000);
    spec.hz = hz;
    return tools::WriteOggClip(spec);
}

// Copies the bytes into the stream's own memory, so the vector passed in may be a temporary. The
// size has to be set before Data is written to.
std::unique_ptr<JnMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
    auto s = std::make_unique<JnMemoryStream>();
    s->SetSize(static_cast<int64_t>(bytes.size()));
    std::memcpy(s->Data(), bytes.data(), bytes.size());
    s->Rewind();
    return s;
}

class SystemSoundTest : public WindowServicesTest {
protected:
    void SetUp() override {
        // Chosen before the device is created, so the sounds need no audio hardware and advance
        // when the test renders them.
        platform::SetDefaultAudioOutput(platform::Audio::Output::kNone);
        sound_ = tracker_.Tracker().CreateDSound();
        sound_->SetWindow(&handle_);
        sound_->SetRate(48000);
        sound_->SetBits(16);
        ASSERT_TRUE(sound_->Initialize());
        ASSERT_TRUE(InstallSoundDevice(sound_));
        // Set 0: eight tones of 0.2 s; set 1: none.
        for (int32_t n = 0; n < 8; ++n) {
            // The streams are owned here and the window gets plain pointers, which is why TearDown
            // clears those pointers.
            streams_.push_back(StreamOf(Tone(0.2, 300 + 100 * n)));
            window().Parts().systemSounds[n] = streams_.back().get();
        }
        window().Bank().SetLog(&log_);
        savedSet_ = GetConfig().sysSoundType;
    }
    // Undoes SetUp from the outside in: ring buffers first, then the log and stream pointers, then
    // the silent buffer, and the device last. The log and streams are members of this class and
    // are destroyed before the base class's rig, so the window must not keep pointers to them.
    void TearDown() override {
        GetConfig().sysSoundType = savedSet_;
        for (int32_t i = 0; i < CGameWnd::kSysSERing; ++i) {
            window().ReleaseSysSEBuffer(i);
        }
        window().Bank().SetLog(nullptr);
        window().Parts().systemSounds.fill(nullptr);
        TDSoundBuffer* silent = GlobalSilentBuffer();
        tracker_.Tracker().ReleaseSoundBuffer(silent);
        // Uninstalled before it is released, so the global pointer never refers to a released
        // device.
        InstallSoundDevice(nullptr);
        tracker_.Tracker().ReleaseDSound(sound_);
        platform::SetDefaultAudioOutput(platform::Audio::Output::kSdl);
    }
    // Renders until every ring buffer has ended.
    void PlayOut() {
        // One second of stereo at 48 kHz, five times the length of a tone, so a single step is
        // enough.
        std::vector<int16_t> out(2 * 48000);
        sound_->Device()->RenderStep(out.data(), 48000);
    }
    // Counts the release entries of one ring buffer, named "sys0" to "sys3"; the comparison adds 0
    // or 1 per entry.
    int Releases(const std::string& who) const {
        int n = 0;
        for (const auto& e : log_.Entries()) {
            n += e.event == SoundLog::Event::kRelease && e.who == who;
        }
        return n;
    }
    // Returns what the buffer played last, or an empty string if it never played, by letting later
    // entries overwrite earlier ones.
    std::string Name(int32_t i) const {
        std::string last;
        for (const auto& e : log_.Entries()) {
            if (e.event == SoundLog::Event::kPlay && e.who == "sys" + std::to_string(i)) {
                last = e.what;
            }
        }
        return last;
    }

    TDSound* sound_ = nullptr;
    int handle_ = 0;
    std::vector<std::unique_ptr<JnMemoryStream>> streams_;
    SoundLog log_;
    int32_t savedSet_ = 0;
};

// Nothing is rendered between the calls, so no tone can end and each new sound has to move on.
// Sound numbers count from 0 and the names from 1: sound 4 is "SysSE_00_05".
TEST_F(SystemSoundTest, RingOfFour) {
    // Each sound while the one at the index plays goes to the next buffer.
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_TRUE(window().PlaySysSE(n));
        EXPECT_EQ(window().SysSEIndex(), n);
        EXPECT_EQ(Name(n), "SysSE_00_0" + std::to_string(n + 1));
    }
    // The fifth wraps to buffer 0, which is replaced although it plays.
    ASSERT_TRUE(window().SysSEBuffer(0)->IsPlaying());
    EXPECT_TRUE(window().PlaySysSE(4));
    EXPECT_EQ(window().SysSEIndex(), 0);
    // Exactly one release: only the buffer that is wrapped onto is replaced, and the newest of the
    // others keeps playing.
    EXPECT_EQ(Releases("sys0"), 1);
    EXPECT_EQ(Name(0), "SysSE_00_05");
    EXPECT_TRUE(window().SysSEBuffer(0)->IsPlaying());
    EXPECT_TRUE(window().SysSEBuffer(3)->IsPlaying());
}

TEST_F(SystemSoundTest, SameSoundTakesTheNextBufferWhilePlayingAndItsOwnAfter) {
    EXPECT_TRUE(window().PlaySysSE(3));
    EXPECT_TRUE(window().PlaySysSE(3));
    EXPECT_EQ(window().SysSEIndex(), 1);
    EXPECT_EQ(Name(0), "SysSE_00_04");
    EXPECT_EQ(Name(1), "SysSE_00_04");
    PlayOut();
    // The pointer is kept to show that the third call restarts this same buffer instead of loading
    // the sound again; the release count of 0 confirms it.
    TDSoundBuffer* own = window().SysSEBuffer(1);
    ASSERT_FALSE(own->IsPlaying());
    EXPECT_TRUE(window().PlaySysSE(3));
    EXPECT_EQ(window().SysSEIndex(), 1);
    EXPECT_EQ(window().SysSEBuffer(1), own);
    EXPECT_EQ(Releases("sys1"), 0);
    EXPECT_TRUE(own->IsPlaying());
}

TEST_F(SystemSoundTest, OutOfRangeAndMissingSets) {
    EXPECT_FALSE(window().PlaySysSE(8));
    EXPECT_FALSE(window().PlaySysSE(-1));
    GetConfig().sysSoundType = 1;  // no streams stored
    for (int32_t n = 0; n < 8; ++n) {
        EXPECT_FALSE(window().PlaySysSE(n));
    }
    for (int32_t i = 0; i < CGameWnd::kSysSERing; ++i) {
        // A sound that cannot be found must leave its place in the ring empty, not half set up.
        // TearDown restores the changed sound set.
        EXPECT_EQ(window().SysSEBuffer(i), nullptr);
    }
}

// Uses the plain fixture because it installs no device. Success is returned before the number is
// looked at, so -1 and 8 are true here and false with a device.
TEST_F(WindowServicesTest, SystemSoundsWithoutADeviceAreTrue) {
    ASSERT_EQ(SoundDevice(), nullptr);
    for (int32_t n : {-1, 0, 7, 8, 100}) {
        EXPECT_TRUE(window().PlaySysSE(n)) << n;
    }
}

// ---------------------------------------------------------------------------
// The lock order (checked in Debug builds).

struct Violations {
    // Static, because the handler is a plain function without an object and has nowhere else to
    // keep its count.
    static inline int count = 0;
    static void Record(int, int) { ++count; }
};

TEST_F(WindowServicesTest, LockOrderIsChecked) {
    if (!lock_order::kChecked) {
        GTEST_SKIP() << "release build: the order is not checked";
    }
    const auto previous = lock_order::SetViolationHandler(&Violations::Record);
    Violations::count = 0;
    CGameWnd& w = window();
    struct Case {
        JnMutex CGameWnd::*first;
        JnMutex CGameWnd::*second;
        bool allowed;
    };
    // The permitted order runs from pacing to frame, and from frame to either screen or sound; the
    // input queue may follow the screen lock. Sound and input queue may not be nested in either
    // order.
    const Case cases[] = {
        {&CGameWnd::PacingMutex, &CGameWnd::FrameMutex, true},
        {&CGameWnd::FrameMutex, &CGameWnd::ScreenLock, true},
        {&CGameWnd::FrameMutex, &CGameWnd::SoundMutex, true},
        {&CGameWnd::ScreenLock, &CGameWnd::InputQueueMutex, true},
        {&CGameWnd::ScreenLock, &CGameWnd::FrameMutex, false},
        {&CGameWnd::FrameMutex, &CGameWnd::PacingMutex, false},
        {&CGameWnd::SoundMutex, &CGameWnd::FrameMutex, false},
        {&CGameWnd::SoundMutex, &CGameWnd::InputQueueMutex, false},
        {&CGameWnd::InputQueueMutex, &CGameWnd::SoundMutex, false},
    };
    for (const Case& c : cases) {
        Violations::count = 0;
        (w.*c.first).Lock();
        (w.*c.second).Lock();
        (w.*c.second).Unlock();
        (w.*c.first).Unlock();
        // One wrong pair gives exactly one report. The handler only counts and returns, so the
        // lock is still taken and both unlocks stay balanced.
        EXPECT_EQ(Violations::count, c.allowed ? 0 : 1)
            << (w.*c.first).Rank() << " then " << (w.*c.second).Rank();
    }
    // Taking a held lock again, and tries, are always allowed.
    Violations::count = 0;
    w.FrameMutex.Lock();
    w.ScreenLock.Lock();
    // Frame after screen was a violation in the table, but here this thread already holds the
    // frame mutex, so taking it again cannot block.
    w.FrameMutex.Lock();
    EXPECT_TRUE(w.DrawLock.TryLock());
    w.DrawLock.Unlock();
    w.FrameMutex.Unlock();
    w.ScreenLock.Unlock();
    // The second unlock matches the second lock above; the mutex is not free until both are done.
    w.FrameMutex.Unlock();
    EXPECT_EQ(Violations::count, 0);
    lock_order::SetViolationHandler(previous);
}

}  // namespace
