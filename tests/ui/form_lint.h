#pragma once

// The form lint: the rules every XML form of the program keeps, checked with
// the real parser (splitting and building) plus a strict look at each tag.
//
// Rules, by the name a finding carries:
//   "first tags"        the first tag is "?xml", the second "form" named after the form
//   "tag counts"        the known screen forms hold their element tags in the listed numbers
//   "element tags"      element tags are panel, pbtn, sbtn, program, simple, num or text
//   "element names"     no element without a name, no name twice
//   "enclosing names"   every element that encloses others has a name
//   "closing tags"      opening and closing tags pair up, and "/form" ends the form
//   "nesting"           elements nest at most as deep as the parser builds
//   "parser agreement"  the parser builds exactly the elements the tags list
//   "attribute names"   only the attributes the form builders read (and "name";
//                       "version", "encoding", "class" on the first two tags)
//   "attribute syntax"  every attribute is written name="value"
//   "booleans"          boolean attributes are "True" or "False"
//   "numbers"           numeric attributes are decimal numbers within their range
//   "words"             AnimeType, Font.Charset and Font.Pitch use their known words
//   "font name"         Font.Name converts to code page 932
//   "ascii text"        Text values are ASCII (they are kept as raw bytes)
//   "number panels"     num elements say NumBlock="10" and AutoSize="False"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formlint {

struct Finding {
    std::string file;
    std::string rule;
    std::string detail;
    // "file: rule: detail"
    std::string Text() const;
};

// Checks one form text. `file` names it in the findings; `formName` is the
// resource name the program looks it up by (compared without case).
std::vector<Finding> LintForm(std::string_view file, std::string_view formName,
                              std::span<const unsigned char> bytes);
std::vector<Finding> LintForm(std::string_view file, std::string_view formName,
                              std::string_view text);

// Every finding on its own line.
std::string Report(const std::vector<Finding>& findings);

}  // namespace formlint
