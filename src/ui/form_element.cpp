/*
 * A form is a flat store in which a map owns the elements by name and a separate list keeps the
 * order in which names were added. Typed getters all read attributes as text through GetAttribute
 * and convert on each call. AddElement fixes the tracker with the first element it makes, and
 * releases go through that same tracker until Clear forgets it.
 */
#include "ui/form_element.h"

#include "engine/globals.h"
#include "engine/object_tracker.h"

TFormElement::~TFormElement() {
    Clear();
}

TFormElement* TFormElement::GetElement(std::string_view name) const {
    auto it = elements_.find(name);
    return it == elements_.end() ? nullptr : it->second;
}

std::string TFormElement::GetElementName(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= elementNames_.size()) {
        return {};
    }
    return elementNames_[static_cast<std::size_t>(index)];
}

std::string TFormElement::GetAttribute(std::string_view name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? std::string() : it->second;
}

bool TFormElement::HasAttribute(std::string_view name) const {
    return attributes_.find(name) != attributes_.end();
}

bool TFormElement::GetBool(std::string_view name, bool def) const {
    const std::string value = GetAttribute(name);
    if (value.empty()) {
        return def;
    }
    // The comparison is exact, so "false" and "0" both count as true.
    return value != "False";
}

int32_t TFormElement::GetInt(std::string_view name, int32_t def) const {
    const std::string value = GetAttribute(name);
    if (value.empty()) {
        return def;
    }
    return std::stoi(value, nullptr, 10);
}

std::string TFormElement::GetString(std::string_view name) const {
    std::string value = GetAttribute(name);
    if (!value.empty() && value.front() == '\'') {
        if (value.size() < 2) {
            return {};
        }
        return value.substr(1, value.size() - 2);
    }
    return value;
}

void TFormElement::SetAttribute(std::string name, std::string value) {
    attributes_[std::move(name)] = std::move(value);
}

TFormElement* TFormElement::AddElement(const std::string& name) {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    // Stored elements must share one tracker, because tracker_ is the only record of who releases
    // them. A different current tracker is refused until Clear has run.
    if (tracker == nullptr || (tracker_ != nullptr && tracker != tracker_)) {
        return nullptr;
    }
    TFormElement* element = tracker->Create<TFormElement>();
    if (element == nullptr) {
        return nullptr;
    }
    tracker_ = tracker;
    element->SetName(name);
    auto [it, inserted] = elements_.try_emplace(name, element);
    if (!inserted) {
        // A later element of the same name takes the earlier one's place.
        ReleaseElement(it->second);
        it->second = element;
    }
    // A repeated name is listed again. After adding A, B, A the count is 3, but the map holds two
    // elements, and indexes 0 and 2 both lead to the later A.
    elementNames_.push_back(name);
    return element;
}

void TFormElement::ReleaseElement(TFormElement*& element) {
    if (tracker_ != nullptr) {
        tracker_->Release(element);
    }
}

void TFormElement::Clear() {
    // The elements are released first, while tracker_ is still set, since ReleaseElement does
    // nothing without it.
    for (auto& [name, element] : elements_) {
        ReleaseElement(element);
    }
    elements_.clear();
    elementNames_.clear();
    attributes_.clear();
    name_.clear();
    tracker_ = nullptr;
}
