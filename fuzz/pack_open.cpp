// Opens arbitrary bytes as a pack archive and loads every entry (the
// directory must fit in the input, so there are at most size / 32 of them).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/pack.h"
#include "engine/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("lumivane-fuzz-pack-" + std::to_string(std::random_device{}()) + ".pak"))
            .string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::u16string wide(path.begin(), path.end());
    JnPack pack;
    if (pack.Open(JnStringW(wide.c_str()))) {
        for (int32_t i = 0; i < pack.EntryCount(); ++i) {
            std::unique_ptr<JnMemoryStream> s(pack.LoadEntryAt(i));
            if (s && s->GetSize() != pack.Entry(i).size) {
                __builtin_trap();
            }
            pack.Find(pack.EntryName(i).c_str());
            std::unique_ptr<JnPackEntry> e(pack.OpenEntryAt(i));
            if (e) {
                char buf[64];
                pack.SeekEntry(e.get(), 3, 0);
                pack.ReadEntry(buf, sizeof(buf), e.get());
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
