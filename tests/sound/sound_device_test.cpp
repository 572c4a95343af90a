/*
 * Drives a sound device without audio hardware: most tests render frames by hand with Step and
 * then look at samples, positions and callbacks. Two counts are watched side by side, the device's
 * own list of buffer objects and the mixer's BufferCount, because a refused or deleted buffer must
 * leave neither behind. End callbacks arrive on a notification thread, so they are checked after
 * Step, which returns once signalled events are handled. At 48000 Hz, 16 bits and two channels a
 * frame is 4 bytes, which links the frame counts given to Step with the byte sizes and positions.
 * The last two tests leave this pattern: one renders on a second thread, the other lets a virtual
 * clock drive the output.
 */
#include "sound/sound_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/object_tracker.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sound/sound_thread.h"
#include "sound_fixture.h"
#include "sound_signal.h"
#include "support/fake_pcm_source.h"
#include "support/program_clock_scope.h"
#include "support/sound_measure.h"

namespace {

using platform::Audio;
using testsupport::FakePcmSource;
using testsupport::Rms;
using SoundDeviceTest = SoundFixture;

TEST_F(SoundDeviceTest, InitializeNeedsAWindowAndOpensThePrimary) {
    // This device is never given a window, while the fixture's was given one before it was opened.
    TDSound other;
    EXPECT_FALSE(other.Initialize());
    EXPECT_TRUE(sound_->Initialize()) << "already initialized";
    ASSERT_NE(sound_->Primary(), nullptr);
    EXPECT_TRUE(sound_->Primary()->IsPrimary());
    EXPECT_TRUE(sound_->Primary()->IsPlaying());
    EXPECT_TRUE(sound_->HasListener());
    EXPECT_EQ(sound_->Device()->MixRate(), 48000);
    EXPECT_TRUE(sound_->Buffers().empty()) << "the primary is not a registered buffer";
    // A rate set on an open device reaches the mixer without another Initialize, and the primary
    // keeps playing through the change.
    sound_->SetRate(44100);
    EXPECT_EQ(sound_->Device()->MixRate(), 44100) << "applied at once";
    EXPECT_TRUE(sound_->Primary()->IsPlaying());
    EXPECT_FALSE(sound_->Primary()->CreateWithFormat(2, 48000, 16, 400));
}

TEST_F(SoundDeviceTest, RefusedFormatsLeaveNothingRegistered) {
    struct Case {
        int channels, rate, bits;
        int64_t size;
    } cases[] = {{3, 48000, 16, 192000}, {2, 0, 16, 192000}, {2, 48000, 12, 192000},
                 {2, 48000, 16, 3},      {1, 48000, 8, -1},  {2, 48000, 16, 0x10000000}};
    // Each row spoils one thing: three channels, rate 0, 12 bits, or a size that is too small,
    // negative or too large. Both counts are read only after the loop, so a leftover from any row
    // would show.
    for (const Case& c : cases) {
        EXPECT_EQ(sound_->CreateBuffer(c.channels, c.rate, c.bits, c.size), nullptr);
    }
    EXPECT_TRUE(sound_->Buffers().empty());
    EXPECT_EQ(sound_->Device()->BufferCount(), 0);
    // Four bytes is enough for a buffer, where the 3-byte row above was refused.
    TDSoundBuffer* b = sound_->CreateBuffer(1, 22050, 8, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sound_->Buffers().size(), 1u);
    delete b;
    EXPECT_TRUE(sound_->Buffers().empty());
    EXPECT_EQ(sound_->Device()->BufferCount(), 0);
}

TEST_F(SoundDeviceTest, TheSilentBufferHoldsOneSecondOfZeros) {
    TDSoundBuffer* b = sound_->CreateSilentBuffer();
    ASSERT_NE(b, nullptr);
    // One second is 48000 frames of 4 bytes, which makes 192000.
    EXPECT_EQ(b->Size(), 192000u);
    void* p = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(b->Buffer()->Lock(0, 192000, &p, &n, nullptr, nullptr));
    // The bytes are copied while the lock is held, so the comparison below does not touch the
    // buffer's memory after Unlock.
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
    b->Buffer()->Unlock();
    EXPECT_EQ(bytes, std::vector<uint8_t>(192000, 0));
    ASSERT_TRUE(b->Play(false));
    // 48000 frames is the whole length, so a play without looping reaches its end inside this one
    // step.
    EXPECT_TRUE(testsupport::IsSilent(Step(48000)));
    EXPECT_FALSE(b->IsPlaying());
}

TEST_F(SoundDeviceTest, BuffersFromPcmHoldTheDecodedBytes) {
    // 1000 stereo frames of 16 bits give the 4000 bytes expected below; the counting signal makes
    // a shifted or swapped sample show up in the comparison.
    auto counting = tools::MakeSignal({tools::SignalKind::kCounting, 2, 44100, 1000});
    FakePcmSource pcm(2, 44100, counting);
    TDSoundBuffer* b = sound_->CreateBufferFromPcm(&pcm);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Size(), 4000u);
    EXPECT_EQ(b->Rate(), 44100);
    EXPECT_EQ(b->Channels(), 2);
    void* p = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(b->Buffer()->Lock(0, 4000, &p, &n, nullptr, nullptr));
    EXPECT_EQ(std::memcmp(p, tools::SamplesToBytes(counting).data(), 4000), 0);
    b->Buffer()->Unlock();

    // A short read makes a buffer of what was read.
    FakePcmSource::Options shortRead;
    // The limit is in bytes: 1000 of the 4000 are delivered, which is 250 whole frames.
    shortRead.maxRead = 1000;
    FakePcmSource part(2, 44100, counting, shortRead);
    TDSoundBuffer* c = sound_->CreateBufferFromPcm(&part);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Size(), 1000u);
    EXPECT_EQ(sound_->Buffers().size(), 2u);
}

TEST_F(SoundDeviceTest, BuffersFromPcmRefuseBadSourcesWithNothingLeft) {
    auto samples = Tone(2, 48000, 100);
    struct Case {
        const char* what;
        FakePcmSource::Options options;
        int channels, rate;
        std::vector<int16_t> samples;
        // How often the source may be read: 0 where the refusal must come before any decoding, 1
        // where only the read itself shows the problem.
        int wantReads;
    };
    FakePcmSource::Options closed;
    closed.open = false;
    FakePcmSource::Options huge;
    // The source claims 0x10000000 bytes although its 100 frames hold only 400, so the refusal has
    // to rest on the reported size.
    huge.reportedSize = 0x10000000;
    FakePcmSource::Options negative;
    negative.reportedSize = -4;
    FakePcmSource::Options twelveBits;
    twelveBits.bits = 12;
    FakePcmSource::Options throwing;
    throwing.throwOnRead = 0;
    FakePcmSource::Options tiny;
    // Two bytes is half a stereo frame and less than the 4 bytes a buffer needs.
    tiny.maxRead = 2;
    const Case cases[] = {
        {"not open", closed, 2, 48000, samples, 0},
        {"size past the buffer limit", huge, 2, 48000, samples, 0},
        {"negative size", negative, 2, 48000, samples, 0},
        {"empty", {}, 2, 48000, {}, 0},
        {"three channels", {}, 3, 48000, samples, 0},
        {"rate 0", {}, 2, 0, samples, 0},
        {"12 bits", twelveBits, 2, 48000, samples, 0},
        {"a read that raises", throwing, 2, 48000, samples, 1},
        {"a read below the minimum size", tiny, 2, 48000, samples, 1},
    };
    for (const Case& c : cases) {
        FakePcmSource pcm(c.channels, c.rate, c.samples, c.options);
        EXPECT_EQ(sound_->CreateBufferFromPcm(&pcm), nullptr) << c.what;
        // A fresh source for the placed variant, since the first one may already have been read.
        // The read count below is that of the plain variant.
        FakePcmSource pcm3D(c.channels, c.rate, c.samples, c.options);
        EXPECT_EQ(sound_->CreateBuffer3DFromPcm(&pcm3D), nullptr) << c.what;
        EXPECT_EQ(pcm.Reads(), c.wantReads) << c.what;
    }
    EXPECT_EQ(sound_->CreateBufferFromPcm(nullptr), nullptr);
    EXPECT_TRUE(sound_->Buffers().empty());
    EXPECT_EQ(sound_->Device()->BufferCount(), 0);
}

TEST_F(SoundDeviceTest, APlacedBufferIsStaticAndHeardFromItsSide) {
    FakePcmSource pcm(2, 48000, Tone(2, 48000, 48000, 0.8));
    TDSoundBuffer3D* b = sound_->CreateBuffer3DFromPcm(&pcm);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->IsStatic());
    // One unit to the left: the left channel keeps its full level and the right one gets nothing.
    ASSERT_TRUE(b->SetPosition(-1, 0, 0));
    ASSERT_TRUE(b->Play(true));
    auto out = Step(4800);
    // The RMS of a sine is its peak divided by the square root of two: 0.8 * 32767 is 26213.6,
    // which gives about 18536.
    EXPECT_NEAR(Rms(out, 0), 0.8 * 32767 / M_SQRT2, 40);
    EXPECT_EQ(Rms(out, 1), 0.0);
    // Volume is in hundredths of a decibel, so -1000 is -10 dB, a factor of 10^(-10/20) or about
    // 0.316.
    ASSERT_TRUE(b->SetVolume(-1000));
    out = Step(4800);
    EXPECT_NEAR(Rms(out, 0) / (0.8 * 32767 / M_SQRT2), 0.316, 0.002);
    EndRecorder end;
    auto cb = end.Callback();
    // Stopped first, because a callback set during playback is dropped for any buffer and would
    // hide the reason tested here.
    b->Stop();
    b->SetEndCallback(&cb);
    EXPECT_FALSE(b->HasEndCallback()) << "a static buffer takes no end callback";
}

TEST_F(SoundDeviceTest, TheEndCallbackRunsOnlyForANaturalEndOnTheNotificationThread) {
    EndRecorder end;
    TDSoundBuffer* b = ToneBuffer(4800, &end);  // 100 ms
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->HasNotification());

    // Stop: no callback, position kept.
    ASSERT_TRUE(b->Play(false));
    Step(2400);
    ASSERT_TRUE(b->Stop());
    // Another 10 ms of rendering gives a wrongly signalled end the chance to arrive, and shows
    // that the position no longer moves.
    Step(480);
    EXPECT_EQ(end.calls, 0);
    // Positions are in bytes: 2400 frames of 4 bytes are 9600.
    EXPECT_EQ(b->GetPosition(), 2400u * 4);
    EXPECT_TRUE(b->IsStoppedOnRequest());

    // The natural end: one callback, with the buffer, on the buffer's thread.
    ASSERT_TRUE(b->Play(false));
    Step(4800);
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_EQ(end.calls, 1);
    EXPECT_EQ(end.last, b);
    EXPECT_EQ(end.thread, b->NotifyThread()->ThreadId());
    EXPECT_NE(end.thread, platform::CurrentThreadId());
    // Index 0 is the stop event, the only one that leads to the end callback here.
    EXPECT_EQ(b->NotifyThread()->LastIndex(), 0);
    Step(4800);
    EXPECT_EQ(end.calls, 1);
}

TEST_F(SoundDeviceTest, ARestartNeverFiresAStaleEndCallback) {
    EndRecorder end;
    TDSoundBuffer* b = ToneBuffer(4800, &end);
    ASSERT_NE(b, nullptr);
    // Three rounds render 7200 frames of a 4800-frame sound. It is still playing after each one
    // only because Play starts again from the beginning.
    for (int restart = 0; restart < 3; ++restart) {
        ASSERT_TRUE(b->Play(false));
        Step(2400);
        EXPECT_TRUE(b->IsPlaying());
    }
    ASSERT_TRUE(b->Play(false));  // its internal stop signals the stop event
    // Long enough for the stop event of the restart to be handled, and far too short for the sound
    // to end. The 4800 frames that follow pass the real end, which must count once.
    Step(480);
    EXPECT_EQ(end.calls, 0);
    Step(4800);
    EXPECT_EQ(end.calls, 1);
}

TEST_F(SoundDeviceTest, EndCallbacksSetAfterCreation) {
    EndRecorder end;
    auto cb = end.Callback();
    // Created without notification: one is set up for the callback.
    TDSoundBuffer* b = ToneBuffer(960);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->HasNotification());
    b->SetEndCallback(&cb);
    EXPECT_TRUE(b->HasNotification());
    EXPECT_TRUE(b->HasEndCallback());
    b->Play(false);
    Step(960);
    EXPECT_EQ(end.calls, 1);

    // Set while playing: dropped.
    EndRecorder late;
    auto lateCb = late.Callback();
    TDSoundBuffer* c = ToneBuffer(960);
    ASSERT_NE(c, nullptr);
    c->Play(false);
    // Notifications are set up while a buffer is stopped, so this call has no effect and the later
    // end goes unreported.
    c->SetEndCallback(&lateCb);
    EXPECT_FALSE(c->HasEndCallback());
    Step(960);
    EXPECT_EQ(late.calls, 0);

    // Replacing the callback of a buffer with a notification.
    EndRecorder other;
    auto otherCb = other.Callback();
    // The buffer has ended by now, so the callback can be swapped. The old recorder stays at 1
    // while the new one gets the second end.
    b->SetEndCallback(&otherCb);
    b->Play(false);
    Step(960);
    EXPECT_EQ(end.calls, 1);
    EXPECT_EQ(other.calls, 1);
}

TEST_F(SoundDeviceTest, ANotificationThreadThatFailsToSetUpIsDestroyedCleanly) {
    EndRecorder end;
    auto cb = end.Callback();
    // With five events, these indexes make the setup fail at the first event, partway through, and
    // at the last one, so that different numbers of events already exist when it is undone.
    for (int failing : {0, 1, 4}) {
        TDSoundThread::SetEventFailureHook(failing);
        TDSoundThreadSetup setup;
        setup.count = 5;
        auto handler = MakeBufferNotifyCallback(nullptr);
        // The setup holds the handler's address, so the handler has to stay alive until Create
        // returns.
        setup.callback = &handler;
        EXPECT_EQ(TDSoundThread::Create(nullptr, nullptr, setup), nullptr) << failing;
        EXPECT_EQ(setup.thread, nullptr);
    }
    // The failure stays switched on for index 0, which a notification for a plain end callback
    // needs too.
    TDSoundThread::SetEventFailureHook(0);
    auto* b = new TDSoundBuffer(sound_);
    // Setting the callback before creation makes the notification part of CreateWithFormat. The
    // format itself is valid, so only the failing event can refuse it.
    b->SetEndCallback(&cb);
    EXPECT_FALSE(b->CreateWithFormat(2, 48000, 16, 4000));
    EXPECT_EQ(sound_->Device()->BufferCount(), 0) << "the mixer's buffer went with the failure";
    delete b;
    // Created without a recorder, this buffer needs no notification and succeeds although the
    // failure is still on.
    TDSoundBuffer* c = ToneBuffer(480);
    ASSERT_NE(c, nullptr);
    c->SetEndCallback(&cb);
    EXPECT_FALSE(c->HasEndCallback()) << "no notification, no callback";
    EXPECT_FALSE(c->HasNotification());
    // -1 switches the failure off. The same call on the same buffer now works, so the failed
    // attempt left it usable.
    TDSoundThread::SetEventFailureHook(-1);
    c->SetEndCallback(&cb);
    EXPECT_TRUE(c->HasEndCallback());
}

// A buffer whose five-event notification records the events it is told of.
class QuarterBuffer : public TDSoundBuffer {
public:
    explicit QuarterBuffer(TDSound* owner) : TDSoundBuffer(owner) {}
    bool SetUp() {
        auto cb = MakeCallback(this, &QuarterBuffer::OnEvent);
        return SetupNotification(5, &cb);
    }
    void OnEvent(TDSoundThread*, int index) {
        // Events arrive on the notification thread while the test reads the list from its own, so
        // both sides take the lock.
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(index);
    }
    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<int> Seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<int> seen;
};

TEST_F(SoundDeviceTest, AFiveEventNotificationSignalsTheQuartersAndTheStop) {
    auto* b = new QuarterBuffer(sound_);
    ASSERT_TRUE(b->CreateWithFormat(2, 48000, 16, 192000));
    ASSERT_TRUE(b->SetUp());
    ASSERT_TRUE(b->Play(false));
    // Renders nothing and only waits: event 1 stands for position 0 and is due as soon as playback
    // starts.
    Step(0);
    EXPECT_EQ(b->Seen(), std::vector<int>{1});
    std::vector<std::vector<int>> byQuarter;
    for (int q = 0; q < 4; ++q) {
        // A quarter of 48000 frames. Events 1 to 4 mark the starts of the quarters at frames 0,
        // 12000, 24000 and 36000, so the first step adds 2, and the fourth reaches the end and
        // adds the stop event 0.
        Step(12000);
        byQuarter.push_back(b->Seen());
    }
    const std::vector<std::vector<int>> want = {{1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {1, 2, 3, 4, 0}};
    EXPECT_EQ(byQuarter, want);
}

// A buffer whose destructor raises after counting.
struct Counted : TDSoundBuffer {
    Counted(TDSound* owner, int* deleted, bool raise)
        : TDSoundBuffer(owner), deleted_(deleted), raise_(raise) {}
    // Destructors are noexcept by default, and the throw would then end the program in
    // std::terminate instead of reaching the caller.
    ~Counted() noexcept(false) override {
        // Counted before the throw, so a raising deletion is included in the total.
        ++*deleted_;
        if (raise_) {
            throw std::runtime_error("destructor");
        }
    }
    // Points at the test's counter, which must outlive the buffer.
    int* deleted_;
    bool raise_;
};

TEST_F(SoundDeviceTest, FinalizeDeletesEveryBufferLastToFirst) {
    int deleted = 0;
    EndRecorder end;
    TDSoundBuffer* playing = ToneBuffer(48000, &end);
    ASSERT_NE(playing, nullptr);
    playing->Play(true);
    for (int i = 0; i < 3; ++i) {
        // Only the middle one raises, so there are buffers on both sides of it whose deletion must
        // still happen.
        auto* b = new Counted(sound_, &deleted, i == 1);
        ASSERT_TRUE(b->CreateWithFormat(1, 22050, 16, 2000));
    }
    auto* stream = new QuarterBuffer(sound_);
    ASSERT_TRUE(stream->CreateWithFormat(2, 48000, 16, 192000));
    ASSERT_TRUE(stream->SetUp());
    EXPECT_EQ(sound_->Buffers().size(), 5u);
    Step(480);
    sound_->Finalize();
    EXPECT_EQ(deleted, 3) << "a raising deletion only drops its entry";
    EXPECT_TRUE(sound_->Buffers().empty());
    EXPECT_EQ(sound_->Device(), nullptr);
    EXPECT_EQ(sound_->Primary(), nullptr);
    EXPECT_FALSE(sound_->IsInitialized());
    // The sound was still looping when it was deleted, and that is not a natural end.
    EXPECT_EQ(end.calls, 0);
    EXPECT_EQ(sound_->CreateBuffer(2, 48000, 16, 400), nullptr);
    // The device opens again.
    ASSERT_TRUE(sound_->Initialize());
    EXPECT_NE(sound_->CreateSilentBuffer(), nullptr);
}

TEST_F(SoundDeviceTest, ReleaseAndCreateAgain) {
    EndRecorder end;
    TDSoundBuffer* b = ToneBuffer(960, &end);
    ASSERT_NE(b, nullptr);
    b->Play(true);
    // Release gives up the mixer's buffer but keeps the object and its callback. Playback calls
    // then fail quietly and the position reads 0.
    b->Release();
    EXPECT_FALSE(b->IsCreated());
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_FALSE(b->Play(false));
    EXPECT_FALSE(b->Stop());
    EXPECT_EQ(b->GetPosition(), 0u);
    EXPECT_EQ(sound_->Device()->BufferCount(), 0);
    EXPECT_EQ(sound_->Buffers().size(), 1u) << "released, still registered";
    ASSERT_TRUE(b->CreateWithFormat(2, 48000, 16, 960 * 4));
    EXPECT_TRUE(b->HasNotification()) << "the end callback is kept";
    // The format cannot be changed on a buffer that is already created.
    EXPECT_TRUE(b->SetFormat(2, 48000, 16) == false);
    b->Play(false);
    // The end event depends on the position and not on the content, so the recreated buffer needs
    // no samples written for its callback to run.
    Step(960);
    EXPECT_EQ(end.calls, 1);
}

TEST_F(SoundDeviceTest, TheGameAndTheMixerOnDifferentThreads) {
    // The mixer renders on a thread of its own (as SDL's callback does) while
    // this thread plays, stops, writes and changes end callbacks.
    EndRecorder end;
    TDSoundBuffer* b = ToneBuffer(480, &end);
    ASSERT_NE(b, nullptr);
    TDSoundBuffer* c = ToneBuffer(4800);
    ASSERT_NE(c, nullptr);
    std::atomic<bool> done{false};
    platform::Audio* audio = sound_->Device();
    // The lambda captures locals by reference, so this thread has to be waited for before any of
    // them go away.
    auto mixer = platform::Thread::Create([&] {
        std::vector<int16_t> out(480 * 2);
        while (!done) {
            audio->Render(out.data(), 480);
        }
        return 0;
    });
    mixer->Resume();
    const auto bytes = tools::SamplesToBytes(Tone(2, 48000, 480));
    auto cb = end.Callback();
    for (int i = 0; i < 300; ++i) {
        b->Play(false);
        // Even passes loop and odd ones play once, so the mixer meets both kinds of end handling.
        c->Play(i % 2 == 0);
        c->SetVolume(-(i % 10) * 100);
        (void)b->GetPosition();
        if (i % 3 == 0) {
            // The stop has to come before SetEndCallback, which ignores a playing buffer.
            b->Stop();
            b->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
            b->SetEndCallback(&cb);
        }
        if (i % 50 == 0) {
            platform::YieldThread();
        }
    }
    // The flag must be set before the wait, or the render loop would never finish. Only then are
    // the buffers deleted. The number of callbacks depends on timing and is therefore not checked.
    done = true;
    mixer->Wait(platform::kInfinite);
    delete b;
    delete c;
    EXPECT_TRUE(sound_->Buffers().empty());
}

TEST_F(SoundDeviceTest, TheNullOutputPlaysInLockstepOnAVirtualClock) {
    // The fixture opened the device with no output. It is closed here so that the next Initialize
    // picks up the null output, with the virtual clock already in place.
    sound_->Finalize();
    platform::VirtualClock clock;
    testsupport::ProgramClockScope scope(clock);
    platform::SetDefaultAudioOutput(Audio::Output::kNull);  // on the program clock
    ASSERT_TRUE(sound_->Initialize());
    EndRecorder end;
    TDSoundBuffer* b = ToneBuffer(4800, &end);  // 100 ms
    ASSERT_NE(b, nullptr);
    b->Play(false);
    // A real sleep, giving the notification thread time to move the virtual clock if it were going
    // to.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock.NowMs(), 0u) << "an idle notification thread does not move the time";
    // 99 ms is 4752 of the 4800 frames. The last 48 are played by the single millisecond that
    // follows.
    clock.Advance(99);
    EXPECT_EQ(end.calls, 0);
    clock.Advance(1);
    EXPECT_EQ(end.calls, 1) << "the tick that ends the sound waits for its callback";
    // Closed while the clock still exists: it is a local and is gone before the fixture's TearDown
    // runs. No timer may be left on it.
    sound_->Finalize();
    EXPECT_EQ(clock.RunningTimers(), 0);
}

}  // namespace
