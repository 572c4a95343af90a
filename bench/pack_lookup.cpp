// Name lookup and whole-entry loads of pack archives, beside reading the
// same bytes from a plain file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_system.h"
#include "engine/pack.h"
#include "engine/stream.h"
#include "pack_tool.h"

namespace {

// Writes its archives and the plain file to the temporary directory and keeps their paths. The
// names are not changed after construction, so the c_str pointers given to the lookups stay valid.
struct Fixture {
    std::filesystem::path dir;
    std::string archive;
    std::string bigArchive;
    std::string bigFile;
    std::vector<std::string> names;

    Fixture() {
        dir = std::filesystem::temp_directory_path() / "lumivane-bench-pack";
        std::filesystem::create_directories(dir);
        std::vector<tools::PackInput> inputs;
        // The 16-byte entries keep the data small beside the 5000 names. Zero padding makes name
        // order equal index order: 42 becomes bg00042.png.
        for (int i = 0; i < 5000; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "bg%05d.png", i);
            names.push_back(name);
            inputs.push_back({name, std::vector<uint8_t>(16, static_cast<uint8_t>(i))});
        }
        archive = Write("names.pak", inputs);
        std::vector<uint8_t> big(1 << 20);
        for (size_t i = 0; i < big.size(); ++i) {
            // The value wraps at 256, so index 9 gives 279 - 256 = 23.
            big[i] = static_cast<uint8_t>(i * 31);
        }
        bigArchive = Write("big.pak", {{"big.bin", big}});
        bigFile = (dir / "big.bin").string();
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a benchmark opens it.
        std::ofstream(bigFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(big.data()),
                   static_cast<std::streamsize>(big.size()));
    }
    // Builds the archive in memory, writes it in one go and returns the full path for opening it
    // later.
    std::string Write(const std::string& file, const std::vector<tools::PackInput>& inputs) {
        std::vector<uint8_t> bytes;
        tools::BuildPack(inputs, {}, bytes, nullptr);
        const auto path = (dir / file).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Widens char by char, one UTF-16 unit for each byte, so it expects an ASCII path.
    static JnStringW Wide(const std::string& s) {
        std::u16string w(s.begin(), s.end());
        return JnStringW(w.c_str());
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

// Opening the archive, and building the fixture if this is its first use, happens before the loop,
// so only the lookups are timed.
void BM_FindIn5000(benchmark::State& state) {
    JnPack pack;
    pack.Open(Fixture::Wide(Data().archive));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pack.Find(Data().names[i].c_str()));
        // 2503 shares no factor with 5000, so the walk 0, 2503, 6, 2509 and so on visits every
        // name once before it repeats, and successive lookups land far apart.
        i = (i + 2503) % Data().names.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindIn5000);

void BM_ExistsAndLoadFile(benchmark::State& state) {
    JnFileSystem fs;
    fs.SetPack(Fixture::Wide(Data().archive));
    size_t i = 0;
    for (auto _ : state) {
        const char* name = Data().names[i].c_str();
        if (fs.Exists(name)) {
            // The loaded block goes back to the file system that produced it, so memory does not
            // pile up over the iterations.
            fs.FreeFile(fs.LoadFile(name));
        }
        i = (i + 2503) % Data().names.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExistsAndLoadFile);

void BM_LoadFile1MBStored(benchmark::State& state) {
    JnFileSystem fs;
    fs.SetPack(Fixture::Wide(Data().bigArchive));
    for (auto _ : state) {
        fs.FreeFile(fs.LoadFile("big.bin"));
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_LoadFile1MBStored);

void BM_ReadPlainFile1MB(benchmark::State& state) {
    // Allocated once outside the loop; opening and closing the file are part of each timed
    // iteration.
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        std::FILE* f = std::fopen(Data().bigFile.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_ReadPlainFile1MB);

}  // namespace
