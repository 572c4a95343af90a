#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/game_exceptions.h"
#include "scenario/game_state.h"
#include "scenario/read_message_db.h"

namespace {

// Two kanji, three bytes each.
const std::string kKan = "\xE6\xBC\xA2";  // 漢
const std::string kJi = "\xE5\xAD\x97";   // 字

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

class GameStateText : public ::testing::Test {
protected:
    void SetUp() override {
        s_ = std::make_unique<GameState>();
        s_->Reset();
    }
    std::unique_ptr<GameState> s_;
};

TEST_F(GameStateText, StringSlots) {
    s_->SetStringSlot(0, (kKan + kJi).c_str());
    EXPECT_EQ(std::string(s_->GetStringSlot(0)), kKan + kJi);
    s_->SetStringSlot(0, "");
    EXPECT_STREQ(s_->GetStringSlot(0), "");
    s_->SetStringSlot(1, "abc");
    s_->SetStringSlot(1, nullptr);
    EXPECT_STREQ(s_->GetStringSlot(1), "");

    const std::string longest(191, 'x');
    s_->SetStringSlot(15, longest.c_str());
    EXPECT_EQ(std::string(s_->GetStringSlot(15)), longest);
    // Too long: raises, and the slot was emptied first.
    const std::string tooLong(192, 'y');
    try {
        s_->SetStringSlot(15, tooLong.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const EGameErr& e) {
        EXPECT_STREQ(e.what(), "GameErr");
    }
    EXPECT_STREQ(s_->GetStringSlot(15), "");
    EXPECT_TRUE(s_->Validate());

    // Numbers outside 0..15: nothing, empty.
    for (int32_t n : {16, -1, INT32_MIN}) {
        s_->SetStringSlot(n, tooLong.c_str());
        EXPECT_STREQ(s_->GetStringSlot(n), "") << n;
    }
}

TEST_F(GameStateText, SceneName) {
    const std::string longest(63, 'n');
    s_->SetSceneName(longest.c_str());
    EXPECT_EQ(std::string(s_->GetSceneName()), longest);
    EXPECT_THROW(s_->SetSceneName(std::string(64, 'm').c_str()), EGameErr);
    EXPECT_EQ(std::string(s_->GetSceneName()), longest);  // unchanged
    s_->SetSceneName("10101");
    EXPECT_STREQ(s_->GetSceneName(), "10101");
    EXPECT_EQ(s_->sceneName[6], 0);  // the old name's tail does not linger
}

// Cutting at UTF-8 character starts, for every field that cuts.
TEST_F(GameStateText, TextsAreCutAtCharacterStarts) {
    struct Case {
        std::string text;
        size_t kept88;  // bytes kept in an 88-byte line
    };
    const Case cases[] = {
        {std::string(88, 'a'), 88},
        {std::string(89, 'a'), 88},
        {std::string(85, 'a') + kKan, 88},  // ends exactly at the limit
        {std::string(86, 'a') + kKan, 86},  // the kanji holds byte 88
        {std::string(87, 'a') + kKan, 87},  // the kanji starts at byte 87
        {std::string(88, 'a') + kKan, 88},  // the kanji starts at byte 88
        {Repeat(kKan, 30), 87},             // 29 kanji
        {std::string(87, 'a') + "\xF0\x9F\x98\x80", 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        s_->SetPageLine(8, c.text.c_str());
        EXPECT_EQ(std::string(s_->GetPageLine(8)), c.text.substr(0, c.kept88));
        s_->SetChoiceText(3, c.text.c_str());
        EXPECT_EQ(std::string(s_->GetChoiceText(3)), c.text.substr(0, c.kept88));
        s_->SetBacklogLine(0, c.text.c_str());
        EXPECT_EQ(std::string(s_->GetBacklogLine(0)), c.text.substr(0, c.kept88));
    }
    // Rubies keep 48 bytes, messages 255.
    s_->SetRuby(0, Repeat(kKan, 17).c_str(), 0, 0, 0);
    EXPECT_EQ(std::string(s_->GetRubyText(0)), Repeat(kKan, 16));
    s_->SetRuby(1, (std::string(47, 'r') + kKan).c_str(), 0, 0, 0);
    EXPECT_EQ(std::string(s_->GetRubyText(1)), std::string(47, 'r'));
    const std::string message = "a" + Repeat(kKan, 100);  // 301 bytes
    s_->SetMessageText(message.c_str());
    EXPECT_EQ(std::string(s_->GetMessageText()), message.substr(0, 253));
    EXPECT_TRUE(s_->Validate());
}

TEST_F(GameStateText, IndexesOutsideTheirRangesAreIgnored) {
    for (int32_t i : {-1, 9, 100}) {
        s_->SetPageLine(i, "x");
        EXPECT_STREQ(s_->GetPageLine(i), "");
    }
    for (int32_t i : {-1, 4}) {
        s_->SetChoiceText(i, "x");
        EXPECT_STREQ(s_->GetChoiceText(i), "");
    }
    for (int32_t i : {-1, 16}) {
        s_->SetRuby(i, "x", 1, 2, 3);
        EXPECT_STREQ(s_->GetRubyText(i), "");
    }
    // Only line 0 is kept so far.
    s_->SetBacklogLine(1, "x");
    EXPECT_STREQ(s_->GetBacklogLine(1), "");
    EXPECT_EQ(s_->GetBacklogVoice(1), -1);
    EXPECT_EQ(s_->GetBacklogVoice(-1), -1);
    auto fresh = std::make_unique<GameState>();
    fresh->Reset();
    EXPECT_EQ(std::memcmp(fresh.get(), s_.get(), sizeof *fresh), 0);
}

TEST_F(GameStateText, AppendPageTextMarksSizesAndColoursAndFeedsTheBacklog) {
    s_->textSize = 3;
    s_->textColour = 0x123456;
    s_->AppendPageText("abc");
    s_->textSize = 1;
    s_->textColour = 0x00FF00;
    s_->AppendPageText((std::string(90, 'd')).c_str());
    EXPECT_EQ(std::string(s_->GetPageLine(0)), "abc" + std::string(85, 'd'));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s_->pageTextSizes[0][i], 3);
        EXPECT_EQ(s_->pageTextColours[0][i], 0x123456);
    }
    for (int i = 3; i < 88; ++i) {
        EXPECT_EQ(s_->pageTextSizes[0][i], 1);
        EXPECT_EQ(s_->pageTextColours[0][i], 0x00FF00);
    }
    EXPECT_EQ(std::string(s_->GetBacklogLine(0)), "abc" + std::string(85, 'd'));

    // A character cut at the line end: the line keeps its 86 bytes, the two
    // byte positions the text covers below 88 still take the size and colour.
    s_->SetPageLine(1, std::string(86, 'a').c_str());
    s_->pageLine = 1;
    s_->textSize = 5;
    s_->AppendPageText(kKan.c_str());
    EXPECT_EQ(std::string(s_->GetPageLine(1)), std::string(86, 'a'));
    EXPECT_EQ(s_->pageTextSizes[1][85], 0);
    EXPECT_EQ(s_->pageTextSizes[1][86], 5);
    EXPECT_EQ(s_->pageTextSizes[1][87], 5);
    s_->pageLine = 0;

    // A page line off the page: only the backlog receives the text.
    s_->pageLine = 9;
    s_->BacklogNewLine();
    s_->AppendPageText("zz");
    EXPECT_STREQ(s_->GetBacklogLine(1), "zz");
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(std::string(s_->GetPageLine(i)).find("zz"), std::string::npos);
    }
}

TEST_F(GameStateText, FlushPageMovesTheBacklogOnlyWhenThePageHoldsSomething) {
    s_->FlushPage();
    EXPECT_EQ(s_->backlogNewest, 0);
    s_->AppendPageText("hello");
    s_->AddRuby("r", 1);
    s_->FlushPage();
    EXPECT_EQ(s_->backlogNewest, 4);  // a new line and then the next message
    EXPECT_STREQ(s_->GetPageLine(0), "");
    EXPECT_EQ(s_->rubyCount, 0);
    EXPECT_STREQ(s_->GetRubyText(0), "");
    EXPECT_STREQ(s_->GetBacklogLine(0), "hello");
    // A page line moved on but no text also counts as something.
    s_->pageLine = 2;
    s_->FlushPage();
    EXPECT_EQ(s_->backlogNewest, 8);
    EXPECT_EQ(s_->pageLine, 0);
}

TEST_F(GameStateText, Locate) {
    // Outside the page: nothing.
    s_->Locate(88, 0);
    s_->Locate(0, 9);
    s_->Locate(-1, 0);
    s_->Locate(0, -1);
    EXPECT_EQ(s_->pageLine, 0);
    EXPECT_EQ(s_->backlogNewest, 0);

    // On an empty page: no backlog step; the line becomes spaces with the
    // current size and colour, which the backlog receives too.
    s_->textSize = 4;
    s_->textColour = 0x0000FF;
    s_->Locate(5, 2);
    EXPECT_EQ(s_->pageLine, 2);
    EXPECT_STREQ(s_->GetPageLine(2), "     ");
    EXPECT_EQ(s_->backlogNewest, 0);
    EXPECT_STREQ(s_->GetBacklogLine(0), "     ");
    EXPECT_EQ(s_->pageTextSizes[2][4], 4);
    EXPECT_EQ(s_->pageTextColours[2][4], 0x0000FF);
    EXPECT_EQ(s_->pageTextSizes[2][5], 0);

    // Further on the same page: the backlog begins a new message.
    s_->SetPageLine(2, (kKan + kJi + kKan).c_str());  // 3 characters, 9 bytes
    s_->Locate(3, 2);                                 // not behind the 3 characters: no new page
    EXPECT_STREQ(s_->GetPageLine(2), "   ");
    EXPECT_EQ(s_->backlogNewest, 4);
    EXPECT_STREQ(s_->GetBacklogLine(4), "   ");

    // Behind the current position: a new page.
    s_->SetPageLine(2, (kKan + kJi + kKan).c_str());
    s_->SetPageLine(0, "first");
    s_->Locate(2, 2);
    EXPECT_STREQ(s_->GetPageLine(0), "");
    EXPECT_STREQ(s_->GetPageLine(2), "  ");
    EXPECT_EQ(s_->backlogNewest, 8);
    s_->Locate(0, 1);  // an earlier line: a new page again
    EXPECT_EQ(s_->pageLine, 1);
    EXPECT_STREQ(s_->GetPageLine(2), "");
    EXPECT_EQ(s_->backlogNewest, 12);
}

TEST_F(GameStateText, AddRubyCountsCharactersNotBytes) {
    s_->AppendPageText((kKan + kJi).c_str());  // two kanji, six bytes
    EXPECT_EQ(s_->AddRuby("kanji", 2), 0);
    EXPECT_EQ(s_->rubyColumns[0], 0);
    EXPECT_EQ(s_->rubyLines[0], 0);
    EXPECT_EQ(s_->rubyBaseLengths[0], 2);
    EXPECT_EQ(s_->AddRuby("ji", 1), 1);
    EXPECT_EQ(s_->rubyColumns[1], 1);  // bytes / 2 would give 2
    EXPECT_STREQ(s_->GetRubyText(1), "ji");

    s_->pageLine = 1;
    s_->AppendPageText("abcd");
    EXPECT_EQ(s_->AddRuby("x", 1), 2);
    EXPECT_EQ(s_->rubyColumns[2], 3);
    EXPECT_EQ(s_->rubyLines[2], 1);
    EXPECT_EQ(s_->AddRuby("y", 10), 3);  // not below 0
    EXPECT_EQ(s_->rubyColumns[3], 0);
    EXPECT_EQ(s_->AddRuby("z", INT32_MIN), 4);  // no overflow
    EXPECT_EQ(s_->rubyColumns[4], INT32_MAX);
    s_->pageLine = 12;  // off the page: an empty line
    EXPECT_EQ(s_->AddRuby("w", 0), 5);
    EXPECT_EQ(s_->rubyColumns[5], 0);
    EXPECT_EQ(s_->rubyLines[5], 12);
}

TEST_F(GameStateText, SeventeenthRubyIsIgnored) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s_->AddRuby("r", 0), i);
    }
    auto before = std::make_unique<GameState>(*s_);
    EXPECT_EQ(s_->AddRuby("seventeenth", 0), -1);
    EXPECT_EQ(std::memcmp(before.get(), s_.get(), sizeof *s_), 0);
}

TEST_F(GameStateText, BacklogRingDropsFourLinesAtOnceAfterAThousand) {
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) {
            s_->BacklogNewLine();
        }
        s_->AppendBacklogText(("L" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(s_->BacklogLineCount(), 1000);
    EXPECT_EQ(s_->backlogOldest, 0);
    EXPECT_EQ(s_->backlogNewest, 999);
    EXPECT_STREQ(s_->GetBacklogLine(0), "L0");
    EXPECT_STREQ(s_->GetBacklogLine(999), "L999");
    s_->backlogVoices[0] = 11;  // lines 0..3
    s_->backlogVoices[1] = 22;  // lines 4..7
    EXPECT_EQ(s_->GetBacklogVoice(3), 11);

    // The 1001st line drops the four oldest together.
    s_->BacklogNewLine();
    s_->AppendBacklogText("L1000");
    EXPECT_EQ(s_->backlogOldest, 4);
    EXPECT_EQ(s_->backlogNewest, 0);
    EXPECT_EQ(s_->BacklogLineCount(), 997);
    EXPECT_STREQ(s_->GetBacklogLine(0), "L4");
    EXPECT_STREQ(s_->GetBacklogLine(996), "L1000");
    EXPECT_STREQ(s_->backlogLines[1], "");  // the dropped lines are empty
    EXPECT_EQ(s_->GetBacklogVoice(0), 22);
    EXPECT_EQ(s_->GetBacklogVoice(996), -1);  // the new message's voice is cleared

    // Three more fill the ring again; the next drops the next four.
    for (int i = 1001; i < 1004; ++i) {
        s_->BacklogNewLine();
        s_->AppendBacklogText(("L" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(s_->BacklogLineCount(), 1000);
    s_->BacklogNewLine();
    EXPECT_EQ(s_->backlogOldest, 8);
    EXPECT_EQ(s_->backlogNewest, 4);
    EXPECT_EQ(s_->BacklogLineCount(), 997);
    EXPECT_STREQ(s_->GetBacklogLine(0), "L8");
    EXPECT_TRUE(s_->Validate());

    // Wrapping through the ring many times keeps 250 messages at most.
    for (int i = 0; i < 5000; ++i) {
        s_->BacklogNewLine();
        EXPECT_GE(s_->BacklogLineCount(), 997);
        EXPECT_LE(s_->BacklogLineCount(), 1000);
    }
}

// Pages written as the text pump writes them (a chunk, a line mark: page
// line + 1 and a new backlog line; a page mark: flush), until the backlog has
// wrapped several times.
TEST_F(GameStateText, PagesFlowIntoTheBacklogAcrossItsWrap) {
    const int kPages = 700;  // 3 lines each: one backlog message per page
    for (int page = 0; page < kPages; ++page) {
        for (int line = 0; line < 3; ++line) {
            if (line > 0) {
                ++s_->pageLine;
                s_->BacklogNewLine();
            }
            s_->AppendPageText(("p" + std::to_string(page) + "l" + std::to_string(line)).c_str());
        }
        EXPECT_EQ(std::string(s_->GetPageLine(2)), "p" + std::to_string(page) + "l2");
        s_->backlogVoices[s_->backlogNewest / 4] = page;
        s_->FlushPage();
        EXPECT_EQ(s_->backlogNewest % 4, 0);
    }
    // 250 messages of 4 lines are kept; the newest is the empty line being
    // written, so the last 249 pages are in the ring.
    EXPECT_EQ(s_->BacklogLineCount(), 997);
    const int32_t kept = s_->BacklogLineCount();
    EXPECT_STREQ(s_->GetBacklogLine(kept - 1), "");
    EXPECT_STREQ(s_->GetBacklogLine(kept - 5), ("p" + std::to_string(kPages - 1) + "l0").c_str());
    EXPECT_STREQ(s_->GetBacklogLine(kept - 3), ("p" + std::to_string(kPages - 1) + "l2").c_str());
    EXPECT_STREQ(s_->GetBacklogLine(kept - 2), "");  // the fourth line of each message
    EXPECT_EQ(s_->GetBacklogVoice(kept - 5), kPages - 1);
    EXPECT_EQ(s_->GetBacklogVoice(kept - 1), -1);
    EXPECT_STREQ(s_->GetBacklogLine(0), ("p" + std::to_string(kPages - 249) + "l0").c_str());
    EXPECT_EQ(s_->GetBacklogVoice(0), kPages - 249);
    EXPECT_TRUE(s_->Validate());
}

TEST_F(GameStateText, BacklogNewMessageStopsAtTheNextBoundary) {
    s_->BacklogNewMessage();
    EXPECT_EQ(s_->backlogNewest, 0);
    s_->BacklogNewLine();
    s_->backlogVoices[1] = 5;
    s_->BacklogNewMessage();
    EXPECT_EQ(s_->backlogNewest, 4);
    EXPECT_EQ(s_->backlogVoices[1], -1);
    s_->BacklogNewMessage();
    EXPECT_EQ(s_->backlogNewest, 4);
}

TEST_F(GameStateText, ResetSceneAndResetSound) {
    s_->fadeSpeed = 5;
    s_->charsPending.showId[3] = 7;
    s_->speakingCurrent[2] = 1;
    s_->novelMode = 1;
    s_->sceneMarkA = 0;
    s_->cursorShown = 0;
    s_->skipDisabled = 1;
    s_->placeId = 9;
    s_->SetMessage("pending", 12);
    s_->AppendPageText("on the page");
    s_->textSpeed = 0;
    s_->flowArg = 3;
    s_->bgmId = 4;
    s_->weather = 2;
    s_->ResetScene();
    EXPECT_EQ(s_->fadeSpeed, 100);
    EXPECT_EQ(s_->charsPending.showId[3], -1);
    EXPECT_EQ(s_->speakingCurrent[2], 0);
    EXPECT_EQ(s_->novelMode, 0);
    EXPECT_EQ(s_->sceneMarkA, 1);
    EXPECT_EQ(s_->cursorShown, 1);
    EXPECT_EQ(s_->skipDisabled, 0);
    EXPECT_EQ(s_->placeId, 0);
    EXPECT_STREQ(s_->GetMessageText(), "");
    EXPECT_EQ(s_->messageId, -1);
    EXPECT_STREQ(s_->GetPageLine(0), "");
    EXPECT_EQ(s_->backlogNewest, 4);  // the page went into the backlog
    EXPECT_EQ(s_->textSpeed, 500);
    EXPECT_EQ(s_->flowArg, -1);
    EXPECT_EQ(s_->bgmId, 4);    // sound is not the scene's
    EXPECT_EQ(s_->weather, 2);  // nor is the weather

    s_->bgmVolume = 1;
    s_->voicePosition[1] = 7;
    s_->sePositions[3][1] = 7;
    s_->envIds[2] = 3;
    s_->envNextPositions[0][0] = 1;
    s_->rainSoundLevel = 6;
    s_->ResetSound();
    auto fresh = std::make_unique<GameState>();
    fresh->Reset();
    EXPECT_EQ(std::memcmp(&s_->bgmId, &fresh->bgmId,
                          offsetof(GameState, exSelectArg) - offsetof(GameState, bgmId)),
              0);
}

TEST_F(GameStateText, SetMessageTakesTheReadFlagFromTheDatabase) {
    ReadMessageDb& db = GetReadMessageDb();
    db.Clear();
    db.SetScriptVersion(3, 1);
    db.MarkRead(3 * 32768 + 5);
    struct Case {
        int32_t script, id;
        bool read;
    };
    const Case cases[] = {{3, 5, true},  {3, 6, false},      {4, 5, false},
                          {3, 0, false}, {3, 0x8000, false}, {-1, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.script << " " << c.id);
        s_->scriptNumber = c.script;
        s_->SetMessage("text", c.id);
        EXPECT_EQ(s_->messageRead, c.read ? 1 : 0);
        EXPECT_EQ(s_->messageId, c.id);
        EXPECT_STREQ(s_->GetMessageText(), "text");
    }
    db.Clear();
}

}  // namespace
