// The form base: builders applying the attribute groups with their defaults,
// errors out of the builders, missing elements and forms, and linking.

#include "ui/std_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/debug_output.h"
#include "platform/resources.h"
#include "support/installed_tracker.h"
#include "support/string_helpers.h"
#include "ui/display_anime.h"
#include "ui/std_num.h"
#include "ui/std_panel.h"
#include "ui/std_text.h"

namespace {

// Starts with the UTF-8 byte order mark, which has to be the first bytes of a form. The '<' is not
// a hex digit, so it ends the \xBF escape without splitting the literal.
const std::string kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Name and body go in verbatim, with no XML escaping, so callers pass markup that is already
// valid. The name should match the resource name the test registers.
std::string FormText(const std::string& name, const std::string& body) {
    return kHead + "<form class=\"TTest\" name=\"" + name + "\">\n" + body + "</form>\n";
}

// The state a builder leaves, as one line.
std::string State(JnDisplayPanel* p) {
    // Only departures from the usual flags print a word: visible, mouse control and auto size are
    // silent when on, key control and mouse transparency when off. A bare "16x16 @0,0 ..."
    // therefore checks all five flags too. The casts below append their parts in a fixed order
    // that the expected strings must follow.
    auto* s = dynamic_cast<JnStdPanel*>(p);
    std::string out = std::string(p->IsVisible() ? "" : "hidden ") +
                      (p->KeyControl() ? "key " : "") + (p->MouseControl() ? "" : "nomouse ") +
                      (p->MouseTrans() ? "trans " : "") + (p->AutoSize() ? "" : "fixed ") +
                      std::to_string(p->Width()) + "x" + std::to_string(p->Height()) + " @" +
                      std::to_string(p->X()) + "," + std::to_string(p->Y()) + " blocks " +
                      std::to_string(p->NumBlock()) + "/" + std::to_string(p->BlockIndex()) +
                      " tag " + std::to_string(p->Tag());
    // On a plain panel the form's Text attribute ends up as the image name, without its inner
    // quotes: Text="'abc'" prints " text abc".
    if (s != nullptr && !s->GetImageName().IsEmpty()) {
        out += " text " + testsupport::Text(s->GetImageName());
    }
    if (auto* n = dynamic_cast<JnStdNum*>(p)) {
        out += " column " + std::to_string(n->Column()) + " number " + std::to_string(n->Number());
    }
    // An empty line still prints its label, which is why the expected strings hold two spaces in
    // "line  color".
    if (auto* t = dynamic_cast<JnStdText*>(p)) {
        char color[16];
        // Six hex digits with leading zeros. The text case with 511, 16 and -1 gives ff10ff, as
        // each component keeps its low eight bits: 511 and -1 both become ff, 16 becomes 10.
        std::snprintf(color, sizeof color, "%06x", t->Color());
        const JnFontDesc& d = t->FontDesc();
        // The face is printed only when it differs from the default, so a case with no " face"
        // part also proves that a refused name left the default in place.
        out += std::string(" line ") + testsupport::Text(t->Text()) +
               (t->AntiAliase() ? " 2x" : "") + " color " + color + " size " +
               std::to_string(t->FontSize()) + " charset " + std::to_string(d.charset) + " pitch " +
               std::to_string(d.pitch) +
               (d.faceName.Equals(JnStdText::kDefaultFace)
                    ? ""
                    : " face " + testsupport::Text(d.faceName)) +
               (t->Centering() ? " centred" : "");
    }
    // Buttons built by CreateSBtn pass this cast too, so their expected strings also begin with
    // the frame counts of all eight groups, then wait and type.
    if (auto* a = dynamic_cast<JnDisplaySimple*>(p)) {
        out += " groups";
        for (int g = 0; g < 8; ++g) {
            out += " " + std::to_string(a->GetGroupFrameCount(g));
        }
        out +=
            " wait " + std::to_string(a->AnimeWait()) + " type " + std::to_string(a->AnimeType());
    }
    // Matches simple panels, programs and both kinds of button, so " group" appears for each of
    // them, after the frame counts where those exist.
    if (auto* a = dynamic_cast<JnDisplayAnime*>(p)) {
        out += " group " + std::to_string(a->Group());
    }
    // The two button classes are probed by separate casts but print the same words, so one
    // vocabulary serves both in the table. Enabled and auto focus are silent when on, selected
    // when off.
    if (auto* b = dynamic_cast<JnDisplaySBtn*>(p)) {
        out += std::string(b->Enabled() ? "" : " disabled") + (b->Selected() ? " selected" : "") +
               (b->AutoFocus() ? "" : " nofocus");
    }
    if (auto* b = dynamic_cast<JnDisplayPBtn*>(p)) {
        out += std::string(b->Enabled() ? "" : " disabled") + (b->Selected() ? " selected" : "") +
               (b->AutoFocus() ? "" : " nofocus");
    }
    return out;
}

using Builder = std::function<JnDisplayPanel*(TStdForm&)>;

// Each builder asks for the element "E", the name BuilderTable gives its only element. The lambdas
// turn the specific pointer types into the common base so that one table can hold them all.
const Builder kPanel = [](TStdForm& f) { return f.CreatePanel("E"); };
const Builder kNum = [](TStdForm& f) { return f.CreateNum("E"); };
const Builder kText = [](TStdForm& f) { return f.CreateText("E"); };
const Builder kSimple = [](TStdForm& f) { return f.CreateSimple("E"); };
const Builder kSBtn = [](TStdForm& f) { return f.CreateSBtn("E"); };
const Builder kProgram = [](TStdForm& f) { return f.CreateProgram("E"); };
const Builder kPBtn = [](TStdForm& f) { return f.CreatePBtn("E"); };

// Releases every panel a form built, through the tracker.
void ReleaseBuilt(JnObjTracker& tracker, TStdForm& form) {
    for (const TStdForm::BuiltPanel& b : form.BuiltPanels()) {
        // ReleasePanel takes the pointer by reference and clears it, so it needs a modifiable
        // copy; the form's const entry cannot be passed. The form keeps its old pointers
        // afterwards, so its panels must not be used after this call.
        JnDisplayPanel* p = b.panel;
        EXPECT_TRUE(tracker.ReleasePanel(p));
    }
}

}  // namespace

// Each case builds one element from a fresh form, compares the complete state line and releases
// the panel, so an attribute that disturbs an unrelated property fails as well.
TEST(StdForm, BuilderTable) {
    struct Case {
        const char* what;
        // A reference, so it has to name one of the builders above; a temporary would be gone
        // before the loop calls it.
        const Builder& build;
        std::string attributes;
        std::string state;
    };
    // What a builder leaves when an element has no attributes. Cases append to these two strings,
    // so changing a default here changes many expectations at once.
    const std::string defaults = "16x16 @0,0 blocks 1/0 tag 0";
    const std::string simpleDefaults = defaults + " groups 1 0 0 0 0 0 0 0 wait 1 type 0 group 0";
    // Frame counts replace the block count by their sum: 3, 2 and 1 give 6 blocks. GroupIndex 1
    // with counts 1 and 3 gives 4 blocks and starts at block 1, just behind group 0's single
    // frame. SizeX 0 also discards SizeY, so 50 is ignored and the size stays 0x0. Numbers are
    // read up to the first character that does not fit: "12x" is 12 and " -3" is -3.
    const Case cases[] = {
        {"panel defaults", kPanel, "", defaults},
        {"simple defaults", kSimple, "", simpleDefaults},
        {"sbtn defaults", kSBtn, "", simpleDefaults},
        {"program defaults", kProgram, "", defaults + " group 0"},
        {"pbtn defaults", kPBtn, "", defaults + " group 0"},
        {"flags", kPanel,
         "Visible=\"False\" KeyControl=\"True\" MouseControl=\"False\" MouseTrans=\"True\" "
         "AutoSize=\"False\"",
         "hidden key nomouse trans fixed " + defaults},
        {"only False is false", kPanel, "Visible=\"false\" MouseControl=\"0\" AutoSize=\"\"",
         defaults},
        {"size, offsets, tag, text", kPanel,
         "SizeX=\"40\" SizeY=\"30\" OffsetX=\"5\" OffsetY=\"-7\" Tag=\"12\" Text=\"'abc'\"",
         "40x30 @5,-7 blocks 1/0 tag 12 text abc"},
        {"SizeX 0 keeps the size", kPanel, "SizeX=\"0\" SizeY=\"50\"", "0x0 @0,0 blocks 1/0 tag 0"},
        {"leading number read", kPanel, "SizeX=\"12x\" Tag=\" -3\"",
         "12x16 @0,0 blocks 1/0 tag -3"},
        {"blocks", kPanel, "NumBlock=\"4\" BlockIndex=\"2\"", "16x16 @0,0 blocks 4/2 tag 0"},
        {"NumBlock 0 and a block past the end change nothing", kPanel,
         "NumBlock=\"0\" BlockIndex=\"1\"", defaults},
        {"frame counts recount the blocks", kSimple,
         "G1FrameNum=\"3\" G2FrameNum=\"2\" G8FrameNum=\"1\"",
         defaults.substr(0, defaults.find(" blocks")) +
             " blocks 6/0 tag 0 groups 3 2 0 0 0 0 0 1 wait 1 type 0 group 0"},
        {"GroupIndex before the frame counts", kSimple, "GroupIndex=\"1\" G2FrameNum=\"3\"",
         "16x16 @0,0 blocks 4/1 tag 0 groups 1 3 0 0 0 0 0 0 wait 1 type 0 group 1"},
        {"NumBlock stays without frame counts", kSimple, "NumBlock=\"7\"",
         "16x16 @0,0 blocks 7/0 tag 0 groups 1 0 0 0 0 0 0 0 wait 1 type 0 group 0"},
        {"G1FrameNum 0 is refused", kSimple, "G1FrameNum=\"0\"", simpleDefaults},
        {"wait and type", kSimple, "AnimeWait=\"4\" AnimeType=\"patTurn\"",
         defaults + " groups 1 0 0 0 0 0 0 0 wait 4 type 1 group 0"},
        {"unknown type and negative wait ignored", kSimple,
         "AnimeWait=\"-2\" AnimeType=\"patBounce\"", simpleDefaults},
        {"button attributes", kSBtn, "Enabled=\"False\" Selected=\"True\" AutoFocus=\"False\"",
         simpleDefaults + " disabled selected nofocus"},
        {"num defaults undo the number panel's own", kNum, "", defaults + " column 1 number 0"},
        {"num as the forms write it", kNum,
         "NumBlock=\"10\" AutoSize=\"False\" Column=\"3\" Number=\"1234\"",
         "fixed 16x16 @0,0 blocks 10/0 tag 0 column 3 number 1234"},
        {"Column 11 leaves the digit count", kNum, "Column=\"11\"",
         defaults + " column 1 number 0"},
        {"Column 0 and -1", kNum, "Column=\"0\" Number=\"-5\"", defaults + " column 0 number -5"},
        {"text defaults", kText, "", defaults + " line  color ffffff size 24 charset 128 pitch 1"},
        {"text attributes", kText,
         "Text=\"'Start'\" AntiAliase=\"True\" TextColorRed=\"511\" TextColorGreen=\"16\" "
         "TextColorBlue=\"-1\" FontSize=\"25\" Font.Charset=\"ANSI_CHARSET\" "
         "Font.Name=\"Arial\" Font.Pitch=\"fpVariable\" Centering=\"True\"",
         "16x16 @0,0 blocks 1/0 tag 0 text Start line Start 2x color ff10ff size 24 charset 0 "
         "pitch 2 face Arial centred"},
        {"unknown words and a face without code page 932 leave the font", kText,
         "Font.Charset=\"OEM_CHARSET\" Font.Pitch=\"fixed\" Font.Name=\"caf\xC3\xA9\"",
         defaults + " line  color ffffff size 24 charset 128 pitch 1"},
        {"a Japanese face is stored in code page 932", kText,
         "Font.Name=\"\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA\" Font.Pitch=\"fpDefault\" "
         "Font.Charset=\"SHIFTJIS_CHARSET\"",
         defaults + " line  color ffffff size 24 charset 128 pitch 0 face "
                    "\x83\x81\x83\x43\x83\x8A\x83\x49"},
        {"program group", kProgram, "GroupIndex=\"3\"", defaults + " group 3"},
        {"pbtn group", kPBtn, "GroupIndex=\"2\"", defaults + " group 2"},
        {"a button's state picks its group after GroupIndex", kPBtn,
         "GroupIndex=\"2\" Selected=\"True\"", defaults + " group 0 selected"},
        {"negative group ignored", kPBtn, "GroupIndex=\"-1\"", defaults + " group 0"},
    };
    // One tracker serves all cases and is declared before any form, so the count after the loop
    // covers everything the cases created.
    testsupport::InstalledTracker tracker;
    for (const Case& c : cases) {
        // Registered anew for each case under the same name. It is declared before the form, so it
        // is destroyed after it.
        platform::ScopedResource form(
            "XML", "BuilderTest",
            FormText("BuilderTest", "<panel name=\"E\" " + c.attributes + "/>\n"));
        TStdForm f("BuilderTest");
        JnDisplayPanel* p = c.build(f);
        // State dereferences the panel, so a null result has to end the test here.
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(State(p), c.state) << c.what;
        EXPECT_EQ(f.GetPanel("E"), p);
        ReleaseBuilt(tracker.Tracker(), f);
    }
    // Checked after the loop because a form's elements count as tracked objects while the form
    // lives.
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(StdForm, NumberErrorsEscapeTheBuilderAndLeaveNothing) {
    testsupport::InstalledTracker tracker;
    platform::ScopedResource form(
        "XML", "ErrorTest",
        FormText("ErrorTest",
                 "<panel name=\"A\" SizeX=\"x\"/><simple name=\"B\" G3FrameNum=\"99999999999\"/>"
                 "<pbtn name=\"C\" GroupIndex=\"-\"/>"));
    TStdForm f("ErrorTest");
    // "x" and "-" hold no digits, which gives invalid_argument. 99999999999 has digits but exceeds
    // a 32-bit integer, which gives out_of_range.
    EXPECT_THROW(f.CreatePanel("A"), std::invalid_argument);
    EXPECT_THROW(f.CreateSimple("B"), std::out_of_range);
    EXPECT_THROW(f.CreatePBtn("C"), std::invalid_argument);
    // The form is still alive, so its three parsed elements remain in the count. A fourth object
    // would be a panel left behind by a builder that threw.
    EXPECT_EQ(tracker.Count(), 3u) << "only the three elements";
    EXPECT_EQ(f.GetPanel("A"), nullptr);
    EXPECT_EQ(f.GetPanel("B"), nullptr);
    // A panel is listed only once its builder succeeds. The empty lists also cover "C", which is
    // not looked up by name.
    EXPECT_TRUE(f.PanelNames().empty());
    EXPECT_TRUE(f.BuiltPanels().empty());
}

TEST(StdForm, MissingResourceElementsAndMalformedForms) {
    testsupport::InstalledTracker tracker;
    // Written out instead of EXPECT_THROW because the message is compared too. FAIL returns from
    // the test and does not throw, so the handler cannot swallow it.
    try {
        TStdForm f("NoSuchForm");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TStdForm: Initialize Error.");
    }

    platform::ScopedResource good("XML", "MissingTest",
                                  FormText("MissingTest", "<panel name=\"A\" SizeX=\"40\"/>"));
    // Has neither the head that FormText adds nor a class attribute. Unlike a missing resource,
    // this does not make the constructor throw; the form just ends up with no elements.
    platform::ScopedResource bad("XML", "BadTest",
                                 "<form name=\"BadTest\"><panel name=\"A\" SizeX=\"40\"/></form>");
    platform::DebugCapture capture;
    {
        // Spelled in lower case although the resource is "MissingTest": the lookup ignores case,
        // and the message repeats the caller's spelling.
        TStdForm f("missingtest");
        JnStdPanel* p = f.CreatePanel("Nope");
        EXPECT_EQ(State(p), "16x16 @0,0 blocks 1/0 tag 0");
        EXPECT_EQ(capture.Text(), "TStdForm: form \"missingtest\" has no element \"Nope\"\n");
        // A panel built for a missing element is a real tracked one, so it has to be released like
        // any other.
        ReleaseBuilt(tracker.Tracker(), f);
    }
    // The next comparison is against the whole captured text, so the first message must be gone.
    capture.Clear();
    {
        TStdForm f("BadTest");
        EXPECT_EQ(f.GetElementCount(), 0);
        // "A" is in the text with SizeX 40, yet the panel comes out 16 wide, which shows that
        // nothing of the malformed form is used.
        JnStdPanel* p = f.CreatePanel("A");
        EXPECT_EQ(State(p), "16x16 @0,0 blocks 1/0 tag 0") << "a malformed form gives defaults";
        EXPECT_EQ(capture.Text(), "TStdForm: form \"BadTest\" has no element \"A\"\n");
        ReleaseBuilt(tracker.Tracker(), f);
    }
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(StdForm, LinkParentsInDocumentOrder) {
    testsupport::InstalledTracker tracker;
    {
        platform::ScopedResource form(
            "XML", "LinkTest",
            FormText("LinkTest",
                     "<panel name=\"Top\">\n"
                     "  <panel name=\"B\"/>\n  <pbtn name=\"C\"/>\n"
                     "  <panel name=\"Mid\"><simple name=\"D\"/></panel>\n"
                     "</panel>\n"
                     "<panel name=\"Other\"><panel name=\"Orphan\"/></panel>\n"));
        TStdForm f("LinkTest");
        // Built in another order than the form's.
        JnDisplaySimple* d = f.CreateSimple("D");
        // The elements Mid and Other are never built, which leaves D and Orphan without a parent
        // panel to link to.
        JnDisplayPBtn* c = f.CreatePBtn("C");
        JnStdPanel* b = f.CreatePanel("B");
        JnStdPanel* top = f.CreatePanel("Top");
        JnStdPanel* orphan = f.CreatePanel("Orphan");
        // Runs after all the builders, since only panels that exist by now can be joined.
        f.LinkParents();
        // Fatal on a wrong count, so the indexed reads below stay in range.
        ASSERT_EQ(top->Children().size(), 2u);
        EXPECT_EQ(top->ChildPanelAt(0), b) << "document order is drawing order";
        EXPECT_EQ(top->ChildPanelAt(1), c);
        // D is not handed up to Top, its nearest built ancestor; only the direct parent element
        // counts.
        EXPECT_EQ(d->Parent(), nullptr) << "its parent element Mid was not built";
        EXPECT_EQ(orphan->Parent(), nullptr);
        EXPECT_EQ(top->Parent(), nullptr);
        // Names stay in the order of building, even after linking has arranged the children in
        // document order.
        EXPECT_EQ(f.PanelNames(), (std::vector<std::string>{"D", "C", "B", "Top", "Orphan"}));
        ReleaseBuilt(tracker.Tracker(), f);
    }
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(StdForm, LogoFormWithAStrayByteBehindItsSignature) {
    testsupport::InstalledTracker tracker;
    // The line feed sits between the byte order mark and the XML declaration, where a strict XML
    // parser would reject the text.
    platform::ScopedResource form("XML", "LogoUnit",
                                  "\xEF\xBB\xBF\x0A<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                                  "<form class=\"TLogoUnit\" name=\"LogoUnit\">\r\n"
                                  "  <panel name=\"LogoPanel\" SizeX=\"1024\" SizeY=\"576\" />\r\n"
                                  "</form>\r\n");
    TStdForm f("LogoUnit");
    JnStdPanel* p = f.CreatePanel("LogoPanel");
    // If the text were refused, the builder would fall back to 16x16, so this size proves that the
    // attributes were read.
    EXPECT_EQ(State(p), "1024x576 @0,0 blocks 1/0 tag 0");
    ReleaseBuilt(tracker.Tracker(), f);
}

TEST(StdForm, FontNameConversion) {
    struct Case {
        const char* utf8;
        bool ok;
        // Compared only when ok is true; a failed conversion is expected to leave the output
        // alone.
        const char* ansi;
    };
    // In the second case six three-byte characters and a space, 19 bytes, become 13 bytes in code
    // page 932. The failures are a character that code page lacks, a byte that cannot begin a
    // UTF-8 sequence, and an empty name.
    const Case cases[] = {
        {"Arial", true, "Arial"},
        {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", true,
         "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E"},
        {"caf\xC3\xA9", false, ""},
        {"\xFF", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // Set again for every case, so a failed conversion that clears or partly fills the output
        // is noticed.
        std::string out = "unchanged";
        EXPECT_EQ(TStdForm::FontNameToAnsi(c.utf8, out), c.ok) << c.utf8;
        EXPECT_EQ(out, c.ok ? std::string(c.ansi) : "unchanged") << c.utf8;
    }
}
