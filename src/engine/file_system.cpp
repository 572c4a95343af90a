/*
 * Resolves a data name to one of two mounted sources and hands out a stream for it. Mounting sets
 * archiveMode_, which decides whether FindSource asks the packs or builds folder paths; OpenAt and
 * LoadFile then open from the source it numbered. Both enter the stream in records_, and the
 * closing calls take it out again before deleting it. The destructor logs whatever is still
 * recorded.
 */
#include "engine/file_system.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "engine/object_tracker.h"
#include "engine/pack.h"
#include "engine/stream.h"
#include "engine/text_conversion.h"
#include "platform/files.h"

namespace {

// The view borrows the string's characters, so it must not outlive `s`.
std::u16string_view View(const JnStringW& s) {
    return std::u16string_view(s.CStr(), s.Length());
}

bool IsRegularFileW(const JnStringW& path) {
    std::string utf8;
    return platform::WidePathToUtf8(View(path), utf8) && !utf8.empty() &&
           platform::IsRegularFile(utf8);
}

// Turns "C:\Data" into "C:\Data\". An empty path stays empty, which FindSource takes to mean that
// there is no second folder.
JnStringW WithBackslash(const JnStringW& path) {
    JnStringW out = path;
    const int32_t n = out.Length();
    if (n > 0 && out.CStr()[n - 1] != u'\\') {
        out += u"\\";
    }
    return out;
}

}  // namespace

// The return address is read here and not in a helper, so that it points into the code that asked
// for the object.
JnFileSystem* JnObjTracker::CreateFileSystem() {
    return CreateAt<JnFileSystem>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseFileSystem(JnFileSystem*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}

JnFileSystem::JnFileSystem() = default;

JnFileSystem::~JnFileSystem() {
    if (log_.IsSet()) {
        // Newest first, and before Unmount, so the log callback still sees the mounted state. The
        // records do not own their streams, so the streams are reported but not deleted.
        for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
            try {
                char text[64];
                // Keeps the low 32 bits to fit the eight digits: 0x7F1234567890 prints as
                // 34567890.
                const auto stream = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(it->stream));
                if (it->name.Length() > 0) {
                    std::snprintf(text, sizeof text, "] %08" PRIx32 ":Call(%08" PRIx32 ")", stream,
                                  it->callSite);
                    const std::string line = std::string("NotClose[") + it->name.CStr() + text;
                    log_.Invoke(this, JnStringA(line.c_str()));
                } else {
                    std::snprintf(text, sizeof text, "NotClose %08" PRIx32 ":Call(%08" PRIx32 ")",
                                  stream, it->callSite);
                    log_.Invoke(this, JnStringA(text));
                }
            } catch (const std::exception&) {
                // The record is dropped all the same.
            }
        }
    }
    records_.clear();
    Unmount();
}

// Decided when the stream is opened: one opened before a log is installed keeps call site 0, even
// if that log later reports it.
uint32_t JnFileSystem::CallSite(const void* returnAddress) const {
    if (!log_.IsSet() || !returnAddress) {
        return 0;
    }
    // The return address less one lies inside the call instruction.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(returnAddress) - 1);
}

// A report that throws a standard exception is dropped, so logging cannot change the result of the
// open or load being reported.
void JnFileSystem::Report(const char* what, uint32_t callSite, const char* name) {
    if (!log_.IsSet()) {
        return;
    }
    try {
        char text[64];
        std::snprintf(text, sizeof text, "%s Call(%08" PRIx32 ") [", what, callSite);
        const std::string line = std::string(text) + (name ? name : "") + "]";
        log_.Invoke(this, JnStringA(line.c_str()));
    } catch (const std::exception&) {
    }
}

// Leaves records_ and log_ alone, so streams handed out earlier stay recorded across a remount.
void JnFileSystem::Unmount() {
    pack1_.reset();
    pack2_.reset();
    folder1_.Clear();
    folder2_.Clear();
    mounted_ = false;
    archiveMode_ = false;
}

// The old mount is gone before the new path is tested, so a failure leaves nothing mounted.
bool JnFileSystem::SetPack(const JnStringW& path) {
    Unmount();
    if (!IsRegularFileW(path)) {
        return false;
    }
    auto pack = std::make_unique<JnPack>();
    if (!pack->Open(path)) {
        return false;
    }
    pack1_ = std::move(pack);
    mounted_ = true;
    archiveMode_ = true;
    return true;
}

bool JnFileSystem::SetPacks(const JnStringW& first, const JnStringW& second) {
    Unmount();
    if (!IsRegularFileW(first) || !IsRegularFileW(second)) {
        return false;
    }
    // Both archives open into locals first; if the second fails, the first is released too and no
    // half mount remains.
    auto a = std::make_unique<JnPack>();
    auto b = std::make_unique<JnPack>();
    if (!a->Open(first) || !b->Open(second)) {
        return false;
    }
    pack1_ = std::move(a);
    pack2_ = std::move(b);
    mounted_ = true;
    archiveMode_ = true;
    return true;
}

// The folder is not checked for existence; a wrong path shows up later as names that are not
// found.
bool JnFileSystem::SetFolder(const JnStringW& path) {
    Unmount();
    folder1_ = WithBackslash(path);
    mounted_ = true;
    return true;
}

bool JnFileSystem::SetFolders(const JnStringW& first, const JnStringW& second) {
    Unmount();
    folder1_ = WithBackslash(first);
    folder2_ = WithBackslash(second);
    mounted_ = true;
    return true;
}

bool JnFileSystem::IsSafeName(const char* name) {
    if (!name || !*name) {
        return false;
    }
    const auto first = static_cast<unsigned char>(name[0]);
    if (first == '\\' || first == '/') {
        return false;
    }
    // Walk the components, stepping over double-byte characters so that a
    // second byte 0x5C is no separator.
    const size_t n = std::strlen(name);
    size_t start = 0;
    // Runs up to and including the terminator, so the last component is checked as well: in "a/.."
    // the check at i = 4 has start = 2 and finds "..".
    for (size_t i = 0; i <= n; ++i) {
        const auto c = i < n ? static_cast<unsigned char>(name[i]) : 0;
        // A lead byte at the very end steps past the terminator and ends the loop. Its component
        // holds that byte, so it cannot be "..".
        if (i < n && IsSjisLeadByte(c)) {
            ++i;
            continue;
        }
        if (c == ':') {
            return false;
        }
        if (c == '\\' || c == '/' || c == 0) {
            // Only a component of exactly two dots is refused; "a..b" and "..." pass.
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

// `which` counts from 0, while FindSource numbers the sources from 1.
std::string JnFileSystem::FolderPath(int which, const char* name) const {
    if (!IsSafeName(name)) {
        return std::string();
    }
    const JnStringW wideName = JnStringW::FromAnsiText(name);
    // Without this test an empty conversion would yield the path of the folder itself.
    if (wideName.Length() == 0) {
        return std::string();
    }
    const JnStringW full = (which == 0 ? folder1_ : folder2_).Concat(wideName);
    std::string utf8;
    if (!platform::WidePathToUtf8(View(full), utf8)) {
        return std::string();
    }
    return utf8;
}

bool JnFileSystem::FolderHas(int which, const char* name) const {
    const std::string path = FolderPath(which, name);
    return !path.empty() && platform::IsRegularFile(path);
}

int JnFileSystem::FindSource(const char* name) const {
    if (!mounted_ || !name) {
        return 0;
    }
    if (archiveMode_) {
        if (pack1_ && pack1_->Find(name) >= 0) {
            return 1;
        }
        if (pack2_ && pack2_->Find(name) >= 0) {
            return 2;
        }
        return 0;
    }
    if (FolderHas(0, name)) {
        return 1;
    }
    // Joining a name to an empty folder would give the bare name, looked up outside any mounted
    // folder, so an empty second folder is skipped.
    if (folder2_.Length() > 0 && FolderHas(1, name)) {
        return 2;
    }
    return 0;
}

bool JnFileSystem::Exists(const char* name) const {
    return FindSource(name) != 0;
}

// A failed insertion costs only the record: CloseFile and FreeFile delete a stream whether or not
// it is recorded. The name is kept only if recordNames_ is on at this moment.
void JnFileSystem::Record(JnStream* stream, uint32_t callSite, const char* name) {
    try {
        records_.push_back(
            {stream, callSite, recordNames_ && name ? JnStringA(name) : JnStringA()});
    } catch (const std::exception&) {
        // The stream is handed out unrecorded.
    }
}

JnStream* JnFileSystem::OpenFile(const char* name) {
    return OpenAt(name, CallSite(__builtin_return_address(0)), true);
}

// LoadFile passes `report` as false because it reports the failure itself under its own label.
JnStream* JnFileSystem::OpenAt(const char* name, uint32_t callSite, bool report) {
    const auto fail = [&]() -> JnStream* {
        if (report) {
            Report("FileOpenErr", callSite, name);
        }
        return nullptr;
    };
    const int source = FindSource(name);
    if (source == 0) {
        return fail();
    }
    JnStream* stream = nullptr;
    if (archiveMode_) {
        // FindSource returns 2 only when pack2_ exists, so the pointer chosen here is not null.
        stream = (source == 1 ? pack1_ : pack2_)->LoadEntry(name);
    } else {
        const std::string path = FolderPath(source - 1, name);
        std::u16string wide;
        if (!platform::Utf8ToUtf16(path, wide)) {
            return fail();
        }
        stream = new JnFileStreamW(wide, 1);
    }
    if (!stream) {
        return fail();
    }
    if (!stream->IsOpen()) {
        delete stream;
        return fail();
    }
    // Recorded after the last failure exit, so a stream deleted above never leaves a record
    // behind.
    Record(stream, callSite, name);
    return stream;
}

JnMemoryStream* JnFileSystem::LoadFile(const char* name) {
    const uint32_t callSite = CallSite(__builtin_return_address(0));
    const auto fail = [&]() -> JnMemoryStream* {
        Report("FileLoadErr", callSite, name);
        return nullptr;
    };
    const int source = FindSource(name);
    if (source == 0) {
        return fail();
    }
    if (archiveMode_) {
        // There is no IsOpen test here, unlike in OpenAt, which is why an empty entry loads but
        // does not open.
        JnMemoryStream* stream = (source == 1 ? pack1_ : pack2_)->LoadEntry(name);
        if (!stream) {
            return fail();
        }
        Record(stream, callSite, name);
        return stream;
    }
    // OpenAt records this temporary stream, so each exit below must use CloseFile rather than a
    // plain delete.
    JnStream* file = OpenAt(name, callSite, false);
    if (!file) {
        return fail();
    }
    std::unique_ptr<JnMemoryStream> memory(new JnMemoryStream);
    const int64_t size = file->GetSize();
    // SetSize is called only for a size above 0; an empty file gives a memory stream that was
    // never sized.
    if (size < 0 || size > JnMemoryStream::kMaxSize || (size > 0 && !memory->SetSize(size))) {
        CloseFile(file);
        return fail();
    }
    // A short read counts as an error. The file is closed before the throw, and `memory` frees the
    // buffer during unwinding.
    if (size > 0 && file->Read(memory->Data(), static_cast<int32_t>(size)) != size) {
        CloseFile(file);
        ThrowReadError();
    }
    CloseFile(file);
    memory->Seek(0, 0);
    JnMemoryStream* out = memory.release();
    Record(out, callSite, name);
    return out;
}

// Compares addresses only and does not delete, so the caller still owns the stream afterwards.
bool JnFileSystem::ForgetStream(JnStream* stream) {
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (it->stream == stream) {
            records_.erase(it);
            return true;
        }
    }
    return false;
}

void JnFileSystem::CloseFile(JnStream*& stream) {
    if (!stream) {
        return;
    }
    // The record goes before the object does; a stale one could later match a new stream allocated
    // at the same address.
    ForgetStream(stream);
    delete stream;
    stream = nullptr;
}

void JnFileSystem::CloseFile(JnMemoryStream*& stream) {
    // A JnMemoryStream pointer cannot bind to a JnStream*& parameter, so a copy is passed. Only
    // the copy is nulled there, and the caller's pointer is cleared below.
    JnStream* base = stream;
    CloseFile(base);
    stream = nullptr;
}

// Takes the pointer by value, so the caller's own copy is left dangling and must not be used
// again.
void JnFileSystem::FreeFile(JnStream* stream) {
    if (!stream) {
        return;
    }
    ForgetStream(stream);
    delete stream;
}
