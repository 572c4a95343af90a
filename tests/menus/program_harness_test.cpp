// The harness pieces on their own: the program folder with the sample data
// as a run sees it, and the recorders of the file system's and tracker's
// reports.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_system.h"
#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "harness/program_folder.h"
#include "harness/program_logs.h"
#include "support/string_helpers.h"
#include "ui/std_panel.h"

namespace {

TEST(ProgramHarness, SampleSystemSoundsLeaveOnlySetsOneToNineMissing) {
    testsupport::ProgramFolder folder;
    ASSERT_TRUE(folder.SampleWritten());
    // The system sounds as game initialisation asks for them, through a
    // file system on the program folder's main data.
    JnFileSystem files;
    testsupport::FileLogRecorder log;
    log.Install(files);
    ASSERT_TRUE(files.SetFolders(testsupport::Wide((folder.Path() / "Game_Pak").string()),
                                 testsupport::Wide((folder.Path() / "Game_Ja_Pak").string())));
    std::vector<std::string> wantMissing;
    for (int set = 0; set < 10; ++set) {
        for (int n = 1; n <= 8; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "SysSE_%02d_%02d.ogg", set, n);
            JnMemoryStream* stream = files.LoadFile(name);
            EXPECT_EQ(stream != nullptr, set == 0) << name;
            if (stream) {
                files.FreeFile(stream);
            } else {
                wantMissing.push_back(name);
            }
        }
    }
    EXPECT_EQ(log.Missing(), wantMissing);
    EXPECT_TRUE(files.Exists("Cursor.png"));
    EXPECT_TRUE(files.Exists("Loading.png"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "BGM" / "Track01.bgm"));
    testsupport::FileLogRecorder::Remove(files);
}

TEST(ProgramHarness, RecordersListStreamsLeftOpenAndObjectsNotReleased) {
    testsupport::ProgramFolder folder;
    testsupport::FileLogRecorder fileLog;
    {
        JnFileSystem files;
        fileLog.Install(files);
        ASSERT_TRUE(files.SetFolder(testsupport::Wide((folder.Path() / "Game_Pak").string())));
        JnStream* kept = files.OpenFile("Cursor.png");
        ASSERT_NE(kept, nullptr);
        delete kept;  // deleted without giving it back: the record stays
    }
    ASSERT_EQ(fileLog.Lines().size(), 1u);
    EXPECT_EQ(fileLog.Lines()[0].rfind("NotClose[Cursor.png] ", 0), 0u) << fileLog.Lines()[0];
    EXPECT_TRUE(fileLog.Missing().empty());

    testsupport::TrackerLogRecorder trackerLog;
    JnStdPanel* leaked = nullptr;
    {
        JnObjTracker tracker;
        trackerLog.Install(tracker);
        JnStdPanel* released = tracker.CreateStdPanel();
        leaked = tracker.CreateStdPanel();  // never released
        EXPECT_TRUE(tracker.ReleasePanel(released));
    }
    delete leaked;  // the tracker lists it but does not destroy it
    const auto leaks = trackerLog.Leaks();
    ASSERT_EQ(leaks.size(), 1u);
    EXPECT_EQ(leaks[0].kind, kTrackObject);
    EXPECT_NE(leaks[0].type, "");
    const auto lines = trackerLog.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("NotRelease ", 0), 0u) << lines[0];
}

TEST(ProgramHarness, OptionsPointTheRunAtTheProgramFolder) {
    testsupport::ProgramFolder folder(false);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Game_Pak"));
    const GameAppOptions options = folder.Options({});
    EXPECT_EQ(options.programFolder, folder.Path().string());
    EXPECT_FALSE(options.makeWindow);
    EXPECT_EQ(folder.User().GameFolder().parent_path().filename(), "TOVANE");
}

}  // namespace
