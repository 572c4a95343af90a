#pragma once

// Animated panels and buttons: panels that show one block of a vertical
// image strip at a time and change it as the clock ticks.
//
// The blocks are organised in groups. `JnDisplaySimple` has eight groups of
// frames following each other in the strip (group n starts at the sum of
// the frame counts of the groups before it) and steps through the current
// group every `AnimeWait` ticks, looping (`patLoop`), going back and forth
// (`patTurn`) or stopping on the last frame (`patStop`). `JnDisplayProgram`
// plays an animation program (ui/anime_data.h) with its own player; its
// group is the program's pattern. The buttons `JnDisplaySBtn` and
// `JnDisplayPBtn` choose their group from their state: disabled 4,
// selected and pressed 6, selected and hovered 5, selected 2, pressed 3,
// hovered 1, normal 0, each falling back along the order 4, 6, 5, 2, 3, 1,
// 0 to the first group that exists; they send clicks only while enabled.
//
// Pictures and programs are not owned: the load functions below create them
// through the object tracker and the release functions release them. Panels
// may share one loaded picture and program (`ShareImage`); a shared one is
// released only when the last panel showing it lets go of it, in any order
// (ui/shared_pictures.h).
//
// Made through `JnObjTracker::CreateDisplaySimple`, `CreateDisplaySBtn`,
// `CreateDisplayProgram` and `CreateDisplayPBtn` and released through the
// matching release operations (all on the panel family's recorded base).
// Thread rule: as for the panel tree (ui/display_panel.h).

#include <array>
#include <cstdint>

#include "ui/anime_stat.h"
#include "ui/std_panel.h"

class JnFileSystem;
class JnAnimeData;

inline constexpr int32_t patLoop = 0;
inline constexpr int32_t patTurn = 1;
inline constexpr int32_t patStop = 2;

class JnDisplayAnime : public JnStdPanel {
public:
    JnDisplayAnime() = default;
    ~JnDisplayAnime() override = default;

    // Slots 28 to 32, and slot 33 that both kinds add.
    virtual bool HasGroup(int32_t n) const = 0;
    virtual int32_t GetGroupFrameCount(int32_t n) const = 0;
    virtual int32_t GetCurrentBlock() const = 0;
    virtual void RestartGroup() = 0;
    virtual void ApplyFrame() = 0;
    virtual void Refresh() = 0;

    int32_t Group() const { return group_; }
    int32_t Frame() const { return frame_; }
    // A new group (0 or more, different) is stored and restarted.
    void SetGroupIndex(int32_t group);

protected:
    int32_t group_ = 0;
    int32_t frame_ = 0;
};

class JnDisplaySimple : public JnDisplayAnime {
public:
    static constexpr int32_t kGroups = 8;
    static constexpr int32_t kForward = 0;
    static constexpr int32_t kBackward = 1;
    static constexpr int32_t kStopped = 2;

    JnDisplaySimple() = default;

    bool HasGroup(int32_t n) const override;
    int32_t GetGroupFrameCount(int32_t n) const override;
    int32_t GetCurrentBlock() const override;
    void RestartGroup() override;
    void ApplyFrame() override;
    void Refresh() override;
    // Steps the current group while visible and not stopped, then sends the
    // tick event in every case.
    void Tick() override;

    // Groups 1 to 8 (the form's "G1FrameNum" to "G8FrameNum"; group n is
    // group n - 1 of the strip). Group 1 takes 1 or more, the others 0 or
    // more; other and unchanged counts are ignored. A change recounts
    // `NumBlock` as the sum of all eight, refreshes and restarts.
    void SetGroupFrameCount(int32_t group, int32_t count);
    // Counts 1, 0, ..., 0, wait 1, loop, counter and direction 0.
    void ResetGroups();
    // 0 or more, when different.
    void SetAnimeWait(int32_t wait);
    // When it changes: loop and stop go forward; turn makes a stopped
    // direction backward. Values other than the three types are ignored.
    void SetAnimeType(int32_t type);

    int32_t AnimeWait() const { return wait_; }
    int32_t AnimeType() const { return type_; }
    int32_t Direction() const { return direction_; }
    int32_t Counter() const { return counter_; }

protected:
    std::array<int32_t, kGroups> counts_{1, 0, 0, 0, 0, 0, 0, 0};
    int32_t wait_ = 1;
    int32_t type_ = patLoop;
    int32_t counter_ = 0;
    int32_t direction_ = kForward;
};

class JnDisplayProgram : public JnDisplayAnime {
public:
    JnDisplayProgram() = default;
    // Ends the player; the picture and the program belong to whoever loaded them.
    ~JnDisplayProgram() override;

    bool HasGroup(int32_t n) const override;
    int32_t GetGroupFrameCount(int32_t n) const override;
    int32_t GetCurrentBlock() const override;
    void RestartGroup() override;
    void ApplyFrame() override;
    void Refresh() override;
    // Advances the player one tick while visible and with data, then sends
    // the tick event.
    void Tick() override;

    // Attaches (or with null detaches) the program; not owned.
    void SetAnimeData(const JnAnimeData* data) { stat_.SetData(data); }
    const JnAnimeData* AnimeData() const { return stat_.Data(); }
    const JnAnimeStat& Player() const { return stat_; }

    // Takes the source's picture, mask, draw mode and program; with a loaded
    // program the block count follows it; then refreshes and restarts.
    static void ShareImage(JnDisplayProgram* panel, JnDisplayProgram* source);
    // Lets go of picture, mask and program, then refreshes and restarts.
    static void ClearImage(JnDisplayProgram* panel);

protected:
    JnAnimeStat stat_;
};

// The button state shared by both button kinds.
struct JnButtonState {
    bool enabled = true;
    bool selected = false;
    bool autoFocus = true;
    bool hover = false;
};

// The group a button shows: the first that exists along the state's order.
int32_t ChooseButtonGroup(const JnButtonState& state, bool pressed, const JnDisplayAnime& panel);

// The button behaviour over either animated kind.
template <class Base>
class JnDisplayButton : public Base {
public:
    bool Enabled() const { return button_.enabled; }
    bool Selected() const { return button_.selected; }
    bool AutoFocus() const { return button_.autoFocus; }
    bool Hovered() const { return button_.hover; }
    // Each refreshes the look when the value changes.
    void SetEnabled(bool on);
    void SetSelected(bool on);
    // Stores the value, clears hover and refreshes when the button has a
    // hover look (group 1, or 5 while selected).
    void SetAutoFocus(bool on);

    // Chooses the group by the state; a new one is restarted; invalidates.
    void Refresh() override;
    // The click event, only while enabled.
    void Click() override;
    // Refresh first when the button has a pressed look (group 3, or 6 while
    // selected), then the event.
    void MouseDown(int32_t button, int32_t flags, int32_t x, int32_t y) override;
    void MouseUp(int32_t button, int32_t flags, int32_t x, int32_t y) override;
    // With AutoFocus: hover set or cleared and the look refreshed when the
    // button has a hover look; the event is sent either way.
    void MouseEnter() override;
    void MouseLeave() override;
    // Hover cleared (with AutoFocus), the panel reset, then Refresh.
    void Reset() override;

protected:
    bool HasPressedLook() const {
        return this->HasGroup(3) || (button_.selected && this->HasGroup(6));
    }
    bool HasHoverLook() const {
        return this->HasGroup(1) || (button_.selected && this->HasGroup(5));
    }

    JnButtonState button_;
};

extern template class JnDisplayButton<JnDisplaySimple>;
extern template class JnDisplayButton<JnDisplayProgram>;

class JnDisplaySBtn : public JnDisplayButton<JnDisplaySimple> {};
class JnDisplayPBtn : public JnDisplayButton<JnDisplayProgram> {};

// Takes the source's picture, mask and draw mode (each change invalidates).
void ShareImage(JnStdPanel* panel, JnStdPanel* source);
// Lets go of picture and mask (the size follows the no-picture values with
// auto-size on) and sets draw mode 0.
void ClearImage(JnStdPanel* panel);

// Opens an ".anm" file and loads it into a new tracked program; false (and
// null) when the file cannot be opened or is no valid program.
bool LoadAnime(const char* name, JnFileSystem& files, JnAnimeData*& data);
// The picture as `LoadPanelImage` (ui/panel_image.h) sets it, then the program: the block
// count from its header, refresh, restart. A picture that fails skips the
// program.
bool LoadAnimePanelFiles(const char* imageName, const char* animeName, JnDisplayProgram* panel,
                         JnFileSystem& files);
// `name` + ".png" and `name` + ".anm".
bool LoadAnimePanel(const char* name, JnDisplayProgram* panel, JnFileSystem& files);
// Releases picture, mask and program (shared ones once the last panel lets
// go), clears them, refreshes and restarts.
void ReleaseAnimePanel(JnDisplayProgram* panel);
