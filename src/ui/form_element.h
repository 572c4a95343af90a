#pragma once

// One element of an XML form, and the form itself (`TFormElement`).
//
// The form holds every element of its definition in one flat store: the
// element names in document order and a map from name to element. An element
// holds its tag's attributes (all but "name") and, for a nested element, the
// added attribute "Parent" naming the element around it. Elements are created
// and released through the engine's object tracker.
//
// Thread rule: a form is built and read by one thread at a time (the game
// thread under the frame mutex); it has no lock.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class JnObjTracker;

class TFormElement {
public:
    TFormElement() = default;
    // Releases every element of the store through the tracker that made it.
    virtual ~TFormElement();
    TFormElement(const TFormElement&) = delete;
    TFormElement& operator=(const TFormElement&) = delete;

    // The element stored under `name`, or null.
    TFormElement* GetElement(std::string_view name) const;
    // The element name at `index` of the document-order list; empty for an
    // index below 0 or past the end.
    std::string GetElementName(int32_t index) const;
    int32_t GetElementCount() const { return static_cast<int32_t>(elementNames_.size()); }
    const std::string& GetName() const { return name_; }

    // The raw value of an attribute; empty when absent.
    std::string GetAttribute(std::string_view name) const;
    bool HasAttribute(std::string_view name) const;
    // Absent or empty: `def`; "False": false; any other value: true.
    bool GetBool(std::string_view name, bool def) const;
    // Absent or empty: `def`; otherwise the value's leading decimal number
    // (std::stoi: leading blanks and a sign allowed). Raises
    // std::invalid_argument when the value does not begin with a number and
    // std::out_of_range when it does not fit 32 bits.
    int32_t GetInt(std::string_view name, int32_t def) const;
    // The value; one that begins with a single quote loses its first and
    // last characters ('abc' gives abc; a lone quote gives the empty text).
    std::string GetString(std::string_view name) const;
    const std::map<std::string, std::string, std::less<>>& GetAttributes() const {
        return attributes_;
    }

    // Building (the parser).
    void SetName(std::string name) { name_ = std::move(name); }
    // Sets or overwrites an attribute.
    void SetAttribute(std::string name, std::string value);
    // Creates an element through the engine's tracker, stores it under
    // `name` (an earlier element of that name is released) and appends the
    // name to the list. Null, storing nothing, when no element can be made.
    TFormElement* AddElement(const std::string& name);
    // Releases every element and empties name, lists and attributes.
    void Clear();

private:
    void ReleaseElement(TFormElement*& element);

    std::string name_;
    std::vector<std::string> elementNames_;
    std::map<std::string, TFormElement*, std::less<>> elements_;
    std::map<std::string, std::string, std::less<>> attributes_;
    JnObjTracker* tracker_ = nullptr;  // the tracker that made the stored elements
};
