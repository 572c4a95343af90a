// Outside form texts through the XML form parser and the form base: tag
// splitting, the element store and its getters, then every element built as
// a panel by one of the builders (chosen by the input), linked and
// released. Any input gives a clean result: the store's name list and map
// agree, the builders raise only the two documented number errors, and
// every element and panel is tracked exactly once and released.
#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "fuzz_input.h"
#include "platform/debug_output.h"
#include "platform/resources.h"
#include "ui/display_anime.h"
#include "ui/form_element.h"
#include "ui/std_form.h"
#include "ui/std_num.h"
#include "ui/std_panel.h"
#include "ui/std_text.h"
#include "ui/xml_form_parser.h"

using fuzz_input::Check;

namespace {

void CheckStore(const TXMLFormParser& parser, const TFormElement& form, JnObjTracker& tracker) {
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

JnDisplayPanel* BuildOne(TStdForm& form, const std::string& name, uint8_t kind) {
    switch (kind % 7) {
        case 0:
            return form.CreatePanel(name);
        case 5:
            return form.CreateNum(name);
        case 6:
            return form.CreateText(name);
        case 1:
            return form.CreateSimple(name);
        case 2:
            return form.CreateSBtn(name);
        case 3:
            return form.CreateProgram(name);
        default:
            return form.CreatePBtn(name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    fuzz_input::Reader kinds{data, 1};
    const uint8_t seed = kinds.Byte();
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    platform::DebugCapture quiet;  // the builders' lines on missing elements
    JnObjTracker tracker;
    GetEngineGlobals().tracker = &tracker;
    {
        TXMLFormParser parser;
        parser.SplitTags(text);
        for (const std::string& tag : parser.Tags()) {
            for (const TFormTagPart& part : TXMLFormParser::SplitTag(tag)) {
                Check(part.second.find('"') == std::string::npos);
            }
        }
        TFormElement form;
        const bool built = parser.BuildTree(form);
        Check(built || (form.GetName().empty() && form.GetElementCount() == 0));
        CheckStore(parser, form, tracker);
    }
    Check(tracker.Count() == 0);
    {
        platform::ScopedResource resource("XML", "FuzzForm", text);
        TStdForm form("FuzzForm");
        const std::size_t elements = tracker.Count();
        std::size_t made = 0;
        for (int32_t i = 0; i < form.GetElementCount(); ++i) {
            try {
                made +=
                    BuildOne(form, form.GetElementName(i), static_cast<uint8_t>(seed + i)) ? 1 : 0;
            } catch (const std::invalid_argument&) {
            } catch (const std::out_of_range&) {
            }
        }
        BuildOne(form, "NoSuchElement", seed);  // defaults
        ++made;
        Check(form.BuiltPanels().size() == made);
        Check(tracker.Count() == elements + made);
        form.LinkParents();
        for (const TStdForm::BuiltPanel& b : form.BuiltPanels()) {
            JnDisplayPanel* p = b.panel;
            Check(tracker.ReleasePanel(p));
        }
        Check(tracker.Count() == elements);
    }
    Check(tracker.Count() == 0);
    GetEngineGlobals().tracker = nullptr;
    return 0;
}
