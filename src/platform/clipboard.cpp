/*
 * Places a bitmap on the X11 clipboard as a BMP file and serves it to other programs from a
 * background thread. SetBitmap converts the input, leaves it in State::pending under the mutex,
 * writes a byte to a pipe and waits. Run wakes from poll, Take claims the selection and reports
 * back through done and owned, and Answer later sends the bytes to requestors. The constructor
 * makes Xlib calls until the thread starts and the destructor makes them after joining it, so the
 * connection is used by one thread at a time.
 */
#include "platform/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace platform {

namespace {

// Assembles the value byte by byte, so it needs no alignment and does not depend on the machine's
// byte order: 28 00 00 00 gives 40.
uint32_t Read32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kBitFields = 3;

// Errors on the clipboard's connections (a requestor window that went away
// before the answer) are dropped; every other connection keeps the handler
// it had.
std::mutex g_displaysMutex;
std::set<Display*> g_displays;
XErrorHandler g_previousHandler = nullptr;

int IgnoreOwnErrors(Display* display, XErrorEvent* error) {
    {
        std::lock_guard lock(g_displaysMutex);
        if (g_displays.count(display) != 0) {
            return 0;
        }
    }
    return g_previousHandler != nullptr ? g_previousHandler(display, error) : 0;
}

void AddDisplay(Display* display) {
    static std::once_flag installed;
    // A second XSetErrorHandler call would return IgnoreOwnErrors itself, which would then forward
    // to itself without end; hence once per process.
    std::call_once(installed, [] { g_previousHandler = XSetErrorHandler(IgnoreOwnErrors); });
    std::lock_guard lock(g_displaysMutex);
    g_displays.insert(display);
}

void RemoveDisplay(Display* display) {
    std::lock_guard lock(g_displaysMutex);
    g_displays.erase(display);
}

}  // namespace

bool BmpFileFromDib(const uint8_t* dib, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (dib == nullptr || size < 40) {
        return false;
    }
    // Held in 64 bits, as are the sums below, so that a huge colour count cannot wrap past the
    // size check.
    uint64_t headerSize = Read32(dib);
    if (headerSize < 40 || headerSize > size) {
        return false;
    }
    uint16_t bitCount = Read16(dib + 14);
    uint32_t compression = Read32(dib + 16);
    uint64_t colours = Read32(dib + 32);
    // A count of zero stands for the full table at these depths: 8 bits means 256 entries of 4
    // bytes, so the rows start at 14 + 40 + 1024 = 1078.
    if (colours == 0 && bitCount >= 1 && bitCount <= 8) {
        colours = uint64_t{1} << bitCount;
    }
    uint64_t extra = colours * 4;
    if (headerSize == 40 && compression == kBitFields) {
        extra += 12;  // the three colour masks follow the short header
    }
    uint64_t total = kFileHeaderSize + uint64_t{size};
    if (headerSize + extra > size || total > UINT32_MAX) {
        return false;
    }
    out.resize(static_cast<size_t>(total));
    out[0] = 'B';
    out[1] = 'M';
    Put32(out.data() + 2, static_cast<uint32_t>(total));
    Put32(out.data() + 6, 0);
    Put32(out.data() + 10, static_cast<uint32_t>(kFileHeaderSize + headerSize + extra));
    std::memcpy(out.data() + kFileHeaderSize, dib, size);
    return true;
}

struct X11Clipboard::State {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0;
    Atom targets = 0;
    Atom imageBmp = 0;
    // Read end, then write end, of the pipe that interrupts poll.
    int wake[2] = {-1, -1};
    std::thread thread;

    std::mutex mutex;
    std::condition_variable answered;
    bool quit = false;
    uint64_t requests = 0;  // pictures handed to the thread
    uint64_t done = 0;      // pictures it has dealt with
    bool owned = false;     // the answer for `done`
    // Holds one picture: a newer one overwrites it if the thread has not taken it yet.
    std::vector<uint8_t> pending;

    // The thread's own.
    std::vector<uint8_t> served;  // the BMP file while the selection is ours

    void Run();
    void Take();
    void Answer(const XSelectionRequestEvent& request);
    void Wake() {
        char byte = 1;
        [[maybe_unused]] ssize_t n = write(wake[1], &byte, 1);
    }
};

X11Clipboard::X11Clipboard(const char* displayName) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.display = XOpenDisplay(displayName);
    if (s.display == nullptr) {
        return;
    }
    // Non-blocking on both ends: Run can read until the pipe is empty, and Wake cannot stall on a
    // full pipe, which is readable anyway.
    if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(s.display);
        s.display = nullptr;
        return;
    }
    AddDisplay(s.display);
    s.window = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), 0, 0, 1, 1, 0, 0, 0);
    s.clipboard = XInternAtom(s.display, "CLIPBOARD", False);
    s.targets = XInternAtom(s.display, "TARGETS", False);
    s.imageBmp = XInternAtom(s.display, "image/bmp", False);
    XFlush(s.display);
    s.thread = std::thread([&s] { s.Run(); });
}

X11Clipboard::~X11Clipboard() {
    State& s = *state_;
    if (s.display == nullptr) {
        return;
    }
    {
        // The flag has to be set before the wake byte; otherwise the thread could drain the byte,
        // see no flag and sleep in poll for good while join waits.
        std::lock_guard lock(s.mutex);
        s.quit = true;
    }
    s.Wake();
    s.thread.join();
    XDestroyWindow(s.display, s.window);
    // Collects the errors still on their way while the display is listed as ours.
    XSync(s.display, False);
    RemoveDisplay(s.display);
    XCloseDisplay(s.display);
    close(s.wake[0]);
    close(s.wake[1]);
}

bool X11Clipboard::IsConnected() const {
    return state_->display != nullptr;
}

bool X11Clipboard::SetBitmap(const uint8_t* dib, size_t size) {
    State& s = *state_;
    std::vector<uint8_t> file;
    if (s.display == nullptr || !BmpFileFromDib(dib, size, file)) {
        return false;
    }
    std::unique_lock lock(s.mutex);
    uint64_t request = ++s.requests;
    s.pending = std::move(file);
    lock.unlock();
    s.Wake();
    lock.lock();
    // The predicate is tested before sleeping, so an answer given between the wake and this wait
    // is not missed.
    bool answered =
        s.answered.wait_for(lock, std::chrono::seconds(5), [&] { return s.done >= request; });
    // If pictures 4 and 5 are taken together, done jumps to 5 and the caller of 4 gets false, as
    // its picture was replaced.
    return answered && s.done == request && s.owned;
}

void X11Clipboard::State::Run() {
    const int xfd = ConnectionNumber(display);
    for (;;) {
        // Xlib may have read events into its own queue during Take, where poll cannot see them, so
        // the queue is emptied before each sleep.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                Answer(event.xselectionrequest);
            } else if (event.type == SelectionClear &&
                       event.xselectionclear.selection == clipboard) {
                served.clear();  // another client holds the clipboard now
                served.shrink_to_fit();
            }
        }
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;  // interrupted
        }
        if ((fds[1].revents & POLLIN) != 0) {
            char buffer[64];
            while (read(wake[0], buffer, sizeof buffer) > 0) {
            }
            bool stop = false;
            {
                std::lock_guard lock(mutex);
                stop = quit;
            }
            if (stop) {
                break;
            }
            Take();
        }
    }
    // Setting the owner to None would also drop another client's selection, so the server is asked
    // first.
    if (!served.empty() && XGetSelectionOwner(display, clipboard) == window) {
        XSetSelectionOwner(display, clipboard, None, CurrentTime);
    }
    XSync(display, False);
}

// Becomes the owner of CLIPBOARD with the newest picture handed over.
void X11Clipboard::State::Take() {
    std::vector<uint8_t> picture;
    uint64_t request = 0;
    {
        std::lock_guard lock(mutex);
        // One Take can settle several wake-ups, so a later byte may find nothing new.
        if (done == requests) {
            return;
        }
        picture = std::move(pending);
        pending.clear();
        request = requests;
    }
    served = std::move(picture);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    // XSetSelectionOwner reports no failure; asking the server is how a refusal shows.
    bool ours = XGetSelectionOwner(display, clipboard) == window;
    if (!ours) {
        served.clear();
    }
    {
        std::lock_guard lock(mutex);
        done = request;
        owned = ours;
    }
    answered.notify_all();
}

void X11Clipboard::State::Answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // A reply that keeps None tells the requestor it was refused.
    reply.property = None;
    // Clients from before the current conventions name no property.
    Atom property = request.property != None ? request.property : request.target;
    if (request.selection == clipboard && !served.empty()) {
        if (request.target == targets) {
            // Xlib takes format 32 data as an array of longs, which fits Atom also where long has
            // 64 bits.
            Atom offered[2] = {targets, imageBmp};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(offered), 2);
            reply.property = property;
        } else if (request.target == imageBmp) {
            // One property change; a picture beyond the server's request
            // size is refused rather than cut.
            long limit = XExtendedMaxRequestSize(display);
            if (limit == 0) {
                limit = XMaxRequestSize(display);
            }
            // The limit counts 4-byte units: 65535 allows 262140 bytes, of which 64 are kept back
            // for the request's own header.
            if (served.size() + 64 <= static_cast<size_t>(limit) * 4) {
                XChangeProperty(display, request.requestor, property, imageBmp, 8, PropModeReplace,
                                served.data(), static_cast<int>(served.size()));
                reply.property = property;
            }
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

Clipboard& SystemClipboard() {
    static X11Clipboard clipboard;
    return clipboard;
}

}  // namespace platform
