// Cost of the save slot files: saving a full slot (both records filled and a
// busy thumbnail), reading it back, and reading the 8 slots of one page of
// the save screen (goal: a page under 50 ms). Files go to a temporary user
// data folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"
#include "scenario/save_files.h"

namespace {

// A temporary user data folder and a tracker for the whole run.
struct Environment {
    std::filesystem::path folder;
    JnObjTracker tracker;
    std::vector<uint8_t> thumbnail;

    Environment() {
        std::random_device rd;
        // The random number keeps two runs at the same time from sharing a folder, which the
        // destructor of either would delete.
        folder =
            std::filesystem::temp_directory_path() / ("lumivane-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(folder);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        // The engine gets a pointer to a member of this object, so it must be cleared again before
        // the object goes away.
        GetEngineGlobals().tracker = &tracker;

        // A screen-like picture: gradients with noise in the low bits.
        std::mt19937 rng(11);
        thumbnail.resize(savefiles::kThumbnailBytes);
        for (int y = 0; y < savefiles::kThumbnailHeight; ++y) {
            for (int x = 0; x < savefiles::kThumbnailWidth; ++x) {
                uint8_t* p = &thumbnail[(y * savefiles::kThumbnailWidth + x) * 4];
                p[0] = static_cast<uint8_t>(x + (rng() & 15));
                p[1] = static_cast<uint8_t>(y * 2 + (rng() & 15));
                // Four bytes per pixel, and sums past 255 wrap in the cast: for p[0], x = 250 with
                // noise 10 gives 260, stored as 4.
                p[2] = static_cast<uint8_t>((x ^ y) + (rng() & 7));
                p[3] = 0;
            }
        }
        // Different seeds give the two records different values and texts, so neither is a copy of
        // the other.
        FillState(GetGameState(), 1);
        FillState(GetSceneStartState(), 2);
    }
    ~Environment() {
        // Members are destroyed after this body, so the global pointer is reset while the tracker
        // still exists.
        GetEngineGlobals().tracker = nullptr;
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, which would end the
        // program inside a destructor.
        std::filesystem::remove_all(folder, ec);
    }

    // Every text field of the record in use, as after a long play.
    static void FillState(GameState& s, int seed) {
        s.Reset();
        std::mt19937 rng(static_cast<uint32_t>(seed));
        for (int i = 0; i < GameState::kGameValues; ++i) {
            s.gameValues[i] = static_cast<int32_t>(rng() % 1000);
        }
        for (auto& line : s.backlogLines) {
            std::snprintf(line, sizeof line, "line %u of the story, with some words in it %u",
                          static_cast<unsigned>(rng() % 100000), static_cast<unsigned>(rng()));
        }
        for (auto& line : s.pageText) {
            std::snprintf(line, sizeof line, "page text %u", static_cast<unsigned>(rng()));
        }
        for (auto& row : s.pageTextColours) {
            for (auto& c : row) {
                c = 0x00FFFFFF;
            }
        }
        // The loop above writes the lines straight into the array, so the positions of the newest
        // and oldest have to be set by hand.
        s.backlogNewest = 999;
        s.backlogOldest = 0;
    }
};

// Built on the first call and kept until the program exits, so all benchmarks share one folder,
// tracker and thumbnail. Each benchmark calls it before its timed loop, which keeps the set-up out
// of the measurement.
Environment& Env() {
    static Environment env;
    return env;
}

void BM_SaveGameFullSlot(benchmark::State& state) {
    Environment& env = Env();
    for (auto _ : state) {
        if (!SaveGame(1, env.thumbnail.data(), savefiles::kThumbnailBytes)) {
            state.SkipWithError("SaveGame failed");
            break;
        }
    }
}
BENCHMARK(BM_SaveGameFullSlot)->Unit(benchmark::kMillisecond);

void BM_BuildSaveImageFullSlot(benchmark::State& state) {
    Environment& env = Env();
    // Declared outside the loop, so later iterations can reuse its storage; after the loop it
    // still holds the last image, whose size becomes the counter.
    std::vector<uint8_t> image;
    for (auto _ : state) {
        if (!BuildSaveImage(GetGameState(), GetSceneStartState(), env.thumbnail.data(),
                            savefiles::kThumbnailBytes, image)) {
            state.SkipWithError("BuildSaveImage failed");
            break;
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["coded_bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_BuildSaveImageFullSlot)->Unit(benchmark::kMillisecond);

// What the save screen does for one slot: read it into a fresh record with
// its thumbnail, then free the thumbnail block.
bool ReadSlotForScreen(int32_t slot, GameState& record) {
    record.Reset();
    uint8_t* thumbnail = nullptr;
    int32_t count = 0;
    if (!ReadSaveSlot(slot, &record, nullptr, &thumbnail, &count)) {
        return false;
    }
    benchmark::DoNotOptimize(thumbnail);
    // The block goes back to the tracker that the engine globals point at. Without this, each slot
    // read would leave a thumbnail allocated for the rest of the run.
    if (thumbnail) {
        Env().tracker.Free(thumbnail);
    }
    return true;
}

void BM_ReadSaveSlotFullSlot(benchmark::State& state) {
    Environment& env = Env();
    // Writes the slot first, so this benchmark also works when a filter leaves out the ones that
    // save.
    if (!SaveGame(1, env.thumbnail.data(), savefiles::kThumbnailBytes)) {
        state.SkipWithError("SaveGame failed");
        return;
    }
    auto record = std::make_unique<GameState>();
    for (auto _ : state) {
        if (!ReadSlotForScreen(1, *record)) {
            state.SkipWithError("ReadSaveSlot failed");
            break;
        }
    }
}
BENCHMARK(BM_ReadSaveSlotFullSlot)->Unit(benchmark::kMillisecond);

void BM_ReadSavePage(benchmark::State& state) {
    Environment& env = Env();
    // Slots 9 to 16 make up the 8 of one page and stay clear of slot 1, which the other benchmarks
    // use. One iteration reads all 8, so the reported time is per page.
    for (int32_t slot = 9; slot <= 16; ++slot) {
        if (!SaveGame(slot, env.thumbnail.data(), savefiles::kThumbnailBytes)) {
            state.SkipWithError("SaveGame failed");
            return;
        }
    }
    auto record = std::make_unique<GameState>();
    for (auto _ : state) {
        for (int32_t slot = 9; slot <= 16; ++slot) {
            if (!ReadSlotForScreen(slot, *record)) {
                state.SkipWithError("ReadSaveSlot failed");
                // A break would leave only the slot loop and let the timed loop carry on.
                return;
            }
        }
    }
}
BENCHMARK(BM_ReadSavePage)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoadSystemData(benchmark::State& state) {
    // Called only for its effect: the data folder and the tracker must be in place before system
    // data is saved.
    Env();
    ReadMessageDb& db = GetReadMessageDb();
    db.Clear();
    // Adds scripts until 12 bytes or fewer remain below the capacity, so an almost full database
    // is saved and loaded. It relies on UsedBytes() growing with the scripts added.
    for (uint32_t script = 1; db.UsedBytes() + 12 < ReadMessageDb::kCapacity; ++script) {
        db.SetScriptVersion(script, 1);
        for (uint32_t line = 1; line < 400; line += 3) {
            db.MarkRead(script * ReadMessageDb::kLinesPerScript + line);
        }
    }
    for (auto _ : state) {
        // Loading runs only when saving succeeded, and one iteration times both together.
        if (!SaveSystemData() || !LoadSystemData()) {
            state.SkipWithError("system data failed");
            break;
        }
    }
}
BENCHMARK(BM_SaveAndLoadSystemData)->Unit(benchmark::kMillisecond);

}  // namespace
