#pragma once

// The life of a screen unit, shared by every unit (`TFormUnit`, on the form
// base ui/std_form.h):
//  1. Construction: the form named after the unit, one builder call per
//     panel (the top panel first), `LinkParents`, the unit's listeners. All
//     panels start closed; nothing is loaded.
//  2. Load (`Load`): the unit's pictures and programs go onto its panels
//     (`LoadContent`; by default each panel's `Text` names them: the
//     picture file of standard and simple panels, the base name of the
//     ".png" and ".anm" pair of program panels), then the top panel opens
//     with all its descendants. A failed or throwing load releases what it
//     loaded and leaves the unit unloaded.
//  3. Use: the unit hangs its top panel under the root, reacts to events,
//     and takes it off again.
//  4. Release (`Release`): the pictures and programs are released
//     (`ReleaseContent`) and the top panel closes with its descendants. A
//     loaded flag makes a second release do nothing.
//  5. Destruction: a unit that is still loaded is released first, then
//     every built panel is released through the tracker with its class's
//     release operation.
// A base destructor cannot reach a unit's overrides, so a unit that
// overrides `ReleaseContent` calls `Release` in its own destructor.
//
// Thread rule: the game thread, under the frame mutex.

#include <string_view>

#include "ui/std_form.h"

class JnFileSystem;

class TFormUnit : public TStdForm {
public:
    explicit TFormUnit(std::string_view formName);
    ~TFormUnit() override;

    // Stage 2 with the given file system (kept for the unit's later loads).
    bool Load(JnFileSystem& files);
    // Stage 4; nothing when not loaded.
    void Release();
    bool IsLoaded() const { return loaded_; }

    // The first panel built (the unit's top panel), or null.
    JnDisplayPanel* TopPanel() const;
    JnFileSystem* Files() const { return files_; }

protected:
    // Loads every built panel's picture by its `Text`; false when one fails.
    virtual bool LoadContent();
    // Releases what the panels show (pictures, masks, programs).
    virtual void ReleaseContent();

private:
    void ReleaseOwnContent();
    void ReleasePanels();

    bool loaded_ = false;
    JnFileSystem* files_ = nullptr;
};
