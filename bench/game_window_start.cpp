// The game window's start-up under SDL's dummy drivers: from the window
// object's construction through Create, InitGame (with all 80 system sounds
// in the main data), Show and StartGame to the first frame presented on the
// SDL renderer. StopGame and Shutdown are outside the timing.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/game_window.h"
#include "app/system_window_host.h"
#include "engine/strings.h"
#include "ogg_writer.h"
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/sdl_presenter.h"
#include "sound_signal.h"

namespace {

// The program folder: Game_Pak with SysSE_00_01.ogg .. SysSE_09_08.ogg.
const std::filesystem::path& ProgramFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("lumivane_bench_start_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "Game_Pak");
        tools::SignalSpec spec;
        spec.frames = 12000;  // a quarter second
        const std::vector<uint8_t> clip = tools::WriteOggClip(spec);
        for (int set = 0; set < 10; ++set) {
            for (int n = 1; n <= 8; ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "SysSE_%02d_%02d.ogg", set, n);
                std::ofstream(dir / "Game_Pak" / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(clip.data()),
                           static_cast<std::streamsize>(clip.size()));
            }
        }
        return dir;
    }();
    return folder;
}

void BM_ConstructionToFirstPresentedFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The settings file goes into the benchmark's own folder.
    setenv("XDG_DATA_HOME", (ProgramFolder() / "user").c_str(), 1);
    const std::filesystem::path cwd = std::filesystem::current_path();
    const JnStringW folder = JnStringA(ProgramFolder().string().c_str()).Utf8ToWide();
    for (auto _ : state) {
        auto host = std::make_unique<SystemWindowHost>();
        GameWindowStartup startup;
        startup.display = &platform::SdlDisplay();
        startup.host = host.get();
        startup.programFolder = folder;
        GameWindowServices services;
        services.input = &platform::SystemInput();
        services.messages = &host->Messages();
        services.startup = &startup;
        auto window = std::make_unique<CGameWnd>(services);
        window->Create(u"Game", u"Script");
        const bool ok = window->InitGame();
        window->Show();
        window->StartGame();
        const bool presented = host->SdlPresenter() && host->SdlPresenter()->PresentPending();
        state.PauseTiming();
        if (!ok || !presented) {
            state.SkipWithError("the start-up failed or presented nothing");
        }
        window->StopGame();
        window->Shutdown();
        window.reset();
        host.reset();
        state.ResumeTiming();
    }
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(ProgramFolder());
    state.counters["goal_ms"] = 300;
}
BENCHMARK(BM_ConstructionToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
