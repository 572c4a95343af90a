/*
 * Turns the events that panels receive into text, so that a test can compare a whole sequence with
 * a list of strings. Watch puts one listener per event kind on a panel; each listener adds its
 * panel's name and the text from Describe to the shared lines. Events sent before Watch are not
 * recorded, and Take drops what the setup has logged. The listeners refer back to the log, so it
 * must outlive the panels it watches and stay at the same address. Place builds the trees under
 * test, parents first.
 */
#pragma once

// Records what panels receive, one line per event ("a down0", "a move 5,5",
// "p opened", ...), through listeners that read nothing of the panel.

#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/display_panel.h"
#include "ui/std_panel.h"

namespace paneltest {

// A standard panel whose active flag a test can set (the root's stays
// false otherwise, so the front chain would never turn anything active).
class TestPanel : public JnStdPanel {
public:
    // Writes the flag alone and sends no event; children become active at the next update of the
    // front chain.
    void ForceActive(bool on) { active_ = on; }
};

class PanelLog {
public:
    // In order of arrival across all watched panels, so it also shows the order between panels.
    std::vector<std::string> lines;
    std::set<std::string> wheelStoppers;  // panels whose wheel listener sets the flag

    void Watch(JnDisplayPanel& panel, const std::string& name,
               std::initializer_list<int32_t> kinds) {
        for (int32_t kind : kinds) {
            // The panel takes ownership of the listener. Watching the same kind twice on one panel
            // would record each event twice.
            panel.AddEventListener(std::make_unique<Listener>(kind, name, *this));
        }
    }

    // Watches every mouse kind.
    void WatchMouse(JnDisplayPanel& panel, const std::string& name) {
        Watch(panel, name,
              {evMouseDown, evMouseUp, evMouseClick, evMouseMove, evMouseWheel, evMouseEnter,
               evMouseLeave});
    }

    std::vector<std::string> Take() {
        std::vector<std::string> out;
        // Swapping with an empty vector hands over the lines and leaves the log empty for the next
        // step.
        out.swap(lines);
        return out;
    }

private:
    class Listener : public JnEventListenerBase {
    public:
        Listener(int32_t kind, std::string name, PanelLog& log)
            : JnEventListenerBase(kind, false), name_(std::move(name)), log_(log) {}
        void Handle(JnEvent* event, bool*) override {
            // Recorded before the flag is set, so the panel that stops a wheel walk still appears
            // in the lines.
            log_.lines.push_back(name_ + " " + Describe(*event));
            if (auto* wheel = dynamic_cast<JnMouseWheelEvent*>(event)) {
                // Looked up at each wheel event, so a test may fill wheelStoppers after the panels
                // are watched.
                if (log_.wheelStoppers.count(name_) != 0 && wheel->handled != nullptr) {
                    *wheel->handled = true;
                }
            }
        }

    private:
        std::string name_;
        PanelLog& log_;
    };

    static std::string Describe(const JnEvent& event) {
        // Button and move events are told apart by class because their text needs the button or
        // the position; the rest follow by kind.
        if (const auto* b = dynamic_cast<const JnMouseButtonEvent*>(&event)) {
            return (event.kind == evMouseDown ? "down" : "up") + std::to_string(b->button);
        }
        if (const auto* m = dynamic_cast<const JnMouseMoveEvent*>(&event)) {
            return "move " + std::to_string(m->localX) + "," + std::to_string(m->localY);
        }
        switch (event.kind) {
            case evOpened:
                return "opened";
            case evClosed:
                return "closed";
            case evAttached:
                return "attached";
            case evDetached:
                return "detached";
            case evInvalidated:
                return "invalidated";
            case evKeyPress:
                return "keypress";
            case evKeyDown:
                return "keydown";
            case evKeyUp:
                return "keyup";
            case evMouseClick:
                return "click";
            case evMouseWheel:
                return "wheel";
            case evMouseEnter:
                return "enter";
            case evMouseLeave:
                return "leave";
            case evShown:
                return "shown";
            case evHidden:
                return "hidden";
            case evActivated:
                return "activated";
            case evDeactivated:
                return "deactivated";
            case evTick:
                return "tick";
            default: {
                // An unlisted kind is written in hexadecimal. A 32-bit value needs at most 8
                // digits and the final zero, so 16 bytes are enough.
                char text[16];
                std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(event.kind));
                return text;
            }
        }
    }
};

// A panel placed in a parent (or a root when `parent` is null), opened.
inline void Place(JnDisplayPanel& panel, JnDisplayPanel* parent, int32_t x, int32_t y, int32_t w,
                  int32_t h, bool open = true) {
    panel.SetPosition(x, y);
    panel.SetSize(w, h);
    if (parent != nullptr) {
        // Added before Open, so the opening already sees the parent and can update its front
        // chain. Each new child goes in front of the earlier ones.
        parent->AddChild(&panel);
    }
    if (open) {
        panel.Open();
    }
}

}  // namespace paneltest
