// Message expansion, the text pump, read marking and the text commands.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/game_exceptions.h"
#include "engine/text_conversion.h"
#include "scenario/read_message_db.h"
#include "scenario/script_engine.h"
#include "script_assembler.h"
#include "support/script_world.h"

using testsupport::ScriptWorld;

namespace {

using Calls = std::vector<std::string>;

// Full-width digits of a decimal text ("-12" gives the full-width minus,
// one and two).
std::string Wide(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        if (c == '-') {
            out += "\xEF\xBC\x8D";
        } else {
            // U+FF10 to U+FF19 encode as EF BC 90 to EF BC 99, so only the last byte depends on
            // the digit: '7' gives EF BC 97. The input may hold nothing but digits and '-', since
            // any other character would be turned into an unrelated byte here.
            out += "\xEF\xBC";
            out += static_cast<char>(0x90 + (c - '0'));
        }
    }
    return out;
}

const char* kBracketOpen = "\xE3\x80\x90";   // U+3010
const char* kBracketClose = "\xE3\x80\x91";  // U+3011
const char* kA = "\xE3\x81\x82";             // a three-byte character

// Calls ExpandText directly on an engine with no script loaded; the only inputs are the values,
// the result register and the string slots set up here.
TEST(ExpandText, Markup) {
    ScriptWorld world;
    ScriptEngine& e = world.Engine();
    GameState& s = world.State();
    s.gameValues[3] = -12;
    s.gameValues[0] = 7;
    s.gameValues[63] = 630;
    // Needed by the "%v012" case: the digits are read as decimal 12, while an octal reading would
    // pick value 10, which is not set here.
    s.gameValues[12] = 5;
    s.resultReg = 345;
    s.SetStringSlot(2, "Mia");
    // The slot text itself looks like markup, so a second expansion pass would show up as a
    // full-width -12 in the "[%s15]" case.
    s.SetStringSlot(15, "%v3");
    struct Case {
        std::string in;
        std::string out;
    };
    // The raw byte cases pin how far each lead byte steps. E3 takes the next two bytes with it, so
    // in "\xE3%v3" the "%v" is copied unread and the "3" is plain text. 80 is no lead byte and
    // steps alone, so the "%v3" after it is expanded. F0 and F8 drop their whole four-byte and
    // five-byte sequences, or whatever is left of them before the end.
    const std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"%v3", Wide("-12")},
        {"a%v3b", "a" + Wide("-12") + "b"},
        {"%v0", Wide("7")},
        {"%v63", Wide("630")},
        {"%v64", Wide("0")},
        {"%v99999999999999999999999", Wide("0")},
        {"%v012", Wide("5")},  // the whole digit run
        {"%vx", "x"},          // no digits: the two bytes go, the letter stays
        {"%v", "v"},           // as the last two bytes: only the "%" goes
        {"%s", "s"},
        {"x%", "x"},  // a lone "%" at the end
        {"%", ""},
        {"%%v3", Wide("-12")},
        {"%q", "q"},
        {"%r", Wide("345")},
        {"%r%r", Wide("345") + Wide("345")},
        {"%s2!", "Mia!"},
        {"%s16", ""},
        {"%s-1", "-1"},
        {"[%s15]", "[%v3]"},  // inserted text is not expanded again
        {"\\%v3", "%v3"},     // an escaped "%" stays literally
        {"\\\\", "\\"},
        {"a\\", "a"},
        {"\\x", "x"},
        {"a\\nb\\pc", "a\\nb\\pc"},  // marks stay
        {std::string("\\") + kA, std::string("\\") + kA},
        {"\\\t", "\\"},  // the backslash stays, the tab goes
        {"a\tb\nc\rd", "abcd"},
        {"a\xF0\x9F\x98\x80z", "az"},  // a four-byte character is removed whole
        {"a\xF8\x88\x80\x80\x80z", "az"},
        {"a\xF0\x9F", "a"},  // cut by the end
        {std::string(kBracketOpen) + "Name" + kBracketClose,
         std::string(kBracketOpen) + "Name" + kBracketClose},
        {"\xE3%v3", "\xE3%v3"},  // a three-byte lead steps over what follows
        {"a\xE3", "a\xE3"},
        {"\x80%v3", "\x80" + Wide("-12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(std::string(e.ExpandText(c.in.c_str()).CStr()), c.out);
    }
    EXPECT_STREQ(e.ExpandText(nullptr).CStr(), "");
}

// The magnitude 2147483648 does not fit in a 32-bit int, so simply negating the value before
// taking its digits would overflow. Both %v and %r are checked.
TEST(ExpandText, MostNegativeValues) {
    ScriptWorld world;
    world.State().gameValues[1] = INT_MIN;
    world.State().resultReg = INT_MIN;
    EXPECT_EQ(std::string(world.Engine().ExpandText("%v1").CStr()), Wide("-2147483648"));
    EXPECT_EQ(std::string(world.Engine().ExpandText("%r").CStr()), Wide("-2147483648"));
}

// A scene that shows `message` (string 1) and then pushes 1 and ends.
std::string MessageScript(const std::string& message, const std::string& extra = "") {
    // The script number 3 and string 1 have to match ReadKey below, or the read checks would look
    // at another message. Marks are passed as a backslash and a letter, as in "one\\ptwo". The
    // extra commands run after the whole message is pumped, and the final push leaves one stack
    // entry as proof that the script went on.
    return "script 3\nscene \"s\" label main\nstring 1 " + tools::QuoteLiteral(message) +
           "\nblock main\n Text #1\n" + extra + " push 1\n OpEnd\n";
}

// The lookup result is dereferenced unchecked, so pass only ids that have a key; 0, negative ids
// and ids above 0x7FFF are tested without this helper.
uint32_t ReadKey(int32_t id) {
    return *MessageReadKey(3, id);
}

TEST(TextPump, SpeakerLineMarkAndSentence) {
    ScriptWorld world;
    const std::string speaker = std::string(kBracketOpen) + "Mia" + kBracketClose;
    ASSERT_TRUE(world.Assemble(MessageScript(speaker + "\\nHello there.")));
    ASSERT_TRUE(world.Start("s"));
    ScriptEngine& e = world.Engine();
    GameState& s = world.State();
    auto& calls = world.Host().calls;

    // The window is hidden: Text opens it and yields.
    EXPECT_FALSE(e.Run());
    EXPECT_EQ(calls, Calls({"SyncTextWindow"}));
    EXPECT_EQ(s.textWindowShown, 1);
    EXPECT_EQ(s.messageId, 1);
    EXPECT_EQ(s.messageRead, 0);
    EXPECT_EQ(std::string(s.GetMessageText()), speaker + "\\nHello there.");

    // The speaker name at once.
    calls.clear();
    EXPECT_FALSE(e.Run());
    EXPECT_EQ(calls, Calls({"ShowText(" + speaker + ",0)"}));
    // Shown text is taken off the front of the stored message. The line mark stays behind and is
    // handled at the start of the next run.
    EXPECT_EQ(std::string(s.GetMessageText()), "\\nHello there.");
    EXPECT_STREQ(s.GetPageLine(0), speaker.c_str());

    // The line mark, then the sentence at the default speed; the message is
    // read once all of it has been pumped.
    calls.clear();
    EXPECT_FALSE(world.ReadDb().IsRead(ReadKey(1)));
    EXPECT_FALSE(e.Run());
    EXPECT_EQ(calls, Calls({"MesNewLine", "ShowText(Hello there.,60)"}));
    EXPECT_EQ(s.pageLine, 1);
    EXPECT_STREQ(s.GetPageLine(1), "Hello there.");
    EXPECT_EQ(s.pageTextSizes[1][0], s.textSize);
    EXPECT_STREQ(s.GetBacklogLine(0), speaker.c_str());
    EXPECT_STREQ(s.GetBacklogLine(1), "Hello there.");
    EXPECT_TRUE(world.ReadDb().IsRead(ReadKey(1)));
    EXPECT_EQ(s.messageId, -1);

    calls.clear();
    // Nothing is left to pump, so this run goes through the push to OpEnd and returns true; the
    // false results before it were yields.
    EXPECT_TRUE(e.Run());
    EXPECT_TRUE(calls.empty());
}

TEST(TextPump, TypingSpeeds) {
    struct Case {
        int32_t speed;
        int32_t typing;
    };
    // The expected delay is 30000 / speed in integer division: 500 gives 60, 7 gives 4285 and 9999
    // gives 3. Speeds 0 and 10000 are special and give 0; the plain division would give 3 for
    // 10000.
    for (const Case& c : std::vector<Case>{
             {500, 60}, {0, 0}, {1, 30000}, {3000, 10}, {7, 4285}, {9999, 3}, {10000, 0}}) {
        SCOPED_TRACE(c.speed);
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(MessageScript("abc")));
        ASSERT_TRUE(world.Start("s"));
        // With the window already open, Text does not spend the first run on opening it, so a
        // single run reaches ShowText.
        world.State().textWindowShown = 1;
        world.State().textSpeed = c.speed;
        EXPECT_FALSE(world.Engine().Run());
        EXPECT_EQ(world.Host().calls, Calls({"ShowText(abc," + std::to_string(c.typing) + ")"}));
    }
}

TEST(TextPump, APageMarkClearsThePageBeforeTheMessageIsRead) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MessageScript("one\\ptwo\\p")));
    ASSERT_TRUE(world.Start("s"));
    world.State().textWindowShown = 1;
    ScriptEngine& e = world.Engine();
    GameState& s = world.State();
    auto& calls = world.Host().calls;

    EXPECT_FALSE(e.Run());
    EXPECT_EQ(calls, Calls({"ShowText(one,60)"}));
    EXPECT_STREQ(s.GetPageLine(0), "one");
    calls.clear();
    EXPECT_FALSE(e.Run());
    EXPECT_EQ(calls, Calls({"ClearMesPage", "ShowText(two,60)"}));
    EXPECT_STREQ(s.GetPageLine(0), "two");
    EXPECT_STREQ(s.GetBacklogLine(0), "one");
    EXPECT_STREQ(s.GetBacklogLine(4), "two");  // the page began a new backlog message
    // The closing page mark is still waiting in the message, so it does not count as read although
    // all its words have been shown.
    EXPECT_FALSE(world.ReadDb().IsRead(ReadKey(1)));
    EXPECT_EQ(s.messageId, 1);

    // The last page mark, then the read mark, then the script runs on.
    calls.clear();
    // A page mark with no text after it does not yield, so the same run clears the page, marks the
    // message read and carries on to the end of the script.
    EXPECT_TRUE(e.Run());
    EXPECT_EQ(calls, Calls({"ClearMesPage"}));
    EXPECT_STREQ(s.GetPageLine(0), "");
    EXPECT_TRUE(world.ReadDb().IsRead(ReadKey(1)));
    EXPECT_EQ(s.messageId, -1);
    EXPECT_EQ(s.stackTop, 1);
}

TEST(TextPump, NovelModeUsesTheNovelWindow) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MessageScript("a\\nb\\p", " NewLine\n NewPage\n")));
    ASSERT_TRUE(world.Start("s"));
    world.State().textWindowShown = 1;
    world.State().novelMode = 1;
    ScriptEngine& e = world.Engine();
    while (!e.Run()) {
    }
    // The first NovelNewLine and ClearNovelPage come from the marks inside the message, the last
    // two calls from the NewLine and NewPage commands. Both routes must choose the novel calls.
    EXPECT_EQ(world.Host().calls, Calls({"ShowText(a,60)", "NovelNewLine", "ShowText(b,60)",
                                         "ClearNovelPage", "NovelNewLine", "ClearNovelPage"}));
}

TEST(TextPump, StateOnlyRecordsEveryChunkAndStillYields) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MessageScript("one\\ntwo\\pthree")));
    ASSERT_TRUE(world.Start("s"));
    ScriptEngine& e = world.Engine();
    e.SetStateOnly(true);
    int runs = 0;
    while (!e.Run()) {
        ++runs;
    }
    EXPECT_EQ(runs, 4);  // the window opening and three chunks
    EXPECT_TRUE(world.Host().calls.empty());
    const GameState& s = world.State();
    EXPECT_EQ(s.textWindowShown, 1);
    EXPECT_STREQ(s.GetPageLine(0), "three");
    EXPECT_STREQ(s.GetBacklogLine(0), "one");
    EXPECT_STREQ(s.GetBacklogLine(1), "two");
    EXPECT_STREQ(s.GetBacklogLine(4), "three");
    EXPECT_TRUE(world.ReadDb().IsRead(ReadKey(1)));
}

TEST(TextPump, WithoutAHostNothingIsCalled) {
    ScriptWorld world;
    world.DetachHost();
    ASSERT_TRUE(world.Assemble(MessageScript("one\\ntwo\\p", " NewLine\n NewPage\n")));
    ASSERT_TRUE(world.Start("s"));
    int runs = 0;
    while (!world.Engine().Run()) {
        ++runs;
    }
    // One yield for opening the window and one each for "one" and "two". The closing page mark and
    // the two commands add none, and the missing host does not change the count.
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(world.Host().calls.empty());
}

TEST(TextPump, MessagesThatAreNeverMarked) {
    struct Case {
        const char* name;
        int32_t id;
        int32_t script;
    };
    for (const Case& c : std::vector<Case>{{"id 0", 0, 3},
                                           {"negative id", -5, 3},
                                           {"id above 0x7FFF", 0x8000, 3},
                                           {"script above 0x1FFFF", 1, 0x20000}}) {
        SCOPED_TRACE(c.name);
        ScriptWorld world;
        ASSERT_TRUE(world.Assemble(MessageScript("unused")));
        ASSERT_TRUE(world.Start("s"));
        world.ReadDb().SetScriptVersion(0, 1);
        GameState& s = world.State();
        // Puts the counter where it stands once Text has run, so that the run pumps the message
        // set by hand below, with an id or script number the assembled script does not have.
        s.programCounter += 8;  // past the Text
        s.scriptNumber = c.script;
        s.SetMessageText("hi");
        s.messageId = c.id;
        s.messageRead = 0;
        // Taken after Start and SetScriptVersion, so that any space they use is not mistaken for a
        // new read mark.
        const uint32_t used = world.ReadDb().UsedBytes();
        EXPECT_FALSE(world.Engine().Run());
        EXPECT_EQ(world.ReadDb().UsedBytes(), used);
        EXPECT_EQ(s.messageId, -1);
        EXPECT_EQ(s.messageRead, 0);
    }
}

TEST(TextPump, AMessageReadBeforeKeepsItsFlag) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MessageScript("again")));
    ASSERT_TRUE(world.Start("s"));  // selects the read block of script 3
    world.ReadDb().MarkRead(ReadKey(1));
    world.State().textWindowShown = 1;
    EXPECT_FALSE(world.Engine().Run());
    // The flag outlives the message: the run that finishes it resets the id to -1 but leaves
    // messageRead at 1.
    EXPECT_EQ(world.State().messageRead, 1);
    EXPECT_EQ(world.State().messageId, -1);
    // The global database is not the one consulted.
    EXPECT_FALSE(GetReadMessageDb().IsRead(ReadKey(1)));
}

TEST(TextPump, ALongMessageIsCutAtACharacterStart) {
    // The single leading byte puts the character starts at 1, 4, 7 and so on up to 253 and 256.
    // Without it a character would start exactly at byte 255, and a cut there would split nothing.
    std::string message = "a";
    for (int i = 0; i < 100; ++i) {
        message += kA;  // 301 bytes in all
    }
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(MessageScript(message)));
    ASSERT_TRUE(world.Start("s"));
    // The window is hidden, so this run yields right after storing the message. Nothing has been
    // pumped yet and the stored text can be measured whole.
    EXPECT_FALSE(world.Engine().Run());
    const std::string stored = world.State().GetMessageText();
    EXPECT_EQ(stored.size(), 253u);  // byte 255 lies in the character starting at 253
    EXPECT_EQ(stored, message.substr(0, 253));
}

TEST(TextPump, TextOfASlotAndOfTheScript) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(
        "script 3\nscene \"s\" label main\nblock main\n Text $2\n Text \"v=%v1\"\n OpEnd\n"));
    ASSERT_TRUE(world.Start("s"));
    world.State().SetStringSlot(2, "slot text");
    world.State().gameValues[1] = 4;
    world.State().textWindowShown = 1;
    EXPECT_FALSE(world.Engine().Run());
    EXPECT_EQ(world.State().messageId, -1);  // slot operands have no read key
    EXPECT_FALSE(world.Engine().Run());
    EXPECT_EQ(world.Host().calls,
              Calls({"ShowText(slot text,60)", "ShowText(v=" + Wide("4") + ",60)"}));
    // The slot operand takes no string id, so the literal of the second Text is string 1 of the
    // script.
    EXPECT_TRUE(world.ReadDb().IsRead(ReadKey(1)));
}

TEST(TextCommands, NewLineAndNewPage) {
    ScriptWorld world;
    ASSERT_TRUE(world.Assemble(
        "script 3\nscene \"s\" label main\nblock main\n NewLine\n NewLine\n NewPage\n OpEnd\n"));
    ASSERT_TRUE(world.Start("s"));
    GameState& s = world.State();
    s.AppendPageText("first");
    // Neither command yields, so one run carries out all three and reaches OpEnd.
    EXPECT_TRUE(world.Engine().Run());
    EXPECT_EQ(world.Host().calls, Calls({"MesNewLine", "MesNewLine", "ClearMesPage"}));
    EXPECT_EQ(s.pageLine, 0);
    EXPECT_STREQ(s.GetPageLine(0), "");
    EXPECT_STREQ(s.GetBacklogLine(0), "first");
    EXPECT_EQ(s.backlogNewest, 4);
}

TEST(TextCommands, TextNeedsAStringOperandInRange) {
    ScriptWorld world;
    // The block holds no string literal, so the pushed 5 lies above the string count when Text
    // uses it as its operand.
    ASSERT_TRUE(world.Assemble("script 3\nscene \"s\" label main\nblock main\n push 5\n Text _\n"));
    ASSERT_TRUE(world.Start("s"));
    try {
        world.Engine().Run();
        FAIL() << "no fault";
    } catch (const EGameErr& e) {
        // The wording is compared exactly, so a change to the engine's fault text has to be made
        // here too.
        EXPECT_EQ(e.Detail(), "ScriptEngine: string operand above the string count");
    }
}

}  // namespace
