/*
 * Exercises three readers of text: a list of lines, a settings file with sections, and a table of
 * marked CSV cells. Lines are fed from strings or memory streams, tables from memory streams, and
 * settings from real files in a temporary directory. Line ends of every kind are unified on
 * reading and written back as CR LF. A settings object saves pending changes in its destructor, so
 * tests that compare the file first close the object's scope or call Save. Lookups outside the
 * data return a default, an empty text or zero.
 */
#include "engine/text_readers.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

// The check is EXPECT and not ASSERT because ASSERT returns without a value, which a function with
// a result cannot do.
JnStringW WidePath(const std::filesystem::path& p) {
    std::u16string wide;
    EXPECT_TRUE(platform::Utf8ToUtf16(p.string(), wide));
    return JnStringW(wide.c_str());
}

std::string Std(const JnStringA& s) {
    return std::string(s.CStr(), s.Length());
}

// The stream has one position for writing and reading, so it is rewound after the write; otherwise
// a reader would start at the end and find nothing. Empty input leaves the stream as created.
void Fill(JnMemoryStream& m, const std::string& bytes) {
    if (!bytes.empty()) {
        m.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        m.Rewind();
    }
}

TEST(JnTextLines, LineEnds) {
    struct Case {
        std::string in;
        std::string text;
        int32_t count;
    };
    // CR LF is one line end, but LF CR is two, so "x\n\r" gives a line and an empty line. A last
    // line without an end gets one, which makes the count equal to the number of line feeds in the
    // stored text.
    const Case cases[] = {
        {"a\rb\r\nc", "a\nb\nc\n", 3}, {"a\n\nb\n", "a\n\nb\n", 3},
        {"\r\n\r\n", "\n\n", 2},       {"", "", 0},
        {"x\n\r", "x\n\n", 2},
    };
    for (const Case& c : cases) {
        JnTextLines t;
        t.SetText(c.in.c_str());
        EXPECT_EQ(t.Text(), c.text) << c.in;
        EXPECT_EQ(t.Count(), c.count) << c.in;
    }
    JnTextLines t;
    t.SetText("a\rb\r\nc");
    EXPECT_EQ(Std(t.GetLine(0)), "a");
    EXPECT_EQ(Std(t.GetLine(2)), "c");
    // An index past the end or below zero gives an empty string, the same as a blank line; only
    // Count tells them apart.
    EXPECT_EQ(Std(t.GetLine(3)), "");
    EXPECT_EQ(Std(t.GetLine(-1)), "");
}

TEST(JnTextLines, EditAndSave) {
    JnTextLines t;
    // The value returned is the number of lines after the addition, not the index of the new line.
    EXPECT_EQ(t.AddLine("one"), 1);
    // A line feed already at the end is not doubled, so no blank line follows "three".
    EXPECT_EQ(t.AddLine("three\n"), 2);
    t.InsertLine(1, "two");
    // Positions are clamped: below zero inserts at the front and beyond the end appends. The list
    // grows from one, three to one, two, three, then gets "zero" in front and "four" behind.
    t.InsertLine(-5, "zero");
    t.InsertLine(99, "four");
    EXPECT_EQ(t.Count(), 5);
    JnMemoryStream m;
    EXPECT_TRUE(t.SaveToStream(m));
    m.Rewind();
    std::string out(static_cast<size_t>(m.GetSize()), '\0');
    m.Read(out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(out, "zero\r\none\r\ntwo\r\nthree\r\nfour\r\n");

    JnMemoryStream in;
    Fill(in, "abc\ndef");
    // Loading starts at the current position, not at the start of the stream; offset 4 is just
    // past "abc\n", so only "def" is read. That load also uses up the stream, which makes the next
    // one fail.
    in.Seek(4, 0);
    JnTextLines fromStream;
    EXPECT_TRUE(fromStream.LoadFromStream(in));
    EXPECT_EQ(fromStream.Text(), "def\n");
    JnTextLines empty;
    EXPECT_FALSE(empty.LoadFromStream(in));  // nothing left
    EXPECT_EQ(empty.Count(), 0);
}

// Lines appended one by one, with line feeds inside them, are indexed as
// the same text set at once would be.
TEST(JnTextLines, AppendedLinesIndexLikeSetText) {
    JnTextLines built;
    built.AddLine("a\nb");
    built.AddLine("");
    built.AddLine("c\n\nd\n");
    // Index 1 counts lines, not calls: the first call added both "a" and "b", so the new text goes
    // between them.
    built.InsertLine(1, "mid\nmid2");
    built.AddLine("e");
    JnTextLines whole;
    whole.SetText(built.Text());
    ASSERT_EQ(built.Text(), "a\nmid\nmid2\nb\n\nc\n\nd\ne\n");
    ASSERT_EQ(built.Count(), whole.Count());
    for (int32_t i = 0; i < whole.Count(); ++i) {
        EXPECT_EQ(Std(built.GetLine(i)), Std(whole.GetLine(i))) << i;
    }
    JnTextLines twice;
    twice.SetText("x\ny");
    // Source and target are the same object, so the text being read grows during the append. The
    // expected result is exactly four lines, with no endless growth and no loss.
    twice.AddLines(twice);  // its own lines, once
    EXPECT_EQ(twice.Text(), "x\ny\nx\ny\n");
}

TEST(JnTextLines, CreatedAndReleasedThroughTheTracker) {
    JnObjTracker tracker;
    JnTextLines* lines = tracker.CreateTextLines();
    ASSERT_NE(lines, nullptr);
    lines->AddLine("x");
    EXPECT_TRUE(tracker.IsTracked(lines));
    // The release takes the caller's pointer by reference and sets it to null, so no dangling
    // pointer remains here.
    EXPECT_TRUE(tracker.ReleaseTextLines(lines));
    EXPECT_EQ(lines, nullptr);
    EXPECT_EQ(tracker.Count(), 0u);
}

class JnIniFileTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Initialised from dir, so it must be declared after it: members are initialised in order of
    // declaration.
    std::filesystem::path file = dir / "DaskTrial.ini";
};

TEST_F(JnIniFileTest, ReadRules) {
    // The line ends are mixed on purpose: CR LF, LF and a single CR within one file.
    dir.WriteFile("DaskTrial.ini",
                  "Volume=80\r\n"
                  "[Game]\r\n"
                  "WindowMode=2\r\n"
                  ";TextSpeed=99\r\n"
                  "Empty=\r\n"
                  "Spaced =1\r\n"
                  "[Other]\r\n"
                  "A=1\r\n"
                  "[Game]\r\n"
                  "TextSpeed=50\n"
                  "[Gam\r"
                  "Cut=yes\n");
    JnIniFile ini(WidePath(file));
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"", "VOLUME", "80"},           // unnamed section, key without case
        {"Game", "windowmode", "2"},    //
        {"Game", "TextSpeed", "50"},    // from the second [Game], merged
        {"Game", "Empty", "def"},       // empty value gives the default
        {"Game", "Spaced", "def"},      // no trimming: "Spaced =" is another key
        {"Game", "Spaced ", "1"},       //
        {"game", "WindowMode", "def"},  // section names keep their case
        {"Ga", "Cut", "yes"},           // "[Gam" without "]": the last byte is dropped
        {"Missing", "A", "def"},        //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Std(ini.GetString(c.section, c.key, "def")), c.expected)
            << c.section << "/" << c.key;
    }
    // Lookups do not mark the file as modified, not even those that fell back to the default.
    EXPECT_FALSE(ini.IsModified());
}

TEST_F(JnIniFileTest, EveryLineEndReadsTheSame) {
    for (const char* end : {"\n", "\r", "\r\n"}) {
        const std::string e = end;
        // The doubled line end makes a blank line and [Game] appears twice, so the save has
        // something to drop and something to merge.
        dir.WriteFile("DaskTrial.ini", "Volume=80" + e + e + "[Game]" + e + ";A=0" + e + "A=1" + e +
                                           "[Sound]" + e + "Bgm=70" + e + "[Game]" + e + "B=2");
        {
            JnIniFile ini(WidePath(file));
            EXPECT_EQ(Std(ini.GetString("", "volume", "")), "80") << e.size();
            EXPECT_EQ(Std(ini.GetString("Game", "a", "")), "1");
            EXPECT_EQ(Std(ini.GetString("Game", "B", "")), "2");
            EXPECT_EQ(Std(ini.GetString("Sound", "BGM", "")), "70");
            // This change is what makes the destructor write; lookups alone leave the object
            // unmodified.
            ini.SetString("Sound", "Se", "60");
        }
        // The output is the same for all three line ends. B=2 moves up into the first [Game],
        // ahead of [Sound], and the blank line is gone, while the comment stays in place and never
        // counts as a value for A.
        EXPECT_EQ(testsupport::TempDir::ReadFile(file),
                  "Volume=80\r\n[Game]\r\n;A=0\r\nA=1\r\nB=2\r\n[Sound]\r\nBgm=70\r\nSe=60\r\n");
    }
}

// A file of zero bytes (a write cut short by a crash) holds no lines: it
// reads as empty and is replaced by the next save.
TEST_F(JnIniFileTest, FileOfZeroBytesReadsEmptyAndIsReplaced) {
    dir.WriteFile("DaskTrial.ini", std::string(64, '\0'));
    {
        JnIniFile ini(WidePath(file));
        // Zero bytes count as a successful read of an empty file, which is different from a file
        // that could not be read.
        EXPECT_FALSE(ini.ReadFailed());
        EXPECT_EQ(Std(ini.GetString("", "", "d")), "d");
        ini.SetString("Game", "A", "1");
        EXPECT_TRUE(ini.Save());
    }
    EXPECT_EQ(testsupport::TempDir::ReadFile(file), "[Game]\r\nA=1\r\n");
}

TEST_F(JnIniFileTest, HeaderWithoutBracketDropsTheLastByte) {
    // The reader cuts the last byte of a header line where the bracket would be, without checking
    // it, so "[Game" names the section "Gam".
    dir.WriteFile("DaskTrial.ini", "[Game\nKey=v\n");
    JnIniFile ini(WidePath(file));
    EXPECT_EQ(Std(ini.GetString("Gam", "Key", "")), "v");
    EXPECT_EQ(Std(ini.GetString("Game", "Key", "none")), "none");
}

TEST_F(JnIniFileTest, WriteBackMergesSectionsAndKeepsComments) {
    dir.WriteFile("DaskTrial.ini", "[Game]\n;comment\nA=1\n\n[Joypad]\nButton1=3\n[Game]\nB=2\n");
    {
        JnIniFile ini(WidePath(file));
        ini.SetString("game", "x", "new");  // another section: names keep case
        ini.SetString("Game", "a", "10");   // replaced in place, spelled as passed
        ini.SetString("Joypad", "Button2", "4");
    }  // the destructor saves
    // The sections keep the order in which they first appeared, and [game], created by the call
    // above, comes last. B=2 joins the first [Game] and the blank line is not kept.
    EXPECT_EQ(testsupport::TempDir::ReadFile(file),
              "[Game]\r\n;comment\r\na=10\r\nB=2\r\n"
              "[Joypad]\r\nButton1=3\r\nButton2=4\r\n"
              "[game]\r\nx=new\r\n");
}

TEST_F(JnIniFileTest, UnnamedSectionIsWrittenFirst) {
    dir.WriteFile("DaskTrial.ini", "[Game]\nA=1\n");
    {
        JnIniFile ini(WidePath(file));
        // Keys of the unnamed section have no header, so they must come before the first one in
        // the file. Written after [Game], "Top" would be read back as a key of that section, which
        // the checks below rule out.
        ini.SetString("", "Top", "yes");
    }
    JnIniFile again(WidePath(file));
    EXPECT_EQ(Std(again.GetString("", "Top", "")), "yes");
    EXPECT_EQ(Std(again.GetString("Game", "Top", "none")), "none");
    EXPECT_EQ(Std(again.GetString("Game", "A", "")), "1");
}

TEST_F(JnIniFileTest, MissingFileGivesDefaultsAndIsCreatedOnSave) {
    JnIniFile ini(WidePath(file));
    EXPECT_EQ(Std(ini.GetString("Game", "A", "d")), "d");
    ini.SetString("Game", "A", "1");
    EXPECT_TRUE(ini.Save());
    // A successful save clears the flag, while a failed one leaves it set.
    EXPECT_FALSE(ini.IsModified());
    EXPECT_EQ(testsupport::TempDir::ReadFile(file), "[Game]\r\nA=1\r\n");
}

TEST_F(JnIniFileTest, FailedSaveKeepsTheOldFileAndTheModifiedFlag) {
    dir.WriteFile("DaskTrial.ini", "[Game]\nA=1\n");
    const std::string before = testsupport::TempDir::ReadFile(file);
    // One failure is injected at each step of saving, from creating the file to the final rename;
    // after every one of them the file must still have its old bytes.
    for (platform::SaveStep failing : {platform::SaveStep::kCreate, platform::SaveStep::kWrite,
                                       platform::SaveStep::kSync, platform::SaveStep::kRename}) {
        auto previous = platform::SetSaveFailureHook(
            [failing](platform::SaveStep step) { return step == failing; });
        {
            JnIniFile ini(WidePath(file));
            ini.SetString("Game", "A", "2");
            EXPECT_FALSE(ini.Save());
            EXPECT_TRUE(ini.IsModified());
        }  // the destructor's save fails the same way
        // The hook is restored only after the block has closed. Any earlier and the destructor's
        // save would succeed and change the file.
        platform::SetSaveFailureHook(previous);
        EXPECT_EQ(testsupport::TempDir::ReadFile(file), before);
    }
}

TEST(JnCsvTable, HeaderMarksAndRows) {
    JnMemoryStream m;
    // A leading "#" marks a data column in the header and a data row in the first cell; "!" ends
    // the columns or the rows. So "x" and everything from "!" on are ignored, leaving columns a
    // and b and rows #1 to #4.
    Fill(m,
         "id,#a,x,#b,!,#c\r\n"
         "#1,10,zz,20,99,30\r\n"
         "x,5,5,5\r\n"
         "\r\n"  // a blank line among the rows is skipped
         "#2,-7,q,  42abc\r\n"
         "#3,11\r\n"  // fewer cells: the missing one reads as empty
         "#4,99999999999,,-99999999999\r\n"
         "!\r\n"
         "#5,1,1,1\r\n");
    JnCsvTable t;
    ASSERT_TRUE(t.Load(m));
    EXPECT_EQ(t.Columns(), 2);
    EXPECT_EQ(t.Rows(), 4);
    struct Case {
        int32_t column, row, value;
    };
    // Coordinates count data columns and data rows only: (1, 0) is the fourth cell of the first
    // row, 20. Numbers skip leading blanks and stop at the first other character, so "  42abc" is
    // 42. Values out of range are clamped to the int32_t limits, and cells that are empty, missing
    // or outside the table give 0.
    const Case cases[] = {
        {0, 0, 10},      {1, 0, 20},      {0, 1, -7}, {1, 1, 42}, {0, 2, 11}, {1, 2, 0},
        {0, 3, INT_MAX}, {1, 3, INT_MIN}, {2, 0, 0},  {0, 4, 0},  {-1, 0, 0}, {0, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.GetInt(c.column, c.row), c.value) << c.column << "," << c.row;
    }
    EXPECT_EQ(Std(t.GetText(1, 2)), "");
}

TEST(JnCsvTable, QuotedCellsAndShiftJis) {
    // A quoted header cell whose second byte is "#" is a data column; a
    // double-byte character whose second byte is a comma (0x2C is not a
    // valid trail byte, so use 0x5C and a quote-like pair) is stepped over.
    JnMemoryStream m;
    // Marks are recognised inside quotes too, both in the header and in the row, and the comma in
    // "a,b" does not split the cell.
    Fill(m,
         "n,\"#q\",#r\n"
         "\"#1\",\"a,b\",\x83\x5C\n");
    JnCsvTable t;
    ASSERT_TRUE(t.Load(m));
    EXPECT_EQ(t.Columns(), 2);
    EXPECT_EQ(t.Rows(), 1);
    EXPECT_EQ(Std(t.GetText(0, 0)), "a,b");
    EXPECT_EQ(Std(t.GetText(1, 0)), "\x83\x5C");

    const JnStringA quoted("\"abc\",x");
    EXPECT_EQ(Std(JnCsvTable::ReadCell(quoted, 0)), "abc");
    const JnStringA inner("a\"b\"");
    // Quotes are removed only when the cell starts with one; inside a cell they are ordinary text.
    EXPECT_EQ(Std(JnCsvTable::ReadCell(inner, 0)), "a\"b\"");
    const JnStringA sjis("\x81\x2C,z");  // second byte 0x2C is not a comma
    // Bytes 0 and 1 form one character and the real comma is at 2, so the next cell starts at 3.
    // After the last cell the result is -1, whereas a negative start raises an exception.
    EXPECT_EQ(JnCsvTable::NextCell(sjis, 0), 3);
    EXPECT_EQ(JnCsvTable::NextCell(JnStringA("last"), 0), -1);
    EXPECT_THROW(JnCsvTable::NextCell(sjis, -1), std::out_of_range);
}

// The index is rows x data columns; a file of a few kilobytes of marks must
// not ask for gigabytes.
TEST(JnCsvTable, IndexSizeIsBounded) {
    struct Case {
        int32_t rows, columns;
        bool loads;
    };
    // 2048 x 2048 is 4194304 cells and still loads; one more row makes 4196352 and is refused. The
    // last case has only five rows but 4500000 cells, so the product is what counts, not either
    // side.
    for (const Case c : {Case{2048, 2048, true}, Case{2049, 2048, false}, Case{5, 900000, false}}) {
        std::string text = "id";
        for (int32_t i = 0; i < c.columns; ++i) {
            text += ",#";
        }
        text += "\n";
        for (int32_t i = 0; i < c.rows; ++i) {
            text += "#\n";
        }
        JnMemoryStream m;
        Fill(m, text);
        JnCsvTable t;
        EXPECT_EQ(t.Load(m), c.loads) << c.rows << "x" << c.columns;
        EXPECT_EQ(t.Rows(), c.loads ? c.rows : 0);
        EXPECT_EQ(t.GetInt(0, 0), 0);
        // The rows hold nothing but their mark, so the last cell is empty in a loaded table, and
        // the same lookup must also be harmless after a refusal.
        EXPECT_EQ(Std(t.GetText(c.columns - 1, c.rows - 1)), "");
    }
}

TEST(JnCsvTable, Failures) {
    const char* bad[] = {
        "",                       // nothing
        "id,#a\n",                // header only
        "id\n#1\n",               // no column after the first
        "id,x,y\n#1,2,3\n",       // no data column
        "id,!,#a\n#1,2,3\n",      // "!" before any data column
        "id,#a\nx,1\n!\n#1,2\n",  // no data row before "!"
    };
    for (const char* text : bad) {
        JnMemoryStream m;
        Fill(m, text);
        JnCsvTable t;
        EXPECT_FALSE(t.Load(m)) << text;
        // After a failed load the table can still be queried and behaves as empty.
        EXPECT_EQ(t.GetInt(0, 0), 0);
    }
}

}  // namespace
