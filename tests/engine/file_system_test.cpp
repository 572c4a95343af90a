/*
 * Tests the lookup of files by name in one or two mounted sources, either pack archives or
 * folders, where the first source wins. The tests build packs and loose files in a temporary
 * directory, mount them, and read the resulting streams back as text. A stream from OpenFile or
 * LoadFile stays in the file system's open records until it is closed, freed or forgotten, and
 * several tests use those records to show that nothing is left behind. The last part checks the
 * log lines written for failed opens and for streams still recorded at destruction.
 */
#include "engine/file_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "pack_tool.h"
#include "platform/files.h"
#include "support/string_helpers.h"
#include "support/temp_dir.h"

namespace {

using testsupport::Wide;

// Turns a stream into text for comparison, with "<null>" for a missing one so that it differs from
// an empty file. The seek makes the result independent of the stream's position, and the stream
// stays open for the caller to release.
std::string Read(JnStream* s) {
    if (!s) {
        return "<null>";
    }
    const int64_t size = s->GetSize();
    std::string out(static_cast<size_t>(size), '\0');
    s->Seek(0, 0);
    if (size > 0) {
        s->Read(out.data(), static_cast<int32_t>(size));
    }
    return out;
}

class FileSystemTest : public ::testing::Test {
protected:
    // Builds an archive in memory, writes it into the temporary directory and returns its path. A
    // failed build marks the test as failed, but the file is still written.
    std::string Pack(const std::string& file, std::vector<tools::PackInput> inputs) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(tools::BuildPack(inputs, {}, bytes, nullptr));
        return dir.WriteFile(file, std::string(bytes.begin(), bytes.end())).string();
    }
    static tools::PackInput In(const std::string& name, const std::string& text) {
        return {name, std::vector<uint8_t>(text.begin(), text.end())};
    }
    testsupport::TempDir dir;
};

TEST_F(FileSystemTest, TwoPacksFirstWins) {
    const auto a = Pack("A.pak", {In("both.txt", "from A"), In("zero", "")});
    const auto b = Pack("B.pak", {In("both.txt", "from B"), In("only_b.txt", "B")});
    JnFileSystem fs;
    ASSERT_TRUE(fs.SetPacks(Wide(a), Wide(b)));
    EXPECT_TRUE(fs.IsArchiveMode());
    // FindSource numbers the sources from 1 and gives 0 for no match; the pack lookup ignores
    // letter case.
    EXPECT_EQ(fs.FindSource("BOTH.txt"), 1);
    EXPECT_EQ(fs.FindSource("only_b.txt"), 2);
    EXPECT_EQ(fs.FindSource("none"), 0);
    JnMemoryStream* s = fs.LoadFile("both.txt");
    EXPECT_EQ(Read(s), "from A");
    fs.FreeFile(s);
    JnStream* o = fs.OpenFile("only_b.txt");
    EXPECT_EQ(Read(o), "B");
    EXPECT_EQ(fs.OpenRecords().size(), 1u);
    fs.CloseFile(o);
    // CloseFile takes the pointer by reference and clears it, so the caller is not left holding a
    // dead stream.
    EXPECT_EQ(o, nullptr);
    EXPECT_TRUE(fs.OpenRecords().empty());

    // Size 0: OpenFile gives null, LoadFile an empty stream.
    EXPECT_EQ(fs.OpenFile("zero"), nullptr);
    JnMemoryStream* z = fs.LoadFile("zero");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->GetSize(), 0);
    fs.FreeFile(z);

    ASSERT_TRUE(fs.SetPack(Wide(a)));
    EXPECT_FALSE(fs.Exists("only_b.txt"));
}

TEST_F(FileSystemTest, MissingSecondPackLeavesUnmounted) {
    const auto a = Pack("A.pak", {In("x", "1")});
    JnFileSystem fs;
    // The first pack is valid, yet a missing second one fails the whole mount; "x" must not stay
    // reachable through the first.
    EXPECT_FALSE(fs.SetPacks(Wide(a), Wide((dir / "missing.pak").string())));
    EXPECT_FALSE(fs.IsMounted());
    EXPECT_FALSE(fs.Exists("x"));
    EXPECT_FALSE(fs.SetPack(Wide(dir.Path().string())));  // a folder is no archive
    EXPECT_FALSE(fs.IsMounted());
    dir.WriteFile("bad.pak", "not an archive at all");
    EXPECT_FALSE(fs.SetPack(Wide((dir / "bad.pak").string())));
    EXPECT_EQ(fs.OpenFile("x"), nullptr);
    EXPECT_EQ(fs.LoadFile("x"), nullptr);
}

TEST_F(FileSystemTest, FoldersWithBackslashesCaseAndPrecedence) {
    dir.WriteFile("one/x.png", "one x");
    dir.WriteFile("one/snow.BMP", "snow");
    dir.WriteFile("one/sub/deep.txt", "deep");
    std::filesystem::create_directories(dir / "one" / "dironly");
    dir.WriteFile("two/dironly", "from two");
    dir.WriteFile("two/only2.txt", "2");
    dir.WriteFile("outside.txt", "secret");
    dir.WriteFile("one/empty.txt", "");
    JnFileSystem fs;
    const std::string one = (dir / "one").string();
    // One folder is given without a closing backslash and one with it; both are stored with a
    // single one at the end.
    ASSERT_TRUE(fs.SetFolders(Wide(one), Wide((dir / "two").string() + "\\")));
    EXPECT_EQ(std::u16string(fs.Folder(0).CStr()), Wide(one + "\\").CStr());
    EXPECT_EQ(std::u16string(fs.Folder(1).CStr()), Wide((dir / "two").string() + "\\").CStr());

    struct Case {
        const char* name;
        int source;
        const char* text;
    };
    // Source 0 is expected for names that are empty, rooted or climb out. The file outside.txt
    // really exists beside the two folders, so a lookup that followed ".." would find it and the
    // test would notice.
    const Case cases[] = {
        {"x.png", 1, "one x"},
        {"Snow.bmp", 1, "snow"},       // letter case differs on disk
        {"sub\\deep.txt", 1, "deep"},  // data names use backslashes
        {"dironly", 2, "from two"},    // a folder in the first is absent there
        {"only2.txt", 2, "2"},
        {"empty.txt", 1, ""},              // a folder file of size 0 opens and loads empty
        {"..\\outside.txt", 0, "<null>"},  // no way out of the folders
        {"sub\\..\\..\\outside.txt", 0, "<null>"},
        {"/etc/passwd", 0, "<null>"},
        {"\\outside.txt", 0, "<null>"},
        {"C:outside.txt", 0, "<null>"},
        {"", 0, "<null>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs.FindSource(c.name), c.source) << c.name;
        JnMemoryStream* s = fs.LoadFile(c.name);
        EXPECT_EQ(Read(s), c.text) << c.name;
        // Names that were not found give null here, which both release calls accept.
        fs.FreeFile(s);
        JnStream* o = fs.OpenFile(c.name);
        EXPECT_EQ(Read(o), c.text) << c.name;
        fs.CloseFile(o);
    }
    EXPECT_TRUE(fs.OpenRecords().empty());
}

// Only a whole component of ".." is refused, so "..a" passes. In the third name 0x83 0x5C is one
// character, so the first component is that character plus two dots; read byte by byte, 0x5C would
// act as a separator and leave a bare "..".
TEST_F(FileSystemTest, SafeNamesStepOverDoubleByteCharacters) {
    EXPECT_TRUE(JnFileSystem::IsSafeName("a\\b.txt"));
    EXPECT_TRUE(JnFileSystem::IsSafeName("..a"));
    EXPECT_TRUE(JnFileSystem::IsSafeName("\x83\x5C..\\x"));  // 0x5C here is a second byte
    EXPECT_FALSE(JnFileSystem::IsSafeName("a\\..\\b"));
    EXPECT_FALSE(JnFileSystem::IsSafeName(".."));
    EXPECT_FALSE(JnFileSystem::IsSafeName("a/../b"));
}

TEST_F(FileSystemTest, EmptyFolderIsTheCurrentDirectoryAndRecordsAreForgotten) {
    dir.WriteFile("rel.txt", "relative");
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    JnFileSystem fs;
    ASSERT_TRUE(fs.SetFolder(JnStringW()));
    JnStream* s = fs.OpenFile("rel.txt");
    EXPECT_EQ(Read(s), "relative");
    // Forgetting drops the record without deleting the stream: the second call finds nothing, and
    // the test deletes the stream itself.
    EXPECT_TRUE(fs.ForgetStream(s));
    EXPECT_FALSE(fs.ForgetStream(s));
    delete s;
    JnStream* none = nullptr;
    fs.CloseFile(none);
    fs.FreeFile(nullptr);
    // An empty second folder is never searched, so the current directory
    // does not stand in for it.
    dir.WriteFile("first/in_first.txt", "1");
    ASSERT_TRUE(fs.SetFolders(Wide((dir / "first").string()), JnStringW()));
    EXPECT_EQ(fs.FindSource("in_first.txt"), 1);
    EXPECT_EQ(fs.FindSource("rel.txt"), 0);
    EXPECT_EQ(fs.Folder(1).Length(), 0);
    std::filesystem::current_path(old);
}

// Every failing mount leaves the file system unmounted, also after an
// earlier successful one.
TEST_F(FileSystemTest, FailedMountsLeaveItUnmounted) {
    const auto good = Pack("good.pak", {In("x", "1")});
    const auto corrupt = dir.WriteFile("corrupt.pak", "not an archive at all").string();
    const auto missing = (dir / "missing.pak").string();
    const auto folder = dir.Path().string();
    struct Case {
        std::string first;
        std::string second;  // empty: SetPack
    };
    const Case cases[] = {
        {missing, ""},  {corrupt, ""},   {folder, ""},    {good, missing}, {good, corrupt},
        {good, folder}, {missing, good}, {corrupt, good}, {folder, good},
    };
    for (const Case& c : cases) {
        JnFileSystem fs;
        ASSERT_TRUE(fs.SetPack(Wide(good)));
        const bool mounted = c.second.empty() ? fs.SetPack(Wide(c.first))
                                              : fs.SetPacks(Wide(c.first), Wide(c.second));
        EXPECT_FALSE(mounted) << c.first << " " << c.second;
        EXPECT_FALSE(fs.IsMounted()) << c.first << " " << c.second;
        EXPECT_FALSE(fs.IsArchiveMode());
        EXPECT_EQ(fs.FindSource("x"), 0);
        EXPECT_EQ(fs.LoadFile("x"), nullptr);
    }
}

TEST_F(FileSystemTest, StreamsOutliveUnmountAndRemount) {
    dir.WriteFile("f/loose.txt", "loose");
    const auto a = Pack("A.pak", {In("packed", "packed")});
    JnFileSystem fs;
    ASSERT_TRUE(fs.SetPack(Wide(a)));
    // This stream must not depend on the mount: it is read only after the pack has been replaced
    // and the folder unmounted.
    JnMemoryStream* fromPack = fs.LoadFile("packed");
    ASSERT_TRUE(fs.SetFolder(Wide((dir / "f").string())));  // remounting replaces the source
    EXPECT_FALSE(fs.IsArchiveMode());
    EXPECT_FALSE(fs.Exists("packed"));
    JnStream* fromFolder = fs.OpenFile("loose.txt");
    fs.Unmount();
    EXPECT_FALSE(fs.IsMounted());
    EXPECT_EQ(fs.OpenFile("loose.txt"), nullptr);
    EXPECT_EQ(Read(fromPack), "packed");
    EXPECT_EQ(Read(fromFolder), "loose");
    // Unmounting keeps the records too, so both streams can still be given back.
    EXPECT_EQ(fs.OpenRecords().size(), 2u);
    fs.FreeFile(fromPack);
    fs.CloseFile(fromFolder);
    EXPECT_TRUE(fs.OpenRecords().empty());
}

// A folder file that reads back shorter than its size raises "Read Error",
// with both streams and their records released. Attribute files of sysfs
// report a size of a page and deliver a few bytes, which makes such a file.
TEST_F(FileSystemTest, ShortFolderReadRaisesReadErrorAndReleasesEverything) {
    const std::string folder = "/sys/kernel";
    const std::string name = "profiling";
    // The error_code form of file_size does not throw, so a machine without this file skips the
    // test instead of failing it.
    std::error_code ec;
    const auto size = std::filesystem::file_size(folder + "/" + name, ec);
    // The test needs a regular file that reports a size and reads back shorter; with another file
    // LoadFile would not raise the error.
    if (ec || size == 0 || !platform::IsRegularFile(folder + "/" + name) ||
        testsupport::TempDir::ReadFile(folder + "/" + name).size() >= size) {
        GTEST_SKIP() << "no file here that reads back shorter than its size";
    }
    JnFileSystem fs;
    ASSERT_TRUE(fs.SetFolder(Wide(folder)));
    ASSERT_EQ(fs.FindSource(name.c_str()), 1);
    try {
        fs.LoadFile(name.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Read Error");
    }
    EXPECT_TRUE(fs.OpenRecords().empty());
    JnStream* s = fs.OpenFile(name.c_str());  // read in place, no whole-file read
    EXPECT_NE(s, nullptr);
    fs.CloseFile(s);
}

TEST_F(FileSystemTest, CreatedThroughTheTracker) {
    JnObjTracker tracker;
    JnFileSystem* fs = tracker.CreateFileSystem();
    ASSERT_NE(fs, nullptr);
    EXPECT_TRUE(tracker.ReleaseFileSystem(fs));
    EXPECT_EQ(fs, nullptr);
}

}  // namespace

namespace {

// Receives the log callback: keeps a copy of each text, plus the file system that sent the last
// one. It must outlive the file system, whose destruction still writes lines.
struct FileLog {
    std::vector<std::string> lines;
    JnFileSystem* from = nullptr;
    void Write(JnFileSystem* files, const JnStringA& text) {
        from = files;
        lines.emplace_back(text.CStr());
    }
};

// "Word Call(xxxxxxxx) [name]" with the address masked, so the lines compare.
std::string Masked(const std::string& line) {
    std::string out = line;
    // The 5 is the length of "Call(", and only an 8-character address is replaced:
    // "Call(0040a1b2)" becomes "Call(@)". Eight zeros become "0", so an absent call site cannot
    // pass for a real one. The search resumes one past each match to reach later ones.
    for (size_t at = out.find("Call("); at != std::string::npos; at = out.find("Call(", at + 1)) {
        const size_t end = out.find(')', at);
        if (end != std::string::npos && end - at - 5 == 8) {
            out.replace(at + 5, 8, out.substr(at + 5, 8) == "00000000" ? "0" : "@");
        }
    }
    return out;
}

TEST_F(FileSystemTest, LogCallbackReportsFailedOpensAndStreamsNotGivenBack) {
    dir.WriteFile("data/here.txt", "here");
    FileLog log;
    JnCBFunc2<FileLog, void, JnFileSystem*, const JnStringA&> cb(&log, &FileLog::Write);
    // Held by pointer so that the test can destroy it at a chosen point while the log still
    // exists.
    auto fs = std::make_unique<JnFileSystem>();
    ASSERT_TRUE(fs->SetFolder(Wide(dir.Path().string() + "/data")));
    // Without a callback: no reports, no call sites.
    JnStream* quiet = fs->OpenFile("here.txt");
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(fs->OpenRecords().back().callSite, 0u);
    fs->CloseFile(quiet);
    EXPECT_EQ(fs->OpenFile("missing.png"), nullptr);

    fs->SetLogCallback(&cb);
    fs->SetRecordNames(true);
    EXPECT_EQ(fs->OpenFile("missing.png"), nullptr);
    EXPECT_EQ(fs->LoadFile("Missing.ogg"), nullptr);
    EXPECT_EQ(fs->OpenFile("../escape.txt"), nullptr);
    JnStream* named = fs->OpenFile("here.txt");
    ASSERT_NE(named, nullptr);
    EXPECT_NE(fs->OpenRecords().back().callSite, 0u);
    EXPECT_STREQ(fs->OpenRecords().back().name.CStr(), "here.txt");
    // The setting counts at the moment of opening: the stream already open keeps its name, and the
    // next one gets none.
    fs->SetRecordNames(false);
    JnMemoryStream* unnamed = fs->LoadFile("here.txt");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(fs->OpenRecords().size(), 2u);  // the load's own open is given back
    EXPECT_EQ(log.from, fs.get());
    // Destruction reports the two streams still recorded, which adds the last two expected lines.
    fs.reset();

    const std::vector<std::string> want = {
        "FileOpenErr Call(@) [missing.png]", "FileLoadErr Call(@) [Missing.ogg]",
        "FileOpenErr Call(@) [../escape.txt]",
        "NotClose %08x:Call(@)",  // the newest first, without a name
        "NotClose[here.txt] %08x:Call(@)"};
    ASSERT_EQ(log.lines.size(), want.size());
    char unnamedText[32];
    char namedText[32];
    // The log shows a stream's address as its low 32 bits in eight hex digits, so the expected
    // text is built the same way.
    std::snprintf(unnamedText, sizeof unnamedText, "%08x",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unnamed)));
    std::snprintf(namedText, sizeof namedText, "%08x",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(named)));
    for (size_t i = 0; i < want.size(); ++i) {
        std::string expected = want[i];
        if (const size_t at = expected.find("%08x"); at != std::string::npos) {
            expected.replace(at, 4, i == 3 ? unnamedText : namedText);
        }
        EXPECT_EQ(Masked(log.lines[i]), expected) << i;
    }
    // The streams themselves stay with their holder.
    delete named;
    delete unnamed;
}

}  // namespace
