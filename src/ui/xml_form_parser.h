#pragma once

// The loader of XML form definitions.
//
// The dialect is small: a form text is a list of tags between angle
// brackets (text outside them is ignored; no comments, entities or escapes).
// A tag splits into parts: words, and attributes written name="value". The
// first tag is "?xml", the second "form" with the form's name; the tags after
// it are the elements, nested by opening and closing tags, self-closing when
// their last part is "/". See `SplitTags`, `SplitTag` and `BuildTree` for the
// exact rules, which every form in the resources follows.
//
// Thread rule: a parser and the form it fills are used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TFormElement;

// One part of a tag: (word, empty) or (attribute name, value).
using TFormTagPart = std::pair<std::string, std::string>;

class TFormParser {
public:
    virtual ~TFormParser();
    // Loads the form resource `name` into `form`; false when it cannot be
    // found or loaded.
    virtual bool Load(TFormElement& form, std::string_view name) = 0;
};

class TXMLFormParser : public TFormParser {
public:
    // Elements nest at most this deep; building stops at a deeper one.
    static constexpr int32_t kMaxNesting = 64;

    // Finds the resource of type "XML" named `name` in the program's
    // resources (any letter case) and builds it into `form`. False when there
    // is no such resource; a malformed text loads as an empty form.
    bool Load(TFormElement& form, std::string_view name) override;

    // Splits `text` (cut at a first zero byte) into tags, skipping a leading
    // UTF-8 signature; the tags replace the parser's list.
    void SplitTags(std::span<const unsigned char> text);
    void SplitTags(std::string_view text);
    const std::vector<std::string>& Tags() const { return tags_; }

    // Splits one tag text into its parts.
    static std::vector<TFormTagPart> SplitTag(std::string_view tag);

    // The first part named `name`, or null.
    static const TFormTagPart* FindPart(const std::vector<TFormTagPart>& parts,
                                        std::string_view name);

    // Builds the parser's tags into `form` (which is emptied first). False
    // when the first two tags are not "?xml" and "form" or the form name is
    // empty: the form then stays empty.
    bool BuildTree(TFormElement& form);

private:
    // Reads elements until a closing tag or the end of the tags; `depth` is
    // the nesting of the elements read (1 directly inside the form). False
    // when building stopped early (an element nested too deep, or one that
    // could not be made).
    bool BuildElements(const std::string& parentName, int32_t depth);

    TFormElement* form_ = nullptr;
    std::vector<std::string> tags_;
    std::size_t next_ = 0;
};
