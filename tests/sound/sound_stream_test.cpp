#include "sound/sound_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "sound_fixture.h"
#include "support/sound_measure.h"
#include "support/wait_until.h"

namespace {

using testsupport::FakePcmSource;

constexpr int32_t kQuarter = 192000;  // one second of 48 kHz stereo

std::vector<int16_t> Counting(int64_t frames, int channels = 2) {
    return tools::MakeSignal({tools::SignalKind::kCounting, channels, 48000, frames});
}

class SoundStreamTest : public SoundFixture {
protected:
    // A created stream over a fake source (owned by the stream).
    TDSoundStream* StreamOver(FakePcmSource* source, EndRecorder* end = nullptr) {
        auto* s = new TDSoundStream(sound_);
        EXPECT_TRUE(s->SetSource(source));
        if (end) {
            auto cb = end->Callback();
            s->SetEndCallback(&cb);
        }
        EXPECT_TRUE(s->Create());
        return s;
    }

    // The ring's bytes of quarter k, as samples.
    static std::vector<int16_t> Quarter(TDSoundStream* s, int k) {
        void* p1 = nullptr;
        uint32_t n1 = 0;
        EXPECT_TRUE(s->Buffer()->Lock(k * kQuarter, kQuarter, &p1, &n1, nullptr, nullptr));
        std::vector<int16_t> samples(kQuarter / 2);
        std::memcpy(samples.data(), p1, kQuarter);
        s->Buffer()->Unlock();
        return samples;
    }

    // Source samples [from, from + count), or zeros past `total`.
    static std::vector<int16_t> Expected(const std::vector<int16_t>& src, int64_t from,
                                         int64_t count) {
        std::vector<int16_t> out(static_cast<size_t>(count), 0);
        for (int64_t i = 0; i < count && from + i < static_cast<int64_t>(src.size()); ++i) {
            out[static_cast<size_t>(i)] = src[static_cast<size_t>(from + i)];
        }
        return out;
    }
};

TEST_F(SoundStreamTest, ASourceOfTwoAndAHalfSecondsPlaysOnceAndHalts) {
    const auto src = Counting(120000);  // 2.5 s: 480000 bytes
    EndRecorder end;
    TDSoundStream* s = StreamOver(new FakePcmSource(2, 48000, src), &end);
    EXPECT_EQ(s->Size(), 4u * kQuarter);
    EXPECT_EQ(s->Length(), 480000);
    ASSERT_TRUE(s->Play(false));
    // The refill that play start signals runs first: the ring's one lock is
    // then free for the test to read the quarters.
    Step(0);
    // Quarters 0 and 1 are filled at start.
    EXPECT_EQ(s->QuarterStart(0), 0);
    EXPECT_EQ(s->QuarterStart(1), kQuarter);
    EXPECT_EQ(Quarter(s, 0), Expected(src, 0, kQuarter / 2));
    EXPECT_EQ(Quarter(s, 1), Expected(src, kQuarter / 2, kQuarter / 2));
    // Quarter 0 began: quarter 2 got the last half second and silence.
    EXPECT_EQ(s->QuarterStart(2), 2 * kQuarter);
    EXPECT_EQ(Quarter(s, 2), Expected(src, kQuarter, kQuarter / 2));
    EXPECT_TRUE(s->EndMark(3));
    // Play runs through the silence and halts when quarter 3 begins.
    std::vector<int16_t> out;
    for (int second = 0; second < 3; ++second) {
        const auto piece = Step(48000);
        out.insert(out.end(), piece.begin(), piece.end());
        EXPECT_EQ(end.calls, second == 2 ? 1 : 0) << second;
    }
    EXPECT_EQ(out, Expected(src, 0, 3 * 96000)) << "the source exactly, then silence";
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(end.last, s);
    EXPECT_EQ(end.thread, s->NotifyThread()->ThreadId());
    EXPECT_TRUE(testsupport::IsSilent(Step(48000)));
    delete s;
}

TEST_F(SoundStreamTest, ALoopingSourceContinuesFromItsFirstByte) {
    const auto src = Counting(120000);
    EndRecorder end;
    auto* fake = new FakePcmSource(2, 48000, src);
    TDSoundStream* s = StreamOver(fake, &end);
    ASSERT_TRUE(s->Play(true));
    Step(0);
    // Quarter 2: the last half second, then the source again from byte 0.
    auto q2 = Expected(src, kQuarter, kQuarter / 4);
    const auto again = Expected(src, 0, kQuarter / 4);
    q2.insert(q2.end(), again.begin(), again.end());
    EXPECT_EQ(Quarter(s, 2), q2);
    std::vector<int16_t> out;
    for (int tenth = 0; tenth < 26; ++tenth) {
        const auto piece = Step(4800);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    // 2.6 s played: the position wrapped after the length.
    EXPECT_EQ(s->GetPosition(), 499200u - 480000u);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 240000, out.end()), Expected(src, 0, 9600));
    for (int second = 0; second < 6; ++second) {
        Step(48000);
    }
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_EQ(end.calls, 0);
    EXPECT_EQ(s->GetPosition(), (499200u + 6 * kQuarter) % 480000u);
    delete s;
}

TEST_F(SoundStreamTest, ALoopOverASourceThatCannotSeekRewindsIt) {
    FakePcmSource::Options noSeek;
    noSeek.seekable = false;
    auto* fake = new FakePcmSource(2, 48000, Counting(24000), noSeek);  // 0.5 s
    TDSoundStream* s = StreamOver(fake);
    ASSERT_TRUE(s->Play(true));
    EXPECT_GE(fake->Resets(), 1);
    const auto out = Step(48000);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 48000, out.begin() + 48010),
              Expected(Counting(24000), 0, 10));
    delete s;
}

TEST_F(SoundStreamTest, StopDuringPlayRefillsNothingAndCallsNoEnd) {
    const auto src = Counting(480000);  // 10 s
    EndRecorder end;
    auto* fake = new FakePcmSource(2, 48000, src);
    TDSoundStream* s = StreamOver(fake, &end);
    ASSERT_TRUE(s->Play(false));
    Step(0);
    Step(24000);
    ASSERT_TRUE(s->Stop());
    EXPECT_TRUE(s->IsStopRequested());
    const int reads = fake->Reads();
    const int32_t position = static_cast<int32_t>(fake->GetPosition());
    // A quarter event that was signalled already: handled, no refill.
    platform::Event* q1 = s->NotifyThread()->EventAt(2);
    q1->Set();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !q1->IsSignalled() && q1->Waiters() == 1; }));
    Step(48000);
    EXPECT_EQ(fake->Reads(), reads);
    EXPECT_EQ(fake->GetPosition(), position);
    EXPECT_EQ(end.calls, 0);
    EXPECT_EQ(s->GetPosition(), 24000u * 4) << "stopped where it was";
    // Played again, it starts over.
    ASSERT_TRUE(s->Play(false));
    EXPECT_EQ(s->QuarterStart(0), 0);
    EXPECT_EQ(Step(10), Expected(src, 0, 20));
    delete s;
}

TEST_F(SoundStreamTest, SourcesAndFormats) {
    auto* s = new TDSoundStream(sound_);
    EXPECT_FALSE(s->Play(false));
    FakePcmSource::Options closed;
    closed.open = false;
    FakePcmSource closedSource(2, 48000, Counting(10), closed);
    EXPECT_FALSE(s->SetSource(&closedSource));
    ASSERT_TRUE(s->SetSource(new FakePcmSource(2, 44100, Counting(44100))));
    EXPECT_FALSE(s->SetSource(&closedSource)) << "one source at a time";
    ASSERT_TRUE(s->Create());
    EXPECT_FALSE(s->Create());
    EXPECT_EQ(s->Size(), 4u * 44100 * 4);
    ASSERT_TRUE(s->ClearSource());
    EXPECT_FALSE(s->ClearSource());
    FakePcmSource mono(1, 44100, Counting(100, 1));
    FakePcmSource otherRate(2, 48000, Counting(100));
    EXPECT_FALSE(s->SetSource(&mono)) << "another format on a created stream";
    EXPECT_FALSE(s->SetSource(&otherRate));
    EXPECT_TRUE(s->SetSource(new FakePcmSource(2, 44100, Counting(100))));
    delete s;

    struct Case {
        int channels, rate, bits;
        bool ok;
    } formats[] = {{1, 8000, 8, true},
                   {2, 192000, 16, true},
                   {3, 48000, 16, false},
                   {2, 0, 16, false},
                   {2, 48000, 12, false}};
    for (const Case& c : formats) {
        FakePcmSource::Options options;
        options.bits = c.bits;
        auto* t = new TDSoundStream(sound_);
        ASSERT_TRUE(t->SetSource(new FakePcmSource(c.channels, c.rate, Counting(10), options)));
        EXPECT_EQ(t->Create(), c.ok) << c.channels << " " << c.rate << " " << c.bits;
        delete t;
    }
    EXPECT_TRUE(sound_->Buffers().empty());
    EXPECT_EQ(sound_->Device()->BufferCount(), 0);
}

TEST_F(SoundStreamTest, AnEmptySourceNeitherDividesByZeroNorPlaysForEver) {
    EndRecorder end;
    TDSoundStream* once = StreamOver(new FakePcmSource(2, 48000, {}), &end);
    TDSoundStream* looped = StreamOver(new FakePcmSource(2, 48000, {}));
    EXPECT_EQ(looped->Length(), 0);
    ASSERT_TRUE(once->Play(false));
    ASSERT_TRUE(looped->Play(true));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(testsupport::IsSilent(Step(48000)));
        EXPECT_EQ(looped->GetPosition(), 0u);
    }
    EXPECT_EQ(end.calls, 1) << "halted when quarter 1 began";
    EXPECT_FALSE(once->IsPlaying());
    EXPECT_TRUE(looped->IsPlaying());
    delete once;
    delete looped;
}

TEST_F(SoundStreamTest, AReadThatRaisesMakesItsQuarterSilent) {
    FakePcmSource::Options options;
    options.throwOnRead = 2;  // quarters 0 and 1 read, the refill of 2 raises
    const auto src = Counting(480000);
    TDSoundStream* s = StreamOver(new FakePcmSource(2, 48000, src, options));
    ASSERT_TRUE(s->Play(false));
    Step(0);
    EXPECT_EQ(Quarter(s, 2), std::vector<int16_t>(kQuarter / 2, 0));
    Step(48000);
    EXPECT_EQ(Quarter(s, 3), Expected(src, kQuarter, kQuarter / 2)) << "reading goes on";
    delete s;
}

TEST_F(SoundStreamTest, ARestartGivesNoStaleRefillOrEndCallback) {
    const auto src = Counting(240000);  // 5 s
    EndRecorder end;
    auto* fake = new FakePcmSource(2, 48000, src);
    TDSoundStream* s = StreamOver(fake, &end);
    for (int restart = 0; restart < 3; ++restart) {
        ASSERT_TRUE(s->Play(false));
        Step(48000 + 240);
    }
    // Each play refilled quarters 2 and 3 once: 4 seconds read.
    EXPECT_EQ(fake->GetPosition(), 4 * kQuarter);
    EXPECT_EQ(end.calls, 0);
    const auto out = Step(48000);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 20),
              Expected(src, (48000 + 240) * 2, 20));
    delete s;
}

TEST_F(SoundStreamTest, AQuarterEventClearedBeforeItsThreadWakesIsNotWaitedFor) {
    // The notification thread is held in the end callback of a halted play
    // while the stream plays again (its start signals quarter 0) and stops,
    // which clears the quarter events: the thread never sees that quarter
    // event, and a render step must not wait for it.
    struct Gate {
        std::atomic<bool> entered{false};
        std::atomic<bool> open{false};
        void OnEnd(TCustomDSoundBuffer*) {
            entered = true;
            testsupport::WaitUntil([this] { return open.load(); });
        }
    } gate;
    auto* s = new TDSoundStream(sound_);
    ASSERT_TRUE(s->SetSource(new FakePcmSource(2, 48000, Counting(24000))));  // 0.5 s
    auto cb = MakeCallback(&gate, &Gate::OnEnd);
    s->SetEndCallback(&cb);
    ASSERT_TRUE(s->Create());
    ASSERT_TRUE(s->Play(false));
    Step(0);
    sound_->Device()->Render(nullptr, 48000);  // quarter 1 begins: the halt
    ASSERT_TRUE(testsupport::WaitUntil([&] { return gate.entered.load(); }));
    ASSERT_TRUE(s->Play(false));
    ASSERT_TRUE(s->Stop());
    gate.open = true;
    std::atomic<bool> stepped{false};
    auto step = platform::Thread::Create([&] {
        sound_->Device()->RenderStep(nullptr, 0);
        stepped = true;
        return 0;
    });
    step->Resume();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return stepped.load(); }))
        << "the render step waits for an event nobody will handle";
    delete s;  // ends the thread, which also frees a waiting step
    step->Wait(platform::kInfinite);
}

TEST_F(SoundStreamTest, StartRacingTheRefillsNeverSharesTheDecoder) {
    // The mixer runs free on its own thread while this thread restarts and
    // stops the stream; a refill and a start never read the source at once.
    auto* fake = new FakePcmSource(2, 48000, Counting(48000 * 3));
    TDSoundStream* s = StreamOver(fake);
    platform::Audio* audio = sound_->Device();
    std::atomic<bool> done{false};
    auto mixer = platform::Thread::Create([&] {
        while (!done) {
            audio->Render(nullptr, 12000);
        }
        return 0;
    });
    mixer->Resume();
    for (int i = 0; i < 200; ++i) {
        s->Play(i % 3 != 0);
        (void)s->GetPosition();
        if (i % 7 == 0) {
            s->Stop();
        }
        if (i % 20 == 0) {
            platform::YieldThread();
        }
    }
    done = true;
    mixer->Wait(platform::kInfinite);
    const int overlaps = fake->Overlaps();
    const int reads = fake->Reads();
    delete s;
    EXPECT_EQ(overlaps, 0);
    EXPECT_GT(reads, 200);
}

}  // namespace
