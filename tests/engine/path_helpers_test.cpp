/*
 * Checks the path helpers with tables of inputs and expected results, and against real folders
 * made under a TempDir. Narrow strings are in code page 932, whose two-byte characters may contain
 * the byte of a backslash, and wide strings are UTF-16. Both slash forms count as separators, and
 * names are matched on disk without regard to letter case. The command line and the current folder
 * belong to the whole process, so the tests that change them put them back or clear them before
 * they end.
 */
#include "engine/path_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::u16string Wide(const fs::path& p) {
    return p.u16string();
}

// "データ" in code page 932 and in UTF-8.
const char kDataSjis[] = "\x83\x66\x81\x5b\x83\x5e";
const char kDataUtf8[] = "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";

TEST(PathHelpers, CommandLineArguments) {
    const char* argv[] = {"/opt/game/lumivane", "-window", kDataUtf8, "\xf0\x9f\x98\x80", "\xff"};
    SetCommandLine(5, argv);
    struct Case {
        int index;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, "/opt/game/lumivane"},
        {1, "-window"},
        {2, kDataSjis},  // UTF-8 becomes code page 932
        {3, ""},         // no code page 932 form
        {4, ""},         // not UTF-8
        {5, ""},         // beyond the last argument
        {1000, ""},
        {-1, ""},
        {-2147483647 - 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(GetCommandLineArg(c.index).CStr(), c.expected.c_str()) << c.index;
    }
    // Counts all arguments, including the two that convert to an empty string.
    EXPECT_EQ(GetCommandLineArgCount(), 5);
    // A count of 0 with a null array clears the list, so later tests do not see these arguments.
    SetCommandLine(0, nullptr);
    EXPECT_STREQ(GetCommandLineArg(0).CStr(), "");
    EXPECT_EQ(GetCommandLineArgCount(), 0);
}

TEST(PathHelpers, ExtractFileDirNarrow) {
    struct Case {
        std::string path;
        std::string dir;
    };
    // The last separator is dropped with the name after it, unless it follows a colon, starts the
    // path or follows another separator. So "C:\a.pak" keeps its backslash and "Data\" loses it.
    // Without any separator only a drive such as "C:" is left.
    const std::vector<Case> cases = {
        {"C:\\Game\\Data\\a.pak", "C:\\Game\\Data"},
        {"C:\\a.pak", "C:\\"},
        {"a.pak", ""},
        {"", ""},
        {"C:a.pak", "C:"},
        {"/home/user/game/a.pak", "/home/user/game"},
        {"/a.pak", "/"},
        {"/", "/"},
        {"\\a.pak", "\\"},
        {"dir\\\\a.pak", "dir\\\\"},  // kept after another separator
        {"Voice/ev00001.pak", "Voice"},
        {"a/b\\c", "a/b"},
        {"Data\\", "Data"},
        // 0x95 0x5C is one double-byte character: its 0x5C is no separator.
        {"C:\\\x95\x5c\\a.pak", "C:\\\x95\x5c"},
        {"C:\\\x95\x5c", "C:\\"},
        {"\x95\x5c", ""},
        // The character before the last separator is a second byte 0x5C, not a
        // separator, so the last separator is dropped.
        {"ab\x95\x5c\\x", "ab\x95\x5c"},
        {"\x83\x5c\x83\x5c/x.bmp", "\x83\x5c\x83\x5c"},
    };
    for (const auto& c : cases) {
        const JnStringA dir = ExtractFileDir(c.path.c_str());
        EXPECT_EQ(std::string(dir.CStr()), c.dir) << c.path;
    }
    EXPECT_STREQ(ExtractFileDir(nullptr).CStr(), "");
}

TEST(PathHelpers, ExtractFileDirWide) {
    struct Case {
        std::u16string path;
        std::u16string dir;
    };
    // In UTF-16 a backslash unit is always a real backslash, so no double-byte cases are needed.
    // The surrogate pair checks that a character made of two units stays whole.
    const std::vector<Case> cases = {
        {u"C:\\Game\\Data\\a.pak", u"C:\\Game\\Data"},
        {u"C:\\a.pak", u"C:\\"},
        {u"a.pak", u""},
        {u"", u""},
        {u"/a.pak", u"/"},
        {u"/srv/game/\u30c7\u30fc\u30bf/a.pak", u"/srv/game/\u30c7\u30fc\u30bf"},
        {u"a\\\U0001F600\\b", u"a\\\U0001F600"},
        {u"a\\\\b", u"a\\\\"},
    };
    for (const auto& c : cases) {
        const JnStringW dir = ExtractFileDirW(c.path.c_str());
        EXPECT_EQ(std::u16string(dir.CStr()), c.dir);
    }
    EXPECT_TRUE(ExtractFileDirW(nullptr).IsEmpty());
}

TEST(PathHelpers, FileExists) {
    testsupport::TempDir dir;
    dir.WriteFile("Data/Snow.bmp", "x");
    fs::create_directory(dir / "Folder");
    struct Case {
        std::u16string path;
        bool exists;
    };
    // The second path has Windows separators and other letter cases than the file on disk, and
    // must still find it.
    const std::vector<Case> cases = {
        {Wide(dir / "Data/Snow.bmp"), true},
        {Wide(dir.Path()) + u"\\data\\SNOW.BMP", true},
        {Wide(dir / "Data/Rain.bmp"), false},
        {Wide(dir / "Folder"), false},  // a folder is not a file
        {Wide(dir / "Data"), false},
        {u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(c.path.c_str()), c.exists);
    }
    EXPECT_FALSE(FileExists(nullptr));
}

TEST(PathHelpers, ForceDirectoriesBuildsEveryLevel) {
    testsupport::TempDir dir;
    // Three levels under an absolute path, with Windows separators and a
    // trailing one.
    const std::u16string deep = Wide(dir.Path()) + u"\\one\\two\\three\\";
    EXPECT_TRUE(ForceDirectories(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "one/two/three"));
    EXPECT_TRUE(ForceDirectories(deep.c_str()));  // already there

    // An existing level in another letter case is reused.
    fs::create_directory(dir / "Save");
    EXPECT_TRUE(ForceDirectories((Wide(dir.Path()) + u"/save/Slot").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "Save/Slot"));
    // On a case-sensitive file system a plain create would have made a second folder "save" beside
    // "Save".
    EXPECT_FALSE(fs::exists(dir / "save"));

    // A level that is a file stops it.
    dir.WriteFile("blocker", "x");
    EXPECT_FALSE(ForceDirectories((Wide(dir.Path()) + u"/blocker/sub").c_str()));
    // A file as the last level fails too: the path exists, but not as a folder.
    EXPECT_FALSE(ForceDirectories(Wide(dir / "blocker").c_str()));

    EXPECT_TRUE(ForceDirectories(u"/"));
    EXPECT_FALSE(ForceDirectories(u""));
    EXPECT_FALSE(ForceDirectories(nullptr));
}

TEST(PathHelpers, ForceDirectoriesRelativeToTheCurrentFolder) {
    testsupport::TempDir dir;
    const auto before = fs::current_path();
    ASSERT_TRUE(SetCurrentDirW(Wide(dir.Path()).c_str()));
    EXPECT_TRUE(ForceDirectories(u"a\\b"));
    // Goes back before the check, because later tests would otherwise inherit this folder.
    fs::current_path(before);
    EXPECT_TRUE(fs::is_directory(dir / "a/b"));
}

TEST(PathHelpers, SetCurrentDirNarrowAndWide) {
    testsupport::TempDir dir;
    fs::create_directory(dir / fs::u8path(kDataUtf8));
    const auto before = fs::current_path();
    // The folder on disk has a UTF-8 name and the argument carries it in code page 932, so the
    // call works only if the bytes are converted.
    const std::string narrow = dir.Path().string() + "\\" + kDataSjis;
    EXPECT_TRUE(SetCurrentDir(narrow.c_str()));
    // canonical() resolves symbolic links, which the path of the temporary folder may contain and
    // current_path() does not report.
    EXPECT_EQ(fs::current_path(), fs::canonical(dir / fs::u8path(kDataUtf8)));
    EXPECT_TRUE(SetCurrentDirW(Wide(dir.Path()).c_str()));
    EXPECT_EQ(fs::current_path(), fs::canonical(dir.Path()));
    EXPECT_FALSE(SetCurrentDir((dir.Path().string() + "/missing").c_str()));
    EXPECT_FALSE(SetCurrentDir(""));
    EXPECT_FALSE(SetCurrentDir(nullptr));
    EXPECT_FALSE(SetCurrentDirW(u""));
    EXPECT_FALSE(SetCurrentDir("\x83"));  // a cut double-byte character
    // None of the refused calls above may have moved the current folder.
    EXPECT_EQ(fs::current_path(), fs::canonical(dir.Path()));
    fs::current_path(before);
}

TEST(PathHelpers, ModulePath) {
    const JnStringA narrow = GetModulePath();
    const JnStringW wide = GetModulePathW();
    ASSERT_FALSE(narrow.IsEmpty());
    EXPECT_EQ(narrow.CharAt(0), '/');
    // Tied to the name of the test program: renaming that program breaks this check.
    EXPECT_EQ(fs::path(narrow.CStr()).filename(), "test_engine");
    EXPECT_EQ(std::u16string(wide.CStr()), fs::path(narrow.CStr()).u16string());
    EXPECT_TRUE(FileExists(wide.CStr()));
    // The program's folder, as start-up makes it the current folder.
    EXPECT_EQ(std::string(ExtractFileDir(narrow.CStr()).CStr()),
              fs::path(narrow.CStr()).parent_path().string());
}

}  // namespace
