/*
 * Checks conversion between CP932 bytes and UTF-16 units against literal tables. One parameterized
 * suite feeds each row through both directions, and two others feed input that must be refused
 * while the target string keeps its old content. Plain tests then cover mappings that hold in one
 * direction only, the C locale, long text and eight threads converting at once. Each row's name
 * becomes the test's suffix and its printed form.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// `bytes` and `units` must be exact images of each other, since the row is checked in both
// directions. `name` ends up in the test name, so it must be unique in its table and hold only
// letters, digits or underscores.
struct RoundTrip {
    const char* name;
    std::string bytes;
    std::u16string units;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the row's raw contents.
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.name;
}

class Cp932RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(Cp932RoundTrip, BothWays) {
    const RoundTrip& c = GetParam();
    std::u16string wide;
    ASSERT_TRUE(platform::text::Cp932ToUtf16(c.bytes, wide));
    EXPECT_EQ(wide, c.units);
    // The way back starts from the table's units, not from `wide`, so a wrong forward result
    // cannot spoil or hide this check.
    std::string narrow;
    ASSERT_TRUE(platform::text::Utf16ToCp932(c.units, narrow));
    EXPECT_EQ(narrow, c.bytes);
}

// "Mixed" is the bytes 61 83 5C 5C 62: the first 5C is the second half of the double byte 83 5C
// (U+30BD), the next one a real backslash. "ZeroByte" passes its length of 3 because a plain
// literal would end at the zero and leave just "a".
INSTANTIATE_TEST_SUITE_P(
    Cp932, Cp932RoundTrip,
    ::testing::Values(RoundTrip{"Backslash", "\x5C", u"\u005C"},       // not a yen sign
                      RoundTrip{"Tilde", "\x7E", u"\u007E"},           // not an overline
                      RoundTrip{"WaveDash", "\x81\x60", u"\uFF5E"},    // full-width tilde
                      RoundTrip{"CircledOne", "\x87\x40", u"\u2460"},  // the NEC row
                      RoundTrip{"IbmExtension", "\xFA\x40", u"\u2170"},
                      RoundTrip{"HalfWidthKana", "\xB1", u"\uFF71"},
                      RoundTrip{"Hiragana", "\x82\xA0", u"\u3042"},
                      RoundTrip{"Mixed", "a\x83\x5C\\b", u"a\u30BD\\b"},
                      RoundTrip{"ZeroByte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                      RoundTrip{"Empty", "", u""}),
    [](const auto& info) { return std::string(info.param.name); });

struct Failing {
    const char* name;
    std::string bytes;
};

void PrintTo(const Failing& c, std::ostream* os) {
    *os << c.name;
}

class Cp932Invalid : public ::testing::TestWithParam<Failing> {};

TEST_P(Cp932Invalid, FailsAndLeavesTargetUnchanged) {
    // The target starts non-empty, so clearing it on failure shows up as well as writing part of a
    // result.
    std::u16string wide = u"keep";
    EXPECT_FALSE(platform::text::Cp932ToUtf16(GetParam().bytes, wide));
    EXPECT_EQ(wide, u"keep");
}

// "CutDoubleByte" has two good characters before the lone lead byte: a converter that wrote
// straight into the target would leave "ab" there.
INSTANTIATE_TEST_SUITE_P(Cp932, Cp932Invalid,
                         ::testing::Values(Failing{"CutDoubleByte", "ab\x81"},
                                           Failing{"UnassignedRow", "\x85\x40"},
                                           Failing{"Byte80", "\x80"}, Failing{"ByteA0", "\xA0"},
                                           Failing{"ByteFD", "\xFD"},
                                           Failing{"BadSecondByte", "\x81\x20"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Unmappable {
    const char* name;
    std::u16string units;
};

void PrintTo(const Unmappable& c, std::ostream* os) {
    *os << c.name;
}

class Cp932Unmappable : public ::testing::TestWithParam<Unmappable> {};

TEST_P(Cp932Unmappable, FailsAndLeavesTargetUnchanged) {
    std::string narrow = "keep";
    EXPECT_FALSE(platform::text::Utf16ToCp932(GetParam().units, narrow));
    EXPECT_EQ(narrow, "keep");
}

INSTANTIATE_TEST_SUITE_P(Cp932, Cp932Unmappable,
                         ::testing::Values(Unmappable{"EAcute", u"caf\u00E9"},
                                           Unmappable{"LoneHighSurrogate",
                                                      std::u16string(1, char16_t(0xD800))},
                                           Unmappable{"Emoji", u"\U0001F600"}),
                         [](const auto& info) { return std::string(info.param.name); });

// These cannot be round-trip rows: U+00A5 becomes 5C, but 5C reads back as U+005C, and U+301C
// becomes 81 60, which reads back as U+FF5E.
TEST(Cp932, OneWayForms) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"\u00A5", "\x5C"}, {u"\u203E", "\x7E"}, {u"\u301C", "\x81\x60"}};
    for (const auto& [units, bytes] : cases) {
        std::string narrow;
        ASSERT_TRUE(platform::text::Utf16ToCp932(units, narrow));
        EXPECT_EQ(narrow, bytes);
    }
}

TEST(Cp932, IndependentOfTheCLocale) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    std::string saved = before ? before : "C";
    for (const char* locale : {"C", "C.UTF-8"}) {
        // A null return means this system lacks the locale, so it is passed over and not counted
        // as a failure.
        if (!std::setlocale(LC_ALL, locale)) {
            continue;
        }
        std::u16string wide;
        ASSERT_TRUE(platform::text::Cp932ToUtf16("\x82\xA0\x5C", wide)) << locale;
        EXPECT_EQ(wide, u"\u3042\\") << locale;
    }
    // The locale belongs to the whole process and would carry over into later tests.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Cp932, LongTextGrowsTheOutput) {
    std::string bytes;
    std::u16string units;
    // Each round adds three bytes and two units, giving 15000 bytes against 10000 units, so the
    // two sides need buffers of different sizes.
    for (int i = 0; i < 5000; ++i) {
        bytes += "\x82\xA0z";
        units += u"\u3042z";
    }
    std::u16string wide;
    ASSERT_TRUE(platform::text::Cp932ToUtf16(bytes, wide));
    EXPECT_EQ(wide, units);
    std::string narrow;
    ASSERT_TRUE(platform::text::Utf16ToCp932(units, narrow));
    EXPECT_EQ(narrow, bytes);
}

TEST(Cp932, ConcurrentConversionsAgree) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // Each thread counts in its own element, so no lock is needed; the totals are read only
        // after the joins.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 300; ++i) {
                std::u16string wide;
                std::string narrow;
                // Failing conversions in between must not leave a descriptor in a bad state.
                std::u16string junk;
                platform::text::Cp932ToUtf16("\x81", junk);
                // The thread's digit ends the text, so thread 3 expects "3" last and a result
                // mixed up with another thread's shows. `u'0' + t` works because t stays below 10.
                if (!platform::text::Cp932ToUtf16("\x87\x40\x81\x60" + std::to_string(t), wide) ||
                    wide != u"\u2460\uFF5E" + std::u16string(1, char16_t(u'0' + t)) ||
                    !platform::text::Utf16ToCp932(wide, narrow) ||
                    narrow != "\x87\x40\x81\x60" + std::to_string(t)) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    }
}

}  // namespace
