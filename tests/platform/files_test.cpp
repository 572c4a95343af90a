/*
 * Drives the platform file layer against a real file system: text conversion for paths, lookups
 * that ignore letter case, file handles, folders, whole-file saves and the user data folder. Tests
 * that touch the disk mostly work in a temporary folder of their own and look at the result
 * through std::filesystem or a plain read, so that the layer does not vouch for itself. Some tests
 * change state that the whole process shares, namely a signal handler, the current directory, the
 * environment and the save hook, and put the old value back at their end. Names that differ only
 * in letter case must be able to exist side by side, so the temporary folder has to be on a
 * case-sensitive file system.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <pthread.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using platform::OpenMode;
using platform::SaveStep;

// ---- Path text -------------------------------------------------------------

TEST(FilesText, Utf16ToUtf8JoinsSurrogatePairs) {
    // Each row is checked in both directions, so its text must be valid and have exactly one
    // spelling in either encoding.
    struct Case {
        std::u16string in;
        std::string out;
    };
    // U+10000 is the first code point that needs a surrogate pair and U+10FFFF the last one there
    // is. U+1F600 is stored as D83D DE00; encoding each half by itself would give two three-byte
    // sequences instead of f0 9f 98 80.
    const std::vector<Case> cases = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u3042", "\xe3\x81\x82"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},  // one pair, one four-byte sequence
        {u"a\U00010000z", "a\xf0\x90\x80\x80z"},
        {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(platform::Utf16ToUtf8(c.in, out));
        EXPECT_EQ(out, c.out);
        std::u16string back;
        ASSERT_TRUE(platform::Utf8ToUtf16(out, back));
        EXPECT_EQ(back, c.in);
    }
}

TEST(FilesText, LoneSurrogatesAndBadUtf8Fail) {
    // In order: a high surrogate at the end, a low one with nothing before it, a high one followed
    // by a letter, and a high one that ends text which began well.
    for (const std::u16string& bad :
         {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
          std::u16string({char16_t(0xD800), u'a'}), std::u16string({u'a', char16_t(0xDBFF)})}) {
        // The preset value shows that a failed conversion writes nothing, not even the good part:
        // for 'a' followed by DBFF, the output must not become "a".
        std::string out = "kept";
        EXPECT_FALSE(platform::Utf16ToUtf8(bad, out));
        EXPECT_EQ(out, "kept");
    }
    // In order: a continuation byte without a lead, sequences cut after one and two bytes, an
    // overlong form of '/', an encoded surrogate, a lead byte beyond U+10FFFF, and a sequence
    // whose second byte is no continuation byte.
    for (const std::string& bad :
         {std::string("\x80"), std::string("\xc3"), std::string("\xe3\x81"),
          std::string("\xc0\xaf"), std::string("\xed\xa0\x80"), std::string("\xf5\x80\x80\x80"),
          std::string("\xe3\x41\x82")}) {
        std::u16string out = u"kept";
        EXPECT_FALSE(platform::Utf8ToUtf16(bad, out)) << bad.size();
        EXPECT_EQ(out, u"kept");
    }
}

TEST(FilesText, BackslashesBecomeSlashes) {
    EXPECT_EQ(platform::DataNameToPath("Voice\\ev00001.pak"), "Voice/ev00001.pak");
    // Separators are swapped one for one; doubled and trailing ones are kept, not collapsed.
    EXPECT_EQ(platform::DataNameToPath("a\\\\b\\"), "a//b/");
    std::string out;
    // Conversion and separator swap happen in one call, which fails on a lone surrogate just as
    // the plain conversion does.
    ASSERT_TRUE(platform::WidePathToUtf8(u"Movie_Ja\\op\u3042.mpg", out));
    EXPECT_EQ(out, "Movie_Ja/op\xe3\x81\x82.mpg");
    EXPECT_FALSE(platform::WidePathToUtf8(std::u16string(1, char16_t(0xDFFF)), out));
}

// ---- Lookup ----------------------------------------------------------------

TEST(FilesLookup, ExactNameFirstThenCaseInsensitive) {
    testsupport::TempDir dir;
    dir.WriteFile("Data/snow.BMP", "snow");
    const std::string base = dir.Path().string();

    // Each part of the path is matched on its own, folders as well as the file name. A partial
    // match does not count: the lookup of rain.bmp below keeps its "data" as written although the
    // folder Data exists.
    EXPECT_EQ(platform::ResolvePathCase(base + "/Data/snow.BMP"), base + "/Data/snow.BMP");
    EXPECT_EQ(platform::ResolvePathCase(base + "/Data/Snow.bmp"), base + "/Data/snow.BMP");
    EXPECT_EQ(platform::ResolvePathCase(base + "/DATA/SNOW.BMP"), base + "/Data/snow.BMP");
    EXPECT_EQ(platform::ResolvePathCase(base + "/data/"), base + "/Data/");
    // No match: the path comes back as written.
    EXPECT_EQ(platform::ResolvePathCase(base + "/data/rain.bmp"), base + "/data/rain.bmp");

    // These calls do the lookup themselves, so a caller may pass a wrongly cased path without
    // resolving it first.
    EXPECT_TRUE(platform::IsRegularFile(base + "/Data/Snow.bmp"));
    EXPECT_TRUE(platform::IsDirectory(base + "/data"));
    const auto f = platform::OpenFile(base + "/data/SNOW.bmp", OpenMode::kRead);
    ASSERT_NE(f, platform::kInvalidFile);
    char buf[8] = {};
    // Asking for 8 bytes of a 4-byte file returns 4, the count really read, and the string below
    // is built from that length.
    EXPECT_EQ(platform::ReadFile(f, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "snow");
    platform::CloseFile(f);
}

TEST(FilesLookup, ExactMatchWinsOverOtherCase) {
    testsupport::TempDir dir;
    dir.WriteFile("a.txt", "lower");
    dir.WriteFile("A.TXT", "upper");
    const std::string base = dir.Path().string();
    // The order of the two files must not matter when one fits exactly. For the mixed form further
    // down, 'A' (0x41) comes before 'a' (0x61) in byte order, so A.TXT is taken.
    EXPECT_EQ(platform::ResolvePathCase(base + "/A.TXT"), base + "/A.TXT");
    EXPECT_EQ(platform::ResolvePathCase(base + "/a.txt"), base + "/a.txt");
    // Neither written form: the first in byte order.
    EXPECT_EQ(platform::ResolvePathCase(base + "/a.TXT"), base + "/A.TXT");
}

TEST(FilesLookup, CachedScanSeesNewFiles) {
    testsupport::TempDir dir;
    const std::string base = dir.Path().string();
    dir.WriteFile("one.dat", "1");
    EXPECT_EQ(platform::ResolvePathCase(base + "/ONE.dat"), base + "/one.dat");
    // This miss must not be remembered: two.dat is written straight afterwards and has to be found
    // without a call to ForgetFolderScans.
    EXPECT_EQ(platform::ResolvePathCase(base + "/TWO.dat"),
              base + "/TWO.dat");  // scanned, no match
    dir.WriteFile("two.dat", "2");
    EXPECT_EQ(platform::ResolvePathCase(base + "/TWO.dat"), base + "/two.dat");
    // Removal counts as well: a name from an earlier scan must not be returned once its file is
    // gone.
    fs::remove(dir / "one.dat");
    EXPECT_EQ(platform::ResolvePathCase(base + "/ONE.dat"), base + "/ONE.dat");
    // Dropping the scans may cost time but must not change an answer.
    platform::ForgetFolderScans();
    EXPECT_EQ(platform::ResolvePathCase(base + "/two.DAT"), base + "/two.dat");
}

// ---- File handles ----------------------------------------------------------

TEST(FilesHandles, OpenModes) {
    testsupport::TempDir dir;
    const std::string missing = (dir / "missing.bin").string();
    // Only kCreate may make a file. The other two modes need an existing one and must not leave an
    // empty file behind when they fail.
    EXPECT_EQ(platform::OpenFile(missing, OpenMode::kRead), platform::kInvalidFile);
    EXPECT_EQ(platform::OpenFile(missing, OpenMode::kReadWrite), platform::kInvalidFile);
    EXPECT_FALSE(fs::exists(missing));

    const auto created = platform::OpenFile(missing, OpenMode::kCreate);
    ASSERT_NE(created, platform::kInvalidFile);
    EXPECT_EQ(platform::WriteFile(created, "hello", 5), 5);
    // SeekFile returns the new position from the start. The end is at 5, two back is 3, and from
    // there only "lo" is left, so a read of 4 returns 2.
    EXPECT_EQ(platform::SeekFile(created, 0, platform::SeekOrigin::kEnd), 5);
    EXPECT_EQ(platform::SeekFile(created, -2, platform::SeekOrigin::kCurrent), 3);
    char buf[4] = {};
    EXPECT_EQ(platform::ReadFile(created, buf, 4), 2);  // short at the end of the file
    EXPECT_EQ(std::string(buf, 2), "lo");
    EXPECT_EQ(platform::SeekFile(created, -10, platform::SeekOrigin::kBegin), -1);
    // The cut is made at the given length, not at the file position, which stands at 5 after the
    // read.
    EXPECT_TRUE(platform::TruncateFile(created, 2));
    platform::CloseFile(created);
    EXPECT_EQ(testsupport::TempDir::ReadFile(missing), "he");

    // Create again truncates, even when named in another letter case.
    const auto again = platform::OpenFile((dir / "MISSING.bin").string(), OpenMode::kCreate);
    ASSERT_NE(again, platform::kInvalidFile);
    platform::CloseFile(again);
    EXPECT_EQ(testsupport::TempDir::ReadFile(missing), "");
    // Had the differently cased name made a second file, the old one would have kept its "he" and
    // this one would exist.
    EXPECT_FALSE(fs::exists(dir / "MISSING.bin"));
}

TEST(FilesHandles, FoldersAreNeverOpened) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "sub");
    // The system lets a folder be opened for reading only, so kRead has to turn folders away by a
    // check of its own.
    for (auto mode : {OpenMode::kCreate, OpenMode::kRead, OpenMode::kReadWrite}) {
        EXPECT_EQ(platform::OpenFile((dir / "sub").string(), mode), platform::kInvalidFile);
        EXPECT_EQ(platform::OpenFile(dir.Path().string(), mode), platform::kInvalidFile);
    }
    EXPECT_FALSE(platform::IsRegularFile((dir / "sub").string()));
    EXPECT_EQ(platform::OpenFile("", OpenMode::kRead), platform::kInvalidFile);
}

TEST(FilesHandles, BadArgumentsAreRefused) {
    char buf[1];
    // Calls that return a count or a position report failure as -1, because 0 is a valid answer
    // for both.
    EXPECT_EQ(platform::ReadFile(platform::kInvalidFile, buf, 1), -1);
    EXPECT_EQ(platform::WriteFile(platform::kInvalidFile, buf, 1), -1);
    EXPECT_EQ(platform::SeekFile(platform::kInvalidFile, 0, platform::SeekOrigin::kBegin), -1);
    EXPECT_FALSE(platform::TruncateFile(platform::kInvalidFile, 0));
    platform::CloseFile(platform::kInvalidFile);  // harmless
}

TEST(FilesHandles, LargeReadLoopsToTheWholeCount) {
    testsupport::TempDir dir;
    // The extra 17 bytes make the size 3145745, no multiple of a usual block size, so the last
    // piece is a partial one.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // The cast keeps the low byte. As 7 is odd, the pattern runs through all 256 values before
        // it repeats, so a piece that is lost or shifted by a few bytes shows up in the
        // comparison.
        big[i] = static_cast<char>(i * 7);
    }
    const auto path = dir.WriteFile("big.bin", big);
    const auto f = platform::OpenFile(path.string(), OpenMode::kRead);
    ASSERT_NE(f, platform::kInvalidFile);
    // Asks for 100 bytes more than there are: the loop must stop at the end of the file and return
    // the true size.
    std::string back(big.size() + 100, '\0');
    EXPECT_EQ(platform::ReadFile(f, back.data(), static_cast<int64_t>(back.size())),
              static_cast<int64_t>(big.size()));
    back.resize(big.size());
    EXPECT_EQ(back, big);
    platform::CloseFile(f);
}

// A pipe delivers its bytes in pieces: a read of the whole count goes on
// until it has them all, or until the writer closes.
TEST(FilesHandles, ReadsLoopOverShortReadsAndInterruptions) {
    // The empty handler is needed because SIGUSR1 would otherwise end the process, and because
    // only a caught signal interrupts a blocked read.
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read sees EINTR
    struct sigaction old = {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

    // The first round delivers all that is wanted. The second stops at 1000 bytes, so the read
    // must return 1000 when the writer closes, not an error.
    for (const int64_t sent : {int64_t{300000}, int64_t{1000}}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int64_t wanted = 300000;
        std::string got(static_cast<std::size_t>(wanted), '\0');
        int64_t result = 0;
        // The reader needs its own thread: a pipe usually holds far less than 300000 bytes, so
        // writing it all before reading would block for good. The result may be looked at only
        // after the join.
        std::thread reader([&] { result = platform::ReadFile(fds[0], got.data(), wanted); });
        // Nothing has been sent yet, so these signals are likely to find the reader blocked with
        // no bytes. Several are sent because the timing is not under control.
        for (int i = 0; i < 20; ++i) {
            ::pthread_kill(reader.native_handle(), SIGUSR1);
        }
        std::string data(static_cast<std::size_t>(sent), '\0');
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<char>(i * 13);
        }
        // 300000 bytes make 73 pieces of 4096 and a last one of 992. The round of 1000 bytes is a
        // single piece and never reaches the signal below.
        for (std::size_t at = 0; at < data.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, data.size() - at);
            ASSERT_EQ(platform::WriteFile(fds[1], data.data() + at, static_cast<int64_t>(n)),
                      static_cast<int64_t>(n));
            // Interrupts once more after three pieces, when the reader may already hold data;
            // those bytes must be neither lost nor returned early as the whole result.
            if (at == 8192) {
                ::pthread_kill(reader.native_handle(), SIGUSR1);
            }
        }
        ::close(fds[1]);
        // The write end has to be closed before this join: in the short round, only the end of the
        // stream lets the reader finish.
        reader.join();
        ::close(fds[0]);
        EXPECT_EQ(result, sent);
        EXPECT_EQ(got.substr(0, static_cast<std::size_t>(sent)), data);
    }
    ::sigaction(SIGUSR1, &old, nullptr);
}

// ---- Folders and the process -----------------------------------------------

TEST(FilesFolders, MakeDirectoriesBuildsEveryLevel) {
    testsupport::TempDir dir;
    const std::string deep = (dir / "a/b/c").string();
    EXPECT_TRUE(platform::MakeDirectories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(platform::MakeDirectories(deep + "/"));  // already there
    EXPECT_TRUE(platform::MakeDirectories("/"));
    dir.WriteFile("file", "x");
    // Existing is not enough, it must be a folder: a plain file can be neither a level of the path
    // nor the folder asked for.
    EXPECT_FALSE(platform::MakeDirectories((dir / "file/sub").string()));
    EXPECT_FALSE(platform::MakeDirectory((dir / "file").string()));
    EXPECT_FALSE(platform::MakeDirectories(""));
}

TEST(FilesFolders, ModulePathNamesThisProgram) {
    const std::string path = platform::ModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(platform::IsRegularFile(path));
    // This is the name of the test executable, so it has to change together with the build target.
    EXPECT_EQ(fs::path(path).filename().string(), "test_platform");
}

TEST(FilesFolders, SetCurrentDirectoryFollowsCase) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "Work");
    // The current directory belongs to the whole process. It is restored before the temporary
    // folder goes away, so later tests do not start in a removed folder.
    const auto before = fs::current_path();
    EXPECT_TRUE(platform::SetCurrentDirectory((dir / "work").string()));
    // The system reports the current directory with links resolved, so the expected path needs the
    // same treatment in case the temporary folder lies behind a link.
    EXPECT_EQ(fs::current_path(), fs::canonical(dir / "Work"));
    EXPECT_FALSE(platform::SetCurrentDirectory((dir / "none").string()));
    fs::current_path(before);
}

// ---- Saving ----------------------------------------------------------------

// Installs a failure hook for one test and restores the previous one.
class ScopedSaveHook {
public:
    // Setting a hook hands back the one it replaces, which is all that is needed to restore it
    // later.
    explicit ScopedSaveHook(platform::SaveFailureHook hook)
        : previous_(platform::SetSaveFailureHook(std::move(hook))) {}
    ~ScopedSaveHook() { platform::SetSaveFailureHook(std::move(previous_)); }

private:
    platform::SaveFailureHook previous_;
};

// Directory iteration has no fixed order, so the names are sorted before they are compared. The
// save tests use the list to show that no temporary file is left beside the target.
std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FilesSave, ReplacesTheFileWhole) {
    testsupport::TempDir dir;
    const std::string path = (dir / "DaskJa01.sav").string();
    ASSERT_TRUE(platform::SaveFileAtomic(path, "first"));
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), "first");
    ASSERT_TRUE(platform::SaveFileAtomic(path, "second, longer"));
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), "second, longer");
    // Empty content is a valid save: it leaves an empty file, not a missing one and not the old
    // text.
    ASSERT_TRUE(platform::SaveFileAtomic(path, ""));
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), "");
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"DaskJa01.sav"});
}

TEST(FilesSave, KeepsPermissionsAndCase) {
    testsupport::TempDir dir;
    const auto path = dir.WriteFile("Game.ini", "old");
    // A file renamed into place brings its own mode along, so the save has to carry these
    // permissions over from the file it replaces.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(platform::SaveFileAtomic((dir / "game.INI").string(), "new"));
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), "new");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"Game.ini"});
}

TEST(FilesSave, FailureAtAnyStepKeepsTheOldFile) {
    // Each step gets a fresh folder, so that leftovers of one failure cannot be mistaken for those
    // of another.
    for (auto failing : {SaveStep::kCreate, SaveStep::kWrite, SaveStep::kSync, SaveStep::kRename}) {
        testsupport::TempDir dir;
        const auto path = dir.WriteFile("DaskJaTrial.sav", "old content");
        {
            // Returning true makes that step fail. The inner block removes the hook before the
            // results are checked.
            ScopedSaveHook hook([failing](SaveStep step) { return step == failing; });
            EXPECT_FALSE(platform::SaveFileAtomic(path.string(), "new content"))
                << static_cast<int>(failing);
        }
        EXPECT_EQ(testsupport::TempDir::ReadFile(path), "old content");
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"DaskJaTrial.sav"});
    }
}

TEST(FilesSave, WriterStreamsAndAbandons) {
    testsupport::TempDir dir;
    const auto path = dir.WriteFile("snap.png", "old");
    {
        // The inner block ends the writer's life while it is still open; that must discard the
        // written bytes and the temporary file and leave the target alone.
        platform::AtomicFileWriter writer;
        ASSERT_TRUE(writer.Open(path.string()));
        EXPECT_TRUE(writer.Write("ab", 2));
        // Dropped without a commit.
    }
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), "old");
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"snap.png"});

    platform::AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(path.string()));
    EXPECT_TRUE(writer.Write("ab", 2));
    EXPECT_TRUE(writer.Write("cd", 2));
    // Commit puts both pieces in place in the order written and closes the writer, which is why a
    // second call has nothing to do and returns false.
    EXPECT_TRUE(writer.Commit());
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Commit());  // nothing open
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), "abcd");
}

TEST(FilesSave, RefusesFoldersAndMissingFolders) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "sub");
    EXPECT_FALSE(platform::SaveFileAtomic((dir / "sub").string(), "x"));
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    // A save does not create missing folders; a caller has to make them first.
    EXPECT_FALSE(platform::SaveFileAtomic((dir / "nowhere/file").string(), "x"));
    EXPECT_FALSE(platform::SaveFileAtomic("", "x"));
    EXPECT_FALSE(platform::SaveFileAtomic((dir / "sub/").string(), "x"));
}

// ---- The user data folder --------------------------------------------------

// Sets an environment variable for one test and restores it.
class ScopedEnv {
public:
    // A null value removes the variable, which is not the same as setting it to an empty string.
    // Only the pointer to the name is kept, so the name must outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            // Copied into a string because the text getenv points to may change with the next
            // setenv.
            old_ = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    // Tells a variable that was not set from one that was set to nothing, so that the destructor
    // can restore either.
    bool had_ = false;
    std::string old_;
};

TEST(FilesUserData, UnderXdgDataHomeWithPrivateLevels) {
    testsupport::TempDir dir;
    const std::string xdg = (dir / "x/share").string();
    ScopedEnv env("XDG_DATA_HOME", xdg.c_str());
    const std::string folder = platform::UserDataFolder();
    EXPECT_EQ(folder, xdg + "/TOVANE/DaskTrial");
    EXPECT_TRUE(fs::is_directory(folder));
    // None of the four levels existed before, and each one the call makes must be open to the
    // owner only, not just the last.
    for (const auto& level :
         {dir / "x", dir / "x/share", dir / "x/share/TOVANE", fs::path(folder)}) {
        EXPECT_EQ(fs::status(level).permissions() & fs::perms::all, fs::perms::owner_all) << level;
    }
    EXPECT_EQ(platform::UserDataFolder(), folder);  // a second call finds it
}

TEST(FilesUserData, DefaultsToLocalShare) {
    testsupport::TempDir dir;
    ScopedEnv home("HOME", dir.Path().string().c_str());
    // Unset, empty and relative values all lead to the default below HOME. The cast gives the list
    // one element type, which a bare nullptr next to a string would not.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        ScopedEnv env("XDG_DATA_HOME", xdg);
        EXPECT_EQ(platform::UserDataFolder(),
                  dir.Path().string() + "/.local/share/TOVANE/DaskTrial");
    }
}

TEST(FilesUserData, EmptyWhenItCannotBeMade) {
    testsupport::TempDir dir;
    // A plain file stands where the base folder should be, so nothing can be made below it; the
    // answer is an empty path, not some other folder.
    const auto blocker = dir.WriteFile("blocker", "file, not a folder");
    ScopedEnv env("XDG_DATA_HOME", blocker.string().c_str());
    EXPECT_EQ(platform::UserDataFolder(), "");
}

}  // namespace
