// The sound bank's plays with decoding included, beside bare decoding of the
// same files through JnOggStream: a 1-second effect (PlaySe) and a 10-second
// voice (PlayVoice); and one fade step with every channel fading.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_system.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "ogg_writer.h"
#include "platform/audio.h"
#include "sound/ogg_stream.h"
#include "sound/sound_bank.h"
#include "sound/sound_device.h"
#include "sound/sound_globals.h"

namespace {

// A World writes two generated Ogg clips to a temporary folder, keeps their bytes in memory, and
// sets up a silent sound device, a file system and the bank. The play benchmarks go through the
// bank and the files, while the decode benchmarks hand the kept bytes to DecodeBare, so the
// difference is the bank's own cost plus file access. All share one World, made at first use and
// torn down at exit. The constructor's order matters, and the destructor undoes it from the bank
// downwards.
struct World {
    World() {
        folder = std::filesystem::temp_directory_path() /
                 ("lumivane-bench-bank-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        Write("se.ogg", 1, 44100, 1.0);
        Write("voice.ogg", 1, 44100, 10.0);
        // Chosen before the device is created and initialised, so the benchmark needs no sound
        // hardware.
        platform::SetDefaultAudioOutput(platform::Audio::Output::kNone);
        GetEngineGlobals().tracker = &tracker;
        sound = tracker.CreateDSound();
        sound->SetWindow(this);
        sound->SetRate(48000);
        sound->Initialize();
        InstallSoundDevice(sound);
        files = tracker.CreateFileSystem();
        const std::string path = folder.string();
        files->SetFolder(JnStringW(std::u16string(path.begin(), path.end()).c_str()));
    }
    ~World() {
        // The bank lets go of its sounds while the device and file system still exist. The device
        // is then uninstalled before its release, so the global never points to a freed one.
        bank.ReleaseAll();
        tracker.ReleaseFileSystem(files);
        InstallSoundDevice(nullptr);
        tracker.ReleaseDSound(sound);
        GetEngineGlobals().tracker = nullptr;
        std::filesystem::remove_all(folder);
    }
    void Write(const std::string& name, int channels, int rate, double seconds) {
        tools::SignalSpec spec;
        spec.kind = tools::SignalKind::kTonePerSecond;
        spec.channels = channels;
        spec.rate = rate;
        // 10 seconds at 44100 give 441000 frames.
        spec.frames = static_cast<int64_t>(seconds * rate);
        const auto bytes = tools::WriteOggClip(spec);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything loads it.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        data[name] = bytes;
    }
    std::filesystem::path folder;
    std::map<std::string, std::vector<uint8_t>> data;
    JnObjTracker tracker;
    TDSound* sound = nullptr;
    JnFileSystem* files = nullptr;
    // Declared last and so destroyed first, ahead of the tracker.
    SoundBank bank;
};

World& TheWorld() {
    static World world;
    return world;
}

// Decodes a whole clip in one read. The stream is declared before the decoder that reads from it,
// so it outlives it; the copy into it and the PCM buffer's allocation are part of the measured
// time.
void DecodeBare(const std::vector<uint8_t>& bytes) {
    JnMemoryStream s;
    s.SetSize(static_cast<int64_t>(bytes.size()));
    std::memcpy(s.Data(), bytes.data(), bytes.size());
    JnOggStream ogg(&s);
    std::vector<uint8_t> pcm(static_cast<size_t>(ogg.GetSize()));
    benchmark::DoNotOptimize(ogg.ReadPcm(pcm.data(), static_cast<int32_t>(pcm.size())));
}

void BM_PlaySeOneSecond(benchmark::State& state) {
    World& w = TheWorld();
    int i = 0;
    for (auto _ : state) {
        // Alternating places load the file each time (no same-place restart).
        benchmark::DoNotOptimize(w.bank.PlaySe(0, "se", w.files, (i++ % 2) * 50, 0));
    }
}
BENCHMARK(BM_PlaySeOneSecond)->Unit(benchmark::kMillisecond);

void BM_DecodeSeOneSecond(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        DecodeBare(w.data["se.ogg"]);
    }
}
BENCHMARK(BM_DecodeSeOneSecond)->Unit(benchmark::kMillisecond);

void BM_PlayVoiceTenSeconds(benchmark::State& state) {
    World& w = TheWorld();
    int i = 0;
    for (auto _ : state) {
        // The place alternates between 0 and 50 here too, so that each play loads and decodes the
        // voice again.
        benchmark::DoNotOptimize(w.bank.PlayVoice(0, "voice", w.files, (i++ % 2) * 50, 0));
    }
}
BENCHMARK(BM_PlayVoiceTenSeconds)->Unit(benchmark::kMillisecond);

void BM_DecodeVoiceTenSeconds(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        DecodeBare(w.data["voice.ogg"]);
    }
}
BENCHMARK(BM_DecodeVoiceTenSeconds)->Unit(benchmark::kMillisecond);

void BM_UpdateFadesAllFading(benchmark::State& state) {
    World& w = TheWorld();
    // Starts every channel before the timing, so the loop measures fade steps and no decoding.
    for (int c = 0; c < SoundBank::kEnvChannels; ++c) {
        w.bank.PlayEnv(c, "se", w.files, true, c * 20, 0);
    }
    int32_t ticks = 0;
    for (auto _ : state) {
        // Keep every channel fading: a fade in that never reaches its target.
        if (++ticks % 40 == 0) {
            // Restarting decodes the clip once per channel, far more work than a fade step, so it
            // is kept out of the timing.
            state.PauseTiming();
            for (int c = 0; c < SoundBank::kEnvChannels; ++c) {
                w.bank.Env(c).Stop(false);
                w.bank.PlayEnv(c, "se", w.files, true, c * 20, 0);
            }
            state.ResumeTiming();
        }
        w.bank.UpdateFades(1);
    }
}
// With a restart at every 40th tick, the fixed 20000 iterations make 500 restarts. This benchmark
// is registered last, so the channels it leaves playing do not run beside the others.
BENCHMARK(BM_UpdateFadesAllFading)->Iterations(20000);

}  // namespace
