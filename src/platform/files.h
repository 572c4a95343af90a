#pragma once

// The file layer: paths, file handles, folders, the atomic save and the user
// data folder, over POSIX. Everything above `platform` reaches the file system
// only through these functions.
//
// Paths here are UTF-8 with `/` separators. The game's data names use `\` and
// mix letter case freely, so callers turn wide names into paths with
// `WidePathToUtf8` and every lookup of an existing entry falls back to a
// comparison without regard to ASCII letter case when the exact name is not
// there (`ResolvePathCase`).
//
// Thread rule: every function may be called from any thread. A file handle is
// used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// ---- Path text -------------------------------------------------------------

// UTF-16 to UTF-8; a surrogate pair becomes one four-byte sequence. False
// (and `out` unchanged) for a lone surrogate, which no file name can hold.
bool Utf16ToUtf8(std::u16string_view text, std::string& out);
// UTF-8 to UTF-16 (characters beyond the basic plane become surrogate
// pairs). False (and `out` unchanged) for a malformed, overlong or cut
// sequence or a surrogate code point.
bool Utf8ToUtf16(std::string_view text, std::u16string& out);

// A data name as a path: every `\` becomes `/`.
std::string DataNameToPath(std::string_view name);
// A wide data name as a UTF-8 path (`\` becomes `/`). False for a lone
// surrogate.
bool WidePathToUtf8(std::u16string_view name, std::string& out);

// ---- Lookup ----------------------------------------------------------------

// The path of an existing entry that `path` names, letter case aside. The
// exact path is tried first; otherwise each level that does not exist as
// written is looked up in a scan of its folder, comparing ASCII letters
// without regard to case (the first of several candidates in byte order
// wins). Folder scans are cached and rescanned when the folder changes.
// Returns `path` unchanged when no entry matches.
std::string ResolvePathCase(std::string_view path);
// Drops every cached folder scan.
void ForgetFolderScans();

// ---- File handles ----------------------------------------------------------

using FileHandle = int;
inline constexpr FileHandle kInvalidFile = -1;

enum class OpenMode {
    kCreate,     // read and write; an existing file is truncated, a missing one created
    kRead,       // read only; the file must exist
    kReadWrite,  // read and write; the file must exist
};

enum class SeekOrigin { kBegin, kCurrent, kEnd };

// Opens a file (after `ResolvePathCase`; for kCreate a missing file is made
// in the resolved folder under the name as written). A folder is never
// opened: the result is kInvalidFile, as for any other failure.
FileHandle OpenFile(std::string_view path, OpenMode mode);
void CloseFile(FileHandle file);
// Reads up to `count` bytes, looping over short reads and interruptions
// until the whole count, the end of the file or an error. Returns the
// number of bytes read, or -1 when an error came before any byte.
int64_t ReadFile(FileHandle file, void* buffer, int64_t count);
// Writes `count` bytes the same way; the number written, or -1 when an
// error came before any byte.
int64_t WriteFile(FileHandle file, const void* buffer, int64_t count);
// Moves the file position; the new position, or -1 on failure.
int64_t SeekFile(FileHandle file, int64_t offset, SeekOrigin origin);
// Sets the file's length (the position does not move).
bool TruncateFile(FileHandle file, int64_t size);

// ---- Folders and the process -----------------------------------------------

// True when `path` (letter case aside) is an existing file that is not a
// folder (a regular file).
bool IsRegularFile(std::string_view path);
// True when `path` (letter case aside) is an existing folder.
bool IsDirectory(std::string_view path);
// Creates one folder level with `mode` (less the umask); true when it was
// created or already exists as a folder.
bool MakeDirectory(std::string_view path, unsigned mode = 0777);
// Creates every missing level of `path` with `mode`; true when the whole
// path is a folder at the end. An absolute path starts at the root.
bool MakeDirectories(std::string_view path, unsigned mode = 0777);
// Changes the process's current folder (letter case aside).
bool SetCurrentDirectory(std::string_view path);
// The full path of the running program (from /proc/self/exe); empty on
// failure.
std::string ModulePath();

// ---- Saving ----------------------------------------------------------------

// Writes a file so that the old content survives any failure: the bytes go
// to a new temporary file in the target's folder, which is synced and then
// renamed over the target (and the folder synced). A target that exists in
// another letter case is the one replaced; an existing target's permission
// bits are kept. On failure the temporary file is removed and the target is
// untouched. Not copyable; the destructor abandons an uncommitted save.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Starts a save of `path`; false when the temporary file cannot be made.
    bool Open(std::string_view path);
    // Appends bytes; false (and the save is doomed) when they cannot be written.
    bool Write(const void* data, std::size_t size);
    // Syncs and renames over the target; true only when the target now holds
    // every byte written.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Abandon();

    bool IsOpen() const { return file_ != kInvalidFile; }

private:
    FileHandle file_ = kInvalidFile;
    bool failed_ = false;
    std::string target_;
    std::string temp_;
};

// One-call save of a whole buffer through `AtomicFileWriter`.
bool SaveFileAtomic(std::string_view path, const void* data, std::size_t size);
inline bool SaveFileAtomic(std::string_view path, std::string_view bytes) {
    return SaveFileAtomic(path, bytes.data(), bytes.size());
}

// The steps of a save, for failure injection in tests.
enum class SaveStep { kCreate, kWrite, kSync, kRename };
// When set, the hook is asked before each step of every save; returning true
// makes that step fail as if the system call had failed. Returns the hook
// that was set before. Meant for tests only.
using SaveFailureHook = std::function<bool(SaveStep)>;
SaveFailureHook SetSaveFailureHook(SaveFailureHook hook);

// ---- The user data folder --------------------------------------------------

// The game's folder under the user data folder.
inline constexpr std::string_view kUserDataSubPath = "TOVANE/DaskTrial";

// `$XDG_DATA_HOME` (when set to an absolute path) or `~/.local/share`, plus
// `kUserDataSubPath`; every missing level is created with mode 0700. Empty
// when it cannot be had.
std::string UserDataFolder();

}  // namespace platform
