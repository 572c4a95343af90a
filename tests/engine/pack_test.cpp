/*
 * Tests JnPack end to end: tools::BuildPack makes an archive in memory, the fixture writes it to a
 * temporary folder, and JnPack opens it from there for lookups, whole loads and positioned reads.
 * The tests of bad input patch the built bytes before writing them, so they depend on the layout:
 * a 16-byte header with the version at 6, the data size at 8 and the entry count at 12, then the
 * entry data, then the directory. Loaded streams and entry handles belong to the caller, which is
 * why the tests hold them in unique_ptr.
 */
#include "engine/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// Repeatable test data: the same n and seed give the same bytes. Every seventh byte is the high
// byte of a wrapping 32-bit generator, the others are i / 3 cut to eight bits, so bytes 1 to 6 are
// 0, 0, 1, 1, 1, 2. That mixes slow runs with noise for the coders.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>((i % 7 == 0) ? (x >> 24) : (i / 3));
    }
    return v;
}

// Uses EXPECT, not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
// value. After a failed build the test goes on with whatever is in out.
std::vector<uint8_t> Build(const std::vector<PackInput>& inputs, PackOptions options = {}) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(tools::BuildPack(inputs, options, out, &error)) << error;
    return out;
}

// A null stream and an empty one both give "", so comparing with "" cannot tell a failed load from
// an empty entry. Check the pointer first where that matters.
std::string Contents(JnMemoryStream* s) {
    if (!s || s->GetSize() == 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(s->Data()), static_cast<size_t>(s->GetSize()));
}

// gtest makes a new fixture object for every test, so each test gets its own TempDir and file
// names may repeat between tests.
class PackTest : public ::testing::Test {
protected:
    // The iterator-range constructor keeps zero bytes; building the string from a char pointer
    // would stop at the first one.
    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        return dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    testsupport::TempDir dir;
};

// 0x6F91 is the well-known check value of CRC-16/MCRF4XX. No input gives the start value 0xFFFF,
// and getting it from the second call on the same object shows that nothing carries over from the
// first.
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
            // One file name serves all 20 combinations. The pack of the previous round is
            // destroyed at the end of its loop body, before the file is written again.
            const auto path = Write(
                "a.pak",
                Build({{"bg001.png", Bytes("picture")}, {"Big.bin", big}, {"empty", {}}}, options));
            JnPack pack;
            ASSERT_TRUE(pack.Open(Wide(path))) << version;
            EXPECT_EQ(pack.Version(), version);
            ASSERT_EQ(pack.EntryCount(), 3);
            // Lookups use other letter cases than the stored names, here and for Big.bin below, so
            // a case-sensitive comparison fails the test.
            std::unique_ptr<JnMemoryStream> s(pack.LoadEntry("Bg001.PNG"));
            EXPECT_EQ(Contents(s.get()), "picture");
            s.reset(pack.LoadEntry("big.BIN"));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->GetSize(), 70000);
            EXPECT_TRUE(std::equal(big.begin(), big.end(), s->Data()));
            // Entry 1 is Big.bin. The recorded kind is checked from 0x0200 on; for 0x0100 the test
            // relies on the contents alone.
            if (version >= 0x0200 && kind == PackKind::kComplement) {
                EXPECT_EQ(pack.Entry(1).kind, 3);
            }
            if (version < 0x0300) {
                // Before 0x0300 the entries report a fixed default file time and a checksum flag
                // of 0.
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
    // 21 characters without an extension, and 25 once ".png" is added, which is the longest name
    // the archive takes.
    const std::string name21(21, 'n');
    const auto path = Write("names.pak", Build({{"first.txt", Bytes("1")},
                                                {"FIRST.TXT", Bytes("2")},  // same name, later
                                                {name21, Bytes("21")},
                                                {"noext", Bytes("x")},
                                                {name21 + ".png", Bytes("25")}}));
    JnPack pack;
    ASSERT_TRUE(pack.Open(Wide(path)));
    // Two entries differ only in letter case, so they count as the same name, and the lookup gives
    // the one with the lower index.
    EXPECT_EQ(pack.Find("First.Txt"), 0);
    EXPECT_EQ(pack.Find(name21.c_str()), 2);
    EXPECT_EQ(pack.Find("NOEXT"), 3);
    // A trailing dot is part of the name: "noext." does not match "noext".
    EXPECT_EQ(pack.Find("noext."), -1);
    EXPECT_EQ(pack.Find(std::string(26, 'n').c_str()), -1);
    EXPECT_EQ(pack.Find("missing"), -1);
    // Room for the longest name, 25 bytes, and its terminating zero.
    char buf[26];
    EXPECT_TRUE(pack.GetEntryName(2, buf));
    EXPECT_EQ(std::string(buf), name21);
    EXPECT_TRUE(pack.GetEntryName(4, buf));  // 25 bytes, the longest name
    EXPECT_EQ(std::string(buf), name21 + ".png");
    EXPECT_EQ(pack.Find((name21 + ".PNG").c_str()), 4);
    // Valid indices run from 0 to 4 here, so 5 is the first one past the end.
    EXPECT_FALSE(pack.GetEntryName(5, buf));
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
    // Origin 2 counts from the end: 10 - 5 = 5.
    EXPECT_TRUE(pack.SeekEntry(e.get(), -5, 2));
    EXPECT_EQ(e->position, 5);
    EXPECT_EQ(pack.ReadEntry(buf, 10, e.get()), 0);  // only 5 left
    EXPECT_EQ(e->position, 5);
    // The result is 1 for a complete read, not the number of bytes. A read is all or nothing, and
    // a read of 0 bytes also returns 0, as the next check shows.
    EXPECT_EQ(pack.ReadEntry(buf, 5, e.get()), 1);
    EXPECT_EQ(std::string(buf, 5), "56789");
    EXPECT_EQ(pack.ReadEntry(buf, 0, e.get()), 0);
    // Seeks are clamped to the entry and still succeed: 100 from the start becomes 10, and then
    // -100 from the current position becomes 0.
    EXPECT_TRUE(pack.SeekEntry(e.get(), 100, 0));
    EXPECT_EQ(e->position, 10);
    EXPECT_TRUE(pack.SeekEntry(e.get(), -100, 1));
    EXPECT_EQ(e->position, 0);
    EXPECT_FALSE(pack.SeekEntry(nullptr, 0, 0));
    EXPECT_EQ(pack.ReadEntry(buf, 1, nullptr), 0);
}

TEST_F(PackTest, HeaderAndDirectoryRefusals) {
    std::vector<uint8_t> good = Build({{"a", Bytes("abc")}}, {0x0301, PackKind::kStored});
    // One field of the header is overwritten per case. The version is written with width 2 because
    // four bytes at offset 6 would also change the low half of the data size at 8.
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
        // Starts from the intact archive each time, so the damage of one case does not carry into
        // the next.
        std::vector<uint8_t> bytes = good;
        if (c.width == 2) {
            tools::PutU16(bytes, c.at, static_cast<uint16_t>(c.value));
        } else {
            tools::PutU32(bytes, c.at, c.value);
        }
        JnPack pack;
        EXPECT_EQ(pack.Open(Wide(Write("h.pak", bytes))), c.opens) << c.what;
        EXPECT_EQ(pack.EntryCount(), c.entries) << c.what;
        // Holds after a refused Open as well as for an archive that opens with no entries.
        EXPECT_EQ(pack.Find("a"), -1) << c.what;
    }
    JnPack pack;
    // 15 bytes are one short of the 16-byte header.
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
        // With a single entry, its 48-byte directory record is followed by two closing bytes at
        // the end of the file. In the record the offset is at 24, the size at 28 and the stored
        // size at 32.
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
            // Open accepts these archives. The values of an entry are checked when it is loaded,
            // so the refusal has to show in LoadEntry.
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
            // The size field keeps saying 5000, so the decoder is asked for more than half of the
            // coded bytes can give.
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
    // A 0x0200 archive without closing bytes: 16 of header, 3000 of data and a 40-byte record.
    const std::vector<uint8_t> good = Build({{"x", Pattern(3000, 1)}}, {0x0200, PackKind::kStored});
    // Cut inside the entry: the directory is gone with it, so the archive does
    // not open and nothing loads.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 16 + 1500);
    JnPack pack;
    EXPECT_FALSE(pack.Open(Wide(Write("t.pak", cut))));
    EXPECT_EQ(pack.LoadEntry("x"), nullptr);
    // A data size that no longer covers the entry: refused, not zero-padded.
    std::vector<uint8_t> shrunk = good;
    // The directory is found through the data size, so both must shrink together: 1500 bytes are
    // removed and the record now starts at 16 + 1500. The archive opens, but its entry still
    // claims 3000 bytes.
    tools::PutU32(shrunk, 8, 1500);
    shrunk.erase(shrunk.begin() + 16 + 1500, shrunk.begin() + 16 + 3000);
    ASSERT_TRUE(pack.Open(Wide(Write("t.pak", shrunk))));
    EXPECT_EQ(pack.LoadEntry("x"), nullptr);
    EXPECT_EQ(pack.OpenEntry("x"), nullptr);
}

// At the end of the entry, for raw and decoded entries alike: a read of
// more than is left returns 0 and leaves the position, origin 2 counts back
// from the size.
TEST_F(PackTest, ReadAndSeekAtTheEndOfEveryKind) {
    const std::vector<uint8_t> data = Pattern(40000, 4);
    for (PackKind kind :
         {PackKind::kStored, PackKind::kLz, PackKind::kBlockSort, PackKind::kComplement}) {
        const auto path = Write("k.pak", Build({{"e", data}}, {0x0301, kind}));
        JnPack pack;
        ASSERT_TRUE(pack.Open(Wide(path)));
        std::unique_ptr<JnPackEntry> e(pack.OpenEntry("E"));
        ASSERT_NE(e, nullptr) << static_cast<int>(kind);
        // A stored entry is read from the file on demand; the other kinds are decoded when the
        // handle is opened. The checks below must hold for both ways.
        EXPECT_EQ(e->decoded != nullptr, kind != PackKind::kStored);
        EXPECT_EQ(e->Limit(), 40000);
        std::vector<uint8_t> buf(16);
        EXPECT_TRUE(pack.SeekEntry(e.get(), -5, 2));
        EXPECT_EQ(e->position, 40000 - 5);
        EXPECT_EQ(pack.ReadEntry(buf.data(), 10, e.get()), 0);
        EXPECT_EQ(e->position, 40000 - 5);
        EXPECT_EQ(pack.ReadEntry(buf.data(), 5, e.get()), 1);
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 5, data.end() - 5));
        EXPECT_EQ(e->position, 40000);
        EXPECT_EQ(pack.ReadEntry(buf.data(), 1, e.get()), 0);
        EXPECT_TRUE(pack.SeekEntry(e.get(), 12345, 0));
        EXPECT_EQ(pack.ReadEntry(buf.data(), 16, e.get()), 1);
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + 12345));
        // The position is 12345 + 16 = 12361, far from the end, so the 0 below comes from the
        // closed archive and not from running out of data. That includes entries already decoded.
        pack.Close();
        EXPECT_EQ(pack.ReadEntry(buf.data(), 1, e.get()), 0);  // closed archive
    }
}

// Kinds other than 0 to 3 are raw bytes bounded by the stored size.
TEST_F(PackTest, OtherKindsReadRawUpToTheStoredSize) {
    const std::string bytes = "0123456789ABCDEFGHIJ";  // "e" is the first ten bytes
    for (uint16_t version : {0x0200, 0x0301}) {
        std::vector<uint8_t> good =
            Build({{"e", Bytes(bytes.substr(0, 10))}, {"pad", Bytes(bytes.substr(10))}},
                  {version, PackKind::kStored});
        const size_t entrySize = version == 0x0200 ? 40 : 48;
        // The start of the first of two records. 0x0200 has 40-byte records up to the end of the
        // file, 0x0301 has 48-byte ones and two closing bytes.
        const size_t dirAt = good.size() - (version == 0x0200 ? 0 : 2) - 2 * entrySize;
        // The kind is at offset 36 of the record. It was 0 for a stored entry, so changing the low
        // byte is enough to make it 7.
        good[dirAt + 36] = 7;
        struct Case {
            uint32_t stored;
            const char* loads;  // null: LoadEntry gives null
            int32_t readable;   // what a handle can read
        };
        const Case cases[] = {
            {10, "0123456789", 10},
            {15, "0123456789", 15},  // LoadEntry takes the size, a handle the stored size
            {4, nullptr, 4},         // never whole: refused before allocating
            {0, nullptr, 0},
        };
        // With a stored size of 15 a handle reads on into the first five bytes of "pad", while
        // LoadEntry still returns the ten bytes of the size field.
        for (const Case& c : cases) {
            std::vector<uint8_t> archive = good;
            tools::PutU32(archive, dirAt + 32, c.stored);
            JnPack pack;
            ASSERT_TRUE(pack.Open(Wide(Write("o.pak", archive))));
            std::unique_ptr<JnMemoryStream> s(pack.LoadEntry("e"));
            if (c.loads) {
                EXPECT_EQ(Contents(s.get()), c.loads) << c.stored;
            } else {
                EXPECT_EQ(s, nullptr) << c.stored;
            }
            std::unique_ptr<JnPackEntry> e(pack.OpenEntry("e"));
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->decoded, nullptr);
            // Seeking to the end shows the handle's limit as its position.
            EXPECT_TRUE(pack.SeekEntry(e.get(), 0, 2));
            EXPECT_EQ(e->position, c.readable);
            EXPECT_TRUE(pack.SeekEntry(e.get(), 0, 0));
            std::string buf(32, '\0');
            EXPECT_EQ(pack.ReadEntry(buf.data(), c.readable + 1, e.get()), 0);
            if (c.readable > 0) {
                EXPECT_EQ(pack.ReadEntry(buf.data(), c.readable, e.get()), 1);
                EXPECT_EQ(buf.substr(0, static_cast<size_t>(c.readable)),
                          bytes.substr(0, static_cast<size_t>(c.readable)));
            }
        }
    }
}

// The archive shrinks on disk after it was opened: every kind loads null
// instead of zero-padded data, and a raw handle's read returns 0.
TEST_F(PackTest, ShortReadsAfterOpenGiveNoData) {
    const std::vector<uint8_t> data = Pattern(50000, 6);
    std::vector<PackInput> inputs;
    for (int kind = 0; kind <= 3; ++kind) {
        PackInput in{"k" + std::to_string(kind), data};
        // The kind set on an input overrides the kStored of the options, which gives one archive
        // with all four kinds.
        in.kind = kind;
        inputs.push_back(in);
    }
    const std::vector<uint8_t> good = Build(inputs, {0x0301, PackKind::kStored});
    const auto path = Write("s.pak", good);
    JnPack pack;
    ASSERT_TRUE(pack.Open(Wide(path)));
    std::unique_ptr<JnPackEntry> raw(pack.OpenEntry("k0"));
    ASSERT_NE(raw, nullptr);
    // The directory was read by Open, so lookups and Entry() keep working after the cut. k0 loses
    // its last 30000 bytes and the others all of theirs.
    std::filesystem::resize_file(path, 16 + 20000);  // inside the first entry
    for (int kind = 0; kind <= 3; ++kind) {
        const std::string name = "k" + std::to_string(kind);
        EXPECT_EQ(pack.Entry(kind).kind, kind);
        std::unique_ptr<JnMemoryStream> s(pack.LoadEntry(name.c_str()));
        EXPECT_EQ(s, nullptr) << name;
        // Kinds 1 to 3 need their data while the handle is being opened, so the failure already
        // shows there.
        if (kind != 0) {
            EXPECT_EQ(pack.OpenEntry(name.c_str()), nullptr) << name;
        }
    }
    std::vector<uint8_t> buf(1000);
    // 19500 + 1000 is within the entry's 50000 bytes but past the 20000 left on disk, so the limit
    // check passes and the file read comes up short.
    EXPECT_TRUE(pack.SeekEntry(raw.get(), 19500, 0));
    EXPECT_EQ(pack.ReadEntry(buf.data(), 1000, raw.get()), 0);
    // A failed read does not spoil the handle: data that is still on disk can be read afterwards.
    EXPECT_TRUE(pack.SeekEntry(raw.get(), 0, 0));
    EXPECT_EQ(pack.ReadEntry(buf.data(), 1000, raw.get()), 1);
}

TEST_F(PackTest, LoadedStreamsOutliveTheArchive) {
    const auto path = Write("l.pak", Build({{"a.txt", Bytes("kept")}}, {0x0301, PackKind::kLz}));
    JnPack pack;
    ASSERT_TRUE(pack.Open(Wide(path)));
    std::unique_ptr<JnMemoryStream> s(pack.LoadEntry("a.txt"));
    // The stream must hold its own data, since it is read after the archive is closed.
    pack.Close();
    EXPECT_FALSE(pack.IsOpen());
    EXPECT_EQ(pack.LoadEntry("a.txt"), nullptr);
    EXPECT_EQ(pack.OpenEntry("a.txt"), nullptr);
    EXPECT_EQ(Contents(s.get()), "kept");
    // Reopening a second archive closes the first one's state.
    const auto other = Write("m.pak", Build({{"b", Bytes("b")}}, {0x0100, PackKind::kStored}));
    // Two opens with no Close between them: the second must drop the entries of the first.
    ASSERT_TRUE(pack.Open(Wide(path)));
    ASSERT_TRUE(pack.Open(Wide(other)));
    EXPECT_EQ(pack.Version(), 0x0100);
    EXPECT_EQ(pack.Find("a.txt"), -1);
    EXPECT_EQ(pack.Find("B"), 0);
}

}  // namespace
