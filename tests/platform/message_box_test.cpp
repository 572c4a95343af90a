#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

using platform::MessageBoxAnswer;
using platform::MessageBoxButtons;

constexpr auto kOk = MessageBoxAnswer::kOk;
constexpr auto kCancel = MessageBoxAnswer::kCancel;

TEST(MessageBox, ScriptAnswersEveryBoxInTurnAndRecordsIt) {
    // A box with only OK takes its entry but answers OK; a used-up script
    // answers OK.
    platform::ScriptedMessageBoxes script({kCancel, kCancel, kOk});
    struct Case {
        const char* text;
        const char* caption;
        MessageBoxButtons buttons;
        MessageBoxAnswer answer;
    };
    const Case cases[] = {
        {"ゲームを終了しますか？", "Lumivane", MessageBoxButtons::kOkCancel, kCancel},
        {"Initialization failed.", "Game Error", MessageBoxButtons::kOk, kOk},
        {"second question", "Lumivane", MessageBoxButtons::kOkCancel, kOk},
        {"past the script", "Lumivane", MessageBoxButtons::kOkCancel, kOk},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::MessageBox(c.text, c.caption, c.buttons), c.answer) << c.text;
    }
    const auto records = script.Records();
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].text, cases[i].text);
        EXPECT_EQ(records[i].caption, cases[i].caption);
        EXPECT_EQ(records[i].buttons, cases[i].buttons);
        EXPECT_EQ(records[i].answer, cases[i].answer);
    }
}

TEST(MessageBox, ScriptsNestAndTheNewestAnswers) {
    platform::ScriptedMessageBoxes outer({kCancel});
    {
        platform::ScriptedMessageBoxes inner({kOk});
        EXPECT_EQ(platform::MessageBox("inner", "c", MessageBoxButtons::kOkCancel), kOk);
        EXPECT_EQ(inner.Records().size(), 1u);
    }
    EXPECT_EQ(platform::MessageBox("outer", "c", MessageBoxButtons::kOkCancel), kCancel);
    ASSERT_EQ(outer.Records().size(), 1u);
    EXPECT_EQ(outer.Records()[0].text, "outer");
}

TEST(MessageBox, ScriptTextParses) {
    struct Case {
        const char* text;
        std::vector<MessageBoxAnswer> answers;
    };
    const Case cases[] = {
        {"", {}},
        {"  ", {}},
        {"ok", {kOk}},
        {"cancel,ok", {kCancel, kOk}},
        {" CANCEL , Ok ", {kCancel, kOk}},
        {"cancel,,cancel", {kCancel, kOk, kCancel}},
        {"yes", {kOk}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ParseMessageBoxScript(c.text), c.answers) << '"' << c.text << '"';
    }
}

// A run of the real program takes its script from the environment and logs
// every box. The environment is read at the first box of the process, so the
// boxes run in a forked child (no test of this suite shows a box without a
// script in the parent).
TEST(MessageBoxDeathTest, EnvironmentScriptAnswersAndLogs) {
    testsupport::TempDir dir;
    const std::string log = (dir / "boxes.log").string();
    EXPECT_EXIT(
        {
            setenv("LUMIVANE_MESSAGE_BOXES", "cancel", 1);
            setenv("LUMIVANE_MESSAGE_BOX_LOG", log.c_str(), 1);
            const auto first = platform::MessageBox("ゲームを終了しますか？", "Lumivane",
                                                    MessageBoxButtons::kOkCancel);
            const auto second = platform::MessageBox("Initialization failed.\nsecond line",
                                                     "Game Error", MessageBoxButtons::kOkCancel);
            std::exit(first == kCancel && second == kOk ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "Lumivane\tゲームを終了しますか？\tCANCEL\n"
              "Game Error\tInitialization failed.\\nsecond line\tOK\n");
}

TEST(MessageBoxDeathTest, WithoutDisplayTheTextGoesToStandardErrorAndAnswersOk) {
    // The child ends with the answer, so its standard error can be matched.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("LUMIVANE_MESSAGE_BOXES");
            const auto answer = platform::MessageBox("It failed to initialize DirectSound.",
                                                     "Error", MessageBoxButtons::kOkCancel);
            std::exit(answer == kOk ? 5 : 6);
        },
        testing::ExitedWithCode(5), "Error: It failed to initialize DirectSound.");
}

}  // namespace
