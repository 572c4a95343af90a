#pragma once

// The form base of every screen unit (`TStdForm`): it loads the unit's XML
// form from the program's resources and builds panels by element name.
//
// Each builder creates a panel of its class through the object tracker,
// applies the element's attributes in fixed groups and order (common, then
// the class's own), with a fixed default for every attribute the element
// lacks, and registers the panel under the element name. The builders do
// not look at the element's tag: the unit's code chooses each panel's class.
// An element the form lacks still gives a panel with every default (one
// debug line names the form and the element). An integer attribute that is
// not a number raises std::invalid_argument or std::out_of_range out of the
// builder, and the panel it was building is released first.
//
// `LinkParents` then hangs every built panel under the panel of its parent
// element, in document order (which is drawing order).
//
// The form does not own the panels: the unit releases them (ui/form_unit.h).
// Thread rule: built and used on the game thread under the frame mutex.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/form_element.h"

class JnObjTracker;
class JnDisplayPanel;
class JnStdPanel;
class JnStdNum;
class JnStdText;
class JnDisplaySimple;
class JnDisplaySBtn;
class JnDisplayProgram;
class JnDisplayPBtn;

class TStdForm : public TFormElement {
public:
    // The class a builder made, so the owner can release each panel with
    // its class's release operation.
    enum class PanelKind { kPanel, kNum, kText, kSimple, kSBtn, kProgram, kPBtn };
    struct BuiltPanel {
        std::string name;
        JnDisplayPanel* panel;
        PanelKind kind;
    };

    // Loads the form resource `formName` (type "XML", any letter case).
    // Raises std::runtime_error("TStdForm: Initialize Error.") when there is
    // no such resource.
    explicit TStdForm(std::string_view formName);
    ~TStdForm() override;

    // The builders; null only when the tracker cannot make the panel.
    JnStdPanel* CreatePanel(std::string_view name);
    JnStdNum* CreateNum(std::string_view name);
    JnStdText* CreateText(std::string_view name);
    JnDisplaySimple* CreateSimple(std::string_view name);
    JnDisplaySBtn* CreateSBtn(std::string_view name);
    JnDisplayProgram* CreateProgram(std::string_view name);
    JnDisplayPBtn* CreatePBtn(std::string_view name);

    // Adds every built panel, in document order, to the panel of its parent
    // element when one was built.
    void LinkParents();

    // The panel built for an element, or null.
    JnDisplayPanel* GetPanel(std::string_view name) const;
    // Names of the panels built, in build order.
    const std::vector<std::string>& PanelNames() const { return panelNames_; }
    // Every panel built, in build order.
    const std::vector<BuiltPanel>& BuiltPanels() const { return built_; }
    // The name the unit asked for (the form's own name may differ in case).
    const std::string& FormName() const { return formName_; }

    // "Font.Name" values: UTF-8 to code page 932 through UTF-16; false when
    // the text does not decode or a character has no code page 932 form.
    static bool FontNameToAnsi(const std::string& utf8, std::string& ansi);

protected:
    // The element of `name`, or an empty one (with a debug line) when the
    // form lacks it.
    const TFormElement& ElementFor(std::string_view name);

    void ApplyCommonAttributes(JnStdPanel* panel, const TFormElement& e, std::string_view name,
                               PanelKind kind);
    void ApplyNumAttributes(JnStdNum* panel, const TFormElement& e);
    void ApplyTextAttributes(JnStdText* panel, const TFormElement& e);
    void ApplyAnimeAttributes(JnDisplaySimple* panel, const TFormElement& e);
    void ApplyGroupIndex(JnDisplayProgram* panel, const TFormElement& e);
    void ApplySBtnAttributes(JnDisplaySBtn* panel, const TFormElement& e);
    void ApplyPBtnAttributes(JnDisplayPBtn* panel, const TFormElement& e);
    // Forgets a panel registered under `name` (a builder that failed).
    void Unregister(std::string_view name, const JnDisplayPanel* panel);

private:
    template <class T, class Apply>
    T* Build(std::string_view name, PanelKind kind, T* (JnObjTracker::*create)(),
             bool (JnObjTracker::*release)(T*&), Apply apply);

    std::string formName_;
    std::vector<std::string> panelNames_;
    std::map<std::string, JnDisplayPanel*, std::less<>> panels_;
    std::vector<BuiltPanel> built_;
    TFormElement missing_;  // stands in for elements the form lacks
};
