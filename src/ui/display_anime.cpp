/*
 * Turns ticks and button states into the block of a picture strip that a panel shows. Simple
 * panels count frames themselves, while program panels let a player step and copy its frame and
 * image out; both end in SetBlockIndex, which repaints only on a change. Buttons sit on top of
 * either kind and choose the group in Refresh, which the mouse and state methods call. The
 * remaining functions load, share and release pictures and programs, and finish program panels
 * with Refresh and then RestartGroup so that the shown block fits the new data.
 */
#include "ui/display_anime.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "engine/file_system.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "ui/anime_data.h"
#include "ui/panel_image.h"
#include "ui/shared_pictures.h"

// ---- Tracker operations ----------------------------------------------------

JnDisplaySimple* JnObjTracker::CreateDisplaySimple() {
    // The return address is taken in the public operation itself, so it points at the code that
    // asked for the panel and not at a helper further down.
    return CreateAt<JnDisplaySimple, JnDisplayPanel>(CallSite(__builtin_return_address(0)));
}
bool JnObjTracker::ReleaseDisplaySimple(JnDisplaySimple*& panel) {
    return ReleaseAt<JnDisplaySimple, JnDisplayPanel>(panel, CallSite(__builtin_return_address(0)));
}
JnDisplaySBtn* JnObjTracker::CreateDisplaySBtn() {
    return CreateAt<JnDisplaySBtn, JnDisplayPanel>(CallSite(__builtin_return_address(0)));
}
bool JnObjTracker::ReleaseDisplaySBtn(JnDisplaySBtn*& panel) {
    return ReleaseAt<JnDisplaySBtn, JnDisplayPanel>(panel, CallSite(__builtin_return_address(0)));
}
JnDisplayProgram* JnObjTracker::CreateDisplayProgram() {
    return CreateAt<JnDisplayProgram, JnDisplayPanel>(CallSite(__builtin_return_address(0)));
}
bool JnObjTracker::ReleaseDisplayProgram(JnDisplayProgram*& panel) {
    return ReleaseAt<JnDisplayProgram, JnDisplayPanel>(panel,
                                                       CallSite(__builtin_return_address(0)));
}
JnDisplayPBtn* JnObjTracker::CreateDisplayPBtn() {
    return CreateAt<JnDisplayPBtn, JnDisplayPanel>(CallSite(__builtin_return_address(0)));
}
bool JnObjTracker::ReleaseDisplayPBtn(JnDisplayPBtn*& panel) {
    return ReleaseAt<JnDisplayPBtn, JnDisplayPanel>(panel, CallSite(__builtin_return_address(0)));
}

// ---- JnDisplayAnime --------------------------------------------------------

void JnDisplayAnime::SetGroupIndex(int32_t group) {
    if (group >= 0 && group != group_) {
        // The group is stored first because RestartGroup reads it. An equal group is ignored, so
        // setting it repeatedly does not hold the animation on its first frame.
        group_ = group;
        RestartGroup();
    }
}

// ---- JnDisplaySimple -------------------------------------------------------

bool JnDisplaySimple::HasGroup(int32_t n) const {
    return n >= 0 && n < kGroups && counts_[n] > 0;
}

int32_t JnDisplaySimple::GetGroupFrameCount(int32_t n) const {
    return n >= 0 && n < kGroups ? counts_[n] : 0;
}

int32_t JnDisplaySimple::GetCurrentBlock() const {
    if (group_ < 0 || group_ >= kGroups || frame_ < 0 || frame_ >= counts_[group_]) {
        return 0;
    }
    // With counts 3 and 4, frame 2 of group 1 is block 3 + 2 = 5. The sum is kept in 64 bits and
    // capped, since the counts together may exceed 32 bits.
    int64_t block = frame_;
    for (int32_t g = 0; g < group_; ++g) {
        block += counts_[g];
    }
    return static_cast<int32_t>(std::min<int64_t>(block, INT32_MAX));
}

// An empty group also ends up on block 0 of the strip, because GetCurrentBlock finds frame 0
// outside its count.
void JnDisplaySimple::RestartGroup() {
    counter_ = 0;
    direction_ = kForward;
    frame_ = 0;
    ApplyFrame();
}

void JnDisplaySimple::ApplyFrame() {
    SetBlockIndex(GetCurrentBlock());
}

// Rewinds within the current group and leaves group_ alone. The repaint is requested even when the
// frame was already 0.
void JnDisplaySimple::Refresh() {
    counter_ = 0;
    direction_ = kForward;
    if (frame_ != 0) {
        frame_ = 0;
        ApplyFrame();
    }
    Invalidate();
}

void JnDisplaySimple::Tick() {
    if (IsVisible() && direction_ != kStopped) {
        ++counter_;
        // The counter has just been raised to at least 1, so waits of 0 and 1 both step on each
        // tick.
        if (counter_ >= wait_) {
            counter_ = 0;
            const int32_t n = GetGroupFrameCount(group_);
            // A single frame has nothing to step to. Stopping here sends the code to the last
            // branch below, which keeps the frame, and later ticks skip the work.
            if (n == 1) {
                direction_ = kStopped;
            }
            int32_t next = frame_;
            if (direction_ == kForward) {
                if (frame_ + 1 < n) {
                    next = frame_ + 1;
                } else if (type_ == patTurn) {
                    // Each end is shown once per pass: four frames run 0, 1, 2, 3, 2, 1, 0, 1. At
                    // frame 3 the next is n - 2 = 2, and below frame 0 it is 1.
                    direction_ = kBackward;
                    next = std::max(n - 2, 0);
                } else if (type_ == patStop) {
                    direction_ = kStopped;
                    next = std::max(n - 1, 0);
                } else {
                    next = 0;
                }
            } else if (direction_ == kBackward) {
                next = frame_ - 1;
                if (next < 0) {
                    direction_ = kForward;
                    next = 1;
                }
            } else {
                next = std::max(frame_, 0);
            }
            // Brings a frame back into a group that is shorter than expected, such as the 1 chosen
            // after turning. An empty group gives -1, for which GetCurrentBlock answers block 0.
            if (next >= n) {
                next = n - 1;
            }
            if (next != frame_) {
                frame_ = next;
                SetBlockIndex(GetCurrentBlock());
            }
        }
    }
    // The event goes out last, so its handlers see the block already changed.
    JnStdPanel::Tick();
}

void JnDisplaySimple::SetGroupFrameCount(int32_t group, int32_t count) {
    // The first group keeps at least one frame, so the sum is never 0, a block count that
    // SetNumBlock would refuse.
    if (group < 1 || group > kGroups || count < (group == 1 ? 1 : 0) ||
        counts_[group - 1] == count) {
        return;
    }
    counts_[group - 1] = count;
    int64_t sum = 0;
    for (int32_t c : counts_) {
        sum += c;  // counts come from forms: eight of them may pass 32 bits
    }
    // The block count has to grow before the restart, because SetBlockIndex ignores an index at or
    // above it.
    SetNumBlock(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)));
    // In a button Refresh may pick another group, now that one has appeared or gone. The restart
    // is still needed when the group stays the same, since its first block moves with the counts
    // before it.
    Refresh();
    RestartGroup();
}

// Only the settings go back. The group, the frame and the block count stay until a later call
// changes them.
void JnDisplaySimple::ResetGroups() {
    counts_ = {1, 0, 0, 0, 0, 0, 0, 0};
    wait_ = 1;
    type_ = patLoop;
    counter_ = 0;
    direction_ = kForward;
}

void JnDisplaySimple::SetAnimeWait(int32_t wait) {
    if (wait >= 0 && wait != wait_) {
        wait_ = wait;
    }
}

void JnDisplaySimple::SetAnimeType(int32_t type) {
    if (type < patLoop || type > patStop || type == type_) {
        return;
    }
    type_ = type;
    // A panel that had stopped on frame 3 of four goes on to frame 2 at its next step, where a
    // forward direction would suit loop and stop.
    if (type == patTurn) {
        if (direction_ == kStopped) {
            direction_ = kBackward;
        }
    } else {
        direction_ = kForward;
    }
}

// ---- JnDisplayProgram ------------------------------------------------------

JnDisplayProgram::~JnDisplayProgram() {
    stat_.SetData(nullptr);
}

bool JnDisplayProgram::HasGroup(int32_t n) const {
    // HasData only tells that a program is attached; the length is 0 while that program is not
    // loaded, so such a group does not exist.
    return n >= 0 && n < JnAnimeData::kPatterns && stat_.HasData() && stat_.GetPatternLength(n) > 0;
}

int32_t JnDisplayProgram::GetGroupFrameCount(int32_t n) const {
    return stat_.GetPatternLength(n);
}

int32_t JnDisplayProgram::GetCurrentBlock() const {
    return stat_.Image();
}

void JnDisplayProgram::RestartGroup() {
    if (group_ >= 0) {
        stat_.SetPattern(group_);
    }
    // Read back from the player because SetPattern refuses a group above 15 and then leaves the
    // player where it was.
    frame_ = stat_.Frame();
    SetBlockIndex(GetCurrentBlock());
}

// Here frame_ goes into the player, the opposite way from Tick and RestartGroup, which copy it
// out. The player's tick counter is not reset.
void JnDisplayProgram::ApplyFrame() {
    stat_.LoadFrame(frame_);
    SetBlockIndex(GetCurrentBlock());
}

void JnDisplayProgram::Refresh() {
    if (frame_ != 0) {
        frame_ = 0;
        ApplyFrame();
    }
    Invalidate();
}

void JnDisplayProgram::Tick() {
    // Update uses up a tick, so it has to come last in the test: a hidden panel's program stands
    // still and goes on from the same point when shown.
    if (IsVisible() && stat_.HasData() && stat_.Update()) {
        frame_ = stat_.Frame();
        SetBlockIndex(GetCurrentBlock());
    }
    JnStdPanel::Tick();
}

void JnDisplayProgram::ShareImage(JnDisplayProgram* panel, JnDisplayProgram* source) {
    if (panel == nullptr || source == nullptr || panel == source) {
        return;
    }
    ::ShareImage(panel, source);
    const JnAnimeData* data = source->AnimeData();
    // A program that both panels already show is skipped, so letting go and sharing happen only
    // when the panel really changes programs.
    if (data != panel->AnimeData()) {
        shared_pictures::LetAnimeData(panel->AnimeData(), false);
        shared_pictures::Share(data);
        panel->SetAnimeData(data);
    }
    if (data != nullptr && data->IsLoaded()) {
        panel->SetNumBlock(data->BlockCount());
    }
    // For a button, Refresh picks the group that suits the new program but restarts only a changed
    // one. RestartGroup makes the player enter the pattern in every case.
    panel->Refresh();
    panel->RestartGroup();
}

void JnDisplayProgram::ClearImage(JnDisplayProgram* panel) {
    if (panel == nullptr) {
        return;
    }
    ::ClearImage(panel);
    shared_pictures::LetAnimeData(panel->AnimeData(), false);
    panel->SetAnimeData(nullptr);
    panel->Refresh();
    panel->RestartGroup();
}

// ---- Buttons ---------------------------------------------------------------

int32_t ChooseButtonGroup(const JnButtonState& state, bool pressed, const JnDisplayAnime& panel) {
    // Gives the first listed group that exists, or 0 when none does, without asking whether group
    // 0 has frames.
    auto first = [&panel](std::initializer_list<int32_t> groups) {
        for (int32_t g : groups) {
            if (panel.HasGroup(g)) {
                return g;
            }
        }
        return 0;
    };
    // A disabled button without group 4 falls through and looks like an enabled one, hover and
    // press included.
    if (!state.enabled && panel.HasGroup(4)) {
        return 4;
    }
    const bool hover = state.hover;
    // A selected button with only groups 0, 1 and 3 shows 3 whether or not it is pressed. Group 1
    // is not tried here, so with only 0 and 1 it shows 0 even under the mouse.
    if (state.selected) {
        if (pressed) {
            return hover ? first({6, 5, 2, 3}) : first({6, 2, 3});
        }
        return hover ? first({5, 2, 3}) : first({2, 3});
    }
    if (pressed) {
        return hover ? first({3, 1}) : first({3});
    }
    return hover ? first({1}) : 0;
}

template <class Base>
void JnDisplayButton<Base>::SetEnabled(bool on) {
    if (on != button_.enabled) {
        button_.enabled = on;
        Refresh();
    }
}

template <class Base>
void JnDisplayButton<Base>::SetSelected(bool on) {
    if (on != button_.selected) {
        button_.selected = on;
        Refresh();
    }
}

template <class Base>
void JnDisplayButton<Base>::SetAutoFocus(bool on) {
    button_.autoFocus = on;
    // Hover starts out false even if the mouse is already over the button; the next MouseEnter
    // sets it.
    button_.hover = false;
    if (HasHoverLook()) {
        Refresh();
    }
}

template <class Base>
void JnDisplayButton<Base>::Refresh() {
    // Only the simple kind has these two members. The program kind keeps its timing in the player,
    // and the compile-time test keeps the names out of that instantiation.
    if constexpr (std::is_base_of_v<JnDisplaySimple, Base>) {
        this->counter_ = 0;
        this->direction_ = JnDisplaySimple::kForward;
    }
    const int32_t group = ChooseButtonGroup(button_, this->IsPressed(), *this);
    // When the group stays, the current frame stays too, so a state change that leads to the same
    // look does not make the animation jump.
    if (group != this->group_) {
        this->group_ = group;
        this->RestartGroup();
    }
    this->Invalidate();
}

template <class Base>
void JnDisplayButton<Base>::Click() {
    if (button_.enabled) {
        Base::Click();
    }
}

template <class Base>
void JnDisplayButton<Base>::MouseDown(int32_t button, int32_t flags, int32_t x, int32_t y) {
    // The panel has set its pressed flag before this call, so Refresh already sees it. The event
    // comes last, and no member is touched after its handlers have run.
    if (HasPressedLook()) {
        Refresh();
    }
    Base::MouseDown(button, flags, x, y);
}

template <class Base>
void JnDisplayButton<Base>::MouseUp(int32_t button, int32_t flags, int32_t x, int32_t y) {
    if (HasPressedLook()) {
        Refresh();
    }
    Base::MouseUp(button, flags, x, y);
}

template <class Base>
void JnDisplayButton<Base>::MouseEnter() {
    if (button_.autoFocus) {
        button_.hover = true;
        if (HasHoverLook()) {
            Refresh();
        }
    }
    Base::MouseEnter();
}

template <class Base>
void JnDisplayButton<Base>::MouseLeave() {
    if (button_.autoFocus) {
        button_.hover = false;
        if (HasHoverLook()) {
            Refresh();
        }
    }
    Base::MouseLeave();
}

template <class Base>
void JnDisplayButton<Base>::Reset() {
    if (button_.autoFocus) {
        button_.hover = false;
    }
    // The panel's reset clears the pressed flag, so Refresh has to follow it to choose a group
    // from the cleared state.
    JnDisplayPanel::Reset();
    Refresh();
}

// The member bodies are visible only in this source, and the header declares these instantiations
// extern. Another base class needs a line in both places.
template class JnDisplayButton<JnDisplaySimple>;
template class JnDisplayButton<JnDisplayProgram>;

// ---- Sharing ---------------------------------------------------------------

void ShareImage(JnStdPanel* panel, JnStdPanel* source) {
    if (panel == nullptr || source == nullptr || panel == source) {
        return;
    }
    if (source->Image() != panel->Image()) {
        shared_pictures::LetImage(panel->Image(), false);
        shared_pictures::Share(source->Image());
        panel->SetImage(source->Image());
    }
    if (source->Alpha() != panel->Alpha()) {
        shared_pictures::LetAlpha(panel->Alpha(), false);
        shared_pictures::Share(source->Alpha());
        panel->SetAlpha(source->Alpha());
    }
    panel->SetDrawMode(source->DrawMode());
}

void ClearImage(JnStdPanel* panel) {
    if (panel == nullptr) {
        return;
    }
    // The pointer is kept in a local because SetImage(nullptr) makes the panel forget it. The
    // panel stops pointing at the image before letting go, which may release it.
    if (JnBaseImage* image = panel->Image()) {
        panel->SetImage(nullptr);
        shared_pictures::LetImage(image, false);
        // SizeFromImage acts only while there is an image, so the size without one is set here.
        if (panel->AutoSize()) {
            panel->SetSize(panel->GetImageWidth(), panel->GetImageHeight() / panel->NumBlock());
        }
    }
    if (JnBaseAlpha* alpha = panel->Alpha()) {
        panel->SetAlpha(nullptr);
        shared_pictures::LetAlpha(alpha, false);
    }
    panel->SetDrawMode(kDrawOpaque);
}

// ---- Loading ---------------------------------------------------------------

bool LoadAnime(const char* name, JnFileSystem& files, JnAnimeData*& data) {
    data = nullptr;
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (tracker == nullptr) {
        return false;
    }
    JnMemoryStream* stream = files.LoadFile(name);
    if (stream == nullptr) {
        return false;  // "FileOpen Error"
    }
    data = tracker->CreateAnimeData();
    const bool ok = data != nullptr && data->Load(stream);  // "Alloc Error", "JnAnimeLoad Error"
    // The stream is given back whether or not the load worked. A program that was created but
    // failed to load is released next, so a failure leaves neither behind.
    files.FreeFile(stream);
    if (!ok && data != nullptr) {
        tracker->ReleaseAnimeData(data);
    }
    data = ok ? data : nullptr;
    return ok;
}

bool LoadAnimePanelFiles(const char* imageName, const char* animeName, JnDisplayProgram* panel,
                         JnFileSystem& files) {
    if (panel == nullptr || !LoadPanelImage(imageName, *panel, files)) {
        return false;
    }
    JnAnimeData* data = nullptr;
    if (!LoadAnime(animeName, files, data)) {
        return false;
    }
    panel->SetAnimeData(data);
    if (data->Header() != nullptr) {
        panel->SetNumBlock(data->BlockCount());
    }
    panel->Refresh();
    panel->RestartGroup();
    return true;
}

bool LoadAnimePanel(const char* name, JnDisplayProgram* panel, JnFileSystem& files) {
    const std::string base = name ? name : "";
    // The joined names are temporaries that live until the call returns, so their character
    // pointers must not be kept beyond it.
    return LoadAnimePanelFiles((base + ".png").c_str(), (base + ".anm").c_str(), panel, files);
}

void ReleaseAnimePanel(JnDisplayProgram* panel) {
    if (panel == nullptr) {
        return;
    }
    // Remembered before the panel is cleared, and let go only after the player no longer points at
    // it.
    const JnAnimeData* data = panel->AnimeData();
    ReleasePanelImage(*panel);
    panel->SetAnimeData(nullptr);
    shared_pictures::LetAnimeData(data, true);
    panel->Refresh();
    panel->RestartGroup();
}
