#pragma once

// A client of the clipboard on its own X connection, as another program:
// asks the CLIPBOARD owner for a target and reads the reply's property.
// Header-only; the suites that include it link Xlib through the platform
// library. Include it after every other header: Xlib defines None, Bool and
// Status as macros.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {

// A client of the clipboard on its own connection, as another program.
class SelectionReader {
public:
    explicit SelectionReader(Display* display) : display_(display) {
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        property_ = XInternAtom(display, "LUMIVANE_TEST", False);
    }
    ~SelectionReader() { XDestroyWindow(display_, window_); }

    // Asks for `target` and returns the reply's property (empty with
    // `refused` set when the owner answered None).
    std::vector<uint8_t> Read(const char* target, Atom& type, bool& refused) {
        Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
        XConvertSelection(display_, clipboard, XInternAtom(display_, target, False), property_,
                          window_, CurrentTime);
        XFlush(display_);
        XEvent event;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event)) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no answer for " << target;
                refused = true;
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        refused = event.xselection.property == None;
        if (refused) {
            return {};
        }
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, window_, property_, 0, 0x7fffffff, True, AnyPropertyType,
                           &type, &format, &count, &after, &data);
        size_t bytes = count * (format == 32 ? sizeof(long) : format / 8);
        std::vector<uint8_t> result(data, data + bytes);
        if (format == 32) {
            // Xlib hands 32-bit items as longs: keep them as atoms.
            result.clear();
            for (unsigned long i = 0; i < count; ++i) {
                Atom a = reinterpret_cast<Atom*>(data)[i];
                result.insert(result.end(), reinterpret_cast<uint8_t*>(&a),
                              reinterpret_cast<uint8_t*>(&a) + sizeof a);
            }
        }
        XFree(data);
        return result;
    }

private:
    Display* display_;
    Window window_;
    Atom property_;
};

}  // namespace testsupport
