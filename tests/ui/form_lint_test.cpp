// The form lint over every form the program embeds, and the lint's own
// rules over fixture forms.

#include "form_lint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/resources.h"

namespace {

// The first three bytes are the UTF-8 byte order mark. A hex escape in C++ takes in every hex
// digit that follows it, so it matters that '<' comes next: a letter from a to f there would
// become part of the last escape.
const std::string kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// A form named `name` around `body`.
std::string Form(const std::string& name, const std::string& body) {
    // Name and body go in as they are, without escaping, so a fixture can carry broken markup
    // right up to the lint. Nothing is added between the body and the closing tag.
    return kHead + "<form class=\"TFixture\" name=\"" + name + "\">\r\n" + body + "</form>\r\n";
}

// The logo screen's form, with the stray byte behind its signature.
const std::string kLogoForm =
    "\xEF\xBB\xBF\x0A<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
    "<form class=\"TLogoUnit\" name=\"LogoUnit\">\r\n"
    "  <panel name=\"LogoPanel\" SizeX=\"1024\" SizeY=\"576\" />\r\n"
    "</form>\r\n";

// A form using every element tag and attribute kind the way the screens do.
const std::string kRichForm = Form(
    "LintFixture",
    "<panel name=\"Top\" SizeX=\"1280\" SizeY=\"720\" Visible=\"True\" KeyControl=\"True\">\n"
    "  <panel name=\"Back\" Text=\"back.png\" MouseTrans=\"True\" OffsetX=\"-4\" OffsetY=\"8\"/>\n"
    "  <num name=\"Page\" Text=\"digits.png\" NumBlock=\"10\" AutoSize=\"False\" Column=\"2\" "
    "Number=\"12\" SizeX=\"40\" SizeY=\"24\"/>\n"
    "  <text name=\"Caption\" Text=\"'Title'\" AntiAliase=\"True\" FontSize=\"20\" "
    "TextColorRed=\"255\" TextColorGreen=\"0\" TextColorBlue=\"128\" "
    "Font.Charset=\"SHIFTJIS_CHARSET\" "
    "Font.Name=\"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF\" "
    "Font.Pitch=\"fpFixed\" Centering=\"True\"/>\n"
    "  <simple name=\"Cursor\" Text=\"cursor.png\" G1FrameNum=\"4\" G2FrameNum=\"2\" "
    "AnimeWait=\"3\" AnimeType=\"patTurn\" GroupIndex=\"0\"/>\n"
    "  <sbtn name=\"Slider\" Text=\"slider.png\" G1FrameNum=\"1\" G2FrameNum=\"1\" "
    "Enabled=\"True\" "
    "Selected=\"False\" AutoFocus=\"True\"/>\n"
    "  <program name=\"Wait\" Text=\"WaitIcon\" GroupIndex=\"1\" Tag=\"-5\"/>\n"
    "  <pbtn name=\"Ok\" Text=\"BtnOk\" GroupIndex=\"0\" Enabled=\"False\" Tag=\"3\" />\n"
    "</panel>\n");

// Collapses the findings to the names of their rules. Order and repeats are lost, so a fixture
// that breaks one rule three times still compares equal to a set with that one name.
std::set<std::string> Rules(const std::vector<formlint::Finding>& findings) {
    std::set<std::string> rules;
    for (const auto& f : findings) {
        rules.insert(f.rule);
    }
    return rules;
}

}  // namespace

TEST(FormLint, EveryEmbeddedFormPasses) {
    for (const platform::EmbeddedResource& e : platform::EmbeddedResources()) {
        // The type is a plain character pointer. The view makes this compare the text, where two
        // bare pointers would compare addresses.
        if (std::string_view(e.type) != "XML") {
            continue;
        }
        const auto findings = formlint::LintForm(e.origin, e.name, std::span(e.bytes, e.size));
        // An EXPECT lets the loop go on, so one run reports the findings of each form that fails.
        EXPECT_TRUE(findings.empty()) << formlint::Report(findings);
    }
}

TEST(FormLint, EmbeddedTableHoldsEveryFormOfTheSourceTree) {
    const std::filesystem::path dir = std::filesystem::path(LUMIVANE_SOURCE_DIR) / "forms";
    std::map<std::string, std::string> files;  // upper-cased stem -> bytes
    // Without the folder the map stays empty, and the comparison at the end then holds only for an
    // empty table.
    if (std::filesystem::is_directory(dir)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".xml") {
                continue;
            }
            // Binary mode keeps the line ends as they are on disk. A text-mode read on Windows
            // would turn CRLF into LF, and the bytes could differ from the embedded ones.
            std::ifstream in(entry.path(), std::ios::binary);
            files[platform::ResourceName(entry.path().stem().string())] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    std::map<std::string, std::string> embedded;
    for (const platform::EmbeddedResource& e : platform::EmbeddedResources()) {
        EXPECT_STREQ(e.type, "XML");
        // The size bounds the copy, so the string does not depend on a terminating zero.
        embedded[e.name] = std::string(reinterpret_cast<const char*>(e.bytes), e.size);
    }
    // Comparing whole maps catches a form missing from the table, one whose source is gone, and
    // one whose embedded bytes differ from the file.
    EXPECT_EQ(embedded, files);
}

TEST(FormLint, GoodFixturesPass) {
    // The list's element type is deduced from the first pair, which is why only that one spells it
    // out.
    for (const auto& [name, text] :
         {std::pair<const char*, const std::string&>{"LogoUnit", kLogoForm},
          {"LintFixture", kRichForm}}) {
        const auto findings = formlint::LintForm(std::string(name) + ".xml", name, text);
        EXPECT_TRUE(findings.empty()) << formlint::Report(findings);
    }
}

TEST(FormLint, EachRuleFailsItsBadFixture) {
    // The rules must match exactly: a fixture that trips a rule it does not list fails, as does
    // one that trips too few. Where one mistake upsets two rules, both are listed.
    struct Case {
        const char* form;  // the name the form is looked up by
        std::string text;
        std::set<std::string> rules;  // every rule the fixture breaks
    };
    const std::string ok = "<panel name=\"P\"/>\n";
    // The first column is the look-up name, so Form("G", ok) looked up as F breaks "first tags"
    // although the form itself is well made. Several fixtures sit beside values that kRichForm
    // shows to be accepted: SizeX may not be -1 while OffsetX may be -4, and FontSize 25 fails
    // where 20 passes. The rich form's num panel has both NumBlock 10 and AutoSize False; the
    // "number panels" fixture leaves out one or the other, or sets NumBlock to 1.
    const Case cases[] = {
        {"F", "<form name=\"F\"></form>", {"first tags"}},
        {"F", "<?xml version=\"1.0\"?><panel name=\"F\"/>", {"first tags"}},
        {"F", Form("G", ok), {"first tags"}},
        {"F", Form("", ok), {"first tags"}},
        {"LogoUnit", Form("LogoUnit", ok + "<panel name=\"Q\"/>"), {"tag counts"}},
        {"AvgUnit", Form("AvgUnit", "<pbtn name=\"P\"/>"), {"tag counts"}},
        {"F", Form("F", "<button name=\"B\"/>"), {"element tags"}},
        {"F", Form("F", "< >"), {"element tags"}},
        {"F", Form("F", "<panel name=\"P\"/><panel name=\"P\"/>"), {"element names"}},
        {"F", Form("F", "<panel SizeX=\"4\"/>"), {"element names"}},
        {"F", Form("F", "<panel name=\"\" SizeX=\"4\"/>"), {"element names"}},
        {"F",
         Form("F", "<panel SizeX=\"4\"><panel name=\"C\"/></panel>"),
         {"element names", "enclosing names"}},
        {"F",
         Form("F", "<panel name=\"A\"><panel><panel name=\"C\"/></panel></panel>"),
         {"enclosing names", "parser agreement"}},
        {"F", Form("F", "<panel name=\"A\"><panel name=\"C\"/></num>"), {"closing tags"}},
        {"F", Form("F", "<panel name=\"A\"><panel name=\"C\"/>"), {"closing tags"}},
        {"F", kHead + "<form name=\"F\"><panel name=\"A\"/>", {"closing tags"}},
        {"F", Form("F", ok) + "<panel name=\"Late\"/>", {"closing tags"}},
        {"F", Form("F", "<panel name=\"A\" Colour=\"3\"/>"), {"attribute names"}},
        {"F",
         Form("F", "<panel name=\"A\" Parent=\"B\"/>"),
         {"attribute names", "parser agreement"}},
        {"F", Form("F", "<panel name=\"A\" Tag=\"1\" Tag=\"2\"/>"), {"attribute names"}},
        {"F", kHead + "<form name=\"F\" version=\"2\">" + ok + "</form>", {"attribute names"}},
        {"F", Form("F", "<panel name=\"A\" Tag = \"3\"/>"), {"attribute syntax", "numbers"}},
        {"F", Form("F", "<panel name=\"A\" Tag=3/>"), {"attribute syntax", "closing tags"}},
        {"F", Form("F", "<panel name=\"A\" Tag='3' />"), {"attribute syntax", "closing tags"}},
        {"F", Form("F", "<panel name=\"A\"Tag=\"3\"/>"), {"attribute syntax"}},
        {"F", Form("F", "<panel name=\"A\" Visible />"), {"attribute syntax", "booleans"}},
        {"F", Form("F", "<panel name=\"A\" Visible=\"false\"/>"), {"booleans"}},
        {"F", Form("F", "<panel name=\"A\" MouseTrans=\"\"/>"), {"booleans"}},
        {"F", Form("F", "<panel name=\"A\" SizeX=\"12x\"/>"), {"numbers"}},
        {"F", Form("F", "<panel name=\"A\" SizeX=\"99999999999\"/>"), {"numbers"}},
        {"F", Form("F", "<panel name=\"A\" SizeX=\"-1\"/>"), {"numbers"}},
        {"F", Form("F", "<panel name=\"A\" OffsetX=\" 5\"/>"), {"numbers"}},
        {"F", Form("F", "<text name=\"A\" FontSize=\"25\"/>"), {"numbers"}},
        {"F", Form("F", "<simple name=\"A\" G1FrameNum=\"0\"/>"), {"numbers"}},
        {"F", Form("F", "<simple name=\"A\" AnimeType=\"patBounce\"/>"), {"words"}},
        {"F", Form("F", "<text name=\"A\" Font.Pitch=\"fixed\"/>"), {"words"}},
        {"F", Form("F", "<text name=\"A\" Font.Name=\"\"/>"), {"font name"}},
        {"F", Form("F", "<text name=\"A\" Font.Name=\"\xC3\xA9\xE2\x82\xAC\"/>"), {"font name"}},
        {"F", Form("F", "<text name=\"A\" Text=\"\xE3\x81\x82\"/>"), {"ascii text"}},
        {"F",
         Form("F",
              "<num name=\"A\" NumBlock=\"10\"/><num name=\"B\" AutoSize=\"False\"/>"
              "<num name=\"C\" NumBlock=\"1\" AutoSize=\"False\"/>"),
         {"number panels"}},
    };
    for (const Case& c : cases) {
        const auto findings = formlint::LintForm("fixture.xml", c.form, c.text);
        EXPECT_EQ(Rules(findings), c.rules) << c.text << "\n" << formlint::Report(findings);
        for (const auto& f : findings) {
            // With start position 0, rfind can match only at the very beginning, so this is a
            // starts-with test: the message leads with the file name given to LintForm, then the
            // rule.
            EXPECT_EQ(f.Text().rfind("fixture.xml: " + f.rule + ": ", 0), 0u) << f.Text();
        }
    }
}

TEST(FormLint, NestingDeeperThanTheParserBuildsFails) {
    std::string body;
    for (int i = 0; i < 65; ++i) {
        // Each panel gets its own name, P0 to P64, because a repeated one would add "element
        // names" to the findings.
        body += "<panel name=\"P" + std::to_string(i) + "\">";
    }
    for (int i = 0; i < 65; ++i) {
        // As many closing tags as opening ones, so that "closing tags" stays out of the result and
        // depth is what the lint objects to.
        body += "</panel>";
    }
    const auto findings = formlint::LintForm("deep.xml", "Deep", Form("Deep", body));
    // The extra parentheses keep the macro from taking the comma between the two names for an
    // argument separator.
    EXPECT_EQ(Rules(findings), (std::set<std::string>{"nesting", "parser agreement"}))
        << formlint::Report(findings);
}
