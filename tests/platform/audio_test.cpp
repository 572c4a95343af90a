/*
 * Checks the audio layer from single buffers up to the SDL output. Most tests create buffers on an
 * Audio, fill them through Lock and Unlock, start them and pull mixed 16-bit stereo with Render,
 * so time moves only by the frames they ask for and cursors and levels can be worked out exactly.
 * Notification events tell when a play passes an offset or stops. Later tests let other threads, a
 * virtual clock or an SDL driver take part, and there the primary buffer must be playing before
 * the other buffers advance.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sound_signal.h"
#include "support/sound_measure.h"
#include "support/temp_dir.h"

namespace {

using platform::Audio;
using platform::AudioBuffer;
using platform::AudioNotifyPosition;
using platform::Event;
using platform::kAudioOffsetStop;
using testsupport::AudibleSpan;
using testsupport::Rms;

// Fills a buffer with samples through Lock/Unlock.
void Fill(AudioBuffer* b, const std::vector<int16_t>& samples, uint32_t offset = 0) {
    // The samples go in as bytes, and a block that crosses the end of the ring comes back from
    // Lock as two regions. The second pointer is null when nothing wraps, so that copy is skipped.
    // A failed ASSERT leaves this helper but not the test that called it.
    const auto bytes = tools::SamplesToBytes(samples);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    ASSERT_TRUE(b->Lock(offset, static_cast<uint32_t>(bytes.size()), &p1, &n1, &p2, &n2));
    std::memcpy(p1, bytes.data(), n1);
    if (n2) {
        std::memcpy(p2, bytes.data() + n1, n2);
    }
    ASSERT_TRUE(b->Unlock());
}

// The defaults give a 1 kHz sine at half of full scale, the level kToneRms is worked out for. At
// 48 kHz one cycle is 48 frames, so 4800 frames hold 100 whole cycles and their RMS has no
// partial-cycle error.
std::vector<int16_t> Tone(int channels, int rate, int64_t frames, double amplitude = 0.5,
                          double hz = 1000.0) {
    tools::SignalSpec spec;
    spec.channels = channels;
    spec.rate = rate;
    spec.frames = frames;
    spec.amplitude = amplitude;
    spec.hz = hz;
    return tools::MakeSignal(spec);
}

std::vector<int16_t> Render(Audio& audio, int frames) {
    // The output is interleaved stereo, two samples a frame: 480 frames need 960 samples.
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    audio.Render(out.data(), frames);
    return out;
}

// Which of `events` are signalled now (consuming them), as indices.
std::vector<int> Signalled(const std::vector<Event*>& events) {
    std::vector<int> hit;
    for (size_t i = 0; i < events.size(); ++i) {
        // A wait of zero returns at once, so this polls without blocking. A second call straight
        // after finds nothing unless an event was signalled again.
        if (events[i]->Wait(0)) {
            hit.push_back(static_cast<int>(i));
        }
    }
    return hit;
}

// The RMS of a sine is its peak divided by the square root of two: 16383.5 / 1.41421 is about
// 11585.
constexpr double kToneRms = 0.5 * 32767.0 / M_SQRT2;

// The sizes probe both edges: 4 bytes pass and 3 do not, 0x0FFFFFFF passes and 0x10000000 does
// not.
TEST(AudioBufferTest, CreationLimitsRefuseWithNothingMade) {
    struct Case {
        int channels, rate, bits;
        int64_t bytes;
        bool ok;
    } cases[] = {
        {2, 48000, 16, 192000, true},      {1, 22050, 8, 4, true},
        {2, 44100, 16, 0x0FFFFFFF, true},  {3, 48000, 16, 192000, false},
        {0, 48000, 16, 192000, false},     {2, 0, 16, 192000, false},
        {2, 48000, 12, 192000, false},     {2, 48000, 16, 3, false},
        {2, 48000, 16, 0x10000000, false}, {2, -1, 16, 192000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioBuffer::IsValidFormat(c.channels, c.rate, c.bits, c.bytes), c.ok)
            << c.channels << " " << c.rate << " " << c.bits << " " << c.bytes;
    }
    Audio audio;
    for (const Case& c : cases) {
        // Only the refused formats reach CreateBuffer, so the count after the loop has to be
        // exactly 0.
        if (!c.ok) {
            EXPECT_EQ(audio.CreateBuffer(c.channels, c.rate, c.bits, c.bytes, false), nullptr);
        }
    }
    EXPECT_EQ(audio.BufferCount(), 0);
}

// The ring holds 400 bytes. A lock of 200 at offset 300 gets 100 bytes up to the end and 100 from
// the start; one of 400 at 396 gets 4 and 396. An empty lock, an offset equal to the size and a
// length above it are refused.
TEST(AudioBufferTest, LockGivesTwoRegionsAcrossTheEnd) {
    struct Case {
        uint32_t offset, bytes;
        bool ok;
        uint32_t n1, n2;
    } cases[] = {
        {0, 400, true, 400, 0},   {100, 300, true, 300, 0}, {300, 200, true, 100, 100},
        {396, 400, true, 4, 396}, {0, 0, false, 0, 0},      {400, 4, false, 0, 0},
        {0, 401, false, 0, 0},
    };
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 400, false);
    ASSERT_NE(b, nullptr);
    for (const Case& c : cases) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        // The counts start at 99 so that one Lock leaves unset cannot pass for the expected 0.
        uint32_t n1 = 99;
        uint32_t n2 = 99;
        ASSERT_EQ(b->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2), c.ok)
            << c.offset << "+" << c.bytes;
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(n1, c.n1);
        EXPECT_EQ(n2, c.n2);
        EXPECT_EQ(p2 == nullptr, c.n2 == 0);
        // Mark every byte with its place in the ring; the wrap lands at 0.
        for (uint32_t i = 0; i < n1; ++i) {
            // The value depends on the place in the ring, so data that lands at the wrong offset
            // shows up: byte 300 holds 300 % 251 = 49.
            static_cast<uint8_t*>(p1)[i] = static_cast<uint8_t>((c.offset + i) % 251);
        }
        for (uint32_t i = 0; i < n2; ++i) {
            static_cast<uint8_t*>(p2)[i] = static_cast<uint8_t>(i % 251);
        }
        void* q1 = nullptr;
        uint32_t m1 = 0;
        // A null second region is enough here, since a lock from offset 0 cannot wrap.
        EXPECT_FALSE(b->Lock(0, 4, &q1, &m1, nullptr, nullptr)) << "one lock at a time";
        ASSERT_TRUE(b->Unlock());
        // Unlock without an open lock reports failure.
        EXPECT_FALSE(b->Unlock());
        // Read back through a lock of the whole ring.
        ASSERT_TRUE(b->Lock(0, 400, &q1, &m1, nullptr, nullptr));
        const auto* all = static_cast<const uint8_t*>(q1);
        for (uint32_t i = 0; i < n2; ++i) {
            ASSERT_EQ(all[i], i % 251);
        }
        for (uint32_t i = 0; i < n1; ++i) {
            ASSERT_EQ(all[c.offset + i], (c.offset + i) % 251);
        }
        // The buffer is shared by the cases, so the lock must be closed before the next one asks
        // for its own.
        b->Unlock();
    }
}

TEST(AudioBufferTest, WriteCommitsAcrossTheEndInOneStep) {
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(1, 48000, 8, 100, false);
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> bytes(30);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    // From offset 80 in a ring of 100, values 1 to 20 fill bytes 80 to 99 and values 21 to 30 fill
    // bytes 0 to 9.
    ASSERT_TRUE(b->Write(80, bytes.data(), 30));
    void* p = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(b->Lock(0, 100, &p, &n, nullptr, nullptr));
    const auto* all = static_cast<const uint8_t*>(p);
    EXPECT_EQ(all[80], 1);
    EXPECT_EQ(all[99], 20);
    EXPECT_EQ(all[0], 21);
    EXPECT_EQ(all[9], 30);
    EXPECT_EQ(all[10], 128) << "8-bit silence untouched";
    EXPECT_TRUE(b->Write(0, bytes.data(), 4)) << "a write beside an open lock";
    b->Unlock();
    // Write refuses an offset at the end, an empty block, a null source and a block longer than
    // the ring.
    EXPECT_FALSE(b->Write(100, bytes.data(), 1));
    EXPECT_FALSE(b->Write(0, bytes.data(), 0));
    EXPECT_FALSE(b->Write(0, nullptr, 4));
    EXPECT_FALSE(b->Write(0, bytes.data(), 101));
}

TEST(AudioBufferTest, TheMixerHearsALockedBlockOnlyOnceItIsUnlocked) {
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 48000 * 4, false);
    ASSERT_NE(b, nullptr);
    const auto bytes = tools::SamplesToBytes(Tone(2, 48000, 48000));
    void* p1 = nullptr;
    uint32_t n1 = 0;
    ASSERT_TRUE(b->Lock(0, static_cast<uint32_t>(bytes.size()), &p1, &n1, nullptr, nullptr));
    std::memcpy(p1, bytes.data(), n1);
    // The play starts while the lock is still open. The mixer then gives silence instead of
    // half-written data, and the tone is heard from the first render after Unlock.
    b->Play(true);
    EXPECT_TRUE(testsupport::IsSilent(Render(audio, 4800)));
    b->Unlock();
    const auto out = Render(audio, 4800);
    EXPECT_NEAR(Rms(out, 0), kToneRms, 30);
    EXPECT_NEAR(Rms(out, 1), kToneRms, 30);
}

TEST(AudioBufferTest, PlayOnceEndsItselfAndStopKeepsThePosition) {
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 4800 * 4, false);  // 0.1 s
    ASSERT_NE(b, nullptr);
    Fill(b, Tone(2, 48000, 4800));
    Event stop;
    AudioNotifyPosition pos{kAudioOffsetStop, &stop};
    ASSERT_TRUE(b->SetNotificationPositions(&pos, 1));

    // Stop: the stop event, the cursor stays, the play resumes from there.
    ASSERT_TRUE(b->Play(false, 7));
    Render(audio, 1000);
    EXPECT_FALSE(stop.IsSignalled());
    ASSERT_TRUE(b->Stop());
    EXPECT_TRUE(stop.Wait(0));
    EXPECT_FALSE(b->IsPlaying());
    // The cursor is in bytes: 1000 frames of 4 bytes each. Rendering while stopped must not move
    // it.
    EXPECT_EQ(b->GetCurrentPosition(), 4000u);
    EXPECT_TRUE(testsupport::IsSilent(Render(audio, 480)));
    EXPECT_EQ(b->GetCurrentPosition(), 4000u);
    EXPECT_EQ(b->TakeNaturalEnd(), 0u) << "a stop is no natural end";

    // The rest plays out: 3800 frames of sound, then the end.
    ASSERT_TRUE(b->Play(false, 8));
    const auto out = Render(audio, 9600);
    EXPECT_EQ(AudibleSpan(out).first, 0);
    // 4800 - 1000 = 3800 frames remain, so index 3799 is the last that can sound. The lower bound
    // allows for the quiet samples where the sine nears zero.
    EXPECT_LE(AudibleSpan(out).last, 3799);
    EXPECT_GE(AudibleSpan(out).last, 3790);
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_TRUE(stop.Wait(0));
    // A play that runs out rewinds to the start, unlike Stop, which leaves the cursor where it
    // was.
    EXPECT_EQ(b->GetCurrentPosition(), 0u);
    EXPECT_EQ(b->TakeNaturalEnd(), 8u);
    EXPECT_EQ(b->TakeNaturalEnd(), 0u);
}

TEST(AudioBufferTest, NotificationPositionsOfAFiveEventBuffer) {
    // 192000 bytes of 48 kHz stereo: one second, quarters of 12000 frames.
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 192000, false);
    ASSERT_NE(b, nullptr);
    Fill(b, Tone(2, 48000, 48000));
    std::vector<Event> events(5);
    std::vector<Event*> list;
    // The list points into the vector, so the vector must not grow after this.
    for (Event& e : events) {
        list.push_back(&e);
    }
    AudioNotifyPosition positions[] = {
        {kAudioOffsetStop, list[0]}, {0, list[1]}, {48000, list[2]}, {96000, list[3]},
        {144000, list[4]},
    };
    ASSERT_TRUE(b->SetNotificationPositions(positions, 5));
    ASSERT_TRUE(b->Play(false, 1));
    EXPECT_FALSE(b->SetNotificationPositions(positions, 5)) << "only while stopped";
    EXPECT_EQ(Signalled(list), std::vector<int>{1}) << "the offset at the start fires at play";

    // Device-sized chunks of 480 frames: the quarter starts fall on chunk ends.
    std::vector<std::pair<int, int>> seen;  // (chunk, event)
    // A quarter is 48000 bytes, or 12000 frames, which is 25 chunks of 480; the end of the sound
    // falls on chunk 100. Chunk 101 shows that nothing fires after the stop.
    for (int chunk = 1; chunk <= 101; ++chunk) {
        Render(audio, 480);
        for (int e : Signalled(list)) {
            seen.emplace_back(chunk, e);
        }
    }
    const std::vector<std::pair<int, int>> want = {{25, 2}, {50, 3}, {75, 4}, {100, 0}};
    EXPECT_EQ(seen, want);
}

TEST(AudioBufferTest, ALoopingWrapSignalsOffsetZeroAgain) {
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(1, 48000, 16, 2000, false);  // 1000 frames
    ASSERT_NE(b, nullptr);
    Event zero;
    Event mid;
    AudioNotifyPosition positions[] = {{0, &zero}, {1000, &mid}};
    ASSERT_TRUE(b->SetNotificationPositions(positions, 2));
    // Byte 1200 is frame 600 of this mono 16-bit buffer. A play that starts there does not touch
    // offset 0, so its event stays quiet until the wrap.
    ASSERT_TRUE(b->SetCurrentPosition(1200));
    ASSERT_TRUE(b->Play(true));
    EXPECT_FALSE(zero.Wait(0));
    Render(audio, 300);  // 600 .. 900
    EXPECT_FALSE(zero.Wait(0));
    EXPECT_FALSE(mid.Wait(0));
    Render(audio, 100);  // wraps to 0
    EXPECT_TRUE(zero.Wait(0));
    Render(audio, 500);  // 0 .. 500: passes 1000 bytes
    EXPECT_TRUE(mid.Wait(0));
    EXPECT_FALSE(zero.Wait(0));
    Render(audio, 5000);  // five more wraps: each event at least once
    EXPECT_TRUE(zero.Wait(0));
    EXPECT_TRUE(mid.Wait(0));
    EXPECT_TRUE(b->IsPlaying());
    // 500 + 5000 frames in a ring of 1000 leave the cursor at frame 500, which is byte 1000.
    EXPECT_EQ(b->GetCurrentPosition(), 1000u);
}

// The cursor moves by output frames * source rate / 48000, times the block size. For 44.1 kHz
// stereo, 4800 frames out consume 4410 source frames, or 17640 bytes.
TEST(AudioBufferTest, TheCursorCountsSourceFramesUnderResampling) {
    struct Case {
        int rate, channels, bits;
        int rendered;        // output frames at 48 kHz
        uint32_t wantBytes;  // cursor afterwards
    } cases[] = {
        {44100, 2, 16, 4800, 4410 * 4}, {44100, 1, 16, 48000, 44100 * 2},
        {22050, 2, 16, 960, 441 * 4},   {48000, 2, 16, 480, 480 * 4},
        {96000, 1, 8, 480, 960},        {8000, 1, 8, 4800, 800},
    };
    for (const Case& c : cases) {
        Audio audio;
        const uint32_t block = static_cast<uint32_t>(c.channels * c.bits / 8);
        // The ring holds two seconds and the longest case renders one, so no cursor wraps and
        // hides the distance covered.
        AudioBuffer* b = audio.CreateBuffer(c.channels, c.rate, c.bits, 2 * c.rate * block, false);
        ASSERT_NE(b, nullptr);
        b->Play(true);
        Render(audio, c.rendered);
        EXPECT_EQ(b->GetCurrentPosition(), c.wantBytes) << c.rate << " Hz";
    }
}

TEST(AudioBufferTest, ResampledToneKeepsItsLevelAndLength) {
    // Half a second of 1 kHz at 44.1 kHz becomes 24000 frames at 48 kHz.
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(2, 44100, 16, 22050 * 4, false);
    ASSERT_NE(b, nullptr);
    Fill(b, Tone(2, 44100, 22050));
    b->Play(false);
    // Rendering 30000 frames goes past the expected 24000, so a sound that ran too long would be
    // measured too.
    const auto out = Render(audio, 30000);
    const auto span = AudibleSpan(out);
    EXPECT_LE(span.first, 1);  // the sine starts at 0
    EXPECT_NEAR(static_cast<double>(span.Length()), 24000.0, 2.0);
    EXPECT_NEAR(Rms(out, 0, 0, 24000), kToneRms, 60);
}

TEST(AudioBufferTest, VolumeInHundredthsOfADecibel) {
    struct Case {
        int32_t mB;
        double gain;
    } cases[] = {{0, 1.0}, {-1000, 0.316228}, {-2000, 0.1}, {-600, 0.501187}, {-10000, 0.0}};
    // The gain is 10 to the power mB / 2000: -600 gives 10^-0.3, about 0.501. The lowest setting,
    // -10000, is full silence.
    for (const Case& c : cases) {
        EXPECT_NEAR(platform::VolumeGain(c.mB), c.gain, 1e-5) << c.mB;
        Audio audio;
        AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 48000 * 4, false);
        ASSERT_NE(b, nullptr);
        Fill(b, Tone(2, 48000, 48000, 0.8));
        ASSERT_TRUE(b->SetVolume(c.mB));
        EXPECT_EQ(b->GetVolume(), c.mB);
        b->Play(true);
        const auto out = Render(audio, 4800);
        if (c.mB == -10000) {
            EXPECT_TRUE(testsupport::IsSilent(out));
        } else {
            // Dividing by the RMS of the unattenuated tone leaves just the gain.
            EXPECT_NEAR(Rms(out, 0) / (0.8 * 32767.0 / M_SQRT2), c.gain, 0.002) << c.mB;
        }
    }
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 400, false);
    // Volume only attenuates: values above 0 are refused, as are those below -10000.
    EXPECT_FALSE(b->SetVolume(1));
    EXPECT_FALSE(b->SetVolume(-10001));
}

TEST(AudioBufferTest, SourcesAddUpAndClip) {
    Audio audio;
    AudioBuffer* a = audio.CreateBuffer(1, 48000, 16, 4000, false);
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 8, 4000, false);
    ASSERT_TRUE(a && b);
    Fill(a, std::vector<int16_t>(2000, 20000));
    // 8-bit unsigned: 0xC0 is +64 x 256 = 16384.
    void* p = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(b->Lock(0, 4000, &p, &n, nullptr, nullptr));
    std::memset(p, 0xC0, n);
    b->Unlock();
    a->Play(true);
    auto out = Render(audio, 10);
    // A mono source reaches both output channels at its full level.
    EXPECT_EQ(out[0], 20000);
    EXPECT_EQ(out[1], 20000);
    b->Play(true);
    out = Render(audio, 10);
    // The sum of 36384 is held at the top of the 16-bit range instead of wrapping to a negative
    // sample.
    EXPECT_EQ(out[0], 32767) << "20000 + 16384 clips";
    a->Stop();
    out = Render(audio, 10);
    EXPECT_EQ(out[0], 16384);
    EXPECT_EQ(out[1], 16384);
}

TEST(AudioPositionTest, PanAndDistanceGains) {
    // The pan is x divided by the distance in the x-z plane, here 0.12 / 1.0. The quieter side
    // follows a cosine, about 0.901 in this case, and the louder side is capped at 1.
    const double pan012 = M_SQRT2 * std::cos(1.12 * M_PI / 4);
    struct Case {
        const char* what;
        float x, y, z;
        double left, right;
    } cases[] = {
        {"origin", 0, 0, 0, 1, 1},
        {"centre ahead", 0, 0, 1, 1, 1},
        {"hard left", -1, 0, 0, 1, 0},
        {"hard right", 1, 0, 0, 0, 1},
        {"0.12 to the right", 0.12f, 0, 0.992774f, pan012, 1},
        {"0.12 to the left, 0.2 deep", -0.12f, 0, 0.2f, 1,
         M_SQRT2 * std::sin((1 - 0.12 / std::hypot(0.12, 0.2)) * M_PI / 4)},
        {"behind", 0, 0, -2, 0.5, 0.5},
        {"far away", 0, 0, 100, 0.01, 0.01},
        {"far to the left", -50, 0, 0, 0.02, 0},
    };
    // Beyond a distance of 1 the gain falls as 1 / distance: 2 gives 0.5 and 50 gives 0.02. Closer
    // in it stays at 1. A source behind pans like one ahead.
    for (const Case& c : cases) {
        const auto g = platform::PositionGains(c.x, c.y, c.z);
        EXPECT_NEAR(g.left, c.left, 1e-4) << c.what;
        EXPECT_NEAR(g.right, c.right, 1e-4) << c.what;
    }
}

TEST(AudioPositionTest, APlacedStereoSoundIsMixedToMonoFirst) {
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 48000 * 4, true);
    ASSERT_NE(b, nullptr);
    // Sound on the left channel only.
    auto samples = Tone(2, 48000, 48000, 0.8);
    // Odd samples are the right channel, so clearing them leaves the tone on the left.
    for (size_t i = 1; i < samples.size(); i += 2) {
        samples[i] = 0;
    }
    Fill(b, samples);
    b->Play(true);
    auto out = Render(audio, 4800);
    // The mono mix averages the channels, (0.8 + 0) / 2 = 0.4, and at the starting position both
    // sides get it in full.
    const double half = 0.4 * 32767.0 / M_SQRT2;
    EXPECT_NEAR(Rms(out, 0), half, 30);
    EXPECT_NEAR(Rms(out, 1), half, 30);
    b->SetPosition3D(-3, 0, 0);  // hard left at distance 3
    out = Render(audio, 4800);
    // Distance 3 divides the level by three, and the hard left pan leaves the right side at
    // exactly zero.
    EXPECT_NEAR(Rms(out, 0), half / 3, 20);
    EXPECT_EQ(Rms(out, 1), 0.0);
}

TEST(AudioRenderTest, ARenderStepWaitsForItsNotificationsToBeHandled) {
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 480 * 4, false);
    ASSERT_NE(b, nullptr);
    Event stop;
    AudioNotifyPosition pos{kAudioOffsetStop, &stop};
    ASSERT_TRUE(b->SetNotificationPositions(&pos, 1));
    std::atomic<int> handled{0};
    std::atomic<bool> quit{false};
    auto handler = platform::Thread::Create([&] {
        while (!quit) {
            // The short timeout lets the thread look at quit again when no event comes.
            if (stop.Wait(5)) {
                const uint64_t token = audio.BeginNotification(&stop);
                // The delay makes the check bite: a RenderStep that did not wait would return
                // before handled goes up. The count rises before EndNotification, so it is already
                // visible when the step is released.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                ++handled;
                audio.EndNotification(&stop, token);
            }
        }
        return 0;
    });
    handler->Resume();
    for (int round = 1; round <= 3; ++round) {
        b->Play(false);
        // 960 frames outlast the buffer's 480, so each round ends the play and signals the stop
        // event.
        audio.RenderStep(nullptr, 960);
        EXPECT_EQ(handled.load(), round);
    }
    quit = true;
    handler->Wait(platform::kInfinite);
    Event* list[] = {&stop};
    // Once the handler thread is gone, the event has to be dropped, or the next RenderStep would
    // wait for an answer that cannot come.
    audio.DropNotifications(list, 1);
    b->Play(false);
    audio.RenderStep(nullptr, 960);  // no handler, nothing pending: returns
}

TEST(AudioRenderTest, WritersPlayersAndTheMixerOnDifferentThreads) {
    // Each committed block is one constant value, so every rendered chunk
    // (the mixer holds the buffer for a whole chunk) is constant too.
    Audio audio;
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 960 * 4, false);
    ASSERT_NE(b, nullptr);
    b->Play(true);
    std::atomic<bool> done{false};
    auto writer = platform::Thread::Create([&] {
        for (int k = 1; k <= 400; ++k) {
            // One Fill covers the whole ring of 960 stereo frames, 1920 samples. The largest
            // value, 400 * 50 = 20000, fits in 16 bits.
            Fill(b, std::vector<int16_t>(1920, static_cast<int16_t>(k * 50)));
            b->SetVolume(0);
        }
        done = true;
        return 0;
    });
    auto player = platform::Thread::Create([&] {
        while (!done) {
            b->Play(true);
            (void)b->GetCurrentPosition();
            b->SetVolume(0);
        }
        return 0;
    });
    writer->Resume();
    player->Resume();
    int torn = 0;
    int chunks = 0;
    // At least ten chunks are rendered even if the writer finishes first. A chunk mixed during an
    // open lock is silent, which also counts as constant.
    while (!done || chunks < 10) {
        std::vector<int16_t> out(960 * 2);
        audio.Render(out.data(), 960);
        ++chunks;
        for (int16_t v : out) {
            if (v != out[0]) {
                ++torn;
                break;
            }
        }
    }
    writer->Wait(platform::kInfinite);
    player->Wait(platform::kInfinite);
    EXPECT_EQ(torn, 0);
}

// The clock is declared before the audio, so it outlives the timer that StartNull puts on it.
TEST(AudioOutputTest, TheNullOutputRendersOnAVirtualClock) {
    platform::VirtualClock clock;
    Audio audio;
    ASSERT_TRUE(audio.StartNull(clock));
    EXPECT_EQ(audio.CurrentOutput(), Audio::Output::kNull);
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 4800 * 4, false);  // 100 ms
    ASSERT_NE(b, nullptr);
    b->Play(false);
    clock.Advance(50);
    EXPECT_EQ(b->GetCurrentPosition(), 0u) << "the primary is paused";
    audio.Primary()->Play(true);
    clock.Advance(50);
    // 50 ms at 48 frames a millisecond and 4 bytes a frame is 9600 bytes; the first 50 ms, with
    // the primary paused, do not count.
    EXPECT_EQ(b->GetCurrentPosition(), 50u * 48 * 4);
    clock.Advance(49);
    EXPECT_TRUE(b->IsPlaying());
    clock.Advance(1);
    EXPECT_FALSE(b->IsPlaying());
    audio.Close();
    // Close must take its timer off the clock again.
    EXPECT_EQ(clock.RunningTimers(), 0);
}

TEST(AudioOutputTest, ThePrimaryFormatSetsTheMixRate) {
    Audio audio;
    EXPECT_EQ(audio.MixRate(), 48000);
    EXPECT_TRUE(audio.Primary()->SetFormat(2, 44100, 16));
    EXPECT_EQ(audio.Primary()->Rate(), 44100);
    EXPECT_FALSE(audio.Primary()->SetFormat(3, 44100, 16));
    EXPECT_FALSE(audio.Primary()->SetFormat(2, 0, 16));
    AudioBuffer* b = audio.CreateBuffer(2, 44100, 16, 44100 * 4, false);
    b->Play(true);
    // With source and mix both at 44100 Hz, 441 frames out move the cursor by exactly 441 frames.
    Render(audio, 441);
    EXPECT_EQ(b->GetCurrentPosition(), 441u * 4) << "no resampling at the mix rate";
    EXPECT_FALSE(b->SetFormat(2, 48000, 16)) << "only the primary takes a format";
}

// Points an SDL hint variable at a value for one test.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so it must outlive the object; string literals do.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied, because setenv may invalidate the string getenv returned. had_
        // tells a variable that was empty from one that was not set.
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(AudioSdlTest, TheDiskDriverWritesAToneAtItsLevel) {
    testsupport::TempDir dir;
    const auto file = dir / "out.raw";
    // SDL reads these variables when the device opens, so they are set before OpenSdl.
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv path("SDL_DISKAUDIOFILE", file.string());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    {
        Audio audio;
        ASSERT_TRUE(audio.OpenSdl());
        AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 24000 * 4, false);
        ASSERT_NE(b, nullptr);
        Fill(b, Tone(2, 48000, 24000));
        Event stop;
        AudioNotifyPosition pos{kAudioOffsetStop, &stop};
        ASSERT_TRUE(b->SetNotificationPositions(&pos, 1));
        b->Play(false);
        audio.Primary()->Play(true);
        ASSERT_TRUE(stop.Wait(20000));
        // Closing ends the output before stop, which the buffer still points to, goes out of
        // scope, and before the file is read.
        audio.Close();
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    const auto span = AudibleSpan(out);
    ASSERT_GE(span.first, 0);
    EXPECT_NEAR(static_cast<double>(span.Length()), 24000.0, 2.0);
    // The file may begin with silence, so the level is measured from the first audible frame.
    EXPECT_NEAR(Rms(out, 0, span.first, span.first + 24000), kToneRms, 30);
    EXPECT_NEAR(Rms(out, 1, span.first, span.first + 24000), kToneRms, 30);
}

TEST(AudioSdlTest, TheDummyDriverOpensAndKeepsTime) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    Audio audio;
    ASSERT_TRUE(audio.OpenSdl());
    EXPECT_EQ(audio.CurrentOutput(), Audio::Output::kSdl);
    AudioBuffer* b = audio.CreateBuffer(2, 48000, 16, 9600 * 4, false);  // 200 ms
    ASSERT_NE(b, nullptr);
    Event stop;
    AudioNotifyPosition pos{kAudioOffsetStop, &stop};
    ASSERT_TRUE(b->SetNotificationPositions(&pos, 1));
    const auto start = std::chrono::steady_clock::now();
    b->Play(false);
    audio.Primary()->Play(true);
    ASSERT_TRUE(stop.Wait(20000));
    // The driver plays at the real rate: the sound cannot end early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // Paused, the cursor stands still.
    b->Play(true);
    audio.Primary()->Stop();
    const uint32_t at = b->GetCurrentPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(b->GetCurrentPosition(), at);
    // A rate change while open reopens the device.
    EXPECT_TRUE(audio.Primary()->SetFormat(2, 44100, 16));
    EXPECT_EQ(audio.CurrentOutput(), Audio::Output::kSdl);
    audio.Close();
    EXPECT_EQ(audio.CurrentOutput(), Audio::Output::kNone);
}

}  // namespace
