#pragma once

// The clipboard, for the screen pictures the game puts there.
//
// `Clipboard` takes a device-independent bitmap: a Windows bitmap
// information header (40 bytes or more) followed by its colour masks or
// table and its rows, exactly as a BMP file holds them after its 14-byte file
// header. The clipboard keeps its own copy until another one replaces it.
//
// `X11Clipboard` is the desktop's: an X11 selection owner on its own
// connection and its own thread. `SetBitmap` makes it the owner of CLIPBOARD
// and it answers requests for TARGETS and "image/bmp" (the BMP file: the
// file header, then the bitmap) until another client takes the selection or
// the object is destroyed, which gives the selection up. Without a display
// it is not connected and every `SetBitmap` fails.
//
// Thread rule: every operation may be called from any thread. The X11
// clipboard's thread makes all of its Xlib calls after construction; its one
// lock is never held while waiting for the X server.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// The BMP file of a device-independent bitmap: the 14-byte file header
// ("BM", file size, two reserved zeros, offset of the rows) followed by the
// bitmap. False (and `out` empty) when `dib` is not a bitmap: shorter than
// its header, a header size below 40, or masks and colour table beyond its end.
bool BmpFileFromDib(const uint8_t* dib, size_t size, std::vector<uint8_t>& out);

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the contents with the bitmap. False when it could not be
    // placed (not a bitmap, no display, or the selection was refused); the
    // caller reports it.
    virtual bool SetBitmap(const uint8_t* dib, size_t size) = 0;
};

class X11Clipboard : public Clipboard {
public:
    // Connects to `displayName` (null: $DISPLAY) and starts the thread.
    explicit X11Clipboard(const char* displayName = nullptr);
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    bool IsConnected() const;
    // Waits until the thread owns the selection with the new picture (at
    // most 5 s); false when the display refused it or did not answer.
    bool SetBitmap(const uint8_t* dib, size_t size) override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The program's clipboard: an `X11Clipboard` on $DISPLAY, made at the first
// call and destroyed (the selection given up) at exit.
Clipboard& SystemClipboard();

}  // namespace platform
