#include "engine/path_helpers.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text_conversion.h"
#include "platform/files.h"

namespace {

std::mutex& CommandLineMutex() {
    static auto* m = new std::mutex;  // never destroyed: usable during exit
    return *m;
}

std::vector<std::string>& CommandLine() {
    static auto* args = new std::vector<std::string>;
    return *args;
}

std::u16string_view WideView(const char16_t* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// A wide path as a UTF-8 path with `/` separators; false for an empty path
// or one that no file name can hold.
bool WideToPath(const char16_t* path, std::string& out) {
    const auto view = WideView(path);
    return !view.empty() && platform::WidePathToUtf8(view, out);
}

// UTF-8 text as code page 932; empty when either conversion fails.
JnStringA Utf8ToNarrow(const std::string& text) {
    std::u16string wide;
    JnStringA narrow;
    if (!text.empty() && platform::Utf8ToUtf16(text, wide)) {
        narrow.AssignWide(wide.c_str());
    }
    return narrow;
}

template <class C>
bool IsSeparator(C c) {
    return c == C('\\') || c == C('/') || c == C(':');
}

// The length of the folder part of a path whose separators (in scan order,
// single-byte characters only) end at `last`, with the separator before it
// at `previous` (-1 when none).
int32_t FolderLength(int32_t last, int32_t previous, bool lastIsColon) {
    if (last < 0) {
        return 0;
    }
    // A root, a colon, or a separator right after another one stays.
    if (last == 0 || lastIsColon || previous == last - 1) {
        return last + 1;
    }
    return last;
}

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; argv && i < argc; ++i) {
        args.emplace_back(argv[i] ? argv[i] : "");
    }
    std::lock_guard<std::mutex> lock(CommandLineMutex());
    CommandLine() = std::move(args);
}

int GetCommandLineArgCount() {
    std::lock_guard<std::mutex> lock(CommandLineMutex());
    return static_cast<int>(CommandLine().size());
}

JnStringA GetCommandLineArg(int index) {
    std::string arg;
    {
        std::lock_guard<std::mutex> lock(CommandLineMutex());
        const auto& args = CommandLine();
        if (index < 0 || static_cast<std::size_t>(index) >= args.size()) {
            return JnStringA();
        }
        arg = args[static_cast<std::size_t>(index)];
    }
    return Utf8ToNarrow(arg);
}

bool SetCurrentDir(const char* path) {
    if (!path || !*path) {
        return false;
    }
    const JnStringW wide = JnStringW::FromAnsiText(path);
    return SetCurrentDirW(wide.CStr());
}

bool SetCurrentDirW(const char16_t* path) {
    std::string utf8;
    return WideToPath(path, utf8) && platform::SetCurrentDirectory(utf8);
}

JnStringA GetModulePath() {
    return Utf8ToNarrow(platform::ModulePath());
}

JnStringW GetModulePathW() {
    const std::string utf8 = platform::ModulePath();
    std::u16string wide;
    if (utf8.empty() || !platform::Utf8ToUtf16(utf8, wide)) {
        return JnStringW();
    }
    return JnStringW(wide.c_str());
}

JnStringA ExtractFileDir(const char* path) {
    if (!path) {
        return JnStringA();
    }
    const std::string_view text(path);
    int32_t last = -1;
    int32_t previous = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(b)) {
            ++i;  // the second byte is never a separator
            continue;
        }
        if (IsSeparator(text[i])) {
            previous = last;
            last = static_cast<int32_t>(i);
        }
    }
    const bool colon = last >= 0 && text[static_cast<std::size_t>(last)] == ':';
    return JnStringA::FromBuffer(path, FolderLength(last, previous, colon));
}

JnStringW ExtractFileDirW(const char16_t* path) {
    const auto text = WideView(path);
    int32_t last = -1;
    int32_t previous = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;  // a surrogate pair is one character
            continue;
        }
        if (IsSeparator(u)) {
            previous = last;
            last = static_cast<int32_t>(i);
        }
    }
    const bool colon = last >= 0 && text[static_cast<std::size_t>(last)] == u':';
    const auto length = static_cast<std::size_t>(FolderLength(last, previous, colon));
    return JnStringW(std::u16string(text.substr(0, length)).c_str());
}

bool FileExists(const char16_t* path) {
    std::string utf8;
    return WideToPath(path, utf8) && platform::IsRegularFile(utf8);
}

bool ForceDirectories(const char16_t* path) {
    std::string remaining;
    if (!WideToPath(path, remaining)) {
        return false;
    }
    if (remaining.size() > 1 && remaining.back() == '/') {
        remaining.pop_back();
    }
    std::string built;
    std::size_t pos = 0;
    if (remaining.front() == '/') {
        built = "/";  // the root exists
        pos = 1;
    }
    while (pos < remaining.size()) {
        auto next = remaining.find('/', pos);
        if (next == std::string::npos) {
            next = remaining.size();
        }
        const std::string_view level(remaining.data() + pos, next - pos);
        pos = next + 1;
        if (level.empty()) {
            continue;  // a doubled separator
        }
        if (!built.empty() && built.back() != '/') {
            built.push_back('/');
        }
        built.append(level);
        // An existing level in another letter case is used as it is.
        built = platform::ResolvePathCase(built);
        if (!platform::IsDirectory(built) && !platform::MakeDirectory(built)) {
            return false;
        }
    }
    return platform::IsDirectory(built);
}
