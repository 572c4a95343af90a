// Outside form texts through the XML form parser: tag splitting, the element
// store and its getters. Any input gives a clean result: the store's name
// list and map agree, every element is tracked exactly once and released
// with the form, and the getters raise only their two documented errors.
#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "fuzz_input.h"
#include "ui/form_element.h"
#include "ui/xml_form_parser.h"

using fuzz_input::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    JnObjTracker tracker;
    GetEngineGlobals().tracker = &tracker;
    {
        TXMLFormParser parser;
        parser.SplitTags(std::span(data, size));
        for (const std::string& tag : parser.Tags()) {
            for (const TFormTagPart& part : TXMLFormParser::SplitTag(tag)) {
                Check(part.second.find('"') == std::string::npos);
            }
        }
        TFormElement form;
        const bool built = parser.BuildTree(form);
        Check(built || (form.GetName().empty() && form.GetElementCount() == 0));
        std::set<std::string> names;
        for (int32_t i = 0; i < form.GetElementCount(); ++i) {
            const std::string name = form.GetElementName(i);
            names.insert(name);
            const TFormElement* e = form.GetElement(name);
            Check(e != nullptr && e->GetName() == name && e->GetElementCount() == 0);
            for (const auto& [key, value] : e->GetAttributes()) {
                e->GetBool(key, true);
                e->GetString(key);
                try {
                    e->GetInt(key, 0);
                } catch (const std::invalid_argument&) {
                } catch (const std::out_of_range&) {
                }
            }
        }
        Check(form.GetElementCount() <= static_cast<int32_t>(parser.Tags().size()));
        Check(tracker.Count() == names.size());
    }
    Check(tracker.Count() == 0);
    GetEngineGlobals().tracker = nullptr;
    return 0;
}
