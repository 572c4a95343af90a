#include "engine/pack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "pack_tool.h"
#include "platform/files.h"
#include "script_binary.h"
#include "support/temp_dir.h"

namespace {

using tools::PackInput;
using tools::PackKind;
using tools::PackOptions;

JnStringW Wide(const std::filesystem::path& p) {
    std::u16string w;
    platform::Utf8ToUtf16(p.string(), w);
    return JnStringW(w.c_str());
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>((i % 7 == 0) ? (x >> 24) : (i / 3));
    }
    return v;
}

std::vector<uint8_t> Build(const std::vector<PackInput>& inputs, PackOptions options = {}) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(tools::BuildPack(inputs, options, out, &error)) << error;
    return out;
}

std::string Contents(JnMemoryStream* s) {
    if (!s || s->GetSize() == 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(s->Data()), static_cast<size_t>(s->GetSize()));
}

class PackTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        return dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    testsupport::TempDir dir;
};

TEST(JnCrc16, CheckValue) {
    JnCrc16 crc;
    EXPECT_EQ(crc.Compute("123456789", 9), 0x6F91);
    EXPECT_EQ(crc.Compute("", 0), 0xFFFF);
}

TEST_F(PackTest, EveryVersionAndKindYieldsTheSameEntries) {
    const std::vector<uint8_t> big = Pattern(70000, 3);  // two full 32768 blocks and a part
    for (uint16_t version : {0x0100, 0x0200, 0x0300, 0x0301}) {
        for (PackKind kind : {PackKind::kStored, PackKind::kLz, PackKind::kBlockSort,
                              PackKind::kComplement, PackKind::kBest}) {
            PackOptions options;
            options.version = version;
            options.kind = kind;
            const auto path = Write(
                "a.pak",
                Build({{"bg001.png", Bytes("picture")}, {"Big.bin", big}, {"empty", {}}}, options));
            JnPack pack;
            ASSERT_TRUE(pack.Open(Wide(path))) << version;
            EXPECT_EQ(pack.Version(), version);
            ASSERT_EQ(pack.EntryCount(), 3);
            std::unique_ptr<JnMemoryStream> s(pack.LoadEntry("Bg001.PNG"));
            EXPECT_EQ(Contents(s.get()), "picture");
            s.reset(pack.LoadEntry("big.BIN"));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->GetSize(), 70000);
            EXPECT_TRUE(std::equal(big.begin(), big.end(), s->Data()));
            if (version >= 0x0200 && kind == PackKind::kComplement) {
                EXPECT_EQ(pack.Entry(1).kind, 3);
            }
            if (version < 0x0300) {
                EXPECT_EQ(pack.Entry(0).fileTime, JnPack::kDefaultFileTime);
                EXPECT_EQ(pack.Entry(0).checksumFlag, 0);
            }
            s.reset(pack.LoadEntry("empty"));
            ASSERT_NE(s, nullptr);
            EXPECT_FALSE(s->IsOpen());  // a size-0 entry has no buffer
        }
    }
}

TEST_F(PackTest, NamesAndLookup) {
    const std::string name21(21, 'n');
    const auto path = Write("names.pak", Build({{"first.txt", Bytes("1")},
                                                {"FIRST.TXT", Bytes("2")},  // same name, later
                                                {name21, Bytes("21")},
                                                {"noext", Bytes("x")}}));
    JnPack pack;
    ASSERT_TRUE(pack.Open(Wide(path)));
    EXPECT_EQ(pack.Find("First.Txt"), 0);
    EXPECT_EQ(pack.Find(name21.c_str()), 2);
    EXPECT_EQ(pack.Find("NOEXT"), 3);
    EXPECT_EQ(pack.Find("noext."), -1);
    EXPECT_EQ(pack.Find(std::string(26, 'n').c_str()), -1);
    EXPECT_EQ(pack.Find("missing"), -1);
    char buf[26];
    EXPECT_TRUE(pack.GetEntryName(2, buf));
    EXPECT_EQ(std::string(buf), name21);
    EXPECT_FALSE(pack.GetEntryName(4, buf));
    EXPECT_FALSE(pack.GetEntryName(-1, buf));
    pack.Close();
    EXPECT_EQ(pack.Find("first.txt"), -1);
    EXPECT_FALSE(pack.GetEntryName(0, buf));
}

TEST_F(PackTest, EntryReadsAndSeeks) {
    const auto path = Write("r.pak", Build({{"raw", Bytes("0123456789")}, {"c", Bytes("abcdef")}},
                                           {0x0301, PackKind::kStored}));
    JnPack pack;
    ASSERT_TRUE(pack.Open(Wide(path)));
    std::unique_ptr<JnPackEntry> e(pack.OpenEntry("raw"));
    ASSERT_NE(e, nullptr);
    char buf[16] = {};
    EXPECT_TRUE(pack.SeekEntry(e.get(), -5, 2));
    EXPECT_EQ(e->position, 5);
    EXPECT_EQ(pack.ReadEntry(buf, 10, e.get()), 0);  // only 5 left
    EXPECT_EQ(e->position, 5);
    EXPECT_EQ(pack.ReadEntry(buf, 5, e.get()), 1);
    EXPECT_EQ(std::string(buf, 5), "56789");
    EXPECT_EQ(pack.ReadEntry(buf, 0, e.get()), 0);
    EXPECT_TRUE(pack.SeekEntry(e.get(), 100, 0));
    EXPECT_EQ(e->position, 10);
    EXPECT_TRUE(pack.SeekEntry(e.get(), -100, 1));
    EXPECT_EQ(e->position, 0);
    EXPECT_FALSE(pack.SeekEntry(nullptr, 0, 0));
    EXPECT_EQ(pack.ReadEntry(buf, 1, nullptr), 0);
}

TEST_F(PackTest, HeaderAndDirectoryRefusals) {
    std::vector<uint8_t> good = Build({{"a", Bytes("abc")}}, {0x0301, PackKind::kStored});
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
        bool opens;
        int entries;
    };
    const Case cases[] = {
        {"version 0x0400", 6, 0x0400, 2, false, 0},
        {"N = 0", 12, 0, 4, true, 0},
        {"N negative", 12, 0xFFFFFFFF, 4, true, 0},
        {"N huge", 12, 0x7FFFFFFF, 4, false, 0},
        {"N one too many", 12, 2, 4, false, 0},
        {"D beyond the file", 8, 0x10000000, 4, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.width == 2) {
            tools::PutU16(bytes, c.at, static_cast<uint16_t>(c.value));
        } else {
            tools::PutU32(bytes, c.at, c.value);
        }
        JnPack pack;
        EXPECT_EQ(pack.Open(Wide(Write("h.pak", bytes))), c.opens) << c.what;
        EXPECT_EQ(pack.EntryCount(), c.entries) << c.what;
        EXPECT_EQ(pack.Find("a"), -1) << c.what;
    }
    JnPack pack;
    EXPECT_FALSE(
        pack.Open(Wide(Write("short.pak", std::vector<uint8_t>(good.begin(), good.begin() + 15)))));
    EXPECT_FALSE(pack.Open(Wide(dir / "missing.pak")));
    EXPECT_FALSE(pack.Open(Wide(dir.Path())));  // a folder is not an archive
}

TEST_F(PackTest, MalformedEntriesGiveNoData) {
    const std::vector<uint8_t> data = Pattern(5000, 9);
    for (PackKind kind :
         {PackKind::kStored, PackKind::kLz, PackKind::kBlockSort, PackKind::kComplement}) {
        const std::vector<uint8_t> good = Build({{"e", data}}, {0x0301, kind});
        const size_t dirAt = good.size() - 2 - 48;
        const uint32_t dataSize = tools::GetU32(good, 8);
        struct Case {
            const char* what;
            size_t at;
            uint32_t value;
        };
        const Case cases[] = {
            {"negative offset", dirAt + 24, 0xFFFFFFF0},
            {"offset past the data", dirAt + 24, dataSize},
            {"negative size", dirAt + 28, 0x80000000},
            {"size beyond the cap", dirAt + 28, 0x7FFFFFFF},
            {"stored size past the data", dirAt + 32, dataSize + 1},
        };
        for (const Case& c : cases) {
            std::vector<uint8_t> bytes = good;
            tools::PutU32(bytes, c.at, c.value);
            JnPack pack;
            ASSERT_TRUE(pack.Open(Wide(Write("m.pak", bytes))));
            std::unique_ptr<JnMemoryStream> s(pack.LoadEntry("e"));
            if ((kind == PackKind::kStored || kind == PackKind::kComplement) &&
                c.at == dirAt + 32) {
                continue;  // stored and complemented entries never use the stored size
            }
            EXPECT_EQ(s, nullptr) << c.what << " kind " << static_cast<int>(kind);
        }
        // A corrupt coded body: decoded entries must not come back zero-padded.
        if (kind == PackKind::kLz || kind == PackKind::kBlockSort) {
            std::vector<uint8_t> bytes = good;
            const uint32_t stored = tools::GetU32(good, dirAt + 32);
            tools::PutU32(bytes, dirAt + 32, stored / 2);  // the stream ends early
            JnPack pack;
            ASSERT_TRUE(pack.Open(Wide(Write("m.pak", bytes))));
            std::unique_ptr<JnMemoryStream> s(pack.LoadEntry("e"));
            EXPECT_EQ(s, nullptr);
        }
    }
}

TEST_F(PackTest, TruncatedInsideAnEntryLoadsNull) {
    const std::vector<uint8_t> good = Build({{"x", Pattern(3000, 1)}}, {0x0200, PackKind::kStored});
    // Cut inside the entry: the directory is gone with it, so the archive does
    // not open and nothing loads.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 16 + 1500);
    JnPack pack;
    EXPECT_FALSE(pack.Open(Wide(Write("t.pak", cut))));
    EXPECT_EQ(pack.LoadEntry("x"), nullptr);
    // A data size that no longer covers the entry: refused, not zero-padded.
    std::vector<uint8_t> shrunk = good;
    tools::PutU32(shrunk, 8, 1500);
    shrunk.erase(shrunk.begin() + 16 + 1500, shrunk.begin() + 16 + 3000);
    ASSERT_TRUE(pack.Open(Wide(Write("t.pak", shrunk))));
    EXPECT_EQ(pack.LoadEntry("x"), nullptr);
    EXPECT_EQ(pack.OpenEntry("x"), nullptr);
}

}  // namespace
