/*
 * Lets a test decide exactly how much sound is played: generated samples go into a buffer, Step
 * renders a number of frames, and the result is compared. The device is configured before it is
 * opened, and time moves only when the test renders. End callbacks are recorded on a notification
 * thread and read by the test after Step. TearDown also resets settings that outlive a single
 * test.
 */
#pragma once

// The sound suites' fixture: a sound device on no output (the test renders),
// tones, an end-callback recorder and memory streams over bytes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "platform/audio.h"
#include "platform/thread.h"
#include "sound/sound_device.h"
#include "sound/sound_thread.h"
#include "sound_signal.h"
#include "support/fake_pcm_source.h"

namespace {

// The amplitude is a fraction of full scale, so the default peaks near 16384. The result has one
// sample per channel and frame: 4800 stereo frames are 9600 samples.
inline std::vector<int16_t> Tone(int channels, int rate, int64_t frames, double amplitude = 0.5) {
    tools::SignalSpec spec;
    spec.channels = channels;
    spec.rate = rate;
    spec.frames = frames;
    spec.amplitude = amplitude;
    return tools::MakeSignal(spec);
}

// Records end callbacks: how many, and on which thread.
struct EndRecorder {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> thread{0};
    TCustomDSoundBuffer* last = nullptr;
    void OnEnd(TCustomDSoundBuffer* buffer) {
        last = buffer;
        thread = platform::CurrentThreadId();
        // Raised last: a thread that sees the new count through the atomic also sees the plain
        // pointer written before it.
        ++calls;
    }
    JnCBFunc1<EndRecorder, void, TCustomDSoundBuffer*> Callback() {
        // The callback refers to this recorder, which must stay alive as long as it can be called.
        return MakeCallback(this, &EndRecorder::OnEnd);
    }
};

class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before Initialize, which opens the device on the current default.
        platform::SetDefaultAudioOutput(platform::Audio::Output::kNone);
        sound_ = tracker_.CreateDSound();
        ASSERT_NE(sound_, nullptr);
        sound_->SetWindow(&window_);
        sound_->SetRate(48000);
        sound_->SetBits(16);
        sound_->SetUse3D(true);
        ASSERT_TRUE(sound_->Initialize());
    }
    void TearDown() override {
        tracker_.ReleaseDSound(sound_);
        // The failure hook and the default output are not part of the device, so they are reset
        // here or the next test would inherit them.
        TDSoundThread::SetEventFailureHook(-1);
        platform::SetDefaultAudioOutput(platform::Audio::Output::kSdl);
    }

    // Renders and waits for the notification threads to handle what it signalled.
    std::vector<int16_t> Step(int frames) {
        // The output is interleaved stereo, two samples per frame. With 0 frames the call only
        // waits.
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        sound_->Device()->RenderStep(out.data(), frames);
        return out;
    }

    TDSoundBuffer* ToneBuffer(int64_t frames, EndRecorder* end = nullptr) {
        testsupport::FakePcmSource pcm(2, 48000, Tone(2, 48000, frames));
        if (!end) {
            return sound_->CreateBufferFromPcm(&pcm);
        }
        auto cb = end->Callback();
        auto* b = new TDSoundBuffer(sound_);
        // Set before creation, so that the notification is built together with the buffer. The
        // samples then have to be written by hand, as this path does not go through
        // CreateBufferFromPcm.
        b->SetEndCallback(&cb);
        if (!b->CreateWithFormat(2, 48000, 16, static_cast<uint32_t>(frames * 4))) {
            delete b;
            return nullptr;
        }
        const auto bytes = tools::SamplesToBytes(Tone(2, 48000, frames));
        EXPECT_TRUE(b->Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
        return b;
    }

    JnObjTracker tracker_;
    TDSound* sound_ = nullptr;
    int window_ = 0;
};

// A memory stream holding `bytes` at position 0.
inline std::unique_ptr<JnMemoryStream> MemoryStreamOf(const std::vector<uint8_t>& bytes) {
    auto s = std::make_unique<JnMemoryStream>();
    // An empty vector may give a null data pointer, which must not be passed to memcpy.
    if (!bytes.empty()) {
        s->SetSize(static_cast<int64_t>(bytes.size()));
        std::memcpy(s->Data(), bytes.data(), bytes.size());
    }
    s->Rewind();
    return s;
}

}  // namespace
