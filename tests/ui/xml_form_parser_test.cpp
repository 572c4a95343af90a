/*
 * Checks how form text turns into a TFormElement: SplitTags cuts the text into tags, SplitTag cuts
 * one tag into name and value parts, and BuildTree reads the tags the parser holds and fills the
 * form, so it has to run after SplitTags. Most tests are tables of input and expected result, with
 * the built form flattened to one line so that a whole tree compares as a string. Elements are
 * registered with the installed tracker, whose count shows whether a form released what it owned.
 * The last tests cover loading from a named resource and how attributes are read as booleans,
 * numbers and strings.
 */
#include "ui/xml_form_parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/resources.h"
#include "support/installed_tracker.h"
#include "ui/form_element.h"

namespace {

using Parts = std::vector<TFormTagPart>;
using Tags = std::vector<std::string>;

// Uses a fresh parser on each call, so no tags carry over from one table row to the next.
std::vector<std::string> SplitTags(std::string_view text) {
    TXMLFormParser parser;
    parser.SplitTags(text);
    return parser.Tags();
}

// The form as one line: its name, then every element of the name list with
// the attributes of the element stored under that name.
std::string Dump(const TFormElement& form) {
    std::string out = form.GetName();
    for (int32_t i = 0; i < form.GetElementCount(); ++i) {
        const std::string name = form.GetElementName(i);
        out += "|" + name + "{";
        // Looked up by name and not by index, so a name listed twice prints the same stored
        // element twice. The result is used unchecked, which relies on each listed name having an
        // element.
        const TFormElement* e = form.GetElement(name);
        bool first = true;
        // Attributes come in the container's order, not in the order written: x followed by Tag in
        // the text is expected as {Tag=,x=2}. The name is not among them, as it is printed in
        // front of the braces.
        for (const auto& [k, v] : e->GetAttributes()) {
            out += (first ? "" : ",") + k + "=" + v;
            first = false;
        }
        out += "}";
    }
    return out;
}

// The caller owns the form, so its elements stay alive and counted in the tracker after this
// returns. The parser is gone by then, and Dump needs nothing from it.
std::string Build(std::string_view text, TFormElement& form) {
    TXMLFormParser parser;
    parser.SplitTags(text);
    parser.BuildTree(form);
    return Dump(form);
}

// Begins with the three bytes of the UTF-8 signature, which SplitTags skips. The line break at the
// end lies between two tags and is ignored as stray text.
constexpr const char* kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

}  // namespace

TEST(XmlFormParser, SplitTagsTable) {
    struct Case {
        const char* what;
        std::string text;
        Tags tags;
    };
    // A tag runs from a '<' to the next '>', and a '<' met on the way is ordinary text, so "<a<b>"
    // gives "a<b". In the zero byte row the length 7 is given explicitly (3 + 1 + 3): without it
    // the string would end at the zero and "<b>" would never reach the parser.
    const Case cases[] = {
        {"signature skipped", "\xEF\xBB\xBF<a><b c>", {"a", "b c"}},
        {"stray byte behind the signature", "\xEF\xBB\xBF\x01<a>", {"a"}},
        {"cut signature is stray text", "\xEF\xBB<a>", {"a"}},
        {"no signature", "<a>", {"a"}},
        {"empty tag", "<><a>", {"", "a"}},
        {"text outside brackets ignored", "x<a>y z<b>w", {"a", "b"}},
        {"'>' before the first '<' ignored", "a>b<c>", {"c"}},
        {"'<' inside a tag belongs to it", "<a<b>", {"a<b"}},
        {"unclosed last tag dropped", "<a><b", {"a"}},
        {"zero byte ends the text", std::string("<a>\0<b>", 7), {"a"}},
        {"nothing", "", {}},
        {"line breaks kept inside tags", "<a\nb>", {"a\nb"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitTags(c.text), c.tags) << c.what;
    }
}

TEST(XmlFormParser, SplitTagTable) {
    struct Case {
        const char* what;
        const char* tag;
        Parts parts;
    };
    // A word ends at a space or '='. After '=' the search runs on to the next quote, whatever lies
    // between: in a=b c="d" e the name a takes the value d, and b and c are lost. In p Tag = "3" q
    // the space ends Tag as a word without a value, and the following = "3" has an empty name and
    // is dropped. Without a complete pair of quotes the rest of the tag is ignored, but the parts
    // found before it are kept.
    const Case cases[] = {
        {"button tag",
         "pbtn name=\"Ok\" Tag=\"3\" /",
         {{"pbtn", ""}, {"name", "Ok"}, {"Tag", "3"}, {"/", ""}}},
        {"slash glued to the value",
         "panel name=\"A\"/",
         {{"panel", ""}, {"name", "A"}, {"/", ""}}},
        {"closing tag", "/form", {{"/form", ""}}},
        {"xml tag",
         "?xml version=\"1.0\" encoding=\"UTF-8\"?",
         {{"?xml", ""}, {"version", "1.0"}, {"encoding", "UTF-8"}, {"?", ""}}},
        {"values keep spaces", "p Text=\"a b  c\"", {{"p", ""}, {"Text", "a b  c"}}},
        {"blanks skipped", "\t\r\n p \n x=\"1\"", {{"p", ""}, {"x", "1"}}},
        {"tab is no separator inside a word", "p\tq r", {{"p\tq", ""}, {"r", ""}}},
        {"quote search starts at '=' and swallows text", "a=b c=\"d\" e", {{"a", "d"}, {"e", ""}}},
        {"spaces around '=' lose the attribute",
         "p Tag = \"3\" q",
         {{"p", ""}, {"Tag", ""}, {"q", ""}}},
        {"unquoted value swallows text up to the next quoted one",
         "p a=1 b=\"2\"",
         {{"p", ""}, {"a", "2"}}},
        {"no quote at all ignores the rest", "p a=1 b", {{"p", ""}}},
        {"quote as last character ignores the rest", "p a=\"", {{"p", ""}}},
        {"missing closing quote ignores the rest", "p a=\"1 b c", {{"p", ""}}},
        {"empty name dropped", "p =\"1\" q", {{"p", ""}, {"q", ""}}},
        {"empty value", "p Text=\"\"", {{"p", ""}, {"Text", ""}}},
        {"value holds any character but the quote",
         "p T=\"<a=b>'/\"",
         {{"p", ""}, {"T", "<a=b>'/"}}},
        {"empty tag", "", {}},
        {"blank tag", "  \t ", {}},
    };
    for (const Case& c : cases) {
        // Called on the class, as splitting one tag needs no parser state.
        EXPECT_EQ(TXMLFormParser::SplitTag(c.tag), c.parts) << c.what;
    }
}

TEST(XmlFormParser, BuildTreeTable) {
    struct Case {
        const char* what;
        std::string text;
        std::string form;  // Dump of the result
    };
    // A std::string and not a pointer, so that it can be joined with the literals by +.
    const std::string h = kHead;
    // The rows that expect an empty string are refused before the form gets a name. In the bare
    // tag row, <panel> without attributes opens no level, so its </panel> closes A. C then lands
    // at the top without a Parent, the next </panel> ends the form itself, and D is never built.
    // Elements directly under the form get no Parent of their own, which is why a written one
    // survives there and is replaced deeper down.
    const Case cases[] = {
        {"no ?xml tag", "<form name=\"F\"><panel name=\"A\"/></form>", ""},
        {"first tag another word", "<?xmlx?><form name=\"F\"><panel name=\"A\"/></form>", ""},
        {"no form tag", h + "<forms name=\"F\"><panel name=\"A\"/></forms>", ""},
        {"empty form name", h + "<form name=\"\"><panel name=\"A\"/></form>", ""},
        {"no form name", h + "<form class=\"TLogoUnit\"><panel name=\"A\"/></form>", ""},
        {"one tag only", "<?xml?>", ""},
        {"empty form", h + "<form name=\"F\"></form>", "F"},
        {"first name part of the form tag", h + "<form name=\"F\" name=\"G\"></form>", "F"},
        {"nesting and self-closing",
         h + "<form name=\"F\"><panel name=\"A\"><panel name=\"B\"/><panel name=\"C\">"
             "<num name=\"D\"/></panel></panel><panel name=\"E\"/></form>",
         "F|A{}|B{Parent=A}|C{Parent=A}|D{Parent=C}|E{}"},
        {"bare opening tag skipped, its closing tag ends the enclosing element",
         h + "<form name=\"F\"><panel name=\"A\"><panel><panel name=\"B\"/></panel>"
             "<panel name=\"C\"/></panel><panel name=\"D\"/></form>",
         "F|A{}|B{Parent=A}|C{}"},
        {"closing tag names are not compared",
         h + "<form name=\"F\"><panel name=\"A\"><panel name=\"B\"/></xyz><panel "
             "name=\"C\"/></form>",
         "F|A{}|B{Parent=A}|C{}"},
        {"written Parent kept at the top, replaced when nested",
         h + "<form name=\"F\"><panel name=\"A\" Parent=\"Z\"><panel name=\"B\" Parent=\"Z\"/>"
             "</panel></form>",
         "F|A{Parent=Z}|B{Parent=A}"},
        {"attributes: later wins, word and slash parts",
         h + "<form name=\"F\"><panel x=\"1\" name=\"A\" x=\"2\" Tag = \"3\" /></form>",
         "F|A{Tag=,x=2}"},
        {"element without name", h + "<form name=\"F\"><panel SizeX=\"4\"/></form>", "F|{SizeX=4}"},
        {"blank tags skipped", h + "<form name=\"F\">< ><><panel name=\"A\"/></form>", "F|A{}"},
        {"tags after the form ignored",
         h + "<form name=\"F\"><panel name=\"A\"/></form><panel name=\"B\"/>", "F|A{}"},
        {"unclosed form ends with the tags", h + "<form name=\"F\"><panel name=\"A\">", "F|A{}"},
        {"stray byte behind the signature",
         "\xEF\xBB\xBF\x0A<?xml version=\"1.0\" encoding=\"UTF-8\" ?><form class=\"TLogoUnit\" "
         "name=\"LogoUnit\"><panel name=\"LogoPanel\" SizeX=\"1024\" SizeY=\"576\"/></form>",
         "LogoUnit|LogoPanel{SizeX=1024,SizeY=576}"},
    };
    testsupport::InstalledTracker tracker;
    for (const Case& c : cases) {
        // Declared inside the loop so that each form is destroyed before the next row; the count
        // after the loop then covers all of them.
        TFormElement form;
        EXPECT_EQ(Build(c.text, form), c.form) << c.what;
    }
    EXPECT_EQ(tracker.Count(), 0u) << "elements left behind";
}

TEST(XmlFormParser, DuplicateNameReplacesAndReleasesTheEarlierElement) {
    testsupport::InstalledTracker tracker;
    {
        TFormElement form;
        // The name list keeps both entries for "A" while one element is stored, the later one. It
        // is therefore printed twice with y=2, and x=1 is gone with the element it belonged to.
        EXPECT_EQ(
            Build(std::string(kHead) + "<form name=\"F\"><panel name=\"A\" x=\"1\"/>"
                                       "<panel name=\"B\"/><panel name=\"A\" y=\"2\"/></form>",
                  form),
            "F|A{y=2}|B{}|A{y=2}");
        // The list has three entries, but only B and the second A are alive.
        EXPECT_EQ(tracker.Count(), 2u) << "the replaced element is released";
        // Building again empties the form first.
        EXPECT_EQ(Build(std::string(kHead) + "<form name=\"G\"><panel name=\"C\"/></form>", form),
                  "G|C{}");
        // Filling the same form again released A and B; only C is left.
        EXPECT_EQ(tracker.Count(), 1u);
    }
    // The form went out of scope with the inner block, and its destructor released the last
    // element.
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(XmlFormParser, NestingStopsBuildingBelowTheCap) {
    testsupport::InstalledTracker tracker;
    std::string text = std::string(kHead) + "<form name=\"Deep\">";
    // Well past the cap of 64, so many levels are left that must not be built.
    const int levels = 100;
    for (int i = 1; i <= levels; ++i) {
        text += "<panel name=\"P" + std::to_string(i) + "\">";
    }
    // Each closing tag is followed by a sibling at the level it returns to. A parser that merely
    // skipped the levels that are too deep would still add these, so they show that building stops
    // altogether.
    for (int i = 1; i <= levels; ++i) {
        text += "</panel><panel name=\"After" + std::to_string(i) + "\"/>";
    }
    text += "</form>";
    // Has to exist before Build runs, since the message is written during the build.
    platform::DebugCapture capture;
    TFormElement form;
    Build(text, form);
    // Fatal on a mismatch, because the next checks use P64 without testing for null.
    ASSERT_EQ(form.GetElementCount(), TXMLFormParser::kMaxNesting);
    // The list counts from 0, so index 63 is the 64th and last element built.
    EXPECT_EQ(form.GetElementName(63), "P64");
    EXPECT_EQ(form.GetElement("P64")->GetAttribute("Parent"), "P63");
    EXPECT_EQ(form.GetElement("After1"), nullptr) << "building stops at the cap";
    EXPECT_EQ(capture.Text(),
              "TXMLFormParser: form \"Deep\" nests elements deeper than 64; building stops at "
              "element \"P65\"\n");

    // Exactly 64 levels build whole.
    std::string ok = std::string(kHead) + "<form name=\"Ok\">";
    for (int i = 1; i <= 64; ++i) {
        ok += "<panel name=\"P" + std::to_string(i) + "\">";
    }
    for (int i = 1; i <= 64; ++i) {
        ok += "</panel>";
    }
    // Comes after all 64 levels are closed and makes the 65th element: the cap limits depth, not
    // the number of elements.
    ok += "<panel name=\"Last\"/></form>";
    // Drops the message of the first build, which would otherwise still be there when the capture
    // is compared with an empty text.
    capture.Clear();
    Build(ok, form);
    EXPECT_EQ(form.GetElementCount(), 65);
    EXPECT_EQ(capture.Text(), "");
}

TEST(XmlFormParser, NoTrackerBuildsNothing) {
    testsupport::InstalledTracker tracker;
    // Without a tracker no element can be created. The form still gets its name, so the result is
    // "F" with nothing behind it.
    GetEngineGlobals().tracker = nullptr;
    TFormElement form;
    EXPECT_EQ(Build(std::string(kHead) + "<form name=\"F\"><panel name=\"A\"/></form>", form), "F");
    // Put back before form and tracker are destroyed. The check above is an EXPECT, so this line
    // runs even when that check fails.
    GetEngineGlobals().tracker = &tracker.Tracker();
}

TEST(XmlFormParser, LoadFindsTheResourceInAnyCase) {
    testsupport::InstalledTracker tracker;
    // The resource name is written in mixed case here and asked for in capitals below, so a lookup
    // that compared case would miss it.
    platform::ScopedResource resource(
        "XML", "ParserTestForm",
        std::string(kHead) + "<form name=\"ParserTestForm\"><panel name=\"A\"/></form>");
    TXMLFormParser parser;
    TFormElement form;
    EXPECT_TRUE(parser.Load(form, "PARSERTESTFORM"));
    EXPECT_EQ(Dump(form), "ParserTestForm|A{}");
    // A missing resource is reported by the return value, not by an exception.
    EXPECT_FALSE(parser.Load(form, "NoSuchForm"));
}

TEST(FormElement, Getters) {
    testsupport::InstalledTracker tracker;
    TFormElement form;
    // "F" and "f" are two attributes of one element, which works because attribute names keep
    // their case.
    Build(
        std::string(kHead) +
            "<form name=\"F\"><panel name=\"A\" F=\"False\" f=\"false\" Z=\"0\" T=\"True\" E=\"\" "
            "N1=\"12x\" N2=\" -7\" N3=\"+5\" N4=\"x\" N5=\"99999999999\" N6=\"2147483647\" "
            "N7=\"-2147483648\" N8=\"2147483648\" N9=\"0x10\" "
            "S1=\"'abc'\" S2=\"'\" S3=\"''\" S4=\"'abc\" S5=\"abc'\" S6=\"a'b\"/></form>",
        form);
    const TFormElement* a = form.GetElement("A");
    // Fatal, because a is used in all the checks that follow.
    ASSERT_NE(a, nullptr);

    struct BoolCase {
        const char* name;
        bool def;
        bool want;
    };
    // Exactly "False" reads as false. Other text, even "false" or "0", reads as true, and an empty
    // or missing attribute gives the default. Each default is chosen to differ from the wanted
    // value where the text decides, so a getter that just returned the default would fail.
    for (const BoolCase& c : std::initializer_list<BoolCase>{{"F", true, false},
                                                             {"f", false, true},
                                                             {"Z", false, true},
                                                             {"T", false, true},
                                                             {"E", true, true},
                                                             {"E", false, false},
                                                             {"Missing", true, true},
                                                             {"Missing", false, false}}) {
        EXPECT_EQ(a->GetBool(c.name, c.def), c.want) << c.name << " " << c.def;
    }

    struct IntCase {
        const char* name;
        int32_t want;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // decimal digit: "12x" gives 12, and "0x10" gives 0 because it stops at the x. The default of
    // 77 stands in for a missing or empty attribute.
    for (const IntCase& c : std::initializer_list<IntCase>{{"Missing", 77},
                                                           {"E", 77},
                                                           {"N1", 12},
                                                           {"N2", -7},
                                                           {"N3", 5},
                                                           {"N6", 2147483647},
                                                           {"N7", INT32_MIN},
                                                           {"N9", 0}}) {
        EXPECT_EQ(a->GetInt(c.name, 77), c.want) << c.name;
    }
    // Text without a leading number throws and does not fall back to the default, so callers must
    // expect exceptions from form data.
    EXPECT_THROW(a->GetInt("N4", 0), std::invalid_argument);
    EXPECT_THROW(a->GetInt("N5", 0), std::out_of_range);
    // 2147483648 is one more than the largest 32-bit number; N6 above holds that largest number
    // and still reads.
    EXPECT_THROW(a->GetInt("N8", 0), std::out_of_range);

    struct StringCase {
        const char* name;
        const char* want;
    };
    // A leading quote makes the getter drop the first and the last character, whatever the last
    // one is: "'abc" gives "ab". Without a leading quote the text comes back unchanged, so "abc'"
    // keeps its quote. A lone quote gives an empty string.
    for (const StringCase& c : std::initializer_list<StringCase>{{"S1", "abc"},
                                                                 {"S2", ""},
                                                                 {"S3", ""},
                                                                 {"S4", "ab"},
                                                                 {"S5", "abc'"},
                                                                 {"S6", "a'b"},
                                                                 {"Missing", ""}}) {
        EXPECT_EQ(a->GetString(c.name), c.want) << c.name;
    }
    // GetAttribute returns the text as stored, quotes included; the stripping happens in GetString
    // alone.
    EXPECT_EQ(a->GetAttribute("S2"), "'");
    EXPECT_EQ(a->GetAttribute("Missing"), "");

    EXPECT_EQ(form.GetElementName(-1), "");
    // The form has one element, so 1 is just past the end. An index outside the list on either
    // side gives an empty name, the same result as for an element that was written without one.
    EXPECT_EQ(form.GetElementName(1), "");
    EXPECT_EQ(form.GetElementName(0), "A");
    EXPECT_EQ(form.GetElement("a"), nullptr) << "element names keep their case";
}
