#pragma once

// A clipboard in memory: keeps the last bitmap it was given, or refuses
// every bitmap when told to fail.

#include <cstdint>
#include <vector>

#include "platform/clipboard.h"

namespace testsupport {

class MemoryClipboard : public platform::Clipboard {
public:
    bool SetBitmap(const uint8_t* dib, size_t size) override {
        ++calls;
        if (fail) {
            return false;
        }
        bitmap.assign(dib, dib + size);
        return true;
    }

    bool fail = false;
    int calls = 0;
    std::vector<uint8_t> bitmap;  // the device-independent bitmap last placed
};

}  // namespace testsupport
