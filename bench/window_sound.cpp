// The window's system sounds: PlaySysSE of a stored 1-second sound (decoded
// into a new ring buffer on every call, three sounds taking turns) beside
// bare decoding of the same Ogg data through JnOggStream.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/game_window.h"
#include "app/game_window_startup.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "ogg_writer.h"
#include "platform/audio.h"
#include "sound/ogg_stream.h"
#include "sound/sound_device.h"
#include "sound/sound_globals.h"

namespace {

// Fills the stream's storage directly after sizing it, then rewinds so that a reader starts at the
// first byte. The caller owns the result and must keep it alive while a window holds the raw
// pointer.
std::unique_ptr<JnMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
    auto s = std::make_unique<JnMemoryStream>();
    s->SetSize(static_cast<int64_t>(bytes.size()));
    std::memcpy(s->Data(), bytes.data(), bytes.size());
    s->Rewind();
    return s;
}

// The setup both benchmarks share: clip, tracker, device and window. Members are destroyed in
// reverse order, so the streams go first, then the window, and the tracker after both.
struct World {
    World() {
        tools::SignalSpec spec;
        spec.kind = tools::SignalKind::kTonePerSecond;
        spec.channels = 1;
        spec.rate = 44100;
        // 44100 frames at 44100 Hz make exactly one second. The device is set to 48000 Hz below,
        // so the clip's rate differs from the device's.
        spec.frames = 44100;
        bytes = tools::WriteOggClip(spec);
        platform::SetDefaultAudioOutput(platform::Audio::Output::kNone);
        // The global points at a member, so the destructor has to clear it before the tracker
        // dies.
        GetEngineGlobals().tracker = &tracker;
        sound = tracker.CreateDSound();
        sound->SetWindow(this);
        sound->SetRate(48000);
        sound->SetBits(16);
        // A failure is only remembered here. The playing benchmark then skips itself, while the
        // decoding one needs no device and still runs.
        initialized = sound->Initialize();
        InstallSoundDevice(sound);
        for (int n = 0; n < 3; ++n) {
            streams[n] = StreamOf(bytes);
            window.Parts().systemSounds[n] = streams[n].get();
        }
    }
    // Takes things down from the users to the used: the window's buffers, the silent buffer, the
    // installed device pointer, the device itself and last the global tracker pointer.
    ~World() {
        for (int32_t i = 0; i < CGameWnd::kSysSERing; ++i) {
            window.ReleaseSysSEBuffer(i);
        }
        // The streams are destroyed before the window, which must not be left with pointers to
        // them.
        window.Parts().systemSounds.fill(nullptr);
        TDSoundBuffer* silent = GlobalSilentBuffer();
        tracker.ReleaseSoundBuffer(silent);
        InstallSoundDevice(nullptr);
        tracker.ReleaseDSound(sound);
        GetEngineGlobals().tracker = nullptr;
    }
    std::vector<uint8_t> bytes;
    JnObjTracker tracker;
    TDSound* sound = nullptr;
    bool initialized = false;
    CGameWnd window{GameWindowServices{}};
    std::unique_ptr<JnMemoryStream> streams[3];
};

World& TheWorld() {
    // Built on the first call, before that benchmark's timed loop starts, and kept until the
    // program exits.
    static World world;
    return world;
}

void BM_PlaySysSEOneSecond(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.initialized || !SoundDevice()) {
        state.SkipWithError("no sound device");
        return;
    }
    // The order is 0, 1, 2, 0, 1 and so on. The fifth call returns to ring index 0, where sound 0
    // was played, with sound 1.
    int i = 0;
    for (auto _ : state) {
        // Three sounds over the ring of four: never the name at the index.
        benchmark::DoNotOptimize(w.window.PlaySysSE(i++ % 3));
    }
}
BENCHMARK(BM_PlaySysSEOneSecond)->Unit(benchmark::kMillisecond);

void BM_DecodeOneSecond(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        // Stream and decoder are new in each pass, so copying the data, opening it and allocating
        // the output count as well. The stream is declared first because the decoder holds a
        // pointer to it and must go before it.
        JnMemoryStream s;
        s.SetSize(static_cast<int64_t>(w.bytes.size()));
        std::memcpy(s.Data(), w.bytes.data(), w.bytes.size());
        JnOggStream ogg(&s);
        std::vector<uint8_t> pcm(static_cast<size_t>(ogg.GetSize()));
        benchmark::DoNotOptimize(ogg.ReadPcm(pcm.data(), static_cast<int32_t>(pcm.size())));
    }
}
BENCHMARK(BM_DecodeOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
