/*
 * Exercises conversions between code page 932, UTF-16 and UTF-8, plus a few small text builders,
 * at two levels: free functions that fill a caller's buffer and string methods that return or
 * replace a whole string. The free functions share one convention: a null buffer with capacity
 * zero only counts, the count leaves out the terminator, and -1 means failure. String methods
 * report the same failures as false or as an empty string. Tables of cases feed the parameterized
 * suites, and single tests cover arguments, truncation and failure.
 */
#include "engine/text_conversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "support/string_helpers.h"

namespace {

using testsupport::Text;

// ---- Code page 932 -----------------------------------------------------

struct Cp932Case {
    const char* name;
    const char* bytes;
    std::u16string units;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would not be reported under its readable name.
void PrintTo(const Cp932Case& c, std::ostream* os) {
    *os << c.name;
}

class Cp932Strings : public ::testing::TestWithParam<Cp932Case> {};

// Each row is converted in both directions, so a row must hold characters whose mapping is
// reversible: the bytes that come back have to equal the bytes that went in.
TEST_P(Cp932Strings, RoundTripThroughBothStrings) {
    const Cp932Case& c = GetParam();
    JnStringW w = JnStringW::FromAnsiText(c.bytes);
    EXPECT_EQ(Text(w), c.units);
    EXPECT_EQ(Text(JnStringW::FromStringA(JnStringA(c.bytes))), c.units);
    JnStringA a;
    ASSERT_TRUE(a.AssignWide(c.units.c_str()));
    EXPECT_EQ(Text(a), c.bytes);

    // The counting calls measure in the units of the target: for 83 5C this one gives 1 unit and
    // the one below gives 2 bytes.
    EXPECT_EQ(AnsiToWide(c.bytes, nullptr, 0), static_cast<int32_t>(c.units.size()));
    EXPECT_EQ(WideToAnsi(c.units.c_str(), nullptr, 0),
              static_cast<int32_t>(std::char_traits<char>::length(c.bytes)));
}

// The "Backslash" literal is split because a hex escape takes every hex digit that follows, so an
// unsplit "\x5Ca" would be read as one escape. "SecondByte5C" has a trail byte equal to the
// backslash, which must be consumed as half of a pair and not become a character of its own.
INSTANTIATE_TEST_SUITE_P(Conversions, Cp932Strings,
                         ::testing::Values(Cp932Case{"Backslash",
                                                     "C:\x5C"
                                                     "a",
                                                     u"C:\\a"},
                                           Cp932Case{"Tilde", "\x7E", u"~"},
                                           Cp932Case{"FullWidthTilde", "\x81\x60", u"\uFF5E"},
                                           Cp932Case{"CircledOne", "\x87\x40", u"\u2460"},
                                           Cp932Case{"SecondByte5C", "\x83\x5C", u"\u30BD"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Conversions, UnmappableCharacterFailsAndLeavesTheTargetUnchanged) {
    JnStringA a("keep");
    // The record address is kept as well as the text, because a failed assignment that rebuilt an
    // equal string would pass a comparison of the text alone.
    const void* rec = JnStringProbe::Info(a).record;
    EXPECT_FALSE(a.AssignWide(u"caf\u00E9"));
    EXPECT_EQ(Text(a), "keep");
    EXPECT_EQ(JnStringProbe::Info(a).record, rec);
    // Empty and null input count as failures for the assigning methods, so they cannot be used to
    // clear a string. The free function differs: AnsiToWide of an empty text succeeds with 0.
    EXPECT_FALSE(a.AssignWide(u""));
    EXPECT_FALSE(a.AssignWide(nullptr));
    EXPECT_EQ(Text(a), "keep");
    EXPECT_EQ(WideToAnsi(u"\u00E9", nullptr, 0), -1);

    JnStringW w(u"keep");
    EXPECT_FALSE(w.AssignAnsi("\x85\x40"));
    EXPECT_FALSE(w.AssignAnsi("ab\x81"));  // cut double-byte character
    EXPECT_FALSE(w.AssignAnsi(""));
    EXPECT_FALSE(w.AssignAnsi(nullptr));
    EXPECT_EQ(Text(w), u"keep");
    // A valid assignment after the failures shows that they did not leave the target unusable.
    EXPECT_TRUE(w.AssignAnsi("\x82\xA0"));
    EXPECT_EQ(Text(w), u"\u3042");
    EXPECT_EQ(AnsiToWide("\x85\x40", nullptr, 0), -1);
    // This factory has no earlier value to keep, so unmappable bytes give an empty string, which
    // the caller cannot tell from a conversion of empty text.
    EXPECT_EQ(Text(JnStringW::FromAnsiText("\x85\x40")), u"");
}

TEST(Conversions, BufferRules) {
    char16_t wide[8];
    // Four bytes become three units, since 82 A0 is one character, and the terminator fits in the
    // remaining room.
    EXPECT_EQ(AnsiToWide("a\x82\xA0z", wide, 8), 3);
    EXPECT_EQ(std::u16string(wide), u"a\u3042z");
    // Truncated output: at most `capacity` units, no terminator without room.
    char16_t small[2] = {u'#', u'#'};
    // The result equals the capacity here, so the buffer has no terminator and must be read by
    // count, not as a C string.
    EXPECT_EQ(AnsiToWide("abc", small, 2), 2);
    EXPECT_EQ(small[0], u'a');
    EXPECT_EQ(small[1], u'b');
    EXPECT_EQ(AnsiToWide(nullptr, wide, 8), -1);
    // A null buffer is accepted only together with capacity zero; with any other capacity it is an
    // error, not a request to count.
    EXPECT_EQ(AnsiToWide("a", nullptr, 4), -1);
    EXPECT_EQ(AnsiToWide("", nullptr, 0), 0);

    char narrow[8];
    EXPECT_EQ(WideToAnsi(u"a\u3042", narrow, 8), 3);
    EXPECT_STREQ(narrow, "a\x82\xA0");
    // A double-byte character that does not fit whole is left out.
    char cut[3] = {'#', '#', '#'};
    // After 'a' and 'b' one byte is left, too little for the two bytes of U+3042. The call returns
    // 2 and uses the spare byte for the terminator, so no half character is ever stored.
    EXPECT_EQ(WideToAnsi(u"ab\u3042", cut, 3), 2);
    EXPECT_EQ(cut[0], 'a');
    EXPECT_EQ(cut[1], 'b');
    EXPECT_EQ(cut[2], 0);
    EXPECT_EQ(WideToAnsi(nullptr, narrow, 8), -1);
    EXPECT_EQ(WideToAnsi(u"a", nullptr, 3), -1);
}

// ---- UTF-8 -------------------------------------------------------------

struct DecodeCase {
    const char* name;
    // Held as std::string, not as a C string, so that a row can contain a zero byte; the length
    // passed to the decoder comes from size().
    std::string bytes;
    int32_t result;
    std::u16string units;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, CountsAndDecodes) {
    const DecodeCase& c = GetParam();
    int32_t len = static_cast<int32_t>(c.bytes.size());
    // The counting call must give the same result as the writing call below, failures included, or
    // a caller that sizes its buffer with the first would go wrong in the second.
    EXPECT_EQ(Utf8ToUtf16(c.bytes.data(), len, nullptr, 0), c.result);
    // The '#' filling makes the later check for a zero meaningful: that zero can only have been
    // written by the decoder.
    std::vector<char16_t> out(64, u'#');
    EXPECT_EQ(Utf8ToUtf16(c.bytes.data(), len, out.data(), 64), c.result);
    if (c.result >= 0) {
        EXPECT_EQ(std::u16string(out.data(), static_cast<size_t>(c.result)), c.units);
        EXPECT_EQ(out[static_cast<size_t>(c.result)], 0);
    }
}

// Sequences of four to six bytes collapse into one U+FF1F, not a surrogate pair. A byte order mark
// is dropped only at the very start; later it stays as U+FEFF. For C3 29 the sum is 0x30C0 & 0x7FF
// = 0xC0, then | 0x29 = 0xE9. A stray continuation byte, FE, FF or a cut sequence fails the whole
// call, even after good text.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Utf8Decode,
    ::testing::Values(
        DecodeCase{"Ascii", "Ab", 2, u"Ab"},
        DecodeCase{"BomSkipped",
                   "\xEF\xBB\xBF"
                   "A",
                   1, u"A"},
        DecodeCase{"OnlyBom", "\xEF\xBB\xBF", 0, u""},
        DecodeCase{"BomNotAtStart", "A\xEF\xBB\xBF", 2, u"A\uFEFF"},
        DecodeCase{"TwoBytes", "\xC3\xA9", 1, u"\u00E9"},
        DecodeCase{"ThreeBytes", "\xE3\x81\x82", 1, u"\u3042"},
        DecodeCase{"FourBytesBecomeQuestionMark", "\xF0\x9F\x98\x80", 1, u"\uFF1F"},
        DecodeCase{"FiveBytes", "\xF8\x88\x80\x80\x80", 1, u"\uFF1F"},
        DecodeCase{"SixBytes", "\xFC\x84\x80\x80\x80\x80", 1, u"\uFF1F"},
        DecodeCase{"ContinuationNotChecked", "\xC3\x29", 1, u"\u00E9" /* (C3<<6)&7FF | 29 */},
        DecodeCase{"ZeroByteIsAUnit", std::string("a\0b", 3), 3, std::u16string(u"a\0b", 3)},
        DecodeCase{"LoneContinuation", "\x80", -1, u""},
        DecodeCase{"ContinuationAfterText", "ab\xBF", -1, u""},
        DecodeCase{"ByteFE", "\xFE", -1, u""}, DecodeCase{"ByteFF", "a\xFF", -1, u""},
        DecodeCase{"CutTwo", "a\xC3", -1, u""}, DecodeCase{"CutThree", "\xE3\x81", -1, u""},
        DecodeCase{"CutFour", "\xF0\x9F\x98", -1, u""}, DecodeCase{"CutSix", "\xFC\x80", -1, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Conversions, Utf8DecodeArguments) {
    char16_t out[4];
    EXPECT_EQ(Utf8ToUtf16(nullptr, 3, out, 4), -1);
    // A length of zero is an error here, whereas the encoder below accepts it and returns 0.
    EXPECT_EQ(Utf8ToUtf16("abc", 0, out, 4), -1);
    EXPECT_EQ(Utf8ToUtf16("abc", -1, out, 4), -1);
    EXPECT_EQ(Utf8ToUtf16("abc", 3, nullptr, 4), -1);
    // The output fills up: the count so far, without a terminator.
    char16_t two[2] = {u'#', u'#'};
    // The invalid byte 80 comes after the two units that fit, so decoding stops before reaching it
    // and returns 2 instead of -1.
    EXPECT_EQ(Utf8ToUtf16("abc\x80", 4, two, 2), 2);
    EXPECT_EQ(two[0], u'a');
    EXPECT_EQ(two[1], u'b');
}

TEST(Conversions, Utf8Encode) {
    struct Case {
        std::u16string units;
        std::string bytes;
    };
    // U+07FF and U+0800 sit on either side of the step from two bytes to three. U+1F600 is the
    // pair D83D DE00, and each half is encoded as three bytes, giving six.
    const Case cases[] = {
        {u"A", "A"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\u3042", "\xE3\x81\x82"},
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},  // each surrogate on its own
        {u"", ""},
    };
    for (const Case& c : cases) {
        int32_t len = static_cast<int32_t>(c.units.size());
        EXPECT_EQ(Utf16ToUtf8(c.units.data(), len, nullptr, 0),
                  static_cast<int32_t>(c.bytes.size()));
        // Sixteen bytes hold the longest row, six bytes, and its terminator, which the std::string
        // built from the buffer depends on.
        char out[16];
        ASSERT_EQ(Utf16ToUtf8(c.units.data(), len, out, 16), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(std::string(out), c.bytes);
    }
    EXPECT_EQ(Utf16ToUtf8(nullptr, 1, nullptr, 0), -1);
    EXPECT_EQ(Utf16ToUtf8(u"a", 1, nullptr, 4), -1);
    // A unit that does not fit stops the encoding.
    char out[4] = {'#', '#', '#', '#'};
    // 'a' takes one byte and U+3042 needs three, but only two remain, so the result is 1 and a
    // terminator follows.
    EXPECT_EQ(Utf16ToUtf8(u"a\u3042", 2, out, 3), 1);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0);
}

TEST(Conversions, StringUtf8Operations) {
    JnStringA u;
    EXPECT_TRUE(u.AssignUtf8FromWide(u"a\u3042"));
    EXPECT_EQ(Text(u), "a\xE3\x81\x82");
    // As with the other assigning methods, empty or null input returns false and the earlier text
    // stays.
    EXPECT_FALSE(u.AssignUtf8FromWide(u""));
    EXPECT_FALSE(u.AssignUtf8FromWide(nullptr));
    EXPECT_EQ(Text(u), "a\xE3\x81\x82");
    EXPECT_EQ(Text(u.Utf8ToWide()), u"a\u3042");
    EXPECT_EQ(Text(u.Utf8ToAnsi()), "a\x82\xA0");
    EXPECT_EQ(Text(u.Utf8ToSjis()), "a\x82\xA0");

    // 87 40 is the circled one, E2 91 A0 in UTF-8; the backslash after it is a separate character
    // and passes through unchanged.
    EXPECT_TRUE(u.AssignUtf8FromAnsi("\x87\x40\\"));
    EXPECT_EQ(Text(u), "\xE2\x91\xA0\\");
    EXPECT_FALSE(u.AssignUtf8FromAnsi("\x85\x40"));
    EXPECT_FALSE(u.AssignUtf8FromAnsi(""));
    EXPECT_EQ(Text(u), "\xE2\x91\xA0\\");

    // Decoding to nothing or failing gives empty strings.
    EXPECT_EQ(JnStringProbe::Info(JnStringA("\xEF\xBB\xBF").Utf8ToWide()).record, nullptr);
    EXPECT_EQ(Text(JnStringA("\x80").Utf8ToWide()), u"");
    EXPECT_EQ(Text(JnStringA("\xE3\x81").Utf8ToWide()), u"");
    EXPECT_EQ(Text(JnStringA().Utf8ToWide()), u"");
    // UTF-8 text without a code page 932 form.
    EXPECT_EQ(Text(JnStringA("\xC3\xA9").Utf8ToAnsi()), "");
}

TEST(Conversions, Utf8CharCount) {
    // Three bytes plus one make two characters. The literal is split so that 'A' is not taken as a
    // further hex digit.
    EXPECT_EQ(Utf8CharCount("\xE3\x81\x82"
                            "A"),
              2);
    EXPECT_EQ(Utf8CharCount(""), 0);
    EXPECT_EQ(Utf8CharCount(nullptr), 0);
    // A sequence cut by the terminator counts once and the walk stays inside the text.
    EXPECT_EQ(Utf8CharCount("a\xF0"), 2);
}

// ---- Text builders -----------------------------------------------------

TEST(TextBuilders, IntToStr) {
    // INT_MIN is the edge case: its magnitude does not fit in int32_t, so simply negating the
    // number would overflow.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"}, {-1, "-1"}, {42, "42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& [n, want] : cases) {
        EXPECT_EQ(Text(IntToStr(n)), want);
    }
}

TEST(TextBuilders, ToFullWidthDigits) {
    // Each full-width digit d is the three bytes EF BC (90 + d) and the minus sign is EF BC 8D, so
    // -120 gives twelve bytes: 8D, 91, 92 and 90 after their EF BC prefixes.
    const std::pair<int32_t, std::string> cases[] = {
        {-120, "\xEF\xBC\x8D\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x90"},
        {0, "\xEF\xBC\x90"},
        {7, "\xEF\xBC\x97"},
        {1090, "\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x99\xEF\xBC\x90"},
        {INT_MIN,
         "\xEF\xBC\x8D\xEF\xBC\x92\xEF\xBC\x91\xEF\xBC\x94\xEF\xBC\x97\xEF\xBC\x94\xEF\xBC\x98"
         "\xEF\xBC\x93\xEF\xBC\x96\xEF\xBC\x94\xEF\xBC\x98"},
        {INT_MAX,
         "\xEF\xBC\x92\xEF\xBC\x91\xEF\xBC\x94\xEF\xBC\x97\xEF\xBC\x94\xEF\xBC\x98\xEF\xBC\x93"
         "\xEF\xBC\x96\xEF\xBC\x94\xEF\xBC\x97"},
    };
    for (const auto& [n, want] : cases) {
        EXPECT_EQ(Text(ToFullWidthDigits(n)), want) << n;
    }
    EXPECT_EQ(Text(ToFullWidthDigits(-120).Utf8ToWide()), u"\uFF0D\uFF11\uFF12\uFF10");
}

TEST(TextBuilders, FixedTexts) {
    EXPECT_EQ(Text(MakeDashLine()), std::string(24, '-'));
    EXPECT_EQ(Text(MakeExecCodeNotice("12")), "NOTICE: ExecCode_DEBUG (ScriptNum=12");
    EXPECT_EQ(Text(MakeMoviePath(u"op.mpg")), u"Movie_Ja\\op.mpg");
    // The name starts non-empty so that the null record afterwards proves a release.
    JnStringA name("entry");
    ReleaseRecordName(name);
    EXPECT_EQ(JnStringProbe::Info(name).record, nullptr);
}

}  // namespace
