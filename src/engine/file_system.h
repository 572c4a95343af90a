#pragma once

// `JnFileSystem`: the one way game code opens data files. It serves plain
// narrow names ("Scene.tbl", "Snow.bmp") from one or two pack archives, or
// from one or two folders of loose files standing in for them; the second
// source is asked only when the first lacks the name. Every stream handed
// out is recorded until it is given back (`CloseFile`, `FreeFile`,
// `ForgetStream`).
//
// Archive entries always load whole into memory streams. Folder files opened
// with `OpenFile` are read in place; `LoadFile` reads them whole.
//
// Names come from scripts and data as well as from code, so folder mode
// refuses absolute names, drive names and ".." components: a name can only
// reach files inside the mounted folders.
//
// An optional log callback receives the reports: a failed open or load
// ("FileOpenErr Call(%08x) [name]", "FileLoadErr Call(%08x) [name]", with the
// code address of the caller) and, at destruction, every stream not given
// back ("NotClose[name] %08x:Call(%08x)", or "NotClose %08x:Call(%08x)"
// unless the records keep names). Without a callback nothing is reported
// and call sites stay 0. The game installs none; tests do.
//
// Not thread-safe: used by one thread at a time. Streams handed out are
// independent objects.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/callbacks.h"
#include "engine/strings.h"

class JnPack;
class JnStream;
class JnMemoryStream;

struct JnFileRecord {
    JnStream* stream = nullptr;  // not owned by the record
    uint32_t callSite = 0;
    JnStringA name;
};

class JnFileSystem;
using JnFileSystemLogCB = JnBaseCBFunc2<void, JnFileSystem*, const JnStringA&>;

class JnFileSystem {
public:
    JnFileSystem();
    ~JnFileSystem();
    JnFileSystem(const JnFileSystem&) = delete;
    JnFileSystem& operator=(const JnFileSystem&) = delete;

    // Mounting; each unmounts first. Archives must exist as files and open.
    bool SetPack(const JnStringW& path);
    bool SetPacks(const JnStringW& first, const JnStringW& second);
    // Stores the folder (a backslash appended when missing); always true.
    bool SetFolder(const JnStringW& path);
    bool SetFolders(const JnStringW& first, const JnStringW& second);
    void Unmount();

    bool IsMounted() const { return mounted_; }
    bool IsArchiveMode() const { return archiveMode_; }

    bool Exists(const char* name) const;
    // 1 when the first source has the name, 2 when only the second, else 0.
    int FindSource(const char* name) const;
    // A new stream at position 0, given back with CloseFile; null when
    // missing or when the stream is not open (an archive entry of size 0).
    [[gnu::noinline]] JnStream* OpenFile(const char* name);
    // The whole file in memory at position 0, given back with FreeFile; an
    // archive entry of size 0 gives an empty stream. A folder file that
    // cannot be read whole throws std::runtime_error("Read Error") (the
    // streams it made are released first).
    [[gnu::noinline]] JnMemoryStream* LoadFile(const char* name);
    // Forgets the stream's record, deletes it and nulls the pointer.
    void CloseFile(JnStream*& stream);
    void CloseFile(JnMemoryStream*& stream);
    // Forgets the stream's record and deletes it.
    void FreeFile(JnStream* stream);
    // Removes the first record of the stream; true when one was found.
    bool ForgetStream(JnStream* stream);

    const std::vector<JnFileRecord>& OpenRecords() const { return records_; }

    // Installs a clone of `cb` (null removes it).
    void SetLogCallback(const JnFileSystemLogCB* cb) { log_.AssignCallback(cb); }
    // Records keep the names of the files they stand for.
    void SetRecordNames(bool on) { recordNames_ = on; }
    const JnStringW& Folder(int which) const { return which == 0 ? folder1_ : folder2_; }

    // True when a data name may be joined to a folder: relative, without a
    // drive and without ".." components (steps over double-byte characters).
    static bool IsSafeName(const char* name);

private:
    // The UTF-8 path of `name` inside folder `which`, or empty when the name
    // is refused.
    std::string FolderPath(int which, const char* name) const;
    bool FolderHas(int which, const char* name) const;
    void Record(JnStream* stream, uint32_t callSite, const char* name);
    uint32_t CallSite(const void* returnAddress) const;
    void Report(const char* what, uint32_t callSite, const char* name);
    JnStream* OpenAt(const char* name, uint32_t callSite, bool report);

    bool mounted_ = false;
    bool archiveMode_ = false;
    std::unique_ptr<JnPack> pack1_;
    std::unique_ptr<JnPack> pack2_;
    JnStringW folder1_;
    JnStringW folder2_;
    std::vector<JnFileRecord> records_;
    JnCallback<JnFileSystemLogCB> log_;
    bool recordNames_ = false;
};
