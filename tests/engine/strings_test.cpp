/*
 * Exercises the narrow and wide string classes through two views: the text they return, and a
 * probe that shows the record behind a string with its address, owner, use count and registered
 * flag. The record tests pin down one life cycle: copying shares a record, the owner writes in
 * place, a lone holder without owner adopts on its next write, and other writers move to a new
 * record. They take the registry size first and compare against it later, so the scopes in which
 * strings live and die are part of the checks. The remaining tests run tables of inputs through
 * one operation each, mostly at clipping limits and at double-byte, UTF-8 or surrogate boundaries.
 * Forced creation failures are shared state that must be used up or reset before other strings are
 * made.
 */
#include "engine/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/string_helpers.h"

namespace {

// The two overloads let the same assertions serve both string widths. Each call asks the probe
// again, so a result saved earlier does not follow later writes.
JnStringRecordInfo Info(const JnStringA& s) {
    return JnStringProbe::Info(s);
}
JnStringRecordInfo Info(const JnStringW& s) {
    return JnStringProbe::Info(s);
}

using testsupport::Text;

// ---- Records: sharing, adoption, write-in-place ------------------------

TEST(JnStringARecords, NewStringOwnsARegisteredRecordOfCountOne) {
    // Checks compare with this starting size, so records already registered when the test begins
    // do not disturb them.
    size_t before = JnStringProbe::RegistrySizeA();
    {
        JnStringA s("abc");
        JnStringRecordInfo i = Info(s);
        EXPECT_NE(i.record, nullptr);
        EXPECT_EQ(i.owner, &s);
        EXPECT_EQ(i.count, 1);
        EXPECT_TRUE(i.registered);
        EXPECT_EQ(JnStringProbe::RegistrySizeA(), before + 1);
    }
    EXPECT_EQ(JnStringProbe::RegistrySizeA(), before);
}

TEST(JnStringARecords, EmptyTextsHaveNoRecord) {
    JnStringA a;
    JnStringA b("");
    JnStringA c(nullptr);
    // The buffer holds text, but a count of zero or below must still give the empty form without a
    // record.
    JnStringA d = JnStringA::FromBuffer("xyz", 0);
    JnStringA e = JnStringA::FromBuffer("xyz", -3);
    // The list holds addresses, so the checks look at the five strings themselves and not at
    // copies of them.
    for (const JnStringA* s : {&a, &b, &c, &d, &e}) {
        EXPECT_EQ(Info(*s).record, nullptr);
        ASSERT_NE(s->CStr(), nullptr);
        EXPECT_STREQ(s->CStr(), "");
        EXPECT_EQ(s->Length(), 0);
        EXPECT_TRUE(s->Equals(""));
    }
}

TEST(JnStringARecords, CopiesShareAndWriterTakesANewRecord) {
    JnStringA a("text");
    JnStringA b(a);
    EXPECT_EQ(Info(a).record, Info(b).record);
    EXPECT_EQ(Info(a).count, 2);
    EXPECT_EQ(Info(a).owner, &a);

    // The address is kept just for comparison. Without it there would be no way to tell a write in
    // place from a move to a new record.
    const void* shared = Info(a).record;
    a += "!";  // shared: a gets a record of its own
    EXPECT_NE(Info(a).record, shared);
    EXPECT_EQ(Info(a).owner, &a);
    EXPECT_EQ(Info(a).count, 1);
    EXPECT_EQ(Text(a), "text!");

    // b keeps the old record, now count 1 without owner...
    EXPECT_EQ(Info(b).record, shared);
    EXPECT_EQ(Info(b).count, 1);
    EXPECT_EQ(Info(b).owner, nullptr);
    EXPECT_EQ(Text(b), "text");

    // ...which it adopts and then writes in place.
    b += "?";
    EXPECT_EQ(Info(b).record, shared);
    EXPECT_EQ(Info(b).owner, &b);
    EXPECT_EQ(Text(b), "text?");
}

TEST(JnStringARecords, OwnerWritesInPlace) {
    JnStringA s("abc");
    const void* rec = Info(s).record;
    // The text runs abcdef, ABCDEF, xABCDEF, ABCDEF, replaced, 12 and finally 32, when the first
    // character is overwritten. The record must be the same one at the end, even though the text
    // grew, shrank and was replaced.
    s += "def";
    s.ToUpper();
    s.Insert(0, "x");
    s.Erase(0, 1);
    s.Assign("replaced");
    s.Format("%d", 12);
    *s.CharPtrAt(0) = '3';
    EXPECT_EQ(Info(s).record, rec);
    EXPECT_EQ(Text(s), "32");
}

TEST(JnStringARecords, ANonOwnerWithTheOnlyCountStillCopiesWhenTheOwnerIsAnother) {
    // a owns; b shares; a writes (new record), b adopts. Then c copies b and
    // b writes: b owns a shared record, so b moves to a new one and c adopts.
    JnStringA a("one");
    JnStringA b(a);
    a += "x";
    b += "y";  // adopt
    // b holds "oney" as owner and c raises the count to 2. Being the owner is not enough for b to
    // write in place, because c would see the change.
    JnStringA c(b);
    const void* rec = Info(b).record;
    b += "z";
    EXPECT_NE(Info(b).record, rec);
    EXPECT_EQ(Info(c).record, rec);
    // b's departure clears the owner. c does not become owner by being the last holder; that
    // happens when it writes.
    EXPECT_EQ(Info(c).owner, nullptr);
    EXPECT_EQ(Text(c), "oney");
    EXPECT_EQ(Text(b), "oneyz");
}

TEST(JnStringARecords, AssignmentSharesAndReleasesTheOldRecord) {
    size_t before = JnStringProbe::RegistrySizeA();
    JnStringA a("first");
    JnStringA b("second");
    EXPECT_EQ(JnStringProbe::RegistrySizeA(), before + 2);
    b = a;
    // b was the sole holder of "second", so the assignment drops that record from the registry
    // while the record of "first" gains a holder.
    EXPECT_EQ(JnStringProbe::RegistrySizeA(), before + 1);
    EXPECT_EQ(Info(b).record, Info(a).record);
    EXPECT_EQ(Info(a).count, 2);
    b = a;  // the same record: nothing happens
    EXPECT_EQ(Info(a).count, 2);
    JnStringA& self = b;
    // Source and target are one object here. The count must stay 2, with neither a share lost nor
    // one added.
    b = self;
    EXPECT_EQ(Info(a).count, 2);
    JnStringA empty;
    b = empty;
    // Assigning a string without a record gives up b's share and leaves b without one too, so a is
    // back to a count of one.
    EXPECT_EQ(Info(b).record, nullptr);
    EXPECT_EQ(Info(a).count, 1);
}

TEST(JnStringARecords, ReleasingTheOwnerClearsTheOwner) {
    // The owner lives on the heap so that it can be destroyed before the string sharing its
    // record. An owner field left pointing at it would refer to a dead object.
    JnStringA* a = new JnStringA("x");
    JnStringA b(*a);
    delete a;
    EXPECT_EQ(Info(b).count, 1);
    EXPECT_EQ(Info(b).owner, nullptr);
}

TEST(JnStringARecords, EmptyResultsReleaseTheRecord) {
    struct Case {
        const char* name;
        std::function<void(JnStringA&)> op;
        // True just for Format, which keeps its record even when the output is empty. A null
        // record therefore implies empty text, but empty text does not imply a null record.
        bool keepsRecord;
    };
    const Case cases[] = {
        {"AssignEmpty", [](JnStringA& s) { s.Assign(""); }, false},
        {"AssignNull", [](JnStringA& s) { s.Assign(nullptr); }, false},
        {"Clear", [](JnStringA& s) { s.Clear(); }, false},
        {"Release", [](JnStringA& s) { s.Release(); }, false},
        {"EraseFrontAll", [](JnStringA& s) { EXPECT_EQ(s.EraseFront(99), 0); }, false},
        {"EraseAll", [](JnStringA& s) { EXPECT_EQ(s.Erase(-1, 100), 0); }, false},
        {"FormatEmpty", [](JnStringA& s) { s.Format("%s", ""); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = JnStringProbe::RegistrySizeA();
        JnStringA s("abc");
        c.op(s);
        EXPECT_EQ(Info(s).record != nullptr, c.keepsRecord);
        EXPECT_STREQ(s.CStr(), "");
        EXPECT_EQ(s.Length(), 0);
        // s is still alive here, so a kept record adds one to the registry and a released one adds
        // nothing.
        EXPECT_EQ(JnStringProbe::RegistrySizeA(), before + (c.keepsRecord ? 1 : 0));
    }
}

TEST(JnStringARecords, ForeignRecordIsNeitherCountedNorFreed) {
    JnStringProbe::ForeignA foreign("far");
    // Taken after the foreign record exists, so the later sizes show that attaching and sharing it
    // register nothing.
    size_t before = JnStringProbe::RegistrySizeA();
    {
        // Both strings die before the foreign record does. That order matters, since they hold no
        // count that could keep it alive.
        JnStringA a;
        foreign.AttachTo(a);
        EXPECT_FALSE(Info(a).registered);
        EXPECT_EQ(Text(a), "far");
        JnStringA b(a);  // not counted
        EXPECT_EQ(Info(b).record, Info(a).record);
        // Two strings now use the record, yet its count stays 1 because foreign records are left
        // out of the counting.
        EXPECT_EQ(Info(a).count, 1);
        b += "away";  // first write: a new record
        EXPECT_TRUE(Info(b).registered);
        EXPECT_NE(Info(b).record, Info(a).record);
        EXPECT_EQ(Text(b), "faraway");
        EXPECT_EQ(Text(a), "far");
        EXPECT_EQ(JnStringProbe::RegistrySizeA(), before + 1);
    }  // releasing a foreign record does nothing
    EXPECT_EQ(JnStringProbe::RegistrySizeA(), before);
}

TEST(JnStringARecords, WriteThroughACopyNeverChangesTheOther) {
    // Every changing operation on a copy leaves the original's text alone.
    struct Case {
        const char* name;
        std::function<void(JnStringA&)> op;
    };
    const Case cases[] = {
        {"Append", [](JnStringA& s) { s += "x"; }},
        {"AppendSpace", [](JnStringA& s) { s.AppendSpace(); }},
        {"Assign", [](JnStringA& s) { s.Assign("other"); }},
        {"EraseFront", [](JnStringA& s) { s.EraseFront(1); }},
        {"Erase", [](JnStringA& s) { s.Erase(1, 1); }},
        {"Insert", [](JnStringA& s) { s.Insert(1, "x"); }},
        {"ToUpper", [](JnStringA& s) { s.ToUpper(); }},
        {"ToLower", [](JnStringA& s) { s.ToLower(); }},
        {"CharPtrAt", [](JnStringA& s) { *s.CharPtrAt(0) = 'Z'; }},
        {"Format", [](JnStringA& s) { s.Format("%d", 7); }},
        {"AssignWide", [](JnStringA& s) { EXPECT_TRUE(s.AssignWide(u"w")); }},
        {"AssignUtf8FromWide", [](JnStringA& s) { EXPECT_TRUE(s.AssignUtf8FromWide(u"w")); }},
        {"MakeWritable", [](JnStringA& s) { s.MakeWritable(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mixed case is needed: ToUpper and ToLower leave a shared record shared when there is
        // nothing to change, and then the counts of one below would fail.
        JnStringA original("aBc");
        JnStringA copy(original);
        c.op(copy);
        EXPECT_EQ(Text(original), "aBc");
        EXPECT_EQ(Info(original).owner, &original);
        EXPECT_EQ(Info(original).count, 1);
        // The copy must own its record even after MakeWritable, which separates the two strings
        // without changing any text.
        EXPECT_EQ(Info(copy).owner, &copy);
        EXPECT_EQ(Info(copy).count, 1);
    }
}

TEST(JnStringARecords, CreationFailureRaisesRuntimeErrorAndKeepsTheString) {
    size_t before = JnStringProbe::RegistrySizeA();
    JnStringA a("shared");
    // Sharing is what forces the append below to create a record. An owner with a count of one
    // would write in place and leave the planned failure pending.
    JnStringA b(a);
    JnStringProbe::FailNextCreations(1);
    try {
        b += "x";  // needs a new record
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "_StrCreateA create error");
    }
    // After the failure b still shares the record with a count of 2. The new record must therefore
    // exist before b gives up its old share.
    EXPECT_EQ(Text(b), "shared");
    EXPECT_EQ(Info(b).record, Info(a).record);
    EXPECT_EQ(Info(a).count, 2);
    EXPECT_EQ(JnStringProbe::RegistrySizeA(), before + 1);
    JnStringProbe::FailNextCreations(1);
    EXPECT_THROW(JnStringA("new"), std::runtime_error);
    b += "x";  // the failure was used up
    EXPECT_EQ(Text(b), "sharedx");

    JnStringW w(u"w");
    JnStringW v(w);
    JnStringProbe::FailNextCreations(1);
    try {
        v += u"x";
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "_StrCreateW create error");
    }
    EXPECT_EQ(Text(v), u"w");
    // Clears a failure that may still be pending, so that it cannot hit a string created in a
    // later test.
    JnStringProbe::FailNextCreations(0);
}

TEST(JnStringARecords, ArgumentsInsideTheStringItselfAreSafe) {
    JnStringA s("abcdefghijklmnopqrstuvwxyz0123456789");  // longer than the reserved room
    // The argument points into the string's own buffer. The 36 characters become 72, so the source
    // must stay readable while the text moves to a larger place.
    s += s.CStr();
    EXPECT_EQ(Text(s), "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789");
    JnStringA t("hello");
    // The source overlaps the part that shifts: "he", then the old "hello", then the old tail
    // "llo". Reading the source after the shift would give different text.
    t.Insert(2, t.CStr());
    EXPECT_EQ(Text(t), "hehellollo");
    JnStringA u("abcdef");
    u.Assign(u.CStr() + 3);
    EXPECT_EQ(Text(u), "def");
    JnStringA v("xy");
    // Both arguments point at the text being replaced, so the output has to be complete before the
    // old text is overwritten.
    v.Format("%s%s", v.CStr(), v.CStr());
    EXPECT_EQ(Text(v), "xyxy");
}

TEST(JnStringARecords, ThreadsSharingRecordsKeepCountsRight) {
    size_t before = JnStringProbe::RegistrySizeA();
    JnStringA shared("shared by all");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads run. The string is
        // captured by reference so that all eight threads share one record.
        threads.emplace_back([&shared, t] {
            for (int i = 0; i < 2000; ++i) {
                JnStringA copy(shared);
                JnStringA other;
                // The shared record gains two holders per pass. copy leaves it by writing on
                // passes 0, 3, 6 and so on, or else by its destructor; other leaves it through
                // Format.
                other = copy;
                if (i % 3 == 0) {
                    copy += "x";
                }
                other.Format("%d-%d", t, i);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // Read after the joins, when no thread can change the count. After 16000 passes one lost or
    // extra step would show as a count other than 1 or as a stray registry entry.
    EXPECT_EQ(Info(shared).count, 1);
    EXPECT_EQ(Info(shared).owner, &shared);
    EXPECT_EQ(JnStringProbe::RegistrySizeA(), before + 1);
}

// ---- Narrow operations -------------------------------------------------

TEST(JnStringA, ConstructAssignAppendConcat) {
    JnStringA s("abc");
    EXPECT_EQ(s.Length(), 3);
    EXPECT_STREQ(s.CStr(), "abc");
    s += "de";
    s.AppendSpace();
    // Appending null or empty text changes nothing.
    s += nullptr;
    s += "";
    EXPECT_EQ(Text(s), "abcde ");
    JnStringA t = s.Concat(JnStringA("f"));
    EXPECT_EQ(Text(t), "abcde f");
    EXPECT_EQ(Text(s), "abcde ");
    EXPECT_EQ(Text(s.ConcatText("g")), "abcde g");
    EXPECT_EQ(Text(JnStringA().ConcatText("z")), "z");
    JnStringA empty;
    empty += "x";
    EXPECT_EQ(Info(empty).owner, &empty);
    // The length is passed separately, so the zero byte is kept as content. The expected string
    // needs its length of 3 for the same reason.
    EXPECT_EQ(Text(JnStringA::FromBuffer("a\0b", 3)), std::string("a\0b", 3));
}

TEST(JnStringA, Mid) {
    struct Case {
        int32_t start, count;
        const char* want;
    };
    // A negative start uses up part of the count: start -2 with count 5 covers positions -2 to 2,
    // which leaves "abc". Start -5 with count 5 ends just before position 0 and gives nothing.
    // With start 1 and count INT_MAX the plain sum would overflow 32 bits, so the end has to be
    // clipped another way.
    const Case cases[] = {
        {0, 3, "abc"},
        {-2, 5, "abc"},
        {2, 2, "cd"},
        {4, 99, "ef"},
        {6, 1, ""},
        {99, 1, ""},
        {0, 0, ""},
        {2, -1, ""},
        {-5, 5, ""},
        {-6, 5, ""},
        {INT_MIN, 5, ""},
        {1, INT_MAX, "bcdef"},
        {-1, INT_MAX, "abcdef"},
        {INT_MIN, INT_MAX, ""},
    };
    JnStringA s("abcdef");
    for (const Case& c : cases) {
        JnStringA m = s.Mid(c.start, c.count);
        EXPECT_EQ(Text(m), c.want) << c.start << "," << c.count;
        // An empty result must have no record at all, not a record of length zero.
        if (*c.want == 0) {
            EXPECT_EQ(Info(m).record, nullptr);
        }
    }
}

TEST(JnStringA, LeftThroughAndRightFrom) {
    struct Case {
        int32_t i;
        const char* left;
        const char* right;
    };
    // The character at i belongs to both halves: for i = 1 the results are "ab" and "bc". A
    // negative index empties the left part and leaves the right part whole.
    const Case cases[] = {
        {-1, "", "abc"}, {0, "a", "abc"}, {1, "ab", "bc"},      {2, "abc", "c"},
        {3, "abc", ""},  {99, "abc", ""}, {INT_MIN, "", "abc"},
    };
    JnStringA s("abc");
    for (const Case& c : cases) {
        EXPECT_EQ(Text(StrLeftThrough(s, c.i)), c.left) << c.i;
        EXPECT_EQ(Text(StrRightFrom(s, c.i)), c.right) << c.i;
    }
    EXPECT_EQ(Text(StrLeftThrough(JnStringA(), 5)), "");
    EXPECT_EQ(Text(StrRightFrom(JnStringA(), 0)), "");
}

TEST(JnStringA, EraseFrontEraseInsert) {
    struct EraseCase {
        int32_t pos, count;
        const char* want;
    };
    // Ranges are clipped as in Mid: position -2 with count 3 covers -2 to 0, so just "a" goes. A
    // count of zero or below erases nothing.
    const EraseCase erases[] = {
        {0, 2, "cdef"},
        {-2, 3, "bcdef"},
        {4, 99, "abcd"},
        {6, 1, "abcdef"},
        {2, 0, "abcdef"},
        {2, -3, "abcdef"},
        {INT_MIN, INT_MAX, "abcdef"},
        {1, INT_MAX, "a"},
    };
    for (const EraseCase& c : erases) {
        JnStringA s("abcdef");
        // Erase returns the new length, not the number of bytes removed.
        EXPECT_EQ(s.Erase(c.pos, c.count), static_cast<int32_t>(std::strlen(c.want)));
        EXPECT_EQ(Text(s), c.want) << c.pos << "," << c.count;
    }
    struct FrontCase {
        int32_t n;
        const char* want;
    };
    for (const FrontCase& c : {FrontCase{0, "abc"}, FrontCase{-1, "abc"}, FrontCase{1, "bc"},
                               FrontCase{3, ""}, FrontCase{INT_MAX, ""}}) {
        JnStringA s("abc");
        EXPECT_EQ(s.EraseFront(c.n), static_cast<int32_t>(std::strlen(c.want)));
        EXPECT_EQ(Text(s), c.want) << c.n;
    }
    struct InsertCase {
        int32_t pos;
        const char* want;
    };
    // Positions outside the text are moved to the nearest end: -5 inserts in front and 99 appends.
    for (const InsertCase& c :
         {InsertCase{0, "XYabc"}, InsertCase{-5, "XYabc"}, InsertCase{2, "abXYc"},
          InsertCase{3, "abcXY"}, InsertCase{99, "abcXY"}}) {
        JnStringA s("abc");
        EXPECT_EQ(s.Insert(c.pos, "XY"), 5);
        EXPECT_EQ(Text(s), c.want) << c.pos;
    }
    JnStringA empty;
    EXPECT_EQ(empty.Insert(3, "q"), 1);
    EXPECT_EQ(Text(empty), "q");
    // Inserting nothing still returns the current length, here 1.
    EXPECT_EQ(empty.Insert(0, ""), 1);
    JnStringA none;
    EXPECT_EQ(none.EraseFront(1), 0);
    EXPECT_EQ(none.Erase(0, 1), 0);
}

TEST(JnStringA, Trim) {
    // Bytes such as 0x01 are trimmed along with blanks, tabs and line ends, while the blank inside
    // "ab c" stays. The 0x81 case also catches a signed comparison, in which that byte would be
    // -127 and seem to lie below the blank.
    const std::pair<const char*, const char*> cases[] = {
        {"  ab c \t\r\n", "ab c"}, {"\x01x\x20", "x"}, {"   ", ""}, {"", ""}, {"abc", "abc"},
        {"\x81\x40 ", "\x81\x40"},  // the full-width blank is not trimmed (first byte 0x81)
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(Text(JnStringA(in).Trim()), want) << in;
    }
}

TEST(JnStringA, CaseChangesStepOverDoubleByteCharacters) {
    struct Case {
        const char* in;
        const char* upper;
        const char* lower;
    };
    // A second byte may have the value of a letter, as 61 does after 83, and must not be changed.
    // The third row uses the neighbours of both letter ranges: @ and [ around A to Z, ` and {
    // around a to z. In the last row the walk must not step past the end looking for a second
    // byte.
    const Case cases[] = {
        {"\x83\x61\x61", "\x83\x61\x41", "\x83\x61\x61"},  // only the last byte changes
        {"\x83\x41\x41", "\x83\x41\x41", "\x83\x41\x61"},
        {"aBz@[`{", "ABZ@[`{", "abz@[`{"},
        {"\xE0\x61x\x9F\x7A", "\xE0\x61X\x9F\x7A", "\xE0\x61x\x9F\x7A"},
        {"a\x81", "A\x81", "a\x81"},  // a cut double-byte character at the end
    };
    for (const Case& c : cases) {
        JnStringA u(c.in);
        u.ToUpper();
        EXPECT_EQ(Text(u), c.upper) << c.in;
        JnStringA l(c.in);
        l.ToLower();
        EXPECT_EQ(Text(l), c.lower) << c.in;
    }
    // Nothing to change: a shared record stays shared.
    JnStringA a("ABC");
    JnStringA b(a);
    b.ToUpper();
    EXPECT_EQ(Info(a).record, Info(b).record);
}

TEST(JnStringA, Equality) {
    JnStringA s("abc");
    EXPECT_TRUE(s.Equals("abc"));
    EXPECT_FALSE(s.Equals("ab"));
    EXPECT_FALSE(s.Equals("abcd"));
    EXPECT_FALSE(s.Equals(""));
    EXPECT_TRUE(s.EqualsString(JnStringA("abc")));
    EXPECT_FALSE(s.EqualsString(JnStringA()));
    EXPECT_TRUE(JnStringA().Equals(""));
    // Null compares like empty text.
    EXPECT_TRUE(JnStringA().Equals(nullptr));
    EXPECT_TRUE(JnStringA().EqualsString(JnStringA("")));
    // Bytes after a zero count.
    EXPECT_FALSE(JnStringA::FromBuffer("a\0b", 3).Equals("a"));
}

TEST(JnStringA, CharAccessAndRangeErrors) {
    JnStringA s("ab");
    EXPECT_EQ(s.CharAt(0), 'a');
    EXPECT_EQ(s.CharAt(1), 'b');
    // Index 2 equals the length and is refused as well, even though the text's terminator sits
    // there.
    for (int32_t i : {-1, 2, INT_MAX, INT_MIN}) {
        try {
            s.CharAt(i);
            ADD_FAILURE() << "no exception for " << i;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Index is out of range");
        }
        try {
            s.CharPtrAt(i);
            ADD_FAILURE() << "no exception for " << i;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Index is out of range");
        }
    }
    EXPECT_THROW(JnStringA().CharAt(0), std::out_of_range);
    try {
        JnStringA().LastCharM();
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "LastCharM error");
    }
}

TEST(JnStringA, LastCharM) {
    struct Case {
        const char* in;
        int32_t pos;
    };
    // Positions are byte offsets of where the last character starts. The last byte alone cannot
    // decide it: 81 81 is one pair starting at 0, while 81 81 81 is a pair followed by a lone byte
    // at 2.
    const Case cases[] = {
        {"a", 0},
        {"ab", 1},
        {"a\x82\xA0", 1},
        {"\x82\xA0", 0},
        {"\x82\xA0z", 2},
        {"\x81\x81\x81", 2},  // run of three first-range bytes: the last is a
                              // first byte
        {"\x81\x81", 0},
    };
    for (const Case& c : cases) {
        JnStringA s(c.in);
        EXPECT_EQ(s.LastCharM() - s.CStr(), c.pos) << c.in;
    }
}

TEST(JnStringA, CharKind) {
    // 83 61 | 61 | 81 5C | 5C | E0 E0 | 41
    JnStringA s("\x83\x61\x61\x81\x5C\x5C\xE0\xE0\x41");
    // 0 is a single byte, 1 a first byte and 2 a second byte. In E0 E0 equal values get different
    // kinds, so the answer depends on the bytes before it.
    const int want[] = {1, 2, 0, 1, 2, 0, 1, 2, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(s.CharKind(i), want[i]) << i;
    }
    // Out-of-range positions give 0 here, where CharAt would throw, so 0 does not prove that a
    // character exists.
    EXPECT_EQ(s.CharKind(-1), 0);
    EXPECT_EQ(s.CharKind(9), 0);
    EXPECT_EQ(JnStringA().CharKind(0), 0);
}

TEST(JnStringA, Find) {
    struct Case {
        const char* in;
        const char* what;
        int32_t find, bytes;
    };
    // Find matches at character starts and FindBytes at any byte. In 83 5C 5C a backslash is found
    // at 2 by the first and at 1 by the second. They also differ for an empty search text: -1
    // against 0.
    const Case cases[] = {
        {"\x83\x5C", "\\", -1, 1},  // the only backslash is a second byte
        {"\x83\x5C\\", "\\", 2, 1}, {"a\\b", "\\", 1, 1},    {"\x83\x61\x61", "a", 2, 1},
        {"abcabc", "ca", 2, 2},     {"abc", "abcd", -1, -1}, {"abc", "x", -1, -1},
        {"abc", "", -1, 0},         {"", "a", -1, -1},
    };
    for (const Case& c : cases) {
        JnStringA s(c.in);
        EXPECT_EQ(s.Find(c.what), c.find) << c.in << " / " << c.what;
        EXPECT_EQ(s.FindBytes(c.what), c.bytes) << c.in << " / " << c.what;
    }
    EXPECT_EQ(JnStringA("abc").Find(nullptr), -1);
}

TEST(JnStringA, FindLastOf) {
    struct Case {
        const char* in;
        const char* set;
        int32_t want;
    };
    // The second argument is a set of characters, not a sequence. As 0 can mean either a match or
    // none, a caller that cares must look at the first character itself.
    const Case cases[] = {
        {"a\\b\\c", "\\", 3},     {"a\\b:c", "\\:", 3}, {"\\abc", "\\", 0},  // a match at 0...
        {"abc", "\\", 0},          // ...and no match look the same
        {"a\\\x83\x5C", "\\", 1},  // the second byte 5C is not a backslash
        {"dir/x.txt", ".", 5},    {"", "\\", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JnStringA(c.in).FindLastOf(c.set), c.want) << c.in;
    }
}

TEST(JnStringA, ToInt) {
    struct Case {
        const char* in;
        bool ok;
        int32_t value;
    };
    // Overflow is not an error: 4294967297 is 2^32 + 1 and yields 1. A lone minus sign counts as
    // valid and yields 0, whereas a plus sign or a leading blank is refused.
    const Case cases[] = {
        {"0", true, 0},
        {"-12", true, -12},
        {"12", true, 12},
        {"-", true, 0},
        {"007", true, 7},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"2147483648", true, INT_MIN},  // wraps to 32 bits
        {"4294967297", true, 1},        // wraps to 32 bits
        {"12a", false, 0},
        {"", false, 0},
        {" 1", false, 0},
        {"+1", false, 0},
        {"1-", false, 0},
        {"--1", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        JnStringA s(c.in);
        if (c.ok) {
            EXPECT_EQ(s.ToInt(), c.value) << c.in;
            // The default replaces malformed text only; a wrapped value is returned as it is.
            EXPECT_EQ(s.ToIntDef(5), c.value) << c.in;
        } else {
            try {
                s.ToInt();
                ADD_FAILURE() << "no exception for '" << c.in << "'";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "ToInt error");
            }
            EXPECT_EQ(s.ToIntDef(5), 5) << c.in;
        }
    }
    EXPECT_EQ(JnStringA("x").ToIntDef(5), 5);
    // 10^20 - 1 wraps to 32 bits as the long multiplication would.
    uint32_t wrapped = 0;
    // Unsigned arithmetic makes the wrapping well defined. Twenty nines reduce to 1661992959
    // modulo 2^32, which also fits a signed 32-bit value.
    for (int i = 0; i < 20; ++i) {
        wrapped = wrapped * 10u + 9u;
    }
    EXPECT_EQ(JnStringA("99999999999999999999").ToInt(), static_cast<int32_t>(wrapped));
    EXPECT_THROW(JnStringA().ToInt(), std::invalid_argument);
    // The zero byte lies within the length, so the text is refused and not read as 1. The literal
    // is split because \0 followed by 2 would be read as a single octal escape.
    EXPECT_THROW(JnStringA::FromBuffer("1\0"
                                       "2",
                                       3)
                     .ToInt(),
                 std::invalid_argument);
}

TEST(JnStringA, FormatKeepsTheFirst1024Bytes) {
    struct Case {
        int size;
        int32_t want;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{1023, 1023}, Case{1024, 1024},
                          Case{1025, 1024}, Case{1500, 1024}}) {
        std::string text(static_cast<size_t>(c.size), 'x');
        for (int i = 0; i < c.size; ++i) {
            // Cycling letters reveal a shifted or repeated section, which a run of equal
            // characters would hide.
            text[i] = static_cast<char>('a' + i % 26);
        }
        JnStringA s("old");
        s.Format("%s", text.c_str());
        EXPECT_EQ(s.Length(), c.want) << c.size;
        EXPECT_EQ(Text(s), text.substr(0, static_cast<size_t>(c.want)));
    }
    JnStringA s;
    EXPECT_EQ(Text(s.Sprintf("%d|%5.2f|%s|%c|%x", -3, 1.5, "q", 'Z', 255)), "-3| 1.50|q|Z|ff");
    // Sprintf returns the string itself, so its result can be used directly in an expression
    // without a copy.
    EXPECT_EQ(&s.Sprintf("%i", 1), &s);
    JnStringA huge;
    // The excess comes from the field width this time. The number sits at the very end of 2000
    // characters, so the 1024 kept are all padding.
    huge.Format("%2000d", 1);
    EXPECT_EQ(huge.Length(), 1024);
}

TEST(JnStringA, IsBreakCharAt) {
    JnStringA s("a\tb\nc\rd \xE3\x81\x82");
    // Tab, line feed and carriage return at 1, 3 and 5 count as breaks; the blank at 7 does not.
    const bool want[] = {false, true, false, true, false, true, false, false, false, false, false};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(s.IsBreakCharAt(i), want[i]) << i;
    }
    EXPECT_FALSE(s.IsBreakCharAt(-1));
    EXPECT_FALSE(s.IsBreakCharAt(11));
}

TEST(JnStringA, Utf8LengthAndCharStart) {
    // The literal is split because A is a hex digit and would otherwise be taken into the \x82
    // escape.
    JnStringA s(
        "\xE3\x81\x82"
        "A");
    EXPECT_EQ(s.Utf8Length(), 2);
    struct Case {
        int32_t i, want;
    };
    // An index inside a character moves back to its first byte, so 1 and 2 give 0. Indexes at or
    // past the end give the length, 4, and negative ones give 0.
    for (const Case& c :
         {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 3}, Case{4, 4}, Case{99, 4}, Case{-1, 0}}) {
        EXPECT_EQ(s.Utf8CharStart(c.i), c.want) << c.i;
    }
    EXPECT_EQ(JnStringA().Utf8CharStart(3), 0);
    EXPECT_EQ(JnStringA().Utf8Length(), 0);

    // A stray continuation byte counts as a character; a zero byte ends the count.
    JnStringA stray = JnStringA::FromBuffer(
        "\x80"
        "a\0bc",
        5);
    // The bytes 80 and 61 are counted and the zero byte at offset 2 stops the walk, although the
    // stored length is 5.
    EXPECT_EQ(stray.Utf8Length(), 2);
    EXPECT_EQ(stray.Utf8CharStart(4), 2);  // the walk stops at the zero byte
    // A cut sequence at the end counts once and ends at the text's end.
    JnStringA cut("a\xE3\x81");
    EXPECT_EQ(cut.Utf8Length(), 2);
    EXPECT_EQ(cut.Utf8CharStart(2), 1);
    // E3 announces three bytes from offset 1, which would end at 4; the end is held to the text's
    // length of 3.
    EXPECT_EQ(cut.Utf8CharStart(5), 3);
    // Sequence lengths by first byte.
    EXPECT_EQ(JnStringA("\xF0\x9F\x98\x80"
                        "\xF8\x80\x80\x80\x80"
                        "\xFC\x80\x80\x80\x80\x80"
                        "\xFE\xFF")
                  .Utf8Length(),
              5);
}

// ---- Wide strings ------------------------------------------------------

TEST(JnStringWRecords, SharingAdoptionAndWriteInPlace) {
    size_t before = JnStringProbe::RegistrySizeW();
    {
        JnStringW a(u"text");
        JnStringW b(a);
        EXPECT_EQ(Info(a).count, 2);
        const void* shared = Info(a).record;
        a += u"!";
        EXPECT_NE(Info(a).record, shared);
        EXPECT_EQ(Info(b).owner, nullptr);
        EXPECT_EQ(Info(b).count, 1);
        b += u"?";
        EXPECT_EQ(Info(b).record, shared);
        EXPECT_EQ(Info(b).owner, &b);
        EXPECT_EQ(Text(a), u"text!");
        EXPECT_EQ(Text(b), u"text?");
        EXPECT_EQ(JnStringProbe::RegistrySizeW(), before + 2);
        a = b;
        // a was the sole holder of "text!", so that record goes and both strings now share
        // "text?".
        EXPECT_EQ(JnStringProbe::RegistrySizeW(), before + 1);
        a.Assign(u"");
        EXPECT_EQ(Info(a).record, nullptr);
        EXPECT_EQ(Text(a), u"");
        EXPECT_EQ(a.CStr()[0], 0);
    }
    EXPECT_EQ(JnStringProbe::RegistrySizeW(), before);
}

TEST(JnStringWRecords, ForeignRecord) {
    JnStringProbe::ForeignW foreign(u"far");
    JnStringW a;
    foreign.AttachTo(a);
    JnStringW b(a);
    EXPECT_EQ(Info(a).count, 1);
    EXPECT_FALSE(Info(b).registered);
    // Erasing is a write, so b must move to a registered record first; the foreign text stays
    // whole.
    b.Erase(0, 1);
    EXPECT_TRUE(Info(b).registered);
    EXPECT_EQ(Text(b), u"ar");
    EXPECT_EQ(Text(a), u"far");
}

TEST(JnStringW, Operations) {
    JnStringW s(u"ab");
    s += u"cd";
    EXPECT_EQ(Text(s), u"abcd");
    EXPECT_EQ(s.Length(), 4);
    EXPECT_EQ(Text(s.Concat(JnStringW(u"e"))), u"abcde");
    EXPECT_EQ(Text(s.ConcatText(u"f")), u"abcdf");
    EXPECT_EQ(Text(s.Left(2)), u"ab");
    EXPECT_EQ(Text(s.Left(99)), u"abcd");
    EXPECT_EQ(Info(s.Left(0)).record, nullptr);
    EXPECT_EQ(Info(s.Left(-1)).record, nullptr);
    EXPECT_EQ(s.CharAt(3), u'd');
    *s.CharPtrAt(0) = u'A';
    EXPECT_EQ(Text(s), u"Abcd");
    // Positions -1 and 0 are covered but just 0 exists, so one unit goes and 3 remain.
    EXPECT_EQ(s.Erase(-1, 2), 3);
    EXPECT_EQ(Text(s), u"bcd");
    EXPECT_EQ(s.Erase(0, 99), 0);
    EXPECT_EQ(Info(s).record, nullptr);
    // The string is empty by now, so index 0 has to fail like the others.
    for (int32_t i : {-1, 0, 1}) {
        try {
            s.CharAt(i);
            ADD_FAILURE() << i;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Index is out of range");
        }
    }
    EXPECT_THROW(s.CharPtrAt(0), std::out_of_range);
    try {
        s.LastCharM();
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "LastCharM error");
    }
}

TEST(JnStringW, SurrogatesCharKindLastCharAndFindLastOf) {
    JnStringW s(u"a\U0001F600b\U0001F600");  // a D83D DE00 b D83D DE00
    const int kinds[] = {0, 1, 2, 0, 1, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.CharKind(i), kinds[i]) << i;
    }
    EXPECT_EQ(s.CharKind(6), 0);
    // The last character is a pair at units 4 and 5, and the pointer must be at its first half.
    EXPECT_EQ(s.LastCharM() - s.CStr(), 4);
    JnStringW plain(u"ab");
    EXPECT_EQ(plain.LastCharM() - plain.CStr(), 1);

    struct Case {
        std::u16string in;
        int32_t want;
    };
    const Case cases[] = {
        {u"C:\\dir\\file", 6}, {u"C:file", 1},       {u"\\x", 0},
        {u"none", 0},          {u"\U0001F600\\", 2}, {u"", 0},
    };
    for (const Case& c : cases) {
        // Called without a set, it finds backslashes and colons. Positions count 16-bit units, so
        // the backslash after one emoji is at 2.
        EXPECT_EQ(JnStringW(c.in.c_str()).FindLastOf(), c.want);
    }
}

TEST(JnStringW, FormatConversions) {
    struct Case {
        const char* name;
        std::function<void(JnStringW&)> format;
        std::u16string want;
    };
    // In wide formats plain s and c take wide arguments, while hs, hc, S and C take narrow ones;
    // lS is wide again. The narrow bytes 82 A0 become the single unit U+3042, so narrow text is
    // converted and not just widened byte by byte.
    const Case cases[] = {
        {"WideText", [](JnStringW& s) { s.Format(u"[%s|%ls|%ws]", u"a", u"b", u"c"); }, u"[a|b|c]"},
        {"NarrowText", [](JnStringW& s) { s.Format(u"[%hs|%S]", "\x82\xA0", "x"); }, u"[\u3042|x]"},
        {"WideNarrowS", [](JnStringW& s) { s.Format(u"%lS", u"w"); }, u"w"},
        {"Chars", [](JnStringW& s) { s.Format(u"%c%lc%hc%C", u'\u3042', u'b', 'c', 'd'); },
         u"\u3042bcd"},
        {"NullText", [](JnStringW& s) { s.Format(u"%s", static_cast<const char16_t*>(nullptr)); },
         u"(null)"},
        {"Padding",
         [](JnStringW& s) { s.Format(u"[%3c|%-3c|%*s|%-*s]", u'a', u'b', 3, u"x", 3, u"y"); },
         u"[  a|b  |  x|y  ]"},
        {"NegativeStarWidth", [](JnStringW& s) { s.Format(u"[%*d]", -4, 7); }, u"[7   ]"},
        {"Precision", [](JnStringW& s) { s.Format(u"%.3d|%.*s|%.1f", 5, 1, u"xyz", 0.25); },
         u"005|x|0.2"},
        {"Sizes",
         [](JnStringW& s) {
             // The value is cut to the size named: 65537 as a short and 257 as a char both become
             // 1. Each argument has the type its conversion reads, because a mismatch would be
             // undefined for variable arguments.
             s.Format(u"%hd|%hhd|%ld|%I64d|%zu|%I32d|%lu", 65537, 257, -5L, -1234567890123LL,
                      size_t{9}, 6, 7UL);
         },
         u"1|1|-5|-1234567890123|9|6|7"},
        {"HexOctal",
         [](JnStringW& s) { s.Format(u"%x|%X|%o|%#x|%08X", 255u, 255u, 8u, 16u, 0xABu); },
         u"ff|FF|10|0x10|000000AB"},
        {"Floats", [](JnStringW& s) { s.Format(u"%e|%g|%Lf", 1500.0, 0.5, 1.0L); },
         u"1.500000e+03|0.5|1.000000"},
        {"Percent", [](JnStringW& s) { s.Format(u"100%%"); }, u"100%"},
        {"CountIsNotStored",
         [](JnStringW& s) {
             int n = 42;
             // The pointer is passed but not written through, and the conversion adds no text.
             s.Format(u"ab%ncd", &n);
             EXPECT_EQ(n, 42);
         },
         u"abcd"},
        {"UnknownConversion", [](JnStringW& s) { s.Format(u"a%yb"); }, u"a%yb"},
        {"TrailingPercent", [](JnStringW& s) { s.Format(u"ab%"); }, u"ab"},
        {"NullFormat", [](JnStringW& s) { s.Format(nullptr); }, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old text shows that the result replaces it, also for a null format, which leaves the
        // string empty.
        JnStringW s(u"old");
        c.format(s);
        EXPECT_EQ(Text(s), c.want);
    }
}

TEST(JnStringW, FormatKeepsTheFirst1024Units) {
    JnStringW s;
    // 2.25 lies exactly halfway between 2.2 and 2.3, and the expected text takes the even digit.
    s.Format(u"%d|%s|%c|%hs|%5.1f|%-4s|%4s|%%|%x", -7, u"\u3042z", u'\u3044', "\x82\xA0", 2.25,
             u"ab", u"cd", 255u);
    EXPECT_EQ(Text(s), u"-7|\u3042z|\u3044|\u3042|  2.2|ab  |  cd|%|ff");
    // The star takes 3 as the width before 5 is read as the value, which gives two blanks and the
    // digit.
    EXPECT_EQ(Text(s.Sprintf(u"%S|%C|%.2s|%*d|%lld", "ab", 'c', u"xyz", 3, 5, 1234567890123ll)),
              u"ab|c|xy|  5|1234567890123");
    // The limit counts 16-bit units, not bytes: 1024 of these characters are kept.
    std::u16string longText(1500, u'\u3042');
    s.Format(u"%s", longText.c_str());
    EXPECT_EQ(s.Length(), 1024);
    EXPECT_EQ(Text(s), longText.substr(0, 1024));
    s.Format(u"%2000d", 1);
    EXPECT_EQ(s.Length(), 1024);
    s.Format(u"%s", u"");
    // As with narrow strings, an empty Format result keeps the record.
    EXPECT_NE(Info(s).record, nullptr);
    EXPECT_EQ(s.Length(), 0);
}

}  // namespace
