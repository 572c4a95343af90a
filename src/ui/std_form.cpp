/*
 * Turns the elements of an XML form into live panels. The constructor has a parser fill this
 * object; afterwards each Create call goes through Build, which makes a panel with the object
 * tracker, sets and registers what is common to panels, and then sets what belongs to its class.
 * Registration writes a name list, a record list and a lookup map, and Unregister takes a failed
 * panel out of them again. LinkParents finds panels through that map, so it has to run after the
 * panels it should connect are built.
 */
#include "ui/std_form.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/text_conversion.h"
#include "platform/debug_output.h"
#include "ui/display_anime.h"
#include "ui/std_num.h"
#include "ui/std_panel.h"
#include "ui/std_text.h"
#include "ui/xml_form_parser.h"

TStdForm::TStdForm(std::string_view formName) : formName_(formName) {
    TXMLFormParser parser;
    // Throwing from the constructor leaves the caller with no half-loaded form, and the members
    // made so far are destroyed.
    if (!parser.Load(*this, formName)) {
        throw std::runtime_error("TStdForm: Initialize Error.");
    }
}

TStdForm::~TStdForm() = default;

// Hands back a reference, not a pointer, so the Apply methods can read attributes without a null
// check. For an unknown name it is the shared empty element, whose reads give the defaults passed
// in.
const TFormElement& TStdForm::ElementFor(std::string_view name) {
    if (const TFormElement* e = GetElement(name)) {
        return *e;
    }
    platform::DebugOutput("TStdForm: form \"" + formName_ + "\" has no element \"" +
                          std::string(name) + "\"\n");
    return missing_;
}

// One body serves the seven builders: they differ in the create and release operations, passed as
// member pointers, and in `apply`, which sets the attributes of the class.
template <class T, class Apply>
T* TStdForm::Build(std::string_view name, PanelKind kind, T* (JnObjTracker::*create)(),
                   bool (JnObjTracker::*release)(T*&), Apply apply) {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    T* panel = tracker != nullptr ? (tracker->*create)() : nullptr;
    // With no tracker or no panel it stops before the element lookup, so nothing has been
    // registered.
    if (panel == nullptr) {
        return nullptr;
    }
    const TFormElement& e = ElementFor(name);
    // Unregister finds the records by pointer and the release takes that pointer by reference, so
    // the records go first. Released without it, the panel would stay in the containers as a
    // dangling pointer.
    try {
        ApplyCommonAttributes(panel, e, name, kind);
        apply(panel, e);
    } catch (...) {
        // An attribute that is not a number: the panel does not outlive the error.
        Unregister(name, panel);
        (tracker->*release)(panel);
        throw;
    }
    return panel;
}

JnStdPanel* TStdForm::CreatePanel(std::string_view name) {
    // A plain panel has no attributes beyond the common ones, so its apply step is empty.
    return Build(name, PanelKind::kPanel, &JnObjTracker::CreateStdPanel,
                 &JnObjTracker::ReleasePanel<JnStdPanel>, [](JnStdPanel*, const TFormElement&) {});
}

JnStdNum* TStdForm::CreateNum(std::string_view name) {
    return Build(name, PanelKind::kNum, &JnObjTracker::CreateStdNum, &JnObjTracker::ReleaseStdNum,
                 [this](JnStdNum* p, const TFormElement& e) { ApplyNumAttributes(p, e); });
}

JnStdText* TStdForm::CreateText(std::string_view name) {
    return Build(name, PanelKind::kText, &JnObjTracker::CreateStdText,
                 &JnObjTracker::ReleaseStdText,
                 [this](JnStdText* p, const TFormElement& e) { ApplyTextAttributes(p, e); });
}

JnDisplaySimple* TStdForm::CreateSimple(std::string_view name) {
    return Build(name, PanelKind::kSimple, &JnObjTracker::CreateDisplaySimple,
                 &JnObjTracker::ReleaseDisplaySimple,
                 [this](JnDisplaySimple* p, const TFormElement& e) { ApplyAnimeAttributes(p, e); });
}

JnDisplaySBtn* TStdForm::CreateSBtn(std::string_view name) {
    return Build(name, PanelKind::kSBtn, &JnObjTracker::CreateDisplaySBtn,
                 &JnObjTracker::ReleaseDisplaySBtn,
                 [this](JnDisplaySBtn* p, const TFormElement& e) {
                     // The animation attributes shared with CreateSimple come first, then the
                     // button switches.
                     ApplyAnimeAttributes(p, e);
                     ApplySBtnAttributes(p, e);
                 });
}

JnDisplayProgram* TStdForm::CreateProgram(std::string_view name) {
    return Build(name, PanelKind::kProgram, &JnObjTracker::CreateDisplayProgram,
                 &JnObjTracker::ReleaseDisplayProgram,
                 [this](JnDisplayProgram* p, const TFormElement& e) { ApplyGroupIndex(p, e); });
}

JnDisplayPBtn* TStdForm::CreatePBtn(std::string_view name) {
    return Build(name, PanelKind::kPBtn, &JnObjTracker::CreateDisplayPBtn,
                 &JnObjTracker::ReleaseDisplayPBtn,
                 [this](JnDisplayPBtn* p, const TFormElement& e) {
                     // This button takes the group index as CreateProgram does and none of the
                     // frame counts or animation types.
                     ApplyGroupIndex(p, e);
                     ApplyPBtnAttributes(p, e);
                 });
}

void TStdForm::ApplyCommonAttributes(JnStdPanel* panel, const TFormElement& e,
                                     std::string_view name, PanelKind kind) {
    const bool visible = e.GetBool("Visible", true);
    // Show and Hide are called just on a real change of visibility, so a panel already in the
    // wanted state is left alone.
    if (visible != panel->IsVisible()) {
        if (visible) {
            panel->Show();
        } else {
            panel->Hide();
        }
    }
    panel->SetKeyControl(e.GetBool("KeyControl", false));
    panel->SetMouseControl(e.GetBool("MouseControl", true));
    panel->SetMouseTrans(e.GetBool("MouseTrans", false));
    // These defaults replace what the panel's constructor chose: an element without AutoSize turns
    // it on even for a JnStdNum, which starts with it off.
    panel->SetAutoSize(e.GetBool("AutoSize", true));
    const int32_t sizeX = e.GetInt("SizeX", 16);
    const int32_t sizeY = e.GetInt("SizeY", 16);
    // The two sides are accepted or dropped together: SizeX 200 with SizeY 0 leaves both at the
    // panel's current size.
    if (sizeX > 0 && sizeY > 0) {
        panel->SetSize(sizeX, sizeY);
    }
    const int32_t offsetY = e.GetInt("OffsetY", 0);
    const int32_t offsetX = e.GetInt("OffsetX", 0);
    panel->SetPosition(offsetX, offsetY);
    // Zero is skipped and the panel keeps its own count, because the panel code divides the image
    // height by the number of blocks.
    if (const int32_t blocks = e.GetInt("NumBlock", 1); blocks != 0) {
        panel->SetNumBlock(blocks);
    }
    panel->SetBlockIndex(e.GetInt("BlockIndex", 0));
    // "Text" serves as the image name here; for a text panel ApplyTextAttributes reads the same
    // attribute again as the words to show.
    panel->SetImageName(JnStringA(e.GetString("Text").c_str()));
    panel->SetTag(e.GetInt("Tag", 0));

    // Registration comes after every attribute read above, so a bad number among them throws
    // before there is anything to unregister.
    const std::string key(name);
    panelNames_.push_back(key);
    // A second panel built under the same name takes over the map entry, while the name list and
    // the records keep both, so each can still be released.
    panels_[key] = panel;
    built_.push_back({key, panel, kind});
}

void TStdForm::ApplyNumAttributes(JnStdNum* panel, const TFormElement& e) {
    // The panel invalidates itself on a change while opened, visible and with an image.
    if (const int32_t column = e.GetInt("Column", 1);
        column >= 0 && column <= JnStdNum::kMaxColumn) {
        panel->SetColumn(column);
    }
    panel->SetNumber(e.GetInt("Number", 0));
}

// On a panel fresh from CreateText nothing is built yet, so these steps just store values; the
// IsBuilt branches serve a panel that already has its surface.
void TStdForm::ApplyTextAttributes(JnStdText* panel, const TFormElement& e) {
    panel->SetText(JnStringA(e.GetString("Text").c_str()));
    // Anti-aliasing decides which surfaces Build allocates, so a built panel has to be built
    // again, not merely rendered.
    if (const bool aa = e.GetBool("AntiAliase", false); aa != panel->AntiAliase()) {
        panel->SetAntiAliase(aa);
        if (panel->IsBuilt()) {
            panel->Build();
        }
    }
    // Each channel keeps its low 8 bits, so 256 becomes 0 and -1 becomes 255. Red 255, green 128
    // and blue 0 pack to 0xFF8000.
    const uint32_t red = static_cast<uint32_t>(e.GetInt("TextColorRed", 255)) & 0xFF;
    const uint32_t green = static_cast<uint32_t>(e.GetInt("TextColorGreen", 255)) & 0xFF;
    const uint32_t blue = static_cast<uint32_t>(e.GetInt("TextColorBlue", 255)) & 0xFF;
    panel->SetColor(red << 16 | green << 8 | blue);
    // Clearing the lowest bit makes the size even, 25 becoming 24, so the half size used for
    // centring in Render is exact.
    if (const int32_t size = e.GetInt("FontSize", 24) & ~1; size != panel->FontSize()) {
        panel->SetFontSize(size);
        if (panel->IsBuilt()) {
            panel->ApplyFont();
            panel->Render();
        }
    }
    // Charset, face and pitch are written straight into the description with no call after them;
    // the font object gets them at the next ApplyFont. An unknown value leaves the field as it
    // was.
    JnFontDesc& desc = panel->FontDesc();
    if (const std::string charset = e.GetString("Font.Charset"); charset == "ANSI_CHARSET") {
        desc.charset = 0;
    } else if (charset == "SHIFTJIS_CHARSET") {
        desc.charset = 128;
    }
    if (const std::string face = e.GetString("Font.Name"); !face.empty()) {
        std::string ansi;
        // A face name that cannot be converted is dropped and the current face stays.
        if (FontNameToAnsi(face, ansi)) {
            desc.faceName = JnStringA(ansi.c_str());
        }
    }
    if (const std::string pitch = e.GetString("Font.Pitch"); pitch == "fpDefault") {
        desc.pitch = 0;
    } else if (pitch == "fpFixed") {
        desc.pitch = 1;
    } else if (pitch == "fpVariable") {
        desc.pitch = 2;
    }
    if (const bool centre = e.GetBool("Centering", false); centre != panel->Centering()) {
        panel->SetCentering(centre);
        if (panel->IsBuilt()) {
            panel->Render();
        }
    }
}

void TStdForm::ApplyAnimeAttributes(JnDisplaySimple* panel, const TFormElement& e) {
    panel->SetGroupIndex(e.GetInt("GroupIndex", 0));
    // Groups count from 1, giving attributes G1FrameNum, G2FrameNum and so on. Group 1 defaults to
    // one frame and the others to none.
    for (int32_t g = 1; g <= JnDisplaySimple::kGroups; ++g) {
        const std::string attr = "G" + std::to_string(g) + "FrameNum";
        panel->SetGroupFrameCount(g, e.GetInt(attr, g == 1 ? 1 : 0));
    }
    panel->SetAnimeWait(e.GetInt("AnimeWait", 1));
    const std::string type = e.GetString("AnimeType");
    // A missing or unknown type leaves the panel's current animation type unchanged.
    if (type == "patLoop") {
        panel->SetAnimeType(patLoop);
    } else if (type == "patTurn") {
        panel->SetAnimeType(patTurn);
    } else if (type == "patStop") {
        panel->SetAnimeType(patStop);
    }
}

void TStdForm::ApplyGroupIndex(JnDisplayProgram* panel, const TFormElement& e) {
    panel->SetGroupIndex(e.GetInt("GroupIndex", 0));
}

namespace {

// A template, so both button classes can share the same three switches and defaults.
template <class Button>
void ApplyButtonAttributes(Button* panel, const TFormElement& e) {
    panel->SetEnabled(e.GetBool("Enabled", true));
    panel->SetSelected(e.GetBool("Selected", false));
    panel->SetAutoFocus(e.GetBool("AutoFocus", true));
}

}  // namespace

void TStdForm::ApplySBtnAttributes(JnDisplaySBtn* panel, const TFormElement& e) {
    ApplyButtonAttributes(panel, e);
}

void TStdForm::ApplyPBtnAttributes(JnDisplayPBtn* panel, const TFormElement& e) {
    ApplyButtonAttributes(panel, e);
}

void TStdForm::Unregister(std::string_view name, const JnDisplayPanel* panel) {
    // The search goes by pointer because two panels may share a name.
    auto built = std::find_if(built_.begin(), built_.end(),
                              [panel](const BuiltPanel& b) { return b.panel == panel; });
    if (built == built_.end()) {
        return;  // failed before it was registered
    }
    built_.erase(built);
    panelNames_.pop_back();  // registration is the builder's last step but the class's own groups
    auto it = panels_.find(name);
    // The pointer is compared before erasing, so an entry that belongs to another panel of the
    // same name survives.
    if (it != panels_.end() && it->second == panel) {
        panels_.erase(it);
    }
}

void TStdForm::LinkParents() {
    for (int32_t i = 0; i < GetElementCount(); ++i) {
        const std::string name = GetElementName(i);
        JnDisplayPanel* panel = GetPanel(name);
        // A form may hold elements for which no panel was built; they are passed over.
        if (panel == nullptr) {
            continue;
        }
        const TFormElement* element = GetElement(name);
        JnDisplayPanel* parent = GetPanel(element->GetAttribute("Parent"));
        // When the parent element has no panel, this one is left without a parent by this pass.
        if (parent != nullptr) {
            parent->AddChild(panel);  // refuses the panel itself and its ancestors
        }
    }
}

JnDisplayPanel* TStdForm::GetPanel(std::string_view name) const {
    // The map's transparent comparator lets a string_view be looked up without making a temporary
    // string.
    auto it = panels_.find(name);
    return it == panels_.end() ? nullptr : it->second;
}

// Each conversion runs twice, first without a buffer to learn the length and then into one of that
// size; a differing second result counts as failure. `ansi` is written only on success.
bool TStdForm::FontNameToAnsi(const std::string& utf8, std::string& ansi) {
    if (utf8.empty() ||
        utf8.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    const auto length = static_cast<int32_t>(utf8.size());
    const int32_t units = Utf8ToUtf16(utf8.data(), length, nullptr, 0);
    if (units < 0) {
        return false;
    }
    // The extra unit keeps a terminating zero, which WideToAnsi needs because it is given no
    // length.
    std::vector<char16_t> wide(static_cast<std::size_t>(units) + 1, 0);
    if (Utf8ToUtf16(utf8.data(), length, wide.data(), units + 1) != units) {
        return false;
    }
    const int32_t bytes = WideToAnsi(wide.data(), nullptr, 0);
    if (bytes < 0) {
        return false;
    }
    // One byte more than the text leaves room for the terminator, and the resize below cuts it
    // off: two double-byte characters use a buffer of 5 and end as 4 bytes.
    std::string out(static_cast<std::size_t>(bytes) + 1, '\0');
    if (WideToAnsi(wide.data(), out.data(), bytes + 1) != bytes) {
        return false;
    }
    out.resize(static_cast<std::size_t>(bytes));
    ansi = std::move(out);
    return true;
}
