/*
 * Runs the pack tool in-process through tools::RunLvpak, so no program is started. Lvpak passes
 * the argument list and hands back the exit status and the captured text, while Sample supplies
 * repeatable file contents. The tests build archives with "create" in a temporary folder, then
 * list, verify or extract them and compare the files. The damage tests read the archive back as a
 * string, change bytes at known offsets and write it under the same name before running the tool
 * again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack_tool.h"
#include "script_binary.h"
#include "support/temp_dir.h"

namespace {

// The same n and seed give the same bytes, so a test can call this again instead of keeping a
// copy. Each fifth byte is the top byte of a linear congruential generator; the others are letters
// in runs that change every seven positions: i = 8 gives 8 / 7 = 1, so 'b'. The data thus holds
// both noise and repetition.
std::string Sample(size_t n, int seed) {
    std::string s(n, '\0');
    uint32_t x = static_cast<uint32_t>(seed);
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(i % 5 == 0 ? (x >> 24) : 'a' + (i / 7) % 26);
    }
    return s;
}

// A null out or err drops that text. A given string is replaced, not appended to, so a reused
// variable holds the last call's output alone.
int Lvpak(const std::vector<std::string>& args, std::string* out = nullptr,
          std::string* err = nullptr) {
    std::string o, e;
    const int status = tools::RunLvpak(args, o, e);
    if (out)
        *out = o;
    if (err)
        *err = e;
    return status;
}

TEST(Lvpak, CreateThenExtractReproducesEveryByte) {
    testsupport::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"text.txt", Sample(40000, 1)},
        {"zeros.bin", std::string(70000, '\0')},
        {"tiny", "x"},
        {"empty.dat", ""},
        {"bg001.png", Sample(5000, 2)},
    };
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
        paths.push_back(dir.WriteFile("in/" + name, bytes).string());
    }
    // Four versions by five kinds make 20 archives, with out.pak rewritten each time.
    for (const char* version : {"1.0", "2.0", "3.0", "3.1"}) {
        for (const char* kind : {"stored", "lz", "blocksort", "complement", "best"}) {
            const std::string archive = (dir / "out.pak").string();
            std::vector<std::string> args = {"create", archive,  "--version",
                                             version,  "--kind", kind};
            args.insert(args.end(), paths.begin(), paths.end());
            std::string err;
            ASSERT_EQ(Lvpak(args, nullptr, &err), 0) << err;
            std::string out;
            EXPECT_EQ(Lvpak({"verify", archive}, &out), 0) << version << " " << kind << out;
            // A folder per version and kind, so that a file left by an earlier round cannot
            // satisfy the comparison below.
            const std::string target = (dir / "x" / version / kind).string();
            ASSERT_EQ(Lvpak({"extract", archive, "-C", target}, nullptr, &err), 0) << err;
            for (const auto& [name, bytes] : files) {
                EXPECT_EQ(testsupport::TempDir::ReadFile(target + "/" + name), bytes)
                    << version << " " << kind << " " << name;
            }
        }
    }
}

TEST(Lvpak, ListFlagsACorruptedEntryChecksum) {
    testsupport::TempDir dir;
    const std::string archive = (dir / "a.pak").string();
    const auto in = dir.WriteFile("data.bin", Sample(3000, 5)).string();
    ASSERT_EQ(Lvpak({"create", archive, "--version", "3.1", in}), 0);
    std::string out;
    ASSERT_EQ(Lvpak({"list", archive}, &out), 0);
    EXPECT_NE(out.find("data.bin"), std::string::npos);
    EXPECT_NE(out.find(" ok"), std::string::npos);
    EXPECT_NE(out.find("trailer ok"), std::string::npos);

    std::string bytes = testsupport::TempDir::ReadFile(archive);
    // The entry's data starts at offset 16. XOR with a non-zero mask is sure to change the byte,
    // whatever it held.
    bytes[16 + 100] ^= 0x55;  // a stored byte of the entry
    dir.WriteFile("a.pak", bytes);
    EXPECT_EQ(Lvpak({"list", archive}, &out), 1);
    EXPECT_NE(out.find("BAD"), std::string::npos);
    EXPECT_EQ(Lvpak({"verify", archive}, &out), 1);
    EXPECT_NE(out.find("checksum mismatch"), std::string::npos);
}

// Damage of one kind at a time: list and verify name it and exit non-zero,
// and extract refuses what does not load.
TEST(Lvpak, DamagedArchivesAreReported) {
    testsupport::TempDir dir;
    const std::string archive = (dir / "a.pak").string();
    const auto in = dir.WriteFile("data.bin", Sample(3000, 7)).string();
    ASSERT_EQ(Lvpak({"create", archive, "--version", "3.1", "--kind", "lz", in}), 0);
    const std::string good = testsupport::TempDir::ReadFile(archive);
    // Counted from the end: a 2-byte trailer checksum, and before it one 48-byte directory record.
    // This holds for the single file packed here.
    const size_t dirAt = good.size() - 2 - 48;
    struct Case {
        const char* what;
        size_t at;  // byte to change
        uint8_t xorMask;
        int listExit;
        const char* verifySays;
        int extracts;  // 1: the input bytes, 0: other bytes (what the game sees), -1: nothing
    };
    const Case cases[] = {
        {"trailer", good.size() - 1, 0x01, 1, "trailer checksum mismatch", 1},
        {"time stamp", dirAt + 40, 0x10, 1, "trailer checksum mismatch", 1},
        {"stored byte", 16 + 10, 0x55, 1, "data.bin: checksum mismatch", 0},
        {"size", dirAt + 28, 0x01, 1, "data.bin: does not decode", -1},
        {"version", 6, 0x04, 1, nullptr, -1},  // the archive no longer opens
    };
    for (const Case& c : cases) {
        // Start from the undamaged bytes each time, or the changes of earlier cases would add up.
        std::string bytes = good;
        bytes[c.at] = static_cast<char>(bytes[c.at] ^ c.xorMask);
        dir.WriteFile("a.pak", bytes);
        std::string out, err;
        EXPECT_EQ(Lvpak({"list", archive}, &out, &err), c.listExit) << c.what;
        EXPECT_EQ(Lvpak({"verify", archive}, &out, &err), 1) << c.what;
        if (c.verifySays) {
            EXPECT_NE(out.find(c.verifySays), std::string::npos) << c.what << ": " << out;
        } else {
            // The archive did not open, so the message is looked for in the error text instead of
            // the report.
            EXPECT_NE(err.find("not a readable pack archive"), std::string::npos) << c.what;
        }
        const std::string target = (dir / "x" / c.what).string();
        // Both 1 and 0 expect exit status 0: a checksum mismatch alone does not stop extraction.
        EXPECT_EQ(Lvpak({"extract", archive, "-C", target}, &out, &err), c.extracts < 0 ? 1 : 0)
            << c.what << ": " << err;
        const std::string got = testsupport::TempDir::ReadFile(target + "/data.bin");
        EXPECT_EQ(got.size(), c.extracts < 0 ? 0u : 3000u) << c.what;
        // With -1 nothing was extracted and got is empty, so both sides are false.
        EXPECT_EQ(got == Sample(3000, 7), c.extracts == 1) << c.what;
    }
    // Cut inside the entry: no directory any more, so nothing opens.
    dir.WriteFile("a.pak", good.substr(0, 16 + 100));
    std::string err;
    EXPECT_EQ(Lvpak({"verify", archive}, nullptr, &err), 1);
    EXPECT_NE(err.find("not a readable pack archive"), std::string::npos);
}

// Exit status 1 stands for work that failed, 2 for arguments the tool cannot use.
TEST(Lvpak, BadInputGivesCleanErrors) {
    testsupport::TempDir dir;
    std::string err;
    EXPECT_EQ(Lvpak({"list", (dir / "missing.pak").string()}, nullptr, &err), 1);
    EXPECT_NE(err.find("no such file"), std::string::npos);
    dir.WriteFile("junk.pak", "this is not a pack archive");
    EXPECT_EQ(Lvpak({"extract", (dir / "junk.pak").string()}, nullptr, &err), 1);
    EXPECT_NE(err.find("not a readable pack archive"), std::string::npos);
    EXPECT_EQ(Lvpak({"create", (dir / "x.pak").string(), "--version", "9.9"}), 2);
    EXPECT_EQ(Lvpak({"bogus"}), 2);
    // 34 characters: create has to fail on such a name.
    const auto longName = dir.WriteFile("a_name_far_too_long_for_a_pack.bin", "x").string();
    EXPECT_EQ(Lvpak({"create", (dir / "x.pak").string(), longName}, nullptr, &err), 1);
    const auto a = dir.WriteFile("a.txt", "a").string();
    ASSERT_EQ(Lvpak({"create", (dir / "y.pak").string(), a}), 0);
    EXPECT_EQ(Lvpak({"extract", (dir / "y.pak").string(), "nothere"}, nullptr, &err), 1);
}

}  // namespace
