// The mixer's cost for 10 ms at 48 kHz with the game's busiest load: one
// 44.1 kHz stereo music stream (resampled), four effects, four environment
// sounds (two placed in 3D), two voices and four system sounds; beside SDL's
// own mixing of the same 15 sources already converted to 48 kHz stereo.
// "x_realtime" is how many seconds of sound one second of mixing renders.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/audio.h"
#include "sound_signal.h"

namespace {

constexpr int kFrames = 480;  // 10 ms

struct Source {
    int channels, rate;
    bool is3D;
};

const Source kSources[] = {
    {2, 44100, false},                                                           // music
    {2, 48000, false}, {1, 48000, false}, {2, 22050, false}, {1, 44100, false},  // effects
    {2, 48000, false}, {2, 44100, false}, {2, 48000, true},  {1, 44100, true},   // environment
    {1, 48000, false}, {1, 44100, false},                                        // voices
    {2, 48000, false}, {2, 48000, false}, {1, 22050, false}, {2, 44100, false},  // system
};

void Fill(platform::AudioBuffer* b, const Source& s) {
    tools::SignalSpec spec;
    spec.channels = s.channels;
    spec.rate = s.rate;
    spec.frames = s.rate;
    spec.amplitude = 0.05;
    const auto bytes = tools::SamplesToBytes(tools::MakeSignal(spec));
    void* p = nullptr;
    uint32_t n = 0;
    b->Lock(0, static_cast<uint32_t>(bytes.size()), &p, &n, nullptr, nullptr);
    std::memcpy(p, bytes.data(), n);
    b->Unlock();
}

void BM_MixerFifteenSources(benchmark::State& state) {
    platform::Audio audio;
    for (const Source& s : kSources) {
        platform::AudioBuffer* b =
            audio.CreateBuffer(s.channels, s.rate, 16, s.rate * s.channels * 2, s.is3D);
        Fill(b, s);
        b->SetVolume(-600);
        if (s.is3D) {
            b->SetPosition3D(-3, 0, 20);
        }
        b->Play(true);
    }
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        audio.Render(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rendered_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerFifteenSources);

void BM_SdlMixAudioFormatFifteenSources(benchmark::State& state) {
    std::vector<std::vector<int16_t>> converted;
    for (size_t i = 0; i < std::size(kSources); ++i) {
        tools::SignalSpec spec;
        spec.channels = 2;
        spec.rate = 48000;
        spec.frames = kFrames;
        spec.amplitude = 0.05;
        converted.push_back(tools::MakeSignal(spec));
    }
    const int volume = SDL_MIX_MAXVOLUME / 2;
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        std::memset(out.data(), 0, out.size() * 2);
        for (const auto& src : converted) {
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                               reinterpret_cast<const Uint8*>(src.data()), AUDIO_S16SYS,
                               static_cast<Uint32>(out.size() * 2), volume);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rendered_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SdlMixAudioFormatFifteenSources);

}  // namespace
