/*
 * Splits a form text into tags with the real parser and runs a series of checks that collect
 * findings. The two head tags are checked first, and if they are unusable the run ends there. A
 * pass over the remaining tags then keeps a stack of open elements and fills the tag counts and
 * the list of names with their enclosing names. The count check and the comparison with the
 * parser's own tree read those results, so they have to come after that pass. All this state
 * belongs to one linter object, which serves a single form.
 */
#include "form_lint.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "platform/resources.h"
#include "support/installed_tracker.h"
#include "ui/form_element.h"
#include "ui/std_form.h"
#include "ui/xml_form_parser.h"

namespace formlint {

namespace {

// The find_first_not_of calls below list the same four characters, so a change here has to be made
// there too.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A shortened tag text for messages.
std::string Quote(std::string_view tag) {
    // The limit is in bytes, and substr stops at the end of a shorter tag: a tag of 100 bytes
    // gives its first 80 and "...", one of 80 is quoted whole.
    std::string s(tag.substr(0, 80));
    if (tag.size() > 80) {
        s += "...";
    }
    return "<" + s + ">";
}

// The element tags of the fourteen screen forms, by form name.
const std::map<std::string, std::map<std::string, int>>& KnownForms() {
    // CheckCounts looks a form up by the result of platform::ResourceName, so a key must have the
    // spelling that function returns. An element word left out of a form's entry means that none
    // is expected, and a form left out altogether is not counted.
    static const std::map<std::string, std::map<std::string, int>> forms = {
        {"ALBUMMENU", {{"panel", 65}, {"num", 4}, {"pbtn", 3}, {"simple", 1}}},
        {"AVGUNIT", {{"panel", 1}}},
        {"BONUSMENU", {{"panel", 1}, {"pbtn", 10}}},
        {"CONFIGMENU", {{"panel", 9}, {"pbtn", 41}, {"sbtn", 6}}},
        {"DLGUNIT", {{"panel", 3}, {"program", 2}}},
        {"EXSELUNIT", {{"panel", 1}}},
        {"LOGOUNIT", {{"panel", 1}}},
        {"MEMORIESMENU", {{"panel", 13}, {"num", 2}, {"simple", 1}, {"pbtn", 1}}},
        {"MOVIEUNIT", {{"panel", 1}}},
        {"SAVEMENU", {{"panel", 21}, {"text", 16}, {"simple", 1}, {"pbtn", 3}}},
        {"SOUNDMENU", {{"panel", 25}, {"simple", 1}, {"program", 1}, {"pbtn", 6}, {"num", 3}}},
        {"STAGEUNIT", {{"panel", 41}}},
        {"SUBWINUNIT",
         {{"panel", 47}, {"pbtn", 24}, {"program", 5}, {"sbtn", 3}, {"simple", 1}, {"text", 1}}},
        {"TITLEMENU", {{"panel", 2}, {"pbtn", 8}, {"text", 3}}},
    };
    return forms;
}

enum class Kind { kBool, kInt, kText, kWord, kFontName };

// The bounds are inclusive and used by kInt alone, the words by kWord alone. 64 bits let a
// ten-digit value be compared with the INT32 limits without overflow.
struct AttributeRule {
    Kind kind;
    int64_t min = 0;
    int64_t max = 0;
    std::set<std::string> words = {};
};

// Every attribute the form builders read.
const std::map<std::string, AttributeRule>& Attributes() {
    // The lambda runs once, at the first call, and the finished map is then shared by all linters.
    static const std::map<std::string, AttributeRule> rules = [] {
        std::map<std::string, AttributeRule> r;
        for (const char* b : {"Visible", "KeyControl", "MouseControl", "MouseTrans", "AutoSize",
                              "AntiAliase", "Centering", "Enabled", "Selected", "AutoFocus"}) {
            r[b] = {Kind::kBool};
        }
        // The right-hand entry is assigned first and copied to the left one. Both references stay
        // valid because std::map does not move its elements on insertion.
        r["SizeX"] = r["SizeY"] = {Kind::kInt, 0, 4096};
        r["OffsetX"] = r["OffsetY"] = {Kind::kInt, -4096, 4096};
        r["NumBlock"] = {Kind::kInt, 0, 256};
        r["BlockIndex"] = {Kind::kInt, 0, 255};
        r["Tag"] = {Kind::kInt, INT32_MIN, INT32_MAX};
        r["Column"] = {Kind::kInt, 0, 10};
        r["Number"] = {Kind::kInt, 0, INT32_MAX};
        r["TextColorRed"] = r["TextColorGreen"] = r["TextColorBlue"] = {Kind::kInt, 0, 255};
        r["FontSize"] = {Kind::kInt, 2, 256};
        r["GroupIndex"] = {Kind::kInt, 0, 15};
        r["G1FrameNum"] = {Kind::kInt, 1, 255};
        // Adds G2FrameNum to G8FrameNum. These may be 0, unlike G1FrameNum, which must be at least
        // 1.
        for (int g = 2; g <= 8; ++g) {
            r["G" + std::to_string(g) + "FrameNum"] = {Kind::kInt, 0, 255};
        }
        r["AnimeWait"] = {Kind::kInt, 0, 1000};
        r["Text"] = {Kind::kText};
        r["Font.Name"] = {Kind::kFontName};
        // The two zeros fill the unused bounds, because the words come last in the struct.
        r["AnimeType"] = {Kind::kWord, 0, 0, {"patLoop", "patTurn", "patStop"}};
        r["Font.Charset"] = {Kind::kWord, 0, 0, {"ANSI_CHARSET", "SHIFTJIS_CHARSET"}};
        r["Font.Pitch"] = {Kind::kWord, 0, 0, {"fpDefault", "fpFixed", "fpVariable"}};
        return r;
    }();
    return rules;
}

// CheckCounts goes through this set too, so a word added here is also expected in the counts of
// the known forms, as zero where their entries don't list it.
const std::set<std::string>& ElementWords() {
    static const std::set<std::string> words = {"panel",  "pbtn", "sbtn", "program",
                                                "simple", "num",  "text"};
    return words;
}

// A strict decimal number: an optional '-' and digits only.
bool StrictNumber(const std::string& v, int64_t& out) {
    std::size_t i = (!v.empty() && v[0] == '-') ? 1 : 0;
    // Refuses an empty text and a lone "-", which both leave no digits, before v[0] is read below.
    // At most ten digits are taken, so n stays under 10,000,000,000 and cannot overflow;
    // "-2147483648" has exactly ten and passes.
    if (i == v.size() || v.size() - i > 10) {
        return false;
    }
    int64_t n = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') {
            return false;
        }
        n = n * 10 + (v[i] - '0');
    }
    // Set on success alone; a refused text leaves out as it was. "-12" starts at index 1, gathers
    // 12 and gives -12, and leading zeros are accepted, so "007" gives 7.
    out = v[0] == '-' ? -n : n;
    return true;
}

// The tag text written as: word, then name="value" attributes after blanks,
// ending in blanks, "/" (elements) or "?" (the first tag). Empty when it
// is, else what is wrong.
std::string SyntaxProblem(std::string_view tag, bool xmlTag) {
    const std::size_t n = tag.size();
    std::size_t p = 0;
    while (p < n && IsBlank(tag[p])) {
        ++p;
    }
    const std::size_t wordStart = p;
    // Stops at '=' and '"' as well as at blanks, so a tag that starts with name="a" has "name" as
    // its word and is then reported for the missing blank before '='.
    while (p < n && !IsBlank(tag[p]) && tag[p] != '=' && tag[p] != '"') {
        ++p;
    }
    if (p == wordStart) {
        return "no tag word";
    }
    // At the top of each round p is just past the word or past the last closing quote, and q is
    // the next character that is not blank. Every round either returns or moves p forward, so the
    // loop ends.
    for (;;) {
        std::size_t q = p;
        while (q < n && IsBlank(tag[q])) {
            ++q;
        }
        if (q == n) {
            return {};
        }
        const char end = xmlTag ? '?' : '/';
        // Tested before the missing blank, so a slash right after a quote, as in name="a"/, is
        // accepted. A slash with more text behind it falls through and is reported by one of the
        // checks below.
        if (tag[q] == end && tag.find_first_not_of(" \t\r\n", q + 1) == std::string_view::npos) {
            return {};
        }
        // No blank was skipped, so two parts touch: in a="1"b="2" the message starts at b.
        if (q == p) {
            return "no blank before \"" + std::string(tag.substr(q, 20)) + "\"";
        }
        std::size_t nameEnd = q;
        while (nameEnd < n && (std::isalnum(static_cast<unsigned char>(tag[nameEnd])) ||
                               tag[nameEnd] == '.' || tag[nameEnd] == '_')) {
            ++nameEnd;
        }
        const std::string name(tag.substr(q, nameEnd - q));
        if (name.empty()) {
            return "no attribute name at \"" + std::string(tag.substr(q, 20)) + "\"";
        }
        if (nameEnd >= n || tag[nameEnd] != '=') {
            return "attribute " + name + " not followed by '='";
        }
        if (nameEnd + 1 >= n || tag[nameEnd + 1] != '"') {
            return "value of " + name + " not in double quotes";
        }
        // Starts behind the opening quote, so an empty value closes at once. Blanks, '=' and '/'
        // inside a value are plain text, since the next quote alone ends it.
        const std::size_t close = tag.find('"', nameEnd + 2);
        if (close == std::string_view::npos) {
            return "value of " + name + " not closed";
        }
        p = close + 1;
    }
}

class Linter {
public:
    Linter(std::string_view file, std::string_view formName) : file_(file), formName_(formName) {}

    // The tags are a reference into parser_, and CheckParser later builds from the same split, so
    // SplitTags has to come first. Moving the findings out leaves the object spent, and counts_
    // would go on adding up, so use a new Linter for every form.
    std::vector<Finding> Run(std::span<const unsigned char> bytes) {
        parser_.SplitTags(bytes);
        const std::vector<std::string>& tags = parser_.Tags();
        if (CheckFirstTags(tags)) {
            CheckElements(tags);
            CheckCounts();
            CheckParser();
        }
        return std::move(findings_);
    }

private:
    void Add(const std::string& rule, const std::string& detail) {
        findings_.push_back({file_, rule, detail});
    }

    // False when the elements cannot be checked.
    bool CheckFirstTags(const std::vector<std::string>& tags) {
        if (tags.size() < 2) {
            Add("first tags", "fewer than two tags");
            return false;
        }
        const auto xml = TXMLFormParser::SplitTag(tags[0]);
        const auto form = TXMLFormParser::SplitTag(tags[1]);
        // A part is a name and a value, and the tag word comes first with an empty value.
        // Comparing the whole pair therefore also refuses a first part that carries a value.
        if (xml.empty() || xml[0] != TFormTagPart("?xml", "")) {
            Add("first tags", "the first tag is not ?xml: " + Quote(tags[0]));
            return false;
        }
        CheckHeadTag(tags[0], xml, {"version", "encoding"}, true);
        if (form.empty() || form[0] != TFormTagPart("form", "")) {
            Add("first tags", "the second tag is not form: " + Quote(tags[1]));
            return false;
        }
        CheckHeadTag(tags[1], form, {"class", "name"}, false);
        const TFormTagPart* namePart = TXMLFormParser::FindPart(form, "name");
        const std::string name = namePart ? namePart->second : std::string();
        // A missing name attribute and an empty one are treated alike.
        if (name.empty()) {
            Add("first tags", "the form has no name");
            return false;
        }
        // A wrong name is reported but does not end the run, since the elements can still be
        // checked.
        if (platform::ResourceName(name) != platform::ResourceName(formName_)) {
            Add("first tags", "the form is named \"" + name + "\", not \"" + formName_ + "\"");
        }
        return true;
    }

    void CheckHeadTag(const std::string& tag, const std::vector<TFormTagPart>& parts,
                      const std::set<std::string>& allowed, bool xmlTag) {
        if (std::string why = SyntaxProblem(tag, xmlTag); !why.empty()) {
            Add("attribute syntax", why + " in " + Quote(tag));
        }
        // Starts at 1 to pass over the tag word.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::string& n = parts[i].first;
            // The closing '?' of the xml tag arrives as a last part of its own and is not an
            // attribute. Anywhere else, or in the form tag, it is reported as an unknown name.
            if (xmlTag && i + 1 == parts.size() && parts[i] == TFormTagPart("?", "")) {
                continue;
            }
            if (!allowed.contains(n)) {
                Add("attribute names", "\"" + n + "\" in " + Quote(tag));
            }
        }
    }

    // Walks the tags behind the two head tags. The form itself is not put on the stack, so an
    // empty stack means that the next closing tag belongs to the form.
    void CheckElements(const std::vector<std::string>& tags) {
        struct Open {
            std::string word;
            std::string name;
        };
        std::vector<Open> stack;
        bool ended = false;
        std::set<std::string> seen;
        for (std::size_t i = 2; i < tags.size(); ++i) {
            const std::string& tag = tags[i];
            if (ended) {
                Add("closing tags", "tags after </form>: " + Quote(tag));
                // One finding is enough for everything behind the end of the form.
                break;
            }
            const std::size_t first = tag.find_first_not_of(" \t\r\n");
            const auto parts = TXMLFormParser::SplitTag(tag);
            if (first != std::string::npos && tag[first] == '/') {
                // Drops the slash, so "/panel" is compared as "panel" with the word on the stack.
                const std::string word = parts[0].first.substr(1);
                if (parts.size() != 1) {
                    Add("closing tags", "closing tag with more than a word: " + Quote(tag));
                }
                if (stack.empty()) {
                    if (word != "form") {
                        Add("closing tags", Quote(tag) + " closes the form");
                    }
                    // Set even when the word is wrong; the mismatch has been reported and the form
                    // counts as ended.
                    ended = true;
                } else {
                    if (word != stack.back().word) {
                        Add("closing tags", Quote(tag) + " closes <" + stack.back().word +
                                                " name=\"" + stack.back().name + "\">");
                    }
                    // Pops after a mismatch too, so one wrong word does not shift all later pairs.
                    // If </form> comes while one panel is open, it closes the panel with a
                    // finding, ended stays false, and the missing </form> is reported as well.
                    stack.pop_back();
                }
                continue;
            }
            if (parts.empty()) {
                Add("element tags", "empty tag " + Quote(tag));
                continue;
            }
            const std::string& word = parts[0].first;
            if (!ElementWords().contains(word)) {
                Add("element tags", "unknown element tag " + Quote(tag));
            }
            // Unknown words are counted too, but CheckCounts does not ask for them.
            ++counts_[word];
            const bool selfClosing = parts.back() == TFormTagPart("/", "");
            const TFormTagPart* namePart = TXMLFormParser::FindPart(parts, "name");
            const std::string name = namePart ? namePart->second : std::string();
            const bool named = namePart != nullptr;
            // A tag that is nothing but its word stays out of elements_, the list that CheckParser
            // compares with the built tree. A closing slash counts as a part, so a word and a
            // slash are enough to be listed.
            if (parts.size() >= 2) {
                // Elements directly under the form get an empty enclosing name. An element without
                // a name is listed too, so positions in the list follow the tags.
                elements_.emplace_back(name, stack.empty() ? "" : stack.back().name);
                if (name.empty()) {
                    Add("element names", "element without a name: " + Quote(tag));
                } else if (!seen.insert(name).second) {
                    Add("element names", "\"" + name + "\" named twice");
                }
            }
            if (!selfClosing && (!named || name.empty())) {
                Add("enclosing names",
                    "an element that encloses others has no name: " + Quote(tag));
            }
            // The element is not on the stack yet, so its own depth is the stack size plus one: 1
            // for an element directly under the form.
            if (static_cast<int32_t>(stack.size()) + 1 > TXMLFormParser::kMaxNesting) {
                Add("nesting", "\"" + name + "\" nests deeper than " +
                                   std::to_string(TXMLFormParser::kMaxNesting));
            }
            if (std::string why = SyntaxProblem(tag, false); !why.empty()) {
                Add("attribute syntax", why + " in " + Quote(tag));
            }
            CheckAttributes(word, name, parts);
            if (!selfClosing) {
                // Pushed after the element's own checks, so that its enclosing name and depth
                // above come from its ancestors and not from itself.
                stack.push_back({word, name});
            }
        }
        if (!ended) {
            Add("closing tags", "the form does not end with </form>");
        }
        // Names the innermost open element and leaves out those around it, so an unfinished form
        // gives one finding here.
        if (!stack.empty()) {
            Add("closing tags",
                "<" + stack.back().word + " name=\"" + stack.back().name + "\"> is not closed");
        }
    }

    void CheckAttributes(const std::string& word, const std::string& element,
                         const std::vector<TFormTagPart>& parts) {
        const std::string where = " of \"" + element + "\"";
        std::set<std::string> given;
        std::map<std::string, std::string> values;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const auto& [name, value] = parts[i];
            // The name was checked by the caller, and a slash in last place marks a self-closing
            // tag. A slash elsewhere is treated as an attribute and reported as unknown.
            if (name == "name" || (i + 1 == parts.size() && parts[i] == TFormTagPart("/", ""))) {
                continue;
            }
            // A repeated attribute is still checked by its rule, and the last value given is the
            // one kept in values.
            if (!given.insert(name).second) {
                Add("attribute names", "\"" + name + "\" given twice" + where);
            }
            values[name] = value;
            auto rule = Attributes().find(name);
            if (rule == Attributes().end()) {
                Add("attribute names", "\"" + name + "\"" + where);
                continue;
            }
            const AttributeRule& r = rule->second;
            const std::string said = name + "=\"" + value + "\"" + where;
            switch (r.kind) {
                case Kind::kBool:
                    // Case matters: "true" is reported.
                    if (value != "True" && value != "False") {
                        Add("booleans", said);
                    }
                    break;
                case Kind::kInt: {
                    int64_t n = 0;
                    // The range is tested after the text has parsed, and both ends belong to it. A
                    // FontSize of "13" lies within 2 to 256 and so reaches the test for odd sizes
                    // below; "1" fails here.
                    if (!StrictNumber(value, n) || n < r.min || n > r.max) {
                        Add("numbers", said + " is not a number from " + std::to_string(r.min) +
                                           " to " + std::to_string(r.max));
                    } else if (name == "FontSize" && n % 2 != 0) {
                        Add("numbers", said + " is odd (font sizes are made even)");
                    }
                    break;
                }
                case Kind::kWord:
                    if (!r.words.contains(value)) {
                        Add("words", said);
                    }
                    break;
                case Kind::kText:
                    for (unsigned char c : value) {
                        // The unsigned type matters: where plain char is signed, bytes from 0x80
                        // up would be negative and the test would miss them.
                        if (c >= 0x80) {
                            Add("ascii text", said);
                            // Leaves the loop, not the switch, so a value with several such bytes
                            // gives one finding.
                            break;
                        }
                    }
                    break;
                case Kind::kFontName: {
                    std::string ansi;
                    // The converted name is not used; what counts is whether the conversion
                    // succeeds.
                    if (!TStdForm::FontNameToAnsi(value, ansi)) {
                        Add("font name", said + " has no code page 932 form");
                    }
                    break;
                }
            }
        }
        // Indexing the map gives an empty string for an attribute that was not written, so a num
        // element that omits either one is reported as well. The texts are compared as written:
        // "010" would not do.
        if (word == "num" && (values["NumBlock"] != "10" || values["AutoSize"] != "False")) {
            Add("number panels",
                "\"" + element + "\" needs NumBlock=\"10\" and AutoSize=\"False\"");
        }
    }

    void CheckCounts() {
        auto known = KnownForms().find(platform::ResourceName(formName_));
        if (known == KnownForms().end()) {
            return;
        }
        // Goes through all the element words and not just those in the form's entry, so a kind of
        // element the form should not have is found too, as in "1 text tags, not 0".
        for (const std::string& word : ElementWords()) {
            auto want = known->second.find(word);
            const int expected = want == known->second.end() ? 0 : want->second;
            const int got = counts_[word];
            if (got != expected) {
                Add("tag counts",
                    std::to_string(got) + " " + word + " tags, not " + std::to_string(expected));
            }
        }
    }

    void CheckParser() {
        // Declared before the form, so it is still alive while the form and its elements are
        // destroyed.
        testsupport::InstalledTracker tracker;
        TFormElement form;
        if (!parser_.BuildTree(form)) {
            return;  // reported as "first tags"
        }
        std::vector<std::pair<std::string, std::string>> built;
        for (int32_t i = 0; i < form.GetElementCount(); ++i) {
            const std::string name = form.GetElementName(i);
            built.emplace_back(name, form.GetElement(name)->GetAttribute("Parent"));
        }
        // Compares names, enclosing names and order. The two lists can therefore differ although
        // the message gives the same number for both, for example when one element ends up under
        // another parent.
        if (built != elements_) {
            Add("parser agreement", "the parser builds " + std::to_string(built.size()) +
                                        " elements, with their parents, other than the " +
                                        std::to_string(elements_.size()) + " the tags list");
        }
    }

    std::string file_;
    std::string formName_;
    TXMLFormParser parser_;
    std::vector<Finding> findings_;
    // Filled by CheckElements and read by CheckCounts, where indexing a word that did not occur
    // yields 0.
    std::map<std::string, int> counts_;
    std::vector<std::pair<std::string, std::string>> elements_;  // name and enclosing name
};

}  // namespace

std::string Finding::Text() const {
    return file + ": " + rule + ": " + detail;
}

std::vector<Finding> LintForm(std::string_view file, std::string_view formName,
                              std::span<const unsigned char> bytes) {
    return Linter(file, formName).Run(bytes);
}

// Views the same characters as bytes without copying them. The length comes from the view, so no
// terminating zero is needed.
std::vector<Finding> LintForm(std::string_view file, std::string_view formName,
                              std::string_view text) {
    return LintForm(file, formName,
                    std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// Gives an empty string when there are no findings; otherwise every line, the last included, ends
// in a line break.
std::string Report(const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& f : findings) {
        out += f.Text() + "\n";
    }
    return out;
}

}  // namespace formlint
