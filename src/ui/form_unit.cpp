/*
 * Loading walks the built panels and fills each according to its recorded kind: text panels build
 * and render their line, while the others take a picture or program named by their text. Load
 * opens the top panel once all content is in place, and Release undoes both steps. The panels
 * themselves outlive a release, so a unit can be loaded again, and they go back to the tracker in
 * the destructor. The kind recorded for a panel decides every cast here, so it must match the
 * class that was built.
 */
#include "ui/form_unit.h"

#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "graphics/image_load.h"
#include "graphics/pixel_format.h"
#include "ui/display_anime.h"
#include "ui/panel_image.h"
#include "ui/std_num.h"
#include "ui/std_panel.h"
#include "ui/std_text.h"

namespace {

bool IsProgram(TStdForm::PanelKind kind) {
    return kind == TStdForm::PanelKind::kProgram || kind == TStdForm::PanelKind::kPBtn;
}

}  // namespace

TFormUnit::TFormUnit(std::string_view formName) : TStdForm(formName) {}

TFormUnit::~TFormUnit() {
    if (loaded_) {
        // The private method is called directly, because a virtual call made here could no longer
        // reach a derived unit's ReleaseContent.
        ReleaseOwnContent();
        if (JnDisplayPanel* top = TopPanel()) {
            top->CloseAll();
        }
        loaded_ = false;
    }
    ReleasePanels();
}

JnDisplayPanel* TFormUnit::TopPanel() const {
    return BuiltPanels().empty() ? nullptr : BuiltPanels().front().panel;
}

bool TFormUnit::Load(JnFileSystem& files) {
    if (loaded_) {
        return true;
    }
    // Stored before LoadContent, which reads the file system from this field. A call on a loaded
    // unit returns earlier and keeps the previous one.
    files_ = &files;
    bool ok = false;
    try {
        ok = LoadContent();
    } catch (...) {
        // Panels handled before the failure may already hold content, so a throw and a false
        // result both release everything. The top panel has not been opened yet and needs no
        // closing.
        ReleaseContent();
        throw;
    }
    if (!ok) {
        ReleaseContent();
        return false;
    }
    if (JnDisplayPanel* top = TopPanel()) {
        top->OpenAll();
    }
    loaded_ = true;
    return true;
}

void TFormUnit::Release() {
    if (!loaded_) {
        return;
    }
    ReleaseContent();
    if (JnDisplayPanel* top = TopPanel()) {
        top->CloseAll();
    }
    loaded_ = false;
}

bool TFormUnit::LoadContent() {
    if (files_ == nullptr) {
        return false;
    }
    for (const BuiltPanel& b : BuiltPanels()) {
        auto* panel = static_cast<JnStdPanel*>(b.panel);
        if (b.kind == PanelKind::kText) {
            // Its Text is the line it shows: build its bitmaps in the screen's format.
            auto* text = static_cast<JnStdText*>(panel);
            // A format chosen earlier by the unit is kept. Otherwise 3 bytes per default image
            // pixel selects the 24-bit format, and any other size selects the 32-bit one.
            if (text->PixelFormat() == kFormatNone) {
                text->SetPixelFormat(DefaultImagePixelSize() == 3 ? kFormatR8G8B8
                                                                  : kFormatX8R8G8B8);
            }
            if (!text->Build()) {
                return false;
            }
            text->Render();
            continue;
        }
        const JnStringA& name = panel->GetImageName();
        // An empty name is no failure: the panel is skipped and the load goes on.
        if (name.IsEmpty()) {
            continue;  // the unit chooses this panel's picture
        }
        const bool ok =
            IsProgram(b.kind)
                ? LoadAnimePanel(name.CStr(), static_cast<JnDisplayProgram*>(panel), *files_)
                : LoadPanelImage(name.CStr(), *panel, *files_);
        if (!ok) {
            return false;
        }
    }
    return true;
}

void TFormUnit::ReleaseContent() {
    ReleaseOwnContent();
}

void TFormUnit::ReleaseOwnContent() {
    for (const BuiltPanel& b : BuiltPanels()) {
        auto* panel = static_cast<JnStdPanel*>(b.panel);
        if (b.kind == PanelKind::kText) {
            static_cast<JnStdText*>(panel)->Release();
        } else if (IsProgram(b.kind)) {
            ReleaseAnimePanel(static_cast<JnDisplayProgram*>(panel));
        } else {
            ReleasePanelImage(*panel);
        }
    }
}

void TFormUnit::ReleasePanels() {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (tracker == nullptr) {
        return;
    }
    // Each release call takes a pointer variable of the panel's own class, hence the typed local
    // in every case. BuiltPanels still holds the old addresses afterwards, so this has to be the
    // last use of the panels. Kinds without a case of their own are released as standard panels.
    for (const BuiltPanel& b : BuiltPanels()) {
        switch (b.kind) {
            case PanelKind::kNum: {
                auto* p = static_cast<JnStdNum*>(b.panel);
                tracker->ReleaseStdNum(p);
                break;
            }
            case PanelKind::kText: {
                auto* p = static_cast<JnStdText*>(b.panel);
                tracker->ReleaseStdText(p);
                break;
            }
            case PanelKind::kSimple: {
                auto* p = static_cast<JnDisplaySimple*>(b.panel);
                tracker->ReleaseDisplaySimple(p);
                break;
            }
            case PanelKind::kSBtn: {
                auto* p = static_cast<JnDisplaySBtn*>(b.panel);
                tracker->ReleaseDisplaySBtn(p);
                break;
            }
            case PanelKind::kProgram: {
                auto* p = static_cast<JnDisplayProgram*>(b.panel);
                tracker->ReleaseDisplayProgram(p);
                break;
            }
            case PanelKind::kPBtn: {
                auto* p = static_cast<JnDisplayPBtn*>(b.panel);
                tracker->ReleaseDisplayPBtn(p);
                break;
            }
            default: {
                auto* p = static_cast<JnStdPanel*>(b.panel);
                tracker->ReleasePanel(p);
                break;
            }
        }
    }
}
