/*
 * Checks the resource registry by adding entries under a type and a name, then finding, listing,
 * replacing and removing them. A lookup gives a result that tests false when nothing matches, so
 * the tests check it before reading the bytes. The last two tests use the registry returned by
 * Resources::Program(); the others each build their own and share no entries.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The length comes from bytes.size(), so the data needs no terminating zero.
std::string AsText(const platform::Resource& r) {
    return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

}  // namespace

TEST(Resources, TypesAndNamesCompareWithoutCase) {
    platform::Resources res;
    res.Add("xml", "TitleMenu", std::string_view("<title/>"), "t.xml");
    for (const char* name : {"TitleMenu", "TITLEMENU", "titlemenu", "tItLeMeNu"}) {
        for (const char* type : {"XML", "xml", "Xml"}) {
            auto found = res.Find(type, name);
            ASSERT_TRUE(found) << type << " " << name;
            EXPECT_EQ(AsText(*found), "<title/>");
            // The name comes back in upper case, not as it was spelled in Add.
            EXPECT_EQ(found->name, "TITLEMENU");
            EXPECT_EQ(found->origin, "t.xml");
        }
    }
    EXPECT_FALSE(res.Find("BMP", "TitleMenu"));
    // One letter short and one character too long: a prefix match is not enough.
    EXPECT_FALSE(res.Find("XML", "TitleMen"));
    EXPECT_FALSE(res.Find("XML", "TitleMenu2"));
}

TEST(Resources, MissingResourceRaisesItsName) {
    platform::Resources res;
    try {
        res.Get("xml", "LogoUnit");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The message has both type and name in upper case, though Get was passed "xml" and
        // "LogoUnit".
        EXPECT_STREQ(e.what(), "Resource not found: XML LOGOUNIT");
    }
}

TEST(Resources, ReplaceRemoveAndNames) {
    platform::Resources res;
    res.Add("XML", "b", std::string_view("1"));
    res.Add("XML", "A", std::string_view("2"));
    res.Add("BMP", "c", std::string_view("3"));
    res.Add("XML", "B", std::string_view("4"));  // replaces "b"
    // Three XML adds leave two names, since "B" took the place of "b". "A" comes first although it
    // was added second, and the BMP entry is left out.
    EXPECT_EQ(res.Names("xml"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(AsText(*res.Find("XML", "b")), "4");
    EXPECT_TRUE(res.Remove("xml", "a"));
    EXPECT_FALSE(res.Remove("xml", "a"));
    EXPECT_EQ(res.Names("XML"), (std::vector<std::string>{"B"}));
    EXPECT_EQ(res.Names("WAV"), (std::vector<std::string>{}));
}

TEST(Resources, FoundBytesOutliveRemovalAndAreCopies) {
    platform::Resources res;
    std::string source = "<form name=\"X\">";
    res.Add("XML", "X", std::string_view(source));
    source[1] = '!';  // the registry holds its own copy
    auto found = res.Find("XML", "X");
    ASSERT_TRUE(found);
    // Removing the entry and reusing its key would disturb the found bytes if they depended on the
    // entry staying in place.
    res.Remove("XML", "X");
    res.Add("XML", "X", std::string_view("other"));
    EXPECT_EQ(AsText(*found), "<form name=\"X\">");
}

TEST(Resources, EmptyResourceIsFound) {
    platform::Resources res;
    res.Add("XML", "Empty", std::string_view());
    auto found = res.Find("XML", "EMPTY");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->bytes.empty());
}

TEST(Resources, ScopedResourceLivesInTheProgramRegistry) {
    {
        // The inner block ends this object's lifetime before the final lookup, which expects the
        // entry to be gone.
        platform::ScopedResource scoped("XML", "ScopedTestForm", "<a>");
        auto found = platform::Resources::Program().Find("XML", "scopedtestform");
        ASSERT_TRUE(found);
        EXPECT_EQ(AsText(*found), "<a>");
    }
    EXPECT_FALSE(platform::Resources::Program().Find("XML", "ScopedTestForm"));
}

TEST(Resources, ProgramRegistryHoldsTheEmbeddedTable) {
    auto& program = platform::Resources::Program();
    for (const platform::EmbeddedResource& e : platform::EmbeddedResources()) {
        auto found = program.Find(e.type, e.name);
        ASSERT_TRUE(found) << e.origin;
        // Compares addresses, so a copy with equal contents would fail.
        EXPECT_EQ(found->bytes.data(), e.bytes) << "embedded bytes are used in place";
        EXPECT_EQ(found->bytes.size(), e.size);
        EXPECT_EQ(found->origin, e.origin);
    }
}
