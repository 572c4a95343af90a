#pragma once

// Engine strings in tests: their contents as standard strings (for
// comparisons and failure messages), and wide strings made from UTF-8.

#include <string>

#include "engine/strings.h"
#include "platform/files.h"

namespace testsupport {

inline std::string Text(const JnStringA& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

inline std::u16string Text(const JnStringW& s) {
    return std::u16string(s.CStr(), static_cast<size_t>(s.Length()));
}

inline JnStringW Wide(const std::string& utf8) {
    std::u16string w;
    platform::Utf8ToUtf16(utf8, w);
    return JnStringW(w.c_str());
}

}  // namespace testsupport
