/*
 * Turns an XML resource into the elements of a form in two passes: the text is first cut into a
 * flat list of tag texts, then a recursive walk over that list adds the elements. The cursor
 * `next_` is shared by all levels of the recursion, so when a nested call returns, its caller goes
 * on after the tags the nested call has consumed. The tags must therefore be split before the tree
 * is built, and both passes set the cursor back to the start.
 */
#include "ui/xml_form_parser.h"

#include "platform/debug_output.h"
#include "platform/resources.h"
#include "ui/form_element.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsWord(const TFormTagPart& part, std::string_view word) {
    return part.first == word && part.second.empty();
}

}  // namespace

TFormParser::~TFormParser() = default;

bool TXMLFormParser::Load(TFormElement& form, std::string_view name) {
    std::optional<platform::Resource> resource = platform::Resources::Program().Find("XML", name);
    if (!resource) {
        return false;
    }
    SplitTags(resource->bytes);
    BuildTree(form);
    return true;
}

void TXMLFormParser::SplitTags(std::span<const unsigned char> text) {
    SplitTags(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void TXMLFormParser::SplitTags(std::string_view text) {
    tags_.clear();
    next_ = 0;
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        text = text.substr(0, zero);
    }
    std::size_t pos = 0;
    if (text.starts_with("\xEF\xBB\xBF")) {
        pos = 3;
    }
    for (;;) {
        const std::size_t open = text.find('<', pos);
        if (open == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) {
            // No '>' after this '<' means none after any later '<' either.
            break;
        }
        // The first '>' ends the tag, even one inside a quoted value, because quotes are only
        // looked at later, in `SplitTag`.
        tags_.emplace_back(text.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
}

// Takes one part per round, starting at the first non-blank character. For `panel name="a b" /`
// the space at 5 comes before the '=' at 10, giving the word "panel"; from 6 the '=' comes before
// the next space (13), giving name = "a b" up to the quote at 15; the rest is the word "/".
std::vector<TFormTagPart> TXMLFormParser::SplitTag(std::string_view tag) {
    constexpr std::size_t npos = std::string_view::npos;
    std::vector<TFormTagPart> parts;
    const std::size_t n = tag.size();
    std::size_t p = 0;
    // The next '=' and the next space at or after p, each searched again
    // only once p has passed it, so a long tag splits in linear time.
    std::size_t eq = tag.find('=');
    std::size_t space = tag.find(' ');
    for (;;) {
        while (p < n && IsBlank(tag[p])) {
            ++p;
        }
        if (p >= n) {
            break;
        }
        if (eq != npos && eq < p) {
            eq = tag.find('=', p);
        }
        if (space != npos && space < p) {
            space = tag.find(' ', p);
        }
        if (eq != npos && (space == npos || eq < space)) {
            const std::size_t quote = tag.find('"', eq);
            // A value without both quotes ends the split; the parts found so far are kept.
            if (quote == npos || quote + 1 >= n) {
                break;
            }
            const std::size_t endQuote = tag.find('"', quote + 1);
            if (endQuote == npos) {
                break;
            }
            // With a blank before the '=', the name has already been taken as a word and p stands
            // on the '=' itself. The value is then skipped: `a = "1"` gives only the word "a".
            if (eq > p) {
                parts.emplace_back(std::string(tag.substr(p, eq - p)),
                                   std::string(tag.substr(quote + 1, endQuote - quote - 1)));
            }
            p = endQuote + 1;
        } else {
            const std::size_t end = space == npos ? n : space;
            parts.emplace_back(std::string(tag.substr(p, end - p)), std::string());
            if (space == npos) {
                break;
            }
            p = space;
        }
    }
    return parts;
}

// The result points into `parts` and is valid only as long as that vector is unchanged.
const TFormTagPart* TXMLFormParser::FindPart(const std::vector<TFormTagPart>& parts,
                                             std::string_view name) {
    for (const TFormTagPart& part : parts) {
        if (part.first == name) {
            return &part;
        }
    }
    return nullptr;
}

bool TXMLFormParser::BuildTree(TFormElement& form) {
    form.Clear();
    form_ = &form;
    next_ = 0;
    if (tags_.size() < 2) {
        return false;
    }
    const std::vector<TFormTagPart> first = SplitTag(tags_[0]);
    const std::vector<TFormTagPart> second = SplitTag(tags_[1]);
    if (first.empty() || first[0].first != "?xml" || second.empty() || second[0].first != "form") {
        return false;
    }
    const TFormTagPart* namePart = FindPart(second, "name");
    const std::string name = namePart ? namePart->second : std::string();
    if (name.empty()) {
        return false;
    }
    form.SetName(name);
    next_ = 2;
    // The result is not passed on, so a form whose building stopped early still counts as built.
    // The empty parent name keeps top-level elements free of a "Parent" attribute.
    BuildElements(std::string(), 1);
    return true;
}

// Elements of every depth are added to the form itself; nesting survives only as the "Parent"
// name. For `panel name="a"`, `pbtn name="b" /`, `/panel`, the first tag recurses with parent "a",
// "b" gets that parent, and `/panel` returns to the outer loop.
bool TXMLFormParser::BuildElements(const std::string& parentName, int32_t depth) {
    while (next_ < tags_.size()) {
        const std::string& tag = tags_[next_++];
        const std::size_t first = tag.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && tag[first] == '/') {
            return true;  // a closing tag ends the enclosing element, whatever it names
        }
        const std::vector<TFormTagPart> parts = SplitTag(tag);
        // A tag of a single part makes no element and opens no level.
        if (parts.size() < 2) {
            continue;
        }
        const TFormTagPart* namePart = FindPart(parts, "name");
        const std::string name = namePart ? namePart->second : std::string();
        // Tested before the element is made, so nothing deeper than the limit is added, and the
        // limit also bounds the recursion of this method.
        if (depth > kMaxNesting) {
            platform::DebugOutput("TXMLFormParser: form \"" + form_->GetName() +
                                  "\" nests elements deeper than " + std::to_string(kMaxNesting) +
                                  "; building stops at element \"" + name.substr(0, 64) + "\"\n");
            next_ = tags_.size();
            return false;
        }
        TFormElement* element = form_->AddElement(name);
        if (element == nullptr) {
            next_ = tags_.size();
            return false;
        }
        // The first part is the tag's word (panel, pbtn, ...), which is not kept.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i].first != "name" && parts[i].first != "/") {
                element->SetAttribute(parts[i].first, parts[i].second);
            }
        }
        if (!parentName.empty()) {
            element->SetAttribute("Parent", parentName);
        }
        if (IsWord(parts.back(), "/")) {
            continue;  // self-closing
        }
        if (!BuildElements(name, depth + 1)) {
            return false;
        }
    }
    return true;
}
