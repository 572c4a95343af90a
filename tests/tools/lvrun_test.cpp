/*
 * Plays the sample story through tools::RunLvrun, with string streams in place of the console. The
 * fixture assembles the story's .lvs sources into a temporary folder for each test, and Lvrun then
 * runs the player on that folder with given arguments and input. The tests look for pieces of
 * text, JSON events and final state in the captured output. One test saves in a first run and
 * resumes in a second, so the slot has to outlast the call that wrote it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "script_assembler.h"
#include "story_runner.h"
#include "support/temp_dir.h"
#include "support/user_data_dir.h"

#ifndef LUMIVANE_SOURCE_DIR
#error "LUMIVANE_SOURCE_DIR must name the source tree"
#endif

namespace {

// Assembles the sample story from its sources into a temporary folder.
std::string AssembleSampleStory(const testsupport::TempDir& dir) {
    // The order of calls matters: add all the sources, then Finish, then WriteTo.
    tools::ScriptAssembler assembler;
    const std::filesystem::path sources =
        std::filesystem::path(LUMIVANE_SOURCE_DIR) / "tools" / "sample" / "story";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(sources)) {
        if (entry.path().extension() == ".lvs") {
            files.push_back(entry.path());
        }
    }
    // directory_iterator gives no fixed order; sorting makes the assembler see the files in the
    // same order on each machine.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        assembler.AddSource(f.filename().string(), text);
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a string.
    EXPECT_TRUE(assembler.Finish());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(assembler.Errors().empty()) << assembler.Errors().front();
    const std::string out = (dir / "Script").string();
    std::string error;
    EXPECT_TRUE(assembler.WriteTo(out, &error)) << error;
    return out;
}

// The input string stands for everything typed; an empty one means end of input at the first read.
// Both out and err are overwritten by each call.
int Lvrun(const std::vector<std::string>& args, const std::string& input, std::string& out,
          std::string& err) {
    std::istringstream in(input);
    std::ostringstream o, e;
    const int status = tools::RunLvrun(args, in, o, e);
    out = o.str();
    err = e.str();
    return status;
}

class LvrunTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::ScopedUserDataFolder userData;
    // Members are initialised in the order of declaration, so dir has to stay above scripts, whose
    // initialiser writes into it.
    std::string scripts = AssembleSampleStory(dir);
};

TEST_F(LvrunTest, PlaysTheSampleStoryToItsEnd) {
    for (const char* choice : {"1", "2"}) {
        std::string out, err;
        ASSERT_EQ(Lvrun({"--scripts", scripts, "--choose", choice, "--state"}, "", out, err), 0)
            << err;
        EXPECT_NE(out.find("Kai? It really is you!"), std::string::npos) << out;  // %s1
        EXPECT_NE(out.find("【Mio】"), std::string::npos);
        EXPECT_NE(out.find("  1) Walk up to the lighthouse\n  2) Rest at the café\n"),
                  std::string::npos);
        // %v0 in full-width digits: the lighthouse adds 2 to the affection of 1.
        const std::string affection =
            std::string(choice) == "1" ? "Affection: ３" : "Affection: １";
        EXPECT_NE(out.find(affection), std::string::npos) << out;
        EXPECT_NE(out.find("To be continued."), std::string::npos);
        EXPECT_NE(out.find("[the end]"), std::string::npos);
        // Flag 0 met Mio; flag 1 lighthouse or flag 2 café.
        const std::string flags = std::string(choice) == "1" ? "flags: 0 1\n" : "flags: 0 2\n";
        // The line break in the expected text closes the list: with choice 1, flags 0 and 1 are
        // set and no further one is printed.
        EXPECT_NE(out.find(flags), std::string::npos) << out;
        EXPECT_NE(out.find("scene: 10102"), std::string::npos) << out;  // after the scene jump
    }
}

TEST_F(LvrunTest, AnswersFromStandardInputAndReportsJson) {
    std::string out, err;
    // "x" is not an option number, so the player has to read on and take the 2. Options count from
    // 1, which makes 2 the café.
    ASSERT_EQ(Lvrun({"--scripts", scripts, "--json"}, "x\n2\n", out, err), 0) << err;
    EXPECT_NE(out.find("{\"event\":\"choice\",\"options\":[\"Walk up to the lighthouse\","
                       "\"Rest at the café\"],\"chosen\":2}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("{\"event\":\"end\"}"), std::string::npos);
    // No answer at all: a clean failure, not a hang.
    EXPECT_EQ(Lvrun({"--scripts", scripts}, "", out, err), 1);
    EXPECT_NE(err.find("no answer"), std::string::npos);
}

TEST_F(LvrunTest, SaveAndResumeGiveTheSameEnding) {
    std::string full, err;
    ASSERT_EQ(Lvrun({"--scripts", scripts, "--choose", "1", "--state"}, "", full, err), 0) << err;
    std::string first;
    ASSERT_EQ(Lvrun({"--scripts", scripts, "--choose", "1", "--save-at", "3", "--slot", "5"}, "",
                    first, err),
              0)
        << err;
    EXPECT_NE(first.find("[saved to slot 5]"), std::string::npos);
    std::string resumed;
    ASSERT_EQ(
        Lvrun({"--scripts", scripts, "--load", "5", "--choose", "1", "--state"}, "", resumed, err),
        0)
        << err;
    // Compares from the last "flags:" to the end, since a resumed run need not repeat the text
    // shown before the save. If the line is absent, rfind gives npos and substr throws, which
    // fails the test.
    const auto tail = [](const std::string& s) { return s.substr(s.rfind("flags:")); };
    EXPECT_EQ(tail(resumed), tail(full));
}

TEST_F(LvrunTest, BadArgumentsAndMissingScripts) {
    std::string out, err;
    EXPECT_EQ(Lvrun({}, "", out, err), 2);
    EXPECT_EQ(Lvrun({"--scripts", (dir / "none").string()}, "", out, err), 1);
    EXPECT_NE(err.find("cannot open the scripts"), std::string::npos);
    EXPECT_EQ(Lvrun({"--scripts", scripts, "--scene", "nowhere"}, "", out, err), 1);
    EXPECT_NE(err.find("no scene"), std::string::npos);
    // Options are numbered from 1, so 0 is refused as a bad argument (2), not as a failed run (1).
    EXPECT_EQ(Lvrun({"--scripts", scripts, "--choose", "0"}, "", out, err), 2);
}

}  // namespace
