#pragma once

// The stand-in menu screen: a full-screen panel showing a picture made in
// code and one button of a three-block strip made in code (normal, hovered,
// pressed). A click on the button is remembered until it is taken.
//
// Thread rule: as for the panel tree (ui/display_panel.h): the game thread
// builds and releases it, frames draw it under the frame mutex.

#include <cstdint>

class JnDisplaySBtn;
class JnEvent;
class JnObjTracker;
class JnStdPanel;

class StandInScreen {
public:
    static constexpr int32_t kWidth = 1280;
    static constexpr int32_t kHeight = 720;
    static constexpr int32_t kButtonWidth = 320;
    static constexpr int32_t kButtonHeight = 64;
    static constexpr int32_t kButtonX = (kWidth - kButtonWidth) / 2;
    static constexpr int32_t kButtonY = 520;
    // The fill of the three blocks (X8R8G8B8), normal, hovered, pressed.
    static constexpr uint32_t kButtonFill[3] = {0x2A5C7A, 0x3C86B0, 0x1C3E52};

    StandInScreen() = default;
    ~StandInScreen();
    StandInScreen(const StandInScreen&) = delete;
    StandInScreen& operator=(const StandInScreen&) = delete;

    // Makes the panels and pictures through the tracker and opens them;
    // false (nothing left) when one cannot be made.
    bool Create(JnObjTracker& tracker);
    // Releases everything it made (nothing when not created).
    void Release();

    JnStdPanel* Panel() const { return panel_; }
    JnDisplaySBtn* Button() const { return button_; }

    // True once after each click on the button.
    bool TakeClick();

private:
    void OnClick(JnEvent* event, bool* handled);

    JnObjTracker* tracker_ = nullptr;
    JnStdPanel* panel_ = nullptr;
    JnStdPanel* strip_ = nullptr;  // holds the button's picture, not in the tree
    JnDisplaySBtn* button_ = nullptr;
    bool clicked_ = false;
};
