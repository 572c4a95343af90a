#pragma once

// The debugger output channel (what a Windows build sends to the debugger).
// Writes go to stderr unless a capture is installed, which tests use to read
// what was written. Thread-safe: any thread may write.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes `text` as it is (no line break is added).
void DebugOutput(std::string_view text);

// While an instance lives, every write is appended to its text instead of
// going to stderr. Captures nest; the newest one receives.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::string Text() const;
    void Clear();

private:
    friend void DebugOutput(std::string_view text);
    DebugCapture* previous_;
    std::string text_;
};

}  // namespace platform
