/*
 * Sends text to stderr or, while captures live, to the installed one; a single mutex guards the
 * capture pointer and the captured texts, so writes from several threads do not interleave.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex& OutputMutex() {
    static auto* m = new std::mutex;  // never destroyed: usable during exit
    return *m;
}

DebugCapture* g_capture = nullptr;

}  // namespace

void DebugOutput(std::string_view text) {
    std::lock_guard<std::mutex> lock(OutputMutex());
    if (g_capture) {
        g_capture->text_.append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

DebugCapture::DebugCapture() {
    std::lock_guard<std::mutex> lock(OutputMutex());
    // The capture replaced here is kept so that the destructor can hand the output back to it;
    // null means stderr.
    previous_ = g_capture;
    g_capture = this;
}

DebugCapture::~DebugCapture() {
    std::lock_guard<std::mutex> lock(OutputMutex());
    if (g_capture == this) {
        g_capture = previous_;
    }
}

std::string DebugCapture::Text() const {
    std::lock_guard<std::mutex> lock(OutputMutex());
    return text_;
}

void DebugCapture::Clear() {
    std::lock_guard<std::mutex> lock(OutputMutex());
    text_.clear();
}

}  // namespace platform
